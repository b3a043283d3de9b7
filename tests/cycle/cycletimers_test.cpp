// The fake timer source: time order, re-arming inside callbacks, repetition.
#include "cycletimers.h"
#include "platform.h"

#include <gtest/gtest.h>
#include <QTimeZone>

namespace {

// The clock starts at a fixed instant, so nowMs and msecsTo give exact offsets.
struct Fixture {
    FakeClock clock{QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC)};
    FakeTimerSource timers{clock};
    std::vector<std::pair<qint64, char>> fired;
    // Each fired timer logs its fake time and its letter, so the firing order can be compared as a
    // whole.
    auto logger(char name) {
        return [this, name] { fired.push_back({timers.nowMs(), name}); };
    }
};

TEST(FakeTimers, FireInTimeOrderAndMoveTheClock) {
    Fixture f;
    // Timers created with true fire once. The one started second but due first fires first, and
    // advance moves the clock the full 100 ms even after the last timer.
    auto a = f.timers.create(true, f.logger('a'));
    auto b = f.timers.create(true, f.logger('b'));
    a->start(30);
    b->start(10);
    const QDateTime t0 = f.clock.now();
    f.timers.advance(100);
    ASSERT_EQ(f.fired.size(), 2u);
    EXPECT_EQ(f.fired[0], std::make_pair(qint64(10), 'b'));
    EXPECT_EQ(f.fired[1], std::make_pair(qint64(30), 'a'));
    EXPECT_EQ(t0.msecsTo(f.clock.now()), 100);
    EXPECT_FALSE(a->isActive());
}

TEST(FakeTimers, RepeatingTimerAndRestartInsideACallback) {
    Fixture f;
    auto rep = f.timers.create(false, f.logger('r'));
    std::unique_ptr<CycleTimer> once;
    // Restarted at 5, 12 and 19, it fires at 5, 12, 19 and 26. It is not restarted at 26, since 26
    // is not below 20.
    once = f.timers.create(true, [&] {
        f.fired.push_back({f.timers.nowMs(), 'o'});
        if (f.timers.nowMs() < 20)
            once->start(7);  // fires at its own due time within the same advance
    });
    rep->start(10);
    once->start(5);
    f.timers.advance(35);
    const std::vector<std::pair<qint64, char>> want{{5, 'o'},  {10, 'r'}, {12, 'o'}, {19, 'o'},
                                                    {20, 'r'}, {26, 'o'}, {30, 'r'}};
    EXPECT_EQ(f.fired, want);
    EXPECT_TRUE(rep->isActive());
    EXPECT_EQ(rep->interval(), 10);
    rep->stop();
    f.timers.advance(100);
    EXPECT_EQ(f.fired.size(), want.size());
}

// Both timers are due at 10 and fire in start order, so a stops b before b can fire.
TEST(FakeTimers, EqualDueTimesFireInStartOrderAndStopInsideCallbacksHolds) {
    Fixture f;
    std::unique_ptr<CycleTimer> b;
    auto a = f.timers.create(true, [&] {
        f.fired.push_back({f.timers.nowMs(), 'a'});
        b->stop();
    });
    b = f.timers.create(true, f.logger('b'));
    a->start(10);
    b->start(10);
    f.timers.advance(20);
    ASSERT_EQ(f.fired.size(), 1u);
    EXPECT_EQ(f.fired[0].second, 'a');
}

// Resetting the pointer destroys the timer, so the advance past its due time logs nothing.
TEST(FakeTimers, DestroyedTimerNeverFires) {
    Fixture f;
    auto a = f.timers.create(true, f.logger('a'));
    a->start(5);
    a.reset();
    f.timers.advance(10);
    EXPECT_TRUE(f.fired.empty());
}

}  // namespace
