// bench_iobar [seconds]: the status/IO bar on the GUI thread. Reports the cost
// of the bar's work on every 3 ms cycle tick as a share of one core, against a
// bare fill of the same strip painted on every tick (the baseline), and the
// latency from an input change to the paint that shows it, with the bar driven
// by a 3 ms timer as the cycle drives it. Eight detections (18 lamps) on the
// 1280 x 800 layout, the worst case of the bar.

#include "display.h"
#include "globals.h"
#include "ioconfig.h"
#include "iostatuswidget.h"
#include "pixmaps.h"
#include "systemparams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kTickMs = 3.0;
constexpr double kTicksPerSecond = 1000.0 / kTickMs;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Microseconds per call of f, median of rounds of n calls.
template <class F>
double perCallUs(int n, F&& f) {
    std::vector<double> rounds;
    for (int r = 0; r < 7; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            f(i);
        rounds.push_back(double(t.nsecsElapsed()) / 1000.0 / n);
    }
    return median(rounds);
}

// Notes the time of every paint of the watched widget.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QElapsedTimer& clock) : m_clock(clock) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && changedAt >= 0) {
            latenciesMs.push_back(double(m_clock.nsecsElapsed() - changedAt) / 1e6);
            changedAt = -1;
        }
        return false;
    }
    qint64 changedAt = -1;
    std::vector<double> latenciesMs;

private:
    QElapsedTimer& m_clock;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    displaySize() = DisplaySize{1280, 800};
    loadTextTable();
    gPixmaps().load(QStringLiteral(MM_IMAGES_DIR));

    SystemParams p;
    p.system_mode = kModeMultiDetect;
    p.multi_detect_count = 8;
    p.is_psw_used = 1;
    ioconfig::IoBarState state;
    state.groupName = QStringLiteral("Mould-A7");
    state.now = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 5));
    state.cyclePeriod = 187;

    QWidget window;
    window.resize(1280, 800);
    IOStatusWidget bar(
        p, ioconfig::channelNames(p, language), [&state] { return state; }, &window);
    bar.setGeometry(0, 800 - IOStatusWidget::barHeight(), 1280 - 230, IOStatusWidget::barHeight());
    window.show();
    app.processEvents();

    // the tick with nothing changed: state read, content decided and compared
    // (the clock reads a new millisecond on every tick, as the real one does)
    const QDateTime second = state.now;
    const double unchangedUs = perCallUs(2000, [&](int i) {
        state.now = second.addMSecs(i % 900);
        bar.refresh();
    });
    state.now = second;
    // the same loop without the bar: what making the clock values costs
    volatile qint64 sink = 0;
    const double clockUs =
        perCallUs(2000, [&](int i) { sink = sink + second.addMSecs(i % 900).time().msec(); });
    // a tick whose content changed: decided and painted (into a picture of the
    // bar's size, as the raster paint engine of the panel does)
    QPixmap picture(bar.size());
    const double paintUs = perCallUs(300, [&](int i) {
        state.inputs = i & 1;
        bar.refresh();
        bar.render(&picture);
    });
    // the baseline: a bare fill of the same strip
    const double fillUs = perCallUs(300, [&](int) {
        QPainter pt(&picture);
        pt.fillRect(picture.rect(), QColor(0x12, 0x19, 0x20));
    });

    // a plant cycle: the clock text changes once a second, an input or output a
    // few times a second (say 4); every other tick finds nothing to draw
    const double changesPerSecond = 1 + 4;
    const double typicalShare =
        ((kTicksPerSecond - changesPerSecond) * unchangedUs + changesPerSecond * paintUs) / 1e6;
    const double everyTickShare = kTicksPerSecond * paintUs / 1e6;
    const double fillShare = kTicksPerSecond * fillUs / 1e6;

    // latency: a 3 ms tick refreshes the bar; an input flips every 37 ms
    QElapsedTimer clock;
    clock.start();
    PaintWatch watch(clock);
    bar.installEventFilter(&watch);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &bar, [&bar] { bar.refresh(); });
    tick.start(int(kTickMs));
    QTimer flip;
    flip.setTimerType(Qt::PreciseTimer);
    QObject::connect(&flip, &QTimer::timeout, &bar, [&] {
        state.inputs ^= 1;
        watch.changedAt = clock.nsecsElapsed();
    });
    flip.start(37);
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();
    std::vector<double> lat = watch.latenciesMs;
    std::sort(lat.begin(), lat.end());

    std::printf("IO bar, eight detections (18 lamps), 1280x800, tick %.0f ms (%.0f ticks/s)\n",
                kTickMs, kTicksPerSecond);
    std::printf(
        "  tick without change (decide + compare): %8.2f us  (of which %.2f us make the clock "
        "value)\n",
        unchangedUs, clockUs);
    std::printf("  tick with change (decide + paint):      %8.2f us\n", paintUs);
    std::printf("  baseline: bare fill of the strip:       %8.2f us  (bar paint = %.1f x fill)\n",
                fillUs, paintUs / std::max(fillUs, 1e-9));
    std::printf("  core share, typical (5 changes/s):      %8.3f %%\n", 100 * typicalShare);
    std::printf("  core share, repainting every tick:      %8.3f %%  (baseline fill %.3f %%)\n",
                100 * everyTickShare, 100 * fillShare);
    if (!lat.empty())
        std::printf(
            "  input change -> bar painted: median %.2f ms, max %.2f ms over %zu changes\n"
            "  (the board's 5 ms poll comes on top)\n",
            lat[lat.size() / 2], lat.back(), lat.size());
    return 0;
}
