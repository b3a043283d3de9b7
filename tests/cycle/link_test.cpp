/*
 * Drives an IoBoard against a simulator process over a pseudo-terminal and checks the link end to
 * end: input edges and levels, output polarity and commits, synchronised channels, the safety
 * door, damaged replies, resends, link loss and return, the board-information schedule, and the
 * simulator's own watchdog and script. Most fixture tests call start() so the simulator exists
 * before the board opens its path. The tests then send simulator commands and poll with waitUntil
 * or waitLine, because the board answers from its own IO thread. The global safetyDoorOpened is
 * shared with the board, so the tests that read it reset it before and after.
 */
#include "ioboard.h"
#include "simprocess.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <ctime>

namespace {

// Milliseconds, used as the timeout of every wait below, so a failing check ends the test instead
// of hanging it.
constexpr int kWait = 5000;  // bounded waits; normal answers take a few ms

// A board link to a fresh simulator with an idle machine.
class LinkTest : public ::testing::Test {
protected:
    void start(QStringList extra = {}) {
        // Extra simulator arguments are appended after --idle.
        m_sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--idle")} + extra);
        // The board can only be opened on a pseudo-terminal; otherwise the path the simulator gave
        // is printed.
        ASSERT_TRUE(m_sim->path().startsWith(QStringLiteral("/dev/pts/")))
            << m_sim->path().toStdString();
        // Tests that need other parameters set m_params before calling start(), so the board is
        // built with them.
        m_board = std::make_unique<IoBoard>(m_params, m_sim->path());
        // The board is answering once the closed safety door reads back.
        ASSERT_TRUE(m_sim->waitUntil(
            [&] {
                m_board->inputEdge(1);
                return m_board->inputState(1);
            },
            kWait));
    }
    // The simulator's output word has one bit per output, bit 0 for output 0; 0b010, for example,
    // means only output 1 is high.
    bool waitOutputs(int word) {
        return m_sim->waitUntil([&] { return m_sim->outputs() == word; }, kWait);
    }
    bool waitInput(int i, bool level) {
        return m_sim->waitUntil(
            [&] {
                // For an index at or beyond IoBoard::kInputs, the edge of input 0 is polled
                // instead, while the level of i is still compared.
                m_board->inputEdge(i < IoBoard::kInputs ? i : 0);
                return m_board->inputState(i) == level;
            },
            kWait);
    }

