#pragma once

#include <windows.h>

#include <chrono>
#include <concepts>
#include <memory>
#include <utility>

#include "handles.h"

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
    struct Shot {
        typename Clock::time_point deadline;
        Callback callback;
    };
    // The deadline is taken now: the delay counts from the arming.
    auto shot = std::make_unique<Shot>(Shot{Clock::now() + delay, std::move(callback)});
    const auto run = [](void* parameter) -> DWORD {
        const std::unique_ptr<Shot> owned(static_cast<Shot*>(parameter));
        // A sleep may end a little early (the system's timer granularity): wait again until the
        // deadline has truly passed.
        for (auto now = Clock::now(); now < owned->deadline; now = Clock::now()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(owned->deadline - now).count();
            ::Sleep(static_cast<DWORD>(left));
        }
        owned->callback();
        return 0;
    };
    // A plain system thread: std::thread would bring in the C++ thread library and its
    // exceptions, a tenth of the executable. Only a system out of threads refuses one; the
    // callback then never runs, as when the process ends first.
    if (KernelHandle thread(::CreateThread(nullptr, 0, run, shot.get(), 0, nullptr)); thread) {
        (void)shot.release();  // the thread owns it now
    }
}

template <std::invocable Callback>
void armOneShot(std::chrono::milliseconds delay, Callback callback) {
    armOneShotOn<std::chrono::steady_clock>(delay, std::move(callback));
}
