#include "Window.h"

#include <vector>

namespace {

const wchar_t kObjectProperty[] = L"InstallerWindowObject";

HINSTANCE resourceModule = nullptr;
HWND mainWindow = nullptr;

}  // namespace

HINSTANCE ResourceModule() {
    return resourceModule ? resourceModule : GetModuleHandleW(nullptr);
}

void SetResourceModule(HINSTANCE module) {
    resourceModule = module;
}

std::wstring WideFromAnsi(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string AnsiFromWide(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string ansi(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &ansi[0], length, nullptr,
                        nullptr);
    return ansi;
}

void SetWindowTextAnsi(HWND window, const std::string& text) {
    SetWindowTextW(window, WideFromAnsi(text).c_str());
}

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    return std::wstring(text.data(), static_cast<size_t>(copied > 0 ? copied : 0));
}

// ---- Window

Window::~Window() {
    Detach();
}

Window* Window::FromHandle(HWND window) noexcept {
    return window ? static_cast<Window*>(GetPropW(window, kObjectProperty)) : nullptr;
}

bool Window::Bind(HWND window) {
    if (!window || hwnd_ || FromHandle(window) || !SetPropW(window, kObjectProperty, this)) {
        return false;
    }
    hwnd_ = window;
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::Procedure)));
    if (!previous_) {
        RemovePropW(window, kObjectProperty);
        hwnd_ = nullptr;
        return false;
    }
    return true;
}

bool Window::Subclass(HWND window) {
    if (!Bind(window)) {
        return false;
    }
    PreSubclassWindow();
    return true;
}

HWND Window::Detach() noexcept {
    HWND window = hwnd_;
    if (!window) {
        return nullptr;
    }
    if (IsWindow(window)) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        RemovePropW(window, kObjectProperty);
    }
    hwnd_ = nullptr;
    previous_ = nullptr;
    return window;
}

bool Window::PreTranslateMessage(MSG&) {
    return false;
}

void Window::DrawItem(const DRAWITEMSTRUCT&) {}

HBRUSH Window::ReflectCtlColor(HDC, UINT) {
    return nullptr;
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallDefault(message, wParam, lParam);
}

LRESULT Window::CallDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    return previous_ ? CallWindowProcW(previous_, hwnd_, message, wParam, lParam)
                     : DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK Window::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* object = FromHandle(window);
    if (!object) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message != WM_NCDESTROY) {
        return object->WindowProc(message, wParam, lParam);
    }
    // The last message: the object lets go of the window before it is gone.
    const WNDPROC previous = object->previous_;
    const LRESULT result = object->WindowProc(message, wParam, lParam);
    RemovePropW(window, kObjectProperty);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    object->hwnd_ = nullptr;
    object->previous_ = nullptr;
    object->PostNcDestroy();
    return result;
}

bool PreTranslateWalk(MSG& message) {
    for (HWND window = message.hwnd; window;) {
        if (Window* object = Window::FromHandle(window)) {
            if (object->PreTranslateMessage(message)) {
                return true;
            }
        }
        if (!IsWindow(window) || !(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD)) {
            break;
        }
        window = GetParent(window);
    }
    return false;
}

// ---- Dialog

Dialog::~Dialog() {
    if (HWND window = Detach()) {
        DestroyWindow(window);
    }
}

HWND Dialog::MainWindow() noexcept {
    return mainWindow && IsWindow(mainWindow) ? mainWindow : nullptr;
}

void Dialog::SetMainWindow(HWND window) noexcept {
    mainWindow = window;
}

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG) {
        return FALSE;
    }
    auto* dialog = reinterpret_cast<Dialog*>(lParam);
    if (!dialog || !dialog->Bind(window)) {
        return TRUE;
    }
    return dialog->OnInitDialog();
}

INT_PTR Dialog::DoModal(HWND parent) {
    if (Handle()) {
        return -1;
    }
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : MainWindow();
    modal_ = true;
    ended_ = false;
    result_ = IDCANCEL;
    HWND window = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(templateId_), owner,
                                     &Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
    if (!window) {
        modal_ = false;
        return -1;
    }
    // As with the system's own modal dialogs, the owner takes no input while the dialog runs.
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner) {
        EnableWindow(owner, FALSE);
    }
    if (!ended_) {
        ShowWindow(window, SW_SHOW);
    }
    while (!ended_ && IsWindow(window)) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) {
                PostQuitMessage(static_cast<int>(message.wParam));
            }
            result_ = -1;
            break;
        }
        if (!PreTranslateWalk(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // The owner is enabled before the dialog goes, so activation returns to it.
    if (disableOwner) {
        EnableWindow(owner, TRUE);
    }
    if (HWND bound = Detach()) {
        DestroyWindow(bound);
    }
    modal_ = false;
    return result_;
}

bool Dialog::Create(HWND parent) {
    if (Handle()) {
        return false;
    }
    modal_ = false;
    return CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(templateId_), parent, &Dialog::DialogProc,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

void Dialog::EndDialog(INT_PTR result) {
    if (!modal_) {
        if (Handle()) {
            ShowWindow(Handle(), SW_HIDE);
        }
        return;
    }
    result_ = result;
    ended_ = true;
    // Wakes the loop when this runs inside a message sent from another thread.
    PostMessageW(Handle(), WM_NULL, 0, 0);
}

bool Dialog::PreTranslateMessage(MSG& message) {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || !Handle()) {
        return false;
    }
    return IsDialogMessageW(Handle(), &message) != FALSE;
}

bool Dialog::OnCommand(WORD id, WORD code, HWND) {
    if (code != BN_CLICKED) {
        return false;
    }
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

HBRUSH Dialog::OnCtlColor(HDC dc, HWND control, UINT type) {
    if (Window* object = FromHandle(control)) {
        if (HBRUSH brush = object->ReflectCtlColor(dc, type)) {
            return brush;
        }
    }
    return reinterpret_cast<HBRUSH>(CallDefault(WM_CTLCOLORMSGBOX + type, reinterpret_cast<WPARAM>(dc),
                                                reinterpret_cast<LPARAM>(control)));
}

LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wParam);
        break;
    case WM_GETFONT:
        if (font_) {
            return reinterpret_cast<LRESULT>(font_);
        }
        break;
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))) {
            return 0;
        }
        break;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item && item->CtlType != ODT_MENU) {
            if (Window* object = FromHandle(item->hwndItem)) {
                object->DrawItem(*item);
                return TRUE;
            }
        }
        break;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(
            OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message - WM_CTLCOLORMSGBOX));
    default:
        break;
    }
    return Window::WindowProc(message, wParam, lParam);
}
