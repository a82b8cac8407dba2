// The demo setup folders end to end: Installer.exe /silent from a copy of demo v1 or v2 below the
// temporary folder (param.ini naming the copy's driver folder), in a Wine prefix of the program's
// own, and the product removed again by a client program through Deploy's uninstaller.
#include "EndToEnd.h"
#include "InstallerRun.h"
#include "ShellLinks.h"
#include "StandInRecord.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

// The folder the build made the demo in (INSTALLER_DEMO_DIR, a Unix path: drive Z: under Wine).
std::wstring DemoFolder() {
    const char* unix = std::getenv("INSTALLER_DEMO_DIR");
    std::wstring path = L"Z:" + WideFromAnsi(unix ? unix : "");
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

std::wstring Demo(const std::wstring& rest) {
    return DemoFolder() + L"\\" + rest;
}

std::wstring Target() {
    return ProgramFilesFolder() + L"\\HalvoClient";
}

// Every file below the folder, by its path relative to the folder, with its bytes.
void ReadFilesBelow(const std::wstring& folder, const std::wstring& prefix, std::map<std::wstring, std::string>* files) {
    for (const std::wstring& name : NamesIn(folder)) {
        const std::wstring path = folder + L"\\" + name;
        if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            ReadFilesBelow(path, prefix + name + L"\\", files);
        } else {
            (*files)[prefix + name] = ReadBytes(path);
        }
    }
}

std::map<std::wstring, std::string> FilesBelow(const std::wstring& folder) {
    std::map<std::wstring, std::string> files;
    ReadFilesBelow(folder, L"", &files);
    return files;
}

// Every file of the payload's source tree is in the folder, byte for byte.
void ExpectInstalled(const std::wstring& sources, const std::wstring& folder) {
    const auto expected = FilesBelow(sources);
    EXPECT_FALSE(expected.empty()) << testing::PrintToString(sources);
    for (const auto& [name, bytes] : expected) {
        const std::wstring path = folder + L"\\" + name;
        EXPECT_TRUE(Exists(path)) << testing::PrintToString(path);
        EXPECT_TRUE(ReadBytes(path) == bytes) << testing::PrintToString(path) << " differs from its source";
    }
}

const char* const UninstallEntryKey = "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HalvoClient";
const char* const SystemSetKey = "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\systemset";

std::string ReadBinary(HKEY root, const char* key, const char* name) {
    BYTE data[256];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueA(root, key, name, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS || type != REG_BINARY) {
        return "<missing>";
    }
    std::string hex;
    for (DWORD i = 0; i < size; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", data[i]);
        hex += two;
    }
    return hex;
}

class DemoInstall : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) {
            GTEST_SKIP() << "no display: the notified client window cannot be made";
        }
        ASSERT_TRUE(Exists(Demo(L"v2\\Installer.exe")) && Exists(Demo(L"v1\\Installer.exe")))
            << "no demo setup folders in " << testing::PrintToString(DemoFolder()) << " (target demo_setup)";
        Clean();
        records = std::make_unique<RecordReader>(Demo(L"v2\\deploy.xml"), Demo(L"v2\\Deploy.dll"));
    }
    void TearDown() override { Clean(); }

    // What a demo install leaves on the machine.
    static void Clean() {
        RemoveTree(Target());
        for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) {
            for (const wchar_t* name : {L"Halvo 宽带客户端.lnk", L"Halvo Client.lnk"}) {
                DeleteFileW((ShellFolderPath(csidl) + L"\\" + name).c_str());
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

    // A copy of demo v<version> below the temporary folder, its param.ini naming its driver folder.
    std::wstring CopySetup(int version) {
        const std::wstring folder = copies.Path() + L"\\HalvoSetup-v" + std::to_wstring(version) + L"-" +
                                    std::to_wstring(++copyCount);
        EXPECT_TRUE(CopyTree(Demo(L"v" + std::to_wstring(version)), folder));
        WriteBytes(folder + L"\\param.ini", "[Env]\r\nSourcePath=" + Ansi(folder) + "\\Driver\r\n");
        return folder;
    }

    RunResult Install(const std::wstring& folder, const std::wstring& arguments = L"/silent") {
        return RunWatched(folder + L"\\Installer.exe", arguments, 180000);
    }

    // A copy installed silently with exit code 0.
    void InstallVersion(int version) {
        const RunResult run = Install(CopySetup(version));
        ASSERT_TRUE(run.ended);
        ASSERT_EQ(run.exitCode, 0) << "v" << version;
        ASSERT_EQ(records->Read(L"HalvoClient").version, version);
    }

    // v1 as installed: its payloads' files and its record.
    void ExpectV1Intact() {
        ExpectInstalled(Demo(L"payload-sources\\v1\\HalvoClient"), Target());
        ExpectInstalled(Demo(L"payload-sources\\v1\\HalvoDocs"), Target() + L"\\Docs");
        const InstalledRecord record = records->Read(L"HalvoClient");
        EXPECT_EQ(record.version, 1);
        EXPECT_EQ(record.folder, Target());
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallEntryKey, "DisplayVersion"), "1.0");
    }

    std::unique_ptr<RecordReader> records;
    TempFolder copies;
    TempFolder clients;
    int copyCount = 0;
};

