// The shortcut exports of Deploy.dll, loaded by path as the Installer loads it: real shell links
// are written into group sub-folders of the test's own, read back and removed.
#include "DebugOutputCapture.h"
#include "IMarkup.h"
#include "ModuleLibrary.h"
#include "ProgramFolder.h"
#include "ShellLinks.h"
#include "TempFolder.h"
#include "TestThreads.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ShortcutFunction = int32_t (*)(IMarkup*, const wchar_t*);

struct Positions {
    int32_t main;
    int32_t child;
    bool operator==(const Positions& other) const { return main == other.main && child == other.child; }
};

void PrintTo(const Positions& positions, std::ostream* out) {
    *out << "main " << positions.main << ", child " << positions.child;
}

// Owns one document from Tessel's CreateMarkup.
class Document {
public:
    explicit Document(IMarkup* markup) : markup_(markup) {}
    ~Document() {
        if (markup_) {
            markup_->Destroy(1);
        }
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    IMarkup* operator->() const { return markup_; }
    IMarkup* Get() const { return markup_; }

    Positions At() const { return {markup_->GetElementIndex(false), markup_->GetElementIndex(true)}; }
    std::wstring Text() const { return markup_->GetDocumentText(); }

    // The main position on the n-th `shortcut` element of `pkg` (from 1), as the Installer leaves it.
    void OnShortcut(int number = 1) {
        markup_->RewindAll();
        ASSERT_TRUE(markup_->FindElement(L"pkg"));
        ASSERT_TRUE(markup_->EnterElement());
        for (int i = 0; i < number; ++i) {
            ASSERT_TRUE(markup_->FindElement(L"shortcut"));
        }
    }

private:
    IMarkup* markup_;
};

class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShortcutFolders::ExpectPlainFolders();
        ASSERT_FALSE(HasFatalFailure());
        tessel_.Reset(LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str()));
        deploy_.Reset(LoadLibraryW(BesideThisProgram(L"Deploy.dll").c_str()));
        ASSERT_TRUE(tessel_ && deploy_);
        createMarkup_ = reinterpret_cast<IMarkup* (*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(tessel_.Get(), "CreateMarkup")));
        create = Export("CreatePkgShortcut");
        remove = Export("RemovePkgShortcut");
        ASSERT_TRUE(createMarkup_ && create && remove);
        // The installed files the links point at, in the install folder and in a sibling whose name
        // starts the same.
        install = installRoot / L"Client";
        sibling = installRoot / L"Client2";
        for (const std::wstring& folder : {install, sibling, install + L"\\doc"}) {
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        }
        for (const std::wstring& file : {install + L"\\client.exe", install + L"\\tool.exe",
                                         install + L"\\doc\\help.chm", sibling + L"\\client.exe"}) {
            ASSERT_TRUE(WriteBytes(file, "MZ"));
        }
    }

    ShortcutFunction Export(const char* name) const {
        return reinterpret_cast<ShortcutFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(deploy_.Get(), name)));
    }

    // A package document holding the shortcut elements.
    std::unique_ptr<Document> Package(const std::wstring& shortcuts) {
        auto document = std::make_unique<Document>(createMarkup_());
        EXPECT_TRUE((*document)->SetDocumentText((L"<pkg name=\"client\">" + shortcuts + L"</pkg>").c_str()));
        return document;
    }

    // A group element with the test's own sub-folder.
    std::wstring Group(const std::wstring& name, const std::wstring& links,
                       const std::wstring& attributes = L"") const {
        return L"<" + name + L" dname=\"" + folders.Name() + L"\"" + attributes + L">" + links +
               L"</" + name + L">";
    }

    int32_t Create(const std::wstring& shortcut, const std::wstring& folder) {
        auto document = Package(L"<shortcut>" + shortcut + L"</shortcut>");
        document->OnShortcut();
        return create(document->Get(), folder.c_str());
    }
    int32_t Remove(const std::wstring& shortcut, const std::wstring& folder) {
        auto document = Package(L"<shortcut>" + shortcut + L"</shortcut>");
        document->OnShortcut();
        return remove(document->Get(), folder.c_str());
    }

    ComApartment apartment;
    ShortcutFolders folders;
    TempFolder installRoot;
    std::wstring install;
    std::wstring sibling;
    ShortcutFunction create = nullptr;
    ShortcutFunction remove = nullptr;

private:
    ModuleLibrary tessel_;
    ModuleLibrary deploy_;
    IMarkup* (*createMarkup_)() = nullptr;
};

