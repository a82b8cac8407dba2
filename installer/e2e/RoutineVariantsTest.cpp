// Installer.exe /silent end to end over setup folders the tests make (the product "client" with two
// view packages, payloads of one file each), in a Wine prefix of the program's own: the codes of a
// failing package, the driver step, protected targets, what is removed before an install, the
// language of the view packages and the copy list.
#include "EndToEnd.h"
#include "InstallerRun.h"
#include "RegImport.h"
#include "StandInRecord.h"

#include <memory>

namespace {

// The package list of the folder with these pkgman defaults.
std::wstring PackageList(const std::wstring& packages, const std::wstring& defaults) {
    return L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pkgxml>\r\n<pkglist>\r\n" + packages +
           L"</pkglist>\r\n<pkgman>\r\n<default>" + defaults + L"</default>\r\n</pkgman>\r\n</pkgxml>\r\n";
}

// A key below HKEY_LOCAL_MACHINE that the registry keeps in memory only: no stable key can be made
// below it, so nothing the setup names below it can be written. The keys above it are made stable
// first (a volatile key's missing parents would be made volatile too).
void MakeVolatileKey(const std::string& path) {
    HKEY key = nullptr;
    const std::string parent = path.substr(0, path.rfind('\\'));
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, parent.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

const std::wstring ClientFolder = L"<defInstDir>$26$\\TestClient</defInstDir>";

class RoutineVariant : public InstallerRunTest {
protected:
    void SetUp() override {
        InstallerRunTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        RegDeleteTreeA(HKEY_CURRENT_USER, StandInKey);
        records = std::make_unique<RecordReader>(setup.Path(L"deploy.xml"), BesideThisProgram(L"Deploy.dll"));
    }
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, StandInKey);
        InstallerRunTest::TearDown();
    }

