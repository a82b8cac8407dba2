// Package descriptors read from real documents of Tessel's container.
#include "PackageDoubles.h"
#include "PkgInfo.h"
#include "PkgInfoProxy.h"
#include "PkgmanEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

const wchar_t kFullPackage[] =
    L"<pkg name=\"client\" version=\"12\">\r\n"
    L"  <keywords>(ViewPack)(Main)</keywords>\r\n"
    L"  <descript><lang id=\"2052\">\u5BA2\u6237\u7AEF</lang><lang id=\"1033\">Client</lang></descript>\r\n"
    L"  <depend>\r\n"
    L"    <item name=\"core\" version=\"3\"/><item name=\"ui\"/><item version=\"2\"/>\r\n"
    L"    <item name=\"net\" version=\"10\"/>\r\n"
    L"  </depend>\r\n"
    L"  <defInstDir>%ProgramFiles%\\Merrow\\Client</defInstDir>\r\n"
    L"  <install>\r\n"
    L"    <dir>C:\\Program Files\\Merrow\\Client</dir>\r\n"
    L"    <prds><item name=\"A\"/><item name=\"B\"/><item/></prds>\r\n"
    L"    <dependby><item name=\"suite\"/><item/><item name=\"tools\"/></dependby>\r\n"
    L"  </install>\r\n"
    L"  <pfile><binfile>client.bin</binfile></pfile>\r\n"
    L"  <pkglist><pkg name=\"plugin\"/></pkglist>\r\n"
    L"</pkg>\r\n";

std::wstring Text(const wchar_t* text) {
    return text ? text : L"(null)";
}

std::vector<std::wstring> Depends(IPkgInfo* package) {
    PkgDepend* depends = reinterpret_cast<PkgDepend*>(1);
    const int32_t count = package->GetDepends(&depends);
    std::vector<std::wstring> found;
    if (count == 0) {
        EXPECT_EQ(depends, nullptr);
    }
    for (int32_t i = 0; i < count; ++i) {
        found.push_back(std::wstring(depends[i].name) + L"@" + depends[i].version);
    }
    return found;
}

std::vector<std::wstring> DependBy(IPkgInfo* package) {
    wchar_t** names = nullptr;
    const int32_t count = package->GetDependBy(&names);
    return count > 0 ? std::vector<std::wstring>(names, names + count) : std::vector<std::wstring>();
}

class PkgInfoTest : public PackageTest {};

TEST_F(PkgInfoTest, ReadsEveryFieldOfAFullElement) {
    PkgInfo* package = PkgInfo::Create(&factory, kFullPackage, nullptr);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(factory.refCount, 2);
    EXPECT_EQ(package->GetFactory(), &factory);
    EXPECT_STREQ(package->GetName(), L"client");
    EXPECT_EQ(package->GetVersion(), 12);
    EXPECT_EQ(package->GetParent(), nullptr);
    EXPECT_STREQ(package->GetKeywords(), L"(ViewPack)(Main)");
    EXPECT_STREQ(package->GetDefInstDir(), L"%ProgramFiles%\\Merrow\\Client");
    EXPECT_STREQ(package->GetInstallDir(), L"C:\\Program Files\\Merrow\\Client");
    EXPECT_STREQ(package->GetProducts(), L"(A)(B)()");
    EXPECT_EQ(Depends(package), (std::vector<std::wstring>{L"core@3", L"net@10"}));
    EXPECT_EQ(DependBy(package), (std::vector<std::wstring>{L"suite", L"tools"}));
    EXPECT_EQ(package->InnerPackage(), nullptr);

    // The description: a copy of the document whose child position is on `descript`.
    OwnedRef<IMarkup> descript(package->GetDescript());
    ASSERT_TRUE(descript);
    EXPECT_EQ(TakeText(descript->GetChildElementName()), L"descript");
    ASSERT_TRUE(descript->EnterElement());
    ASSERT_TRUE(descript->FindChildElement(L"lang"));
    EXPECT_EQ(TakeText(descript->GetChildText()), L"\u5BA2\u6237\u7AEF");
    Drop(package);
}

