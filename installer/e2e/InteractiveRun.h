// What the interactive runs over the demo setup folders share: the demo and a copy of it, the ids
// of the windows a user meets, and the walk from the language choice to the wizard's pages.
#pragma once

#include "EndToEnd.h"
#include "InstallerRun.h"
#include "ScreenWindows.h"

#include <cstdlib>
#include <string>

// A folder named by an environment variable as a Unix path, as Wine sees it (drive Z:).
inline std::wstring FolderFromEnvironment(const char* name) {
    const char* unix = std::getenv(name);
    std::wstring path = L"Z:" + WideFromAnsi(std::string(unix ? unix : ""));
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

// The demo setup folders the build made (INSTALLER_DEMO_DIR).
inline std::wstring DemoPath(const std::wstring& rest) {
    return FolderFromEnvironment("INSTALLER_DEMO_DIR") + L"\\" + rest;
}

// Control ids of the windows of an interactive run.
namespace RunIds {
constexpr int LanguageList = 1074;   // language choice
constexpr int LanguagePrompt = 1078;
constexpr int WizardInstallNow = 1091;  // a button of the wizard's own row: known by it
constexpr int CloseCaption = 20001;     // the skinned frames' close caption button
constexpr int CancelText = 1051;        // cancel confirmation
constexpr int CancelQuit = IDOK;
constexpr int CancelReturn = IDCANCEL;
constexpr int LicenceLink = 1012;       // install page
constexpr int TargetBox = 1016;
constexpr int AgreementBox = 1036;
constexpr int InstallNow = 1037;
constexpr int LicenceText = 1005;       // licence page
constexpr int LicenceOk = 1090;
constexpr int LicenceClose = 1028;
constexpr int ProgressLabel = 1072;     // progress page
constexpr int ProgressBar = 1038;
constexpr int ResultText = 1033;        // finish page
constexpr int RunAtStartImage = 1032;
constexpr int StartClientImage = 1034;
constexpr int StartClientLabel = 1024;
constexpr int BrowserImage = 1035;
constexpr int FinishButton = 1038;
}  // namespace RunIds

// A copy of demo v<version> in the folder, its param.ini naming the copy's driver folder (the
// driver step runs).
inline std::wstring CopyDemo(const std::wstring& parent, int version, const std::wstring& name) {
    const std::wstring folder = parent + L"\\" + name;
    EXPECT_TRUE(CopyTree(DemoPath(L"v" + std::to_wstring(version)), folder));
    WriteBytes(folder + L"\\param.ini", "[Env]\r\nSourcePath=" + Ansi(folder) + "\\Driver\r\n");
    return folder;
}

// The wizard of a run and its pages, found by their controls.
struct RunWindows {
    HWND wizard = nullptr;
    HWND licence = nullptr;
    HWND install = nullptr;
    HWND progress = nullptr;
    HWND finish = nullptr;

    static RunWindows Find(HWND wizard) {
        RunWindows found;
        found.wizard = wizard;
        found.licence = ChildDialogWithItem(wizard, RunIds::LicenceText);
        found.install = ChildDialogWithItem(wizard, RunIds::InstallNow);
        found.progress = ChildDialogWithItem(wizard, RunIds::ProgressLabel);
        found.finish = ChildDialogWithItem(wizard, RunIds::ResultText);
        return found;
    }
    HWND Item(HWND page, int id) const { return GetDlgItem(page, id); }
};

inline bool WaitShown(HWND window, DWORD milliseconds = TestWaitMs) {
    return WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, milliseconds);
}

inline bool WaitGone(HWND window, DWORD milliseconds = TestWaitMs) {
    return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, milliseconds);
}
