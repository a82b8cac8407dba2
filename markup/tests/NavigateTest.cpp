// Finding, entering, leaving, rewinding, element indices and saved positions.

#include "TestText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Checks navigation directly on MarkupDocument, where the parent position is visible as well.
// Finding moves main or child forward among siblings, entering and leaving shift the three
// positions by one level, and rewinding clears them. After a move a test compares the whole
// triple, so an unwanted side effect on another position shows up too. Expected triples are mostly
// record numbers of the Sample text, so changing that text means renumbering them. Saved positions
// and element indices are two ways back to an earlier place.
struct Positions
{
    // In main and child, 0 means that no element is chosen. In parent, 0 is the document root, the
    // level of the top-level elements.
    ElementIndex parent, main, child;
    bool operator==(const Positions& other) const
    {
        return parent == other.parent && main == other.main && child == other.child;
    }
};

// Lets gtest print a failed comparison in the same order as the initializers in the tests, for
// example {1, 3, 0}.
std::ostream& operator<<(std::ostream& os, const Positions& p)
{
    return os << "{" << p.parent << ", " << p.main << ", " << p.child << "}";
}

Positions PositionsOf(const MarkupDocument& doc)
{
    return {doc.GetParentPosition(), doc.GetMainPosition(), doc.GetChildPosition()};
}

Text MainName(const MarkupDocument& doc)
{
    return doc.GetTagName(doc.GetMainPosition());
}

Text ChildName(const MarkupDocument& doc)
{
    return doc.GetTagName(doc.GetChildPosition());
}

// Records: 1 root, 2 a, 3 b, 4 c (in b), 5 a, 6 d
const Unit* const Sample = MT("<root>\r\n<a id='1'/>\r\n<b>\r\n<c/>\r\n</b>\r\n<a id='2'/>\r\n<d/>\r\n</root>\r\n");

TEST(FindElementTest, NullPathStepsThroughSiblings)
{
    MarkupDocument doc(Sample);
    ASSERT_TRUE(doc.FindElement(nullptr));
    EXPECT_EQ(MainName(doc), MT("root"));
    // The root element has no sibling. The failed search leaves main on it, which is what lets
    // EnterElement succeed next.
    EXPECT_FALSE(doc.FindElement(nullptr));
    ASSERT_TRUE(doc.EnterElement());
    Text names;
    while (doc.FindElement(nullptr))
        names += MainName(doc);
    // "c" is missing because it lies inside "b"; stepping never goes down a level.
    EXPECT_EQ(names, MT("abad"));
    // After the last sibling the main position stays on it.
    EXPECT_EQ(PositionsOf(doc), (Positions{1, 6, 0}));
    EXPECT_EQ(doc.RewindMain(), 0u);
    // An empty path acts like a null one: after the rewind it steps to the first child, record 2.
    ASSERT_TRUE(doc.FindElement(MT("")));
    EXPECT_EQ(doc.GetMainPosition(), 2u);
}

TEST(FindElementTest, MatchesTheFirstStepOfRelativePaths)
{
    const struct
    {
        const Unit* path;
        // Doubles as the expected main position, since a failed search from an unset main leaves
        // it at 0.
        ElementIndex found; // 0: not found
    } cases[] = {
        {MT("a"), 2},
        {MT("b"), 3},
        {MT("d"), 6},
        {MT("c"), 0}, // not a child of the parent position
        {MT("ro"), 0},
        {MT("A"), 0},
        // Predicates and further steps do not take part in the search.
        {MT("a[2]"), 2},
        {MT("d[@id='9']"), 6},
        {MT("b/c"), 3},
        {MT("b/@x"), 3},
        // Absolute, anywhere and invalid paths find nothing.
        {MT("/root/a"), 0},
        {MT("//a"), 0},
        {MT("a[1"), 0},
        {MT("a/"), 0},
    };
    for (const auto& c : cases) {
        MarkupDocument doc(Sample);
        // Together with the next call this starts each search at {1, 0, 0}: inside the root
        // element, before its first child. With "b/c" the search stops at "b", record 3, and does
        // not go on to "c", record 4.
        doc.FindElement(nullptr);
        doc.EnterElement();
        EXPECT_EQ(doc.FindElement(c.path), c.found != 0) << testing::PrintToString(Text(c.path));
        EXPECT_EQ(PositionsOf(doc), (Positions{1, c.found, 0})) << testing::PrintToString(Text(c.path));
    }
}

