// The install routine: machine preparation, removal of an older installation, registry import, the
// packages through Deploy, the driver step, the setup path and the shortcuts; with its animation
// and older-installation threads and the error texts and colour of the finish page.
#include "CSetupApp.h"

#include "AnsiMarkupDocument.h"
#include "AnsiText.h"
#include "CInstallContext.h"
#include "CSysInfo.h"
#include "CountedRef.h"
#include "FileHelpers.h"
#include "IBinFile.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IModule.h"
#include "IPkgFactory.h"
#include "IPkgInstaller.h"
#include "IPkgPreChecker.h"
#include "InstalledFiles.h"
#include "Kopra.h"
#include "OwnedRef.h"
#include "ProcessHelpers.h"
#include "ProtectedFolder.h"
#include "RegImport.h"
#include "RegistryHelpers.h"
#include "UniqueHandle.h"

#include <ras.h>
#include <shlobj.h>

#include <algorithm>
#include <set>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A step that stops the routine: the text goes to the debugger output, the held code becomes the
// result.
struct InstallStop {
    const char* text;
};

const char* const TextDiskLow = "\xE7\xA3\x81\xE7\x9B\x98\xE7\xA9\xBA\xE9\x97\xB4\xE4\xB8\x8D\xE8\xB6\xB3";
const char* const TextProtected = "protected path.";
const char* const TextPackagesFailed =
    "\xE8\xBD\xAF\xE4\xBB\xB6\xE5\x8C\x85\xE5\xAE\x89\xE8\xA3\x85\xE5\xA4\xB1\xE8\xB4\xA5";
const char* const TextFoldersMissing =
    "\xE5\xAE\x89\xE8\xA3\x85\xE6\xBA\x90\xE7\x9B\xAE\xE5\xBD\x95\xE6\x88\x96\xE8\x80\x85\xE7\x9B\xAE"
    "\xE6\xA0\x87\xE7\x9B\xAE\xE5\xBD\x95\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8!";

const char* const TextSetupInfoFailed = "SetupInfo value not written.";

const char* const UninstallEventName = "_Halvo_UNINSTALL";
constexpr DWORD OlderUninstallerMinimumMs = 5000;
constexpr DWORD OlderUninstallerLimitMs = 120000;

std::string TakeAnsi(IMarkupString* result) {
    OwnedRef<IMarkupString> held(result);
    const wchar_t* text = held ? held->GetString() : nullptr;
    return text ? AnsiFromWide(text) : std::string();
}

std::wstring LowerCase(std::wstring text) {
    if (!text.empty()) {
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

std::string Narrow(const wchar_t* text) {
    return text ? AnsiFromWide(text) : std::string();
}

bool EqualAnsiNoCase(const std::string& a, const std::string& b) {
    return EqualNoCase(WideFromAnsi(a), WideFromAnsi(b));
}

// The first "%s" of a language text replaced as text: the text is never used as a format.
std::string ReplaceFirstPercentS(std::string text, const std::string& argument) {
    const size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, argument);
    }
    return text;
}

void DebugLine(const std::string& text) {
    OutputDebugStringA(text.c_str());
}

std::string TempPath() {
    char buffer[MAX_PATH + 1] = "";
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) {
        return std::string();
    }
    std::string path(buffer, length);
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    return path;
}

// The next step of the progress schedule: fast at first, then slower; -1 when it is at its end.
void AdvanceStep(int* step, int* ticks) {
    ++*ticks;
    const int every = *step < 50 ? 2 : *step < 120 ? 5 : *step < 198 ? 10 : 0;
    if (every != 0 && *ticks >= every) {
        ++*step;
        *ticks = 0;
    }
}

bool IsAbsoluteLocalPath(const std::string& path) {
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// The volume that holds the path: its drive root ("C:\\") or share root ("\\\\server\\share\\").
std::string VolumeRoot(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') {
        return path.substr(0, 2) + "\\";
    }
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
        const size_t server = path.find('\\', 2);
        const size_t share = server == std::string::npos ? server : path.find('\\', server + 1);
        return share == std::string::npos ? path + "\\" : path.substr(0, share + 1);
    }
    return path;
}

