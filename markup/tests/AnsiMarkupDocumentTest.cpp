// The document over 8-bit text in the ANSI code page: double-byte characters are stepped whole,
// and references become characters of the code page or stay as written.

#include "AnsiMarkupDocument.h"
#include "TextEscaping.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// GBK characters whose trail byte is an ASCII character with a meaning in markup or in paths.
const std::string At = "\x81\x40";        // trail "@"
const std::string Open = "\x81\x5B";      // trail "["
const std::string Backslash = "\x81\x5C"; // trail "\"
const std::string Close = "\x81\x5D";     // trail "]"
const std::string Bar = "\x81\x7C";       // trail "|"
const std::string Zhong = "\xD6\xD0";     // U+4E2D

bool UnderGbk() { return GetACP() == 936; }

TEST(AnsiMarkupDocument, RunsUnderTheExpectedAnsiCodePage)
{
    const char* expected = std::getenv("MARKUP_TEST_ACP");
    ASSERT_NE(expected, nullptr) << "the test registration names the ANSI code page it runs under";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

TEST(AnsiMarkupDocument, TrailBytesAreNeverMarkup)
{
    if (!UnderGbk())
        GTEST_SKIP() << "needs the double-byte code page 936";
    // Each name, value, text and path holds a character whose second byte alone would be markup.
    const std::string first = Backslash + "x" + Open;
    const std::string second = At + Close;
    const std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<errors>\r\n"
                             "<" + first + " code=" + Bar + Backslash + " text='" + Close + Open + "' " + Backslash +
                             "=\"" + At + "\">" + At + "&lt;" + Backslash + "&#x4E2D;" + Close + "</" + first + ">\r\n"
                             "<" + second + " code=\"" + Close + "\"/>\r\n"
                             "</errors>\r\n";
    AnsiMarkupDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(text.c_str())) << doc.DescribeResult();
    ASSERT_TRUE(doc.FindElement("errors"));
    ASSERT_TRUE(doc.EnterElement());

    ASSERT_TRUE(doc.FindElement(first.c_str()));
    const ElementIndex element = doc.GetMainPosition();
    EXPECT_EQ(doc.GetTagName(element), first);
    EXPECT_EQ(doc.GetAttribute(element, "code"), Bar + Backslash);
    EXPECT_EQ(doc.GetAttribute(element, "text"), Close + Open);
    EXPECT_EQ(doc.GetAttribute(element, Backslash.c_str()), At);
    EXPECT_EQ(doc.GetAttributeNameAt(2), Backslash);
    EXPECT_EQ(doc.GetData(), At + "<" + Backslash + Zhong + Close);

    // A path whose name ends in a trail "]" and whose predicate value holds one.
    doc.RewindMain();
    ASSERT_TRUE(doc.FindElement((second + "[@code=" + Close + "]").c_str()));
    EXPECT_EQ(doc.GetTagName(doc.GetMainPosition()), second);
    EXPECT_EQ(doc.GetData(), "");
    doc.RewindMain();
    ASSERT_TRUE(doc.FindElement((second + "/@code").c_str()));
    // A name is matched whole: neither its lead byte nor a longer name matches.
    doc.RewindMain();
    EXPECT_FALSE(doc.FindElement("\x81"));
    EXPECT_FALSE(doc.FindElement((second + At).c_str()));
}

TEST(AnsiMarkupDocument, ResultsCountBytesAndAreEightBit)
{
    if (!UnderGbk())
        GTEST_SKIP() << "needs the double-byte code page 936";
    const std::string name = Backslash + Close;
    AnsiMarkupDocument doc(("<r>" + Zhong + "</" + name + "></r>").c_str());
    EXPECT_FALSE(doc.IsWellFormed());
    EXPECT_EQ(doc.GetResultText(), "<lone_end_tag tagname=\"" + name + "\" offset=\"5\"/>");
    EXPECT_EQ(doc.DescribeResult(), "lone end tag '" + name + "' at offset 5");
    EXPECT_EQ(doc.GetElement(1).length, 16u);
}

TEST(AnsiMarkupDocument, ALeadByteAtTheEndStandsAlone)
{
    if (!UnderGbk())
        GTEST_SKIP() << "needs the double-byte code page 936";
    AnsiMarkupDocument doc("<r>a\x81");
    ASSERT_TRUE(doc.FindElement("r"));
    EXPECT_EQ(doc.GetDocumentText().size(), 5u);
    EXPECT_EQ(doc.GetResultText(), "<unended_start_tag tagname=\"r\" offset=\"0\" offset2=\"5\"/>");
}