    static std::wstring Target() { return ProgramFilesFolder() + L"\\TestClient"; }
    static std::string SetupPath() { return ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"); }

    // A driver source folder that param.ini names: the driver step runs after the packages.
    void AddDriverSource() {
        WriteBytes(driver.Path() + L"\\SetupInfo.xml", "<SetupInfo/>");
        setup.WriteText(L"param.ini", L"[Env]\r\nSourcePath=" + driver.Path() + L"\r\n");
    }

    // The client's package again, with more inside its element.
    void WriteClient(const std::wstring& inner) {
        setup.WritePackages(Package(L"client", 5, ClientFolder + inner) + ViewPackage(L"view2052", L"2052_936") +
                            ViewPackage(L"view1033", L"1033"));
    }

    std::unique_ptr<RecordReader> records;
    TempFolder driver;
};

// ---- a failing package ---------------------------------------------------------------------------

enum class Failure { NoInstallerObject, NoPayload, PreCheckSaysNo, SupportLibraryMissing };

struct FailureCase {
    Failure failure;
    const char* name;
    int32_t code;
};

class FailingPackage : public RoutineVariant, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingPackage, StopsTheRunWithItsCodeBeforeTheSetupPath) {
    const FailureCase& c = GetParam();
    switch (c.failure) {
    case Failure::NoInstallerObject:
        setup.WriteText(L"pkgs.xml",
                        PackageList(Package(L"client", 5, ClientFolder),
                                    L"<BinFile factory=\"deploy.IPkgFactory\" fname=\"BinFile\"/>"
                                    L"<PreChecker factory=\"deploy.IPkgFactory\" fname=\"PreChecker\"/>"));
        break;
    case Failure::NoPayload:
        ASSERT_TRUE(DeleteFileW(setup.Path(L"empty.bin").c_str()));
        break;
    case Failure::PreCheckSaysNo:
        // No system has a 16-bit processor.
        setup.WriteDeployXml(setup.FactoryModule() +
                             L"<module name=\"HardwareCheckModule\" dll=\"Deploy\" "
                             L"function=\"CreateHardwareCheckModule\"/>\r\n");
        WriteClient(L"<InstEnv><Hardware module=\"HardwareCheckModule\"><item value=\"16\"/></Hardware></InstEnv>");
        break;
    case Failure::SupportLibraryMissing:
        ASSERT_TRUE(DeleteFileW(setup.Path(L"Ravlin.dll").c_str()));
        break;
    }
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, c.code);
    EXPECT_FALSE(run.windowShown);
    EXPECT_EQ(SetupPath(), "<missing>");
    const bool installed = c.failure == Failure::SupportLibraryMissing;
    // Only a failure after the package's own install leaves its record and files.
    EXPECT_EQ(records->Read(L"client").installed, installed);
    EXPECT_EQ(Exists(Target() + L"\\readme.txt"), installed);
    EXPECT_FALSE(records->Read(L"view2052").installed) << "the first failing package stops the rest";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FailingPackage,
    ::testing::Values(FailureCase{Failure::NoInstallerObject, "NoInstallerObject", -17},
                      FailureCase{Failure::NoPayload, "NoPayload", -18},
                      FailureCase{Failure::PreCheckSaysNo, "PreCheckSaysNo", -19},
                      FailureCase{Failure::SupportLibraryMissing, "SupportLibraryMissing", -20}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- the driver step -----------------------------------------------------------------------------

enum class Driver { Succeeds, Fails, Missing, WithoutExport };

struct DriverCase {
    Driver driver;
    const char* name;
    int32_t code;
    uint32_t calls;  // of the stand-in
};

class DriverStep : public RoutineVariant, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverStep, RunsAfterThePackagesAndTheSetupPath) {
    const DriverCase& c = GetParam();
    AddDriverSource();
    // A copy list in place of the support libraries, so that a missing Kopra.dll fails only the
    // driver step.
    setup.WriteText(L"copy.ini", L"Tessel.dll\r\nDeploy.dll\r\n");
    switch (c.driver) {
    case Driver::Succeeds:
        break;
    case Driver::Fails:
        SetStandInNumber("KopraAnswer", 0);
        break;
    case Driver::Missing:
        ASSERT_TRUE(DeleteFileW(setup.Path(L"Kopra.dll").c_str()));
        break;
    case Driver::WithoutExport:
        ASSERT_TRUE(CopyFileW(BesideThisProgram(L"KopraNoExport.dll").c_str(), setup.Path(L"Kopra.dll").c_str(), FALSE));
        break;
    }
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, c.code);
    EXPECT_FALSE(run.windowShown);
    EXPECT_TRUE(records->Read(L"client").installed);
    EXPECT_EQ(SetupPath(), Ansi(Target()));
    EXPECT_EQ(ReadStandInNumber("KopraCallCount", 0), c.calls);
    if (c.calls != 0) {
        // A silent run has no wizard: no window, and the flag 1.
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, StandInKey, "KopraWindow"), "0");
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, StandInKey, "KopraFlag"), "1");
    }
}

