// Edits: new elements and markup, attributes, content and removal, spliced into the text with the
// records kept true to it. After every edit the records must hold for the text and match a new
// parse of it.

#include "TestText.h"

#include "ResultItems.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using Doc = MarkupDocument;
// Shorter names for the flags the tables combine with "|". The tests also look at Child to tell
// which position, child or main, has to name the new element afterwards.
constexpr uint32_t Before = Doc::InsertBefore;
constexpr uint32_t Child = Doc::ChildLevel;
constexpr uint32_t Plain = Doc::NoFormatting;

::testing::AssertionResult RecordsHold(const Doc& doc)
{
    ::testing::AssertionResult consistent = RecordsAreConsistent(doc);
    // A failed consistency check is returned at once, so the message names the first rule broken
    // and the comparison runs on records that already fit the text.
    if (!consistent)
        return consistent;
    // Consistent records can still describe other elements than the text holds; the comparison
    // with a new parse catches that.
    return RecordsMatchReparse(doc);
}

// Positions used by the tables: where main and child stand before the edit.
void NoPosition(Doc&) {}
// A null name matches an element of whatever name. From the start of a document this makes the
// root the main element and leaves child at 0.
void MainRoot(Doc& doc) { doc.FindElement(nullptr); }
// No FindElement is needed first: without a main element, FindChildElement takes the root as main
// and searches its children. Tests that call this rely on main being the root afterwards.
void ChildA(Doc& doc) { doc.FindChildElement(MT("a")); }
void ChildB(Doc& doc) { doc.FindChildElement(MT("b")); }
// Entering moves the positions down one level: the root becomes the parent and main is 0. An edit
// at main level then goes inside the root with no reference element to stand next to.
void InsideRoot(Doc& doc)
{
    doc.FindElement(nullptr);
    doc.EnterElement();
}
// Here the child "a" is entered, so main is "a" and parent is the root. A child-level edit now
// lands inside "a", two levels deep.
void InsideRootAtA(Doc& doc)
{
    doc.FindChildElement(MT("a"));
    doc.EnterElement();
}
// Leaves main at "p" inside the root with child at 0. It is used for a "p" without end tag, where
// a child-level edit has to give that element content.
void MainP(Doc& doc)
{
    doc.FindElement(nullptr);
    doc.EnterElement();
    doc.FindElement(MT("p"));
}

// The three positions as one value, so that a test can show in one comparison that an edit moved
// the expected position and left the others. Braced values are given in the order parent, main,
// child.
struct Positions
{
    ElementIndex parent, main, child;
    bool operator==(const Positions& o) const { return parent == o.parent && main == o.main && child == o.child; }
};

// Returns the indices by value, so a result taken before an edit still holds the old positions
// after it.
Positions PositionsOf(const Doc& doc)
{
    return {doc.GetParentPosition(), doc.GetMainPosition(), doc.GetChildPosition()};
}

// Each row does one AddElement on a new document and compares the exact text. The line break is
// written after the new element, not before it: adding "b" after an "a" that has no break gives
// both on one line, then the break. A parent with no content also gets a break after its start
// tag, unless Plain is given.
TEST(AddElementTest, WritesTheElementWithItsLineBreak)
{
    const struct
    {
        const Unit* text;
        // Runs after the parse and before the edit. It chooses the parent and the reference
        // element that the insertion point is worked out from.
        void (*position)(Doc&);
        const Unit* name;
        // Null and the empty string both give an element written "/>"; other data is escaped and
        // followed by an end tag.
        const Unit* data;
        uint32_t flags;
        // The whole document after the edit. White space that was there must survive, such as the
        // blank in a start tag that used to end in " />".
        const Unit* result;
    } cases[] = {
        {MT(""), NoPosition, MT("a"), nullptr, 0, MT("<a/>\r\n")},
        {MT(""), NoPosition, MT("a"), MT("x<y&z>'\""), 0, MT("<a>x&lt;y&amp;z&gt;'\"</a>\r\n")},
        {MT("<a/>\r\n"), MainRoot, MT("b"), MT(""), 0, MT("<a/>\r\n<b/>\r\n")},
        {MT("<a/>"), MainRoot, MT("b"), nullptr, 0, MT("<a/><b/>\r\n")},
        {MT("<a/>\r\n"), MainRoot, MT("b"), nullptr, Before, MT("<b/>\r\n<a/>\r\n")},
        // A parent written "/>" or without content is opened up around the new element.
        {MT("<r/>"), MainRoot, MT("c"), nullptr, Child, MT("<r>\r\n<c/>\r\n</r>")},
        {MT("<r />"), MainRoot, MT("c"), nullptr, Child, MT("<r >\r\n<c/>\r\n</r>")},
        {MT("<r x='1'/>"), MainRoot, MT("c"), MT("t"), Child, MT("<r x='1'>\r\n<c>t</c>\r\n</r>")},
        {MT("<r></r>"), MainRoot, MT("c"), nullptr, Child, MT("<r>\r\n<c/>\r\n</r>")},
        {MT("<r></r>"), MainRoot, MT("c"), nullptr, Child | Before, MT("<r>\r\n<c/>\r\n</r>")},
        {MT("<r>\r\n</r>"), MainRoot, MT("c"), nullptr, Child, MT("<r>\r\n<c/>\r\n</r>")},
        {MT("<r>text</r>"), MainRoot, MT("c"), nullptr, Child, MT("<r>text<c/>\r\n</r>")},
        // After the reference, directly before the next tag.
        {MT("<r>\r\n<a/>\r\n</r>"), ChildA, MT("c"), nullptr, Child, MT("<r>\r\n<a/>\r\n<c/>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n<b/>\r\n</r>"), ChildA, MT("c"), nullptr, Child, MT("<r>\r\n<a/>\r\n<c/>\r\n<b/>\r\n</r>")},
        {MT("<r>\r\n\t<a/>\r\n\t<b/>\r\n</r>"), ChildA, MT("c"), nullptr, Child,
         MT("<r>\r\n\t<a/>\r\n\t<c/>\r\n<b/>\r\n</r>")},
        {MT("<r><a/>text<b/></r>"), ChildA, MT("c"), nullptr, Child, MT("<r><a/><c/>\r\ntext<b/></r>")},
        {MT("<r>\r\n<a/>\r\n<b/>\r\n</r>"), ChildB, MT("c"), nullptr, Child, MT("<r>\r\n<a/>\r\n<b/>\r\n<c/>\r\n</r>")},
        // Without a reference: last, or with InsertBefore first after the start tag's line break.
        {MT("<r>\r\n<a/>\r\n</r>"), MainRoot, MT("c"), nullptr, Child, MT("<r>\r\n<a/>\r\n<c/>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n</r>"), MainRoot, MT("c"), nullptr, Child | Before, MT("<r>\r\n<c/>\r\n<a/>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n</r>"), InsideRoot, MT("c"), nullptr, Before, MT("<r>\r\n<c/>\r\n<a/>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n</r>"), InsideRoot, MT("c"), nullptr, 0, MT("<r>\r\n<a/>\r\n<c/>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n<b/>\r\n</r>"), ChildB, MT("c"), nullptr, Child | Before,
         MT("<r>\r\n<a/>\r\n<c/>\r\n<b/>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n<b/>\r\n</r>"), ChildA, MT("c"), nullptr, Child | Before,
         MT("<r>\r\n<c/>\r\n<a/>\r\n<b/>\r\n</r>")},
        // Inside a nested element, everything after it moves and everything around it grows.
        {MT("<r><a><x/></a><b/></r>"), InsideRootAtA, MT("c"), MT("1"), Child, MT("<r><a><x/><c>1</c>\r\n</a><b/></r>")},
        // Without line breaks.
        {MT("<r/>"), MainRoot, MT("c"), nullptr, Child | Plain, MT("<r><c/></r>")},
        {MT("<r></r>"), MainRoot, MT("c"), nullptr, Child | Plain, MT("<r><c/></r>")},
        {MT("<r>\r\n<a/>\r\n</r>"), ChildA, MT("c"), nullptr, Child | Plain, MT("<r>\r\n<a/><c/>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n</r>"), MainRoot, MT("c"), nullptr, Child | Plain, MT("<r>\r\n<a/>\r\n<c/></r>")},
        {MT("<r>\r\n<a/>\r\n</r>"), MainRoot, MT("c"), nullptr, Child | Plain | Before, MT("<r><c/>\r\n<a/>\r\n</r>")},
        // The end tag repeats the name as the parser reads it, which may run on past where
        // GetTagName stops.
        {MT("<a;b/>"), MainRoot, MT("c"), nullptr, Child, MT("<a;b>\r\n<c/>\r\n</a;b>")},
        // Names the parser reads as written.
        {MT("<r/>"), MainRoot, MT("ns:a-b.c_1"), nullptr, Child, MT("<r>\r\n<ns:a-b.c_1/>\r\n</r>")},
        {MT("<r/>"), MainRoot, MT("\u00e9l\u00e8ve"), nullptr, Child, MT("<r>\r\n<\u00e9l\u00e8ve/>\r\n</r>")},
    };
    for (const auto& c : cases) {
        Doc doc(c.text);
        c.position(doc);
        // Taken before the edit because AddElement moves main or child to the new element.
        const Positions before = PositionsOf(doc);
        // An assertion rather than an expectation, since the checks below read the added element.
        // A refused row ends the test, and the rows after it do not run.
        ASSERT_TRUE(doc.AddElement(c.name, c.data, c.flags)) << testing::PrintToString(Text(c.text));
        EXPECT_EQ(doc.GetDocumentText(), c.result) << testing::PrintToString(Text(c.text));
        EXPECT_TRUE(RecordsHold(doc)) << testing::PrintToString(Text(c.text));
        // With Child the new element becomes the child, otherwise it becomes main.
        const ElementIndex added = (c.flags & Child) ? doc.GetChildPosition() : doc.GetMainPosition();
        // The record is appended even if the element is put before others in the text, so the new
        // element has the highest index and index order need not be document order.
        EXPECT_EQ(added, doc.GetNextFreeIndex() - 1);
        EXPECT_EQ(doc.GetTagName(added), c.name);
        // An element added with null data reads back as empty text.
        EXPECT_EQ(doc.GetElementData(added), c.data ? c.data : MT(""));
        if (c.flags & Child) {
            // At child level parent and main must stay, so that further children can be added to
            // the same element.
            EXPECT_EQ(PositionsOf(doc), (Positions{before.parent, before.main, added}));
        } else {
            // At main level child has to be 0, because a child position belongs to the main
            // element and the new one has no children.
            EXPECT_EQ(PositionsOf(doc), (Positions{before.parent, added, 0}));
        }
    }
}

