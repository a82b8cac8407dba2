// Package-list texts merged into lists by mode, and packages pulled from other factories through
// pkgman entries that name them.
#include "DeployFixture.h"

#include "IPkgObject.h"

#include <string>

namespace {

const wchar_t recorder[] = L"<Payload factory=\"test.Factory\" fname=\"Recorder\" opt=\"1\"/>";
const wchar_t recorderChanged[] = L"<Payload factory=\"test.Factory\" fname=\"Recorder\" opt=\"2\"/>";

std::wstring Entry(const std::wstring& name, const std::wstring& types) {
    return L"<pkg name=\"" + name + L"\">" + types + L"</pkg>\r\n";
}

class PkgMergeTest : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        StartFactory();
        list = NewList(Factory());
        TakeNotes();
    }
    static IPkgManager* NewList(IPkgFactory* factory) {
        IPkgManager* made = nullptr;
        EXPECT_EQ(factory->NewPkgManager(L"merge", &made), 0);
        return made;
    }
    // The configuration text the package's Payload object was initialised with.
    std::wstring PayloadConfig(IPkgManager* of, const wchar_t* package) {
        TakeNotes();
        if (!of->GetObject(L"Payload", FindPackage(of, package))) {
            return L"(none)";
        }
        const Lines notes = TakeNotes();
        return notes.empty() ? L"(cached)" : notes.front().substr(notes.front().find(L'|') + 1);
    }
};

const std::wstring holdingA =
    PkgXml(L"<pkg name=\"a\" version=\"1\"><keywords>one two</keywords>"
           L"<pkglist><pkg name=\"c\"/></pkglist></pkg>\r\n",
           Entry(L"a", recorder));

TEST_F(PkgMergeTest, FirstTextFillsAnEmptyList) {
    EXPECT_TRUE(list->LoadText(holdingA.c_str(), 0));
    EXPECT_EQ(PackageNames(list), (Lines{L"a", L"a/c"}));
    EXPECT_EQ(FindPackage(list, L"a")->GetVersion(), 1);
    EXPECT_EQ(PayloadConfig(list, L"a"), recorder);
}

TEST_F(PkgMergeTest, TextsThatAreRefused) {
    struct Case {
        const char* what;
        bool listHoldsPackages;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"null text", false, nullptr},
        {"not well formed", false, L"<pkgxml><pkglist></pkgxml>"},
        {"no pkgxml", false, L"<other><pkglist/></other>"},
        {"empty list, no pkglist", false, L"<pkgxml><pkgman/></pkgxml>"},
        {"holding packages, no pkgman", true, L"<pkgxml><pkglist><pkg name=\"b\"/></pkglist></pkgxml>"},
        {"holding packages, no pkglist", true, L"<pkgxml><pkgman/></pkgxml>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IPkgManager* target = NewList(Factory());
        if (c.listHoldsPackages) {
            ASSERT_TRUE(target->LoadText(holdingA.c_str(), 0));
        }
        EXPECT_FALSE(target->LoadText(c.text, 1));
        EXPECT_EQ(PackageNames(target), c.listHoldsPackages ? (Lines{L"a", L"a/c"}) : Lines{});
        Drop(target);
    }
}

