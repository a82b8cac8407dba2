// Scanning nodes, building records, and the result items of a parse.

#include "TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Scanner = NodeScanner<MarkupTraits>;
using Node = NodeInfo<MarkupTraits>;

struct ScannedNode
{
    int kind;
    size_t length;
    bool operator==(const ScannedNode& other) const { return kind == other.kind && length == other.length; }
};

std::ostream& operator<<(std::ostream& os, const ScannedNode& node)
{
    return os << "{" << node.kind << ", " << node.length << "}";
}

// Every node of the text, and the syntax items the scan wrote.
std::vector<ScannedNode> ScanAll(const Text& text, Text* items = nullptr)
{
    Scanner scanner(text.data(), text.size(), 0);
    Node node;
    std::vector<ScannedNode> nodes;
    size_t offset = 0;
    while (scanner.NextNode(node) != NodeKind::EndOfText) {
        EXPECT_EQ(node.start, offset);
        offset += node.length;
        nodes.push_back({node.kind, node.length});
    }
    EXPECT_EQ(offset, text.size());
    if (items)
        *items = node.items;
    return nodes;
}

struct NodeCase
{
    const Unit* text;
    std::vector<ScannedNode> nodes;
};

// A node that runs over the whole text.
constexpr size_t All = static_cast<size_t>(-1);

TEST(NodeScannerTest, RecognisesEveryNodeKind)
{
    const NodeCase cases[] = {
        {MT("<a>"), {{NodeKind::StartTag, 3}}},
        {MT("<a b=\"1\" c='2'>"), {{NodeKind::StartTag, 15}}},
        {MT("</a>"), {{NodeKind::EndTag, 4}}},
        {MT("</a >"), {{NodeKind::EndTag, 5}}},
        {MT("hello"), {{NodeKind::Text, 5}}},
        {MT(" \t\r\n"), {{NodeKind::Whitespace, 4}}},
        {MT(" \n<a/>"), {{NodeKind::Whitespace, 2}, {NodeKind::StartTag, 4}}},
        // A whitespace run followed by text belongs to the text node.
        {MT("  x <b/>"), {{NodeKind::Text, 4}, {NodeKind::StartTag, 4}}},
        {MT("<![CDATA[a<b>]]>"), {{NodeKind::CDataSection, 16}}},
        {MT("<?xml version=\"1.0\"?>"), {{NodeKind::ProcessingInstruction, 21}}},
        {MT("<?a?>"), {{NodeKind::ProcessingInstruction, 5}}},
        // The "?" of "<?" does not close it.
        {MT("<?>?>"), {{NodeKind::ProcessingInstruction, 5}}},
        {MT("<!-- a > b -->"), {{NodeKind::Comment, 14}}},
        {MT("<!---->"), {{NodeKind::Comment, 7}}},
        // The dashes of "<!--" do not close it.
        {MT("<!-->-->"), {{NodeKind::Comment, 8}}},
        {MT("<!DOCTYPE a>"), {{NodeKind::DocumentType, 12}}},
        {MT("<!DOCTYPE a [<!ELEMENT a (#PCDATA)>\n<!ATTLIST a b CDATA \"x>\">]>"), {{NodeKind::DocumentType, All}}},
        {MT("<!DOCTYPE a SYSTEM \"x>y\">"), {{NodeKind::DocumentType, All}}},
        // Real internal subsets have apostrophes in their comments.
        {MT("<!DOCTYPE a [<!-- don't -->]><a/>"), {{NodeKind::DocumentType, 29}, {NodeKind::StartTag, 4}}},
        {MT("<!DOCTYPE a [<?pi x?>]>"), {{NodeKind::DocumentType, All}}},
        // Only the first character after the opening sequence is tested.
        {MT("<![Cxyz]]>"), {{NodeKind::CDataSection, 10}}},
        {MT("<!Dx>"), {{NodeKind::DocumentType, 5}}},
        {MT("<1>"), {{NodeKind::BadTag, 3}}},
        {MT("<>"), {{NodeKind::BadTag, 2}}},
        {MT("<<a>"), {{NodeKind::BadTag, 1}, {NodeKind::StartTag, 3}}},
        {MT("<1 x='>'>"), {{NodeKind::BadTag, 9}}},
        // A start tag goes on to its ">" even past another "<".
        {MT("<a <b>"), {{NodeKind::StartTag, 6}}},
        // Text ends after a ">".
        {MT("a>b"), {{NodeKind::Text, 2}, {NodeKind::Text, 1}}},
        {MT("<a>x</a>"), {{NodeKind::StartTag, 3}, {NodeKind::Text, 1}, {NodeKind::EndTag, 4}}},
        {MT("text<"), {{NodeKind::Text, 4}, {NodeKind::BadTag, 1}}},
    };
    for (const NodeCase& c : cases) {
        const Text text(c.text);
        std::vector<ScannedNode> expected = c.nodes;
        for (ScannedNode& node : expected)
            node.length = node.length == All ? text.size() : node.length;
        EXPECT_EQ(ScanAll(text), expected) << testing::PrintToString(text);
    }
}

