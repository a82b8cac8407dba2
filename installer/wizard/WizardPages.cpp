#include "WizardPages.h"

#include "CFontSet.h"
#include "CSetupApp.h"
#include "CSkinFrameDlg.h"
#include "CSysInfo.h"
#include "DialogHelpers.h"
#include "PackagePaths.h"
#include "RegistryHelpers.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr UINT BitmapTicked = 168;
constexpr UINT BitmapEmpty = 169;
constexpr COLORREF White = RGB(255, 255, 255);
constexpr int PageWidth = 500;
constexpr int PageHeight = 380;

// The folder followed by the name, with one backslash between them.
std::string JoinFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '\\') {
        return folder + name;
    }
    return folder + "\\" + name;
}

// The system folder browser; an empty text when nothing was chosen.
std::string BrowseFolder(HWND owner, const std::string& title) {
    // The browser is a COM object of the shell: the calling thread needs COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    char display[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pszDisplayName = display;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    std::string chosen;
    if (PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&info)) {
        char path[MAX_PATH] = {};
        if (SHGetPathFromIDListA(list, path)) {
            chosen = path;
        }
        CoTaskMemFree(list);
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return chosen;
}

}  // namespace

void SetStaticBitmap(HWND control, UINT bitmapId) {
    if (!control) {
        return;
    }
    const HINSTANCE module = ResourceModule();
    UniqueBitmap first(static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0)));
    if (!first) {
        return;
    }
    BITMAP description{};
    GetObjectW(first.Get(), sizeof description, &description);
    SetWindowPos(control, nullptr, 0, 0, description.bmWidth, description.bmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    SetWindowLongPtrW(control, GWL_STYLE, (style & ~static_cast<LONG_PTR>(0x0F)) | SS_BITMAP | SS_CENTERIMAGE);
    const auto second = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0));
    // The control hands back the image it showed before: ours to delete.
    const auto previous = reinterpret_cast<HBITMAP>(
        SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(second)));
    if (previous && previous != second) {
        DeleteObject(previous);
    }
}

// ---- KeptSelectionEdit

LRESULT KeptSelectionEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE) {
        return CallDefault(message, wParam, lParam) & ~static_cast<LRESULT>(DLGC_HASSETSEL);
    }
    return Window::WindowProc(message, wParam, lParam);
}

// ---- CWizardPage

std::string CWizardPage::Text(const char* group, const char* key, size_t maxBytes) const {
    return app_.m_langPack.LookupText("setup", group, key, maxBytes);
}

LRESULT CWizardPage::SendToWizard(UINT message, WPARAM wParam, LPARAM lParam) const {
    const HWND parent = GetParent(Handle());
    return parent ? SendMessageW(parent, message, wParam, lParam) : 0;
}

void CWizardPage::Place(int id, int x, int y, int width, int height) const {
    if (HWND control = Item(id)) {
        MoveWindow(control, x, y, width, height, TRUE);
    }
}

