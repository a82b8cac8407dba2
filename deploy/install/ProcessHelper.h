// Ending the processes that use a package's files before they are replaced: programs running from
// the install folder and the help viewer showing the package's help file.
#pragma once

#include "FileTree.h"

#include <windows.h>

#include <string>

class ProcessHelper {
public:
    // For an ".exe" every process that has the file loaded; for a ".chm" every help viewer
    // "hh.exe" whose command line names the file. Never the calling process; nothing else.
    void EndFileProcesses(const std::wstring& path);
};

// True when one of the process's modules has a full path containing the path (any letter case).
bool ProcessHasModule(DWORD processId, const std::wstring& path);

// The process's command line into the buffer (capacity in characters, with its terminator); false
// when it cannot be read or does not fit.
bool ReadProcessCommandLine(DWORD processId, wchar_t* buffer, size_t capacity);

// EndFileProcesses for every listed file, from the last to the first.
void StopFileProcesses(const FileList& list);
