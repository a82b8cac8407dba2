/*
 * Checks bytes as strict UTF-8 with one per-character routine that both public functions share; it
 * moves the position past the bytes it accepts and tells malformed sequences from ones the end
 * cuts short. DetectUtf8 runs it forward over a block and stops at the first failure, while
 * Utf8IncompleteTail runs it once, on the last lead byte near the end.
 */
#include "UnicodeCodecs.h"

namespace {

enum class Utf8Status { Valid, Invalid, Truncated };

// One character of well-formed UTF-8 (the lead decides the range of the byte after it).
Utf8Status CheckUtf8Character(const unsigned char*& position, const unsigned char* end)
{
    const unsigned char lead = *position++;
    if (lead < 0x80)
        return Utf8Status::Valid;
    int more;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 fall through to Invalid, since they could only lead over-long forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        if (lead == 0xE0)
            low = 0xA0; // over-long below U+0800
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        if (lead == 0xF0)
            low = 0x90; // over-long below U+10000
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        return Utf8Status::Invalid;
    }
    for (; more > 0; --more) {
        if (position == end)
            return Utf8Status::Truncated;
        const unsigned char next = *position;
        if (next < low || next > high)
            return Utf8Status::Invalid;
        ++position;
        // A narrowed range holds for the second byte only: E0 A0 80 passes because 80 is tested
        // against 80..BF again, while E0 80 80 fails at its second byte.
        low = 0x80;
        high = 0xBF;
    }
    return Utf8Status::Valid;
}

} // namespace

bool DetectUtf8(const void* bytes, size_t length, size_t* nonAsciiCount, bool* failedAtEnd)
{
    const unsigned char* position = static_cast<const unsigned char*>(bytes);
    const unsigned char* end = position + length;
    size_t count = 0;
    Utf8Status status = Utf8Status::Valid;
    while (position < end && *position) {
        if (*position < 0x80) {
            ++position;
            continue;
        }
        // Counted before the check, so the sequence that fails is included.
        ++count;
        status = CheckUtf8Character(position, end);
        if (status != Utf8Status::Valid)
            break;
    }
    if (nonAsciiCount)
        *nonAsciiCount = count;
    if (failedAtEnd)
        *failedAtEnd = status == Utf8Status::Truncated;
    return status == Utf8Status::Valid;
}

size_t Utf8IncompleteTail(const void* bytes, size_t length)
{
    const unsigned char* begin = static_cast<const unsigned char*>(bytes);
    const unsigned char* end = begin + length;
    // A character is at most four bytes, so its lead lies within the last three.
    for (size_t back = 1; back <= 3 && back <= length; ++back) {
        const unsigned char* lead = end - back;
        if ((*lead & 0xC0) == 0x80)
            continue;
        const unsigned char* position = lead;
        return CheckUtf8Character(position, end) == Utf8Status::Truncated ? back : 0;
    }
    return 0;
}
