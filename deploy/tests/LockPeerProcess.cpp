/*
 * Redirects the peer's standard streams into two anonymous pipes and exchanges newline-terminated
 * lines over them. Command writes one line and then takes the next line through ReadLine, which
 * keeps surplus bytes in pending_ for later calls. Replies are matched by order alone, so the
 * peer's unprompted first line has to be read before the first Command. Failures are recorded as
 * test failures and give an empty string, not an exception.
 */
#include "LockPeerProcess.h"

#include "ProgramFolder.h"
#include "ProgramStart.h"
#include "TestThreads.h"

#include <gtest/gtest.h>

#include <windows.h>

LockPeerProcess::LockPeerProcess(const std::wstring& configFile, const std::wstring& workFolder) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE parentInput = nullptr;
    HANDLE parentOutput = nullptr;
    HANDLE childOutput = nullptr;
    if (!CreatePipe(&childInput, &parentInput, &inherit, 0)) {
        ADD_FAILURE() << "cannot create a pipe, error " << GetLastError();
        return;
    }
    // Closes this process's copy of the child's end on every way out; the started child has its
    // own.
    const UniqueHandle childInputOwner(childInput);
    input_.Reset(parentInput);
    if (!CreatePipe(&parentOutput, &childOutput, &inherit, 0)) {
        ADD_FAILURE() << "cannot create a pipe, error " << GetLastError();
        return;
    }
    // If this copy of the write end stayed open, the pipe would not break when the peer ends, and
    // ReadLine would wait out its bound.
    const UniqueHandle childOutputOwner(childOutput);
    output_.Reset(parentOutput);
    // A child that inherited the write end of its own input would never see that input end, which
    // the destructor relies on.
    SetHandleInformation(input_.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_.Get(), HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = L"\"" + BesideThisProgram(L"deploy_lock_peer.exe") + L"\"";
    if (!configFile.empty()) {
        commandLine += L" \"" + configFile + L"\"";
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started = {};
    if (!StartTestProcess(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                          workFolder.empty() ? nullptr : workFolder.c_str(), &startup, &started)) {
        ADD_FAILURE() << StartFailure("CreateProcessW", commandLine, GetLastError());
        return;
    }
    CloseHandle(started.hThread);
    process_.Reset(started.hProcess);
}

LockPeerProcess::~LockPeerProcess() {
    if (!process_) {
        return;
    }
    // The end of its input ends the peer; one that does not end in time is ended here.
    input_.Reset();
    if (WaitForSingleObject(process_.Get(), TestWaitMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the lock peer did not end within " << TestWaitMs << " ms of the end of its input";
        TerminateProcess(process_.Get(), 1);
        // TerminateProcess only starts the ending, so wait until the process is really gone.
        WaitForSingleObject(process_.Get(), TestWaitMs);
    }
}

std::string LockPeerProcess::ReadLine() {
    // Set once per call, so a reply arriving in pieces does not extend it.
    const ULONGLONG deadline = GetTickCount64() + TestWaitMs;
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            // With "started\r\n1\r\n" pending, this call returns "started" and leaves "1\r\n" for
            // the next.
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        DWORD available = 0;
        // Peeking returns at once, while ReadFile on an empty pipe would block past the deadline.
        if (!output_ || !PeekNamedPipe(output_.Get(), nullptr, 0, nullptr, &available, nullptr)) {
            ADD_FAILURE() << "the lock peer's output is closed";
            return std::string();
        }
        if (available == 0) {
            if (GetTickCount64() > deadline) {
                ADD_FAILURE() << "no reply from the lock peer within " << TestWaitMs << " ms"
                              << (pending_.empty() ? "" : ", only the start of a line: " + pending_);
                return std::string();
            }
            Sleep(5);
            continue;
        }
        char buffer[4096];
        DWORD read = 0;
        // With 5000 bytes waiting, this pass reads 4096 and a later one the other 904.
        const DWORD size = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
        if (!ReadFile(output_.Get(), buffer, size, &read, nullptr)) {
            ADD_FAILURE() << "cannot read the lock peer's output";
            return std::string();
        }
        pending_.append(buffer, read);
    }
}

std::string LockPeerProcess::Command(const std::string& command) {
    const std::string line = command + "\n";
    DWORD written = 0;
    if (!input_ || !WriteFile(input_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        ADD_FAILURE() << "cannot send " << command << " to the lock peer";
        return std::string();
    }
    // An empty result can also be a real reply, as for "messages" before any has arrived; only the
    // recorded failure tells them apart.
    return ReadLine();
}
