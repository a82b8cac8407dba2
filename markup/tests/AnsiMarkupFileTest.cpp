// Loading files into 8-bit text in the ANSI code page: the mark, the declaration or UTF-8 detection
// decides the file's encoding, and only text in another code page is converted.

#include "AnsiMarkupDocument.h"
#include "FileTestSupport.h"
#include "MarkupFile.h"
#include "MarkupFileFlags.h"
#include "TextConverter.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// GetACP gives the ANSI code page the process runs under, 936 being GBK. Tests that do not skip
// treat every other answer as 1252, so under a third code page their expected values would not
// apply.
bool UnderGbk() { return GetACP() == 936; }

// Gives a wide path in the ANSI code page, as the 8-bit loading calls take it. The path must be
// representable there: a character that is not gets replaced without notice, since no flag for
// that is asked for.
std::string Narrow(const std::wstring& path)
{
    // Called without a buffer, the function returns the size needed. The length -1 makes it count
    // the terminating null too, so "a.xml" gives 6 and the last resize cuts the string back to 5.
    const int length = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length - 1));
    return narrow;
}

// The reverse of Narrow. A double-byte pair becomes one wide character: under 936 the four bytes
// 81 5C 81 7C give two characters, and the call reports 3 with the null.
std::wstring Wide(const std::string& ansi)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

// Names are compared by the code page they stand for, not by spelling: "gb2312" and "GBK" need no
// conversion between them. An unknown name against the empty one also expects none, under either
// code page.
TEST(IsConversionNeeded, ComparesCodePagesWithTheEmptyNameAsTheAnsiCodePage)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool under936;
        bool under1252;
    };
    const Case cases[] = {
        {"GB2312", "", false, true},
        {"gbk", "", false, true},
        {"windows-1252", "", true, false},
        {"UTF-8", "", true, true},
        {"", "UTF-8", true, true},
        {"", "", false, false},
        {"gb2312", "GBK", false, false},
        {"UTF-16", "utf-16le", false, false},
        {"no-such-encoding", "", false, false},
        {"", "latin-1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsConversionNeeded(c.a, c.b), UnderGbk() ? c.under936 : c.under1252) << c.a << " / " << c.b;
        // The names are plain ASCII, so copying each char into a wchar_t widens them correctly.
        // The wide overload must give the same answer as the 8-bit one.
        const std::wstring a(c.a, c.a + strlen(c.a));
        const std::wstring b(c.b, c.b + strlen(c.b));
        EXPECT_EQ(IsConversionNeeded(a.c_str(), b.c_str()), UnderGbk() ? c.under936 : c.under1252) << c.a;
    }
}

// One fixture with what reading it must give under 936 and under 1252. The bytes on disk are the
// same in both runs; the text, its length and the reported loss may differ.
struct FileCase
{
    const char* fixture;
    // The mark bits expected after reading, 0 for a file without a mark. The unrelated bit 0x08
    // that the test carries along is not included here.
    uint32_t flags;
    std::string text936;
    // The result items in order. The read length counts units of the file, the converted length
    // bytes of the result. In utf8-bom.xml the text takes 9 bytes of UTF-8 (3+3+1+2) but 7 in GBK
    // (2+2+1+2), so 72 becomes 70; in 1252 it takes 4, which gives 67.
    std::string items936;
    std::string text1252;
    std::string items1252;
};

