#include "CSkinPage.h"

#include "CSkinBtn.h"
#include "CSkinFrameDlg.h"

#include <windowsx.h>

CSkinPage::~CSkinPage() {
    fontScaler_.Restore();
}

bool CSkinPage::ControlTakesEnter(const MSG& message) const {
    // A focused skin button of the page takes Enter itself (text boxes that want Enter do not).
    return message.hwnd != Handle() && IsChild(Handle(), message.hwnd) &&
           dynamic_cast<CSkinBtn*>(Window::FromHandle(message.hwnd)) != nullptr;
}

BOOL CSkinPage::OnInitDialog() {
    Dialog::OnInitDialog();
    fontScaler_.Apply(ResourceModule(), Handle(), TemplateId(), 96.0);
    return TRUE;
}

bool CSkinPage::PreTranslateMessage(MSG& message) {
    // Enter is the parent's: only the key-down goes on, so one press (down, character, up)
    // activates the parent's default button once. The page's own dialog handling does not see it,
    // or a page nested as a control would have the dialog manager press that button a second time.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && !ControlTakesEnter(message)) {
        if (HWND parent = GetParent(Handle())) {
            PostMessageW(parent, WM_KEYDOWN, VK_RETURN, 0);
        }
        return true;
    }
    return Dialog::PreTranslateMessage(message);
}

HBRUSH CSkinPage::OnCtlColor(HDC dc, HWND control, UINT type) {
    HBRUSH brush = Dialog::OnCtlColor(dc, control, type);
    return type == CTLCOLOR_STATIC ? TransparentStaticColours(dc) : brush;
}

LRESULT CSkinPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // where the page paints nothing, the frame's image stays visible
    case WM_NCHITTEST:
        if (GetParent(Handle()) && InTopBand(Handle(), lParam, kDragBand)) {
            return HTCAPTION;
        }
        break;
    case WM_NCLBUTTONDOWN:
        if (HWND parent = GetParent(Handle())) {
            SendMessageW(parent, WM_NCLBUTTONDOWN, wParam, MAKELPARAM(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        }
        return 0;
    default:
        break;
    }
    return Dialog::WindowProc(message, wParam, lParam);
}
