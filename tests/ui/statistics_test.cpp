/*
 * Checks the statistics screen and its export flow against a real ResStatistics store in a
 * temporary work directory, with a fake clock fixing "now". ScreenRig wires the store, a
 * ScriptedPrompt, a LateStick export target and a StatisticsExporter into the widget, so tests can
 * record results, pick days or tabs, and read the totals row of the page on show. The export cases
 * script the operator's answers and how long the stick stays missing, then wait for
 * exportFinished. The window test starts a whole DeRaWizard on a recording platform, opens the
 * screen through its opener, feeds results through the monitor cycle, and reads the flushed value
 * from the database file.
 */
#include "app/testworkdir.h"
#include "derawizard.h"
#include "exporttarget.h"
#include "globals.h"
#include "monitorcycle.h"
#include "operatorprompt.h"
#include "platform.h"
#include "resstatistics.h"
#include "screenopener.h"
#include "scriptedprompt.h"
#include "statisticsexporter.h"
#include "statisticswidget.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabBar>
#include <deque>

namespace {

// A stick that appears only after the given number of looks.
class LateStick final : public ExportTarget {
public:
    // missing is the number of folder() calls that report no stick before the real directory is
    // returned.
    LateStick(QString dir, int missing) : m_dir(std::move(dir)), m_missing(missing) {}
    // The post-decrement compares the old count, so missing 1 gives an empty folder on the first
    // look and the directory from the second on; the count keeps falling below zero afterwards
    // without changing the result.
    QString folder() override { return m_missing-- > 0 ? QString() : m_dir; }
    // Counted so the written cases can check the stick is released exactly once after the file is
    // written.
    void release() override { ++released; }
    int released = 0;

private:
    QString m_dir;
    int m_missing;
};

// Owns every object the statistics screen needs; members are built in declaration order and the
// unique_ptrs are filled in the constructor, so the store exists before the exporter and widget
// that refer to it.
struct ScreenRig {
    TestWorkDir wd;
    FakeClock clock{QDateTime(QDate(2026, 3, 13), QTime(9, 0))};
    std::unique_ptr<ResStatistics> stats;
    ScriptedPrompt prompt;
    std::unique_ptr<LateStick> stick;
    std::unique_ptr<StatisticsExporter> exporter;
    std::unique_ptr<StatisticsWidget> screen;

