// The record array, allocation, copying and the shared text routines.

#include "TestText.h"

#include "ElementArray.h"
#include "SavedPositionStore.h"
#include "TextRoutines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lists the capacity of each segment in order, not the number of records in use, so a test can
// compare the whole layout at once.
std::vector<uint32_t> SegmentSizes(const ElementArray& array)
{
    std::vector<uint32_t> sizes;
    for (uint32_t s = 0; s < array.SegmentCount(); ++s)
        sizes.push_back(array.SegmentCapacity(s));
    return sizes;
}

TEST(ElementArrayTest, GrowsSegmentBySegment)
{
    const uint32_t Full = ElementArray::SegmentSize;
    const struct
    {
        std::vector<uint32_t> targets; // grown in this order
        // The capacities after the last call. A smaller target never shrinks the array, as {8, 4}
        // shows, and a segment below the full size is enlarged before another is added: {8, 12}
        // gives one segment of 12, not two.
        std::vector<uint32_t> segments;
    } cases[] = {
        {{8}, {8}},
        {{8, 12}, {12}},
        {{8, 4}, {8}},
        {{Full}, {Full}},
        {{Full + 1}, {Full, 1}},
        {{10, 70000}, {Full, 70000 - Full}},
        // Growth reaches at most one new full segment at a time.
        {{200000}, {Full, Full}},
        {{10, 200000}, {Full, Full}},
        {{10, 200000, 200000}, {Full, Full, Full}},
        {{10, 200000, 200000, 200000}, {Full, Full, Full, 200000 - 3 * Full}},
        {{Full, 3 * Full, 3 * Full, 3 * Full}, {Full, Full, Full}},
    };
    for (const auto& c : cases) {
        ElementArray array;
        for (uint32_t target : c.targets)
            array.Grow(target);
        EXPECT_EQ(SegmentSizes(array), c.segments) << c.targets.back();
    }
}

TEST(ElementArrayTest, KeepsRecordsWhileGrowing)
{
    ElementArray array;
    array.Grow(10);
    for (ElementIndex i = 0; i < 10; ++i)
        array[i].start = 1000 + i;
    // This enlarges the first segment from 10 records to the full size and starts a second one, so
    // the ten records must survive the enlarging of the segment that holds them.
    array.Grow(70000);
    array[69999].start = 7;
    array.Grow(140000);
    for (ElementIndex i = 0; i < 10; ++i)
        EXPECT_EQ(array[i].start, 1000 + i);
    EXPECT_EQ(array[69999].start, 7u);
    // Records gained by growing start out as zero.
    EXPECT_EQ(array[139999].start, 0u);
}

TEST(ElementArrayTest, CopiesAsManyRecordsAsAskedWithRoomForEight)
{
    ElementArray source;
    source.Grow(70000);
    source[2].next = 42;
    source[66000].next = 43;
    ElementArray copy;
    // The second argument is a number of records, not an index. Three records still get room for
    // eight, and to include index 66000 the count must be 66001. The second call replaces what the
    // first one copied.
    copy.CopyFrom(source, 3);
    EXPECT_EQ(SegmentSizes(copy), std::vector<uint32_t>{8});
    EXPECT_EQ(copy[2].next, 42u);
    copy.CopyFrom(source, 66001);
    EXPECT_EQ(SegmentSizes(copy), (std::vector<uint32_t>{ElementArray::SegmentSize, 66001 - ElementArray::SegmentSize}));
    EXPECT_EQ(copy[66000].next, 43u);
}

TEST(RecordsTest, AllocationGrowsByHalfTheUsedCount)
{
    MarkupDocument doc;
    ASSERT_EQ(doc.GetElementArray().Capacity(), 8u);
    // Index 0 is already taken in a new document, so allocation begins at 1 and index 7 fills the
    // last of the eight records. The next call has to grow first: 8 used plus half of 8 gives 12.
    for (ElementIndex expected = 1; expected < 8; ++expected)
        EXPECT_EQ(doc.AllocateElement(), expected);
    EXPECT_EQ(doc.AllocateElement(), 8u);
    EXPECT_EQ(doc.GetElementArray().Capacity(), 12u);
    // A reservation sets the capacity to exactly the number asked for, and a smaller one later
    // changes nothing.
    doc.ReserveElements(100);
    EXPECT_EQ(doc.GetElementArray().Capacity(), 100u);
    doc.ReserveElements(50);
    EXPECT_EQ(doc.GetElementArray().Capacity(), 100u);
}

TEST(RecordsTest, ParsingReservesForTheTextLength)
{
    Text text = MT("<r>");
    text.append(1000, Unit(' '));
    text += MT("</r>");
    MarkupDocument doc(text.c_str());
    // The text has 3 + 1000 + 4 = 1007 units, and 1007 / 64 is 15 in whole numbers, so 23 records
    // are reserved although only two are used.
    EXPECT_EQ(doc.GetElementArray().Capacity(), text.size() / 64 + 8);
    // An empty text gives back the records of a large document.
    doc.SetDocumentText(nullptr);
    EXPECT_EQ(doc.GetElementArray().Capacity(), 8u);
}

