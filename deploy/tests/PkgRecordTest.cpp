// Install records: commits and drops in the registry record of the top-level package and in the
// manage file, installed packages opened from their records, and the container finding a module
// library in the folder a commit recorded.
#include "DeployFixture.h"

#include "IPkgObject.h"

#include <memory>
#include <string>

namespace {

const wchar_t declaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

class PkgRecordTest : public DeployTest {
protected:
    void OpenPackages(const std::wstring& packages, const std::wstring& pkgman = L"") {
        WriteText(L"pkgs.xml", PkgXml(packages, pkgman));
        if (!container || !Factory()) {
            StartFactory();
        }
        if (list) {
            Drop(list);
        }
        list = OpenList(L"pkgs.xml");
        ASSERT_NE(list, nullptr);
    }
    bool Commit(const wchar_t* name, const std::wstring* installXml) {
        IPkgInfo* package = FindPackage(list, name);
        EXPECT_NE(package, nullptr) << testing::PrintToString(std::wstring(name));
        return list->Commit(package, installXml ? installXml->c_str() : nullptr);
    }

    // An install folder of the test's folder, made.
    std::wstring InstallFolder(const std::wstring& name) {
        const std::wstring path = Path(name);
        CreateDirectoryW(path.c_str(), nullptr);
        return path;
    }
};

TEST_F(PkgRecordTest, TopLevelCommitStoresTheRecordAsUtf16Bytes) {
    OpenPackages(L"<pkg name=\"p\" version=\"3\"><keywords>k</keywords><pkglist><pkg name=\"q\"/></pkglist></pkg>");
    const std::wstring install = InstallXml(InstallFolder(L"p"));
    ASSERT_TRUE(Commit(L"p", &install));
    std::string bytes;
    DWORD type = 0;
    ASSERT_TRUE(ReadRecordValue(L"p", bytes, &type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    const std::wstring expected = std::wstring(declaration) +
                                  L"<pkg name=\"p\" version=\"3\"><keywords>k</keywords>" + install +
                                  L"\r\n</pkg>\r\n";
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2), expected);
    EXPECT_EQ(bytes.size(), expected.size() * 2) << "no terminating NUL";
}

TEST_F(PkgRecordTest, NestedPackagesJoinAndLeaveTheirTopLevelRecord) {
    OpenPackages(L"<pkg name=\"p\"><pkglist><pkg name=\"q\" version=\"4\"/></pkglist></pkg><pkg name=\"r\"/>");
    const std::wstring install = InstallXml(InstallFolder(L"p"));
    const std::wstring nested = InstallXml(InstallFolder(L"q"));
    // Without the top-level record a nested package has nowhere to go.
    EXPECT_FALSE(Commit(L"p/q", &nested));
    EXPECT_FALSE(ReadRecordValue(L"p", *std::make_unique<std::string>()));

    ASSERT_TRUE(Commit(L"p", &install));
    ASSERT_TRUE(Commit(L"p/q", &nested));
    EXPECT_NE(ReadRecord(L"p").find(L"<pkglist>"), std::wstring::npos);
    IPkgInfo* q = Factory()->OpenPkg(L"p/q", true);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetVersion(), 4);
    EXPECT_EQ(std::wstring(q->GetInstallDir()), Path(L"q"));
    EXPECT_STREQ(q->GetParent()->GetName(), L"p");
    Drop(q);
    // Committing p again keeps its installed sub-packages.
    ASSERT_TRUE(Commit(L"p", &install));
    q = Factory()->OpenPkg(L"p/q", true);
    ASSERT_NE(q, nullptr);
    Drop(q);

    ASSERT_TRUE(Commit(L"p/q", nullptr));
    EXPECT_EQ(Factory()->OpenPkg(L"p/q", true), nullptr);
    std::string bytes;
    EXPECT_TRUE(ReadRecordValue(L"p", bytes));
    // The last drop deletes the value; a drop without a record fails.
    ASSERT_TRUE(Commit(L"p", nullptr));
    EXPECT_FALSE(ReadRecordValue(L"p", bytes));
    EXPECT_FALSE(Commit(L"p", nullptr));
    EXPECT_FALSE(Commit(L"r", nullptr));
}

