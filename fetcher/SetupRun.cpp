#include "SetupRun.h"

#include "FetcherText.h"

#include <windows.h>

bool RunSetupAndWait(const std::wstring& path, UniqueHandle held, std::wstring& error) {
    // The application name is given, so the command line's first word is never searched for.
    std::wstring commandLine = L"\"" + path + L"\" " + SetupArgument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        const DWORD code = GetLastError();
        error = L"cannot start " + path + L": " + SystemErrorText(code);
        return false;
    }
    held.Reset();
    const UniqueHandle thread(process.hThread);
    const UniqueHandle program(process.hProcess);
    WaitForSingleObject(program.Get(), INFINITE);
    return true;
}
