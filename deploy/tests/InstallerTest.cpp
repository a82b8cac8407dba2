// The package installer on the road the Installer takes: a Tessel container holding the package
// factory (Deploy's code linked into this program, so that its file-system layer can be made to
// fail), package lists, payloads built by AddFolder, a counting install context and a recording
// listener.
#include "DeployFixture.h"

#include "FileSystemSeam.h"
#include "IBinFile.h"
#include "IInstallContext.h"
#include "IMarkup.h"
#include "IMsgBus.h"
#include "IPkgInstaller.h"
#include "MarkupText.h"
#include "OwnedRef.h"
#include "ProcessHelper.h"
#include "ProgramFolder.h"
#include "standins/ComServerStandIn.h"

#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <map>

extern "C" IModule* CreatePkgFactoryModule() noexcept;

namespace {

using Tree = std::map<std::wstring, std::string>;

// The install context of a test: fixed folders, every call counted.
class TestContext final : public IInstallContext {
public:
    TestContext(std::wstring install, std::wstring source, std::wstring backup)
        : install_(std::move(install)), source_(std::move(source)), backup_(std::move(backup)) {}
    void Destroy(uint32_t) override { ++destroyed; }
    const wchar_t* GetSourceDir(IPkgInfo*) override { ++calls; return source_.c_str(); }
    const wchar_t* GetInstallDir(IPkgInfo*) override { ++calls; return install_.c_str(); }
    const wchar_t* GetBackupDir(IPkgInfo*) override { ++calls; return backup_.c_str(); }
    const wchar_t* GetEnvValue(IPkgInfo*, const wchar_t*) override { return nullptr; }

    int calls = 0;
    int destroyed = 0;

private:
    std::wstring install_, source_, backup_;
};

struct Message {
    bool sent;
    std::wstring code, text;
    bool operator==(const Message& other) const {
        return sent == other.sent && code == other.code && text == other.text;
    }
};

std::ostream& operator<<(std::ostream& out, const Message& m) {
    return out << (m.sent ? "Send(" : "Post(") << testing::PrintToString(m.code) << ", "
               << testing::PrintToString(m.text) << ")";
}

// A listener that keeps what it gets, in order, with its channel; it may act at a message.
class RecordingBus final : public IMsgBus {
public:
    void Destroy(uint32_t) override {}
    bool Post(const wchar_t* source, const wchar_t* key, const wchar_t* value) override {
        return Record(false, source, key, value);
    }
    bool Send(const wchar_t* source, const wchar_t* key, const wchar_t* value) override {
        return Record(true, source, key, value);
    }
    bool Subscribe(IMsgListener*, uintptr_t*) override { return false; }
    bool Unsubscribe(uintptr_t) override { return false; }
    bool PostToWindow(const wchar_t*, const wchar_t*, const wchar_t*) override { return false; }
    bool SendToWindow(const wchar_t*, const wchar_t*, const wchar_t*) override { return false; }

