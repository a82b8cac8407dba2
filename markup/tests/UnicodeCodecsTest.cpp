/*
 * Checks the UTF-8 and UTF-16 encoders and decoders, the UTF-8 detector and the measuring of a
 * character cut off at a block's end against tables of literal values. Decoders are judged by the
 * value and by how far they move the caller's pointer; encoders advance a position and, given a
 * null target, only count. Decoding is lenient where detection is strict, so C0 80 and ED A0 80
 * decode in one test and are refused in another.
 */
#include "UnicodeCodecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(DecodeUtf8, ReadsOneCharacterAndMovesPastIt)
{
    struct Case
    {
        Bytes bytes;
        int32_t value;
        // At least 1 in every row, failures included, so a loop that decodes up to the end keeps
        // moving.
        size_t consumed;
    };
    // Two bytes combine as (0x03 << 6) | 0x29 = 0xE9 for C3 A9. A byte that can open no character,
    // such as F8, is consumed alone and the continuation bytes after it stay unread.
    const Case cases[] = {
        {{0x41}, 0x41, 1},
        {{0xC3, 0xA9}, 0xE9, 2},
        {{0xE4, 0xB8, 0xAD}, 0x4E2D, 3},
        {{0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4},
        {{0xC3, 0x41}, -1, 1},             // the byte that is no continuation stays unread
        {{0xE4, 0xB8}, -1, 2},             // the end inside a character
        {{0xF8, 0x80, 0x80, 0x80, 0x80}, -1, 1},
        {{0xFF}, -1, 1},
        {{0xC0, 0x80}, 0, 2},              // lenient: over-long forms decode
        {{0xED, 0xA0, 0x80}, 0xD800, 3},   // lenient: surrogates decode
    };
    for (const Case& c : cases) {
        const unsigned char* position = c.bytes.data();
        EXPECT_EQ(DecodeUtf8(position, c.bytes.data() + c.bytes.size()), c.value);
        EXPECT_EQ(static_cast<size_t>(position - c.bytes.data()), c.consumed);
    }
}

TEST(EncodeUtf8, WritesTheShortestFormAtEachBoundary)
{
    struct Case
    {
        uint32_t value;
        Bytes bytes;
    };
    // The rows sit on both sides of each change in length: 7F/80, 7FF/800 and FFFF/10000.
    const Case cases[] = {
        {0x00, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const Case& c : cases) {
        size_t counted = 0;
        // The cast gives the null pointer a unit type; the call writes nothing and only adds the
        // length to counted.
        EncodeUtf8(c.value, static_cast<unsigned char*>(nullptr), counted);
        EXPECT_EQ(counted, c.bytes.size());
        Bytes out(8, 0xAA);
        // Starting at 1 shows that the encoder writes at the position and adds to it, rather than
        // starting at the front of the buffer.
        size_t position = 1;
        EncodeUtf8(c.value, out.data(), position);
        EXPECT_EQ(position, 1 + c.bytes.size());
        EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + static_cast<long>(position)), c.bytes) << std::hex << c.value;
        // The filler right after the character must survive, which catches an encoder that writes
        // too much.
        EXPECT_EQ(out[position], 0xAA);
        const unsigned char* read = c.bytes.data();
        EXPECT_EQ(DecodeUtf8(read, read + c.bytes.size()), static_cast<int32_t>(c.value));
    }
}

TEST(DecodeUtf16, PairsOnlyAHighSurrogateWithAFollowingLowOne)
{
    struct Case
    {
        std::u16string units;
        int32_t value;
        size_t consumed;
    };
    // The highest pair gives (0x3FF << 10) + 0x3FF + 0x10000 = 0x10FFFF. In every failing row just
    // one unit is consumed, so the second unit gets its own chance to begin a character.
    const Case cases[] = {
        {u"A", 0x41, 1},
        {u"\uFFFF", 0xFFFF, 1},
        {{0xD83D, 0xDE00}, 0x1F600, 2},
        {{0xDBFF, 0xDFFF}, 0x10FFFF, 2},
        {{0xD83D}, -1, 1},         // partner beyond the end
        {{0xD83D, 0x0041}, -1, 1}, // followed by an ordinary unit, which stays unread
        {{0xD83D, 0x0000}, -1, 1},
        {{0xD83D, 0xD83D}, -1, 1}, // two high surrogates
        {{0xDE00, 0xD83D}, -1, 1}, // a low surrogate first
        {{0xDE00}, -1, 1},
    };
    for (const Case& c : cases) {
        const char16_t* position = c.units.data();
        // The end comes from the string's size, so the zero unit in one row is real input and not
        // a terminator.
        EXPECT_EQ(DecodeUtf16(position, c.units.data() + c.units.size()), c.value);
        EXPECT_EQ(static_cast<size_t>(position - c.units.data()), c.consumed);
    }
}

