/*
 * Converts literal text between named encodings and compares the bytes, the unit count and the
 * loss flag with fixed expectations. The helpers at the top run a sizing call and then a filling
 * call on one converter, so most tests state only the source, two names and the result. Where the
 * result depends on the system's ANSI code page, the expectation is chosen with GetACP(), and code
 * pages the system lacks are skipped or must yield zero units. Later tests drive the converter
 * directly, with a target one unit too small and with blocks that end inside a character.
 */
#include "TextConverter.h"

#include "EncodingTable.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// A refused conversion leaves this as constructed, with no bytes and zero units, which is what the
// tests compare against.
struct Converted
{
    std::vector<unsigned char> bytes; // the target's units, as bytes
    int units = 0;
    bool lost = false;
};

// Bytes in one unit of the target. The converter counts in units, so 3 units of "UTF-32" need a
// buffer of 12 bytes.
size_t UnitSize(const wchar_t* name)
{
    const int codePage = EncodingToCodePage(name);
    return codePage == CodePageUtf16 ? 2 : codePage == CodePageUtf32 ? 4 : 1;
}

// Both passes, as every user of the converter runs them: size, then fill.
Converted Convert(const wchar_t* from, const void* source, int length, const wchar_t* to)
{
    TextConverter<wchar_t> converter(from, source, length);
    Converted result;
    // A null target asks for the size only. The target encoding must be named in this call,
    // because the filling call below passes a null name and relies on the converter remembering
    // it.
    const int needed = converter.Convert(nullptr, to);
    EXPECT_EQ(converter.count, needed);
    // No expectation fails here, so a test can check for a refusal by comparing the units with 0.
    if (needed <= 0)
        return result;
    result.bytes.assign(static_cast<size_t>(needed) * UnitSize(to), 0);
    // Before the fill, count is the capacity of the target in units, not bytes.
    converter.count = needed;
    result.units = converter.Convert(result.bytes.data(), nullptr);
    EXPECT_EQ(result.units, needed);
    result.lost = converter.lost;
    return result;
}

// The length is in wchar_t units, so U+1F600, a surrogate pair, counts as 2.
Converted FromWide(const std::wstring& text, const wchar_t* to)
{
    return Convert(L"UTF-16", text.data(), static_cast<int>(text.size()), to);
}

// The length comes from the string's size, so zero bytes inside the source are converted too.
Converted FromBytes(const wchar_t* from, const std::string& bytes, const wchar_t* to)
{
    return Convert(from, bytes.data(), static_cast<int>(bytes.size()), to);
}

// Fits only a "UTF-16" target, where units counts wchar_t and bytes holds twice as many entries.
std::wstring AsWide(const Converted& converted)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(converted.bytes.data()), static_cast<size_t>(converted.units));
}

std::string AsBytes(const Converted& converted) { return std::string(converted.bytes.begin(), converted.bytes.end()); }

std::vector<uint32_t> AsUtf32(const Converted& converted)
{
    const uint32_t* units = reinterpret_cast<const uint32_t*>(converted.bytes.data());
    return std::vector<uint32_t>(units, units + converted.units);
}

