// The uninstaller and the second installer object on the Installer's road: packages are installed
// through MyInstaller first (a COM server stand-in registered for real, the uninstall entry written,
// links made, a waiting program running from the folder), then uninstalled.
#include "InstallerFixture.h"

#include "ComServerStandIn.h"
#include "FolderLink.h"
#include "IPkgUninstaller.h"
#include "PkgShortcut.h"
#include "ProgramStart.h"
#include "ShellLinks.h"
#include "TestThreads.h"
#include "Uninstaller.h"
#include "UniqueHandle.h"

namespace {

const wchar_t* const UninstallRoot = L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool NoDebugPrivilege() {
    return false;
}

// The files and folders set to be deleted at the next restart (MoveFileEx with the delay flag),
// as the system keeps them; the value as it was before is put back when the holder goes.
class PendingDeletes {
public:
    PendingDeletes() : before_(Read()) {}
    ~PendingDeletes() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
            return;
        }
        if (before_.empty()) {
            RegDeleteValueW(key, ValueName);
        } else {
            RegSetValueExW(key, ValueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(before_.data()),
                           static_cast<DWORD>(before_.size() * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }

    // The paths set to be deleted since the holder was made ("\\??\\" and the full path), in order.
    std::vector<std::wstring> Added() const {
        std::vector<std::wstring> deleted = Deleted(Read());
        deleted.erase(deleted.begin(), deleted.begin() + std::min(deleted.size(), Deleted(before_).size()));
        return deleted;
    }

private:
    static constexpr wchar_t KeyPath[] = L"System\\CurrentControlSet\\Control\\Session Manager";
    static constexpr wchar_t ValueName[] = L"PendingFileRenameOperations";

    // The value as stored, every terminator kept.
    static std::wstring Read() {
        DWORD size = 0;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, KeyPath, ValueName, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS) {
            return std::wstring();
        }
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (RegGetValueW(HKEY_LOCAL_MACHINE, KeyPath, ValueName, RRF_RT_REG_MULTI_SZ, nullptr, text.data(), &size) !=
            ERROR_SUCCESS) {
            return std::wstring();
        }
        text.resize(size / sizeof(wchar_t));
        return text;
    }

    // The sources of the value's pairs (source, then target) whose target is empty: the deletes.
    static std::vector<std::wstring> Deleted(const std::wstring& value) {
        std::vector<std::wstring> deleted;
        const wchar_t* at = value.c_str();
        const wchar_t* end = at + value.size();
        while (at < end && *at) {
            const std::wstring source = at;
            at += source.size() + 1;
            const std::wstring target = at < end ? at : L"";
            at += target.size() + 1;
            if (target.empty()) {
                deleted.push_back(source);
            }
        }
        return deleted;
    }

    std::wstring before_;
};

}  // namespace

class UninstallerTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        entryName = UniqueName(L"UninstallerTest");
        sibling = install + L"2";
        WriteTree(sibling, {{L"kept.txt", "a sibling sharing the folder's name"}});
    }
    void TearDown() override {
        Uninstaller::SetPrivilegeProbe(nullptr);
        if (waiter) {
            TerminateProcess(waiter.Get(), 1);
            WaitForSingleObject(waiter.Get(), TestWaitMs);
        }
        RegDeleteTreeW(HKEY_CLASSES_ROOT, StandInClassKey(L"server.dll").c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (UninstallRoot + entryName).c_str());
        InstallerTest::TearDown();
    }

    // The package's shortcut, uninstall entry and products, as children of its `pkg` element.
    std::wstring Extra(const std::wstring& more = L"") const {
        return L"<shortcut><desktop dname=\"" + links.Name() +
               L"\"><a dname=\"App\" file=\"app.txt\"/></desktop></shortcut>"
               L"<uninstitem name=\"" + entryName + L"\"><item name=\"DisplayName\">App %s</item></uninstitem>" +
               more;
    }

    // Installs "app" with a COM server in a sub-folder (named by that folder's reg.ini, which only
    // the uninstall reads), a waiting program started from the folder, and its links.
    void InstallApp(const std::wstring& more = L"") {
        const Tree files = {{L"app.txt", "application"},
                            {L"waiter.exe", ReadBytes(BesideThisProgram(L"process_standin.exe"))},
                            {L"sub\\server.dll", ReadBytes(BesideThisProgram(L"com_standin.dll"))},
                            {L"sub\\reg.ini", "server.dll,DllRegisterServer,DllUnregisterServer\r\n"}};
        const std::wstring payload = MakePayload(files);
        IPkgInfo* package = OpenPackage(1, payload, Extra(more));
        TestContext context(install, source, backup);
        ASSERT_EQ(Installer(package)->InstallEx(&context), 0);
        ASSERT_TRUE(KeyExists(HKEY_CLASSES_ROOT, StandInClassKey(L"server.dll")));
        ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, UninstallRoot + entryName));
        IPkgInfo* record = Factory()->OpenPkg(L"app", true);
        ASSERT_NE(record, nullptr);
        OwnedRef<IMarkup> document(record->GetMarkup());
        Drop(record);
        ASSERT_TRUE(document->FindElement(L"pkg") && document->EnterElement() &&
                    document->FindElement(L"shortcut"));
        ASSERT_EQ(CreatePkgShortcut(document.Get(), install.c_str()), 1);
        ASSERT_TRUE(Exists(links.In(CSIDL_DESKTOPDIRECTORY) + L"\\App.lnk"));

        waiter.Reset(StartWaiter());
        ASSERT_TRUE(waiter);
    }

    // The package's waiting program, started from the install folder; null when it did not start.
    HANDLE StartWaiter() {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        std::wstring line = L"\"" + install + L"\\waiter.exe\" /wait 20000";
        if (!StartTestProcess(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, install.c_str(), &startup,
                              &started)) {
            const DWORD error = GetLastError();
            ADD_FAILURE() << StartFailure("CreateProcessW", line, error);
            return nullptr;
        }
        CloseHandle(started.hThread);
        return started.hProcess;
    }

    // A record of "app" naming this folder, made by committing it through the list.
    void Record(const std::wstring& dir, const std::wstring& products = L"client") {
        IPkgInfo* package = OpenPackage(1, L"");
        ASSERT_NE(package, nullptr);
        ASSERT_TRUE(pkgList->Commit(package, InstallXml(dir, products).c_str()));
    }

    // Uninstalls the installed "app" (or the list's package when nothing is installed).
    int32_t Uninstall() {
        IPkgInfo* record = Factory()->OpenPkg(L"app", true);
        IPkgInfo* package = record ? record : FindPackage(pkgList, L"app");
        auto* uninstaller = static_cast<IPkgUninstaller*>(Factory()->CreateObject(L"Uninstaller"));
        EXPECT_NE(uninstaller, nullptr);
        if (!uninstaller) {
            return 1;
        }
        EXPECT_TRUE(uninstaller->Init(pkgList, package, nullptr));
        const int32_t result = uninstaller->Uninstall();
        EXPECT_EQ(uninstaller->Cancel(), 1);
        Drop(uninstaller);
        if (record) {
            Drop(record);
        }
        return result;
    }

    ShortcutFolders links;
    ComApartment apartment;
    std::wstring entryName;
    std::wstring sibling;
    UniqueHandle waiter;
};

