/*
 * Converts the borrowed ANSI language code to UTF-16 on request, keeping only a successful result,
 * so a failed call is retried.
 */
#include "CViewPkgMgr.h"

#include <windows.h>

#include <new>

const wchar_t* CViewPkgMgr::GetLanguage() noexcept {
    if (language_) {
        return language_.get();
    }
    const size_t bytes = languageCode_.size();
    if (bytes == 0 || bytes > INT32_MAX - 1) {
        return L"";
    }
    // An 8-bit text never needs more UTF-16 units than it has bytes.
    std::unique_ptr<wchar_t[]> language(new (std::nothrow) wchar_t[bytes + 1]());
    if (!language) {
        return L"";
    }
    // Given an explicit length, the call writes no terminator; the zeroed extra unit ends the
    // text: "1033" fills 4 of 5.
    if (MultiByteToWideChar(CP_ACP, 0, languageCode_.data(), static_cast<int>(bytes), language.get(),
                            static_cast<int>(bytes)) == 0) {
        return L"";
    }
    language_ = std::move(language);
    return language_.get();
}