    std::vector<Message> messages;
    std::function<void(size_t)> onMessage;

private:
    bool Record(bool sent, const wchar_t* source, const wchar_t* key, const wchar_t* value) {
        EXPECT_STREQ(source, L"Installer");
        messages.push_back({sent, key ? key : L"", value ? value : L""});
        if (onMessage) {
            onMessage(messages.size() - 1);
        }
        return true;
    }
};

void WriteTree(const std::wstring& root, const Tree& tree) {
    CreateDirectoryW(root.c_str(), nullptr);
    for (const auto& [name, bytes] : tree) {
        const size_t slash = name.find_last_of(L'\\');
        if (slash != std::wstring::npos) {
            SHCreateDirectoryExW(nullptr, (root + L"\\" + name.substr(0, slash)).c_str(), nullptr);
        }
        ASSERT_TRUE(WriteBytes(root + L"\\" + name, bytes));
    }
}

void ReadInto(const std::wstring& root, const std::wstring& prefix, Tree& tree) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + prefix + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        // The factory keeps its manage file in the product's folder: not a file of the package.
        if (name == L"." || name == L".." || (prefix.empty() && name == L"DefaultPkg.xml")) {
            continue;
        }
        const std::wstring relative = (prefix.empty() ? L"" : prefix.substr(1) + L"\\") + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[relative + L"\\"] = "";
            ReadInto(root, prefix + L"\\" + name, tree);
        } else {
            tree[relative] = ReadBytes(root + L"\\" + relative);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A copy of a folder tree, made with the system's own calls.
bool CopyFileTreeForTest(const std::wstring& from, const std::wstring& to) {
    if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((from + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        ok = ok && ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                        ? CopyFileTreeForTest(from + L"\\" + name, to + L"\\" + name)
                        : CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) != 0);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return ok;
}

// Files and folders (names ending in "\") below the root.
Tree ReadTree(const std::wstring& root) {
    Tree tree;
    ReadInto(root, L"", tree);
    return tree;
}

// The files of a tree with the folders they need, as ReadTree gives them.
Tree WithFolders(const Tree& files) {
    Tree tree = files;
    for (const auto& entry : files) {
        for (size_t at = entry.first.find(L'\\'); at != std::wstring::npos;
             at = entry.first.find(L'\\', at + 1)) {
            tree[entry.first.substr(0, at + 1)] = "";
        }
    }
    return tree;
}

const Tree OldFiles = {{L"app.txt", "old application"},
                       {L"data\\one.dat", "old one"},
                       {L"data\\gone.dat", "only in the old version"}};
const Tree NewFiles = {{L"app.txt", "new application, longer than before"},
                       {L"data\\one.dat", "new one"},
                       {L"data\\deep\\two.dat", std::string(3000, 'x')},
                       {L"empty.dat", ""}};

std::vector<std::wstring> Codes(const std::vector<Message>& messages) {
    std::vector<std::wstring> codes;
    for (const Message& m : messages) {
        codes.push_back(m.code);
    }
    return codes;
}

}  // namespace