TEST_F(PkgMergeTest, ModesDecideOnAChangedPackage) {
    const std::wstring changed =
        PkgXml(L"<pkg name=\"a\" version=\"2\"><keywords>one two</keywords></pkg>\r\n<pkg name=\"b\"/>\r\n",
               Entry(L"a", recorder));
    struct Case {
        int32_t mode;
        bool result;
        int32_t version;
    };
    // Any mode other than 1 and 2 refuses as 0 does.
    const Case cases[] = {{1, true, 1}, {2, true, 2}, {0, false, 1}, {7, false, 1}, {-1, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        IPkgManager* target = NewList(Factory());
        ASSERT_TRUE(target->LoadText(holdingA.c_str(), 0));
        EXPECT_EQ(target->LoadText(changed.c_str(), c.mode), c.result);
        EXPECT_EQ(FindPackage(target, L"a")->GetVersion(), c.version);
        // The merge stops at the refused package: b, after it, never comes in.
        EXPECT_EQ(FindPackage(target, L"b") != nullptr, c.result);
        Drop(target);
    }
}

TEST_F(PkgMergeTest, CommentsWhiteSpaceAndTheNestedListDoNotCount) {
    ASSERT_TRUE(list->LoadText(holdingA.c_str(), 0));
    const std::wstring same =
        PkgXml(L"<!-- the same package -->\r\n<pkg  name=\"a\"\tversion=\"1\" >\r\n"
               L"  <keywords>one\r\n two</keywords><!-- a note -->\r\n"
               L"  <pkglist><pkg name=\"d\"/></pkglist>\r\n</pkg>\r\n",
               L"<!-- entries -->\r\n<pkg  name=\"a\">\r\n  " + std::wstring(recorder) + L"\r\n</pkg>\r\n");
    EXPECT_TRUE(list->LoadText(same.c_str(), 0));
    // The nested lists merge: the new sub-package is added, the old one stays.
    EXPECT_EQ(PackageNames(list), (Lines{L"a", L"a/c", L"a/d"}));
}

TEST_F(PkgMergeTest, ModesDecideOnAChangedPkgmanEntry) {
    const std::wstring changed = PkgXml(
        L"<pkg name=\"a\" version=\"1\"><keywords>one two</keywords></pkg>\r\n", Entry(L"a", recorderChanged));
    struct Case {
        int32_t mode;
        bool result;
        const wchar_t* config;
    };
    const Case cases[] = {{1, true, recorder}, {2, true, recorderChanged}, {0, false, recorder}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        IPkgManager* target = NewList(Factory());
        ASSERT_TRUE(target->LoadText(holdingA.c_str(), 0));
        EXPECT_EQ(target->LoadText(changed.c_str(), c.mode), c.result);
        EXPECT_EQ(PayloadConfig(target, L"a"), c.config);
        Drop(target);
        TakeNotes();
    }
}

TEST_F(PkgMergeTest, EntriesFromTheDefaultsCompareEqual) {
    const std::wstring text = PkgXml(L"<pkg name=\"b\"/>\r\n", L"<default>" + std::wstring(recorder) + L"</default>");
    ASSERT_TRUE(list->LoadText(text.c_str(), 0));
    EXPECT_TRUE(list->LoadText(text.c_str(), 0)) << "an unchanged text is no change";
    // The entry in other letter case is the one the package was given.
    const std::wstring named = PkgXml(L"<pkg name=\"b\"/>\r\n", Entry(L"B", recorderChanged));
    IPkgManager* target = NewList(Factory());
    ASSERT_TRUE(target->LoadText(named.c_str(), 0));
    EXPECT_TRUE(target->LoadText(named.c_str(), 0));
    EXPECT_FALSE(target->LoadText(text.c_str(), 0));
    Drop(target);
}

TEST_F(PkgMergeTest, NewTopLevelNameNeedsItsParent) {
    ASSERT_TRUE(list->LoadText(holdingA.c_str(), 0));
    const std::wstring text = PkgXml(L"<pkg name=\"a/e\"/>\r\n<pkg name=\"x/y\"/>\r\n", Entry(L"a", recorder));
    EXPECT_FALSE(list->LoadText(text.c_str(), 1));
    EXPECT_EQ(FindPackage(list, L"a/e")->GetParent(), FindPackage(list, L"a"));
    EXPECT_EQ(FindPackage(list, L"x/y"), nullptr);
}

using PkgPullTest = DeployTest;

TEST_F(PkgPullTest, PackagesComeFromTheFactoriesTheEntriesName) {
    StartTwoFactories();
    IPkgManager* made = nullptr;
    ASSERT_EQ(Factory()->NewPkgManager(L"pull", &made), 0);
    list = made;
    const std::wstring text =
        PkgXml(L"<pkg name=\"x\" version=\"3\"><pkglist><pkg name=\"sub\"/></pkglist></pkg>\r\n"
               L"<pkg name=\"y\"/>\r\n<pkg name=\"own\"/>\r\n<pkg name=\"log\"/>\r\n",
               L"<pkg name=\"x\" factory=\"other.Factory\" fname=\"x\"/>\r\n"
               L"<pkg name=\"y\" factory=\"other.Factory\" fname=\"y\"/>\r\n"
               L"<pkg name=\"own\" factory=\"deploy.IPkgFactory\" fname=\"own\"/>\r\n"
               L"<pkg name=\"log\" factory=\"LogModule\" fname=\"log\"/>\r\n"
               L"<pkg name=\"none\" factory=\"nosuch\" fname=\"none\"/>\r\n");
    EXPECT_TRUE(list->LoadText(text.c_str(), 0));
    EXPECT_EQ(PackageNames(list), (Lines{L"log", L"own", L"x", L"x/sub", L"y"}));
    for (const wchar_t* name : {L"x", L"x/sub", L"y", L"own", L"log"}) {
        IPkgInfo* package = FindPackage(list, name);
        ASSERT_NE(package, nullptr);
        EXPECT_EQ(package->GetFactory(), Factory()) << Utf8(name);
    }
    EXPECT_EQ(FindPackage(list, L"x")->GetVersion(), 3);
    // A pulled package is the other factory's: its commit lands in that factory's records.
    for (const wchar_t* name : {L"x", L"y", L"own"}) {
        list->Commit(FindPackage(list, name), InstallXml(Path(name)).c_str());
    }
    EXPECT_NE(ReadRecord(L"x", OtherRegistryPath()), L"");
    EXPECT_NE(ReadRecord(L"y", OtherRegistryPath()), L"");
    EXPECT_EQ(ReadRecord(L"x"), L"");
    EXPECT_NE(ReadRecord(L"own"), L"");
    EXPECT_EQ(ReadRecord(L"own", OtherRegistryPath()), L"");
}

TEST_F(PkgPullTest, FactoriesNamingEachOtherReturn) {
    StartTwoFactories();
    IPkgManager* mine = nullptr;
    IPkgManager* theirs = nullptr;
    ASSERT_EQ(Factory()->NewPkgManager(L"mine", &mine), 0);
    ASSERT_EQ(Factory(L"other.Factory")->NewPkgManager(L"theirs", &theirs), 0);
    const std::wstring names =
        L"<pkg name=\"p\" factory=\"other.Factory\" fname=\"p\"/>\r\n"
        L"<pkg name=\"q\" factory=\"deploy.IPkgFactory\" fname=\"q\"/>\r\n";
    const std::wstring text = PkgXml(L"<pkg name=\"p\"/>\r\n<pkg name=\"q\"/>\r\n", names);
    EXPECT_TRUE(mine->LoadText(text.c_str(), 0));
    EXPECT_TRUE(theirs->LoadText(text.c_str(), 0));
    // Each list shows the other factory's package as its own proxy.
    EXPECT_EQ(PackageNames(mine), (Lines{L"p", L"q"}));
    EXPECT_EQ(PackageNames(theirs), (Lines{L"p", L"q"}));
    EXPECT_EQ(FindPackage(mine, L"p")->GetFactory(), Factory());
    EXPECT_EQ(FindPackage(theirs, L"q")->GetFactory(), Factory(L"other.Factory"));
    // The same text again changes nothing: a pulled package's entry is the other list's.
    EXPECT_TRUE(mine->LoadText(text.c_str(), 0));
    EXPECT_EQ(PackageNames(mine), (Lines{L"p", L"q"}));
    Drop(theirs);
    Drop(mine);
}

}  // namespace
