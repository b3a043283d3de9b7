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
        params::deriveModeValues(p);
        for (int c = 0; c < 2; ++c) {
            cams.push_back(std::make_unique<TaughtCamera>(c, p, &imageSlots));
            cams.back()->feed.publish(mouldFrame(10 + c));
        }
        sim = std::make_unique<SimProcess>(
            QStringList{"--watchdog", "0", "--cycle", "150,50,50,100,100", "--dwell", "50"});
        ASSERT_TRUE(sim->path().startsWith(QStringLiteral("/dev/pts/")));
        board = std::make_unique<IoBoard>(p, sim->path());
        io = std::make_unique<IoBoardCycleIo>(*board);
        cycle = std::make_unique<InspectionCycle>(&p, *io, host, timers, clock);
        cycle->setCameras({cams[0]->camera.get(), cams[1]->camera.get()});
        // clamping is prohibited before the first cycle, as at start-up
        board->setOutput(0, true);
        board->commitOutputs();
        cycle->start();
        cycle->StartDetect();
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

}  // namespace
