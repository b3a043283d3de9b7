#include "camerabackends.h"
#include "derawizard.h"
#include "mapplication.h"
#include "platform.h"
#include "simulatedoperator.h"
#include "simulationreport.h"
#include "startup.h"
#include "touchfilter.h"

#include <QDir>
#include <memory>

int main(int argc, char** argv) {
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
    return app.exec();
}
