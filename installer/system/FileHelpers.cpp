#include "FileHelpers.h"

#include "AnsiText.h"
#include "FileSearch.h"
#include "ProtectedFolder.h"

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

bool IsDots(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

bool IsFolder(const WIN32_FIND_DATAA& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsLink(const WIN32_FIND_DATAA& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Calls the function for each entry of the folder but "." and ".."; false when the folder cannot
// be searched.
template <class Visit>
bool ForEachEntry(const std::string& folder, Visit visit) {
    WIN32_FIND_DATAA found;
    FileSearch search(folder + "\\*", &found);
    if (!search.Ok()) {
        return false;
    }
    do {
        if (!IsDots(found.cFileName)) {
            visit(found, folder + "\\" + found.cFileName);
        }
    } while (search.Next(&found));
    return true;
}

bool CollectFiles(const std::string& folder, std::vector<std::string>* list) {
    return ForEachEntry(folder, [&](const WIN32_FIND_DATAA& found, const std::string& path) {
        if (!IsFolder(found)) {
            list->push_back(path);
        } else if (!IsLink(found)) {
            CollectFiles(path, list);
        }
    });
}

bool CollectFolders(const std::string& folder, std::vector<std::string>* list, bool recursive) {
    return ForEachEntry(folder, [&](const WIN32_FIND_DATAA& found, const std::string& path) {
        if (!IsFolder(found)) {
            return;
        }
        if (recursive && !IsLink(found)) {
            CollectFolders(path, list, recursive);
        }
        list->push_back(path);
    });
}

// The folder ends with a backslash.
void ForceDelete(const std::string& folder) {
    WIN32_FIND_DATAA found;
    {
        FileSearch search(folder + "*", &found);
        if (search.Ok()) {
            do {
                if (IsDots(found.cFileName)) {
                    continue;
                }
                const std::string path = folder + found.cFileName;
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (!IsFolder(found)) {
                    DeleteFileA(path.c_str());
                } else if (IsLink(found)) {
                    RemoveDirectoryA(path.c_str());
                } else {
                    ForceDelete(path + "\\");
                }
            } while (search.Next(&found));
        }
    }
    RemoveDirectoryA(folder.c_str());
}

std::string SpecialFolder(int id) {
    char path[MAX_PATH] = "";
    if (!SHGetSpecialFolderPathA(nullptr, path, id, FALSE)) {
        return {};
    }
    return path;
}

}  // namespace

std::string GetExeDir() {
    char path[MAX_PATH + 1] = "";
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH + 1);
    std::string folder(path, length <= MAX_PATH ? length : 0);
    const size_t slash = folder.find_last_of('\\');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string GetCommonDir() {
    return GetExeDir() + "\\Common";
}

bool IsExistingFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& path) {
    WIN32_FIND_DATAA found;
    return FileSearch(path, &found).Ok();
}

bool CopyFileForced(const std::string& source, const std::string& target, bool failIfExists) {
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool copied = CopyFileA(source.c_str(), target.c_str(), failIfExists) != 0;
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    return copied;
}

bool DeleteFileForced(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool deleted = DeleteFileA(path.c_str()) != 0;
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHA | SHCNF_FLUSH, path.c_str(), nullptr);
    return deleted;
}

bool RemoveFolderNotify(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool removed = RemoveDirectoryA(path.c_str()) != 0;
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA | SHCNF_FLUSH, path.c_str(), nullptr);
    return removed;
}

bool CollectFileTree(const std::string& folder, std::vector<std::string>* list) {
    if (folder.empty()) {
        return true;
    }
    if (IsProtectedFolder(std::string_view(folder))) {
        return false;
    }
    return CollectFiles(folder, list);
}

bool CollectFolderTree(const std::string& folder, std::vector<std::string>* list, bool recursive) {
    if (folder.empty()) {
        return true;
    }
    if (IsProtectedFolder(std::string_view(folder))) {
        return false;
    }
    return CollectFolders(folder, list, recursive);
}

int DeleteFolderTree(const std::string& folder) {
    if (IsProtectedFolder(std::string_view(folder))) {
        return 0;
    }
    std::vector<std::string> files;
    CollectFileTree(folder, &files);
    for (const std::string& file : files) {
        DeleteFileForced(file);
    }
    std::vector<std::string> folders;
    CollectFolderTree(folder, &folders, true);
    for (const std::string& inner : folders) {
        RemoveFolderNotify(inner);
    }
    RemoveFolderNotify(folder);
    return 1;
}

void ForceDeleteFolderTree(const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    const std::string withSeparator = folder.back() == '\\' ? folder : folder + "\\";
    // Checked as it will be used: a bare "C:" becomes the drive's root.
    if (IsProtectedFolder(std::string_view(withSeparator))) {
        return;
    }
    ForceDelete(withSeparator);
}

void DeleteShortcut(int specialFolderId, const std::string& name) {
    std::string folder = SpecialFolder(specialFolderId);
    if (folder.empty()) {
        return;
    }
    if (specialFolderId == CSIDL_APPDATA) {
        folder += "\\Microsoft\\Internet Explorer\\Quick Launch";
    }
    const std::string path = folder + "\\" + name + ".lnk";
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHA | SHCNF_FLUSH, path.c_str(), nullptr);
}

bool IsProtectedInstallFolder(const std::string& target) {
    if (target.size() <= 3 || IsProtectedFolder(std::string_view(target))) {
        return true;
    }
    const std::wstring normal = NormalFolderPath(WideFromAnsi(target));
    static const int ids[] = {CSIDL_DESKTOP,       CSIDL_PROGRAMS,
                              CSIDL_STARTUP,       CSIDL_DESKTOPDIRECTORY,
                              CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
                              CSIDL_APPDATA};
    for (int id : ids) {
        const std::string special = SpecialFolder(id);
        if (!special.empty() && EqualNoCase(NormalFolderPath(WideFromAnsi(special)), normal)) {
            return true;
        }
    }
    return false;
}

bool HoldsFolder(const std::string& folder, const std::string& other) {
    if (folder.empty() || other.empty()) {
        return false;
    }
    const std::wstring outer = NormalFolderPath(WideFromAnsi(folder));
    const std::wstring inner = NormalFolderPath(WideFromAnsi(other));
    return !outer.empty() && !inner.empty() && IsSameOrAncestorFolder(outer, inner);
}

bool IsSinglePathComponent(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() >= MAX_PATH) {
        return false;
    }
    // Checked on the UTF-16 form: a trail byte of a double-byte character can be the byte of "\\".
    const std::wstring wide = WideFromAnsi(name);
    if (wide.empty()) {
        return false;
    }
    for (const wchar_t c : wide) {
        if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c)) {
            return false;
        }
    }
    // A name made only of dots and blanks is the folder itself or its parent to the system.
    if (wide.find_first_not_of(L". ") == std::wstring::npos) {
        return false;
    }
    std::wstring stem = wide.substr(0, wide.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    for (wchar_t& c : stem) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : devices) {
        if (stem == device) {
            return false;
        }
    }
    return !(stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
             stem[3] >= L'0' && stem[3] <= L'9');
}
