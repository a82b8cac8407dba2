// Package lists opened through the factory: plain lists of pkgs.xml, the manage file in installed
// mode, the packages of other shared factories, and missing dependencies.
#include "DeployFixture.h"

#include <string>

namespace {

using PkgListTest = DeployTest;

std::wstring Record(const std::wstring& inner) {
    return L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + inner;
}

std::wstring Installed(const std::wstring& name, int version, const std::wstring& nested = L"") {
    std::wstring text = L"<pkg name=\"" + name + L"\" version=\"" + std::to_wstring(version) +
                        L"\"><install><dir>C:\\" + name + L"</dir><prds><item name=\"client\"/></prds></install>";
    if (!nested.empty()) {
        text += L"<pkglist>" + nested + L"</pkglist>";
    }
    return text + L"</pkg>";
}

const wchar_t* ParentName(IPkgInfo* package) {
    IPkgInfo* parent = package ? package->GetParent() : nullptr;
    return parent ? parent->GetName() : L"(none)";
}

TEST_F(PkgListTest, ReadsNestedPackagesWithTheirParents) {
    WriteText(L"pkgs.xml",
              PkgXml(L"<pkg name=\"a\" version=\"1\"><pkglist><pkg name=\"b\"/>"
                     L"<pkg name=\"x/c\"><pkglist><pkg name=\"d\"/></pkglist></pkg></pkglist></pkg>\r\n"
                     L"<pkg name=\"m\"><pkglist><pkg name=\"n1\"/></pkglist><pkglist><pkg name=\"n2\"/></pkglist></pkg>\r\n"
                     L"<pkg name=\"e\" version=\"5\"/>\r\n"));
    StartFactory();
    IPkgManager* list = OpenList(L"pkgs.xml");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PackageNames(list), (Lines{L"a", L"a/b", L"e", L"m", L"m/n1", L"m/n2", L"x/c", L"x/c/d"}));
    EXPECT_STREQ(ParentName(FindPackage(list, L"a/b")), L"a");
    EXPECT_STREQ(ParentName(FindPackage(list, L"x/c")), L"a");
    EXPECT_STREQ(ParentName(FindPackage(list, L"x/c/d")), L"x/c");
    EXPECT_STREQ(ParentName(FindPackage(list, L"m/n2")), L"m");
    EXPECT_STREQ(ParentName(FindPackage(list, L"e")), L"(none)");
    EXPECT_EQ(FindPackage(list, L"e")->GetVersion(), 5);
    EXPECT_EQ(list->GetFactory(), Factory());

    // The array is built once and kept.
    IPkgInfo** first = nullptr;
    IPkgInfo** second = nullptr;
    EXPECT_EQ(list->GetPackages(&first), 8);
    EXPECT_EQ(list->GetPackages(&second), 8);
    EXPECT_EQ(first, second);
    Drop(list);
}