// Fewer than 200 MB free on the target's volume (the target itself need not exist yet). Space the
// system cannot tell counts as enough.
bool IsTargetVolumeLow(const std::string& target) {
    const std::string root = VolumeRoot(target);
    ULARGE_INTEGER available = {};
    ULARGE_INTEGER total = {};
    ULARGE_INTEGER totalFree = {};
    if (!GetDiskFreeSpaceExA(root.c_str(), &available, &total, &totalFree)) {
        OutputDebugStringA(("CSetupApp: free space of " + root + " unknown; taken as enough\n").c_str());
        return false;
    }
    return CSysInfo::IsLowDiskSpaceMB(static_cast<unsigned>(std::min<unsigned long long>(
        totalFree.QuadPart >> 20, 0xFFFFFFFFull)));
}

// A tree that holds the installer's own folder or the temporary folder is never cleared.
bool HoldsRunningSetup(const std::string& tree, const std::string& setupFolder) {
    const std::string temp = TempPath();
    return HoldsFolder(tree, setupFolder) || (!temp.empty() && HoldsFolder(tree, temp));
}

// Calls the export in a frame that restores the stack pointer from its frame pointer, so that a
// 32-bit export that pops its own arguments leaves the caller sound.
__attribute__((noinline, optimize("no-omit-frame-pointer"))) int32_t
CallInstallSingleDriver(InstallSingleDriverFunction function, HWND window, int32_t flag) {
    return function(window, flag);
}

// Kopra.dll of the installer's folder, loaded while the driver step runs.
class CDriverLibrary {
public:
    explicit CDriverLibrary(const std::string& setupFolder)
        : library_(LoadLibraryA((setupFolder + "\\Kopra.dll").c_str())) {}
    ~CDriverLibrary() {
        if (library_) {
            FreeLibrary(library_);
        }
    }
    CDriverLibrary(const CDriverLibrary&) = delete;
    CDriverLibrary& operator=(const CDriverLibrary&) = delete;

    int32_t Install(HWND window, int32_t flag) {
        if (!library_) {
            return 0;
        }
        const auto function = reinterpret_cast<InstallSingleDriverFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, "InstallSingleDriver")));
        return function ? CallInstallSingleDriver(function, window, flag) : 0;
    }

private:
    HMODULE library_;
};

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

// ---- the animation --------------------------------------------------------------------------------

DWORD WINAPI CSetupApp::ProgressAnimationThread(void* record) {
    auto* anim = static_cast<AnimationParams*>(record);
    if (!anim) {
        return 0;
    }
    const int32_t base = anim->current;
    int step = 0;
    int ticks = 0;
    for (;;) {
        if (WaitForSingleObject(anim->stop, static_cast<DWORD>(anim->interval)) != WAIT_TIMEOUT) {
            return 0;
        }
        AdvanceStep(&step, &ticks);
        if (step >= 198 && anim->loop) {
            step = 0;
            ticks = 0;
        }
        PostMessageA(anim->window, WM_SETUP_PROGRESS, static_cast<WPARAM>(step / 2), 1);
        const int32_t value = base + step * anim->span / 200;
        if (value > anim->current) {
            PostMessageA(anim->window, WM_SETUP_PROGRESS, static_cast<WPARAM>(value), 2);
            anim->current = value;
        }
    }
}

