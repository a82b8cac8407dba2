#pragma once

#include "EntityTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Escape flags
constexpr uint32_t KeepReferences = 0x08; // an "&" that begins a well-formed reference is kept
constexpr uint32_t EscapeQuotes = 0x100;  // apostrophe and quotation mark are escaped as well

// Plain text to text that may stand in markup: "<", "&", ">" (and with EscapeQuotes "'" and '"')
// become references.
template <class Traits>
std::basic_string<typename Traits::Unit> EscapeText(const typename Traits::Unit* text, size_t length, uint32_t flags)
{
    using Unit = typename Traits::Unit;
    std::basic_string<Unit> out;
    size_t room = length + length / 10 + 7;
    out.reserve(room);
    auto makeRoom = [&](size_t needed) {
        while (out.size() + needed > room)
            room *= 4;
        out.reserve(room);
    };
    auto append = [&](const char* ascii) {
        for (; *ascii; ++ascii)
            out.push_back(static_cast<Unit>(*ascii));
    };
    for (size_t i = 0; i < length;) {
        makeRoom(6);
        const uint32_t c = Traits::Code(text[i]);
        const size_t n = Traits::CharLength(text, i, length);
        if (c == '&' && (flags & KeepReferences) && i + 1 < length) {
            const uint32_t first = Traits::Code(text[i + 1]);
            if (Traits::IsAsciiLetter(first) || first == '#' || first == '_' || first == ':' || first >= 0x80) {
                size_t k = i + 1 + Traits::CharLength(text, i + 1, length);
                while (k < length) {
                    const uint32_t d = Traits::Code(text[k]);
                    if (!(Traits::IsAsciiLetter(d) || Traits::IsDigit(d) || d == '_' || d == ':' || d == '-' || d == '.' ||
                          d >= 0x80))
                        break;
                    k += Traits::CharLength(text, k, length);
                }
                if (k < length && Traits::Code(text[k]) == ';') {
                    makeRoom(k + 1 - i);
                    out.append(text + i, k + 1 - i);
                    i = k + 1;
                    continue;
                }
            }
        }
        switch (c) {
        case '<': append("&lt;"); break;
        case '&': append("&amp;"); break;
        case '>': append("&gt;"); break;
        case '\'':
            if (flags & EscapeQuotes) append("&apos;"); else out.push_back(text[i]);
            break;
        case '"':
            if (flags & EscapeQuotes) append("&quot;"); else out.push_back(text[i]);
            break;
        default: out.append(text + i, n); break;
        }
        i += n;
    }
    return out;
}

template <class Traits>
std::basic_string<typename Traits::Unit> EscapeText(const typename Traits::Unit* text, uint32_t flags)
{
    return EscapeText<Traits>(text, std::char_traits<typename Traits::Unit>::length(text), flags);
}

// Markup text back to plain text: numeric and named character references are replaced; anything
// that is not a complete reference stays as written. length -1 reads up to the terminating zero.
template <class Traits>
std::basic_string<typename Traits::Unit> UnescapeText(const typename Traits::Unit* text, ptrdiff_t length)
{
    using Unit = typename Traits::Unit;
    size_t end = length < 0 ? std::char_traits<Unit>::length(text) : static_cast<size_t>(length);
    std::basic_string<Unit> out;
    out.reserve(end);
    for (size_t i = 0; i < end;) {
        const uint32_t c = Traits::Code(text[i]);
        if (c != '&') {
            const size_t n = Traits::CharLength(text, i, end);
            out.append(text + i, n);
            i += n;
            continue;
        }
        // The name: at most 9 ASCII characters, then ";".
        char name[10];
        size_t nameLength = 0;
        bool capital = false;
        bool closed = false;
        for (size_t k = 1; k <= 10; ++k) {
            const size_t at = i + k;
            if (at >= end || text[at] == 0)
                break;
            uint32_t d = Traits::Code(text[at]);
            if (d == ';') {
                closed = true;
                break;
            }
            if (k == 10 || d >= 0x80)
                break;
            if (d >= 'A' && d <= 'Z') {
                capital = true;
                d += 'a' - 'A';
            }
            name[nameLength++] = static_cast<char>(d);
        }
        name[nameLength] = 0;
        long value = 0;
        if (closed && nameLength) {
            if (name[0] == '#')
                value = name[1] == 'x' ? std::strtol(name + 2, nullptr, 16) : std::strtol(name + 1, nullptr, 10);
            else
                value = static_cast<long>(LookupEntity(name, nameLength, capital));
        }
        // Values outside Unicode and lone surrogates are left as written rather than cut to their
        // low bits or written as half a pair.
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        const size_t before = out.size();
        if (value > 0 && value <= 0x10FFFF && !surrogate && Traits::AppendCodePoint(out, static_cast<uint32_t>(value))) {
            i += nameLength + 2;
            continue;
        }
        out.resize(before);
        out.push_back(text[i]);
        ++i;
    }
    return out;
}
