// The demo setup folders end to end: Installer.exe /silent from a copy of demo v1 or v2 below the
// temporary folder (param.ini naming the copy's driver folder), in a Wine prefix of the program's
// own, and the product removed again by a client program through Deploy's uninstaller.
#include "DemoMachine.h"
#include "ShellLinks.h"
#include "StandInRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <memory>
#include <set>

namespace {

// Every folder below the folder, by its path relative to the folder.
void ReadFoldersBelow(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>* folders) {
    for (const std::wstring& name : NamesIn(folder)) {
        const std::wstring path = folder + L"\\" + name;
        if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            folders->push_back(prefix + name);
            ReadFoldersBelow(path, prefix + name + L"\\", folders);
        }
    }
}

std::vector<std::wstring> FoldersBelow(const std::wstring& folder) {
    std::vector<std::wstring> folders;
    ReadFoldersBelow(folder, L"", &folders);
    return folders;
}

std::wstring LowerCase(std::wstring text) {
    if (!text.empty()) {
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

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

class DemoInstall : public DemoMachineTest {
protected:
    void SetUp() override {
        DemoMachineTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            RemoveDemoInstall();
        }
    }

    RunResult Install(const std::wstring& folder, const std::wstring& arguments = L"/silent") {
        return RunWatched(folder + L"\\Installer.exe", arguments, 180000);
    }

    // The v2 setup run again after a stopped run: it ends with 0 and leaves every package at v2
    // with the payload's bytes.
    void RerunV2AndExpectItWhole() {
        const RunResult again = Install(CopySetup(2));
        EXPECT_TRUE(again.ended);
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_EQ(records->Read(L"HalvoClient").version, 2);
        EXPECT_EQ(records->Read(L"HalvoClient/Docs").version, 2);
        EXPECT_EQ(records->Read(L"HalvoView_2052_936").version, 2);
        ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoClient"), Target());
        ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoDocs"), Target() + L"\\Docs");
        ExpectInstalled(Demo(L"payload-sources\\v2\\View_2052_936"), Target() + L"\\Language");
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

    TempFolder clients;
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
    ASSERT_NO_FATAL_FAILURE(RemoveThroughAClient());
    // The install went in on top of the user's file: the uninstall keeps it (and the folders that
    // hold it) and what the packages still installed own, and removes everything else the product
    // put there, the support libraries the routine copied included.
    std::set<std::wstring> expectedLeft = {LowerCase(L"texts\\my notes.txt")};
    for (const wchar_t* name : {L"HalvoView_2052_936", L"HalvoView_1033"}) {
        const InstalledRecord other = records->Read(name);
        if (!other.installed) {
            continue;
        }
        EXPECT_TRUE(other.listsFiles) << testing::PrintToString(std::wstring(name));
        const std::wstring below = LowerCase(other.folder).substr(0, Target().size() + 1);
        ASSERT_EQ(below, LowerCase(Target() + L"\\")) << testing::PrintToString(other.folder);
        for (const std::wstring& file : other.files) {
            expectedLeft.insert(LowerCase(other.folder.substr(Target().size() + 1) + L"\\" + file));
        }
    }
    std::set<std::wstring> left;
    for (const auto& [name, bytes] : FilesBelow(Target())) {
        left.insert(LowerCase(name));
    }
    EXPECT_EQ(left, expectedLeft);
    for (const std::wstring& folder : FoldersBelow(Target())) {
        const std::wstring prefix = LowerCase(folder) + L"\\";
        EXPECT_TRUE(std::any_of(expectedLeft.begin(), expectedLeft.end(),
                                [&prefix](const std::wstring& file) { return file.rfind(prefix, 0) == 0; }))
            << testing::PrintToString(folder) << " is left holding nothing of anyone's";
    }
    EXPECT_EQ(ReadBytes(userFile), "the user's own");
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

// ---- setup data that must cost the user nothing --------------------------------------------------

namespace {

// Replaces the first occurrence of a text in a file of a setup copy; the text must be there.
void EditFile(const std::wstring& path, const std::string& from, const std::string& to) {
    std::string bytes = ReadBytes(path);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from << " is not in " << testing::PrintToString(path);
    bytes.replace(at, from.size(), to);
    ASSERT_TRUE(WriteBytes(path, bytes));
}

// Gives the first element of that name in a file of a setup copy a new text.
void EditElement(const std::wstring& path, const std::string& name, const std::string& text) {
    std::string bytes = ReadBytes(path);
    const size_t start = bytes.find("<" + name + ">");
    const size_t end = bytes.find("</" + name + ">");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos && start < end)
        << name << " is not in " << testing::PrintToString(path);
    const size_t from = start + name.size() + 2;
    bytes.replace(from, end - from, text);
    ASSERT_TRUE(WriteBytes(path, bytes));
}

// A file of the user's, made with its folders before the run and removed by the test.
struct UserFile {
    std::wstring path;
    std::string bytes;
};

// A folder of the user's tools that an installation of the older kind also went into.
std::wstring OlderTools() {
    return L"C:\\Tools";
}

void PlaceUserFile(const UserFile& file) {
    for (size_t at = file.path.find(L'\\', 3); at != std::wstring::npos; at = file.path.find(L'\\', at + 1)) {
        CreateDirectoryW(file.path.substr(0, at).c_str(), nullptr);
    }
    ASSERT_TRUE(WriteBytes(file.path, file.bytes));
}

}  // namespace

enum class Unsafe {
    PicturesAsProductFolder,
    DriversAsProductFolder,
    ProductFolderOfTheUsers,
    ChildFolderLeavesItsParent,
    DefinesAsPaths,
    ChildFolderIsADevice,
    ProductFolderFromTheDriveRoot,
    UserFilesNamedLikePackageFolders,
    OlderInstallationAmongTheUsersTools
};

struct UnsafeCase {
    Unsafe unsafe;
    const char* name;
    int32_t code;
};

class UnsafeSetupData : public DemoInstall, public ::testing::WithParamInterface<UnsafeCase> {};

// A changed copy of demo v2 installed where nothing is installed yet: the user's files placed
// first stay, the folders the data points at keep all they held, the exit code tells the outcome.
TEST_P(UnsafeSetupData, DeletesNothingTheInstallDoesNotOwn) {
    const std::wstring setup = CopySetup(2);
    const std::wstring pkgs = setup + L"\\pkgs.xml";
    const std::wstring pictures = ShellFolderPath(CSIDL_MYPICTURES);
    const std::wstring drivers = ShellFolderPath(CSIDL_SYSTEM) + L"\\drivers";
    ASSERT_FALSE(pictures.empty());
    std::vector<UserFile> userFiles;
    std::vector<std::wstring> watched;  // folders whose every file must stay as it was
    switch (GetParam().unsafe) {
    case Unsafe::PicturesAsProductFolder:
        EditFile(pkgs, "$26$\\HalvoClient", "$27$");
        userFiles = {{pictures + L"\\Holiday\\beach.jpg", "the user's picture"}};
        watched = {pictures};
        break;
    case Unsafe::DriversAsProductFolder:
        EditFile(pkgs, "$26$\\HalvoClient", "$25$\\drivers");
        watched = {drivers};
        break;
    case Unsafe::ProductFolderOfTheUsers:
        userFiles = {{Target() + L"\\Holiday\\beach.jpg", "the user's picture"},
                     {Target() + L"\\readme.txt", "the user's own readme"}};
        break;
    case Unsafe::ChildFolderLeavesItsParent:
        EditFile(pkgs, "<defInstDir>Docs</defInstDir>",
                 "<defInstDir>..\\..\\windows\\system32\\drivers</defInstDir>"
                 "<InstEnv><DelInstPathFlag>1</DelInstPathFlag></InstEnv>");
        watched = {drivers};
        break;
    case Unsafe::DefinesAsPaths: {
        // An installation of the older kind, known only by its SetupPath.
        std::string upward;
        for (int i = 0; i < 10; ++i) {
            upward += "..\\";
        }
        for (const wchar_t* code : {L"2052_936", L"1033"}) {
            const std::wstring pack = setup + L"\\Common\\Language\\" + code + L"\\Language.xml";
            EditElement(pack, "PROGRAME_ENG_NAME", "..\\windows\\win.ini");
            EditElement(pack, "PROGRAM_NAME", upward + "Keep\\victim");
        }
        userFiles = {{L"C:\\Keep\\victim.lnk", "the user's link"},
                     {Target() + L"\\HalvoClient.exe", "the older installation's client"}};
        WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(Target()));
        break;
    }
    case Unsafe::ChildFolderIsADevice:
        EditFile(pkgs, "<defInstDir>Docs</defInstDir>", "<defInstDir>aux.txt</defInstDir>");
        userFiles = {{Target() + L"\\notes.txt", "the user's notes"}};
        break;
    case Unsafe::ProductFolderFromTheDriveRoot:
        // "\users\<name>\Pictures": the pictures folder of the product's drive, not a share.
        ASSERT_EQ(pictures.substr(0, 2), ProgramFilesFolder().substr(0, 2));
        EditFile(pkgs, "$26$\\HalvoClient", Ansi(pictures.substr(2)));
        userFiles = {{pictures + L"\\Holiday\\beach.jpg", "the user's picture"}};
        watched = {pictures};
        break;
    case Unsafe::UserFilesNamedLikePackageFolders:
        // Files, not folders: the target is not the product's to clear, the packages go in on top.
        userFiles = {{Target() + L"\\Docs", "the user's file named Docs"},
                     {Target() + L"\\Language", "the user's file named Language"}};
        break;
    case Unsafe::OlderInstallationAmongTheUsersTools:
        // The older installation's folder also holds the user's tools and notes.
        userFiles = {{OlderTools() + L"\\notes.txt", "the user's notes"},
                     {OlderTools() + L"\\sub\\a.jpg", "the user's picture"},
                     {OlderTools() + L"\\HalvoClient.exe", "the older installation's client"},
                     {OlderTools() + L"\\Uninstall.exe", "the older installation's uninstaller"},
                     {OlderTools() + L"\\texts\\readme.txt", "the older installation's readme"}};
        WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(OlderTools()));
        break;
    }
    ASSERT_FALSE(HasFatalFailure());
    for (const UserFile& file : userFiles) {
        PlaceUserFile(file);
    }
    const std::wstring winIni = ShellFolderPath(CSIDL_WINDOWS) + L"\\win.ini";
    ASSERT_TRUE(Exists(winIni));
    const std::string winIniBytes = ReadBytes(winIni);
    std::vector<std::map<std::wstring, std::string>> before;
    for (const std::wstring& folder : watched) {
        before.push_back(FilesBelow(folder));
    }

    const RunResult run = Install(setup);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, GetParam().code);

    const bool older = GetParam().unsafe == Unsafe::DefinesAsPaths ||
                       GetParam().unsafe == Unsafe::OlderInstallationAmongTheUsersTools;
    for (const UserFile& file : userFiles) {
        if (older && (file.path.find(L"HalvoClient.exe") != std::wstring::npos ||
                      file.path.find(L"Uninstall.exe") != std::wstring::npos ||
                      file.path.find(L"readme.txt") != std::wstring::npos)) {
            continue;  // the older installation's own files, removed with it
        }
        EXPECT_EQ(ReadBytes(file.path), file.bytes) << testing::PrintToString(file.path);
    }
    for (size_t i = 0; i < watched.size(); ++i) {
        EXPECT_TRUE(FilesBelow(watched[i]) == before[i]) << testing::PrintToString(watched[i]) << " changed";
    }
    EXPECT_EQ(ReadBytes(winIni), winIniBytes);
    switch (GetParam().unsafe) {
    case Unsafe::PicturesAsProductFolder:
    case Unsafe::DriversAsProductFolder:
    case Unsafe::ProductFolderFromTheDriveRoot:
    case Unsafe::ChildFolderLeavesItsParent:
    case Unsafe::ChildFolderIsADevice:
        // Refused before the first package: nothing of the product is on the machine.
        EXPECT_FALSE(records->Read(L"HalvoClient").installed);
        EXPECT_FALSE(records->Read(L"HalvoClient/Docs").installed);
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallEntryKey, "InstallLocation"), "<missing>");
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), "<missing>");
        EXPECT_FALSE(Exists(Target() + L"\\HalvoClient.exe"));
        break;
    case Unsafe::UserFilesNamedLikePackageFolders:
        // The product is in; the packages whose folders the user's files hold fail.
        ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoClient"), Target());
        EXPECT_FALSE(records->Read(L"HalvoClient/Docs").installed);
        break;
    case Unsafe::OlderInstallationAmongTheUsersTools:
        ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoClient"), OlderTools());
        ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoDocs"), OlderTools() + L"\\Docs");
        EXPECT_EQ(records->Read(L"HalvoClient").folder, OlderTools());
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), Ansi(OlderTools()));
        break;
    case Unsafe::ProductFolderOfTheUsers:
    case Unsafe::DefinesAsPaths:
        ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoClient"), Target());
        ExpectInstalled(Demo(L"payload-sources\\v2\\HalvoDocs"), Target() + L"\\Docs");
        EXPECT_EQ(records->Read(L"HalvoClient").version, 2);
        EXPECT_EQ(records->Read(L"HalvoClient/Docs").version, 2);
        break;
    }

    DeleteFileW(L"C:\\Keep\\victim.lnk");
    RemoveDirectoryW(L"C:\\Keep");
    RemoveTree(pictures + L"\\Holiday");
    RemoveTree(OlderTools());
}