TEST_F(UninstallerTest, UninstallRemovesRecordEntriesLinksServerProcessesAndFiles) {
    InstallApp();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(WaitForSingleObject(waiter.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // A second copy of the package's program: every copy goes, not the first found only.
    UniqueHandle second(StartWaiter());
    ASSERT_TRUE(second);
    ASSERT_TRUE(Eventually([&] { return ProcessHasModule(GetProcessId(second.Get()), install + L"\\waiter.exe"); }));

    EXPECT_EQ(Uninstall(), 0);
    EXPECT_EQ(WaitForSingleObject(second.Get(), TestWaitMs), WAIT_OBJECT_0) << "the second copy runs on";
    EXPECT_EQ(Factory()->OpenPkg(L"app", true), nullptr);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UninstallRoot + entryName));
    // The sub-folder's reg.ini named the unregistration entry: the class is gone.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, StandInClassKey(L"server.dll")));
    EXPECT_FALSE(Exists(links.In(CSIDL_DESKTOPDIRECTORY)));
    ASSERT_EQ(WaitForSingleObject(waiter.Get(), TestWaitMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(waiter.Get(), &code);
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    waiter.Reset();
    EXPECT_FALSE(Exists(install));
    EXPECT_EQ(ReadTree(sibling), (Tree{{L"kept.txt", "a sibling sharing the folder's name"}}));
}

// An install on top of the user's files and programs, then the uninstall: the package's files go,
// with the copies that stopped saves of the manage file left and the folders left empty; the
// user's files, folders and running program stay, a file named like a save's copy of a package
// file among them (the package never saves its files so).
TEST_F(UninstallerTest, UninstallRemovesOnlyWhatThePackageInstalled) {
    const Tree users = {{L"notes.txt", "the user's notes"},
                         {L"sub\\mine.txt", "the user's, in a folder of the package"},
                         {L"App.txt.d\\a.jpg", "a folder named like a package file"},
                         {L"notes.txt.12-34.tmp", "named like a save's copy of a file not the package's"},
                         {L"sub\\reg.ini.12-34.tmp", "named like a save's copy of a package file"}};
    WriteTree(install, users);
    CreateDirectoryW((install + L"\\empty").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(BesideThisProgram(L"process_standin.exe").c_str(), (install + L"\\mytool.exe").c_str(), FALSE));
    const Tree before = ReadTree(install);
    InstallApp();
    ASSERT_FALSE(HasFatalFailure());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    std::wstring line = L"\"" + install + L"\\mytool.exe\" /wait 20000";
    ASSERT_TRUE(StartTestProcess(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, install.c_str(), &startup,
                                 &started))
        << StartFailure("CreateProcessW", line, GetLastError());
    CloseHandle(started.hThread);
    UniqueHandle usersProgram(started.hProcess);
    // A copy left by a stopped save of the product's manage file.
    WriteTree(install, {{L"DefaultPkg.xml.4000-124.tmp", "a stopped save"}});

    EXPECT_EQ(Uninstall(), 0);
    EXPECT_EQ(Factory()->OpenPkg(L"app", true), nullptr);
    EXPECT_EQ(WaitForSingleObject(waiter.Get(), TestWaitMs), WAIT_OBJECT_0) << "the package's program ended";
    waiter.Reset();
    EXPECT_EQ(WaitForSingleObject(usersProgram.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the user's program runs on";
    TerminateProcess(usersProgram.Get(), 0);
    WaitForSingleObject(usersProgram.Get(), TestWaitMs);
    EXPECT_EQ(ReadTree(install), before);
    EXPECT_FALSE(Exists(links.In(CSIDL_DESKTOPDIRECTORY)));
}

TEST_F(UninstallerTest, ThirdFieldOfTheRegIniNamesTheEntryCalled) {
    InstallApp();
    ASSERT_FALSE(HasFatalFailure());
    // An entry the server lacks: nothing unregisters the class, the rest still goes.
    ASSERT_TRUE(WriteBytes(install + L"\\sub\\reg.ini", "server.dll,DllRegisterServer,NoSuchEntry\r\n"));
    EXPECT_EQ(Uninstall(), 0);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, StandInClassKey(L"server.dll")));
    EXPECT_FALSE(Exists(install));
}

// The second entry pair of the server: the reg.ini's third field names the entry the uninstall calls.
TEST_F(UninstallerTest, ACustomUnregistrationEntryIsCalled) {
    InstallApp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WriteBytes(install + L"\\sub\\reg.ini", "server.dll,CustomRegister,CustomUnregister\r\n"));
    SetEnvironmentVariableW(L"ComStandInLastEntry", nullptr);
    EXPECT_EQ(Uninstall(), 0);
    wchar_t entry[64] = L"";
    GetEnvironmentVariableW(L"ComStandInLastEntry", entry, 64);
    SetEnvironmentVariableW(L"ComStandInLastEntry", nullptr);
    EXPECT_STREQ(entry, L"CustomUnregister");
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, StandInClassKey(L"server.dll")));
    EXPECT_FALSE(Exists(install));
}

// A link to a folder outside the package inside the installed tree: the package's files go, what
// the link leads to stays.
TEST_F(UninstallerTest, AFolderLinkInTheTreeLeavesItsTargetIntact) {
    InstallApp();
    ASSERT_FALSE(HasFatalFailure());
    const std::wstring outside = Path(L"outside");
    WriteTree(outside, {{L"kept.txt", "not the package's"}, {L"deep\\kept.dat", "nor this"}});
    const Tree outsideTree = ReadTree(outside);
    FolderLink link(install + L"\\sub\\linked", outside);
    if (!link.Made()) {
        GTEST_SKIP() << "no folder link can be made here";
    }
    EXPECT_EQ(Uninstall(), 0);
    EXPECT_EQ(ReadTree(outside), outsideTree);
    EXPECT_EQ(Factory()->OpenPkg(L"app", true), nullptr);
    for (const wchar_t* file : {L"app.txt", L"waiter.exe", L"sub\\server.dll", L"sub\\reg.ini"}) {
        EXPECT_FALSE(Exists(install + L"\\" + file)) << testing::PrintToString(std::wstring(file));
    }
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, StandInClassKey(L"server.dll")));
}

