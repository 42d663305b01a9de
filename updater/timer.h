#pragma once

#include <chrono>
#include <functional>

// Runs `callback` once, on a thread of its own, no sooner than `delay` after this call as the
// steady clock measures it. Returns at once; nothing to release. A callback that has not run
// when the process ends never runs.
void armOneShot(std::chrono::milliseconds delay, std::function<void()> callback);
