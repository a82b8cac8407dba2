// The per-user application-data folder and the framework's own folder inside it.
#pragma once

#include <string>

// Name of the framework's data folder under the application-data folder.
constexpr const wchar_t* UserDataFolderName = L"QuorvelYbPortal";

// The per-user application-data folder (CSIDL_APPDATA) without a trailing "\"; empty when the
// shell cannot give it.
std::wstring AppDataFolder();

// The application-data folder + "\QuorvelYbPortal" + (when subPath is non-empty) "\" + subPath,
// every missing level created. A level that cannot be created stops the creation; the path is
// returned anyway. Empty when the application-data folder is not available.
std::wstring UserDataFolder(const wchar_t* subPath);

// True when a folder text from configuration, taken relative to the application-data folder, stays
// inside it: no ".." level (nor one the file system would read as ".."), no drive or stream colon,
// no UNC or device start. Both "\" and "/" separate levels.
bool StaysInsideAppData(const std::wstring& folder);