// Folders that must never be deleted, from records anyone may write: refused before anything changes.
TEST_F(UninstallerTest, RefusedFoldersChangeNothing) {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    struct Case {
        std::wstring dir;
        int32_t result;
    };
    const Case cases[] = {
        {desktop, -4},
        {desktop + L"\\", -4},
        {windows, -4},
        {SpecialFolder(CSIDL_PROFILE), -4},
        {L"C:\\", -5},
        {L"C:", -5},
    };
    // The first commit naming a folder makes the factory's manage file there: in the test's own
    // folder, never in the crafted ones.
    CreateDirectoryW(install.c_str(), nullptr);
    Record(install);
    const std::wstring manageFile = install + L"\\DefaultPkg.xml";
    ASSERT_TRUE(Exists(manageFile));
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.dir));
        Record(test.dir);
        const std::wstring before = ReadRecord(L"app");
        EXPECT_EQ(Uninstall(), test.result);
        EXPECT_EQ(ReadRecord(L"app"), before);
        EXPECT_TRUE(Exists(test.dir));
        EXPECT_FALSE(Exists(test.dir + L"\\DefaultPkg.xml"));
    }
    // Not installed: the list's own package has no folder.
    OpenPackage(1, L"");
    ASSERT_TRUE(pkgList->Commit(FindPackage(pkgList, L"app"), nullptr));
    EXPECT_EQ(Uninstall(), -3);
}