INSTANTIATE_TEST_SUITE_P(
    SetupData, UnsafeSetupData,
    ::testing::Values(UnsafeCase{Unsafe::PicturesAsProductFolder, "PicturesAsProductFolder", -25},
                      UnsafeCase{Unsafe::DriversAsProductFolder, "DriversAsProductFolder", -25},
                      UnsafeCase{Unsafe::ProductFolderOfTheUsers, "ProductFolderOfTheUsers", 0},
                      UnsafeCase{Unsafe::ChildFolderLeavesItsParent, "ChildFolderLeavesItsParent", -4},
                      UnsafeCase{Unsafe::DefinesAsPaths, "DefinesAsPaths", 0},
                      UnsafeCase{Unsafe::ChildFolderIsADevice, "ChildFolderIsADevice", -4},
                      UnsafeCase{Unsafe::ProductFolderFromTheDriveRoot, "ProductFolderFromTheDriveRoot", -25},
                      UnsafeCase{Unsafe::UserFilesNamedLikePackageFolders, "UserFilesNamedLikePackageFolders", -9},
                      UnsafeCase{Unsafe::OlderInstallationAmongTheUsersTools, "OlderInstallationAmongTheUsersTools", 0}),
    [](const ::testing::TestParamInfo<UnsafeCase>& info) { return std::string(info.param.name); });

