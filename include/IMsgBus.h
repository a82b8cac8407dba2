// The message bus: buses that carry messages of three UTF-16 texts (source, key, value) to their
// subscribers, and the bus factory module that hands them out and delivers posted messages.
#pragma once

#include "IModule.h"
#include "RefObject.h"

#include <cstdint>

// A subscriber. Not counted and never deleted by a bus: it must stay valid until it has
// unsubscribed (Unsubscribe returns once no other thread is still calling it).
class IMsgListener {
public:
    // Any text may be null. Called with no lock of the bus or its factory held, so it may post,
    // send, subscribe and unsubscribe. The bus ignores the result.
    virtual int32_t OnMessage(const wchar_t* source, const wchar_t* key, const wchar_t* value) = 0;  // 0

protected:
    IMsgListener() = default;
    IMsgListener(const IMsgListener&) = default;
    IMsgListener& operator=(const IMsgListener&) = default;
    ~IMsgListener() = default;
};

// Told by a factory without a container that a message waits in its queue; the host then calls
// Pump. Not counted.
class IMsgBusNotifier {
public:
    // Runs in the posting thread, with no lock of the factory held.
    virtual void OnMessageQueued() = 0;  // 0

protected:
    IMsgBusNotifier() = default;
    IMsgBusNotifier(const IMsgBusNotifier&) = default;
    IMsgBusNotifier& operator=(const IMsgBusNotifier&) = default;
    ~IMsgBusNotifier() = default;
};

// A bus. Every subscription receives every message, the newest subscription first.
class IMsgBus : public RefObject {
public:
    // slot 0: Destroy
    // Queues the message for the factory's Pump. False when the factory cannot deliver it (no
    // container and no notifier, or stopped) or memory runs out; then nothing is queued.
    virtual bool Post(const wchar_t* source, const wchar_t* key, const wchar_t* value) = 0;  // 1
    // Delivers in the calling thread before it returns.
    virtual bool Send(const wchar_t* source, const wchar_t* key, const wchar_t* value) = 0;  // 2
    // A null listener is refused. The cookie (when the pointer is not null) receives the value to
    // give to Unsubscribe. The same listener may be subscribed more than once.
    virtual bool Subscribe(IMsgListener* listener, uintptr_t* cookie) = 0;  // 3
    // Ends the oldest subscription of the cookie's listener; false when there is none. When that was
    // the listener's last subscription, waits until no other thread is still calling it.
    virtual bool Unsubscribe(uintptr_t cookie) = 0;  // 4
    // Delivery through a window: not offered; both return false.
    virtual bool PostToWindow(const wchar_t* source, const wchar_t* key, const wchar_t* value) = 0;  // 5
    virtual bool SendToWindow(const wchar_t* source, const wchar_t* key, const wchar_t* value) = 0;  // 6

protected:
    ~IMsgBus() = default;
};

// The bus factory module: the container registers one under the name its configuration gives, and
// Tessel's export CreateMsgBusFactory makes a free-standing one for a host without a container.
class IMsgBusFactory : public IModule {
public:
    // slots 0 to 13: IModule. Stop (4) discards queued messages, clears the notifier and forgets the
    // named buses; posts fail from then on.
    // Null name: a new private bus. Otherwise the bus stored under that name (case-sensitive),
    // created on first use. Counted for the caller; null when memory runs out.
    virtual IMsgBus* GetBus(const wchar_t* name) = 0;  // 14
    // Returns the notifier set before. Set it before messages flow.
    virtual IMsgBusNotifier* SetNotifier(IMsgBusNotifier* notifier) = 0;  // 15
    // Delivers the queued messages, oldest first, in the calling thread.
    virtual void Pump() = 0;  // 16

protected:
    ~IMsgBusFactory() = default;
};