void CWizardPage::MoveTo(int id, int x, int y) const {
    if (HWND control = Item(id)) {
        SetWindowPos(control, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool CWizardPage::CursorOver(std::initializer_list<int> ids) const {
    POINT cursor{};
    GetCursorPos(&cursor);
    for (const int id : ids) {
        RECT rect{};
        if (HWND control = Item(id); control && GetWindowRect(control, &rect) && PtInRect(&rect, cursor)) {
            return true;
        }
    }
    return false;
}

// ---- CLicencePage

BOOL CLicencePage::OnInitDialog() {
    CSkinPage::OnInitDialog();
    MoveWindow(Handle(), 0, 0, 500, 380, TRUE);
    text_ = Item(1005);
    textBox_.Subclass(text_);
    ok_.SubclassItem(Handle(), 1090);
    close_.SubclassItem(Handle(), 1028);
    Place(1005, 25, 30, 400, 300);
    MoveTo(1028, 455, 5);
    MoveTo(1090, 395, 330);
    close_.SetBitmaps(138, 139, 140, 145, 3);
    ok_.SetBitmaps(159, 160, 158, 157, 3);
    SetWindowTextW(ok_.Handle(), L"确 定");
    const COLORREF colour = GetConfigColor();
    ok_.SetTextColors(colour, colour);

    const std::string path = app_.SetupFolder() + "\\Common\\Language\\" + app_.m_strLangCode + "\\licence.txt";
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::vector<char> buffer(30000);
        const size_t read = std::fread(buffer.data(), 1, buffer.size() - 1, file);
        std::fclose(file);
        buffer[read] = '\0';
        SendMessageW(text_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(WideFromAnsi(buffer.data()).c_str()));
        // The replacement leaves the caret after the text: the reader starts at the first line.
        SendMessageW(text_, EM_SETSEL, 0, 0);
        SendMessageW(text_, WM_VSCROLL, SB_TOP, 0);
    }
    SetItemTextAndRedraw(Handle(), 1008, Text("IDD_PROPPAGE2", "IDC_STATIC_PAG2_1").c_str());
    ShowWindow(Item(1008), SW_HIDE);
    SetTimer(Handle(), 1, 100, nullptr);
    PlaceControls();
    return TRUE;
}

// The text box, close and OK buttons at their places in the page, once the page is laid out.
void CLicencePage::PlaceControls() {
    if (placed_) {
        return;
    }
    placed_ = true;
    Place(1005, 24, 37, 452, 288);
    Place(1028, 468, 10, 25, 22);
    Place(1090, 397, 341, 82, 26);
}

bool CLicencePage::OnCommand(WORD id, WORD code, HWND control) {
    if (id == 1090 || id == 1028) {
        if (GetParent(Handle())) {
            SendToWizard(id == 1090 ? WM_WIZ_NEXT : WM_WIZ_CANCEL, 0, 0);
        }
        return true;
    }
    return CWizardPage::OnCommand(id, code, control);
}

HBRUSH CLicencePage::OnCtlColor(HDC dc, HWND control, UINT type) {
    HBRUSH brush = CWizardPage::OnCtlColor(dc, control, type);
    if (control == text_) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, RGB(255, 255, 255));
        return textBackground_.Get();
    }
    return brush;
}

LRESULT CLicencePage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == 1 && GetFocus() == text_) {
            PostMessageW(text_, WM_KILLFOCUS, 0, 0);  // no caret in the licence text
        }
        return 0;
    case WM_PAINT: {
        PaintDc paint(Handle());
        UniqueBitmap background(static_cast<HBITMAP>(
            LoadImageW(ResourceModule(), MAKEINTRESOURCEW(172), IMAGE_BITMAP, 0, 0, 0)));
        if (background) {
            BITMAP size{};
            GetObjectW(background.Get(), sizeof size, &size);
            MemoryDc source(CreateCompatibleDC(paint.Get()));
            SelectedObject selected(source.Get(), background.Get());
            BitBlt(paint.Get(), 0, 0, size.bmWidth, size.bmHeight, source.Get(), 0, 0, SRCCOPY);
        }
        return 0;
    }
    case WM_SETCURSOR:
        if (CursorOver({1090, 1028})) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_DESTROY:
        KillTimer(Handle(), 1);
        break;
    default:
        break;
    }
    return CWizardPage::WindowProc(message, wParam, lParam);
}

// ---- CInstallPage

BOOL CInstallPage::OnInitDialog() {
    CSkinPage::OnInitDialog();
    MoveWindow(Handle(), 0, 0, 500, 380, TRUE);
    path_ = Item(1016);
    pathBox_.Subclass(path_);
    browse_.SubclassItem(Handle(), 1015);
    installNow_.SubclassItem(Handle(), 1037);
    Place(1016, 116, 249, 180, 15);
    Place(1014, 54, 252, 60, 15);
    MoveTo(1015, 412, 247);
    MoveTo(1036, 116, 287);
    Place(1080, 133, 287, 90, 15);
    Place(1012, 222, 287, 90, 15);
    MoveTo(1037, 118, 320);
    browse_.SetBitmaps(166, 165, 164, 163, 3);
    installNow_.SetBitmaps(151, 152, 150, 149, 3);
    installNow_.SetTextColors(GetConfigColor(), 0);
    SetStaticBitmap(Item(1036), BitmapTicked);

    // An empty folder name keeps the one the deploy connection set: the target must never be
    // the base folder itself, which an uninstall removes whole.
    const std::string folderName = Text("IDD_PROPPAGE2", "FOLDERNAME");
    if (!folderName.empty()) {
        app_.m_strRelDir = folderName;
    }
    // An update goes where the product's files are: the deploy connection's target is then the
    // installed folder, and it stays.
    if (app_.m_strInstalledDir.empty()) {
        app_.m_strTargetDir = JoinFolder(app_.m_strBaseDir, app_.m_strRelDir);
    }
    SetWindowTextAnsi(path_, app_.m_strTargetDir);
    SendToWizard(WM_WIZ_SETBUTTON, 1001, 3);
    SendMessageW(path_, EM_SETSEL, 0, 0);
    return TRUE;
}

