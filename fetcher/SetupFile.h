// The saved setup program: the bytes written, then held open so that the bytes checked are the
// bytes run.
#pragma once

#include "UniqueHandle.h"

#include <cstddef>
#include <string>

inline constexpr wchar_t SetupFileName[] = L"lumorabrower.exe";

// "<folder>/lumorabrower.exe" made absolute, the form the file is saved, checked and started by;
// false with the reason when the folder gives no usable path.
bool SetupFilePath(const std::wstring& folder, std::wstring& path, std::wstring& error);

// Removes whatever is at `path` (a link itself, not what it points to), writes the data as a new
// file and opens it again for reading with no write or delete sharing: while `held` is open nothing
// can change or replace the file. False with the reason, the file not left half written.
bool SaveSetupFile(const std::wstring& path, const char* data, std::size_t size, UniqueHandle& held,
                   std::wstring& error);