// Pieces the element may lack: each field is empty (or null, or 0) on its own.
TEST_F(PkgInfoTest, MissingPiecesGiveEmptyFields) {
    struct Case {
        const wchar_t* text;
        const wchar_t* installDir;  // null: not installed
        const wchar_t* products;
        int descript;
    } cases[] = {
        {L"<pkg name=\"a\"/>", nullptr, L"", 0},
        {L"<pkg name=\"a\"><install/></pkg>", nullptr, L"", 0},
        {L"<pkg name=\"a\"><install><dir></dir><prds/></install></pkg>", nullptr, L"", 0},
        {L"<pkg name=\"a\"><install><dir>D:\\a</dir><prds><item name=\"X\"/></prds></install></pkg>", L"D:\\a",
         L"(X)", 0},
        {L"<pkg name=\"a\"><descript/><depend/><install><dependby/></install></pkg>", nullptr, L"", 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(test.text)));
        PkgInfo* package = PkgInfo::Create(&factory, test.text, nullptr);
        ASSERT_NE(package, nullptr);
        EXPECT_STREQ(package->GetName(), L"a");
        EXPECT_EQ(package->GetVersion(), 0);
        EXPECT_STREQ(package->GetKeywords(), L"");
        EXPECT_STREQ(package->GetDefInstDir(), L"");
        EXPECT_EQ(Text(package->GetInstallDir()), Text(test.installDir));
        EXPECT_STREQ(package->GetProducts(), test.products);
        EXPECT_TRUE(Depends(package).empty());
        EXPECT_TRUE(DependBy(package).empty());
        OwnedRef<IMarkup> descript(package->GetDescript());
        EXPECT_EQ(descript ? 1 : 0, test.descript);
        Drop(package);
    }
}

// Under a parent a name without a separator is relative to it; one with a separator stays as it
// is. A package without a name (a product's own element) keeps the empty name.
TEST_F(PkgInfoTest, NestedNames) {
    PkgInfo* parent = PkgInfo::Create(&factory, L"<pkg name=\"a\"/>", nullptr);
    ASSERT_NE(parent, nullptr);
    const struct {
        const wchar_t* text;
        bool nested;
        const wchar_t* name;
    } cases[] = {
        {L"<pkg name=\"b\"/>", true, L"a/b"},
        {L"<pkg name=\"x/b\"/>", true, L"x/b"},
        {L"<pkg name=\"x\\b\"/>", true, L"x\\b"},
        {L"<pkg name=\"b\"/>", false, L"b"},
        {L"<pkg version=\"1\"/>", false, L""},
        {L"<pkg/>", true, L"a/"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(test.text)));
        PkgInfo* package = PkgInfo::Create(&factory, test.text, test.nested ? parent : nullptr);
        ASSERT_NE(package, nullptr);
        EXPECT_STREQ(package->GetName(), test.name);
        EXPECT_EQ(package->GetParent(), test.nested ? parent : nullptr);
        EXPECT_EQ(parent->refCount, test.nested ? 2 : 1) << "the child counts its parent";
        Drop(package);
    }
    Drop(parent);
}

TEST_F(PkgInfoTest, VersionsReadLikeWtoiWithinTheIntRange) {
    const struct {
        const wchar_t* text;
        int32_t version;
    } cases[] = {
        {L"12", 12},       {L"  7", 7},         {L"+5", 5},
        {L"-3", -3},       {L"3abc", 3},        {L"abc", 0},
        {L"", 0},          {L"2147483647", INT_MAX}, {L"99999999999", INT_MAX},
        {L"-2147483648", INT_MIN}, {L"-99999999999", INT_MIN}, {L"\t\r\n 08", 8},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ReadVersion(test.text), test.version) << testing::PrintToString(std::wstring(test.text));
    }
    EXPECT_EQ(ReadVersion(nullptr), 0);

    PkgInfo* package = PkgInfo::Create(&factory, L"<pkg name=\"big\" version=\"99999999999999999999\"/>", nullptr);
    ASSERT_NE(package, nullptr);
    EXPECT_STREQ(package->GetName(), L"big");
    EXPECT_EQ(package->GetVersion(), INT_MAX);
    Drop(package);
}

