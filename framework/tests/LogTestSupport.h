// What the logging tests add to TempFolder.h (their folder, made current, and the files the logger
// left): a clock the test sets, a capture of the debugger output, the lines of a log file, files held
// the way other programs hold them, and threads that start together.
#pragma once

#include "LogClock.h"
#include "TempFolder.h"
#include "TestThreads.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace logtest {

// The lines of a log file without their CR LF; a last line without one is kept as it is.
inline std::vector<std::string> Lines(const std::wstring& path) {
    const std::string bytes = ReadBytes(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Holds a file the way another program would, with the given access and sharing.
inline UniqueHandle Hold(const std::wstring& path, DWORD access, DWORD share) {
    return UniqueHandle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_ALWAYS, 0, nullptr));
}

// A clock the test sets. With advance on, every tick read moves it on by one, so no line meets the
// flood limit.
class TestClock final : public LogClock {
public:
    std::atomic<DWORD> tick{1000};
    std::atomic<bool> advance{false};
    SYSTEMTIME time = {2024, 3, 4, 7, 9, 5, 3, 42};  // 7 March 2024, 09:05:03.042

    DWORD Tick() noexcept override { return advance ? tick++ : tick.load(); }
    SYSTEMTIME Now() noexcept override { return time; }
};

// Collects what OutputDebugString sends while it lives. No debugger is attached in the tests, so the
// output's exception reaches this handler and goes on to the system's own. Only the ANSI form is
// taken: a system that raises the wide one first raises the ANSI one after it.
class DebugOutputCapture {
public:
    DebugOutputCapture() {
        std::lock_guard<std::mutex> hold(Mutex());
        Current() = this;
        handler_ = AddVectoredExceptionHandler(1, &DebugOutputCapture::Handler);
    }
    ~DebugOutputCapture() {
        RemoveVectoredExceptionHandler(handler_);
        std::lock_guard<std::mutex> hold(Mutex());
        Current() = nullptr;
    }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> hold(Mutex());
        return texts_;
    }

private:
    static constexpr DWORD PrintAnsi = 0x40010006;  // DBG_PRINTEXCEPTION_C

    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static DebugOutputCapture*& Current() {
        static DebugOutputCapture* current = nullptr;
        return current;
    }

    static LONG CALLBACK Handler(EXCEPTION_POINTERS* exception) {
        const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
        if (record.ExceptionCode != PrintAnsi || record.NumberParameters < 2 ||
            !record.ExceptionInformation[1]) {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        const std::string text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
        std::lock_guard<std::mutex> hold(Mutex());
        if (Current()) {
            Current()->texts_.push_back(text);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    void* handler_ = nullptr;
    std::vector<std::string> texts_;  // guarded by Mutex()
};

struct ThreadStart {
    const std::function<void(int)>* body;
    int index;
    HANDLE go;
};

inline DWORD WINAPI RunThreadStart(void* argument) {
    const ThreadStart& start = *static_cast<ThreadStart*>(argument);
    WaitForSingleObject(start.go, INFINITE);
    (*start.body)(start.index);
    return 0;
}

// Runs body(0) … body(count - 1) on threads of their own, all started before any may begin, and
// waits for them within a bound far beyond any honest run. A thread still running then is stuck in
// the code under test: the test run ends there rather than hang or free what the thread uses.
inline void RunConcurrently(int count, const std::function<void(int)>& body) {
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(go);
    std::vector<std::unique_ptr<ThreadStart>> starts;
    std::vector<UniqueHandle> threads;
    std::vector<HANDLE> handles;
    for (int i = 0; i < count; ++i) {
        starts.emplace_back(new ThreadStart{&body, i, go.Get()});
        threads.emplace_back(CreateThread(nullptr, 0, RunThreadStart, starts.back().get(), 0, nullptr));
        if (!threads.back()) {
            threads.pop_back();
            ADD_FAILURE() << "cannot start a thread";
            break;
        }
        handles.push_back(threads.back().Get());
    }
    SetEvent(go.Get());
    if (!handles.empty() &&
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, TestWaitMs) !=
            WAIT_OBJECT_0) {
        std::fprintf(stderr, "a logging thread is stuck; ending the test run\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace logtest
