// What the logging tests share: a folder of their own made current, a clock the test sets, a
// capture of the debugger output, and readers of the files the logger left.
#pragma once

#include "LogClock.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace logtest {

// A name no other test, test run or earlier run uses.
inline std::wstring UniqueName(const wchar_t* stem) {
    static std::atomic<unsigned> counter{0};
    return std::wstring(stem) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++counter);
}

inline bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes a folder and everything in it; true when it is gone.
inline bool RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
    return !Exists(folder);
}

// The names in a folder, sorted.
inline std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string ReadBytes(const std::wstring& path) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    if (!file) {
        return bytes;
    }
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    return bytes;
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file) << "cannot create a file of the test";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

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

// A folder of the test's own under the temporary folder, made the current folder for the test's
// life; it goes with everything in it.
class CurrentTempFolder {
public:
    CurrentTempFolder() {
        wchar_t temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp, length) + UniqueName(L"logtest");
        CreateDirectoryW(path_.c_str(), nullptr);
        wchar_t current[MAX_PATH];
        previous_.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
        SetCurrentDirectoryW(path_.c_str());
    }
    ~CurrentTempFolder() {
        SetCurrentDirectoryW(previous_.c_str());
        EXPECT_TRUE(RemoveTree(path_)) << "the test left a file open";
    }
    CurrentTempFolder(const CurrentTempFolder&) = delete;
    CurrentTempFolder& operator=(const CurrentTempFolder&) = delete;

    // The folder's path + "\" + name.
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }
    const std::wstring& Path() const { return path_; }
    std::vector<std::wstring> Files() const { return FilesIn(path_); }

private:
    std::wstring path_;
    std::wstring previous_;
};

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
    const DWORD bound = 60 * 1000;
    if (!handles.empty() &&
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, bound) !=
            WAIT_OBJECT_0) {
        std::fprintf(stderr, "a logging thread is stuck; ending the test run\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace logtest
