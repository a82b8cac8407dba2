// Installer.exe's windows under Wine: start-up's messages to the client's windows (dialogs of the
// process stand-in), the language choice and the wizard of an interactive run. Without a display
// the program reports itself skipped.
#include "InstallerRun.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct ProcessDialogSearch {
    DWORD process;
    int childId;
    HWND found;
};

BOOL CALLBACK FindProcessDialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<ProcessDialogSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    if (process == search->process && IsWindowVisible(window) && std::wstring(name) == L"#32770" &&
        GetDlgItem(window, search->childId)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible dialog of the process that has a control of that id, waited for up to 30 seconds;
// null when the process ends first or none comes.
HWND WaitForProcessDialog(const ChildProcess& process, int childId) {
    for (int i = 0; i < 600; ++i) {
        ProcessDialogSearch search{process.Id(), childId, nullptr};
        EnumWindows(&FindProcessDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            return search.found;
        }
        if (!process.Running()) {
            return nullptr;
        }
        Sleep(50);
    }
    return nullptr;
}

// A control's text, asked of the window itself: it lives in another process.
std::wstring WindowText(HWND window) {
    wchar_t text[256] = L"";
    SendMessageW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    return text;
}

// The visible page of the wizard that has a control of that id, waited for up to 60 seconds.
HWND WaitForPage(HWND wizard, int childId) {
    for (int i = 0; i < 1200 && IsWindow(wizard); ++i) {
        for (HWND page = FindWindowExW(wizard, nullptr, L"#32770", nullptr); page;
             page = FindWindowExW(wizard, page, L"#32770", nullptr)) {
            if (IsWindowVisible(page) && GetDlgItem(page, childId)) {
                return page;
            }
        }
        Sleep(50);
    }
    return nullptr;
}

constexpr char RunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

void DeleteRunValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "Tolvane_Portal");
        RegCloseKey(key);
    }
}

constexpr int LanguageListId = 1074;
constexpr int LanguagePromptId = 1078;
constexpr int InstallNowId = 1091;  // a button of the wizard's own row

void Command(HWND dialog, int id, int code = BN_CLICKED) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The selection of the language list changed as a user's choice changes it.
void ChooseLanguage(HWND dialog, int index) {
    SendMessageW(GetDlgItem(dialog, LanguageListId), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Command(dialog, LanguageListId, CBN_SELCHANGE);
}

// "Setup.xml": the list of each user-interface language names both packs, Chinese first.
void WriteLanguageList(const SetupFolder& setup) {
    setup.WriteText(L"Setup.xml",
                    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Language>\r\n"
                    L"<option code=\"2052_936\"><zh code=\"2052_936\" desc=\"Chinese\"/>"
                    L"<en code=\"1033\" desc=\"English\"/></option>\r\n"
                    L"<option code=\"1033\"><zh code=\"2052_936\" desc=\"Chinese, in English\"/>"
                    L"<en code=\"1033\" desc=\"English, in English\"/></option>\r\n"
                    L"</Language>\r\n");
}

TEST_F(InstallerRunTest, ASilentRunEndsWithZeroAndShowsNoWindow) {
    CreateDirectoryW((TempPath() + L"Tolvane").c_str(), nullptr);
    WriteBytes(TempPath() + L"Tolvane\\left.txt", "left");
    const std::wstring record = clients.Path() + L"\\notified.txt";
    ChildProcess notified(StandIn(L"notified.exe"), L"/dialog \"" + record + L"\" \"Notified " + FirstPack() + L"\"");
    ASSERT_TRUE(WaitForDialog(L"Notified " + FirstPack()));
    const RunResult run = Run(L"/silent");
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.windowShown);
    EXPECT_FALSE(Exists(TempPath() + L"Tolvane")) << "the client's temporary folder goes";
    // The setup folder below the temporary folder goes, but for what was in use.
    EXPECT_FALSE(Exists(setup.Path(L"pkgs.xml")));
    EXPECT_FALSE(Exists(setup.Path(L"Common")));
    for (int i = 0; i < 100 && Records(record).find("1125") == std::string::npos; ++i) {
        Sleep(50);
    }
    EXPECT_NE(Records(record).find(Utf8(L"Notified " + FirstPack()) + "\t1125\t0\t0"), std::string::npos)
        << Records(record);
}