TEST_F(ShortcutTest, ExportedByNameAndOrdinal) {
    EXPECT_EQ(reinterpret_cast<void*>(Export(MAKEINTRESOURCEA(5))), reinterpret_cast<void*>(create));
    EXPECT_EQ(reinterpret_cast<void*>(Export("MyCreatePkgShortcut")), reinterpret_cast<void*>(create));
    EXPECT_EQ(reinterpret_cast<void*>(Export(MAKEINTRESOURCEA(6))), reinterpret_cast<void*>(create));
    EXPECT_EQ(reinterpret_cast<void*>(Export(MAKEINTRESOURCEA(7))), reinterpret_cast<void*>(remove));
}

TEST_F(ShortcutTest, NoDocumentOrNoFolderGivesMinusOneAndLeavesTheDocument) {
    auto document = Package(L"<shortcut>" + Group(L"desktop", L"<a dname=\"Client\" file=\"client.exe\"/>") +
                            L"</shortcut>");
    document->OnShortcut();
    const std::wstring text = document->Text();
    const Positions at = document->At();
    for (const ShortcutFunction function : {create, remove}) {
        EXPECT_EQ(function(nullptr, install.c_str()), -1);
        EXPECT_EQ(function(document->Get(), nullptr), -1);
        EXPECT_EQ(function(document->Get(), L""), -1);
        EXPECT_EQ(document->Text(), text);
        EXPECT_EQ(document->At(), at);
        // Nothing stored under the exports' names either.
        EXPECT_FALSE((*document)->RecallPosition(L"CreatePkgShortcut"));
        EXPECT_FALSE((*document)->RecallPosition(L"RemovePkgShortcut"));
    }
    EXPECT_FALSE(Exists(folders.In(CSIDL_DESKTOPDIRECTORY)));
}

TEST_F(ShortcutTest, LinksLandInTheirGroupFoldersWithTargetWorkingFolderAndDescription) {
    const std::wstring shortcut =
        Group(L"desktop", L"<a dname=\"Client\" file=\"client.exe\" desc=\"The client\"/>") +
        Group(L"programs",
              L"<a dname=\"Help\" file=\"help.chm\" SubDir=\"doc\" desc=\"Client help\"/>"
              L"<b dname=\"Tool\" file=\"tool.exe\"/>"
              L"<c dname=\"\" file=\"tool.exe\"/><d dname=\"NoFile\"/>",
              L" folder=\"1\"") +
        Group(L"run", L"<a dname=\"Start\" file=\"client.exe\" desc=\"At log-on\"/>") +
        Group(L"startmenu", L"<a dname=\"Nowhere\" file=\"client.exe\"/>");
    DebugOutputCapture capture;
    EXPECT_EQ(Create(shortcut, install), 4);

    struct Expected {
        int csidl;
        const wchar_t* name;
        std::wstring workingFolder;
        const wchar_t* file;
        const wchar_t* description;
    };
    const Expected expected[] = {
        {CSIDL_DESKTOPDIRECTORY, L"Client", install, L"client.exe", L"The client"},
        {CSIDL_COMMON_PROGRAMS, L"Help", install + L"\\doc", L"help.chm", L"Client help"},
        // A fresh link object for every link: no description carries over from the one before.
        {CSIDL_COMMON_PROGRAMS, L"Tool", install, L"tool.exe", L""},
        {CSIDL_STARTUP, L"Start", install, L"client.exe", L"At log-on"},
    };
    for (const Expected& link : expected) {
        LinkFields fields;
        const std::wstring path = folders.In(link.csidl) + L"\\" + link.name + L".lnk";
        ASSERT_TRUE(ReadLink(path, fields)) << testing::PrintToString(path);
        EXPECT_EQ(fields.target, link.workingFolder + L"\\" + link.file);
        EXPECT_EQ(fields.workingFolder, link.workingFolder);
        EXPECT_EQ(fields.description, link.description);
    }
    EXPECT_EQ(NamesIn(folders.In(CSIDL_DESKTOPDIRECTORY)), (std::vector<std::wstring>{L"Client.lnk"}));
    EXPECT_EQ(NamesIn(folders.In(CSIDL_COMMON_PROGRAMS)),
              (std::vector<std::wstring>{L"Help.lnk", L"Tool.lnk"}));
    EXPECT_EQ(NamesIn(folders.In(CSIDL_STARTUP)), (std::vector<std::wstring>{L"Start.lnk"}));
    // folder="1" only on programs: nothing in the per-user programs folder nor the common desktop.
    EXPECT_FALSE(Exists(folders.In(CSIDL_PROGRAMS)));
    EXPECT_FALSE(Exists(folders.In(CSIDL_COMMON_DESKTOPDIRECTORY)));
    EXPECT_FALSE(Exists(SpecialFolder(CSIDL_STARTMENU) + L"\\" + folders.Name()));

    const std::string trace = capture.Captured();
    const size_t begin = trace.find("[shortcut]begin process shortcut");
    const size_t item = trace.find("[shortcut]begin process shortcut item");
    const size_t path = trace.find("Client.lnk");
    const size_t itemEnd = trace.find("[shortcut]end process shortcut item");
    const size_t end = trace.rfind("[shortcut]end process shortcut");
    EXPECT_TRUE(begin < item && item < path && path < itemEnd && itemEnd < end && end != std::string::npos)
        << trace;
}