INSTANTIATE_TEST_SUITE_P(Kopra, DriverStep,
                         ::testing::Values(DriverCase{Driver::Succeeds, "Succeeds", 0, 1},
                                           DriverCase{Driver::Fails, "Fails", -207, 1},
                                           DriverCase{Driver::Missing, "Missing", -207, 0},
                                           DriverCase{Driver::WithoutExport, "WithoutExport", -207, 0}),
                         [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

// ---- protected targets ---------------------------------------------------------------------------

enum class Protected { DriveRoot, DesktopInOtherCase, BareProgramFiles };

struct ProtectedCase {
    Protected target;
    const char* name;
};

class ProtectedTarget : public RoutineVariant, public ::testing::WithParamInterface<ProtectedCase> {};

TEST_P(ProtectedTarget, GivesMinus25AndDeletesNothing) {
    std::wstring holder;  // the folder the target names, which must keep its files
    switch (GetParam().target) {
    case Protected::DriveRoot:
        holder = L"C:\\";
        WriteHklmString(SetupInfoKeyPath, "SetupPath", "C:\\");
        break;
    case Protected::DesktopInOtherCase: {
        holder = ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
        ASSERT_FALSE(holder.empty());
        std::string upper = Ansi(holder);
        CharUpperA(upper.data());
        ASSERT_NE(upper, Ansi(holder));
        WriteHklmString(SetupInfoKeyPath, "SetupPath", upper);
        break;
    }
    case Protected::BareProgramFiles:
        holder = ProgramFilesFolder();
        setup.WritePackages(Package(L"client", 5, L"<defInstDir>$26$</defInstDir>"));
        break;
    }
    const std::wstring marker = (holder.back() == L'\\' ? holder : holder + L"\\") + UniqueName(L"marker") + L".txt";
    ASSERT_TRUE(WriteBytes(marker, "kept"));
    const std::vector<std::wstring> before = NamesIn(holder);
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, -25);
    EXPECT_EQ(NamesIn(holder), before) << "nothing in the folder deleted, nothing added";
    EXPECT_EQ(ReadBytes(marker), "kept");
    EXPECT_FALSE(records->Read(L"client").installed);
    DeleteFileW(marker.c_str());
}

INSTANTIATE_TEST_SUITE_P(Targets, ProtectedTarget,
                         ::testing::Values(ProtectedCase{Protected::DriveRoot, "DriveRoot"},
                                           ProtectedCase{Protected::DesktopInOtherCase, "DesktopInOtherCase"},
                                           ProtectedCase{Protected::BareProgramFiles, "BareProgramFiles"}),
                         [](const ::testing::TestParamInfo<ProtectedCase>& info) { return std::string(info.param.name); });

// ---- what goes before an install ------------------------------------------------------------------

// Without a record the target's contents are the product's only when the payloads name them: a
// target holding only those is cleared, one holding anything else keeps it and the packages go in
// on top.
struct PrefilledCase {
    const char* name;
    std::vector<std::pair<std::wstring, std::string>> files;  // below the target
    bool othersKept;
};

class PrefilledTarget : public RoutineVariant, public ::testing::WithParamInterface<PrefilledCase> {};

TEST_P(PrefilledTarget, AFreshInstallDeletesOnlyWhatThePackagesInstall) {
    CreateDirectoryW(Target().c_str(), nullptr);
    if (GetParam().othersKept) {
        CreateDirectoryW((Target() + L"\\old").c_str(), nullptr);
    }
    for (const auto& [name, bytes] : GetParam().files) {
        ASSERT_TRUE(WriteBytes(Target() + L"\\" + name, bytes));
    }
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::wstring> names = {L"DefaultPkg.xml", L"Deploy.dll", L"Kopra.dll", L"Ravlin.dll",
                                       L"Tessel.dll", L"readme.txt"};
    if (GetParam().othersKept) {
        names = {L"DefaultPkg.xml", L"Deploy.dll", L"Kopra.dll", L"Ravlin.dll", L"Tessel.dll",
                 L"old", L"old.txt", L"readme.txt"};
    }
    EXPECT_EQ(NamesIn(Target()), names);
    EXPECT_EQ(ReadBytes(Target() + L"\\readme.txt"), "installed by the test\r\n");
    for (const auto& [name, bytes] : GetParam().files) {
        if (GetParam().othersKept && name != L"readme.txt") {
            EXPECT_EQ(ReadBytes(Target() + L"\\" + name), bytes) << testing::PrintToString(name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    BeforeInstall, PrefilledTarget,
    ::testing::Values(PrefilledCase{"OthersFiles",
                                    {{L"old.txt", "left by someone"},
                                     {L"old\\older.txt", "left by someone"},
                                     {L"readme.txt", "an older copy"}},
                                    true},
                      PrefilledCase{"OnlyWhatThePayloadsName", {{L"readme.txt", "an older copy"}}, false}),
    [](const ::testing::TestParamInfo<PrefilledCase>& info) { return std::string(info.param.name); });

// An installation of the older kind: no record, only the SetupInfo key with its folder and links.
// Of its folder only what it can be shown to own goes: what the payloads name, the client, the
// libraries its reg.ini lists and the list, its uninstaller; the rest is the user's.
TEST_F(RoutineVariant, AnOlderRegistryOnlyInstallationIsRemovedWithoutItsUninstaller) {
    const std::wstring old = ProgramFilesFolder() + L"\\OldClient";
    const std::wstring group = ShellFolderPath(CSIDL_PROGRAMS) + L"\\Old Client";
    CreateDirectoryW(old.c_str(), nullptr);
    CreateDirectoryW((old + L"\\data").c_str(), nullptr);
    CreateDirectoryW(group.c_str(), nullptr);
    // The client program marks the product as installed; the registry's version is older than the
    // setup's, so the older installation goes first.
    ASSERT_TRUE(WriteBytes(old + L"\\" + ClientName, "client"));
    ASSERT_TRUE(WriteBytes(old + L"\\data\\user.dat", "old data"));
    ASSERT_TRUE(CopyFileW(BesideThisProgram(L"Uninstall.exe").c_str(), (old + L"\\Uninstall.exe").c_str(), FALSE));
    ASSERT_TRUE(WriteBytes(old + L"\\help.chm", "help"));
    ASSERT_TRUE(WriteBytes(old + L"\\readme.txt", "an older copy"));
    ASSERT_TRUE(WriteBytes(old + L"\\notes.txt", "the user's notes"));
    ASSERT_TRUE(WriteBytes(old + L"\\reg.ini", "server.dll\r\n"));
    ASSERT_TRUE(WriteBytes(old + L"\\server.dll", "not a library"));
    ASSERT_TRUE(WriteBytes(group + L"\\Client.lnk", "link"));
    ASSERT_TRUE(WriteBytes(group + L"\\Help.lnk", "link"));
    const std::wstring notALink = driver.Path() + L"\\notes.txt";
    ASSERT_TRUE(WriteBytes(notALink, "a value naming anything but a link is left alone"));
    const std::wstring programLink = ShellFolderPath(CSIDL_PROGRAMS) + L"\\Client " + FirstPack() + L".lnk";
    ASSERT_TRUE(WriteBytes(programLink, "link"));
    WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(old));
    WriteHklmString(SetupInfoKeyPath, "lnk1", Ansi(group + L"\\Client.lnk"));
    WriteHklmString(SetupInfoKeyPath, "lnk2", Ansi(group + L"\\Help.lnk"));
    WriteHklmString(SetupInfoKeyPath, "lnk3", Ansi(notALink));
    WriteHklmString(TemKeyPath, "Version", "4");
    const std::string uninstallKey = "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HalvoClient_is1";
    const std::string systemKey = "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\systemset";
    WriteHklmString(uninstallKey.c_str(), "DisplayName", "Old client");
    WriteHklmString(systemKey.c_str(), "Dial", "1");
    // The help viewer showing the old folder's help file is closed.
    ChildProcess viewer(StandIn(L"hh.exe"), L"\"" + old + L"\\help.chm\"");

    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(viewer.Ended(0));
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, StandInKey, "UninstallCommandLine"), "<missing>")
        << "an installation without a record has no uninstaller to run";
    EXPECT_FALSE(Exists(group)) << "the links and the folder of the second one";
    EXPECT_FALSE(Exists(programLink));
    EXPECT_EQ(ReadBytes(notALink), "a value naming anything but a link is left alone");
    EXPECT_FALSE(HklmKeyExists(uninstallKey));
    EXPECT_FALSE(HklmKeyExists(systemKey));
    // The stored folder stays the target: the new installation is all that is in it.
    EXPECT_EQ(SetupPath(), Ansi(old));
    EXPECT_EQ(records->Read(L"client").folder, old);
    EXPECT_EQ(NamesIn(old), (std::vector<std::wstring>{L"DefaultPkg.xml", L"Deploy.dll", L"Kopra.dll",
                                                       L"Ravlin.dll", L"Tessel.dll", L"data", L"help.chm",
                                                       L"notes.txt", L"readme.txt"}));
    EXPECT_EQ(ReadBytes(old + L"\\data\\user.dat"), "old data");
    EXPECT_EQ(ReadBytes(old + L"\\notes.txt"), "the user's notes");
    EXPECT_EQ(ReadBytes(old + L"\\help.chm"), "help");
    EXPECT_EQ(ReadBytes(old + L"\\readme.txt"), "installed by the test\r\n");
    RemoveTree(old);
}

// The setup path's key cannot be made (a stable key below a volatile one): the packages are in,
// but the run says that it did not reach its end, and the installation is not marked complete.
TEST_F(RoutineVariant, ASetupPathThatCannotBeWrittenIsNoSuccess) {
    const char* const volatileKey = "SOFTWARE\\Halvo_Portal_Mini\\Volatile";
    MakeVolatileKey(volatileKey);
    ASSERT_FALSE(HasFatalFailure());
    HKEY stable = nullptr;
    ASSERT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Volatile\\Probe", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &stable, nullptr),
              ERROR_SUCCESS)
        << "a stable key below a volatile one was made";
    // The registry import names that key as the SetupInfo key.
    for (const std::wstring& code : {std::wstring(L"1033"), std::wstring(L"2052_936")}) {
        setup.WriteLanguageFile(code, L"setup.bin",
                                "[SOFTWARE\\Halvo_Portal_Mini\\tem]\r\nVersion=\"5\"\r\n"
                                "SetupInfoRegPath=SOFTWARE\\Halvo_Portal_Mini\\Volatile\\SetupInfo\\\r\n");
    }
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, -26);
    EXPECT_TRUE(records->Read(L"client").installed);
    EXPECT_FALSE(HklmKeyExists("SOFTWARE\\Halvo_Portal_Mini\\Volatile\\SetupInfo"));
    EXPECT_EQ(SetupPath(), "<missing>");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, SetupCompleteValue), "<missing>");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, volatileKey);
}

