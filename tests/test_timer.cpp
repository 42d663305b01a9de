#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "timer.h"

using namespace std::chrono_literals;

// What a callback saw when it ran. Callbacks hold it by shared pointer: their thread may still
// be on its way out of record() when the test ends.
struct Firing {
    std::mutex lock;
    std::condition_variable fired;
    int count = 0;
    std::thread::id thread;
    std::chrono::steady_clock::time_point at;

    void record() {
        std::lock_guard hold(lock);
        ++count;
        thread = std::this_thread::get_id();
        at = std::chrono::steady_clock::now();
        fired.notify_all();
    }
    bool waitFor(int n, std::chrono::milliseconds timeout) {
        std::unique_lock hold(lock);
        return fired.wait_for(hold, timeout, [&] { return count >= n; });
    }
};

// Against the real clock a timer that fires a fraction of a millisecond early mostly goes
// unseen: the thread's start and wake-up between the test's reading before the arming and the
// callback's own reading usually cover that fraction. OneShotTimer.CountsOnlyOnItsOwnClock...
// catches it every time, on a clock that the test moves.
TEST(OneShotTimer, RunsOnceOnAnotherThreadNoSoonerThanTheDelayOnTheSteadyClock) {
    const auto shared = std::make_shared<Firing>();
    Firing& firing = *shared;
    const auto armed = std::chrono::steady_clock::now();
    armOneShot(600ms, [shared] { shared->record(); });
    const auto returned = std::chrono::steady_clock::now();

    // Far below the delay even on a loaded machine: arming does not wait for the callback.
    EXPECT_LT(returned - armed, 300ms) << "arming must return at once";
    ASSERT_TRUE(firing.waitFor(1, 5s));
    std::this_thread::sleep_for(100ms);  // room for a wrong second firing

    std::lock_guard hold(firing.lock);
    EXPECT_EQ(firing.count, 1);
    EXPECT_NE(firing.thread, std::this_thread::get_id());
    EXPECT_GE(firing.at - armed, 600ms);
}

TEST(OneShotTimer, TimersRunInParallelEachOnItsOwnThread) {
    // A long callback must not hold back a later timer: each runs on a thread of its own.
    const auto slow = std::make_shared<Firing>();
    const auto quick = std::make_shared<Firing>();
    // Held until the quick timer has fired; the slow callback waits for it to be let go.
    const auto release = std::make_shared<Firing>();
    armOneShot(0ms, [slow, release] {
        slow->record();
        release->waitFor(1, 10s);
    });
    ASSERT_TRUE(slow->waitFor(1, 5s));
    armOneShot(10ms, [quick] { quick->record(); });
    EXPECT_TRUE(quick->waitFor(1, 5s));
    release->record();
    std::lock_guard a(slow->lock), b(quick->lock);
    EXPECT_NE(slow->thread, quick->thread);
}

// A clock that stands still until the test moves it, and counts how often it is read since.
// The timer reads no other clock, so a timer that fires while it stands has counted on
// another clock (the wall clock, say), and one that fires when it stands a nanosecond before
// the deadline fires early.
struct ManualClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ManualClock>;
    static constexpr bool is_steady = true;  // the test only ever moves it forward

    static time_point now() {
        std::lock_guard hold(lock);
        ++readings;
        return current;
    }
    static void set(time_point to) {
        std::lock_guard hold(lock);
        current = to;
        readings = 0;
    }
    static int readingsSinceSet() {
        std::lock_guard hold(lock);
        return readings;
    }

    static inline std::mutex lock;
    static inline time_point current{};
    static inline int readings = 0;
};

// Holds the clock at `at` until the timer's thread has read it three times or the callback
// has run. A timer that is still waiting reads the clock on every pass; one that has decided
// to fire reads it at most twice more (its wait, then its loop's test) and then runs the
// callback. So three readings prove, without a race, that it saw `at` and went on waiting.
int firingsWhileTheClockStandsAt(ManualClock::time_point at, Firing& firing) {
    ManualClock::set(at);
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (ManualClock::readingsSinceSet() < 3 && std::chrono::steady_clock::now() < giveUp) {
        {
            std::lock_guard hold(firing.lock);
            if (firing.count > 0) return firing.count;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(ManualClock::readingsSinceSet(), 3) << "the timer stopped reading its clock without firing";
    std::lock_guard hold(firing.lock);
    return firing.count;
}

TEST(OneShotTimer, CountsOnlyOnItsOwnClockAndFiresAtItsDeadlineNotBefore) {
    const auto shared = std::make_shared<Firing>();
    const ManualClock::time_point armed{1h};
    ManualClock::set(armed);
    armOneShotOn<ManualClock>(100ms, [shared] { shared->record(); });
    const auto deadline = armed + 100ms;

    // The real clocks run on for the whole delay and more, this one does not.
    EXPECT_EQ(firingsWhileTheClockStandsAt(armed, *shared), 0) << "fired on another clock than its own";
    EXPECT_EQ(firingsWhileTheClockStandsAt(deadline - 1ns, *shared), 0) << "fired before its deadline";

    ManualClock::set(deadline);
    ASSERT_TRUE(shared->waitFor(1, 10s)) << "did not fire at its deadline";
    std::this_thread::sleep_for(100ms);  // room for a wrong second firing
    std::lock_guard hold(shared->lock);
    EXPECT_EQ(shared->count, 1);
    EXPECT_NE(shared->thread, std::this_thread::get_id());
}
