// The running side of the cross-process install lock: a started factory keeps the portal event E1
// open and a watcher thread that turns a locker's exit request (E1 signalled) into the bus message
// ("REQUEST", "EXIT"); the host refuses with ("RESPOND", "CANCEL_EXIT"), which resets E1.
#include "PkgFactoryModule.h"

#include "ILogModule.h"
#include "LockEvents.h"
#include "TextCase.h"

namespace {

constexpr DWORD PortalWaitMs = 1000;     // one wait on E1
constexpr DWORD PortalPauseMs = 1000;    // the pause between two waits
constexpr DWORD LockPollMs = 5000;       // while another process holds E2
constexpr DWORD WatcherEndMs = 3000;     // Stop's wait for the watcher

}  // namespace

bool PkgFactoryModule::StartLockEvent1() noexcept {
    std::unique_lock<std::mutex> hold(lockEvents_);
    return StartLockEvent1Locked(hold);
}

bool PkgFactoryModule::StartLockEvent1Locked(std::unique_lock<std::mutex>& hold) noexcept {
    if (!msgBus_ || LockEventExists(e2Name_.c_str())) {
        return false;
    }
    if (!e1_) {
        bool existed = false;
        e1_ = CreateOrOpenLockEvent(e1Name_.c_str(), true, false, existed);
        if (!e1_) {
            return false;
        }
    }
    // Signalled: a locker is asking the running instance to exit, and this is not it.
    if (WaitForSingleObject(e1_.Get(), 0) == WAIT_OBJECT_0) {
        CloseEvent1(hold);
        return false;
    }
    if (watcher_) {
        return true;
    }
    if (!stopEvent_) {
        stopEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    if (!wakeEvent_) {
        wakeEvent_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    }
    if (!stopEvent_ || !wakeEvent_) {
        return false;
    }
    requestSent_ = false;
    stop_ = false;
    ResetEvent(stopEvent_.Get());
    // The thread's own reference: the factory outlives it.
    TakeRef(this);
    watcher_.Reset(CreateThread(nullptr, 0, &PkgFactoryModule::PortalWatchThread, this, 0, nullptr));
    if (!watcher_) {
        DropRef(this);  // the caller still holds the factory
        return false;
    }
    return true;
}

void PkgFactoryModule::StopLockEvent1(bool wait) noexcept {
    UniqueHandle thread;
    {
        std::unique_lock<std::mutex> hold(lockEvents_);
        if (wait) {
            stop_ = true;
            if (stopEvent_) {
                SetEvent(stopEvent_.Get());
            }
        }
        CloseEvent1(hold);
        if (wait) {
            thread = std::move(watcher_);
        }
    }
    // The watcher needs lockEvents_ to end its round: it is not held here. A watcher still running
    // after the bound ends on its own and drops its reference then; it is never killed.
    if (thread && WaitForSingleObject(thread.Get(), WatcherEndMs) != WAIT_OBJECT_0) {
        if (ILogModule* log = Log()) {
            log->Warn(L"portal watcher still running after %u ms", static_cast<unsigned>(WatcherEndMs));
        }
    }
}

void PkgFactoryModule::CloseEvent1(std::unique_lock<std::mutex>& hold) noexcept {
    if (!e1_) {
        return;
    }
    while (watcherOnE1_) {
        SetEvent(wakeEvent_.Get());
        watcherLeftE1_.wait(hold);
    }
    e1_.Reset();
}

CountedRef<IMsgBus> PkgFactoryModule::TakeBusRef() noexcept {
    std::lock_guard<std::mutex> hold(lockEvents_);
    IMsgBus* bus = msgBus_.Get();
    TakeRef(bus);
    return CountedRef<IMsgBus>(bus);
}

DWORD WINAPI PkgFactoryModule::PortalWatchThread(void* factory) {
    // The library stays loaded until the thread's last instruction, even when the factory's
    // destruction (on this thread) hands the library back to the container.
    HMODULE library = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&PkgFactoryModule::PortalWatchThread), &library);
    auto* self = static_cast<PkgFactoryModule*>(factory);
    self->WatchPortal();
    DropRef(self);
    if (library) {
        FreeLibraryAndExitThread(library, 0);
    }
    return 0;
}

void PkgFactoryModule::WatchPortal() noexcept {
    const HANDLE stopEvent = stopEvent_.Get();
    const HANDLE wakeEvent = wakeEvent_.Get();
    while (!stop_) {
        HANDLE e1 = nullptr;
        {
            std::lock_guard<std::mutex> hold(lockEvents_);
            e1 = e1_.Get();
            watcherOnE1_ = e1 != nullptr;
        }
        if (e1) {
            const HANDLE waits[] = {stopEvent, wakeEvent, e1};
            const DWORD result = WaitForMultipleObjects(3, waits, FALSE, PortalWaitMs);
            {
                std::lock_guard<std::mutex> hold(lockEvents_);
                watcherOnE1_ = false;
                ResetEvent(wakeEvent);
            }
            watcherLeftE1_.notify_all();
            // One request per watcher thread.
            if (result == WAIT_OBJECT_0 + 2 && !requestSent_.exchange(true)) {
                const CountedRef<IMsgBus> bus = TakeBusRef();
                if (bus) {
                    bus->Post(nullptr, L"REQUEST", L"EXIT");
                }
            }
        }
        bool armed = false;
        {
            std::lock_guard<std::mutex> hold(lockEvents_);
            armed = static_cast<bool>(e1_);
        }
        if (!armed) {
            if (stop_) {
                break;
            }
            while (!stop_ && LockEventExists(e2Name_.c_str())) {
                WaitForSingleObject(stopEvent, LockPollMs);
            }
            if (stop_) {
                break;
            }
            StartLockEvent1();
        }
        if (stop_) {
            break;
        }
        WaitForSingleObject(stopEvent, PortalPauseMs);
    }
}

void PkgFactoryModule::OnLockMessage(const wchar_t* key, const wchar_t* value) noexcept {
    if (!key || !value || !EqualsIgnoringCase(key, L"RESPOND") ||
        !EqualsIgnoringCase(value, L"CANCEL_EXIT")) {
        return;
    }
    std::unique_lock<std::mutex> hold(lockEvents_);
    if (e1_) {
        ResetEvent(e1_.Get());  // the running instance refuses to exit
        return;
    }
    StartLockEvent1Locked(hold);
}
