// Programs that tests start: a start that fails, or a wait for a program that runs out, says why,
// so that a failure seen once under load can be read from the test's output alone.
#pragma once

#include "TestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

// The system's text for an error code, on one line ("error 2: The system cannot find the file
// specified.").
inline std::string ErrorText(DWORD error) {
    std::string text = "error " + std::to_string(error);
    wchar_t* message = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length > 0 && message) {
        std::wstring wide(message, length);
        while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) {
            wide.pop_back();
        }
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
        std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
        if (size > 0) {
            WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &utf8[0], size, nullptr,
                                nullptr);
            text += ": " + utf8;
        }
    }
    if (message) {
        LocalFree(message);
    }
    return text;
}

// What a failed start says: the call, the program and the error the call left. The error is read
// by the caller right after the call (anything between may change it).
inline std::string StartFailure(const char* call, const std::wstring& program, DWORD error) {
    return std::string(call) + " of " + testing::PrintToString(program) + " failed, " + ErrorText(error);
}

// Waits for a started program's end within the bound; a wait that runs out or fails says for
// which program and how long it waited. False then.
inline bool WaitForProgramEnd(HANDLE process, const std::wstring& program, DWORD boundMs,
                              std::string* why = nullptr) {
    const DWORD result = WaitForSingleObject(process, boundMs);
    if (result == WAIT_OBJECT_0) {
        return true;
    }
    std::string text = "waited " + std::to_string(boundMs) + " ms for the end of " +
                       testing::PrintToString(program) + ": " +
                       (result == WAIT_TIMEOUT ? std::string("still running") : "the wait failed, " +
                                                                                    ErrorText(GetLastError()));
    if (why) {
        *why = text;
    } else {
        ADD_FAILURE() << text;
    }
    return false;
}

// The exit code of an ended program; a failure of the call is a test failure, and gives `failed`.
inline DWORD ExitCodeOf(HANDLE process, const std::wstring& program, DWORD failed = 0xFFFFFFFF) {
    DWORD code = failed;
    if (!GetExitCodeProcess(process, &code)) {
        ADD_FAILURE() << "GetExitCodeProcess of " << testing::PrintToString(program) << " failed, "
                      << ErrorText(GetLastError());
        return failed;
    }
    return code;
}
