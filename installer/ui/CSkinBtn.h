// The installer's push button: drawn from four state images (normal, hover, pressed, disabled),
// shaped by the key colour of its image, tracking the mouse for its hover state, with a centred
// caption and an optional tooltip.
#pragma once

#include "CSkinBitmap.h"
#include "GdiOwners.h"
#include "Window.h"

#include <windows.h>

#include <string>

class CSkinBtn : public Window {
public:
    enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
    static constexpr UINT_PTR kHoverTimer = 1;
    static constexpr COLORREF kDisabledTextColour = RGB(162, 162, 162);
    // How far inside the button's edge the focus mark runs.
    static constexpr int kFocusInset = 3;

    CSkinBtn();
    ~CSkinBtn() override;

    // Loads the four state images (mode 3; another mode loads nothing and returns 0). With a
    // window, the button takes the normal image's size at its place.
    int SetBitmaps(UINT normal, UINT hover, UINT pressed, UINT disabled, int mode);
    void SetTextColors(COLORREF text, COLORREF second);
    // 0, or -1 when the tooltip window cannot be made.
    int SetTooltipText(const std::wstring& text);
    void DrawButton();
    void DrawItem(const DRAWITEMSTRUCT& item) override;

    int State() const noexcept { return state_; }
    bool Hovering() const noexcept { return hover_; }
    COLORREF TextColour() const noexcept { return textColour_; }
    bool HoverTimerRunning() const noexcept { return timer_.Running(); }
    const CSkinBitmap& Image(int state) const { return images_[state]; }
    HFONT CaptionFont() const noexcept { return captionFont_.Get(); }
    HWND Tooltip() const noexcept { return tooltip_; }

protected:
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawCaption(HDC dc, RECT rect) const;
    // A dotted frame inside the button while it has the keyboard focus.
    void DrawFocusMark(HDC dc, RECT rect) const;
    // Enter on the focused button: the click its parent gets from the mouse.
    void Click();
    void SetState(int state);
    bool CursorInside() const;
    void RebuildRegion(HDC memoryDc, HBITMAP image, int width, int height);

    CSkinBitmap images_[4];
    HWND tooltip_ = nullptr;
    bool regionDirty_ = true;
    int state_ = Normal;
    COLORREF textColour_ = RGB(0, 0, 0);
    COLORREF secondColour_ = RGB(255, 255, 255);  // kept, not drawn
    bool hover_ = false;
    bool hoverAllowed_ = true;
    UniqueFont captionFont_;
    bool erased_ = false;
    WindowTimer timer_{nullptr, kHoverTimer};
};
