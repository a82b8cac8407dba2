// A real file of a few thousand elements: the ISO 3166-2 subdivision list of Debian's iso-codes.

#include "TestText.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A path from the environment is used as it is on every platform. If it cannot be opened, the
// default is not tried and the test is skipped.
std::string IsoCodesPath()
{
    if (const char* path = std::getenv("MARKUP_TEST_ISO_3166_2"))
        return path;
#ifdef _WIN32
    return "Z:\\usr\\share\\xml\\iso-codes\\iso_3166-2.xml";
#else
    return "/usr/share/xml/iso-codes/iso_3166-2.xml";
#endif
}

size_t CountOf(const std::string& bytes, const std::string& what)
{
    size_t count = 0;
    // The search goes on one byte after each hit. The strings counted here have their only "<" at
    // the front, so hits cannot overlap.
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1))
        ++count;
    return count;
}

TEST(RealFileTest, ParsesAndNavigatesIsoSubdivisions)
{
    // Binary mode keeps the line ends as they are in the file.
    std::ifstream file(IsoCodesPath(), std::ios::binary);
    if (!file)
        GTEST_SKIP() << IsoCodesPath() << " is not there (Debian package iso-codes)";
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const Text text = Utf8ToText(bytes);

    MarkupDocument doc;
    EXPECT_TRUE(doc.SetDocumentText(text.c_str()));
    EXPECT_EQ(doc.GetResultText(), MT(""));
    ASSERT_TRUE(RecordsAreConsistent(doc));
    EXPECT_EQ(doc.GetDocumentText(), text);

    const size_t countries = CountOf(bytes, "<iso_3166_country");
    const size_t subsets = CountOf(bytes, "<iso_3166_subset");
    // End tags begin with "</" and are not counted, and the root tag "<iso_3166_2_entries" does
    // not match because it has "i" where this string has "y". The counts come from the raw bytes
    // and so do not depend on the parser under test.
    const size_t entries = CountOf(bytes, "<iso_3166_2_entry");
    ASSERT_GT(entries, 1000u);
    // One record is index 0, which is no element, and one is the root element.
    EXPECT_EQ(doc.GetNextFreeIndex(), 1 + 1 + countries + subsets + entries);

    // Walk the whole tree through the positions.
    ASSERT_TRUE(doc.FindElement(MT("iso_3166_2_entries")));
    ASSERT_TRUE(doc.EnterElement());
    size_t walkedCountries = 0, walkedSubsets = 0, walkedEntries = 0;
    // Each call goes on from the current main position, so the loop visits the siblings in turn
    // and ends when none is left.
    while (doc.FindElement(MT("iso_3166_country"))) {
        ++walkedCountries;
        EXPECT_EQ(doc.GetAttribute(doc.GetMainPosition(), MT("code")).size(), 2u);
        doc.EnterElement();
        while (doc.FindElement(MT("iso_3166_subset"))) {
            ++walkedSubsets;
            // The child search starts anew for every subset, because the outer loop has moved the
            // main position.
            while (doc.FindChildElement(MT("iso_3166_2_entry")))
                ++walkedEntries;
        }
        // Leaving makes the country the main position again. Without this the outer search would
        // go on among its children.
        doc.LeaveElement();
    }
    EXPECT_EQ(walkedCountries, countries);
    EXPECT_EQ(walkedSubsets, subsets);
    EXPECT_EQ(walkedEntries, entries);

    // One subdivision with non-ASCII characters, and its attributes spread over two lines.
    doc.RewindAll();
    doc.FindElement(nullptr);
    doc.EnterElement();
    // The loop stops either on the wanted country or when there are no more; the check after it
    // tells the two apart.
    while (doc.FindElement(MT("iso_3166_country")) && doc.GetAttribute(doc.GetMainPosition(), MT("code")) != MT("AD")) {
    }
    ASSERT_EQ(doc.GetAttribute(doc.GetMainPosition(), MT("code")), MT("AD"));
    const Text startTag = MT("<iso_3166_country code=\"AD\">");
    EXPECT_EQ(doc.GetSubDocument(doc.GetMainPosition()).substr(0, startTag.size()), startTag);
    ASSERT_TRUE(doc.FindChildElement(MT("iso_3166_subset")));
    EXPECT_EQ(doc.GetAttribute(doc.GetChildPosition(), MT("type")), MT("Parish"));
    // The first call makes the subset the main position and the second goes inside it, so that
    // FindElement looks among its entries.
    doc.EnterElement();
    doc.EnterElement();
    bool found = false;
    // Testing found first keeps the search from moving past the match.
    while (!found && doc.FindElement(MT("iso_3166_2_entry")))
        found = doc.GetAttribute(doc.GetMainPosition(), MT("code")) == MT("AD-06");
    ASSERT_TRUE(found);
    EXPECT_EQ(doc.GetAttribute(doc.GetMainPosition(), MT("name")), MT("Sant Juli\u00e0 de L\u00f2ria"));
    EXPECT_EQ(doc.GetAttributeNameAt(1), MT("name"));
    ASSERT_TRUE(doc.StorePosition(MT("AD-06")));
    doc.RewindAll();
    ASSERT_TRUE(doc.RecallPosition(MT("AD-06")));
    EXPECT_EQ(doc.GetAttribute(doc.GetMainPosition(), MT("code")), MT("AD-06"));
}

} // namespace