TEST_F(ShortcutTest, PositionsAreAsFoundAfterEveryCall) {
    auto document = Package(L"<first/><shortcut>" + Group(L"desktop", L"<a dname=\"Client\" file=\"client.exe\"/>") +
                            Group(L"run", L"<a dname=\"Start\" file=\"client.exe\"/>") +
                            L"</shortcut><shortcut code=\"2052_936\">" +
                            Group(L"desktop", L"<a dname=\"Other\" file=\"tool.exe\"/>") + L"</shortcut>");
    // On the element alone, and with a child position on its second group: every group is still
    // handled, and every position comes back.
    for (const bool withChild : {false, true}) {
        document->OnShortcut(1);
        if (withChild) {
            ASSERT_TRUE((*document)->FindChildElement(L"run"));
        }
        const Positions at = document->At();
        EXPECT_EQ(create(document->Get(), install.c_str()), 2);
        EXPECT_EQ(document->At(), at);
        EXPECT_EQ(remove(document->Get(), install.c_str()), 2);
        EXPECT_EQ(document->At(), at);
    }
    // The second element: only its own links.
    document->OnShortcut(2);
    const Positions at = document->At();
    EXPECT_EQ(create(document->Get(), install.c_str()), 1);
    EXPECT_EQ(document->At(), at);
    EXPECT_EQ(NamesIn(folders.In(CSIDL_DESKTOPDIRECTORY)), (std::vector<std::wstring>{L"Other.lnk"}));
    EXPECT_EQ(remove(document->Get(), install.c_str()), 1);
    EXPECT_EQ(document->At(), at);
}

TEST_F(ShortcutTest, ATakenNameIsReusedForTheSameTargetAndNumberedForOthers) {
    const std::wstring desktop = folders.In(CSIDL_DESKTOPDIRECTORY);
    ASSERT_TRUE(CreateDirectoryW(desktop.c_str(), nullptr));
    ASSERT_TRUE(MakeLink(desktop + L"\\Client.lnk", sibling + L"\\client.exe"));
    const std::wstring shortcut = Group(L"desktop", L"<a dname=\"Client\" file=\"client.exe\"/>");
    EXPECT_EQ(Create(shortcut, install), 1);
    EXPECT_EQ(LinkTarget(desktop + L"\\Client.lnk"), sibling + L"\\client.exe");
    EXPECT_EQ(LinkTarget(desktop + L"\\Client(1).lnk"), install + L"\\client.exe");
    // Again: the link of the same target is found under its number and replaced there.
    EXPECT_EQ(Create(shortcut, install), 1);
    EXPECT_EQ(NamesIn(desktop), (std::vector<std::wstring>{L"Client(1).lnk", L"Client.lnk"}));
    // Another install folder: a third target takes the next free number.
    EXPECT_EQ(Create(shortcut, installRoot / L"Elsewhere"), 1);
    EXPECT_EQ(LinkTarget(desktop + L"\\Client(2).lnk"), installRoot / L"Elsewhere\\client.exe");
    // A same-target link under the plain name is replaced in place, in any letter case.
    ASSERT_TRUE(DeleteFileW((desktop + L"\\Client.lnk").c_str()));
    ASSERT_TRUE(MakeLink(desktop + L"\\Client.lnk", install + L"\\CLIENT.EXE"));
    EXPECT_EQ(Create(shortcut, install), 1);
    EXPECT_EQ(LinkTarget(desktop + L"\\Client.lnk"), install + L"\\client.exe");
    EXPECT_EQ(NamesIn(desktop).size(), 3u);
}