// The fixtures hold Chinese text, "é" and, some, U+1F600, which neither code page holds.
const FileCase fileCases[] = {
    {"utf8-bom.xml", FileUtf8Bom,
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<doc lang=\"zh\">\xD6\xD0\xCE\xC4 \xA8\xA6</doc>\r\n",
     "<bom/><read encoding=\"UTF-8\" length=\"72\"/><converted_to encoding=\"\" length=\"70\"/>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<doc lang=\"zh\">?? \xE9</doc>\r\n",
     "<bom/><read encoding=\"UTF-8\" length=\"72\"/><converted_to encoding=\"\" length=\"67\"/><conversion_loss/>"},
    {"utf16le-bom.xml", FileUtf16LE,
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<doc>\xD6\xD0\xCE\xC4 \xA8\xA6 ?\?</doc>\r\n",
     "<bom/><read encoding=\"UTF-16LE\" length=\"61\"/><converted_to encoding=\"\" length=\"64\"/><conversion_loss/>",
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<doc>?? \xE9 ?\?</doc>\r\n",
     "<bom/><read encoding=\"UTF-16LE\" length=\"61\"/><converted_to encoding=\"\" length=\"61\"/><conversion_loss/>"},
    {"utf16be-bom.xml", FileUtf16BE,
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<doc>\xD6\xD0\xCE\xC4 \xA8\xA6 ?\?</doc>\r\n",
     "<bom/><read encoding=\"UTF-16BE\" length=\"61\"/><endian_swap/><converted_to encoding=\"\" length=\"64\"/>"
     "<conversion_loss/>",
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<doc>?? \xE9 ?\?</doc>\r\n",
     "<bom/><read encoding=\"UTF-16BE\" length=\"61\"/><endian_swap/><converted_to encoding=\"\" length=\"61\"/>"
     "<conversion_loss/>"},
    {"utf16le-odd-byte.xml", FileUtf16LE, "<a/>",
     "<bom/><read encoding=\"UTF-16LE\" length=\"4\"/><converted_to encoding=\"\" length=\"4\"/>", "<a/>",
     "<bom/><read encoding=\"UTF-16LE\" length=\"4\"/><converted_to encoding=\"\" length=\"4\"/>"},
    // Without a mark: "<" first and nothing declared is UTF-8.
    {"utf8-plain.xml", 0, "<doc>\xD6\xD0\xCE\xC4 ?\?</doc>",
     "<read encoding=\"UTF-8\" length=\"22\"/><converted_to encoding=\"\" length=\"18\"/><conversion_loss/>",
     "<doc>?? ?\?</doc>",
     "<read encoding=\"UTF-8\" length=\"22\"/><converted_to encoding=\"\" length=\"16\"/><conversion_loss/>"},
    {"gb2312-declared.xml", 0, "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<doc>\xD6\xD0\xCE\xC4</doc>\n",
     "<read encoding=\"GB2312\" length=\"56\"/>", "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<doc>?\?</doc>\n",
     "<read encoding=\"GB2312\" length=\"56\"/><converted_to encoding=\"\" length=\"54\"/><conversion_loss/>"},
    {"gbk-meta.html", 0,
     "<html>\n<head>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gbk\">\n<title>\xD6\xD0\xCE\xC4"
     "</title>\n</head>\n<body>\xD6\xD0\xCE\xC4</body>\n</html>\n",
     "<read encoding=\"gbk\" length=\"134\"/>",
     "<html>\n<head>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gbk\">\n<title>?\?</title>\n"
     "</head>\n<body>?\?</body>\n</html>\n",
     "<read encoding=\"gbk\" length=\"134\"/><converted_to encoding=\"\" length=\"130\"/><conversion_loss/>"},
    {"big5-declared.xml", 0, "<?xml version='1.0' encoding='big5'?><doc>\xD6\xD0\xCE\xC4</doc>",
     "<read encoding=\"big5\" length=\"52\"/><converted_to encoding=\"\" length=\"52\"/>",
     "<?xml version='1.0' encoding='big5'?><doc>?\?</doc>",
     "<read encoding=\"big5\" length=\"52\"/><converted_to encoding=\"\" length=\"50\"/><conversion_loss/>"},
    // Undeclared and not beginning with "<": UTF-8 when the bytes are UTF-8, else the ANSI code page
    // as they are.
    {"utf8-undeclared.txt", 0, "text \xA8\xA6 \xD6\xD0",
     "<read encoding=\"UTF-8\" length=\"11\"/><converted_to encoding=\"\" length=\"10\"/><utf8_detection/>",
     "text \xE9 ?",
     "<read encoding=\"UTF-8\" length=\"11\"/><converted_to encoding=\"\" length=\"8\"/><conversion_loss/>"
     "<utf8_detection/>"},
    {"ansi-undeclared.txt", 0, "ansi \xD6\xD0\xCE\xC4", "<read encoding=\"\" length=\"9\"/><utf8_detection/>",
     "ansi \xD6\xD0\xCE\xC4", "<read encoding=\"\" length=\"9\"/><utf8_detection/>"},
    // A declared UTF-16 or UTF-32 cannot be the encoding of a file without a mark: read as UTF-8.
    {"utf16-declared-without-mark.xml", 0, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc>\xA8\xA6</doc>",
     "<read encoding=\"UTF-8\" length=\"52\"/><converted_to encoding=\"\" length=\"52\"/>",
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc>\xE9</doc>",
     "<read encoding=\"UTF-8\" length=\"52\"/><converted_to encoding=\"\" length=\"51\"/>"},
    {"nulls.xml", 0, "<doc>ab</doc>",
     "<read encoding=\"UTF-8\" length=\"15\"/><nulls_removed count=\"2\"/><converted_to encoding=\"\" length=\"13\"/>",
     "<doc>ab</doc>",
     "<read encoding=\"UTF-8\" length=\"15\"/><nulls_removed count=\"2\"/><converted_to encoding=\"\" length=\"13\"/>"},
    {"empty.xml", 0, "", "<read encoding=\"\" length=\"0\"/>", "", "<read encoding=\"\" length=\"0\"/>"},
};

