#include "UserDataFolder.h"

#include "ModuleLibrary.h"

#include <windows.h>

namespace {

constexpr int AppDataCsidl = 26;  // CSIDL_APPDATA
constexpr DWORD FolderPathCurrent = 0;  // SHGFP_TYPE_CURRENT

using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

// Only separators and dots-and-spaces levels matter: Windows drops trailing dots and spaces from a
// level, so "..." and ".. " climb just as ".." does.
bool ClimbsUp(const std::wstring& level) {
    if (level.find(L"..") == std::wstring::npos) {
        return false;
    }
    return level.find_first_not_of(L". ") == std::wstring::npos;
}

}  // namespace

std::wstring AppDataFolder() {
    // Loaded by name so that a program that never logs to the user's folder never loads the shell.
    ModuleLibrary shell(LoadLibraryW(L"shell32.dll"));
    if (!shell) {
        return std::wstring();
    }
    const auto getFolderPath =
        reinterpret_cast<GetFolderPath>(reinterpret_cast<void*>(GetProcAddress(shell.Get(), "SHGetFolderPathW")));
    if (!getFolderPath) {
        return std::wstring();
    }
    wchar_t path[MAX_PATH] = {};
    if (FAILED(getFolderPath(nullptr, AppDataCsidl, nullptr, FolderPathCurrent, path))) {
        return std::wstring();
    }
    path[MAX_PATH - 1] = L'\0';
    std::wstring folder(path);
    while (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    return folder;
}

std::wstring UserDataFolder(const wchar_t* subPath) {
    std::wstring path = AppDataFolder();
    if (path.empty()) {
        return path;
    }
    path += L'\\';
    path += UserDataFolderName;
    if (subPath && *subPath) {
        if (*subPath != L'\\') {
            path += L'\\';
        }
        path += subPath;
    }
    // From the fourth character on: "C:\" itself is never created.
    for (size_t at = path.find(L'\\', 3);; at = path.find(L'\\', at + 1)) {
        const std::wstring level = at == std::wstring::npos ? path : path.substr(0, at);
        if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
        if (at == std::wstring::npos) {
            break;
        }
    }
    return path;
}

bool StaysInsideAppData(const std::wstring& folder) {
    if (folder.find_first_of(L":?*") != std::wstring::npos) {
        return false;
    }
    if (folder.size() >= 2 && (folder[0] == L'\\' || folder[0] == L'/') &&
        (folder[1] == L'\\' || folder[1] == L'/')) {
        return false;
    }
    size_t start = 0;
    while (start <= folder.size()) {
        const size_t end = folder.find_first_of(L"\\/", start);
        const size_t stop = end == std::wstring::npos ? folder.size() : end;
        if (ClimbsUp(folder.substr(start, stop - start))) {
            return false;
        }
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}