TEST(NodeScannerTest, QuotedValuesHideTheClosingBracket)
{
    const struct
    {
        const Unit* text;
        size_t length;
    } cases[] = {
        {MT("<a b=\">\">x"), 9},
        {MT("<a b='>'>x"), 9},
        {MT("<a b = \"x>y\" c='>'>x"), 19},
        // Quotes count only where a value is expected.
        {MT("<a b'>x'>"), 6},
        {MT("<a b=x'>'>"), 8},
    };
    for (const auto& c : cases) {
        const std::vector<ScannedNode> nodes = ScanAll(c.text);
        ASSERT_FALSE(nodes.empty());
        EXPECT_EQ(nodes[0], (ScannedNode{NodeKind::StartTag, c.length})) << testing::PrintToString(Text(c.text));
    }
}

TEST(NodeScannerTest, MarksEmptyElements)
{
    const struct
    {
        const Unit* text;
        bool empty;
    } cases[] = {
        {MT("<a/>"), true},
        {MT("<a />"), true},
        {MT("<a\n/>"), true},
        {MT("<a b=\"x\"/>"), true},
        {MT("<a b='x'/>"), true},
        {MT("<a>"), false},
        // An unquoted value or a bare name touching the "/" keeps it.
        {MT("<a b=x/>"), false},
        {MT("<a b/>"), false},
    };
    for (const auto& c : cases) {
        const Text text(c.text);
        Scanner scanner(text.data(), text.size(), 0);
        Node node;
        ASSERT_EQ(scanner.NextNode(node), NodeKind::StartTag);
        EXPECT_EQ((node.flags & Node::EmptyElement) != 0, c.empty) << testing::PrintToString(text);
        EXPECT_EQ(scanner.Token(), MT("a"));
    }
}

TEST(NodeScannerTest, LeavesTheTagNameAsToken)
{
    const struct
    {
        const Unit* text;
        const Unit* token;
    } cases[] = {
        {MT("<abc x='1'>"), MT("abc")}, {MT("</abc>"), MT("abc")},  {MT("</abc\n>"), MT("abc")},
        {MT("<abc/>"), MT("abc")},      {MT("<?xml v?>"), MT("xml")}, {MT("<a:b-c.d>"), MT("a:b-c.d")},
        {MT("</>"), MT("")},            {MT("<abc"), MT("abc")},
    };
    for (const auto& c : cases) {
        const Text text(c.text);
        Scanner scanner(text.data(), text.size(), 0);
        Node node;
        scanner.NextNode(node);
        EXPECT_EQ(scanner.Token(), c.token) << testing::PrintToString(text);
    }
}

TEST(NodeScannerTest, RecordsSyntaxItemsAtTheNodeStart)
{
    const struct
    {
        const Unit* text;
        int kind;
        const Unit* items;
    } cases[] = {
        {MT("x<1>"), NodeKind::BadTag, MT("<first_tag_syntax offset=\"1\"/>")},
        {MT("x<!x>"), NodeKind::BadTag, MT("<exclamation_tag_syntax offset=\"1\"/>")},
        {MT("x<!-x>"), NodeKind::BadTag, MT("<comment_tag_syntax offset=\"1\"/>")},
        {MT("x<![x>"), NodeKind::BadTag, MT("<cdata_section_syntax offset=\"1\"/>")},
        // A bad declaration leaves the document type whole.
        {MT("x<!DOCTYPE a [<!X>]>"), NodeKind::DocumentType, MT("<doctype_tag_syntax offset=\"1\"/>")},
        {MT("x<!DOCTYPE a [<![INCLUDE[ ]]>]>"), NodeKind::DocumentType, MT("<doctype_tag_syntax offset=\"1\"/>")},
        {MT("x<!DOCTYPE a [<!ELEMENT a ANY>]>"), NodeKind::DocumentType, MT("")},
    };
    for (const auto& c : cases) {
        Text items;
        const std::vector<ScannedNode> nodes = ScanAll(c.text, &items);
        ASSERT_EQ(nodes.size(), 2u);
        EXPECT_EQ(nodes[1].kind, c.kind) << testing::PrintToString(Text(c.text));
        EXPECT_EQ(items, c.items);
    }
}

