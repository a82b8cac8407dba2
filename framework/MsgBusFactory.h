// The bus factory module: named and private buses, the queue of posted messages and its Pump.
//
// Locks: the factory's lock_ and each bus's own lock are never held together, and no listener or
// notifier is called with either held. Under the factory's lock the only outside call is the
// container's WakePump, which takes no lock.
#pragma once

#include "BusMessage.h"
#include "CountedRef.h"
#include "IModContainerInternal.h"
#include "IMsgBus.h"
#include "ModuleBase.h"
#include "MsgBus.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class MsgBusFactory final : public ModuleBase<IMsgBusFactory> {
public:
    // A factory with count 1, no container, no notifier and no buses; null when memory runs out.
    static MsgBusFactory* Create() noexcept;

    // The container that created the factory: a post wakes its pump thread. Not counted; Stop
    // forgets it, so the container may go once it has stopped the factory.
    void SetContainer(IModContainerInternal* container) noexcept;

    // Discards the queued messages undelivered, clears the notifier and the container and drops the
    // named buses; Post fails from then on. Buses still held elsewhere keep working for Send.
    void Stop() noexcept override;

    IMsgBus* GetBus(const wchar_t* name) noexcept override;
    IMsgBusNotifier* SetNotifier(IMsgBusNotifier* notifier) noexcept override;
    void Pump() noexcept override;

    // MsgBus::Post: queues a copy of the texts and wakes whoever pumps: the container when the
    // queue was empty (its pump thread empties the whole queue once woken), else the notifier for
    // every message. False, with nothing queued, when nobody would pump (no container and no
    // notifier) or memory runs out.
    bool Enqueue(MsgBus* bus, const wchar_t* source, const wchar_t* key, const wchar_t* value) noexcept;

private:
    MsgBusFactory() = default;
    ~MsgBusFactory() override;

    using BusMap = std::map<std::wstring, CountedRef<MsgBus>, std::less<>>;

    std::mutex lock_;
    IModContainerInternal* container_ = nullptr;  // guarded by lock_
    IMsgBusNotifier* notifier_ = nullptr;         // guarded by lock_
    BusMap buses_;                                // guarded by lock_; one reference per bus
    std::deque<BusMessage> queue_;                // guarded by lock_; oldest first
};
