#pragma once

#include <memory>
#include <new>
#include <utility>

// A value that is never destroyed: made on first use as a function's static, or before main
// as a global. The window toolkit keeps its state
// (windows, queues, fonts) in one, because a timer thread may still queue a function while the
// process ends: a vector or a lock already destroyed by the exit code would be a crash.
template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args) {
        std::construct_at(pointer(), std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    // Trivial on purpose: nothing is registered to run at exit.
    ~NeverDestroyed() = default;

    T& get() noexcept { return *pointer(); }
    const T& get() const noexcept { return *pointer(); }
    T* operator->() noexcept { return pointer(); }

private:
    T* pointer() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
    const T* pointer() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }
    alignas(T) unsigned char storage_[sizeof(T)];
};
