// The install routine of an interactive run, in-process, against two plain windows in place of the
// wizard and its progress page: they record the progress messages (11025), "show the finish page"
// (3026) and the texts of the page's status control (1020). The routine really installs the test's
// setup folder; without a display the tests report themselves skipped.
#include "EndToEnd.h"
#include "InstallerRun.h"
#include "StandInRecord.h"

#include <string>
#include <vector>

namespace {

// What the stand-in windows received, in order. Only the test's thread touches it: the windows
// belong to it, and the install thread's sends are handled while it pumps messages.
struct WizardRecord {
    std::vector<std::string> texts;  // control 1020
    std::vector<int> bars;           // 11025 with lParam 2
    std::vector<int> steps;          // 11025 with lParam 1
    int finishPages = 0;             // 3026
};
WizardRecord record;

LRESULT CALLBACK WizardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WIZ_SHOWLAST) {
        ++record.finishPages;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETUP_PROGRESS) {
        (lParam == 2 ? record.bars : record.steps).push_back(static_cast<int>(wParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK StatusProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        record.texts.push_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterWindowClasses() {
    static bool registered = false;
    if (registered) {
        return;
    }
    const std::pair<const char*, WNDPROC> classes[] = {
        {"E2eWizard", &WizardProc}, {"E2ePage", &PageProc}, {"E2eStatus", &StatusProc}};
    for (const auto& [name, procedure] : classes) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = name;
        RegisterClassA(&windowClass);
    }
    registered = true;
}

// The application with the two windows in place of the wizard: the install thread runs while this
// thread pumps messages, until the wizard is told to show its finish page.
class WizardStandInApp : public CSetupApp {
public:
    WizardStandInApp(const std::wstring& folder) {
        SetSetupFolder(Ansi(folder));
        SetCommandLine("Installer.exe");
    }
    HWND wizardWindow = nullptr;
    bool routineEnded = false;
    // The folder the wizard's folder browser handed over, when the test chose one.
    std::string chosenTarget;

protected:
    void RunWizard() override {
        if (!chosenTarget.empty()) {
            m_strTargetDir = chosenTarget;
        }
        RegisterWindowClasses();
        record = WizardRecord();
        wizardWindow = CreateWindowExA(0, "E2eWizard", "wizard", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                       nullptr, nullptr);
        HWND page = CreateWindowExA(0, "E2ePage", "page", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                    nullptr, nullptr);
        CreateWindowExA(0, "E2eStatus", "", WS_CHILD, 0, 0, 50, 20, page, reinterpret_cast<HMENU>(StatusControlId),
                        nullptr, nullptr);
        const WizardWindows windows{wizardWindow, page};
        StartInstallThread(&windows);
        const DWORD started = GetTickCount();
        while (record.finishPages == 0 && GetTickCount() - started < 120000) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&message);
            }
        }
        routineEnded = record.finishPages > 0;
        // Messages posted before the finish page was shown.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
        DestroyWindow(page);
        DestroyWindow(wizardWindow);
    }
};

// The status texts of the page and a display name of the product's package.
std::string LanguageWithStatusTexts(const std::wstring& tag) {
    std::string xml = LanguageXml(tag);
    const std::string setup = "<module name=\"setup\">";
    xml.insert(xml.find(setup) + setup.size(),
               "<IDD_PROPPAGE11><MSGTIP7>Installing %s</MSGTIP7><MSGTIP5>Removing</MSGTIP5>"
               "<MSGTIP4>Driver</MSGTIP4><MSGTIP3>Finishing</MSGTIP3></IDD_PROPPAGE11>");
    return xml;
}

enum class DriverStep { None, Succeeds, Fails };

struct InteractiveCase {
    DriverStep driver;
    const char* name;
    std::vector<std::string> texts;
    int32_t installResult;
    bool setupPath;
};

class InteractiveSetup : public InstallerRunTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) {
            GTEST_SKIP() << "no display: the stand-in windows cannot be made";
        }
        InstallerRunTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        RegDeleteTreeA(HKEY_CURRENT_USER, StandInKey);
        for (const std::wstring& code : {std::wstring(L"1033"), std::wstring(L"2052_936")}) {
            setup.WriteLanguageFile(code, L"Language.xml", LanguageWithStatusTexts(code));
        }
        setup.WritePackages(Package(L"client", 5,
                                    L"<defInstDir>$26$\\TestClient</defInstDir><descript><name>"
                                    L"<lang code=\"2052_936\">Client 2052</lang><lang>Client</lang></name></descript>") +
                            ViewPackage(L"view2052", L"2052_936") + ViewPackage(L"view1033", L"1033"));
    }
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, StandInKey);
        InstallerRunTest::TearDown();
    }
    TempFolder driver;
};

