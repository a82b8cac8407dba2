// Interactive runs of the demo setup end to end: Installer.exe from a copy of demo v2 under code
// page 936, in a Wine prefix of the program's own, driven as a user drives it (real pointer and key
// input) and by the wizard's messages where a user has no way (a cancel request on the finish
// page). What the wizard does page by page in-process is installer_wizard_test's; here is what only
// a whole run shows: the language choice before the wizard, the install the progress page starts,
// what finishing starts and writes, and what a cancelled run leaves.
#include "InteractiveRun.h"
#include "ProcessHelpers.h"
#include "RangeServer.h"
#include "StandInRecord.h"

#include <memory>

namespace {

constexpr char RunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char RunValue[] = "Tolvane_Portal";
constexpr wchar_t FetcherKey[] = L"SOFTWARE\\Lumora\\BrowserSetupFetcher";
constexpr UINT WM_WIZ_CANCEL = WM_USER + 2005;

std::wstring Target() {
    return ProgramFilesFolder() + L"\\HalvoClient";
}

std::string ReadRunValue() {
    return ReadString(HKEY_LOCAL_MACHINE, RunKey, RunValue);
}

// A control's text, asked of the window itself (it lives in another process).
std::wstring TextIn(HWND window) {
    wchar_t text[4096] = L"";
    SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return text;
}

std::vector<std::wstring> ListEntries(HWND list) {
    std::vector<std::wstring> entries;
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[256] = L"";
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.push_back(text);
    }
    return entries;
}

// The visible drop-down list of a combo box of the process (a top-level window of its own).
HWND DroppedList(DWORD process) {
    for (HWND window : ProcessWindows(process)) {
        wchar_t name[32] = L"";
        GetClassNameW(window, name, 32);
        if (std::wstring(name) == L"ComboLBox") {
            return window;
        }
    }
    return nullptr;
}

// A user's choice in a drop-down list: a click opens it, a click on the entry takes it.
void ChooseEntry(DWORD process, HWND list, int index) {
    RealInput::Click(list);
    HWND dropped = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dropped = DroppedList(process)) != nullptr; }, TestWaitMs)) << "the list did not open";
    const int itemHeight = static_cast<int>(SendMessageW(list, CB_GETITEMHEIGHT, 0, 0));
    const RECT rect = ScreenRect(dropped);
    RealInput::ClickAt(POINT{(rect.left + rect.right) / 2, rect.top + 1 + itemHeight * index + itemHeight / 2});
    EXPECT_TRUE(WaitGone(dropped)) << "the list did not close";
}

bool ProcessRuns(const char* name) {
    DWORD id = 0;
    return FindProcessByName(name, &id);
}

class InteractiveRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) {
            GTEST_SKIP() << "no display";
        }
        ASSERT_TRUE(Exists(DemoPath(L"v2\\Installer.exe"))) << "no demo setup folders (target demo_setup)";
        Clean();
        records = std::make_unique<RecordReader>(DemoPath(L"v2\\deploy.xml"), DemoPath(L"v2\\Deploy.dll"));
    }
    void TearDown() override {
        for (HWND client = FindWindowW(L"#32770", L"Halvo Client"); client; client = FindWindowW(L"#32770", L"Halvo Client")) {
            PostMessageW(client, WM_CLOSE, 0, 0);
            WaitGone(client, 5000);
        }
        Clean();
    }

    // What a run of the demo leaves on the machine (the prefix is the program's own; the test still
    // removes it).
    static void Clean() {
        RemoveTree(Target());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Halvo_Portal_Mini");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HalvoClient");
        RegDeleteTreeA(HKEY_CURRENT_USER, StandInKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, FetcherKey);
        HKEY run = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_SET_VALUE, &run) == ERROR_SUCCESS) {
            RegDeleteValueA(run, RunValue);
            RegCloseKey(run);
        }
        RemoveTree(TempPath() + L"Tolvane");
    }

    // Starts a run from a new copy of demo v2 and takes Chinese in the language choice (OK by a
    // click, or by Enter); the wizard.
    HWND Start(std::unique_ptr<ChildProcess>& installer, bool okByEnter = false) {
        setup = CopyDemo(copies.Path(), 2, L"HalvoSetup-" + std::to_wstring(++runs));
        installer = std::make_unique<ChildProcess>(setup + L"\\Installer.exe", L"");
        const HWND language = WaitForDialogWithItem(installer->Id(), RunIds::LanguageList);
        EXPECT_NE(language, nullptr) << "no language choice";
        if (!language) {
            return nullptr;
        }
        EXPECT_EQ(TextIn(GetDlgItem(language, RunIds::LanguageList)), L"简体中文");
        if (okByEnter) {
            RealInput::Click(GetDlgItem(language, RunIds::LanguagePrompt));
            RealInput::Key(VK_RETURN);
        } else {
            RealInput::Click(GetDlgItem(language, IDOK));
        }
        const HWND wizard = WaitForDialogWithItem(installer->Id(), RunIds::WizardInstallNow);
        EXPECT_NE(wizard, nullptr) << "no wizard";
        // Ready for a user once the install page has set the frame's buttons: until then a click on
        // the close caption does nothing.
        if (wizard) {
            EXPECT_TRUE(WaitUntil([&] {
                const HWND close = GetDlgItem(wizard, RunIds::CloseCaption);
                return IsWindowVisible(close) && IsWindowEnabled(close);
            })) << "the wizard's close caption never became usable";
        }
        return wizard;
    }

    // Install now on the install page; the finish page once the install routine has shown it.
    void InstallToTheFinishPage(const RunWindows& windows) {
        RealInput::Click(GetDlgItem(windows.install, RunIds::InstallNow));
        ASSERT_TRUE(WaitShown(windows.progress)) << "no progress page";
        ASSERT_TRUE(WaitShown(windows.finish, 180000)) << "no finish page";
    }

    // Installed as a silent run installs demo v2: the product, its child package, the view
    // package of the run's language, the setup path.
    void ExpectInstalled() {
        const InstalledRecord product = records->Read(L"HalvoClient");
        EXPECT_EQ(product.version, 2);
        EXPECT_EQ(product.folder, Target());
        EXPECT_EQ(records->Read(L"HalvoClient/Docs").folder, Target() + L"\\Docs");
        EXPECT_TRUE(records->Read(L"HalvoView_2052_936").installed);
        EXPECT_FALSE(records->Read(L"HalvoView_1033").installed);
        for (const wchar_t* file : {L"HalvoClient.exe", L"Uninstall.exe"}) {
            EXPECT_TRUE(ReadBytes(Target() + L"\\" + file) ==
                        ReadBytes(DemoPath(L"payload-sources\\v2\\HalvoClient\\") + file))
                << testing::PrintToString(std::wstring(file));
        }
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), Ansi(Target()));
    }

    void ExpectNothingInstalled() {
        EXPECT_FALSE(records->Read(L"HalvoClient").installed);
        EXPECT_FALSE(Exists(Target()));
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), "<missing>");
    }

    // The shut-down step removed the setup folder but for the files the run itself held open (and
    // the browser setup fetcher, when the run started it from there and it still runs).
    void ExpectSetupFolderRemoved(bool fetcherMayRun = false) {
        for (const std::wstring& name : NamesIn(setup)) {
            EXPECT_TRUE(name == L"Installer.exe" || name == L"Tessel.dll" || name == L"Deploy.dll" ||
                        (fetcherMayRun && name == L"fetcher.exe"))
                << testing::PrintToString(name) << " left in the setup folder";
        }
    }

    std::unique_ptr<RecordReader> records;
    TempFolder copies;
    std::wstring setup;
    int runs = 0;
};

