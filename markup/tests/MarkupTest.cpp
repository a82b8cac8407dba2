// The document object through its interface: every slot reaches the document at the right position,
// getters hand out new strings (empty, never null), and arguments without meaning are refused.

#include "FileTestSupport.h"
#include "Markup.h"
#include "MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tests a document object only through its IMarkup slots. A test builds a document with
// NewDocument, moves its main and child positions, calls slots and then compares text, result text
// and element indices, often as one StateOf snapshot. Strings returned by getters go through Read,
// which takes ownership, deletes them and reports a null as a failure. Several tests run a table
// of lambdas and build a new document for each row, so rows cannot affect each other. NewDocument
// does not check whether the text parsed well, because some tests start from broken text.
Doc NewDocument(const wchar_t* text)
{
    Doc doc(NewMarkup());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do
    // not compile in a function that returns a Doc.
    EXPECT_TRUE(doc);
    // A null text leaves the document as NewMarkup made it. That is a different path from
    // SetDocumentText(nullptr), which empties a document that is already in use.
    if (doc && text)
        doc->SetDocumentText(text);
    return doc;
}

// Pairs a name for failure messages with a call. The lambdas return the raw string object, so a
// caller must pass the result on to Read or it leaks.
const std::vector<std::pair<const char*, std::function<IMarkupString*(IMarkup&)>>> Getters = {
    {"GetElementName", [](IMarkup& d) { return d.GetElementName(); }},
    {"GetChildElementName", [](IMarkup& d) { return d.GetChildElementName(); }},
    {"GetText", [](IMarkup& d) { return d.GetText(); }},
    {"GetChildText", [](IMarkup& d) { return d.GetChildText(); }},
    {"GetAttribute", [](IMarkup& d) { return d.GetAttribute(L"a"); }},
    {"GetChildAttribute", [](IMarkup& d) { return d.GetChildAttribute(L"a"); }},
    {"GetAttributeNameAt", [](IMarkup& d) { return d.GetAttributeNameAt(0); }},
    {"DescribeResult", [](IMarkup& d) { return d.DescribeResult(); }},
    {"GetMarkup", [](IMarkup& d) { return d.GetMarkup(); }},
    {"GetChildMarkup", [](IMarkup& d) { return d.GetChildMarkup(); }},
};

// An empty result text does not mean well formed: a document without text has nothing to report,
// yet it has no root element and so IsWellFormed is false.
TEST(MarkupTest, ANewDocumentIsEmptyParsedAndNotWellFormed)
{
    Doc doc(NewMarkup());
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->GetDocumentText(), L"");
    EXPECT_STREQ(doc->GetResultMarkup(), L"");
    EXPECT_FALSE(doc->IsWellFormed());
    EXPECT_FALSE(doc->FindElement(nullptr));
    // Index 0 stands for "no element". Record 0 is the document root, so elements have indices
    // from 1 up.
    EXPECT_EQ(doc->GetElementIndex(false), 0);
    // There is no main or child element here, so this also covers getters called without a
    // position: they still have to return a string object.
    for (const auto& getter : Getters)
        EXPECT_EQ(Read(getter.second(*doc.Get())), L"") << getter.first;

    // CreateEmpty gives the same, whatever the document it is asked of holds.
    ASSERT_TRUE(doc->SetDocumentText(L"<a x='1'>t</a>"));
    // Puts main on "a", so that the last check of this test can show that CreateEmpty left the
    // source document's position alone.
    ASSERT_TRUE(doc->FindElement(L"a"));
    Doc empty(doc->CreateEmpty());
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty->GetDocumentText(), L"");
    EXPECT_FALSE(empty->IsWellFormed());
    EXPECT_EQ(Read(empty->DescribeResult()), L"");
    EXPECT_EQ(Read(doc->GetElementName()), L"a");
}

