#include "CLanguageSelDlg.h"

#include "CSetupApp.h"
#include "CSkinPage.h"

#include <vector>

namespace {

// The pack folder of a language code below the setup folder.
std::string PackFolder(const CSetupApp& app, const std::string& code) {
    return app.SetupFolder() + "\\Common\\Language\\" + code;
}

std::string SelectedText(HWND list) {
    const LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR) {
        return {};
    }
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, selected, 0);
    if (length == CB_ERR) {
        return {};
    }
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data()));
    return AnsiFromWide(text.data());
}

}  // namespace

CLanguageSelDlg::CLanguageSelDlg(CSetupApp& app) : CSkinPopupDlg(IDD_LANGUAGESEL), app_(app) {}

int CLanguageSelDlg::FillLanguageList() {
    const auto text = [this](const char* key) {
        return app_.m_langPack.LookupText("setup", "IDD_DIALOG_LANGUAGESEL", key, 511);
    };
    SetWindowTextAnsi(Item(kPrompt), text("IDC_STATIC_STP"));
    SetWindowTextAnsi(ok_.Handle(), text("IDOK"));
    SetWindowTextAnsi(cancel_.Handle(), text("IDCANCEL"));
    const HWND list = Item(kLanguageList);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    int index = -1;
    if (!selection_.FillLanguageList(app_.m_deploy.Container(), app_.m_deploy, app_.SetupFolder(), &index)) {
        EndDialog(IDCANCEL);
        return -1;
    }
    // The box keeps the document's order, so an entry's position is its place in the list.
    for (const LanguageChoice& entry : selection_.Entries()) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromAnsi(entry.desc).c_str()));
    }
    if (index != -1) {
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    return index;
}

BOOL CLanguageSelDlg::OnInitDialog() {
    SetBackground(131);
    CSkinPopupDlg::OnInitDialog();
    ok_.SubclassItem(Handle(), IDOK);
    cancel_.SubclassItem(Handle(), IDCANCEL);
    // The captions keep the button's own colour (black): the dialog sets none.
    for (CSkinBtn* button : {&ok_, &cancel_}) {
        button->SetBitmaps(133, 134, 135, 136, 3);
    }
    selection_ = CLanguageSelection(app_.m_strLangCode);
    const int index = FillLanguageList();
    const HWND list = Item(kLanguageList);
    if (SendMessageW(list, CB_GETCOUNT, 0, 0) <= 0) {
        return TRUE;
    }
    const int preselected = selection_.Preselect(app_.SetupFolder(), index);
    if (preselected != -1) {
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(preselected), 0);
    }
    return TRUE;
}

void CLanguageSelDlg::TakeSelection() {
    selection_.SelectDescription(SelectedText(Item(kLanguageList)));
    const std::string folder = PackFolder(app_, selection_.Code());
    if (app_.m_langPack.IsPackLoaded() && app_.m_langPack.PackPath() == folder + "\\Language.xml") {
        return;
    }
    app_.m_langPack.UnloadLanguagePack();
    app_.m_langPack.LoadLanguagePack(folder, "Language.xml");
}

void CLanguageSelDlg::OnOK() {
    if (SendMessageW(Item(kLanguageList), CB_GETCURSEL, 0, 0) == CB_ERR) {
        return;
    }
    // An entry preselected from "Language.ini" was never "changed to": the pack follows the
    // entry the user confirms, not only the last one picked.
    TakeSelection();
    EndDialog(IDOK);
}

void CLanguageSelDlg::OnLanguageChanged() {
    TakeSelection();
    const LRESULT font = SendMessageW(Handle(), WM_GETFONT, 0, 0);
    SendMessageW(Handle(), WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    FillLanguageList();
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

bool CLanguageSelDlg::OnCommand(WORD id, WORD code, HWND control) {
    if (id == kLanguageList && code == CBN_SELCHANGE) {
        OnLanguageChanged();
        return true;
    }
    return CSkinPopupDlg::OnCommand(id, code, control);
}

LRESULT CLanguageSelDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Dragged by its top band.
    if (message == WM_NCHITTEST && InTopBand(Handle(), lParam, CSkinPage::kDragBand)) {
        return HTCAPTION;
    }
    return CSkinPopupDlg::WindowProc(message, wParam, lParam);
}
