// The decisions of the check modules over requirements and system facts, including systems this
// machine is not (32-bit, other Windows versions).
#include "CheckDecisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Values = std::vector<std::wstring>;

TEST(CheckDecisions, Bitness) {
    struct Case {
        const char* what;
        Values items;
        bool on32;
        bool on64;
    };
    const Case cases[] = {
        {"both", {L"32", L"64"}, true, true},
        {"both, 64 first", {L"64", L"32"}, true, true},
        {"32 only", {L"32"}, true, false},
        {"64 only: fails on a 32-bit system", {L"64"}, false, true},
        {"no items: 32-bit systems only", {}, true, false},
        {"items that name nothing", {L"x86", L""}, false, false},
        {"a value with blanks is another value", {L" 64", L"32 "}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BitnessRequirementMet(c.items, false), c.on32);
        EXPECT_EQ(BitnessRequirementMet(c.items, true), c.on64);
    }
}

TEST(CheckDecisions, ArchitecturesOfA64BitSystem) {
    EXPECT_TRUE(IsArchitecture64Bit(9));   // x64
    EXPECT_TRUE(IsArchitecture64Bit(6));   // Itanium
    EXPECT_TRUE(IsArchitecture64Bit(10));  // 32-bit process on a 64-bit system
    EXPECT_FALSE(IsArchitecture64Bit(0));  // x86
    EXPECT_FALSE(IsArchitecture64Bit(0xFFFF));
}

TEST(CheckDecisions, Language) {
    const std::wstring longCode(25, L'9');
    const std::wstring code20 = L"2052_936" + std::wstring(12, L'x');
    struct Case {
        const char* what;
        Values values;
        std::wstring language;
        bool met;
    };
    const Case cases[] = {
        {"second code of a list", {L"1033_1252|2052_936"}, L"2052_936", true},
        {"first code of a list", {L"1033_1252|2052_936"}, L"1033_1252", true},
        {"not listed", {L"1033_1252|2052_936"}, L"1041_932", false},
        {"case differences", {L"EN-us|ZH-cn"}, L"zh-CN", true},
        {"a 25-character code is passed over", {longCode + L"|2052_936"}, L"2052_936", true},
        {"a 25-character code matches nothing", {longCode}, longCode, false},
        {"20 characters take part", {code20}, code20, true},
        {"21 characters do not", {code20 + L"x"}, code20 + L"x", false},
        {"second child", {L"1033_1252", L"2052_936"}, L"2052_936", true},
        {"no children", {}, L"2052_936", false},
        {"a child without value", {L""}, L"2052_936", false},
        {"empty pieces match no empty code", {L"|1033_1252|"}, L"", false},
        {"a code is not a prefix", {L"2052_93"}, L"2052_936", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LanguageRequirementMet(c.values, c.language), c.met);
    }
    EXPECT_EQ(LanguageCode(2052, 936), L"2052_936");
    EXPECT_EQ(LanguageCode(1033, 1252), L"1033_1252");
}

TEST(CheckDecisions, WindowsVersion) {
    const WindowsVersion w2000{5, 0}, xp{5, 1}, vista{6, 0}, seven{6, 1}, eight{6, 2}, ten{10, 0};
    struct Case {
        const char* what;
        Values values;
        bool high;
        WindowsVersion running;
        bool met;
    };
    const Case cases[] = {
        {"XP listed", {L"5.1|6.1"}, false, xp, true},
        {"7 listed", {L"5.1|6.1"}, false, seven, true},
        {"Vista between", {L"5.1|6.1"}, false, vista, false},
        {"8 above, no high flag", {L"5.1|6.1"}, false, eight, false},
        {"8 above, high flag", {L"5.1|6.1"}, true, eight, true},
        {"10 above, high flag", {L"5.1|6.1"}, true, ten, true},
        {"2000 below, high flag", {L"5.1|6.1"}, true, w2000, false},
        {"Vista between, high flag", {L"5.1|6.1"}, true, vista, false},
        {"second child", {L"5.1", L"10.0"}, false, ten, true},
        {"highest over every child", {L"6.2", L"5.1"}, true, seven, false},
        {"a piece that is no number counts as 0", {L"abc"}, true, w2000, true},
        {"nothing listed, high flag", {}, true, xp, true},
        {"nothing listed", {}, false, xp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WindowsVersionRequirementMet(c.values, c.high, c.running), c.met);
    }
}

TEST(CheckDecisions, SplitListKeepsEmptyPieces) {
    EXPECT_EQ(SplitList(L"a||b"), (Values{L"a", L"", L"b"}));
    EXPECT_EQ(SplitList(L""), (Values{L""}));
    EXPECT_EQ(SplitList(L"5.1|"), (Values{L"5.1", L""}));
}

}  // namespace
