#pragma once

#include "UnitTraits.h"

#include <cstddef>
#include <cstdint>
#include <string>

// 8-bit text in the system's ANSI code page (936 on the Installer's target systems). A lead byte
// and the byte after it are one character, so a trail byte that equals "[", "\", "]" or "@" is never
// read as markup. Windows only: the code page comes from the system.

// Whether byte begins a double-byte character of the ANSI code page.
bool IsAnsiLeadByte(uint32_t byte);

struct AnsiTraits : MarkupCharClass<char>
{
    // A lead byte at the very end has no trail byte and stands alone.
    static size_t CharLength(const char* text, size_t pos, size_t end)
    {
        return pos + 1 < end && IsAnsiLeadByte(Code(text[pos])) ? 2 : 1;
    }

    // Writes the code point in the ANSI code page; false (out unchanged) when the code page has no
    // character for it, rather than putting a default character in its place.
    static bool AppendCodePoint(std::string& out, uint32_t codePoint);
};
