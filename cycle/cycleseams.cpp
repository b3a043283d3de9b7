#include "cycleseams.h"

#include "ioboard.h"

bool IoBoardCycleIo::inputEdge(int i) {
    return m_board.inputEdge(i);
}

bool IoBoardCycleIo::inputState(int i) const {
    return m_board.inputState(i);
}

void IoBoardCycleIo::setOutput(int k, bool active) {
    m_board.setOutput(k, active);
}

void IoBoardCycleIo::resetOutputs() {
    m_board.resetOutputs();
}

void IoBoardCycleIo::commitOutputs() {
    m_board.commitOutputs();
}

bool IoBoardCycleIo::linkLost() const {
    return m_board.linkLost();
}

bool IoBoardCycleIo::linkQuiet() const {
    // 60 empty passes of 5 ms: far beyond a board's answer time, far below
    // the time a machine needs to open, eject and close again
    constexpr int kQuietPasses = 60;
    return m_board.linkLost() || m_board.silence() >= kQuietPasses;
}

void IoBoardCycleIo::clearSafetyDoorOpened() {
    ::safetyDoorOpened = false;
}

bool IoBoardCycleIo::safetyDoorOpened() const {
    return ::safetyDoorOpened;
}

bool IoBoardCycleIo::inputsSeen() const {
    return m_board.inputsSeen();
}
