#include "EncodingTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct TableEntry
{
    std::string name;
    int codePage;
    size_t chain;
};

std::vector<TableEntry> Entries()
{
    std::vector<TableEntry> entries;
    for (size_t chain = 0; chain < EncodingChainCount; ++chain) {
        for (const char* entry = EncodingTable[chain]; *entry;) {
            const size_t length = static_cast<size_t>(std::stoi(std::string(entry, 2)));
            entries.push_back({std::string(entry + 7, length), std::stoi(std::string(entry + 2, 5)), chain});
            entry += 7 + length;
        }
    }
    return entries;
}

TEST(EncodingTable, HoldsEveryNameOnceInItsChain)
{
    const std::vector<TableEntry> entries = Entries();
    std::set<std::string> names;
    std::set<int> codePages;
    for (const TableEntry& entry : entries) {
        unsigned sum = 0;
        for (unsigned char c : entry.name) {
            EXPECT_TRUE(c < 0x80 && !(c >= 'A' && c <= 'Z')) << entry.name;
            sum += c;
        }
        EXPECT_EQ(sum % EncodingChainCount, entry.chain) << entry.name;
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        codePages.insert(entry.codePage);
    }
    EXPECT_EQ(names.size(), 365u);
    EXPECT_EQ(codePages.size(), 111u);
}

TEST(EncodingTable, EveryNameLooksUpToItsCodePage)
{
    for (const TableEntry& entry : Entries()) {
        EXPECT_EQ(EncodingToCodePage(entry.name.c_str()), entry.codePage) << entry.name;
        std::string upper = entry.name;
        for (char& c : upper)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        // The upper-case UTF-32 names are the own marker, not the table's entries.
        const int expected = upper.compare(0, 6, "UTF-32") == 0 ? CodePageUtf32 : entry.codePage;
        EXPECT_EQ(EncodingToCodePage(upper.c_str()), expected) << upper;
    }
}

TEST(EncodingTable, KeepsTheOddEntries)
{
    EXPECT_EQ(EncodingToCodePage("shifft_jis"), 932);
    EXPECT_EQ(EncodingToCodePage("shifft_jis-ms"), 932);
    EXPECT_EQ(EncodingToCodePage("cp1256 "), 1256);
    EXPECT_EQ(EncodingToCodePage("_iso-2022-jp$sio"), 50222);
}

template <class Unit>
class EncodingToCodePageTest : public testing::Test
{
};
using NameUnits = testing::Types<char, wchar_t, char16_t>;
TYPED_TEST_SUITE(EncodingToCodePageTest, NameUnits);

TYPED_TEST(EncodingToCodePageTest, MapsNames)
{
    struct Case
    {
        const char* name;
        int codePage;
    };
    const Case cases[] = {
        {"", 0},
        {"UTF-8", 65001},
        {"gb2312", 936},
        {"Gb2312", 936},
        {"GB2312", 936},
        {"UTF-16", 1200},
        {"UTF-32", 65005},
        {"UTF-32BE", 65005},
        {"UTF-32-anything", 65005},
        {"utf-32", 12000},
        {"utf-32le", 12000},
        {"Utf-32", 12000},
        {"utf-32be", 12001},
        {"latin1", 28591},
        {"LATIN1", 28591},
        {"latin-1", -1},
        {"cp1256", 1256},
        {"cp1256  ", -1},
        {" cp1256", -1},
        {"utf-8\t", -1},
    };
    for (const Case& c : cases) {
        std::basic_string<TypeParam> name(c.name, c.name + std::strlen(c.name));
        EXPECT_EQ(EncodingToCodePage(name.c_str()), c.codePage) << c.name;
    }
    EXPECT_EQ(EncodingToCodePage(static_cast<const TypeParam*>(nullptr)), 0);
}

TYPED_TEST(EncodingToCodePageTest, RefusesLongNames)
{
    std::basic_string<TypeParam> name(99, static_cast<TypeParam>('a'));
    EXPECT_EQ(EncodingToCodePage(name.c_str()), -1);
    name.assign(100, static_cast<TypeParam>('a'));
    EXPECT_EQ(EncodingToCodePage(name.c_str()), -1);
    name.assign(1000, static_cast<TypeParam>('u'));
    EXPECT_EQ(EncodingToCodePage(name.c_str()), -1);
}

TEST(EncodingToCodePage, NonAsciiUnitsMatchNothing)
{
    // Only ASCII capitals fold; a non-ASCII unit equals no table character.
    EXPECT_EQ(EncodingToCodePage(u"utf-\u0178"), -1);
    EXPECT_EQ(EncodingToCodePage("utf-\xB8"), -1);
    EXPECT_EQ(EncodingToCodePage(u"\u5B57"), -1);
}

TEST(IsLossReportExempt, CoversTheCodePagesThatCannotReportLoss)
{
    for (int codePage : {50220, 50221, 50222, 50225, 50227, 50229, 52936, 54936, 57002, 57006, 57011, 65000, 65001})
        EXPECT_TRUE(IsLossReportExempt(codePage)) << codePage;
    for (int codePage : {0, 936, 1252, 1200, 20127, 50226, 57001, 57012, 51949, 65005})
        EXPECT_FALSE(IsLossReportExempt(codePage)) << codePage;
}

} // namespace