class InstallerTest : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        ASSERT_GE(Start(L""), 0);
        // The factory of this program's own copy of Deploy's code, registered as the container
        // registers a module of its configuration.
        IModule* factory = CreatePkgFactoryModule();
        ASSERT_NE(factory, nullptr);
        OwnedRef<IMarkup> element(container->CreateDocument());
        // Relative names would resolve against this program's folder.
        FactoryOptions options;
        options.manageFile = Path(L"DefaultPkg.xml");
        ASSERT_TRUE(element->SetDocumentText(FactoryModule(options).c_str()));
        ASSERT_TRUE(element->FindElement(L"module"));
        ASSERT_TRUE(factory->Config(element.Get()));
        ASSERT_TRUE(container->RegisterModule(L"deploy.IPkgFactory", factory));
        DropRef(factory);
        ASSERT_TRUE(factory->Init(container));
        ASSERT_TRUE(factory->Start());
        install = Path(L"Program\\App");
        backup = install + L"_backup";
        source = Path(L"source");
        CreateDirectoryW(Path(L"Program").c_str(), nullptr);
        FileSystemSeam::FailCall(0);
    }

    void TearDown() override {
        FileSystemSeam::FailCall(0);
        if (pkgList) {
            Drop(pkgList);
            pkgList = nullptr;
        }
        DeployTest::TearDown();
    }

    // A payload of these files, built by AddFolder and saved as the named file.
    std::wstring MakePayload(const Tree& files, const std::wstring& name = L"app.bin") {
        const std::wstring tree = Path(L"payload-" + name);
        WriteTree(tree, files);
        IBinFile* payload = static_cast<IBinFile*>(Factory()->CreateObject(L"BinFile"));
        EXPECT_NE(payload, nullptr);
        const std::wstring path = Path(name);
        EXPECT_EQ(payload->Open(path.c_str()), 0);
        EXPECT_EQ(payload->AddFolder(tree.c_str()), static_cast<int32_t>(files.size()));
        EXPECT_EQ(payload->Save(), 0);
        Drop(payload);
        return path;
    }

    // A list of one package "app" at this version; its payload opened when one is named.
    IPkgInfo* OpenPackage(int version, const std::wstring& payload, const std::wstring& extra = L"") {
        if (pkgList) {
            Drop(pkgList);
        }
        WriteText(L"pkgs.xml", PkgXml(L"<pkg name=\"app\" version=\"" + std::to_wstring(version) +
                                      L"\">" + extra + L"</pkg>\r\n",
                                  L"<default>"
                                  L"<BinFile factory=\"deploy.IPkgFactory\" fname=\"BinFile\"/>"
                                  L"<MyInstaller factory=\"deploy.IPkgFactory\" fname=\"MyInstaller\"/>"
                                  L"<PreChecker factory=\"deploy.IPkgFactory\" fname=\"PreChecker\"/>"
                                  L"</default>\r\n"));
        pkgList = OpenList(Path(L"pkgs.xml").c_str());
        IPkgInfo* package = FindPackage(pkgList, L"app");
        if (package && !payload.empty()) {
            auto* bin = static_cast<IBinFile*>(pkgList->GetObject(L"BinFile", package));
            EXPECT_NE(bin, nullptr);
            EXPECT_EQ(bin->Open(payload.c_str()), 0);
        }
        return package;
    }

    IPkgInstaller* Installer(IPkgInfo* package) {
        return static_cast<IPkgInstaller*>(pkgList->GetObject(L"MyInstaller", package));
    }

    // Installs the package of version 1 from the old files: the starting point of an update.
    void InstallOld() {
        const std::wstring payload = MakePayload(OldFiles, L"old.bin");
        IPkgInfo* package = OpenPackage(1, payload);
        TestContext context(install, source, backup);
        ASSERT_EQ(Installer(package)->InstallEx(&context), 0);
        ASSERT_EQ(ReadTree(install), WithFolders(OldFiles));
    }

    int32_t Update(IPkgInstaller** used = nullptr, RecordingBus* bus = nullptr, int version = 2,
                   const std::wstring& extra = L"") {
        IPkgInfo* package = OpenPackage(version, newPayload, extra);
        IPkgInstaller* installer = Installer(package);
        if (used) {
            *used = installer;
        }
        if (bus) {
            installer->SetListener(bus);
        }
        TestContext context(install, source, backup);
        FileSystemSeam::ResetCount();
        FileSystemSeam::FailCall(failAt);
        const int32_t result = installer->InstallEx(&context);
        FileSystemSeam::FailCall(0);
        if (bus) {
            installer->SetListener(nullptr);
        }
        EXPECT_EQ(context.refCount, 1) << "the context's count changed";
        return result;
    }

    std::wstring RecordDir() {
        IPkgInfo* record = Factory()->OpenPkg(L"app", true);
        if (!record) {
            return L"";
        }
        const std::wstring dir = record->GetInstallDir() ? record->GetInstallDir() : L"";
        const int version = record->GetVersion();
        Drop(record);
        return dir + L"#" + std::to_wstring(version);
    }

    std::wstring install, backup, source, newPayload;
    IPkgManager* pkgList = nullptr;
    long failAt = 0;  // the file-system call of the next Update that fails
};

TEST_F(InstallerTest, FirstInstallExtractsVerifiesAndRecords) {
    const std::wstring payload = MakePayload(NewFiles);
    IPkgInfo* package = OpenPackage(2, payload);
    RecordingBus bus;
    IPkgInstaller* installer = Installer(package);
    ASSERT_NE(installer, nullptr);
    EXPECT_EQ(installer->SetListener(&bus), 1);
    TestContext context(install + L"\\", source, backup);
    EXPECT_EQ(installer->InstallEx(&context), 0);
    installer->SetListener(nullptr);
    EXPECT_EQ(context.refCount, 1);
    EXPECT_EQ(context.destroyed, 0);

    EXPECT_EQ(ReadTree(install), WithFolders(NewFiles));
    EXPECT_FALSE(Exists(backup));
    EXPECT_EQ(RecordDir(), install + L"#2");
    const std::vector<Message> expected = {
        {false, L"1", L"0"}, {true, L"2", L""}, {true, L"2", L"-1"}, {false, L"3", L"0"},
        {false, L"4", L"0"}, {false, L"5", L"0"}, {false, L"6", L"0"}, {false, L"7", L"0"},
        {true, L"10", L"0"}};
    EXPECT_EQ(bus.messages, expected);
}

