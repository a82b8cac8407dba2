// Threads and events for tests that must end even when the code under test deadlocks: every wait
// is bounded, and a thread that does not end in time ends the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

// The bound of every wait for something working code does: only a deadlock reaches it. Starved
// of the processor (two cores, busy loops and other test programs beside it) a test of 30 ms took
// over 20 s, so the bound lies far above that; tests wait on events or on each other's progress,
// never spin against it. It stays below ctest's time-out (900 s; 600 s for the end-to-end tests), so a
// stuck test still says what it waited for.
constexpr DWORD TestWaitMs = 120000;

class TestEvent {
public:
    explicit TestEvent(bool manualReset = true)
        : handle_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
    ~TestEvent() {
        if (handle_) {
            CloseHandle(handle_);
        }
    }
    TestEvent(const TestEvent&) = delete;
    TestEvent& operator=(const TestEvent&) = delete;

    void Set() { SetEvent(handle_); }
    // False when the bound passed first.
    bool Wait(DWORD ms = TestWaitMs) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
    bool IsSet() { return Wait(0); }
    HANDLE Handle() const { return handle_; }

private:
    HANDLE handle_;
};

// Runs a function on a new thread; Join (or the destructor) waits for it within the bound.
class TestThread {
public:
    explicit TestThread(std::function<void()> body)
        : body_(std::make_unique<std::function<void()>>(std::move(body))),
          handle_(CreateThread(nullptr, 0, &TestThread::Run, body_.get(), 0, &id_)) {
        if (!handle_) {
            std::fprintf(stderr, "cannot start a test thread (%lu)\n", GetLastError());
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
    ~TestThread() { Join(); }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    // A thread stuck beyond the bound leaves the process in a state no later test can trust.
    void Join() {
        if (!handle_) {
            return;
        }
        if (WaitForSingleObject(handle_, TestWaitMs) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "a test thread did not end within %lu ms: giving up\n", TestWaitMs);
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        CloseHandle(handle_);
        handle_ = nullptr;
    }

    bool HasEnded() const { return !handle_ || WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }
    DWORD Id() const { return id_; }

private:
    static DWORD WINAPI Run(void* body) {
        (*static_cast<std::function<void()>*>(body))();
        return 0;
    }

    std::unique_ptr<std::function<void()>> body_;
    DWORD id_ = 0;
    HANDLE handle_;
};

// Polls a condition that another thread makes true, within the bound.
template <class Condition>
bool Eventually(Condition condition) {
    const ULONGLONG deadline = GetTickCount64() + TestWaitMs;
    while (!condition()) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        Sleep(1);
    }
    return true;
}
