// A program of the suite started by a test and waited for, bounded, while the test watches for
// visible windows of its process; the whole signed exit code is read.
#pragma once

#include "ProgramStart.h"
#include "TestThreads.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

struct RunResult {
    int32_t exitCode = 0;
    bool ended = false;
    bool windowShown = false;
};

inline BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM context) {
    auto* wanted = reinterpret_cast<std::pair<DWORD, bool>*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == wanted->first && IsWindowVisible(window)) {
        wanted->second = true;
    }
    return TRUE;
}

// Runs the program with the arguments (its own quoted path first on the command line). A program
// that has not ended within the time is ended and fails the test.
inline RunResult RunWatched(const std::wstring& program, const std::wstring& arguments, DWORD waitMs = 60000) {
    RunResult result;
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!StartTestProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
        ADD_FAILURE() << StartFailure("CreateProcessW", program, GetLastError());
        return result;
    }
    UniqueHandle process(info.hProcess);
    CloseHandle(info.hThread);
    for (DWORD waited = 0; waited < waitMs; waited += 50) {
        std::pair<DWORD, bool> watch(info.dwProcessId, false);
        EnumWindows(&FindVisibleWindow, reinterpret_cast<LPARAM>(&watch));
        result.windowShown = result.windowShown || watch.second;
        if (WaitForSingleObject(process.Get(), 50) == WAIT_OBJECT_0) {
            result.ended = true;
            break;
        }
    }
    if (!result.ended) {
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), TestWaitMs);
        ADD_FAILURE() << testing::PrintToString(program) << " did not end within " << waitMs << " ms";
        return result;
    }
    result.exitCode = static_cast<int32_t>(ExitCodeOf(process.Get(), program));
    return result;
}
