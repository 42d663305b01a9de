#pragma once

#include <chrono>
#include <concepts>
#include <thread>
#include <utility>

// Runs `callback` once, on a thread of its own, no sooner than `delay` after this call as
// `Clock` measures it. Returns at once; nothing to release. A callback that has not run when
// the process ends never runs.
//
// The callback is kept as it is given (a function pointer, or a lambda with the values it
// captures), inside the thread's own state: no second, type-erased copy of it is made.
// The clock is a parameter so that a test can drive it; the program counts on the steady
// clock (armOneShot below).
template <typename Clock, std::invocable Callback>
void armOneShotOn(std::chrono::milliseconds delay, Callback callback) {
    // A change of the wall-clock time must neither shorten nor lengthen the wait.
    static_assert(Clock::is_steady, "a timer counts on a monotonic clock");
    // The deadline is taken now: the delay counts from the arming.
    const auto deadline = Clock::now() + delay;
    std::thread([deadline, callback = std::move(callback)]() mutable {
        // A sleep may end a little early (the system's timer granularity, and libstdc++ sleeps
        // once for a steady clock): wait again until the deadline has truly passed.
        while (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
        callback();
    }).detach();
}

template <std::invocable Callback>
void armOneShot(std::chrono::milliseconds delay, Callback callback) {
    armOneShotOn<std::chrono::steady_clock>(delay, std::move(callback));
}