// Uses the positions one edit leaves as the starting point of the next, without finding anything
// in between. An edit that left a position wrong would put the following element in the wrong
// place.
TEST(AddElementTest, GrowsADocumentLineByLine)
{
    Doc doc;
    // On an empty document this makes "root" the main element, which the child-level calls after
    // it need.
    ASSERT_TRUE(doc.AddElement(MT("root"), nullptr, 0));
    EXPECT_TRUE(doc.IsWellFormed());
    ASSERT_TRUE(doc.AddElement(MT("a"), MT("1"), Child));
    // The child is "a" at this point, so "b" goes after it and becomes the child in turn.
    ASSERT_TRUE(doc.AddElement(MT("b"), nullptr, Child));
    // Makes "b" the main element. Without this step "n" and "m" would be added beside "b" instead
    // of inside it.
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElementInt(MT("n"), -42, Child));
    // The child is "n", so Before puts "m" in front of it. INT32_MIN has no positive counterpart
    // in 32 bits, so its digits cannot be had by negating it in that type.
    ASSERT_TRUE(doc.AddElementInt(MT("m"), INT32_MIN, Child | Before));
    EXPECT_EQ(doc.GetDocumentText(), MT("<root>\r\n<a>1</a>\r\n<b>\r\n<m>-2147483648</m>\r\n<n>-42</n>\r\n</b>\r\n</root>\r\n"));
    EXPECT_TRUE(RecordsHold(doc));
    EXPECT_TRUE(doc.IsWellFormed());
    // A second top-level element.
    doc.RewindAll();
    // Main has to be "root" again; after the steps above it is "b", and a main-level edit would
    // stay inside "root".
    ASSERT_TRUE(doc.FindElement(nullptr));
    ASSERT_TRUE(doc.AddElement(MT("second"), nullptr, 0));
    EXPECT_TRUE(RecordsHold(doc));
    // Two top-level elements have correct records but are no well-formed document; the two
    // properties are separate.
    EXPECT_FALSE(doc.IsWellFormed());
}

// A new name is refused if it would not be read back unchanged, and attributes follow the same
// rule as elements. This is stricter than the parser: "a;b" is refused here, although an element
// of that name already in the text can be given children.
TEST(AddElementTest, RefusesNamesThatDoNotReadBack)
{
    const Unit* const refused[] = {
        nullptr, MT(""), MT("1a"), MT("-a"), MT(".a"), MT("a b"), MT("a\tb"), MT("a\r"), MT("a\n"), MT("a<"), MT("a>"),
        MT("a=b"), MT("a\\b"), MT("a/b"), MT("a?b"), MT("a!b"), MT("a\"b"), MT("a'b"), MT("a;b"), MT(" a"),
    };
    const Unit* const text = MT("<r>\r\n<a x='1'/>\r\n</r>");
    for (const Unit* name : refused) {
        // A new document for each name, so a name wrongly accepted does not affect the checks of
        // the next.
        Doc doc(text);
        ChildA(doc);
        const Positions before = PositionsOf(doc);
        // The next free index shows whether a record was taken before the name was refused.
        const ElementIndex next = doc.GetNextFreeIndex();
        // The null name is replaced by a word for the failure message; the call itself gets the
        // null pointer.
        EXPECT_FALSE(doc.AddElement(name, MT("t"), Child)) << testing::PrintToString(Text(name ? name : MT("(null)")));
        EXPECT_FALSE(doc.AddElement(name, nullptr, 0));
        EXPECT_FALSE(doc.AddElementInt(name, 1, 0));
        EXPECT_FALSE(doc.SetAttribute(doc.GetChildPosition(), name, MT("v")));
        EXPECT_FALSE(doc.SetAttributeInt(doc.GetChildPosition(), name, 1));
        // A refusal has to leave text, positions and the next free index as they were, after all
        // five calls together.
        EXPECT_EQ(doc.GetDocumentText(), text);
        EXPECT_EQ(PositionsOf(doc), before);
        EXPECT_EQ(doc.GetNextFreeIndex(), next);
    }
}

