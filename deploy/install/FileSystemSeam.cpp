/*
 * Numbers the wrapped Win32 file calls with one counter, so that a chosen call can be made to fail
 * without reaching the system. Each wrapper first asks Pass(), and on false it returns the failure
 * value of its own API with the last error already set. Counter and armed number are process-wide
 * atomics shared by all threads. With the armed number at its starting value 0 nothing fails,
 * because the first call gets number 1.
 */
#include "FileSystemSeam.h"

#include <atomic>

namespace {

std::atomic<long> callCount{0};
std::atomic<long> failingCall{0};

}  // namespace

namespace FileSystemSeam {

void FailCall(long number) noexcept {
    failingCall = number;
}

long CallCount() noexcept {
    return callCount;
}

void ResetCount() noexcept {
    // Leaves the armed number as it is. After FailCall(3) and ResetCount() the next calls are
    // numbered 1, 2 and 3; the third fails and the fourth goes through again.
    callCount = 0;
}

bool Pass() noexcept {
    // The incremented value is kept in a local, so two threads calling at once get different
    // numbers and one armed number fails one call.
    const long number = ++callCount;
    if (number != failingCall.load()) {
        return true;
    }
    SetLastError(ERROR_WRITE_FAULT);
    return false;
}

}  // namespace FileSystemSeam

using FileSystemSeam::Pass;

HANDLE FsCreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) noexcept {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and not as null, so a refused call has
    // to look the same.
    return Pass() ? CreateFileW(path, access, share, nullptr, disposition, flags, nullptr)
                  : INVALID_HANDLE_VALUE;
}

HANDLE FsCreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) noexcept {
    return Pass() ? CreateFileA(path, access, share, nullptr, disposition, flags, nullptr)
                  : INVALID_HANDLE_VALUE;
}

BOOL FsReadFile(HANDLE file, void* bytes, DWORD count, DWORD* read) noexcept {
    // A refused call ends the && before ReadFile runs, so *read keeps what the caller put there.
    return Pass() && ReadFile(file, bytes, count, read, nullptr);
}

BOOL FsWriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written) noexcept {
    return Pass() && WriteFile(file, bytes, count, written, nullptr);
}

BOOL FsSetEndOfFile(HANDLE file) noexcept {
    return Pass() && SetEndOfFile(file);
}

BOOL FsSetFileTime(HANDLE file, const FILETIME* written) noexcept {
    // The two null pointers leave the creation and last-access times alone; only the last-write
    // time is set.
    return Pass() && SetFileTime(file, nullptr, nullptr, written);
}

DWORD FsGetFileAttributesW(const wchar_t* path) noexcept {
    return Pass() ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
}

BOOL FsSetFileAttributesW(const wchar_t* path, DWORD attributes) noexcept {
    return Pass() && SetFileAttributesW(path, attributes);
}

BOOL FsCreateDirectoryW(const wchar_t* path) noexcept {
    return Pass() && CreateDirectoryW(path, nullptr);
}

BOOL FsRemoveDirectoryW(const wchar_t* path) noexcept {
    return Pass() && RemoveDirectoryW(path);
}

BOOL FsDeleteFileW(const wchar_t* path) noexcept {
    return Pass() && DeleteFileW(path);
}

BOOL FsCopyFileW(const wchar_t* source, const wchar_t* target, BOOL failIfExists) noexcept {
    return Pass() && CopyFileW(source, target, failIfExists);
}

HANDLE FsFindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found) noexcept {
    return Pass() ? FindFirstFileW(pattern, found) : INVALID_HANDLE_VALUE;
}

BOOL FsFindNextFileW(HANDLE search, WIN32_FIND_DATAW* found) noexcept {
    return Pass() && FindNextFileW(search, found);
}
