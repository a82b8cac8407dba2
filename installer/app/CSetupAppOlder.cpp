// The removal of an older installation: its own uninstaller, and then what it left that this
// setup owns (files, links below the special folders), on a thread of its own beside the
// progress animation.
#include "CSetupApp.h"
#include "CSetupAppSteps.h"

#include "AnsiText.h"
#include "CountedRef.h"
#include "FileHelpers.h"
#include "IPkgFactory.h"
#include "ProcessHelpers.h"
#include "RegImport.h"
#include "RegistryHelpers.h"

#include <ras.h>
#include <shlobj.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using namespace install_steps;

namespace {

const char* const UninstallEventName = "_Halvo_UNINSTALL";
constexpr DWORD OlderUninstallerMinimumMs = 5000;
constexpr DWORD OlderUninstallerLimitMs = 120000;

bool IsAbsoluteLocalPath(const std::string& path) {
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// Where an older installation's links may be: the menus, the startup folders, the desktops and
// the quick-launch folder below the application data.
const int LinkFolders[] = {CSIDL_PROGRAMS,       CSIDL_STARTUP,          CSIDL_STARTMENU,
                           CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP,  CSIDL_COMMON_STARTMENU,
                           CSIDL_APPDATA,        CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY};

std::string SpecialFolderPath(int id) {
    char path[MAX_PATH] = "";
    return SHGetSpecialFolderPathA(nullptr, path, id, FALSE) ? std::string(path) : std::string();
}

bool IsEmptyFolder(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool empty = true;
    do {
        empty = std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0;
    } while (empty && FindNextFileA(search, &entry));
    FindClose(search);
    return empty;
}

DWORD WINAPI UninstallPreviousThread(void* app) {
    static_cast<CSetupApp*>(app)->RemoveOlderInstallation();
    return 0;
}

}  // namespace

void CSetupApp::RunOlderUninstaller() {
    if (m_strInstalledDir.empty()) {
        return;
    }
    // Only a local absolute folder, run by its full quoted path, and waited for until it ends: an
    // uninstaller still deleting would take files the new install has just written.
    if (!IsAbsoluteLocalPath(m_strInstalledDir)) {
        DebugLine("CSetupApp: the recorded folder is not a local absolute path; no uninstaller run\n");
        return;
    }
    const std::string program = m_strInstalledDir + "\\Uninstall.exe";
    std::string commandLine = "\"" + program + "\" /silent";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    const DWORD started = GetTickCount();
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        m_strInstalledDir.c_str(), &startup, &process)) {
        return;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, OlderUninstallerLimitMs);
    CloseHandle(process.hProcess);
    const DWORD spent = GetTickCount() - started;
    if (spent < OlderUninstallerMinimumMs) {
        Sleep(OlderUninstallerMinimumMs - spent);
    }
}

int CSetupApp::UninstallPrevious(const WizardWindows* wizard) {
    if (!m_bSilent && !wizard) {
        return -1;
    }
    const HWND page = wizard ? wizard->progressPage : nullptr;
    if (wizard) {
        SetStatusText(page, "MSGTIP5");
    }
    const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, UninstallEventName);
    const HANDLE thread = CreateThread(nullptr, 0, UninstallPreviousThread, this, 0, nullptr);
    if (!thread) {
        if (event) {
            CloseHandle(event);
        }
        return 0;
    }
    // The thread's own handle ends the wait: another process cannot end it early through the
    // named event.
    int step = 0;
    int ticks = 0;
    int posted = 0;
    while (WaitForSingleObject(thread, 100) == WAIT_TIMEOUT) {
        AdvanceStep(&step, &ticks);
        if (step >= 198) {
            step = 0;
            ticks = 0;
        }
        if (wizard) {
            PostMessageA(page, WM_SETUP_PROGRESS, static_cast<WPARAM>(step / 2), 1);
            if (step / 20 > posted) {
                posted = step / 20;
                PostMessageA(page, WM_SETUP_PROGRESS, static_cast<WPARAM>(posted), 2);
            }
        }
    }
    CloseHandle(thread);
    if (event) {
        CloseHandle(event);
    }
    return 0;
}

