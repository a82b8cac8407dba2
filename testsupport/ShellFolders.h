// The shell folders of the test prefix: tests that make or delete links in them must find plain
// folders on the prefix's own drive, never a link that leads out of it (into the Linux home).
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>

// The special folder, created when missing; empty when the system has none.
inline std::wstring SpecialFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE)) {
        return std::wstring();
    }
    return path;
}

// Empty when the folder lies on drive C: and neither it nor a folder above it is a link (the system
// shows a link as a reparse point); otherwise the reason.
inline std::wstring WhyNotPlainFolderInPrefix(const std::wstring& folder) {
    if (folder.size() < 4 || _wcsnicmp(folder.c_str(), L"C:\\", 3) != 0) {
        return L"not on the prefix's drive C: " + folder;
    }
    for (size_t end = folder.find(L'\\', 3);; end = folder.find(L'\\', end + 1)) {
        const std::wstring part = folder.substr(0, end);
        const DWORD attributes = GetFileAttributesW(part.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return L"not a folder: " + part;
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            return L"a link out of the prefix: " + part;
        }
        if (end == std::wstring::npos) {
            return std::wstring();
        }
    }
}