// Runs each fixture through the reader and checks text, items and flags together. A file already
// in the ANSI code page must show no converted_to item: gb2312-declared.xml has one under 1252 but
// none under 936.
TEST(AnsiReadMarkupFile, ConvertsOnlyWhatIsNotInTheAnsiCodePage)
{
    for (const FileCase& c : fileCases) {
        // Starts out filled, so that a reader that appended, or left the text alone for empty.xml,
        // would fail.
        std::string text = "old text";
        std::string items;
        // Mark bits of an earlier file are recomputed; other bits are carried along.
        uint32_t flags = FileUtf16BE | FileUtf8Bom | 0x08;
        EXPECT_TRUE(ReadMarkupFile<AnsiTraits>(Narrow(FixturePath(c.fixture)).c_str(), text, &items, &flags, nullptr))
            << c.fixture;
        EXPECT_EQ(text, UnderGbk() ? c.text936 : c.text1252) << c.fixture;
        EXPECT_EQ(items, UnderGbk() ? c.items936 : c.items1252) << c.fixture;
        // Both mark bits set beforehand must go unless the file has that mark: for utf8-plain.xml
        // just 0x08 may remain.
        EXPECT_EQ(flags, c.flags | 0x08) << c.fixture;
    }
}

TEST(AnsiReadMarkupFile, TakesADeclaredUtf16OrUtf32WithoutMarkForUtf8)
{
    // Its bytes cannot be 16- or 32-bit units, since the declaration was read as 8-bit text.
    TempFolder folder;
    // The spellings vary in case and in byte-order suffix, so that matching a single exact name
    // would not be enough.
    for (const char* name : {"UTF-16", "utf-16be", "ucs-2", "UTF-32", "utf-32", "UTF-32BE"}) {
        const std::string declaration = std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?>";
        // C3 A9 is U+00E9 in UTF-8. It must come out as A8 A6 under 936 and as E9 under 1252,
        // which shows that the bytes really were decoded as UTF-8.
        WriteBytes(folder / L"wide.xml", declaration + "<doc>\xC3\xA9</doc>");
        std::string text;
        std::string items;
        EXPECT_TRUE(ReadMarkupFile<AnsiTraits>(Narrow(folder / L"wide.xml").c_str(), text, &items, nullptr, nullptr))
            << name;
        // The declaration stays as written, though it names an encoding that the text is not in.
        EXPECT_EQ(text, declaration + (UnderGbk() ? "<doc>\xA8\xA6</doc>" : "<doc>\xE9</doc>")) << name;
        // rfind from position 0 tests for a prefix. The length after it is left out because it
        // changes with the encoding name.
        EXPECT_EQ(items.rfind("<read encoding=\"UTF-8\"", 0), 0u) << name << ": " << items;
    }
}

TEST(AnsiReadMarkupFile, DetectsOnlyStrictUtf8)
{
    // Over-long forms and surrogates are no UTF-8: such bytes stay as they are.
    TempFolder folder;
    // C0 AF is a two-byte form of "/", which needs one byte, and ED A0 80 would decode to the
    // surrogate U+D800. The leading "text " matters: bytes that began with "<" would be taken for
    // UTF-8 without detection.
    for (const std::string& bytes : {std::string("text \xC0\xAF"), std::string("text \xED\xA0\x80")}) {
        WriteBytes(folder / L"undeclared.txt", bytes);
        std::string text;
        std::string items;
        EXPECT_TRUE(ReadMarkupFile<AnsiTraits>(Narrow(folder / L"undeclared.txt").c_str(), text, &items, nullptr, nullptr));
        EXPECT_EQ(text, bytes);
        // The empty encoding name stands for the ANSI code page, and no conversion item may
        // follow. The lengths are 7 and 8 bytes.
        EXPECT_EQ(items, "<read encoding=\"\" length=\"" + std::to_string(bytes.size()) + "\"/><utf8_detection/>");
    }
}