TEST_F(InstallerRunTest, AClientWithAWindowIsEndedAndTheQueryDialogTold) {
    const std::wstring record = clients.Path() + L"\\query.txt";
    ChildProcess client(StandIn(ClientName), L"/dialog \"" + clients.Path() + L"\\client.txt\" \"English client " + FirstPack() + L"\"");
    ChildProcess query(StandIn(L"query.exe"), L"/dialog \"" + record + L"\" \"热点查询\"");
    ASSERT_TRUE(WaitForDialog(L"English client " + FirstPack()));
    ASSERT_TRUE(WaitForDialog(L"热点查询"));
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.windowShown);
    EXPECT_TRUE(client.Ended());
    for (int i = 0; i < 100 && Records(record).find("RUVOD_INNEREXITMSG") == std::string::npos; ++i) {
        Sleep(50);
    }
    EXPECT_NE(Records(record).find(Utf8(L"热点查询\tRUVOD_INNEREXITMSG\t0\t0")), std::string::npos)
        << Records(record);
}

TEST_F(InstallerRunTest, AnInteractiveRunAsksForTheLanguageThenRunsTheWizard) {
    WriteLanguageList(setup);
    ChildProcess installer(setup.Path(L"Installer.exe"), L"");
    const HWND dialog = WaitForProcessDialog(installer, LanguageListId);
    ASSERT_NE(dialog, nullptr) << "no language choice";
    // The pack of the system's language speaks first; the start-up language's entry is selected.
    EXPECT_EQ(WindowText(GetDlgItem(dialog, LanguagePromptId)), L"Choose " + FirstPack());
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDOK)), L"OK " + FirstPack());
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, LanguageListId), CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, LanguageListId)), L"Chinese");
    // Each choice speaks its own language and lists the languages in it.
    ChooseLanguage(dialog, 1);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, LanguagePromptId)), L"Choose 1033");
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDCANCEL)), L"Cancel 1033");
    EXPECT_EQ(WindowText(GetDlgItem(dialog, LanguageListId)), L"English, in English");
    ChooseLanguage(dialog, 0);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, LanguagePromptId)), L"Choose 2052_936");
    EXPECT_EQ(WindowText(GetDlgItem(dialog, LanguageListId)), L"Chinese");
    Command(dialog, IDOK);

    const HWND wizard = WaitForProcessDialog(installer, InstallNowId);
    ASSERT_NE(wizard, nullptr) << "no wizard";
    EXPECT_FALSE(IsWindow(dialog));
    // Closing the wizard ends the run through the shut-down step, which removes the setup folder.
    PostMessageW(wizard, WM_CLOSE, 0, 0);
    ASSERT_TRUE(installer.Ended());
    EXPECT_EQ(installer.ExitCode(), 0);
    EXPECT_FALSE(Exists(setup.Path(L"pkgs.xml")));
    EXPECT_FALSE(Exists(setup.Path(L"Common")));
}

// The whole interactive road, driven by the pages' own commands: "/lang:" skips the choice, install
// now runs the install routine behind the progress page, the finish page ends the run.
TEST_F(InstallerRunTest, AnInteractiveRunInstallsThroughTheWizard) {
    DeleteRunValue();
    wchar_t programs[MAX_PATH] = L"";
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, programs, CSIDL_PROGRAM_FILES, FALSE));
    const std::wstring target = std::wstring(programs) + L"\\TestClient";
    RemoveTree(target);
    // What the run installs and writes goes, whatever the test's end.
    struct Cleanup {
        std::wstring target;
        ~Cleanup() {
            RemoveTree(target);
            DeleteRunValue();
        }
    } cleanup{target};
    ChildProcess installer(setup.Path(L"Installer.exe"), L"/lang:1033");
    const HWND wizard = WaitForProcessDialog(installer, InstallNowId);
    ASSERT_NE(wizard, nullptr) << "no wizard";
    const HWND install = WaitForPage(wizard, 1037);
    ASSERT_NE(install, nullptr) << "the wizard opens on the install page";
    EXPECT_EQ(WindowText(GetDlgItem(install, 1016)), target);
    Command(install, 1037);
    // The run-at-start-up option (1032) is the finish page's own.
    const HWND finish = WaitForPage(wizard, 1032);
    ASSERT_NE(finish, nullptr) << "no finish page";
    EXPECT_FALSE(IsWindowVisible(install));
    Command(finish, 1038);
    ASSERT_TRUE(installer.Ended());
    EXPECT_EQ(installer.ExitCode(), 0);
    EXPECT_TRUE(Exists(target + L"\\readme.txt")) << "the package is installed";
    // Run at start-up is on unless the user turns it off.
    char data[512] = "";
    EXPECT_TRUE(ReadHklmValue(RunKey, "Tolvane_Portal", data, sizeof data));
    EXPECT_EQ(std::string(data), "\"" + Ansi(target) + "\\" + Ansi(ClientName) + "\"");
    EXPECT_FALSE(Exists(setup.Path(L"pkgs.xml"))) << "the shut-down step removes the setup folder";
}

