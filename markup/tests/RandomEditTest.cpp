// A long run of random moves and edits (fixed seed) over well-formed and faulty documents. After
// every step the records must hold for the text and describe it as a new parse would, the positions
// must name live elements that belong together, and what an edit wrote must read back.

#include "TestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

using Doc = MarkupDocument;

const Unit* const Starts[] = {
    MT(""),
    MT("<r/>"),
    MT("<?xml version=\"1.0\"?>\r\n<r>\r\n<a x='1'/>\r\n<b>text &amp; more</b>\r\n<c>\r\n<d/>\r\n</c>\r\n</r>\r\n"),
    MT("<r><a><b><c/></b></a><a/><a>t<![CDATA[x]]>u</a><!--c--></r>"),
    MT("<r>\r\n\t<a y=\"2\" z>\r\n\t\t<b/>\r\n\t</a>\r\n</r>"),
    // Faulty ones: an element without end tag, a lone end tag, a bad tag, two roots.
    MT("<r><a><b/><c></c></r>"),
    MT("<r></x><a/></r>"),
    MT("<r><a>x<1y</a><b/></r>"),
    MT("<a/><b><c/></b>"),
    // Attribute lists of every form.
    MT("<r a=1 b c=>\r\n<e b= />\r\n<f b=/>t</f>\r\n<g b=/>\r\n<h \"x>y\" b='1'>\r\n</r>"),
};

// The last one is refused.
const Unit* const Names[] = {MT("a"), MT("b"), MT("c"), MT("item"), MT("x:y"), MT("\u00e9l"), MT("_n-1.2"), MT("bad name")};
// These values test escaping in both directions: "]]>" would end a CDATA section if written
// unchanged, and "&amp;x" must read back as those same characters, not as "&x". The texts of
// whitespace and line breaks must come back untrimmed.
const Unit* const Texts[] = {MT(""),       MT("plain"),        MT("<&>\"'"),       MT("]]>"),
                             MT("&amp;x"), MT("line\r\nbreak"), MT("\U0001F600 \u4e2d"), MT("  ")};
// The accepted ones include markup with whitespace around it and markup with two elements side by
// side, so one call can add several elements to the same parent.
const Unit* const Markups[] = {
    MT("<n/>"),
    MT("<n a='1'><m>t</m></n>"),
    MT("\r\n  <s>x &lt; y</s>  "),
    MT("<p/><q>\r\n<q2/>\r\n</q>"),
    MT("<t><u><v/></u></t>"),
    // Refused: nothing changes.
    MT("<open>"),
    MT("</close>"),
    MT("just text"),
    MT(""),
};

