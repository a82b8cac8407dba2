// A static control that draws a progress bar from two bitmaps: the background and, over its left
// part, the fill.
#pragma once

#include "GdiOwners.h"
#include "Window.h"

#include <windows.h>

class CSkinProgress : public Window {
public:
    static constexpr UINT kBackgroundBitmap = 162;
    static constexpr UINT kFillBitmap = 161;

    // The filled share in percent; above 100 counts as 100 and a negative one draws like 0.
    // The control is redrawn at once.
    void SetProgressPos(int value);
    int Position() const noexcept { return position_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    bool LoadImages(HDC paintDc);

    UniqueBitmap background_;
    UniqueBitmap fill_;
    // Declared after the bitmaps: they go first, with the bitmaps still selected.
    MemoryDc backgroundDc_;
    MemoryDc fillDc_;
    BITMAP description_{};
    int position_ = 0;
};
