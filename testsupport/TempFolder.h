// Folders and files of a test's own: a folder under the temporary folder that goes with everything
// in it, and the readers and writers tests use on the files there.
#pragma once

#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

// A name no other test, test run or earlier run uses.
inline std::wstring UniqueName(const wchar_t* stem) {
    static std::atomic<unsigned> counter{0};
    return std::wstring(stem) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++counter);
}

inline bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes a folder and everything in it, read-only entries included; true when it is gone.
inline bool RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
    return !Exists(folder);
}

// The names in a folder, sorted.
inline std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// The whole file, or an empty text when it cannot be opened. Opened the way a viewer would, so it
// can be read while the code under test still writes it.
inline std::string ReadBytes(const std::wstring& path) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    if (!file) {
        return bytes;
    }
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    return bytes;
}

// Writes the bytes as the whole file. A failure fails the test; the result is for callers that
// cannot go on without the file.
inline bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        ADD_FAILURE() << "cannot create " << testing::PrintToString(path) << ", error " << error;
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        const DWORD error = GetLastError();
        ADD_FAILURE() << "cannot write " << testing::PrintToString(path) << ", error " << error;
        return false;
    }
    EXPECT_EQ(written, bytes.size()) << testing::PrintToString(path);
    return written == bytes.size();
}

// A folder of the test's own under the temporary folder, removed with everything in it when the
// test is done.
class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1];
        const std::wstring temp(base, GetTempPathW(MAX_PATH + 1, base));
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring candidate = temp + UniqueName(L"test");
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                path_ = candidate;
                return;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
        const DWORD error = GetLastError();
        ADD_FAILURE() << "cannot create a test folder, error " << error;
    }
    ~TempFolder() { Remove(); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing "\".
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }
    // What the folder holds, so a test can see that nothing was left behind.
    std::vector<std::wstring> Names() const { return NamesIn(path_); }

    // Removes the folder now; false when something in it is still open.
    bool Remove() {
        if (path_.empty() || RemoveTree(path_)) {
            path_.clear();
            return true;
        }
        return false;
    }

private:
    std::wstring path_;
};

// A folder of the test's own made the current folder for the test's life, for code that writes
// beside the current folder; it must be left with no file open in it.
class CurrentTempFolder : public TempFolder {
public:
    CurrentTempFolder() {
        wchar_t current[MAX_PATH];
        previous_.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
        SetCurrentDirectoryW(Path().c_str());
    }
    ~CurrentTempFolder() {
        SetCurrentDirectoryW(previous_.c_str());
        EXPECT_TRUE(Remove()) << "the test left a file open";
    }

private:
    std::wstring previous_;
};
