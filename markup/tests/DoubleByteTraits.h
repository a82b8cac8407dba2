// A double-byte traits type for tests of the document code over 8-bit text, independent of the
// system's code page: lead bytes 0x81 to 0xFE as in code page 936, so a trail byte may equal "[",
// "\" or "]". References to non-ASCII characters cannot be written.
#pragma once

#include "MarkupDocumentImpl.h"

#include <string>

struct DoubleByteTraits : MarkupCharClass<char>
{
    static size_t CharLength(const char* text, size_t pos, size_t end)
    {
        const uint32_t b = Code(text[pos]);
        return b >= 0x81 && b <= 0xFE && pos + 1 < end ? 2 : 1;
    }
    static bool AppendCodePoint(std::string& out, uint32_t codePoint)
    {
        if (codePoint >= 0x80)
            return false;
        out.push_back(static_cast<char>(codePoint));
        return true;
    }
};

using DoubleByteDocument = BasicMarkupDocument<DoubleByteTraits>;
