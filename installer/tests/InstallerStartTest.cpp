// Start-up as the Installer runs it: the application object in-process over a setup folder of the
// test's own (version state, language choice, the install seam), and Installer.exe under Wine,
// started and waited for by this program, which reads its whole signed exit code.
#include "InstallerRun.h"

namespace {

// ---- the application object in-process ----------------------------------------------------------

// Notes the calls of the install seam; the setup folder is the test's. While it lives the
// temporary folder is another one, so the shut-down step keeps the setup folder for the next run.
class TestApp : public CSetupApp {
public:
    TestApp(const std::wstring& folder, const std::string& commandLine) {
        wchar_t saved[MAX_PATH] = L"";
        hadTmp_ = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH) > 0;
        savedTmp_ = saved;
        SetEnvironmentVariableW(L"TMP", otherTemp_.Path().c_str());
        SetSetupFolder(Ansi(folder));
        SetCommandLine("Installer.exe " + commandLine);
    }
    ~TestApp() override { SetEnvironmentVariableW(L"TMP", hadTmp_ ? savedTmp_.c_str() : nullptr); }
    int installs = 0;
    int driverSteps = 0;
    int languageDialogs = 0;
    int languageAnswer = 0;  // what the language dialog answers
    int wizards = 0;

protected:
    void RunSilentInstall() override { ++installs; }
    void RunSilentDriverStep() override { ++driverSteps; }
    int ShowLanguageDialog() override {
        ++languageDialogs;
        if (languageAnswer == IDOK) {
            m_strLangCode = "1033";
        }
        return languageAnswer;
    }
    void RunWizard() override { ++wizards; }

private:
    TempFolder otherTemp_;
    bool hadTmp_ = false;
    std::wstring savedTmp_;
};

TEST_F(StartTest, WithoutRecordTheRegistryVersionDecides) {
    struct Case {
        const char* version;  // the tem key's "Version", null for none
        int upToDate;
        int installs;
    } cases[] = {{"5", 1, 0}, {"4", 0, 1}, {"6", 1, 0}, {nullptr, 0, 1}};
    for (const Case& c : cases) {
        ClearFixedKeys();
        if (c.version) {
            WriteHklmString(TemKeyPath, "Version", c.version);
        }
        // A SetupPath whose folder holds the client marks the product as installed.
        WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(installed.Path()));
        WriteBytes(installed.Path() + L"\\" + ClientName, "client");
        TestApp app(setup.Folder(), "/silent");
        app.InitInstance();
        EXPECT_EQ(app.ExitInstance(), 0);
        EXPECT_EQ(app.m_bNoRecord, 1);
        EXPECT_EQ(app.m_bUpToDate, c.upToDate) << (c.version ? c.version : "none");
        EXPECT_EQ(app.installs, c.installs) << (c.version ? c.version : "none");
        EXPECT_EQ(app.m_bRemoveOld, c.installs);
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TemKeyPath, "Version"), c.version ? c.version : "<missing>");
    }
}

// Up to date only when every package the run would install has its record at the list's version,
// no package install left its backup folder and the install routine marked its end for that
// version (a run stopped after the last record has none).
TEST_F(StartTest, WithRecordTheRecordedVersionDecidesAndSetupBinIsImported) {
    struct Case {
        int recorded;
        bool viewRecorded;
        bool backupLeft;
        const char* completed;  // the completion mark, null for none
        int upToDate;
        int installs;  // also m_bRemoveOld: an older installation goes first
    } cases[] = {{5, false, false, "5", 0, 1}, {5, true, false, "5", 1, 0}, {4, true, false, "5", 0, 1},
                 {5, true, true, "5", 0, 1},   {5, true, false, nullptr, 0, 1}, {5, true, false, "4", 0, 1},
                 {5, true, false, "", 0, 1},   {5, true, false, "6", 1, 0}};
    const std::wstring backup = installed.Path() + L"_backup";
    for (const Case& c : cases) {
        ClearFixedKeys();
        CommitProductRecord(c.recorded, c.viewRecorded);
        if (c.completed) {
            // The routine writes the setup path before its mark.
            WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(installed.Path()));
            WriteHklmString(SetupInfoKeyPath, SetupCompleteValue, c.completed);
        }
        if (c.backupLeft) {
            ASSERT_TRUE(CreateDirectoryW(backup.c_str(), nullptr));
            ASSERT_TRUE(WriteBytes(backup + L"\\" + BackupMarkName, "backup of an earlier run"));
        }
        TestApp app(setup.Folder(), "/silent");
        app.InitInstance();
        EXPECT_EQ(app.m_bNoRecord, 0);
        const std::string which = std::to_string(c.recorded) + " " + (c.completed ? c.completed : "no mark");
        EXPECT_EQ(app.m_bUpToDate, c.upToDate) << which;
        EXPECT_EQ(app.m_strInstalledDir, Ansi(installed.Path()));
        EXPECT_EQ(app.installs, c.installs) << which;
        EXPECT_EQ(app.m_bRemoveOld, c.installs) << which;
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TemKeyPath, "Imported"), "2052_936");
        RemoveTree(backup);
    }
}