bool CInstallPage::PreTranslateMessage(MSG& message) {
    // The page takes no keys, Enter included.
    if (message.message == WM_KEYDOWN) {
        return true;
    }
    return CWizardPage::PreTranslateMessage(message);
}

void CInstallPage::ToggleAgreement() {
    if (!GetParent(Handle())) {
        return;
    }
    SendToWizard(WM_WIZ_SETBUTTON, 1001, 3);
    if (agreed_) {
        SendToWizard(WM_WIZ_SETBUTTON, 1003, 3);
        SendToWizard(WM_WIZ_SETBUTTON, 1091, 1);
        SetStaticBitmap(Item(1036), BitmapEmpty);
        EnableWindow(installNow_.Handle(), FALSE);
        agreed_ = 0;
    } else {
        SendToWizard(WM_WIZ_SETBUTTON, 1091, 0x10001);
        SetStaticBitmap(Item(1036), BitmapTicked);
        EnableWindow(installNow_.Handle(), TRUE);
        agreed_ = 1;
    }
}

void CInstallPage::BrowseForTarget() {
    if (!app_.m_strInstalledDir.empty()) {
        // Another folder would split the product's files and records from the setup path, links
        // and Run value that name them: an update is refused any folder but its own.
        std::string text = Text("IDD_PROPPAGE4", "TIPOUT04");
        if (text.empty()) {
            text = "The product is installed in %s; an update goes into that folder.";
        }
        const size_t at = text.find("%s");
        if (at != std::string::npos) {
            text.replace(at, 2, app_.m_strInstalledDir);
        }
        MessageBoxA(Handle(), text.c_str(), Text("IDD_PROPPAGE4", "TIPCAPTION").c_str(), MB_ICONINFORMATION);
        SendMessageW(path_, EM_SETSEL, 0, 0);
        return;
    }
    const std::string chosen = BrowseFolder(Handle(), Text("IDD_PROPPAGE4", "MSGTIP3"));
    if (!chosen.empty()) {
        app_.m_strTargetDir = JoinFolder(chosen, app_.m_strRelDir);
        SetWindowTextAnsi(path_, app_.m_strTargetDir);
    }
    SendMessageW(path_, EM_SETSEL, 0, 0);
}

bool CInstallPage::OnCommand(WORD id, WORD code, HWND control) {
    switch (id) {
    case 1012:
        SendToWizard(WM_WIZ_BACK, 1001, 0);
        return true;
    case 1037:
        SendToWizard(WM_WIZ_NEXT, 1001, 0);
        return true;
    case 1015:
        BrowseForTarget();
        return true;
    case 1036:
        ToggleAgreement();
        return true;
    default:
        return CWizardPage::OnCommand(id, code, control);
    }
}

HBRUSH CInstallPage::OnCtlColor(HDC dc, HWND control, UINT type) {
    HBRUSH brush = CWizardPage::OnCtlColor(dc, control, type);
    if (GetDlgCtrlID(control) == 1012) {
        SetTextColor(dc, GetConfigColor());
    }
    SetBkColor(dc, RGB(243, 245, 249));
    if (control == path_) {
        SetBkColor(dc, White);
        return whiteBrush_.Get();
    }
    return brush;
}

