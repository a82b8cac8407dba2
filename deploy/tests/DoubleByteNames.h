// Entry names decoded as a double-byte code page shaped like GBK, without the system: a byte from
// 0x81 to 0xFE leads a character and takes the next byte, 0x40 to 0xFE but 0x7F, as its trail
// (0x5C, the backslash, among them); other bytes below 0x80 stand alone. Native tests and the fuzz
// target use it where the Windows build converts from the ANSI code page.
#pragma once

#include <cstddef>
#include <string>

inline bool DecodeDoubleByteName(const char* bytes, size_t length, std::u16string& out)
{
    out.clear();
    for (size_t i = 0; i < length; ++i) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 == length) {
            return false;
        }
        const unsigned char trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
            return false;
        }
        // Any unit of the CJK block serves: only separators and controls matter to the checks.
        out.push_back(static_cast<char16_t>(0x4E00 + ((lead - 0x81) * 191 + (trail - 0x40)) % 0x5000));
    }
    return true;
}