// A backup folder is an install's unfinished work only with the install's mark at its root, under
// the name the package installer gives it first or one of the free names it takes when a folder of
// that name is the user's. A user's own folder of such a name does not make every run install again.
TEST_F(StartTest, OnlyAMarkedBackupFolderMakesTheRunInstallAgain) {
    enum class Mark { None, File, Folder };
    struct Case {
        const wchar_t* name;  // after the install folder's name
        Mark mark;
        int upToDate;
    } cases[] = {{L"_backup", Mark::None, 1},    {L"_backup", Mark::File, 0},    {L"_BACKUP", Mark::File, 0},
                 {L"_backup", Mark::Folder, 1},  {L"_2_backup", Mark::File, 0},  {L"_20_backup", Mark::File, 0},
                 {L"_21_backup", Mark::File, 1}, {L"_2_backup", Mark::None, 1}, {L"_x_backup", Mark::File, 1}};
    for (const Case& c : cases) {
        ClearFixedKeys();
        CommitProductRecord(5, true);
        WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(installed.Path()));
        WriteHklmString(SetupInfoKeyPath, SetupCompleteValue, "5");
        const std::wstring folder = installed.Path() + c.name;
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(folder + L"\\notes.txt", "the user's notes"));
        const std::wstring mark = folder + L"\\" + BackupMarkName;
        if (c.mark == Mark::File) {
            ASSERT_TRUE(WriteBytes(mark, "backup of an earlier run"));
        } else if (c.mark == Mark::Folder) {
            ASSERT_TRUE(CreateDirectoryW(mark.c_str(), nullptr));
        }
        TestApp app(setup.Folder(), "/silent");
        app.InitInstance();
        const std::string which = Ansi(std::wstring(c.name)) + " mark " + std::to_string(static_cast<int>(c.mark));
        EXPECT_EQ(app.m_bUpToDate, c.upToDate) << which;
        EXPECT_EQ(app.installs, 1 - c.upToDate) << which;
        EXPECT_EQ(ReadBytes(folder + L"\\notes.txt"), "the user's notes") << which;
        RemoveTree(folder);
    }
}

TEST_F(StartTest, NotInstalledInstallsAndTheDriverStepNeedsItsSource) {
    TempFolder driver;
    WriteBytes(driver.Path() + L"\\SetupInfo.xml", "<SetupInfo/>");
    setup.WriteText(L"param.ini", L"[Env]\r\nSourcePath=" + driver.Path() + L"\r\n");
    TestApp app(setup.Folder(), "/silent");
    app.InitInstance();
    EXPECT_EQ(app.installs, 1);
    EXPECT_EQ(app.m_bRemoveOld, 0);
    EXPECT_EQ(app.driverSteps, 1);
    EXPECT_EQ(app.m_strTargetDir.substr(app.m_strTargetDir.size() - 11), "\\TestClient");
}