TEST_F(InstallerTest, RefusalsBeforeFileWorkChangeNothing) {
    const std::wstring payload = MakePayload(NewFiles);
    IPkgInfo* package = OpenPackage(2, payload);
    IPkgInstaller* installer = Installer(package);
    wchar_t desktop[MAX_PATH] = L"";
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
    wchar_t windows[MAX_PATH] = L"";
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring longFolder = Path(std::wstring(260, L'a'));
    struct Case {
        const wchar_t* what;
        std::wstring install;
        int32_t result;
    } cases[] = {
        {L"no install folder", L"", -3},
        {L"one character", L"C", -4},
        {L"drive root", L"C:\\", -4},
        {L"the desktop", desktop, -4},
        {L"over-long", longFolder, -4},
    };
    for (const Case& c : cases) {
        TestContext context(c.install, source, c.install + L"_backup");
        EXPECT_EQ(installer->InstallEx(&context), c.result) << testing::PrintToString(std::wstring(c.what));
        EXPECT_EQ(context.refCount, 1);
    }
    EXPECT_EQ(installer->InstallEx(nullptr), -12);
    EXPECT_EQ(RecordDir(), L"");

    // A record naming the Windows folder: refused before any file is touched.
    WriteRecord(L"app", L"<pkg name=\"app\" version=\"1\">" + InstallXml(windows) + L"</pkg>");
    TestContext context(install, source, backup);
    EXPECT_EQ(installer->InstallEx(&context), -8);
    EXPECT_FALSE(Exists(install));

    // Without payload path and without source folder.
    IPkgInfo* plain = OpenPackage(2, L"");
    TestContext noSource(install, L"", backup);
    EXPECT_EQ(Installer(plain)->InstallEx(&noSource), -6);
    EXPECT_FALSE(Installer(plain)->Install(&noSource));
}

TEST_F(InstallerTest, UpdateReplacesTheOldVersionAndDeletesTheBackup) {
    InstallOld();
    newPayload = MakePayload(NewFiles);
    RecordingBus bus;
    EXPECT_EQ(Update(nullptr, &bus), 0);
    Tree expected = WithFolders(NewFiles);
    expected[L"data\\gone.dat"] = "only in the old version";
    EXPECT_EQ(ReadTree(install), expected);
    EXPECT_FALSE(Exists(backup));
    EXPECT_EQ(RecordDir(), install + L"#2");

    // An older package only adds its product to the record.
    bus.messages.clear();
    EXPECT_EQ(Update(nullptr, &bus, 1), 0);
    EXPECT_EQ(ReadTree(install), expected);
    EXPECT_EQ(Codes(bus.messages), std::vector<std::wstring>{L"1"});

    // DelInstPathFlag: the old files go before the new ones come.
    EXPECT_EQ(Update(nullptr, nullptr, 3, L"<InstEnv><DelInstPathFlag>1</DelInstPathFlag></InstEnv>"), 0);
    EXPECT_EQ(ReadTree(install), WithFolders(NewFiles));
    EXPECT_EQ(RecordDir(), install + L"#3");
}

// Failing each file-system call of an update in turn: the old version with its record, or the new
// one verified with its record, never a mix; no backup folder unless the restore or the removal
// of the backup was the call that failed.
TEST_F(InstallerTest, EveryFailingFileCallLeavesOneWholeVersion) {
    InstallOld();
    const Tree oldTree = ReadTree(install);
    const std::wstring oldRecord = ReadRecord(L"app");
    newPayload = MakePayload(NewFiles);
    Tree newTree = WithFolders(NewFiles);
    newTree[L"data\\gone.dat"] = "only in the old version";

    // A clean run counts the calls.
    const std::wstring pristine = Path(L"pristine");
    ASSERT_EQ(CopyFileTreeForTest(install, pristine), true);
    ASSERT_EQ(Update(), 0);
    const long calls = FileSystemSeam::CallCount();
    ASSERT_GT(calls, 20);

    int oldKept = 0, newMade = 0, backupKept = 0;
    for (long k = 1; k <= calls; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        RemoveTree(install);
        RemoveTree(backup);
        ASSERT_TRUE(CopyFileTreeForTest(pristine, install));
        WriteRecord(L"app", oldRecord);
        failAt = k;
        const int32_t result = Update();
        failAt = 0;
        const Tree now = ReadTree(install);
        if (result == 0) {
            EXPECT_EQ(now, newTree);
            EXPECT_EQ(RecordDir(), install + L"#2");
            ++newMade;
        } else {
            EXPECT_EQ(result, -9);
            EXPECT_EQ(ReadRecord(L"app"), oldRecord);
            if (now == oldTree) {
                ++oldKept;
            } else {
                // Only a failed restore leaves a mix, and then the backup holds the old version.
                EXPECT_EQ(ReadTree(backup), oldTree);
            }
        }
        if (Exists(backup)) {
            ++backupKept;
        }
    }
    RemoveTree(pristine);
    EXPECT_GT(oldKept, 0);
    EXPECT_GT(newMade, 0);
    std::cout << calls << " calls: " << oldKept << " old kept, " << newMade << " new, " << backupKept
              << " with a backup left\n";
}