void CInstallPage::Paint() {
    PaintDc paint(Handle());
    UniqueBitmap frame(static_cast<HBITMAP>(LoadImageW(ResourceModule(), MAKEINTRESOURCEW(167), IMAGE_BITMAP, 0, 0, 0)));
    if (!frame || !path_) {
        return;
    }
    BITMAP size{};
    GetObjectW(frame.Get(), sizeof size, &size);
    RECT box{};
    GetWindowRect(path_, &box);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&box), 2);
    MemoryDc source(CreateCompatibleDC(paint.Get()));
    SelectedObject selected(source.Get(), frame.Get());
    BitBlt(paint.Get(), box.left - 1, box.top - 2, size.bmWidth, size.bmHeight, source.Get(), 0, 0, SRCCOPY);
    SetWindowPos(path_, nullptr, 0, 0, size.bmWidth - 6, size.bmHeight - 4, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CInstallPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_WIZ_PAGESHOWN:
        return 1;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SETCURSOR:
        if (CursorOver({1012, 1015, 1037})) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CWizardPage::WindowProc(message, wParam, lParam);
}

// ---- CFolderPage

BOOL CFolderPage::OnInitDialog() {
    CSkinPage::OnInitDialog();
    // Only the template places this page: at a font larger than the one it was drawn for it
    // would be larger than the wizard. It takes the wizard's area like the other pages.
    FitControlsToClient(Handle(), PageWidth, PageHeight);
    MoveWindow(Handle(), 0, 0, PageWidth, PageHeight, TRUE);
    SetWindowTextAnsi(Item(1048), app_.m_strTargetDir);
    SetWindowTextAnsi(Handle(), Text("IDD_PROPPAGE4", "TITLE"));
    SetWindowTextAnsi(Item(1017), Text("IDD_PROPPAGE4", "IDC_PATH"));
    const int ids[] = {1056, 1057, 1058, 1059, 1060, 1061};
    for (int i = 0; i < 6; ++i) {
        const std::string key = "IDC_STATIC_PAG4_" + std::to_string(i + 1);
        SetItemTextAndRedraw(Handle(), ids[i], Text("IDD_PROPPAGE4", key.c_str()).c_str());
    }
    browse_.SubclassItem(Handle(), 1004);
    SetWindowTextAnsi(browse_.Handle(), Text("IDD_PROPPAGE4", "IDC_BUTTON1"));
    browse_.SetBitmaps(133, 134, 135, 136, 3);
    return TRUE;
}

int CFolderPage::OnEnter() {
    SendToWizard(WM_WIZ_SETBUTTON, 1001, 3);
    return 0;
}

bool CFolderPage::OnCommand(WORD id, WORD code, HWND control) {
    if (id == 1004) {
        const std::string chosen = BrowseFolder(Handle(), Text("IDD_PROPPAGE4", "MSGTIP3"));
        if (!chosen.empty()) {
            app_.m_strTargetDir = JoinFolder(chosen, app_.m_strRelDir);
            SetWindowTextAnsi(Item(1048), app_.m_strTargetDir);
        }
        return true;
    }
    return CWizardPage::OnCommand(id, code, control);
}

int CFolderPage::ValidateFolder() {
    const std::string caption = Text("IDD_PROPPAGE4", "TIPCAPTION", 127);
    app_.m_strTargetDir = AnsiFromWide(WindowText(Item(1048)));
    for (const char c : app_.m_strTargetDir) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte & 0x80) {
            MessageBoxA(Handle(), Text("IDD_PROPPAGE4", "TIPOUT01").c_str(), caption.c_str(), MB_ICONEXCLAMATION);
            return -1;
        }
        const bool allowed = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                             (byte >= '0' && byte <= '9') || byte == ' ' || byte == '(' || byte == ')' ||
                             byte == '+' || byte == ':' || byte == '\\';
        if (!allowed) {
            MessageBoxA(Handle(), Text("IDD_PROPPAGE4", "TIPOUT02").c_str(), caption.c_str(), MB_ICONEXCLAMATION);
            return -2;
        }
    }
    if (CSysInfo().IsDiskSpaceLow(app_.m_strTargetDir.substr(0, 2))) {
        MessageBoxA(Handle(), Text("IDD_PROPPAGE4", "TIPOUT03").c_str(),
                    Text("IDD_PROPPAGE4", "TIPCAPTION2").c_str(), MB_OK);
        return -1;
    }
    return 0;
}

// ---- CProgressPage

