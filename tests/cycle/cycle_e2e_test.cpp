// End to end: the IO board over the simulator's pseudo-terminal, the cycle on
// Qt timers and cameras on the real inspection engine fed with synthetic
// frames. Waits are bounded; nothing is timed.
#include "cycle_support.h"
#include "ioboard.h"
#include "simprocess.h"
#include "taught_camera.h"

#include <gtest/gtest.h>

using namespace cycle_test;

namespace {

constexpr int kWait = 20000;  // a machine cycle takes about a second

// Records only; every other screen call keeps its default.
class RecordingHost final : public CycleHost {
public:
    void record(const QString& line) override { records << line; }
    QStringList records;
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        p = engineParams();
        p.enable_first_detect = 0;  // cavity detection only, after the ejector is back
        p.semi_auto = 1;
        p.cavity_detect = 1;
        configure();
        params::deriveModeValues(p);
        for (int c = 0; c < 2; ++c) {
            cams.push_back(std::make_unique<TaughtCamera>(c, p, &imageSlots));
            cams.back()->feed.publish(mouldFrame(10 + c));
        }
        sim = std::make_unique<SimProcess>(simArgs());
        ASSERT_TRUE(sim->path().startsWith(QStringLiteral("/dev/pts/")));
        startMonitor();
    }
    virtual void configure() {}
    virtual QStringList simArgs() const {
        return {"--watchdog", "0", "--cycle", "150,50,50,100,100", "--dwell", "50"};
    }
    // The board link and the cycle as the monitor starts them: clamping is
    // prohibited first, and nothing is granted that no verdict judged.
    void startMonitor() {
        board = std::make_unique<IoBoard>(p, sim->path());
        io = std::make_unique<IoBoardCycleIo>(*board);
        cycle = std::make_unique<InspectionCycle>(&p, *io, host, timers, clock);
        cycle->setCameras({cams[0]->camera.get(), cams[1]->camera.get()});
        board->setOutput(0, true);
        board->commitOutputs();
        cycle->withholdUntilJudged();
        cycle->start();
        cycle->StartDetect();
    }
    // Gone without a word, as in a crash: the board keeps what it was told last.
    void killMonitor() {
        cycle.reset();
        io.reset();
        board.reset();
    }
    void TearDown() override {
        cycle.reset();
        io.reset();
        board.reset();
        sim.reset();
    }
    int cycleLines(const QString& text, qsizetype from) const { return sim->count(text, from); }

    SystemParams p;
    ResultImageSlots imageSlots;
    std::vector<std::unique_ptr<TaughtCamera>> cams;
    std::unique_ptr<SimProcess> sim;  // outlives the board
    std::unique_ptr<IoBoard> board;
    std::unique_ptr<IoBoardCycleIo> io;
    QtTimerSource timers;
    SystemClock clock;
    RecordingHost host;
    std::unique_ptr<InspectionCycle> cycle;
};

TEST_F(EndToEnd, GoodCyclesReleaseClampingAndAPartLeftStopsTheMachine) {
    // good cycles: after every cavity check the machine may clamp again
    ASSERT_TRUE(sim->waitUntil(
        [&] { return cycleLines(QStringLiteral("clamping released"), 0) >= 2; }, kWait))
        << sim->lines().join(u'\n').toStdString();
    EXPECT_GE(cycle->counters().total[0], 1);
    EXPECT_EQ(cycle->counters().ng[0], 0);
    EXPECT_EQ(cycle->alarmState() == InspectionCycle::kAlarm, false);
    EXPECT_TRUE(host.records.isEmpty());

    // a part stays in a cavity of camera 2
    cams[1]->feed.publish(mouldFrame(77, 3));
    const qsizetype from = sim->mark();
    ASSERT_TRUE(
        sim->waitLine(QStringLiteral("clamping withheld, alarm on, machine stopped"), from, kWait))
        << sim->lines().mid(from).join(u'\n').toStdString();
    EXPECT_EQ(cycle->alarmState(), InspectionCycle::kAlarm);
    EXPECT_EQ(cycle->runState(), InspectionCycle::kStopped);
    EXPECT_TRUE(board->outputState(0));
    EXPECT_TRUE(board->outputState(2));
    EXPECT_EQ(host.records, QStringList{"Camera 2Alarm"});
    // the machine stays stopped: no clamping while the alarm stands
    const qsizetype stopped = sim->mark();
    EXPECT_FALSE(sim->waitUntil(
        [&] { return cycleLines(QStringLiteral("clamping released"), stopped) > 0; }, 1500));
}

