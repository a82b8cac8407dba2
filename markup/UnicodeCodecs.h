#pragma once

#include <cstddef>
#include <cstdint>

// The UTF codecs of the encoding code. They need no system call, so they also build natively.

// Reads one UTF-8 character at position (which must lie before end) and moves position past what
// it read. Lenient: it checks only the bit patterns, so over-long forms, surrogates and values
// beyond the Unicode range decode. -1 for a bad lead byte, a missing continuation byte (which is
// not consumed) or the end of the bytes inside a character.
template <class Byte>
int32_t DecodeUtf8(const Byte*& position, const Byte* end)
{
    static_assert(sizeof(Byte) == 1, "UTF-8 is read from bytes");
    const uint32_t lead = static_cast<unsigned char>(*position++);
    if (lead < 0x80)
        return static_cast<int32_t>(lead);
    int more;
    uint32_t value;
    if (!(lead & 0x20)) {
        more = 1;
        value = lead & 0x1F;
    } else if (!(lead & 0x10)) {
        more = 2;
        value = lead & 0x0F;
    } else if (!(lead & 0x08)) {
        more = 3;
        value = lead & 0x07;
    } else {
        return -1;
    }
    for (; more > 0; --more) {
        if (position == end)
            return -1;
        const uint32_t next = static_cast<unsigned char>(*position);
        if (!(next & 0x80))
            return -1;
        value = value << 6 | (next & 0x3F);
        ++position;
    }
    return static_cast<int32_t>(value);
}

// Writes value as UTF-8 at buffer[position] (only counts without a buffer) and advances position.
template <class Byte>
void EncodeUtf8(uint32_t value, Byte* buffer, size_t& position)
{
    static_assert(sizeof(Byte) == 1, "UTF-8 is written as bytes");
    unsigned char bytes[4];
    size_t count;
    if (value < 0x80) {
        bytes[0] = static_cast<unsigned char>(value);
        count = 1;
    } else if (value < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (value >> 6 & 0x1F));
        bytes[1] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        count = 2;
    } else if (value <= 0xFFFF) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (value >> 12 & 0x0F));
        bytes[1] = static_cast<unsigned char>(0x80 | (value >> 6 & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (value >> 18 & 0x07));
        bytes[1] = static_cast<unsigned char>(0x80 | (value >> 12 & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (value >> 6 & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        count = 4;
    }
    if (buffer) {
        for (size_t i = 0; i < count; ++i)
            buffer[position + i] = static_cast<Byte>(bytes[i]);
    }
    position += count;
}

// Reads one UTF-16 character at position (which must lie before end) and moves position past what
// it read. A high surrogate pairs only with a following low one; an unpaired surrogate gives -1 and
// only that unit is consumed.
template <class Unit>
int32_t DecodeUtf16(const Unit*& position, const Unit* end)
{
    static_assert(sizeof(Unit) == 2, "UTF-16 is read from 16-bit units");
    const uint32_t unit = static_cast<uint16_t>(*position++);
    if ((unit & 0xF800) != 0xD800)
        return static_cast<int32_t>(unit);
    if (unit >= 0xDC00 || position == end)
        return -1;
    const uint32_t low = static_cast<uint16_t>(*position);
    if ((low & 0xFC00) != 0xDC00)
        return -1;
    ++position;
    return static_cast<int32_t>((((unit & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000);
}

// Writes value as UTF-16 at buffer[position] (only counts without a buffer) and advances position:
// one unit below 0x10000, else a surrogate pair.
template <class Unit>
void EncodeUtf16(uint32_t value, Unit* buffer, size_t& position)
{
    static_assert(sizeof(Unit) == 2, "UTF-16 is written as 16-bit units");
    if (value < 0x10000) {
        if (buffer)
            buffer[position] = static_cast<Unit>(value);
        ++position;
        return;
    }
    const uint32_t offset = value - 0x10000;
    if (buffer) {
        buffer[position] = static_cast<Unit>(0xD800 | (offset >> 10 & 0x3FF));
        buffer[position + 1] = static_cast<Unit>(0xDC00 | (offset & 0x3FF));
    }
    position += 2;
}

// Whether bytes (up to length or the first zero byte) are valid UTF-8, strictly as the system
// judges it: no stray continuation bytes, no over-long forms, no surrogates, nothing above
// U+10FFFF. nonAsciiCount (optional) receives the number of multi-byte sequences met; failedAtEnd
// (optional) is true when the bytes end inside a character that was valid so far, so a block cut
// from a longer file may still be UTF-8. Pure ASCII counts as UTF-8.
bool DetectUtf8(const void* bytes, size_t length, size_t* nonAsciiCount, bool* failedAtEnd);

// How many bytes at the end of a UTF-8 block begin a character that the block does not complete (a
// sequence valid so far that the end cuts short). Invalid bytes are never counted, so a reader that
// gives the tail back always makes progress.
size_t Utf8IncompleteTail(const void* bytes, size_t length);