    SystemParams m_params;
    std::unique_ptr<SimProcess> m_sim;  // outlives the board: declared first
    std::unique_ptr<IoBoard> m_board;
};

// Input 8 is the trigger of the last multi-detection row: its edges count too.
TEST_F(LinkTest, InputEdgeReportsEachActivationOnce) {
    start();
    for (int i : {4, 8}) {
        // No edge is pending before the simulator raises the input.
        EXPECT_FALSE(m_board->inputEdge(i));
        m_sim->send(QStringLiteral("input %1 1").arg(i));
        ASSERT_TRUE(m_sim->waitUntil([&] { return m_board->inputEdge(i); }, kWait)) << i;
        EXPECT_TRUE(m_board->inputState(i));
        // The wait above consumed the edge, so it is reported once even though the level stays
        // high.
        EXPECT_FALSE(m_board->inputEdge(i));
        m_sim->send(QStringLiteral("input %1 0").arg(i));
        ASSERT_TRUE(waitInput(i, false));
        // After the drop, a new rising edge must be reported again.
        m_sim->send(QStringLiteral("input %1 1").arg(i));
        ASSERT_TRUE(m_sim->waitUntil([&] { return m_board->inputEdge(i); }, kWait)) << i;
    }
}

TEST_F(LinkTest, CommittedOutputsReachTheMachineWithTheirPolarity) {
    // Polarity 1 inverts output 1 on the wire.
    m_params.output_polarity[1] = 1;  // ejector prohibit active low
    start();
    // With output 1 inverted, all outputs inactive give the word 0b010.
    ASSERT_TRUE(waitOutputs(0b010));  // all inactive: output 1 sits high
    m_board->setOutput(0, true);
    m_board->setOutput(1, true);
    EXPECT_TRUE(m_board->outputState(0));
    // outputState reads the level after polarity: output 1 set active with polarity 1 is low.
    EXPECT_FALSE(m_board->outputState(1));
    // mark() is a position in the simulator's log, from which count, hasLine and waitLine search.
    const qsizetype from = m_sim->mark();
    // Nothing reaches the board before the commit (a few poll periods).
    EXPECT_FALSE(
        m_sim->waitUntil([&] { return m_sim->count(QStringLiteral(" out "), from) > 0; }, 100));
    m_board->commitOutputs();
    // After the commit the word becomes 0b001: output 0 is high and inverted output 1 is low.
    EXPECT_TRUE(waitOutputs(0b001));
}

TEST_F(LinkTest, PolarityChangeRecommitsEveryOutputAtItsLevel) {
    start();
    m_board->setOutput(0, true);  // clamp prohibited
    m_board->commitOutputs();
    ASSERT_TRUE(waitOutputs(0b001));
    // The old polarities let reapplyPolarity tell which wire levels change.
    const auto before = m_params.output_polarity;
    m_params.output_polarity[0] = 1;  // both now active low
    m_params.output_polarity[1] = 1;
    // Logical states stay as they were: output 0 is active and output 1 inactive. With both
    // outputs now active low, the word goes from 0b001 to 0b010.
    m_board->reapplyPolarity(before);
    EXPECT_TRUE(m_board->outputActive(0));
    EXPECT_FALSE(m_board->outputActive(1));
    EXPECT_TRUE(waitOutputs(0b010));  // still prohibited, ejector still allowed
}

TEST_F(LinkTest, Output4FollowsTheOutputItIsSynchronisedWith) {
    m_params.enable_mold_backup = 2;  // output 4 mirrors output 2 (channel 1)
    start();
    m_board->setOutput(1, true);
    m_board->commitOutputs();
    // Output 3 mirrors output 1 once the change is committed, so the word is 0b1010 (outputs 1 and
    // 3 high).
    EXPECT_TRUE(m_board->outputState(3));
    EXPECT_TRUE(waitOutputs(0b1010));
    m_board->setOutput(1, false);
    m_board->commitOutputs();
    // Clearing output 1 clears its mirror too.
    EXPECT_TRUE(waitOutputs(0));
}

TEST_F(LinkTest, Input4ReadsTheInputItIsSynchronisedWith) {
    m_params.enable_output_thimble_pulse = 1;  // input 4 reads input 1 (channel 0)
    start();
    m_sim->send(QStringLiteral("input 3 1"));  // its own signal no longer counts
    m_sim->send(QStringLiteral("input 0 1"));
    ASSERT_TRUE(waitInput(0, true));
    // Input 3 now reports the level of input 0, not its own raised signal.
    EXPECT_TRUE(m_board->inputState(3));
    m_sim->send(QStringLiteral("input 0 0"));
    ASSERT_TRUE(waitInput(0, false));
    EXPECT_FALSE(m_board->inputState(3));
}

TEST_F(LinkTest, OpeningTheSafetyDoorReleasesTheAlarm) {
    start();
    // The board sets the global when it sees the door, so it is cleared before the door opens.
    safetyDoorOpened = false;
    m_board->setOutput(2, true);
    m_board->commitOutputs();
    // Output 2 committed high makes the simulator log "stop alarm"; the search starts at the
    // beginning of its log.
    ASSERT_TRUE(m_sim->waitLine(QStringLiteral("stop alarm"), 0, kWait));
    const qsizetype from = m_sim->mark();
    m_sim->send(QStringLiteral("door open"));
    // Output 2 must drop without another setOutput, while the test only polls input 0's edge.
    ASSERT_TRUE(m_sim->waitUntil(
        [&] {
            m_board->inputEdge(0);
            return !m_board->outputState(2);
        },
        kWait));
    EXPECT_TRUE(safetyDoorOpened);
    // The simulator logs "resume" after the door event, and the word goes to 0.
    EXPECT_TRUE(m_sim->waitLine(QStringLiteral("resume"), from, kWait));
    EXPECT_TRUE(waitOutputs(0));
    // Cleared again so the global does not leak into later tests.
    safetyDoorOpened = false;
}

TEST_F(LinkTest, SafetyDoorKeepsTheAlarmInTwoColourAndTurntableModes) {
    for (int mode : {kModeTwoColor, kModeTurntable}) {
        // Each mode gets a fresh simulator and board, because start() builds both from the current
        // parameters.
        m_params.system_mode = mode;
        start();
        safetyDoorOpened = false;
        m_board->setOutput(2, true);
        m_board->commitOutputs();
        ASSERT_TRUE(waitOutputs(0b100));
        m_sim->send(QStringLiteral("door open"));
        ASSERT_TRUE(waitInput(1, false));
        // Every edge of inputs 0 to 7 is polled, so the board has handled the door change before
        // output 2 is checked.
        for (int i = 0; i < 8; ++i)
            m_board->inputEdge(i);
        EXPECT_TRUE(m_board->outputState(2)) << "mode " << mode;
        // the editor's releases still see the door
        EXPECT_TRUE(safetyDoorOpened) << "mode " << mode;
        safetyDoorOpened = false;
        // The board is destroyed before the simulator, the same order as the members' destruction.
        m_board.reset();
        m_sim.reset();
    }
}

TEST_F(LinkTest, SplitRepliesGarbageAndBadChecksumsAreRidden) {
    start();
    // After each disturbance an input change must still come through, and the link must not be
    // declared lost.
    m_sim->send(QStringLiteral("split on"));
    m_sim->send(QStringLiteral("input 5 1"));
    ASSERT_TRUE(waitInput(5, true));
    m_sim->send(QStringLiteral("split off"));
    m_sim->send(QStringLiteral("garbage 37"));
    m_sim->send(QStringLiteral("input 5 0"));
    ASSERT_TRUE(waitInput(5, false));
    m_sim->send(QStringLiteral("badsum 20"));
    m_sim->send(QStringLiteral("input 6 1"));
    ASSERT_TRUE(waitInput(6, true));
    EXPECT_FALSE(m_board->linkLost());
}

TEST_F(LinkTest, OutputsAreSentAgainWhileTheEchoDiffers) {
    start();
    m_sim->send(QStringLiteral("ignore on"));
    // Waiting for the echo of the command makes sure the mode is on before the output is
    // committed.
    ASSERT_TRUE(m_sim->waitLine(QStringLiteral("ignore on"), 0, kWait));
    const qsizetype from = m_sim->mark();
    m_board->setOutput(0, true);
    m_board->commitOutputs();
    ASSERT_TRUE(m_sim->waitUntil(
        [&] { return m_sim->count(QStringLiteral("set 1 ignored"), from) >= 3; }, kWait));
    m_sim->send(QStringLiteral("ignore off"));
    // Once the simulator answers again, the resent output arrives as the word 1.
    EXPECT_TRUE(waitOutputs(1));
}

TEST_F(LinkTest, SilentBoardIsLostAfter1000EmptyPassesAndRecordedOnReturn) {
    start();
    QStringList records;
    // ctx only gives the queued connection a receiver on this thread, so the lambda runs here and
    // records is never touched from the IO thread.
    QObject ctx;
    QObject::connect(
        m_board->thread(), &IOThread::linkRecord, &ctx, [&](const QString& t) { records << t; },
        Qt::QueuedConnection);
    m_sim->send(QStringLiteral("silent on"));
    // A silence count above zero while the link is not yet lost shows that loss waits for the
    // count to grow.
    ASSERT_TRUE(m_sim->waitUntil([&] { return m_board->silence() > 0; }, kWait));
    EXPECT_FALSE(m_board->linkLost());
    // The wait is longer than kWait because more than 1000 empty passes must go by.
    ASSERT_TRUE(m_sim->waitUntil([&] { return m_board->linkLost(); }, 30000));
    EXPECT_GT(m_board->silence(), 1000);
    // No record is made while the link is lost, only on its return.
    EXPECT_TRUE(records.isEmpty());
    m_sim->send(QStringLiteral("silent off"));
    ASSERT_TRUE(m_sim->waitUntil([&] { return !records.isEmpty(); }, kWait));
    EXPECT_FALSE(m_board->linkLost());
    // The return gives exactly one record, with this text.
    EXPECT_EQ(records, QStringList{QStringLiteral("IO通讯重新连接")});
}

TEST_F(LinkTest, BoardInformationIsAskedOnItsSchedule) {
    start();
    // Commands 3 and 4 go out on the 200th and 210th poll (about a second).
    ASSERT_TRUE(m_sim->waitUntil([&] { return m_board->boardInfo(8) == 20240001; }, 10000));
    EXPECT_EQ(m_board->boardInfo(0), 0x00010203);
}

TEST_F(LinkTest, VanishedBoardIsReportedLost) {
    start();
    // std::clock counts the CPU time of the whole process, so this measures the board's IO thread
    // as well.
    m_sim.reset();  // the pseudo-terminal hangs up
    const std::clock_t cpu0 = std::clock();
    QElapsedTimer t;
    t.start();
    while (!m_board->linkLost() && t.elapsed() < 30000)
        QThread::msleep(10);
    ASSERT_TRUE(m_board->linkLost());
    // The IO thread waits out its passes on a dead device instead of spinning.
    const double cpuMs = 1000.0 * double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    // While the board fails on a dead device, the process may use CPU for less than half the wall
    // time; for example, 2000 ms of waiting allows under 1000 ms of CPU.
    EXPECT_LT(cpuMs, 0.5 * double(t.elapsed()));
}

TEST_F(LinkTest, MachineWaitsForThePermissions) {
    // Built without start(): the simulator runs a machine cycle instead of idling, and no door
    // check is made.
    m_sim = std::make_unique<SimProcess>(
        QStringList{QStringLiteral("--cycle"), QStringLiteral("20,20,20,20,20")});
    m_board = std::make_unique<IoBoard>(m_params, m_sim->path());
    // Ejection is prohibited before the first commit, so the simulator's cycle stops at the
    // ejection hold.
    m_board->setOutput(1, true);  // ejection prohibited
    m_board->commitOutputs();
    ASSERT_TRUE(m_sim->waitUntil([&] { return m_board->inputEdge(0); }, kWait));  // mould open
    ASSERT_TRUE(m_sim->waitLine(QStringLiteral("hold eject-prohibited"), 0, kWait));
    // The two permissions are swapped in one commit.
    m_board->setOutput(0, true);  // clamping prohibited, ejection allowed
    m_board->setOutput(1, false);
    m_board->commitOutputs();
    ASSERT_TRUE(m_sim->waitUntil([&] { return m_board->inputEdge(2); }, kWait));  // ejector back
    const qsizetype from = m_sim->mark();
    ASSERT_TRUE(m_sim->waitLine(QStringLiteral("hold clamp-prohibited"), 0, kWait));
    // Nothing after the mark may show the machine closing while clamping is still prohibited.
    EXPECT_FALSE(m_sim->hasLine(QStringLiteral("machine closing"), from));
    m_board->setOutput(0, false);
    m_board->commitOutputs();
    // Lifting the clamping prohibition lets the cycle continue to closing.
    EXPECT_TRUE(m_sim->waitLine(QStringLiteral("machine closing"), from, kWait));
}

TEST(BoardSimulator, WatchdogTakesTheSafeStateUntilPolled) {
    // No board polls yet, so the simulator's watchdog expires after 100 and it takes the safe
    // state.
    SimProcess sim({QStringLiteral("--idle"), QStringLiteral("--watchdog"), QStringLiteral("100")});
    ASSERT_TRUE(sim.waitLine(QStringLiteral("watchdog safe"), 0, kWait));
    // In the safe state all three outputs are high.
    EXPECT_TRUE(sim.waitUntil([&] { return sim.outputs() == 0b111; }, kWait));
    SystemParams params;
    IoBoard board(params, sim.path());
    // The board's polling releases the watchdog, and the outputs return to 0.
    ASSERT_TRUE(sim.waitLine(QStringLiteral("watchdog released"), 0, kWait));
    EXPECT_TRUE(sim.waitUntil([&] { return sim.outputs() == 0; }, kWait));
}

TEST(BoardSimulator, ScriptChangesInputsOnTime) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("script.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each script line gives a time followed by a simulator command.
    f.write("# time command\n50 input 7 1\n80 door open\n");
    f.close();
    SimProcess sim({QStringLiteral("--idle"), QStringLiteral("--script"), f.fileName()});
    ASSERT_TRUE(sim.waitLine(QStringLiteral("door open"), 0, kWait));
    // Matches log lines that start with a number followed by " in 134 ".
    const QRegularExpression in134(QStringLiteral("^\\d+ in 134 "));
    qsizetype i = 0;
    while (i < sim.lines().size() && !in134.match(sim.lines()[i]).hasMatch())
        ++i;
    // -1 marks "not found", so the assertion below fails and prints the whole log.
    i = i < sim.lines().size() ? i : -1;
    ASSERT_GE(i, 0) << sim.lines().join(QLatin1Char('\n')).toStdString();
    // The leading number of the first matching line must be at least 50, the time the script gives
    // for the input change.
    EXPECT_GE(sim.lines()[i].section(QLatin1Char(' '), 0, 0).toInt(), 50);
}

}  // namespace
