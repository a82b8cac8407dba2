// Comparing names without regard to case.
#pragma once

#include <string>

bool EqualsIgnoringCase(const wchar_t* a, const wchar_t* b) noexcept;
inline bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b) noexcept {
    return EqualsIgnoringCase(a.c_str(), b.c_str());
}
// A key under which names that are equal without regard to case meet.
std::wstring FoldCase(std::wstring text);