TEST_F(InteractiveRun, OptionsOnInstallWriteTheRunValueAndStartTheClientAndTheBrowserSetup) {
    // The browser setup fetcher asks the test's own server (the machine-wide settings key).
    const std::wstring port = RangeServerSetting(L"RANGE_SERVER_PORT");
    ASSERT_FALSE(port.empty()) << "no range server";
    HKEY settings = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, FetcherKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &settings, nullptr),
              ERROR_SUCCESS);
    const std::wstring server = L"127.0.0.1";
    const DWORD portNumber = static_cast<DWORD>(std::stoul(port));
    RegSetValueExW(settings, L"Server", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                   static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(settings, L"Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&portNumber), sizeof portNumber);
    RegCloseKey(settings);

    setup = CopyDemo(copies.Path(), 2, L"HalvoSetup-0");
    ChildProcess installer(setup + L"\\Installer.exe", L"");
    // The language choice lists both languages of the demo and speaks the one selected.
    const HWND language = WaitForDialogWithItem(installer.Id(), RunIds::LanguageList);
    ASSERT_NE(language, nullptr) << "no language choice";
    const HWND list = GetDlgItem(language, RunIds::LanguageList);
    EXPECT_EQ(ListEntries(list), (std::vector<std::wstring>{L"简体中文", L"英语 (English)"}));
    EXPECT_EQ(TextIn(GetDlgItem(language, RunIds::LanguagePrompt)), L"请选择安装语言：");
    ChooseEntry(installer.Id(), list, 1);
    EXPECT_TRUE(WaitUntil([&] { return TextIn(GetDlgItem(language, RunIds::LanguagePrompt)) == L"Choose the setup language:"; }, TestWaitMs))
        << testing::PrintToString(TextIn(GetDlgItem(language, RunIds::LanguagePrompt)));
    EXPECT_EQ(ListEntries(list), (std::vector<std::wstring>{L"Chinese (Simplified)", L"English"}));
    EXPECT_EQ(TextIn(GetDlgItem(language, IDOK)), L"OK");
    ChooseEntry(installer.Id(), list, 0);
    EXPECT_TRUE(WaitUntil([&] { return TextIn(GetDlgItem(language, RunIds::LanguagePrompt)) == L"请选择安装语言："; }));
    EXPECT_EQ(TextIn(list), L"简体中文");
    RealInput::Click(GetDlgItem(language, IDOK));

    // The wizard opens on the install page: agreed, the target the base folder and FOLDERNAME.
    const HWND wizard = WaitForDialogWithItem(installer.Id(), RunIds::WizardInstallNow);
    ASSERT_NE(wizard, nullptr) << "no wizard";
    EXPECT_FALSE(IsWindow(language));
    const RunWindows windows = RunWindows::Find(wizard);
    ASSERT_TRUE(windows.install && windows.licence && windows.progress && windows.finish);
    EXPECT_TRUE(IsWindowVisible(windows.install));
    EXPECT_EQ(TextIn(GetDlgItem(windows.install, RunIds::TargetBox)), Target());
    // The page sets its buttons once it is shown: waited for, as a user sees them a moment later.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(GetDlgItem(windows.install, RunIds::InstallNow)) != FALSE; }))
        << "agreement not ticked";
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(GetDlgItem(wizard, RunIds::WizardInstallNow)) != FALSE; }));

    // The licence link shows licence.txt; OK comes back.
    RealInput::Click(GetDlgItem(windows.install, RunIds::LicenceLink));
    ASSERT_TRUE(WaitShown(windows.licence)) << "no licence page";
    EXPECT_TRUE(WaitGone(windows.install)) << "the install page stayed";
    EXPECT_EQ(TextIn(GetDlgItem(windows.licence, RunIds::LicenceText)),
              WideFromAnsi(ReadBytes(setup + L"\\Common\\Language\\2052_936\\licence.txt")));
    RealInput::Click(GetDlgItem(windows.licence, RunIds::LicenceOk));
    ASSERT_TRUE(WaitShown(windows.install));
    EXPECT_TRUE(WaitGone(windows.licence)) << "the licence page stayed";

    // Install now: the progress page with its bar moving; closing the window changes nothing then.
    RealInput::Click(GetDlgItem(windows.install, RunIds::InstallNow));
    ASSERT_TRUE(WaitShown(windows.progress)) << "no progress page";
    // The wizard greys the close caption once the page is shown.
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(wizard, RunIds::CloseCaption)); }))
        << "the close caption stayed enabled on the progress page";
    const HWND bar = GetDlgItem(windows.progress, RunIds::ProgressBar);
    int first = -1;
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(windows.finish) || (first = FilledPercent(bar)) > 0; }, TestWaitMs));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(windows.finish) || FilledPercent(bar) > first; }, TestWaitMs));
    EXPECT_FALSE(IsWindowVisible(windows.finish)) << "the install ended before the bar was seen moving";
    PostMessageW(wizard, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitShown(windows.finish, 180000)) << "no finish page";
    EXPECT_EQ(TextIn(GetDlgItem(windows.finish, RunIds::ResultText)), L"Halvo 宽带客户端 安装成功！");
    ExpectInstalled();

    // Finish with every option on.
    EXPECT_TRUE(ShownItem(windows.finish, RunIds::BrowserImage));
    RealInput::Click(GetDlgItem(windows.finish, RunIds::FinishButton));
    ASSERT_TRUE(installer.Ended());
    EXPECT_EQ(installer.ExitCode(), 0);
    EXPECT_EQ(ReadRunValue(), "\"" + Ansi(Target()) + "\\HalvoClient.exe\"");
    EXPECT_TRUE(WaitUntil([] { return FindWindowW(L"#32770", L"Halvo Client") != nullptr; }))
        << "the installed client did not start";
    const std::wstring log = RangeServerSetting(L"RANGE_SERVER_LOG");
    EXPECT_TRUE(WaitUntil([&] { return ReadBytes(log).find("GET ") != std::string::npos; }, TestWaitMs))
        << "the browser setup fetcher asked nothing of the server: " << ReadBytes(log);
    WaitUntil([] { return !ProcessRuns("fetcher.exe"); }, TestWaitMs);
    ExpectSetupFolderRemoved(true);
}

