#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class FakeClock;
class QTimer;

// A stored count of time units as timer milliseconds, worked out in 64 bits
// and held within what a timer takes: a value at the edge of its stored type
// never overflows, a negative one counts as 0.
inline int timerMs(qint64 units, int msPerUnit) {
    return int(std::clamp<qint64>(units * msPerUnit, 0, std::numeric_limits<int>::max()));
}

// One timer of the cycle: single-shot or repeating, calling its callback on
// expiry. Created by a TimerSource; destroying it stops it.
class CycleTimer {
public:
    virtual ~CycleTimer() = default;
    // (Re)starts the timer with ms; a running timer is restarted.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;
    virtual bool isSingleShot() const = 0;
};

// Makes timers: Qt timers in the monitor, fake timers stepped by tests.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual std::unique_ptr<CycleTimer> create(bool singleShot, std::function<void()> callback,
                                               const char* name = "") = 0;
    // Monotonic milliseconds on the timers' own time base.
    virtual qint64 nowMs() const = 0;
};

// Precise Qt timers on the calling thread's event loop.
class QtTimerSource final : public TimerSource {
public:
    QtTimerSource() { m_started.start(); }
    std::unique_ptr<CycleTimer> create(bool singleShot, std::function<void()> callback,
                                       const char* name = "") override;
    qint64 nowMs() const override { return m_started.elapsed(); }

private:
    QElapsedTimer m_started;
};

// Timers driven by a FakeClock: advance(ms) moves the clock and fires every due
// timer in time order (ties in the order they were started); a timer started
// inside a callback fires at its own due time within the same advance.
class FakeTimerSource final : public TimerSource {
public:
    explicit FakeTimerSource(FakeClock& clock);
    ~FakeTimerSource() override;
    FakeTimerSource(const FakeTimerSource&) = delete;
    FakeTimerSource& operator=(const FakeTimerSource&) = delete;

    std::unique_ptr<CycleTimer> create(bool singleShot, std::function<void()> callback,
                                       const char* name = "") override;

    // Milliseconds since the source was made.
    qint64 nowMs() const override { return m_now; }
    void advance(qint64 ms);
    // The event loop is held for ms (a long judgement): time moves on without
    // firing; what fell due meanwhile fires once when the loop is free again,
    // and a repeating timer goes on from then, as Qt's timers do.
    void busy(qint64 ms);
    // Advances in steps until cond() holds or limitMs passed; true when it held.
    bool advanceUntil(const std::function<bool()>& cond, qint64 limitMs, qint64 stepMs = 1);
    // Names of the running timers (diagnostics).
    std::vector<QString> activeTimers() const;

    struct Entry;  // bookkeeping of one fake timer

private:
    friend class FakeCycleTimer;
    FakeClock& m_clock;
    qint64 m_now = 0;
    quint64 m_sequence = 0;
    std::vector<Entry*> m_entries;
};