// Right after parsing main is 0, and unlike FindChildElement, AddElement does not choose the root
// itself. There is then no parent for the new element, and the call is refused.
TEST(AddElementTest, AtChildLevelNeedsAMainElement)
{
    Doc doc(MT("<r/>"));
    EXPECT_FALSE(doc.AddElement(MT("c"), nullptr, Child));
    EXPECT_FALSE(doc.AddElementInt(MT("c"), 1, Child | Before));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r/>"));
}

// Giving content to an element without end tag means writing the end tag too. It goes directly
// after the new content, so what followed the start tag stays outside the element.
TEST(AddElementTest, OpensAnUnendedParent)
{
    // "p" has no end tag; its element "q" follows it inside "r".
    Doc doc(MT("<r><p x=1><q/></r>"));
    MainP(doc);
    const ElementIndex p = doc.GetMainPosition();
    // The rest of the test rests on the parser having marked "p" this way, so it is asserted
    // first.
    ASSERT_TRUE(doc.GetElement(p).flags & ElementEntry::Unended);
    ASSERT_TRUE(doc.AddElement(MT("c"), nullptr, Child));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r><p x=1>\r\n<c/>\r\n</p><q/></r>"));
    // The element now has its end tag, so the mark must go; a new parse would not set it.
    EXPECT_FALSE(doc.GetElement(p).flags & ElementEntry::Unended);
    EXPECT_TRUE(RecordsHold(doc));
    // Main is still "p". Finding "q" from there shows that "q" is still the next sibling and did
    // not become a child of "p".
    ASSERT_TRUE(doc.FindElement(nullptr));
    EXPECT_EQ(doc.GetTagName(doc.GetMainPosition()), MT("q"));

    // The same with Plain: the new element and the end tag are written without line breaks.
    Doc plain(MT("<r><p><q/></r>"));
    MainP(plain);
    ASSERT_TRUE(plain.AddElement(MT("c"), MT("1"), Child | Plain));
    EXPECT_EQ(plain.GetDocumentText(), MT("<r><p><c>1</c></p><q/></r>"));
    EXPECT_TRUE(RecordsHold(plain));
}

// For an attribute that exists, the value is replaced and put in double quotes, while blanks
// around "=" and the other attributes keep their form. A new one goes after the last attribute
// with one blank before it, ahead of white space that precedes the end of the tag.
TEST(SetAttributeTest, ReplacesTheValueOrAddsTheAttribute)
{
    const struct
    {
        const Unit* text;
        const Unit* name;
        // Null is written like the empty string, as an attribute with an empty value; it does not
        // remove the attribute.
        const Unit* value;
        const Unit* result;
    } cases[] = {
        {MT("<a/>"), MT("b"), MT("1"), MT("<a b=\"1\"/>")},
        {MT("<a />"), MT("b"), MT("1"), MT("<a b=\"1\" />")},
        {MT("<a></a>"), MT("b"), MT("1"), MT("<a b=\"1\"></a>")},
        {MT("<a x=\"1\"\r\n  y='2'>t</a>"), MT("z"), MT("3"), MT("<a x=\"1\"\r\n  y='2' z=\"3\">t</a>")},
        {MT("<a x=\"1\" y=\"2\"/>"), MT("x"), MT("new"), MT("<a x=\"new\" y=\"2\"/>")},
        {MT("<a x='1'/>"), MT("x"), MT("v"), MT("<a x=\"v\"/>")},
        {MT("<a x = '1' />"), MT("x"), MT("v"), MT("<a x = \"v\" />")},
        {MT("<a x=1>t</a>"), MT("x"), MT("v"), MT("<a x=\"v\">t</a>")},
        {MT("<a x=\"\"/>"), MT("x"), MT("v"), MT("<a x=\"v\"/>")},
        {MT("<a x=\"1\"/>"), MT("x"), MT(""), MT("<a x=\"\"/>")},
        {MT("<a x=\"1\"/>"), MT("x"), nullptr, MT("<a x=\"\"/>")},
        // Values are escaped, quotes included.
        {MT("<a/>"), MT("b"), MT("<&>'\""), MT("<a b=\"&lt;&amp;&gt;&apos;&quot;\"/>")},
        {MT("<a/>"), MT("b"), MT("&amp;"), MT("<a b=\"&amp;amp;\"/>")},
        // Written without a value, or with "=" and no value.
        {MT("<a x/>"), MT("x"), MT("v"), MT("<a x=\"v\"/>")},
        {MT("<a x y='2'>t</a>"), MT("x"), MT("v"), MT("<a x=\"v\" y='2'>t</a>")},
        {MT("<a b=>t</a>"), MT("b"), MT("v"), MT("<a b=\"v\">t</a>")},
        {MT("<a b= >t</a>"), MT("b"), MT("v"), MT("<a b=\"v\" >t</a>")},
        {MT("<a b= />"), MT("b"), MT("v"), MT("<a b=\"v\" />")},
        // A new attribute after "c=" would read as c's value: c's empty value is written out.
        {MT("<a x=1 y c=>t</a>"), MT("n"), MT("v"), MT("<a x=1 y c=\"\" n=\"v\">t</a>")},
        {MT("<a c= />"), MT("n"), MT("v"), MT("<a c=\"\" n=\"v\" />")},
        {MT("<a c=x=>t</a>"), MT("n"), MT("v"), MT("<a c=x= n=\"v\">t</a>")},
        // Names compare exactly.
        {MT("<a ab='1' B='2'/>"), MT("b"), MT("v"), MT("<a ab='1' B='2' b=\"v\"/>")},
        {MT("<a b:c='1'/>"), MT("b:c"), MT("v"), MT("<a b:c=\"v\"/>")},
        // A value holding ">" in quotes.
        {MT("<a x='>' y='2'>t</a>"), MT("y"), MT("v"), MT("<a x='>' y=\"v\">t</a>")},
    };
    for (const auto& c : cases) {
        Doc doc(c.text);
        doc.FindElement(nullptr);
        // Unlike AddElement, setting an attribute must move no position, which the comparison at
        // the end of the loop checks.
        const Positions before = PositionsOf(doc);
        ASSERT_TRUE(doc.SetAttribute(doc.GetMainPosition(), c.name, c.value)) << testing::PrintToString(Text(c.text));
        EXPECT_EQ(doc.GetDocumentText(), c.result) << testing::PrintToString(Text(c.text));
        EXPECT_TRUE(RecordsHold(doc)) << testing::PrintToString(Text(c.text));
        // Reading undoes the escaping, so a value holding quotes or "&" has to come back as it was
        // given.
        EXPECT_EQ(doc.GetAttribute(doc.GetMainPosition(), c.name), c.value ? c.value : MT(""));
        EXPECT_EQ(PositionsOf(doc), before);
    }
}

