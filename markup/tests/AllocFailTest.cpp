// Allocation failure at every point of an operation: the operation throws std::bad_alloc and the
// document stays whole (a failed parse leaves an empty index over the new text; anything else
// leaves the document as it was).

#include "TestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
// Allocations left before one fails; negative: none fails.
long allocationsLeft = -1;
} // namespace

// Counts down to a single failure: with allocationsLeft at 2, two calls succeed, the third throws
// and leaves the counter at -1, so everything after it succeeds again, including allocations made
// while the exception is handled.
void* operator new(std::size_t size)
{
    if (allocationsLeft >= 0 && allocationsLeft-- == 0)
        throw std::bad_alloc();
    // malloc may answer null for zero bytes, which would look like a failure, while operator new
    // must return a pointer; hence at least one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Memory from the replaced operator new comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Runs the operation with the n-th allocation failing, for n = 0, 1, ... until it succeeds; check
// gets whether it failed.
template <class Operation, class Check>
int FailEachAllocation(Operation operation, Check check)
{
    // An operation that makes three allocations fails for n = 0, 1 and 2 and succeeds for n = 3,
    // so the result is also its number of allocations. Nothing is reset between runs: each starts
    // from what the failed run and check left behind.
    for (int n = 0; n < 100000; ++n) {
        bool failed = false;
        allocationsLeft = n;
        try {
            operation();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        // Switched off before check runs, because a successful operation can leave the counter at
        // 0 or above, and the next allocation in check or in the test framework would then fail.
        allocationsLeft = -1;
        check(failed);
        if (!failed)
            return n;
    }
    ADD_FAILURE() << "the operation never succeeded";
    return 0;
}

const Unit* const Before = MT("<old><kept/></old>");
// Deep enough to grow the tag name stack, long enough to grow the records and the result text.
const Unit* const Fixture = MT("<a><b><c><d><e><f><g><h><i><j x='1'/></j></i></h></g></f></e></d></c></b></a-"
                               "><q></z></q><1><2><x/><x/><x/><x/><x/><x/><x/><x/><x/><x/><x/><x/><x/><x/>");

TEST(AllocFailTest, FailedParseLeavesAWholeDocument)
{
    MarkupDocument doc(Before);
    doc.FindElement(nullptr);
    doc.StorePosition(MT("p"));
    const int allocations = FailEachAllocation([&] { doc.SetDocumentText(Fixture); },
                                               [&](bool failed) {
                                                   ASSERT_TRUE(RecordsAreConsistent(doc));
                                                   if (!failed)
                                                       return;
                                                   // A failure has two valid outcomes, told apart by
                                                   // the text: still the old one, or the new one with
                                                   // no elements, no positions and no stored names.
                                                   if (doc.GetDocumentText() == Before)
                                                       return; // failed before anything changed
                                                   EXPECT_FALSE(doc.IsWellFormed());
                                                   EXPECT_EQ(doc.GetDocumentText(), Fixture);
                                                   EXPECT_EQ(doc.GetNextFreeIndex(), 1u);
                                                   EXPECT_FALSE(doc.FindElement(nullptr));
                                                   EXPECT_FALSE(doc.RecallPosition(MT("p")));
                                                   // Puts the old text and its stored name back, so
                                                   // that the next run again starts from a filled
                                                   // document. The counter is off here, so this cannot
                                                   // be made to fail.
                                                   doc.SetDocumentText(Before);
                                                   doc.FindElement(nullptr);
                                                   doc.StorePosition(MT("p"));
                                               });
    // Guards against a test that passes without having failed at several different points.
    EXPECT_GT(allocations, 5);
    EXPECT_NE(doc.GetResultText(), MT(""));
}

TEST(AllocFailTest, FailedEmptyingLeavesTheDocument)
{
    MarkupDocument doc(Fixture);
    const Text result = doc.GetResultText();
    FailEachAllocation([&] { doc.SetDocumentText(nullptr); },
                       [&](bool failed) {
                           ASSERT_TRUE(RecordsAreConsistent(doc));
                           // The result text is compared only while the old text is still there; a
                           // failure after the text was replaced must merely leave consistent
                           // records.
                           if (failed && doc.GetDocumentText() == Fixture) {
                               EXPECT_EQ(doc.GetResultText(), result);
                           }
                           if (!failed) {
                               EXPECT_EQ(doc.GetDocumentText(), MT(""));
                           }
                       });
}

TEST(AllocFailTest, FailedCopyLeavesTheTarget)
{
    MarkupDocument source(Fixture);
    source.FindChildElement(nullptr);
    source.StorePosition(MT("s"));
    // Source and target differ in text, position and stored name, so a partly finished copy shows
    // up in at least one of them.
    MarkupDocument target(Before);
    target.FindElement(nullptr);
    target.StorePosition(MT("t"));
    FailEachAllocation([&] { target.CopyFrom(source); },
                       [&](bool failed) {
                           if (!failed)
                               return;
                           EXPECT_EQ(target.GetDocumentText(), Before);
                           EXPECT_EQ(target.GetMainPosition(), 1u);
                           EXPECT_TRUE(target.RecallPosition(MT("t")));
                           // The source's name must not reach the target before the whole copy has
                           // succeeded.
                           EXPECT_FALSE(target.RecallPosition(MT("s")));
                           ASSERT_TRUE(RecordsAreConsistent(target));
                       });
    EXPECT_EQ(target.GetDocumentText(), Fixture);
    EXPECT_TRUE(target.RecallPosition(MT("s")));
}

TEST(AllocFailTest, FailedStoreKeepsEarlierNames)
{
    MarkupDocument doc(Before);
    doc.FindElement(nullptr);
    // Names in one bucket, so that a later store grows the bucket.
    const Text first(1, Unit('a')), second(8, Unit('a')), third(15, Unit('a'));
    doc.StorePosition(first.c_str());
    doc.StorePosition(second.c_str());
    FailEachAllocation([&] { doc.StorePosition(third.c_str()); },
                       [&](bool failed) {
                           // These recalls go back to the element the document is already on, so
                           // the next run stores the third name from the same position.
                           EXPECT_TRUE(doc.RecallPosition(first.c_str()));
                           EXPECT_TRUE(doc.RecallPosition(second.c_str()));
                           if (failed) {
                               EXPECT_FALSE(doc.RecallPosition(third.c_str()));
                           }
                       });
    EXPECT_TRUE(doc.RecallPosition(third.c_str()));
}

TEST(AllocFailTest, FailedConstructionAndQueriesThrowCleanly)
{
    // A constructor that throws leaves no object to look at, so check has nothing to do; the point
    // is that bad_alloc, and no other exception, comes out.
    FailEachAllocation([] { MarkupDocument doc(Fixture); }, [](bool) {});
    MarkupDocument doc(Fixture);
    doc.FindElement(nullptr);
    const ElementIndex main = doc.GetMainPosition();
    FailEachAllocation([&] { doc.DescribeResult(); }, [&](bool) { EXPECT_EQ(doc.GetMainPosition(), main); });
    FailEachAllocation([&] { doc.GetAttribute(main, MT("x")); }, [](bool) {});
}

// Everything an edit may change.
struct Snapshot
{
    explicit Snapshot(const MarkupDocument& doc)
        : text(doc.GetDocumentText()), result(doc.GetResultText()), parent(doc.GetParentPosition()),
          main(doc.GetMainPosition()), child(doc.GetChildPosition()), nextFree(doc.GetNextFreeIndex()),
          deletedHead(doc.GetDeletedHead())
    {
        // Starts at record 0 and takes in the records of removed elements, so a change to either
        // of them counts as a difference too.
        for (ElementIndex i = 0; i < nextFree; ++i)
            records.push_back(doc.GetElement(i));
    }
    bool operator==(const Snapshot& o) const
    {
        // The sizes are compared before memcmp, which reads that many records from both sides.
        return text == o.text && result == o.result && parent == o.parent && main == o.main && child == o.child &&
               nextFree == o.nextFree && deletedHead == o.deletedHead && records.size() == o.records.size() &&
               std::memcmp(records.data(), o.records.data(), records.size() * sizeof(ElementEntry)) == 0;
    }
    Text text, result;
    ElementIndex parent, main, child, nextFree, deletedHead;
    std::vector<ElementEntry> records;
};

// Seven elements fill the eight records a text of this size reserves, so that the next element
// grows the array.
const Unit* const Full = MT("<r><a/><b/><c/><d/><e/><f/></r></x>");

// Runs an edit with each allocation failing in turn, the child position on the named element: a
// failed edit leaves the document exactly as it was; the edit that finally succeeds leaves records
// true to the new text.
template <class Edit>
void FailEachAllocationOfEdit(const Unit* text, const Unit* childName, Edit edit)
{
    // A failed edit must restore everything, so the document is not rebuilt between runs: the next
    // attempt works on the same one, and damage from an earlier failure would show there as well.
    MarkupDocument doc(text);
    doc.FindElement(nullptr);
    // Stored before a child is found, so the name stands for the root element alone and can still
    // be recalled after an edit that removes the child.
    doc.StorePosition(MT("kept"));
    doc.FindChildElement(childName);
    const Snapshot before(doc);
    FailEachAllocation([&] { edit(doc); },
                       [&](bool failed) {
                           ASSERT_TRUE(RecordsAreConsistent(doc));
                           if (failed) {
                               EXPECT_TRUE(Snapshot(doc) == before);
                           }
                       });
    // Shows that the last run really edited the text, so that the comparison with a new parse is
    // not made on an untouched document.
    EXPECT_NE(doc.GetDocumentText(), before.text);
    EXPECT_TRUE(RecordsMatchReparse(doc));
    EXPECT_TRUE(doc.RecallPosition(MT("kept")));
}

TEST(AllocFailTest, FailedEditsLeaveTheDocument)
{
    using Doc = MarkupDocument;
    const uint32_t child = Doc::ChildLevel;
    // With f, the last child, as the child position, the new element needs a ninth record, so
    // growing the array is among the allocations that fail.
    FailEachAllocationOfEdit(Full, MT("f"), [&](Doc& doc) { doc.AddElement(MT("g"), MT("<text>"), child); });
    FailEachAllocationOfEdit(Full, MT("f"), [&](Doc& doc) { doc.AddElementInt(MT("g"), 7, child | Doc::InsertBefore); });
    // Without ChildLevel the element is added next to the main element r, not inside it.
    FailEachAllocationOfEdit(Full, MT("f"), [&](Doc& doc) { doc.AddElement(MT("g"), nullptr, 0); });
    FailEachAllocationOfEdit(Full, MT("f"), [&](Doc& doc) { doc.AddSubDocument(MT("<g><h/><i/></g>"), child); });
    FailEachAllocationOfEdit(Full, MT("c"), [](Doc& doc) { doc.SetAttribute(doc.GetChildPosition(), MT("x"), MT("'1'")); });
    // Here the attribute already exists with an empty value, so the edit replaces a value instead
    // of adding an attribute.
    FailEachAllocationOfEdit(MT("<r><a x=''/></r>"), MT("a"), [](Doc& doc) {
        doc.SetAttributeInt(doc.GetChildPosition(), MT("x"), 12345);
    });
    // The data contains the mark that ends a CDATA section, which cannot stand inside a single
    // section.
    FailEachAllocationOfEdit(Full, MT("c"), [](Doc& doc) { doc.SetElementData(doc.GetChildPosition(), MT("a]]>b"), Doc::AsCData); });
    FailEachAllocationOfEdit(MT("<r><a>old</a></r>"), MT("a"), [](Doc& doc) { doc.SetElementDataInt(doc.GetChildPosition(), 1); });
    FailEachAllocationOfEdit(Full, MT("c"), [](Doc& doc) { doc.RemoveChildElement(); });
}

TEST(AllocFailTest, FailedRefusedSubDocumentKeepsTheResultText)
{
    MarkupDocument doc(Full);
    doc.FindElement(nullptr);
    const Snapshot before(doc);
    // The stray end tag in Full gives the document a result text to begin with; without one, its
    // loss could not be noticed.
    ASSERT_NE(before.result, MT(""));
    // The refusal counts as success here, since the call returns false without throwing. Only runs
    // that end in bad_alloc must keep the old result text.
    FailEachAllocation([&] { EXPECT_FALSE(doc.AddSubDocument(MT("<g><h></g>"), MarkupDocument::ChildLevel)); },
                       [&](bool failed) {
                           ASSERT_TRUE(RecordsAreConsistent(doc));
                           if (failed) {
                               EXPECT_TRUE(Snapshot(doc) == before);
                           }
                       });
    EXPECT_EQ(doc.GetDocumentText(), before.text);
    // A refusal leaves the document text alone but replaces the result text. Offsets count within
    // the markup passed in: h starts at 3, and the end tag of g, where h is found unended, starts
    // at 6 with its slash at 7.
    EXPECT_EQ(doc.GetResultText(), MT("<unended_start_tag tagname=\"h\" offset=\"3\" offset2=\"7\"/>"));
}

} // namespace