TEST_F(ShortcutTest, AStoppedSavesCopyGoesWithTheNextSaveAndAUsersLikeNamedFileStays) {
    const std::wstring desktop = folders.In(CSIDL_DESKTOPDIRECTORY);
    ASSERT_TRUE(CreateDirectoryW(desktop.c_str(), nullptr));
    // What a process stopped between writing the link and moving it into place leaves; and files
    // of the user's that only look alike.
    for (const wchar_t* name : {L"Client.lnk.4242-1234.tmp", L"Client.lnk.tmp", L"Other.lnk.1-2.tmp"}) {
        UniqueHandle file(CreateFileW((desktop + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << name;
    }
    const std::wstring shortcut = Group(L"desktop", L"<a dname=\"Client\" file=\"client.exe\"/>");
    EXPECT_EQ(Create(shortcut, install), 1);
    EXPECT_EQ(LinkTarget(desktop + L"\\Client.lnk"), install + L"\\client.exe");
    EXPECT_EQ(NamesIn(desktop), (std::vector<std::wstring>{L"Client.lnk", L"Client.lnk.tmp", L"Other.lnk.1-2.tmp"}));
}

TEST_F(ShortcutTest, RemovalTakesLinksIntoTheFolderOnly) {
    const std::wstring desktop = folders.In(CSIDL_DESKTOPDIRECTORY);
    const std::wstring programs = folders.In(CSIDL_PROGRAMS);
    const std::wstring shortcut =
        Group(L"desktop", L"<a dname=\"Client\" file=\"client.exe\"/><b dname=\"Tool\" file=\"tool.exe\"/>") +
        Group(L"programs", L"<a dname=\"Help\" file=\"help.chm\" SubDir=\"doc\"/>");
    ASSERT_EQ(Create(shortcut, install), 3);
    // A "(n)" copy into the folder goes too; links elsewhere stay: the sibling folder sharing the
    // name's start, another folder, and the folder itself under a name of no link element.
    ASSERT_TRUE(MakeLink(desktop + L"\\Client(1).lnk", install + L"\\CLIENT.exe"));
    ASSERT_TRUE(MakeLink(desktop + L"\\Client(2).lnk", sibling + L"\\client.exe"));
    ASSERT_TRUE(MakeLink(desktop + L"\\MyClient.lnk", installRoot / L"client.exe"));
    ASSERT_TRUE(MakeLink(desktop + L"\\Other.lnk", install + L"\\client.exe"));
    ASSERT_TRUE(WriteBytes(programs + L"\\readme.txt", "kept"));

    EXPECT_EQ(Remove(shortcut, install), 3);
    EXPECT_EQ(NamesIn(desktop),
              (std::vector<std::wstring>{L"Client(2).lnk", L"MyClient.lnk", L"Other.lnk"}));
    // A sub-folder that still holds a file stays.
    EXPECT_EQ(NamesIn(programs), (std::vector<std::wstring>{L"readme.txt"}));

    // What is left of the desktop's links points elsewhere: nothing more goes, and the emptied
    // sub-folder goes once the last link is removed.
    EXPECT_EQ(Remove(shortcut, install), 0);
    ASSERT_TRUE(DeleteFileW((desktop + L"\\Other.lnk").c_str()));
    EXPECT_EQ(Remove(shortcut, sibling), 1);
    EXPECT_EQ(Remove(shortcut, installRoot.Path()), 1);
    EXPECT_FALSE(Exists(desktop));
    EXPECT_TRUE(Exists(programs));
}

TEST_F(ShortcutTest, AGroupOfAnotherNameCreatesAndRemovesNothing) {
    const std::wstring startMenu = SpecialFolder(CSIDL_STARTMENU) + L"\\" + folders.Name();
    ASSERT_TRUE(CreateDirectoryW(startMenu.c_str(), nullptr));
    ASSERT_TRUE(MakeLink(startMenu + L"\\Client.lnk", install + L"\\client.exe"));
    const std::wstring shortcut = Group(L"startmenu", L"<a dname=\"Client\" file=\"client.exe\"/>") +
                                  Group(L"Desktop", L"<a dname=\"Client\" file=\"client.exe\"/>");
    EXPECT_EQ(Create(shortcut, install), 0);
    EXPECT_EQ(Remove(shortcut, install), 0);
    EXPECT_EQ(NamesIn(startMenu), (std::vector<std::wstring>{L"Client.lnk"}));
    EXPECT_FALSE(Exists(folders.In(CSIDL_DESKTOPDIRECTORY)));
    EXPECT_TRUE(RemoveTree(startMenu));
}

// Names come from XML that, at removal, is an installed record anyone may have written: a name
// that would leave its special folder is skipped, and a group with such a folder name whole.
TEST_F(ShortcutTest, NamesThatLeaveTheirFolderAreSkipped) {
    const std::wstring desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    const std::wstring escaped = folders.Name() + L"-escaped";
    const std::wstring unsafe[] = {
        L"..\\" + escaped, L"../" + escaped, L"a\\..\\..\\" + escaped, L"\\" + escaped,
        L"/" + escaped,    desktop + L"\\" + escaped, L"C:" + escaped, L"a:" + escaped,
        L".",              L"..",               L"a\\\\b",         L"a\\",
    };
    const std::wstring plain = Group(L"desktop", L"<a dname=\"Client\" file=\"client.exe\"/>");
    for (const std::wstring& name : unsafe) {
        SCOPED_TRACE(testing::PrintToString(name));
        // As a link name, beside a safe link of the same group.
        const std::wstring link = Group(L"desktop", L"<a dname=\"" + name + L"\" file=\"client.exe\"/>"
                                                    L"<b dname=\"Client\" file=\"client.exe\"/>");
        EXPECT_EQ(Create(link, install), 1);
        EXPECT_EQ(NamesIn(folders.In(CSIDL_DESKTOPDIRECTORY)), (std::vector<std::wstring>{L"Client.lnk"}));
        EXPECT_FALSE(Exists(desktop + L"\\" + escaped + L".lnk"));
        EXPECT_EQ(Remove(link, install), 1);
        // As a group folder: the whole group is skipped, both ways.
        const std::wstring group = L"<desktop dname=\"" + name + L"\"><a dname=\"Client\" file=\"client.exe\"/></desktop>";
        EXPECT_EQ(Create(group, install), 0);
        EXPECT_FALSE(Exists(desktop + L"\\" + escaped));
    }
    // A link at the place an unsafe group folder names is not removed.
    ASSERT_TRUE(CreateDirectoryW(folders.In(CSIDL_DESKTOPDIRECTORY).c_str(), nullptr));
    ASSERT_TRUE(MakeLink(folders.In(CSIDL_DESKTOPDIRECTORY) + L"\\Client.lnk", install + L"\\client.exe"));
    const std::wstring outside = L"<desktop dname=\"x\\..\\" + folders.Name() +
                                 L"\"><a dname=\"Client\" file=\"client.exe\"/></desktop>";
    EXPECT_EQ(Remove(outside, install), 0);
    EXPECT_EQ(Remove(L"<desktop dname=\"" + folders.Name() + L"\"><a dname=\"..\\" + folders.Name() +
                         L"\\Client\" file=\"client.exe\"/></desktop>",
                     install),
              0);
    EXPECT_TRUE(Exists(folders.In(CSIDL_DESKTOPDIRECTORY) + L"\\Client.lnk"));
    EXPECT_EQ(Remove(plain, install), 1);
}

// A caller's thread keeps its apartment: the exports end only what they began.
TEST_F(ShortcutTest, ACallersApartmentOutlivesEveryCall) {
    const std::wstring shortcut = Group(L"desktop", L"<a dname=\"Client\" file=\"client.exe\"/>");
    for (const DWORD model : {DWORD(COINIT_MULTITHREADED), DWORD(COINIT_APARTMENTTHREADED)}) {
        SCOPED_TRACE(model);
        std::vector<int32_t> results;
        std::vector<bool> stillInitialised;
        TestThread thread([&] {
            ASSERT_EQ(CoInitializeEx(nullptr, model), S_OK);
            for (int round = 0; round < 2; ++round) {
                results.push_back(round == 0 ? Create(shortcut, install) : Remove(shortcut, install));
                // Joining the same apartment again answers S_FALSE only while the thread still
                // has it; a link object is still made.
                const HRESULT again = CoInitializeEx(nullptr, model);
                stillInitialised.push_back(again == S_FALSE);
                if (SUCCEEDED(again)) {
                    CoUninitialize();
                }
                ComRef<IShellLinkW> link;
                stillInitialised.push_back(SUCCEEDED(CoCreateInstance(
                    CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.ReceiveVoid())));
            }
            CoUninitialize();
        });
        thread.Join();
        EXPECT_EQ(results, (std::vector<int32_t>{1, 1}));
        EXPECT_EQ(stillInitialised, (std::vector<bool>(4, true)));
        EXPECT_FALSE(Exists(folders.In(CSIDL_DESKTOPDIRECTORY)));
    }
}

}  // namespace
