#include "ProtectedFolder.h"

#include <windows.h>

#include <shlobj.h>
#include <userenv.h>

#include <vector>

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Drive roots ("C:"), share roots ("\\server\share") and the bare "\\server" part, in normal form.
bool IsRoot(const std::wstring& path) {
    if (path.size() <= 3 && path.size() >= 2 && path[1] == L':') {
        return true;
    }
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) {
        return false;
    }
    int parts = 0;
    bool inPart = false;
    for (size_t i = 2; i < path.size(); ++i) {
        if (IsSeparator(path[i])) {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            ++parts;
        }
    }
    return parts <= 2;
}

// Every folder the shell names (each CSIDL value that resolves to a folder of the file system,
// the user's and the common ones alike).
std::vector<std::wstring> SystemAndUserFolders() {
    constexpr int LastFolderId = 0x3F;
    std::vector<std::wstring> folders;
    wchar_t path[MAX_PATH];
    for (int id = 0; id <= LastFolderId; ++id) {
        path[0] = L'\0';
        if (SHGetFolderPathW(nullptr, id | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT,
                             path) == S_OK &&
            path[0] != L'\0') {
            folders.push_back(path);
        }
    }
    const DWORD tempLength = GetTempPathW(MAX_PATH, path);
    if (tempLength > 0 && tempLength < MAX_PATH) {
        folders.push_back(path);
    }
    DWORD profilesLength = MAX_PATH;
    if (GetProfilesDirectoryW(path, &profilesLength)) {
        folders.push_back(path);
    }
    return folders;
}

}  // namespace

std::wstring NormalFolderPath(std::wstring_view path) {
    std::wstring raw(path);
    if (raw.empty()) {
        return {};
    }
    const DWORD fullLength = GetFullPathNameW(raw.c_str(), 0, nullptr, nullptr);
    if (fullLength == 0) {
        return {};
    }
    std::wstring full(fullLength, L'\0');
    full.resize(GetFullPathNameW(raw.c_str(), fullLength, full.data(), nullptr));
    if (full.empty()) {
        return {};
    }
    const DWORD longLength = GetLongPathNameW(full.c_str(), nullptr, 0);
    if (longLength > 0) {
        std::wstring longPath(longLength, L'\0');
        const DWORD written = GetLongPathNameW(full.c_str(), longPath.data(), longLength);
        if (written > 0 && written < longLength) {
            longPath.resize(written);
            full = longPath;
        }
    }
    if (full.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        full.erase(2, 6);
    } else if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) {
        full.erase(0, 4);
    }
    while (full.size() > 1 && IsSeparator(full.back())) {
        full.pop_back();
    }
    if (full.size() == 2 && full[1] == L':') {
        full += L'\\';
    }
    return full;
}

bool IsSameOrAncestorFolder(const std::wstring& folder, const std::wstring& other) {
    if (folder.empty() || other.size() < folder.size()) {
        return false;
    }
    if (!EqualNoCase(std::wstring_view(other).substr(0, folder.size()), folder)) {
        return false;
    }
    return other.size() == folder.size() || IsSeparator(other[folder.size()]) ||
           IsSeparator(folder.back());
}

bool IsProtectedFolder(std::wstring_view path) {
    return ProtectedFolders().Holds(path);
}

std::wstring WindowsFolder() {
    wchar_t path[MAX_PATH] = L"";
    const UINT length = GetWindowsDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return NormalFolderPath(path);
}

std::wstring TemporaryFolder() {
    wchar_t path[MAX_PATH + 1] = L"";
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return NormalFolderPath(path);
}

bool ProtectedFolders::Holds(std::wstring_view path) const {
    if (path.size() <= 3) {
        return true;
    }
    const std::wstring folder = NormalFolderPath(path);
    if (folder.size() <= 3 || IsRoot(folder)) {
        return true;
    }
    if (!known_) {
        for (const std::wstring& system : SystemAndUserFolders()) {
            folders_.push_back(NormalFolderPath(system));
        }
        windows_ = WindowsFolder();
        temporary_ = TemporaryFolder();
        known_ = true;
    }
    for (const std::wstring& system : folders_) {
        if (IsSameOrAncestorFolder(folder, system)) {
            return true;
        }
    }
    // Everything inside the Windows folder is the system's, except the temporary folder's
    // contents where the temporary folder lies there.
    return IsSameOrAncestorFolder(windows_, folder) && !IsSameOrAncestorFolder(temporary_, folder);
}

bool IsProtectedFolder(std::string_view ansiPath) {
    if (ansiPath.empty()) {
        return true;
    }
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansiPath.data(),
                                           static_cast<int>(ansiPath.size()), nullptr, 0);
    if (length <= 0) {
        return true;
    }
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansiPath.data(),
                        static_cast<int>(ansiPath.size()), wide.data(), length);
    return IsProtectedFolder(std::wstring_view(wide));
}