TEST(NodeScannerTest, ReportsUnterminatedNodesAsBadTags)
{
    const struct
    {
        const Unit* text;
        const Unit* type;
    } cases[] = {
        {MT("x<a b='1'"), MT("start_tag")},
        {MT("x<a b='>"), MT("start_tag")},
        {MT("x</a"), MT("end_tag")},
        {MT("x<![CDATA[a]]"), MT("cdata_section")},
        {MT("x<?pi ?"), MT("processing_instruction")},
        {MT("x<!-- a --"), MT("comment")},
        {MT("x<!DOCTYPE a ["), MT("document_type")},
        {MT("x<!DOCTYPE a [<!-- a"), MT("document_type")},
        {MT("x<!DOCTYPE a [<!ELEMENT a"), MT("document_type")},
        {MT("x<"), MT("tag")},
        {MT("x<!"), MT("tag")},
        {MT("x<!-"), MT("tag")},
    };
    for (const auto& c : cases) {
        const Text text(c.text);
        Text items;
        const std::vector<ScannedNode> nodes = ScanAll(text, &items);
        ASSERT_EQ(nodes.size(), 2u) << testing::PrintToString(text);
        EXPECT_EQ(nodes[1], (ScannedNode{NodeKind::BadTag, text.size() - 1})) << testing::PrintToString(text);
        EXPECT_EQ(items, MT("<unterminated_tag_syntax type=\"") + Text(c.type) + MT("\" offset=\"1\"/>"));
    }
}

// The parse reads plain start and end tags on a path of its own and passes over text and
// whitespace; everything else is NextNode's. Both must tell the same nodes.
TEST(NodeScannerTest, ParseScanAgreesWithNextNode)
{
    const Unit* const cases[] = {
        MT(""), MT("text only"), MT("  \r\n\t"), MT("a>b<c/>d"),
        MT("<a>"), MT("<a/>"), MT("<a />"), MT("<a\t/>"), MT("<a b/>"), MT("<a b=x/>"), MT("<a b='x'/>"),
        MT("<a b=\"x\"/>"), MT("<a b=/>"), MT("<a b= />"), MT("<a b=''/>"), MT("<a/ >"), MT("<a//>"),
        MT("<a b=\">\">"), MT("<a b='>'c='>'>"), MT("<a b'>x'>"), MT("<a b=x'>'>"),
        // "=" switches between expecting a value and not, unless it follows another "=".
        MT("<a b==\">\">"), MT("<a b= =\">\">"), MT("<a b= ==\">\">"), MT("<a b=\n\"x>\">"), MT("<a ='>'>"),
        MT("<a=b>"), MT("<a =>"), MT("<a b=<c>"), MT("<a <b>"), MT("<a b='<'>"), MT("<a\u00e9 b='\u00e9'>"),
        MT("</a>"), MT("</a >"), MT("</a b='>'>"), MT("</>"), MT("</a/x>"), MT("</a<b>"),
        // Unterminated tags and everything that is not a start or end tag go to NextNode.
        MT("<a"), MT("<a b='x"), MT("<a b='x'"), MT("<a b="), MT("</a"), MT("</"), MT("<"), MT("x<"),
        MT("<1>"), MT("<!-- <a> -->"), MT("<![CDATA[<a>]]>"), MT("<?pi <a>?>"), MT("<!DOCTYPE a [<!ELEMENT a ANY>]><a/>"),
        MT("<!X><1><a>"), MT("<!DOCTYPE a [<!X>]><1>"),
        MT("<?xml version=\"1.0\"?>\r\n<pkgs>\r\n  <pkg name=\"a\" dir=\"%P%\\a\">\r\n    <file md5=\"0f\"/>\r\n"
           "    <desc>x &amp; y</desc>\r\n  </pkg>\r\n</pkgs>\r\n"),
    };
    for (const Unit* c : cases) {
        const Text text(c);
        EXPECT_TRUE(MarkupNodesMatchNextNode<MarkupTraits>(text.data(), text.size())) << testing::PrintToString(text);
        // Cut short anywhere, each tag is unterminated at some point.
        for (size_t cut = 0; cut < text.size(); ++cut)
            EXPECT_TRUE(MarkupNodesMatchNextNode<MarkupTraits>(text.data(), cut)) << testing::PrintToString(text.substr(0, cut));
    }
}

