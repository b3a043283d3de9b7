#include "stats_support.h"
#include "statsday.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QThread>

namespace {

TEST(StatsStore, ShippedTemplateHoldsEveryNodeWithZeroCounts) {
    StatsRig rig;
    ASSERT_TRUE(rig.exists(QStringLiteral("ResStatisticsNULL.db")));
    EXPECT_EQ(rig.wd.value(QStringLiteral("ResStatisticsNULL.db"),
                           QStringLiteral("select count(distinct name) from resstatistics")),
              QStringLiteral("81"));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatisticsNULL.db"), QStringLiteral("C8_D8")),
              hoursWith({}));
}

// The day runs 08:00 to 08:00: a result at 07:59:59 belongs to the day that
// began the day before; at 08:00 that day is archived under its own date.
TEST(StatsStore, DayChangesAtEightInTheMorning) {
    StatsRig rig;
    rig.clock.set(StatsRig::at(3, 13, 9));
    rig.startedAt(StatsRig::at(3, 13, 8));
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.stats->currentDate(), QStringLiteral("2026-03-13"));

    rig.recordAt(StatsRig::at(3, 14, 7, 59, 59), false, 1, 0);
    EXPECT_EQ(rig.stats->currentDate(), QStringLiteral("2026-03-13"));
    EXPECT_TRUE(rig.stats->archivedDays().isEmpty());
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C1_D0"), 2),
              hoursWith({{7, 1}}));

    rig.recordAt(StatsRig::at(3, 14, 8), true, 1, 0);
    EXPECT_EQ(rig.stats->currentDate(), QStringLiteral("2026-03-14"));
    EXPECT_EQ(rig.stats->archivedDays(), QStringList{QStringLiteral("2026-03-13")});
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics/2026-03-13.db"), QStringLiteral("C1_D0"), 2),
              hoursWith({{7, 1}}));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C1_D0"), 1),
              hoursWith({{8, 1}}));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C1_D0"), 2),
              hoursWith({}));
    EXPECT_EQ(statsday::readDayStart(rig.wd.file(QStringLiteral("restime.txt"))),
              StatsRig::at(3, 14, 8).toSecsSinceEpoch());
    EXPECT_EQ(rig.stats->value(2, true, 8, 8), 1);
    EXPECT_EQ(rig.stats->value(2, false, 8, 8), 0);
}

// The monitor writes on the store's own thread: the day change still archives
// every counted result, and closing the store writes what is left.
TEST(StatsStore, BackgroundWriterArchivesAndDrainsEveryResult) {
    StatsRig rig;
    rig.clock.set(StatsRig::at(3, 13, 9));
    rig.startedAt(StatsRig::at(3, 13, 8));
    ASSERT_TRUE(rig.open(8, 2, true));
    for (int i = 0; i < 50; ++i)
        for (int c = 0; c < 8; ++c)
            rig.recordAt(StatsRig::at(3, 14, 7, 59), i % 5 != 0, c, 1);
    rig.recordAt(StatsRig::at(3, 14, 8), true, 7, 0);
    rig.recordAt(StatsRig::at(3, 14, 8), false, 7, 0);
    rig.stats.reset();
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics/2026-03-13.db"), QStringLiteral("C7_D1"), 1),
              hoursWith({{7, 40}}));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics/2026-03-13.db"), QStringLiteral("C3_D1"), 2),
              hoursWith({{7, 10}}));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C7_D0"), 2),
              hoursWith({{8, 1}}));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C7_D1"), 1),
              hoursWith({}));
}

TEST(StatsStore, ThreeDaysPoweredOffGiveOneArchiveNamedAfterItsDay) {
    StatsRig rig;
    rig.clock.set(StatsRig::at(3, 10, 12));
    rig.startedAt(StatsRig::at(3, 10, 8));
    ASSERT_TRUE(rig.open());
    rig.recordAt(StatsRig::at(3, 10, 12), true, 0, 1);
    rig.stats.reset();

    rig.clock.set(StatsRig::at(3, 13, 9, 30));
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.stats->archivedDays(), QStringList{QStringLiteral("2026-03-10")});
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics/2026-03-10.db"), QStringLiteral("C0_D1")),
              hoursWith({{12, 1}}));
    EXPECT_EQ(rig.stats->currentDate(), QStringLiteral("2026-03-13"));
    EXPECT_EQ(rig.stats->value(2, true, 8, 8), 0);
}

