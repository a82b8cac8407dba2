// Child program of the Windows version tests: Wine reports the version set for this program's file
// name, so each test runs its own copy.
//
//   VersionCheckChild FOLDER MODULE RESULT REQUIREMENT...
//
// Loads FOLDER\deploy.xml into a container of FOLDER\Tessel.dll, asks the check module MODULE for
// each requirement file (UTF-8 markup) and writes to RESULT the version it runs under ("6.1"),
// then one line per requirement: 1 met, 0 not met. Exit code 0, or 2 when something is missing.
#include "CountedRef.h"
#include "ICheckModule.h"
#include "IModContainer.h"
#include "ModuleLibrary.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <string>

namespace {

std::string ReadFileBytes(const std::wstring& path) {
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (file && ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    return bytes;
}

std::wstring FromUtf8(const std::string& bytes) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

int Run(int argc, wchar_t** argv) {
    if (argc < 5) {
        return 2;
    }
    const std::wstring folder = argv[1];
    ModuleLibrary tessel(LoadLibraryW((folder + L"\\Tessel.dll").c_str()));
    using CreateModContainerFunction = IModContainer* (*)();
    const auto create = tessel ? reinterpret_cast<CreateModContainerFunction>(reinterpret_cast<void (*)()>(
                                     GetProcAddress(tessel.Get(), "CreateModContainer")))
                               : nullptr;
    IModContainer* container = create ? create() : nullptr;
    if (!container) {
        return 2;
    }
    std::string result;
    bool complete = container->LoadConfigFile((folder + L"\\deploy.xml").c_str()) >= 0;
    {
        CountedRef<IModule> module(complete ? container->GetModule(argv[2]) : nullptr);
        complete = static_cast<bool>(module);
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof version;
        complete = complete && GetVersionExW(&version);
        result = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "\n";
        for (int i = 4; complete && i < argc; ++i) {
            const std::wstring requirement = FromUtf8(ReadFileBytes(argv[i]));
            result += static_cast<ICheckModule*>(module.Get())->Check(requirement.c_str()) ? "1\n" : "0\n";
        }
    }
    container->Shutdown();
    if (!complete) {
        return 2;
    }
    UniqueHandle out(CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!out || !WriteFile(out.Get(), result.data(), static_cast<DWORD>(result.size()), &written, nullptr) ||
        written != result.size()) {
        return 2;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    return Run(argc, argv);
}
