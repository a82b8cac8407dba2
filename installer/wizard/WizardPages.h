// The setup wizard's pages: licence, install, destination, progress and finish. They steer the
// wizard only with the messages of WizardIds.h, sent to their parent window.
#pragma once

#include "CSkinBtn.h"
#include "CSkinPage.h"
#include "CSkinProgress.h"
#include "CSetupApp.h"
#include "GdiOwners.h"
#include "UniqueHandle.h"
#include "WizardIds.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

class CFontSet;
class CSetupApp;

// Shows the bitmap resource in the static control, which takes the bitmap's size in place.
void SetStaticBitmap(HWND control, UINT bitmapId);

// A read-only text box that keeps its selection when it gets the focus: the dialog manager would
// select the whole text (and scroll to its end) whenever the focus comes to it.
class KeptSelectionEdit : public Window {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// What a page needs of the application.
class CWizardPage : public CSkinPage {
public:
    CWizardPage(UINT templateId, CSetupApp& app) : CSkinPage(templateId), app_(app) {}

protected:
    // A text of the language pack, module "setup"; at most maxBytes bytes.
    std::string Text(const char* group, const char* key, size_t maxBytes = 1023) const;
    // Sends one of the wizard messages to the parent window; 0 without a parent.
    LRESULT SendToWizard(UINT message, WPARAM wParam, LPARAM lParam) const;
    void Place(int id, int x, int y, int width, int height) const;
    void MoveTo(int id, int x, int y) const;
    bool CursorOver(std::initializer_list<int> ids) const;

    CSetupApp& app_;
};

class CLicencePage : public CWizardPage {
public:
    explicit CLicencePage(CSetupApp& app) : CWizardPage(IDD_LICENCEPAGE, app) {}

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void PlaceControls();

    HWND text_ = nullptr;
    KeptSelectionEdit textBox_;
    // The read-only box asks for static colours; it scrolls, so it needs a background that erases.
    UniqueBrush textBackground_{CreateSolidBrush(RGB(255, 255, 255))};
    CSkinBtn ok_;
    CSkinBtn close_;
    bool placed_ = false;
};

class CInstallPage : public CWizardPage {
public:
    explicit CInstallPage(CSetupApp& app) : CWizardPage(IDD_INSTALLPAGE, app) {}

    bool PreTranslateMessage(MSG& message) override;
    void ToggleAgreement();
    void BrowseForTarget();
    bool Agreed() const noexcept { return agreed_ != 0; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();

    HWND path_ = nullptr;
    KeptSelectionEdit pathBox_;
    int32_t agreed_ = 1;
    CSkinBtn browse_;
    CSkinBtn installNow_;
    UniqueBrush whiteBrush_{CreateSolidBrush(RGB(255, 255, 255))};
};

class CFolderPage : public CWizardPage {
public:
    explicit CFolderPage(CSetupApp& app) : CWizardPage(IDD_FOLDERPAGE, app) {}

    int OnLeave() override { return ValidateFolder(); }
    int OnEnter() override;
    // 0: the folder may be used; -1: a non-ASCII character or too little disk space; -2: another
    // character outside letters, digits, blank, "(", ")", "+", ":" and backslash.
    int ValidateFolder();

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;

private:
    CSkinBtn browse_;
};

class CProgressPage : public CWizardPage {
public:
    explicit CProgressPage(CSetupApp& app) : CWizardPage(IDD_PROGRESSPAGE, app) {}
    ~CProgressPage() override { WaitForInstall(); }

    // Starts the install; the application's install routine on a thread of its own unless set (a
    // test's routine).
    void SetInstallStarter(std::function<void(HWND wizard, HWND page)> starter) {
        starter_ = std::move(starter);
    }
    int OnEnter() override;
    // Waits until the install thread has ended, answering the messages it sends meanwhile.
    void WaitForInstall();
    int MainPosition() const noexcept { return mainBar_.Position(); }
    int SecondPosition() const noexcept { return secondBar_.Position(); }

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static DWORD WINAPI InstallThreadMain(void* page);
    CSkinProgress mainBar_;
    CSkinProgress secondBar_;
    std::function<void(HWND wizard, HWND page)> starter_;
    WizardWindows windows_;
    UniqueHandle installThread_;
};

class CFinishPage : public CWizardPage {
public:
    CFinishPage(CSetupApp& app, const CFontSet& fonts) : CWizardPage(IDD_FINISHPAGE, app), fonts_(fonts) {}

    int OnEnter() override { ShowResult(); return 0; }
    int OnFinish() override { return FinishActions(); }
    void ShowResult();
    int FinishActions();
    void SetFinishText(const std::wstring& text);

    int32_t RestartChoice() const noexcept { return restart_; }
    int32_t RunAtStartup() const noexcept { return runAtStartup_; }
    int32_t StartClient() const noexcept { return startClient_; }
    int32_t InstallBrowser() const noexcept { return installBrowser_; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Toggle(int32_t& option, int imageId);
    void ReadValues();
    void WriteValues();

    int32_t restart_ = 0;
    int32_t runAtStartup_ = 1;
    int32_t startClient_ = 1;
    int32_t installBrowser_ = 0;
    CSkinBtn resultImage_;
    CSkinBtn finish_;
    const CFontSet& fonts_;
    UniqueFont textFont_;
    UniqueFont resultFont_;
};