TEST(NodeScannerTest, MatchesNamesAgainstPathSteps)
{
    const struct
    {
        const Unit* token;
        const Unit* name;
        uint32_t flags;
        bool match;
    } cases[] = {
        {MT("a"), MT("a"), 0, true},
        {MT("a"), MT("ab"), 0, false},
        {MT("ab"), MT("a"), 0, false},
        {MT("a"), MT("a/b"), 0, true},
        {MT("a"), MT("a[1]"), 0, true},
        {MT("a"), MT("a]"), 0, true},
        {MT("a"), MT("a b"), 0, true},
        {MT("a"), MT("a=1"), 0, true},
        {MT("a"), MT("a.b"), 0, false},
        {MT("a"), MT("A"), 0, false},
        {MT("ABC"), MT("abc"), Scanner::IgnoreCase, true},
        {MT("aBc"), MT("AbC/d"), Scanner::IgnoreCase, true},
        {MT("a"), MT("b"), Scanner::IgnoreCase, false},
        {MT("x@"), MT("x`"), Scanner::IgnoreCase, false},
        // Case is ignored only until a pair of equal non-ASCII units has been met.
        {MT("A\u00e9"), MT("a\u00e9"), Scanner::IgnoreCase, true},
        {MT("\u00e9A"), MT("\u00e9a"), Scanner::IgnoreCase, false},
    };
    for (const auto& c : cases) {
        const Text text = MT("<") + Text(c.token) + MT(">");
        Scanner scanner(text.data(), text.size(), c.flags);
        Node node;
        scanner.NextNode(node);
        EXPECT_EQ(scanner.MatchName(c.name), c.match)
            << testing::PrintToString(Text(c.token)) << " " << testing::PrintToString(Text(c.name));
    }
}

TEST(ParseTest, EmptyTextHasOnlyTheRoot)
{
    MarkupDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(MT("")));
    EXPECT_EQ(doc.GetNextFreeIndex(), 1u);
    EXPECT_EQ(doc.GetElement(0).length, 0u);
    EXPECT_EQ(doc.GetElement(0).firstChild, 0u);
    EXPECT_EQ(doc.GetResultText(), MT(""));
    EXPECT_EQ(doc.DescribeResult(), MT(""));
    EXPECT_FALSE(doc.SetDocumentText(nullptr));
    EXPECT_EQ(doc.GetDocumentText(), MT(""));
    EXPECT_EQ(doc.GetResultText(), MT(""));
}

TEST(ParseTest, BuildsRecordsOverTheText)
{
    //               0         1         2         3
    //               0123456789012345678901234567890123456
    const Text text = MT("<r a='1'>\r\n<x/>\r\n<y>t</y>\r\n<x></x></r>");
    MarkupDocument doc;
    EXPECT_TRUE(doc.SetDocumentText(text.c_str()));
    EXPECT_EQ(doc.GetResultText(), MT(""));
    ASSERT_EQ(doc.GetNextFreeIndex(), 5u);
    ASSERT_TRUE(RecordsAreConsistent(doc));

    const ElementEntry& root = doc.GetElement(0);
    EXPECT_EQ(root.length, text.size());
    EXPECT_EQ(root.firstChild, 1u);
    EXPECT_EQ(root.flags, 0u);

    const struct
    {
        uint32_t start, length, startTagLength, endTagLength, depth;
        ElementIndex parent, firstChild, next, previous;
        bool firstChildMark;
    } expected[] = {
        {0, 38, 9, 4, 0, 0, 2, 0, 1, true},   // r: a single child points to itself
        {11, 4, 4, 0, 1, 1, 0, 3, 4, true},   // x/: previous holds the last sibling
        {17, 8, 3, 4, 1, 1, 0, 4, 2, false},  // y
        {27, 7, 3, 4, 1, 1, 0, 0, 3, false},  // x
    };
    for (ElementIndex i = 1; i < 5; ++i) {
        const ElementEntry& e = doc.GetElement(i);
        const auto& x = expected[i - 1];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.start, x.start);
        EXPECT_EQ(e.length, x.length);
        EXPECT_EQ(e.startTagLength, x.startTagLength);
        EXPECT_EQ(e.endTagLength, x.endTagLength);
        EXPECT_EQ(e.depth, x.depth);
        EXPECT_EQ(e.parent, x.parent);
        EXPECT_EQ(e.firstChild, x.firstChild);
        EXPECT_EQ(e.next, x.next);
        EXPECT_EQ(e.previous, x.previous);
        EXPECT_EQ((e.flags & ElementEntry::FirstChild) != 0, x.firstChildMark);
    }
}

TEST(ParseTest, ReportsMissingAndExtraRoots)
{
    const struct
    {
        const Unit* text;
        bool wellFormed;
        const Unit* result;
        const Unit* description;
    } cases[] = {
        {MT("<a/>"), true, MT(""), MT("")},
        {MT("  <a>x</a>\r\n"), true, MT(""), MT("")},
        {MT("hello"), false, MT("<no_root_element/>"), MT("no root element")},
        {MT("  \r\n"), false, MT("<no_root_element/>"), MT("no root element")},
        {MT("<!-- c --><?pi?>"), false, MT("<no_root_element/>"), MT("no root element")},
        {MT("<a/><b/><c/>"), false, MT("<root_has_sibling/>"), MT("root element has sibling")},
    };
    for (const auto& c : cases) {
        MarkupDocument doc;
        EXPECT_EQ(doc.SetDocumentText(c.text), c.wellFormed) << testing::PrintToString(Text(c.text));
        EXPECT_EQ(doc.IsWellFormed(), c.wellFormed);
        EXPECT_EQ(doc.GetResultText(), c.result);
        EXPECT_EQ(doc.DescribeResult(), c.description);
        EXPECT_TRUE(RecordsAreConsistent(doc));
    }
}

