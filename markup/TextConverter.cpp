#include "TextConverter.h"

#include "EncodingTable.h"
#include "UnicodeCodecs.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

int CodePageOf(const std::wstring& name) { return EncodingToCodePage(name.c_str()); }
int CodePageOf(const std::string& name) { return EncodingToCodePage(name.c_str()); }

int ResolvedCodePage(int codePage) { return codePage < 0 ? CodePageAnsi : codePage; }

// A character the code page lacks becomes the default character and counts as lost; a look-alike
// ("8" for U+221E, "a" for U+0101 in 1252) would change the text without a report.
int WideToBytes(int codePage, const wchar_t* source, int length, void* target, int capacity, bool& lost)
{
    BOOL usedDefault = FALSE;
    const bool exempt = IsLossReportExempt(codePage == CodePageAnsi ? static_cast<int>(GetACP()) : codePage);
    const int produced =
        WideCharToMultiByte(static_cast<UINT>(codePage), exempt ? 0 : WC_NO_BEST_FIT_CHARS, source, length,
                            static_cast<char*>(target), capacity, nullptr, exempt ? nullptr : &usedDefault);
    lost = produced > 0 && usedDefault;
    return produced;
}

int BytesToWide(int codePage, const void* source, int length, wchar_t* target, int capacity)
{
    return MultiByteToWideChar(static_cast<UINT>(codePage), 0, static_cast<const char*>(source), length, target, capacity);
}

// Invalid 32-bit units (surrogates, values beyond U+10FFFF) become "?" like undecodable input does.
uint32_t ValidCodePoint(uint32_t value)
{
    return (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF ? '?' : value;
}

uint32_t DecodedOrQuestion(int32_t value) { return value < 0 ? '?' : static_cast<uint32_t>(value); }

bool IsMultiByteCodePage(int codePage)
{
    if (codePage == CodePageAnsi)
        codePage = static_cast<int>(GetACP());
    switch (codePage) {
    case 874: case 932: case 936: case 949: case 950: case 1361:
    case 10001: case 10002: case 10003: case 10008: case 10021:
    case 20000: case 20001: case 20002: case 20003: case 20004:
    case 20833: case 20932: case 20936: case 20949:
    case 50220: case 50221: case 50222: case 50225: case 50227:
    case 50930: case 50931: case 50933: case 50935: case 50937: case 50939:
    case 51932: case 51936: case 51949: case 52936: case 54936:
        return true;
    default:
        return false;
    }
}

} // namespace

template <class Unit>
bool IsConversionNeeded(const Unit* a, const Unit* b)
{
    int first = EncodingToCodePage(a);
    int second = EncodingToCodePage(b);
    if (first < 0 || second < 0)
        return false;
    const int ansi = static_cast<int>(GetACP());
    if (first == CodePageAnsi)
        first = ansi;
    if (second == CodePageAnsi)
        second = ansi;
    return first != second;
}

template <class Unit>
TextConverter<Unit>::TextConverter(const Unit* sourceName, const void* source, int sourceLength)
    : sourceName(sourceName ? sourceName : std::basic_string<Unit>()), source(source), sourceLength(sourceLength)
{
}

template <class Unit>
int TextConverter<Unit>::Convert(void* target, const Unit* name)
{
    if (name)
        targetName = name;
    const int to = ResolvedCodePage(CodePageOf(targetName));
    const int from = ResolvedCodePage(CodePageOf(sourceName));
    lost = false;
    const int capacity = target ? count : 0;
    int produced = 0;
    if (sourceLength <= 0) {
        produced = 0;
    } else if (from == CodePageUtf32) {
        produced = FromUtf32(target, to);
    } else if (to == CodePageUtf32) {
        produced = ToUtf32(target, from);
    } else if (from == CodePageUtf16) {
        produced = WideToBytes(to, static_cast<const wchar_t*>(source), sourceLength, target, capacity, lost);
    } else if (to == CodePageUtf16) {
        produced = BytesToWide(from, source, sourceLength, static_cast<wchar_t*>(target), capacity);
    } else {
        // Through UTF-16; no code page gives more than one unit per byte.
        std::vector<wchar_t> wide(static_cast<size_t>(sourceLength));
        const int units = BytesToWide(from, source, sourceLength, wide.data(), sourceLength);
        produced = units > 0 ? WideToBytes(to, wide.data(), units, target, capacity, lost) : 0;
    }
    count = produced;
    return produced;
}

