// The deploy connection on setup folders of the test's own: Tessel's container loads the folder's
// deploy.xml and Deploy.dll, the factory opens pkgs.xml.
#include "CDeploySession.h"

#include "FixedKeys.h"
#include "IModContainer.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "SetupFolder.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::string ProgramFiles() {
    char path[MAX_PATH] = "";
    SHGetSpecialFolderPathA(nullptr, path, CSIDL_PROGRAM_FILES, FALSE);
    return path;
}

std::string CurrentDrive() {
    char path[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, path);
    return std::string(path, 2);
}

class DeploySessionTest : public ::testing::Test {
protected:
    void TearDown() override {
        session.Close();
        EXPECT_EQ(GetModuleHandleW(setup.Path(L"Deploy.dll").c_str()), nullptr)
            << "the container let go of Deploy.dll";
    }

    // LoadPackages, then the connection's state after a failure.
    void ExpectFailure(int expected) {
        EXPECT_EQ(session.LoadPackages(setup.AnsiFolder()), expected);
        EXPECT_EQ(session.Container(), nullptr);
        EXPECT_EQ(session.Factory(), nullptr);
        EXPECT_EQ(session.PackageList(), nullptr);
        EXPECT_EQ(session.PackageCount(), 0);
        EXPECT_EQ(GetModuleHandleW(setup.Path(L"Deploy.dll").c_str()), nullptr);
    }

    std::vector<std::wstring> Order() {
        std::vector<std::wstring> names;
        for (int32_t i = 0; i < session.PackageCount(); ++i) {
            names.emplace_back(session.Packages()[i]->GetName());
        }
        return names;
    }

    FixedKeysGuard keys;
    SetupFolder setup;
    std::string target, base, rest;
    CDeploySession session{InstallTarget{target, base, rest}};
};

TEST_F(DeploySessionTest, WithoutDeployXmlTheConfigurationFails) {
    setup.WritePackages(Package(L"client"));
    ExpectFailure(-1);
}

TEST_F(DeploySessionTest, AFactoryWithoutBusFailsToStart) {
    setup.WriteDeployXml(setup.FactoryModule(), L"log=\"0\"");
    setup.WritePackages(Package(L"client"));
    ExpectFailure(-1);
}

TEST_F(DeploySessionTest, AConfigurationWithoutFactoryGivesMinusTwo) {
    setup.WriteDeployXml(L"");
    setup.WritePackages(Package(L"client"));
    ExpectFailure(-2);
}

TEST_F(DeploySessionTest, ALibraryOutsideTheSetupFolderIsNotLoaded) {
    setup.WriteDeployXml(setup.FactoryModule(L"..\\Deploy"));
    setup.WritePackages(Package(L"client"));
    ExpectFailure(-1);
}

TEST_F(DeploySessionTest, AMissingPackageListGivesMinusThree) {
    setup.WriteDeployXml(setup.FactoryModule());
    ExpectFailure(-3);
}

TEST_F(DeploySessionTest, AnEmptyPackageListGivesMinusFour) {
    setup.WriteStandard(L"");
    ExpectFailure(-4);
}

TEST_F(DeploySessionTest, CloseTwiceIsHarmless) {
    setup.WriteStandard(Package(L"client"));
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    session.Close();
    session.Close();
    EXPECT_EQ(session.Container(), nullptr);
}

TEST_F(DeploySessionTest, PackagesOthersDependOnComeFirst) {
    // "a" depends on "b": b's dependby list names a.
    setup.WriteStandard(Package(L"a") +
                        Package(L"b", 1, L"<install><dependby><item name=\"A\"/></dependby></install>") +
                        Package(L"C"));
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    EXPECT_EQ(Order(), (std::vector<std::wstring>{L"b", L"a", L"C"}));
}