    explicit ScreenRig(int missingSticks = 0) {
        // The stored epoch seconds lie on the day before the clock's day, so init finds data of an
        // earlier day; that day then appears second in the day list.
        wd.write(QStringLiteral("restime.txt"),
                 QByteArray::number(QDateTime(QDate(2026, 3, 12), QTime(8, 0)).toSecsSinceEpoch()));
        ResStatistics::Settings s;
        s.dir = wd.path();
        s.clock = &clock;
        s.cameras = 2;
        s.detections = 2;
        stats = std::make_unique<ResStatistics>(std::move(s));
        stats->init();  // archives 2026-03-12
        stick = std::make_unique<LateStick>(wd.file(QStringLiteral("stick")), missingSticks);
        // The stick folder must exist on disk for the exporter to write the workbook into it.
        QDir().mkpath(wd.file(QStringLiteral("stick")));
        exporter = std::make_unique<StatisticsExporter>(*stats, *stick, prompt, clock);
        screen = std::make_unique<StatisticsWidget>(*stats, 0, exporter.get());
        // Sized like the panel the screen runs on.
        screen->resize(1280, 800);
    }
    // Sends n identical results at the clock's current hour, so they all land in the live day's
    // same hour column.
    void record(int n, bool ok, int c, int d) {
        for (int i = 0; i < n; ++i)
            stats->record(clock.now().time().hour(), ok, c, d);
    }
    // Row 2 of the shown page holds the totals; in these tests column 0 is the count of all
    // results, column 1 the count of results sent with ok false, and column 2 column 1 as a
    // percentage of column 0.
    QString total(int column) { return screen->cameraPage()->page()->valueText(2, column); }
};

TEST(StatisticsScreen, DayListAndArchivedDayStayApartFromLiveCounts) {
    ScreenRig rig;
    // A copy of the empty template database under an archive name adds a third, older day without
    // touching the live store.
    QDir(rig.wd.path()).mkpath(QStringLiteral("ResStatistics"));
    QFile::copy(rig.wd.file(QStringLiteral("ResStatisticsNULL.db")),
                rig.wd.file(QStringLiteral("ResStatistics/2026-03-10.db")));
    rig.record(3, false, 1, 0);
    rig.screen->show();
    QListWidget* days = rig.screen->days();
    // Newest first: the live day from the clock, the day archived by init, then the copied file.
    ASSERT_EQ(days->count(), 3);
    EXPECT_EQ(days->item(0)->text(), QStringLiteral("2026-03-13"));
    EXPECT_EQ(days->item(1)->text(), QStringLiteral("2026-03-12"));
    EXPECT_EQ(days->item(2)->text(), QStringLiteral("2026-03-10"));
    EXPECT_EQ(rig.total(1), QStringLiteral("3"));

    // Picking the copied day shows its own empty totals, so the percentage of zero results prints
    // as 0%.
    rig.screen->UpdateRecord(days->item(2));
    EXPECT_EQ(rig.total(0), QStringLiteral("0"));
    EXPECT_EQ(rig.total(2), QStringLiteral("0%"));
    rig.record(5, true, 0, 0);  // live counts do not reach the archived day
    EXPECT_EQ(rig.total(0), QStringLiteral("0"));

    rig.screen->UpdateRecord(days->item(0));
    // The live day now holds 3 failed and 5 good results: 8 in all, and 3 / 8 = 37.5%.
    EXPECT_EQ(rig.total(0), QStringLiteral("8"));
    EXPECT_EQ(rig.total(2), QStringLiteral("37.5%"));
    // camera 1 alone, then its product detection
    rig.screen->cameraTabs()->setCurrentIndex(2);
    // All three failed results were sent for camera 1, so camera 1 alone shows 3 of 3, which is
    // 100%.
    EXPECT_EQ(rig.total(1), QStringLiteral("3"));
    EXPECT_EQ(rig.total(2), QStringLiteral("100%"));
    rig.screen->cameraPage()->tabs()->setCurrentIndex(2);
    EXPECT_EQ(rig.total(0), QStringLiteral("0"));
}

// answers feed the scripted prompt, missingSticks sets how many looks find no stick, written says
// whether a file must appear, and asked is the expected number of questions.
struct ExportCase {
    const char* name;
    std::deque<bool> answers;
    int missingSticks;
    bool written;
    int asked;
};

class StatisticsExportFlow : public ::testing::TestWithParam<ExportCase> {};

TEST_P(StatisticsExportFlow, AsksWritesAndComesBack) {
    const ExportCase& c = GetParam();
    ScreenRig rig(c.missingSticks);
    // Once these answers run out the prompt returns false, so any extra question counts as a
    // refusal.
    rig.prompt.answers = c.answers;
    rig.screen->show();
    QSignalSpy finished(rig.screen.get(), &StatisticsWidget::exportFinished);
    rig.screen->SlotExportData();
    if (c.written) {
        // The workbook is written asynchronously; the test waits up to 20 seconds for the signal,
        // whose first argument is the success flag.
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_TRUE(finished.front().front().toBool());
        // The file name comes from the fake clock's date and time, so it is known in advance.
        EXPECT_TRUE(QFile::exists(rig.wd.file(QStringLiteral("stick/2026-03-13_09.00.00.xlsx"))));
        EXPECT_EQ(rig.prompt.warned, QStringList{tx(1556)});
        EXPECT_EQ(rig.stick->released, 1);
    } else {
        // A declined export emits nothing and shows no warning.
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_TRUE(rig.prompt.warned.isEmpty());
    }
    EXPECT_EQ(rig.prompt.asked.size(), c.asked);
    // The screen stays on show whatever the outcome.
    EXPECT_TRUE(rig.screen->isVisible());
}

// StickAfterRetry: yes, the first look finds no stick, a second question gets yes and the second
// look finds it, so two questions and one file. RetryDeclined: yes, no stick, then no, so two
// questions and nothing written.
INSTANTIATE_TEST_SUITE_P(Statistics, StatisticsExportFlow,
                         ::testing::Values(ExportCase{"Declined", {false}, 0, false, 1},
                                           ExportCase{"Written", {true}, 0, true, 1},
                                           ExportCase{"StickAfterRetry", {true, true}, 1, true, 2},
                                           ExportCase{"RetryDeclined", {true, false}, 5, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The main window opens the screen through its seam; counted results of the
// cycle reach the shown page; an alarm taking over closes the screen.
TEST(StatisticsWindow, OpensFollowsTheCycleAndClosesOnAlarm) {
    TestWorkDir wd;
    // The recording platform provides the clock whose hour the results below are recorded at.
    Platform platform = recordingPlatform();
    FixedAnswerPrompt prompt(false);
    auto w = std::make_unique<DeRaWizard>(platform, wd.path(), &prompt);
    ASSERT_TRUE(w->started());
    ASSERT_NE(w->statistics(), nullptr);
    StatisticsWidget* screen = w->statisticsWidget();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->isVisible());
    w->show();
    // Opens the screen through the same slot the window's own buttons use; the screen then fills
    // the window.
    w->screens()->SlotShowStatisticsWidget();
    ASSERT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->geometry(), w->rect());

    const int hour = platform.clock->now().time().hour();
    // One good result and one failed result with detection 1 give a total of 2 and a 50% share on
    // the shown live page.
    w->cycle()->statisticsResult(hour, true, 0, 0);
    w->cycle()->statisticsResult(hour, false, 0, 1);
    EXPECT_EQ(screen->cameraPage()->page()->valueText(2, 0), QStringLiteral("2"));
    EXPECT_EQ(screen->cameraPage()->page()->valueText(2, 2), QStringLiteral("50%"));

    // An alarm taking over the editor hides the statistics screen.
    w->cycle()->prepareEditorForAlarm();
    EXPECT_FALSE(screen->isVisible());
    // Counts must be flushed to the file before the window goes, or the check below could read the
    // database without them.
    ASSERT_TRUE(w->statistics()->flush());
    w.reset();
    // value2 holds space-separated per-hour counts; the entry at the current hour of row C0_D1 is
    // 1, from the single result sent for camera 0, detection 1.
    EXPECT_EQ(wd.value(QStringLiteral("ResStatistics.db"),
                       QStringLiteral("select value2 from resstatistics where name='C0_D1'"))
                  .split(u' ', Qt::SkipEmptyParts)
                  .value(hour),
              QStringLiteral("1"));
}

}  // namespace
