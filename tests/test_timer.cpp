#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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