// ---- an update stopped at any moment -------------------------------------------------------------

namespace {

// The version of the named package's element in a record text; -1 without one.
int VersionIn(const std::wstring& record, const std::wstring& name) {
    const size_t at = record.find(L"<pkg name=\"" + name + L"\"");
    if (at == std::wstring::npos) {
        return -1;
    }
    const size_t version = record.find(L"version=\"", at);
    if (version == std::wstring::npos || version > record.find(L'>', at)) {
        return -1;
    }
    return _wtoi(record.c_str() + version + 9);
}

// A moment of the update, told by what is on disk or in the records.
struct Moment {
    const char* name;  // the test's name
    bool (*reached)();
};

// Runs the setup and kills its Installer process (by its id: what it started itself goes on) once
// the moment is reached or the run has ended; true when the moment was reached.
bool KillAtMoment(const std::wstring& setup, const Moment& moment) {
    ChildProcess run(setup + L"\\Installer.exe", L"/silent");
    const DWORD started = GetTickCount();
    bool reached = false;
    while (!(reached = moment.reached()) && run.Running() && GetTickCount() - started < 180000) {
        SwitchToThread();
    }
    UniqueHandle killed(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, run.Id()));
    EXPECT_TRUE(killed);
    if (killed) {
        TerminateProcess(killed.Get(), 9);
        WaitForSingleObject(killed.Get(), 30000);
    }
    return reached;
}