TEST(RecordsTest, GrowsAcrossTheSegmentBoundaryWhileParsing)
{
    // Each child takes four units of text, while the reservation counts one record per 64 units.
    // It therefore covers only a small part of the records, and the array must grow while the
    // parser is at work.
    const ElementIndex count = ElementArray::SegmentSize + 5000;
    Text text = MT("<r>");
    for (ElementIndex i = 0; i < count; ++i)
        text += MT("<e/>");
    text += MT("</r>");
    MarkupDocument doc(text.c_str());
    EXPECT_TRUE(doc.IsWellFormed());
    // The children, the root element and index 0.
    ASSERT_EQ(doc.GetNextFreeIndex(), count + 2);
    const ElementArray& array = doc.GetElementArray();
    ASSERT_GE(array.SegmentCount(), 2u);
    // Only the last segment may be partly filled; writing s + 1 on the left leaves it out of the
    // loop.
    for (uint32_t s = 0; s + 1 < array.SegmentCount(); ++s)
        EXPECT_EQ(array.SegmentCapacity(s), ElementArray::SegmentSize);
    EXPECT_TRUE(RecordsAreConsistent(doc));

    const ElementIndex beyond = ElementArray::SegmentSize + 100;
    EXPECT_EQ(doc.GoToElementIndex(static_cast<int32_t>(beyond), true), 1);
    EXPECT_EQ(doc.GetTagName(doc.GetChildPosition()), MT("e"));
    // The first child has index 2 and starts at offset 3, behind "<r>"; each further one starts
    // four units later, so index 3 is at 7.
    EXPECT_EQ(doc.GetElement(beyond).start, 3 + 4 * (beyond - 2));
    // The search goes on from the child position, here past the segment boundary, to the next
    // sibling.
    ASSERT_TRUE(doc.FindChildElement(nullptr));
    EXPECT_EQ(doc.GetChildPosition(), beyond + 1);
}

TEST(RecordsTest, CopyTakesTextsPositionsRecordsAndSavedNames)
{
    MarkupDocument source(MT("<a><b/></a><c>"));
    source.SetDocumentFlags(0x04);
    source.FindChildElement(nullptr);
    // The position of b is saved under a name and the child position is then cleared, so the copy
    // must show both: no current child, yet a saved name that leads back to index 2.
    source.StorePosition(MT("b"));
    source.RewindChild();
    ASSERT_EQ(source.GetNextFreeIndex(), 4u);

    // The target starts with more than eight records, so the capacity of 8 checked below shows
    // that the old array was replaced and not merely overwritten.
    MarkupDocument copy(MT("<x><y/><y/><y/><y/><y/><y/><y/><y/><y/><y/><y/></x>"));
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetDocumentText(), source.GetDocumentText());
    EXPECT_EQ(copy.GetResultText(), source.GetResultText());
    EXPECT_EQ(copy.GetDocumentFlags(), 0x04u);
    EXPECT_EQ(copy.GetNextFreeIndex(), 4u);
    EXPECT_EQ(copy.GetElementArray().Capacity(), 8u);
    EXPECT_EQ(copy.GetMainPosition(), 1u);
    EXPECT_EQ(copy.GetChildPosition(), 0u);
    for (ElementIndex i = 0; i < 4; ++i) {
        const ElementEntry& a = copy.GetElement(i);
        const ElementEntry& b = source.GetElement(i);
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.length, b.length);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.parent, b.parent);
        EXPECT_EQ(a.next, b.next);
    }
    ASSERT_TRUE(copy.RecallPosition(MT("b")));
    EXPECT_EQ(copy.GetChildPosition(), 2u);
    EXPECT_EQ(copy.GetTagName(copy.GetChildPosition()), MT("b"));

    // The two documents are independent.
    source.SetDocumentText(MT("<z/>"));
    EXPECT_TRUE(copy.RecallPosition(MT("b")));
    EXPECT_EQ(copy.GetElementData(3), MT(""));
    EXPECT_EQ(copy.GetTagName(3), MT("c"));
}