TEST(FindElementTest, SearchesOnlyAfterTheMainElement)
{
    MarkupDocument doc(Sample);
    doc.FindElement(nullptr);
    doc.EnterElement();
    ASSERT_TRUE(doc.FindElement(MT("a")));
    EXPECT_EQ(doc.GetAttribute(doc.GetMainPosition(), MT("id")), MT("1"));
    ASSERT_TRUE(doc.FindElement(MT("a")));
    EXPECT_EQ(doc.GetAttribute(doc.GetMainPosition(), MT("id")), MT("2"));
    EXPECT_FALSE(doc.FindElement(MT("a")));
    // The failed third search stays on the second "a" and does not fall back to 0 or to the first
    // one.
    EXPECT_EQ(doc.GetMainPosition(), 5u);
    ASSERT_TRUE(doc.FindElement(MT("d")));
    // "b" lies before "d". The search does not wrap round, so reaching it again needs a rewind.
    EXPECT_FALSE(doc.FindElement(MT("b")));
    EXPECT_EQ(doc.GetMainPosition(), 6u);
}

TEST(FindElementTest, FindsTopLevelElementsOfAnEmptyParent)
{
    MarkupDocument doc;
    EXPECT_FALSE(doc.FindElement(nullptr));
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 0, 0}));
}

TEST(FindChildElementTest, FindsTheMainElementFirstWhenThereIsNone)
{
    MarkupDocument doc(Sample);
    // With no main element set, the first top-level element becomes main and the search then runs
    // among its children, so one call sets two positions.
    ASSERT_TRUE(doc.FindChildElement(MT("b")));
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 1, 3}));
    EXPECT_EQ(ChildName(doc), MT("b"));
    // The null path takes the sibling after "b", which is the second "a", record 5.
    ASSERT_TRUE(doc.FindChildElement(nullptr));
    EXPECT_EQ(ChildName(doc), MT("a"));
    EXPECT_EQ(doc.GetAttribute(doc.GetChildPosition(), MT("id")), MT("2"));
    EXPECT_FALSE(doc.FindChildElement(MT("b")));
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 1, 5}));
    // Returns the main index, 1. The child search then starts again from the first child.
    EXPECT_EQ(doc.RewindChild(), 1u);
    ASSERT_TRUE(doc.FindChildElement(MT("d")));
    EXPECT_EQ(doc.GetChildPosition(), 6u);
}

TEST(FindChildElementTest, FailsWithoutAMainElement)
{
    // Neither text contains an element, so there is nothing that could become main.
    const Unit* texts[] = {MT(""), MT("text only")};
    for (const Unit* text : texts) {
        MarkupDocument doc(text);
        EXPECT_FALSE(doc.FindChildElement(nullptr));
        EXPECT_EQ(PositionsOf(doc), (Positions{0, 0, 0}));
    }
    // Inside an element without children.
    MarkupDocument doc(MT("<a><b/></a>"));
    doc.FindElement(nullptr);
    doc.EnterElement();
    doc.FindElement(nullptr);
    doc.EnterElement();
    // "a" is record 1 and "b" record 2. Each was found and entered, so "b" is now the parent.
    EXPECT_EQ(PositionsOf(doc), (Positions{2, 0, 0}));
    EXPECT_FALSE(doc.FindChildElement(nullptr));
    EXPECT_EQ(PositionsOf(doc), (Positions{2, 0, 0}));
}

TEST(FindChildElementTest, KeepsTheImplicitMainElementWhenNoChildMatches)
{
    MarkupDocument doc(Sample);
    EXPECT_FALSE(doc.FindChildElement(MT("x")));
    // The call returned false, yet main moved from 0 to 1. A caller cannot take a failed search as
    // proof that no position changed.
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 1, 0}));
}

TEST(MoveTest, EnterAndLeaveShiftThePositionsOneLevel)
{
    MarkupDocument doc(Sample);
    // Entering needs a main element and leaving needs a parent element; a freshly parsed document
    // has neither.
    EXPECT_FALSE(doc.EnterElement());
    EXPECT_FALSE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindChildElement(MT("b")));
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 1, 3}));
    // With a child set, main becomes the parent and the child becomes main: {0, 1, 3} turns into
    // {1, 3, 0}.
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(PositionsOf(doc), (Positions{1, 3, 0}));
    // Without a child, main becomes the parent and nothing takes its place: {1, 3, 0} turns into
    // {3, 0, 0}.
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(PositionsOf(doc), (Positions{3, 0, 0}));
    ASSERT_TRUE(doc.FindElement(MT("c")));
    EXPECT_EQ(PositionsOf(doc), (Positions{3, 4, 0}));
    // The reverse step: main 4 becomes the child, parent 3 becomes main, and the parent of 3 is 1.
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(PositionsOf(doc), (Positions{1, 3, 4}));
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 1, 3}));
    EXPECT_FALSE(doc.LeaveElement());
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 1, 3}));
}