TEST(ParseTest, SiblingRootsAreAllParsed)
{
    MarkupDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(MT("<a/><b/>")));
    ASSERT_TRUE(doc.FindElement(nullptr));
    EXPECT_EQ(doc.GetTagName(doc.GetMainPosition()), MT("a"));
    ASSERT_TRUE(doc.FindElement(nullptr));
    EXPECT_EQ(doc.GetTagName(doc.GetMainPosition()), MT("b"));
    EXPECT_FALSE(doc.FindElement(nullptr));
}

TEST(ParseTest, UnendedElementGivesItsChildrenToItsParent)
{
    //                          0123456789012345678
    MarkupDocument doc(MT("<a><b><c/>t<d></d></a>"));
    EXPECT_FALSE(doc.IsWellFormed());
    EXPECT_TRUE(doc.GetElement(0).flags & ElementEntry::ParseError);
    EXPECT_EQ(doc.GetResultText(), MT("<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"19\"/>"));
    EXPECT_EQ(doc.DescribeResult(), MT("start tag 'b' at offset 3 expecting end tag at offset 19"));
    ASSERT_TRUE(RecordsAreConsistent(doc));

    const ElementIndex a = 1, b = 2, c = 3, d = 4;
    EXPECT_EQ(doc.GetElement(a).length, 22u);
    const ElementEntry& unended = doc.GetElement(b);
    EXPECT_TRUE(unended.flags & ElementEntry::Unended);
    EXPECT_EQ(unended.length, 3u);
    EXPECT_EQ(unended.endTagLength, 0u);
    EXPECT_EQ(unended.firstChild, 0u);
    EXPECT_EQ(unended.next, c);
    EXPECT_EQ(doc.GetElement(c).parent, a);
    EXPECT_EQ(doc.GetElement(c).previous, b);
    EXPECT_FALSE(doc.GetElement(c).flags & ElementEntry::FirstChild);
    EXPECT_EQ(doc.GetElement(d).parent, a);
    EXPECT_EQ(doc.GetElement(a).firstChild, b);
    EXPECT_EQ(doc.GetElement(b).previous, d);
    // The main search sees them as siblings.
    doc.FindElement(nullptr);
    doc.EnterElement();
    Text names;
    while (doc.FindElement(nullptr))
        names += doc.GetTagName(doc.GetMainPosition());
    EXPECT_EQ(names, MT("bcd"));
}

TEST(ParseTest, EndOfTextClosesEveryOpenElement)
{
    MarkupDocument doc(MT("<a><b>x"));
    EXPECT_EQ(doc.GetResultText(), MT("<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>"
                                      "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"7\"/>"
                                      "<root_has_sibling/>"));
    EXPECT_EQ(doc.DescribeResult(), MT("start tag 'b' at offset 3 expecting end tag at offset 7"));
    EXPECT_TRUE(RecordsAreConsistent(doc));
    EXPECT_EQ(doc.GetElement(doc.GetElement(0).firstChild).next, 2u);
}

TEST(ParseTest, LoneEndTagLeavesOpenElementsOpen)
{
    //                     0123456789
    MarkupDocument doc(MT("<a></b><c/></a>"));
    EXPECT_FALSE(doc.IsWellFormed());
    EXPECT_EQ(doc.GetResultText(), MT("<lone_end_tag tagname=\"b\" offset=\"3\"/>"));
    EXPECT_EQ(doc.DescribeResult(), MT("lone end tag 'b' at offset 3"));
    ASSERT_TRUE(RecordsAreConsistent(doc));
    const ElementEntry& a = doc.GetElement(1);
    EXPECT_EQ(a.length, 15u);
    EXPECT_EQ(a.firstChild, 2u);
    EXPECT_TRUE(a.flags & ElementEntry::ErrorInside);
    EXPECT_TRUE(doc.GetElement(0).flags & ElementEntry::ParseError);
    EXPECT_FALSE(doc.GetElement(0).flags & ElementEntry::ErrorInside);
}

TEST(ParseTest, ErrorInsidePassesToTheParentOfAnUnendedElement)
{
    //                     012345678901234
    MarkupDocument doc(MT("<a><b></x></a>"));
    EXPECT_EQ(doc.GetResultText(), MT("<lone_end_tag tagname=\"x\" offset=\"6\"/>"
                                      "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"11\"/>"));
    // Only the first error is described.
    EXPECT_EQ(doc.DescribeResult(), MT("lone end tag 'x' at offset 6"));
    EXPECT_TRUE(doc.GetElement(1).flags & ElementEntry::ErrorInside);
    EXPECT_FALSE(doc.GetElement(2).flags & ElementEntry::ErrorInside);
}

