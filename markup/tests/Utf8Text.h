// UTF-8 bytes as document text, for tests and the benchmark that read real files without the file
// layer (which is Windows-only). A bad sequence becomes U+FFFD.
#pragma once

#include "UnicodeCodecs.h"
#include "UnitTraits.h"

#include <string>

inline std::basic_string<Utf16Unit> Utf8ToText(const char* bytes, size_t length)
{
    std::basic_string<Utf16Unit> text;
    text.reserve(length);
    const char* end = bytes + length;
    for (const char* p = bytes; p < end;) {
        const int32_t c = DecodeUtf8(p, end);
        MarkupTraits::AppendCodePoint(text, c < 0 ? 0xFFFD : static_cast<uint32_t>(c));
    }
    return text;
}

inline std::basic_string<Utf16Unit> Utf8ToText(const std::string& bytes)
{
    return Utf8ToText(bytes.data(), bytes.size());
}