TEST_F(UninstallerTest, WithoutTheDebugPrivilegeNothingChanges) {
    InstallApp();
    ASSERT_FALSE(HasFatalFailure());
    const std::wstring before = ReadRecord(L"app");
    Uninstaller::SetPrivilegeProbe(&NoDebugPrivilege);
    EXPECT_EQ(Uninstall(), -1);
    EXPECT_EQ(ReadRecord(L"app"), before);
    EXPECT_TRUE(Exists(install + L"\\app.txt"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, StandInClassKey(L"server.dll")));
    EXPECT_EQ(WaitForSingleObject(waiter.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(UninstallerTest, APackageOtherProductsUseLosesOnlyThisProductsMark) {
    WriteTree(install, {{L"app.txt", "application"}});
    IPkgInfo* package = OpenPackage(1, L"");
    ASSERT_TRUE(pkgList->Commit(package, (L"<install><dir>" + install +
                                          L"</dir><prds><item name=\"other\"/><item name=\"CLIENT\"/>"
                                          L"</prds></install>").c_str()));
    EXPECT_EQ(Uninstall(), 0);
    IPkgInfo* record = Factory()->OpenPkg(L"app", true);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->GetProducts(), L"(other)");
    Drop(record);
    EXPECT_EQ(ReadTree(install), (Tree{{L"app.txt", "application"}}));
}

// The second installer object: the same flow, a boolean result, no tolerance for a same-version
// reinstall that falls short of registering.
TEST_F(UninstallerTest, SecondInstallerInstallsThroughInstallOnly) {
    installerType = L"Installer";
    const std::wstring payload = MakePayload(NewFiles);
    IPkgInfo* package = OpenPackage(2, payload);
    IPkgInstaller* installer = Installer(package);
    ASSERT_NE(installer, nullptr);
    RecordingBus bus;
    installer->SetListener(&bus);
    TestContext context(install, source, backup);
    // InstallEx installs nothing, says nothing and never claims an install.
    EXPECT_EQ(installer->InstallEx(&context), -9);
    EXPECT_TRUE(bus.messages.empty());
    EXPECT_FALSE(Exists(install));
    EXPECT_EQ(context.calls, 0);

    EXPECT_TRUE(installer->Install(&context));
    installer->SetListener(nullptr);
    EXPECT_EQ(context.refCount, 1);
    EXPECT_EQ(ReadTree(install), WithFolders(NewFiles));
    EXPECT_FALSE(Exists(backup));
    EXPECT_EQ(RecordDir(), install + L"#2");
    EXPECT_EQ(Codes(bus.messages), (std::vector<std::wstring>{L"1", L"2", L"2", L"3", L"4", L"5",
                                                              L"6", L"7", L"10"}));
}

TEST_F(UninstallerTest, SameVersionRegistrationShortfallRestoresWhereMyInstallerKeepsIt) {
    // A reg.ini naming a run-time library: never registered, always a shortfall.
    Tree files = NewFiles;
    files[L"reg.ini"] = "msvcr80.dll\r\n";
    files[L"msvcr80.dll"] = "not a library";
    const std::wstring payload = MakePayload(files);
    for (const wchar_t* type : {L"MyInstaller", L"Installer"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(type)));
        installerType = L"MyInstaller";
        IPkgInfo* package = OpenPackage(2, payload);
        TestContext first(install, source, backup);
        ASSERT_EQ(Installer(package)->InstallEx(&first), -9);  // a first install falls short
        WriteTree(install, OldFiles);
        ASSERT_TRUE(pkgList->Commit(package, InstallXml(install).c_str()));
        const Tree before = ReadTree(install);

        installerType = type;
        package = OpenPackage(2, payload);
        TestContext context(install, source, backup);
        const bool myInstaller = std::wstring(type) == L"MyInstaller";
        EXPECT_EQ(Installer(package)->Install(&context), myInstaller);
        // MyInstaller keeps the new files over the old ones; Installer puts the old tree back.
        Tree kept = before;
        for (const auto& entry : WithFolders(files)) {
            kept[entry.first] = entry.second;
        }
        EXPECT_TRUE(ReadTree(install) == (myInstaller ? kept : before));
        EXPECT_FALSE(Exists(backup));
        EXPECT_EQ(context.refCount, 1);
        RemoveTree(install);
        pkgList->Commit(package, nullptr);
    }
}

TEST_F(UninstallerTest, SecondInstallerFailedPreCheckGivesFalse) {
    installerType = L"Installer";
    offerPreChecker = false;
    const std::wstring payload = MakePayload(NewFiles);
    // A package that names a check but whose list offers no pre-checker fails the check.
    IPkgInfo* package = OpenPackage(2, payload, L"<InstEnv><os>99</os></InstEnv>");
    RecordingBus bus;
    IPkgInstaller* installer = Installer(package);
    installer->SetListener(&bus);
    TestContext context(install, source, backup);
    EXPECT_FALSE(installer->Install(&context));
    installer->SetListener(nullptr);
    EXPECT_EQ(context.refCount, 1);
    EXPECT_FALSE(Exists(backup));
    EXPECT_FALSE(Exists(install));
    EXPECT_EQ(Codes(bus.messages), (std::vector<std::wstring>{L"1", L"11"}));
}

// Sub-packages go first: one not installed is skipped; a refused one stops the parent with its
// code, the parent untouched.
TEST_F(UninstallerTest, SubPackagesGoFirstAndARefusedOneStopsTheParent) {
    const std::wstring subFolder = Path(L"Program\\Sub");
    WriteTree(install, {{L"app.txt", "application"}});
    WriteTree(subFolder, {{L"sub.txt", "sub-package"}});
    IPkgInfo* package = OpenPackage(1, L"", L"<pkglist><pkg name=\"sub\" version=\"1\"/>"
                                            L"<pkg name=\"none\" version=\"1\"/></pkglist>");
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(pkgList->Commit(package, InstallXml(install).c_str()));
    IPkgInfo* sub = FindPackage(pkgList, L"app/sub");
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(pkgList->Commit(sub, InstallXml(L"C:\\").c_str()));
    const std::wstring before = ReadRecord(L"app");

    EXPECT_EQ(Uninstall(), -5);
    EXPECT_EQ(ReadRecord(L"app"), before);
    EXPECT_TRUE(Exists(install + L"\\app.txt"));

    ASSERT_TRUE(pkgList->Commit(sub, InstallXml(subFolder).c_str()));
    EXPECT_EQ(Uninstall(), 0);
    EXPECT_EQ(Factory()->OpenPkg(L"app", true), nullptr);
    EXPECT_EQ(Factory()->OpenPkg(L"app/sub", true), nullptr);
    EXPECT_FALSE(Exists(install));
    EXPECT_FALSE(Exists(subFolder));
}

// A file of the package or of a sub-package held open by another program (read sharing only, as a
// viewer holds a document) refuses the uninstall before anything is removed: records, uninstall
// entry, links, server and files as they were. Once the holder lets go, the uninstall removes it all.
TEST_F(UninstallerTest, AFileHeldByAnotherProgramRefusesTheUninstallAndChangesNothing) {
    const std::wstring subFolder = Path(L"Program\\Sub");
    for (const std::wstring& held : {install + L"\\app.txt", subFolder + L"\\sub.txt"}) {
        SCOPED_TRACE(testing::PrintToString(held));
        InstallApp(L"<pkglist><pkg name=\"sub\" version=\"1\"/></pkglist>");
        ASSERT_FALSE(HasFatalFailure());
        WriteTree(subFolder, {{L"sub.txt", "sub-package"}});
        IPkgInfo* sub = FindPackage(pkgList, L"app/sub");
        ASSERT_NE(sub, nullptr);
        ASSERT_TRUE(pkgList->Commit(sub, InstallXml(subFolder).c_str()));
        const std::wstring record = ReadRecord(L"app");
        const Tree files = ReadTree(install);
        const Tree subFiles = ReadTree(subFolder);
        {
            UniqueHandle holder(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                            nullptr));
            ASSERT_TRUE(holder);
            EXPECT_EQ(Uninstall(), Uninstaller::FileHeld);
            EXPECT_EQ(ReadRecord(L"app"), record);
            EXPECT_EQ(ReadTree(install), files);
            EXPECT_EQ(ReadTree(subFolder), subFiles);
            EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, UninstallRoot + entryName));
            EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, StandInClassKey(L"server.dll")));
            EXPECT_TRUE(Exists(links.In(CSIDL_DESKTOPDIRECTORY) + L"\\App.lnk"));
            // The package's own program was no reason to refuse: it went first.
            EXPECT_EQ(WaitForSingleObject(waiter.Get(), TestWaitMs), WAIT_OBJECT_0);
        }
        EXPECT_EQ(Uninstall(), 0);
        EXPECT_EQ(Factory()->OpenPkg(L"app", true), nullptr);
        EXPECT_FALSE(Exists(install));
        EXPECT_FALSE(Exists(subFolder));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UninstallRoot + entryName));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, StandInClassKey(L"server.dll")));
        EXPECT_FALSE(Exists(links.In(CSIDL_DESKTOPDIRECTORY)));
    }
}

