// Build tool of the demo setup folders: makes one payload file from a folder through Deploy's own
// BinFile, as a release build would. Tessel.dll and Deploy.dll stand beside the tool.
//
//   demo_payload.exe <payload.bin> <folder>
//
// The result is the same bytes for the same files when their last-write times are the same (the
// demo's folders give every file one fixed time): the two build times the format records (index and
// payload heads, covered by no digest) are set to that time afterwards.
#include "CountedRef.h"
#include "IBinFile.h"
#include "IModContainer.h"
#include "IPkgFactory.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" __declspec(dllimport) IModContainer* CreateModContainer() noexcept;

namespace {

// 2026-01-01 00:00 UTC as a FILETIME.
constexpr unsigned long long FixedTime = 134116992000000000ULL;

FILETIME Fixed() {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(FixedTime & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(FixedTime >> 32);
    return time;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// The time fields of the index head (offset 512) and of the payload head (after the index).
bool FixBuildTimes(const std::wstring& payload) {
    std::fstream file(payload.c_str(), std::ios::in | std::ios::out | std::ios::binary);
    char header[512];
    if (!file.read(header, sizeof header)) {
        return false;
    }
    const unsigned long indexLength = std::strtoul(std::string(header + 384, 128).c_str(), nullptr, 10);
    const FILETIME time = Fixed();
    for (const unsigned long record : {512ul, 512ul + indexLength}) {
        file.seekp(static_cast<std::streamoff>(record + 8));
        file.write(reinterpret_cast<const char*>(&time.dwLowDateTime), 4);
        file.write(reinterpret_cast<const char*>(&time.dwHighDateTime), 4);
    }
    return static_cast<bool>(file.flush());
}

// UTF-16 with its byte-order mark: the markup files' own form, no conversion needed.
bool WriteText(const std::wstring& path, const std::wstring& text) {
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    const wchar_t mark = 0xFEFF;
    file.write(reinterpret_cast<const char*>(&mark), sizeof mark);
    file.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * sizeof(wchar_t)));
    return static_cast<bool>(file.flush());
}

int Build(const std::wstring& payload, const std::wstring& folder) {
    // A configuration of this run's own beside the tool: the package factory with lock events and a
    // records key that no other run shares (nothing is recorded; the factory needs them to start).
    const std::wstring tag = L"HalvoDemoPayload" + std::to_wstring(GetCurrentProcessId());
    const std::wstring config = ProgramFolder() + L"\\" + tag + L".xml";
    const std::wstring manageFile = ProgramFolder() + L"\\" + tag + L"_DefaultPkg.xml";
    if (!WriteText(config, L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                                L"<container log=\"0\" msg=\"MsgBusFactory\">\r\n"
                                L"<module name=\"deploy.IPkgFactory\" dll=\"Deploy.dll\" function=\"CreatePkgFactoryModule\">"
                                L"<product>build</product><DefaultManageFile>" + manageFile +
                                L"</DefaultManageFile><RegeditPath RootKey=\"HKEY_CURRENT_USER\">Software\\" + tag +
                                L"</RegeditPath><LockEventName E1=\"Local\\" + tag + L"_1\" E2=\"Local\\" + tag +
                                L"_2\"/></module>\r\n</container>\r\n")) {
        std::fwprintf(stderr, L"demo_payload: cannot write %ls\n", config.c_str());
        return 1;
    }
    int result = 1;
    IModContainer* container = CreateModContainer();
    if (container && container->LoadConfigFile(config.c_str()) >= 0) {
        CountedRef<IModule> module(container->GetModule(L"deploy.IPkgFactory"));
        auto* factory = static_cast<IPkgFactory*>(module.Get());
        CountedRef<IPkgObject> object(factory ? factory->CreateObject(L"BinFile") : nullptr);
        auto* binFile = static_cast<IBinFile*>(object.Get());
        DeleteFileW(payload.c_str());
        if (!binFile) {
            std::fwprintf(stderr, L"demo_payload: no BinFile from Deploy.dll\n");
        } else if (binFile->Open(payload.c_str()) < 0) {
            std::fwprintf(stderr, L"demo_payload: cannot open %ls\n", payload.c_str());
        } else {
            const int32_t added = binFile->AddFolder(folder.c_str());
            if (added <= 0) {
                std::fwprintf(stderr, L"demo_payload: adding %ls gave %d\n", folder.c_str(), added);
            } else if (binFile->Save() < 0) {
                std::fwprintf(stderr, L"demo_payload: cannot save %ls\n", payload.c_str());
            } else {
                std::wprintf(L"demo_payload: %ls: %d files\n", payload.c_str(), added);
                result = 0;
            }
        }
    } else {
        std::fwprintf(stderr, L"demo_payload: the package factory did not load\n");
    }
    if (container) {
        container->Shutdown();
    }
    DeleteFileW(config.c_str());
    DeleteFileW(manageFile.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + tag).c_str());
    if (result == 0 && !FixBuildTimes(payload)) {
        std::fwprintf(stderr, L"demo_payload: cannot fix the build times of %ls\n", payload.c_str());
        result = 1;
    }
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fwprintf(stderr, L"usage: demo_payload <payload.bin> <folder>\n");
        return 2;
    }
    return Build(argv[1], argv[2]);
}