BOOL CProgressPage::OnInitDialog() {
    CSkinPage::OnInitDialog();
    MoveWindow(Handle(), 0, 0, 500, 380, TRUE);
    mainBar_.SubclassItem(Handle(), 1038);
    secondBar_.SubclassItem(Handle(), 1025);
    Place(1038, 30, 250, 442, 10);
    Place(1072, 30, 230, 80, 15);
    SetWindowTextAnsi(Handle(), Text("IDD_PROPPAGE11", "TITLE"));
    const int steps[] = {1083, 1085, 1086, 1087, 1088, 1089};
    const char* const keys[] = {"MSGTIP8", "MSGTIP8_2", "MSGTIP8_3", "MSGTIP8_4", "MSGTIP8_5", "MSGTIP8_6"};
    for (int i = 0; i < 6; ++i) {
        SetWindowTextAnsi(Item(steps[i]), Text("IDD_PROPPAGE11", keys[i]));
        ShowWindow(Item(steps[i]), SW_HIDE);
    }
    ShowWindow(Item(1020), SW_HIDE);
    ShowWindow(Item(1025), SW_HIDE);
    return TRUE;
}

int CProgressPage::OnEnter() {
    SendToWizard(WM_WIZ_SETBUTTON, 0, 3);
    const HWND wizard = GetParent(Handle());
    if (starter_) {
        starter_(wizard, Handle());
        return 0;
    }
    if (installThread_) {
        return 0;  // one install per run
    }
    // The thread's handle is kept: start-up's shut-down must wait for the routine's end.
    windows_ = WizardWindows{wizard, Handle()};
    installThread_.Reset(CreateThread(nullptr, 0, InstallThreadMain, this, 0, nullptr));
    return 0;
}

DWORD WINAPI CProgressPage::InstallThreadMain(void* argument) {
    auto* page = static_cast<CProgressPage*>(argument);
    page->app_.SetupWin2000XP(&page->windows_);
    return 0;
}

void CProgressPage::WaitForInstall() {
    if (!installThread_) {
        return;
    }
    const HANDLE thread = installThread_.Get();
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // answers the messages sent meanwhile
    }
    installThread_.Reset();
}

LRESULT CProgressPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETUP_PROGRESS) {
        if (lParam == 1) {
            secondBar_.SetProgressPos(static_cast<int>(wParam));
        } else if (lParam == 2) {
            mainBar_.SetProgressPos(static_cast<int>(wParam));
        }
        return 0;
    }
    return CWizardPage::WindowProc(message, wParam, lParam);
}

// ---- CFinishPage

namespace {
constexpr int OptionImages[] = {1032, 1034, 1035};
constexpr int ResultImageX = 234;  // a 32-pixel image in the middle of the page
constexpr int ResultImageY = 70;
constexpr int ResultTextX = 30;
constexpr int ResultTextY = 115;
constexpr int ResultTextWidth = 440;
constexpr int ResultTextHeight = 48;
constexpr int OptionLabels[] = {1023, 1024, 1025};
// The options' labels reach as far right as the page leaves room: the English texts need more than
// the Chinese ones.
constexpr int OptionLabelWidth = 380;
// A folder named in the result text fits its two lines.
constexpr size_t ShownFolderLength = 56;

UniqueFont MakeYaHei(int points) {
    WindowDc screen(nullptr);
    const int height = -MulDiv(points, GetDeviceCaps(screen.Get(), LOGPIXELSY), 72);
    return UniqueFont(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH, L"微软雅黑"));
}
}  // namespace

