// Names, attributes, content and markup read out of the text.

#include "TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A document whose root element is the main position.
struct MainElement
{
    // The text is parsed in the initialiser, so the records exist when FindElement, given no name
    // to look for, moves to the first top-level element. Its result is dropped; a test that
    // depends on a main element has to check Main() itself.
    explicit MainElement(const Unit* text) : doc(text) { doc.FindElement(nullptr); }
    ElementIndex Main() const { return doc.GetMainPosition(); }
    MarkupDocument doc;
};

TEST(TagNameTest, ReadsTheNameUpToASeparator)
{
    const struct
    {
        const Unit* text;
        const Unit* name;
    } cases[] = {
        {MT("<a/>"), MT("a")},
        {MT("<abc x='1'></abc>"), MT("abc")},
        {MT("<ns:item-1.x\t/>"), MT("ns:item-1.x")},
        {MT("<a\r\nb='1'/>"), MT("a")},
        {MT("<a;b/>"), MT("a")},
        {MT("<a!b/>"), MT("a")},
        {MT("<a?b/>"), MT("a")},
        {MT("<\u00e9l\u00e8ve/>"), MT("\u00e9l\u00e8ve")},
    };
    for (const auto& c : cases) {
        MainElement m(c.text);
        EXPECT_EQ(m.doc.GetTagName(m.Main()), c.name) << testing::PrintToString(Text(c.text));
    }
    MarkupDocument doc(MT("<a/>"));
    // Index 0 is not an element, and 9 lies beyond the single element of this text, which has
    // index 1. Both read as an empty name.
    EXPECT_EQ(doc.GetTagName(0), MT(""));
    EXPECT_EQ(doc.GetTagName(9), MT(""));
}

TEST(AttributeTest, ReadsEveryFormOfValue)
{
    // All forms stand in one start tag, so each lookup must also step over the others correctly.
    // In ent, "&amp;lt;" is decoded just once: it gives "&lt;" and is not turned into "<" by a
    // second pass.
    MainElement m(MT("<e dq=\"double\" sq='single' uq=unquoted bare ent=\"&lt;&#65;&#x42;&amp;lt;\" "
                     "sp = \"spaced\" empty=\"\" q=\"it's\" sq2='say \"hi\"' gt=\"a>b\" last/>"));
    const struct
    {
        const Unit* name;
        const Unit* value;
    } cases[] = {
        {MT("dq"), MT("double")},
        {MT("sq"), MT("single")},
        {MT("uq"), MT("unquoted")},
        // An attribute without value reads as its name.
        {MT("bare"), MT("bare")},
        {MT("ent"), MT("<AB&lt;")},
        {MT("sp"), MT("spaced")},
        {MT("empty"), MT("")},
        {MT("q"), MT("it's")},
        {MT("sq2"), MT("say \"hi\"")},
        {MT("gt"), MT("a>b")},
        {MT("last"), MT("last")},
        {MT("missing"), MT("")},
        {MT("d"), MT("")},
        {MT("e"), MT("")},
        {MT("DQ"), MT("")},
    };
    // A name must match as a whole and in case: "d" is only the start of dq, "DQ" differs in case,
    // and "e" is the tag name. An empty result does not tell a missing attribute from one with an
    // empty value.
    for (const auto& c : cases)
        EXPECT_EQ(m.doc.GetAttribute(m.Main(), c.name), c.value) << testing::PrintToString(Text(c.name));
}

TEST(AttributeTest, NeedsAnElementAndAName)
{
    MainElement m(MT("<e a='1'><c a='2'/></e>"));
    EXPECT_EQ(m.doc.GetAttribute(m.Main(), nullptr), MT(""));
    EXPECT_EQ(m.doc.GetAttribute(0, MT("a")), MT(""));
    // The attribute is read by index, so the child's a='2' is found although the main element has
    // an attribute of the same name.
    ASSERT_TRUE(m.doc.FindChildElement(nullptr));
    EXPECT_EQ(m.doc.GetAttribute(m.doc.GetChildPosition(), MT("a")), MT("2"));
    m.doc.RewindAll();
    // Without a main element there is nothing to read, not even of a valid index.
    EXPECT_EQ(m.doc.GetAttribute(1, MT("a")), MT(""));
}

