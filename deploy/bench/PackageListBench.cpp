// Package lists of 100 to 1,000 packages opened through the package factory, plain and in installed
// mode, beside the markup document loading the same file (the least a load does); then commits into
// manage files of 100 and 500 packages beside one load and save of that manage file. Growth ratios
// 500/100 show whether the cost grows with the package count (about 5) or faster.
#include "CountedRef.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "ModuleLibrary.h"
#include "OwnedRef.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::wstring folder;
std::wstring registryPath;

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

bool WriteUtf8(const std::wstring& path, const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                        nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::wstring Name(int i) {
    return L"pkg" + std::to_wstring(i);
}

// A package list of n packages: each with a pkgman entry, a tenth with two sub-packages, defaults
// for three types. With `installed`, every package carries an install record.
std::wstring PackageList(int n, bool installed) {
    const std::wstring install = installed ? L"<install><dir>" + folder + L"</dir></install>" : L"";
    std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pkgxml>\r\n<pkglist>\r\n";
    for (int i = 0; i < n; ++i) {
        text += L"<pkg name=\"" + Name(i) + L"\" version=\"3\"><defInstDir>C:\\Program Files\\" + Name(i) +
                L"</defInstDir><keywords>(ViewPack)</keywords><pfile><binfile>" + Name(i) +
                L".bin</binfile></pfile>" + install;
        if (i % 10 == 0) {
            text += L"<pkglist>";
            for (int s = 0; s < 2; ++s) {
                text += L"<pkg name=\"sub" + std::to_wstring(s) + L"\" version=\"1\">" + install + L"</pkg>";
            }
            text += L"</pkglist>";
        }
        text += L"</pkg>\r\n";
    }
    text += L"</pkglist>\r\n<pkgman>\r\n<default>"
            L"<BinFile factory=\"deploy.IPkgFactory\" fname=\"BinFile\"/>"
            L"<MyInstaller factory=\"deploy.IPkgFactory\" fname=\"MyInstaller\"/>"
            L"<PreChecker factory=\"deploy.IPkgFactory\" fname=\"PreChecker\"/></default>\r\n";
    for (int i = 0; i < n; ++i) {
        text += L"<pkg name=\"" + Name(i) + L"\"><BinFile factory=\"deploy.IPkgFactory\" fname=\"BinFile\" file=\"" +
                Name(i) + L".bin\"/></pkg>\r\n";
    }
    return text + L"</pkgman>\r\n</pkgxml>\r\n";
}

// The installed record of package i, as a commit would have stored it.
void WriteRecord(int i) {
    const std::wstring install = L"<install><dir>" + folder + L"</dir></install>";
    std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pkg name=\"" + Name(i) +
                        L"\" version=\"3\">" + install;
    if (i % 10 == 0) {
        text += L"<pkglist><pkg name=\"sub0\" version=\"1\">" + install + L"</pkg><pkg name=\"sub1\" version=\"1\">" +
                install + L"</pkg></pkglist>";
    }
    text += L"</pkg>";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, registryPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(key, Name(i).c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size() * 2));
        RegCloseKey(key);
    }
}

// Milliseconds per call, over enough calls to take about a quarter of a second.
template <class Body>
double PerCall(Body body) {
    body();  // warm
    int calls = 0;
    const double start = Now();
    double elapsed = 0;
    do {
        body();
        ++calls;
        elapsed = Now() - start;
    } while (elapsed < 250 && calls < 1000);
    return elapsed / calls;
}

struct Bench {
    IModContainer* container;
    IPkgFactory* factory;
};

double OpenList(IPkgFactory* factory, const wchar_t* file, int expected) {
    return PerCall([&] {
        IPkgManager* list = nullptr;
        if (factory->OpenPkgList(&list, file) != 0 || !list) {
            std::printf("open failed\n");
            return;
        }
        IPkgInfo** packages = nullptr;
        const int count = list->GetPackages(&packages);
        if (count != expected) {
            std::printf("  (%d packages, expected %d)\n", count, expected);
        }
        DropRef(list);
    });
}

double LoadDocument(IModContainer* container, const std::wstring& path) {
    return PerCall([&] {
        OwnedRef<IMarkup> document(container->CreateDocument());
        document->LoadFromFile(path.c_str());
    });
}

}  // namespace

