// The document code over another unit type: 8-bit text in a double-byte code page, where a trail
// byte may equal "[", "\" or "]" and must never be taken for markup.

#include "DoubleByteTraits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Names and values whose second bytes are 0x5B "[", 0x5D "]" and 0x5C "\".
const std::string Name = "\x81\x5B" "n\x81\x5D";
const std::string Value = "\x82\x5D" "v";
const std::string Data = "\x83\x5C" "d<\x84\x5D";

TEST(DoubleByteTest, TrailBytesAreNotMarkup)
{
    const std::string text = "<r>\r\n<" + Name + " a='" + Value + "' b=\"\x85\x5C\">" + "\x83\x5C" "d&lt;\x84\x5D" + "</" +
                             Name + ">\r\n<" + Name + "/></r>";
    DoubleByteDocument doc(text.c_str());
    EXPECT_TRUE(doc.IsWellFormed()) << doc.GetResultText();
    ASSERT_TRUE(doc.FindChildElement(Name.c_str()));
    const ElementIndex child = doc.GetChildPosition();
    EXPECT_EQ(doc.GetTagName(child), Name);
    EXPECT_EQ(doc.GetAttribute(child, "a"), Value);
    EXPECT_EQ(doc.GetAttribute(child, "b"), "\x85\x5C");
    EXPECT_EQ(doc.GetElementData(child), Data);
    ASSERT_TRUE(doc.FindChildElement((Name + "[@a='" + Value + "']").c_str()));
    EXPECT_EQ(doc.GetChildPosition(), child + 1);
    EXPECT_FALSE(doc.FindChildElement(Name.c_str()));
}

TEST(DoubleByteTest, PathsStepOverTrailBytes)
{
    using Path = PathCursor<DoubleByteTraits>;
    EXPECT_EQ(Path(Name.c_str()).Kind(), Path::Relative);
    EXPECT_EQ(Path(("a/" + Name + "[@" + Name + "='" + Value + "']/@" + Name).c_str()).Kind(), Path::Relative);
    // A lead byte at the very end stands alone.
    EXPECT_EQ(Path("a[\x81").Kind(), Path::Invalid);
}

TEST(DoubleByteTest, ResultItemsAndDescriptionsAreEightBit)
{
    const std::string text = "<r></" + Name + "></r>";
    DoubleByteDocument doc(text.c_str());
    EXPECT_EQ(doc.GetResultText(), "<lone_end_tag tagname=\"" + Name + "\" offset=\"3\"/>");
    EXPECT_EQ(doc.DescribeResult(), "lone end tag '" + Name + "' at offset 3");
}

TEST(DoubleByteTest, ReferencesTheCodePageCannotHoldStay)
{
    DoubleByteDocument doc("<r a='&#65;&#233;&lt;'/>");
    doc.FindElement(nullptr);
    EXPECT_EQ(doc.GetAttribute(doc.GetMainPosition(), "a"), "A&#233;<");
}

} // namespace