// In the last two rows the value of b begins after the space that follows "=", so c='1' is taken
// whole as an unquoted value and is no attribute of its own.
TEST(AttributeTest, StaysInsideTheStartTag)
{
    const struct
    {
        const Unit* text;
        const Unit* name;
        const Unit* value;
    } cases[] = {
        {MT("<e>b=\"1\"</e>"), MT("b"), MT("")},
        // An apostrophe where no value is expected does not hide the ">".
        {MT("<e 'x>' b=\"1\"</e>"), MT("b"), MT("")},
        // A value never begins at the closing ">" or "/>".
        {MT("<e b=>c=\"1\"</e>"), MT("b"), MT("")},
        {MT("<e b=>c=\"1\"</e>"), MT("c"), MT("")},
        {MT("<e b=/></e>"), MT("b"), MT("")},
        {MT("<e b= c='1'></e>"), MT("c"), MT("")},
        {MT("<e b= c='1'></e>"), MT("b"), MT("c='1'")},
    };
    for (const auto& c : cases) {
        MainElement m(c.text);
        // Index 0 reads as an empty value, so without this check the rows that expect an empty
        // value would pass even if no element had been found.
        ASSERT_NE(m.Main(), 0u) << testing::PrintToString(Text(c.text));
        EXPECT_EQ(m.doc.GetAttribute(m.Main(), c.name), c.value) << testing::PrintToString(Text(c.text));
    }
    MainElement m(MT("<e b=>x</e>"));
    // An attribute whose value is missing still counts in the numbering; the ">" then ends the
    // list, so there is no number 1.
    EXPECT_EQ(m.doc.GetAttributeNameAt(0), MT("b"));
    EXPECT_EQ(m.doc.GetAttributeNameAt(1), MT(""));
}

// Numbering starts at 0 and covers the attributes of the main element. The names are not decoded,
// so "&amp;" comes back as five characters, and a number below 0 or past the last attribute gives
// an empty name.
TEST(AttributeTest, NamesByNumberAsWritten)
{
    MainElement m(MT("<e first='1' x:second=2 third &amp;=\"4\"/>"));
    const Unit* names[] = {MT("first"), MT("x:second"), MT("third"), MT("&amp;"), MT("")};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m.doc.GetAttributeNameAt(i), names[i]) << i;
    EXPECT_EQ(m.doc.GetAttributeNameAt(-1), MT(""));
    // With no main position there is no start tag to count in, so even number 0 is empty.
    m.doc.RewindMain();
    EXPECT_EQ(m.doc.GetAttributeNameAt(0), MT(""));
}

// Text, CDATA sections and decoded entities are joined, while comments and processing instructions
// are left out. An element with a child element has no data at all: the last row gives an empty
// text, not "ab".
TEST(ElementDataTest, ReadsTheTextContent)
{
    const struct
    {
        const Unit* text;
        const Unit* data;
    } cases[] = {
        {MT("<e>plain</e>"), MT("plain")},
        {MT("<e> spaced \r\n</e>"), MT(" spaced \r\n")},
        {MT("<e>a &lt; b &amp;&amp; c &gt; d &#x263A;</e>"), MT("a < b && c > d \u263a")},
        {MT("<e>x<![CDATA[<&>]]>y</e>"), MT("x<&>y")},
        {MT("<e><![CDATA[a]]><![CDATA[b]]></e>"), MT("ab")},
        {MT("<e>a<!-- c -->b<?pi?>c</e>"), MT("abc")},
        // Whitespace that stands alone between two such constructs is dropped.
        {MT("<e><!-- c --> <![CDATA[x]]> </e>"), MT("x")},
        {MT("<e>a &lt;<!-- c --> b</e>"), MT("a < b")},
        {MT("<e>a>b</e>"), MT("a>b")},
        {MT("<e></e>"), MT("")},
        {MT("<e/>"), MT("")},
        {MT("<e>a<c/>b</e>"), MT("")},
    };
    for (const auto& c : cases) {
        MainElement m(c.text);
        EXPECT_EQ(m.doc.GetElementData(m.Main()), c.data) << testing::PrintToString(Text(c.text));
    }
}

TEST(ElementDataTest, UnendedElementsAndTheRootHaveNone)
{
    MarkupDocument doc(MT("<r><u>text</r>"));
    // Index 1 is r and index 2 is u, which is still open when the end tag of r arrives. The check
    // makes sure that the empty data below belongs to an unended element.
    ASSERT_TRUE(doc.GetElement(2).flags & ElementEntry::Unended);
    EXPECT_EQ(doc.GetElementData(2), MT(""));
    EXPECT_EQ(doc.GetElementData(0), MT(""));
}

TEST(SubDocumentTest, TakesTheWhitespaceBeforeTheNextTag)
{
    //                     0          1
    const Unit* text = MT("<r>\r\n  <a x='1'>t</a>\r\n  <b/> tail\r\n<c/>\r\n</r>\r\n");
    // Elements are numbered in the order of their start tags: r is 1, a is 2, b is 3 and c is 4.
    MarkupDocument doc(text);
    const struct
    {
        ElementIndex index;
        const Unit* markup;
    } cases[] = {
        {1, MT("<r>\r\n  <a x='1'>t</a>\r\n  <b/> tail\r\n<c/>\r\n</r>\r\n")},
        {2, MT("<a x='1'>t</a>\r\n  ")},
        // Whitespace followed by text stays behind.
        {3, MT("<b/>")},
        // The last child takes the line break before its parent's end tag.
        {4, MT("<c/>\r\n")},
        {0, MT("")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doc.GetSubDocument(c.index), c.markup) << c.index;
    // The markup of an unended element is its start tag and the whitespace after it; it stops
    // before the next tag.
    MarkupDocument unended(MT("<r><u x='1'> <v/></r>"));
    EXPECT_EQ(unended.GetSubDocument(2), MT("<u x='1'> "));
}

} // namespace
