/*
 * Loads a bitmap resource, remembers its size and draws it at that size through a temporary memory
 * device context; both public draw methods end in the one private Draw.
 */
#include "CSkinBitmap.h"

#include "Window.h"

int CSkinBitmap::LoadFromResource(HINSTANCE, UINT id) {
    bitmap_.Reset(static_cast<HBITMAP>(
        LoadImageW(ResourceModule(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
    // Cleared first, so a failed load leaves no size of the earlier image behind.
    width_ = 0;
    height_ = 0;
    BITMAP info{};
    if (bitmap_ && GetObjectW(bitmap_.Get(), sizeof info, &info) == sizeof info) {
        width_ = info.bmWidth;
        height_ = info.bmHeight;
    }
    return width_;
}

void CSkinBitmap::DrawAnchored(HDC dc, RECT* rect) const {
    Draw(dc, rect, false, 0);
}

void CSkinBitmap::DrawAnchoredTransparent(HDC dc, RECT* rect, COLORREF key) const {
    Draw(dc, rect, true, key);
}

void CSkinBitmap::Draw(HDC dc, RECT* rect, bool transparent, COLORREF key) const {
    if (!bitmap_ || !dc || !rect) {
        return;
    }
    MemoryDc source(CreateCompatibleDC(dc));
    if (!source) {
        return;
    }
    SelectedObject selected(source.Get(), bitmap_.Get());
    // Pixels of the key colour are left out, so what dc already shows stays there.
    if (transparent) {
        TransparentBlt(dc, rect->left, rect->top, width_, height_, source.Get(), 0, 0, width_, height_, key);
    } else {
        BitBlt(dc, rect->left, rect->top, width_, height_, source.Get(), 0, 0, SRCCOPY);
    }
    rect->right = rect->left + width_;
    rect->bottom = rect->top + height_;
}
