#include "camerabackends.h"
#include "derawizard.h"
#include "inspectioncycle.h"
#include "mapplication.h"
#include "monitorcycle.h"
#include "platform.h"
#include "simulatedoperator.h"
#include "simulationreport.h"
#include "startup.h"
#include "systemdnotifier.h"
#include "touchfilter.h"

#include <QDir>
#include <QTimer>
#include <memory>

int main(int argc, char** argv) {
    // under the service manager (read first: commands run at start-up never see it)
    const SystemdNotifier::Environment service = SystemdNotifier::takeEnvironment();
    SystemdNotifier notifier(service.socketPath, service.watchdogUsec);
    Platform platform = Platform::forThisMachine();
    MApplication app(argc, argv);
    Monitor monitor = bringUpMonitor(platform, QDir::currentPath(), argv[0]);
    monitor.window->showMaximized();
    // the simulated machine: a status line per cycle and a current screenshot
    // and its operator, who releases alarms in the editor when the policy says so
    std::unique_ptr<SimulationReport> report;
    std::unique_ptr<SimulatedOperator> simOperator;
    if (!Platform::isPanel() && simulatedCamerasSelected(QDir::currentPath()) &&
        monitor.window->started()) {
        report = std::make_unique<SimulationReport>(*monitor.window, QDir::currentPath());
        simOperator = std::make_unique<SimulatedOperator>(
            *monitor.window, OperatorPolicy::read(QDir::currentPath()));
    }
    // ready once the event loop runs; the watchdog is fed by the cycle's tick,
    // or by the event loop when no cycle runs
    SystemdNotifier* feed = &notifier;
    QTimer eventLoopFeed;
    if (notifier.watchdogEnabled()) {
        MonitorCycle* cycle = monitor.window->started() ? monitor.window->cycle() : nullptr;
        if (cycle) {
            cycle->cycle().setTickObserver([feed] { feed->tick(); });
        } else {
            QObject::connect(&eventLoopFeed, &QTimer::timeout, [feed] { feed->tick(); });
            eventLoopFeed.start(int(notifier.feedIntervalMs()));
        }
    }
    QTimer::singleShot(0, [feed] {
        feed->ready();
        feed->tick();
    });
    return app.exec();
}