void CSetupApp::RemoveOlderInstallation() {
    struct Signal {
        ~Signal() {
            HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, UninstallEventName);
            if (!event) {
                event = CreateEventA(nullptr, FALSE, TRUE, UninstallEventName);
            }
            if (event) {
                SetEvent(event);
                CloseHandle(event);
            }
        }
    } signal;
    IPkgFactory* factory = m_deploy.Factory();
    const CountedRef<IPkgInfo> record(factory ? factory->OpenPkg(factory->GetProduct(), true) : nullptr);
    if (record) {
        return;
    }
    char buffer[256] = "";
    if (!ReadSetupInfoValue("SetupPath", buffer, 255) || buffer[0] == '\0') {
        return;
    }
    const std::string path = buffer;
    if (IsProtectedInstallFolder(path) || HoldsRunningSetup(path, SetupFolder())) {
        return;
    }
    CloseHelpViewer(path + "\\help.chm");
    std::string links[5];
    for (int i = 0; i < 5; ++i) {
        char link[256] = "";
        const std::string name = "lnk" + std::to_string(i + 1);
        if (ReadSetupInfoValue(name.c_str(), link, 255)) {
            links[i] = link;
        }
    }
    // The language pack's names become file names here: one that is not a single name could
    // reach outside the folders below, and its step is left out.
    if (IsDefinedName(PROGRAM_NAME)) {
        for (const int folder : {2, 7, 11, 23, 24, 22, 26}) {
            DeleteShortcut(folder, Define(PROGRAM_NAME));
        }
    }
    UnregisterAll(m_strTargetDir);
    // Only what the older installation can be shown to own goes: what this setup's payloads
    // install, the client's files, the libraries its reg.ini lists with the list itself, and its
    // uninstaller. A folder the user also keeps other things in keeps them.
    OwnedPaths owned = PayloadPaths(path);
    for (const DefineIndex client : {PROGRAME_ENG_NAME, PROGRAM_FILENAME}) {
        if (IsDefinedName(client)) {
            owned.AddFile(WideFromAnsi(Define(client)));
        }
    }
    owned.AddFile(L"Uninstall.exe");
    owned.AddFile(L"reg.ini");
    if (IsFile(path + "\\reg.ini")) {
        std::vector<std::string> listed;
        ListFilesByListFile(path, &listed, "reg.ini", true);
        for (const std::string& file : listed) {
            owned.AddFile(WideFromAnsi(file));
        }
    }
    std::vector<std::string> files;
    CollectFileTree(path, &files);
    const std::string client = path + "\\" + Define(PROGRAME_ENG_NAME);
    for (int attempt = 0; attempt < 120 && IsDefinedName(PROGRAME_ENG_NAME) && PathExists(client);
         ++attempt) {
        if (DeleteFileForced(client)) {
            break;
        }
        Sleep(500);
    }
    size_t kept = 0;
    for (const std::string& file : files) {
        if (!owned.OwnsFile(WideFromAnsi(file))) {
            ++kept;
            continue;
        }
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileForced(file);
    }
    if (kept != 0) {
        DebugLine("CSetupApp: the older installation's folder " + path + " keeps " + std::to_string(kept) +
                  " files it did not install\n");
    }
    // Folders left empty go; any other stays as it is.
    std::vector<std::string> folders;
    CollectFolderTree(path, &folders, true);
    for (const std::string& folder : folders) {
        if (IsEmptyFolder(folder)) {
            RemoveFolderNotify(folder);
        }
    }
    std::string line = "Delete link\r\n";
    const auto inRemovedPlaces = [&path](const std::string& file) {
        if (HoldsFolder(path, file)) {
            return true;
        }
        for (const int folder : LinkFolders) {
            const std::string special = SpecialFolderPath(folder);
            if (!special.empty() && HoldsFolder(special, file) && !HoldsFolder(file, special)) {
                return true;
            }
        }
        return false;
    };
    for (const std::string& link : links) {
        // Only link files in the installation's folder or the shell's link folders: a value
        // naming anything else is left alone.
        if (link.size() > 4 && EqualAnsiNoCase(link.substr(link.size() - 4), ".lnk") &&
            inRemovedPlaces(link)) {
            DeleteFileForced(link);
        }
        line += link + "\r\n";
    }
    DebugLine(line);
    if (IsEmptyFolder(path)) {
        RemoveFolderNotify(path);
    }
    // The second link's folder is the program group; a special folder that held the link directly
    // (the desktop, the programs menu) stays even when the link was the last thing in it.
    const size_t cut = links[1].rfind('\\');
    if (cut != std::string::npos && !IsProtectedInstallFolder(links[1].substr(0, cut)) &&
        inRemovedPlaces(links[1].substr(0, cut))) {
        RemoveFolderNotify(links[1].substr(0, cut));
    }
    RasDeleteEntryA(nullptr, "Selka_PPPoE");
    DeleteRegistryKey("SYSTEM\\CurrentControlSet\\Services\\", "PandoPPPoE");
    DeleteRegistryKey("SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", "HalvoClient_is1");
    DeleteRegistryKey("SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe\\", "SetupInfo");
    DeleteRegistryKey("SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\", "systemset");
    DeleteRegistryKey("SOFTWARE\\Halvo_Portal_Mini\\", "tem");
}
