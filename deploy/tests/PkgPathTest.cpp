// Package paths: the splits that every walk over package names and records uses.
#include "PkgPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FirstSegmentCase {
    const wchar_t* path;
    const wchar_t* first;
    const wchar_t* rest;
    bool last;
};

TEST(PkgPathTest, SplitFirstSegment) {
    const FirstSegmentCase cases[] = {
        {L"a", L"a", L"a", true},
        {L"a/b", L"a", L"b", false},
        {L"a\\b/c", L"a", L"b/c", false},
        {L"a/b\\c", L"a", L"b\\c", false},
        // A separator at the start does not count.
        {L"/a", L"/a", L"/a", true},
        {L"/a\\b", L"/a", L"b", false},
        {L"", L"", L"", true},
    };
    for (const FirstSegmentCase& c : cases) {
        std::wstring first;
        std::wstring rest;
        EXPECT_EQ(SplitFirstSegment(c.path, first, rest), c.last) << testing::PrintToString(std::wstring(c.path));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(PkgPathTest, ParentAndLastSegment) {
    std::wstring text;
    EXPECT_TRUE(ParentPath(L"a/b\\c", text));
    EXPECT_EQ(text, L"a/b");
    EXPECT_FALSE(ParentPath(L"a", text));
    EXPECT_EQ(text, L"a");
    EXPECT_TRUE(LastSegment(L"a\\b/c", text));
    EXPECT_EQ(text, L"c");
    EXPECT_FALSE(LastSegment(L"a", text));
    EXPECT_EQ(text, L"a");
    EXPECT_TRUE(HasSeparator(L"x\\y"));
    EXPECT_FALSE(HasSeparator(L"xy"));
    EXPECT_FALSE(HasSeparator(nullptr));
}

struct RecordSegmentCase {
    const wchar_t* path;
    bool ok;
    const wchar_t* segment;
    const wchar_t* rest;
    bool more;
};

TEST(PkgPathTest, RecordSegments) {
    const std::wstring longest(127, L'n');
    const std::wstring tooLong(128, L'n');
    const RecordSegmentCase cases[] = {
        {L"a", true, L"a", L"", false},
        {L"/a/b", true, L"a", L"b", true},
        {L"\\a", true, L"a", L"", false},
        // The rest starts after the first backslash when there is one.
        {L"a/b\\c", true, L"a", L"c", true},
        {L"a|b", true, L"a", L"", false},
        {L"a^b/c", true, L"a", L"c", true},
        {L"a/", true, L"a", L"", false},
        {L"", false, L"", L"", false},
        {L"/", false, L"", L"", false},
        {L"|a", false, L"", L"", false},
        {longest.c_str(), true, longest.c_str(), L"", false},
        {tooLong.c_str(), false, L"", L"", false},
    };
    for (const RecordSegmentCase& c : cases) {
        std::wstring segment;
        std::wstring rest;
        bool more = false;
        ASSERT_EQ(SplitRecordSegment(c.path, segment, rest, more), c.ok)
            << testing::PrintToString(std::wstring(c.path));
        if (c.ok) {
            EXPECT_EQ(segment, c.segment);
            EXPECT_EQ(rest, c.rest);
            EXPECT_EQ(more, c.more);
        }
    }
}

}  // namespace