TEST(MarkupTest, GettersReadTheMainAndTheChildElement)
{
    // Mixes the forms a getter has to decode: both quote styles, an entity in a value, an
    // attribute without a value, and text made of an entity followed by a CDATA section.
    Doc doc = NewDocument(L"<root a='1' b=\"&lt;\" flag>\r\n<item id='x'>one</item>\r\n"
                          L"<item>two &amp; <![CDATA[<three>]]></item>\r\n</root>");
    ASSERT_TRUE(doc->IsWellFormed());
    // No main element has been chosen yet, so the search first takes the top-level element as main
    // and then looks among its children.
    ASSERT_TRUE(doc->FindChildElement(L"item"));
    EXPECT_EQ(Read(doc->GetElementName()), L"root");
    EXPECT_EQ(Read(doc->GetChildElementName()), L"item");
    // Values are returned decoded: the markup holds &lt; and the getter gives the single
    // character.
    EXPECT_EQ(Read(doc->GetAttribute(L"b")), L"<");
    // An attribute written without a value reads as its own name. That tells it apart from a
    // missing one, which reads as an empty string.
    EXPECT_EQ(Read(doc->GetAttribute(L"flag")), L"flag");
    EXPECT_EQ(Read(doc->GetAttribute(L"missing")), L"") << "an empty string, not null";
    EXPECT_EQ(Read(doc->GetChildAttribute(L"id")), L"x");
    // "a" is an attribute of the main element only; the child getter must not fall back to it.
    EXPECT_EQ(Read(doc->GetChildAttribute(L"a")), L"");
    EXPECT_EQ(Read(doc->GetAttributeNameAt(0)), L"a");
    // The root has three attributes, so positions 0 to 2 are valid. 3 and -1 lie just outside and
    // give an empty string.
    EXPECT_EQ(Read(doc->GetAttributeNameAt(2)), L"flag");
    EXPECT_EQ(Read(doc->GetAttributeNameAt(3)), L"");
    EXPECT_EQ(Read(doc->GetAttributeNameAt(-1)), L"");
    EXPECT_EQ(Read(doc->GetText()), L"") << "the root holds elements";
    EXPECT_EQ(Read(doc->GetChildText()), L"one");
    // An element's markup is returned raw, entities undecoded, and includes the line end that
    // follows its end tag.
    EXPECT_EQ(Read(doc->GetChildMarkup()), L"<item id='x'>one</item>\r\n");

    ASSERT_TRUE(doc->FindChildElement(L"item"));
    // Text pieces are joined after decoding: "two &amp; " gives "two & ", and the CDATA section
    // adds "<three>" as it stands.
    EXPECT_EQ(Read(doc->GetChildText()), L"two & <three>");
    // A null path means "the next sibling", and the second item is the last one.
    EXPECT_FALSE(doc->FindChildElement(nullptr));
    EXPECT_EQ(Read(doc->GetChildText()), L"two & <three>") << "a failed search keeps the child";

    // With a child set, entering makes that child the main element and clears the child position,
    // so the child name is empty afterwards.
    ASSERT_TRUE(doc->EnterElement());
    EXPECT_EQ(Read(doc->GetElementName()), L"item");
    EXPECT_EQ(Read(doc->GetChildElementName()), L"");
    EXPECT_EQ(Read(doc->GetMarkup()), L"<item>two &amp; <![CDATA[<three>]]></item>\r\n");
    ASSERT_TRUE(doc->LeaveElement());
    EXPECT_EQ(Read(doc->GetElementName()), L"root");
    // The main element is now top-level, so there is no parent element to move up to.
    EXPECT_FALSE(doc->LeaveElement());
}

TEST(MarkupTest, RewindsReturnTheMainIndex)
{
    Doc doc = NewDocument(L"<r><a/><b/></r>");
    ASSERT_TRUE(doc->FindChildElement(L"b"));
    const int32_t r = doc->GetElementIndex(false);
    // RewindChild clears only the child position. Main stays on "r", which is why its index comes
    // back.
    EXPECT_EQ(doc->RewindChild(), r);
    EXPECT_EQ(doc->GetElementIndex(true), 0);
    // Without a child, entering makes the main element the parent and leaves main unset. The next
    // FindElement therefore searches the children of "r".
    ASSERT_TRUE(doc->EnterElement());
    ASSERT_TRUE(doc->FindElement(L"b"));
    // The result is the main index after the call, and main has just been cleared, hence 0.
    EXPECT_EQ(doc->RewindMain(), 0);
    EXPECT_EQ(Read(doc->GetElementName()), L"");
    ASSERT_TRUE(doc->FindElement(nullptr)) << "the parent is kept";
    EXPECT_EQ(Read(doc->GetElementName()), L"a");
    // RewindAll also resets the parent to the document root, so the next search finds "r" again
    // and not "a".
    EXPECT_EQ(doc->RewindAll(), 0);
    ASSERT_TRUE(doc->FindElement(nullptr));
    EXPECT_EQ(Read(doc->GetElementName()), L"r");
}

