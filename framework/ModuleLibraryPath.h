// Where the container finds a module library: folders made absolute, `dll` values kept inside
// their folder, and the load itself with a search limited to the library's folder and the system.
#pragma once

#include "ModuleLibrary.h"

#include <string>

// The folder of a configuration file, absolute and ending in "\": the full path up to and including
// its last "\". Empty when the path cannot be made absolute.
std::wstring ConfigFolderOf(const wchar_t* path);

// The folder of the host program, ending in "\"; the base of configurations given as text.
std::wstring HostProgramFolder();

// True for a folder that starts with a drive ("C:\") or is a UNC path ("\\server\share").
bool IsAbsoluteFolder(const std::wstring& folder);

// True when a `dll` value names a file inside the folder it is taken relative to: no drive or
// stream colon, no leading "\" or "/" (so no UNC path), no level that climbs out ("..").
bool IsInsideFolderName(const std::wstring& dll);

// folder (absolute, a "\" added when missing) + dll, with ".dll" appended when the result is
// shorter than 4 characters or does not end in ".dll" in any case.
std::wstring LibraryPath(const std::wstring& folder, const std::wstring& dll);

// Loads the library at an absolute path. Its own imports are searched in its folder and the system
// folder only, where the system offers that; older systems search the library's folder first.
// On failure the library is empty and GetLastError tells why.
ModuleLibrary LoadModuleLibrary(const std::wstring& path);