TEST_F(PkgRecordTest, TopLevelNameWithSeparatorIsStoredUnderItsParent) {
    WriteRecord(L"x", L"<pkg name=\"x\"><install><dir>C:\\x</dir></install></pkg>");
    WriteText(L"DefaultPkg.xml", PkgXml(L"<pkg name=\"x\"/>", L" "));
    OpenPackages(L"<pkg name=\"x/b\" version=\"6\"/>");
    const std::wstring install = InstallXml(InstallFolder(L"b"));
    // Committed twice: the second commit finds the package where the first put it, by its last
    // segment, and replaces it instead of adding another.
    ASSERT_TRUE(Commit(L"x/b", &install));
    ASSERT_TRUE(Commit(L"x/b", &install));
    const std::wstring record = ReadRecord(L"x");
    EXPECT_NE(record.find(L"<pkg name=\"b\""), std::wstring::npos) << testing::PrintToString(record);
    EXPECT_EQ(record.find(L"<pkg name=\"b\"", record.find(L"<pkg name=\"b\"") + 1), std::wstring::npos);
    IPkgInfo* b = Factory()->OpenPkg(L"x/b", true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetVersion(), 6);
    Drop(b);
}

TEST_F(PkgRecordTest, ARecordThatIsNotXmlStaysAsItIs) {
    OpenPackages(L"<pkg name=\"p\"/>");
    const std::wstring damaged = L"<pkg name=\"p\"><install>";
    WriteRecord(L"p", damaged);
    const std::wstring install = InstallXml(InstallFolder(L"p"));
    EXPECT_FALSE(Commit(L"p", &install));
    EXPECT_FALSE(Commit(L"p", nullptr));
    EXPECT_EQ(ReadRecord(L"p"), damaged);
}

TEST_F(PkgRecordTest, SegmentsOfMoreThan127CharactersAreRefused) {
    const std::wstring longest(127, L'n');
    const std::wstring tooLong(128, L'n');
    OpenPackages(L"<pkg name=\"p\"><pkglist><pkg name=\"" + longest + L"\"/><pkg name=\"" + tooLong +
                 L"\"/></pkglist></pkg>");
    const std::wstring install = InstallXml(InstallFolder(L"p"));
    ASSERT_TRUE(Commit(L"p", &install));
    const std::wstring before = ReadRecord(L"p");
    EXPECT_FALSE(Commit((L"p/" + tooLong).c_str(), &install));
    EXPECT_EQ(ReadRecord(L"p"), before);
    EXPECT_TRUE(Commit((L"p/" + longest).c_str(), &install));
}