// Several edits through the same index. Each changes the length of the text, so the records must
// be moved along correctly for the next edit to find its place.
TEST(SetAttributeTest, SetsTwiceInPlace)
{
    Doc doc(MT("<r>\r\n<a/>\r\n<b/>\r\n</r>"));
    ChildA(doc);
    const ElementIndex a = doc.GetChildPosition();
    ASSERT_TRUE(doc.SetAttribute(a, MT("x"), MT("1")));
    ASSERT_TRUE(doc.SetAttributeInt(a, MT("y"), -7));
    // Replacing one character by ten moves "y" and everything after it by nine.
    ASSERT_TRUE(doc.SetAttribute(a, MT("x"), MT("long value")));
    // Main is "r", made so by FindChildElement. This insertion comes before "a" in the text and
    // moves "a" as a whole.
    ASSERT_TRUE(doc.SetAttribute(doc.GetMainPosition(), MT("z"), MT("r")));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r z=\"r\">\r\n<a x=\"long value\" y=\"-7\"/>\r\n<b/>\r\n</r>"));
    EXPECT_TRUE(RecordsHold(doc));
    // Read through the index taken before the edits: edits change offsets in the records but not
    // the numbers of elements.
    EXPECT_EQ(doc.GetAttribute(a, MT("y")), MT("-7"));
}

// The two documents have the same attribute text in the content, but only the second start tag can
// take a new attribute.
TEST(SetAttributeTest, StaysInsideTheStartTag)
{
    // The start tag of "r" ends at the first ">": "b" in the content is not its attribute.
    Doc doc(MT("<r \"x>y\" b=\"1\">"));
    doc.FindElement(nullptr);
    // The call has to be refused: it may neither change the "b" in the content nor add another
    // one.
    EXPECT_FALSE(doc.SetAttribute(doc.GetMainPosition(), MT("b"), MT("v")));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r \"x>y\" b=\"1\">"));

    Doc content(MT("<r>b=\"1\"</r>"));
    content.FindElement(nullptr);
    // The "b" in the content is no match, so a new attribute is added to the start tag and the
    // content keeps its own text.
    ASSERT_TRUE(content.SetAttribute(content.GetMainPosition(), MT("b"), MT("v")));
    EXPECT_EQ(content.GetDocumentText(), MT("<r b=\"v\">b=\"1\"</r>"));
    EXPECT_TRUE(RecordsHold(content));
}

// A changed value can change how the characters after it are read. The edit is accepted if the
// record can follow the new reading, and refused if the element would come apart.
TEST(SetAttributeTest, NeverChangesHowTheStartTagReads)
{
    // "<a b=/>" is a start tag whose "/" reads as b's value; with a value in quotes it becomes an
    // empty element. Without end tag that is what the element then is.
    Doc unended(MT("<r><a b=/></r>"));
    unended.FindChildElement(MT("a"));
    const ElementIndex a = unended.GetChildPosition();
    // The "/" counts as a value here, so the tag is not closed by itself, and no end tag follows
    // either.
    ASSERT_TRUE(unended.GetElement(a).flags & ElementEntry::Unended);
    ASSERT_TRUE(unended.SetAttribute(a, MT("b"), MT("v")));
    EXPECT_EQ(unended.GetDocumentText(), MT("<r><a b=\"v\"/></r>"));
    // The "/" is kept and now closes the tag, so the element is complete and the mark has to go.
    EXPECT_FALSE(unended.GetElement(a).flags & ElementEntry::Unended);
    EXPECT_TRUE(RecordsHold(unended));
    // "c" is added after the child "a". It lands behind "/>" only if the record of "a" was changed
    // to end there.
    ASSERT_TRUE(unended.AddElement(MT("c"), nullptr, Child | Plain));
    EXPECT_EQ(unended.GetDocumentText(), MT("<r><a b=\"v\"/><c/></r>"));
    EXPECT_TRUE(RecordsHold(unended));

    // With content it would lose its end tag on the next parse: refused.
    Doc withContent(MT("<a b=/>t</a>"));
    withContent.FindElement(nullptr);
    EXPECT_FALSE(withContent.SetAttribute(withContent.GetMainPosition(), MT("b"), MT("v")));
    EXPECT_EQ(withContent.GetDocumentText(), MT("<a b=/>t</a>"));

    // A tag name holding a character at which the attribute scan stops: the attribute would land
    // inside the name and the end tag would no longer match it.
    Doc questionMark(MT("<a?b>t</a?b>"));
    questionMark.FindElement(nullptr);
    EXPECT_FALSE(questionMark.SetAttribute(questionMark.GetMainPosition(), MT("x"), MT("1")));
    EXPECT_EQ(questionMark.GetDocumentText(), MT("<a?b>t</a?b>"));
}

TEST(SetAttributeTest, NeedsAnElement)
{
    Doc doc(MT("<a/>"));
    // Index 0 stands for no element.
    EXPECT_FALSE(doc.SetAttribute(0, MT("b"), MT("1")));
    // The root has index 1, so the element exists; the call is refused all the same because no
    // main element has been set.
    EXPECT_FALSE(doc.SetAttribute(1, MT("b"), MT("1"))); // no main element
    doc.FindElement(nullptr);
    EXPECT_FALSE(doc.SetAttribute(0, MT("b"), MT("1")));
    // An index beyond the last record, refused now that there is a main element.
    EXPECT_FALSE(doc.SetAttribute(7, MT("b"), MT("1")));
    EXPECT_EQ(doc.GetDocumentText(), MT("<a/>"));
}

// The whole content is replaced, including comments, processing instructions and sections in it.
// An element written "/>" is opened up, keeping its attributes and the blank before the slash. No
// line breaks are added.
TEST(SetElementDataTest, ReplacesTheContent)
{
    const struct
    {
        const Unit* text;
        const Unit* data;
        // With 0, "<", "&" and ">" are escaped and quotes are left. KeepReferences leaves a
        // reference as written but still escapes a bare "&"; AsCData writes the data as a section
        // instead.
        uint32_t flags;
        const Unit* result;
        // Not the same as data where references are kept: "&amp; & x" is stored with two
        // references and reads back as "& & x".
        const Unit* readBack;
    } cases[] = {
        {MT("<a>old</a>"), MT("new < & >"), 0, MT("<a>new &lt; &amp; &gt;</a>"), MT("new < & >")},
        {MT("<a>old</a>"), MT("\"'"), 0, MT("<a>\"'</a>"), MT("\"'")},
        {MT("<a>old</a>"), MT(""), 0, MT("<a></a>"), MT("")},
        {MT("<a>old</a>"), nullptr, 0, MT("<a></a>"), MT("")},
        {MT("<a/>"), MT("t"), 0, MT("<a>t</a>"), MT("t")},
        {MT("<a x='1' />"), MT("t"), 0, MT("<a x='1' >t</a>"), MT("t")},
        {MT("<a></a>"), MT("t"), 0, MT("<a>t</a>"), MT("t")},
        {MT("<a>\r\n  x<!--c--><?pi?><![CDATA[y]]>\r\n</a>"), MT("t"), 0, MT("<a>t</a>"), MT("t")},
        {MT("<a>old</a>"), MT("&amp; & x"), KeepReferences, MT("<a>&amp; &amp; x</a>"), MT("& & x")},
        {MT("<a>old</a>"), MT("'\""), EscapeQuotes, MT("<a>&apos;&quot;</a>"), MT("'\"")},
        {MT("<a>old</a>"), MT("x<y"), Doc::AsCData, MT("<a><![CDATA[x<y]]></a>"), MT("x<y")},
        {MT("<a/>"), MT("a]]>b]]>"), Doc::AsCData, MT("<a><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></a>"),
         MT("a]]>b]]>")},
        {MT("<a/>"), MT(""), Doc::AsCData, MT("<a><![CDATA[]]></a>"), MT("")},
    };
    for (const auto& c : cases) {
        Doc doc(c.text);
        doc.FindElement(nullptr);
        const Positions before = PositionsOf(doc);
        ASSERT_TRUE(doc.SetElementData(doc.GetMainPosition(), c.data, c.flags)) << testing::PrintToString(Text(c.text));
        EXPECT_EQ(doc.GetDocumentText(), c.result) << testing::PrintToString(Text(c.text));
        EXPECT_TRUE(RecordsHold(doc)) << testing::PrintToString(Text(c.text));
        EXPECT_EQ(doc.GetElementData(doc.GetMainPosition()), c.readBack);
        EXPECT_EQ(PositionsOf(doc), before);
    }
}

