// The syntax check of path arguments.

#include "TestText.h"

#include "PathCursor.h"

#include <gtest/gtest.h>

namespace {

using Path = PathCursor<MarkupTraits>;

// Each row builds a cursor over one path and compares only Kind(), so a row says whether the whole
// path is accepted and how it is anchored, not where its parts lie. A rejected path gives Invalid,
// while null and empty text share a kind of their own, NoPath.
TEST(PathCursorTest, ClassifiesAndChecksPaths)
{
    const struct
    {
        const Unit* path;
        int kind;
    } cases[] = {
        {nullptr, Path::NoPath},
        {MT(""), Path::NoPath},
        {MT("a"), Path::Relative},
        {MT("a/b/c"), Path::Relative},
        {MT("/a"), Path::Absolute},
        {MT("/a/b"), Path::Absolute},
        {MT("//a"), Path::Anywhere},
        {MT("//a[2]"), Path::Anywhere},
        // Predicates
        {MT("a[1]"), Path::Relative},
        {MT("a[12]/b[3]"), Path::Relative},
        {MT("a[0]"), Path::Relative}, // not a position, but a plain run
        {MT("a[x]"), Path::Relative},
        {MT("a[]"), Path::Relative},
        {MT("a[@x]"), Path::Relative},
        {MT("a[@x='1']"), Path::Relative},
        {MT("a[@x=\"a b/]\"]"), Path::Relative},
        {MT("a[@x=1 2]"), Path::Relative},
        {MT("a[@x=]"), Path::Relative},
        {MT("[1]"), Path::Relative},
        // Attribute steps
        {MT("a/@x"), Path::Relative},
        {MT("/a/b/@x"), Path::Absolute},
        {MT("a[1]/@x"), Path::Relative},
        // Steps may have empty names, but a step must begin after every "/".
        {MT("a//b"), Path::Relative},
        {MT("/"), Path::Invalid},
        {MT("//"), Path::Invalid},
        {MT("a/"), Path::Invalid},
        {MT("a/b/"), Path::Invalid},
        {MT("///a"), Path::Invalid},
        // An anywhere path has one step.
        {MT("//a/b"), Path::Invalid},
        {MT("//a/@x"), Path::Invalid},
        // Brackets, quotes and what may follow
        {MT("a[1"), Path::Invalid},
        {MT("a["), Path::Invalid},
        {MT("a[1a]"), Path::Invalid},
        {MT("a[1][2]"), Path::Invalid},
        {MT("a]"), Path::Invalid},
        {MT("a[x y]"), Path::Invalid},
        {MT("a[@x='1]"), Path::Invalid},
        {MT("a[@x=\"1']"), Path::Invalid},
        {MT("a[@x='1'x]"), Path::Invalid},
        {MT("a[@x=1"), Path::Invalid},
        {MT("a/@x/b"), Path::Invalid},
        {MT("a/@x[1]"), Path::Invalid},
        {MT("a b"), Path::Invalid},
        {MT("a=b"), Path::Invalid},
        {MT("a[1]b"), Path::Invalid},
    };
    // The null row is legal input for the cursor but not for Text, because a string cannot be
    // built from a null pointer; hence the separate "null" in the message.
    for (const auto& c : cases)
        EXPECT_EQ(Path(c.path).Kind(), c.kind) << (c.path ? testing::PrintToString(Text(c.path)) : "null");
}

TEST(PathCursorTest, KeepsTheOffsetsOfItsParts)
{
    // Offsets count from the start of the path: "ab" fills 0 and 1, "[" is at 2, the value 123 at
    // 7 to 9 without its quotes, "/" at 12 and "@" at 13, so the attribute name begins at 14.
    const Path relative(MT("ab[@x='123']/@name"));
    EXPECT_EQ(relative.FirstStepNameOffset(), 0u);
    EXPECT_EQ(relative.PredicateValueLength(), 3u);
    EXPECT_EQ(relative.AttributeNameOffset(), 14u);
    // The leading slashes are not part of the name and shift its offset by one or two.
    EXPECT_EQ(Path(MT("/ab")).FirstStepNameOffset(), 1u);
    EXPECT_EQ(Path(MT("//ab")).FirstStepNameOffset(), 2u);
    // Zero means that the path has no attribute step.
    EXPECT_EQ(Path(MT("a/b")).AttributeNameOffset(), 0u);
}

} // namespace
