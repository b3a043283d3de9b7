// Sequencing in the standard and auto-parts modes: inputs over time against
// outputs, judgements, records and counters, one row per scenario.
#include "cycle_checks.h"

#include <gtest/gtest.h>

using namespace cycle_test;

namespace {

const std::vector<Scenario>& standardCases() {
    static const std::vector<Scenario> cases = {
        {"GoodCycleDelaysAddUpAlongOneEdge",
         none,
         [](Rig& r) {
             // Rig defaults set the product delay to 10 and the cavity delay to 20, in 0.1 s
             // units. The edge at 100 ms therefore gets the product judged at 100 + 1000 = 1100
             // and the cavity 2000 ms later at 3100. Outputs 0 and 1 both rise by 150; output 1
             // falls by 1150 and output 0 by 3150, each just after its judgement.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(5000);
         },
         {{50, "0:0 1:0 2:0"},
          {150, "0:1 1:1 2:0"},
          {1090, "0:1 1:1"},
          {1150, "0:1 1:0 2:0"},
          {3050, "0:1"},
          {3150, "0:0 1:0 2:0"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         0},
        {"FirstDetectionOffJudgesTheCavityAfterItsOwnDelay",
         [](Rig& r) { r.p.enable_first_detect = 0; },
         [](Rig& r) {
             // With the first detection off, only output 0 rises at the edge. The cavity is judged
             // on its own 2.0 s delay from the edge, at 100 + 2000 = 2100, and output 1 never
             // rises.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(5000);
         },
         {{150, "0:1 1:0"}, {2050, "0:1"}, {2150, "0:0 1:0 2:0"}},
         {{1, 2100}},
         {},
         1,
         0},
        {"SemiAutoCavityWaitsForTheEjectorBack",
         [](Rig& r) { r.p.semi_auto = 1; },
         [](Rig& r) {
             // In semi-auto mode the cavity delay counts from the pulse on input 2, not from the
             // mould edge: 2000 + 2000 = 4000. So output 0 is still high at 3900 and low by 4100,
             // while the product is still judged at 1100.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(2000);
             r.pulse(2, 200);
             r.runTo(6000);
         },
         {{1150, "0:1 1:0"}, {3900, "0:1"}, {4100, "0:0 1:0 2:0"}},
         {{0, 1100}, {1, 4000}},
         {},
         1,
         0},
        {"AutoPartsModeRunsLikeStandard",
         [](Rig& r) { r.p.system_mode = kModeAutoParts; },
         [](Rig& r) {
             // The auto-parts mode keeps the standard timing here: the same 1100 and 3100
             // judgements and the same output changes.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(5000);
         },
         {{150, "0:1 1:1"}, {1150, "0:1 1:0"}, {3150, "0:0 1:0"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         0},
        {"OpenEdgeWhileADelayCountsIsDropped",
         none,
         [](Rig& r) {
             // There are three edges, at 100, 2000 and 4000 ms. Only the first and third start
             // cycles, each judged 1000 and 3000 ms after its edge (1100/3100 and 5000/7000), so
             // the expected count is 2.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(2000);
             r.pulse(0, 200);  // detection 1 still counting: dropped
             r.runTo(4000);
             r.pulse(0, 200);  // a new cycle
             r.runTo(9000);
         },
         {{2100, "0:1"}, {3150, "0:0"}, {4050, "0:1 1:1"}},
         {{0, 1100}, {1, 3100}, {0, 5000}, {1, 7000}},
         {},
         2,
         0},
        {"DebounceIgnoresShortPulsesAndDelaysLongOnes",
         [](Rig& r) { r.p.shake_erase_time = 2; },
         [](Rig& r) {
             // shake_erase_time 2 needs the input held for 200 ms, so the 150 ms pulse leaves both
             // outputs low. The 400 ms pulse from 1000 is taken at 1200: both outputs rise between
             // 1150 and 1250, and the judgements fall at 1200 + 1000 = 2200 and 1200 + 3000 =
             // 4200.
             r.runTo(100);
             r.pulse(0, 150);  // shorter than 200 ms
             r.runTo(1000);
             r.pulse(0, 400);
             r.runTo(6000);
         },
         {{900, "0:0 1:0"}, {1150, "0:0"}, {1250, "0:1 1:1"}},
         {{0, 2200}, {1, 4200}},
         {},
         1,
         0},
        {"SeparateSignalCutsOnlyWhatItsInputStarted",
         [](Rig& r) { r.p.separate_signal = 1; },
         [](Rig& r) {
             // The judgement times stay at 1100 and 3100; only the set of outputs raised by the
             // edge changes.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(5000);
         },
         // started on input 0: product cut only; the cavity keeps clamping allowed
         {{150, "0:0 1:1"}, {1150, "0:0 1:0"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         0},
        {"PreCutProhibitsClampingAheadOfTheCavityCheck",
         [](Rig& r) { r.p.pre_cut_time = 5; },
         [](Rig& r) {
             // pre_cut_time 5 raises output 0 half a second ahead of the cavity check: 3100 - 500
             // = 2600. So output 0 is low at 2650, high at 2750 and low again after the check at
             // 3100, while the edge itself raises only output 1.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(5000);
         },
         {{150, "0:0 1:1"}, {2650, "0:0"}, {2750, "0:1"}, {3150, "0:0"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         0},
        {"SkipCountThreeSkipsThreeCycles",
         [](Rig& r) {
             r.p.enable_skip = 1;
             r.p.skip_count = 3;
         },
         [](Rig& r) {
             // Skipping is armed before the first edge, and edges fall at 100, 5100, 10100 and
             // 15100. The first three each leave a "skip n Detect" record and both outputs stay
             // low. Only the fourth is judged, at 15100 + 1000 = 16100 and 15100 + 3000 = 18100,
             // and counted once. The skip text then returns and skipping is no longer active.
             r.cycle->SlotStartSkipDetect();
             for (int k = 0; k < 4; ++k) {
                 r.runTo(100 + 5000 * k);
                 r.pulse(0, 200);
             }
             r.runTo(20000);
             EXPECT_EQ(r.host.skipText, QStringLiteral("start skip"));
             EXPECT_FALSE(r.cycle->skipActive());
         },
         {{150, "0:0 1:0"}},
         {{0, 16100}, {1, 18100}},
         {"skip 1 Detect", "skip 2 Detect", "skip 3 Detect"},
         1,
         0},
        {"ManualSnapshotOfTheProductWhenDisabledWarns",
         [](Rig& r) { r.p.enable_first_detect = 0; },
         [](Rig& r) {
             // A manual trigger of detection 0 with the first detection disabled only warns: no
             // judgement, no output change and nothing counted.
             r.runTo(100);
             r.cycle->SlotManualTrig(0);
             r.runTo(3000);
             EXPECT_EQ(r.host.warnText, QStringLiteral("Warning: Prod detection is not enabled!"));
         },
         {{200, "0:0 1:0"}},
         {},
         {},
         0,
         0},
        {"ManualSnapshotJudgesAtOnceAndIsNotCounted",
         none,
         [](Rig& r) {
             // A manual trigger of detection 1 at 100 is judged within a few ms (103 expected)
             // with no delay. It raises no output and leaves both counts at 0.
             r.runTo(100);
             r.cycle->SlotManualTrig(1);
             r.runTo(3000);
         },
         {{200, "0:0 1:0 2:0"}},
         {{1, 103}},
         {},
         0,
         0},
        {"NoInputAlarmAfterITimeAndClearedByTheNextCycle",
         [](Rig& r) { r.p.input_timeout_len = 60; },
         [](Rig& r) {
             // input_timeout_len 60 allows 60 s without an edge, so the edge at 100 sets the limit
             // at 60100. The alarm is not shown at 60050 but is by 60200, with output 0 raised by
             // 60150. The next edge at 65000 is judged at 66000, and its cycle clears the alarm
             // and hides the warning box.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(60050);
             EXPECT_FALSE(r.cycle->noInputAlarmShown());
             r.runTo(60200);
             EXPECT_TRUE(r.cycle->noInputAlarmShown());
             EXPECT_TRUE(r.host.warnShown);
             EXPECT_EQ(r.host.warnText, QStringLiteral("Warnning: No Input Signal"));
             r.runTo(65000);
             r.pulse(0, 200);
             r.runTo(66100);
             EXPECT_FALSE(r.cycle->noInputAlarmShown());
             EXPECT_FALSE(r.host.warnShown);
         },
         {{3150, "0:0"}, {60050, "0:0"}, {60150, "0:1"}},
         {{0, 1100}, {1, 3100}, {0, 66000}},
         {"Warnning: No Input Signal"},
         1,
         0},
        {"SafetyDoorJudgesTheCavityOnceInTwoSeconds",
         [](Rig& r) { r.p.enable_trigger_safety = 1; },
         [](Rig& r) {
             // With enable_trigger_safety, a pulse on input 1 judges detection 1 at once and
             // raises no output. The pulse at 1000, 900 ms after the first, falls inside the 2 s
             // window and is ignored. The one at 3000 is 2900 ms after the first and is judged.
             // None of them is counted.
             r.runTo(100);
             r.pulse(1, 100);
             r.runTo(1000);
             r.pulse(1, 100);  // within 2 s of the first: nothing
             r.runTo(3000);
             r.pulse(1, 100);
             r.runTo(4000);
         },
         {{150, "0:0 1:0 2:0"}},
         {{1, 100}, {1, 3000}},
         {},
         0,
         0},
    };
    return cases;
}

// A fixture with no state of its own; gtest builds one instance per row.
class StandardScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(StandardScenario, InputsOverTimeGiveTheExpectedOutputs) {
    runScenario(GetParam());
}

// The name generator gives each instance its row's name, e.g.
// Cycle/StandardScenario.SkipCountThreeSkipsThreeCycles. Row names must therefore stay unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cycle, StandardScenario, ::testing::ValuesIn(standardCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard mode with both delays at 1.0 s and 3.0 s, the first detection on and off.
struct DelayCase {
    // first feeds enable_first_detect. productAt and cavityAt are ms since the rig was built, and
    // productAt 0 means no product judgement is expected at all.
    int first;
    int product, cavity;  // delays, 0.1 s
    qint64 productAt, cavityAt;
};

class StandardDelays : public ::testing::TestWithParam<DelayCase> {};

TEST_P(StandardDelays, DetectionsStartAfterTheirDelays) {
    const DelayCase& c = GetParam();
    Rig rig;
    rig.p.enable_first_detect = c.first;
    rig.p.finished_product_detect = c.product;
    rig.p.cavity_detect = c.cavity;
    rig.build();
    // The edge is a 50 ms pulse at 100. Row {1, 30, 10} judges the product at 100 + 3000 = 3100
    // and the cavity 1000 ms later at 4100. Row {1, 0, 20} judges the product at the edge itself,
    // at 100, and the cavity at 2100.
    rig.runTo(100);
    rig.pulse(0, 50);
    rig.runTo(12000);
    std::vector<JudgedAt> want;
    // Rows with the first detection off leave productAt at 0, so only the cavity judgement is
    // expected for them.
    if (c.productAt > 0)
        want.push_back({0, c.productAt});
    want.push_back({1, c.cavityAt});
    checkJudgements(rig, want);
}

INSTANTIATE_TEST_SUITE_P(Cycle, StandardDelays,
                         ::testing::Values(DelayCase{1, 10, 20, 1100, 3100},
                                           DelayCase{0, 10, 20, 0, 2100},
                                           DelayCase{1, 30, 10, 3100, 4100},
                                           DelayCase{0, 30, 30, 0, 3100},
                                           DelayCase{1, 0, 20, 100, 2100}));

// Judging the product holds the event loop for longer than a countdown step
// (250 ms, 2.5 ticks): the cavity delay counting meanwhile still ends on time.
TEST(CycleDelays, ALongJudgementDoesNotLengthenTheOtherDelay) {
    // judgeBusyMs makes the fake camera hold the fake clock inside judge(0). With the product at
    // 1100, the bound max(3100, 1100 + busy) is 3100 for all three values (e.g. 1100 + 1100 =
    // 2200), so the cavity must still land at 3100 within 5 ms.
    for (const qint64 busy : {0, 250, 1100}) {
        Rig rig;
        rig.build();
        rig.cam(0).judgeBusyMs[0] = busy;
        rig.runTo(100);
        rig.pulse(0, 50);
        rig.runTo(6000);
        ASSERT_EQ(rig.judged(0).size(), 1u) << busy;
        ASSERT_EQ(rig.judged(1).size(), 1u) << busy;
        const qint64 product = rig.judged(0)[0], cavity = rig.judged(1)[0];
        EXPECT_NEAR(double(product), 1100.0, 5.0) << busy;
        // the cavity waits 3.0 s from the edge, or for the judgement still holding the loop
        EXPECT_NEAR(double(cavity), double(std::max<qint64>(3100, product + busy)), 5.0) << busy;
    }
}

// Retraining runs away from the GUI thread: a detection whose models are not in yet on some
// camera is not judged with the old ones; its judgement, and the permission it grants, wait
// for them. Other detections keep their time.
TEST(CycleTraining, JudgementWaitsForModelsStillInTraining) {
    Rig rig;
    rig.build();
    // Camera 1 still training detection 0 holds detection 0 on both cameras. Nothing is judged by
    // 2000 although the delay ended at 1100, and output 1 stays high. Once the training ends at
    // 2000, both cameras judge within kModelWaitMs and output 1 falls. The cavity keeps its 3100
    // time, and the cycle is counted once as OK.
    rig.cam(1).modelsBusy[0] = true;
    rig.runTo(100);
    rig.pulse(0, 200);
    rig.runTo(2000);
    EXPECT_TRUE(rig.judged(0, 0).empty());
    EXPECT_TRUE(rig.judged(0, 1).empty());
    EXPECT_TRUE(rig.io.level(1));  // ejecting still prohibited
    rig.cam(1).modelsBusy[0] = false;
    rig.runTo(2050);
    ASSERT_EQ(rig.judged(0, 0).size(), 1u);
    ASSERT_EQ(rig.judged(0, 1).size(), 1u);
    EXPECT_LE(rig.judged(0, 0)[0], 2000 + InspectionCycle::kModelWaitMs);
    EXPECT_FALSE(rig.io.level(1));
    rig.runTo(5000);
    ASSERT_EQ(rig.judged(1).size(), 1u);
    EXPECT_NEAR(double(rig.judged(1)[0]), 3100.0, 5.0);
    EXPECT_EQ(rig.cycle->counters().total[0], 1);
    EXPECT_EQ(rig.cycle->counters().ng[0], 0);
}

TEST(CycleTraining, ModelsOfAnotherDetectionInTrainingHoldNothing) {
    Rig rig;
    rig.build();
    // Only detection 1's models are busy, on camera 0, so detection 0 is judged on its own time at
    // 1100 and output 1 is lowered.
    rig.cam(0).modelsBusy[1] = true;
    rig.runTo(100);
    rig.pulse(0, 200);
    rig.runTo(2000);
    ASSERT_EQ(rig.judged(0, 0).size(), 1u);
    EXPECT_NEAR(double(rig.judged(0, 0)[0]), 1100.0, 5.0);
    EXPECT_FALSE(rig.io.level(1));
}

TEST(CycleTick, TimedCaptureStartsACycleInEveryTickWithoutADelay) {
    Rig rig;
    rig.p.timed_capture = 1;
    rig.p.finished_product_detect = 0;
    rig.p.cavity_detect = 0;
    rig.build();
    // Ticks come every 3 ms from 5 ms, giving (35 - 5) / 3 + 1 = 11 ticks by 35. With both delays
    // at 0, each tick starts and judges a whole cycle, and each is counted.
    rig.runTo(35);  // ticks at 5, 8, ..., 35
    EXPECT_EQ(rig.judged(0).size(), 11u);
    EXPECT_EQ(rig.judged(1).size(), 11u);
    EXPECT_EQ(rig.cycle->counters().total[0], 11);
}

TEST(CycleTick, CyclePeriodIsTheTimeBetweenTwoCycleStarts) {
    Rig rig;
    rig.build();
    // The first start has no earlier one, so the period stays 0. The starts at 100 and 5300 are
    // 5200 ms apart, read back as 52 in 0.1 s units.
    rig.runTo(100);
    rig.pulse(0, 200);
    rig.run(10);
    EXPECT_EQ(rig.cycle->cyclePeriod(), 0);
    rig.runTo(5300);
    rig.pulse(0, 200);
    rig.run(10);
    EXPECT_EQ(rig.cycle->cyclePeriod(), 52);
}

TEST(CycleTick, TimedCaptureWaitsForTheDelays) {
    Rig rig;
    rig.p.timed_capture = 1;
    rig.p.finished_product_detect = 1;
    rig.p.cavity_detect = 1;
    rig.build();
    // At roughly 200 ms per cycle plus a tick to restart, from the first tick at 5 ms, 1000 ms
    // holds 4 or 5 cavity judgements.
    rig.runTo(1000);
    // each cycle: 0.1 s product, then 0.1 s more for the cavity, one tick to restart
    EXPECT_GE(rig.judged(1).size(), 4u);
    EXPECT_LE(rig.judged(1).size(), 5u);
}

TEST(CycleTick, StopAndStartByTheButton) {
    Rig rig;
    // enable_stop_mold makes a manual stop raise output 0, and the next start lowers it again.
    rig.p.enable_stop_mold = 1;
    rig.build();
    rig.host.answer = true;
    // A "yes" answer lets the stop through, and edges while stopped are never judged. Only the
    // stop asks a question, so two presses record a single question.
    rig.runTo(100);
    rig.cycle->SlotStartStop();
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kStopped);
    EXPECT_EQ(rig.host.startStopText, QStringLiteral("Start Detection"));
    EXPECT_TRUE(rig.io.level(0));  // enable_stop_mold
    EXPECT_EQ(rig.host.lamps[4], 0);
    rig.pulse(0, 100);
    rig.runTo(5000);
    EXPECT_TRUE(rig.judged(0).empty());
    rig.cycle->SlotStartStop();
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kDetecting);
    EXPECT_EQ(rig.host.startStopText, QStringLiteral("Stop Detection"));
    EXPECT_FALSE(rig.io.level(0));
    checkRecords(rig, {"Stop the detection manually ", "Start the detection manually "});
    EXPECT_EQ(rig.host.questions, QStringList{"Be sure to stop the detection?"});
}

TEST(CycleTick, StopIsRefusedWithoutPasswordOrConfirmation) {
    Rig rig;
    rig.build();
    // Three refusals in turn: password level 0 refuses before asking anything; level 2 with a "no"
    // answer refuses after asking; an open editor refuses even with "yes".
    rig.host.passwordLevel = 0;
    rig.cycle->SlotStartStop();
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kDetecting);
    EXPECT_TRUE(rig.host.questions.isEmpty());
    rig.host.passwordLevel = 2;
    rig.host.answer = false;
    rig.cycle->SlotStartStop();
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kDetecting);
    rig.host.answer = true;
    rig.host.editorOpen = true;
    rig.cycle->SlotStartStop();
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kDetecting);
}

TEST(CycleTick, IoLinkLossIsWarnedAndItsReturnShown) {
    Rig rig;
    rig.p.io_lost_tips = 1;
    rig.build();
    // With io_lost_tips set, a lost link shows the box with its disconnect text and adds one
    // record. The returning link only changes the box text and adds no record.
    rig.io.lost = true;
    rig.run(10);
    EXPECT_TRUE(rig.host.lostComShown);
    EXPECT_EQ(rig.host.lostComText, QStringLiteral("IO com disconnect"));
    checkRecords(rig, {QStringLiteral("IO通讯异常")});
    rig.io.lost = false;
    rig.run(10);
    EXPECT_EQ(rig.host.lostComText, QStringLiteral("IO com reconnect"));
    EXPECT_EQ(rig.records().size(), 1);
}

// The monitor's start grants nothing that no verdict judged: ejection waits for
// the product check, clamping for the cavity check.
TEST(FailSafe, StartWithholdsBothPermissionsUntilJudged) {
    Rig rig;
    rig.build();
    // withholdUntilJudged before StartDetect keeps both outputs high after the reset. The product
    // judged at 1100 lowers only output 1; the cavity judged at 3100 lowers output 0 as well.
    rig.cycle->withholdUntilJudged();
    rig.cycle->StartDetect();  // resets the outputs, as at start
    rig.run(50);
    EXPECT_TRUE(rig.io.level(0));
    EXPECT_TRUE(rig.io.level(1));
    rig.runTo(100);
    rig.pulse(0, 200);
    rig.runTo(1500);  // product judged at 1.1 s
    EXPECT_FALSE(rig.io.level(1));
    EXPECT_TRUE(rig.io.level(0));
    rig.runTo(4000);  // cavity judged at 3.1 s
    EXPECT_FALSE(rig.io.level(0));
    EXPECT_FALSE(rig.io.level(1));
}

// Started (or restarted) with the mould standing open: that opening is judged
// before anything is granted; a part left in it keeps the machine stopped.
TEST(FailSafe, MouldOpenAtStartIsJudgedFirst) {
    Rig rig;
    rig.build();
    // Raising input 0 latches an edge in FakeIo, and reading it here consumes it, so the cycle
    // finds the input high with no edge. failNext(1, 1) fails camera 0's next cavity check. Each
    // detection is still judged once, the failure raises the alarm, and output 0 changes once and
    // is never lowered.
    rig.io.setInput(0, true);
    rig.io.inputEdge(0);  // open before the monitor ran: no edge to see
    rig.cam(0).failNext(1, 1);
    rig.cycle->withholdUntilJudged();
    rig.cycle->StartDetect();
    rig.runTo(4000);
    EXPECT_EQ(rig.judged(0).size(), 1u);
    EXPECT_EQ(rig.judged(1).size(), 1u);
    EXPECT_EQ(rig.cycle->alarmState(), InspectionCycle::kAlarm);
    EXPECT_TRUE(rig.io.level(0));
    EXPECT_EQ(rig.io.history(0).size(), 1u) << "clamping never granted";
}

// Every IO link loss is recorded and withholds both permissions; they come
// back only with the next judged cycle, not with the link.
TEST(FailSafe, LinkLossWithholdsUntilAJudgedCycle) {
    Rig rig;
    rig.build();
    // A first good cycle has output 0 low by 4000. Each of the two losses raises both outputs
    // within 10 ms, and a restored link alone changes nothing. Only a new edge, judged 1000 and
    // 3000 ms later, lowers output 0. The record count matches the loop count, so each loss is
    // recorded once.
    rig.runTo(100);
    rig.pulse(0, 200);
    rig.runTo(4000);
    ASSERT_FALSE(rig.io.level(0));
    for (int loss = 1; loss <= 2; ++loss) {
        rig.io.lost = true;
        rig.run(10);
        EXPECT_TRUE(rig.io.level(0));
        EXPECT_TRUE(rig.io.level(1));
        rig.io.lost = false;
        rig.run(1000);
        EXPECT_TRUE(rig.io.level(0)) << "the link alone grants nothing";
        const qint64 t = rig.now();
        rig.pulse(0, 200);
        rig.runTo(t + 4000);
        EXPECT_FALSE(rig.io.level(0)) << "loss " << loss;
        EXPECT_EQ(rig.records().count(QStringLiteral("IO通讯异常")), loss);
    }
}

TEST(CycleTick, CameraRestartProhibitsClampingAndRetriesEveryThreeSeconds) {
    Rig rig;
    rig.build();
    rig.runTo(100);
    // The request raises output 0 and restarts the cameras at once. The retry is due 3000 ms
    // later: none by 2995 ms after the first, one by 3015. Once the request is cleared, 3500 ms
    // pass with no restart while the housekeeping counter keeps going past 50.
    rig.host.restartRequested = true;
    rig.run(5);
    EXPECT_TRUE(rig.io.level(0));
    EXPECT_EQ(rig.host.restarts, 1);
    rig.run(2990);
    EXPECT_EQ(rig.host.restarts, 1);
    rig.run(20);
    EXPECT_EQ(rig.host.restarts, 2);
    rig.host.restartRequested = false;
    rig.run(3500);
    EXPECT_EQ(rig.host.restarts, 2);
    EXPECT_GT(rig.cycle->housekeepingCounter(), 50);
}

// The service watchdog is fed from the tick: it must keep coming through a
// cycle, an alarm, camera restarts and a lost IO board, never pausing longer
// than the camera restart's retry (well inside the watchdog period).
TEST(CycleTick, TheTickObserverHearsEveryTickAndTheTickNeverPausesLong) {
    Rig rig;
    rig.build();
    std::vector<qint64> ticks;
    // The observer stores each tick's fake time. Through a cycle, a failed cycle, two camera
    // restarts and a silent board, the longest gap must stay within 3000 ms and ticks must reach
    // 24990 or later.
    rig.cycle->setTickObserver([&rig, &ticks] { ticks.push_back(rig.now()); });
    rig.runTo(100);
    rig.pulse(0, 200);  // a good cycle
    rig.runTo(5000);
    rig.cam(0).failNext(0, 1);  // an alarm
    rig.pulse(0, 200);
    rig.runTo(10000);
    rig.host.restartRequested = true;  // cameras restarted twice
    rig.runTo(16000);
    rig.host.restartRequested = false;
    rig.io.lost = true;  // the board stops answering
    rig.runTo(20000);
    rig.io.lost = false;
    rig.runTo(25000);
    ASSERT_GT(ticks.size(), 1000u);
    qint64 longest = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        longest = std::max(longest, ticks[i] - ticks[i - 1]);
    EXPECT_LE(longest, 3000);
    EXPECT_GE(ticks.back(), 24990);
}

TEST(CycleTick, WhiteBalanceOnceAtTheFiftiethTick) {
    Rig rig;
    rig.build();
    // Ticks fall at 5 + 3k, so 5 + 3 * 48 = 149 ms is the 49th tick. The next one, at 152, is the
    // 50th: white balance is asked once there and never again.
    rig.run(5 + 3 * 48);
    EXPECT_EQ(rig.cam(0).whiteBalances, 0);
    rig.run(3);
    EXPECT_EQ(rig.cam(0).whiteBalances, 1);
    rig.run(3000);
    EXPECT_EQ(rig.cam(0).whiteBalances, 1);
}

TEST(CycleTick, FrameRateAndSilentCameraCheck) {
    Rig rig;
    rig.build();
    // A fake camera delivers whenever asked, so a tick every 3 ms gives about 333 frames a second,
    // at least 300. Camera 1 goes silent at 1001. It is not checked by 7001 but is checked once by
    // 8001, and its rate reads 0; camera 0 is never checked.
    rig.runTo(1001);
    EXPECT_GE(rig.cycle->framesPerSecond(0), 300);  // a frame every tick
    rig.cam(1).delivering = false;
    rig.runTo(7001);  // silent for 5 s
    EXPECT_EQ(rig.cam(1).connectionChecks, 0);
    rig.runTo(8001);
    EXPECT_EQ(rig.cam(1).connectionChecks, 1);
    EXPECT_EQ(rig.cycle->framesPerSecond(1), 0);
    EXPECT_EQ(rig.cam(0).connectionChecks, 0);
}

TEST(CycleTick, HardwareTriggerStartsWhenEveryCameraDelivered) {
    Rig rig;
    rig.p.external_trigger = 1;
    rig.p.finished_product_detect = 0;
    rig.p.cavity_detect = 0;
    rig.build();
    // With the external trigger and no delays, frames from camera 0 alone start nothing. Once
    // camera 1 has also delivered, even after camera 0 stopped, one cycle starts and camera 0
    // judges each detection once.
    for (auto& cam : rig.cams)
        cam->delivering = false;
    rig.runTo(100);
    rig.cam(0).delivering = true;
    rig.run(3);
    rig.cam(0).delivering = false;
    rig.run(30);
    EXPECT_TRUE(rig.judged(0).empty());
    rig.cam(1).delivering = true;
    rig.run(3);
    rig.cam(1).delivering = false;
    rig.run(30);
    EXPECT_EQ(rig.judged(0).size(), 1u);
    EXPECT_EQ(rig.judged(1).size(), 1u);
}

TEST(CycleTick, ResamplingStoresSamplesAndOpensTheEditorOnce) {
    Rig rig;
    rig.build();
    // Resampling deletes the templates once. One cycle stores a sample of detection 0 on camera 0
    // and of detection 1 on camera 1, opens the editor once for a region check and keeps output 0
    // high. Closing the editor and calling BackTrain resume detecting and lower output 0. Within
    // 2100 ms, camera 0 retrains each detection once.
    rig.cycle->SlotReTrain();
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kResampling);
    EXPECT_EQ(rig.host.templateDeletions, 1);
    rig.runTo(100);
    rig.pulse(0, 100);
    rig.runTo(5000);
    EXPECT_EQ(rig.cam(0).samples[0], 1);
    EXPECT_EQ(rig.cam(1).samples[1], 1);
    EXPECT_EQ(rig.host.editorChecks, 1);
    EXPECT_EQ(rig.cycle->alarmState(), InspectionCycle::kEditorOpen);
    EXPECT_TRUE(rig.cycle->openedForRegionCheck());
    EXPECT_TRUE(rig.io.level(0));
    checkRecords(rig, {"Resampling template"});
    // the editor closes: the cycle resumes and retrains at the end of the display
    rig.cycle->setOpenedForRegionCheck(false);
    rig.cycle->editorClosed();
    rig.cycle->BackTrain();
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kDetecting);
    EXPECT_FALSE(rig.io.level(0));
    rig.run(2100);
    EXPECT_EQ(rig.cam(0).retrained[0], 1);
    EXPECT_EQ(rig.cam(0).retrained[1], 1);
}

TEST(CycleTick, AcquisitionSwitchTogglesTheTriggerMode) {
    Rig rig;
    rig.build();
    // Each call flips external_trigger, 0 to 1 and back to 0, and asks the camera to reapply its
    // acquisition settings.
    rig.cycle->CameraChangeTrig();
    EXPECT_EQ(rig.p.external_trigger, 1);
    EXPECT_EQ(rig.cam(0).reapplied, 1);
    rig.cycle->CameraChangeTrig();
    EXPECT_EQ(rig.p.external_trigger, 0);
}

}  // namespace