TEST_F(DemoInstall, AFreshSilentInstallOfV2ThenTheSameVersionAgain) {
    const std::wstring setup = CopySetup(2);
    CreateDirectoryW((TempPath() + L"Tolvane").c_str(), nullptr);
    WriteBytes(TempPath() + L"Tolvane\\left.txt", "left by the client");
    const std::wstring notified = clients.Path() + L"\\selka2.txt";
    ChildProcess selka2(CopyStandIn(clients.Path(), L"selka2.exe"), L"/dialog \"" + notified + L"\" \"Halvo Selka2\"");
    ASSERT_TRUE(WaitForDialog(L"Halvo Selka2"));

    const RunResult run = Install(setup);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.windowShown);

    // The product, its child package in the product's folder, the view package of 2052_936 only,
    // the support libraries.
    ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoClient"), Target());
    ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoDocs"), Target() + L"\\Docs");
    ExpectInstalled(Demo(L"payload-sources\\v2\\View_2052_936"), Target() + L"\\Language");
    EXPECT_FALSE(Exists(Target() + L"\\Language\\1033"));
    for (const wchar_t* library : {L"Deploy.dll", L"Tessel.dll", L"Kopra.dll", L"Ravlin.dll"}) {
        EXPECT_TRUE(ReadBytes(Target() + L"\\" + library) == ReadBytes(Demo(L"v2\\") + library))
            << testing::PrintToString(std::wstring(library));
    }
    const InstalledRecord product = records->Read(L"HalvoClient");
    EXPECT_EQ(product.version, 2);
    EXPECT_EQ(product.folder, Target());
    EXPECT_EQ(records->Read(L"HalvoClient/Docs").folder, Target() + L"\\Docs");
    EXPECT_TRUE(records->Read(L"HalvoView_2052_936").installed);
    EXPECT_FALSE(records->Read(L"HalvoView_1033").installed);

    // The uninstall entry with its folder, the setup path, the imported values.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallEntryKey, "InstallLocation"), Ansi(Target()));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), Ansi(Target()));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SystemSetKey, "Server"), "pppoe.halvo.example");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Client", "Language"), "2052_936");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TemKeyPath, "Version"), "2");
    EXPECT_EQ(ReadBinary(HKEY_CURRENT_USER, "Software\\Halvo_Portal_Mini\\Client", "WindowLayout"),
              "2C0100009001000080020000E0010000");
    EXPECT_EQ(ReadBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\Dialer", "Options"),
              "01000000030000005A000000");

    // The shortcuts of the run's language.
    {
        ComApartment apartment;
        EXPECT_EQ(LinkTarget(ShellFolderPath(CSIDL_DESKTOPDIRECTORY) + L"\\Halvo 宽带客户端.lnk"),
                  Target() + L"\\HalvoClient.exe");
        EXPECT_EQ(LinkTarget(ShellFolderPath(CSIDL_PROGRAMS) + L"\\Halvo\\使用说明.lnk"),
                  Target() + L"\\texts\\readme.txt");
        EXPECT_FALSE(Exists(ShellFolderPath(CSIDL_DESKTOPDIRECTORY) + L"\\Halvo Client.lnk"));
    }

    // The driver step without a window, the notified client, the clean-ups.
    EXPECT_EQ(ReadStandInNumber("KopraCallCount", 0), 1u);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, StandInKey, "KopraWindow"), "0");
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, StandInKey, "KopraFlag"), "1");
    for (int i = 0; i < 100 && Records(notified).find("\t1125\t") == std::string::npos; ++i) {
        Sleep(50);
    }
    EXPECT_NE(Records(notified).find("Halvo Selka2\t1125\t0\t0"), std::string::npos) << Records(notified);
    EXPECT_FALSE(Exists(TempPath() + L"Tolvane"));
    // Only what the run itself held open may stay of the setup folder.
    for (const std::wstring& name : NamesIn(setup)) {
        EXPECT_TRUE(name == L"Installer.exe" || name == L"Tessel.dll" || name == L"Deploy.dll")
            << testing::PrintToString(name) << " left in the setup folder";
    }

    // The same version again: nothing is installed over the user's edit, the driver step runs.
    const std::wstring readme = Target() + L"\\texts\\readme.txt";
    ASSERT_TRUE(WriteBytes(readme, "edited by the user"));
    const RunResult again = Install(CopySetup(2));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_FALSE(again.windowShown);
    EXPECT_EQ(ReadBytes(readme), "edited by the user");
    EXPECT_EQ(ReadStandInNumber("KopraCallCount", 0), 2u);
    EXPECT_EQ(records->Read(L"HalvoClient").version, 2);
}