TEST(ParseTest, EndTagMatchesTheInnermostOpenElementOfItsName)
{
    MarkupDocument doc(MT("<a><a><b></a></a>"));
    EXPECT_EQ(doc.GetResultText(), MT("<unended_start_tag tagname=\"b\" offset=\"6\" offset2=\"10\"/>"));
    ASSERT_TRUE(RecordsAreConsistent(doc));
    EXPECT_EQ(doc.GetElement(2).length, 10u);
    EXPECT_EQ(doc.GetElement(1).length, 17u);
}

// An end tag closes an open element when its name is the element's name, or the part of it that a
// path step would end (before "=", "[" or "]", or a zero unit); a name with a zero unit in it never
// matches in full. Long names and names at the very end of the text are compared alike.
TEST(ParseTest, EndTagsCloseOpenElementsAsMatchNameTells)
{
    auto literal = [](const auto& units) { return Text(units, sizeof units / sizeof units[0] - 1); };
    const struct
    {
        Text text;
        bool closes;
    } cases[] = {
        {literal(MT("<a></a>")), true},
        {literal(MT("<a></a >")), true},
        {literal(MT("<a=b></a>")), true},
        {literal(MT("<a[1]></a>")), true},
        {literal(MT("<a]></a>")), true},
        {literal(MT("<ab></a>")), false},
        {literal(MT("<a></ab>")), false},
        {literal(MT("<a.b></a>")), false},
        {literal(MT("<a\0b></a>")), true},
        {literal(MT("<a\0b></a\0b>")), false},
        {literal(MT("<abcdefgh></abcdefgh>")), true},
        {literal(MT("<abcdefghi></abcdefghi>")), true},
        {literal(MT("<abcdefghijklmnopq></abcdefghijklmnopq>")), true},
        {literal(MT("<abcdefghijklmnopq></abcdefghijklmnop>")), false},
        {literal(MT("<abcdefghij=k></abcdefghij>  \r\n  ")), true},
        {literal(MT("<abcdefgh></abcdefgX>")), false},
        {literal(MT("<\u00e9t\u00e9></\u00e9t\u00e9>")), true},
    };
    for (const auto& c : cases) {
        MarkupDocument doc(c.text.data(), c.text.size());
        EXPECT_EQ(doc.IsWellFormed(), c.closes) << testing::PrintToString(c.text);
        EXPECT_EQ(doc.GetResultText().empty(), c.closes) << testing::PrintToString(c.text);
        ASSERT_TRUE(RecordsAreConsistent(doc));
    }
}

TEST(ParseTest, EachBadTagReportsItsItemsOnce)
{
    //                     0123456789
    MarkupDocument doc(MT("<a><1><2 x></a>"));
    EXPECT_EQ(doc.GetResultText(), MT("<first_tag_syntax offset=\"3\"/><first_tag_syntax offset=\"6\"/>"));
    EXPECT_EQ(doc.DescribeResult(), MT("tag syntax error at offset 3 expecting tag name / ! or ?"));
    EXPECT_TRUE(doc.GetElement(1).flags & ElementEntry::ErrorInside);
    EXPECT_FALSE(doc.IsWellFormed());
}

TEST(ParseTest, DoctypeItemsWaitForALaterBadTag)
{
    MarkupDocument doc;
    EXPECT_TRUE(doc.SetDocumentText(MT("<!DOCTYPE a [<!X>]><a/>")));
    EXPECT_EQ(doc.GetResultText(), MT(""));
    //                                  0         1         2
    //                                  0123456789012345678901234
    EXPECT_FALSE(doc.SetDocumentText(MT("<!DOCTYPE a [<!X>]><a><1></a>")));
    EXPECT_EQ(doc.GetResultText(), MT("<doctype_tag_syntax offset=\"0\"/><first_tag_syntax offset=\"22\"/>"));
    EXPECT_EQ(doc.DescribeResult(), MT("tag syntax error at offset 0 expecting markup declaration"));
}

TEST(ParseTest, SyntaxErrorsAreDescribed)
{
    const struct
    {
        const Unit* text;
        const Unit* description;
    } cases[] = {
        {MT("<a><1/></a>"), MT("tag syntax error at offset 3 expecting tag name / ! or ?")},
        {MT("<a><!x></a>"), MT("tag syntax error at offset 3 expecting 'DOCTYPE' [ or -")},
        {MT("<a><!-x></a>"), MT("tag syntax error at offset 3 expecting - to begin comment")},
        {MT("<a><![x></a>"), MT("tag syntax error at offset 3 expecting 'CDATA'")},
        {MT("<a></a><!-- x"), MT("unterminated tag at offset 7")},
        {MT("<a></a><b x='"), MT("unterminated tag at offset 7")},
    };
    for (const auto& c : cases) {
        MarkupDocument doc(c.text);
        EXPECT_FALSE(doc.IsWellFormed());
        EXPECT_EQ(doc.DescribeResult(), c.description) << testing::PrintToString(Text(c.text));
        EXPECT_TRUE(RecordsAreConsistent(doc));
    }
}