const Moment UpdateMoments[] = {
    {"ProductBackupAppears", [] { return Exists(Target() + L"_backup"); }},
    {"ProductRecordTurnsNew", [] { return VersionIn(RecordText(L"HalvoClient"), L"HalvoClient") == 2; }},
    {"DocsBackupAppears", [] { return Exists(Target() + L"\\Docs_backup"); }},
    {"DocsRecordTurnsNew", [] { return VersionIn(RecordText(L"HalvoClient"), L"Docs") == 2; }},
    {"ViewBackupAppears", [] { return Exists(Target() + L"\\Language_backup"); }},
    {"ViewRecordTurnsNew",
     [] { return VersionIn(RecordText(L"HalvoView_2052_936"), L"HalvoView_2052_936") == 2; }},
};

// One moment per test, so that ctest can run them side by side, each in a prefix of its own.
class KilledUpdate : public DemoInstall, public ::testing::WithParamInterface<Moment> {};

}  // namespace

// v1 installed, the v2 update's Installer process killed at a moment, then the same v2 setup run
// again: every package at v2 with the payload's bytes, no backup folder, the user's file kept.
TEST_P(KilledUpdate, IsMadeWholeByTheNextRun) {
    const std::wstring userFile = Target() + L"\\texts\\my notes.txt";
    const Moment& moment = GetParam();
    InstallVersion(1);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(moment.reached()) << "already there after v1";
    ASSERT_TRUE(WriteBytes(userFile, "the user's own"));

    EXPECT_TRUE(KillAtMoment(CopySetup(2), moment)) << "the update ended without passing the moment";

    RerunV2AndExpectItWhole();
    for (const std::wstring& backup : {Target() + L"_backup", Target() + L"\\Docs_backup",
                                       Target() + L"\\Language_backup"}) {
        EXPECT_FALSE(Exists(backup)) << testing::PrintToString(backup);
    }
    EXPECT_EQ(ReadBytes(userFile), "the user's own");
}

