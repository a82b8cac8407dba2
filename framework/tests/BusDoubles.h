// Listeners, notifiers and a container for the bus tests. Listeners write what they hear into one
// journal, so that tests see the order across listeners and threads.
#pragma once

#include "InterfaceStubs.h"
#include "TestThreads.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using Text = std::optional<std::wstring>;

inline Text TextOf(const wchar_t* text) {
    return text ? Text(text) : std::nullopt;
}

struct Heard {
    std::wstring listener;
    Text source;
    Text key;
    Text value;
    DWORD thread;
};

class Journal {
public:
    void Add(Heard heard) {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.push_back(std::move(heard));
    }
    std::vector<Heard> Entries() {
        std::lock_guard<std::mutex> hold(lock_);
        return entries_;
    }
    size_t Size() {
        std::lock_guard<std::mutex> hold(lock_);
        return entries_.size();
    }
    // "listener:key" for each entry, in order.
    std::vector<std::wstring> Trace() {
        std::vector<std::wstring> trace;
        for (const Heard& heard : Entries()) {
            trace.push_back(heard.listener + L":" + heard.key.value_or(L"(null)"));
        }
        return trace;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.clear();
    }

private:
    std::mutex lock_;
    std::vector<Heard> entries_;
};

// Notes each message in the journal, then runs its hook (set before the listener subscribes).
class RecordingListener : public IMsgListener {
public:
    RecordingListener(Journal& journal, std::wstring name) : journal_(journal), name_(std::move(name)) {}

    int32_t OnMessage(const wchar_t* source, const wchar_t* key, const wchar_t* value) override {
        journal_.Add({name_, TextOf(source), TextOf(key), TextOf(value), GetCurrentThreadId()});
        if (hook) {
            hook(key);
        }
        return 1;
    }

    uintptr_t Cookie() { return reinterpret_cast<uintptr_t>(static_cast<IMsgListener*>(this)); }

    std::function<void(const wchar_t* key)> hook;

private:
    Journal& journal_;
    std::wstring name_;
};

class CountingNotifier : public IMsgBusNotifier {
public:
    void OnMessageQueued() override {
        lastThread = GetCurrentThreadId();
        ++calls;
        if (hook) {
            hook();
        }
    }

    std::atomic<int> calls{0};
    std::atomic<DWORD> lastThread{0};
    std::function<void()> hook;
};

// The container as the bus factory sees it: a post wakes its pump thread through this event.
class PumpContainer final : public ModContainerStub {
public:
    void WakePump() override {
        ++wakes;
        wake.Set();
    }

    std::atomic<int> wakes{0};
    TestEvent wake{false};
};