TEST(ParseTest, ItemValuesAreEscaped)
{
    MarkupDocument doc(MT("<a></x&y'\"></a>"));
    EXPECT_EQ(doc.GetResultText(), MT("<lone_end_tag tagname=\"x&amp;y&apos;&quot;\" offset=\"3\"/>"));
    EXPECT_EQ(doc.DescribeResult(), MT("lone end tag 'x&y'\"' at offset 3"));
}

TEST(ParseTest, ResultTextStopsGrowingAtItsLimit)
{
    Text text = MT("<a>");
    for (int i = 0; i < 100; ++i)
        text += MT("</x>");
    text += MT("</a>");
    MarkupDocument doc(text.c_str());
    const Text& result = doc.GetResultText();
    const Text item = MT("<lone_end_tag tagname=\"x\" offset=\"3\"/>");
    EXPECT_GE(result.size(), ResultTextLimit);
    EXPECT_LT(result.size(), ResultTextLimit + item.size() + 2);
    EXPECT_EQ(result.substr(0, item.size()), item);
    EXPECT_EQ(result.substr(result.size() - 2), MT("/>"));
    EXPECT_TRUE(RecordsAreConsistent(doc));
}

TEST(ParseTest, NestedUnendedElementsStayConsistent)
{
    const Unit* texts[] = {
        MT("<a><b><c><d></a>"),
        MT("<a><b><c/><d><e/></b></a>"),
        MT("<r><a><b></a><c><d></c></r>"),
        MT("<a><b></b><c><d><e></e></c>"),
        MT("<a></b><c><1></d></c><e>"),
        MT("<a x='<'><b y=\"/>\"></b></a>"),
        MT("</a><a><a></a></a></a><a>"),
    };
    for (const Unit* text : texts) {
        MarkupDocument doc(text);
        EXPECT_TRUE(RecordsAreConsistent(doc)) << testing::PrintToString(Text(text));
    }
}

TEST(ResultItemTest, ChoosesAttributeNamesByFlags)
{
    const Unit* value = MT("v<");
    const struct
    {
        const Unit* text;
        uint32_t flags;
        int64_t number;
        int64_t number2;
        const Unit* item;
    } cases[] = {
        {nullptr, 0, -1, -1, MT("<i/>")},
        {nullptr, 0, 5, -1, MT("<i offset=\"5\"/>")},
        {nullptr, 0, 5, 9, MT("<i offset=\"5\" offset2=\"9\"/>")},
        {value, 0, 5, -1, MT("<i tagname=\"v&lt;\" offset=\"5\"/>")},
        {value, ItemType, 5, -1, MT("<i type=\"v&lt;\" offset=\"5\"/>")},
        {value, ItemEncoding | ItemLength, 12, -1, MT("<i encoding=\"v&lt;\" length=\"12\"/>")},
        {value, ItemMsg | ItemN, 2, -1, MT("<i msg=\"v&lt;\" n=\"2\"/>")},
        {nullptr, ItemCount, 3, -1, MT("<i count=\"3\"/>")},
        {nullptr, ItemCount, -1, -1, MT("<i count=\"-1\"/>")},
    };
    for (const auto& c : cases) {
        Text target;
        AddResultItem<MarkupTraits>(target, "i", c.text, c.text ? 2 : 0, c.flags, c.number, c.number2);
        EXPECT_EQ(target, c.item);
    }
}

TEST(ResultItemTest, UpdatesTheFirstItemOfItsName)
{
    Text target = MT("<bom/><read encoding=\"\" length=\"10\"/><read encoding=\"\" length=\"20\"/>");
    const Text utf8 = MT("UTF-8");
    AddResultItem<MarkupTraits>(target, "read", utf8.c_str(), utf8.size(), ItemEncoding | UpdateItem, -1);
    EXPECT_EQ(target, MT("<bom/><read encoding=\"UTF-8\" length=\"10\"/><read encoding=\"\" length=\"20\"/>"));
    AddResultItem<MarkupTraits>(target, "bom", nullptr, 0, UpdateItem | ItemCount, 1);
    EXPECT_EQ(target, MT("<bom count=\"1\"/><read encoding=\"UTF-8\" length=\"10\"/><read encoding=\"\" length=\"20\"/>"));
    const Text before = target;
    AddResultItem<MarkupTraits>(target, "write", nullptr, 0, UpdateItem | ItemLength, 1);
    EXPECT_EQ(target, before);
}

