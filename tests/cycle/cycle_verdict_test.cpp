// Verdicts, outputs, re-detections, the alarm and its release, handling of
// results and counters, in the standard mode.
#include "cycle_checks.h"

#include <gtest/gtest.h>

using namespace cycle_test;

namespace {

// Starts one cycle with a 200 ms pulse on input 0 beginning at 100 ms. In the shown expectations
// the product is judged 1000 ms after the pulse starts (1100) and the cavity 3000 ms after it
// (3100), so the default end of 5000 covers both.
void openCycle(Rig& r, qint64 until = 5000) {
    r.runTo(100);
    r.pulse(0, 200);
    r.runTo(until);
}

// Compares whole lines only, so "keep 0 1 0" does not match a line that merely begins with it.
bool logged(const Rig& r, const QString& line) {
    for (const Event& e : r.log)
        if (e.what == line)
            return true;
    return false;
}

// The static local is built once and shared by every parameterised run of the suite below.
const std::vector<Scenario>& verdictCases() {
    static const std::vector<Scenario> cases = {
        {"CavityNgReDetectsTwiceThenRaisesTheAlarm",
         [](Rig& r) { r.p.front_auto_check_time = 2; },
         [](Rig& r) {
             // The cavity (detection 1) of camera 0 fails three times: the first judgement at 3100
             // and both re-detections allowed by front_auto_check_time 2, at 3103 and 3106. With
             // no pass left, the cycle stops and raises the alarm.
             r.cam(0).failNext(1, 3);
             openCycle(r);
             EXPECT_EQ(r.cycle->runState(), InspectionCycle::kStopped);
             EXPECT_EQ(r.cycle->alarmState(), InspectionCycle::kAlarm);
             EXPECT_EQ(r.host.editorAlarms, 1);
             EXPECT_EQ(r.host.shownCamera, 2);  // all cameras tiled
             EXPECT_EQ(r.host.lamps[6], 0);
             EXPECT_EQ(r.host.lamps[7], 1);
             EXPECT_EQ(r.cycle->handling(0, 1), 3);
             EXPECT_EQ(r.cam(0).recentNg[1], 1);
             EXPECT_TRUE(logged(r, QStringLiteral("keep 0 1 0")));
         },
         {{150, "0:1 1:1 2:0"}, {3102, "0:1 2:0"}, {3200, "0:1 1:0 2:1"}, {4900, "0:1 2:1"}},
         {{0, 1100}, {1, 3100}, {1, 3103}, {1, 3106}},
         {"Camera 1Alarm"},
         0,
         0},
        {"TwoFailingCamerasAreNamedInTheRecord",
         none,
         [](Rig& r) {
             // Both cameras fail the same cavity judgement, so the single record names them in
             // camera order.
             r.cam(0).failNext(1, 1);
             r.cam(1).failNext(1, 1);
             openCycle(r);
         },
         {{3150, "0:1 2:1"}},
         {{0, 1100}, {1, 3100}},
         {"Camera 1 Camera 2Alarm"},
         0,
         0},
        {"ProductNgStopsBeforeTheCavityIsJudged",
         none,
         [](Rig& r) {
             // A failed product judgement (detection 0) at 1100 stops the cycle, so no cavity
             // judgement at 3100 is expected.
             r.cam(1).failNext(0, 1);
             openCycle(r);
             EXPECT_EQ(r.cycle->runState(), InspectionCycle::kStopped);
         },
         {{1150, "0:1 1:1 2:1"}, {4000, "0:1 1:1 2:1"}},
         {{0, 1100}},
         {"Camera 2Alarm"},
         0,
         0},
        {"ProductNgWithoutAlarmPulsesTheRegionOutputs",
         [](Rig& r) {
             // With enable_stop_not_alarm the product NG produces no record and the cycle keeps
             // detecting. The region outputs 5 and 7 are high from about 1100 until some time
             // between 1590 and 1650, roughly 500 ms for thimble_pulse 5.
             r.p.enable_stop_not_alarm = 1;
             r.p.thimble_pulse = 5;
         },
         [](Rig& r) {
             r.cam(0).failNext(0, 1, {1, 3});  // regions with outputs 6 and 8
             openCycle(r);
             EXPECT_EQ(r.cycle->runState(), InspectionCycle::kDetecting);
             EXPECT_TRUE(logged(r, QStringLiteral("save 0 0 NG")));
         },
         {{150, "0:1 1:0 5:0 7:0"},
          {1150, "1:1 2:0 4:0 5:1 6:0 7:1"},
          {1590, "1:1 5:1 7:1"},
          {1650, "1:0 5:0 7:0"},
          {3150, "0:0 2:0"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         1},
        {"PulseModeOkGivesClampAllowedEjectProhibitedForOneSecond",
         [](Rig& r) {
             // In pulse mode an OK judgement drives output 1 high for about 1000 ms (1150 high,
             // 2150 low, and again 3150 to 4150) with mold_pulse 10.
             r.p.prod_ok_ng_pulse = 1;
             r.p.mold_pulse = 10;
         },
         [](Rig& r) { openCycle(r); },
         {{150, "0:0 1:0 2:0"},
          {1150, "0:0 1:1 2:0"},
          {2150, "0:0 1:0 2:0"},
          {3150, "0:0 1:1 2:0"},
          {4150, "0:0 1:0 2:0"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         0},
        {"PulseModeNgGivesTheOppositePairWithTheAlarmAndKeepsDetecting",
         [](Rig& r) {
             r.p.prod_ok_ng_pulse = 1;
             r.p.mold_pulse = 10;
         },
         [](Rig& r) {
             // The failing cavity drives outputs 0 and 2 for one pulse (3150 to 4150) and gives no
             // record. Detection continues, so a second pulse at 10000 brings OK judgements at
             // 11000 and 13000.
             r.cam(0).failNext(1, 1);
             openCycle(r, 10000);
             EXPECT_EQ(r.cycle->runState(), InspectionCycle::kDetecting);
             r.pulse(0, 200);
             r.runTo(15000);
         },
         {{3150, "0:1 1:0 2:1"}, {4150, "0:0 1:0 2:0"}, {11150, "0:0 1:1 2:0"}},
         {{0, 1100}, {1, 3100}, {0, 11000}, {1, 13000}},
         {},
         2,
         1},
        {"PulseModeReversedPair",
         [](Rig& r) {
             // Setting mold_ok_ng_pulse as well moves the OK pulse from output 1 to output 0.
             r.p.prod_ok_ng_pulse = 1;
             r.p.mold_ok_ng_pulse = 1;
             r.p.mold_pulse = 10;
         },
         [](Rig& r) { openCycle(r); },
         {{1150, "0:1 1:0 2:0"}, {2150, "0:0 1:0"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         0},
        {"MouldNgPulseProhibitsClampingInsteadOfAnAlarm",
         [](Rig& r) {
             // The cavity NG at 3100 only pulses output 0 for about a second and leaves output 2
             // low, so the cycle keeps detecting.
             r.p.mold_ng_pulse = 1;
             r.p.mold_pulse = 10;
         },
         [](Rig& r) {
             r.cam(0).failNext(1, 1);
             openCycle(r);
             EXPECT_EQ(r.cycle->runState(), InspectionCycle::kDetecting);
         },
         {{150, "0:0 1:1"}, {3150, "0:1 2:0"}, {4150, "0:0 2:0"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         1},
        {"ManualSnapshotNgIsRecordedWithItsPrefixAndNotCounted",
         none,
         [](Rig& r) {
             // The manual trigger at 100 judges the cavity of camera 0 at once (judgement at 103)
             // without a mould pulse. Its record carries the manual prefix, and manualNg stays
             // false.
             r.cam(0).failNext(1, 1);
             r.runTo(100);
             r.cycle->SlotManualTrig(1);
             r.runTo(3000);
             EXPECT_EQ(r.cycle->alarmState(), InspectionCycle::kAlarm);
             EXPECT_FALSE(r.cycle->manualNg());
         },
         {{150, "0:1 2:1"}},
         {{1, 103}},
         {QStringLiteral("手动抓拍导致Camera 1Alarm")},
         0,
         0},
        {"ClampPulseAfterAGoodCavityWithCutOnTime",
         [](Rig& r) {
             // Output 0 stays low until about 1000 ms after the good cavity judgement at 3100,
             // then goes high (4050 low, 4150 high).
             r.p.is_cut_ontime = 1;
             r.p.mold_pulse = 10;
         },
         [](Rig& r) { openCycle(r); },
         {{3150, "0:0"}, {4050, "0:0"}, {4150, "0:1"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         0},
        {"EjectPulseAfterAGoodProductWithCutOnTimeThimble",
         [](Rig& r) {
             // Output 1 starts high, drops when the product is judged at 1100 and rises again
             // about 500 ms later (1650).
             r.p.is_cut_ontime_thimble = 1;
             r.p.thimble_pulse = 5;
         },
         [](Rig& r) { openCycle(r); },
         {{50, "1:1"}, {1150, "1:0"}, {1650, "1:1"}, {3150, "0:0 1:1"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         0},
        {"MouldCutoffKeepsEjectionProhibitedWhileClamping",
         [](Rig& r) { r.p.mold_cutoff = 1; },
         [](Rig& r) { openCycle(r); },
         {{50, "1:1"}, {1150, "1:0"}, {3150, "0:0 1:1"}},
         {{0, 1100}, {1, 3100}},
         {},
         1,
         0},
    };
    return cases;
}

// Each Scenario runs through runScenario, which checks its outputs, judgements and records.
class VerdictScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(VerdictScenario, InputsOverTimeGiveTheExpectedOutputs) {
    runScenario(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cycle, VerdictScenario, ::testing::ValuesIn(verdictCases()), scenarioName);

// How the operator (or the safety door) releases a cavity alarm.
struct ReleaseCase {
    // Also used as the test-name suffix and by PrintTo.
    const char* name;
    // Called once the alarm stands, and followed by 10 ms of run time.
    void (*release)(Rig&);
    QStringList handlingLog;  // keep/update/save lines of camera 0 after the release
};

// Lets gtest print a parameter by its name, not its bytes.
void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class AlarmRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(AlarmRelease, CavityAlarmIsReleasedAndItsCycleCounted) {
    const ReleaseCase& c = GetParam();
    Rig rig;
    // Set before build so the cycle is constructed with networking on, and the host receives the
    // release report checked below.
    rig.p.enable_network() = 1;
    rig.build();
    rig.host.connected = true;
    // Only camera 0's cavity fails once, so after release the cavity counts as NG for camera 0 and
    // OK for camera 1.
    rig.cam(0).failNext(1, 1);
    openCycle(rig, 4000);
    ASSERT_EQ(rig.cycle->alarmState(), InspectionCycle::kAlarm);
    ASSERT_TRUE(rig.io.level(2));
    // Marks where the log stood before the release, so only handling lines written by the release
    // are collected.
    const qint64 from = rig.log.size();
    c.release(rig);
    rig.run(10);
    EXPECT_NE(rig.cycle->alarmState(), InspectionCycle::kAlarm);
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kDetecting);
    EXPECT_FALSE(rig.io.level(2));
    EXPECT_FALSE(rig.io.level(0));
    // The released cycle is counted once (total 1, ng 1) for detection 0, and camera 1's cavity
    // adds total 1, ng 0 for detection 1.
    EXPECT_EQ(rig.cycle->counters().total[0], 1);
    EXPECT_EQ(rig.cycle->counters().ng[0], 1);
    EXPECT_EQ(rig.cycle->counters().total[1], 1);
    EXPECT_EQ(rig.cycle->counters().ng[1], 0);
    ASSERT_EQ(rig.host.releases.size(), 1u);
    // The alarm rose with the cavity judgement at 3100 and is released at 4000, so the host is
    // told it lasted about 900 ms, within 15 ms.
    EXPECT_NEAR(double(rig.host.releases[0]), 4000.0 - 3100.0, 15.0);
    QStringList handling;
    for (std::size_t i = from; i < rig.log.size(); ++i) {
        const QString& w = rig.log[i].what;
        if (w.startsWith(QStringLiteral("keep 0")) || w.startsWith(QStringLiteral("update 0")) ||
            w.startsWith(QStringLiteral("save 0 1")))
            handling << w;
    }
    EXPECT_EQ(handling, c.handlingLog);
    // the next cycle runs normally
    rig.runTo(6000);
    rig.pulse(0, 200);
    rig.runTo(10000);
    EXPECT_EQ(rig.cycle->counters().total[0], 2);
    EXPECT_FALSE(rig.io.level(0));
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, AlarmRelease,
    ::testing::Values(
        ReleaseCase{"ReDetectedInTheEditor",
                    [](Rig& r) { r.cycle->OperatorReCheck(); },
                    {"update 0 1 0", "save 0 1 NG", "keep 0 1 1", "update 0 1 1", "save 0 1 OK"}},
        ReleaseCase{"DontDetect",
                    [](Rig& r) {
                        r.cycle->releaseCamera(0, 4);
                        r.cycle->OperatorReCheck();
                    },
                    {"update 0 1 0", "save 0 1 NG"}},
        ReleaseCase{"DontDetectAllCameras",
                    [](Rig& r) { r.cycle->DontDetectAll(); },
                    {"update 0 1 0", "save 0 1 NG"}},
        ReleaseCase{"AddAsTemplate",
                    [](Rig& r) {
                        r.cycle->releaseCamera(0, 5);
                        r.cycle->OperatorReCheck();
                    },
                    {"update 0 1 0", "save 0 1 NG"}},
        ReleaseCase{"SafetyDoor",
                    [](Rig& r) {
                        // Opening and then closing the door gives the rising edge on input 1 that
                        // releases the alarm.
                        r.input(1, false);
                        r.run(10);
                        r.input(1, true);  // the door closes again: an edge
                    },
                    {"update 0 1 0", "save 0 1 NG", "keep 0 1 1", "update 0 1 1", "save 0 1 OK"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An NG whose picture is not kept (NG-Rec 0) still counts, once.
TEST(ResultHandling, NgCountsWithoutItsPicture) {
    Rig rig;
    // With ng_max_num 0 no NG picture is kept, yet exactly one NG statistic is logged for
    // detection 0, alongside one OK for detection 1.
    rig.p.ng_max_num = 0;
    rig.build();
    rig.cam(0).failNext(1, 1);
    openCycle(rig, 4000);
    EXPECT_EQ(rig.events(QStringLiteral("stat 0 1 NG")).size(), 1u);
    EXPECT_EQ(rig.events(QStringLiteral("stat 1 1 OK")).size(), 1u);
}

TEST(AlarmRelease, FailingReCheckKeepsTheAlarm) {
    Rig rig;
    rig.build();
    // Two failures cover the first judgement and the operator's re-check, so the alarm, output 2
    // and handling 3 remain, and no cycle is counted.
    rig.cam(0).failNext(1, 2);
    openCycle(rig, 4000);
    rig.cycle->OperatorReCheck();
    EXPECT_EQ(rig.cycle->alarmState(), InspectionCycle::kAlarm);
    EXPECT_EQ(rig.cycle->handling(0, 1), 3);
    EXPECT_TRUE(rig.io.level(2));
    EXPECT_EQ(rig.cycle->counters().total[0], 0);
}

TEST(AlarmRelease, ProductAlarmReleaseStartsTheCavityWithItsOwnDelay) {
    Rig rig;
    rig.build();
    // The product fails at 1100, and release at 2000 re-judges it at once. The cavity then follows
    // at 4000, the same 2000 ms gap that separates 1100 and 3100 in a normal cycle.
    rig.cam(0).failNext(0, 1);
    openCycle(rig, 2000);
    ASSERT_EQ(rig.cycle->alarmState(), InspectionCycle::kAlarm);
    rig.cycle->OperatorReCheck();
    EXPECT_FALSE(rig.io.level(2));
    EXPECT_FALSE(rig.io.level(1));
    rig.runTo(5000);
    checkJudgements(rig, {{0, 1100}, {0, 2000}, {1, 4000}});
    EXPECT_FALSE(rig.io.level(0));
    EXPECT_EQ(rig.cycle->counters().total[0], 1);
}

TEST(AlarmRelease, EditorButtonIsActivatedOnlyByTheSafetyDoor) {
    Rig rig;
    rig.build();
    // The host no longer presses re-check by itself, so only the activation count shows what
    // reached the editor.
    rig.host.pressReCheck = false;
    rig.cam(0).failNext(1, 1);
    openCycle(rig, 4000);
    // While the alarm stands, a new mould pulse brings no judgement: judged(0) stays at 1.
    rig.pulse(0, 100);  // the mould opens again: nothing while the alarm stands
    rig.run(3000);
    EXPECT_EQ(rig.host.reCheckActivations, 0);
    EXPECT_EQ(rig.judged(0).size(), 1u);
    // A rising safety-door input only activates the editor button once. Without a press, the alarm
    // stays.
    rig.input(1, true);
    rig.run(10);
    EXPECT_EQ(rig.host.reCheckActivations, 1);
    EXPECT_EQ(rig.cycle->alarmState(), InspectionCycle::kAlarm);
}

TEST(AlarmRelease, SemiAutoEjectorBackAlsoLeadsToTheReCheck) {
    Rig rig;
    rig.p.semi_auto = 1;
    rig.build();
    rig.host.pressReCheck = false;
    rig.cam(0).failNext(1, 1);
    rig.runTo(100);
    rig.pulse(0, 200);
    rig.runTo(2000);
    // In semi-auto mode a pulse on input 2 is part of the cycle. After the alarm, the next pulse
    // on input 2 activates the re-check.
    rig.pulse(2, 200);
    rig.runTo(5000);
    ASSERT_EQ(rig.cycle->alarmState(), InspectionCycle::kAlarm);
    rig.pulse(2, 100);
    rig.run(10);
    EXPECT_EQ(rig.host.reCheckActivations, 1);
}

TEST(AlarmRelease, TurntableTakesTheSideFromTheInputsOnTheReCheck) {
    Rig rig;
    // With mold_side 2 on the turntable, the side is read from the inputs at re-check: 1 while the
    // alarm stands, 0 once input 3 is high.
    rig.p.system_mode = kModeTurntable;
    rig.p.mold_side = 2;
    rig.build();
    rig.host.pressReCheck = false;
    rig.cam(0).failNext(1, 1);
    rig.runTo(100);
    rig.pulse(0, 200);
    rig.runTo(3000);
    ASSERT_EQ(rig.cycle->alarmState(), InspectionCycle::kAlarm);
    EXPECT_EQ(rig.cycle->side(), 1);
    rig.input(3, true);  // the table turned: the right side is in front
    rig.pulse(1, 100);
    rig.run(10);
    EXPECT_EQ(rig.host.reCheckActivations, 1);
    EXPECT_EQ(rig.cycle->side(), 0);
}

struct SaveCase {
    const char* name;
    // Copied into ok_record_max_num and save_ok_record before build.
    int okRecords, saveOkRecord;
    int savedOk;     // OK images handed off in one good cycle of two cameras
    int statistics;  // results counted: every judged one, image kept or not
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class ResultHandling : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ResultHandling, OkImagesAreHandedOffAsConfigured) {
    const SaveCase& c = GetParam();
    Rig rig;
    // AllOkImages saves four images: two cameras times two detections. CavityOnly saves only the
    // two cavity images, and a zero ok_record_max_num saves none. Four statistics are always
    // counted, and the counter file is written once per cycle.
    rig.p.ok_record_max_num = c.okRecords;
    rig.p.save_ok_record = c.saveOkRecord;
    rig.build();
    openCycle(rig);
    EXPECT_EQ(int(rig.events(QStringLiteral("save ")).size()), c.savedOk);
    EXPECT_EQ(rig.host.statistics, c.statistics);
    EXPECT_EQ(rig.host.countWrites, 1);
}

INSTANTIATE_TEST_SUITE_P(Cycle, ResultHandling,
                         ::testing::Values(SaveCase{"AllOkImages", 50, 1, 4, 4},
                                           SaveCase{"CavityOnly", 50, 0, 2, 4},
                                           SaveCase{"None", 0, 1, 0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResultHandling, TemplateAutoUpdateSamplesAndRetrainsAfterTheDisplay) {
    Rig rig;
    rig.p.template_auto_update = 1;
    rig.build();
    // At 3150 the cavity result has been sampled but not yet used for retraining. Retraining
    // follows once the verdict display ends, by 5200, for both cameras.
    openCycle(rig, 3150);
    EXPECT_EQ(rig.cam(0).samples[1], 1);
    EXPECT_EQ(rig.cam(0).retrained[1], 0);
    rig.runTo(5200);
    EXPECT_EQ(rig.cam(0).retrained[1], 1);
    EXPECT_EQ(rig.cam(1).retrained[1], 1);
}

TEST(ResultHandling, VerdictDisplayAdvancesTheCurrentDetection) {
    Rig rig;
    rig.build();
    // The verdict stays shown from the product judgement through 3000. The current detection moves
    // to 1 just after the cavity judgement at 3100, and by 5200 the alarm state, the display and
    // the current detection are all back at their start.
    openCycle(rig, 1150);
    EXPECT_EQ(rig.cycle->alarmState(), InspectionCycle::kVerdictShown);
    EXPECT_EQ(rig.cycle->currentDetection(), 0);
    rig.runTo(3000);
    EXPECT_EQ(rig.cycle->alarmState(), InspectionCycle::kVerdictShown);
    rig.runTo(3102);
    EXPECT_EQ(rig.cycle->currentDetection(), 1);
    rig.runTo(5200);
    EXPECT_EQ(rig.cycle->alarmState(), InspectionCycle::kNoAlarm);
    EXPECT_EQ(rig.cycle->displayState(), InspectionCycle::kIdle);
    EXPECT_EQ(rig.cycle->currentDetection(), 0);
}

}  // namespace
