// Removes the installed product the way a client program does: Deploy's uninstaller over the
// product's installed record, reached through a setup folder's deploy.xml and pkgs.xml. A tool of
// the end-to-end tests; it is never shipped.
//
//   product_uninstall.exe <folder holding deploy.xml and pkgs.xml>
//
// Prints "uninstall result: N" and ends with the uninstaller's result N (0 removed; -7 a file held by
// another program, nothing changed). Its own failures end with 100 (wrong use), 101 (the
// configuration did not load or has no package factory), 102 (the package list did not open), 103
// (the product has no installed record) or 104 (no uninstaller object).
#include "CountedRef.h"
#include "IModContainer.h"
#include "IModule.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "IPkgUninstaller.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

extern "C" __declspec(dllimport) IModContainer* CreateModContainer() noexcept;

namespace {

int UninstallProduct(IModContainer* container, const std::wstring& folder) {
    if (container->LoadConfigFile((folder + L"\\deploy.xml").c_str()) < 0) {
        std::fwprintf(stderr, L"cannot load %ls\\deploy.xml\n", folder.c_str());
        return 101;
    }
    CountedRef<IModule> module(container->GetModule(PkgFactoryInterfaceId));
    auto* factory = static_cast<IPkgFactory*>(module.Get());
    if (!factory) {
        std::fwprintf(stderr, L"no package factory in %ls\\deploy.xml\n", folder.c_str());
        return 101;
    }
    IPkgManager* opened = nullptr;
    if (factory->OpenPkgList(&opened, (folder + L"\\pkgs.xml").c_str()) < 0 || !opened) {
        std::fwprintf(stderr, L"cannot open %ls\\pkgs.xml\n", folder.c_str());
        return 102;
    }
    CountedRef<IPkgManager> list(opened);
    CountedRef<IPkgInfo> record(factory->OpenPkg(factory->GetProduct(), true));
    if (!record) {
        std::fwprintf(stderr, L"the product %ls is not installed\n", factory->GetProduct());
        return 103;
    }
    CountedRef<IPkgUninstaller> uninstaller(
        static_cast<IPkgUninstaller*>(factory->CreateObject(L"Uninstaller")));
    if (!uninstaller || !uninstaller->Init(list.Get(), record.Get(), nullptr)) {
        std::fwprintf(stderr, L"no uninstaller object\n");
        return 104;
    }
    const int32_t result = uninstaller->Uninstall();
    uninstaller->Uninit();
    std::printf("uninstall result: %d\n", static_cast<int>(result));
    return static_cast<int>(result);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fwprintf(stderr, L"usage: product_uninstall.exe <setup folder>\n");
        return 100;
    }
    // Links and shell folders go through COM, as in any client program.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IModContainer* container = CreateModContainer();
    int result = 101;
    if (container) {
        result = UninstallProduct(container, argv[1]);
        container->Shutdown();
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    std::fflush(stdout);
    return result;
}
