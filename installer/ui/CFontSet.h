// The application's four shared fonts ("宋体", GB2312 character set):
//   0: 14 px bold, 1: 13 px (the cancel dialog's message), 2: 14 px bold, 3: 12 px (the finish page).
#pragma once

#include "GdiOwners.h"

#include <windows.h>

class CFontSet {
public:
    CFontSet();
    virtual ~CFontSet() = default;
    CFontSet(const CFontSet&) = delete;
    CFontSet& operator=(const CFontSet&) = delete;

    static constexpr int kCount = 4;
    // The font at 0..3, or null for another index or a font that could not be made.
    HFONT Font(int index) const noexcept {
        return index >= 0 && index < kCount ? fonts_[index].Get() : nullptr;
    }

private:
    UniqueFont fonts_[kCount];
};