TEST(MarkupTest, TwoTopLevelElementsAreNotWellFormedYetBothAreFound)
{
    Doc doc = NewDocument(nullptr);
    // False reports that the text is not well formed, not that it was rejected: both elements are
    // recorded and can be found below.
    EXPECT_FALSE(doc->SetDocumentText(L"<a/>\r\n<b/>"));
    EXPECT_FALSE(doc->IsWellFormed());
    EXPECT_EQ(Read(doc->DescribeResult()), L"root element has sibling");
    EXPECT_TRUE(doc->FindElement(L"a"));
    EXPECT_TRUE(doc->FindElement(L"b"));
    // Searches run forward from the main element. "b" is the last top-level element, so nothing
    // follows it.
    EXPECT_FALSE(doc->FindElement(nullptr));

    // A null text empties the document; the result text goes with it.
    EXPECT_FALSE(doc->SetDocumentText(nullptr));
    EXPECT_EQ(StateOf(*doc.Get()), (State{L"", L"", 0, 0}));
    EXPECT_FALSE(doc->FindElement(nullptr));
}

// Slots 26 to 53 on one document, with main on "r" and child on "a".
TEST(MarkupTest, EditsActAroundTheMainOrTheChildElement)
{
    // Each element stands on its own line, so the expected texts also show which line ends an edit
    // adds or removes.
    const wchar_t* const start = L"<r>\r\n<a/>\r\n<b/>\r\n</r>\r\n";
    // Add slots write after the main or child element and Insert slots before it. With the child
    // on "a", AddChildElement puts "n" between "a" and "b", while InsertChildElement puts it in
    // front of "a". A new element becomes the position of its level; a new main element also
    // clears the child.
    const struct
    {
        const char* slot;
        // The integer rows include INT_MIN and INT_MAX, the ends of the range; INT_MIN has no
        // positive counterpart in an int. A null and an empty text both give the short form <n/>.
        std::function<bool(IMarkup&)> edit;
        // False does not always mean "nothing changed". Markup with two elements is written, and
        // main moves to the first of them, yet the result is false because the new part is not a
        // single element. In the other false rows the text and positions stay as they were.
        bool result;
        // A CDATA section cannot contain "]]>", so that text is split over two sections: the first
        // holds "]]", the second ">", and read together they give the original three characters.
        const wchar_t* text;
        const wchar_t* main; // names of main and child afterwards
        // Removing an element clears its position instead of moving to a neighbour: after
        // RemoveChildElement the child is empty, not "b".
        const wchar_t* child;
    } cases[] = {
        {"AddElementInt", [](IMarkup& d) { return d.AddElementInt(L"n", -5); }, true,
         L"<r>\r\n<a/>\r\n<b/>\r\n</r>\r\n<n>-5</n>\r\n", L"n", L""},
        {"AddElement", [](IMarkup& d) { return d.AddElement(L"n", L"x<y"); }, true,
         L"<r>\r\n<a/>\r\n<b/>\r\n</r>\r\n<n>x&lt;y</n>\r\n", L"n", L""},
        {"InsertElementInt", [](IMarkup& d) { return d.InsertElementInt(L"n", 0); }, true,
         L"<n>0</n>\r\n<r>\r\n<a/>\r\n<b/>\r\n</r>\r\n", L"n", L""},
        {"InsertElement", [](IMarkup& d) { return d.InsertElement(L"n", nullptr); }, true,
         L"<n/>\r\n<r>\r\n<a/>\r\n<b/>\r\n</r>\r\n", L"n", L""},
        {"AddChildElementInt", [](IMarkup& d) { return d.AddChildElementInt(L"n", INT_MIN); }, true,
         L"<r>\r\n<a/>\r\n<n>-2147483648</n>\r\n<b/>\r\n</r>\r\n", L"r", L"n"},
        {"AddChildElement", [](IMarkup& d) { return d.AddChildElement(L"n", L""); }, true,
         L"<r>\r\n<a/>\r\n<n/>\r\n<b/>\r\n</r>\r\n", L"r", L"n"},
        {"InsertChildElementInt", [](IMarkup& d) { return d.InsertChildElementInt(L"n", INT_MAX); }, true,
         L"<r>\r\n<n>2147483647</n>\r\n<a/>\r\n<b/>\r\n</r>\r\n", L"r", L"n"},
        {"InsertChildElement", [](IMarkup& d) { return d.InsertChildElement(L"n", L"t"); }, true,
         L"<r>\r\n<n>t</n>\r\n<a/>\r\n<b/>\r\n</r>\r\n", L"r", L"n"},
        {"SetAttributeInt", [](IMarkup& d) { return d.SetAttributeInt(L"x", 12); }, true,
         L"<r x=\"12\">\r\n<a/>\r\n<b/>\r\n</r>\r\n", L"r", L"a"},
        {"SetAttribute", [](IMarkup& d) { return d.SetAttribute(L"x", L"'\"&"); }, true,
         L"<r x=\"&apos;&quot;&amp;\">\r\n<a/>\r\n<b/>\r\n</r>\r\n", L"r", L"a"},
        {"SetChildAttributeInt", [](IMarkup& d) { return d.SetChildAttributeInt(L"x", -1); }, true,
         L"<r>\r\n<a x=\"-1\"/>\r\n<b/>\r\n</r>\r\n", L"r", L"a"},
        {"SetChildAttribute", [](IMarkup& d) { return d.SetChildAttribute(L"x", L""); }, true,
         L"<r>\r\n<a x=\"\"/>\r\n<b/>\r\n</r>\r\n", L"r", L"a"},
        {"AddMarkup", [](IMarkup& d) { return d.AddMarkup(L" <m/> "); }, true,
         L"<r>\r\n<a/>\r\n<b/>\r\n</r>\r\n<m/>\r\n", L"m", L""},
        {"AddMarkup of two elements", [](IMarkup& d) { return d.AddMarkup(L"<m/><k/>"); }, false,
         L"<r>\r\n<a/>\r\n<b/>\r\n</r>\r\n<m/><k/>\r\n", L"m", L""},
        {"InsertMarkup", [](IMarkup& d) { return d.InsertMarkup(L"<m>t</m>"); }, true,
         L"<m>t</m>\r\n<r>\r\n<a/>\r\n<b/>\r\n</r>\r\n", L"m", L""},
        {"AddChildMarkup", [](IMarkup& d) { return d.AddChildMarkup(L"<m/>"); }, true,
         L"<r>\r\n<a/>\r\n<m/>\r\n<b/>\r\n</r>\r\n", L"r", L"m"},
        {"InsertChildMarkup", [](IMarkup& d) { return d.InsertChildMarkup(L"<m/>"); }, true,
         L"<r>\r\n<m/>\r\n<a/>\r\n<b/>\r\n</r>\r\n", L"r", L"m"},
        {"AddChildMarkup without element", [](IMarkup& d) { return d.AddChildMarkup(L"text"); }, false, start,
         L"r", L"a"},
        {"RemoveElement", [](IMarkup& d) { return d.RemoveElement(); }, true, L"", L"", L""},
        {"RemoveChildElement", [](IMarkup& d) { return d.RemoveChildElement(); }, true,
         L"<r>\r\n<b/>\r\n</r>\r\n", L"r", L""},
        {"SetTextInt of an element with children", [](IMarkup& d) { return d.SetTextInt(1); }, false, start,
         L"r", L"a"},
        {"SetText of an element with children", [](IMarkup& d) { return d.SetText(L"t", 0); }, false, start,
         L"r", L"a"},
        {"SetChildTextInt", [](IMarkup& d) { return d.SetChildTextInt(42); }, true,
         L"<r>\r\n<a>42</a>\r\n<b/>\r\n</r>\r\n", L"r", L"a"},
        {"SetChildText", [](IMarkup& d) { return d.SetChildText(L"x<y", 0); }, true,
         L"<r>\r\n<a>x&lt;y</a>\r\n<b/>\r\n</r>\r\n", L"r", L"a"},
        {"SetChildText as CDATA", [](IMarkup& d) { return d.SetChildText(L"]]>", 1); }, true,
         L"<r>\r\n<a><![CDATA[]]]]><![CDATA[>]]></a>\r\n<b/>\r\n</r>\r\n", L"r", L"a"},
        {"AddElement with a bad name", [](IMarkup& d) { return d.AddElement(L"a b", L"t"); }, false, start, L"r",
         L"a"},
    };
    for (const auto& c : cases) {
        Doc doc = NewDocument(start);
        // Also sets main to "r", since nothing was found before. This is the common start of all
        // rows.
        ASSERT_TRUE(doc->FindChildElement(L"a"));
        EXPECT_EQ(c.edit(*doc.Get()), c.result) << c.slot;
        // The wstring on the right forces a comparison by content; two wchar_t pointers would be
        // compared by address.
        EXPECT_EQ(doc->GetDocumentText(), std::wstring(c.text)) << c.slot;
        EXPECT_EQ(Read(doc->GetElementName()), c.main) << c.slot;
        EXPECT_EQ(Read(doc->GetChildElementName()), c.child) << c.slot;
        // The records describe the new text as a new parse would.
        EXPECT_EQ(Structure(*doc.Get()), Structure(*NewDocument(doc->GetDocumentText()).Get())) << c.slot;
    }
}

