#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "srw_lock.h"

namespace ui {

// The functions waiting to run on a window's thread, first in first out. The lock is held only
// to add one function or to take the whole list out, never while a function runs, so a caller
// never waits for the window's thread and a running function may queue another.
class CallQueue {
public:
    using Function = std::function<void()>;

    void add(Function function) {
        ExclusiveLock hold(lock_);
        list_.push_back(std::move(function));
    }

    // Everything queued so far, leaving the queue empty.
    std::vector<Function> takeAll() {
        std::vector<Function> taken;
        ExclusiveLock hold(lock_);
        taken.swap(list_);
        return taken;
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<Function> list_;
};

}  // namespace ui