// A value of the setup's binary INI files that the registry refuses (its key below a volatile
// one) and one of its registry text file: the other values and every later step still go in, but
// the run ends with the code of an incomplete import and the installation is not marked complete.
TEST_F(RoutineVariant, ARegistryValueThatCannotBeWrittenIsNoSuccess) {
    const char* const volatileKey = "SOFTWARE\\Halvo_Portal_Mini\\VolatileImport";
    MakeVolatileKey(volatileKey);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WriteBytes(setup.Path(L"reg_bin.ini"), "Dial.ini\r\nLayout.ini"));
    ASSERT_TRUE(WriteBytes(setup.Path(L"Dial.ini"), std::string("[KEY]\r\nsub_key=") + volatileKey +
                                                        "\\Dial\r\nkey=Options\r\nkeyvalue=0102\r\n"));
    ASSERT_TRUE(WriteBytes(setup.Path(L"Layout.ini"),
                           "[KEY]\r\nsub_key=SOFTWARE\\Halvo_Portal_Mini\\Layout\r\nkey=Panes\r\nkeyvalue=03\r\n"));
    for (const std::wstring& code : {std::wstring(L"1033"), std::wstring(L"2052_936")}) {
        setup.WriteLanguageFile(code, L"RegFile.bin",
                                std::string("[HKEY_LOCAL_MACHINE\\") + volatileKey + "\\Text]\r\nName=Value\r\n");
    }
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, RegistryImportIncomplete);
    EXPECT_TRUE(records->Read(L"client").installed);
    EXPECT_EQ(SetupPath(), Ansi(Target()));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, SetupCompleteValue), "<missing>");
    DWORD type = 0;
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Layout", "Panes", &type),
              std::vector<unsigned char>{0x03});
    EXPECT_FALSE(HklmKeyExists(std::string(volatileKey) + "\\Dial"));
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, volatileKey);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Layout");
}

