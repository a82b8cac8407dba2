// One text handed out as UTF-16 or as 8-bit text in the ANSI code page, converted on demand. It
// also owns the IMarkupString results of IMarkup getters, so a getter's result is read and released
// through one holder. Deploy and the Installer share this one definition.
#pragma once

#include <cstdint>

class IMarkupString;

class DualString {
public:
    DualString() = default;
    ~DualString() { Clear(); }
    DualString(const DualString&) = delete;
    DualString& operator=(const DualString&) = delete;

    // Frees both copies and deletes the attached string; the holder is empty.
    void Clear() noexcept;

    // Copies the text; 0 for a null or empty text (the holder stays empty) or when memory runs out.
    int AssignWide(const wchar_t* text) noexcept;
    int AssignNarrow(const char* text) noexcept;

    // Owns the result of an IMarkup getter and hands out its text. Whatever the holder held before
    // goes first; null leaves the holder empty.
    void AttachMarkupString(IMarkupString* text) noexcept;

    // Never null except when memory runs out; an empty holder gives an empty text. The text stays
    // valid until the holder next changes. The other form is converted once per assignment.
    const wchar_t* GetWide() noexcept;
    // Characters the ANSI code page lacks become "?", never a look-alike.
    const char* GetNarrow() noexcept;

    // Store the converted form of the text as the holder's converted copy; the count of converted
    // units including the terminator, 0 for a null or empty text, a null holder or a failure.
    static int ToNarrow(const wchar_t* text, DualString* holder) noexcept;
    static int ToWide(const char* text, DualString* holder) noexcept;

    // printf into the holder with msvcrt's meaning of the conversions (%s is a wide text). The
    // result is the capacity in characters, or 0 for a null format (the holder is unchanged).
    int Format(const wchar_t* format, ...) noexcept;

    bool IsEmpty() const noexcept { return !primary_ && !attached_; }

private:
    void FreeCopies() noexcept;

    // Pointer-sized words in this order; all zero when empty.
    void* converted_ = nullptr;          // the other form, made by a getter
    void* primary_ = nullptr;            // the text as assigned: wide when wide_ is 1
    uintptr_t wide_ = 0;                 // 1: the primary form is wide, or the text is attached
    IMarkupString* attached_ = nullptr;  // its text is the wide text
};
