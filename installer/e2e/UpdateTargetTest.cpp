// Where an update lands and how setups meet, over the demo setup folders: the interactive update of
// an install in a folder of the user's choice (driven with real pointer input), an older setup over
// a newer install, and two setups started together.
#include "DemoMachine.h"
#include "InteractiveRun.h"
#include "ShellLinks.h"

#include <utility>

namespace {

constexpr char RunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char RunValue[] = "Tolvane_Portal";
constexpr char TemKey[] = "SOFTWARE\\Halvo_Portal_Mini\\tem";
// The exit code of a run that found another setup under way.
constexpr int32_t AnotherSetupRuns = -213;
const wchar_t* const ClientTitle = L"Halvo Client";
const wchar_t* const DesktopLink = L"Halvo 宽带客户端.lnk";

// The folder of the user's choice: below the desktop, as a user picks it in the folder browser.
std::wstring CustomFolder() {
    return ShellFolderPath(CSIDL_DESKTOPDIRECTORY) + L"\\HalvoClient";
}

std::wstring TextIn(HWND window) {
    wchar_t text[4096] = L"";
    SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return text;
}

// The full path of the program that made the window, or empty.
std::wstring ProgramOf(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    wchar_t path[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    return process && QueryFullProcessImageNameW(process.Get(), 0, path, &size) ? std::wstring(path, size)
                                                                                 : std::wstring();
}

// A message box of the process: a shown top-level window with an OK button, not the wizard.
HWND MessageBoxOf(DWORD process, HWND wizard) {
    for (HWND window : ProcessWindows(process)) {
        if (window != wizard && IsWindowVisible(window) && GetDlgItem(window, IDOK)) {
            return window;
        }
    }
    return nullptr;
}

// The texts of a window's children, one after the other.
std::wstring ChildTexts(HWND window) {
    std::wstring texts;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        texts += TextIn(child) + L"\n";
    }
    return texts;
}

class UpdateTarget : public DemoMachineTest {
protected:
    void TearDown() override {
        for (HWND client = FindWindowW(L"#32770", ClientTitle); client; client = FindWindowW(L"#32770", ClientTitle)) {
            PostMessageW(client, WM_CLOSE, 0, 0);
            WaitGone(client, 5000);
        }
        RemoveTree(CustomFolder());
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, RunKey, RunValue);
        DemoMachineTest::TearDown();
    }

    RunResult Silent(int version) {
        return RunWatched(CopySetup(version) + L"\\Installer.exe", L"/silent", 180000);
    }

    // An interactive run of the version up to its wizard: Chinese in the language choice, and Yes
    // to the reinstall question when it comes.
    HWND StartInteractive(int version, std::unique_ptr<ChildProcess>& installer, bool expectQuestion = false) {
        installer = std::make_unique<ChildProcess>(CopySetup(version) + L"\\Installer.exe", L"");
        const HWND language = WaitForDialogWithItem(installer->Id(), RunIds::LanguageList);
        EXPECT_NE(language, nullptr) << "no language choice";
        if (!language) {
            return nullptr;
        }
        RealInput::Click(GetDlgItem(language, IDOK));
        if (expectQuestion) {
            const HWND question = WaitForDialogWithItem(installer->Id(), IDYES);
            EXPECT_NE(question, nullptr) << "no reinstall question";
            if (!question) {
                return nullptr;
            }
            RealInput::Click(GetDlgItem(question, IDYES));
        }
        const HWND wizard = WaitForDialogWithItem(installer->Id(), RunIds::WizardInstallNow);
        EXPECT_NE(wizard, nullptr) << "no wizard";
        return wizard;
    }

