// Objects of a list's packages by type name: made by the factory module that the package's pkgman
// entry names, initialised once with the type element and kept in the package's cache.
#include "DeployFixture.h"

#include "IPkgObject.h"

#include <algorithm>
#include <string>

namespace {

const wchar_t payloadOwn[] = L"<Payload factory=\"test.Factory\" fname=\"Recorder\" opt=\"own\">text</Payload>";
const wchar_t payloadDefault[] = L"<Payload factory=\"test.Factory\" fname=\"Recorder\" opt=\"default\"/>";

class PkgObjectTest : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        WriteText(L"pkgs.xml",
                  PkgXml(L"<pkg name=\"a\"/><pkg name=\"b\"/><pkg name=\"Client\"/><pkg name=\"c\"/>",
                         L"<default>" + std::wstring(payloadDefault) +
                             L"<Extra factory=\"test.Factory\" fname=\"Recorder\"/></default>\r\n"
                             L"<pkg name=\"a\">" + payloadOwn + L"</pkg>\r\n"
                             L"<pkg name=\"client\"><Payload factory=\"test.Factory\" fname=\"Recorder\"/></pkg>\r\n"
                             L"<pkg name=\"c\">"
                             L"<NoModule factory=\"nosuch\" fname=\"Recorder\"/>"
                             L"<NotAFactory factory=\"LogModule\" fname=\"Recorder\"/>"
                             L"<BusFactory factory=\"MsgBusFactory\" fname=\"Recorder\"/>"
                             L"<NoFactory fname=\"Recorder\"/>"
                             L"<NoFname factory=\"test.Factory\"/>"
                             L"<UnknownType factory=\"test.Factory\" fname=\"Nope\"/>"
                             L"<Failing factory=\"test.Factory\" fname=\"FailingInit\"/>"
                             L"</pkg>\r\n"));
        StartFactory();
        list = OpenList(L"pkgs.xml");
        ASSERT_NE(list, nullptr);
        TakeNotes();
    }
    IPkgObject* Get(const wchar_t* type, const wchar_t* package) {
        return list->GetObject(type, FindPackage(list, package));
    }
};

TEST_F(PkgObjectTest, OneObjectAndOneInitPerPackageAndType) {
    IPkgObject* first = Get(L"Payload", L"a");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Get(L"Payload", L"a"), first);
    IPkgObject* extra = Get(L"Extra", L"a");
    EXPECT_EQ(extra, nullptr) << "a's own entry has no Extra";
    // The whole type element is the configuration.
    EXPECT_EQ(TakeNotes(), Lines{L"Recorder.Init(a)|" + std::wstring(payloadOwn)});

    // Closing the list ends the packages, whose caches end their objects.
    Drop(list);
    list = nullptr;
    EXPECT_EQ(TakeNotes(), (Lines{L"Recorder.Uninit(a)", L"Recorder.destroyed(a)"}));
}

TEST_F(PkgObjectTest, PackageWithoutAnEntryGetsTheDefaults) {
    IPkgObject* payload = Get(L"Payload", L"b");
    IPkgObject* extra = Get(L"Extra", L"b");
    ASSERT_NE(payload, nullptr);
    ASSERT_NE(extra, nullptr);
    EXPECT_NE(payload, extra);
    // Copied into the built entry, each element keeps the line break that follows it there.
    EXPECT_EQ(TakeNotes(),
              (Lines{L"Recorder.Init(b)|" + std::wstring(payloadDefault) + L"\r\n",
                     L"Recorder.Init(b)|<Extra factory=\"test.Factory\" fname=\"Recorder\"/>\r\n"}));
}

TEST_F(PkgObjectTest, NamesAreMatchedExactly) {
    // The entry chosen for "Client" is "client" (case ignored there), which then names another
    // package: no objects. Type names are exact as well.
    EXPECT_EQ(Get(L"Payload", L"Client"), nullptr);
    EXPECT_EQ(Get(L"payload", L"a"), nullptr);
    EXPECT_EQ(TakeNotes(), Lines{});
}

TEST_F(PkgObjectTest, BadEntriesGiveNoObject) {
    for (const wchar_t* type : {L"NoModule", L"NotAFactory", L"BusFactory", L"NoFactory", L"NoFname",
                                L"UnknownType", L"Missing"}) {
        EXPECT_EQ(Get(type, L"c"), nullptr) << testing::PrintToString(std::wstring(type));
    }
    EXPECT_EQ(TakeNotes(), Lines{});
    EXPECT_EQ(Get(L"Failing", L"c"), nullptr);
    const Lines notes = TakeNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].substr(0, 21), L"FailingInit.Init(c)|<");
    EXPECT_EQ(notes[1], L"FailingInit.destroyed(c)");
    // Nothing was cached: the next call tries again.
    EXPECT_EQ(Get(L"Failing", L"c"), nullptr);
    EXPECT_EQ(TakeNotes().size(), 2u);
}

TEST_F(PkgObjectTest, PackagesOfOtherListsAndFactories) {
    EXPECT_EQ(list->GetObject(L"Payload", nullptr), nullptr);
    EXPECT_EQ(list->GetObject(nullptr, FindPackage(list, L"a")), nullptr);
    // A package of another list of the same factory is served.
    IPkgManager* second = OpenList(L"pkgs.xml");
    ASSERT_NE(second, nullptr);
    IPkgObject* object = list->GetObject(L"Payload", FindPackage(second, L"a"));
    EXPECT_NE(object, nullptr);
    EXPECT_EQ(second->GetObject(L"Payload", FindPackage(second, L"a")), object);
    Drop(second);
}

using SharedObjectTest = DeployTest;

TEST_F(SharedObjectTest, ProxyGivesTheOwningListsObject) {
    const std::wstring otherPath = OtherRegistryPath();
    const std::wstring record =
        L"<pkg name=\"b\"><install><dir>C:\\b</dir></install></pkg>";
    WriteText(L"DefaultPkg.xml", PkgXml(L""));
    WriteText(L"Other.xml", PkgXml(L"<pkg name=\"b\"/>",
                                   L"<pkg name=\"b\"><Payload factory=\"test.Factory\" fname=\"Recorder\"/></pkg>"));
    WriteRecord(L"b", record, otherPath);
    StartTwoFactories();
    IPkgManager* own = OpenList(L"");
    ASSERT_NE(own, nullptr);
    IPkgInfo* proxy = FindPackage(own, L"b");
    ASSERT_NE(proxy, nullptr);
    TakeNotes();
    IPkgObject* object = own->GetObject(L"Payload", proxy);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(own->GetObject(L"Payload", proxy), object);
    EXPECT_EQ(TakeNotes().size(), 1u);
    // Another factory's list does not serve this factory's proxy.
    IPkgManager* theirs = OpenList(L"", Factory(L"other.Factory"));
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->GetObject(L"Payload", proxy), nullptr);
    Drop(theirs);
    Drop(own);
}

}  // namespace