// The edited elements lie two levels down, with siblings after them and elements around them, so
// an edit has to move the offsets of the former and lengthen the latter.
TEST(SetElementDataTest, MovesWhatFollowsAndGrowsWhatSurrounds)
{
    Doc doc(MT("<r>\r\n<a x='1'>\r\n<b>old</b>\r\n<c/>\r\n</a>\r\n<d/>\r\n</r>"));
    doc.FindChildElement(MT("a"));
    doc.EnterElement();
    doc.FindChildElement(MT("b"));
    // "old" has 3 characters and the new text 18, so what follows moves up by 15.
    ASSERT_TRUE(doc.SetElementData(doc.GetChildPosition(), MT("a much longer text"), 0));
    EXPECT_TRUE(RecordsHold(doc));
    // Shrinks the same content from 18 characters to 1, so the offsets have to move down as well
    // as up.
    ASSERT_TRUE(doc.SetElementDataInt(doc.GetChildPosition(), 5));
    EXPECT_TRUE(RecordsHold(doc));
    ASSERT_TRUE(doc.FindChildElement(MT("c")));
    // "c" was written "/>" and gets an end tag here, which changes the length of "a" and "r" too.
    ASSERT_TRUE(doc.SetElementData(doc.GetChildPosition(), MT("c"), 0));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r>\r\n<a x='1'>\r\n<b>5</b>\r\n<c>c</c>\r\n</a>\r\n<d/>\r\n</r>"));
    EXPECT_TRUE(RecordsHold(doc));
}

// Replacing the content would take the text of the children away from under their records. The
// call is refused and the children have to be removed first.
TEST(SetElementDataTest, RefusesAnElementWithChildren)
{
    Doc doc(MT("<a>t<b/></a>"));
    doc.FindElement(nullptr);
    EXPECT_FALSE(doc.SetElementData(doc.GetMainPosition(), MT("x"), 0));
    EXPECT_FALSE(doc.SetElementDataInt(doc.GetMainPosition(), 1));
    EXPECT_FALSE(doc.SetElementData(0, MT("x"), 0));
    EXPECT_EQ(doc.GetDocumentText(), MT("<a>t<b/></a>"));
}

// Without an end tag "a" has no children: "b" is its sibling. The data can therefore be set, and
// the end tag is written directly after it.
TEST(SetElementDataTest, ClosesAnUnendedElementAndClearsItsErrorMark)
{
    Doc doc(MT("<r><a><b/></r>"));
    doc.FindChildElement(MT("a"));
    ASSERT_TRUE(doc.SetElementData(doc.GetChildPosition(), MT("t"), 0));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r><a>t</a><b/></r>"));
    EXPECT_TRUE(RecordsHold(doc));

    Doc bad(MT("<r><a>x<1y</a></r>"));
    bad.FindChildElement(MT("a"));
    const ElementIndex a = bad.GetChildPosition();
    // A "<" followed by a digit starts no tag, which the parser marks on the element around it.
    ASSERT_TRUE(bad.GetElement(a).flags & ElementEntry::ErrorInside);
    ASSERT_TRUE(bad.SetElementData(a, MT("fine"), 0));
    // The content that caused the mark is gone as a whole, so the mark goes with it.
    EXPECT_FALSE(bad.GetElement(a).flags & ElementEntry::ErrorInside);
    EXPECT_EQ(bad.GetDocumentText(), MT("<r><a>fine</a></r>"));
}