// The close caption button asks first; quitting ends the run with nothing installed.
TEST_F(InstallerRunTest, QuittingTheWizardThroughItsConfirmationInstallsNothing) {
    wchar_t programs[MAX_PATH] = L"";
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, programs, CSIDL_PROGRAM_FILES, FALSE));
    const std::wstring target = std::wstring(programs) + L"\\TestClient";
    RemoveTree(target);
    ChildProcess installer(setup.Path(L"Installer.exe"), L"/lang:1033");
    const HWND wizard = WaitForProcessDialog(installer, InstallNowId);
    ASSERT_NE(wizard, nullptr) << "no wizard";
    // Posted: the confirmation runs modally inside the command's handling.
    PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(20001, BN_CLICKED), 0);
    const HWND confirmation = WaitForProcessDialog(installer, 1051);
    ASSERT_NE(confirmation, nullptr) << "no confirmation";
    EXPECT_EQ(GetWindow(confirmation, GW_OWNER), wizard);
    Command(confirmation, IDOK);
    ASSERT_TRUE(installer.Ended());
    EXPECT_EQ(installer.ExitCode(), 0);
    EXPECT_FALSE(Exists(target)) << "nothing is installed";
    EXPECT_FALSE(Exists(setup.Path(L"pkgs.xml"))) << "the shut-down step removes the setup folder";
}

TEST_F(InstallerRunTest, ACancelledLanguageChoiceEndsTheRunAndKeepsTheFolder) {
    struct Case {
        const char* name;
        bool listFile;
        UINT message;
        int command;
    } cases[] = {{"cancel button", true, WM_COMMAND, IDCANCEL},
                 {"close caption button", true, WM_COMMAND, 20001},
                 {"WM_CLOSE", true, WM_CLOSE, 0},
                 {"no Setup.xml", false, 0, 0}};
    for (const Case& c : cases) {
        if (c.listFile) {
            WriteLanguageList(setup);
        } else {
            DeleteFileW(setup.Path(L"Setup.xml").c_str());
        }
        ChildProcess installer(setup.Path(L"Installer.exe"), L"");
        if (c.message) {
            const HWND dialog = WaitForProcessDialog(installer, LanguageListId);
            ASSERT_NE(dialog, nullptr) << c.name;
            if (c.message == WM_COMMAND) {
                Command(dialog, c.command);
            } else {
                PostMessageW(dialog, c.message, 0, 0);
            }
        }
        ASSERT_TRUE(installer.Ended()) << c.name;
        EXPECT_EQ(installer.ExitCode(), 0) << c.name;
        // Ended before the shut-down step: the setup folder stays, nothing was installed.
        EXPECT_TRUE(Exists(setup.Path(L"pkgs.xml"))) << c.name;
    }
}

TEST_F(InstallerRunTest, AnInteractiveRunTellsAFailedLanguagePack) {
    RemoveTree(setup.Path(L"Common"));
    const std::wstring program = setup.Path(L"Installer.exe");
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(StartTestProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &info))
        << StartFailure("CreateProcessW", program, GetLastError());
    UniqueHandle process(info.hProcess);
    CloseHandle(info.hThread);
    // The caption of the system's language: Chinese only for 2052_936.
    const std::wstring caption = SystemCode() == "2052_936" ? L"提示" : L"Tip";
    ASSERT_TRUE(WaitForDialog(caption)) << "no message box";
    HWND box = FindWindowW(L"#32770", caption.c_str());
    wchar_t text[128] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 128);
    EXPECT_EQ(std::wstring(text), SystemCode() == "2052_936" ? L"加载语言包失败，安装退出" : L"Load language pack failure");
    DWORD owner = 0;
    GetWindowThreadProcessId(box, &owner);
    EXPECT_EQ(owner, info.dwProcessId);
    PostMessageW(box, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitForProgramEnd(process.Get(), program, TestWaitMs)) << "after the message box was closed";
    EXPECT_EQ(static_cast<int32_t>(ExitCodeOf(process.Get(), program)), ExitLanguagePackFailed);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("skipped: the window tests need a display (DISPLAY is not set)\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
