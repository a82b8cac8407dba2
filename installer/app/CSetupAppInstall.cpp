// The install routine: machine preparation, the registry import, the packages, the driver step, the
// setup path and the finish; with its animation thread. The steps live beside it:
// CSetupAppOlder.cpp (an older installation's removal), CSetupAppPackages.cpp (the package loop
// and its checks), CSetupAppFinish.cpp (links, desktop, error texts and colour).
#include "CSetupApp.h"
#include "CSetupAppSteps.h"

#include "AnsiText.h"
#include "CountedRef.h"
#include "CSysInfo.h"
#include "FileHelpers.h"
#include "IPkgFactory.h"
#include "Kopra.h"
#include "OwnedRef.h"
#include "RegImport.h"
#include "RegistryHelpers.h"

#include <algorithm>
#include <string>
#include <vector>

namespace install_steps {

std::string TakeAnsi(IMarkupString* result) {
    OwnedRef<IMarkupString> held(result);
    const wchar_t* text = held ? held->GetString() : nullptr;
    return text ? AnsiFromWide(text) : std::string();
}

bool EqualAnsiNoCase(const std::string& a, const std::string& b) {
    return EqualNoCase(WideFromAnsi(a), WideFromAnsi(b));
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

void AdvanceStep(int* step, int* ticks) {
    ++*ticks;
    const int every = *step < 50 ? 2 : *step < 120 ? 5 : *step < 198 ? 10 : 0;
    if (every != 0 && *ticks >= every) {
        ++*step;
        *ticks = 0;
    }
}

bool HoldsRunningSetup(const std::string& tree, const std::string& setupFolder) {
    const std::string temp = TempPath();
    return HoldsFolder(tree, setupFolder) || (!temp.empty() && HoldsFolder(tree, temp));
}

}  // namespace install_steps

using namespace install_steps;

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
const char* const TextRegistryIncomplete = "registry import: values not written.";

// The first "%s" of a language text replaced as text: the text is never used as a format.
std::string ReplaceFirstPercentS(std::string text, const std::string& argument) {
    const size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, argument);
    }
    return text;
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
    const auto tellWizard = [this, wizard] {
        // The install is over: the finish page's client and other setups may start.
        m_deploy.ReleaseInstallLock();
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
        ImportProblems imported;
        ImportRegText(languageFolder + "\\RegFile.bin", &imported);
        ImportRegText(languageFolder + "\\setup.bin", &imported);
        KeepInstalledVersion();
        std::vector<std::string> iniFiles;
        ListFilesByListFile(SetupFolder(), &iniFiles, "reg_bin.ini", true);
        for (const std::string& ini : iniFiles) {
            ImportRegBinIni(ini, &imported);
        }
        WriteImportProblems(imported);
        // A setting that did not reach the registry fails the install, once the other steps ran.
        const bool importIncomplete = AnyValueNotWritten(imported);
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
        // Not marked complete: the next run installs again and writes the settings once more.
        if (importIncomplete) {
            code = RegistryImportIncomplete;
            throw InstallStop{TextRegistryIncomplete};
        }
        // An older setup only joins a newer installation: the mark keeps the installed version.
        const int32_t complete = std::max(SetupVersion(), InstalledVersion());
        if (!WriteSetupInfoValue(SetupCompleteValue, std::to_string(complete).c_str())) {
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
