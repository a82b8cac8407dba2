#include "DualString.h"

#include "IMarkup.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

const wchar_t kEmptyWide[1] = {L'\0'};
const char kEmptyNarrow[1] = {'\0'};

// A zero-filled copy with its terminator; null for a null or empty text or when memory runs out.
template <class Char>
Char* CopyText(const Char* text) noexcept {
    if (!text || !*text) {
        return nullptr;
    }
    size_t length = 0;
    while (text[length]) {
        ++length;
    }
    Char* copy = static_cast<Char*>(std::calloc(length + 1, sizeof(Char)));
    if (copy) {
        std::memcpy(copy, text, length * sizeof(Char));
    }
    return copy;
}

wchar_t* NewWide(size_t characters) noexcept {
    return static_cast<wchar_t*>(std::calloc(characters + 1, sizeof(wchar_t)));
}

char* NewNarrow(size_t bytes) noexcept {
    return static_cast<char*>(std::calloc(bytes + 1, 1));
}

// The count of %-conversions' room as the holder has always reserved it: each s adds its text's
// length, each d or x 32. The walk stops at a conversion it cannot size, since it could not tell
// which argument the next one takes; the printed length then decides.
size_t WalkedCapacity(const wchar_t* format, va_list args) noexcept {
    size_t capacity = std::wcslen(format) + 1;
    for (const wchar_t* at = std::wcschr(format, L'%'); at; at = std::wcschr(at, L'%')) {
        const wchar_t letter = at[1];
        if (letter == L's') {
            const wchar_t* text = va_arg(args, const wchar_t*);
            capacity += text ? std::wcslen(text) : 0;
        } else if (letter == L'S') {
            // msvcrt's wide printf reads %S as an 8-bit text.
            const char* text = va_arg(args, const char*);
            capacity += text ? std::strlen(text) : 0;
        } else if (letter == L'd' || letter == L'D' || letter == L'x' || letter == L'X') {
            (void)va_arg(args, int);
            capacity += 32;
        } else if (letter == L'%') {
            at += 2;
            continue;
        } else {
            break;
        }
        at += 2;
    }
    return capacity;
}

}  // namespace

void DualString::FreeCopies() noexcept {
    std::free(converted_);
    converted_ = nullptr;
    std::free(primary_);
    primary_ = nullptr;
}

void DualString::Clear() noexcept {
    FreeCopies();
    if (attached_) {
        IMarkupString* attached = attached_;
        attached_ = nullptr;
        attached->Destroy(DestroyFreesMemory);
    }
    wide_ = 0;
}

int DualString::AssignWide(const wchar_t* text) noexcept {
    Clear();
    primary_ = CopyText(text);
    wide_ = primary_ ? 1 : 0;
    return primary_ ? 1 : 0;
}

int DualString::AssignNarrow(const char* text) noexcept {
    Clear();
    primary_ = CopyText(text);
    return primary_ ? 1 : 0;
}

void DualString::AttachMarkupString(IMarkupString* text) noexcept {
    Clear();
    if (!text) {
        return;
    }
    attached_ = text;
    wide_ = 1;
}

const wchar_t* DualString::GetWide() noexcept {
    if (wide_) {
        if (attached_) {
            const wchar_t* text = attached_->GetString();
            return text ? text : kEmptyWide;
        }
        return primary_ ? static_cast<const wchar_t*>(primary_) : kEmptyWide;
    }
    if (!primary_) {
        return kEmptyWide;
    }
    if (converted_) {
        return static_cast<const wchar_t*>(converted_);
    }
    if (!ToWide(static_cast<const char*>(primary_), this)) {
        return kEmptyWide;
    }
    return static_cast<const wchar_t*>(converted_);
}

const char* DualString::GetNarrow() noexcept {
    if (!wide_) {
        return primary_ ? static_cast<const char*>(primary_) : kEmptyNarrow;
    }
    if (!primary_ && !attached_) {
        return kEmptyNarrow;
    }
    if (converted_) {
        return static_cast<const char*>(converted_);
    }
    const wchar_t* text = attached_ ? attached_->GetString() : static_cast<const wchar_t*>(primary_);
    if (!text || !*text) {
        return kEmptyNarrow;
    }
    if (!ToNarrow(text, this)) {
        return kEmptyNarrow;
    }
    return static_cast<const char*>(converted_);
}

int DualString::ToNarrow(const wchar_t* text, DualString* holder) noexcept {
    if (!text || !*text || !holder) {
        return 0;
    }
    // No best fit: a character the code page lacks becomes the default "?" rather than a
    // look-alike that could name another file.
    const int needed = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0,
                                           nullptr, nullptr);
    if (needed <= 0) {
        return 0;
    }
    char* converted = NewNarrow(static_cast<size_t>(needed));
    if (!converted) {
        return 0;
    }
    const int count = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, converted,
                                          needed, nullptr, nullptr);
    if (count <= 0) {
        std::free(converted);
        return 0;
    }
    converted[count - 1] = '\0';
    std::free(holder->converted_);
    holder->converted_ = converted;
    return count;
}

int DualString::ToWide(const char* text, DualString* holder) noexcept {
    if (!text || !*text || !holder) {
        return 0;
    }
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0) {
        return 0;
    }
    wchar_t* converted = NewWide(static_cast<size_t>(needed));
    if (!converted) {
        return 0;
    }
    const int count = MultiByteToWideChar(CP_ACP, 0, text, -1, converted, needed);
    if (count <= 0) {
        std::free(converted);
        return 0;
    }
    converted[count - 1] = L'\0';
    std::free(holder->converted_);
    holder->converted_ = converted;
    return count;
}

int DualString::Format(const wchar_t* format, ...) noexcept {
    if (!format) {
        return 0;
    }
    Clear();
    wide_ = 1;

    va_list args;
    va_start(args, format);
    va_list walk;
    va_copy(walk, args);
    size_t capacity = WalkedCapacity(format, walk);
    va_end(walk);
    // msvcrt's own formatters keep %s wide (MinGW's C99 family would read it as 8-bit).
    va_list measure;
    va_copy(measure, args);
    const int printed = _vscwprintf(format, measure);
    va_end(measure);
    if (printed >= 0 && static_cast<size_t>(printed) + 1 > capacity) {
        capacity = static_cast<size_t>(printed) + 1;
    }
    wchar_t* buffer = static_cast<wchar_t*>(std::calloc(capacity, sizeof(wchar_t)));
    if (!buffer) {
        va_end(args);
        wide_ = 0;
        return 0;
    }
    if (printed >= 0) {
        _vsnwprintf(buffer, capacity - 1, format, args);
    }
    va_end(args);
    primary_ = buffer;
    return static_cast<int>(capacity);
}