INSTANTIATE_TEST_SUITE_P(AtEveryMoment, KilledUpdate, ::testing::ValuesIn(UpdateMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

// ---- a first install stopped in the routine's last steps ----------------------------------------

namespace {

const wchar_t* const DesktopLink = L"Halvo 宽带客户端.lnk";

// After the first record (later packages missing), after the last one (nothing but the routine's
// end missing), after the setup path, and once the first link of the shortcuts appears. A middle
// record adds nothing the first one does not show, at two installs' cost.
const Moment FirstInstallMoments[] = {
    {"ProductRecordWritten", [] { return VersionIn(RecordText(L"HalvoClient"), L"HalvoClient") == 2; }},
    {"LastRecordWritten", [] { return VersionIn(RecordText(L"HalvoView_2052_936"), L"HalvoView_2052_936") == 2; }},
    {"SetupPathWritten",
     [] { return ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath") != "<missing>"; }},
    {"ShortcutsBeingMade", [] { return Exists(ShellFolderPath(CSIDL_DESKTOPDIRECTORY) + L"\\" + DesktopLink); }},
};

class KilledFirstInstall : public DemoInstall, public ::testing::WithParamInterface<Moment> {};

// The names in the folder that begin with the prefix, sorted.
std::vector<std::wstring> NamesStartingWith(const std::wstring& folder, const std::wstring& prefix) {
    std::vector<std::wstring> names;
    for (const std::wstring& name : NamesIn(folder)) {
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace

// Nothing installed, the user's file in the product's folder, the v2 install's Installer process
// killed at a moment up to its last step, then the same setup run again: the rerun finishes what
// the first run began.
TEST_P(KilledFirstInstall, IsMadeWholeByTheNextRun) {
    const std::wstring userFile = Target() + L"\\my notes.txt";
    const Moment& moment = GetParam();
    ASSERT_FALSE(moment.reached());
    ASSERT_TRUE(CreateDirectoryW(Target().c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(userFile, "the user's own"));

    EXPECT_TRUE(KillAtMoment(CopySetup(2), moment)) << "the install ended without passing the moment";

    RerunV2AndExpectItWhole();
    for (const wchar_t* library : {L"Deploy.dll", L"Tessel.dll", L"Kopra.dll", L"Ravlin.dll"}) {
        EXPECT_TRUE(Exists(Target() + L"\\" + library)) << testing::PrintToString(std::wstring(library));
    }
    for (const std::wstring& backup : {Target() + L"_backup", Target() + L"\\Docs_backup",
                                       Target() + L"\\Language_backup"}) {
        EXPECT_FALSE(Exists(backup)) << testing::PrintToString(backup);
    }
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), Ansi(Target()));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallEntryKey, "InstallLocation"), Ansi(Target()));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SystemSetKey, "Server"), "pppoe.halvo.example");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TemKeyPath, "Version"), "2");
    {
        // Exactly the run's links under their own names: a save the kill stopped left neither a
        // broken link under the name (so no numbered one beside it) nor its temporary copy.
        ComApartment apartment;
        const std::wstring desktop = ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
        const std::wstring menu = ShellFolderPath(CSIDL_PROGRAMS) + L"\\Halvo";
        EXPECT_EQ(NamesStartingWith(desktop, L"Halvo"), std::vector<std::wstring>{DesktopLink});
        EXPECT_EQ(NamesStartingWith(ShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY), L"Halvo"),
                  std::vector<std::wstring>{});
        EXPECT_EQ(NamesIn(menu), (std::vector<std::wstring>{L"Halvo 宽带客户端.lnk", L"使用说明.lnk"}));
        EXPECT_EQ(LinkTarget(desktop + L"\\" + DesktopLink), Target() + L"\\HalvoClient.exe");
        EXPECT_EQ(LinkTarget(menu + L"\\Halvo 宽带客户端.lnk"), Target() + L"\\HalvoClient.exe");
        EXPECT_EQ(LinkTarget(menu + L"\\使用说明.lnk"), Target() + L"\\texts\\readme.txt");
    }
    EXPECT_EQ(ReadBytes(userFile), "the user's own");
    // Whole now: the next run of this version finds it up to date.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, SetupCompleteValue), "2");
}

INSTANTIATE_TEST_SUITE_P(AtEveryMoment, KilledFirstInstall, ::testing::ValuesIn(FirstInstallMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });
