// A bus of a MsgBusFactory: delivers messages to its subscribers, the newest subscription first,
// at once in the sender's thread (Send) or later through the factory's queue (Post).
#pragma once

#include "CountedRef.h"
#include "IMsgBus.h"
#include "RefCounted.h"

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class MsgBusFactory;

class MsgBus final : public RefCounted<IMsgBus> {
public:
    // A bus with count 1 that holds a reference to its factory; null when memory runs out.
    static MsgBus* Create(MsgBusFactory* factory) noexcept;

    bool Post(const wchar_t* source, const wchar_t* key, const wchar_t* value) noexcept override;
    // False only when memory runs out before anyone was called.
    bool Send(const wchar_t* source, const wchar_t* key, const wchar_t* value) noexcept override;
    bool Subscribe(IMsgListener* listener, uintptr_t* cookie) noexcept override;
    // Does not wait for a call to the listener that runs on the calling thread (a listener may
    // unsubscribe itself). Two listeners that unsubscribe each other from deliveries on two threads
    // wait for each other for ever: a listener must not do that.
    bool Unsubscribe(uintptr_t cookie) noexcept override;
    bool PostToWindow(const wchar_t* source, const wchar_t* key, const wchar_t* value) noexcept override;
    bool SendToWindow(const wchar_t* source, const wchar_t* key, const wchar_t* value) noexcept override;

    // Calls every subscription that exists when the broadcast starts and still exists when its turn
    // comes, newest first, with no lock held. A listener that throws is passed over. False when
    // memory runs out before anyone was called.
    bool Broadcast(const wchar_t* source, const wchar_t* key, const wchar_t* value) noexcept;

private:
    struct Subscription {
        explicit Subscription(IMsgListener* subscriber) : listener(subscriber) {}
        IMsgListener* const listener;
        bool ended = false;  // guarded by lock_
    };

    // A call to a listener in progress; lives on the calling thread's stack.
    struct Call {
        DWORD thread;
        IMsgListener* listener;
        Call* next;
    };

    explicit MsgBus(MsgBusFactory* factory) noexcept;
    ~MsgBus() override;

    // Under lock_.
    bool IsSubscribed(IMsgListener* listener) const noexcept;
    bool IsCalledElsewhere(IMsgListener* listener, DWORD thread) const noexcept;
    // Registers the call unless the subscription has ended meanwhile.
    bool BeginCall(const Subscription& subscription, Call& call) noexcept;
    void EndCall(Call& call) noexcept;

    const CountedRef<MsgBusFactory> factory_;
    std::mutex lock_;
    // Notified under lock_ when a call ends while an Unsubscribe waits.
    std::condition_variable callEnded_;
    std::vector<std::shared_ptr<Subscription>> subscriptions_;  // guarded by lock_; oldest first
    Call* calls_ = nullptr;                                      // guarded by lock_
    unsigned waitingUnsubscribes_ = 0;                           // guarded by lock_
};