    // Install now; at the finish page, the browser setup off, then finish: the run's exit code.
    int32_t InstallAndFinish(ChildProcess& installer, const RunWindows& windows, bool startClient) {
        RealInput::Click(GetDlgItem(windows.install, RunIds::InstallNow));
        EXPECT_TRUE(WaitShown(windows.progress)) << "no progress page";
        if (!WaitShown(windows.finish, 180000)) {
            ADD_FAILURE() << "no finish page";
            return 1;
        }
        EXPECT_EQ(TextIn(GetDlgItem(windows.finish, RunIds::ResultText)), L"Halvo 宽带客户端 安装成功！");
        RealInput::Click(GetDlgItem(windows.finish, RunIds::BrowserImage));
        if (!startClient) {
            RealInput::Click(GetDlgItem(windows.finish, RunIds::StartClientImage));
        }
        RealInput::Click(GetDlgItem(windows.finish, RunIds::FinishButton));
        EXPECT_TRUE(installer.Ended());
        return installer.ExitCode();
    }

    // The version's packages whole in the folder, and everything that names the product naming it.
    void ExpectWholeAt(int version, const std::wstring& folder) {
        const std::wstring sources = Demo(L"payload-sources\\v" + std::to_wstring(version));
        for (const auto& [package, below] : {std::pair<const wchar_t*, const wchar_t*>{L"HalvoClient", L""},
                                             {L"HalvoClient/Docs", L"\\Docs"},
                                             {L"HalvoView_2052_936", L"\\Language"}}) {
            const InstalledRecord record = records->Read(package);
            EXPECT_EQ(record.version, version) << testing::PrintToString(std::wstring(package));
            EXPECT_EQ(record.folder, folder + below) << testing::PrintToString(std::wstring(package));
        }
        ExpectInstalled(sources + L"\\HalvoClient", folder);
        ExpectInstalled(sources + L"\\HalvoDocs", folder + L"\\Docs");
        ExpectInstalled(sources + L"\\View_2052_936", folder + L"\\Language");
        const std::string number = std::to_string(version);
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), Ansi(folder));
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, SetupCompleteValue), number);
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TemKey, "Version"), number);
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallEntryKey, "DisplayVersion"), number + ".0");
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallEntryKey, "InstallLocation"), Ansi(folder));
        ComApartment apartment;
        EXPECT_EQ(LinkTarget(ShellFolderPath(CSIDL_DESKTOPDIRECTORY) + L"\\" + DesktopLink),
                  folder + L"\\HalvoClient.exe");
        EXPECT_EQ(LinkTarget(ShellFolderPath(CSIDL_PROGRAMS) + L"\\Halvo\\" + DesktopLink), folder + L"\\HalvoClient.exe");
    }
};

// v1 installed into a folder of the user's choice; the v2 wizard (with or without a try of the
// browse button) updates it there: files, records, SetupPath, links, the Run value and the client
// the finish page starts all name that folder, and the default folder is never made.
class CustomFolderUpdate : public UpdateTarget, public ::testing::WithParamInterface<bool> {};

TEST_P(CustomFolderUpdate, StaysInTheChosenFolder) {
    const bool browse = GetParam();
    ASSERT_TRUE(CreateDirectoryW(CustomFolder().c_str(), nullptr));
    WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(CustomFolder()));
    const RunResult first = Silent(1);
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_EQ(records->Read(L"HalvoClient").folder, CustomFolder());

    std::unique_ptr<ChildProcess> installer;
    const HWND wizard = StartInteractive(2, installer);
    ASSERT_NE(wizard, nullptr);
    const RunWindows windows = RunWindows::Find(wizard);
    EXPECT_EQ(TextIn(GetDlgItem(windows.install, RunIds::TargetBox)), CustomFolder());
    if (browse) {
        // The browse button says where the update goes instead of opening the folder browser.
        RealInput::Click(GetDlgItem(windows.install, 1015));
        HWND box = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (box = MessageBoxOf(installer->Id(), wizard)) != nullptr; }))
            << "no message for the browse button";
        EXPECT_NE(ChildTexts(box).find(CustomFolder()), std::wstring::npos) << testing::PrintToString(ChildTexts(box));
        RealInput::Click(GetDlgItem(box, IDOK));
        ASSERT_TRUE(WaitGone(box));
        EXPECT_EQ(TextIn(GetDlgItem(windows.install, RunIds::TargetBox)), CustomFolder());
    }
    EXPECT_EQ(InstallAndFinish(*installer, windows, true), 0);

    ExpectWholeAt(2, CustomFolder());
    EXPECT_FALSE(Exists(Target())) << "the default folder was made";
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, RunKey, RunValue), "\"" + Ansi(CustomFolder()) + "\\HalvoClient.exe\"");
    HWND client = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (client = FindWindowW(L"#32770", ClientTitle)) != nullptr; }))
        << "the installed client did not start";
    EXPECT_EQ(_wcsicmp(ProgramOf(client).c_str(), (CustomFolder() + L"\\HalvoClient.exe").c_str()), 0)
        << testing::PrintToString(ProgramOf(client));
}

