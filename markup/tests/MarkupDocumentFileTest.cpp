// LoadFromFile and SaveToFile: the document keeps the mark of its file and writes it back.

#include "FileTestSupport.h"
#include "MarkupFileFlags.h"
#include "TestText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

TEST(MarkupDocumentFiles, LoadParsesTheTextAndDescribesTheRead)
{
    // LoadFromFile leaves the main position on the root, so the element data can be read only
    // after FindElement has succeeded.
    MarkupDocument doc;
    EXPECT_TRUE(doc.LoadFromFile(FixturePath("utf8-bom.xml").c_str()));
    EXPECT_TRUE(doc.FindElement(L"doc"));
    EXPECT_EQ(doc.GetElementData(doc.GetMainPosition()), L"\u4E2D\u6587 \u00E9");
    EXPECT_EQ(doc.GetDocumentFlags(), FileUtf8Bom);
    EXPECT_EQ(doc.DescribeResult(), L"BOM + UTF-8 length 72 to UTF-16 length 67");
    EXPECT_TRUE(RecordsAreConsistent(doc));
}

TEST(MarkupDocumentFiles, SavesWithTheMarkOfTheFileItWasLoadedFrom)
{
    struct Case
    {
        const char* fixture;
        std::string start;
    };
    // The UTF-16BE start passes its length because the null in third place would otherwise end the
    // string after the two mark bytes. The GB2312 and plain UTF-8 starts run into the first
    // character outside ASCII, which shows the encoding where there is no mark.
    const Case cases[] = {
        {"utf16le-bom.xml", "\xFF\xFE<\0"},
        {"utf16be-bom.xml", std::string("\xFE\xFF\0<", 4)},
        {"utf8-bom.xml", "\xEF\xBB\xBF<"},
        {"utf8-plain.xml", "<doc>\xE4\xB8\xAD"},
        {"gb2312-declared.xml", "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<doc>\xD6\xD0"},
    };
    TempFolder folder;
    MarkupDocument doc; // one document for all: every load recomputes the mark bits
    for (const Case& c : cases) {
        ASSERT_TRUE(doc.LoadFromFile(FixturePath(c.fixture).c_str())) << c.fixture;
        ASSERT_TRUE(doc.FindElement(L"doc")) << c.fixture;
        ASSERT_TRUE(doc.SaveToFile((folder / L"saved.xml").c_str())) << c.fixture;
        EXPECT_EQ(ReadBytes(folder / L"saved.xml").substr(0, c.start.size()), c.start) << c.fixture;
        EXPECT_EQ(ReadBytes(folder / L"saved.xml"), ReadBytes(FixturePath(c.fixture))) << c.fixture;
        // Saving keeps the positions and the records.
        EXPECT_EQ(doc.GetTagName(doc.GetMainPosition()), L"doc") << c.fixture;
        // The save's items replace the load's.
        EXPECT_EQ(doc.GetResultText().find(L"<read "), Text::npos) << c.fixture;
        EXPECT_NE(doc.GetResultText().find(L"<write "), Text::npos) << c.fixture;
    }
}

TEST(MarkupDocumentFiles, AFailedLoadLeavesAnEmptyDocument)
{
    TempFolder folder;
    MarkupDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(FixturePath("utf16be-bom.xml").c_str()));
    ASSERT_TRUE(doc.FindElement(L"doc"));
    ASSERT_TRUE(doc.StorePosition(L"here"));

    EXPECT_FALSE(doc.LoadFromFile((folder / L"missing.xml").c_str()));
    // The document loaded before must not show through: text, records, saved position and mark
    // bits all go back to the empty state.
    EXPECT_TRUE(doc.GetDocumentText().empty());
    EXPECT_EQ(doc.GetMainPosition(), 0u);
    EXPECT_EQ(doc.GetNextFreeIndex(), 1u);
    EXPECT_FALSE(doc.RecallPosition(L"here"));
    EXPECT_FALSE(doc.FindElement(nullptr));
    EXPECT_EQ(doc.GetDocumentFlags(), 0u);
    EXPECT_EQ(doc.GetResultText().find(L"<file_error msg=\""), 0u);
    // Searching again from index 1 skips the item found at 0, so the two checks together mean
    // exactly one error item, in first place.
    EXPECT_EQ(doc.GetResultText().find(L"<file_error", 1), Text::npos);
    EXPECT_TRUE(RecordsAreConsistent(doc));

    // The empty document saves as an empty file.
    EXPECT_TRUE(doc.SaveToFile((folder / L"empty.xml").c_str()));
    // No mark is written either: the UTF-16BE bit of the first load was cleared by the failed one.
    EXPECT_EQ(ReadBytes(folder / L"empty.xml"), "");
}

TEST(MarkupDocumentFiles, AnEmptyFileLoadsAsAnEmptyText)
{
    MarkupDocument doc(L"<old/>");
    EXPECT_FALSE(doc.LoadFromFile(FixturePath("empty.xml").c_str())); // read, but no root element
    EXPECT_TRUE(doc.GetDocumentText().empty());
    EXPECT_EQ(doc.GetResultText(), L"<read encoding=\"\" length=\"0\"/>");
}

TEST(MarkupDocumentFiles, ADocumentMadeFromTextSavesInItsDeclaredEncoding)
{
    TempFolder folder;
    MarkupDocument doc(L"<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<a>\u4E2D\u0E01</a>");
    ASSERT_TRUE(doc.SaveToFile((folder / L"a.xml").c_str()));
    EXPECT_EQ(ReadBytes(folder / L"a.xml"), "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<a>\xD6\xD0?</a>");
    EXPECT_EQ(doc.DescribeResult(), L"UTF-16 length 47 to (chars lost in conversion!) GBK length 48");
    EXPECT_EQ(doc.GetDocumentFlags(), 0u);
}

TEST(MarkupDocumentFiles, SaveRefusesWhileAStreamIsOpen)
{
    TempFolder folder;
    for (uint32_t mode : {ReadFileMode, WriteFileMode}) {
        MarkupDocument doc(L"<a/>");
        doc.SetDocumentFlags(mode);
        EXPECT_FALSE(doc.SaveToFile((folder / L"a.xml").c_str()));
        // The refusal adds no error item, so a caller learns of it from the return value alone.
        EXPECT_TRUE(doc.GetResultText().empty());
    }
    EXPECT_TRUE(folder.Names().empty());
}

} // namespace
