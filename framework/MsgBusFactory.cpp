#include "MsgBusFactory.h"

#include <new>
#include <string_view>
#include <utility>

MsgBusFactory* MsgBusFactory::Create() noexcept {
    // Not a nothrow new: the queue's constructor allocates too.
    try {
        return new MsgBusFactory();
    } catch (...) {
        return nullptr;
    }
}

// Queued messages and named buses hold references that lead back here, so both are empty by now.
MsgBusFactory::~MsgBusFactory() = default;

void MsgBusFactory::SetContainer(IModContainerInternal* container) noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    container_ = container;
}

void MsgBusFactory::Stop() noexcept {
    std::deque<BusMessage> discarded;
    BusMap forgotten;
    {
        std::lock_guard<std::mutex> hold(lock_);
        discarded.swap(queue_);
        forgotten.swap(buses_);
        notifier_ = nullptr;
        container_ = nullptr;
    }
    // Released here, outside the lock: a bus destroyed now drops its reference to this factory.
}

IMsgBus* MsgBusFactory::GetBus(const wchar_t* name) noexcept {
    if (!name) {
        return MsgBus::Create(this);
    }
    CountedRef<MsgBus> created;
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = buses_.find(std::wstring_view(name));
    if (found != buses_.end()) {
        MsgBus* bus = found->second.Get();
        TakeRef(bus);
        return bus;
    }
    created.Reset(MsgBus::Create(this));
    if (!created) {
        return nullptr;
    }
    MsgBus* bus = created.Get();
    try {
        buses_.emplace(name, std::move(created));
    } catch (const std::bad_alloc&) {
        return nullptr;  // `created` still holds the new bus and destroys it
    }
    TakeRef(bus);
    return bus;
}

IMsgBusNotifier* MsgBusFactory::SetNotifier(IMsgBusNotifier* notifier) noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(notifier_, notifier);
}

void MsgBusFactory::Pump() noexcept {
    for (;;) {
        BusMessage message;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (queue_.empty()) {
                return;
            }
            message = std::move(queue_.front());
            queue_.pop_front();
        }
        // A message without any text carries nothing to deliver.
        if (message.bus && message.texts) {
            message.bus->Broadcast(message.source, message.key, message.value);
        }
    }
}

bool MsgBusFactory::Enqueue(MsgBus* bus, const wchar_t* source, const wchar_t* key,
                            const wchar_t* value) noexcept {
    // Built before the lock is taken and, when refused, destroyed after it is released.
    BusMessage message = BusMessage::Make(bus, source, key, value);
    if (!message) {
        return false;
    }
    IMsgBusNotifier* notifier = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!container_ && !notifier_) {
            return false;
        }
        const bool wasEmpty = queue_.empty();
        try {
            queue_.push_back(std::move(message));
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Under the lock: once Stop has cleared the pointer the container may be gone. Pump
        // empties the whole queue, so a wake is due only when this message starts a new batch.
        if (container_) {
            if (wasEmpty) {
                container_->WakePump();
            }
        } else {
            notifier = notifier_;
        }
    }
    if (notifier) {
        notifier->OnMessageQueued();
    }
    return true;
}
