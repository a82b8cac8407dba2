// What the tests of the installer objects and the uninstaller share: a Tessel container holding
// the package factory (Deploy's code linked into the test program, so that its file-system layer
// can be made to fail), package lists, payloads built by AddFolder, a counting install context and
// a recording listener.
#pragma once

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

#include <shlobj.h>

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

[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Message& m) {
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

// Changes a written file once the files are in place and before their digests are taken: the
// check then fails on its own.
[[maybe_unused]] void ChangeAFileBeforeTheCheck(RecordingBus& bus, const std::wstring& file) {
    bus.onMessage = [&bus, file](size_t index) {
        if (bus.messages[index].code == L"6") {
            EXPECT_TRUE(WriteBytes(file, "changed after extraction"));
        }
    };
}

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

[[maybe_unused]] std::vector<std::wstring> Codes(const std::vector<Message>& messages) {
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
                                  L"<Installer factory=\"deploy.IPkgFactory\" fname=\"Installer\"/>"
                                  + std::wstring(offerPreChecker ? L"<PreChecker factory=\"deploy.IPkgFactory\" fname=\"PreChecker\"/>" : L"") +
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
        return static_cast<IPkgInstaller*>(pkgList->GetObject(installerType.c_str(), package));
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
    std::wstring installerType = L"MyInstaller";  // the type Installer() asks the list for
    bool offerPreChecker = true;  // without one, a package that names checks fails them
    IPkgManager* pkgList = nullptr;
    long failAt = 0;  // the file-system call of the next Update that fails
};