// A section ends at the first "]]>", so text holding one is cut between "]]" and ">": the first
// section closes after the brackets and a second one begins with ">". Two brackets at the end need
// no cut, since in "]]]]>" the first terminator is formed by the last three characters.
TEST(MakeCDataSectionTest, SplitsTheTerminator)
{
    const struct
    {
        const Unit* text;
        const Unit* section;
    } cases[] = {
        {MT(""), MT("<![CDATA[]]>")},
        {nullptr, MT("<![CDATA[]]>")},
        {MT("a<b>&"), MT("<![CDATA[a<b>&]]>")},
        {MT("]]>"), MT("<![CDATA[]]]]><![CDATA[>]]>")},
        {MT("]]]>>"), MT("<![CDATA[]]]]]><![CDATA[>>]]>")},
        {MT("]]"), MT("<![CDATA[]]]]>")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Doc::MakeCDataSection(c.text), c.section) << testing::PrintToString(Text(c.text ? c.text : MT("")));
}

// White space after the element goes with it if a tag or the end of the document follows, but
// stays in front of text: two blanks before "text" are kept, two before a comment are not. What
// stands before the element is not touched.
TEST(RemoveElementTest, TakesTheElementAndTheLineBreakAfterIt)
{
    const struct
    {
        const Unit* text;
        void (*position)(Doc&);
        // Chooses between the two calls: RemoveChildElement takes the child position,
        // RemoveElement the main one.
        bool child;
        const Unit* result;
    } cases[] = {
        {MT("<p>\r\n<c/>\r\n</p>"), [](Doc& d) { d.FindChildElement(nullptr); }, true, MT("<p>\r\n</p>")},
        {MT("<r>\r\n<a/>\r\n<b/>\r\n</r>"), ChildA, true, MT("<r>\r\n<b/>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n<b/>\r\n</r>"), ChildB, true, MT("<r>\r\n<a/>\r\n</r>")},
        {MT("<r><a>t<x/></a>  text</r>"), ChildA, true, MT("<r>  text</r>")},
        {MT("<r><a/>  <!--c--></r>"), ChildA, true, MT("<r><!--c--></r>")},
        {MT("<r/>\r\n"), MainRoot, false, MT("")},
        {MT("<?xml version='1.0'?>\r\n<r>\r\n<a/>\r\n</r>\r\n"), MainRoot, false, MT("<?xml version='1.0'?>\r\n")},
    };
    for (const auto& c : cases) {
        Doc doc(c.text);
        c.position(doc);
        ASSERT_TRUE(c.child ? doc.RemoveChildElement() : doc.RemoveElement()) << testing::PrintToString(Text(c.text));
        EXPECT_EQ(doc.GetDocumentText(), c.result) << testing::PrintToString(Text(c.text));
        EXPECT_TRUE(RecordsHold(doc)) << testing::PrintToString(Text(c.text));
    }
}

// After a removal the position goes back to the previous sibling, or to 0 if there was none. A
// loop that finds and removes can therefore go on without skipping an element.
TEST(RemoveElementTest, LeavesThePreviousSiblingSoThatFindingGoesOn)
{
    Doc doc(MT("<r>\r\n<a/>\r\n<b/>\r\n<c/>\r\n<d/>\r\n</r>"));
    doc.FindElement(nullptr);
    doc.EnterElement();
    ASSERT_TRUE(doc.FindElement(MT("b")));
    // Read before the removal, because the record of "b" is freed by it.
    const ElementIndex a = doc.GetElement(doc.GetMainPosition()).previous;
    ASSERT_TRUE(doc.RemoveElement());
    EXPECT_EQ(doc.GetMainPosition(), a);
    // The search goes on after "a", so it finds "c", the element that followed the removed one.
    ASSERT_TRUE(doc.FindElement(nullptr));
    EXPECT_EQ(doc.GetTagName(doc.GetMainPosition()), MT("c"));
    // The first element: main becomes 0 and finding starts over.
    doc.RewindMain();
    ASSERT_TRUE(doc.FindElement(nullptr));
    ASSERT_TRUE(doc.RemoveElement());
    EXPECT_EQ(doc.GetMainPosition(), 0u);
    // With main at 0 and the parent still "r", the search starts at the first element left inside
    // "r", which is now "c".
    ASSERT_TRUE(doc.FindElement(nullptr));
    EXPECT_EQ(doc.GetTagName(doc.GetMainPosition()), MT("c"));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r>\r\n<c/>\r\n<d/>\r\n</r>"));
    EXPECT_TRUE(RecordsHold(doc));

    // The child: child becomes its previous sibling, main stays.
    doc.RewindAll();
    // RewindAll cleared the positions, so this also makes the root main, the element the second
    // half removes last.
    ASSERT_TRUE(doc.FindChildElement(MT("d")));
    const ElementIndex main = doc.GetMainPosition();
    // Taken in advance as the expected child position, for the same reason as with "a" above.
    const ElementIndex c = doc.GetElement(doc.GetChildPosition()).previous;
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_EQ(PositionsOf(doc), (Positions{0, main, c}));
    // The child is now "c", the only element left in "r", so child becomes 0 and the next call has
    // nothing to remove.
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_EQ(PositionsOf(doc), (Positions{0, main, 0}));
    EXPECT_FALSE(doc.RemoveChildElement());
    EXPECT_EQ(doc.GetDocumentText(), MT("<r>\r\n</r>"));
    EXPECT_TRUE(RecordsHold(doc));
    // Main is still the root. Removing it leaves an empty text and main at 0, so a second call is
    // refused.
    ASSERT_TRUE(doc.RemoveElement());
    EXPECT_FALSE(doc.RemoveElement());
    EXPECT_EQ(doc.GetDocumentText(), MT(""));
    // A document without a root element is not well formed, although its records hold.
    EXPECT_FALSE(doc.IsWellFormed());
    EXPECT_TRUE(RecordsHold(doc));
}

// Positions are saved at every level of the subtree, beside it and at the top. Removing "a" has to
// free its descendants and drop the saved positions that refer to them, while the others remain
// usable.
TEST(RemoveElementTest, FreesTheSubtreeAndItsSavedPositions)
{
    Doc doc(MT("<r>\r\n<a>\r\n<b><c/></b>\r\n</a>\r\n<d/>\r\n</r>"));
    doc.FindChildElement(MT("a"));
    const ElementIndex a = doc.GetChildPosition();
    doc.StorePosition(MT("a"));
    doc.EnterElement();
    doc.FindChildElement(MT("b"));
    const ElementIndex b = doc.GetChildPosition();
    doc.StorePosition(MT("b"));
    doc.EnterElement();
    doc.FindChildElement(MT("c"));
    const ElementIndex c = doc.GetChildPosition();
    doc.StorePosition(MT("c"));
    doc.RewindAll();
    doc.FindChildElement(MT("d"));
    doc.StorePosition(MT("d"));
    doc.RewindAll();
    // Saved with all three positions at 0, so it refers to no element and no removal can make it
    // invalid.
    doc.StorePosition(MT("top"));
    // Names in the same bucket as "a", stored after it.
    doc.GoToElementIndex(static_cast<int32_t>(b), false);
    // Main is "b" here, and for the next name the child is "c" as well. Three entries of one
    // bucket are then dropped by the same removal, so taking one out must not lose the ones
    // chained to it.
    doc.StorePosition(MT("h"));
    doc.FindChildElement(nullptr);
    doc.StorePosition(MT("o"));

    // With true the index becomes the child position, which RemoveChildElement uses; with false it
    // becomes main. A result below 0 means failure.
    ASSERT_TRUE(doc.GoToElementIndex(static_cast<int32_t>(a), true) >= 0);
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_EQ(doc.GetDocumentText(), MT("<r>\r\n<d/>\r\n</r>"));
    EXPECT_TRUE(RecordsHold(doc));
    for (ElementIndex removed : {a, b, c}) {
        // Compared for equality, not as a bit test: no other flag may be left on a freed record.
        EXPECT_EQ(doc.GetElement(removed).flags, ElementEntry::Deleted);
        // A freed index cannot be gone to, though its number is lower than the next free one.
        EXPECT_EQ(doc.GoToElementIndex(static_cast<int32_t>(removed), false), -1);
    }
    for (const Unit* name : {MT("a"), MT("b"), MT("c"), MT("h"), MT("o")})
        EXPECT_FALSE(doc.RecallPosition(name)) << testing::PrintToString(Text(name));
    // "d" still has the same index, though its text moved when "a" was taken out before it.
    ASSERT_TRUE(doc.RecallPosition(MT("d")));
    EXPECT_EQ(doc.GetTagName(doc.GetChildPosition()), MT("d"));
    ASSERT_TRUE(doc.RecallPosition(MT("top")));
    EXPECT_EQ(PositionsOf(doc), (Positions{0, 0, 0}));

    // Indices are never handed out again before the next parse.
    const ElementIndex next = doc.GetNextFreeIndex();
    doc.FindElement(nullptr);
    ASSERT_TRUE(doc.AddElement(MT("e"), nullptr, Child));
    EXPECT_EQ(doc.GetChildPosition(), next);
    EXPECT_TRUE(RecordsHold(doc));
    // A parse numbers from the start again: "r", "d" and "e" get 1 to 3, so the next free index is
    // 4 and no freed records remain.
    doc.SetDocumentText(doc.GetDocumentText().c_str());
    EXPECT_EQ(doc.GetDeletedHead(), 0u);
    EXPECT_EQ(doc.GetNextFreeIndex(), 4u);
}

// Removing the same element twice must not cut the text a second time.
TEST(RemoveElementTest, IgnoresWhatIsNoLiveElement)
{
    Doc doc(MT("<r><a/></r>"));
    doc.FindChildElement(nullptr);
    ASSERT_TRUE(doc.RemoveChildElement());
    const Text text = doc.GetDocumentText();
    // No element, the element just removed, the first index not yet used, and one far beyond the
    // records. 0 is returned for each.
    for (ElementIndex index : {0u, 2u, 3u, 1000000u})
        EXPECT_EQ(doc.RemoveElementAt(index), 0u) << index;
    EXPECT_EQ(doc.GetDocumentText(), text);
    EXPECT_TRUE(RecordsHold(doc));
}

// The removed element holds nearly a hundred thousand nested ones. Freeing them by a function that
// calls itself once per level would need as many stack frames.
TEST(RemoveElementTest, RemovesDeeplyNestedElements)
{
    Text text;
    const int depth = 100000;
    for (int i = 0; i < depth; ++i)
        text += MT("<e>");
    for (int i = 0; i < depth; ++i)
        text += MT("</e>");
    Doc doc(text.c_str());
    doc.FindElement(nullptr);
    doc.FindChildElement(nullptr);
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_EQ(doc.GetDocumentText(), MT("<e></e>"));
    EXPECT_TRUE(RecordsAreConsistent(doc));
}

// The markup is parsed by itself, and the text from its first element to its last is inserted by
// the placement rules of AddElement, with a line break after it unless Plain is given. The
// inserted text is not rewritten: quotes and line breaks inside it stay.
TEST(AddSubDocumentTest, InsertsTheElementsOfTheMarkup)
{
    const struct
    {
        const Unit* text;
        void (*position)(Doc&);
        const Unit* markup;
        uint32_t flags;
        const Unit* result;
    } cases[] = {
        {MT(""), NoPosition, MT("<a x='1'><b>t</b></a>"), 0, MT("<a x='1'><b>t</b></a>\r\n")},
        {MT("<r/>"), MainRoot, MT("<a x='1'><b/></a>"), Child, MT("<r>\r\n<a x='1'><b/></a>\r\n</r>")},
        {MT("<r></r>"), MainRoot, MT("<a/>"), Child | Plain, MT("<r><a/></r>")},
        // Text around the elements is dropped.
        {MT("<r>\r\n<a/>\r\n</r>"), ChildA, MT("  <?pi?> <b>\r\n<c/>\r\n</b> <!-- after -->  "), Child,
         MT("<r>\r\n<a/>\r\n<b>\r\n<c/>\r\n</b>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n</r>"), ChildA, MT("<b/>"), Child | Before, MT("<r>\r\n<b/>\r\n<a/>\r\n</r>")},
        {MT("<r>\r\n<a/>\r\n</r>"), InsideRoot, MT("<b/>"), Before, MT("<r>\r\n<b/>\r\n<a/>\r\n</r>")},
        {MT("<r><a><x/></a><y/></r>"), InsideRootAtA, MT("<b><c><d/></c></b>"), Child,
         MT("<r><a><x/><b><c><d/></c></b>\r\n</a><y/></r>")},
        // An element without end tag is opened up.
        {MT("<r><p><q/></r>"), MainP, MT("<b/>"), Child, MT("<r><p>\r\n<b/>\r\n</p><q/></r>")},
    };
    for (const auto& c : cases) {
        Doc doc(c.text);
        c.position(doc);
        const Positions before = PositionsOf(doc);
        ASSERT_TRUE(doc.AddSubDocument(c.markup, c.flags)) << testing::PrintToString(Text(c.text));
        EXPECT_EQ(doc.GetDocumentText(), c.result) << testing::PrintToString(Text(c.text));
        EXPECT_TRUE(RecordsHold(doc)) << testing::PrintToString(Text(c.text));
        // Markup without errors leaves no result items behind.
        EXPECT_EQ(doc.GetResultText(), MT(""));
        const ElementIndex added = (c.flags & Child) ? doc.GetChildPosition() : doc.GetMainPosition();
        ASSERT_NE(added, 0u);
        if (c.flags & Child) {
            EXPECT_EQ(PositionsOf(doc), (Positions{before.parent, before.main, added}));
        } else {
            // Child is 0 even if the inserted element has children, as "b" in the first row: the
            // positions do not go into it.
            EXPECT_EQ(PositionsOf(doc), (Positions{before.parent, added, 0}));
        }
    }
}

// Records made for the inserted text have to serve later reading and editing as well as parsed
// ones, with offsets counted in the document and not in the markup.
TEST(AddSubDocumentTest, InsertedElementsReadLikeParsedOnes)
{
    Doc doc(MT("<r>\r\n<a/>\r\n</r>"));
    doc.FindElement(nullptr);
    ASSERT_TRUE(doc.AddSubDocument(MT("<item id=\"7\" name='x &amp; y'>\r\n<v>1 &lt; 2</v>\r\n</item>"), Child));
    const ElementIndex item = doc.GetChildPosition();
    // The reference was copied as it stood, not escaped again, so one decoding gives the plain
    // text.
    EXPECT_EQ(doc.GetAttribute(item, MT("name")), MT("x & y"));
    // The line break after the element belongs to the returned text.
    EXPECT_EQ(doc.GetSubDocument(item), MT("<item id=\"7\" name='x &amp; y'>\r\n<v>1 &lt; 2</v>\r\n</item>\r\n"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement(MT("v")));
    EXPECT_EQ(doc.GetElementData(doc.GetChildPosition()), MT("1 < 2"));
    ASSERT_TRUE(doc.AddElement(MT("w"), MT("2"), Child));
    // Entering made the inserted element main. Its start tag and its content are both edited, so
    // both sets of offsets in the records are used.
    ASSERT_TRUE(doc.SetAttribute(doc.GetMainPosition(), MT("id"), MT("8")));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r>\r\n<a/>\r\n<item id=\"8\" name='x &amp; y'>\r\n<v>1 &lt; 2</v>\r\n<w>2</w>\r\n</item>\r\n</r>"));
    EXPECT_TRUE(RecordsHold(doc));
    EXPECT_TRUE(doc.IsWellFormed());
}

