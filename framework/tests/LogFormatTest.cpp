/*
 * Pins down how log messages and line prefixes are built. The message tests pass their arguments
 * through a variadic helper to FormatLogMessage, the way a log writer would, and compare the whole
 * text. HasCountConversion is checked beside it, since a format with such a conversion is returned
 * unformatted.
 */
#include "LogFormat.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

// The message a writer would log for these arguments; "(none)" when nothing would be written.
std::wstring Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring message;
    const bool formatted = FormatLogMessage(format, args, message);
    va_end(args);
    return formatted ? message : L"(none)";
}

TEST(LogFormat, FormatLettersHaveTheirMicrosoftMeaning) {
    EXPECT_EQ(Format(L"%s", L"wide"), L"wide");
    EXPECT_EQ(Format(L"%ls|%hs|%S", L"wide", "narrow", "narrow"), L"wide|narrow|narrow");
    EXPECT_EQ(Format(L"%c%hc", L'w', 'n'), L"wn");
    // The width of 5 pads 3.14 with one space, which gives two after -7. 1 shifted left by 40
    // needs the 64-bit conversion.
    EXPECT_EQ(Format(L"%d %5.2f %x %I64d %%", -7, 3.14159, 255u, 1LL << 40),
              L"-7  3.14 ff 1099511627776 %");
    EXPECT_EQ(Format(L"%-4s|%4s", L"ab", L"cd"), L"ab  |  cd");
    EXPECT_EQ(Format(L"plain text"), L"plain text");
    EXPECT_EQ(Format(L""), L"");
}

TEST(LogFormat, TheMessageGetsAllTheRoomItNeeds) {
    const std::wstring big(100000, L'x');
    // The result has 100,002 characters, so a fixed buffer or a cut would show.
    EXPECT_EQ(Format(L"<%s>", big.c_str()), L"<" + big + L">");
}

// Outside text in an argument is data: its percent signs are never read as conversions.
TEST(LogFormat, AnArgumentIsNeverAFormat) {
    EXPECT_EQ(Format(L"%s", L"100%n done %s %d"), L"100%n done %s %d");
}

TEST(LogFormat, ACountConversionIsNotInterpreted) {
    // In the last format the first two percent signs form a literal one and the third starts a
    // real conversion. In "%%n" below, the n is plain text.
    const wchar_t* refused[] = {L"a%nb", L"%hn", L"%ln", L"%5n", L"%I64n", L"%d%n", L"%%%n"};
    for (const wchar_t* format : refused) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(format)));
        int count = -1;
        EXPECT_TRUE(HasCountConversion(format));
        EXPECT_EQ(Format(format, &count, &count), format) << "the format stands as it is";
        EXPECT_EQ(count, -1) << "nothing was written through the argument";
    }
    EXPECT_FALSE(HasCountConversion(L"%%n is a literal"));
    EXPECT_EQ(Format(L"%%n is a literal"), L"%n is a literal");
    EXPECT_FALSE(HasCountConversion(L"%s %d no count"));
}

TEST(LogFormat, ANullFormatWritesNothing) {
    EXPECT_EQ(Format(nullptr), L"(none)");
    EXPECT_FALSE(HasCountConversion(nullptr));
}

TEST(LogFormat, AZeroCharacterEndsTheMessage) {
    // The "cd" after the conversion is lost as well.
    EXPECT_EQ(Format(L"ab%ccd", L'\0'), L"ab");
}

TEST(LogFormat, ThePrefixHasNoLeadingZeros) {
    struct Case {
        SYSTEMTIME time;
        const char* word;
        const char* prefix;
    };
    // SYSTEMTIME puts the day of the week third: in {2024, 3, 4, 7, ...} the 4 is the weekday and
    // the 7 the day, hence "2024-3-7".
    const Case cases[] = {
        {{2024, 3, 4, 7, 9, 5, 3, 42}, "INFO", "2024-3-7 9:5:3.42 [INFO] - "},
        {{2025, 12, 3, 31, 23, 59, 59, 999}, "FATALERROR", "2025-12-31 23:59:59.999 [FATALERROR] - "},
        {{2000, 1, 6, 1, 0, 0, 0, 0}, "DEBUG", "2000-1-1 0:0:0.0 [DEBUG] - "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogLinePrefix(c.time, c.word), c.prefix);
    }
}

}  // namespace