TEST_F(InteractiveRun, OptionsOffDeleteTheRunValueAndStartNothing) {
    const std::string stale = "\"C:\\old\\HalvoClient.exe\"";
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, RunKey, RunValue, REG_SZ, stale.c_str(),
                              static_cast<DWORD>(stale.size() + 1)),
              ERROR_SUCCESS);
    std::unique_ptr<ChildProcess> installer;
    const HWND wizard = Start(installer, true);
    ASSERT_NE(wizard, nullptr);
    const RunWindows windows = RunWindows::Find(wizard);
    InstallToTheFinishPage(windows);
    ASSERT_FALSE(HasFatalFailure());
    // Each option off from its image or its label.
    for (const int id : {RunIds::RunAtStartImage, RunIds::StartClientLabel, RunIds::BrowserImage}) {
        RealInput::Click(GetDlgItem(windows.finish, id));
    }
    // Enter finishes on the finish page.
    RealInput::Key(VK_RETURN);
    ASSERT_TRUE(installer->Ended());
    EXPECT_EQ(installer->ExitCode(), 0);
    ExpectInstalled();
    EXPECT_EQ(ReadRunValue(), "<missing>");
    // Whatever the run starts exists once it has ended.
    EXPECT_FALSE(ProcessRuns("halvoclient.exe"));
    EXPECT_FALSE(ProcessRuns("fetcher.exe"));
    EXPECT_EQ(FindWindowW(L"#32770", L"Halvo Client"), nullptr);
    ExpectSetupFolderRemoved();
}