TEST(AnsiReadMarkupFile, ReportsALookAlikeAsALoss)
{
    // U+221E, U+0101 and U+00C9 after a UTF-16LE mark: the system would write "8", "a" and U+00E9
    // and report nothing.
    TempFolder folder;
    // The length 8 is passed because the data ends in a zero byte, at which a plain C string would
    // stop. After the two mark bytes there are three 16-bit units, hence the read length 3.
    WriteBytes(folder / L"wide.xml", std::string("\xFF\xFE\x1E\x22\x01\x01\xC9\x00", 8));
    std::string text;
    std::string items;
    EXPECT_TRUE(ReadMarkupFile<AnsiTraits>(Narrow(folder / L"wide.xml").c_str(), text, &items, nullptr, nullptr));
    // GBK has the first two characters, at two bytes each, and replaces the third: 2+2+1 = 5
    // bytes. 1252 has just the third: 1+1+1 = 3. Something is lost either way, so both runs expect
    // conversion_loss.
    EXPECT_EQ(text, UnderGbk() ? "\xA1\xDE\xA8\xA1?" : "?\?\xC9");
    EXPECT_EQ(items, "<bom/><read encoding=\"UTF-16LE\" length=\"3\"/><converted_to encoding=\"\" length=\"" +
                         std::string(UnderGbk() ? "5" : "3") + "\"/><conversion_loss/>");
}

TEST(AnsiMarkupDocument, LoadsAFileAndFindsItsElements)
{
    AnsiMarkupDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(Narrow(FixturePath("utf8-bom.xml")).c_str())) << doc.DescribeResult();
    // The document was new and had no other bits to carry along, so the flags must equal the mark
    // bit exactly.
    EXPECT_EQ(doc.GetDocumentFlags(), FileUtf8Bom);
    ASSERT_TRUE(doc.FindElement("doc"));
    EXPECT_EQ(doc.GetData(), UnderGbk() ? "\xD6\xD0\xCE\xC4 \xA8\xA6" : "?? \xE9");
    // The same items that GetResultText gives as markup, put into words. The remark in brackets
    // appears under 1252, where the two Chinese characters are lost.
    EXPECT_EQ(doc.DescribeResult(), UnderGbk() ? "BOM + UTF-8 length 72 to length 70"
                                               : "BOM + UTF-8 length 72 to length 67 (chars lost in conversion!)");
}

TEST(AnsiMarkupDocument, LoadsThroughAPathWithDoubleByteCharacters)
{
    // The expected values below rest on these bytes being read as pairs of lead and trail byte.
    if (!UnderGbk())
        GTEST_SKIP() << "needs the double-byte code page 936";
    // Folder and file names whose trail bytes are "\", "|", "[" and "]"; the file's names, values
    // and text hold them too.
    const std::string folderName = "\x81\x5C\x81\x7C";
    const std::string fileName = "\x81\x5B\x81\x5D.xml";
    // The declared gb2312 counts as the ANSI code page under 936, so the file must be loaded byte
    // for byte, without conversion.
    const std::string content = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<colors>\r\n"
                                "<color name=\"\x81\x5C\" value=\"\x81\x7C\">\x81\x5D\x81\x5B</color>\r\n"
                                "<\x81\x5C\x81\x5B>\x81\x5C&#x4E2D;</\x81\x5C\x81\x5B>\r\n</colors>\r\n";
    TempFolder folder;
    // Folder and file are made through wide names, so the 8-bit path is put to the test in
    // LoadFromFile alone.
    const std::wstring wideFolder = folder / Wide(folderName);
    ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), nullptr)) << "error " << GetLastError();
    WriteBytes(wideFolder + L"\\" + Wide(fileName), content);

    AnsiMarkupDocument doc;
    // Code that looked for "\" byte by byte would split the folder name after its first byte 81,
    // and the file would not be found.
    ASSERT_TRUE(doc.LoadFromFile((Narrow(folder.Path()) + "\\" + folderName + "\\" + fileName).c_str()))
        << doc.DescribeResult();
    EXPECT_EQ(doc.GetDocumentText(), content);
    EXPECT_EQ(doc.GetResultText(), "<read encoding=\"gb2312\" length=\"" + std::to_string(content.size()) + "\"/>");
    ASSERT_TRUE(doc.FindElement("colors"));
    ASSERT_TRUE(doc.EnterElement());
    // The predicate value ends in a trail "\" right before the closing quote, which must not be
    // taken for an escaped quote.
    ASSERT_TRUE(doc.FindElement("color[@name='\x81\x5C']"));
    EXPECT_EQ(doc.GetAttribute(doc.GetMainPosition(), "value"), "\x81\x7C");
    EXPECT_EQ(doc.GetData(), "\x81\x5D\x81\x5B");
    // The search goes on from the color element without a rewind, so this element has to stand
    // after it in the content.
    ASSERT_TRUE(doc.FindElement("\x81\x5C\x81\x5B"));
    // The reference is replaced in what GetData returns, while the document text compared above
    // still holds it as written.
    EXPECT_EQ(doc.GetData(), "\x81\x5C\xD6\xD0");
}

