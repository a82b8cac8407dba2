#include "TextCase.h"

#include <windows.h>

bool EqualsIgnoringCase(const wchar_t* a, const wchar_t* b) noexcept {
    if (!a || !b) {
        return a == b;
    }
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

std::wstring FoldCase(std::wstring text) {
    // Upper case of the invariant locale, as the ordinal comparison above ignores case.
    if (!text.empty()) {
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()),
                      &text[0], static_cast<int>(text.size()), nullptr, nullptr, 0);
    }
    return text;
}