// Other tests choose their expected bytes by asking whether GetACP() is 936. This one ties that
// choice to the run that was registered, so a wrongly set up process fails here instead of quietly
// testing the other branch.
TEST(TextConverter, RunsUnderTheExpectedAnsiCodePage)
{
    const char* expected = std::getenv("MARKUP_TEST_ACP");
    ASSERT_NE(expected, nullptr) << "the test registration names the ANSI code page it runs under";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

TEST(TextConverter, Utf16ToUtf32Marker)
{
    // The pair D83D DE00 joins into one unit: (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
    EXPECT_EQ(AsUtf32(FromWide(L"\U0001F600", L"UTF-32")), std::vector<uint32_t>{0x1F600});
    EXPECT_EQ(AsUtf32(FromWide(L"a\U0001F600b", L"UTF-32")), (std::vector<uint32_t>{'a', 0x1F600, 'b'}));
    // Unpaired surrogates each become "?"; the unit after a lone high surrogate is kept.
    EXPECT_EQ(AsUtf32(FromWide(std::wstring(L"a") + wchar_t(0xD83D), L"UTF-32")), (std::vector<uint32_t>{'a', '?'}));
    EXPECT_EQ(AsUtf32(FromWide(std::wstring{wchar_t(0xD83D), L'x'}, L"UTF-32")), (std::vector<uint32_t>{'?', 'x'}));
    // Order matters: a low surrogate before a high one is no pair, so each becomes its own "?".
    EXPECT_EQ(AsUtf32(FromWide(std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, L"UTF-32")),
              (std::vector<uint32_t>{'?', '?'}));
}

TEST(TextConverter, Utf32MarkerToUtf8AndUtf16)
{
    const std::vector<uint32_t> units = {'a', 0xE9, 0x4E2D, 0x1F600};
    // Counted in 32-bit units: 4 here, not 16 bytes. The same text takes 1 + 2 + 3 + 4 = 10 bytes
    // in UTF-8 and 5 units in UTF-16.
    const int length = static_cast<int>(units.size());
    EXPECT_EQ(AsBytes(Convert(L"UTF-32", units.data(), length, L"UTF-8")), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(AsWide(Convert(L"UTF-32", units.data(), length, L"UTF-16")), L"a\u00E9\u4E2D\U0001F600");
    // Only UTF-8 and UTF-16 are served from the marker.
    EXPECT_EQ(Convert(L"UTF-32", units.data(), length, L"gbk").units, 0);
    EXPECT_EQ(Convert(L"UTF-32", units.data(), length, L"UTF-32").units, 0);
    // Units that are no character become "?".
    const std::vector<uint32_t> invalid = {0xD800, 0x110000, 'z'};
    EXPECT_EQ(AsWide(Convert(L"UTF-32", invalid.data(), 3, L"UTF-16")), L"??z");
}

TEST(TextConverter, Utf8ToUtf32Marker)
{
    EXPECT_EQ(AsUtf32(FromBytes(L"UTF-8", "a\xE4\xB8\xAD\xF0\x9F\x98\x80", L"UTF-32")),
              (std::vector<uint32_t>{'a', 0x4E2D, 0x1F600}));
    // E4 announces three bytes but 0x41 cannot continue it, so the lead alone becomes "?" and the
    // "A" is read again as a character.
    EXPECT_EQ(AsUtf32(FromBytes(L"UTF-8", "\xE4\x41", L"UTF-32")), (std::vector<uint32_t>{'?', 'A'}));
    // Only UTF-8 and UTF-16 reach the marker.
    EXPECT_EQ(FromBytes(L"gbk", "\xD6\xD0", L"UTF-32").units, 0);
}

TEST(TextConverter, ReportsLostCharacters)
{
    const Converted thai = FromWide(L"\u4E2D\u0E01", L"gb2312");
    EXPECT_TRUE(thai.lost);
    EXPECT_EQ(AsBytes(thai), "\xD6\xD0?");
    const Converted chinese = FromWide(L"\u4E2D\u6587", L"GBK");
    EXPECT_FALSE(chinese.lost);
    EXPECT_EQ(AsBytes(chinese), "\xD6\xD0\xCE\xC4");
    // UTF-8 cannot be asked for a loss report and needs none.
    const Converted utf8 = FromWide(L"\u0E01\U0001F600", L"UTF-8");
    EXPECT_FALSE(utf8.lost);
    EXPECT_EQ(AsBytes(utf8), "\xE0\xB8\x81\xF0\x9F\x98\x80");
    // Through UTF-16 between two code pages, the loss of the second step is reported.
    const Converted latin = FromBytes(L"utf-8", "caf\xC3\xA9 \xE4\xB8\xAD", L"windows-1252");
    EXPECT_TRUE(latin.lost);
    EXPECT_EQ(AsBytes(latin), "caf\xE9 ?");
}

TEST(TextConverter, ALookAlikeIsALoss)
{
    // The system would write "8" for U+221E and "a" for U+0101 in 1252, and U+00E9 for U+00C9 in
    // 936, and report nothing.
    const Converted latin = FromWide(L"\u221E\u0101\u00C9", L"windows-1252");
    EXPECT_TRUE(latin.lost);
    // U+00C9 has its own code in 1252 and is kept; only the first two characters are replaced. In
    // 936 it is the other way round for the accented pair: U+00E9 has a code and U+00C9 has none.
    EXPECT_EQ(AsBytes(latin), "??\xC9");
    const Converted chinese = FromWide(L"\u00C9\u00E9", L"gbk");
    EXPECT_TRUE(chinese.lost);
    EXPECT_EQ(AsBytes(chinese), "?\xA8\xA6");
}

TEST(TextConverter, NeverReportsLossForExemptCodePages)
{
    for (const wchar_t* name : {L"gb18030", L"hz-gb-2312", L"utf-7", L"iso-2022-jp", L"x-iscii-de"}) {
        const int codePage = EncodingToCodePage(name);
        if (!IsValidCodePage(static_cast<UINT>(codePage)))
            continue; // not installed on this system
        const Converted converted = FromWide(L"a\u4E2D\u0E01\u00E9", name);
        // Only success and the flag are checked, not the bytes: a code page such as iso-2022-jp
        // has no code for the Thai letter, so a false flag here does not mean that every character
        // was kept.
        EXPECT_GT(converted.units, 0) << codePage;
        EXPECT_FALSE(converted.lost) << codePage;
    }
}

TEST(TextConverter, ConvertsBetweenCodePages)
{
    EXPECT_EQ(AsBytes(FromBytes(L"GB2312", "a\xD6\xD0\xCE\xC4", L"UTF-8")), "a\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(AsBytes(FromBytes(L"utf-8", "a\xE4\xB8\xAD\xE6\x96\x87", L"gbk")), "a\xD6\xD0\xCE\xC4");
    EXPECT_EQ(AsWide(FromBytes(L"big5", "\xA4\xA4", L"UTF-16")), L"\u4E2D");
    // C1 in KOI8-R and E0 in 1251 are the same letter, so mixing up the two Cyrillic code pages
    // would show.
    EXPECT_EQ(AsWide(FromBytes(L"koi8-r", "\xC1", L"UTF-16")), L"\u0430");
    EXPECT_EQ(AsBytes(FromWide(L"\u0430", L"cp1251")), "\xE0");
}

TEST(TextConverter, EmptyAndUnknownNamesAreTheAnsiCodePage)
{
    const std::wstring text = L"\u00E9\u4E2D";
    // 936 has codes for both characters. The other branch expects E9 for the first and "?" for the
    // second, so it holds for ANSI code pages like 1252.
    const std::string expected = GetACP() == 936 ? "\xA8\xA6\xD6\xD0" : "\xE9?";
    for (const wchar_t* name : {L"", L"latin-1", L"no-such-encoding"}) {
        const Converted converted = FromWide(text, name);
        EXPECT_EQ(AsBytes(converted), expected) << name;
        EXPECT_EQ(converted.lost, GetACP() != 936) << name;
        // The "?" written for U+4E2D is now an ordinary question mark, so outside 936 the way back
        // cannot restore the character.
        EXPECT_EQ(AsWide(FromBytes(name, expected, L"UTF-16")), GetACP() == 936 ? text : L"\u00E9?");
    }
}

TEST(TextConverter, SystemRefusesTheUtf16AndUtf32CodePagesOnTheByteSide)
{
    for (const wchar_t* name : {L"utf-16", L"utf-16be", L"utf-32", L"utf-32be"}) {
        // The spelling counts: "UTF-16" in capitals works as source and target throughout these
        // tests, while these lower-case names yield nothing. The explicit 4 keeps the zero bytes
        // in the string.
        EXPECT_EQ(FromBytes(name, std::string("a\0b\0", 4), L"UTF-16").units, 0) << name;
        EXPECT_EQ(FromWide(L"ab", name).units, 0) << name;
    }
}

TEST(TextConverter, EveryInstalledCodePageOfTheTableConvertsBothWays)
{
    std::map<int, std::wstring> nameOf;
    for (const char* chain : EncodingTable) {
        for (const char* entry = chain; *entry;) {
            // An entry is two digits of name length, five digits of code page, then the name, with
            // no separator. "0565001utf-8" would read as length 5, code page 65001 and name
            // "utf-8", and the next entry would begin 12 characters on.
            const size_t length = static_cast<size_t>((entry[0] - '0') * 10 + entry[1] - '0');
            // emplace keeps the first name met for a code page; further names of the same page are
            // not tried.
            nameOf.emplace(std::atoi(std::string(entry + 2, 5).c_str()), std::wstring(entry + 7, entry + 7 + length));
            entry += 7 + length;
        }
    }
    int installed = 0;
    for (const auto& [codePage, name] : nameOf) {
        if (codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001)
            continue;
        // Only the round trip is compared, not the bytes in between, because a code page need not
        // write "A1" as ASCII does; EBCDIC ones do not.
        const Converted there = FromWide(L"A1", name.c_str());
        // A code page the system lacks fails as the system call does; ask the system which it has.
        if (!IsValidCodePage(static_cast<UINT>(codePage))) {
            EXPECT_EQ(there.units, 0) << codePage;
            continue;
        }
        ++installed;
        ASSERT_GT(there.units, 0) << codePage;
        EXPECT_EQ(AsWide(FromBytes(name.c_str(), AsBytes(there), L"UTF-16")), L"A1") << codePage;
    }
    // Guards against a loop that skipped nearly everything and so proved nothing.
    EXPECT_GT(installed, 50);
}

TEST(TextConverter, ATargetTooSmallGetsNothing)
{
    const std::wstring wide = L"a\u4E2D\U0001F600";
    const std::vector<uint32_t> utf32 = {'a', 0x4E2D, 0x1F600};
    struct Case
    {
        const wchar_t* from;
        const void* source;
        // In units of the source encoding: the same three characters are 4 units as UTF-16 and 3
        // as UTF-32.
        int length;
        const wchar_t* to;
    };
    const Case cases[] = {
        {L"UTF-16", wide.data(), 4, L"UTF-8"},
        {L"UTF-16", wide.data(), 4, L"gbk"},
        {L"UTF-16", wide.data(), 4, L"UTF-32"},
        {L"UTF-32", utf32.data(), 3, L"UTF-8"},
        {L"UTF-32", utf32.data(), 3, L"UTF-16"},
        {L"UTF-8", "a\xE4\xB8\xAD", 4, L"UTF-32"},
        {L"UTF-8", "a\xE4\xB8\xAD", 4, L"gbk"},
        {L"gbk", "a\xD6\xD0", 3, L"UTF-16"},
    };
    for (const Case& c : cases) {
        TextConverter<wchar_t> converter(c.from, c.source, c.length);
        const int needed = converter.Convert(nullptr, c.to);
        ASSERT_GT(needed, 0) << c.to;
        const size_t unitSize = UnitSize(c.to);
        // The buffer has the full size although one unit less is announced below, so a write past
        // the announced capacity stays inside the vector and shows as a changed 0xAA.
        std::vector<unsigned char> buffer(static_cast<size_t>(needed) * unitSize, 0xAA);
        // For the first case the size is 1 + 3 + 4 = 8 bytes, so 7 are offered.
        converter.count = needed - 1;
        EXPECT_EQ(converter.Convert(buffer.data(), nullptr), 0) << c.from << L" to " << c.to;
        EXPECT_EQ(converter.count, 0);
        // Looks only at the one unit beyond the announced capacity, which is 4 bytes for "UTF-32";
        // the units before it are not checked.
        for (size_t i = static_cast<size_t>(needed - 1) * unitSize; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xAA) << c.from << L" to " << c.to;
    }
}

// Returns the tail in bytes, also for UTF-16. Without a found pointer the search itself must
// succeed; with one, the caller judges the outcome. The -1 shows up if the converter never sets
// the length.
int Tail(const wchar_t* name, const void* source, int length, bool* found = nullptr)
{
    TextConverter<wchar_t> converter(name, source, length);
    int bytes = -1;
    const bool result = converter.IncompleteTailLength(&bytes);
    if (found)
        *found = result;
    else
        EXPECT_TRUE(result);
    return bytes;
}

TEST(TextConverter, IncompleteTailOfUtf16AndUtf8Blocks)
{
    const wchar_t highAtEnd[] = {L'a', 0xD83D};
    const wchar_t lowAtEnd[] = {L'a', 0xDE00};
    const wchar_t pair[] = {0xD83D, 0xDE00};
    // One unit waits for its partner, and that is 2 bytes.
    EXPECT_EQ(Tail(L"UTF-16", highAtEnd, 2), 2);
    EXPECT_EQ(Tail(L"UTF-16", lowAtEnd, 2), 0);
    EXPECT_EQ(Tail(L"UTF-16", pair, 2), 0);
    EXPECT_EQ(Tail(L"UTF-16", L"ab", 2), 0);
    EXPECT_EQ(Tail(L"UTF-16", L"", 0), 0);
    EXPECT_EQ(Tail(L"UTF-8", "a\xE4\xB8", 3), 2);
    EXPECT_EQ(Tail(L"UTF-8", "a\xE4\xB8\xAD", 4), 0);
    EXPECT_EQ(Tail(L"utf8", "", 0), 0);
    // E9 would open a three-byte character in UTF-8, but in a single-byte code page it is
    // complete.
    EXPECT_EQ(Tail(L"windows-1252", "caf\xE9", 4), 0);
}

TEST(TextConverter, IncompleteTailOfDoubleByteBlocks)
{
    // However much the search gives back, what stays ends on a whole character.
    const std::string blocks[] = {
        "<a>\xD6\xD0\xCE\xC4</a>\xD6",
        "<abc>\xD6\xD0\xCE\xC4\xD6",
        "text \xD6\xD0\xCE\xC4 text\xB0",
    };
    for (const std::string& block : blocks) {
        for (const wchar_t* name : {L"gbk", L""}) {
            // The empty name stands for the ANSI code page, so it is double-byte only in the run
            // under 936.
            const bool doubleByte = name[0] || GetACP() == 936;
            const int tail = Tail(name, block.data(), static_cast<int>(block.size()));
            if (!doubleByte) {
                EXPECT_EQ(tail, 0);
                continue;
            }
            ASSERT_GT(tail, 0) << block;
            ASSERT_LT(tail, static_cast<int>(block.size())) << block;
            // In the second block, 10 bytes long, a tail of 1 keeps 9 bytes and ends after CE C4,
            // while a tail of 2 would keep 8 and split that character.
            const int kept = static_cast<int>(block.size()) - tail;
            // With this flag the system returns 0 for a broken character, so a positive count
            // proves that the kept part ends on a whole one.
            EXPECT_GT(MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, block.data(), kept, nullptr, 0), 0) << block;
        }
    }
    bool found = true;
    // The block is nothing but a lead byte, so no whole character can be kept: the search reports
    // false and a length of 0.
    EXPECT_EQ(Tail(L"gbk", "\xD6", 1, &found), 0);
    EXPECT_FALSE(found);
}

} // namespace