TEST_F(PkgRecordTest, ManageFileGetsTheDefaultsAndReducedEntriesOnce) {
    WriteText(L"DefaultPkg.xml", PkgXml(L"", L" "));
    const std::wstring defaults =
        L"<default><Payload factory=\"test.Factory\" fname=\"Recorder\"/>"
        L"<Extra factory=\"test.Factory\" fname=\"Recorder\"/></default>";
    OpenPackages(L"<pkg name=\"a\"/><pkg name=\"b\"/><pkg name=\"tool\"/>",
                 defaults +
                     L"<pkg name=\"a\"><Payload factory=\"test.Factory\" fname=\"Recorder\"/>"
                     L"<Extra factory=\"test.Factory\" fname=\"Other\"/></pkg>"
                     L"<pkg name=\"Tool\"><Payload factory=\"test.Factory\" fname=\"Tooled\"/></pkg>");
    const std::wstring before = Factory()->GetDigest();
    EXPECT_EQ(before.size(), 32u);
    for (int round = 0; round < 2; ++round) {
        for (const wchar_t* name : {L"a", L"b", L"tool"}) {
            const std::wstring install = InstallXml(InstallFolder(name));
            EXPECT_TRUE(Commit(name, &install)) << testing::PrintToString(std::wstring(name));
        }
    }
    EXPECT_NE(Factory()->GetDigest(), before);
    const std::wstring manage = ReadText(Path(L"DefaultPkg.xml"));
    const auto count = [&manage](const std::wstring& text) {
        size_t found = 0;
        for (size_t at = manage.find(text); at != std::wstring::npos; at = manage.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count(L"<default>"), 1u) << testing::PrintToString(manage);
    // a's entry lost the Payload equal to the default and kept the Extra that differs; b's entry
    // was all defaults; tool's entry is "Tool" as the list wrote it, added once.
    EXPECT_EQ(count(L"<pkg name=\"a\""), 2u);
    EXPECT_EQ(count(L"fname=\"Other\""), 1u);
    EXPECT_EQ(count(L"<Payload"), 2u);
    EXPECT_EQ(count(L"fname=\"Tooled\""), 1u);
    EXPECT_EQ(count(L"<pkg name=\"b\""), 1u);
    EXPECT_EQ(count(L"<pkg name=\"tool\""), 1u);
    EXPECT_EQ(count(L"<pkg name=\"Tool\""), 1u);

    IPkgManager* installed = OpenList(L"");
    EXPECT_EQ(PackageNames(installed), (Lines{L"a", L"b", L"tool"}));
    Drop(installed);
}

TEST_F(PkgRecordTest, ManageFileWithoutPkgmanKeepsItsText) {
    const std::wstring text = L"<pkgxml><pkglist/></pkgxml>";
    WriteText(L"DefaultPkg.xml", text);
    OpenPackages(L"<pkg name=\"a\"/>");
    const std::wstring install = InstallXml(InstallFolder(L"a"));
    EXPECT_TRUE(Commit(L"a", &install));
    EXPECT_EQ(ReadText(Path(L"DefaultPkg.xml")), text);
    EXPECT_NE(ReadRecord(L"a"), L"");
}

TEST_F(PkgRecordTest, ProductCommitMovesTheManageFileIntoItsFolder) {
    WriteText(L"DefaultPkg.xml", PkgXml(L"", L" "));
    OpenPackages(L"<pkg name=\"client\"/><pkg name=\"extra\"/>");
    const std::wstring product = InstallXml(InstallFolder(L"app"));
    ASSERT_TRUE(Commit(L"client", &product));
    const std::wstring moved = Path(L"app\\DefaultPkg.xml");
    EXPECT_NE(ReadText(moved).find(L"<pkg name=\"client\""), std::wstring::npos);
    EXPECT_EQ(ReadText(Path(L"DefaultPkg.xml")).find(L"client"), std::wstring::npos);
    const std::wstring extra = InstallXml(InstallFolder(L"extra"));
    ASSERT_TRUE(Commit(L"extra", &extra));
    EXPECT_NE(ReadText(moved).find(L"<pkg name=\"extra\""), std::wstring::npos);

    // A new factory finds the manage file in the product's folder.
    Drop(list);
    list = nullptr;
    Renew();
    ASSERT_TRUE(DeleteFileW(Path(L"DefaultPkg.xml").c_str()));
    StartFactory();
    IPkgManager* installed = OpenList(L"");
    EXPECT_EQ(PackageNames(installed), (Lines{L"client", L"extra"}));
    Drop(installed);

    // Dropping the product carries the manage file back beside the library.
    OpenPackages(L"<pkg name=\"client\"/><pkg name=\"extra\"/>");
    ASSERT_TRUE(Commit(L"client", nullptr));
    const std::wstring back = ReadText(Path(L"DefaultPkg.xml"));
    EXPECT_NE(back.find(L"<pkg name=\"extra\""), std::wstring::npos);
    EXPECT_EQ(back.find(L"<pkg name=\"client\""), std::wstring::npos);
}

TEST_F(PkgRecordTest, FailedCopyKeepsTheManageFile) {
    WriteText(L"DefaultPkg.xml", PkgXml(L"", L" "));
    OpenPackages(L"<pkg name=\"client\"/>");
    const std::wstring product = InstallXml(Path(L"missing"));
    EXPECT_TRUE(Commit(L"client", &product));
    EXPECT_NE(ReadText(Path(L"DefaultPkg.xml")).find(L"<pkg name=\"client\""), std::wstring::npos);
    Drop(list);
    list = nullptr;
    container->Shutdown();
    container = nullptr;
    EXPECT_NE(ErrorLog().find("copy manage file"), std::string::npos);
}

TEST_F(PkgRecordTest, WithoutAManageFileTheFirstCommitMakesOne) {
    FactoryOptions options;
    options.manageFile = L"";
    StartFactory(options);
    EXPECT_STREQ(Factory()->GetDigest(), L"");
    OpenPackages(L"<pkg name=\"p\"/>");
    const std::wstring install = InstallXml(InstallFolder(L"p"));
    ASSERT_TRUE(Commit(L"p", &install));
    EXPECT_NE(ReadText(Path(L"p\\DefaultPkg.xml")).find(L"<pkg name=\"p\""), std::wstring::npos);
    EXPECT_EQ(std::wstring(Factory()->GetDigest()).size(), 32u);
    EXPECT_FALSE(Exists(Path(L"DefaultPkg.xml")));
}

TEST_F(PkgRecordTest, OpenPkgWithAndWithoutTheProduct) {
    const std::wstring record = std::wstring(declaration) +
        L"<pkg name=\"app\" version=\"2\"><install><dir>C:\\app</dir><prds><item name=\"other\"/>"
        L"<item name=\"client\"/></prds></install><pkglist><pkg name=\"sub\"><install><dir>C:\\sub</dir>"
        L"<prds><item name=\"client\"/></prds></install></pkg></pkglist></pkg>";
    WriteRecord(L"app", record);
    WriteRecord(L"tool", L"<pkg name=\"tool\"><install><dir>C:\\tool</dir><prds><item name=\"other\"/>"
                         L"</prds></install></pkg>");
    StartFactory();
    struct Case {
        const wchar_t* path;
        bool anyProduct;
        const wchar_t* installDir;  // null: no package
    };
    const Case cases[] = {
        {L"app", false, L"C:\\app"},     {L"app/sub", false, L"C:\\sub"}, {L"app\\sub", true, L"C:\\sub"},
        {L"tool", true, L"C:\\tool"},    {L"tool", false, nullptr},       {L"App", true, nullptr},
        {L"app/Sub", true, nullptr},     {L"app/none", true, nullptr},    {L"nothing", true, nullptr},
    };
    for (const Case& c : cases) {
        IPkgInfo* package = Factory()->OpenPkg(c.path, c.anyProduct);
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)) + (c.anyProduct ? " any" : " product"));
        if (!c.installDir) {
            EXPECT_EQ(package, nullptr);
            if (package) {
                Drop(package);
            }
            continue;
        }
        ASSERT_NE(package, nullptr);
        EXPECT_STREQ(package->GetInstallDir(), c.installDir);
        EXPECT_EQ(package->GetFactory(), Factory());
        Drop(package);
    }
}