TEST_F(InstallerTest, CancelAtEachMessageLeavesOneWholeVersion) {
    InstallOld();
    const Tree oldTree = ReadTree(install);
    const std::wstring oldRecord = ReadRecord(L"app");
    newPayload = MakePayload(NewFiles);
    const std::wstring pristine = Path(L"pristine");
    ASSERT_TRUE(CopyFileTreeForTest(install, pristine));
    RecordingBus counting;
    ASSERT_EQ(Update(nullptr, &counting), 0);
    const size_t count = counting.messages.size();
    for (size_t at = 0; at < count; ++at) {
        SCOPED_TRACE("cancel at message " + std::to_string(at));
        RemoveTree(install);
        ASSERT_TRUE(CopyFileTreeForTest(pristine, install));
        WriteRecord(L"app", oldRecord);
        IPkgInstaller* installer = nullptr;
        RecordingBus bus;
        bus.onMessage = [&](size_t index) {
            if (index == at && installer) {
                installer->Cancel();
            }
        };
        IPkgInfo* package = OpenPackage(2, newPayload);
        installer = Installer(package);
        installer->SetListener(&bus);
        TestContext context(install, source, backup);
        const int32_t result = installer->InstallEx(&context);
        installer->SetListener(nullptr);
        EXPECT_FALSE(Exists(backup));
        if (result == 0) {
            EXPECT_EQ(bus.messages[at].code, L"10") << "only a cancel after the commit is too late";
            EXPECT_EQ(RecordDir(), install + L"#2");
        } else {
            EXPECT_EQ(result, -10);
            EXPECT_EQ(ReadTree(install), oldTree);
            EXPECT_EQ(ReadRecord(L"app"), oldRecord);
        }
    }
    RemoveTree(pristine);
}

namespace {

// Creates the class through COM and lets the server go again; true when it could be created.
bool ClassCreatable(const std::wstring& fileName) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return false;
    }
    IUnknown* object = nullptr;
    const HRESULT created = CoCreateInstance(StandInClassId(fileName), nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IUnknown, reinterpret_cast<void**>(&object));
    if (object) {
        object->Release();
    }
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
    return SUCCEEDED(created);
}

std::wstring ClassEntry(const std::wstring& fileName) {
    wchar_t text[64] = L"";
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CLASSES_ROOT, StandInClassKey(fileName).c_str(), nullptr, RRF_RT_REG_SZ,
                     nullptr, text, &size) != ERROR_SUCCESS) {
        return L"";
    }
    return text;
}

// The classes of these copies are removed when the test ends.
class ClassKeys {
public:
    explicit ClassKeys(std::vector<std::wstring> names) : names_(std::move(names)) { Remove(); }
    ~ClassKeys() { Remove(); }

private:
    void Remove() {
        for (const std::wstring& name : names_) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, StandInClassKey(name).c_str());
        }
    }
    std::vector<std::wstring> names_;
};

}  // namespace