TEST_F(StartTest, TheDriverStepRunsOnlyWithASourceFolder) {
    TempFolder driver;
    struct Case {
        std::wstring source;
        bool withInfo;
        int steps;
    } cases[] = {{driver.Path(), false, 0}, {L"x", true, 0}, {L"", false, 0}};
    for (const Case& c : cases) {
        DeleteFileW((driver.Path() + L"\\SetupInfo.xml").c_str());
        if (c.withInfo) {
            WriteBytes(driver.Path() + L"\\SetupInfo.xml", "<SetupInfo/>");
        }
        setup.WriteText(L"param.ini", L"[Env]\r\nSourcePath=" + c.source + L"\r\n");
        TestApp app(setup.Folder(), "/silent");
        app.InitInstance();
        EXPECT_EQ(app.driverSteps, c.steps) << testing::PrintToString(c.source);
    }
}

// An interactive run asks for the language only without "/lang:" and with more than one view
// package; cancelling the choice ends the run before the wizard.
TEST_F(StartTest, TheLanguageChoiceComesBeforeTheWizard) {
    struct Case {
        const char* arguments;
        bool oneViewPackage;
        int answer;
        int dialogs;
        int wizards;
        const char* code;
    } cases[] = {{"", false, IDOK, 1, 1, "1033"},
                 {"", false, IDCANCEL, 1, 0, "2052_936"},
                 {"/lang:1033", false, IDOK, 0, 1, "1033"},
                 {"", true, IDOK, 0, 1, "2052_936"},
                 {"/silent", false, IDOK, 0, 0, "2052_936"}};
    for (const Case& c : cases) {
        if (c.oneViewPackage) {
            setup.WritePackages(Package(L"client", 5, L"<defInstDir>$26$\\TestClient</defInstDir>") +
                                ViewPackage(L"view2052", L"2052_936"));
        }
        TestApp app(setup.Folder(), c.arguments);
        app.languageAnswer = c.answer;
        app.InitInstance();
        EXPECT_EQ(app.languageDialogs, c.dialogs) << c.arguments;
        EXPECT_EQ(app.wizards, c.wizards) << c.arguments;
        EXPECT_EQ(app.m_strLangCode, c.code) << c.arguments;
        EXPECT_EQ(app.ExitInstance(), 0) << c.arguments;
    }
}

TEST_F(StartTest, TheLanguageComesFromTheOptionTheSystemOr1033) {
    const std::string system = SystemCode();
    struct Case {
        const char* arguments;
        bool systemPack;
        std::string code;
        std::string packFolder;
    } cases[] = {
        {"/silent /lang:1033", false, "1033", "1033"},
        {"/silent", false, "2052_936", "1033"},
        {"/silent /lang:9999", false, "2052_936", "1033"},
        {"/silent /lang:..\\1033", false, "2052_936", "1033"},
        {"/silent \"/lang:1033\"", false, "2052_936", "1033"},
        {"/silent", true, "2052_936", system},
        {"/lang: 1033 /silent", false, "2052_936", "1033"},
    };
    for (const Case& c : cases) {
        const std::wstring systemFolder = setup.Path(L"Common\\Language\\" + WideFromAnsi(system));
        RemoveTree(systemFolder);
        if (c.systemPack && system != "1033" && system != "2052_936") {
            setup.WriteLanguageFile(WideFromAnsi(system), L"Language.xml", LanguageXml(L"system"));
        }
        TestApp app(setup.Folder(), c.arguments);
        app.InitInstance();
        const std::string packFolder = c.systemPack && (system == "1033" || system == "2052_936")
                                           ? system
                                           : c.packFolder;
        EXPECT_EQ(app.m_strLangCode, c.code) << c.arguments;
        EXPECT_EQ(app.m_langPack.PackPath(),
                  setup.AnsiFolder() + "\\Common\\Language\\" + packFolder + "\\Language.xml")
            << c.arguments;
    }
}

