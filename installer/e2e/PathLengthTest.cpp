// A target folder too long for the files that go into it is refused before anything is written:
// Installer.exe /silent over setup folders the tests make (one payload entry of a chosen length)
// at both sides of the limits, and over demo v2 with the product's folder of the length;
// and the install routine of an interactive run given a folder of 250 characters, as the wizard's
// folder browser hands it over.
#include "DemoMachine.h"
#include "EndToEnd.h"
#include "InstallerRun.h"
#include "StandInRecord.h"

#include <memory>

namespace {

// A folder below the program-files folder whose full path has exactly that many characters.
std::wstring FolderOfLength(const std::wstring& stem, size_t length) {
    const std::wstring base = ProgramFilesFolder() + L"\\" + stem;
    return base + std::wstring(length > base.size() ? length - base.size() : 0, L'a');
}

// Nothing of an install refused before its first package: no record, no folder, no SetupPath.
void ExpectNothingInstalled(const RecordReader& records, const std::vector<std::wstring>& packages,
                            const std::wstring& folder) {
    for (const std::wstring& package : packages) {
        EXPECT_FALSE(records.Read(package).installed) << testing::PrintToString(package);
    }
    EXPECT_FALSE(Exists(folder)) << testing::PrintToString(folder);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), "<missing>");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, SetupCompleteValue), "<missing>");
}

struct LengthCase {
    const char* name;
    size_t folder;        // the product folder's full length
    size_t entry;         // the payload entry's length, "sub\..." when above 10
    size_t childFolder;   // a second package's folder below the product's (its name's length), or 0
    int32_t code;
};

class PathLength : public InstallerRunTest, public ::testing::WithParamInterface<LengthCase> {
protected:
    void SetUp() override {
        InstallerRunTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        records = std::make_unique<RecordReader>(setup.Path(L"deploy.xml"), BesideThisProgram(L"Deploy.dll"));
    }
    void TearDown() override {
        RemoveTree(folder);
        InstallerRunTest::TearDown();
    }

    // A payload of one file whose name, relative to the install folder, has that length.
    std::wstring EntryOfLength(size_t length) {
        std::wstring entry = length <= 10 ? std::wstring(length, L'r') : L"sub\\" + std::wstring(length - 4, L'r');
        IModContainer* container = CreateModContainer();
        EXPECT_NE(container, nullptr);
        if (!container || container->LoadConfigFile(setup.Path(L"deploy.xml").c_str()) < 0) {
            ADD_FAILURE() << "no factory for the payload";
            return entry;
        }
        {
            CountedRef<IModule> module(container->GetModule(L"deploy.IPkgFactory"));
            auto* payload = static_cast<IBinFile*>(static_cast<IPkgFactory*>(module.Get())->CreateObject(L"BinFile"));
            TempFolder files;
            CreateDirectoryW((files.Path() + L"\\sub").c_str(), nullptr);
            WriteBytes(files.Path() + L"\\" + entry, "long name\r\n");
            EXPECT_EQ(payload->Open(setup.Path(L"long.bin").c_str()), 0);
            EXPECT_EQ(payload->AddFolder(files.Path().c_str()), 1);
            EXPECT_EQ(payload->Save(), 0);
            DropRef(payload);
        }
        container->Shutdown();
        return entry;
    }

    std::unique_ptr<RecordReader> records;
    std::wstring folder;
};

// The product's folder, the support libraries beside it and its payload's entry against the
// limits: a folder of at most 247 characters (room for an 8.3 name below it), a file path of at
// most 259; a second package's folder is checked before the product goes in.
TEST_P(PathLength, RefusesBeforeAnythingIsWrittenOnlyPastTheLimits) {
    const LengthCase& c = GetParam();
    folder = FolderOfLength(L"PathLength", c.folder);
    ASSERT_EQ(folder.size(), c.folder);
    const std::wstring entry = EntryOfLength(c.entry);
    ASSERT_FALSE(HasFatalFailure());
    const std::wstring payload = L"<pfile><binfile>long.bin</binfile></pfile>";
    // "$26$" is the program-files folder.
    std::wstring packages = L"<pkg name=\"client\" version=\"5\"><defInstDir>$26$\\" +
                            folder.substr(ProgramFilesFolder().size() + 1) + L"</defInstDir>" + payload + L"</pkg>\r\n";
    if (c.childFolder != 0) {
        packages += L"<pkg name=\"zdocs\" version=\"5\"><defInstDir>" + std::wstring(c.childFolder, L'd') +
                    L"</defInstDir>" + payload + L"</pkg>\r\n";
    }
    setup.WritePackages(packages + ViewPackage(L"view2052", L"2052_936") + ViewPackage(L"view1033", L"1033"));

    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, c.code);
    if (c.code == 0) {
        EXPECT_EQ(ReadBytes(folder + L"\\" + entry), "long name\r\n");
        EXPECT_TRUE(Exists(folder + L"\\Tessel.dll"));
        EXPECT_EQ(records->Read(L"client").folder, folder);
        return;
    }
    ExpectNothingInstalled(*records, {L"client", L"zdocs", L"view1033"}, folder);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PathLength,
    ::testing::Values(LengthCase{"FolderAtItsLimit", 247, 10, 0, 0}, LengthCase{"FolderPastItsLimit", 248, 10, 0, -18},
                      LengthCase{"FileAtItsLimit", 200, 58, 0, 0}, LengthCase{"FilePastItsLimit", 200, 59, 0, -18},
                      LengthCase{"SecondPackagesFolderPastItsLimit", 40, 10, 220, -18}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// The machine: demo v2 with "$26$\" and 225 letters as the product's folder (242
// characters, under the folder limit). Its Docs package's files would pass the path limit: the run
// is refused with nothing of the product written, not left half installed.
class DemoPathLength : public DemoMachineTest {};

TEST_F(DemoPathLength, AProductFolderTooLongForItsDocsIsRefusedWithNothingWritten) {
    const std::wstring setup = CopySetup(2);
    const std::string letters(225, 'h');
    std::string pkgs = ReadBytes(setup + L"\\pkgs.xml");
    const size_t at = pkgs.find("$26$\\HalvoClient");
    ASSERT_NE(at, std::string::npos);
    pkgs.replace(at, std::string("$26$\\HalvoClient").size(), "$26$\\" + letters);
    ASSERT_TRUE(WriteBytes(setup + L"\\pkgs.xml", pkgs));
    const std::wstring folder = ProgramFilesFolder() + L"\\" + WideFromAnsi(letters);
    ASSERT_EQ(folder.size(), 242u);

    const RunResult run = RunWatched(setup + L"\\Installer.exe", L"/silent", 180000);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, -18);
    ExpectNothingInstalled(*records, {L"HalvoClient", L"HalvoClient/Docs", L"HalvoView_2052_936"}, folder);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallEntryKey, "InstallLocation"), "<missing>");
    RemoveTree(folder);
}

}  // namespace