// A later package's folder that names a device, leaves the product's folder from its drive's root
// or names a share or device path is refused before the first package goes in: no record, no
// files, no setup path, the code of a refused folder.
struct RefusedFolderCase {
    const char* name;
    const wchar_t* folder;  // the later package's defInstDir
};

class RefusedFolder : public RoutineVariant, public ::testing::WithParamInterface<RefusedFolderCase> {};

TEST_P(RefusedFolder, ChangesNothing) {
    setup.WritePackages(Package(L"client", 5, ClientFolder) +
                        Package(L"zdocs", 5, L"<defInstDir>" + std::wstring(GetParam().folder) + L"</defInstDir>"));
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, -4);
    EXPECT_FALSE(records->Read(L"client").installed);
    EXPECT_FALSE(records->Read(L"zdocs").installed);
    EXPECT_FALSE(Exists(Target()));
    EXPECT_FALSE(Exists(ProgramFilesFolder().substr(0, 2) + L"\\TestClientDocs"));
    EXPECT_EQ(SetupPath(), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(BeforeInstall, RefusedFolder,
                         ::testing::Values(RefusedFolderCase{"Device", L"aux.txt"},
                                           RefusedFolderCase{"DeviceInside", L"sub\\con\\docs"},
                                           RefusedFolderCase{"DriveRoot", L"\\TestClientDocs"},
                                           RefusedFolderCase{"Share", L"\\\\server\\share"},
                                           RefusedFolderCase{"DevicePath", L"\\\\?\\C:\\TestClientDocs"}),
                         [](const ::testing::TestParamInfo<RefusedFolderCase>& info) {
                             return std::string(info.param.name);
                         });

// The second link's folder goes with the links (a program group); a special folder holding the
// link, left empty, stays.
TEST_F(RoutineVariant, AnOlderInstallationsLinksOnTheDesktopLeaveTheDesktop) {
    const std::wstring old = ProgramFilesFolder() + L"\\OldClient";
    const std::wstring desktop = ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(desktop.empty());
    ASSERT_TRUE(NamesIn(desktop).empty()) << "the prefix's desktop holds nothing else";
    CreateDirectoryW(old.c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(old + L"\\" + ClientName, "client"));
    ASSERT_TRUE(WriteBytes(desktop + L"\\Old Client.lnk", "link"));
    WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(old));
    WriteHklmString(SetupInfoKeyPath, "lnk2", Ansi(desktop + L"\\Old Client.lnk"));
    WriteHklmString(TemKeyPath, "Version", "4");
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(Exists(desktop + L"\\Old Client.lnk"));
    EXPECT_TRUE(Exists(desktop)) << "the user's desktop folder was removed";
    RemoveTree(old);
}

