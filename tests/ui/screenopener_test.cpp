/*
 * Tests screen-opening rules: a parameterized table checks barScreenButtonActs per row, and a
 * second test drives ScreenOpener through injected hooks, counting its signals with QSignalSpy.
 */
#include "screenopener.h"
#include "cameraviewstate.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace {

// One row: the four inputs to barScreenButtonActs, then acts, the expected result.
struct ActsCase {
    BarScreen screen;
    bool blocking;
    int alarmState;
    bool statisticsAtStart, acts;
};

class Acts : public ::testing::TestWithParam<ActsCase> {};

TEST_P(Acts, Rules) {
    const ActsCase& c = GetParam();
    EXPECT_EQ(barScreenButtonActs(c.screen, c.blocking, c.alarmState, c.statisticsAtStart), c.acts);
}

// E.g. RegionEditor acts under kAlarmVerdictShown but not kAlarmStopped; Statistics acts only with
// statisticsAtStart true.
INSTANTIATE_TEST_SUITE_P(
    Table, Acts,
    ::testing::Values(ActsCase{BarScreen::Parameters, false, kAlarmStopped, false, true},
                      ActsCase{BarScreen::Parameters, true, kAlarmNone, true, false},
                      ActsCase{BarScreen::RegionEditor, false, kAlarmStopped, false, false},
                      ActsCase{BarScreen::RegionEditor, false, kAlarmVerdictShown, false, true},
                      ActsCase{BarScreen::Accounts, false, kAlarmStopped, false, false},
                      ActsCase{BarScreen::Help, true, kAlarmNone, false, false},
                      ActsCase{BarScreen::Statistics, false, kAlarmNone, false, false},
                      ActsCase{BarScreen::Statistics, false, kAlarmNone, true, true}));

TEST(ScreenOpener, ParametersDropAFullUnlockAndNeedThePassword) {
    EXPECT_EQ(parameterUnlockLevel(2, true), 1);
    EXPECT_EQ(parameterUnlockLevel(2, false), 0);
    EXPECT_EQ(parameterUnlockLevel(1, false), 1);

    int level = 2;
    bool allow = false;
    // Lambdas capture level and allow by reference, so the test can flip the password result and
    // read back levels the opener sets.
    ScreenOpener::Hooks h;
    h.blockingScreenShown = [] { return false; };
    h.alarmState = [] { return int{kAlarmNone}; };
    h.passwordCheck = [&] { return allow; };
    h.unlockLevel = [&] { return level; };
    h.setUnlockLevel = [&](int l) { level = l; };
    h.passwordUsed = [] { return true; };
    ScreenOpener opener(h);
    QSignalSpy params(&opener, &ScreenOpener::parametersRequested);
    QSignalSpy hide(&opener, &ScreenOpener::hideButtonBar);
    opener.SlotSystemPara();
    // Even a refused password lowers level 2 to 1, matching parameterUnlockLevel(2, true) with
    // passwordUsed returning true.
    EXPECT_EQ(level, 1);
    EXPECT_EQ(params.count(), 0);  // refused password
    allow = true;
    // Accepted: one call emits parametersRequested and hideButtonBar once each.
    opener.SlotSystemPara();
    EXPECT_EQ(params.count(), 1);
    EXPECT_EQ(hide.count(), 1);
}

}  // namespace
