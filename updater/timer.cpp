#include "timer.h"

#include <thread>
#include <utility>

void armOneShot(std::chrono::milliseconds delay, std::function<void()> callback) {
    // The deadline is taken now, on the steady clock: a change of the wall-clock time neither
    // shortens nor lengthens the wait, and the delay counts from the arming.
    const auto deadline = std::chrono::steady_clock::now() + delay;
    std::thread([deadline, callback = std::move(callback)] {
        std::this_thread::sleep_until(deadline);
        callback();
    }).detach();
}
