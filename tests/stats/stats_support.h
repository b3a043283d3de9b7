/*
 * Test helpers for the statistics store: StatsRig pairs a working directory with a fake clock and
 * opens a ResStatistics on both, and hoursWith builds the stored 24-hour text expected for a row.
 */
#pragma once

#include "platform.h"
#include "resstatistics.h"
#include "testworkdir.h"

#include <QDateTime>
#include <QFile>
#include <memory>

// A laid-out working directory, a fake clock and a store opened on both.
struct StatsRig {
    TestWorkDir wd;
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 0))};
    std::unique_ptr<ResStatistics> stats;

    static QDateTime at(int month, int day, int hour, int minute = 0, int second = 0) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute, second));
    }
    bool open(int cameras = 2, int detections = 2, bool background = false) {
        // The previous store is destroyed before the new one is built on the same directory, so
        // two never exist at once.
        stats.reset();
        ResStatistics::Settings s;
        s.dir = wd.path();
        s.clock = &clock;
        s.cameras = cameras;
        s.detections = detections;
        s.background = background;
        stats = std::make_unique<ResStatistics>(std::move(s));
        return stats->init();
    }
    // The running day started at start (restime.txt).
    void startedAt(const QDateTime& start) {
        wd.write(QStringLiteral("restime.txt"), QByteArray::number(start.toSecsSinceEpoch()));
    }
    void recordAt(const QDateTime& t, bool ok, int c, int d) {
        // The clock is set first so that the store reads the result's own time, which also decides
        // day changes.
        clock.set(t);
        stats->record(t.time().hour(), ok, c, d);
    }
    QString row(const QString& dbFile, const QString& name, int column = 1) const {
        return wd.value(dbFile, QStringLiteral("select value%1 from resstatistics where name='%2'")
                                    .arg(column)
                                    .arg(name));
    }
    bool exists(const QString& name) const { return QFile::exists(wd.file(name)); }
};

// "0 0 ... 0 " with the given counts at the given hours.
inline QString hoursWith(std::initializer_list<std::pair<int, int>> counts) {
    // Unlisted hours stay 0; each hour must be 0 to 23 since it indexes the array directly.
    std::array<int, 24> h{};
    for (auto [hour, n] : counts)
        h[std::size_t(hour)] = n;
    return StatTree::hoursText(h);
}
