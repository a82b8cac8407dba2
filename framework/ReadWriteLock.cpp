/*
 * Grants read and write holds counted per thread. One mutex guards the counts, and a thread that
 * may not enter yet waits on one condition variable, testing its own condition again after a wake.
 * ReadWriteGuard remembers which side it took and gives that side back at the end of its scope.
 */
#include "ReadWriteLock.h"

#include <new>

ReadWriteLock::ReadWriteLock() = default;

ReadWriteLock::~ReadWriteLock() = default;

unsigned ReadWriteLock::ReadHoldsOf(DWORD thread) const
{
    // Looked up with find, not operator[]: a zero entry would make readHolds_ non-empty and keep
    // writers out.
    const auto found = readHolds_.find(thread);
    return found == readHolds_.end() ? 0 : found->second;
}

bool ReadWriteLock::LockRead(bool wait)
{
    const DWORD self = GetCurrentThreadId();
    std::unique_lock<std::mutex> hold(mutex_);
    // With thread 5 reading and thread 8 waiting to write, thread 5 is let in again while a new
    // reader, thread 9, waits.
    const auto admitted = [&] {
        return writer_ == self || ReadHoldsOf(self) > 0 || (writer_ == 0 && waitingWriters_ == 0);
    };
    if (!admitted()) {
        if (!wait)
            return false;
        changed_.wait(hold, admitted);
    }
    try {
        ++readHolds_[self];
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool ReadWriteLock::LockWrite(bool wait)
{
    const DWORD self = GetCurrentThreadId();
    std::unique_lock<std::mutex> hold(mutex_);
    if (writer_ == self) {
        ++writeHolds_;
        return true;
    }
    // Comes after the writer test, since the writer may have read holds as well. Refuses even when
    // wait is true.
    if (ReadHoldsOf(self) > 0)
        return false;
    const auto free = [&] { return writer_ == 0 && readHolds_.empty(); };
    if (!free()) {
        if (!wait)
            return false;
        // Holds back new readers during the wait; lowered under the same hold of mutex_ that sets
        // writer_, so none slips in between.
        ++waitingWriters_;
        changed_.wait(hold, free);
        --waitingWriters_;
    }
    writer_ = self;
    writeHolds_ = 1;
    return true;
}

bool ReadWriteLock::UnlockRead()
{
    const DWORD self = GetCurrentThreadId();
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = readHolds_.find(self);
    if (found == readHolds_.end())
        return false;
    if (--found->second == 0) {
        readHolds_.erase(found);
        // Notified under the mutex: a woken thread may destroy the lock as soon as it can run.
        if (readHolds_.empty())
            changed_.notify_all();
    }
    return true;
}

bool ReadWriteLock::UnlockWrite()
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (writer_ == 0 || writer_ != GetCurrentThreadId())
        return false;
    if (--writeHolds_ == 0) {
        writer_ = 0;
        changed_.notify_all();
    }
    return true;
}

bool ReadWriteLock::Unlock(bool readSide)
{
    return readSide ? UnlockRead() : UnlockWrite();
}

bool ReadWriteLock::Downgrade()
{
    const DWORD self = GetCurrentThreadId();
    std::lock_guard<std::mutex> hold(mutex_);
    if (writer_ != self || writeHolds_ != 1 || ReadHoldsOf(self) != 0)
        return false;
    // The read entry comes first because adding it can fail; the write hold is then still intact.
    try {
        readHolds_[self] = 1;
    } catch (const std::bad_alloc&) {
        return false;
    }
    writer_ = 0;
    writeHolds_ = 0;
    changed_.notify_all();
    return true;
}

// lockNow overrides a false wait, for this Lock and for later ones.
ReadWriteGuard::ReadWriteGuard(ReadWriteLock* lock, bool read, bool wait, bool lockNow)
    : lock_(lock), write_(!read), wait_(wait || lockNow)
{
    if (!lockNow)
        return;
    if (!Lock())
        throw L"Lock error";
}

ReadWriteGuard::~ReadWriteGuard()
{
    if (held_)
        Unlock();
}

bool ReadWriteGuard::Lock()
{
    if (held_)
        return true;
    if (!lock_)
        return false;
    held_ = write_ ? lock_->LockWrite(wait_) : lock_->LockRead(wait_);
    return held_;
}

bool ReadWriteGuard::Unlock()
{
    if (!held_)
        return false;
    // Refused on a thread that does not hold the side, so a guard must be released where it was
    // locked.
    if (!lock_->Unlock(!write_))
        return false;
    held_ = false;
    return true;
}

bool ReadWriteGuard::Downgrade()
{
    if (!held_ || !write_ || !lock_->Downgrade())
        return false;
    // From here on Unlock releases the read side, and a later Lock takes it.
    write_ = false;
    return true;
}