// ---- language and copy list -----------------------------------------------------------------------

struct LanguageCase {
    const wchar_t* arguments;
    const char* name;
    bool view1033;
    bool view2052;
};

class ViewPackages : public RoutineVariant, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(ViewPackages, OnlyTheRunsLanguageIsInstalled) {
    const LanguageCase& c = GetParam();
    const RunResult run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(records->Read(L"client").installed);
    EXPECT_EQ(records->Read(L"view1033").installed, c.view1033);
    EXPECT_EQ(records->Read(L"view2052").installed, c.view2052);
}

INSTANTIATE_TEST_SUITE_P(Languages, ViewPackages,
                         ::testing::Values(LanguageCase{L"/silent /lang:1033", "Lang1033", true, false},
                                           LanguageCase{L"/silent", "Default", false, true}),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST_F(RoutineVariant, ACopyListWithAFolderCopiesItsTreeInPlaceOfTheLibraries) {
    setup.WriteText(L"copy.ini", L"Tessel.dll\r\nCommon\r\n");
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(NamesIn(Target()), (std::vector<std::wstring>{L"Common", L"DefaultPkg.xml", L"Tessel.dll", L"readme.txt"}));
    EXPECT_EQ(NamesIn(Target() + L"\\Common\\Language"), (std::vector<std::wstring>{L"1033", L"2052_936"}));
    EXPECT_EQ(ReadBytes(Target() + L"\\Common\\Language\\1033\\Language.xml"), LanguageXml(L"1033"));
    // The copies are the package's, as its payload's file is: its record lists every file in its
    // folder but the manage file, so that its uninstall takes them.
    const InstalledRecord client = records->Read(L"client");
    EXPECT_TRUE(client.listsFiles);
    EXPECT_EQ(client.files, (std::vector<std::wstring>{L"common\\language\\1033\\language.xml",
                                                       L"common\\language\\1033\\setup.bin",
                                                       L"common\\language\\2052_936\\language.xml",
                                                       L"common\\language\\2052_936\\setup.bin",
                                                       L"readme.txt", L"tessel.dll"}));
}

}  // namespace