TEST_F(PkgListTest, OpenResults) {
    WriteText(L"text.xml", L"not markup at all");
    WriteText(L"nolist.xml", L"<pkgxml><pkgman/></pkgxml>");
    WriteText(L"other.xml", L"<catalog><pkglist/></catalog>");
    WriteText(L"empty.xml", PkgXml(L""));
    ASSERT_TRUE(CreateDirectoryW(Path(L"folder.xml").c_str(), nullptr));
    StartFactory();
    const std::wstring tooLong = std::wstring(MAX_PATH, L'n') + L".xml";
    struct Case {
        std::wstring file;
        int32_t result;
    };
    const Case cases[] = {
        {L"missing.xml", -2},
        {Path(L"missing.xml"), -2},
        {L"folder.xml", -2},
        {tooLong, -2},
        {L"text.xml", -3},
        {L"nolist.xml", -3},
        {L"other.xml", -3},
        {L"empty.xml", 0},
        {Path(L"empty.xml"), 0},
    };
    for (const Case& c : cases) {
        IPkgManager* list = reinterpret_cast<IPkgManager*>(1);
        EXPECT_EQ(Factory()->OpenPkgList(&list, c.file.c_str()), c.result)
            << testing::PrintToString(c.file.substr(0, 60));
        if (c.result == 0) {
            ASSERT_NE(list, nullptr);
            IPkgInfo** packages = reinterpret_cast<IPkgInfo**>(1);
            EXPECT_EQ(list->GetPackages(&packages), 0);
            EXPECT_EQ(packages, nullptr);
            Drop(list);
        } else {
            EXPECT_EQ(list, nullptr);
        }
    }
    // No file: a new empty list; a named one from NewPkgManager.
    IPkgManager* list = nullptr;
    EXPECT_EQ(Factory()->OpenPkgList(&list, nullptr), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PackageNames(list), Lines{});
    Drop(list);
    list = nullptr;
    EXPECT_EQ(Factory()->NewPkgManager(L"named", &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetFactory(), Factory());
    Drop(list);
}

TEST_F(PkgListTest, TopLevelNameWithSeparatorNeedsItsInstalledParent) {
    WriteText(L"pkgs.xml", PkgXml(L"<pkg name=\"p/q\" version=\"2\"/>"));
    StartFactory();
    IPkgManager* list = reinterpret_cast<IPkgManager*>(1);
    EXPECT_EQ(Factory()->OpenPkgList(&list, L"pkgs.xml"), -3);
    EXPECT_EQ(list, nullptr);

    WriteRecord(L"p", Record(Installed(L"p", 1)));
    list = OpenList(L"pkgs.xml");
    ASSERT_NE(list, nullptr);
    IPkgInfo* package = FindPackage(list, L"p/q");
    ASSERT_NE(package, nullptr);
    EXPECT_STREQ(ParentName(package), L"p");
    EXPECT_STREQ(package->GetParent()->GetInstallDir(), L"C:\\p");
    Drop(list);
}

TEST_F(PkgListTest, InstalledModeListsThePackagesThatHaveRecords) {
    // The manage file lists b before a; a's record holds a nested b under y, which the manage file
    // does not list: it must neither enter as nor replace the top-level b.
    WriteText(L"DefaultPkg.xml",
              PkgXml(L"<pkg name=\"b\"/><pkg name=\"a\"><pkglist><pkg name=\"s\"/></pkglist></pkg>"
                     L"<pkg name=\"c\"/>"));
    WriteRecord(L"b", Record(Installed(L"b", 1)));
    WriteRecord(L"a", Record(Installed(L"a", 2, Installed(L"s", 3) +
                                                    Installed(L"y", 4, Installed(L"b", 7)))));
    StartFactory();
    IPkgManager* list = OpenList(L"");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PackageNames(list), (Lines{L"a", L"a/s", L"b"}));
    EXPECT_EQ(FindPackage(list, L"b")->GetVersion(), 1);
    EXPECT_EQ(FindPackage(list, L"a/s")->GetVersion(), 3);
    EXPECT_STREQ(FindPackage(list, L"a")->GetInstallDir(), L"C:\\a");
    Drop(list);
}

TEST_F(PkgListTest, SharedFactoriesShowEachOthersPackages) {
    const std::wstring otherPath = OtherRegistryPath();
    WriteText(L"DefaultPkg.xml", PkgXml(L"<pkg name=\"a\"/>"));
    WriteText(L"Other.xml", PkgXml(L"<pkg name=\"b\"/>"));
    WriteRecord(L"a", Record(Installed(L"a", 1)));
    WriteRecord(L"b", Record(Installed(L"b", 2)), otherPath);
    StartTwoFactories();

    IPkgManager* own = OpenList(L"");
    IPkgManager* theirs = OpenList(L"", Factory(L"other.Factory"));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(theirs, nullptr);
    // Each list holds its own packages and proxies of the other's own, and the calls returned.
    EXPECT_EQ(PackageNames(own), (Lines{L"a", L"b"}));
    EXPECT_EQ(PackageNames(theirs), (Lines{L"a", L"b"}));
    IPkgInfo* proxy = FindPackage(own, L"b");
    EXPECT_EQ(proxy->GetFactory(), Factory());
    EXPECT_EQ(proxy->GetVersion(), 2);
    EXPECT_STREQ(proxy->GetInstallDir(), L"C:\\b");
    EXPECT_EQ(FindPackage(theirs, L"b")->GetFactory(), Factory(L"other.Factory"));
    Drop(theirs);
    Drop(own);
}