// The array is taken by reference so that its length N is deduced. Both bounds of the distribution
// are inclusive, hence N - 1. The result refers into the array and lives as long as it does.
template <class T, size_t N>
const T& Pick(std::mt19937& random, const T (&items)[N])
{
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

::testing::AssertionResult PositionsBelongTogether(const Doc& doc)
{
    // Zero means that a position is not set, so each check below applies only to a set position.
    // Main must be a child of the parent position, and child a child of main.
    const ElementIndex parent = doc.GetParentPosition();
    const ElementIndex main = doc.GetMainPosition();
    const ElementIndex child = doc.GetChildPosition();
    if (parent && !doc.IsLiveElement(parent))
        return ::testing::AssertionFailure() << "parent " << parent << " is not live";
    // The test for a live element comes first, so the parent field is read only from a live
    // record.
    if (main && (!doc.IsLiveElement(main) || doc.GetElement(main).parent != parent))
        return ::testing::AssertionFailure() << "main " << main << " is not a live child of " << parent;
    // GoToElementIndex may make a top-level element the child of main 0.
    if (child && (!doc.IsLiveElement(child) || doc.GetElement(child).parent != main))
        return ::testing::AssertionFailure() << "child " << child << " is not a live child of " << main;
    return ::testing::AssertionSuccess();
}

// Each step makes one random move or edit and then checks the whole document. Edits are read back
// at once where the value is known, a refused edit must leave the text as it was, and the three
// checks at the end of the loop run after moves too, so a failure names the step that caused it.
TEST(RandomEditTest, RecordsStayTrueToTheText)
{
    // A fixed seed; MARKUP_EDIT_SEED runs another sequence by hand.
    const char* seed = std::getenv("MARKUP_EDIT_SEED");
    // The same seed repeats the run, but the standard leaves the results of the distributions to
    // the library, so a step number is comparable only between runs of the same build.
    std::mt19937 random(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20240611u);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    // Held by pointer so that a copy can take the place of the document in the middle of the run.
    auto doc = std::make_unique<Doc>();
    int edits = 0;
    int refusals = 0;
    for (int step = 0; step < 6000; ++step) {
        // Step 0 meets the first condition, so the run begins with one of the start texts. The
        // size limit matters because every step parses the whole text again for comparison.
        if (step % 400 == 0 || doc->GetDocumentText().size() > 3000)
            doc->SetDocumentText(Pick(random, Starts));
        // Taken after a possible restart; otherwise a refused edit would be compared with the text
        // of the previous document.
        const Text before = doc->GetDocumentText();
        const ElementIndex main = doc->GetMainPosition();
        const ElementIndex child = doc->GetChildPosition();
        const bool atChild = child && chance(50);
        // With neither position set the target is 0, and the edits are tried on it all the same.
        const ElementIndex target = atChild ? child : main;
        bool edited = false;
        bool refused = false;
        switch (std::uniform_int_distribution<int>(0, 13)(random)) {
        case 0:
            doc->FindElement(chance(50) ? nullptr : Pick(random, Names));
            break;
        case 1:
            doc->FindChildElement(chance(50) ? nullptr : Pick(random, Names));
            break;
        case 2:
            doc->EnterElement();
            break;
        case 3:
            doc->LeaveElement();
            break;
        case 4:
            chance(50) ? doc->RewindMain() : doc->RewindAll();
            break;
        case 5:
            // The upper bound is inclusive, so the index just past the last record is tried as
            // well as 0.
            doc->GoToElementIndex(std::uniform_int_distribution<int32_t>(0, static_cast<int32_t>(doc->GetNextFreeIndex()))(random),
                                  chance(30));
            break;
        case 6:
        case 7: {
            const Unit* name = Pick(random, Names);
            // A null text adds an element without content, which reads back as an empty text
            // below.
            const Unit* text = chance(30) ? nullptr : Pick(random, Texts);
            const uint32_t flags = (chance(50) ? Doc::ChildLevel : 0) | (chance(30) ? Doc::InsertBefore : 0) |
                                   (chance(15) ? Doc::NoFormatting : 0);
            edited = doc->AddElement(name, text, flags);
            refused = !edited;
            if (edited) {
                // The new element becomes the child or the main position, depending on the level
                // it was added at, so the positions must be read again after the call.
                const ElementIndex added = (flags & Doc::ChildLevel) ? doc->GetChildPosition() : doc->GetMainPosition();
                ASSERT_EQ(doc->GetTagName(added), name) << step;
                ASSERT_EQ(doc->GetElementData(added), text ? text : MT("")) << step;
            }
            break;
        }
        case 8: {
            const uint32_t flags = (chance(50) ? Doc::ChildLevel : 0) | (chance(30) ? Doc::InsertBefore : 0) |
                                   (chance(15) ? Doc::NoFormatting : 0);
            const size_t nextFree = doc->GetNextFreeIndex();
            // A false result that still used up records counts as an edit. Only when the call
            // returns false and no record was added must the text be unchanged.
            edited = doc->AddSubDocument(Pick(random, Markups), flags) || doc->GetNextFreeIndex() != nextFree;
            refused = !edited;
            break;
        }
        case 9:
        case 10: {
            const Unit* name = Pick(random, Names);
            const Unit* value = Pick(random, Texts);
            edited = doc->SetAttribute(target, name, value);
            refused = !edited;
            if (edited) {
                // The value is compared as it was passed in, so the escaping done on writing and
                // the decoding done on reading must cancel out.
                ASSERT_EQ(doc->GetAttribute(target, name), value) << step;
            }
            break;
        }
        case 11: {
            const Unit* text = Pick(random, Texts);
            const uint32_t flags = chance(30) ? Doc::AsCData : 0;
            edited = doc->SetElementData(target, text, flags);
            refused = !edited;
            if (edited) {
                ASSERT_EQ(doc->GetElementData(target), text) << step;
            }
            break;
        }
        case 12:
            // The choice follows atChild, so the child is removed only if a child position is set.
            edited = atChild ? doc->RemoveChildElement() : doc->RemoveElement();
            refused = !edited;
            break;
        case 13:
            if (chance(50)) {
                doc->StorePosition(Pick(random, Names));
            } else if (chance(50)) {
                doc->RecallPosition(Pick(random, Names));
            } else {
                // The original is destroyed when the copy replaces it, so all later steps depend
                // on the copy having its own text, records and positions.
                auto copy = std::make_unique<Doc>();
                copy->CopyFrom(*doc);
                doc = std::move(copy);
            }
            break;
        }
        // A move leaves both flags false and adds to neither count.
        edits += edited;
        refusals += refused;
        if (refused) {
            ASSERT_EQ(doc->GetDocumentText(), before) << step;
        }
        // These end the test at the first failure, because further steps on broken records would
        // only produce errors that follow from it.
        ASSERT_TRUE(RecordsAreConsistent(*doc)) << "step " << step << ": " << testing::PrintToString(doc->GetDocumentText());
        ASSERT_TRUE(RecordsMatchReparse(*doc)) << "step " << step << ": " << testing::PrintToString(doc->GetDocumentText());
        ASSERT_TRUE(PositionsBelongTogether(*doc)) << "step " << step;
    }
    // The run must have done real work, not only been refused.
    EXPECT_GT(edits, 1000);
    // Both lower limits are needed: a document that accepted everything would never exercise the
    // check for unchanged text.
    EXPECT_GT(refusals, 100);
}

} // namespace
