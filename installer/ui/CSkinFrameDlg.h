// Skinned dialogs. CSkinFrameDlg paints into an off-screen image, shapes its window by the key
// colour in its corners, owns the caption buttons (close 20001, minimise 20004) and decides where
// it can be dragged. CSkinPopupDlg adds a background bitmap and a caption text: the base of every
// top-level window of the installer.
#pragma once

#include "CSkinBtn.h"
#include "GdiOwners.h"
#include "Window.h"

#include <windows.h>

#include <memory>

class CSkinFrameDlg : public Dialog {
public:
    static constexpr int kCloseCommand = 20001;
    static constexpr int kMinimiseCommand = 20004;
    static constexpr int kCaptionBand = 28;

    explicit CSkinFrameDlg(UINT templateId);
    ~CSkinFrameDlg() override;

    CSkinBtn* CloseButton() const noexcept { return closeButton_.get(); }
    CSkinBtn* MinimiseButton() const noexcept { return minimiseButton_.get(); }

protected:
    BOOL OnInitDialog() override;
    // Draws into the off-screen image during every paint; nothing by default.
    virtual void OnDrawSkin(HDC memoryDc);

    void LayoutCaptionButtons(const RECT& client);
    void BuildWindowRegion(HDC image);
    static void StretchBitmap(HBITMAP bitmap, HDC dc, int left, int top, int right, int bottom);
    static void LoadBitmapResource(UniqueBitmap& bitmap, UINT id);
    static void GetBitmapSize(HBITMAP bitmap, int& width, int& height);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT HitTest(LPARAM point);

    // Allocated by a derived class before OnInitDialog; the frame makes their windows.
    std::unique_ptr<CSkinBtn> closeButton_;
    std::unique_ptr<CSkinBtn> minimiseButton_;
    COLORREF titleColour_ = RGB(255, 255, 255);
    bool childWindow_ = false;
    bool firstPaintDone_ = false;

private:
    void Paint();
    void DestroyCaptionButtons();

    const int cornerSize_ = 5;
    const int borderWidth_ = 3;
    // The shape set last: set again only when a paint finds another one.
    UniqueRegion lastShape_;
};

class CSkinPopupDlg : public CSkinFrameDlg {
public:
    explicit CSkinPopupDlg(UINT templateId);

    // Derived dialogs call it in their OnInitDialog before the popup's.
    void SetBackground(UINT bitmapId);
    int BackgroundWidth() const noexcept { return backgroundWidth_; }
    int BackgroundHeight() const noexcept { return backgroundHeight_; }

protected:
    BOOL OnInitDialog() override;
    void OnDrawSkin(HDC memoryDc) override;
    // The close caption button; by default the dialog's standard cancel.
    virtual void OnCancelRequest();

    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Maps the template's controls from the template's area onto the background's size.
    void FitControlsToBackground();

    UniqueBitmap background_;
    int backgroundWidth_ = 0;
    int backgroundHeight_ = 0;
    UniqueFont captionFont_;
};

// Maps the dialog's controls from the dialog's client area onto a client area of the given size,
// each keeping its place relative to the whole.
void FitControlsToClient(HWND dialog, int width, int height);

// True when the screen point (WM_NCHITTEST's lParam) lies less than band pixels below the top of
// the window's client area: the band by which a skinned dialog is dragged.
bool InTopBand(HWND window, LPARAM point, int band);

// Static controls of a skinned dialog show the painted background under black text.
HBRUSH TransparentStaticColours(HDC dc);
