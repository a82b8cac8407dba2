#include "SetupFile.h"

#include "FetcherText.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t WriteChunk = std::size_t(1) << 24;

std::wstring LastError(const wchar_t* what, const std::wstring& path) {
    const DWORD error = GetLastError();
    return std::wstring(what) + L" " + path + L": " + SystemErrorText(error);
}

bool RemoveExisting(const std::wstring& path, std::wstring& error) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;  // nothing there, or the folder is missing: creating tells which
    }
    // A folder entry (a real empty folder, or a folder link or junction) goes with
    // RemoveDirectory, which does not follow it; a file or file link with DeleteFile.
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                                 : DeleteFileW(path.c_str());
    if (!removed) {
        error = LastError(L"cannot remove the old", path);
        return false;
    }
    return true;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION b;
    return GetFileInformationByHandle(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool SetupFilePath(const std::wstring& folder, std::wstring& path, std::wstring& error) {
    const std::wstring given = folder + L"/" + SetupFileName;
    const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::vector<wchar_t> full(needed ? needed : 1);
    const DWORD length = needed ? GetFullPathNameW(given.c_str(), needed, full.data(), nullptr) : 0;
    if (!length || length >= needed) {
        error = LastError(L"cannot make a path of", given);
        return false;
    }
    path.assign(full.data(), length);
    return true;
}

bool SaveSetupFile(const std::wstring& path, const char* data, std::size_t size, UniqueHandle& held,
                   std::wstring& error) {
    held.Reset();
    if (!RemoveExisting(path, error)) {
        return false;
    }
    // CREATE_NEW: should something appear at the path again, it is not written through.
    UniqueHandle written(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!written) {
        error = LastError(L"cannot create", path);
        return false;
    }
    auto discard = [&](const wchar_t* what) {
        error = LastError(what, path);
        written.Reset();
        DeleteFileW(path.c_str());
        return false;
    };
    for (std::size_t done = 0; done < size;) {
        const DWORD chunk = static_cast<DWORD>(std::min(size - done, WriteChunk));
        DWORD count = 0;
        if (!WriteFile(written.Get(), data + done, chunk, &count, nullptr) || count != chunk) {
            return discard(L"cannot write");
        }
        done += chunk;
    }
    BY_HANDLE_FILE_INFORMATION made;
    if (!GetFileInformationByHandle(written.Get(), &made)) {
        return discard(L"cannot read back");
    }
    if (!written.Close()) {
        return discard(L"cannot close");
    }
    // Reopened read-only (the system starts no program that someone holds open for writing), and
    // it must be the file just written, not one put at the path in between.
    UniqueHandle reopened(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!reopened) {
        error = LastError(L"cannot reopen", path);
        return false;
    }
    if (!SameFile(made, reopened.Get())) {
        error = L"cannot reopen " + path + L": another file was put in its place";
        return false;
    }
    held = std::move(reopened);
    return true;
}