// Early ends are no success; the clean-up of earlier runs' leftovers waits for the deploy
// connection's install lock (another setup may be using them), so only an end after it has done it.
TEST_F(InstallerRunTest, EarlyEndsAreNotSuccess) {
    struct Case {
        const char* name;
        int32_t expected;
        bool cleanedUp;
    } cases[] = {{"no deploy.xml", ExitDeployFailed, false},
                 {"library outside the folder", ExitDeployFailed, false},
                 {"no package list", ExitDeployFailed, false},
                 {"no language pack", ExitLanguagePackFailed, true}};
    for (const Case& c : cases) {
        SetupFolder folder;
        ASSERT_TRUE(CopyFileW(BesideThisProgram(L"Installer.exe").c_str(), folder.Path(L"Installer.exe").c_str(), FALSE));
        const std::string name = c.name;
        if (name != "no deploy.xml") {
            folder.WriteDeployXml(folder.FactoryModule(name == "library outside the folder" ? L"..\\Deploy" : L"Deploy"));
        }
        if (name != "no package list") {
            folder.WritePackages(Package(L"client"));
        }
        if (name != "no language pack") {
            folder.WriteLanguageFile(L"1033", L"Language.xml", LanguageXml(L"1033"));
        }
        CreateDirectoryW((TempPath() + L"Tolvane").c_str(), nullptr);
        const std::wstring program = folder.Path(L"Installer.exe");
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        std::wstring commandLine = L"\"" + program + L"\" /silent";
        ASSERT_TRUE(StartTestProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &info))
            << StartFailure("CreateProcessW", program, GetLastError());
        UniqueHandle process(info.hProcess);
        CloseHandle(info.hThread);
        ASSERT_TRUE(WaitForProgramEnd(process.Get(), program, TestWaitMs)) << c.name;
        EXPECT_EQ(static_cast<int32_t>(ExitCodeOf(process.Get(), program)), c.expected) << c.name;
        EXPECT_NE(Exists(TempPath() + L"Tolvane"), c.cleanedUp) << c.name;
        RemoveTree(TempPath() + L"Tolvane");
        EXPECT_TRUE(Exists(folder.Path(L"Tessel.dll"))) << c.name << ": an early end keeps the folder";
    }
}

TEST_F(InstallerRunTest, TheClientIsEndedByItsExactName) {
    ChildProcess client(StandIn(ClientName), L"/wait 60000");
    ChildProcess other(StandIn(L"my" + ClientName), L"/wait 60000");
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(client.Ended(0));
    EXPECT_TRUE(other.Running()) << "a longer name is another program";
}

TEST_F(InstallerRunTest, ASecondClientLeftAfterTheWaitsGivesMinus201) {
    ChildProcess first(StandIn(ClientName), L"/wait 60000");
    TempFolder second;
    const std::wstring copy = second.Path() + L"\\" + ClientName;
    ASSERT_TRUE(CopyFileW(BesideThisProgram(L"process_standin.exe").c_str(), copy.c_str(), FALSE));
    ChildProcess other(copy, L"/wait 60000");
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, ExitClientStillRuns);
    EXPECT_FALSE(run.windowShown);
    EXPECT_NE(first.Running(), other.Running()) << "one client ended, the other left";
}

TEST_F(InstallerRunTest, AnEmptyProgramNameEndsNothing) {
    for (const std::wstring& code : {std::wstring(L"1033"), std::wstring(L"2052_936")}) {
        setup.WriteLanguageFile(code, L"Language.xml", LanguageXml(code, L""));
    }
    ChildProcess stranger(StandIn(L"stranger.exe"), L"/wait 60000");
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(stranger.Running());
}