TEST_F(DeploySessionTest, ADependencyStaysAheadWhateverTheListOrder) {
    // The list gives "b" before "a"; a's name sorts first, but a depends on b.
    setup.WriteStandard(Package(L"b", 1, L"<install><dependby><item name=\"a\"/></dependby></install>") +
                        Package(L"a"));
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    EXPECT_EQ(Order(), (std::vector<std::wstring>{L"b", L"a"}));
    // Whichever order the array had, the sort gives the same.
    IPkgInfo** packages = session.Packages();
    std::swap(packages[0], packages[1]);
    CDeploySession::SortPackages(packages, 2);
    EXPECT_EQ(Order(), (std::vector<std::wstring>{L"b", L"a"}));
}

TEST_F(DeploySessionTest, WithoutDependenciesTheNamesDecideInAnyLetterCase) {
    setup.WriteStandard(Package(L"delta") + Package(L"Bravo") + Package(L"charlie") + Package(L"alpha"));
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    EXPECT_EQ(Order(), (std::vector<std::wstring>{L"alpha", L"Bravo", L"charlie", L"delta"}));
}

TEST_F(DeploySessionTest, ViewPackagesAreCountedByTheirExactKeyword) {
    setup.WriteStandard(Package(L"a", 1, L"<keywords>main (ViewPack) other</keywords>") +
                        Package(L"b", 1, L"<keywords>(viewpack)</keywords>") +
                        Package(L"c", 1, L"<keywords>(ViewPack)</keywords>") + Package(L"d"));
    EXPECT_EQ(session.CountViewPacks(), 0u) << "no array yet";
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    EXPECT_EQ(session.CountViewPacks(), 2u);
}