void CSetupApp::StartAnimation(HWND page, int32_t start, int32_t interval, int32_t span) {
    StopAnimation();
    m_anim.window = page;
    m_anim.current = start;
    m_anim.interval = interval;
    m_anim.span = span;
    m_anim.loop = 1;
    if (!m_anim.stop) {
        m_anim.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    if (m_anim.stop) {
        ResetEvent(m_anim.stop);
        animationThread_ = CreateThread(nullptr, 0, ProgressAnimationThread, &m_anim, 0, nullptr);
    }
}

void CSetupApp::StopAnimation() {
    if (animationThread_) {
        SetEvent(m_anim.stop);
        WaitForSingleObject(animationThread_, INFINITE);
        CloseHandle(animationThread_);
        animationThread_ = nullptr;
    }
}

void CSetupApp::SetStatusText(HWND page, const char* key, const std::string& argument) {
    if (page) {
        const std::string text =
            ReplaceFirstPercentS(m_langPack.LookupText("setup", "IDD_PROPPAGE11", key, 511), argument);
        SetDlgItemTextA(page, StatusControlId, text.c_str());
    }
}

// ---- the install routine ---------------------------------------------------------------------------

namespace {

struct InstallThreadStart {
    CSetupApp* app;
    WizardWindows wizard;
};

DWORD WINAPI InstallThread(void* argument) {
    InstallThreadStart* start = static_cast<InstallThreadStart*>(argument);
    start->app->SetupWin2000XP(&start->wizard);
    delete start;
    return 0;
}

}  // namespace

int CSetupApp::StartInstallThread(const WizardWindows* wizard) {
    auto* start = new InstallThreadStart{this, wizard ? *wizard : WizardWindows{}};
    const HANDLE thread = CreateThread(nullptr, 0, InstallThread, start, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
    } else {
        delete start;
    }
    return 1;
}

int CSetupApp::SetupWin2000XP(const WizardWindows* wizard) {
    if (!m_bSilent && !wizard) {
        const std::string text = m_langPack.LookupText("setup", "other", "TIPOUT05");
        MessageBoxA(nullptr, text.c_str(), Define(MESSAGE_BOX_TITLE).c_str(), MB_OK);
        ExitProcess(0);
    }
    const HWND page = wizard ? wizard->progressPage : nullptr;
    const auto tellWizard = [wizard] {
        if (wizard && wizard->wizard) {
            SendMessageA(wizard->wizard, WM_WIZ_SHOWLAST, 0, 0);
        }
    };
    const bool interactive = wizard != nullptr;
    int32_t code = 0;
    try {
        CloseRunningClient(!m_bSilent);
        m_serviceHelper.RemoveClientService();
        m_kernelHelper.StopAndDeleteService();

        code = -21;
        const std::string source = GetCommonDir() + "\\Language\\" + m_strLangCode;
        if (GetCommonDir().empty() || m_strLangCode.empty() || m_strTargetDir.empty()) {
            m_nInstallResult = -5;
            code = -204;
            if (interactive) {
                tellWizard();
                return 0;
            }
            throw InstallStop{TextFoldersMissing};
        }

        code = -22;
        if (m_nInstallResult < 0 && interactive) {
            tellWizard();
            return 0;
        }

        code = -23;
        if (IsTargetVolumeLow(m_strTargetDir)) {
            throw InstallStop{TextDiskLow};
        }

        // A package folder refused after the first package went in would leave a half install.
        // The product's own folder is refused first, by its own step's code.
        if (IsProtectedInstallFolder(m_strTargetDir)) {
            code = -25;
            throw InstallStop{TextProtected};
        }
        const int folders = CheckPackageFolders();
        if (folders != 0) {
            code = folders;
            throw InstallStop{TextPackagesFailed};
        }

        code = -24;
        // From here on the installation is changed: it counts as complete again only once the
        // routine reaches its end.
        char mark[32] = "";
        if (ReadSetupInfoValue(SetupCompleteValue, mark, sizeof mark) && mark[0] != '\0' &&
            !WriteSetupInfoValue(SetupCompleteValue, "")) {
            throw InstallStop{TextSetupInfoFailed};
        }
        if (m_bRemoveOld == 1) {
            UninstallPrevious(wizard);
            RunOlderUninstaller();
        }

        code = -25;
        DeleteRegistryKey("SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\", "systemset");
        if (IsProtectedInstallFolder(m_strTargetDir)) {
            throw InstallStop{TextProtected};
        }
        const std::string languageFolder = SetupFolder() + "\\Common\\Language\\" + m_strLangCode;
        ImportRegText(languageFolder + "\\RegFile.bin");
        ImportRegText(languageFolder + "\\setup.bin");
        std::vector<std::string> iniFiles;
        ListFilesByListFile(SetupFolder(), &iniFiles, "reg_bin.ini", true);
        for (const std::string& ini : iniFiles) {
            ImportRegBinIni(ini);
        }
        IPkgFactory* factory = m_deploy.Factory();
        const CountedRef<IPkgInfo> record(factory ? factory->OpenPkg(factory->GetProduct(), true) : nullptr);
        if (!record && m_bRemoveOld == 0 && !HoldsRunningSetup(m_strTargetDir, SetupFolder()) &&
            TargetHoldsOnlyOwnFiles()) {
            DeleteFolderTree(m_strTargetDir);
        }
        if (interactive) {
            Sleep(500);
            SetStatusText(page, "MSGTIP7");
            StartAnimation(page, 0, 150, 80);
        }
        Sleep(5000);
        const int result = InstallAllPackages(page);
        if (result <= 0) {
            code = result;
            throw InstallStop{TextPackagesFailed};
        }

        code = -26;
        if (interactive) {
            StopAnimation();
            PostMessageA(page, WM_SETUP_PROGRESS, 80, 2);
            Sleep(500);
            if (HasDriverSource()) {
                InstallDrivers(wizard);
            }
            if (m_nInstallResult < 0) {
                tellWizard();
                return 0;
            }
            PostMessageA(page, WM_SETUP_PROGRESS, 90, 2);
            Sleep(500);
            SetStatusText(page, "MSGTIP3");
            StartAnimation(page, 90, 50, 10);
        }
        if (!WriteSetupInfoValue("SetupPath", m_strTargetDir.c_str())) {
            throw InstallStop{TextSetupInfoFailed};
        }
        CreateShortcuts(page);
        RefreshDesktop();
        if (!WriteSetupInfoValue(SetupCompleteValue, std::to_string(SetupVersion()).c_str())) {
            throw InstallStop{TextSetupInfoFailed};
        }
        if (interactive) {
            StopAnimation();
            PostMessageA(page, WM_SETUP_PROGRESS, 100, 1);
            PostMessageA(page, WM_SETUP_PROGRESS, 100, 2);
            Sleep(1000);
            tellWizard();
        }
        code = 0;
        return 1;
    } catch (const InstallStop& stop) {
        StopAnimation();
        DebugLine(CutAnsi(std::string("CSetupApp::SetupWin2000XP:") + stop.text, 1023));
    } catch (...) {
        StopAnimation();
    }
    m_nExitCode = code;
    if (interactive) {
        m_nInstallResult = code;
        tellWizard();
        return 0;
    }
    return 1;
}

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

int CSetupApp::InstallDrivers(const WizardWindows* wizard) {
    CDriverLibrary library(SetupFolder());
    if (!m_bSilent && !wizard) {
        const std::string text = m_langPack.LookupText("setup", "other", "TIPOUT05");
        MessageBoxA(nullptr, text.c_str(), Define(MESSAGE_BOX_TITLE).c_str(), MB_OK);
        ExitProcess(0);
    }
    const HWND page = wizard ? wizard->progressPage : nullptr;
    if (wizard) {
        SetStatusText(page, "MSGTIP4");
        StartAnimation(page, 80, 80, 10);
    }
    int outcome = m_nInstallResult;
    if (library.Install(wizard ? wizard->wizard : nullptr, 1) == 0) {
        m_nInstallResult = -1;
        outcome = -1;
    }
    if (!wizard) {
        if (outcome == 0) {
            return 1;
        }
        // A package failure already in the exit code is kept.
        if (m_nExitCode == 0) {
            m_nExitCode = -207;
        }
        return 0;
    }
    if (outcome == 0) {
        StopAnimation();
        PostMessageA(page, WM_SETUP_PROGRESS, 100, 1);
        PostMessageA(page, WM_SETUP_PROGRESS, 100, 2);
        Sleep(1000);
        return 1;
    }
    StopAnimation();
    return 0;
}

void CSetupApp::RunSilentInstall() {
    SetupWin2000XP(nullptr);
}

void CSetupApp::RunSilentDriverStep() {
    InstallDrivers(nullptr);
}

// ---- packages ----------------------------------------------------------------------------------------

int CSetupApp::InstallAllPackages(HWND page) {
    IPkgInfo** packages = m_deploy.Packages();
    int count = 0;
    for (int32_t i = 0; packages && i < m_deploy.PackageCount(); ++i) {
        const int result = InstallPackage(m_deploy.PackageList(), packages[i], page, SetupFolder());
        if (result < 0) {
            return result;
        }
        ++count;
    }
    return count;
}

int CSetupApp::AttachBinFile(IPkgManager* list, IPkgInfo* package, const std::string& setupFolder) {
    if (!list) {
        return -1;
    }
    auto* binFile = static_cast<IBinFile*>(list->GetObject(L"BinFile", package));
    if (!binFile) {
        return -2;
    }
    OwnedRef<IMarkup> xml(package->GetMarkup());
    std::string path;
    if (xml) {
        xml->RewindAll();
        if (xml->FindElement(L"pkg") && xml->EnterElement() && xml->FindElement(L"pfile") &&
            xml->EnterElement() && xml->FindElement(L"binfile")) {
            path = TakeAnsi(xml->GetText());
        }
    }
    if (!path.empty() && IsFile(path) && binFile->Open(WideFromAnsi(path).c_str()) >= 0) {
        return 1;
    }
    const std::string relative = setupFolder + "\\" + path;
    if (IsFile(relative) && binFile->Open(WideFromAnsi(relative).c_str()) >= 0) {
        return 2;
    }
    return -1;
}

bool CSetupApp::ListCopiedFiles(IPkgManager* list, IPkgInfo* package, const std::vector<std::string>& copied) {
    IPkgFactory* factory = list ? list->GetFactory() : nullptr;
    IModContainer* container = factory ? factory->GetContainer() : nullptr;
    if (!container || copied.empty()) {
        return copied.empty();
    }
    const CountedRef<IPkgInfo> record(factory->OpenPkg(package->GetName(), true));
    const wchar_t* folder = record ? record->GetInstallDir() : nullptr;
    if (!folder) {
        return false;
    }
    OwnedPaths files(folder);
    if (!ReadInstalledFiles(record.Get(), files)) {
        return true;
    }
    for (const std::string& path : copied) {
        files.AddFile(WideFromAnsi(path));
    }
    OwnedRef<IMarkup> markup(record->GetMarkup());
    if (!markup || !markup->FindElement(L"pkg") || !markup->FindChildElement(L"install")) {
        return false;
    }
    OwnedRef<IMarkupString> installText(markup->GetChildMarkup());
    const wchar_t* text = installText ? installText->GetString() : nullptr;
    OwnedRef<IMarkup> install(container->CreateDocument());
    if (!text || !install || !install->SetDocumentText(text) || !install->FindElement(L"install") ||
        !install->EnterElement() || !WriteInstalledFiles(*install.Get(), files.Files())) {
        return false;
    }
    const wchar_t* updated = install->GetDocumentText();
    return updated && list->Commit(package, updated);
}

bool CSetupApp::PackageApplies(IPkgInfo* package) const {
    const wchar_t* keywords = package ? package->GetKeywords() : nullptr;
    if (!keywords || !EqualNoCase(keywords, L"(ViewPack)")) {
        return package != nullptr;
    }
    OwnedRef<IMarkup> xml(package->GetMarkup());
    if (xml && xml->FindElement(L"pkg") && xml->EnterElement() && xml->FindElement(L"language") &&
        xml->EnterElement() && xml->FindElement(L"code")) {
        return EqualAnsiNoCase(TakeAnsi(xml->GetText()), m_strLangCode);
    }
    return true;
}

int CSetupApp::PackageTarget(IPkgFactory* factory, IPkgInfo* package, std::string* target) const {
    const std::string name = Narrow(package->GetName());
    if (factory && EqualAnsiNoCase(name, Narrow(factory->GetProduct()))) {
        *target = m_strTargetDir;
        return 0;
    }
    std::string base;
    std::string rest;
    const int kind = CDeploySession::ResolveSpecialFolder(Narrow(package->GetDefInstDir()), base, rest);
    IPkgInfo* parent = package->GetParent();
    if (kind == 1) {
        base = m_strTargetDir;
        if (parent && factory) {
            const CountedRef<IPkgInfo> record(factory->OpenPkg(parent->GetName(), true));
            const std::string folder = record ? Narrow(record->GetInstallDir()) : std::string();
            if (!folder.empty()) {
                base = folder;
            }
        }
    }
    // "\name" is the folder at the root of the product's drive; a share or device path is refused.
    const bool rooted = kind == 1 && !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    const std::string drive = m_strTargetDir.size() >= 2 && m_strTargetDir[1] == ':' ? m_strTargetDir.substr(0, 2)
                                                                                  : std::string();
    *target = rest.empty() ? base : rooted ? drive + rest : base + "\\" + rest;
    // A folder relative to its base stays inside it, and a package inside another one never picks
    // a folder of its own: package data that leads elsewhere is refused as a bad folder.
    bool device = false;  // a part such as "aux.txt" names a device, not a folder
    for (size_t start = 0; kind == 1 && start < rest.size();) {
        size_t end = rest.find_first_of("\\/", start);
        end = end == std::string::npos ? rest.size() : end;
        const std::string part = rest.substr(start, end - start);
        device = device || (!part.empty() && part != "." && part != ".." && !IsSinglePathComponent(part));
        start = end + 1;
    }
    const bool leaves = kind == 1 ? device || rest.find(':') != std::string::npos || IsShareOrDevicePath(rest) ||
                                        (drive.empty() && rooted) || !HoldsFolder(base, *target)
                                  : parent != nullptr;
    if (leaves) {
        DebugLine("InstallPackage: the folder of " + name + " leaves its parent's folder: " + *target);
        return PackageFolderRefused;
    }
    return 0;
}

int CSetupApp::CheckPackageFolders() {
    IPkgFactory* factory = m_deploy.Factory();
    IPkgInfo** packages = m_deploy.Packages();
    for (int32_t i = 0; packages && i < m_deploy.PackageCount(); ++i) {
        if (!packages[i] || !PackageApplies(packages[i])) {
            continue;
        }
        std::string target;
        const int placed = PackageTarget(factory, packages[i], &target);
        if (placed != 0) {
            return placed;
        }
        if (target.size() >= CInstallContext::FolderCapacity) {
            return -18;
        }
        // The package installer refuses a protected folder only once it is that package's turn;
        // the product's own folder has its check in the routine.
        if (target != m_strTargetDir && IsProtectedFolder(std::string_view(target))) {
            DebugLine("CSetupApp: the folder of a package is protected: " + target + "\n");
            return PackageFolderRefused;
        }
    }
    return 0;
}

OwnedPaths CSetupApp::PayloadPaths(const std::string& root) {
    OwnedPaths owned(WideFromAnsi(root));
    IPkgManager* list = m_deploy.PackageList();
    IPkgFactory* factory = m_deploy.Factory();
    IPkgInfo** packages = m_deploy.Packages();
    const OwnedPaths belowTarget(WideFromAnsi(m_strTargetDir));
    const std::wstring target = LowerCase(NormalFolderPath(WideFromAnsi(m_strTargetDir)));
    for (int32_t i = 0; list && packages && i < m_deploy.PackageCount(); ++i) {
        std::string folder;
        if (!PackageApplies(packages[i]) || PackageTarget(factory, packages[i], &folder) != 0 ||
            AttachBinFile(list, packages[i], SetupFolder()) < 0) {
            continue;
        }
        // The package's folder relative to the target, then the same place below the root.
        const std::wstring wideFolder = WideFromAnsi(folder);
        std::wstring relative;
        if (LowerCase(NormalFolderPath(wideFolder)) != target) {
            relative = belowTarget.Relative(wideFolder);
            if (relative.empty()) {
                continue;
            }
            owned.AddFolder(relative);
        }
        auto* payload = static_cast<IBinFile*>(list->GetObject(L"BinFile", packages[i]));
        OwnedRef<IMarkup> index(payload ? payload->GetFileList() : nullptr);
        if (!index || !index->FindElement(nullptr)) {
            continue;
        }
        while (index->FindChildElement(nullptr)) {
            OwnedRef<IMarkupString> entry(index->GetChildText());
            const wchar_t* name = entry ? entry->GetString() : nullptr;
            const std::wstring normal = name ? NormalRelativePath(name) : std::wstring();
            if (!normal.empty()) {
                owned.AddFile(relative.empty() ? normal : relative + L"\\" + normal);
            }
        }
    }
    return owned;
}

// Without an installed record the target's contents are not known to be the product's: only a
// folder that holds nothing but what the packages' payloads install (and the manage file) is
// cleared before the packages go in.
bool CSetupApp::TargetHoldsOnlyOwnFiles() {
    const std::string& target = m_strTargetDir;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    if (!CollectFileTree(target, &files) || !CollectFolderTree(target, &folders, true)) {
        return false;
    }
    if (files.empty() && folders.empty()) {
        return true;
    }
    OwnedPaths owned = PayloadPaths(target);
    owned.AddFile(L"DefaultPkg.xml");
    const auto refuse = [](const std::string& path) {
        DebugLine("CSetupApp: the target holds what no package installs (" + path +
                  "); the packages go in on top of it\n");
        return false;
    };
    for (const std::string& file : files) {
        if (!owned.OwnsFile(WideFromAnsi(file))) {
            return refuse(file);
        }
    }
    for (const std::string& folder : folders) {
        if (!owned.OwnsFolder(WideFromAnsi(folder))) {
            return refuse(folder);
        }
    }
    return true;
}

int CSetupApp::InstallPackage(IPkgManager* list, IPkgInfo* package, HWND page,
                              const std::string& setupFolder) {
    if (!list || !package) {
        return -12;
    }
    IPkgFactory* factory = list->GetFactory();
    OwnedRef<IMarkup> xml(package->GetMarkup());
    const auto intoPkg = [&xml]() {
        xml->RewindAll();
        return xml->FindElement(L"pkg") && xml->EnterElement();
    };

    // A language-view package of another language is passed over.
    if (!PackageApplies(package)) {
        return 0;
    }

    if (page && xml && intoPkg() && xml->FindElement(L"descript") && xml->EnterElement() &&
        xml->FindElement(L"name") && xml->EnterElement()) {
        std::string name;
        bool found = false;
        while (xml->FindElement(L"lang")) {
            const std::string code = TakeAnsi(xml->GetAttribute(L"code"));
            if (!code.empty() && EqualAnsiNoCase(code, m_strLangCode)) {
                name = TakeAnsi(xml->GetText());
                found = true;
                break;
            }
            if (code.empty() && !found) {
                name = TakeAnsi(xml->GetText());
                found = true;
            }
        }
        if (found) {
            SetStatusText(page, "MSGTIP7", name);
        }
    }

    auto* installer = static_cast<IPkgInstaller*>(list->GetObject(L"MyInstaller", package));
    if (!installer) {
        return -17;
    }

    std::string target;
    const int placed = PackageTarget(factory, package, &target);
    if (placed != 0) {
        return placed;
    }
    if (target.size() >= CInstallContext::FolderCapacity) {
        return -18;
    }

    if (AttachBinFile(list, package, setupFolder) < 0) {
        return -18;
    }

    auto* checker = static_cast<IPkgPreChecker*>(list->GetObject(L"PreChecker", package));
    const bool ok = checker ? checker->Check() : true;
    char line[160];
    std::snprintf(line, sizeof line, ".........IPkgPreChecker,Check pkg,pvPreChecker=%p , ret=%d",
                  static_cast<void*>(checker), ok ? 1 : 0);
    DebugLine(line);
    if (!ok) {
        return -19;
    }

    IModContainer* container = nullptr;
    if (factory) {
        container = factory->GetContainer();
    }
    CountedRef<CInstallContext> context(new CInstallContext(target.c_str(), setupFolder.c_str(), container));
    if (xml && intoPkg() && xml->FindElement(L"PackEnv")) {
        xml->LeaveElement();
        OwnedRef<IMarkupString> markup(xml->GetChildMarkup());
        const wchar_t* text = markup ? markup->GetString() : nullptr;
        context->SetPackEnvDocument(text ? text : L"");
    }
    const int32_t result = installer->InstallEx(context.Get());
    if (result != 0) {
        return result;
    }
    Sleep(500);
    if (package->GetParent()) {
        return 0;
    }

    std::string copyTarget = target;
    if (factory) {
        const CountedRef<IPkgInfo> record(factory->OpenPkg(package->GetName(), false));
        const std::string folder = record ? Narrow(record->GetInstallDir()) : std::string();
        if (!folder.empty()) {
            copyTarget = folder;
        }
    }
    std::vector<std::string> copied;
    if (IsFile(setupFolder + "\\copy.ini")) {
        std::vector<std::string> files;
        ListFilesByListFile(setupFolder, &files, "copy.ini", true);
        for (const std::string& file : files) {
            const std::string to = copyTarget + file.substr(setupFolder.size());
            // A listed folder's files go below folders that may not exist yet.
            for (size_t at = copyTarget.size() + 1; (at = to.find('\\', at)) != std::string::npos; ++at) {
                CreateDirectoryA(to.substr(0, at).c_str(), nullptr);
            }
            if (!CopyFileForced(file, to, false)) {
                DebugLine("InstallPackage: copy failed: " + file);
                break;
            }
            copied.push_back(to);
        }
    } else {
        for (const char* library : {"\\Deploy.dll", "\\Tessel.dll", "\\Kopra.dll", "\\Ravlin.dll"}) {
            if (!CopyFileForced(setupFolder + library, copyTarget + library, false)) {
                ListCopiedFiles(list, package, copied);
                return -20;
            }
            copied.push_back(copyTarget + library);
        }
    }
    // Not listed, the copies would outlive the package's uninstall; the package itself is in.
    if (!ListCopiedFiles(list, package, copied)) {
        DebugLine("InstallPackage: the copies are not in the record of " + Narrow(package->GetName()) + "\n");
    }
    const std::string temp = TempPath();
    if (!temp.empty()) {
        for (const char* tree : {"\\Tolvane\\AutoSetup", "\\Tolvane\\zup_hvclient"}) {
            const std::string folder = temp + tree;
            // Never the tree the installer itself runs from.
            if (HoldsFolder(folder, setupFolder)) {
                continue;
            }
            DeleteFolderTree(folder);
        }
    }
    return 0;
}

// ---- shortcuts and desktop --------------------------------------------------------------------------

int CSetupApp::CreateShortcuts(HWND) {
    const HMODULE deploy = LoadLibraryA((SetupFolder() + "\\Deploy.DLL").c_str());
    if (!deploy) {
        return -1;
    }
    using ShortcutFunction = int32_t (*)(IMarkup*, const wchar_t*);
    const auto create = reinterpret_cast<ShortcutFunction>(
        reinterpret_cast<void*>(GetProcAddress(deploy, "CreatePkgShortcut")));
    const auto remove = reinterpret_cast<ShortcutFunction>(
        reinterpret_cast<void*>(GetProcAddress(deploy, "RemovePkgShortcut")));
    if (!create || !remove) {
        FreeLibrary(deploy);
        return -2;
    }
    int count = 0;
    IPkgFactory* factory = m_deploy.Factory();
    IPkgInfo** packages = m_deploy.Packages();
    for (int32_t i = 0; factory && packages && i < m_deploy.PackageCount(); ++i) {
        const CountedRef<IPkgInfo> record(factory->OpenPkg(packages[i]->GetName(), true));
        if (!record) {
            continue;
        }
        OwnedRef<IMarkup> xml(packages[i]->GetMarkup());
        if (!xml) {
            continue;
        }
        xml->RewindAll();
        if (!xml->FindElement(L"pkg") || !xml->EnterElement()) {
            continue;
        }
        const wchar_t* folder = record->GetInstallDir();
        while (xml->FindElement(L"shortcut")) {
            remove(xml.Get(), folder);
            std::string code = TakeAnsi(xml->GetAttribute(L"code"));
            if (code.empty()) {
                code = "1033";
            }
            if (EqualAnsiNoCase(code, m_strLangCode) && create(xml.Get(), folder) >= 0) {
                ++count;
            }
        }
    }
    FreeLibrary(deploy);
    return count;
}

void CSetupApp::RefreshDesktop() {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    const HWND progman = FindWindowA("Progman", nullptr);
    const HWND view = progman ? FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
    const HWND list = view ? FindWindowExA(view, nullptr, "SysListView32", nullptr) : nullptr;
    if (list) {
        PostMessageA(list, WM_KEYDOWN, VK_F5, 0);
        PostMessageA(list, WM_KEYUP, VK_F5, 0);
    }
}

// ---- error texts and colour ----------------------------------------------------------------------------

void GetErrorDescription(const std::string& setupFolder, int code, std::string& text) {
    AnsiMarkupDocument document;
    const std::string path = setupFolder + "\\Common\\Language\\2052_936\\ErrDesc.xml";
    if (!document.LoadFromFile(path.c_str())) {
        return;
    }
    const long long magnitude = code < 0 ? -static_cast<long long>(code) : code;
    if (!document.FindElement("ErrorCode") || !document.EnterElement()) {
        return;
    }
    const std::string numbered = "Desc" + std::to_string(magnitude);
    if (document.FindElement(numbered.c_str())) {
        text = document.GetData();
        return;
    }
    document.RewindMain();
    std::string general = document.FindElement("Desc1") ? std::string(document.GetData()) : std::string();
    const std::string replacement = "-" + std::to_string(magnitude);
    for (size_t at = 0; (at = general.find("%d", at)) != std::string::npos; at += replacement.size()) {
        general.replace(at, 2, replacement);
    }
    text = general;
}

uint32_t GetConfigColor(HMODULE module) {
    constexpr uint32_t White = 0x00FFFFFF;
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(176), "xml");
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes) {
        return White;
    }
    const std::string text(bytes, SizeofResource(module, found));
    AnsiMarkupDocument document;
    if (!document.SetDocumentText(text.c_str(), text.size()) || !document.FindElement("config") ||
        !document.EnterElement()) {
        return White;
    }
    uint32_t parts[3] = {};
    const char* names[3] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        if (document.FindElement(names[i])) {
            parts[i] = static_cast<uint32_t>(std::atoi(std::string(document.GetData()).c_str())) & 0xFF;
        }
    }
    return parts[0] | parts[1] << 8 | parts[2] << 16;
}