TEST(EncodeUtf16, WritesOneUnitOrAPair)
{
    // 0xD7FF is the last value below the surrogates; 0xFFFF and 0x10000 lie on either side of the
    // step from one unit to two.
    const uint32_t values[] = {0x41, 0xD7FF, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    for (uint32_t value : values) {
        std::u16string out(4, u'\0');
        size_t position = 0;
        EncodeUtf16(value, &out[0], position);
        size_t counted = 0;
        EncodeUtf16(value, static_cast<char16_t*>(nullptr), counted);
        EXPECT_EQ(counted, position);
        EXPECT_EQ(position, value < 0x10000 ? 1u : 2u);
        const char16_t* read = out.data();
        EXPECT_EQ(DecodeUtf16(read, out.data() + position), static_cast<int32_t>(value));
        EXPECT_EQ(static_cast<size_t>(read - out.data()), position);
    }
}

struct DetectCase
{
    const char* label;
    Bytes bytes;
    bool utf8;
    // True only if the bytes ran out while they could still become a valid character. ED A0 is
    // refused without it, since no third byte could make that well formed.
    bool failedAtEnd;
    // Counts multi-byte sequences begun, including the one that fails; ASCII adds nothing. So "a"
    // followed by a lone E4 gives 1.
    size_t sequences;
};

TEST(DetectUtf8, AcceptsExactlyWellFormedUtf8)
{
    // In the GBK row ending in a lead, the walk already fails at D6 D0, so the CE at the end is
    // never reached and the failure does not count as one at the end.
    const DetectCase cases[] = {
        {"empty", {}, true, false, 0},
        {"ASCII only", {'<', 'a', '/', '>'}, true, false, 0},
        {"Chinese", {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}, true, false, 2},
        {"mixed", {'a', 0xC3, 0xA9, 'b', 0xF0, 0x9F, 0x98, 0x80}, true, false, 2},
        {"highest code point", {0xF4, 0x8F, 0xBF, 0xBF}, true, false, 1},
        {"lead at the end", {'a', 0xE4}, false, true, 1},
        {"end inside a character", {0xF0, 0x9F, 0x98}, false, true, 1},
        {"lead then ASCII", {'a', 0xE4, 0x41, 0x42, 'z'}, false, false, 1},
        {"GBK text", {0xD6, 0xD0, 0xCE, 0xC4}, false, false, 1},
        {"GBK text ending in a lead", {'x', 0xD6, 0xD0, 0xCE}, false, false, 1},
        {"stray continuation", {0x80}, false, false, 1},
        {"C0 lead", {0xC0, 0x80}, false, false, 1},
        {"C1 lead", {0xC1, 0xBF}, false, false, 1},
        {"over-long three bytes", {0xE0, 0x9F, 0xBF}, false, false, 1},
        {"over-long four bytes", {0xF0, 0x8F, 0xBF, 0xBF}, false, false, 1},
        {"surrogate", {0xED, 0xA0, 0x80}, false, false, 1},
        {"surrogate cut short", {0xED, 0xA0}, false, false, 1},
        {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false, false, 1},
        {"F5 lead", {0xF5, 0x80, 0x80, 0x80}, false, false, 1},
        {"FF", {0xFF}, false, false, 1},
        {"zero byte ends the walk", {'a', 0x00, 0xFF}, true, false, 0},
        {"zero byte inside a character", {0xC3, 0x00}, false, false, 1},
    };
    for (const DetectCase& c : cases) {
        // No row expects 99, and failedAtEnd starts as true, so a detector that leaves either
        // output unset fails, also for empty input.
        size_t sequences = 99;
        bool failedAtEnd = true;
        EXPECT_EQ(DetectUtf8(c.bytes.data(), c.bytes.size(), &sequences, &failedAtEnd), c.utf8) << c.label;
        EXPECT_EQ(failedAtEnd, c.failedAtEnd) << c.label;
        EXPECT_EQ(sequences, c.sequences) << c.label;
    }
    // Both outputs are optional.
    EXPECT_TRUE(DetectUtf8("abc", 3, nullptr, nullptr));
}

TEST(DetectUtf8, StopsAtTheLength)
{
    const unsigned char bytes[] = {'a', 0xE4, 0xB8, 0xAD};
    bool failedAtEnd = false;
    EXPECT_FALSE(DetectUtf8(bytes, 3, nullptr, &failedAtEnd));
    EXPECT_TRUE(failedAtEnd);
    // The flag is still true from the call before, so this also shows that a success clears it.
    EXPECT_TRUE(DetectUtf8(bytes, 1, nullptr, &failedAtEnd));
    EXPECT_FALSE(failedAtEnd);
}

TEST(Utf8IncompleteTail, CountsOnlyACharacterCutShort)
{
    struct Case
    {
        const char* label;
        Bytes bytes;
        size_t tail;
    };
    // A tail is reported only where further bytes could complete the character. ED A0 looks like
    // two bytes of three, but ED allows only 80 to 9F next, so waiting for more would not help and
    // the answer is 0.
    const Case cases[] = {
        {"empty", {}, 0},
        {"ASCII", {'a'}, 0},
        {"complete", {'a', 0xE4, 0xB8, 0xAD}, 0},
        {"one byte of three", {'a', 0xE4}, 1},
        {"two bytes of three", {'a', 0xE4, 0xB8}, 2},
        {"three bytes of four", {0xF0, 0x9F, 0x98}, 3},
        {"lead alone", {0xC3}, 1},
        {"after a complete character", {0xE4, 0xB8, 0xAD, 0xE4, 0xB8}, 2},
        {"stray continuation", {'a', 0x80}, 0},
        {"invalid lead", {'a', 0xFF}, 0},
        {"invalid second byte", {'a', 0xED, 0xA0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8IncompleteTail(c.bytes.data(), c.bytes.size()), c.tail) << c.label;
}

} // namespace