int main() {
    wchar_t buffer[MAX_PATH];
    std::wstring program(buffer, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
    const std::wstring programFolder = program.substr(0, program.find_last_of(L'\\') + 1);
    GetTempPathW(MAX_PATH, buffer);
    folder = std::wstring(buffer) + L"package_list_bench-" + std::to_wstring(GetCurrentProcessId());
    registryPath = L"Software\\PackageListBench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    CopyFileW((programFolder + L"Deploy.dll").c_str(), (folder + L"\\Deploy.dll").c_str(), FALSE);

    ModuleLibrary tessel(LoadLibraryW((programFolder + L"Tessel.dll").c_str()));
    auto create = reinterpret_cast<IModContainer* (*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(tessel.Get(), "CreateModContainer")));
    if (!create) {
        std::printf("cannot load Tessel.dll\n");
        return 1;
    }
    WriteUtf8(folder + L"\\DefaultPkg.xml", PackageList(0, true));
    WriteUtf8(folder + L"\\deploy.xml",
              L"<container log=\"false\" msg=\"MsgBusFactory\"><module name=\"deploy.IPkgFactory\" dll=\"Deploy\" "
              L"function=\"CreatePkgFactoryModule\"><product>none</product>"
              L"<DefaultManageFile>DefaultPkg.xml</DefaultManageFile><RegeditPath>" +
                  registryPath + L"</RegeditPath></module></container>");
    IModContainer* container = create();
    if (container->LoadConfigFile((folder + L"\\deploy.xml").c_str()) < 0) {
        std::printf("cannot start the package factory\n");
        return 1;
    }
    IModule* module = container->GetModule(L"deploy.IPkgFactory");
    DropRef(module);
    auto* factory = static_cast<IPkgFactory*>(module);

    std::printf("OpenPkgList (ms per list)\n");
    std::printf("%9s %12s %12s %12s\n", "packages", "plain", "installed", "markup load");
    std::map<int, double> plain;
    std::map<int, double> installed;
    std::map<int, double> load;
    for (const int n : {100, 250, 500, 1000}) {
        const std::wstring listPath = folder + L"\\pkgs" + std::to_wstring(n) + L".xml";
        WriteUtf8(listPath, PackageList(n, false));
        WriteUtf8(folder + L"\\DefaultPkg.xml", PackageList(n, true));
        for (int i = 0; i < n; ++i) {
            WriteRecord(i);
        }
        const int all = n + 2 * ((n + 9) / 10);
        plain[n] = OpenList(factory, listPath.c_str(), all);
        installed[n] = OpenList(factory, L"", all);
        load[n] = LoadDocument(container, listPath);
        std::printf("%9d %12.2f %12.2f %12.3f\n", n, plain[n], installed[n], load[n]);
        RegDeleteTreeW(HKEY_CURRENT_USER, registryPath.c_str());
    }
    std::printf("%9s %12.1f %12.1f %12.1f   (goal: about 5)\n", "500/100", plain[500] / plain[100],
                installed[500] / installed[100], load[500] / load[100]);

    std::printf("\nCommit (ms per commit, 50 commits) into a manage file of n packages\n");
    std::printf("%9s %12s %14s\n", "packages", "commit", "load + save");
    std::map<int, double> commit;
    std::map<int, double> loadSave;
    for (const int n : {100, 500}) {
        const std::wstring listPath = folder + L"\\pkgs" + std::to_wstring(n) + L".xml";
        const std::wstring managePath = folder + L"\\DefaultPkg.xml";
        WriteUtf8(managePath, PackageList(n, true));
        for (int i = 0; i < n; ++i) {
            WriteRecord(i);
        }
        IPkgManager* list = nullptr;
        factory->OpenPkgList(&list, listPath.c_str());
        IPkgInfo** packages = nullptr;
        const int count = list ? list->GetPackages(&packages) : 0;
        std::map<std::wstring, IPkgInfo*> byName;
        for (int i = 0; i < count; ++i) {
            byName[packages[i]->GetName()] = packages[i];
        }
        const std::wstring install = L"<install><dir>" + folder + L"</dir></install>";
        int failed = 0;
        const double start = Now();
        for (int i = 0; i < 50; ++i) {
            if (!list->Commit(byName[Name(i)], install.c_str())) {
                ++failed;
            }
        }
        commit[n] = (Now() - start) / 50;
        if (failed) {
            std::printf("  (%d commits failed)\n", failed);
        }
        DropRef(list);
        bool saved = true;
        loadSave[n] = PerCall([&] {
            OwnedRef<IMarkup> document(container->CreateDocument());
            saved = document->LoadFromFile(managePath.c_str()) &&
                    document->SaveToFile((folder + L"\\copy.xml").c_str()) && saved;
        });
        if (!saved) {
            std::printf("  (the manage file did not load and save)\n");
        }
        std::printf("%9d %12.2f %14.2f\n", n, commit[n], loadSave[n]);
        RegDeleteTreeW(HKEY_CURRENT_USER, registryPath.c_str());
    }
    std::printf("%9s %12.1f %14.1f   (goal: about 5)\n", "500/100", commit[500] / commit[100],
                loadSave[500] / loadSave[100]);

    container->Shutdown();
    tessel.Reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, registryPath.c_str());
    for (const wchar_t* name : {L"Deploy.dll", L"DefaultPkg.xml", L"deploy.xml", L"copy.xml", L"pkgs100.xml",
                                L"pkgs250.xml", L"pkgs500.xml", L"pkgs1000.xml"}) {
        DeleteFileW((folder + L"\\" + name).c_str());
    }
    RemoveDirectoryW(folder.c_str());
    return 0;
}
