// CreateProcessW for the programs that tests start. Now and then, on a loaded machine, Wine fails
// the start of a program that is there with ERROR_INTERNAL_ERROR: the new process ended before it
// was set up, having run none of the program. That one failure is started again once, with a line
// on standard error saying so; any other failure, or the same one twice, is the caller's to report.
// No gtest here: test support libraries without it use this too.
#pragma once

#include <windows.h>

#include <cstdio>

inline BOOL StartTestProcess(const wchar_t* application, wchar_t* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                             SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD flags,
                             void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                             PROCESS_INFORMATION* process) {
    if (CreateProcessW(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                       environment, directory, startup, process)) {
        return TRUE;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR) {
        return FALSE;
    }
    std::fprintf(stderr, "StartTestProcess: Wine failed a start with error 1359 (the new process ended before "
                         "it was set up); starting it once more\n");
    std::fflush(stderr);
    return CreateProcessW(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                          environment, directory, startup, process);
}