TEST(AnsiMarkupDocument, ReadsUndeclaredDoubleByteTextThatBeginsWithATagAsUtf8)
{
    // Such a file is no UTF-8, so its non-ASCII bytes do not survive; the loss is reported.
    TempFolder folder;
    // D6 opens a two-byte sequence in UTF-8, but D0 cannot continue one, so the pair is invalid.
    // The file has 3+2+4 = 9 bytes.
    WriteBytes(folder / L"undeclared.xml", "<r>\xD6\xD0</r>");
    AnsiMarkupDocument doc;
    // Losing characters does not make the load fail. A caller learns of it from the result items.
    ASSERT_TRUE(doc.LoadFromFile(Narrow(folder / L"undeclared.xml").c_str()));
    ASSERT_TRUE(doc.FindElement("r"));
    // What the system writes in place of invalid bytes is left open. The test asks just that the
    // original pair is gone, and for the same reason does not name the converted length.
    EXPECT_EQ(doc.GetData().find("\xD6\xD0"), std::string::npos);
    EXPECT_NE(doc.GetResultText().find("<read encoding=\"UTF-8\" length=\"9\"/>"), std::string::npos);
    EXPECT_NE(doc.GetResultText().find("<conversion_loss/>"), std::string::npos);
}

TEST(AnsiMarkupDocument, AMissingFileLeavesAnEmptyDocumentAndAFileError)
{
    struct Case
    {
        const wchar_t* name;
        long error;
    };
    // The system tells a missing file from a missing folder on the way to it, and the item must
    // pass on that very code.
    const Case cases[] = {{L"missing.xml", ERROR_FILE_NOT_FOUND}, {L"missing\\file.xml", ERROR_PATH_NOT_FOUND}};
    TempFolder folder;
    for (const Case& c : cases) {
        // The document begins with content, so a failed load has to clear it rather than keep the
        // old text.
        AnsiMarkupDocument doc("<old>text</old>");
        EXPECT_FALSE(doc.LoadFromFile(Narrow(folder / c.name).c_str()));
        EXPECT_EQ(doc.GetDocumentText(), "");
        // A null path matches any element, so false here means that no element of the old document
        // can still be reached.
        EXPECT_FALSE(doc.FindElement(nullptr));
        const std::string& items = doc.GetResultText();
        ASSERT_EQ(items.rfind("<file_error msg=\"", 0), 0u) << items;
        const size_t n = items.find("\" n=\"");
        ASSERT_NE(n, std::string::npos) << items;
        // The 5 skips the characters of "\" n=\"" to reach the digits, and stol stops at the quote
        // after them.
        EXPECT_EQ(std::stol(items.substr(n + 5)), c.error);
        // The first "/>" after the number must also be the end of the string, otherwise a second
        // item follows.
        EXPECT_EQ(items.substr(items.find("\"/>", n)), "\"/>") << "one item only: " << items;
        // The system's message, in the ANSI code page, on one line.
        const std::string message = items.substr(17, n - 17);
        // The message starts at 17, the length of "<file_error msg=\"", and runs up to n, where
        // its closing quote stands.
        EXPECT_LE(message.size(), 100u);
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos);
        // Inside the item the message is escaped as an attribute value, while DescribeResult gives
        // it plain, so it is unescaped before comparing.
        EXPECT_EQ(doc.DescribeResult(), UnescapeText<AnsiTraits>(message.c_str(), -1));
    }
    // The test itself puts nothing into the folder, so any name found here would come from a
    // failed load that created a file or folder.
    EXPECT_TRUE(folder.Names().empty());
}

} // namespace
