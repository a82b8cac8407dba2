// The windows a user meets in interactive runs of the demo setup, saved as PNG pictures into the
// folder SCREENSHOT_DIR names (a Unix path): Installer.exe from copies of the demo folders, under
// code page 936, clicked through with real pointer input. A window that never appears fails the
// tour. tools/screenshots.sh runs it in a Wine prefix and on an X display of its own, so no other
// window shares the screen.
#include "CSetupApp.h"
#include "CSetupWizardDlg.h"
#include "InteractiveRun.h"
#include "StandInRecord.h"

#include <functional>
#include <thread>

namespace {

void Save(HWND window, const wchar_t* name) {
    RealInput::Park();
    const Picture picture = CaptureSettled(window);
    const std::wstring path = FolderFromEnvironment("SCREENSHOT_DIR") + L"\\" + name + L".png";
    EXPECT_TRUE(SavePng(picture, path)) << testing::PrintToString(path);
}

class ScreenshotTour : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) {
            GTEST_SKIP() << "no display";
        }
        ASSERT_TRUE(Exists(DemoPath(L"v1\\Installer.exe")) && Exists(DemoPath(L"v2\\Installer.exe")))
            << "no demo setup folders (target demo_setup)";
        ASSERT_NE(std::getenv("SCREENSHOT_DIR"), nullptr);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, StandInKey); }

    // Starts the run, takes the language choice (picture when named) and returns the wizard.
    HWND StartRun(ChildProcess& installer, const wchar_t* languagePicture) {
        const HWND language = WaitForDialogWithItem(installer.Id(), RunIds::LanguageList);
        EXPECT_NE(language, nullptr) << "no language choice";
        if (!language) {
            return nullptr;
        }
        if (languagePicture) {
            Save(language, languagePicture);
        }
        RealInput::Click(GetDlgItem(language, IDOK));
        const HWND wizard = WaitForDialogWithItem(installer.Id(), RunIds::WizardInstallNow);
        EXPECT_NE(wizard, nullptr) << "no wizard";
        return wizard;
    }

    // Install now, then the progress page (a picture once its bar is part way) and the finish page.
    RunWindows Install(HWND wizard, const wchar_t* progressPicture) {
        RunWindows windows = RunWindows::Find(wizard);
        RealInput::Click(GetDlgItem(windows.install, RunIds::InstallNow));
        EXPECT_TRUE(WaitShown(windows.progress)) << "no progress page";
        if (progressPicture) {
            const HWND bar = GetDlgItem(windows.progress, RunIds::ProgressBar);
            int filled = 0;
            WaitUntil([&] {
                filled = FilledPercent(bar);
                return (filled >= 20 && filled <= 80) || IsWindowVisible(windows.finish);
            }, 120000);
            EXPECT_TRUE(filled >= 20 && filled <= 80) << "the bar was never part way: " << filled << "%";
            Save(wizard, progressPicture);
        }
        EXPECT_TRUE(WaitShown(windows.finish, 180000)) << "no finish page";
        return windows;
    }

    TempFolder copies;
};

TEST_F(ScreenshotTour, ASuccessfulRunThenADriverFailure) {
    {
        ChildProcess installer(CopyDemo(copies.Path(), 1, L"HalvoSetup-v1") + L"\\Installer.exe", L"");
        const HWND wizard = StartRun(installer, L"language");
        ASSERT_NE(wizard, nullptr);
        RunWindows windows = RunWindows::Find(wizard);
        ASSERT_TRUE(windows.install && windows.licence && windows.progress && windows.finish);
        Save(wizard, L"install");
        // Without the agreement, install now is greyed.
        RealInput::Click(GetDlgItem(windows.install, RunIds::AgreementBox));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(windows.install, RunIds::InstallNow)); }));
        Save(wizard, L"install-unticked");
        RealInput::Click(GetDlgItem(windows.install, RunIds::AgreementBox));
        EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(GetDlgItem(windows.install, RunIds::InstallNow)) != FALSE; }));

        RealInput::Click(GetDlgItem(windows.install, RunIds::LicenceLink));
        ASSERT_TRUE(WaitShown(windows.licence)) << "no licence page";
        Save(wizard, L"licence");
        RealInput::Click(GetDlgItem(windows.licence, RunIds::LicenceOk));
        ASSERT_TRUE(WaitShown(windows.install));

        RealInput::Click(GetDlgItem(wizard, RunIds::CloseCaption));
        const HWND cancel = WaitForDialogWithItem(installer.Id(), RunIds::CancelText);
        ASSERT_NE(cancel, nullptr) << "no cancel confirmation";
        Save(cancel, L"cancel");
        RealInput::Click(GetDlgItem(cancel, RunIds::CancelReturn));
        ASSERT_TRUE(WaitGone(cancel));

        Install(wizard, L"progress");
        Save(wizard, L"finish");
        // Options off: the tour starts neither the client nor the browser setup.
        for (const int id : {RunIds::RunAtStartImage, RunIds::StartClientImage, RunIds::BrowserImage}) {
            if (ShownItem(windows.finish, id)) {
                RealInput::Click(GetDlgItem(windows.finish, id));
            }
        }
        RealInput::Click(GetDlgItem(windows.finish, RunIds::FinishButton));
        ASSERT_TRUE(installer.Ended());
        EXPECT_EQ(installer.ExitCode(), 0);
    }
    {
        // The same version once more, after a run that reached its end: start-up asks whether to
        // install it again; no ends the run. (After a run whose driver step failed, which did not
        // reach its end, the next run installs without asking.)
        ChildProcess again(CopyDemo(copies.Path(), 1, L"HalvoSetup-v1-again") + L"\\Installer.exe", L"");
        HWND question = nullptr;
        WaitUntil([&] {
            if (const HWND language = DialogWithItem(again.Id(), RunIds::LanguageList)) {
                RealInput::Click(GetDlgItem(language, IDOK));
                WaitGone(language);
            }
            return (question = DialogWithItem(again.Id(), IDNO)) != nullptr;
        }, TestWaitMs);
        ASSERT_NE(question, nullptr) << "no reinstall question";
        Save(question, L"reinstall");
        RealInput::Click(GetDlgItem(question, IDNO));
        ASSERT_TRUE(again.Ended());
    }
    // v2 over v1 with a driver library that answers failure.
    SetStandInNumber("KopraAnswer", 0);
    ChildProcess installer(CopyDemo(copies.Path(), 2, L"HalvoSetup-v2") + L"\\Installer.exe", L"");
    const HWND wizard = StartRun(installer, nullptr);
    ASSERT_NE(wizard, nullptr);
    const RunWindows windows = Install(wizard, nullptr);
    Save(wizard, L"finish-driver-failure");
    RealInput::Click(GetDlgItem(windows.finish, RunIds::FinishButton));
    ASSERT_TRUE(installer.Ended());

}