TEST_F(DemoInstall, V1ThenV2ThenTheClientRemovesTheProduct) {
    InstallVersion(1);
    ASSERT_FALSE(HasFatalFailure());
    const std::wstring userFile = Target() + L"\\texts\\my notes.txt";
    ASSERT_TRUE(WriteBytes(userFile, "the user's own"));
    // v1's uninstaller (the stand-in) takes longer than the rest of the run: the run waits for it.
    SetStandInNumber("UninstallRunMs", 12000);

    const RunResult run = Install(CopySetup(2));
    EXPECT_EQ(run.exitCode, 0);
    const std::string commandLine = ReadString(HKEY_CURRENT_USER, StandInKey, "UninstallCommandLine");
    EXPECT_EQ(commandLine, "\"" + Ansi(Target()) + "\\Uninstall.exe\" /silent");
    EXPECT_NE(ReadString(HKEY_CURRENT_USER, StandInKey, "UninstallEnded"), "<missing>")
        << "the run ended before the older version's uninstaller";
    ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoClient"), Target());
    ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoDocs"), Target() + L"\\Docs");
    EXPECT_EQ(records->Read(L"HalvoClient").version, 2);
    EXPECT_EQ(records->Read(L"HalvoClient/Docs").version, 2);
    EXPECT_EQ(ReadBytes(userFile), "the user's own");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallEntryKey, "DisplayVersion"), "2.0");
    // v2's links take the places of v1's links to the same targets.
    for (const std::wstring& name : NamesIn(ShellFolderPath(CSIDL_DESKTOPDIRECTORY))) {
        EXPECT_TRUE(name.find(L"Halvo") == std::wstring::npos || name == L"Halvo 宽带客户端.lnk")
            << testing::PrintToString(name);
    }

    // A client program removes the product through the setup's deploy.xml.
    const std::wstring client = copies.Path() + L"\\client";
    ASSERT_TRUE(CopyTree(Demo(L"v2"), client));
    const RunResult removed = RunWatched(BesideThisProgram(L"product_uninstall.exe"), L"\"" + client + L"\"");
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_FALSE(Exists(Target()));
    EXPECT_FALSE(records->Read(L"HalvoClient").installed);
    EXPECT_FALSE(records->Read(L"HalvoClient/Docs").installed);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallEntryKey, "InstallLocation"), "<missing>");
    EXPECT_FALSE(Exists(ShellFolderPath(CSIDL_DESKTOPDIRECTORY) + L"\\Halvo 宽带客户端.lnk"));
    EXPECT_FALSE(Exists(ShellFolderPath(CSIDL_PROGRAMS) + L"\\Halvo"));
    // Nothing removes the setup path or the imported values.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), Ansi(Target()));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SystemSetKey, "Server"), "pppoe.halvo.example");
}

// ---- v2 over v1, broken --------------------------------------------------------------------------

enum class Broken { DamagedEntry, CutInItsEntries, CutInItsHeader };

struct BrokenCase {
    Broken broken;
    const char* name;
    int32_t code;
};

class BrokenUpgrade : public DemoInstall, public ::testing::WithParamInterface<BrokenCase> {};

// One byte of the compressed bytes of the entry "texts\readme.txt" changed; the payload cut where
// that entry's record begins (the entries before it whole); or cut inside its 512-byte header.
void Break(const std::wstring& payload, Broken broken) {
    std::string bytes = ReadBytes(payload);
    ASSERT_GT(bytes.size(), 1024u);
    // The entry's record: 28 bytes of numbers, then its 256-byte name field, then its compressed
    // bytes. The index names the entry too, before the payload.
    const size_t name = bytes.rfind("texts\\readme.txt");
    ASSERT_NE(name, std::string::npos);
    ASSERT_GT(name, 512u + 28u);
    switch (broken) {
    case Broken::DamagedEntry:
        ASSERT_LT(name + 256 + 4, bytes.size());
        bytes[name + 256 + 3] = static_cast<char>(bytes[name + 256 + 3] ^ 0x5A);
        break;
    case Broken::CutInItsEntries:
        bytes.resize(name - 28);
        break;
    case Broken::CutInItsHeader:
        bytes.resize(400);
        break;
    }
    ASSERT_TRUE(WriteBytes(payload, bytes));
}

TEST_P(BrokenUpgrade, LeavesV1AsItWas) {
    InstallVersion(1);
    ASSERT_FALSE(HasFatalFailure());
    const std::wstring setup = CopySetup(2);
    Break(setup + L"\\Packages\\HalvoClient.bin", GetParam().broken);
    ASSERT_FALSE(HasFatalFailure());
    const RunResult run = Install(setup);
    EXPECT_EQ(run.exitCode, GetParam().code);
    EXPECT_FALSE(run.windowShown);
    ExpectV1Intact();
}

INSTANTIATE_TEST_SUITE_P(Payloads, BrokenUpgrade,
                         ::testing::Values(BrokenCase{Broken::DamagedEntry, "DamagedEntry", -9},
                                           BrokenCase{Broken::CutInItsEntries, "CutInItsEntries", -9},
                                           BrokenCase{Broken::CutInItsHeader, "CutInItsHeader", -18}),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

}  // namespace