// Text that does not load, or no `pkg` element: an empty descriptor, nothing reported.
TEST_F(PkgInfoTest, BadTextGivesAnEmptyDescriptor) {
    const wchar_t* texts[] = {
        nullptr,
        L"",
        L"this is not XML <<<",
        L"<pkg name=\"broken\" version=\"3\"><keywords>k</keywords>",
        L"<other name=\"a\" version=\"2\"><keywords>k</keywords><install><dir>d</dir></install></other>",
    };
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text ? text : L"(null)")));
        PkgInfo* package = PkgInfo::Create(&factory, text, nullptr);
        ASSERT_NE(package, nullptr);
        const bool readable = text && std::wstring(text).find(L"broken") != std::wstring::npos;
        if (!readable) {
            EXPECT_STREQ(package->GetName(), L"");
            EXPECT_EQ(package->GetVersion(), 0);
            EXPECT_STREQ(package->GetKeywords(), L"");
        }
        EXPECT_EQ(package->GetInstallDir(), nullptr);
        EXPECT_STREQ(package->GetDefInstDir(), L"");
        EXPECT_STREQ(package->GetProducts(), L"");
        EXPECT_EQ(package->GetDescript(), nullptr);
        EXPECT_TRUE(Depends(package).empty());
        EXPECT_TRUE(DependBy(package).empty());
        Drop(package);
    }
}

// Descriptors of every kind of text, with their pkgman entries and copies, leave nothing behind.
TEST_F(PkgInfoTest, NothingLeaks) {
    const wchar_t* texts[] = {kFullPackage, L"not XML <<<", L"", L"<pkg name=\"a\" version=\"99999999999\"/>",
                              L"<other/>"};
    auto work = [&] {
        PkgInfo* parent = PkgInfo::Create(&factory, L"<pkg name=\"suite\"/>", nullptr);
        for (const wchar_t* text : texts) {
            PkgInfo* package = PkgInfo::Create(&factory, text, parent);
            package->LoadPkgmanEntry(L"<pkgman><default><BinFile factory=\"f\" fname=\"BinFile\"/></default></pkgman>");
            package->LoadPkgmanEntry(L"no pkgman here");
            OwnedRef<IMarkup> copy(package->GetMarkup());
            OwnedRef<IMarkup> descript(package->GetDescript());
            package->Reload(L"<pkg name=\"b\"/>");
            package->StoreObject(L"BinFile", new RecordingObject(L"BinFile", &journal));
            PkgInfoProxy* proxy = PkgInfoProxy::Create(&factory, package, nullptr);
            Drop(package);
            Drop(proxy);
        }
        Drop(parent);
        journal.clear();
        journal.shrink_to_fit();
    };
    work();  // whatever is made once for good (first use of a code page, say) is made here
    const size_t before = LiveHeapBlocks();
    work();
    const size_t after = LiveHeapBlocks();
    EXPECT_EQ(after, before);
}

// A descriptor of a factory without a container has no document: no markup to copy.
TEST_F(PkgInfoTest, NoDocumentWithoutAContainer) {
    FactoryDouble bare;
    PkgInfo* package = PkgInfo::Create(&bare, kFullPackage, nullptr);
    ASSERT_NE(package, nullptr);
    EXPECT_STREQ(package->GetName(), L"");
    EXPECT_EQ(package->GetMarkup(), nullptr);
    EXPECT_FALSE(package->Reload(kFullPackage));
    EXPECT_FALSE(package->LoadPkgmanEntry(L"<pkgman/>"));
    Drop(package);
    EXPECT_EQ(bare.refCount, 1);
}