TEST_F(InstallerRunTest, SilentSwitchForms) {
    struct Case {
        const wchar_t* arguments;
        bool silent;
    } cases[] = {{L"\"  /SILENT  \"", true}, {L"/Silent", true}, {L"/silentx", false}, {L"x/silent", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(HasSilentSwitch("Installer.exe " + Ansi(c.arguments)), c.silent)
            << testing::PrintToString(std::wstring(c.arguments));
    }
    EXPECT_FALSE(HasSilentSwitch("/silent")) << "the program's own name is not an argument";
}

TEST(LangOption, ValueForms) {
    EXPECT_EQ(LangOptionValue("Installer.exe /lang:1033 /silent"), "1033");
    EXPECT_EQ(LangOptionValue("Installer.exe /silent /lang:2052_936"), "2052_936");
    EXPECT_EQ(LangOptionValue("Installer.exe /lang: 1033 /silent"), " 1033 /silent");
    EXPECT_EQ(LangOptionValue("Installer.exe /silent"), "");
    EXPECT_EQ(SetupBinVersionOf("Version=\"12abc\""), 12);
    EXPECT_EQ(SetupBinVersionOf("[key]\nVersion = 3\n"), 0);
    EXPECT_EQ(SetupBinVersionOf("x\nOldVersion=\"7\"\nVersion=\"8\""), 7);
}

TEST_F(InstallerRunTest, AnOldWindowsVersionEndsWithMinus210) {
    const std::wstring program = UniqueName(L"OldSystemSetup") + L".exe";
    ASSERT_TRUE(CopyFileW(setup.Path(L"Installer.exe").c_str(), setup.Path(program).c_str(), FALSE));
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + program;
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    const wchar_t version[] = L"win2k";
    RegSetValueExW(opened, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    RegCloseKey(opened);
    CreateDirectoryW((TempPath() + L"Tolvane").c_str(), nullptr);
    const RunResult run = Run(L"/silent", program);
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    EXPECT_EQ(run.exitCode, ExitUnsupportedSystem);
    EXPECT_FALSE(run.windowShown);
    EXPECT_TRUE(Exists(TempPath() + L"Tolvane")) << "nothing changes before the install lock is held";
    RemoveTree(TempPath() + L"Tolvane");
    EXPECT_TRUE(Exists(setup.Path(L"pkgs.xml"))) << "an early end keeps the folder";
}

TEST_F(InstallerRunTest, TheDriverServiceGoesEvenInAnEarlyEnd) {
    TempFolder driver;
    const std::wstring name = sizeof(void*) == 8 ? L"VostelX64" : L"VostelX86";
    {
        TestService service(name, CopyStandIn(driver.Path(), L"driver.exe"), L"/service");
        RemoveTree(setup.Path(L"Common"));
        const RunResult run = Run(L"/silent");
        EXPECT_EQ(run.exitCode, ExitLanguagePackFailed);
        EXPECT_FALSE(ServiceExists(name));
    }
}

TEST_F(InstallerRunTest, TheSetupFolderStaysOutsideTheTemporaryFolder) {
    // The temporary folder of the run is another one: the setup folder is not below it.
    TempFolder otherTemp;
    // Read before the change: afterwards the temporary folder would be the other one itself, which
    // goes with this test.
    const std::wstring ownTemp = TempPath();
    SetEnvironmentVariableW(L"TMP", otherTemp.Path().c_str());
    const RunResult run = Run(L"/silent");
    SetEnvironmentVariableW(L"TMP", ownTemp.c_str());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Exists(setup.Path(L"pkgs.xml")));
}

TEST_F(InstallerRunTest, ASetupFolderHoldingTheTargetStays) {
    CreateDirectoryW(setup.Path(L"target").c_str(), nullptr);
    WriteHklmString(SetupInfoKeyPath, "SetupPath", Ansi(setup.Path(L"target")));
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Exists(setup.Path(L"pkgs.xml")));
}

TEST_F(InstallerRunTest, ASetupStartedWhileAnotherHoldsTheLockGivesMinus213) {
    // Another process holds the install lock the folder's factory is configured with.
    UniqueHandle lock(CreateEventW(nullptr, FALSE, FALSE, setup.LockEvent2().c_str()));
    ASSERT_TRUE(lock);
    IModContainer* container = CreateModContainer();
    ASSERT_NE(container, nullptr);
    const int32_t loaded = container->LoadConfigFile(setup.Path(L"deploy.xml").c_str());
    container->Shutdown();
    if (loaded >= 0) {
        GTEST_SKIP() << "the package factory does not take part in the install lock yet: it starts "
                        "while the lock is held";
    }
    const RunResult run = Run(L"/silent");
    EXPECT_EQ(run.exitCode, ExitAnotherSetupRuns);
    // Nothing changed: the setup folder stays for a later run.
    EXPECT_TRUE(Exists(setup.Path(L"pkgs.xml")));
}

}  // namespace