// A file that could be deleted at the check but not a moment later (here a library of the package
// that the calling program has loaded) goes at the next restart, with the folders that then hold
// nothing else; the uninstall still ends with 0 and everything else is gone.
TEST_F(UninstallerTest, AFileThatCannotGoNowGoesAtTheNextRestart) {
    const std::wstring loaded = install + L"\\lib\\held.bin";
    const Tree files = {{L"app.txt", "application"},
                        {L"lib\\held.bin", ReadBytes(BesideThisProgram(L"com_standin.dll"))}};
    IPkgInfo* package = OpenPackage(1, MakePayload(files), Extra());
    TestContext context(install, source, backup);
    ASSERT_EQ(Installer(package)->InstallEx(&context), 0);
    PendingDeletes pending;
    HMODULE module = LoadLibraryW(loaded.c_str());
    ASSERT_NE(module, nullptr);

    EXPECT_EQ(Uninstall(), 0);
    EXPECT_EQ(Factory()->OpenPkg(L"app", true), nullptr);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UninstallRoot + entryName));
    EXPECT_FALSE(Exists(install + L"\\app.txt"));
    EXPECT_TRUE(Exists(loaded));
    EXPECT_EQ(pending.Added(), (std::vector<std::wstring>{L"\\??\\" + loaded, L"\\??\\" + install + L"\\lib",
                                                          L"\\??\\" + install}))
        << "left in the folder: " << testing::PrintToString(NamesIn(install));
    FreeLibrary(module);
}

// The install folder deleted by hand: nothing is left to delete, and dropping the records (the
// manage file went with the folder) still succeeds; the links and the uninstall entry go.
TEST_F(UninstallerTest, AnInstallFolderDeletedByHandIsUninstalled) {
    InstallApp();
    ASSERT_FALSE(HasFatalFailure());
    TerminateProcess(waiter.Get(), 0);
    WaitForSingleObject(waiter.Get(), TestWaitMs);
    RemoveTree(install);
    ASSERT_FALSE(Exists(install));

    EXPECT_EQ(Uninstall(), 0);
    EXPECT_EQ(Factory()->OpenPkg(L"app", true), nullptr);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UninstallRoot + entryName));
    EXPECT_FALSE(Exists(links.In(CSIDL_DESKTOPDIRECTORY)));
    EXPECT_FALSE(Exists(install));
    EXPECT_EQ(Uninstall(), -3) << "a second run finds nothing installed";
}