TEST_F(PkgInfoTest, DescriptAndMarkupAreIndependentCopies) {
    PkgInfo* package = PkgInfo::Create(&factory, kFullPackage, nullptr);
    ASSERT_NE(package, nullptr);

    OwnedRef<IMarkup> first(package->GetMarkup());
    OwnedRef<IMarkup> second(package->GetMarkup());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_STREQ(first->GetDocumentText(), kFullPackage);
    // Rewound before the copy: a search starts at the top.
    EXPECT_TRUE(first->FindElement(L"pkg"));
    EXPECT_TRUE(first->SetAttribute(L"name", L"changed"));
    EXPECT_STREQ(second->GetDocumentText(), kFullPackage);
    OwnedRef<IMarkup> third(package->GetMarkup());
    EXPECT_STREQ(third->GetDocumentText(), kFullPackage);
    EXPECT_STREQ(package->GetName(), L"client");

    OwnedRef<IMarkup> descript(package->GetDescript());
    OwnedRef<IMarkup> again(package->GetDescript());
    ASSERT_TRUE(descript && again);
    EXPECT_NE(descript.Get(), again.Get());
    EXPECT_TRUE(descript->RemoveChildElement());
    EXPECT_EQ(TakeText(again->GetChildElementName()), L"descript");
    Drop(package);
}

TEST_F(PkgInfoTest, ReloadReadsTheNewText) {
    PkgInfo* package = PkgInfo::Create(&factory, kFullPackage, nullptr);
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->Reload(L"<pkg name=\"client\" version=\"13\"><depend><item name=\"core\" version=\"4\"/></depend></pkg>"));
    EXPECT_EQ(package->GetVersion(), 13);
    EXPECT_EQ(Depends(package), (std::vector<std::wstring>{L"core@4"}));
    EXPECT_TRUE(DependBy(package).empty());
    EXPECT_EQ(package->GetInstallDir(), nullptr);
    EXPECT_STREQ(package->GetKeywords(), L"");
    EXPECT_EQ(package->GetDescript(), nullptr);

    // Not well formed: false, and the fields are what the text gives.
    EXPECT_FALSE(package->Reload(L"<pkg name=\"client\" version=\"14\">"));
    EXPECT_FALSE(package->Reload(L"not XML"));
    EXPECT_STREQ(package->GetName(), L"");
    EXPECT_EQ(package->GetVersion(), 0);
    EXPECT_TRUE(package->Reload(kFullPackage));
    EXPECT_STREQ(package->GetName(), L"client");
    Drop(package);
}

const wchar_t kPkgman[] =
    L"<pkgman>\r\n"
    L"  <default>\r\n"
    L"    <BinFile factory=\"deploy.IPkgFactory\" fname=\"BinFile\"/>\r\n"
    L"    <MyInstaller factory=\"deploy.IPkgFactory\" fname=\"MyInstaller\"><opt/></MyInstaller>\r\n"
    L"  </default>\r\n"
    L"  <pkg name=\"Client\"><MyInstaller factory=\"other.IPkgFactory\" fname=\"Installer\"/></pkg>\r\n"
    L"</pkgman>\r\n";

class PkgmanEntryTest : public PackageTest {
protected:
    // The type elements of an entry as "name factory fname", after its own `name`.
    std::vector<std::wstring> Outline(const std::wstring& entry) {
        OwnedRef<IMarkup> read = Document(entry);
        std::vector<std::wstring> outline;
        if (!read || !read->FindElement(L"pkg")) {
            return outline;
        }
        outline.push_back(TakeText(read->GetAttribute(L"name")));
        while (read->FindChildElement(nullptr)) {
            outline.push_back(TakeText(read->GetChildElementName()) + L" " +
                              TakeText(read->GetChildAttribute(L"factory")) + L" " +
                              TakeText(read->GetChildAttribute(L"fname")));
        }
        return outline;
    }
};

TEST_F(PkgmanEntryTest, TheEntryOfThePackageIsFoundWithoutRegardToCase) {
    PkgInfo* package = PkgInfo::Create(&factory, L"<pkg name=\"client\"/>", nullptr);
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->PkgmanEntry().empty());
    EXPECT_TRUE(package->LoadPkgmanEntry(kPkgman));
    EXPECT_EQ(Outline(package->PkgmanEntry()),
              (std::vector<std::wstring>{L"Client", L"MyInstaller other.IPkgFactory Installer"}));
    Drop(package);
}

