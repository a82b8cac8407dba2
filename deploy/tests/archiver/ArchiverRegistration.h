// The test archiver made known to Deploy for one test: both programs copied into a folder of the
// test's own and that folder written under the archiver's App Paths key, which goes again with the
// registration. Tests that touch the key run under the ctest resource lock ARCHIVER_KEY_LOCK.
#pragma once

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

inline const wchar_t* ArchiverAppPathsKey() {
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WinRAR.exe";
}

inline bool ArchiverKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ArchiverAppPathsKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The folder the build put the two programs in, as a Windows path.
inline std::wstring ArchiverBuildFolder() {
    const std::string built = ARCHIVER_STANDIN_BIN;
    std::wstring folder(built.begin(), built.end());
    for (auto& c : folder) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return folder[0] == L'\\' ? L"Z:" + folder : folder;
}

class ArchiverRegistration {
public:
    ArchiverRegistration() {
        EXPECT_FALSE(ArchiverKeyExists()) << "the archiver's App Paths key is left from elsewhere";
        for (const wchar_t* name : {L"winrar.exe", L"Default.SFX"}) {
            const std::wstring from = ArchiverBuildFolder() + L"\\" + name;
            EXPECT_TRUE(CopyFileW(from.c_str(), (folder_ / name).c_str(), TRUE))
                << "cannot copy " << testing::PrintToString(from) << ", error " << GetLastError();
        }
        HKEY key = nullptr;
        LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, ArchiverAppPathsKey(), 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr);
        EXPECT_EQ(status, ERROR_SUCCESS) << "cannot create the App Paths key";
        if (status == ERROR_SUCCESS) {
            const std::wstring& path = folder_.Path();
            status = RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                    static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
            EXPECT_EQ(status, ERROR_SUCCESS);
            RegCloseKey(key);
        }
    }
    ~ArchiverRegistration() {
        EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, ArchiverAppPathsKey()), ERROR_SUCCESS);
    }
    ArchiverRegistration(const ArchiverRegistration&) = delete;
    ArchiverRegistration& operator=(const ArchiverRegistration&) = delete;

    // The folder the key names, holding winrar.exe and Default.SFX.
    const TempFolder& Folder() const { return folder_; }
    std::wstring Program() const { return folder_ / L"winrar.exe"; }

private:
    TempFolder folder_;
};
