#include "CSkinProgress.h"

namespace {

HBITMAP LoadBitmapResource(UINT id) {
    return static_cast<HBITMAP>(
        LoadImageW(ResourceModule(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

}  // namespace

void CSkinProgress::SetProgressPos(int value) {
    position_ = value > 100 ? 100 : value;
    if (Handle()) {
        RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

LRESULT CSkinProgress::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        Paint();
        return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
}

bool CSkinProgress::LoadImages(HDC paintDc) {
    if (backgroundDc_ && fillDc_) {
        return true;
    }
    background_.Reset(LoadBitmapResource(kBackgroundBitmap));
    fill_.Reset(LoadBitmapResource(kFillBitmap));
    backgroundDc_.Reset(CreateCompatibleDC(paintDc));
    fillDc_.Reset(CreateCompatibleDC(paintDc));
    if (!background_ || !fill_ || !backgroundDc_ || !fillDc_) {
        backgroundDc_.Reset();
        fillDc_.Reset();
        return false;
    }
    SelectObject(backgroundDc_.Get(), background_.Get());
    SelectObject(fillDc_.Get(), fill_.Get());
    return true;
}

void CSkinProgress::Paint() {
    PaintDc dc(Handle());
    if (!dc.Get() || !LoadImages(dc.Get())) {
        return;
    }
    GetObjectW(background_.Get(), sizeof description_, &description_);
    BitBlt(dc.Get(), 0, 0, description_.bmWidth, description_.bmHeight, backgroundDc_.Get(), 0, 0, SRCCOPY);
    GetObjectW(fill_.Get(), sizeof description_, &description_);
    const int filled = (position_ > 0 ? position_ : 0) * description_.bmWidth / 100;
    if (filled > 0) {
        BitBlt(dc.Get(), 0, 0, filled, description_.bmHeight, fillDc_.Get(), 0, 0, SRCCOPY);
    }
}