TEST(ResolveSpecialFolder, FormsOfTheText) {
    const std::string programFiles = ProgramFiles();
    struct Case {
        const char* text;
        int result;
        std::string base;
        const char* rest;
    } cases[] = {
        {"$26$\\Client", 2, programFiles, "Client"},
        {"$26$", 2, programFiles, ""},
        {"$26$/Client\\Sub", 2, programFiles, "Client\\Sub"},
        {"Client", 1, "", "Client"},
        {"$0$\\Client", 1, "", "$0$\\Client"},
        {"$2a$\\Client", 1, "", "$2a$\\Client"},
        {"$26\\Client", 1, "", "$26\\Client"},
        {"$$\\Client", 1, "", "$$\\Client"},
        {"$00000000000000000000000000000026$\\Client", 1, "",
         "$00000000000000000000000000000026$\\Client"},
        {"", 1, "", ""},
    };
    for (const Case& c : cases) {
        std::string base;
        std::string rest;
        EXPECT_EQ(CDeploySession::ResolveSpecialFolder(c.text, base, rest), c.result) << c.text;
        EXPECT_EQ(base, c.base) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(ResolveSpecialFolder, ThirtyOneDigitsAreRead) {
    std::string base;
    std::string rest;
    EXPECT_EQ(CDeploySession::ResolveSpecialFolder("$0000000000000000000000000000026$\\X", base, rest), 2);
    EXPECT_EQ(base, ProgramFiles());
    EXPECT_EQ(rest, "X");
}

struct TargetCase {
    const char* name;
    std::wstring defInstDir;
    int setupPath;  // 0 none, 1 an existing folder, 2 a folder that is gone, 3 a file
    std::string expected;  // "<stored>" for the stored path
    bool keysRemoved;
};

class TargetTest : public DeploySessionTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTest, TheTargetAndTheStaleKeys) {
    const TargetCase& c = GetParam();
    TempFolder stored;
    std::string storedPath = Ansi(stored.Path());
    if (c.setupPath == 2) {
        storedPath += "\\gone";
    } else if (c.setupPath == 3) {
        storedPath += "\\file.txt";
        WriteBytes(stored.Path() + L"\\file.txt", "x");
    }
    MakeFixedKeys();
    if (c.setupPath != 0) {
        WriteHklmString(SetupInfoKeyPath, "SetupPath", storedPath);
    } else {
        DeleteRegistryKey("SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe\\", "SetupInfo");
    }
    setup.WriteStandard(Package(L"client", 1, L"<defInstDir>" + c.defInstDir + L"</defInstDir>"));
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    const std::string expected = c.expected == "<stored>" ? storedPath : c.expected;
    EXPECT_EQ(target, expected);
    EXPECT_EQ(ExistingFixedKeys(), c.keysRemoved ? 0 : 6);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TargetTest,
    ::testing::Values(
        TargetCase{"SpecialFolderNoSetupPath", L"$26$\\Client", 0, ProgramFiles() + "\\Client", true},
        TargetCase{"BareSpecialFolder", L"$26$", 0, ProgramFiles() + "\\", true},
        TargetCase{"PlainNameNoSetupPath", L"Client", 0, CurrentDrive() + "\\Client", true},
        TargetCase{"SpecialFolderStoredPath", L"$26$\\Client", 1, "<stored>", false},
        TargetCase{"PlainNameStoredPath", L"Client", 1, "<stored>", false},
        TargetCase{"StoredPathGone", L"$26$\\Client", 2, "<stored>", true},
        TargetCase{"PlainNameStoredPathGone", L"Client", 2, "<stored>", true},
        TargetCase{"StoredPathIsAFile", L"Client", 3, "<stored>", true},
        // A leading separator is the root of the program files' drive, never the start of a share
        // or device path.
        TargetCase{"LeadingSeparator", L"\\users\\Client", 0, ProgramFiles().substr(0, 2) + "\\users\\Client", true},
        TargetCase{"LeadingSlash", L"/users/Client", 0, ProgramFiles().substr(0, 2) + "\\users/Client", true},
        TargetCase{"Share", L"\\\\server\\share\\Client", 0, "", true},
        TargetCase{"DevicePath", L"\\\\?\\C:\\Client", 0, "", true},
        TargetCase{"DotDevicePath", L"\\\\.\\C:\\Client", 0, "", true}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(DeploySessionTest, TheDefInstDirPartsAreKept) {
    setup.WriteStandard(Package(L"client", 1, L"<defInstDir>$26$\\Client</defInstDir>"));
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    EXPECT_EQ(base, ProgramFiles());
    EXPECT_EQ(rest, "Client");
}

// An installed product's record decides the target, whatever SetupPath names: an update goes where
// the product's files are.
TEST_F(DeploySessionTest, TheInstalledRecordsFolderIsTheTarget) {
    TempFolder stored;
    TempFolder installed;
    WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(stored.Path()));
    setup.WriteStandard(Package(L"client", 1, L"<defInstDir>$26$\\Client</defInstDir>"));
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    EXPECT_EQ(target, Ansi(stored.Path()));
    const std::wstring record = L"<install><dir>" + installed.Path() + L"\\</dir><prds><item name=\"client\"/></prds></install>";
    ASSERT_TRUE(session.PackageList()->Commit(session.Packages()[0], record.c_str()));
    session.Close();
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    EXPECT_EQ(target, Ansi(installed.Path()));
    EXPECT_EQ(base, ProgramFiles());
    EXPECT_EQ(rest, "Client");
}

// One setup at a time: a loaded session holds the install lock until it lets it go; another
// session, or a lock another process holds, ends the load with AnotherSetupRuns and nothing held.
TEST_F(DeploySessionTest, ALoadedSessionHoldsTheInstallLock) {
    setup.WriteStandard(Package(L"client"));
    ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    std::string otherTarget;
    std::string otherBase;
    std::string otherRest;
    CDeploySession other{InstallTarget{otherTarget, otherBase, otherRest}};
    EXPECT_EQ(other.LoadPackages(setup.AnsiFolder()), CDeploySession::AnotherSetupRuns);
    EXPECT_EQ(other.Container(), nullptr);
    session.ReleaseInstallLock();
    EXPECT_EQ(other.LoadPackages(setup.AnsiFolder()), 0);
    other.Close();
    session.Close();
    {
        UniqueHandle lock(CreateEventW(nullptr, FALSE, FALSE, setup.LockEvent2().c_str()));
        ASSERT_TRUE(lock);
        ExpectFailure(CDeploySession::AnotherSetupRuns);
    }
    EXPECT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
}

}  // namespace
