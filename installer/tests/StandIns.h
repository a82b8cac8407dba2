// What the Installer's system tests start and own: copies of the process stand-in under the names
// they need, processes that end with the test, services in the Wine prefix's service manager, and
// keys below HKEY_LOCAL_MACHINE.
#pragma once

#include "AnsiText.h"
#include "ProgramFolder.h"
#include "ProgramStart.h"
#include "ServiceHandle.h"
#include "TempFolder.h"
#include "TestThreads.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

// A test's paths in the form the Installer's 8-bit functions take.
inline std::string Ansi(const std::wstring& text) {
    return AnsiFromWide(text);
}

// The stand-in copied into the folder under the name; its full path.
inline std::wstring CopyStandIn(const std::wstring& folder, const std::wstring& name) {
    const std::wstring target = folder + L"\\" + name;
    EXPECT_TRUE(CopyFileW(BesideThisProgram(L"process_standin.exe").c_str(), target.c_str(), FALSE))
        << testing::PrintToString(target) << ", error " << GetLastError();
    return target;
}

// A process the test started; ended, if it still runs, when the test is done.
class ChildProcess {
public:
    // untilItRuns: the program is the stand-in (CopyStandIn), and the constructor returns once it
    // runs its own code, so that a test may read its process parameters.
    ChildProcess(const std::wstring& program, const std::wstring& arguments, bool untilItRuns = false) {
        UniqueHandle started;
        if (untilItRuns) {
            const std::wstring name = UniqueName(L"standin-started");
            started.Reset(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
            EXPECT_TRUE(started) << "CreateEventW failed, " << ErrorText(GetLastError());
            SetEnvironmentVariableW(L"PROCESS_STANDIN_STARTED", name.c_str());
        }
        Start(program, arguments);
        if (untilItRuns) {
            SetEnvironmentVariableW(L"PROCESS_STANDIN_STARTED", nullptr);
            if (started && process_) {
                const HANDLE either[] = {started.Get(), process_.Get()};
                EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, TestWaitMs), WAIT_OBJECT_0)
                    << testing::PrintToString(program) << " did not start running its own code";
            }
        }
    }
    ~ChildProcess() {
        if (Running()) {
            TerminateProcess(process_.Get(), 1);
            WaitForSingleObject(process_.Get(), TestWaitMs);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    DWORD Id() const { return id_; }
    bool Running() const { return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }
    // True when the process ended within the time.
    bool Ended(DWORD ms = TestWaitMs) const {
        return process_ && WaitForSingleObject(process_.Get(), ms) == WAIT_OBJECT_0;
    }
    // The whole signed exit code of an ended process.
    int32_t ExitCode() const { return static_cast<int32_t>(ExitCodeOf(process_.Get(), program_)); }

private:
    void Start(const std::wstring& program, const std::wstring& arguments) {
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (!StartTestProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &startup, &info)) {
            ADD_FAILURE() << StartFailure("CreateProcessW", program, GetLastError());
            return;
        }
        CloseHandle(info.hThread);
        process_.Reset(info.hProcess);
        program_ = program;
        id_ = info.dwProcessId;
    }

    UniqueHandle process_;
    std::wstring program_;
    DWORD id_ = 0;
};

inline DWORD ServiceState(const std::wstring& name, DWORD* processId = nullptr) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ServiceHandle service(manager ? OpenServiceW(manager.Get(), name.c_str(), SERVICE_QUERY_STATUS)
                                  : nullptr);
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!service || !QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO,
                                          reinterpret_cast<BYTE*>(&status), sizeof status, &needed)) {
        return 0;
    }
    if (processId) {
        *processId = status.dwProcessId;
    }
    return status.dwCurrentState;
}

inline bool ServiceExists(const std::wstring& name) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ServiceHandle service(manager ? OpenServiceW(manager.Get(), name.c_str(), SERVICE_QUERY_STATUS)
                                  : nullptr);
    return static_cast<bool>(service);
}

// An own-process service of the stand-in, installed in the prefix's service manager and started;
// stopped (or its process ended) and deleted when the test is done.
class TestService {
public:
    // mode: L"/service" or L"/service-stuck"; dependencies: names, each ended by a zero.
    TestService(const std::wstring& name, const std::wstring& program, const std::wstring& mode,
                const std::wstring& dependencies = L"")
        : name_(name) {
        ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (!manager) {
            ADD_FAILURE() << "cannot open the service manager, error " << GetLastError();
            return;
        }
        const std::wstring binary = L"\"" + program + L"\" " + mode + L" " + name;
        std::wstring depends = dependencies + L'\0';
        ServiceHandle service(CreateServiceW(
            manager.Get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, binary.c_str(),
            nullptr, nullptr, dependencies.empty() ? nullptr : depends.c_str(), nullptr, nullptr));
        if (!service) {
            ADD_FAILURE() << "cannot create the service " << testing::PrintToString(name)
                          << ", error " << GetLastError();
            return;
        }
        if (!StartServiceW(service.Get(), 0, nullptr)) {
            ADD_FAILURE() << "cannot start the service " << testing::PrintToString(name)
                          << ", error " << GetLastError();
            return;
        }
        for (int i = 0; i < 200 && ServiceState(name_) != SERVICE_RUNNING; ++i) {
            Sleep(50);
        }
        EXPECT_EQ(ServiceState(name_), static_cast<DWORD>(SERVICE_RUNNING)) << testing::PrintToString(name);
    }
    ~TestService() {
        DWORD processId = 0;
        const DWORD state = ServiceState(name_, &processId);
        if (state != 0 && state != SERVICE_STOPPED && processId != 0) {
            UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
            if (process) {
                TerminateProcess(process.Get(), 1);
                WaitForSingleObject(process.Get(), TestWaitMs);
            }
        }
        ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ServiceHandle service(manager ? OpenServiceW(manager.Get(), name_.c_str(), DELETE) : nullptr);
        if (service) {
            DeleteService(service.Get());
        }
        service.Reset();
        for (int i = 0; i < 200 && ServiceExists(name_); ++i) {
            Sleep(50);
        }
        EXPECT_FALSE(ServiceExists(name_)) << "the service " << testing::PrintToString(name_)
                                           << " is left behind";
    }
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

private:
    std::wstring name_;
};

// A key of the test's own below HKEY_LOCAL_MACHINE\SOFTWARE, deleted with everything below it.
class TestKey {
public:
    TestKey() : path_("SOFTWARE\\" + Ansi(UniqueName(L"InstallerSystemTest"))) {}
    ~TestKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, path_.c_str()); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // Relative to HKEY_LOCAL_MACHINE, without a trailing backslash.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A REG_SZ value, or "<missing>".
inline std::string ReadString(HKEY root, const std::string& key, const std::string& name) {
    DWORD size = 0;
    DWORD type = 0;
    if (RegGetValueA(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                     &size) != ERROR_SUCCESS) {
        return "<missing>";
    }
    std::string buffer(size + 1, '\0');
    if (RegGetValueA(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                     buffer.data(), &size) != ERROR_SUCCESS) {
        return "<unreadable>";
    }
    return type == REG_SZ ? std::string(buffer.c_str()) : "<type " + std::to_string(type) + ">";
}

inline bool KeyExists(HKEY root, const std::string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}
