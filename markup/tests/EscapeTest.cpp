// Escaping plain text for markup, character references, and the table of named references.

#include "TestText.h"

#include "EntityTable.h"
#include "TextEscaping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

Text Escape(const Unit* text, uint32_t flags)
{
    return EscapeText<MarkupTraits>(text, flags);
}

Text Unescape(const Unit* text, ptrdiff_t length = -1)
{
    return UnescapeText<MarkupTraits>(text, length);
}

TEST(EscapeTextTest, ReplacesMarkupCharacters)
{
    const struct
    {
        const Unit* text;
        uint32_t flags;
        const Unit* escaped;
    } cases[] = {
        {MT("a<b>&c"), 0, MT("a&lt;b&gt;&amp;c")},
        {MT(""), 0, MT("")},
        {MT("plain \u00e9\u4e2d\U0001F600"), 0, MT("plain \u00e9\u4e2d\U0001F600")},
        {MT("say \"it's\""), 0, MT("say \"it's\"")},
        {MT("say \"it's\""), EscapeQuotes, MT("say &quot;it&apos;s&quot;")},
        {MT("<'\">&"), EscapeQuotes, MT("&lt;&apos;&quot;&gt;&amp;")},
        // Other bits are not escape flags.
        {MT("<\"'&amp;"), 0x2 | 0x1000 | 0x4000, MT("&lt;\"'&amp;amp;")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Escape(c.text, c.flags), c.escaped) << testing::PrintToString(Text(c.text));
}

TEST(EscapeTextTest, KeepsWellFormedReferences)
{
    const struct
    {
        const Unit* text;
        const Unit* escaped;
    } cases[] = {
        {MT("&amp;"), MT("&amp;")},
        {MT("&#169;"), MT("&#169;")},
        {MT("&#x41;"), MT("&#x41;")},
        {MT("&nbsp;"), MT("&nbsp;")},
        {MT("a &lt;b&gt; c"), MT("a &lt;b&gt; c")},
        // The scan accepts "#" alone, names of any length, and the characters of XML names.
        {MT("&#;"), MT("&#;")},
        {MT("&_x:y-z.1;"), MT("&_x:y-z.1;")},
        {MT("&\u00e9t\u00e9;"), MT("&\u00e9t\u00e9;")},
        {MT("&verylongname;"), MT("&verylongname;")},
        // Not a reference: the "&" is escaped.
        {MT("& x;"), MT("&amp; x;")},
        {MT("&;"), MT("&amp;;")},
        {MT("&a b;"), MT("&amp;a b;")},
        {MT("&abc"), MT("&amp;abc")},
        {MT("&"), MT("&amp;")},
        {MT("&1;"), MT("&amp;1;")},
        {MT("&-a;"), MT("&amp;-a;")},
        {MT("&&amp;"), MT("&amp;&amp;")},
        {MT("&a<b;"), MT("&amp;a&lt;b;")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Escape(c.text, KeepReferences), c.escaped) << testing::PrintToString(Text(c.text));
    EXPECT_EQ(Escape(MT("&amp;\"&x y"), KeepReferences | EscapeQuotes), MT("&amp;&quot;&amp;x y"));
}

TEST(EscapeTextTest, GrowsForAnyNumberOfReplacements)
{
    const Text many(10000, Unit('<'));
    const Text escaped = Escape(many.c_str(), 0);
    EXPECT_EQ(escaped.size(), 40000u);
    EXPECT_EQ(escaped.substr(0, 8), MT("&lt;&lt;"));
    EXPECT_EQ(escaped.substr(39996), MT("&lt;"));
    const Text references = [] {
        Text t;
        for (int i = 0; i < 3000; ++i)
            t += MT("&longreferencename;");
        return t;
    }();
    EXPECT_EQ(Escape(references.c_str(), KeepReferences), references);
}

TEST(UnescapeTextTest, ReplacesReferences)
{
    const struct
    {
        const Unit* text;
        const Unit* plain;
    } cases[] = {
        {MT("&lt;&GT;&Amp;&aMP;&LT;"), MT("<>&&<")},
        {MT("&#65;&#x41;&#X41;&#065;"), MT("AAAA")},
        {MT("a&quot;b&apos;c"), MT("a\"b'c")},
        {MT("&thetasym;"), MT("\u03d1")},
        {MT("&#x1F600;"), MT("\U0001F600")},
        {MT("&#1114111;"), MT("\U0010FFFF")},
        {MT("&#xFFFF;&#xe000;"), MT("\uffff\ue000")},
        {MT("&nbsp;&copy;&euro;&hellip;"), MT("\u00a0\u00a9\u20ac\u2026")},
        // HTML 4 angle brackets, not the later mathematical ones.
        {MT("&lang;&rang;"), MT("\u2329\u232a")},
        // A number ends at the first character that is not a digit of its base.
        {MT("&#65x;&#x41g;"), MT("AA")},
        {MT("&&lt;"), MT("&<")},
        {MT("&&&#38;;"), MT("&&&;")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Unescape(c.text), c.plain) << testing::PrintToString(Text(c.text));
}

TEST(UnescapeTextTest, LeavesWhatIsNoReferenceAsWritten)
{
    const Unit* const literal[] = {
        MT("&#0;"),
        MT("&#x;"),
        MT("&#;"),
        MT("&;"),
        MT("&nosuch;"),
        MT("&abcdefghij;"),   // a name of 10 characters
        MT("&#0000000065;"),  // the same
        MT("&lt"),
        MT("& lt;"),
        MT("&l\u00e9;"),
        MT("&"),
        MT("a & b"),
        // Outside Unicode, negative, or a surrogate of its own.
        MT("&#x110000;"),
        MT("&#1114112;"),
        MT("&#99999999;"),
        MT("&#xFFFFFFF;"),
        MT("&#-65;"),
        MT("&#x-41;"),
        MT("&#xD800;"),
        MT("&#xDFFF;"),
        MT("&#55296;"),
    };
    for (const Unit* text : literal)
        EXPECT_EQ(Unescape(text), text) << testing::PrintToString(Text(text));
    // A name of 9 characters is still read.
    EXPECT_EQ(Unescape(MT("&#00000065;")), MT("A"));
}

TEST(UnescapeTextTest, CasePairsFollowTheWrittenCase)
{
    const struct
    {
        const Unit* text;
        const Unit* plain;
    } cases[] = {
        {MT("&eacute;"), MT("\u00e9")},  {MT("&Eacute;"), MT("\u00c9")}, {MT("&EACUTE;"), MT("\u00c9")},
        {MT("&eAcute;"), MT("\u00c9")},  {MT("&agrave;"), MT("\u00e0")}, {MT("&AGRAVE;"), MT("\u00c0")},
        {MT("&darr;"), MT("\u2193")},    {MT("&dArr;"), MT("\u21d3")},   {MT("&Darr;"), MT("\u21d3")},
        {MT("&prime;"), MT("\u2032")},   {MT("&Prime;"), MT("\u2033")},  {MT("&sigma;"), MT("\u03c3")},
        {MT("&Sigma;"), MT("\u03a3")},   {MT("&sigmaf;"), MT("\u03c2")}, {MT("&SIGMAF;"), MT("\u03c2")},
        {MT("&thorn;"), MT("\u00fe")},   {MT("&THORN;"), MT("\u00de")},  {MT("&yuml;"), MT("\u00ff")},
        {MT("&Yuml;"), MT("\u0178")},    {MT("&Copy;"), MT("\u00a9")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Unescape(c.text), c.plain) << testing::PrintToString(Text(c.text));
}

TEST(UnescapeTextTest, StopsAtTheLength)
{
    EXPECT_EQ(Unescape(MT("a&lt;b&lt;c"), 7), MT("a<b&"));
    EXPECT_EQ(Unescape(MT("a&lt;b"), 4), MT("a&lt"));
    EXPECT_EQ(Unescape(MT("a&lt;b"), 0), MT(""));
    // A zero ends the text, whatever the length says.
    const Unit withZero[] = {'&', 'l', 't', 0, ';', 0};
    EXPECT_EQ(Unescape(withZero, 5), Text(withZero, 5));
}

TEST(UnescapeTextTest, UndoesEscaping)
{
    const Unit* const texts[] = {MT("a<b>&c\"d'e"), MT("&amp;&lt;&#65;"), MT("\u4e2d & \U0001F600 <>"), MT("&")};
    for (const Unit* text : texts) {
        EXPECT_EQ(Unescape(Escape(text, 0).c_str()), text);
        EXPECT_EQ(Unescape(Escape(text, EscapeQuotes).c_str()), text);
    }
}

// The table holds the 252 references of HTML 4.01 and "apos".
TEST(EntityTableTest, HoldsTheHtml4SetAndApos)
{
    ASSERT_EQ(EntityTableSize, 253u);
    std::map<std::string, std::vector<uint32_t>> byName;
    for (const EntityEntry& entry : EntityTable) {
        const std::string name = entry.name;
        EXPECT_GE(name.size(), 2u) << name;
        EXPECT_LE(name.size(), 8u) << name;
        for (char c : name)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << name;
        byName[name].push_back(entry.codePoint);
    }
    EXPECT_EQ(byName.size(), 189u);

    // The Latin-1 set names every character from U+00A0 to U+00FF once.
    std::set<uint32_t> latin1;
    for (const EntityEntry& entry : EntityTable) {
        if (entry.codePoint >= 0xA0 && entry.codePoint <= 0xFF) {
            EXPECT_TRUE(latin1.insert(entry.codePoint).second) << entry.name;
        }
    }
    EXPECT_EQ(latin1.size(), 96u);
    EXPECT_EQ(byName["apos"], std::vector<uint32_t>{39});
    EXPECT_EQ(byName["quot"], std::vector<uint32_t>{34});
    EXPECT_EQ(byName["amp"], std::vector<uint32_t>{38});
    EXPECT_EQ(byName["lt"], std::vector<uint32_t>{60});
    EXPECT_EQ(byName["gt"], std::vector<uint32_t>{62});

    // The names HTML 4 spells twice: 30 Latin-1 letters, three more Latin letters, the 24 Greek
    // letters, five double arrows, Dagger and Prime. Capital form first.
    std::map<uint32_t, uint32_t> pairs; // capital -> small
    for (uint32_t c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7)
            pairs[c] = c + 0x20;
    }
    pairs[0x178] = 0xFF;   // Yuml
    pairs[0x152] = 0x153;  // OElig
    pairs[0x160] = 0x161;  // Scaron
    for (uint32_t c = 0x391; c <= 0x3A9; ++c) {
        if (c != 0x3A2)
            pairs[c] = c + 0x20;
    }
    pairs[0x21D3] = 0x2193; // dArr
    pairs[0x21D4] = 0x2194; // hArr
    pairs[0x21D0] = 0x2190; // lArr
    pairs[0x21D2] = 0x2192; // rArr
    pairs[0x21D1] = 0x2191; // uArr
    pairs[0x2021] = 0x2020; // Dagger
    pairs[0x2033] = 0x2032; // Prime
    ASSERT_EQ(pairs.size(), 64u);
    std::map<uint32_t, uint32_t> found;
    for (const auto& [name, codePoints] : byName) {
        ASSERT_LE(codePoints.size(), 2u) << name;
        if (codePoints.size() == 2)
            found[codePoints[0]] = codePoints[1];
    }
    EXPECT_EQ(found, pairs);
    const char* const named[] = {"agrave", "aelig", "eth", "thorn", "yuml", "oelig", "scaron", "alpha", "omega",
                                 "darr", "harr", "larr", "rarr", "uarr", "dagger", "prime"};
    for (const char* name : named)
        EXPECT_EQ(byName[name].size(), 2u) << name;
}

TEST(EntityTableTest, EveryNameIsFound)
{
    for (size_t i = 0; i < EntityTableSize; ++i) {
        const EntityEntry& entry = EntityTable[i];
        const bool pairFirst = i + 1 < EntityTableSize && std::strcmp(EntityTable[i + 1].name, entry.name) == 0;
        const bool pairSecond = i > 0 && std::strcmp(EntityTable[i - 1].name, entry.name) == 0;
        Text reference(1, Unit('&'));
        for (const char* c = entry.name; *c; ++c)
            reference.push_back(static_cast<Unit>(pairFirst && c == entry.name ? *c - 'a' + 'A' : *c));
        reference.push_back(Unit(';'));
        Text expected;
        MarkupTraits::AppendCodePoint(expected, entry.codePoint);
        EXPECT_EQ(Unescape(reference.c_str()), expected) << entry.name << (pairSecond ? " (small)" : "");
    }
}

} // namespace
