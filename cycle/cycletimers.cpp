/*
 * Provides two sources of CycleTimer. QtTimerSource wraps precise QTimers, and FakeTimerSource
 * runs timers on a virtual clock for tests. A fake timer adds its Entry to the source's list when
 * built and removes it when destroyed. Timers fire only inside advance, in order of due time and
 * then start order, and the FakeClock moves in step with m_now. busy moves time as if work ran,
 * firing nothing.
 */
#include "cycletimers.h"

#include "platform.h"

#include <QTimer>
#include <algorithm>

namespace {

class QtCycleTimer final : public CycleTimer {
public:
    QtCycleTimer(bool singleShot, std::function<void()> callback) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(singleShot);
        // m_timer is the context object, so the connection ends when the timer is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(callback));
    }
    // A negative interval starts as 0.
    void start(int ms) override { m_timer.start(std::max(ms, 0)); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    int interval() const override { return m_timer.interval(); }
    bool isSingleShot() const override { return m_timer.isSingleShot(); }

private:
    QTimer m_timer;
};

}  // namespace

std::unique_ptr<CycleTimer> QtTimerSource::create(bool singleShot, std::function<void()> callback,
                                                  const char* /*name*/) {
    return std::make_unique<QtCycleTimer>(singleShot, std::move(callback));
}

struct FakeTimerSource::Entry {
    QString name;
    bool singleShot = true;
    bool active = false;
    int interval = 0;
    qint64 due = 0;
    quint64 order = 0;
    std::function<void()> callback;
};

class FakeCycleTimer final : public CycleTimer {
public:
    FakeCycleTimer(FakeTimerSource& source, std::unique_ptr<FakeTimerSource::Entry> e)
        : m_source(source), m_entry(std::move(e)) {
        m_source.m_entries.push_back(m_entry.get());
    }
    ~FakeCycleTimer() override {
        auto& v = m_source.m_entries;
        v.erase(std::remove(v.begin(), v.end(), m_entry.get()), v.end());
    }
    void start(int ms) override {
        m_entry->interval = std::max(ms, 0);
        m_entry->due = m_source.m_now + m_entry->interval;
        // Start order breaks ties. Two timers both due at 50 ms fire in the order they were
        // started.
        m_entry->order = ++m_source.m_sequence;
        m_entry->active = true;
    }
    void stop() override { m_entry->active = false; }
    bool isActive() const override { return m_entry->active; }
    int interval() const override { return m_entry->interval; }
    bool isSingleShot() const override { return m_entry->singleShot; }

private:
    FakeTimerSource& m_source;
    std::unique_ptr<FakeTimerSource::Entry> m_entry;
};

FakeTimerSource::FakeTimerSource(FakeClock& clock) : m_clock(clock) {}

FakeTimerSource::~FakeTimerSource() = default;

std::unique_ptr<CycleTimer> FakeTimerSource::create(bool singleShot, std::function<void()> callback,
                                                    const char* name) {
    auto e = std::make_unique<Entry>();
    e->name = QString::fromLatin1(name);
    e->singleShot = singleShot;
    e->callback = std::move(callback);
    return std::make_unique<FakeCycleTimer>(*this, std::move(e));
}

void FakeTimerSource::advance(qint64 ms) {
    // A negative step is treated as 0.
    const qint64 target = m_now + std::max<qint64>(ms, 0);
    // The list is scanned again on each pass, because a callback may start, stop, create or
    // destroy timers.
    for (;;) {
        Entry* next = nullptr;
        for (Entry* e : m_entries) {
            if (!e->active || e->due > target)
                continue;
            if (!next || e->due < next->due || (e->due == next->due && e->order < next->order))
                next = e;
        }
        if (!next)
            break;
        // The clock moves to the due time before the callback, so the callback sees that time.
        m_clock.advanceMs(next->due - m_now);
        m_now = next->due;
        // A repeating 10 ms timer due at 10 fires at 10 and 20 during advance(25), and is left due
        // at 30.
        if (next->singleShot) {
            next->active = false;
        } else {
            // a repeating timer of 0 ms would never let time move on
            next->due += std::max(next->interval, 1);
            next->order = ++m_sequence;
        }
        const std::function<void()> callback = next->callback;  // the timer may go away
        callback();
    }
    // After the last callback, the rest of the step up to target passes.
    m_clock.advanceMs(target - m_now);
    m_now = target;
}

void FakeTimerSource::busy(qint64 ms) {
    m_clock.advanceMs(std::max<qint64>(ms, 0));
    m_now += std::max<qint64>(ms, 0);
    // Overdue timers are not fired here. Their due time moves to now, so they fire on the next
    // advance. A timer due at 5 after busy(20) from 0 fires at 20.
    for (Entry* e : m_entries)
        if (e->active && e->due < m_now)
            e->due = m_now;
}

bool FakeTimerSource::advanceUntil(const std::function<bool()>& cond, qint64 limitMs,
                                   qint64 stepMs) {
    // With a limit of 100 and a step of 10, cond is checked at 0, 10, …, 100, and once more after
    // 110 ms.
    for (qint64 t = 0; t <= limitMs; t += stepMs) {
        if (cond())
            return true;
        advance(stepMs);
    }
    return cond();
}

// Names come in the order the timers were created.
std::vector<QString> FakeTimerSource::activeTimers() const {
    std::vector<QString> names;
    for (const Entry* e : m_entries)
        if (e->active)
            names.push_back(e->name);
    return names;
}
