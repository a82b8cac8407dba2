#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// Every character test and every step to the next character of the document code goes through a
// traits type, so that the same code serves UTF-16 text and 8-bit text in a double-byte code page.
// A traits type provides:
//   Unit                                  the code unit of the text
//   Code(unit)                            the unit as an unsigned number
//   CharLength(text, pos, end)            units of the character at pos (never beyond end, at least 1)
//   AppendCodePoint(out, codePoint)       writes a Unicode code point; false when the text cannot hold it
//   SingleUnitChars                       true when every character is one unit (CharLength is 1)
// and the character classes below. Only ASCII characters have a meaning in markup, so every unit at
// or above 0x80 (a non-ASCII UTF-16 unit, or a byte of a double-byte character) is an ordinary name
// character.
template <class U>
struct MarkupCharClass
{
    using Unit = U;
    static constexpr bool SingleUnitChars = false;

    static constexpr uint32_t Code(Unit unit) { return static_cast<std::make_unsigned_t<Unit>>(unit); }
    static constexpr bool IsSpace(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static constexpr bool IsQuote(uint32_t c) { return c == '"' || c == '\''; }
    // Everything from 'a' upward starts a name, which takes in all non-ASCII characters.
    static constexpr bool IsNameStart(uint32_t c) { return (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 'a'; }
    static constexpr bool IsAsciiLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static constexpr bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
    static constexpr uint32_t FoldAscii(uint32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
};

template <class U>
struct Utf16Traits : MarkupCharClass<U>
{
    static_assert(sizeof(U) == 2, "UTF-16 text needs a 16-bit unit");

    // Surrogates never equal a markup character, so each unit is stepped on its own.
    static constexpr bool SingleUnitChars = true;
    static size_t CharLength(const U*, size_t, size_t) { return 1; }

    static bool AppendCodePoint(std::basic_string<U>& out, uint32_t codePoint)
    {
        if (codePoint < 0x10000) {
            out.push_back(static_cast<U>(codePoint));
            return true;
        }
        const uint32_t value = codePoint - 0x10000;
        out.push_back(static_cast<U>(0xD800 | ((value >> 10) & 0x3FF)));
        out.push_back(static_cast<U>(0xDC00 | (value & 0x3FF)));
        return true;
    }
};

// The document's own text: wchar_t is 16-bit on Windows; elsewhere (native test builds) char16_t.
#ifdef _WIN32
using Utf16Unit = wchar_t;
#else
using Utf16Unit = char16_t;
#endif
using MarkupTraits = Utf16Traits<Utf16Unit>;