TEST_F(PkgmanEntryTest, APackageWithoutEntryGetsTheDefaults) {
    PkgInfo* parent = PkgInfo::Create(&factory, L"<pkg name=\"suite\"/>", nullptr);
    PkgInfo* package = PkgInfo::Create(&factory, L"<pkg name=\"server\"/>", parent);
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->LoadPkgmanEntry(kPkgman));
    EXPECT_EQ(Outline(package->PkgmanEntry()),
              (std::vector<std::wstring>{L"suite/server", L"BinFile deploy.IPkgFactory BinFile",
                                         L"MyInstaller deploy.IPkgFactory MyInstaller"}));
    // Whole copies of the default elements, content included.
    EXPECT_NE(package->PkgmanEntry().find(L"<opt/>"), std::wstring::npos);

    // No `default`: an entry with the name alone.
    EXPECT_TRUE(package->LoadPkgmanEntry(L"<pkgman><pkg name=\"other\"/></pkgman>"));
    EXPECT_EQ(Outline(package->PkgmanEntry()), (std::vector<std::wstring>{L"suite/server"}));
    Drop(package);
    Drop(parent);
}

TEST_F(PkgmanEntryTest, TextWithoutPkgmanLeavesTheEntry) {
    PkgInfo* package = PkgInfo::Create(&factory, L"<pkg name=\"client\"/>", nullptr);
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(package->LoadPkgmanEntry(kPkgman));
    const std::wstring entry = package->PkgmanEntry();
    for (const wchar_t* text : {L"<pkgxml><pkglist/></pkgxml>", L"<pkgman>", L"not XML", L"", static_cast<const wchar_t*>(nullptr)}) {
        EXPECT_FALSE(package->LoadPkgmanEntry(text)) << testing::PrintToString(std::wstring(text ? text : L"(null)"));
        EXPECT_EQ(package->PkgmanEntry(), entry);
    }
    Drop(package);
}

TEST_F(PkgmanEntryTest, ReductionStopsAtTheFirstDifference) {
    const std::wstring pkgman =
        L"<pkgman><default>"
        L"<BinFile factory=\"f\" fname=\"BinFile\"/>"
        L"<MyInstaller factory=\"f\" fname=\"MyInstaller\"/>"
        L"<PreChecker factory=\"f\" fname=\"PreChecker\"/>"
        L"</default></pkgman>";
    const struct {
        const char* what;
        std::wstring entry;
        std::wstring reduced;  // "=" for unchanged
    } cases[] = {
        {"all defaults",
         L"<pkg name=\"a\"><BinFile factory=\"f\" fname=\"BinFile\"/><MyInstaller factory=\"f\" fname=\"MyInstaller\"/>"
         L"<PreChecker factory=\"f\" fname=\"PreChecker\"/></pkg>",
         L""},
        {"first child differs",
         L"<pkg name=\"a\"><BinFile factory=\"g\" fname=\"BinFile\"/><MyInstaller factory=\"f\" fname=\"MyInstaller\"/></pkg>",
         L"="},
        {"first default missing",
         L"<pkg name=\"a\"><MyInstaller factory=\"f\" fname=\"MyInstaller\"/></pkg>", L"="},
        {"case counts",
         L"<pkg name=\"a\"><BinFile factory=\"F\" fname=\"BinFile\"/></pkg>", L"="},
        {"stops at the second",
         L"<pkg name=\"a\"><BinFile factory=\"f\" fname=\"BinFile\"/><MyInstaller factory=\"x\" fname=\"MyInstaller\"/>"
         L"<PreChecker factory=\"f\" fname=\"PreChecker\"/></pkg>",
         L"<pkg name=\"a\"><MyInstaller factory=\"x\" fname=\"MyInstaller\"/><PreChecker factory=\"f\" fname=\"PreChecker\"/></pkg>"},
        {"extra attributes and content are not compared",
         L"<pkg name=\"a\"><BinFile factory=\"f\" fname=\"BinFile\" extra=\"1\"><x/></BinFile>"
         L"<MyInstaller factory=\"f\" fname=\"MyInstaller\"/><PreChecker factory=\"f\"/></pkg>",
         L"<pkg name=\"a\"><PreChecker factory=\"f\"/></pkg>"},
        {"not well formed", L"<pkg name=\"a\"><BinFile factory=\"f\" fname=\"BinFile\"/>", L"="},
        {"no element", L"just text", L"="},
    };
    // The entry as reduced against the pkgman text.
    auto reduce = [this](const std::wstring& pkgmanText, std::wstring entry) {
        OwnedRef<IMarkup> source = Document(pkgmanText);
        EXPECT_TRUE(source->FindElement(L"pkgman") && source->EnterElement());
        OwnedRef<IMarkup> work(factory.container->CreateDocument());
        ReducePkgmanEntry(*source.Get(), *work.Get(), entry);
        return entry;
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(reduce(pkgman, test.entry), test.reduced == L"=" ? test.entry : test.reduced);
    }
    // Without `default` nothing changes.
    EXPECT_EQ(reduce(L"<pkgman><pkg name=\"a\"/></pkgman>", L"<pkg name=\"a\"><BinFile/></pkg>"),
              L"<pkg name=\"a\"><BinFile/></pkg>");
}