struct ReferenceCase
{
    const char* text;
    std::string under936;
    std::string under1252;
};

TEST(AnsiUnescapeText, ReferencesBecomeCharactersOfTheCodePageOrStay)
{
    const ReferenceCase cases[] = {
        {"&#xE9;", "\xA8\xA6", "\xE9"},
        {"&#233;", "\xA8\xA6", "\xE9"},
        {"&#x4E2D;", Zhong, "&#x4E2D;"},
        {"&mdash;&alpha;", "\xA1\xAA\xA6\xC1", "\x97&alpha;"},
        // A case pair: the capital letter is in 1252 only.
        {"&eacute;&EACUTE;", "\xA8\xA6&EACUTE;", "\xE9\xC9"},
        // A look-alike is no replacement: the system would write "8", "a" and the small letter.
        {"&infin;&#x101;&Agrave;", "\xA1\xDE\xA8\xA1&Agrave;", "&infin;&#x101;\xC0"},
        // Thai: in neither code page.
        {"&#xE01;", "&#xE01;", "&#xE01;"},
        // Beyond 0xFFFF: written as a surrogate pair first, in neither code page.
        {"&#x1F600;", "&#x1F600;", "&#x1F600;"},
        {"&lt;&GT;&Amp;&#65;&#x41;&quot;&apos;", "<>&AA\"'", "<>&AA\"'"},
        {"&#0;&#x;&nosuchname;&", "&#0;&#x;&nosuchname;&", "&#0;&#x;&nosuchname;&"},
        // Left as written, the reference is read on after its "&".
        {"&#xE01;&#x4E2D;&lt;", "&#xE01;" + Zhong + "<", "&#xE01;&#x4E2D;<"},
    };
    for (const ReferenceCase& c : cases) {
        const std::string& expected = UnderGbk() ? c.under936 : c.under1252;
        EXPECT_EQ(UnescapeText<AnsiTraits>(c.text, -1), expected) << c.text;
        // The document's getters unescape the same way.
        AnsiMarkupDocument doc((std::string("<r a=\"") + c.text + "\">" + c.text + "</r>").c_str());
        ASSERT_TRUE(doc.FindElement("r")) << c.text;
        EXPECT_EQ(doc.GetData(), expected) << c.text;
        EXPECT_EQ(doc.GetAttribute(doc.GetMainPosition(), "a"), expected) << c.text;
    }
}

TEST(AnsiUnescapeText, CopiesDoubleByteCharactersWhole)
{
    if (!UnderGbk())
        GTEST_SKIP() << "needs the double-byte code page 936";
    EXPECT_EQ(UnescapeText<AnsiTraits>((Backslash + "&#x4E2D;" + Close + "&amp;" + Bar).c_str(), -1),
              Backslash + Zhong + Close + "&" + Bar);
    // A name that holds a double-byte character is no reference.
    EXPECT_EQ(UnescapeText<AnsiTraits>(("&" + Open + ";").c_str(), -1), "&" + Open + ";");
    // A length that ends inside a reference leaves it as written.
    const std::string text = Zhong + "&#x4E2D;";
    EXPECT_EQ(UnescapeText<AnsiTraits>(text.c_str(), static_cast<ptrdiff_t>(text.size() - 1)),
              text.substr(0, text.size() - 1));
}

TEST(AnsiEscapeText, StepsOverDoubleByteCharacters)
{
    if (!UnderGbk())
        GTEST_SKIP() << "needs the double-byte code page 936";
    struct Case
    {
        std::string text;
        uint32_t flags;
        std::string escaped;
    };
    const Case cases[] = {
        {Backslash + "<" + Close + ">&" + Bar, 0, Backslash + "&lt;" + Close + "&gt;&amp;" + Bar},
        {"'" + At + "\"", 0, "'" + At + "\""},
        {"'" + At + "\"", EscapeQuotes, "&apos;" + At + "&quot;"},
        // A reference may begin with and hold double-byte characters, trail "[" and "]" included.
        {"&" + Open + "x" + Close + ";", KeepReferences, "&" + Open + "x" + Close + ";"},
        {"&amp;" + Backslash + "&#x4E2D;", KeepReferences, "&amp;" + Backslash + "&#x4E2D;"},
        {"&" + Open + " ;", KeepReferences, "&amp;" + Open + " ;"},
        {"&" + Open + ";", 0, "&amp;" + Open + ";"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeText<AnsiTraits>(c.text.c_str(), c.flags), c.escaped) << c.text;
}

} // namespace
