// The test program's own folder: the libraries a test loads are built or copied beside it.
#pragma once

#include <windows.h>

#include <string>

// The folder, with its trailing "\".
inline std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    std::wstring folder(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    folder.erase(folder.find_last_of(L'\\') + 1);
    return folder;
}

inline std::wstring BesideThisProgram(const wchar_t* name) {
    return ProgramFolder() + name;
}
