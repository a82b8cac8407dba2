#include "ProcessHelper.h"

#include "UniqueHandle.h"

#include <tlhelp32.h>

#include <cstring>
#include <cwctype>

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return text;
}

bool ReadMemory(HANDLE process, uintptr_t address, void* bytes, size_t count) {
    SIZE_T read = 0;
    return ReadProcessMemory(process, reinterpret_cast<const void*>(address), bytes, count, &read) &&
           read == count;
}

template <class T>
T ReadField(const unsigned char* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Where the command line sits: the basic information's environment block address, the process
// parameters' address in that block, and the command line's counted string in the parameters.
// Both layouts are the native ones of the build.
#ifdef _WIN64
constexpr size_t BasicInformationSize = 48;
constexpr size_t EnvironmentBlockAt = 8;
constexpr size_t EnvironmentBlockRead = 40;
constexpr size_t ParametersAt = 32;
constexpr size_t ParametersRead = 128;
constexpr size_t CommandLineAt = 112;
constexpr size_t CommandLineBufferAt = 120;
#else
constexpr size_t BasicInformationSize = 24;
constexpr size_t EnvironmentBlockAt = 4;
constexpr size_t EnvironmentBlockRead = 28;
constexpr size_t ParametersAt = 16;
constexpr size_t ParametersRead = 144;
constexpr size_t CommandLineAt = 64;
constexpr size_t CommandLineBufferAt = 68;
#endif

using QueryInformation = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

void EndProcess(DWORD processId) {
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE,
                                     FALSE, processId));
    if (!process) {
        return;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.Get(), &code);
    // Its files are free only once it has gone.
    if (TerminateProcess(process.Get(), code)) {
        WaitForSingleObject(process.Get(), 5000);
    }
}

}  // namespace

bool ReadProcessCommandLine(DWORD processId, wchar_t* buffer, size_t capacity) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process || !buffer || capacity == 0) {
        return false;
    }
    HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
    if (!ntdll) {
        return false;
    }
    auto query = reinterpret_cast<QueryInformation>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
    bool read = false;
    unsigned char basic[BasicInformationSize] = {};
    ULONG length = 0;
    if (query && query(process.Get(), 0, basic, sizeof basic, &length) >= 0) {
        unsigned char block[EnvironmentBlockRead];
        unsigned char parameters[ParametersRead];
        const uintptr_t blockAddress = ReadField<uintptr_t>(basic, EnvironmentBlockAt);
        if (blockAddress && ReadMemory(process.Get(), blockAddress, block, sizeof block) &&
            ReadMemory(process.Get(), ReadField<uintptr_t>(block, ParametersAt), parameters,
                       sizeof parameters)) {
            const size_t bytes = ReadField<uint16_t>(parameters, CommandLineAt);
            const uintptr_t text = ReadField<uintptr_t>(parameters, CommandLineBufferAt);
            const size_t characters = bytes / sizeof(wchar_t);
            if (characters + 1 <= capacity && (characters == 0 || ReadMemory(process.Get(), text, buffer, bytes))) {
                buffer[characters] = L'\0';
                read = true;
            }
        }
    }
    FreeLibrary(ntdll);
    return read;
}

bool ProcessHasModule(DWORD processId, const std::wstring& path) {
    const std::wstring wanted = Lower(path);
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot) {
        return false;
    }
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot.Get(), &module); more;
         more = Module32NextW(snapshot.Get(), &module)) {
        if (Lower(module.szExePath).find(wanted) != std::wstring::npos) {
            return true;
        }
    }
    return false;
}

void ProcessHelper::EndFileProcesses(const std::wstring& path) {
    const std::wstring lower = Lower(path);
    const size_t slash = lower.find_last_of(L'\\');
    std::wstring name = slash == std::wstring::npos ? lower : lower.substr(slash + 1);
    if (name.size() < 3) {
        return;
    }
    const std::wstring type = name.substr(name.size() - 3);
    if (type != L"exe" && type != L"chm") {
        return;
    }
    const bool help = type == L"chm";
    if (help) {
        name = L"hh.exe";
    }
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return;
    }
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    // Every copy that runs from the file goes: one left running keeps the file and runs on from
    // a folder no record knows any more.
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (Lower(entry.szExeFile).find(name) == std::wstring::npos || entry.th32ProcessID == self) {
            continue;
        }
        bool end = false;
        if (help) {
            wchar_t commandLine[260];
            end = ReadProcessCommandLine(entry.th32ProcessID, commandLine, 260) &&
                  std::wcsstr(commandLine, path.c_str()) != nullptr;
        } else {
            end = ProcessHasModule(entry.th32ProcessID, path);
        }
        if (end) {
            EndProcess(entry.th32ProcessID);
        }
    }
}

void StopFileProcesses(const FileList& list) {
    for (size_t i = list.size(); i-- > 0;) {
        const std::wstring path = WidePath(list[i]);
        if (!IsFolder(path)) {
            ProcessHelper helper;
            helper.EndFileProcesses(path);
        }
    }
}
