#pragma once

#include <string>
#include <utility>

#include "error.h"
#include "handles.h"

// Serialises the updaters that run on one installed client, across processes: a double click
// or a restart loop can start several at once, and each must find the files as the run before
// it left them. The lock is a named mutex in the session's own namespace.
class UpdateLock {
public:
    // Waits until no other run holds the lock for `installedPath`, then holds it until the
    // UpdateLock goes, on the thread that took it. A run that ended while holding it passes it
    // on. An empty path names no client: nothing is locked and nothing fails (the check of the
    // paths refuses such a run). Fails, holding nothing, when the lock cannot be made or waited for.
    static std::pair<UpdateLock, Error> acquire(const std::string& installedPath);

    UpdateLock() = default;
    UpdateLock(UpdateLock&&) noexcept = default;
    UpdateLock& operator=(UpdateLock&&) = delete;
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;
    ~UpdateLock();

    bool held() const noexcept { return static_cast<bool>(mutex_); }

private:
    explicit UpdateLock(KernelHandle mutex) noexcept : mutex_(std::move(mutex)) {}
    KernelHandle mutex_;
};

// The mutex's name for `installedPath`: "Local\" and a digest of the path made full, with its
// short (8.3) elements written long and its case folded, so that every spelling of one path
// gives one name while the name stays within the length Windows allows for it.
std::pair<std::wstring, Error> updateLockName(const std::string& installedPath);
