/*
 * Decides whether the button bar's screen buttons act and turns each press into request signals.
 * The free functions hold the rules. ScreenOpener reads live state through optional Hooks: a
 * missing hook counts as not busy, no alarm and no password prompt. Each slot checks acts() first,
 * then the password, before emitting its request.
 */
#include "screenopener.h"

#include "cameraviewstate.h"
#include "globals.h"

bool barScreenButtonActs(BarScreen s, bool blockingScreenShown, int alarmState,
                         bool statisticsAtStart) {
    if (blockingScreenShown)
        return false;
    switch (s) {
        case BarScreen::RegionEditor:
        case BarScreen::Accounts:
            // Refused only in the kAlarmStopped state.
            return alarmState != kAlarmStopped;
        case BarScreen::Statistics:
            return statisticsAtStart;
        default:
            // Parameters and Help act whenever no blocking screen is shown.
            return true;
    }
}

int parameterUnlockLevel(int level, bool passwordUsed) {
    // E.g. level 2 with a password gives 1, without one gives 0; levels 0 and 1 pass unchanged.
    if (level == 2)
        return passwordUsed ? 1 : 0;
    return level;
}

ScreenOpener::ScreenOpener(Hooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)) {}

bool ScreenOpener::acts(BarScreen s) const {
    const bool busy = m_hooks.blockingScreenShown && m_hooks.blockingScreenShown();
    const int alarm = m_hooks.alarmState ? m_hooks.alarmState() : kAlarmNone;
    return barScreenButtonActs(s, busy, alarm, m_hooks.statisticsAtStart);
}

void ScreenOpener::SlotSystemPara() {
    if (!acts(BarScreen::Parameters))
        return;
    // The level is lowered before the password check runs.
    if (m_hooks.unlockLevel && m_hooks.setUnlockLevel)
        m_hooks.setUnlockLevel(parameterUnlockLevel(
            m_hooks.unlockLevel(), m_hooks.passwordUsed && m_hooks.passwordUsed()));
    if (m_hooks.passwordCheck && !m_hooks.passwordCheck())
        return;
    // acts() never checks the alarm for Parameters, so this is their only alarm rule, applied
    // after the unlock and password steps.
    if (m_hooks.alarmState && m_hooks.alarmState() == kAlarmStopped)
        return;
    emit hideButtonBar();
    emit parametersRequested();
}

void ScreenOpener::SlotAdjustArea() {
    if (!acts(BarScreen::RegionEditor))
        return;
    if (m_hooks.passwordCheck && !m_hooks.passwordCheck())
        return;
    emit hideButtonBar();
    const int shown = m_hooks.shownCamera ? m_hooks.shownCamera() : 0;
    // An out-of-range camera, such as cameraCount when the views are tiled, falls back to 0.
    emit regionEditorRequested(shown >= 0 && shown < cameraCount ? shown : 0);
}

void ScreenOpener::SlotHelp() {
    if (acts(BarScreen::Help))
        emit helpRequested();
}

void ScreenOpener::SlotAccount() {
    if (!acts(BarScreen::Accounts))
        return;
    emit hideButtonBar();
    emit accountsRequested();
}

void ScreenOpener::SlotShowStatisticsWidget() {
    if (acts(BarScreen::Statistics))
        emit statisticsRequested();
}