TEST(MarkupTest, SetTextWritesTheMainElement)
{
    // The edit table above shows SetText being refused for an element with children; "a" holds
    // text only, so here it can succeed.
    Doc doc = NewDocument(L"<r><a>old</a></r>");
    ASSERT_TRUE(doc->FindChildElement(L"a"));
    // Turns the child "a" into the main element, which is the one SetText writes to.
    ASSERT_TRUE(doc->EnterElement());
    EXPECT_TRUE(doc->SetText(L"a&b", 0));
    EXPECT_STREQ(doc->GetDocumentText(), L"<r><a>a&amp;b</a></r>");
    // Replaces the earlier text as a whole, although its escaped form a&amp;b is longer than the
    // new one.
    EXPECT_TRUE(doc->SetTextInt(-7));
    EXPECT_STREQ(doc->GetDocumentText(), L"<r><a>-7</a></r>");
    EXPECT_EQ(Read(doc->GetText()), L"-7");
}

// Slots 46 to 49 are the same operations as 34 to 37.
TEST(MarkupTest, PutAttributeSlotsMatchTheSetAttributeSlots)
{
    using Slot = std::function<bool(IMarkup&, const wchar_t*, const wchar_t*, int32_t)>;
    // The shared signature carries both a text and a number. Each lambda passes on the one its
    // slot takes and ignores the other, so a single table of cases can drive all four pairs.
    const struct
    {
        const char* name;
        Slot set, put;
    } slots[] = {
        {"Attribute", [](IMarkup& d, const wchar_t* n, const wchar_t* v, int32_t) { return d.SetAttribute(n, v); },
         [](IMarkup& d, const wchar_t* n, const wchar_t* v, int32_t) { return d.PutAttribute(n, v); }},
        {"AttributeInt", [](IMarkup& d, const wchar_t* n, const wchar_t*, int32_t i) { return d.SetAttributeInt(n, i); },
         [](IMarkup& d, const wchar_t* n, const wchar_t*, int32_t i) { return d.PutAttributeInt(n, i); }},
        {"ChildAttribute",
         [](IMarkup& d, const wchar_t* n, const wchar_t* v, int32_t) { return d.SetChildAttribute(n, v); },
         [](IMarkup& d, const wchar_t* n, const wchar_t* v, int32_t) { return d.PutChildAttribute(n, v); }},
        {"ChildAttributeInt",
         [](IMarkup& d, const wchar_t* n, const wchar_t*, int32_t i) { return d.SetChildAttributeInt(n, i); },
         [](IMarkup& d, const wchar_t* n, const wchar_t*, int32_t i) { return d.PutChildAttributeInt(n, i); }},
    };
    // Covers a new attribute, an existing one ("x" on the main element, "y" on the child), a bad
    // name, a null name, a null value and a document without any position. The integer slots
    // ignore the value, so for them the null value row is an ordinary write.
    const struct
    {
        const wchar_t* position; // the child to find first; null: no position at all
        const wchar_t* name;
        const wchar_t* value;
        int32_t number;
    } cases[] = {
        {L"c", L"k", L"new", 3},    {L"c", L"x", L"<&>", -3}, {L"c", L"y", L"", 0},
        {L"c", L"1bad", L"v", 1},   {L"c", nullptr, L"v", 1}, {L"c", L"x", nullptr, 1},
        {nullptr, L"x", L"v", 1},
    };
    for (const auto& slot : slots) {
        for (const auto& c : cases) {
            // The two existing attributes use different quotes, so overwriting is compared for
            // both styles.
            const wchar_t* const text = L"<r x='1'>\r\n<c y=\"2\"/>\r\n</r>";
            Doc viaSet = NewDocument(text);
            Doc viaPut = NewDocument(text);
            // If skipped, main and child both stay unset and the slots run without a target
            // element.
            if (c.position) {
                ASSERT_TRUE(viaSet->FindChildElement(c.position));
                ASSERT_TRUE(viaPut->FindChildElement(c.position));
            }
            // Only agreement is checked here; the edit table above says what the Set slots should
            // write. Two separate documents keep the first call from influencing the second.
            EXPECT_EQ(slot.set(*viaSet.Get(), c.name, c.value, c.number), slot.put(*viaPut.Get(), c.name, c.value, c.number))
                << slot.name;
            EXPECT_EQ(StateOf(*viaSet.Get()), StateOf(*viaPut.Get())) << slot.name;
        }
    }
}

