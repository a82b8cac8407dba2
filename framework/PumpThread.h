// The container's bus pump: a thread that delivers the bus factory's queued messages whenever it is
// woken, and at least every 500 ms.
#pragma once

#include "IMsgBus.h"
#include "UniqueHandle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class PumpThread {
public:
    static constexpr uint32_t PeriodMs = 500;

    // Makes the wake event; check IsReady.
    PumpThread() noexcept;
    // Stop.
    ~PumpThread();

    PumpThread(const PumpThread&) = delete;
    PumpThread& operator=(const PumpThread&) = delete;

    bool IsReady() const noexcept { return shared_ != nullptr; }
    bool IsRunning() const noexcept { return thread_.joinable(); }

    // Starts the thread over the factory, which the caller keeps alive until Stop (the thread takes
    // its own reference only while it pumps). False when the thread cannot be started.
    bool Start(IMsgBusFactory* factory) noexcept;
    // Any thread, no lock taken: the factory calls it under its own lock.
    void Wake() noexcept;
    // Ends the thread: the flag, the event, then the join. Called on the thread itself (the
    // container destroyed from inside a delivery), it lets the thread run out on its own instead;
    // the thread then touches only the state it shares with this object, which it keeps alive.
    void Stop() noexcept;

private:
    struct Shared {
        std::atomic<bool> stop{false};
        UniqueHandle event;  // auto-reset; closed when the last of the owner and the thread lets go
        std::mutex mutex;
        IMsgBusFactory* factory = nullptr;  // guarded by mutex; not counted
    };

    static void Run(std::shared_ptr<Shared> shared) noexcept;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