BOOL CFinishPage::OnInitDialog() {
    CSkinPage::OnInitDialog();
    MoveWindow(Handle(), 0, 0, 500, 380, TRUE);
    resultImage_.SubclassItem(Handle(), 1026);
    finish_.SubclassItem(Handle(), 1038);
    MoveTo(1038, 340, 320);
    finish_.SetBitmaps(155, 156, 154, 153, 3);
    finish_.SetTextColors(White, White);
    for (int i = 0; i < 3; ++i) {
        Place(OptionImages[i], 50, 261 + 20 * i, 13, 13);
        Place(OptionLabels[i], 65, 260 + 20 * i, OptionLabelWidth, 15);
    }
    // The template's places for the result image and text lie over the options and move with the
    // font: both go above the options, the text wide enough for the longest result and clear of
    // the finish button when a failure makes it taller.
    MoveTo(1026, ResultImageX, ResultImageY);
    Place(1033, ResultTextX, ResultTextY, ResultTextWidth, ResultTextHeight);
    resultImage_.SetBitmaps(171, 171, 171, 171, 3);
    SetStaticBitmap(Item(1032), BitmapTicked);
    SetStaticBitmap(Item(1034), BitmapTicked);

    const struct { const char* key; int id; } texts[] = {
        {"IDC_STATIC1", 1008}, {"IDC_STATIC2", 1013}, {"IDC_STATIC2_1", 1014}, {"IDC_CHECK_RUN", 1023},
        {"IDC_RADIO1", 1027}, {"IDC_RADIO2", 1028}, {"IDC_CHECK_STARTCLIENT", 1024}};
    SetWindowTextAnsi(Handle(), Text("IDD_PROPPAGE7", "TITLE"));
    for (const auto& text : texts) {
        SetWindowTextAnsi(Item(text.id), Text("IDD_PROPPAGE7", text.key));
    }
    const std::string offer = Text("IDD_PROPPAGE7", "IDC_INSTALLLUMORA");
    installBrowser_ = !offer.empty() && offer[0] == '1' ? 1 : 0;
    if (installBrowser_) {
        SetStaticBitmap(Item(1035), BitmapTicked);
    }
    ShowWindow(Item(1025), installBrowser_ ? SW_SHOW : SW_HIDE);
    ShowWindow(Item(1035), installBrowser_ ? SW_SHOW : SW_HIDE);
    SetWindowTextAnsi(Item(1025), Text("IDD_PROPPAGE7", "IDC_LUMORA"));

    textFont_ = MakeYaHei(9);
    resultFont_ = MakeYaHei(10);
    for (HWND child = GetWindow(Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const bool result = GetDlgCtrlID(child) == 1033;
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(result ? resultFont_.Get() : textFont_.Get()), FALSE);
    }
    WriteValues();
    return TRUE;
}

void CFinishPage::ReadValues() {
    restart_ = IsDlgButtonChecked(Handle(), 1028) == BST_CHECKED ? 1 : 0;
}

void CFinishPage::WriteValues() {
    CheckRadioButton(Handle(), 1027, 1028, restart_ ? 1028 : 1027);
}

void CFinishPage::Toggle(int32_t& option, int imageId) {
    ReadValues();
    SetStaticBitmap(Item(imageId), option ? BitmapEmpty : BitmapTicked);
    option = option ? 0 : 1;
}

void CFinishPage::SetFinishText(const std::wstring& text) {
    SetWindowTextW(finish_.Handle(), text.c_str());
}