// An empty or garbled restime.txt is unreadable, not the epoch: the day starts
// at the last 08:00 and the running counts stay.
TEST(StatsStore, GarbageDayStartFileIsUnreadable) {
    for (const char* content : {"", "garbage", "-5", "12abc", "\n\n"}) {
        SCOPED_TRACE(content);
        StatsRig rig;
        rig.wd.exec(QStringLiteral("ResStatistics.db"),
                    QStringLiteral("update resstatistics set value1='1 2 3 ' where name='C0_D0'"));
        rig.wd.write(QStringLiteral("restime.txt"), content);
        ASSERT_TRUE(rig.open());
        EXPECT_TRUE(rig.stats->archivedDays().isEmpty());
        EXPECT_EQ(rig.stats->currentDate(), QStringLiteral("2026-03-14"));
        EXPECT_EQ(rig.stats->value(2, true, 0, 0), 6);
        EXPECT_EQ(statsday::readDayStart(rig.wd.file(QStringLiteral("restime.txt"))),
                  StatsRig::at(3, 14, 8).toSecsSinceEpoch());
    }
}

// When the archive folder cannot take the finished day, the day keeps running
// in its file rather than being replaced by the empty template.
TEST(StatsStore, UnwritableArchiveKeepsTheRunningDay) {
    StatsRig rig;
    rig.clock.set(StatsRig::at(3, 13, 9));
    rig.startedAt(StatsRig::at(3, 13, 8));
    ASSERT_TRUE(rig.open());
    rig.recordAt(StatsRig::at(3, 13, 9), true, 0, 0);
    // a plain file where the folder should be (root writes into read-only folders)
    QDir(rig.wd.path()).rmdir(QStringLiteral("ResStatistics"));
    ASSERT_TRUE(rig.wd.write(QStringLiteral("ResStatistics"), "not a folder"));

    rig.recordAt(StatsRig::at(3, 14, 9), true, 0, 0);
    EXPECT_EQ(rig.stats->currentDate(), QStringLiteral("2026-03-13"));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D0")),
              hoursWith({{9, 2}}));

    // once the folder is back the finished day is archived whole
    QFile::remove(rig.wd.file(QStringLiteral("ResStatistics")));
    rig.recordAt(StatsRig::at(3, 14, 9, 5), true, 0, 0);
    EXPECT_EQ(rig.stats->currentDate(), QStringLiteral("2026-03-14"));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics/2026-03-13.db"), QStringLiteral("C0_D0")),
              hoursWith({{9, 2}}));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D0")),
              hoursWith({{9, 1}}));
}

// A clock set back makes a second day of the same date: it gets its own file.
TEST(StatsStore, ExistingArchiveIsNeverOverwritten) {
    StatsRig rig;
    QDir(rig.wd.path()).mkpath(QStringLiteral("ResStatistics"));
    ASSERT_TRUE(rig.wd.write(QStringLiteral("ResStatistics/2026-03-13.db"), "earlier day"));
    rig.clock.set(StatsRig::at(3, 13, 9));
    rig.startedAt(StatsRig::at(3, 13, 8));
    ASSERT_TRUE(rig.open());
    rig.recordAt(StatsRig::at(3, 13, 9), false, 0, 0);
    rig.recordAt(StatsRig::at(3, 14, 8), false, 0, 0);
    QFile earlier(rig.wd.file(QStringLiteral("ResStatistics/2026-03-13.db")));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier day"));
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics/2026-03-13_2.db"), QStringLiteral("C0_D0"), 2),
              hoursWith({{9, 1}}));
    // the clock set back before the running day's start ends that day too
    rig.recordAt(StatsRig::at(3, 12, 10), true, 0, 0);
    EXPECT_EQ(rig.stats->currentDate(), QStringLiteral("2026-03-12"));
    EXPECT_EQ(rig.stats->archivedDays().size(), 3);
}

struct DamageCase {
    const char* name;
    QByteArray content;  // empty: the file is removed
    bool removeTemplate;
};

class StatsRepair : public ::testing::TestWithParam<DamageCase> {};

