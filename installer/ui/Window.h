// The installer's own thin window layer: objects bound to windows by subclassing, dialogs made from
// templates (modal with a message loop of the layer's own, or modeless children), and the resource
// module the skin classes load their images and templates from.
//
// A message first goes to the target window's object and then to each window object above it, up
// to the first top-level window, through PreTranslateMessage; only when none takes it is it
// translated and dispatched. A dialog's own PreTranslateMessage hands keyboard messages to the
// dialog manager (IsDialogMessage), so a child dialog handles the keys of its controls itself.
#pragma once

#include <windows.h>

#include <string>

// The module whose resources the installer's windows use (the program itself unless set).
HINSTANCE ResourceModule();
void SetResourceModule(HINSTANCE module);

// The installer's 8-bit texts are in the ANSI code page; windows are wide.
std::wstring WideFromAnsi(const std::string& text);
std::string AnsiFromWide(const std::wstring& text);
void SetWindowTextAnsi(HWND window, const std::string& text);
std::wstring WindowText(HWND window);

class Window {
public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const noexcept { return hwnd_; }
    // The object bound to a window, or null.
    static Window* FromHandle(HWND window) noexcept;

    // Binds this object to an existing window (a dialog's control) by replacing its window
    // procedure; false when the object is bound already or the window is bound to another object.
    bool Subclass(HWND window);
    bool SubclassItem(HWND dialog, int id) { return Subclass(GetDlgItem(dialog, id)); }
    // Gives the window its own procedure back; the window stays.
    HWND Detach() noexcept;

    // True when the message was handled and must not be dispatched.
    virtual bool PreTranslateMessage(MSG& message);

    // Owner-drawn controls draw themselves when their parent receives WM_DRAWITEM.
    virtual void DrawItem(const DRAWITEMSTRUCT& item);
    // WM_CTLCOLOR* of this control as its parent received it; null: the parent's default.
    virtual HBRUSH ReflectCtlColor(HDC dc, UINT type);

protected:
    // Every message of the bound window; the default handling is CallDefault.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CallDefault(UINT message, WPARAM wParam, LPARAM lParam);
    // Called when a control is bound, before its first message through the object.
    virtual void PreSubclassWindow() {}
    // The window is gone (after WM_NCDESTROY); the object is unbound.
    virtual void PostNcDestroy() {}

    bool Bind(HWND window);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    WNDPROC previous_ = nullptr;
};

// Runs PreTranslateMessage from the message's window up to the first top-level window; true when
// one of them took the message.
bool PreTranslateWalk(MSG& message);

class Dialog : public Window {
public:
    explicit Dialog(UINT templateId) noexcept : templateId_(templateId) {}
    ~Dialog() override;

    UINT TemplateId() const noexcept { return templateId_; }

    // Runs the dialog modally. Without a parent the main window owns it; the owner is disabled
    // while the dialog runs. The result is EndDialog's, or -1 when the window cannot be made.
    INT_PTR DoModal(HWND parent = nullptr);
    // Makes the dialog as a modeless window (a page: a child of the parent); false on failure.
    bool Create(HWND parent);
    // Modal: ends the run with the result. Modeless: hides the window.
    void EndDialog(INT_PTR result);
    bool IsModal() const noexcept { return modal_; }

    HWND Item(int id) const noexcept { return GetDlgItem(Handle(), id); }

    // The application's main window: owner of the modal dialogs made without a parent.
    static HWND MainWindow() noexcept;
    static void SetMainWindow(HWND window) noexcept;

    bool PreTranslateMessage(MSG& message) override;

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // WM_COMMAND; true when handled. The default takes IDOK and IDCANCEL to OnOK and OnCancel.
    virtual bool OnCommand(WORD id, WORD code, HWND control);
    // WM_CTLCOLOR*: the control's ReflectCtlColor, else the dialog manager's default.
    virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT type);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    UINT templateId_;
    // The font given with WM_SETFONT after creation: the dialog manager does not always keep it.
    HFONT font_ = nullptr;
    bool modal_ = false;
    bool ended_ = false;
    INT_PTR result_ = IDCANCEL;
};
