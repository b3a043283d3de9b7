/*
 * Applies the head-frame rule: poll hands out the head and marks it in flight, acknowledge removes
 * it, and push caps the queue's length.
 */
#include "sendqueue.h"

namespace net {

bool SendQueue::push(QByteArray frame) {
    bool room = true;
    if (int(m_frames.size()) >= kMaxFrames) {
        // keep the frame in flight; the oldest waiting one goes
        m_frames.erase(m_frames.begin() + (m_inFlight ? 1 : 0));
        ++m_dropped;
        room = false;
    }
    m_frames.push_back(std::move(frame));
    return room;
}

QByteArray SendQueue::poll(qint64 nowMs, bool connected) {
    if (m_inFlight) {
        if (nowMs < m_sentAt + kWaitMs)
            return {};
        m_inFlight = false;
        // On the first timeout m_retry becomes 1 and the same head is written again below; the
        // second timeout drops it. Example: writes at 0 and 5000 ms, and at 10000 ms the head is
        // dropped and the next frame is written.
        if (++m_retry > 1) {
            if (!m_frames.empty())
                m_frames.pop_front();
            ++m_dropped;
            m_retry = 0;
        }
    }
    if (m_frames.empty()) {
        m_retry = 0;
        return {};
    }
    if (!connected)
        return {};
    m_inFlight = true;
    m_sentAt = nowMs;
    return m_frames.front();
}

void SendQueue::acknowledge() {
    if (!m_inFlight)
        return;
    m_frames.pop_front();
    m_inFlight = false;
    m_retry = 0;
}

}  // namespace net
