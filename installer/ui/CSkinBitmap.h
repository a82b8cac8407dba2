// A bitmap image with its size: the state images of the skin buttons.
#pragma once

#include "GdiOwners.h"

#include <windows.h>

class CSkinBitmap {
public:
    CSkinBitmap() = default;

    // Replaces the image with the bitmap resource of the installer's resource module (the module
    // argument is not used); returns the width, 0 when there is no such bitmap.
    int LoadFromResource(HINSTANCE module, UINT id);
    bool IsEmpty() const noexcept { return !bitmap_; }

    // Draw the image in its own size at the rectangle's top-left corner and set the rectangle's
    // right and bottom to the drawn extent; an empty image draws nothing and leaves the rectangle.
    void DrawAnchored(HDC dc, RECT* rect) const;
    void DrawAnchoredTransparent(HDC dc, RECT* rect, COLORREF key) const;

    HBITMAP Get() const noexcept { return bitmap_.Get(); }
    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }

private:
    void Draw(HDC dc, RECT* rect, bool transparent, COLORREF key) const;

    UniqueBitmap bitmap_;
    int width_ = 0;
    int height_ = 0;
};
