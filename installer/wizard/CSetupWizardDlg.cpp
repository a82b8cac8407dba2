#include "CSetupWizardDlg.h"

#include "CLanguageSelDlg.h"
#include "CSetupApp.h"
#include "DialogHelpers.h"

namespace {
constexpr int IdCancel = 1003;
constexpr int IdFinish = 1002;
constexpr int IdBack = 1000;
constexpr int IdNext = 1001;
constexpr int IdAgree = 1090;
constexpr int IdInstallNow = 1091;
constexpr int IdInstalled = 1092;
constexpr COLORREF White = RGB(255, 255, 255);
}  // namespace

// ---- CCancelSetupDlg

BOOL CCancelSetupDlg::OnInitDialog() {
    SetBackground(131);
    CSkinPopupDlg::OnInitDialog();
    quit_.SubclassItem(Handle(), IDOK);
    return_.SubclassItem(Handle(), IDCANCEL);
    const COLORREF colour = GetConfigColor();
    for (CSkinBtn* button : {&quit_, &return_}) {
        button->SetBitmaps(133, 134, 135, 136, 3);
        button->SetTextColors(colour, colour);
    }
    const auto text = [this](const char* key) {
        return app_.m_langPack.LookupText("setup", "IDD_CANCELSETUP", key, 1023);
    };
    SetItemTextAndRedraw(Handle(), 1050, text("IDC_STATIC_STP_1").c_str());
    SetItemTextAndRedraw(Handle(), 1051, text("IDC_STATIC_STP_2").c_str());
    if (HFONT font = fonts_.Font(1)) {
        SendMessageW(Item(1051), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    SetItemTextAndRedraw(Handle(), 1052, text("IDC_STATIC_STP_3").c_str());
    SetWindowTextAnsi(return_.Handle(), text("IDCANCEL"));
    SetWindowTextAnsi(quit_.Handle(), text("IDOK"));
    return TRUE;
}

HBRUSH CCancelSetupDlg::OnCtlColor(HDC dc, HWND control, UINT type) {
    HBRUSH brush = CSkinPopupDlg::OnCtlColor(dc, control, type);
    if (type == CTLCOLOR_STATIC) {
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return brush;
}

LRESULT CCancelSetupDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Dragged by its top band.
    if (message == WM_NCHITTEST && InTopBand(Handle(), lParam, CSkinPage::kDragBand)) {
        return HTCAPTION;
    }
    return CSkinPopupDlg::WindowProc(message, wParam, lParam);
}

// ---- CSetupWizardDlg

CSetupWizardDlg::CSetupWizardDlg(CSetupApp& app)
    : CWizardSheet(IDD_SETUPWIZARD),
      app_(app),
      licence_(app),
      install_(app),
      folder_(app),
      progress_(app),
      finish_(app, fonts_) {
    icon_ = LoadIconW(ResourceModule(), MAKEINTRESOURCEW(128));
}

BOOL CSetupWizardDlg::OnInitDialog() {
    SetBackground(129);
    CWizardSheet::OnInitDialog();
    SetMainWindow(Handle());
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    if (MinimiseButton() && MinimiseButton()->Handle()) {
        ShowWindow(MinimiseButton()->Handle(), SW_HIDE);
    }

    struct Binding {
        CSkinBtn& button;
        int id;
        UINT bitmaps[4];
    };
    Binding buttons[] = {
        {cancel_, IdCancel, {133, 134, 135, 136}},      {finishButton_, IdFinish, {133, 134, 135, 136}},
        {back_, IdBack, {133, 134, 135, 136}},          {next_, IdNext, {133, 134, 135, 136}},
        {agree_, IdAgree, {159, 160, 158, 157}},        {installNow_, IdInstallNow, {151, 152, 150, 149}},
        {installed_, IdInstalled, {155, 156, 154, 153}}};
    for (Binding& binding : buttons) {
        binding.button.SubclassItem(Handle(), binding.id);
        binding.button.SetBitmaps(binding.bitmaps[0], binding.bitmaps[1], binding.bitmaps[2], binding.bitmaps[3], 3);
    }
    installNow_.SetTextColors(GetConfigColor(), 0);
    installed_.SetTextColors(White, 0);

    const auto make = [this](CWizardPage& page) {
        if (page.Create(Handle())) {
            AddPage(page.Handle());
        }
    };
    make(licence_);
    make(install_);
    if (app_.m_bRemoveOld == 0) {
        make(folder_);
    }
    make(progress_);
    make(finish_);

    const struct { int id; const char* key; } captions[] = {
        {IdCancel, "IDCANCEL"}, {IdNext, "ID_WIZNEXT"}, {IdBack, "ID_WIZBACK"}, {IdFinish, "ID_WIZFINISH"}};
    for (const auto& caption : captions) {
        if (HWND button = Item(caption.id)) {
            SetWindowTextAnsi(button, app_.m_langPack.LookupText("setup", "IDD_PROPPAGE", caption.key, 259));
        }
    }
    LeavePageAndShow(false);
    ShowPageAt(1);
    return TRUE;
}

CWizardPage* CSetupWizardDlg::PageOf(HWND window) {
    if (!window) {
        return nullptr;
    }
    CWizardPage* const order[] = {&install_, &folder_, &finish_, &progress_, &licence_};
    for (CWizardPage* page : order) {
        if (page->Handle() && page->Handle() == window) {
            return page;
        }
    }
    return nullptr;
}

CWizardPage* CSetupWizardDlg::VisiblePage(bool withLicence) {
    CWizardPage* const order[] = {&install_, &folder_, &finish_, &progress_, &licence_};
    for (CWizardPage* page : order) {
        if (page == &licence_ && !withLicence) {
            break;
        }
        if (page->Handle() && IsWindowVisible(page->Handle())) {
            return page;
        }
    }
    return nullptr;
}

HWND CSetupWizardDlg::LeavePageAndShow(bool toLast) {
    CWizardPage* visible = VisiblePage(true);
    const int left = visible ? visible->OnLeave() : 0;
    if (left < 0) {
        return nullptr;
    }
    const HWND shown = toLast ? ShowLastPage() : ShowNextPage();
    if (CWizardPage* page = PageOf(shown)) {
        if (page == &progress_) {
            // No way out of the wizard until the install routine shows the last page.
            installRunning_ = true;
        }
        page->OnEnter();
    }
    return shown;
}

void CSetupWizardDlg::FinishWizard() {
    if (CWizardPage* page = VisiblePage(false)) {
        page->OnFinish();
    }
    EndDialog(IDOK);
}

void CSetupWizardDlg::OnCancelRequest() {
    if (finish_.Handle() && IsWindowVisible(finish_.Handle())) {
        EndDialog(IDCANCEL);
        return;
    }
    if (installRunning_) {
        return;
    }
    CCancelSetupDlg confirmation(app_, fonts_);
    // Only the quit button ends the run: a confirmation that could not open changes nothing.
    if (confirmation.DoModal(Handle()) == IDOK) {
        EndDialog(IDCANCEL);
    }
}

void CSetupWizardDlg::SetButtonsShown(std::initializer_list<int> ids, bool shown) {
    for (const int id : ids) {
        if (HWND button = Item(id)) {
            ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
        }
    }
}

void CSetupWizardDlg::OnPageShown(HWND page) {
    CWizardPage* shown = PageOf(page);
    if (!shown) {
        return;
    }
    const HWND close = CloseButton() ? CloseButton()->Handle() : nullptr;
    const auto setClose = [close](bool visible, bool enabled) {
        if (close) {
            ShowWindow(close, visible ? SW_SHOW : SW_HIDE);
            EnableWindow(close, enabled ? TRUE : FALSE);
        }
    };
    if (shown == &install_) {
        SetButtonsShown({IdCancel, IdNext, IdFinish, IdBack, IdAgree, IdInstallNow, IdInstalled}, false);
        setClose(true, true);
        PostMessageW(install_.Handle(), WM_WIZ_PAGESHOWN, 0, 0);
    } else if (shown == &licence_) {
        SetButtonsShown({IdCancel, IdNext, IdFinish, IdBack, IdAgree, IdInstallNow, IdInstalled}, false);
        if (close) {
            ShowWindow(close, SW_HIDE);
        }
    } else if (shown == &folder_) {
        SetButtonsShown({IdCancel, IdNext, IdBack}, true);
        SetButtonsShown({IdFinish}, false);
        setClose(true, true);
    } else if (shown == &progress_) {
        SetButtonsShown({IdCancel, IdNext, IdFinish, IdBack, IdAgree, IdInstallNow, IdInstalled}, false);
        setClose(true, false);
    } else if (shown == &finish_) {
        SetButtonsShown({IdCancel, IdNext, IdFinish, IdBack, IdAgree, IdInstallNow, IdInstalled}, false);
        RECT place{};
        if (HWND cancel = Item(IdCancel); cancel && GetWindowRect(cancel, &place)) {
            MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&place), 2);
            MoveWindow(Item(IdFinish), place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
        }
        setClose(true, false);
    }
}

LRESULT CSetupWizardDlg::SetButton(int id, LPARAM how) {
    if (LOWORD(how) == 3) {
        SendMessageW(Handle(), DM_SETDEFID, static_cast<WPARAM>(id), 0);
        defaultId_ = id;
        return 0;
    }
    const HWND control = Item(id);
    if (!control) {
        return -1;
    }
    if (LOWORD(how) == 1) {
        EnableWindow(control, HIWORD(how) ? TRUE : FALSE);
    } else if (LOWORD(how) == 2) {
        ShowWindow(control, HIWORD(how));
    }
    return 0;
}

bool CSetupWizardDlg::PreTranslateMessage(MSG& message) {
    // Enter goes to the default button we recorded, once per press; the dialog manager's own
    // default may still be the one Enter used before.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
        (message.hwnd == Handle() || IsChild(Handle(), message.hwnd))) {
        if (defaultId_ != 0) {
            const HWND control = Item(defaultId_);
            if (control && IsWindowEnabled(control)) {
                SendMessageW(Handle(), WM_COMMAND, MAKEWPARAM(defaultId_, BN_CLICKED),
                             reinterpret_cast<LPARAM>(control));
            }
        }
        return true;
    }
    return CWizardSheet::PreTranslateMessage(message);
}

