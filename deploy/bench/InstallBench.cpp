// Installs a package of 500 files (50 MB, 1 KB to 4 MB, half text, half random) and prints median
// times beside the plain file work each install stands for:
//   first install (InstallEx into a new folder)     vs ExtractAll into a new folder
//   update over the installed tree                  vs CopyFileW of the tree + ExtractAll + delete
//   install from a source folder                    vs CopyFileW of the tree
//   uninstall of the installed tree (Uninstaller)   vs a plain recursive deletion of an equal tree
// and the peak working set. Deploy's code is linked in; Tessel.dll is copied beside the program.
#include "CountedRef.h"
#include "FileTree.h"
#include "IBinFile.h"
#include "IInstallContext.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgInstaller.h"
#include "IPkgManager.h"
#include "IPkgUninstaller.h"
#include "OwnedRef.h"

#include <windows.h>

#include <psapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" IModule* CreatePkgFactoryModule() noexcept;

namespace {

class Context final : public IInstallContext {
public:
    Context(std::wstring install, std::wstring source)
        : install_(std::move(install)), source_(std::move(source)), backup_(install_ + L"_backup") {}
    void Destroy(uint32_t) override {}
    const wchar_t* GetSourceDir(IPkgInfo*) override { return source_.c_str(); }
    const wchar_t* GetInstallDir(IPkgInfo*) override { return install_.c_str(); }
    const wchar_t* GetBackupDir(IPkgInfo*) override { return backup_.c_str(); }
    const wchar_t* GetEnvValue(IPkgInfo*, const wchar_t*) override { return nullptr; }

private:
    std::wstring install_, source_, backup_;
};

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// With Deploy's own tree routines.
void RemoveListedTree(const std::wstring& folder) {
    FileList list;
    ListFileTree(folder, list);
    DeleteListedFiles(list);
}

// The plain way, as the uninstaller deletes: each folder's entries, then the folder; attributes
// are left as they are (resetting them, as the test support's deletion does, doubles the time of
// a deletion under Wine and is no part of an uninstall).
void DeleteTreePlainly(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTreePlainly(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

void CopyTree(const std::wstring& from, const std::wstring& to) {
    FileList list;
    ListFileTree(from, list);
    CopyFileTree(from, to, list, CopyProgress());
}

void WriteFile(const std::wstring& path, const std::vector<char>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// 500 files in 10 folders, about 50 MB, from a fixed seed.
void MakeTree(const std::wstring& root) {
    std::mt19937 random(19);
    CreateDirectoryW(root.c_str(), nullptr);
    const char words[] = "install package folder record backup restore payload verify ";
    size_t total = 0;
    for (int i = 0; i < 500; ++i) {
        const std::wstring folder = root + L"\\d" + std::to_wstring(i % 10);
        CreateDirectoryW(folder.c_str(), nullptr);
        // Mostly small files, a few large ones.
        size_t size = 1024 + random() % (i % 50 == 0 ? 4u << 20 : 160u << 10);
        std::vector<char> bytes(size);
        for (size_t b = 0; b < size; ++b) {
            bytes[b] = i % 2 ? static_cast<char>(random()) : words[(b * 7 + i) % (sizeof words - 1)];
        }
        total += size;
        WriteFile(folder + L"\\f" + std::to_wstring(i) + L".dat", bytes);
    }
    std::printf("tree: 500 files, %.1f MB\n", total / 1048576.0);
}

}  // namespace

int wmain() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring work = std::wstring(temp) + L"install_bench_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(work.c_str(), nullptr);
    const std::wstring registry = L"Software\\InstallBench" + std::to_wstring(GetCurrentProcessId());

    HMODULE tessel = LoadLibraryW(L"Tessel.dll");
    auto create = tessel ? reinterpret_cast<IModContainer* (*)()>(
                               reinterpret_cast<void (*)()>(GetProcAddress(tessel, "CreateModContainer")))
                         : nullptr;
    IModContainer* container = create ? create() : nullptr;
    if (!container || container->LoadConfigText(L"<container log=\"0\" msg=\"MsgBusFactory\"></container>") < 0) {
        std::printf("no container\n");
        return 1;
    }
    IModule* module = CreatePkgFactoryModule();
    {
        OwnedRef<IMarkup> element(container->CreateDocument());
        const std::wstring text = L"<module name=\"deploy.IPkgFactory\"><product>bench</product><DefaultManageFile>" +
                                  work + L"\\DefaultPkg.xml</DefaultManageFile><RegeditPath>" + registry +
                                  L"</RegeditPath></module>";
        element->SetDocumentText(text.c_str());
        element->FindElement(L"module");
        module->Config(element.Get());
    }
    container->RegisterModule(L"deploy.IPkgFactory", module);
    module->Init(container);
    module->Start();
    auto* factory = static_cast<IPkgFactory*>(module);

    const std::wstring tree = work + L"\\tree";
    MakeTree(tree);
    const std::wstring payloadPath = work + L"\\app.bin";
    {
        auto* payload = static_cast<IBinFile*>(factory->CreateObject(L"BinFile"));
        payload->Open(payloadPath.c_str());
        payload->AddFolder(tree.c_str());
        payload->Save();
        payload->Destroy(1);
    }
    const std::wstring list = work + L"\\pkgs.xml";
    {
        HANDLE file = CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        const char text[] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pkgxml><pkglist><pkg name=\"app\" version=\"1\"/></pkglist>"
            "<pkgman><default><BinFile factory=\"deploy.IPkgFactory\" fname=\"BinFile\"/>"
            "<MyInstaller factory=\"deploy.IPkgFactory\" fname=\"MyInstaller\"/></default></pkgman></pkgxml>\r\n";
        DWORD written = 0;
        ::WriteFile(file, text, sizeof text - 1, &written, nullptr);
        CloseHandle(file);
    }
    // One install through a fresh list: its payload opened when asked.
    auto install = [&](const std::wstring& folder, bool fromPayload) {
        IPkgManager* manager = nullptr;
        factory->OpenPkgList(&manager, list.c_str());
        IPkgInfo** packages = nullptr;
        manager->GetPackages(&packages);
        if (fromPayload) {
            static_cast<IBinFile*>(manager->GetObject(L"BinFile", packages[0]))->Open(payloadPath.c_str());
        }
        Context context(folder, tree);
        const int32_t result = static_cast<IPkgInstaller*>(manager->GetObject(L"MyInstaller", packages[0]))
                                   ->InstallEx(&context);
        DropRef(manager);
        if (result != 0) {
            std::printf("install failed: %d\n", result);
        }
    };
    auto extract = [&](const std::wstring& folder) {
        auto* payload = static_cast<IBinFile*>(factory->CreateObject(L"BinFile"));
        payload->Open(payloadPath.c_str());
        payload->ExtractAll(folder.c_str());
        payload->Destroy(1);
    };
    // The installed package removed through a fresh list, as the uninstall program does.
    auto uninstall = [&] {
        IPkgManager* manager = nullptr;
        factory->OpenPkgList(&manager, list.c_str());
        IPkgInfo* record = factory->OpenPkg(L"app", true);
        auto* uninstaller = static_cast<IPkgUninstaller*>(factory->CreateObject(L"Uninstaller"));
        int32_t result = -100;
        if (manager && record && uninstaller && uninstaller->Init(manager, record, nullptr)) {
            result = uninstaller->Uninstall();
        }
        if (uninstaller) {
            DropRef(uninstaller);
        }
        if (record) {
            DropRef(record);
        }
        DropRef(manager);
        if (result != 0) {
            std::printf("uninstall failed: %d\n", result);
        }
    };
    auto forget = [&] { RegDeleteTreeW(HKEY_CURRENT_USER, registry.c_str()); };

    const std::wstring target = work + L"\\App";
    const std::wstring plain = work + L"\\Plain";
    std::vector<double> first, firstPeer, update, updatePeer, source, sourcePeer, removal, removalPeer;
    for (int run = 0; run < 3; ++run) {
        forget();
        RemoveListedTree(target);
        first.push_back(Seconds([&] { install(target, true); }));
        RemoveListedTree(plain);
        firstPeer.push_back(Seconds([&] { extract(plain); }));

        update.push_back(Seconds([&] { install(target, true); }));
        updatePeer.push_back(Seconds([&] {
            CopyTree(plain, plain + L"_copy");
            extract(plain);
            RemoveListedTree(plain + L"_copy");
        }));

        // Both trees now hold the package's files.
        removal.push_back(Seconds([&] { uninstall(); }));
        if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::printf("uninstall left the install folder\n");
        }
        removalPeer.push_back(Seconds([&] { DeleteTreePlainly(plain); }));

        forget();
        RemoveListedTree(target);
        source.push_back(Seconds([&] { install(target, false); }));
        RemoveListedTree(plain);
        sourcePeer.push_back(Seconds([&] { CopyTree(tree, plain); }));
    }
    // One phase of its own: the payload's file list document the verification walks.
    {
        auto* payload = static_cast<IBinFile*>(factory->CreateObject(L"BinFile"));
        payload->Init(nullptr, nullptr, nullptr);
        IPkgManager* manager = nullptr;
        factory->OpenPkgList(&manager, list.c_str());
        IPkgInfo** packages = nullptr;
        manager->GetPackages(&packages);
        auto* listed = static_cast<IBinFile*>(manager->GetObject(L"BinFile", packages[0]));
        listed->Open(payloadPath.c_str());
        IMarkup* document = nullptr;
        const double built = Seconds([&] { document = listed->GetFileList(); });
        std::printf("file list document of 500 entries: %.3fs\n", built);
        if (document) {
            document->Destroy(1);
        }
        DropRef(manager);
        payload->Destroy(1);
    }
    std::printf("%-34s %10s %10s %7s\n", "median of 3 runs", "install", "peer", "ratio");
    auto row = [](const char* name, const std::vector<double>& a, const std::vector<double>& b) {
        std::printf("%-34s %9.3fs %9.3fs %7.2f\n", name, Median(a), Median(b), Median(a) / Median(b));
    };
    row("first install / ExtractAll", first, firstPeer);
    row("update / copy+ExtractAll+delete", update, updatePeer);
    row("source folder / CopyFileW tree", source, sourcePeer);
    row("uninstall / plain recursive delete", removal, removalPeer);
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("peak working set: %.1f MB\n", memory.PeakWorkingSetSize / 1048576.0);

    forget();
    RemoveListedTree(work);
    container->Shutdown();
    return 0;
}