// Windows that a run of the demo does not reach, shown by the wizard in this program over the
// demo's texts: the destination page (in the wizard only when the older installation is not
// removed first, which start-up never asks for) with its message for a refused folder, and the
// finish page after a failed install step (code -17, whose text comes from ErrDesc.xml).
class InProcessWizard : public ScreenshotTour {
protected:
    // Runs the wizard over demo v2's texts while the script drives it from a thread of its own.
    void Run(int removeOld, int installResult, const std::function<void(CSetupWizardDlg&, HWND)>& script) {
        IModContainer* container = CreateModContainer();
        ASSERT_NE(container, nullptr);
        {
            CSetupApp app;
            app.m_langPack.SetContainer(container);
            app.SetSetupFolder(Ansi(DemoPath(L"v2")));
            app.m_strLangCode = "2052_936";
            ASSERT_EQ(app.m_langPack.LoadLanguagePack(Ansi(DemoPath(L"v2\\Common\\Language\\2052_936")), "Language.xml"),
                      1);
            for (const char* key : DefineKeys) {
                app.m_defines.push_back(app.m_langPack.LookupText("define", "value", key));
            }
            app.m_bRemoveOld = removeOld;
            app.m_nInstallResult = installResult;
            app.m_strBaseDir = "C:\\Program Files";
            CSetupWizardDlg wizard(app);
            wizard.ProgressPage().SetInstallStarter([](HWND, HWND) {});
            std::thread driver([&] {
                HWND window = nullptr;
                WaitUntil([&] { return (window = wizard.Handle()) != nullptr; });
                if (!window || !WaitShown(window)) {
                    ADD_FAILURE() << "no wizard";
                    return;
                }
                CaptureSettled(window);
                script(wizard, window);
                PostMessageW(window, WM_CLOSE, 0, 0);
            });
            wizard.DoModal();
            driver.join();
            app.m_langPack.UnloadLanguagePack();
        }
        container->Shutdown();
    }
};

TEST_F(InProcessWizard, TheDestinationPageAndARefusedFolder) {
    Run(0, 0, [](CSetupWizardDlg& wizard, HWND window) {
        const HWND folder = wizard.FolderPage().Handle();
        RealInput::Click(GetDlgItem(wizard.InstallPage().Handle(), RunIds::InstallNow));
        ASSERT_TRUE(WaitShown(folder)) << "no destination page";
        Save(window, L"destination");
        SetWindowTextW(GetDlgItem(folder, 1048), L"C:\\Program-Files\\Halvo");
        PostMessageW(window, WM_WIZ_NEXT, 0, 0);
        HWND refused = nullptr;
        WaitUntil([&] { return (refused = DialogWithItem(GetCurrentProcessId(), 0xFFFF)) != nullptr; });
        ASSERT_NE(refused, nullptr) << "no message for the refused folder";
        Save(refused, L"destination-refused");
        PostMessageW(refused, WM_COMMAND, IDOK, 0);
        WaitGone(refused);
    });
}

TEST_F(InProcessWizard, TheFinishPageAfterAFailedInstall) {
    Run(1, -17, [](CSetupWizardDlg& wizard, HWND window) {
        RealInput::Click(GetDlgItem(wizard.InstallPage().Handle(), RunIds::InstallNow));
        SendMessageW(window, WM_WIZ_SHOWLAST, 0, 0);
        ASSERT_TRUE(WaitShown(wizard.FinishPage().Handle())) << "no finish page";
        EXPECT_EQ(WindowText(GetDlgItem(wizard.FinishPage().Handle(), RunIds::FinishButton)), L"关 闭");
        Save(window, L"finish-failure");
    });
}

}  // namespace
