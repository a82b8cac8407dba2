// The demo setup folders on a test machine: where the build made them, where the demo product
// installs, what is below a folder, and the removal of everything a demo install leaves behind.
#pragma once

#include "EndToEnd.h"
#include "InstallerRun.h"

#include <cstdlib>
#include <cwchar>
#include <map>
#include <memory>

// The folder the build made the demo in (INSTALLER_DEMO_DIR, a Unix path: drive Z: under Wine).
inline std::wstring DemoFolder() {
    const char* unix = std::getenv("INSTALLER_DEMO_DIR");
    std::wstring path = L"Z:" + WideFromAnsi(unix ? unix : "");
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

inline std::wstring Demo(const std::wstring& rest) {
    return DemoFolder() + L"\\" + rest;
}

// The demo product's install folder.
inline std::wstring Target() {
    return ProgramFilesFolder() + L"\\HalvoClient";
}

inline constexpr char UninstallEntryKey[] = "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HalvoClient";

// A package record as the demo's factory keeps it: UTF-16 text in a binary value of its records
// key; empty when there is none.
inline std::wstring RecordText(const wchar_t* value) {
    const wchar_t* const key = L"SOFTWARE\\Halvo\\PkgFactory";
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_BINARY, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::wstring();
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_BINARY, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::wstring();
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// Paths relative to a folder, with the files' bytes.
using Files = std::map<std::wstring, std::string>;

inline void ReadFilesBelow(const std::wstring& folder, const std::wstring& prefix, bool withFolders, Files& files) {
    for (const std::wstring& name : NamesIn(folder)) {
        const std::wstring path = folder + L"\\" + name;
        if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            if (withFolders) {
                files[prefix + name + L"\\"] = "";
            }
            ReadFilesBelow(path, prefix + name + L"\\", withFolders, files);
        } else {
            files[prefix + name] = ReadBytes(path);
        }
    }
}

// Every file below the folder, with its bytes.
inline Files FilesBelow(const std::wstring& folder) {
    Files files;
    ReadFilesBelow(folder, L"", false, files);
    return files;
}

// Every file and folder below the folder (folders end in "\" and have no bytes).
inline Files FilesAndFoldersBelow(const std::wstring& folder) {
    Files files;
    ReadFilesBelow(folder, L"", true, files);
    return files;
}

// Every file of the payload's sources is in the folder with the same bytes.
inline void ExpectInstalled(const std::wstring& sources, const std::wstring& folder) {
    const auto expected = FilesBelow(sources);
    EXPECT_FALSE(expected.empty()) << testing::PrintToString(sources);
    for (const auto& [name, bytes] : expected) {
        const std::wstring path = folder + L"\\" + name;
        EXPECT_TRUE(Exists(path)) << testing::PrintToString(path);
        EXPECT_TRUE(ReadBytes(path) == bytes) << testing::PrintToString(path) << " differs from its source";
    }
}

// What a demo install leaves on the machine.
inline void RemoveDemoInstall() {
    RemoveTree(Target());
    RemoveTree(Target() + L"_backup");
    // The links, and whatever a failing run left under their names.
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) {
        for (const std::wstring& name : NamesIn(ShellFolderPath(csidl))) {
            if (name.rfind(L"Halvo ", 0) == 0) {
                DeleteFileW((ShellFolderPath(csidl) + L"\\" + name).c_str());
            }
        }
    }
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
        RemoveTree(ShellFolderPath(csidl) + L"\\Halvo");
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini");
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Halvo_Portal_Mini");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, UninstallEntryKey);
    RegDeleteTreeA(HKEY_CURRENT_USER, StandInKey);
    RemoveTree(TempPath() + L"Tolvane");
}

// Runs over the demo setup folders: skipped without a display (the installer notifies the client
// window), the installed records read through the v2 folder's deploy.xml, and the machine cleared
// of the demo install afterwards.
class DemoMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) {
            GTEST_SKIP() << "no display: the notified client window cannot be made";
        }
        ASSERT_TRUE(Exists(Demo(L"v2\\Installer.exe")) && Exists(Demo(L"v1\\Installer.exe")))
            << "no demo setup folders in " << testing::PrintToString(DemoFolder()) << " (target demo_setup)";
        records = std::make_unique<RecordReader>(Demo(L"v2\\deploy.xml"), Demo(L"v2\\Deploy.dll"));
    }
    void TearDown() override { RemoveDemoInstall(); }

    // A copy of demo v<version> below the temporary folder, its param.ini naming its driver folder.
    std::wstring CopySetup(int version) {
        const std::wstring folder = copies.Path() + L"\\HalvoSetup-v" + std::to_wstring(version) + L"-" +
                                    std::to_wstring(++copyCount);
        EXPECT_TRUE(CopyTree(Demo(L"v" + std::to_wstring(version)), folder));
        WriteBytes(folder + L"\\param.ini", "[Env]\r\nSourcePath=" + Ansi(folder) + "\\Driver\r\n");
        return folder;
    }

    // A client program removes the product through a copy of the v2 folder's deploy.xml: it ends
    // with 0 and the product's records are gone.
    void RemoveThroughAClient() {
        const std::wstring client = copies.Path() + L"\\client";
        ASSERT_TRUE(CopyTree(Demo(L"v2"), client));
        const RunResult removed = RunWatched(BesideThisProgram(L"product_uninstall.exe"), L"\"" + client + L"\"");
        EXPECT_EQ(removed.exitCode, 0);
        EXPECT_FALSE(records->Read(L"HalvoClient").installed);
        EXPECT_FALSE(records->Read(L"HalvoClient/Docs").installed);
    }

    std::unique_ptr<RecordReader> records;
    TempFolder copies;
    int copyCount = 0;
};
