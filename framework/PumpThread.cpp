/*
 * Pumps the bus factory on a background thread until stopped. The owner and the thread share one
 * state block: Start puts the factory in it, Wake signals its event, and Stop clears the factory,
 * raises the flag and signals. Run pumps once before its first wait, then after each signal or
 * timeout.
 */
#include "PumpThread.h"

#include "RefCounted.h"

#include <windows.h>

#include <new>
#include <system_error>
#include <utility>

PumpThread::PumpThread() noexcept {
    std::shared_ptr<Shared> shared;
    try {
        shared = std::make_shared<Shared>();
    } catch (const std::bad_alloc&) {
        return;
    }
    shared->event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // Set only together with a valid event, so a non-null shared_ is all the other methods test.
    if (shared->event) {
        shared_ = std::move(shared);
    }
}

PumpThread::~PumpThread() {
    Stop();
}

bool PumpThread::Start(IMsgBusFactory* factory) noexcept {
    if (!shared_ || thread_.joinable() || !factory) {
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(shared_->mutex);
        shared_->factory = factory;
    }
    try {
        thread_ = std::thread(&PumpThread::Run, shared_);
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    std::lock_guard<std::mutex> hold(shared_->mutex);
    shared_->factory = nullptr;
    return false;
}

void PumpThread::Wake() noexcept {
    if (shared_) {
        SetEvent(shared_->event.Get());
    }
}

void PumpThread::Stop() noexcept {
    if (!shared_) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(shared_->mutex);
        shared_->factory = nullptr;
    }
    // The flag goes up before the event, so the thread this wakes sees it and leaves instead of
    // waiting another period.
    shared_->stop = true;
    SetEvent(shared_->event.Get());
    if (!thread_.joinable()) {
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    try {
        thread_.join();
    } catch (const std::system_error&) {
        thread_.detach();
    }
}

void PumpThread::Run(std::shared_ptr<Shared> shared) noexcept {
    while (!shared->stop) {
        IMsgBusFactory* factory = nullptr;
        {
            // The reference is taken under the mutex: once Stop has cleared the pointer, its
            // caller may drop the factory.
            std::lock_guard<std::mutex> hold(shared->mutex);
            factory = shared->factory;
            TakeRef(factory);
        }
        if (factory) {
            factory->Pump();
            // The last reference may be this one when the container went during the delivery.
            DropRef(factory);
        }
        if (shared->stop) {
            break;
        }
        // A Wake during Pump leaves the event set, so this wait then returns at once.
        WaitForSingleObject(shared->event.Get(), PeriodMs);
    }
}
