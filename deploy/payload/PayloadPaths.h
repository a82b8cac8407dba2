// Folders and outside programs the payload objects rely on.
#pragma once

#include <cstdint>
#include <string>

// Creates the folder and every missing folder above it; drive roots ("C:", "C:\") and
// "\\server\share" roots are never created. 0, or the first failure's negated system error.
int CreateFolders(const wchar_t* path) noexcept;

// The archiver's folder from "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\WinRAR.exe"
// under HKEY_LOCAL_MACHINE (value "Path", opened for reading only, never created). The result is
// the value's size in bytes; -1 without the key, -2 without the value or when it is longer than
// 260 bytes. With a buffer of MAX_PATH characters, it receives the value + "\winrar.exe".
int GetArchiverPath(wchar_t* path) noexcept;

// The temporary folder, ending in "\".
std::wstring SystemTempFolder();

// A number for file names that no other live object of any process uses: the process id and a
// count of this process's own, as hexadecimal text.
std::wstring NextFileNumberText();