TEST(SavedPositionMapTest, RemovesEntriesAndClosesUp)
{
    SavedPositionMap<MarkupTraits> map;
    Text names[6];
    for (int i = 0; i < 6; ++i) {
        // The lengths are 1, 8, 15 and so on, seven apart. The hash adds up the character codes
        // and takes the remainder by 7, so seven more equal letters never change the bucket.
        names[i] = Text(1 + 7 * i, Unit('a')); // all in one bucket
        map.Store(names[i].c_str(), static_cast<ElementIndex>(10 + i), SavedPosition<Unit>::MainKind);
    }
    const uint32_t bucket = SumHash<MarkupTraits>(names[0].c_str(), 7);
    EXPECT_EQ(map.SlotCount(bucket), 14u);
    // Removes the indexes 11, 13 and 15. The entries left, 10, 12 and 14, move up into slots 0 to
    // 2 in their old order, slot 3 is no longer in use, and the bucket keeps its size.
    map.RemoveIf([](ElementIndex index) { return index % 2 == 1; });
    EXPECT_EQ(map.SlotCount(bucket), 14u);
    const auto* slots = map.Slots(bucket);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(slots[i].index, static_cast<ElementIndex>(10 + 2 * i));
        EXPECT_EQ(slots[i].name, names[2 * i]);
    }
    EXPECT_FALSE(slots[3].kindFlags & SavedPosition<Unit>::InUse);
    EXPECT_EQ(map.Find(names[1].c_str()), nullptr);
    // Must come before the next line, which reads through the pointer.
    ASSERT_NE(map.Find(names[4].c_str()), nullptr);
    EXPECT_EQ(map.Find(names[4].c_str())->index, 14u);

    // A copy holds just the entries in use; adding to it grows it again.
    auto copy = map.Clone();
    EXPECT_EQ(copy->SlotCount(bucket), 3u);
    EXPECT_TRUE(copy->Slots(bucket)[2].kindFlags & SavedPosition<Unit>::LastSlot);
    // 50 is 1 + 7 * 7, so this name falls into the same bucket, whose three slots are all taken in
    // the copy. Storing it makes the bucket grow to 16 slots.
    const Text added(50, Unit('a'));
    copy->Store(added.c_str(), 99, 0);
    EXPECT_EQ(copy->SlotCount(bucket), 2u * 2 + 12);
    EXPECT_EQ(copy->Find(added.c_str())->index, 99u);
    EXPECT_EQ(copy->Find(names[2].c_str())->index, 12u);
}

TEST(TextRoutineTest, SplicesInPlace)
{
    const struct
    {
        const Unit* text;
        size_t offset, removed;
        const Unit* insertion;
        const Unit* result;
    } cases[] = {
        {MT("abcdef"), 2, 2, MT("XY"), MT("abXYef")},
        {MT("abcdef"), 2, 0, MT("XY"), MT("abXYcdef")},
        {MT("abcdef"), 2, 3, MT(""), MT("abf")},
        {MT("abcdef"), 6, 0, MT("!"), MT("abcdef!")},
        {MT(""), 0, 0, MT("new"), MT("new")},
    };
    // The rows cover replacing, pure insertion, pure removal, and insertion at an offset equal to
    // the length, which appends. The last row does this on an empty text.
    for (const auto& c : cases) {
        Text text(c.text);
        const Text insertion(c.insertion);
        SpliceText(text, c.offset, c.removed, insertion.data(), insertion.size());
        EXPECT_EQ(text, c.result);
    }
}

TEST(TextRoutineTest, SpliceLeavesRoomToGrow)
{
    Text text(1000, Unit('x'));
    // Asks for the spare room to be given up, so that the capacity measured below comes from the
    // splice.
    text.shrink_to_fit();
    const Text insertion(10, Unit('y'));
    SpliceText(text, 500, 0, insertion.data(), insertion.size());
    // The new length is 1010; half of it, 505, and 128 more make at least 1643 units.
    EXPECT_GE(text.capacity(), 1010u + 1010u / 2 + 128);
    const Unit* buffer = text.data();
    // Fifty insertions of ten units bring the length to 1510, still below 1643, so the text must
    // stay in the same buffer.
    for (int i = 0; i < 50; ++i)
        SpliceText(text, 0, 0, insertion.data(), insertion.size());
    EXPECT_EQ(text.data(), buffer);
    EXPECT_EQ(text.size(), 1510u);
}

TEST(TextRoutineTest, SumHashWrapsAtThirtyTwoBits)
{
    EXPECT_EQ(SumHash<MarkupTraits>(MT(""), 7), 0u);
    EXPECT_EQ(SumHash<MarkupTraits>(MT("a"), 7), 97u % 7);
    // The hash is a plain sum, so the order of the characters does not matter.
    EXPECT_EQ(SumHash<MarkupTraits>(MT("ab"), 7), SumHash<MarkupTraits>(MT("ba"), 7));
    const Text wide(70000, Unit(0xFFFF));
    // The full sum is 4587450000, which is more than 32 bits can hold, and the cast leaves
    // 292482704. The remainder must be taken from this wrapped value; the full sum would give a
    // different bucket.
    const uint32_t sum = static_cast<uint32_t>(70000ull * 0xFFFF);
    EXPECT_EQ(SumHash<MarkupTraits>(wide.c_str(), 7), sum % 7);
}

} // namespace