bool CSetupWizardDlg::OnCommand(WORD id, WORD code, HWND control) {
    const bool wizardButton = id == IdBack || id == IdNext || id == IdAgree || id == IdInstallNow ||
                              id == IdFinish || id == IdInstalled || id == IdCancel;
    if (wizardButton && installRunning_) {
        return true;
    }
    switch (id) {
    case IdBack:
        ShowPreviousPage();
        return true;
    case IdNext:
    case IdAgree:
    case IdInstallNow:
        LeavePageAndShow(false);
        return true;
    case IdFinish:
    case IdInstalled:
        FinishWizard();
        return true;
    case IdCancel:
        OnCancelRequest();
        return true;
    default:
        return CWizardSheet::OnCommand(id, code, control);
    }
}

HBRUSH CSetupWizardDlg::OnCtlColor(HDC dc, HWND control, UINT type) {
    HBRUSH brush = CWizardSheet::OnCtlColor(dc, control, type);
    if (GetDlgCtrlID(control) == IdInstallNow) {
        SetTextColor(dc, White);
    }
    return brush;
}

LRESULT CSetupWizardDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_WIZ_SETBUTTON:
        return SetButton(static_cast<int>(wParam), lParam);
    case WM_WIZ_SHOWLAST:
        installRunning_ = false;
        LeavePageAndShow(true);
        return 1;
    case WM_WIZ_BACK:
        if (!installRunning_) {
            ShowPreviousPage();
        }
        return 1;
    case WM_WIZ_NEXT:
        if (!installRunning_) {
            LeavePageAndShow(false);
        }
        return 1;
    case WM_WIZ_CANCEL:
        OnCancelRequest();
        return 1;
    case WM_WIZ_SETFINISHTEXT:
        finish_.SetFinishText(L"关 闭");
        return 1;
    case WM_WIZ_FINISH:
        if (!installRunning_) {
            FinishWizard();
        }
        return 1;
    case DM_GETDEFID:
        return defaultId_ ? MAKELRESULT(defaultId_, DC_HASDEFID) : 0;
    case WM_CLOSE:
        if (!installRunning_) {
            EndDialog(IDNO);
        }
        return 0;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(icon_);
    case WM_DESTROY: {
        const LRESULT result = CWizardSheet::WindowProc(message, wParam, lParam);
        for (CWizardPage* page : std::initializer_list<CWizardPage*>{&install_, &folder_, &progress_, &finish_}) {
            if (HWND window = page->Handle()) {
                DestroyWindow(window);
            }
        }
        return result;
    }
    default:
        break;
    }
    return CWizardSheet::WindowProc(message, wParam, lParam);
}

// ---- CWizardSetupApp

int CWizardSetupApp::ShowLanguageDialog() {
    CLanguageSelDlg dialog(*this);
    const INT_PTR result = dialog.DoModal();
    if (result == IDOK) {
        m_strLangCode = dialog.Code();
        return IDOK;
    }
    // A dialog that could not be made was never shown: start-up goes on in the default language.
    return result == -1 ? 0 : IDCANCEL;
}

void CWizardSetupApp::RunWizard() {
    CSetupWizardDlg wizard(*this);
    wizard.DoModal();
    // The install routine may still be at work (the driver step): shut-down waits for it.
    wizard.ProgressPage().WaitForInstall();
    Dialog::SetMainWindow(nullptr);
}