TEST_F(PkgRecordTest, CommitsOfPackagesOfOtherFactories) {
    const std::wstring otherPath = OtherRegistryPath();
    WriteText(L"DefaultPkg.xml", PkgXml(L"", L" "));
    WriteText(L"Other.xml", PkgXml(L"<pkg name=\"b\"/>", L" "));
    WriteRecord(L"b", L"<pkg name=\"b\" version=\"1\"><install><dir>C:\\b</dir></install></pkg>", otherPath);
    StartTwoFactories();
    list = OpenList(L"");
    IPkgManager* theirs = OpenList(L"", Factory(L"other.Factory"));
    ASSERT_NE(theirs, nullptr);
    EXPECT_FALSE(list->Commit(nullptr, nullptr));
    EXPECT_FALSE(list->Commit(FindPackage(theirs, L"b"), nullptr));
    // A proxy is committed by the list that owns its package, into that factory's record.
    const std::wstring install = InstallXml(InstallFolder(L"b"));
    EXPECT_TRUE(Commit(L"b", &install));
    EXPECT_NE(ReadRecord(L"b", otherPath).find(Path(L"b")), std::wstring::npos);
    EXPECT_FALSE(ReadRecordValue(L"b", *std::make_unique<std::string>()));
    Drop(theirs);
}

TEST_F(PkgRecordTest, ContainerLoadsAModuleFromTheFolderACommitRecorded) {
    WriteText(L"DefaultPkg.xml", PkgXml(L"", L" "));
    OpenPackages(L"<pkg name=\"mod\"/>");
    const std::wstring modFolder = InstallFolder(L"mod");
    ASSERT_TRUE(CopyFileW(Path(L"deploy_test_module.dll").c_str(), (modFolder + L"\\test_module.dll").c_str(), FALSE));
    const std::wstring install = InstallXml(modFolder);
    ASSERT_TRUE(Commit(L"mod", &install));
    Drop(list);
    list = nullptr;
    Renew();

    ASSERT_GE(Start(FactoryModule() +
                    L"<module name=\"test.Factory\" pkg=\"mod\" pkgfactory=\"deploy.IPkgFactory\" "
                    L"dll=\"test_module\" function=\"CreateTestPkgFactory\"/>\r\n"),
              0);
    EXPECT_NE(GetModuleHandleW((modFolder + L"\\test_module.dll").c_str()), nullptr);
    EXPECT_STREQ(Factory(L"test.Factory")->GetPkg(), L"mod");
}

}  // namespace
