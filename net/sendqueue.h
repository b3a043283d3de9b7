#pragma once

#include <QByteArray>
#include <deque>

namespace net {

// The outgoing frames of the plant link and their acknowledgement: the head
// frame is written, and written once more when no acknowledgement came within
// 5 s; 5 s after the second write it is dropped and the next one goes. Time is
// given by the caller, so the rule runs without a socket or a real clock.
class SendQueue {
public:
    static constexpr qint64 kWaitMs = 5000;
    static constexpr int kMaxFrames = 2000;  // oldest frames go first beyond this

    // Appends a frame; false when an old one had to be dropped for it.
    bool push(QByteArray frame);
    // The frame to write now, or empty when there is nothing to write yet
    // (waiting for an acknowledgement, nothing queued, or not connected).
    QByteArray poll(qint64 nowMs, bool connected);
    // The client acknowledged the frame in flight; nothing happens without one.
    void acknowledge();
    // The connection is gone: a frame in flight is written again after the next one.
    void connectionLost() { m_inFlight = false; }
    // When poll should be called again (-1: only after push or acknowledge).
    qint64 nextDeadline() const { return m_inFlight ? m_sentAt + kWaitMs : -1; }
    int size() const { return int(m_frames.size()); }
    int writesOfHead() const { return m_retry; }
    int dropped() const { return m_dropped; }

private:
    std::deque<QByteArray> m_frames;
    int m_retry = 0;  // writes of the head frame that timed out
    bool m_inFlight = false;
    qint64 m_sentAt = 0;
    int m_dropped = 0;  // frames given up (unacknowledged or over the limit)
};

}  // namespace net