void CFinishPage::ShowResult() {
    const int result = app_.m_nInstallResult;
    if (result == 0) {
        char now[32];
        std::snprintf(now, sizeof now, "%ld", static_cast<long>(std::time(nullptr)));
        WriteRegString("SetupTime", now);
        // The success text names the program; the text itself is never taken as a format.
        std::string text = Text("IDD_PROPPAGE7", "MSGTIP1");
        const size_t mark = text.find("%s");
        if (mark != std::string::npos) {
            text.replace(mark, 2, app_.Define(PROGRAM_NAME));
        }
        SetWindowTextAnsi(Item(1033), text);
    } else if (result < 0) {
        RECT before{};
        GetWindowRect(Item(1033), &before);
        resultImage_.SetBitmaps(170, 170, 170, 170, 3);
        std::string text;
        switch (result) {
        case -6: text = Text("IDD_PROPPAGE7", "MSGTIP8"); break;
        case -5: text = Text("IDD_PROPPAGE7", "MSGTIP7"); break;
        case -4: text = Text("IDD_PROPPAGE7", "MSGTIP6"); break;
        case -3: text = Text("IDD_PROPPAGE7", "MSGTIP5"); break;
        case -2: text = Text("IDD_PROPPAGE7", "MSGTIP4"); break;
        case -1:
            text = Text("IDD_PROPPAGE7", "MSGTIP31") + "\r\n" + Text("IDD_PROPPAGE7", "MSGTIP32") + "\r\n" +
                   Text("IDD_PROPPAGE7", "MSGTIP33");
            break;
        default:
            // A folder refused as too long is named, so that the user knows what to change; the
            // same code from a damaged payload keeps its own description.
            if (result == PackageFolderTooLong && !app_.m_strTooLongFolder.empty()) {
                text = Text("IDD_PROPPAGE7", "MSGTIP_LONGPATH");
                const size_t mark = text.find("%s");
                if (mark != std::string::npos) {
                    text.replace(mark, 2, ShortenedFolder(app_.m_strTooLongFolder, ShownFolderLength));
                }
            }
            if (text.empty()) {
                GetErrorDescription(app_.SetupFolder(), result, text);
            }
            break;
        }
        SetWindowTextAnsi(Item(1033), text);
        if (result == -1) {
            if (HFONT font = fonts_.Font(3)) {
                SendMessageW(Item(1033), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            }
            RECT rect{};
            GetWindowRect(Item(1033), &rect);
            MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&rect), 2);
            MoveWindow(Item(1033), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top + 120, TRUE);
        }
        // Every failure, the driver step's and the routine's own codes included, closes the
        // wizard under "close": the finish button never reads "installed" after a failure.
        SendToWizard(WM_WIZ_SETFINISHTEXT, 0, 0);
        for (const int id : {1008, 1013, 1014, 1027, 1028, 1034, 1024, 1032, 1023, 1035, 1025}) {
            ShowWindow(Item(id), SW_HIDE);
        }
        // The result control is transparent: the background goes under its new text, font and
        // size before it draws them, so no earlier drawing stays beside them.
        RECT after{};
        GetWindowRect(Item(1033), &after);
        RECT both{};
        UnionRect(&both, &before, &after);
        RedrawBehind(Item(1033), both);
        runAtStartup_ = 0;
    }
    if (app_.HasDriverSource()) {
        SetWindowTextAnsi(Item(1028), Text("IDD_PROPPAGE7", "MSGTIP11"));
    } else {
        SetWindowTextAnsi(Item(1013), Text("IDD_PROPPAGE7", "IDC_STATIC21"));
        SetWindowTextAnsi(Item(1014), Text("IDD_PROPPAGE7", "IDC_STATIC22"));
    }
    SendToWizard(WM_WIZ_SETBUTTON, 1002, 3);
    WriteValues();
}

int CFinishPage::FinishActions() {
    ReadValues();
    restart_ = 1;  // the installer never restarts the system
    const std::string client = Text("IDD_PROPPAGE7", "CLIENTNAME");
    if (runAtStartup_) {
        char setupPath[256] = {};
        if (ReadSetupInfoValue("SetupPath", setupPath, sizeof setupPath) && setupPath[0]) {
            const std::string data = std::string("\"") + setupPath + "\\" + client + "\"";
            WriteRegString("Tolvane_Portal", data.c_str(), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\");
        }
    } else {
        SHDeleteValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Tolvane_Portal");
    }
    if (app_.m_nInstallResult != 0) {
        return -1;
    }
    if (startClient_) {
        // The full path as the program and a quoted command line: a target with blanks never
        // starts another program.
        const std::string program = app_.m_strTargetDir + "\\" + app_.Define(PROGRAM_FILENAME);
        std::string commandLine = "\"" + program + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                           nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        if (HWND window = app_.FindClientWindow()) {
            ShowWindow(window, SW_RESTORE);
            SetForegroundWindow(window);
        }
    }
    if (installBrowser_) {
        const std::string fetcher = app_.m_langPack.LookupText("setup", "WEB_EXE", "LUMORA_EXE");
        const std::string path = app_.SetupFolder() + "\\" + fetcher;
        ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return 0;
}

bool CFinishPage::OnCommand(WORD id, WORD code, HWND control) {
    switch (id) {
    case 1032: case 1023: Toggle(runAtStartup_, 1032); return true;
    case 1034: case 1024: Toggle(startClient_, 1034); return true;
    case 1035: case 1025: Toggle(installBrowser_, 1035); return true;
    case 1038:
        ReadValues();
        SendToWizard(WM_WIZ_FINISH, 1001, 0);
        return true;
    default:
        return CWizardPage::OnCommand(id, code, control);
    }
}

LRESULT CFinishPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETCURSOR && CursorOver({1038, 1032, 1023, 1034, 1024, 1035, 1025})) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return CWizardPage::WindowProc(message, wParam, lParam);
}
