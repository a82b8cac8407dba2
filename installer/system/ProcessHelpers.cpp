#include "ProcessHelpers.h"

#include "AnsiText.h"
#include "ModuleLibrary.h"
#include "RegImport.h"
#include "UniqueHandle.h"

#include <ole2.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstring>
#include <vector>

namespace {

// Calls the function for each process of a snapshot, in order, until it returns true.
template <class Visit>
bool ForEachProcess(Visit visit) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return false;
    }
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (visit(entry)) {
            return true;
        }
    }
    return false;
}

// The executable name of a snapshot entry: the file name, whatever form of path the system gives.
std::wstring_view ExecutableName(const PROCESSENTRY32W& entry) {
    std::wstring_view name(entry.szExeFile);
    const size_t slash = name.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? name : name.substr(slash + 1);
}

bool ReadMemory(HANDLE process, const void* address, void* buffer, size_t size) {
    SIZE_T read = 0;
    return ReadProcessMemory(process, address, buffer, size, &read) && read == size;
}

using QueryInformationProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);

// The other process's command line, read from its process parameters.
bool ReadCommandLine(HANDLE process, std::wstring* text) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto query = ntdll ? reinterpret_cast<QueryInformationProcess>(reinterpret_cast<void*>(
                             GetProcAddress(ntdll, "NtQueryInformationProcess")))
                       : nullptr;
    PROCESS_BASIC_INFORMATION basic = {};
    ULONG length = 0;
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof basic, &length) < 0 ||
        !basic.PebBaseAddress) {
        return false;
    }
    PEB peb = {};
    RTL_USER_PROCESS_PARAMETERS parameters = {};
    if (!ReadMemory(process, basic.PebBaseAddress, &peb, sizeof peb) ||
        !ReadMemory(process, peb.ProcessParameters, &parameters, sizeof parameters)) {
        return false;
    }
    // The command line as the Installer always took it: its first 511 bytes at most.
    const size_t characters = parameters.CommandLine.Length / sizeof(wchar_t);
    text->assign(characters < 511 ? characters : 511, L'\0');
    return text->empty() ||
           ReadMemory(process, parameters.CommandLine.Buffer, text->data(),
                      text->size() * sizeof(wchar_t));
}

BOOL CALLBACK PostCloseToProcessWindow(HWND window, LPARAM id) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(id)) {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

void DebugLine(const char* prefix, const std::string& path) {
    OutputDebugStringA((prefix + path).c_str());
}

// OleInitialize for the life of the owner; OleUninitialize only after a successful one.
class OleSession {
public:
    OleSession() : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleSession() {
        if (ok_) {
            OleUninitialize();
        }
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    bool Ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace

bool FindProcessByName(const std::string& name, DWORD* id) {
    if (name.empty()) {
        return false;
    }
    const std::wstring wanted = WideFromAnsi(name);
    const DWORD self = GetCurrentProcessId();
    return ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (entry.th32ProcessID == self || !EqualNoCase(ExecutableName(entry), wanted)) {
            return false;
        }
        *id = entry.th32ProcessID;
        return true;
    });
}

int GetProcessCommandLine(DWORD id, char* buffer, size_t size) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    if (!process) {
        return static_cast<int>(GetLastError());
    }
    std::wstring text;
    if (!buffer || size == 0 || !ReadCommandLine(process.Get(), &text)) {
        return -1;
    }
    const std::string ansi = CutAnsi(CutAnsi(AnsiFromWide(text), 511), size - 1);
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return 0;
}

int CloseProcess(DWORD id, DWORD waitMs) {
    UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id));
    if (!process) {
        return 0;
    }
    EnumWindows(&PostCloseToProcessWindow, static_cast<LPARAM>(id));
    if (WaitForSingleObject(process.Get(), waitMs) == WAIT_OBJECT_0) {
        return 1;
    }
    return TerminateProcess(process.Get(), 0) ? 2 : 0;
}

bool CloseHelpViewer(const std::string& helpFile) {
    // An empty text is part of every command line: it names no file.
    if (helpFile.empty()) {
        return false;
    }
    const std::wstring file = WideFromAnsi(helpFile);
    std::vector<DWORD> viewers;
    ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (EqualNoCase(ExecutableName(entry), L"hh.exe") &&
            entry.th32ProcessID != GetCurrentProcessId()) {
            viewers.push_back(entry.th32ProcessID);
        }
        return false;
    });
    bool closed = false;
    for (DWORD id : viewers) {
        char commandLine[260];
        if (GetProcessCommandLine(id, commandLine, sizeof commandLine) == 0 &&
            ContainsNoCase(WideFromAnsi(commandLine), file) && CloseProcess(id, 0) != 0) {
            closed = true;
        }
    }
    return closed;
}

bool UnregisterDll(const std::string& path) {
    DebugLine("Start Unregister: ", path);
    bool result = false;
    {
        OleSession ole;
        if (!ole.Ok()) {
            DebugLine("OleInit Fail: ", path);
            return false;
        }
        ModuleLibrary library(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!library) {
            DebugLine("LoadLibrary Fail: ", path);
            return false;
        }
        using Entry = HRESULT(STDAPICALLTYPE*)();
        auto unregister = reinterpret_cast<Entry>(
            reinterpret_cast<void*>(GetProcAddress(library.Get(), "DllUnregisterServer")));
        if (!unregister) {
            DebugLine("GetProcAddress Fail: ", path);
            return false;
        }
        result = unregister() >= 0;
        DebugLine(result ? "DllUnregister Success: " : "DllUnregister Fail: ", path);
    }
    OutputDebugStringA("\n");
    return result;
}

void UnregisterAll(const std::string& folder) {
    SetEnvironmentVariableA("SelkaPath", (folder + "\\").c_str());
    std::vector<std::string> paths;
    ListFilesByListFile(folder, &paths, "reg.ini", true);
    for (const std::string& path : paths) {
        if (path.size() < 4) {
            continue;
        }
        std::string extension = path.substr(path.size() - 4);
        for (char& c : extension) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        if (extension != ".dll" && extension != ".ocx") {
            continue;
        }
        const size_t slash = path.find_last_of('\\');
        if (slash != std::string::npos) {
            SetCurrentDirectoryA(path.substr(0, slash + 1).c_str());
        }
        // The compiler run-time libraries are shared with other programs.
        if (extension == ".dll" && path.find("80") != std::string::npos &&
            (path.find("mfc") != std::string::npos || path.find("msvc") != std::string::npos)) {
            continue;
        }
        UnregisterDll(path);
    }
}
