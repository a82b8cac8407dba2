// The requesting side of the cross-process install lock: a list takes the lock event E2 and may
// ask a running instance (a process whose factory holds the portal event E1) to exit.
#include "PkgManager.h"

#include "LockEvents.h"
#include "PkgFactoryModule.h"

namespace {

constexpr DWORD LockWaitMs = 1000;  // one wait on E2 while the running instance is asked to go

}  // namespace

int32_t PkgManager::Lock(int32_t mode) noexcept {
    PkgFactoryModule& factory = *factory_.Get();
    cancel_ = false;
    if (!cancelEvent_) {
        return -1;
    }
    ResetEvent(cancelEvent_.Get());
    if (LockEventExists(factory.LockEvent2Name().c_str())) {
        return 1;  // held elsewhere
    }
    // An existing E2 (made meanwhile) gives null here: another process's lock is never kept alive.
    UniqueHandle created = CreateNewLockEvent(factory.LockEvent2Name().c_str(), false, mode == 0);
    if (!created) {
        return -1;
    }
    {
        std::lock_guard<std::mutex> hold(e2Lock_);
        e2_ = std::move(created);
    }
    if (mode == 0) {
        return 0;
    }
    // This process's own factory is not asked; its watcher arms E1 again once E2 is gone.
    factory.MarkRequestSent();
    factory.StopLockEvent1(false);
    int32_t result = AskRunningInstance(mode);
    if (cancel_) {
        result = 3;
    }
    if (result != 0) {
        CloseLockEvent2();
    }
    return result;
}

int32_t PkgManager::AskRunningInstance(int32_t mode) noexcept {
    const wchar_t* e1Name = factory_->LockEvent1Name().c_str();
    UniqueHandle e1 = OpenLockEvent(e1Name);
    if (!e1) {
        return 0;  // no running instance
    }
    if (mode == 1) {
        return 2;
    }
    if (mode != 3) {
        return 0;  // locked while an instance runs
    }
    askedExit_ = true;
    SetEvent(e1.Get());
    // Held, the handle would keep E1 alive after the running instance closed it.
    e1.Reset();
    while (!cancel_) {
        HANDLE e2 = nullptr;
        {
            std::lock_guard<std::mutex> hold(e2Lock_);
            e2 = e2_.Get();
            waitingOnE2_ = e2 != nullptr;
        }
        if (!e2) {
            return 3;  // closed by Unlock
        }
        const HANDLE waits[] = {cancelEvent_.Get(), e2};
        const DWORD result = WaitForMultipleObjects(2, waits, FALSE, LockWaitMs);
        {
            std::lock_guard<std::mutex> hold(e2Lock_);
            waitingOnE2_ = false;
        }
        e2Released_.notify_all();
        if (result != WAIT_OBJECT_0 + 1) {
            continue;
        }
        // A running instance stopped: whether it was the last one shows in E1.
        const UniqueHandle now = OpenLockEvent(e1Name);
        if (!now) {
            return 0;
        }
        if (WaitForSingleObject(now.Get(), 0) != WAIT_OBJECT_0) {
            return -1;  // refused
        }
    }
    return 3;
}

bool PkgManager::Unlock() noexcept {
    CancelLock();
    return factory_->StartLockEvent1();
}

void PkgManager::CancelLock() noexcept {
    cancel_ = true;
    if (cancelEvent_) {
        SetEvent(cancelEvent_.Get());
    }
    CloseLockEvent2();
    // Only the list that asked withdraws the request: another list's end must not look like a
    // refusal to a locker that waits.
    if (askedExit_.exchange(false)) {
        const UniqueHandle e1 = OpenLockEvent(factory_->LockEvent1Name().c_str());
        if (e1 && WaitForSingleObject(e1.Get(), 0) == WAIT_OBJECT_0) {
            ResetEvent(e1.Get());
        }
    }
}

void PkgManager::CloseLockEvent2() noexcept {
    std::unique_lock<std::mutex> hold(e2Lock_);
    // A Lock waiting on E2 leaves its wait at once: the cancel event is set before.
    e2Released_.wait(hold, [this] { return !waitingOnE2_; });
    e2_.Reset();
}