// A machine cycle slow enough that a judged verdict and a cycle the monitor
// never saw are told apart by the simulator's log.
class SlowMachine : public EndToEnd {
protected:
    // the cavity is judged from the opening: a restart or a board answering
    // again finds the opening to judge in the mould standing open
    void configure() override { p.semi_auto = 0; }
    QStringList simArgs() const override {
        return {"--watchdog", "0", "--cycle", "400,200,200,300,300", "--dwell", "200"};
    }
    // Judgements so far, over both cameras' counters.
    int judged() const { return cycle->counters().total[0]; }
    // Waits for the next "clamping released" from mark on; false when the
    // machine closed before the monitor judged anything since the mark.
    ::testing::AssertionResult releasedOnlyAfterJudging(qsizetype mark, int judgedBefore) {
        bool early = false;
        const bool released = sim->waitUntil(
            [&] {
                const bool r = sim->hasLine(QStringLiteral("clamping released"), mark);
                early = early || (r && judged() <= judgedBefore);
                return r;
            },
            kWait);
        if (!released)
            return ::testing::AssertionFailure()
                   << "never released\n"
                   << sim->lines().mid(mark).join(u'\n').toStdString();
        if (early)
            return ::testing::AssertionFailure()
                   << "closed unjudged\n"
                   << sim->lines().mid(mark).join(u'\n').toStdString();
        return ::testing::AssertionSuccess();
    }
};

// The board stops answering (it still listens) in every phase of the machine's
// cycle: the machine never closes on a cycle the monitor did not judge, and
// runs on once the board answers again.
TEST_F(SlowMachine, SilenceInEveryPhaseNeverLetsTheMachineCloseUnjudged) {
    ASSERT_TRUE(releasedOnlyAfterJudging(0, 0));
    for (const char* phase :
         {"closing", "injecting", "cooling", "opening", "wait-eject", "ejecting"}) {
        const qsizetype before = sim->mark();
        ASSERT_TRUE(
            sim->waitLine(QStringLiteral("machine %1").arg(QLatin1String(phase)), before, kWait));
        sim->send(QStringLiteral("silent on"));
        const qsizetype silent = sim->mark();
        // longer than a whole machine cycle without an answer
        sim->waitUntil([] { return false; }, 2000);
        EXPECT_EQ(sim->count(QStringLiteral("clamping released"), silent), 0)
            << phase << "\n"
            << sim->lines().mid(silent).join(u'\n').toStdString();
        const int judgedBefore = judged();
        sim->send(QStringLiteral("silent off"));
        EXPECT_TRUE(releasedOnlyAfterJudging(sim->mark(), judgedBefore)) << phase;
    }
}

// Killed between an opening and its verdict, then started again: the
// restarted monitor judges that opening before the machine may close, as a
// plain start judges the first opening.
TEST_F(SlowMachine, ARestartBetweenOpeningAndVerdictJudgesThatOpeningFirst) {
    ASSERT_TRUE(releasedOnlyAfterJudging(0, 0));  // the plain start
    p.cavity_detect = 5;                          // 0.5 s: time to be killed in
    const qsizetype before = sim->mark();
    ASSERT_TRUE(sim->waitLine(QStringLiteral("machine wait-eject"), before, kWait));
    killMonitor();
    sim->waitUntil([] { return false; }, 300);
    const qsizetype restart = sim->mark();
    startMonitor();
    EXPECT_TRUE(releasedOnlyAfterJudging(restart, 0));
    EXPECT_EQ(cycle->alarmState() == InspectionCycle::kAlarm, false);
}

}  // namespace