TEST(ResultItemTest, AddsNothingOnceTheTextIsFull)
{
    Text target(ResultTextLimit - 1, Unit('x'));
    AddResultItem<MarkupTraits>(target, "first", nullptr, 0, 0, 1);
    EXPECT_EQ(target.substr(ResultTextLimit - 1), MT("<first offset=\"1\"/>"));
    const size_t full = target.size();
    AddResultItem<MarkupTraits>(target, "second", nullptr, 0, 0, 1);
    EXPECT_EQ(target.size(), full);
}

TEST(DescribeResultTest, DescribesFileItems)
{
    const struct
    {
        const Unit* result;
        const Unit* description;
    } cases[] = {
        {MT(""), MT("")},
        {MT("<bom/><read encoding=\"UTF-8\" length=\"120\"/><converted_to encoding=\"UTF-16\" length=\"118\"/>"),
         MT("BOM + UTF-8 length 120 to UTF-16 length 118")},
        {MT("<read encoding=\"\" length=\"7\"/><utf8_detection/>"), MT("length 7 (used UTF-8 detection)")},
        {MT("<converted_from encoding=\"UTF-16\" length=\"5\"/><conversion_loss/><write encoding=\"GB2312\" length=\"5\"/>"),
         MT("UTF-16 length 5 to (chars lost in conversion!) GB2312 length 5")},
        {MT("<read encoding=\"UTF-16BE\" length=\"4\"/><nulls_removed count=\"2\"/><endian_swap/>"),
         MT("UTF-16BE length 4 removed 2 nulls endian swap")},
        {MT("<truncation_error encoding=\"ANSI\"/>"), MT("encoding ANSI adjustment error")},
        {MT("<file_error msg=\"Access is denied.\" n=\"5\"/>"), MT("Access is denied.")},
        {MT("<file_error msg=\"\" n=\"5\"/><bom/>"), MT("BOM +")},
        {MT("<unknown a=\"1\"/><bom/>"), MT("BOM +")},
        // Errors after the first are passed over; other items are not.
        {MT("<read encoding=\"UTF-8\" length=\"3\"/><no_root_element/><root_has_sibling/><converted_to encoding=\"UTF-16\" length=\"3\"/>"),
         MT("UTF-8 length 3 no root element to UTF-16 length 3")},
        {MT("<lone_end_tag tagname=\"a&lt;\" offset=\"1\"/>"), MT("lone end tag 'a<' at offset 1")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkupDocument::DescribeResult(Text(c.result)), c.description) << testing::PrintToString(Text(c.result));
}

} // namespace

namespace {

// Texts put together from markup fragments in a fixed pseudo-random order: whatever the parse makes
// of them, the records stay consistent and every query stays inside the text.
TEST(ParseTest, ArbitraryFragmentsKeepRecordsConsistent)
{
    const Unit* const fragments[] = {
        MT("<a>"),  MT("</a>"), MT("<b x='1' y=\">\">"), MT("</b>"), MT("<c/>"), MT("<"),       MT(">"),
        MT("'"),    MT("\""),   MT("="),                 MT("<!--"), MT("-->"), MT("<![CDATA["), MT("]]>"),
        MT("<?p"),  MT("?>"),   MT("<!DOCTYPE d ["),     MT("<!E"),  MT("]"),   MT("text"),      MT(" \r\n"),
        MT("</"),   MT("<1"),   MT("&lt;"),              MT("/"),    MT("<!"),  MT("<d z"),      MT("&#x41;"),
    };
    const size_t fragmentCount = sizeof(fragments) / sizeof(fragments[0]);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0x7FFF;
    };
    const Unit* const names[] = {MT("x"), MT("y"), MT("z"), MT("a")};
    for (int round = 0; round < 500; ++round) {
        Text text;
        const uint32_t count = next() % 40;
        for (uint32_t i = 0; i < count; ++i)
            text += fragments[next() % fragmentCount];
        MarkupDocument doc(text.c_str());
        ASSERT_TRUE(RecordsAreConsistent(doc)) << testing::PrintToString(text);
        ASSERT_TRUE(MarkupNodesMatchNextNode<MarkupTraits>(text.data(), text.size())) << testing::PrintToString(text);
        for (ElementIndex e = 1; e < doc.GetNextFreeIndex(); ++e) {
            doc.GoToElementIndex(static_cast<int32_t>(e), false);
            EXPECT_FALSE(doc.GetTagName(e).empty());
            for (const Unit* name : names)
                doc.GetAttribute(e, name);
            for (int i = 0; i < 3; ++i)
                doc.GetAttributeNameAt(i);
            doc.GetElementData(e);
            EXPECT_EQ(doc.GetSubDocument(e).substr(0, 1), MT("<"));
        }
        doc.DescribeResult();
    }
}

} // namespace