// The cache takes over the reference; clearing it calls Uninit, then releases.
TEST_F(PkgInfoTest, ObjectCacheIsClearedAtDestruction) {
    PkgInfo* package = PkgInfo::Create(&factory, L"<pkg name=\"a\"/>", nullptr);
    ASSERT_NE(package, nullptr);
    auto* binFile = new RecordingObject(L"BinFile", &journal);
    auto* installer = new RecordingObject(L"MyInstaller", &journal);
    EXPECT_TRUE(package->StoreObject(L"BinFile", binFile));
    EXPECT_TRUE(package->StoreObject(L"MyInstaller", installer));
    EXPECT_EQ(package->FindObject(L"BinFile"), binFile);
    EXPECT_EQ(package->FindObject(L"binfile"), nullptr) << "type names compare exactly";
    EXPECT_EQ(package->FindObject(L"PreChecker"), nullptr);
    EXPECT_EQ(package->FindObject(nullptr), nullptr);
    EXPECT_EQ(binFile->refCount, 1);

    // Another holder keeps its object alive past the cache.
    TakeRef(installer);
    Drop(package);
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal, (Journal{L"BinFile Uninit", L"BinFile destroyed", L"MyInstaller Uninit"}));
    EXPECT_EQ(installer->refCount, 1);
    Drop(installer);
}

TEST_F(PkgInfoTest, StoringUnderATakenNameClearsTheOldObject) {
    PkgInfo* package = PkgInfo::Create(&factory, L"<pkg name=\"a\"/>", nullptr);
    ASSERT_NE(package, nullptr);
    auto* first = new RecordingObject(L"first", &journal);
    auto* second = new RecordingObject(L"second", &journal);
    EXPECT_TRUE(package->StoreObject(L"BinFile", first));
    EXPECT_TRUE(package->StoreObject(L"BinFile", second));
    EXPECT_EQ(journal, (Journal{L"first Uninit", L"first destroyed"}));
    EXPECT_EQ(package->FindObject(L"BinFile"), second);
    Drop(package);
    EXPECT_EQ(journal, (Journal{L"first Uninit", L"first destroyed", L"second Uninit", L"second destroyed"}));
}

// The cache goes before the parent is released: objects of a package never outlive its parent.
TEST_F(PkgInfoTest, DestructionOrder) {
    PkgInfo* parent = PkgInfo::Create(&factory, L"<pkg name=\"a\"/>", nullptr);
    ASSERT_NE(parent, nullptr);
    parent->StoreObject(L"BinFile", new RecordingObject(L"parent's", &journal));
    PkgInfo* child = PkgInfo::Create(&factory, L"<pkg name=\"b\"/>", parent);
    ASSERT_NE(child, nullptr);
    child->StoreObject(L"BinFile", new RecordingObject(L"child's", &journal));
    Drop(parent);
    EXPECT_TRUE(journal.empty()) << "the child holds its parent";
    Drop(child);
    EXPECT_EQ(journal, (Journal{L"child's Uninit", L"child's destroyed", L"parent's Uninit", L"parent's destroyed"}));
}