TEST_F(InstallerTest, RegistersTheServersOfRegIni) {
    const std::string server = ReadBytes(BesideThisProgram(L"com_standin.dll"));
    const std::string failing = ReadBytes(BesideThisProgram(L"com_standin_fail.dll"));
    ASSERT_FALSE(server.empty());
    ASSERT_FALSE(failing.empty());
    ClassKeys keys({L"srv.dll", L"custom.dll", L"other.dll", L"msvcx.dll", L"bad.dll"});
    struct Case {
        const char* what;
        Tree files;
        int32_t result;
        std::wstring creatable;  // the copy whose class is then created
        std::wstring entry;      // the entry that registered it
    } cases[] = {
        {"a reg.ini line", {{L"srv.dll", server}, {L"reg.ini", "srv.dll\r\n\r\n"}}, 0, L"srv.dll", L"DllRegisterServer"},
        {"a custom entry", {{L"bin\\custom.dll", server}, {L"reg.ini", "bin\\custom.dll,CustomRegister,CustomUnregister\n"}}, 0,
         L"custom.dll", L"CustomRegister"},
        {"a failing entry", {{L"bad.dll", failing}, {L"reg.ini", "bad.dll\n"}}, -9, L"", L""},
        {"a run-time library name", {{L"msvcx.dll", server}, {L"reg.ini", "msvcx.dll\n"}}, -9, L"", L""},
        {"no reg.ini: every library offered, failures ignored", {{L"other.dll", server}, {L"bad.dll", failing}}, 0,
         L"other.dll", L"DllRegisterServer"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is a first install.
        RemoveTree(install);
        RegDeleteTreeW(HKEY_CURRENT_USER, registryPath.c_str());
        const std::wstring payload = MakePayload(c.files, L"reg" + std::to_wstring(++number) + L".bin");
        IPkgInfo* package = OpenPackage(1, payload);
        TestContext context(install, source, backup);
        EXPECT_EQ(Installer(package)->InstallEx(&context), c.result);
        EXPECT_EQ(RecordDir().empty(), c.result != 0) << "a failed first install records nothing";
        if (!c.creatable.empty()) {
            EXPECT_TRUE(ClassCreatable(c.creatable));
            EXPECT_EQ(ClassEntry(c.creatable), c.entry);
        }
    }
    EXPECT_EQ(ClassEntry(L"msvcx.dll"), L"") << "run-time libraries are never registered";
}

// The waiting program run from the old folder is ended before the new files come; one run from
// elsewhere stays. As the help viewer it is ended when it shows the package's help file.
TEST_F(InstallerTest, EndsTheProcessesOfTheOldFiles) {
    const std::string waiting = ReadBytes(BesideThisProgram(L"waiting_program.exe"));
    ASSERT_FALSE(waiting.empty());
    Tree old = {{L"wait.exe", waiting}, {L"help.chm", "help"}};
    const std::wstring oldPayload = MakePayload(old, L"old.bin");
    IPkgInfo* package = OpenPackage(1, oldPayload);
    TestContext first(install, source, backup);
    ASSERT_EQ(Installer(package)->InstallEx(&first), 0);

    const std::wstring elsewhere = Path(L"elsewhere");
    WriteTree(elsewhere, {{L"wait.exe", waiting}, {L"hh.exe", waiting}});
    auto start = [](const std::wstring& program, const std::wstring& arguments) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        std::wstring line = L"\"" + program + L"\" " + arguments;
        EXPECT_TRUE(CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process));
        CloseHandle(process.hThread);
        return process.hProcess;
    };
    HANDLE fromPackage = start(install + L"\\wait.exe", L"");
    HANDLE other = start(elsewhere + L"\\wait.exe", L"");
    HANDLE viewer = start(elsewhere + L"\\hh.exe", install + L"\\help.chm");
    HANDLE otherViewer = start(elsewhere + L"\\hh.exe", elsewhere + L"\\other.chm");
    Sleep(500);

    newPayload = MakePayload({{L"wait.exe", waiting}, {L"help.chm", "new help"}});
    EXPECT_EQ(Update(), 0);
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(fromPackage, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(fromPackage, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(viewer, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(otherViewer, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    for (HANDLE process : {fromPackage, other, viewer, otherViewer}) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

// A file held open without sharing: the update fails clearly and the old version stays.
TEST_F(InstallerTest, AFileHeldOpenKeepsTheOldVersion) {
    InstallOld();
    newPayload = MakePayload(NewFiles);
    UniqueHandle held(CreateFileW((install + L"\\app.txt").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    RecordingBus bus;
    EXPECT_EQ(Update(nullptr, &bus), -9);
    held.Reset();
    EXPECT_EQ(ReadTree(install), WithFolders(OldFiles));
    EXPECT_EQ(RecordDir(), install + L"#1");
    EXPECT_FALSE(Exists(backup));
    const Message refused{false, L"4", std::to_wstring(-static_cast<int>(ERROR_SHARING_VIOLATION))};
    EXPECT_NE(std::find(bus.messages.begin(), bus.messages.end(), refused), bus.messages.end());
}