template <class Unit>
int TextConverter<Unit>::FromUtf32(void* target, int to) const
{
    if (to != CodePageUtf8 && to != CodePageUtf16)
        return 0;
    const uint32_t* units = static_cast<const uint32_t*>(source);
    size_t needed = 0;
    for (int i = 0; i < sourceLength; ++i) {
        if (to == CodePageUtf8)
            EncodeUtf8(ValidCodePoint(units[i]), static_cast<unsigned char*>(nullptr), needed);
        else
            EncodeUtf16(ValidCodePoint(units[i]), static_cast<uint16_t*>(nullptr), needed);
    }
    if (needed > INT32_MAX)
        return 0;
    if (!target)
        return static_cast<int>(needed);
    if (needed > static_cast<size_t>(count))
        return 0;
    size_t position = 0;
    for (int i = 0; i < sourceLength; ++i) {
        if (to == CodePageUtf8)
            EncodeUtf8(ValidCodePoint(units[i]), static_cast<unsigned char*>(target), position);
        else
            EncodeUtf16(ValidCodePoint(units[i]), static_cast<uint16_t*>(target), position);
    }
    return static_cast<int>(position);
}

template <class Unit>
int TextConverter<Unit>::ToUtf32(void* target, int from) const
{
    std::vector<uint32_t> units;
    if (from == CodePageUtf16) {
        const uint16_t* position = static_cast<const uint16_t*>(source);
        const uint16_t* end = position + sourceLength;
        while (position < end)
            units.push_back(DecodedOrQuestion(DecodeUtf16(position, end)));
    } else if (from == CodePageUtf8) {
        const unsigned char* position = static_cast<const unsigned char*>(source);
        const unsigned char* end = position + sourceLength;
        while (position < end)
            units.push_back(DecodedOrQuestion(DecodeUtf8(position, end)));
    } else {
        return 0;
    }
    const int needed = static_cast<int>(units.size()); // at most one per source unit
    if (!target)
        return needed;
    if (needed > count)
        return 0;
    std::copy(units.begin(), units.end(), static_cast<uint32_t*>(target));
    return needed;
}

template <class Unit>
bool TextConverter<Unit>::IncompleteTailLength(int* bytes) const
{
    *bytes = 0;
    const int from = ResolvedCodePage(CodePageOf(sourceName));
    if (sourceLength <= 0)
        return true;
    if (from == CodePageUtf16) {
        // Only a high surrogate waits for a partner beyond the block.
        const uint16_t last = static_cast<const uint16_t*>(source)[sourceLength - 1];
        *bytes = (last & 0xFC00) == 0xD800 ? 2 : 0;
        return true;
    }
    if (from == CodePageUtf8) {
        *bytes = static_cast<int>(Utf8IncompleteTail(source, static_cast<size_t>(sourceLength)));
        return true;
    }
    if (!IsMultiByteCodePage(from))
        return true;

    const char* block = static_cast<const char*>(source);
    const int wholeLength = BytesToWide(from, block, sourceLength, nullptr, 0);
    std::vector<wchar_t> whole(static_cast<size_t>(wholeLength > 0 ? wholeLength : 1));
    BytesToWide(from, block, sourceLength, whole.data(), wholeLength);
    // A run of bytes at the end that converts to the end of the whole block starts on a character
    // boundary; from the third such run on, a split of it into two parts that each convert to text
    // tells where the last character begins.
    int matches = 0;
    for (int k = 1; k <= 40 && k <= sourceLength; ++k) {
        const char* run = block + sourceLength - k;
        wchar_t runText[80];
        const int runLength = BytesToWide(from, run, k, runText, 80);
        if (runLength <= 0 || runLength > wholeLength ||
            !std::equal(runText, runText + runLength, whole.data() + wholeLength - runLength))
            continue;
        if (++matches < 3)
            continue;
        for (int i = 1; i < k; ++i) {
            wchar_t joined[160];
            const int first = BytesToWide(from, run, i, joined, 80);
            const int rest = first > 0 ? BytesToWide(from, run + i, k - i, joined + first, 80) : 0;
            if (rest > 0 && first + rest == runLength && std::equal(joined, joined + runLength, runText)) {
                *bytes = k - i;
                return true;
            }
        }
    }
    return false;
}

template bool IsConversionNeeded<wchar_t>(const wchar_t*, const wchar_t*);
template bool IsConversionNeeded<char>(const char*, const char*);
template class TextConverter<wchar_t>;
template class TextConverter<char>;