class InteractiveRoutine : public InteractiveSetup, public ::testing::WithParamInterface<InteractiveCase> {};

TEST_P(InteractiveRoutine, TellsTheWindowsItsProgressAndShowsTheFinishPageOnce) {
    const InteractiveCase& c = GetParam();
    if (c.driver != DriverStep::None) {
        WriteBytes(driver.Path() + L"\\SetupInfo.xml", "<SetupInfo/>");
        setup.WriteText(L"param.ini", L"[Env]\r\nSourcePath=" + driver.Path() + L"\r\n");
    }
    if (c.driver == DriverStep::Fails) {
        SetStandInNumber("KopraAnswer", 0);
    }
    // The temporary folder of the run is another one, so the shutdown step keeps the setup folder.
    TempFolder otherTemp;
    const std::wstring ownTemp = TempPath();
    SetEnvironmentVariableW(L"TMP", otherTemp.Path().c_str());
    WizardStandInApp app(setup.Folder());
    app.InitInstance();
    SetEnvironmentVariableW(L"TMP", ownTemp.c_str());

    ASSERT_TRUE(app.routineEnded) << "the wizard was never told to show the finish page";
    EXPECT_EQ(record.finishPages, 1);
    EXPECT_EQ(record.texts, c.texts);
    EXPECT_EQ(app.m_nInstallResult, c.installResult);
    EXPECT_EQ(app.ExitInstance(), 0) << "an interactive run's result is shown, not returned";
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"),
              c.setupPath ? Ansi(ProgramFilesFolder() + L"\\TestClient") : "<missing>");
    ASSERT_FALSE(record.bars.empty());
    for (int bar : record.bars) {
        EXPECT_TRUE(bar >= 0 && bar <= 100) << bar;
    }
    if (c.installResult == 0) {
        EXPECT_EQ(record.bars.back(), 100);
        ASSERT_FALSE(record.steps.empty());
        EXPECT_EQ(record.steps.back(), 100);
    }
    if (c.driver != DriverStep::None) {
        // The driver library gets the wizard's window.
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, StandInKey, "KopraWindow"),
                  std::to_string(reinterpret_cast<uintptr_t>(app.wizardWindow)));
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, StandInKey, "KopraFlag"), "1");
    }
}

// An interactive run always removes the previous installation first (there is none here).
INSTANTIATE_TEST_SUITE_P(
    StandInWindows, InteractiveRoutine,
    ::testing::Values(
        InteractiveCase{DriverStep::None, "WithoutDriver", {"Removing", "Installing ", "Installing Client 2052", "Finishing"}, 0, true},
        InteractiveCase{DriverStep::Succeeds, "DriverSucceeds",
                        {"Removing", "Installing ", "Installing Client 2052", "Driver", "Finishing"}, 0, true},
        InteractiveCase{DriverStep::Fails, "DriverFails", {"Removing", "Installing ", "Installing Client 2052", "Driver"}, -1, false}),
    [](const ::testing::TestParamInfo<InteractiveCase>& info) { return std::string(info.param.name); });

// A folder of 250 characters chosen in the folder browser (the folder name follows it): the
// routine refuses it before it changes anything, and the finish page is told which folder was too
// long, not that the setup files are damaged.
TEST_F(InteractiveSetup, AChosenFolderTooLongForItsFilesIsRefusedBeforeAnythingChanges) {
    const std::string chosen = Ansi(ProgramFilesFolder()) + "\\" + std::string(250 - ProgramFilesFolder().size() - 1, 'w');
    ASSERT_EQ(chosen.size(), 250u);
    const std::string target = chosen + "\\TestClient";
    TempFolder otherTemp;
    const std::wstring ownTemp = TempPath();
    SetEnvironmentVariableW(L"TMP", otherTemp.Path().c_str());
    WizardStandInApp app(setup.Folder());
    app.chosenTarget = target;
    app.InitInstance();
    SetEnvironmentVariableW(L"TMP", ownTemp.c_str());

    ASSERT_TRUE(app.routineEnded) << "the wizard was never told to show the finish page";
    EXPECT_EQ(record.finishPages, 1);
    EXPECT_EQ(app.m_nInstallResult, PackageFolderTooLong);
    EXPECT_EQ(app.m_strTooLongFolder, target);
    EXPECT_TRUE(record.texts.empty()) << "nothing was removed or installed";
    EXPECT_EQ(app.ExitInstance(), PackageFolderTooLong) << "refused by the routine itself, as a protected folder is";
    EXPECT_FALSE(Exists(WideFromAnsi(chosen)));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfoKeyPath, "SetupPath"), "<missing>");
    const RecordReader records(setup.Path(L"deploy.xml"), BesideThisProgram(L"Deploy.dll"));
    EXPECT_FALSE(records.Read(L"client").installed);
}

}  // namespace
