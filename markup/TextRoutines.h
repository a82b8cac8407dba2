#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Small text routines shared by the document code, generic over the unit type.

// Replaces removedLength units at offset by the insertion. When the text must grow, room is made for
// half as much again plus 128 units, so that a run of insertions into a large document does not
// reallocate every time; otherwise the splice is done in place.
template <class Unit>
void SpliceText(std::basic_string<Unit>& text, size_t offset, size_t removedLength, const Unit* insertion,
                size_t insertionLength)
{
    const size_t newLength = text.size() - removedLength + insertionLength;
    if (newLength > text.capacity())
        text.reserve(newLength + newLength / 2 + 128);
    text.replace(offset, removedLength, insertion, insertionLength);
}

// Buckets saved-position names: the sum of the units (unsigned, wrapping at 32 bits) modulo the
// bucket count.
template <class Traits>
uint32_t SumHash(const typename Traits::Unit* text, uint32_t bucketCount)
{
    uint32_t sum = 0;
    for (; *text; ++text)
        sum += Traits::Code(*text);
    return sum % bucketCount;
}

// Item names, attribute names and fixed texts of the document are ASCII; these build them in any
// unit type.
template <class Unit>
void AppendAscii(std::basic_string<Unit>& out, const char* ascii)
{
    for (; *ascii; ++ascii)
        out.push_back(static_cast<Unit>(static_cast<unsigned char>(*ascii)));
}

template <class Unit>
std::basic_string<Unit> Ascii(const char* ascii)
{
    std::basic_string<Unit> out;
    AppendAscii(out, ascii);
    return out;
}

template <class Unit>
bool EqualsAscii(const std::basic_string<Unit>& text, const char* ascii)
{
    size_t i = 0;
    for (; ascii[i]; ++i) {
        if (i >= text.size() || text[i] != static_cast<Unit>(static_cast<unsigned char>(ascii[i])))
            return false;
    }
    return i == text.size();
}

template <class Unit>
void AppendDecimal(std::basic_string<Unit>& out, int64_t number)
{
    char digits[24];
    size_t count = 0;
    uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (number < 0)
        out.push_back(static_cast<Unit>('-'));
    while (count)
        out.push_back(static_cast<Unit>(digits[--count]));
}
