#include "RunProcess.h"

#include "FileRoutines.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <string>

int RunProcess(const wchar_t* program, const wchar_t* arguments, const wchar_t* workingFolder) noexcept {
    if (!program) {
        return -static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    try {
        std::wstring commandLine = L"\"";
        commandLine += program;
        commandLine += L"\" ";
        if (arguments) {
            commandLine += arguments;
        }
        const wchar_t* folder = workingFolder && *workingFolder ? workingFolder : nullptr;
        if (folder && !SetCurrentDirectoryW(folder)) {
            return NegatedLastError();
        }
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION started = {};
        if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS, nullptr, folder, &startup,
                            &started)) {
            return NegatedLastError();
        }
        UniqueHandle process(started.hProcess);
        UniqueHandle thread(started.hThread);
        DWORD exitCode = 0;
        if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process.Get(), &exitCode)) {
            const int error = NegatedLastError();
            return error ? error : -1;
        }
        if (exitCode == 0) {
            return 0;
        }
        // A code such as 0xC0000005 (an access violation) negated would read as success.
        return exitCode > 0x7FFFFFFEu ? -1 : -static_cast<int>(exitCode);
    } catch (...) {
        return -static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
    }
}
