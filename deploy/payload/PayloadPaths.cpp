#include "PayloadPaths.h"

#include "FileRoutines.h"
#include "FileSystemSeam.h"

#include <windows.h>

#include <atomic>
#include <cwchar>

namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = FsGetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Characters of the path's root that are never created: "C:", "C:\", "\\server\share\".
size_t RootLength(const std::wstring& path)
{
    if (path.size() >= 2 && path[1] == L':') {
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t at = 2;
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !IsSeparator(path[at])) {
                ++at;
            }
            if (at < path.size()) {
                ++at;
            }
        }
        return at;
    }
    return IsSeparator(path[0]) ? 1 : 0;
}

int CreateOneFolder(const std::wstring& folder)
{
    if (folder.empty() || IsFolder(folder)) {
        return 0;
    }
    if (FsCreateDirectoryW(folder.c_str()) || IsFolder(folder)) {
        return 0;
    }
    return NegatedLastError();
}

} // namespace

int CreateFolders(const wchar_t* path) noexcept
{
    try {
        const std::wstring full = path ? path : L"";
        if (full.empty()) {
            return 0;
        }
        for (size_t at = RootLength(full); at < full.size(); ++at) {
            if (IsSeparator(full[at])) {
                const int result = CreateOneFolder(full.substr(0, at));
                if (result != 0) {
                    return result;
                }
            }
        }
        return RootLength(full) < full.size() ? CreateOneFolder(full) : 0;
    } catch (...) {
        return -ERROR_NOT_ENOUGH_MEMORY;
    }
}

int GetArchiverPath(wchar_t* path) noexcept
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WinRAR.exe", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        return -1;
    }
    // 260 bytes at most, and room for a terminator the value may lack.
    wchar_t value[131] = {};
    DWORD size = 260;
    DWORD type = 0;
    const LONG status = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
        return -2;
    }
    if (path) {
        value[size / sizeof(wchar_t)] = L'\0';
        path[0] = L'\0';
        if (std::wcslen(value) + std::wcslen(L"\\winrar.exe") <= MAX_PATH - 1) {
            std::wcscpy(path, value);
            std::wcscat(path, L"\\winrar.exe");
        }
    }
    return static_cast<int>(size);
}

std::wstring SystemTempFolder()
{
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::wstring result(folder, length <= MAX_PATH ? length : 0);
    if (!result.empty() && result.back() != L'\\') {
        result += L'\\';
    }
    return result;
}

std::wstring NextFileNumberText()
{
    static std::atomic<uint32_t> counter{0};
    wchar_t text[32];
    std::swprintf(text, 32, L"%lx%08lx", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(++counter));
    return text;
}
