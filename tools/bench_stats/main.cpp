// bench_stats [dir]: the statistics store on a real file in dir (default: the
// current directory), for a machine of 8 cameras with 2 detections.
//  - record: one counted result written in its own transaction (p50, p99),
//    against counting it in memory only;
//  - one cycle on the GUI thread: 16 results counted and handed to the
//    store's writing thread in one batch, as the monitor does (p50, p99, max;
//    budget 20 ms);
//  - first opening of the statistics screen with 8 x 8 pages and 365 archived
//    days in its list (budget 300 ms);
//  - export of 365 archived days (budget 3 s), against writing the same
//    workbook from memory.

#include "display.h"
#include "globals.h"
#include "platform.h"
#include "resstatistics.h"
#include "statisticswidget.h"
#include "statsexport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Spread {
    double p50, p99, max;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

ResStatistics::Settings settings(const QString& dir, Clock& clock, int detections,
                                 bool background = false) {
    ResStatistics::Settings s;
    s.background = background;
    s.dir = dir;
    s.clock = &clock;
    s.cameras = 8;
    s.detections = detections;
    return s;
}

bool layOut(const QString& dir) {
    const QString running = dir + QStringLiteral("/ResStatistics.db");
    QFile::remove(running);
    QFile::remove(dir + QStringLiteral("/ResStatisticsNULL.db"));
    return QFile::copy(QStringLiteral(MM_WORKDIR_TEMPLATE "/ResStatisticsNULL.db"),
                       dir + QStringLiteral("/ResStatisticsNULL.db")) &&
           QFile::copy(QStringLiteral(MM_WORKDIR_TEMPLATE "/ResStatisticsNULL.db"), running) &&
           QFile::setPermissions(running, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadTextTable();
    language = 1;
    QTemporaryDir tmp(QString::fromLocal8Bit(argc > 1 ? argv[1] : ".") +
                      QStringLiteral("/bench_stats-XXXXXX"));
    const QString dir = tmp.path();
    if (!tmp.isValid() || !layOut(dir)) {
        std::fprintf(stderr, "cannot lay out %s\n", qPrintable(dir));
        return 1;
    }
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    QElapsedTimer t;

    {
        ResStatistics stats(settings(dir, clock, 2, false));
        stats.init();
        std::vector<double> rec, mem;
        for (int i = 0; i < 300; ++i) {
            t.start();
            stats.record(9, i % 17 != 0, i % 8, i % 2);
            rec.push_back(t.nsecsElapsed() / 1e6);
            t.start();
            stats.count(9, true, i % 8, i % 2);
            mem.push_back(t.nsecsElapsed() / 1e6);
            stats.save();
        }
        const Spread r = spread(rec), m = spread(mem);
        std::printf("record, written before it returns:  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
                    r.p50, r.p99, r.max);
        std::printf(
            "count in memory only:               p50 %.4f ms  p99 %.4f ms  (record/count p50 "
            "%.0fx)\n",
            m.p50, m.p99, r.p50 / std::max(m.p50, 1e-6));
    }
    {
        // as the monitor runs it: the rows are written on the store's own thread
        ResStatistics stats(settings(dir, clock, 2, true));
        stats.init();
        std::vector<double> cycle;
        QElapsedTimer all;
        all.start();
        for (int i = 0; i < 300; ++i) {
            t.start();
            for (int c = 0; c < 8; ++c)
                for (int d = 0; d < 2; ++d)
                    stats.count(9, (i + c) % 13 != 0, c, d);
            stats.save();
            cycle.push_back(t.nsecsElapsed() / 1e6);
        }
        const bool flushed = stats.flush();
        const Spread c = spread(cycle);
        std::printf(
            "one cycle on the GUI thread, 16 results + save (background writer):\n"
            "                                    p50 %.3f ms  p99 %.3f ms  max %.3f ms  (budget 20 "
            "ms)\n"
            "  300 cycles written in %.0f ms%s\n",
            c.p50, c.p99, c.max, all.nsecsElapsed() / 1e6, flushed ? "" : " (write FAILED)");
    }

    // a year of archived days, each a filled copy of the running file
    const QString archive = dir + QStringLiteral("/ResStatistics");
    QDir().mkpath(archive);
    const QString filled = dir + QStringLiteral("/ResStatistics.db");
    for (int k = 0; k < 365; ++k)
        QFile::copy(filled, archive + QStringLiteral("/%1.db").arg(
                                          QDate(2025, 3, 14).addDays(k).toString(Qt::ISODate)));

    {
        ResStatistics stats(settings(dir, clock, 8));
        stats.init();
        displaySize() = {1280, 800};
        t.start();
        StatisticsWidget screen(stats, 4, nullptr);
        screen.resize(1280, 800);
        screen.show();
        app.processEvents();
        std::printf(
            "first opening of the screen (8 x 8 pages, 365 days listed): %.1f ms  (budget 300 "
            "ms)\n",
            t.nsecsElapsed() / 1e6);
        screen.hide();

        const QString out = dir + QStringLiteral("/year.xlsx");
        t.start();
        QString why;
        const bool ok = stats.exportXls(out, &why);
        const double exportMs = t.nsecsElapsed() / 1e6;
        QList<SheetDay> days;
        for (int k = 0; k < 366; ++k)
            days.append(sheetDayFrom(stats.counting(), QStringLiteral("2026-03-14")));
        t.start();
        writeStatsWorkbook(dir + QStringLiteral("/memory.xlsx"), 8, days);
        const double memoryMs = t.nsecsElapsed() / 1e6;
        std::printf(
            "export of 365 days x 8 cameras: %.0f ms%s  (budget 3000 ms); workbook from memory "
            "%.0f ms (%.1fx)  size %lld kB\n",
            exportMs, ok ? "" : " FAILED", memoryMs, exportMs / std::max(memoryMs, 1e-3),
            QFile(out).size() / 1024);
    }
    return 0;
}
