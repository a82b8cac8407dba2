// Escaping and editing over 8-bit text in a double-byte code page: a trail byte that equals "\" or
// "[" belongs to its character and is never taken for markup or for a character that ends a name.

#include "TestText.h"

#include "MarkupDocumentImpl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lead bytes 0x81 to 0xFE as in code page 936; references to non-ASCII characters cannot be written.
struct DoubleByteTraits : MarkupCharClass<char>
{
    static size_t CharLength(const char* text, size_t pos, size_t end)
    {
        const uint32_t b = Code(text[pos]);
        return b >= 0x81 && b <= 0xFE && pos + 1 < end ? 2 : 1;
    }
    static bool AppendCodePoint(std::string& out, uint32_t codePoint)
    {
        if (codePoint >= 0x80)
            return false;
        out.push_back(static_cast<char>(codePoint));
        return true;
    }
};

using EightBitDocument = BasicMarkupDocument<DoubleByteTraits>;

// A name whose trail bytes are "\" (0x5C) and "[" (0x5B).
const std::string Name = "\x81\x5C" "n\x82\x5B";
const std::string Value = "\x83\x5C" "<v>";

TEST(EightBitEditTest, NamesAndValuesKeepTheirTrailBytes)
{
    EightBitDocument doc("<r/>");
    doc.FindElement(nullptr);
    ASSERT_TRUE(doc.AddElement(Name.c_str(), Value.c_str(), EightBitDocument::ChildLevel));
    const ElementIndex child = doc.GetChildPosition();
    ASSERT_TRUE(doc.SetAttribute(child, Name.c_str(), Value.c_str()));
    EXPECT_EQ(doc.GetDocumentText(), "<r>\r\n<" + Name + " " + Name + "=\"\x83\x5C&lt;v&gt;\">\x83\x5C&lt;v&gt;</" + Name +
                                         ">\r\n</r>");
    EXPECT_TRUE(RecordsAreConsistent(doc));
    EXPECT_TRUE(RecordsMatchReparse(doc));
    EXPECT_EQ(doc.GetTagName(child), Name);
    EXPECT_EQ(doc.GetAttribute(child, Name.c_str()), Value);
    EXPECT_EQ(doc.GetElementData(child), Value);

    ASSERT_TRUE(doc.SetElementData(child, "\x84\x5D]]>", EightBitDocument::AsCData));
    EXPECT_EQ(doc.GetElementData(child), "\x84\x5D]]>");
    ASSERT_TRUE(doc.AddSubDocument(("<" + Name + "/>").c_str(), EightBitDocument::ChildLevel));
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_TRUE(RecordsAreConsistent(doc));
    EXPECT_TRUE(RecordsMatchReparse(doc));
    EXPECT_TRUE(doc.IsWellFormed());
    // A "\" of its own still ends a name.
    EXPECT_FALSE(doc.AddElement("a\\b", nullptr, 0));
}

TEST(EightBitEditTest, EscapingStepsOverWholeCharacters)
{
    using Traits = DoubleByteTraits;
    EXPECT_EQ(EscapeText<Traits>("\x81<\x82&", 0), "\x81<\x82&");
    EXPECT_EQ(EscapeText<Traits>("<\x81\x5C&>", 0), "&lt;\x81\x5C&amp;&gt;");
    EXPECT_EQ(EscapeText<Traits>("&\x81\x5C;", KeepReferences), "&\x81\x5C;");
    // The ";" is the trail byte of a character, not the end of a reference.
    EXPECT_EQ(EscapeText<Traits>("&a\x81;", KeepReferences), "&amp;a\x81;");
    // A "]]>" that begins inside a character does not end a CDATA section.
    EXPECT_EQ(EightBitDocument::MakeCDataSection("\x84]]>]]>"), "<![CDATA[\x84]]>]]]]><![CDATA[>]]>");
    EXPECT_EQ(UnescapeText<Traits>("&lt;\x81&amp;&#65;&eacute;", -1), "<\x81&amp;A&eacute;");
}

} // namespace
