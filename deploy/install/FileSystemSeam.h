// Every file-system call of an install (listing, copying, deleting, extracting, digesting) goes
// through these wrappers. They call the system; a test that links Deploy's code statically can
// make the k-th call fail, to show that an install interrupted anywhere leaves either the old
// version or the new one. Deploy.dll exports nothing of it.
#pragma once

#include <windows.h>

namespace FileSystemSeam {

// Counting starts at 0 and the counter grows by one per call; the call whose number equals the
// armed one fails with ERROR_WRITE_FAULT (0: nothing fails).
void FailCall(long number) noexcept;
long CallCount() noexcept;
void ResetCount() noexcept;

// False when this call is the one to fail; the last error is then set.
bool Pass() noexcept;

}  // namespace FileSystemSeam

HANDLE FsCreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) noexcept;
HANDLE FsCreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) noexcept;
BOOL FsReadFile(HANDLE file, void* bytes, DWORD count, DWORD* read) noexcept;
BOOL FsWriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written) noexcept;
BOOL FsSetEndOfFile(HANDLE file) noexcept;
BOOL FsSetFileTime(HANDLE file, const FILETIME* written) noexcept;
DWORD FsGetFileAttributesW(const wchar_t* path) noexcept;
BOOL FsSetFileAttributesW(const wchar_t* path, DWORD attributes) noexcept;
BOOL FsCreateDirectoryW(const wchar_t* path) noexcept;
BOOL FsRemoveDirectoryW(const wchar_t* path) noexcept;
BOOL FsDeleteFileW(const wchar_t* path) noexcept;
BOOL FsCopyFileW(const wchar_t* source, const wchar_t* target, BOOL failIfExists) noexcept;
HANDLE FsFindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found) noexcept;
BOOL FsFindNextFileW(HANDLE search, WIN32_FIND_DATAW* found) noexcept;
