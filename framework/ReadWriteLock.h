// Readers-writer lock of the module container's registry and state, and its scoped holder.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>

// Many readers or one writer. The container's operations call each other and call modules that call
// back into the container on the same thread, so both sides are re-entrant for the thread that holds
// them, and the writer may also take the read side. Each hold is released by the call of its own kind.
//
// A waiting writer holds back readers of other threads so that it is not starved. A thread that
// already reads is let in again even then: holding it back would make it wait for a writer that waits
// for it.
class ReadWriteLock
{
public:
    ReadWriteLock();
    virtual ~ReadWriteLock();

    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    // False when the lock cannot be taken without waiting and wait is false.
    bool LockRead(bool wait);
    // Also false, at once, for a thread that holds a read hold and is not the writer: it would wait
    // for its own hold to end.
    bool LockWrite(bool wait);
    // False, with nothing changed, when the calling thread holds no read hold.
    bool UnlockRead();
    // False, with nothing changed, when the calling thread is not the writer. When the last write hold
    // ends while the thread still holds read holds, it goes on as a reader.
    bool UnlockWrite();
    bool Unlock(bool readSide);

private:
    friend class ReadWriteGuard;

    // Turns the writer's only hold into a read hold with no other writer in between.
    bool Downgrade();
    unsigned ReadHoldsOf(DWORD thread) const;

    std::mutex mutex_;
    // Signalled, under mutex_, whenever the write side ends or the last read hold goes.
    std::condition_variable changed_;
    // Guarded by mutex_.
    DWORD writer_ = 0;
    unsigned writeHolds_ = 0;
    unsigned waitingWriters_ = 0;
    std::unordered_map<DWORD, unsigned> readHolds_;  // by thread; the writer's own read holds too
};

// Holds one side of a lock for a scope.
class ReadWriteGuard
{
public:
    // With lockNow the side is taken at once, waiting as long as it takes; a null lock or a failure
    // throws the wide text "Lock error". Without it nothing is taken until Lock.
    ReadWriteGuard(ReadWriteLock* lock, bool read, bool wait, bool lockNow);
    ~ReadWriteGuard();

    ReadWriteGuard(const ReadWriteGuard&) = delete;
    ReadWriteGuard& operator=(const ReadWriteGuard&) = delete;

    // Takes the guard's side (waiting when the guard was made to wait); true when it is held.
    bool Lock();
    // Releases the side; the guard stays held when the lock refuses the release.
    bool Unlock();
    // From a write hold that is the writer's only hold to a read hold; false, with nothing changed, in
    // any other state.
    bool Downgrade();

    bool IsHeld() const { return held_; }
    bool IsWriteMode() const { return write_; }

private:
    ReadWriteLock* lock_;
    bool held_ = false;
    bool write_;
    bool wait_;
};