// A damaged or missing file is replaced from the template (or built when the
// template is gone too) without a reboot, and counts survive a restart.
TEST_P(StatsRepair, DamagedFileIsRepairedAndCountsSurviveRestart) {
    const DamageCase& c = GetParam();
    StatsRig rig;
    const QString running = rig.wd.file(QStringLiteral("ResStatistics.db"));
    QFile::remove(running);
    if (!c.content.isEmpty())
        rig.wd.write(QStringLiteral("ResStatistics.db"), c.content);
    if (c.removeTemplate)
        QFile::remove(rig.wd.file(QStringLiteral("ResStatisticsNULL.db")));
    ASSERT_TRUE(rig.open());
    rig.recordAt(StatsRig::at(3, 14, 10), true, 1, 1);
    rig.recordAt(StatsRig::at(3, 14, 11), false, 1, 1);
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.stats->value(2, true, 1, 1), 1);
    EXPECT_EQ(rig.stats->value(2, false, 1, 8), 1);
    EXPECT_EQ(rig.stats->hourSeries(0, false, 8, 8),
              QList<int>({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    if (!c.content.isEmpty()) {
        QFile aside(running + QStringLiteral(".bad"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stats, StatsRepair,
    ::testing::Values(DamageCase{"Missing", {}, false},
                      DamageCase{"Garbage", QByteArray("SQLite format 3\0garbage", 23), false},
                      DamageCase{"GarbageNoTemplate", QByteArray(4096, 'x'), true},
                      DamageCase{"MissingNoTemplate", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatsStore, ShortStoredTextFillsTheFirstHours) {
    StatsRig rig;
    rig.wd.exec(QStringLiteral("ResStatistics.db"),
                QStringLiteral("update resstatistics set value2='4 5 6' where name='C1_D0'"));
    rig.wd.exec(QStringLiteral("ResStatistics.db"),
                QStringLiteral("delete from resstatistics where name='C0_D1'"));
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.stats->hourSeries(1, false, 1, 0),
              QList<int>({0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0}));
    // the missing row is back and takes counts
    rig.recordAt(StatsRig::at(3, 14, 10), true, 0, 1);
    EXPECT_EQ(rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D1")),
              hoursWith({{10, 1}}));
}

// An archived day on screen stays while results are counted; the first row
// brings the live counts back; a missing archive is not created.
TEST(StatsStore, ArchivedDayOnScreenIsNotOverwritten) {
    StatsRig rig;
    rig.clock.set(StatsRig::at(3, 13, 9));
    rig.startedAt(StatsRig::at(3, 13, 8));
    ASSERT_TRUE(rig.open());
    rig.recordAt(StatsRig::at(3, 13, 9), false, 0, 0);
    rig.recordAt(StatsRig::at(3, 14, 9), true, 0, 0);

    ASSERT_TRUE(rig.stats->showArchivedDay(QStringLiteral("2026-03-13")));
    rig.recordAt(StatsRig::at(3, 14, 9), true, 0, 0);
    EXPECT_EQ(rig.stats->value(2, false, 8, 8), 1);
    EXPECT_EQ(rig.stats->value(2, true, 8, 8), 0);

    EXPECT_FALSE(rig.stats->showArchivedDay(QStringLiteral("2026-01-01")));
    EXPECT_FALSE(rig.exists(QStringLiteral("ResStatistics/2026-01-01.db")));
    EXPECT_FALSE(rig.stats->showArchivedDay(QStringLiteral("../ResStatistics")));
    EXPECT_EQ(rig.stats->value(2, false, 8, 8), 1);

    rig.stats->showToday();
    EXPECT_EQ(rig.stats->value(0, true, 8, 8), 2);
    rig.recordAt(StatsRig::at(3, 14, 21), true, 0, 0);
    EXPECT_EQ(rig.stats->value(1, true, 0, 8), 1);
    EXPECT_EQ(rig.stats->value(2, true, 8, 0), 3);
}

// A process killed while it saves leaves a whole file whose rows are all from
// before or all from after the transaction.
TEST(StatsStore, KilledRecordLeavesOldOrNewRows) {
    StatsRig rig;
    for (int round = 0; round < 20; ++round) {
        QProcess child;
        child.start(QStringLiteral(MM_STATS_RECORD_CHILD), {rig.wd.path()});
        ASSERT_TRUE(child.waitForReadyRead(10000));
        QThread::usleep(QRandomGenerator::global()->bounded(1, 20000));
        child.kill();
        child.waitForFinished();
        EXPECT_EQ(
            rig.wd.value(QStringLiteral("ResStatistics.db"), QStringLiteral("PRAGMA quick_check")),
            QStringLiteral("ok"));
        const QString d0 = rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D0"));
        const QString d1 = rig.row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D1"));
        ASSERT_EQ(d0, d1) << "round " << round;
        ASSERT_EQ(d0.split(u' ', Qt::SkipEmptyParts).size(), 24);
    }
}

}  // namespace

namespace {

TEST(StatsRate, NgRateHasFourSignificantDigitsAndZeroForNothing) {
    struct Case {
        int ok, ng;
        const char* text;
    };
    for (const Case& c : {Case{0, 0, "0%"}, Case{5, 3, "37.5%"}, Case{0, 4, "100%"},
                          Case{2, 1, "33.33%"}, Case{9999, 1, "0.01%"}})
        EXPECT_EQ(ngRateText(c.ok, c.ng), QLatin1String(c.text)) << c.ok << "/" << c.ng;
}

}  // namespace
