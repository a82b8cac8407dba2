#include "CollectFiles.h"

#include <windows.h>

namespace {

struct FindCloser {
    HANDLE search;
    ~FindCloser() { FindClose(search); }
};

}  // namespace

bool IsDotEntry(const wchar_t* name) noexcept {
    return name && name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

int CollectFiles(const std::wstring& folder, std::vector<std::wstring>& files) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*.*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindCloser closer{search};
        do {
            if (IsDotEntry(found.cFileName)) {
                continue;
            }
            const std::wstring path = folder + L"\\" + found.cFileName;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                CollectFiles(path, files);
            } else {
                files.push_back(path);
            }
        } while (FindNextFileW(search, &found));
    }
    return static_cast<int>(files.size());
}
