// What the end-to-end tests share. Each test program runs in a Wine prefix of its own (made by
// tools/own-prefix.sh), so the machine-wide names of the suite (the SetupInfo key, the program-files
// folder, the uninstall entries) are the test's alone; each test still removes what it made.
#pragma once

#include "CountedRef.h"
#include "IModContainer.h"
#include "IModule.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "InstalledFiles.h"
#include "ProgramFolder.h"
#include "StandInRecord.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

extern "C" __declspec(dllimport) IModContainer* CreateModContainer() noexcept;

// The special folder as it is (not created); empty when the system has none.
inline std::wstring ShellFolderPath(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE);
    return path;
}

inline std::wstring ProgramFilesFolder() {
    return ShellFolderPath(CSIDL_PROGRAM_FILES);
}

// False when no window can be made (no display): window tests report themselves skipped.
inline bool HasDisplay() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!probe) {
        return false;
    }
    DestroyWindow(probe);
    return true;
}

// What a stand-in answers (see StandInRecord.h), set by the test.
inline void SetStandInNumber(const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, StandInKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Copies a folder tree; false (and a failure) when something could not be copied.
inline bool CopyTree(const std::wstring& from, const std::wstring& to) {
    CreateDirectoryW(to.c_str(), nullptr);
    bool copied = true;
    for (const std::wstring& name : NamesIn(from)) {
        const std::wstring source = from + L"\\" + name;
        const std::wstring target = to + L"\\" + name;
        if (GetFileAttributesW(source.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            copied = CopyTree(source, target) && copied;
        } else if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
            ADD_FAILURE() << "cannot copy " << testing::PrintToString(source) << ", error " << GetLastError();
            copied = false;
        }
    }
    return copied;
}

// A package's installed record as a client program reads it: through a copy of a setup folder's
// deploy.xml with Deploy.dll beside it, in a folder of the test's own (the Installer deletes its
// setup folder at the end of a run).
struct InstalledRecord {
    bool installed = false;
    std::wstring folder;
    int32_t version = 0;
    // The files the record lists as installed, relative to its folder in the stored lower case;
    // listsFiles is false for a record without the list.
    bool listsFiles = false;
    std::vector<std::wstring> files;
};

class RecordReader {
public:
    // deployXml: the configuration file to copy; deployDll: the Deploy.dll that goes beside it.
    RecordReader(const std::wstring& deployXml, const std::wstring& deployDll) {
        EXPECT_TRUE(CopyFileW(deployXml.c_str(), (folder_ / L"deploy.xml").c_str(), FALSE))
            << testing::PrintToString(deployXml);
        EXPECT_TRUE(CopyFileW(deployDll.c_str(), (folder_ / L"Deploy.dll").c_str(), FALSE))
            << testing::PrintToString(deployDll);
    }

    InstalledRecord Read(const std::wstring& package) const {
        InstalledRecord record;
        IModContainer* container = CreateModContainer();
        if (!container) {
            ADD_FAILURE() << "no module container";
            return record;
        }
        if (container->LoadConfigFile((folder_ / L"deploy.xml").c_str()) >= 0) {
            CountedRef<IModule> module(container->GetModule(PkgFactoryInterfaceId));
            auto* factory = static_cast<IPkgFactory*>(module.Get());
            CountedRef<IPkgInfo> info(factory ? factory->OpenPkg(package.c_str(), true) : nullptr);
            const wchar_t* folder = info ? info->GetInstallDir() : nullptr;
            if (folder) {
                record.installed = true;
                record.folder = folder;
                record.version = info->GetVersion();
                OwnedPaths listed(folder);
                record.listsFiles = ReadInstalledFiles(info.Get(), listed);
                record.files = listed.Files();
            }
        } else {
            ADD_FAILURE() << "the copied deploy.xml does not load";
        }
        container->Shutdown();
        return record;
    }

private:
    TempFolder folder_;
};