// False does not by itself mean that nothing was changed: here the document has grown and child
// has moved to the first of the inserted elements. Text between the elements is kept, unlike text
// around them.
TEST(AddSubDocumentTest, SeveralElementsAreInsertedButReportFalse)
{
    Doc doc(MT("<r/>"));
    doc.FindElement(nullptr);
    EXPECT_FALSE(doc.AddSubDocument(MT("<a/> text <b/>\r\n<c/>"), Child));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r>\r\n<a/> text <b/>\r\n<c/>\r\n</r>"));
    EXPECT_TRUE(RecordsHold(doc));
    EXPECT_EQ(doc.GetTagName(doc.GetChildPosition()), MT("a"));
    EXPECT_EQ(doc.GetResultText(), MT(""));
}

// The markup is judged before the document is touched. Errors in it are reported in the result
// text, while markup that merely lacks elements gives false with no items.
TEST(AddSubDocumentTest, ChangesNothingForMarkupWithoutElementsOrWithErrors)
{
    const struct
    {
        const Unit* markup;
        // Offsets count from the start of the markup, not of the document: in the row with the
        // lone end tag, that tag stands 4 characters in, after the empty element.
        const Unit* items;
    } cases[] = {
        {nullptr, MT("")},
        {MT(""), MT("")},
        {MT("hello"), MT("")},
        {MT("<!-- only a comment -->"), MT("")},
        {MT("<a><b></a>"), MT("<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>")},
        {MT("<a/></x>"), MT("<lone_end_tag tagname=\"x\" offset=\"4\"/>")},
        {MT("<a>"), MT("<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"3\"/>")},
        {MT("<a><1></a>"), MT("<first_tag_syntax offset=\"3\"/>")},
    };
    const Unit* const text = MT("<r>\r\n<a/>\r\n</r>");
    for (const auto& c : cases) {
        Doc doc(text);
        ChildA(doc);
        // A saved position must survive the refused call too, which the last check of the loop
        // confirms.
        doc.StorePosition(MT("a"));
        const Positions before = PositionsOf(doc);
        const ElementIndex next = doc.GetNextFreeIndex();
        EXPECT_FALSE(doc.AddSubDocument(c.markup, Child)) << testing::PrintToString(Text(c.markup ? c.markup : MT("")));
        EXPECT_EQ(doc.GetDocumentText(), text);
        EXPECT_EQ(doc.GetResultText(), c.items);
        EXPECT_EQ(PositionsOf(doc), before);
        EXPECT_EQ(doc.GetNextFreeIndex(), next);
        EXPECT_TRUE(RecordsHold(doc));
        EXPECT_TRUE(doc.RecallPosition(MT("a")));
    }
}