class PkgInfoProxyTest : public PackageTest {};

TEST_F(PkgInfoProxyTest, ForwardsToTheInnerPackage) {
    FactoryDouble requesting;
    PkgInfo* inner = PkgInfo::Create(&factory, kFullPackage, nullptr);
    ASSERT_NE(inner, nullptr);
    auto* owner = new Recorded<PkgManagerStub>(L"list", &journal);
    PkgInfoProxy* proxy = PkgInfoProxy::Create(&requesting, inner, owner);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(inner->refCount, 2);
    EXPECT_EQ(owner->refCount, 2);
    EXPECT_EQ(requesting.refCount, 2);
    EXPECT_EQ(proxy->InnerPackage(), inner);
    EXPECT_EQ(proxy->OwningManager(), owner);

    IPkgInfo* seen = proxy;
    EXPECT_EQ(seen->GetFactory(), &requesting);
    EXPECT_EQ(seen->GetName(), inner->GetName());
    EXPECT_EQ(seen->GetVersion(), 12);
    EXPECT_EQ(seen->GetParent(), nullptr);
    EXPECT_EQ(seen->GetDefInstDir(), inner->GetDefInstDir());
    EXPECT_EQ(seen->GetInstallDir(), inner->GetInstallDir());
    EXPECT_EQ(seen->GetKeywords(), inner->GetKeywords());
    EXPECT_EQ(seen->GetProducts(), inner->GetProducts());
    OwnedRef<IMarkup> descript(seen->GetDescript());
    EXPECT_TRUE(descript);
    OwnedRef<IMarkup> markup(seen->GetMarkup());
    ASSERT_TRUE(markup);
    EXPECT_STREQ(markup->GetDocumentText(), kFullPackage);
    PkgDepend* depends = nullptr;
    EXPECT_EQ(seen->GetDepends(&depends), 2);
    PkgDepend* innerDepends = nullptr;
    inner->GetDepends(&innerDepends);
    EXPECT_EQ(depends, innerDepends);
    wchar_t** dependBy = nullptr;
    EXPECT_EQ(seen->GetDependBy(&dependBy), 2);

    // Released in order: the inner package, the owning list, the factory.
    inner->StoreObject(L"BinFile", new RecordingObject(L"inner's", &journal));
    Drop(inner);
    Drop(owner);
    requesting.container = nullptr;
    EXPECT_TRUE(journal.empty());
    Drop(proxy);
    EXPECT_EQ(journal, (Journal{L"inner's Uninit", L"inner's destroyed", L"list destroyed"}));
    EXPECT_EQ(requesting.refCount, 1);
}

TEST_F(PkgInfoProxyTest, WithoutInnerPackage) {
    PkgInfoProxy* proxy = PkgInfoProxy::Create(&factory, nullptr, nullptr);
    ASSERT_NE(proxy, nullptr);
    IPkgInfo* seen = proxy;
    EXPECT_EQ(seen->GetFactory(), &factory);
    EXPECT_EQ(seen->GetName(), nullptr);
    EXPECT_EQ(seen->GetVersion(), 0);
    EXPECT_EQ(seen->GetParent(), nullptr);
    EXPECT_EQ(seen->GetDescript(), nullptr);
    EXPECT_EQ(seen->GetDefInstDir(), nullptr);
    EXPECT_EQ(seen->GetInstallDir(), nullptr);
    EXPECT_EQ(seen->GetKeywords(), nullptr);
    EXPECT_EQ(seen->GetProducts(), nullptr);
    EXPECT_EQ(seen->GetMarkup(), nullptr);
    PkgDepend* depends = reinterpret_cast<PkgDepend*>(8);
    EXPECT_EQ(seen->GetDepends(&depends), -1);
    EXPECT_EQ(depends, reinterpret_cast<PkgDepend*>(8));
    wchar_t** dependBy = reinterpret_cast<wchar_t**>(8);
    EXPECT_EQ(seen->GetDependBy(&dependBy), -1);
    EXPECT_EQ(dependBy, reinterpret_cast<wchar_t**>(8));
    Drop(proxy);
}

}  // namespace