TEST(MarkupTest, CloneKeepsThePositionAndIsIndependent)
{
    Doc doc = NewDocument(L"<r>\r\n<a/>\r\n<b/>\r\n</r>");
    ASSERT_TRUE(doc->FindChildElement(L"b"));
    // Stored while the child is on "b", then the child is rewound, so the clone's current position
    // and its saved position differ and can be checked apart.
    ASSERT_TRUE(doc->StorePosition(L"at b"));
    // Returns the main index, which is above 0 because "r" is still the main element.
    ASSERT_TRUE(doc->RewindChild() > 0);
    Doc clone(doc->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(StateOf(*clone.Get()), StateOf(*doc.Get()));
    EXPECT_EQ(Read(clone->GetElementName()), L"r");
    EXPECT_TRUE(clone->RecallPosition(L"at b")) << "saved positions are copied";
    EXPECT_EQ(Read(clone->GetChildElementName()), L"b");
    EXPECT_EQ(clone->IsWellFormed(), doc->IsWellFormed());

    // Taken before the clone is edited; comparing it afterwards shows that the two share no text,
    // records or positions.
    const State original = StateOf(*doc.Get());
    // The recall above put the clone's child on "b", so "c" is written after it.
    ASSERT_TRUE(clone->AddChildElement(L"c", L"t"));
    ASSERT_TRUE(clone->SetAttribute(L"k", L"v"));
    EXPECT_EQ(StateOf(*doc.Get()), original);
    EXPECT_STREQ(clone->GetDocumentText(), L"<r k=\"v\">\r\n<a/>\r\n<b/>\r\n<c>t</c>\r\n</r>");

    // The clone outlives its source.
    doc.Assign(nullptr);
    // The edits left the clone's child on "c", and the new attribute on "r" moved the text of "b"
    // further along. The saved position must still lead to the right markup, and without help from
    // the released source.
    EXPECT_TRUE(clone->RecallPosition(L"at b"));
    EXPECT_EQ(Read(clone->GetChildMarkup()), L"<b/>\r\n");
}

TEST(MarkupTest, MakeStringCopiesTheTextAndLeavesTheDocument)
{
    Doc doc = NewDocument(L"<a/>");
    const State before = StateOf(*doc.Get());
    const wchar_t text[] = L"some text";
    Str made(doc->MakeString(text));
    ASSERT_TRUE(made);
    // Compares addresses: the string must hold its own copy, not point into the caller's buffer.
    EXPECT_NE(made->GetString(), text);
    // Release gives up ownership because Read deletes the object; otherwise it would be deleted
    // twice.
    EXPECT_EQ(Read(made.Release()), text);
    EXPECT_EQ(Read(doc->MakeString(L"")), L"");
    EXPECT_EQ(Read(doc->MakeString(nullptr)), L"");
    EXPECT_EQ(StateOf(*doc.Get()), before);
}

// A null text where nothing is meant by one: refused (false, or an empty string), nothing changed.
TEST(MarkupTest, NullArgumentsWithoutMeaningAreRefused)
{
    // Slots where null has a meaning are left out: a null path finds the next sibling, a null
    // element text makes an empty element, and a null document text empties the document.
    // InsertChildElement is listed because of its null name, not its null text.
    const struct
    {
        const char* slot;
        // The lambdas turn the two kinds of refusal, false and an empty string, into one true.
        std::function<bool(IMarkup&)> call; // true when the slot refused as it should
    } cases[] = {
        {"LoadFromFile", [](IMarkup& d) { return !d.LoadFromFile(nullptr); }},
        {"SaveToFile", [](IMarkup& d) { return !d.SaveToFile(nullptr); }},
        {"GetAttribute", [](IMarkup& d) { return Read(d.GetAttribute(nullptr)).empty(); }},
        {"GetChildAttribute", [](IMarkup& d) { return Read(d.GetChildAttribute(nullptr)).empty(); }},
        {"StorePosition", [](IMarkup& d) { return !d.StorePosition(nullptr); }},
        {"RecallPosition", [](IMarkup& d) { return !d.RecallPosition(nullptr); }},
        {"AddElementInt", [](IMarkup& d) { return !d.AddElementInt(nullptr, 1); }},
        {"AddElement", [](IMarkup& d) { return !d.AddElement(nullptr, L"t"); }},
        {"InsertChildElement", [](IMarkup& d) { return !d.InsertChildElement(nullptr, nullptr); }},
        {"SetAttributeInt", [](IMarkup& d) { return !d.SetAttributeInt(nullptr, 1); }},
        {"SetAttribute name", [](IMarkup& d) { return !d.SetAttribute(nullptr, L"v"); }},
        {"SetAttribute value", [](IMarkup& d) { return !d.SetAttribute(L"x", nullptr); }},
        {"SetChildAttribute value", [](IMarkup& d) { return !d.SetChildAttribute(L"x", nullptr); }},
        {"PutAttribute value", [](IMarkup& d) { return !d.PutAttribute(L"x", nullptr); }},
        {"PutChildAttribute value", [](IMarkup& d) { return !d.PutChildAttribute(L"x", nullptr); }},
        {"AddMarkup", [](IMarkup& d) { return !d.AddMarkup(nullptr); }},
        {"InsertMarkup", [](IMarkup& d) { return !d.InsertMarkup(nullptr); }},
        {"AddChildMarkup", [](IMarkup& d) { return !d.AddChildMarkup(nullptr); }},
        {"InsertChildMarkup", [](IMarkup& d) { return !d.InsertChildMarkup(nullptr); }},
        {"SetText", [](IMarkup& d) { return !d.SetText(nullptr, 0); }},
        {"SetChildText", [](IMarkup& d) { return !d.SetChildText(nullptr, 1); }},
    };
    for (const auto& c : cases) {
        // The result text of a broken parse, which the markup slots would otherwise empty.
        Doc doc = NewDocument(L"<r>\r\n<a>t</a>\r\n</r>\r\n<z>");
        // Gives the child slots a valid target, so that their refusal comes from the null argument
        // and not from a missing position.
        ASSERT_TRUE(doc->FindChildElement(L"a"));
        const State before = StateOf(*doc.Get());
        // Guards the setup: with an empty result text, the comparison below could not reveal a
        // slot that cleared it before refusing.
        ASSERT_NE(before.result, L"");
        EXPECT_TRUE(c.call(*doc.Get())) << c.slot;
        EXPECT_EQ(StateOf(*doc.Get()), before) << c.slot;
    }
}

TEST(MarkupTest, GoToElementIndexMovesOnlyToLiveElements)
{
    Doc doc = NewDocument(L"<r>\r\n<a><x/></a>\r\n<b/>\r\n</r>");
    ASSERT_TRUE(doc->FindChildElement(L"a"));
    const int32_t r = doc->GetElementIndex(false);
    const int32_t a = doc->GetElementIndex(true);
    ASSERT_TRUE(doc->FindChildElement(L"b"));
    const int32_t b = doc->GetElementIndex(true);
    ASSERT_TRUE(doc->EnterElement()); // main b
    // Adds a sibling after "b" and makes it main, so its index can be read, and then removes it.
    // That yields an index which was once valid but whose element is gone.
    ASSERT_TRUE(doc->AddElement(L"gone", nullptr));
    const int32_t gone = doc->GetElementIndex(false);
    // The index after the last one handed out, so it belongs to no element yet.
    const int32_t nextFree = gone + 1;
    ASSERT_TRUE(doc->RemoveElement());
    ASSERT_TRUE(doc->GoToElementIndex(a, false) == a);

    // Refused: positions unchanged, the current main index returned.
    for (const int32_t refused : {-1, INT_MIN, gone, nextFree, nextFree + 100, INT_MAX}) {
        const State before = StateOf(*doc.Get());
        // Through the interface a refusal returns the current main index, so the result alone does
        // not tell failure from success; a caller has to compare it with the index it asked for.
        EXPECT_EQ(doc->GoToElementIndex(refused, false), a) << refused;
        EXPECT_EQ(doc->GoToElementIndex(refused, true), a) << refused;
        EXPECT_EQ(StateOf(*doc.Get()), before) << refused;
    }

    // Going to an element as the child makes its parent the main element, and the result is the
    // main index, so "r" comes back and not "b".
    EXPECT_EQ(doc->GoToElementIndex(b, true), r);
    EXPECT_EQ(Read(doc->GetChildElementName()), L"b");
    EXPECT_TRUE(doc->LeaveElement() == false) << "main r is top-level";
    EXPECT_EQ(doc->GoToElementIndex(b, false), b);
    // Going to an element as main clears the child position.
    EXPECT_EQ(doc->GetElementIndex(true), 0);
    ASSERT_TRUE(doc->LeaveElement());
    EXPECT_EQ(Read(doc->GetElementName()), L"r");
    EXPECT_EQ(doc->GoToElementIndex(0, false), 0) << "record 0 is the document root";
}

TEST(MarkupTest, FindChildElementStaysInsideAParentWithoutElements)
{
    // "t" sits inside the sibling "s", so a search that strayed out of "e" would find it.
    Doc doc = NewDocument(L"<r>\r\n<e>text</e>\r\n<s><t/></s>\r\n</r>");
    ASSERT_TRUE(doc->FindChildElement(L"e"));
    ASSERT_TRUE(doc->EnterElement()); // main e
    // "e" has no child set, so it becomes the parent itself, with main and child unset.
    ASSERT_TRUE(doc->EnterElement()); // inside e, which holds text only
    const State before = StateOf(*doc.Get());
    EXPECT_FALSE(doc->FindChildElement(nullptr));
    EXPECT_FALSE(doc->FindChildElement(L"t"));
    EXPECT_EQ(StateOf(*doc.Get()), before);
    // State does not include the parent position. Leaving and landing on "e" shows that the failed
    // searches kept it.
    ASSERT_TRUE(doc->LeaveElement());
    EXPECT_EQ(Read(doc->GetElementName()), L"e");
}

TEST(MarkupTest, FilesAreSavedAndLoadedThroughTheSlots)
{
    TempFolder folder;
    const std::wstring path = folder / L"doc.xml";
    // The non-ASCII character shows whether the encoding survives saving and loading.
    Doc doc = NewDocument(L"<r>\r\n<a k=\"\u00E9\"/>\r\n</r>\r\n");
    ASSERT_TRUE(doc->FindChildElement(L"a"));
    ASSERT_TRUE(doc->SaveToFile(path.c_str()));
    EXPECT_EQ(Read(doc->GetChildElementName()), L"a") << "saving keeps the positions";
    // Saving fills the result text even when it succeeds, so a non-empty description is not a sign
    // of failure.
    EXPECT_NE(Read(doc->DescribeResult()), L"");

    Doc loaded(doc->CreateEmpty());
    ASSERT_TRUE(loaded->LoadFromFile(path.c_str()));
    EXPECT_STREQ(loaded->GetDocumentText(), doc->GetDocumentText());
    EXPECT_EQ(loaded->GetElementIndex(false), 0) << "a load parses anew";
    ASSERT_TRUE(loaded->FindChildElement(L"a"));
    EXPECT_EQ(Read(loaded->GetChildAttribute(L"k")), L"\u00E9");

    // A failed load leaves an empty document and the file layer's items.
    EXPECT_FALSE(loaded->LoadFromFile((folder / L"missing.xml").c_str()));
    // The object held a loaded document just before, so this shows that a failed load discards the
    // old content instead of keeping it.
    EXPECT_STREQ(loaded->GetDocumentText(), L"");
    EXPECT_NE(Read(loaded->DescribeResult()), L"");
    EXPECT_FALSE(loaded->FindElement(nullptr));
    EXPECT_EQ(loaded->GetElementIndex(false), 0);
}

// The byte-order mark of the loaded file survives a new text set afterwards.
TEST(MarkupTest, SetDocumentTextKeepsTheMarkOfTheLoadedFile)
{
    TempFolder folder;
    Doc doc = NewDocument(nullptr);
    ASSERT_TRUE(doc->LoadFromFile(FixturePath("utf16le-bom.xml").c_str()));
    // Replaces the text but not what the document remembers about the encoding of the loaded file.
    ASSERT_TRUE(doc->SetDocumentText(L"<new/>"));
    ASSERT_TRUE(doc->SaveToFile((folder / L"saved.xml").c_str()));
    // The explicit length is needed because the literal contains zero bytes and would otherwise
    // end at the first one. 14 is the two-byte mark plus six characters of two bytes each.
    EXPECT_EQ(ReadBytes(folder / L"saved.xml"), std::string("\xFF\xFE<\0n\0e\0w\0/\0>\0", 14));
}

} // namespace