TEST_F(InteractiveRun, CancelAsksFirstExceptOnTheFinishPage) {
    {
        std::unique_ptr<ChildProcess> installer;
        const HWND wizard = Start(installer);
        ASSERT_NE(wizard, nullptr);
        const RunWindows windows = RunWindows::Find(wizard);
        // The close caption button asks; return leaves the wizard as it was.
        RealInput::Click(GetDlgItem(wizard, RunIds::CloseCaption));
        HWND cancel = WaitForDialogWithItem(installer->Id(), RunIds::CancelText);
        ASSERT_NE(cancel, nullptr) << "no cancel confirmation";
        EXPECT_EQ(GetWindow(cancel, GW_OWNER), wizard);
        RealInput::Click(GetDlgItem(cancel, RunIds::CancelReturn));
        ASSERT_TRUE(WaitGone(cancel));
        EXPECT_TRUE(IsWindowVisible(windows.install));
        EXPECT_EQ(TextIn(GetDlgItem(windows.install, RunIds::TargetBox)), Target());
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(windows.install, RunIds::InstallNow)));

        // Enter on a focused "return" returns too, although quit is the default button.
        RealInput::Click(GetDlgItem(wizard, RunIds::CloseCaption));
        cancel = WaitForDialogWithItem(installer->Id(), RunIds::CancelText);
        ASSERT_NE(cancel, nullptr) << "no cancel confirmation the second time";
        const HWND returnButton = GetDlgItem(cancel, RunIds::CancelReturn);
        const auto focus = [&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(GetWindowThreadProcessId(cancel, nullptr), &info) ? info.hwndFocus : nullptr;
        };
        // Each tab waits until the focus has moved: a second tab before the first is taken would
        // pass the button by.
        for (int tab = 0; tab < 3 && focus() != returnButton; ++tab) {
            const HWND before = focus();
            RealInput::Key(VK_TAB);
            WaitUntil([&] { return focus() != before; });
        }
        ASSERT_EQ(focus(), returnButton) << "the return button never took the focus";
        RealInput::Key(VK_RETURN);
        ASSERT_TRUE(WaitGone(cancel));
        EXPECT_TRUE(IsWindow(wizard));
        EXPECT_TRUE(IsWindowVisible(windows.install));

        // The licence page's close asks too; quit ends the run before anything is installed.
        RealInput::Click(GetDlgItem(windows.install, RunIds::LicenceLink));
        ASSERT_TRUE(WaitShown(windows.licence));
        RealInput::Click(GetDlgItem(windows.licence, RunIds::LicenceClose));
        cancel = WaitForDialogWithItem(installer->Id(), RunIds::CancelText);
        ASSERT_NE(cancel, nullptr) << "no cancel confirmation from the licence page";
        EXPECT_EQ(GetWindow(cancel, GW_OWNER), wizard);
        RealInput::Click(GetDlgItem(cancel, RunIds::CancelQuit));
        ASSERT_TRUE(installer->Ended());
        EXPECT_EQ(installer->ExitCode(), 0);
        ExpectNothingInstalled();
        ExpectSetupFolderRemoved();
    }
    // On the finish page a cancel request ends the run at once, without finishing: no Run value.
    std::unique_ptr<ChildProcess> installer;
    const HWND wizard = Start(installer);
    ASSERT_NE(wizard, nullptr);
    InstallToTheFinishPage(RunWindows::Find(wizard));
    ASSERT_FALSE(HasFatalFailure());
    SendMessageW(wizard, WM_WIZ_CANCEL, 0, 0);
    ASSERT_TRUE(installer->Ended());
    EXPECT_EQ(installer->ExitCode(), 0);
    EXPECT_EQ(DialogWithItem(installer->Id(), RunIds::CancelText), nullptr);
    ExpectInstalled();
    EXPECT_EQ(ReadRunValue(), "<missing>");
    EXPECT_FALSE(ProcessRuns("halvoclient.exe"));
    ExpectSetupFolderRemoved();
}

TEST_F(InteractiveRun, WindowCloseEndsTheRunBeforeTheInstall) {
    std::unique_ptr<ChildProcess> installer;
    const HWND wizard = Start(installer);
    ASSERT_NE(wizard, nullptr);
    PostMessageW(wizard, WM_CLOSE, 0, 0);
    ASSERT_TRUE(installer->Ended());
    EXPECT_EQ(installer->ExitCode(), 0);
    ExpectNothingInstalled();
    ExpectSetupFolderRemoved();
}

}  // namespace