class ResolveDependsTest : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        WriteText(L"pkgs.xml",
                  PkgXml(L"<pkg name=\"app\"><depend><item name=\"core\" version=\"2\"/>"
                         L"<item name=\"ui\" version=\"1\"/><item name=\"skipped\"/></depend></pkg>"
                         L"<pkg name=\"tool\"><depend><item name=\"core\" version=\"1\"/></depend></pkg>"
                         L"<pkg name=\"core\"/>"
                         L"<pkg name=\"tool2\"><depend><item name=\"lib\" version=\"3\"/></depend></pkg>"
                         L"<pkg name=\"ghost\"><depend><item name=\"nowhere\" version=\"1\"/></depend></pkg>"));
        WriteRecord(L"ui", Record(Installed(L"ui", 1)));
        WriteRecord(L"lib", Record(Installed(L"lib", 1)));
        StartFactory();
        list = OpenList(L"pkgs.xml");
        ASSERT_NE(list, nullptr);
    }
};

TEST_F(ResolveDependsTest, ListsEachMissingNameOnceWithACount) {
    IPkgInfo* core = FindPackage(list, L"core");
    const long countBefore = core->refCount;
    IPkgInfo* packages[4] = {FindPackage(list, L"app"), FindPackage(list, L"tool")};
    int32_t count = 2;
    EXPECT_EQ(list->ResolveDepends(packages, &count, 4), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(packages[0], core);
    EXPECT_EQ(core->refCount, countBefore + 1);
    Drop(packages[0]);
}

TEST_F(ResolveDependsTest, GivenAndInstalledPackagesAreNotMissing) {
    IPkgInfo* packages[4] = {FindPackage(list, L"app"), FindPackage(list, L"core")};
    IPkgInfo* const given[2] = {packages[0], packages[1]};
    int32_t count = 2;
    EXPECT_EQ(list->ResolveDepends(packages, &count, 4), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(packages[0], given[0]);
    EXPECT_EQ(packages[1], given[1]);
}

TEST_F(ResolveDependsTest, TooSmallArrayGivesTheCountNeeded) {
    IPkgInfo* packages[1] = {FindPackage(list, L"app")};
    int32_t count = 1;
    EXPECT_EQ(list->ResolveDepends(packages, &count, 0), -1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(packages[0], FindPackage(list, L"app"));
}

TEST_F(ResolveDependsTest, InstalledPackageAtALowerVersionIsOpened) {
    IPkgInfo* packages[2] = {FindPackage(list, L"tool2")};
    int32_t count = 1;
    EXPECT_EQ(list->ResolveDepends(packages, &count, 2), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(packages[0]->GetName(), L"lib");
    EXPECT_EQ(packages[0]->GetVersion(), 1);
    Drop(packages[0]);
}

TEST_F(ResolveDependsTest, UnknownDependencyLeavesTheArray) {
    IPkgInfo* ghost = FindPackage(list, L"ghost");
    const long coreCount = FindPackage(list, L"core")->refCount;
    IPkgInfo* packages[2] = {ghost, FindPackage(list, L"app")};
    int32_t count = 2;
    EXPECT_EQ(list->ResolveDepends(packages, &count, 2), -2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(packages[0], ghost);
    // The count taken on core before "nowhere" failed is given back.
    EXPECT_EQ(FindPackage(list, L"core")->refCount, coreCount);
}

}  // namespace