// The result text tells about the last parse of whole text or markup, so AddSubDocument empties it
// even when it is refused for want of a main element.
TEST(AddSubDocumentTest, EmptiesTheResultText)
{
    Doc doc(MT("<r></x></r>"));
    ASSERT_NE(doc.GetResultText(), MT(""));
    EXPECT_FALSE(doc.AddSubDocument(MT("<a/>"), Child)); // no main element
    EXPECT_EQ(doc.GetResultText(), MT(""));
    EXPECT_EQ(doc.GetDocumentText(), MT("<r></x></r>"));
    // Parses the same text again to bring the item back, so that the next call has something to
    // empty.
    doc.SetDocumentText(MT("<r></x></r>"));
    doc.FindElement(nullptr);
    EXPECT_TRUE(doc.AddSubDocument(MT("<a/>"), Child));
    EXPECT_EQ(doc.GetResultText(), MT(""));
    // The other edits leave it.
    doc.SetDocumentText(MT("<r></x></r>"));
    // A copy, to compare with after the edits below.
    const Text items = doc.GetResultText();
    doc.FindElement(nullptr);
    doc.AddElement(MT("a"), nullptr, Child);
    doc.SetAttribute(doc.GetMainPosition(), MT("b"), MT("1"));
    doc.RemoveChildElement();
    EXPECT_EQ(doc.GetResultText(), items);
}

// Result items are written as if by AddElement without line breaks and SetAttribute.
TEST(ResultItemTest, ReadsAsWrittenByEdits)
{
    const struct
    {
        const char* item;
        // Written as the first attribute, if given; the numbers follow it. Null means that the
        // item has no such attribute.
        const Unit* value;
        // Chooses the attribute names: without a flag they are "tagname" and "offset". UpdateItem
        // changes an item already in the text instead of adding one.
        uint32_t flags;
        // -1 leaves the attribute out, while 0 is a number and is written, as in the row with type
        // "start_tag". The same holds for the second number.
        int64_t number;
        int64_t number2;
        // The names expected for this row, in order. A null pointer ends them unless all three
        // places are used.
        const char* const attributes[3];
    } cases[] = {
        {"lone_end_tag", MT("b<&\"'"), 0, 9, -1, {"tagname", "offset", nullptr}},
        {"unended_start_tag", MT("x"), 0, 3, 17, {"tagname", "offset", "offset2"}},
        {"root_has_sibling", nullptr, 0, -1, -1, {nullptr}},
        {"read", MT("UTF-8"), ItemEncoding | ItemLength, 120, -1, {"encoding", "length", nullptr}},
        {"nulls_removed", nullptr, ItemCount, 4, -1, {"count", nullptr}},
        {"file_error", MT("no such file"), ItemMsg | ItemN, 2, -1, {"msg", "n", nullptr}},
        {"unterminated_tag_syntax", MT("start_tag"), ItemType, 0, -1, {"type", "offset", nullptr}},
        {"read", MT("GB2312"), ItemEncoding | UpdateItem, -1, -1, {"encoding", nullptr}},
        {"bom", nullptr, UpdateItem, 5, -1, {"offset", nullptr}},
    };
    Text items;
    // Grows by edits in step with "items", which grows by AddResultItem. Rows build on the ones
    // before them, so the updating row for "read" has to come after the one that adds it.
    Doc edited;
    for (const auto& c : cases) {
        const Text value = c.value ? Text(c.value) : Text();
        AddResultItem<MarkupTraits>(items, c.item, c.value, value.size(), c.flags, c.number, c.number2);
        const Text name = Ascii<Unit>(c.item);
        // A new document for each row, so the positions are at the start and FindElement searches
        // from the first item.
        Doc target(edited.GetDocumentText().c_str());
        if (c.flags & UpdateItem) {
            // No "bom" item was written, so the update must add nothing: "items" has to equal the
            // text as it stood before the row.
            if (!target.FindElement(name.c_str())) {
                EXPECT_EQ(items, target.GetDocumentText()) << c.item;
                continue;
            }
        } else {
            ASSERT_TRUE(target.AddElement(name.c_str(), nullptr, Plain));
        }
        Text values[3] = {value};
        // Puts the numbers after the value, or in its place if there is none. The row
        // "nulls_removed" has no value, so 4 goes to place 0 and is written as "count"; with a
        // value in place 0 the first number goes to place 1.
        AppendDecimal(values[c.value ? 1 : 0], c.number);
        AppendDecimal(values[c.value ? 2 : 1], c.number2);
        // The limit of 3 is needed because a row with three names has no null pointer at the end.
        // Places without a name, such as the -1 numbers, are not written.
        for (int a = 0; a < 3 && c.attributes[a]; ++a)
            ASSERT_TRUE(target.SetAttribute(target.GetMainPosition(), Ascii<Unit>(c.attributes[a]).c_str(), values[a].c_str()));
        EXPECT_EQ(items, target.GetDocumentText()) << c.item;
        // The edited text becomes the starting point of the next row.
        edited.SetDocumentText(target.GetDocumentText().c_str());
    }
    // The whole text spelled out, so that the comparison does not rest on the edits alone. The
    // update replaced the encoding of "read" in its place and kept its length of 120.
    EXPECT_EQ(items, MT("<lone_end_tag tagname=\"b&lt;&amp;&quot;&apos;\" offset=\"9\"/>"
                        "<unended_start_tag tagname=\"x\" offset=\"3\" offset2=\"17\"/>"
                        "<root_has_sibling/>"
                        "<read encoding=\"GB2312\" length=\"120\"/>"
                        "<nulls_removed count=\"4\"/>"
                        "<file_error msg=\"no such file\" n=\"2\"/>"
                        "<unterminated_tag_syntax type=\"start_tag\" offset=\"0\"/>"));
}

} // namespace
