// The language choice at start: a skinned popup listing the languages the setup offers. Choosing
// another entry reloads the application's language pack, so the dialog speaks the chosen language.
#pragma once

#include "CLanguageSelection.h"
#include "CSkinBtn.h"
#include "CSkinFrameDlg.h"
#include "WizardIds.h"

#include <windows.h>

#include <string>

class CSetupApp;

class CLanguageSelDlg : public CSkinPopupDlg {
public:
    static constexpr int kLanguageList = 1074;
    static constexpr int kPrompt = 1078;

    explicit CLanguageSelDlg(CSetupApp& app);

    // The chosen language code: valid after the run ended with IDOK.
    const std::string& Code() const { return selection_.Code(); }

    // Fills the texts and the list in the current language; the index of the current code in the
    // list or -1. A missing "Setup.xml" ends the dialog as cancelled.
    int FillLanguageList();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnLanguageChanged();
    bool OnCommand(WORD id, WORD code, HWND control) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Takes the selected entry's code and loads its pack unless the application holds it.
    void TakeSelection();

    CSetupApp& app_;
    CSkinBtn ok_;
    CSkinBtn cancel_;
    CLanguageSelection selection_;
};
