// Many readers or one writer over a Windows slim reader/writer lock, usable with std::unique_lock
// and std::shared_lock. Not re-entrant; it needs no initialisation that could fail or race.
//
// std::shared_mutex is not used: with MinGW-w64's POSIX threads it is a winpthreads rwlock, whose
// lazy set-up on first use races when several threads take a new lock at once (a log module's
// writers did, and corrupted the heap).
#pragma once

#include <windows.h>

class SlimReadWriteLock {
public:
    SlimReadWriteLock() = default;
    SlimReadWriteLock(const SlimReadWriteLock&) = delete;
    SlimReadWriteLock& operator=(const SlimReadWriteLock&) = delete;

    void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    bool try_lock() noexcept { return TryAcquireSRWLockExclusive(&lock_) != 0; }
    void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }
    void lock_shared() noexcept { AcquireSRWLockShared(&lock_); }
    bool try_lock_shared() noexcept { return TryAcquireSRWLockShared(&lock_) != 0; }
    void unlock_shared() noexcept { ReleaseSRWLockShared(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};