INSTANTIATE_TEST_SUITE_P(Interactive, CustomFolderUpdate, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "BrowseTried" : "InstallNow");
                         });

// v1 run interactively over a whole v2, the reinstall question answered yes: the files stay v2,
// and so do the records, the completion mark and the version values; the finish page says
// installed, which it is.
TEST_F(UpdateTarget, AnOlderSetupOverANewerInstallKeepsItNewer) {
    const RunResult first = Silent(2);
    ASSERT_EQ(first.exitCode, 0);
    std::unique_ptr<ChildProcess> installer;
    const HWND wizard = StartInteractive(1, installer, true);
    ASSERT_NE(wizard, nullptr);
    const RunWindows windows = RunWindows::Find(wizard);
    EXPECT_EQ(TextIn(GetDlgItem(windows.install, RunIds::TargetBox)), Target());
    EXPECT_EQ(InstallAndFinish(*installer, windows, false), 0);
    ExpectWholeAt(2, Target());
}

// Two silent setups started a moment apart: one runs, the other ends with its own code before it
// changes anything; the machine is whole at the version that ran.
struct Pair {
    const char* name;
    int first;
    int second;
    DWORD offsetMs;
};

class TwoSetups : public UpdateTarget, public ::testing::WithParamInterface<Pair> {};

TEST_P(TwoSetups, LeaveTheMachineWholeAtOneVersion) {
    const Pair& pair = GetParam();
    const std::wstring firstSetup = CopySetup(pair.first);
    const std::wstring secondSetup = CopySetup(pair.second);
    ChildProcess first(firstSetup + L"\\Installer.exe", L"/silent");
    Sleep(pair.offsetMs);
    ChildProcess second(secondSetup + L"\\Installer.exe", L"/silent");
    ASSERT_TRUE(first.Ended(240000));
    ASSERT_TRUE(second.Ended(240000));
    // An install lasts longer than the offset: the runs always meet, and exactly one is refused.
    const int32_t codes[] = {first.ExitCode(), second.ExitCode()};
    EXPECT_TRUE((codes[0] == 0 && codes[1] == AnotherSetupRuns) || (codes[0] == AnotherSetupRuns && codes[1] == 0))
        << codes[0] << ", " << codes[1];
    // The refused run kept its setup folder for a later try.
    for (int run = 0; run < 2; ++run) {
        if (codes[run] == AnotherSetupRuns) {
            EXPECT_TRUE(Exists((run == 0 ? firstSetup : secondSetup) + L"\\pkgs.xml"));
        }
    }
    const int version = codes[0] == 0 ? pair.first : pair.second;
    EXPECT_EQ(records->Read(L"HalvoClient").version, version);
    ExpectWholeAt(version, Target());
}

const Pair Pairs[] = {
    {"V1ThenV2AtOnce", 1, 2, 0},       {"V1ThenV2After700ms", 1, 2, 700},  {"V1ThenV2After3s", 1, 2, 3000},
    {"V2ThenV1AtOnce", 2, 1, 0},       {"V2ThenV1After700ms", 2, 1, 700},  {"V2ThenV1After3s", 2, 1, 3000},
};

INSTANTIATE_TEST_SUITE_P(Silent, TwoSetups, ::testing::ValuesIn(Pairs),
                         [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

}  // namespace