TEST(MoveTest, RewindsReturnTheMainIndex)
{
    MarkupDocument doc(Sample);
    doc.FindChildElement(MT("b"));
    doc.EnterElement();
    doc.FindChildElement(MT("c"));
    ASSERT_EQ(PositionsOf(doc), (Positions{1, 3, 4}));
    EXPECT_EQ(doc.RewindChild(), 3u);
    EXPECT_EQ(PositionsOf(doc), (Positions{1, 3, 0}));
    EXPECT_EQ(doc.RewindMain(), 0u);
    EXPECT_EQ(PositionsOf(doc), (Positions{1, 0, 0}));
    // Unlike RewindMain, this also moves the parent back to the document root.
    EXPECT_EQ(doc.RewindAll(), 0u);
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 0, 0}));
}

TEST(ElementIndexTest, GoesBackToAnIndexTaken)
{
    MarkupDocument doc(Sample);
    doc.FindChildElement(MT("b"));
    doc.EnterElement();
    doc.FindChildElement(MT("c"));
    const int32_t child = doc.GetElementIndex(true);
    const int32_t main = doc.GetElementIndex(false);
    EXPECT_EQ(child, 4);
    EXPECT_EQ(main, 3);
    doc.RewindAll();
    // One index restores all three positions: 4 becomes the child, its parent 3 main, and the
    // parent of that, 1, the parent. The result is the main index.
    EXPECT_EQ(doc.GoToElementIndex(child, true), main);
    EXPECT_EQ(PositionsOf(doc), (Positions{1, 3, 4}));
    EXPECT_EQ(doc.GoToElementIndex(child, false), child);
    EXPECT_EQ(PositionsOf(doc), (Positions{3, 4, 0}));
    // The root element as the child leaves its parent, the document root, as main. The result 0 is
    // thus a valid answer and not an error.
    EXPECT_EQ(doc.GoToElementIndex(1, true), 0);
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 0, 1}));
    EXPECT_EQ(doc.GoToElementIndex(0, false), 0);
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 0, 0}));
}

TEST(ElementIndexTest, RefusesIndicesNotHandedOut)
{
    MarkupDocument doc(Sample);
    doc.FindChildElement(MT("b"));
    const Positions before = PositionsOf(doc);
    // Sample has records 0 to 6, so 7 is the first index that belongs to no element.
    const int32_t refused[] = {-1, INT_MIN, 7, 8, 65536, INT_MAX};
    for (const int32_t index : refused) {
        for (const bool child : {false, true}) {
            // Here a refusal is marked by -1, which no valid move returns, while the interface
            // slot returns the current main index instead.
            EXPECT_EQ(doc.GoToElementIndex(index, child), -1) << index;
            EXPECT_EQ(PositionsOf(doc), before) << index;
        }
    }
}

TEST(SavedPositionTest, RecallsEachKindOfPosition)
{
    MarkupDocument doc(Sample);
    EXPECT_TRUE(doc.StorePosition(MT("start"))); // parent only
    doc.FindChildElement(MT("b"));
    EXPECT_TRUE(doc.StorePosition(MT("child")));
    doc.RewindChild();
    EXPECT_TRUE(doc.StorePosition(MT("main")));
    doc.EnterElement();
    EXPECT_TRUE(doc.StorePosition(MT("inside"))); // parent only, a level down

    const struct
    {
        const Unit* name;
        Positions positions;
    } cases[] = {
        {MT("child"), {0, 1, 3}},
        {MT("main"), {0, 1, 0}},
        {MT("start"), {0, 0, 0}},
        {MT("inside"), {1, 0, 0}},
    };
    for (const auto& c : cases) {
        // Moves to {1, 3, 4}, which is none of the expected triples, so a recall that did nothing
        // would be noticed.
        doc.GoToElementIndex(4, true);
        EXPECT_TRUE(doc.RecallPosition(c.name)) << testing::PrintToString(Text(c.name));
        EXPECT_EQ(PositionsOf(doc), c.positions) << testing::PrintToString(Text(c.name));
    }
}

