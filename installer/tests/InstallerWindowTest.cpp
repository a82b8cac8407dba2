// Start-up's messages to the client's windows: Installer.exe under Wine beside dialogs of the
// process stand-in. Without a display the program reports itself skipped.
#include "InstallerRun.h"

#include <cstdio>
#include <cstdlib>

namespace {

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

TEST_F(InstallerRunTest, AnInteractiveRunTellsAFailedLanguagePack) {
    RemoveTree(setup.Path(L"Common"));
    const std::wstring program = setup.Path(L"Installer.exe");
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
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
    ASSERT_EQ(WaitForSingleObject(process.Get(), 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    EXPECT_EQ(static_cast<int32_t>(code), ExitLanguagePackFailed);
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
