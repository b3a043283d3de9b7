// The two-mould modes and the multi-detection mode: inputs over time against
// outputs, judgements (by full detection index), records and counters.
#include "cycle_checks.h"

#include <gtest/gtest.h>

using namespace cycle_test;

namespace {

// Both-moulds setup for the two-colour rows: mold_side 2, where the one-side rows below use 1 or
// 0, so these rows expect a cavity verdict after either ejector input (2 left, 3 right).
void twoColour(Rig& r) {
    r.p.system_mode = kModeTwoColor;
    r.p.mold_side = 2;
}

// Turntable counterpart of twoColour, also with mold_side 2.
void turntable(Rig& r) {
    r.p.system_mode = kModeTurntable;
    r.p.mold_side = 2;
}

// Built once as a function-local static; each row lists name, setup, script, output levels,
// judgements, records, then the total and NG counters of camera 0, with the default two cameras.
const std::vector<Scenario>& twoMouldCases() {
    static const std::vector<Scenario> cases = {
        {"TwoColourCountsAfterTheCavityOfEitherSide",
         twoColour,
         [](Rig& r) {
             // The opening on input 0 at 100 ms is judged as detection 0 at 1100 ms, and the left
             // ejector at 2000 ms gives the cavity verdict (detection 1) at 4000 ms. Each output
             // row is read 50 ms after the verdict it follows, e.g. 4050 ms for the 4000 ms cavity
             // verdict that drops outputs 0 to 2.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(2000);
             r.pulse(2, 200);  // left side ejected
             r.runTo(6000);
             // total[1] already counts the first cycle before the right side has run.
             EXPECT_EQ(r.cycle->counters().total[1], 1);
             r.pulse(0, 200);
             r.runTo(8000);
             // The right side's cavity is judged as detection 3 at 10000 ms, after which side() is
             // back to 0 and two cycles are counted.
             r.pulse(3, 200);  // right side ejected
             r.runTo(11000);
             EXPECT_EQ(r.cycle->side(), 0);
             EXPECT_EQ(r.cycle->counters().total[1], 2);
         },
         {{150, "0:1 1:1"},
          {1150, "0:1 1:0"},
          {4050, "0:0 1:0 2:0"},
          {6050, "0:1 1:1"},
          {10050, "0:0"}},
         {{0, 1100}, {1, 4000}, {0, 7000}, {3, 10000}},
         {},
         2,
         0},
        {"TwoColourRightSideOnlyIgnoresTheLeftEjector",
         [](Rig& r) {
             // Right side only: the opening is judged as detection 2 at 1100 ms, and only input 3
             // brings a cavity verdict (detection 3 at 7000 ms); output 0 is still high at 4000 ms
             // because the pulse on input 2 is not taken.
             r.p.system_mode = kModeTwoColor;
             r.p.mold_side = 1;
         },
         [](Rig& r) {
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(2000);
             r.pulse(2, 200);  // not this side's signal
             r.runTo(5000);
             r.pulse(3, 200);
             r.runTo(8000);
         },
         {{4000, "0:1"}, {7050, "0:0"}},
         {{2, 1100}, {3, 7000}},
         {},
         1,
         0},
        {"TwoColourCavityNgRaisesTheAlarm",
         twoColour,
         [](Rig& r) {
             // Camera 1's next verdict on detection 1 fails; the record names it "Camera 2", and
             // camera 0 counts neither a total nor an NG for that cycle.
             r.cam(1).failNext(1, 1);
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(2000);
             r.pulse(2, 200);
             r.runTo(6000);
             // Outputs 0 and 2 are high from 4050 ms, and the alarm still stands at 6000 ms.
             EXPECT_EQ(r.cycle->alarmState(), InspectionCycle::kAlarm);
         },
         {{4050, "0:1 2:1"}},
         {{0, 1100}, {1, 4000}},
         {"Camera 2Alarm"},
         0,
         0},
        {"TurntableStartsBothDetectionsOnTheSideInput",
         turntable,
         [](Rig& r) {
             // One pulse on input 0 starts both detections, judged 1 s apart at 1100 and 2100 ms,
             // and turns side() to 1; input 3 at 5000 ms then runs detections 2 and 3 (6000, 7000
             // ms) and turns it back to 0.
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(5000);
             EXPECT_EQ(r.cycle->side(), 1);
             r.pulse(3, 200);
             r.runTo(9000);
             EXPECT_EQ(r.cycle->side(), 0);
         },
         {{150, "0:1 1:1"}, {1150, "0:1 1:0"}, {2150, "0:0"}, {5050, "0:1 1:1"}, {7050, "0:0"}},
         {{0, 1100}, {1, 2100}, {2, 6000}, {3, 7000}},
         {},
         2,
         0},
        {"TurntableLeftSideOnlyIgnoresInput3",
         [](Rig& r) {
             // Left side only (mold_side 0): the pulse on input 3 at 100 ms leaves outputs 0 and 1
             // low, and only the input 0 pulse at 3000 ms starts detections 0 and 1.
             r.p.system_mode = kModeTurntable;
             r.p.mold_side = 0;
         },
         [](Rig& r) {
             r.runTo(100);
             r.pulse(3, 200);
             r.runTo(3000);
             r.pulse(0, 200);
             r.runTo(6000);
         },
         {{150, "0:0 1:0"}, {3050, "0:1 1:1"}},
         {{0, 4000}, {1, 5000}},
         {},
         1,
         0},
    };
    return cases;
}

class TwoMouldScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(TwoMouldScenario, InputsOverTimeGiveTheExpectedOutputs) {
    runScenario(GetParam());
}

// scenarioName names each instance after its row, so every row name must be unique and a valid
// test name.
INSTANTIATE_TEST_SUITE_P(Cycle, TwoMouldScenario, ::testing::ValuesIn(twoMouldCases()),
                         scenarioName);

// With detection stopped the ejector inputs still set the side: the right ejector (input 3) gives
// side 0 and the left one (input 2) gives side 1.
TEST(TwoMould, StoppedTwoColourTakesTheSideFromTheEjectorInputs) {
    Rig rig;
    twoColour(rig);
    rig.build();
    rig.cycle->StopDetect();
    rig.runTo(100);
    rig.pulse(3, 50);
    rig.run(20);
    EXPECT_EQ(rig.cycle->side(), 0);
    rig.pulse(2, 50);
    rig.run(20);
    EXPECT_EQ(rig.cycle->side(), 1);
}

// Multi-detection mode, three detections on rows 0, 1 and 2, all triggered by
// input 0, delays 1, 2 and 3 s.
template <int CutMode>
void multiDet(Rig& r) {
    // Setup shared by the multi-detection rows: CutMode fills every row's cut mode, the one value
    // the rows vary (0, 1, 2, 3 and 5 below); the -1 entries of detect_row take no row, and
    // row_trigger.fill(0) puts all three rows on input 0.
    r.p.system_mode = kModeMultiDetect;
    r.p.multi_detect_count = 3;
    r.p.detect_row = {0, 1, 2, -1, -1, -1, -1, -1};
    r.p.row_trigger.fill(0);
    r.p.row_cut_mode.fill(CutMode);
    r.p.neutron_detect = 30;
    r.p.mold_pulse = 5;
}

// One opening at 100 ms, then time past the last verdict of the chain at 6107 ms.
void openOnce(Rig& r) {
    r.runTo(100);
    r.pulse(0, 200);
    r.runTo(7000);
}

// Output channels: detection 0 -> 1 ("output 2"), 1 -> 3 ("output 4"), 2 (last) -> 0 ("output 1").
const std::vector<Scenario>& multiCases() {
    // The verdict times show each delay counted from the previous verdict: 100 + 1000 = 1100, then
    // + 2000 gives about 3104 and + 3000 about 6107, the few ms of drift within the 15 ms
    // tolerance. Under cut mode 0 outputs 1 and 3 fall once detections 0 and 1 pass, and output 0
    // only after the last one.
    static const std::vector<Scenario> cases = {
        {"CutAllProhibitsEveryStepUntilItsDetectionPasses",
         multiDet<0>,
         openOnce,
         {{50, "0:0 1:0 3:0"},
          {150, "0:1 1:1 3:1 2:0"},
          {1150, "0:1 1:0 3:1"},
          {3200, "0:1 1:0 3:0"},
          {6250, "0:0 1:0 3:0 2:0"}},
         {{0, 1100}, {1, 3104}, {2, 6107}},
         {},
         1,
         0},
        {"CutSelfProhibitsEachStepWhenItsDetectionComes",
         multiDet<1>,
         openOnce,
         {{150, "0:0 1:1 3:0"}, {1150, "0:0 1:0 3:1"}, {3200, "0:1 3:0"}, {6250, "0:0 1:0 3:0"}},
         {{0, 1100}, {1, 3104}, {2, 6107}},
         {},
         1,
         0},
        {"NotCutArmsNothing",
         multiDet<2>,
         openOnce,
         {{150, "0:0 1:0 3:0"}, {1150, "0:0 1:0 3:0"}, {3200, "0:0 1:0 3:0"}},
         {{0, 1100}, {1, 3104}, {2, 6107}},
         {},
         1,
         0},
        {"SelfDelayProhibitsAgainAfterClampPulse",
         multiDet<3>,
         openOnce,
         {{150, "1:1"}, {1150, "1:0 3:1"}, {1650, "1:1"}, {3200, "3:0"}, {3650, "3:1"}},
         {{0, 1100}, {1, 3104}, {2, 6107}},
         {},
         1,
         0},
        {"NgCutSelfProhibitsOnlyOnAnNg",
         multiDet<5>,
         [](Rig& r) {
             // Cut mode 5 leaves outputs low on passing verdicts; the failed detection 2 raises
             // outputs 0 and 2 and counts one NG.
             r.cam(0).failNext(2, 1);
             openOnce(r);
         },
         {{150, "0:0 1:0 3:0"}, {6250, "0:1 2:1"}},
         {{0, 1100}, {1, 3104}, {2, 6107}},
         {},
         1,
         1},
        {"NgOfALaterDetectionAlarmsAndDetectionContinues",
         multiDet<0>,
         [](Rig& r) {
             // A failing last detection raises the alarm without stopping: a second opening at
             // 8000 ms runs the whole chain again (9000, 11004, 14007 ms), outputs 0 and 2 are
             // still high at 7900 ms, and camera 0 counts two totals and one NG.
             r.cam(0).failNext(2, 1);
             openOnce(r);
             EXPECT_EQ(r.cycle->runState(), InspectionCycle::kDetecting);
             r.runTo(8000);
             r.pulse(0, 200);
             r.runTo(16000);
         },
         {{6250, "0:1 2:1"}, {7900, "0:1 2:1"}, {9050, "1:0 3:1 0:1"}},
         {{0, 1100}, {1, 3104}, {2, 6107}, {0, 9000}, {1, 11004}, {2, 14007}},
         {},
         2,
         1},
        {"NgOfTheFirstDetectionStops",
         multiDet<0>,
         [](Rig& r) {
             // An NG on detection 0 stops detection with the alarm: outputs 0 to 3 are all high at
             // 1150 ms, no later detection is judged, and camera 0 counts nothing.
             r.cam(0).failNext(0, 1);
             openOnce(r);
             EXPECT_EQ(r.cycle->runState(), InspectionCycle::kStopped);
             EXPECT_EQ(r.cycle->alarmState(), InspectionCycle::kAlarm);
         },
         {{1150, "0:1 1:1 2:1 3:1"}},
         {{0, 1100}},
         {"Camera 1Alarm"},
         0,
         0},
        {"NotSequentialStartsOnEachRowsOwnInput",
         [](Rig& r) {
             // Not sequential: each row waits for its own input, selections 0, 1 and 2 being
             // inputs 0, 2 and 3, and each delay runs from that input's edge (100 + 1000, 2000 +
             // 2000, 5000 + 3000 ms); no output is prohibited at 150 ms.
             multiDet<0>(r);
             r.p.not_sequential = 1;
             r.p.row_trigger = {0, 1, 2, 0, 0, 0, 0, 0};  // inputs 0, 2, 3
         },
         [](Rig& r) {
             r.runTo(100);
             r.pulse(0, 200);
             r.runTo(2000);
             r.pulse(2, 200);
             r.runTo(5000);
             r.pulse(3, 200);
             r.runTo(9000);
         },
         {{150, "0:0 1:0 3:0"}},
         {{0, 1100}, {1, 4000}, {2, 8000}},
         {},
         1,
         0},
    };
    return cases;
}

class MultiDetScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(MultiDetScenario, InputsOverTimeGiveTheExpectedOutputs) {
    runScenario(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cycle, MultiDetScenario, ::testing::ValuesIn(multiCases()), scenarioName);

// Stopping at 1500 ms, after detection 0's verdict and while detection 1 waits, clears the pending
// step: that wait never fires, and the start after it runs a fresh chain from detection 0 (3000,
// 5003, 8006 ms).
TEST(MultiDet, StopClearsTheSequence) {
    Rig rig;
    multiDet<0>(rig);
    rig.build();
    rig.runTo(100);
    rig.pulse(0, 200);
    rig.runTo(1500);
    rig.cycle->StopDetect();
    EXPECT_EQ(rig.cycle->sequenceDetection(), 2);
    EXPECT_EQ(rig.cycle->pendingMask(2), 0u);
    rig.cycle->StartDetect();
    rig.runTo(2000);
    rig.pulse(0, 200);
    rig.runTo(9000);
    checkJudgements(rig, {{0, 1100}, {0, 3000}, {1, 5003}, {2, 8006}});
}

// Eight detections cut to two while the sixth waits for its delay: the change
// stops detection first, so nothing fires for a detection that is gone, and
// the next start runs the two that are left.
TEST(MultiDet, FewerDetectionsMidCycleStopFirst) {
    Rig rig;
    multiDet<0>(rig);
    rig.p.multi_detect_count = 8;
    rig.p.detect_row = {0, 1, 2, 3, 4, 5, 6, 7};
    rig.build();
    rig.runTo(100);
    rig.pulse(0, 200);
    rig.runTo(3500);
    ASSERT_FALSE(rig.judged(0).empty());
    rig.cycle->StopDetect();  // what saving a new count does first
    rig.p.multi_detect_count = 2;
    rig.p.detect_row = {0, 1, -1, -1, -1, -1, -1, -1};
    params::deriveModeValues(rig.p);
    // Any judge event logged from here to 30000 ms would be a verdict for the stopped chain.
    const std::size_t before = rig.log.size();
    rig.runTo(30000);
    for (std::size_t i = before; i < rig.log.size(); ++i)
        EXPECT_FALSE(rig.log[i].what.startsWith(QLatin1String("judge")))
            << rig.log[i].t << " " << rig.log[i].what.toStdString();
    rig.cycle->StartDetect();
    const qint64 start = rig.now();
    rig.pulse(0, 200);
    rig.runTo(start + 30000);
    // Detections 2 to 7 may appear only among verdicts from before the restart.
    for (int d = 2; d < 8; ++d)
        for (qint64 t : rig.judged(d))
            EXPECT_LT(t, start) << "detection " << d;
    EXPECT_FALSE(rig.judged(1).empty());
    EXPECT_LT(rig.cycle->currentDetection(), 2);
}

// Eight detections, detection d on row d and row r triggered by selection r, so
// the last row waits for the ninth input (8). Each input is pulsed in turn; the
// pulse on input 8 has to start the eighth detection.
struct NinthInputCase {
    const char* name;
    int notSequential;
    std::vector<int> pulsed;  // inputs pulsed one after another, 1 s apart
    std::vector<int> judged;  // detections judged, in order
};

class NinthInput : public ::testing::TestWithParam<NinthInputCase> {};

// All eight delays are set to 1, cut mode 2 arms no output, and a single camera is built;
// detect_trigger[7], the derived trigger of detection 7, is checked to be input 8 before any
// pulse.
TEST_P(NinthInput, AnEdgeOnInputEightTriggersTheEighthDetection) {
    const NinthInputCase& c = GetParam();
    Rig rig;
    rig.p.system_mode = kModeMultiDetect;
    rig.p.multi_detect_count = 8;
    rig.p.detect_row = {0, 1, 2, 3, 4, 5, 6, 7};
    rig.p.row_trigger = {0, 1, 2, 3, 4, 5, 6, 7};
    rig.p.row_cut_mode.fill(2);
    rig.p.not_sequential = c.notSequential;
    rig.p.finished_product_detect = rig.p.cavity_detect = rig.p.neutron_detect = 1;
    rig.p.fourth_detect = rig.p.detect_delay_5 = rig.p.detect_delay_6 = 1;
    rig.p.detect_delay_7 = rig.p.detect_delay_8 = 1;
    rig.build(1);
    ASSERT_EQ(rig.p.detect_trigger[7], 8);
    qint64 t = 100;
    for (int input : c.pulsed) {
        rig.runTo(t);
        rig.pulse(input, 200);
        t += 1000;
    }
    rig.runTo(t + 1000);
    std::vector<int> judged;
    // The third word of a "judge 0" event is the detection index.
    for (const Event& e : rig.events(QStringLiteral("judge 0 ")))
        judged.push_back(e.what.section(u' ', 2, 2).toInt());
    EXPECT_EQ(judged, c.judged) << describeJudgements(rig);
}

// Not sequential, a lone pulse on input 8 judges only detection 7; sequential, inputs 0 and 2 to 8
// judge detections 0 to 7 in order, input 1 being skipped since selection 1 is input 2.
INSTANTIATE_TEST_SUITE_P(
    MultiDet, NinthInput,
    ::testing::Values(NinthInputCase{"NotSequential", 1, {8}, {7}},
                      NinthInputCase{
                          "Sequential", 0, {0, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
