#include "timer.h"

#include <thread>
#include <utility>

void armOneShot(std::chrono::milliseconds delay, std::function<void()> callback) {
    // The deadline is taken now, on the steady clock: a change of the wall-clock time neither
    // shortens nor lengthens the wait, and the delay counts from the arming.
    const auto deadline = std::chrono::steady_clock::now() + delay;
    std::thread([deadline, callback = std::move(callback)] {
        // A sleep may end a little early (the system's timer granularity, and libstdc++ sleeps
        // once for a steady clock): wait again until the deadline has truly passed.
        while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
        callback();
    }).detach();
}