TEST(SavedPositionTest, RefusesUnknownAndNullNames)
{
    MarkupDocument doc(Sample);
    doc.FindElement(nullptr);
    EXPECT_FALSE(doc.StorePosition(nullptr));
    EXPECT_FALSE(doc.RecallPosition(nullptr));
    EXPECT_FALSE(doc.RecallPosition(MT("none")));
    // The second argument selects one of the separate maps, and a negative number names none.
    EXPECT_FALSE(doc.StorePosition(MT("x"), -1));
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 1, 0}));
}

TEST(SavedPositionTest, StoringANameAgainKeepsTheLaterPosition)
{
    MarkupDocument doc(Sample);
    doc.FindChildElement(MT("a"));
    doc.StorePosition(MT("p"));
    doc.FindChildElement(MT("d"));
    doc.StorePosition(MT("p"));
    doc.RewindAll();
    // Storing "p" twice must replace the entry; if the first were still found, the child would be
    // 2 instead of 6.
    ASSERT_TRUE(doc.RecallPosition(MT("p")));
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 1, 6}));
}

TEST(SavedPositionTest, NamesAreComparedExactly)
{
    MarkupDocument doc(Sample);
    doc.FindChildElement(MT("a"));
    doc.StorePosition(MT("ab"));
    doc.FindChildElement(MT("b"));
    doc.StorePosition(MT("ba")); // the same bucket
    doc.RewindAll();
    // Letter case counts, so "AB" is unknown although "ab" is stored.
    EXPECT_FALSE(doc.RecallPosition(MT("AB")));
    // "ab" and "ba" consist of the same letters and share a bucket, so the lookup has to compare
    // whole names to return 2 for one and 3 for the other.
    ASSERT_TRUE(doc.RecallPosition(MT("ab")));
    EXPECT_EQ(doc.GetChildPosition(), 2u);
    ASSERT_TRUE(doc.RecallPosition(MT("ba")));
    EXPECT_EQ(doc.GetChildPosition(), 3u);
}

TEST(SavedPositionTest, KeepsManyNamesInOneBucket)
{
    MarkupDocument doc(Sample);
    doc.FindElement(nullptr);
    doc.EnterElement();
    // Names of 1, 8, 15, ... "a" have equal sums modulo 7: one bucket, grown twice.
    Text names[30];
    for (int i = 0; i < 30; ++i) {
        // 'a' is 97, which leaves 6 modulo 7, and seven more letters add a multiple of 7. Names of
        // 1, 8 and 15 letters therefore all land in bucket 6.
        names[i] = Text(1 + 7 * i, Unit('a'));
        // Cycles through records 2 to 6, so that neighbouring names in the bucket hold different
        // positions and a mix-up shows.
        doc.GoToElementIndex(2 + i % 5, false);
        ASSERT_TRUE(doc.StorePosition(names[i].c_str()));
    }
    // A second loop, so that each name is looked up after the bucket has reached its final size
    // and its early entries have been carried over.
    for (int i = 0; i < 30; ++i) {
        doc.RewindAll();
        ASSERT_TRUE(doc.RecallPosition(names[i].c_str())) << i;
        EXPECT_EQ(doc.GetMainPosition(), ElementIndex(2 + i % 5)) << i;
    }
}

TEST(SavedPositionTest, MapsAreSeparate)
{
    MarkupDocument doc(Sample);
    doc.FindElement(nullptr);
    doc.StorePosition(MT("p"), 2);
    // The name is stored in map 2 only; recalling it from another map must not find it there.
    EXPECT_FALSE(doc.RecallPosition(MT("p"), 0));
    EXPECT_FALSE(doc.RecallPosition(MT("p"), 1));
    doc.RewindAll();
    EXPECT_TRUE(doc.RecallPosition(MT("p"), 2));
    EXPECT_EQ(doc.GetMainPosition(), 1u);
}

TEST(SavedPositionTest, ParsingDropsSavedPositions)
{
    MarkupDocument doc(Sample);
    doc.FindElement(nullptr);
    doc.StorePosition(MT("p"));
    // The same text is set again, so it is the parse itself, not a change of content, that drops
    // the name and resets the positions.
    doc.SetDocumentText(Sample);
    EXPECT_FALSE(doc.RecallPosition(MT("p")));
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 0, 0}));
}

} // namespace
