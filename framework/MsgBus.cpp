/*
 * Delivers messages to listeners and lets a listener be withdrawn while deliveries run on other
 * threads. Post hands the texts to the factory's queue, whose pump comes back through Broadcast;
 * Send goes there directly. Broadcast copies the subscription list under lock_, then brackets each
 * OnMessage with BeginCall and EndCall, which keep a list of the calls in progress. Unsubscribe
 * waits on that list.
 */
#include "MsgBus.h"

#include "MsgBusFactory.h"

#include <algorithm>
#include <new>

MsgBus* MsgBus::Create(MsgBusFactory* factory) noexcept {
    return new (std::nothrow) MsgBus(factory);
}

MsgBus::MsgBus(MsgBusFactory* factory) noexcept
    : factory_([factory] {
          TakeRef(factory);
          return factory;
      }()) {}

MsgBus::~MsgBus() = default;

bool MsgBus::Post(const wchar_t* source, const wchar_t* key, const wchar_t* value) noexcept {
    return factory_->Enqueue(this, source, key, value);
}

bool MsgBus::Send(const wchar_t* source, const wchar_t* key, const wchar_t* value) noexcept {
    return Broadcast(source, key, value);
}

bool MsgBus::Subscribe(IMsgListener* listener, uintptr_t* cookie) noexcept {
    if (!listener) {
        return false;
    }
    try {
        // Shared, so that a broadcast's snapshot keeps the record and its ended flag readable
        // after Unsubscribe erases it.
        auto subscription = std::make_shared<Subscription>(listener);
        std::lock_guard<std::mutex> hold(lock_);
        subscriptions_.push_back(std::move(subscription));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The cookie is the listener's address: a listener subscribed twice gets the same cookie
    // twice, and each Unsubscribe removes its oldest entry.
    if (cookie) {
        *cookie = reinterpret_cast<uintptr_t>(listener);
    }
    return true;
}

bool MsgBus::Unsubscribe(uintptr_t cookie) noexcept {
    IMsgListener* const listener = reinterpret_cast<IMsgListener*>(cookie);
    std::unique_lock<std::mutex> hold(lock_);
    const auto found =
        std::find_if(subscriptions_.begin(), subscriptions_.end(),
                     [listener](const std::shared_ptr<Subscription>& s) { return s->listener == listener; });
    if (found == subscriptions_.end()) {
        return false;
    }
    (*found)->ended = true;
    subscriptions_.erase(found);
    // While it is still subscribed its owner keeps it alive; once it is not, the owner may free it
    // (and its library) as soon as this returns.
    if (IsSubscribed(listener)) {
        return true;
    }
    const DWORD self = GetCurrentThreadId();
    // Counted before the wait releases lock_, so the next EndCall sees a waiter and notifies. With
    // the listener running on thread 7, an Unsubscribe from thread 9 waits here until that
    // delivery ends; one from thread 7 itself matches nothing and passes.
    ++waitingUnsubscribes_;
    callEnded_.wait(hold, [&] { return !IsCalledElsewhere(listener, self); });
    --waitingUnsubscribes_;
    return true;
}

// A window that takes pointers in its messages would let any process on the desktop hand it
// records to free, so the bus has none.
bool MsgBus::PostToWindow(const wchar_t*, const wchar_t*, const wchar_t*) noexcept {
    return false;
}

bool MsgBus::SendToWindow(const wchar_t*, const wchar_t*, const wchar_t*) noexcept {
    return false;
}

bool MsgBus::Broadcast(const wchar_t* source, const wchar_t* key, const wchar_t* value) noexcept {
    std::vector<std::shared_ptr<Subscription>> snapshot;
    try {
        std::lock_guard<std::mutex> hold(lock_);
        snapshot = subscriptions_;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // With A, B, C subscribed in that order the calls go C, B, A; if C unsubscribes B meanwhile,
    // BeginCall refuses B and A is next.
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        Call call{GetCurrentThreadId(), (*it)->listener, nullptr};
        if (!BeginCall(**it, call)) {
            continue;  // unsubscribed meanwhile: its owner may have freed it already
        }
        try {
            call.listener->OnMessage(source, key, value);
        } catch (...) {
            // No exception leaves a slot; the other subscribers still get the message.
        }
        EndCall(call);
    }
    return true;
}

bool MsgBus::IsSubscribed(IMsgListener* listener) const noexcept {
    return std::any_of(subscriptions_.begin(), subscriptions_.end(),
                       [listener](const std::shared_ptr<Subscription>& s) { return s->listener == listener; });
}

bool MsgBus::IsCalledElsewhere(IMsgListener* listener, DWORD thread) const noexcept {
    for (const Call* call = calls_; call; call = call->next) {
        if (call->listener == listener && call->thread != thread) {
            return true;
        }
    }
    return false;
}

// Tests the flag and links the call under one hold of lock_: either Unsubscribe finds the call and
// waits, or this finds the subscription ended.
bool MsgBus::BeginCall(const Subscription& subscription, Call& call) noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    if (subscription.ended) {
        return false;
    }
    call.next = calls_;
    calls_ = &call;
    return true;
}

void MsgBus::EndCall(Call& call) noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    // Calls on several threads end in any order, so the entry may sit anywhere; going by the
    // pointer that leads to it unlinks the head and a middle entry alike.
    for (Call** link = &calls_; *link; link = &(*link)->next) {
        if (*link == &call) {
            *link = call.next;
            break;
        }
    }
    if (waitingUnsubscribes_ > 0) {
        callEnded_.notify_all();
    }
}
