// The setup wizard: the skinned popup that holds the pages, its button row and the cancel
// confirmation.
#pragma once

#include "CFontSet.h"
#include "CSkinBtn.h"
#include "CWizardSheet.h"
#include "WizardPages.h"

#include <windows.h>

#include <atomic>
#include <string>

class CSetupApp;

class CCancelSetupDlg : public CSkinPopupDlg {
public:
    CCancelSetupDlg(CSetupApp& app, const CFontSet& fonts) : CSkinPopupDlg(IDD_CANCELSETUP), app_(app), fonts_(fonts) {}

protected:
    BOOL OnInitDialog() override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CSetupApp& app_;
    const CFontSet& fonts_;
    CSkinBtn quit_;
    CSkinBtn return_;
};

class CSetupWizardDlg : public CWizardSheet {
public:
    explicit CSetupWizardDlg(CSetupApp& app);

    HWND LeavePageAndShow(bool toLast);
    void FinishWizard();
    void OnCancelRequest() override;

    // The control Enter activates (0: none).
    int DefaultButton() const noexcept { return defaultId_; }
    // From the progress page's entry until the install routine shows the last page.
    bool InstallRunning() const noexcept { return installRunning_; }

    CLicencePage& LicencePage() noexcept { return licence_; }
    CInstallPage& InstallPage() noexcept { return install_; }
    CFolderPage& FolderPage() noexcept { return folder_; }
    CProgressPage& ProgressPage() noexcept { return progress_; }
    CFinishPage& FinishPage() noexcept { return finish_; }

    bool PreTranslateMessage(MSG& message) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnPageShown(HWND page) override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The wizard's pages in the order it looks for the visible one.
    CWizardPage* VisiblePage(bool withLicence);
    CWizardPage* PageOf(HWND window);
    LRESULT SetButton(int id, LPARAM how);
    void SetButtonsShown(std::initializer_list<int> ids, bool shown);

    CSetupApp& app_;
    CFontSet fonts_;
    CLicencePage licence_;
    CInstallPage install_;
    CFolderPage folder_;
    CProgressPage progress_;
    CFinishPage finish_;
    CSkinBtn cancel_;
    CSkinBtn finishButton_;
    CSkinBtn back_;
    CSkinBtn next_;
    CSkinBtn agree_;
    CSkinBtn installNow_;
    CSkinBtn installed_;
    HICON icon_ = nullptr;  // a shared resource icon: never destroyed
    int defaultId_ = 0;
    bool installRunning_ = false;
};

// The application of an interactive run: start-up asks for the language and runs the setup
// through the wizard.
class CWizardSetupApp : public CSetupApp {
protected:
    int ShowLanguageDialog() override;
    void RunWizard() override;
};
