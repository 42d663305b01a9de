#pragma once

#include <windows.h>

// Holds a slim reader/writer lock exclusively for one scope. SRWLOCK is constant-initialised
// (SRWLOCK_INIT) and needs no destruction, so it may live in state that outlasts exit.
class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) noexcept : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ::ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock_;
};
