#include "ModuleLibraryPath.h"

#include "UserDataFolder.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace {

// LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32, named here for older headers.
constexpr DWORD SearchLibraryFolderAndSystem = 0x00000100 | 0x00000800;

// The search flags came with AddDllDirectory; a system without it refuses them.
bool SystemHasSearchFlags() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
}

bool EndsWithDll(const std::wstring& path) {
    if (path.size() < 4) {
        return false;
    }
    const wchar_t* tail = path.c_str() + path.size() - 4;
    return tail[0] == L'.' && std::towlower(tail[1]) == L'd' && std::towlower(tail[2]) == L'l' &&
           std::towlower(tail[3]) == L'l';
}

}  // namespace

std::wstring ConfigFolderOf(const wchar_t* path) {
    if (!path || !*path) {
        return std::wstring();
    }
    const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0) {
        return std::wstring();
    }
    std::vector<wchar_t> full(needed + 1);
    const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return std::wstring();
    }
    std::wstring folder(full.data(), length);
    const size_t slash = folder.find_last_of(L'\\');
    if (slash == std::wstring::npos) {
        return std::wstring();
    }
    folder.erase(slash + 1);
    return IsAbsoluteFolder(folder) ? folder : std::wstring();
}

std::wstring HostProgramFolder() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::wstring();
        }
        if (length < path.size()) {
            std::wstring folder(path.data(), length);
            folder.erase(folder.find_last_of(L'\\') + 1);
            return folder;
        }
        if (path.size() >= 32768) {
            return std::wstring();
        }
        path.resize(path.size() * 2);
    }
}

bool IsAbsoluteFolder(const std::wstring& folder) {
    if (folder.size() >= 3 && std::iswalpha(folder[0]) && folder[1] == L':' &&
        (folder[2] == L'\\' || folder[2] == L'/')) {
        return true;
    }
    return folder.size() >= 3 && folder[0] == L'\\' && folder[1] == L'\\' && folder[2] != L'\\';
}

bool IsInsideFolderName(const std::wstring& dll) {
    if (!dll.empty() && (dll[0] == L'\\' || dll[0] == L'/')) {
        return false;
    }
    // The same rule as a log folder below the application-data folder: no colon, no UNC start,
    // no level that the file system reads as "..".
    return StaysInsideAppData(dll);
}

std::wstring LibraryPath(const std::wstring& folder, const std::wstring& dll) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') {
        path += L'\\';
    }
    path += dll;
    if (!EndsWithDll(path)) {
        path += L".dll";
    }
    return path;
}

ModuleLibrary LoadModuleLibrary(const std::wstring& path) {
    static const bool searchFlags = SystemHasSearchFlags();
    const DWORD flags = searchFlags ? SearchLibraryFolderAndSystem : LOAD_WITH_ALTERED_SEARCH_PATH;
    return ModuleLibrary(LoadLibraryExW(path.c_str(), nullptr, flags));
}
