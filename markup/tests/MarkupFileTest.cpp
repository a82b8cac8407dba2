/*
 * Reads and writes markup files through ReadMarkupFile, WriteMarkupFile and MarkupFileStream, and
 * compares text, bytes, flags and result items with exact expectations. Load and Save wrap the two
 * functions and hand back what each changed, so that a test can check it in one place. The flags
 * go in and come out: mark bits found by a load are passed to the next save, which picks the
 * encoding from them before it looks at the declaration. Expected results for undeclared or
 * unknown encodings depend on the ANSI code page of the process, which one test checks against the
 * environment.
 */
#include "MarkupFile.h"

#include "FileTestSupport.h"
#include "MarkupFileStream.h"
#include "UnitTraits.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

using Text = std::wstring;

struct Loaded
{
    bool ok = false;
    Text text;
    Text items;
    uint32_t flags = 0;
};

// A null encoding leaves the choice to the file's mark, its declaration or detection. With a
// pointer, the string is both an input and a place for the result.
Loaded Load(const std::wstring& path, uint32_t flags = 0, Text* encoding = nullptr)
{
    Loaded loaded;
    loaded.flags = flags;
    // Starts with text in place, so a failed read has to clear it to pass; an untouched string
    // would show up as "old text".
    loaded.text = L"old text";
    loaded.ok = ReadMarkupFile<MarkupTraits>(path.c_str(), loaded.text, &loaded.items, &loaded.flags, encoding);
    return loaded;
}

struct Saved
{
    bool ok = false;
    Text items;
    uint32_t flags = 0;
};

// The flags passed in select the mark to write; the returned ones can differ, as when a declared
// UTF-16 text gains its mark.
Saved Save(const std::wstring& path, const Text& text, uint32_t flags = 0, Text* encoding = nullptr)
{
    Saved saved;
    saved.flags = flags;
    saved.ok = WriteMarkupFile<MarkupTraits>(path.c_str(), text, &saved.items, &saved.flags, encoding);
    return saved;
}

// The number of a "file_error" item; -1 when the items hold none.
long FileErrorNumber(const Text& items)
{
    const size_t item = items.find(L"<file_error msg=\"");
    if (item == Text::npos)
        return -1;
    // The search starts at the error item, so numbers of earlier items are not picked up. The
    // pattern is five characters long, which puts n + 5 on the first digit, and stol stops at the
    // closing quote: n="50" gives 50.
    const size_t n = items.find(L"\" n=\"", item);
    return n == Text::npos ? -1 : std::stol(items.substr(n + 5));
}

// Everything but the message text, which differs between systems.
Text WithoutMessages(Text items)
{
    // Erases what lies between the quotes and keeps the attribute itself: msg="Not found" n="2"
    // becomes msg="" n="2". The next search starts past the opening quote just handled, so the
    // loop moves on even though msg=" is still there.
    for (size_t at = items.find(L"msg=\""); at != Text::npos; at = items.find(L"msg=\"", at + 5))
        items.erase(at + 5, items.find(L'"', at + 5) - (at + 5));
    return items;
}

struct FixtureCase
{
    const char* name;
    const wchar_t* text;
    uint32_t flags;
    const wchar_t* items;
    bool savedAsRead; // saving the loaded text gives the same bytes back
};

// The read length counts bytes for 8-bit files and 16-bit units for UTF-16 files, without the
// mark. In utf8-plain.xml 22 bytes become 16 units, with \U0001F600 going from four bytes to a
// surrogate pair. Three files do not come back byte for byte: one loses an odd last byte, one
// loses two nulls, and one declares UTF-16 without a mark and gains the mark when saved.
const FixtureCase fixtureCases[] = {
    {"utf8-bom.xml", L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<doc lang=\"zh\">\u4E2D\u6587 \u00E9</doc>\r\n",
     FileUtf8Bom, L"<bom/><read encoding=\"UTF-8\" length=\"72\"/><converted_to encoding=\"UTF-16\" length=\"67\"/>", true},
    {"utf16le-bom.xml", L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<doc>\u4E2D\u6587 \u00E9 \U0001F600</doc>\r\n",
     FileUtf16LE, L"<bom/><read encoding=\"UTF-16LE\" length=\"61\"/>", true},
    {"utf16be-bom.xml", L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<doc>\u4E2D\u6587 \u00E9 \U0001F600</doc>\r\n",
     FileUtf16BE, L"<bom/><read encoding=\"UTF-16BE\" length=\"61\"/><endian_swap/>", true},
    {"utf16le-odd-byte.xml", L"<a/>", FileUtf16LE, L"<bom/><read encoding=\"UTF-16LE\" length=\"4\"/>", false},
    {"utf8-plain.xml", L"<doc>\u4E2D\u6587 \U0001F600</doc>", 0,
     L"<read encoding=\"UTF-8\" length=\"22\"/><converted_to encoding=\"UTF-16\" length=\"16\"/>", true},
    {"gb2312-declared.xml", L"<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<doc>\u4E2D\u6587</doc>\n", 0,
     L"<read encoding=\"GB2312\" length=\"56\"/><converted_to encoding=\"UTF-16\" length=\"54\"/>", true},
    {"gbk-meta.html",
     L"<html>\n<head>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gbk\">\n<title>\u4E2D\u6587</title>\n"
     L"</head>\n<body>\u4E2D\u6587</body>\n</html>\n",
     0, L"<read encoding=\"gbk\" length=\"134\"/><converted_to encoding=\"UTF-16\" length=\"130\"/>", true},
    {"big5-declared.xml", L"<?xml version='1.0' encoding='big5'?><doc>\u4E2D\u6587</doc>", 0,
     L"<read encoding=\"big5\" length=\"52\"/><converted_to encoding=\"UTF-16\" length=\"50\"/>", true},
    {"cp1251-declared.xml",
     L"<?xml version='1.0' encoding='windows-1251'?><doc>\u041F\u0440\u0438\u0432\u0435\u0442</doc>", 0,
     L"<read encoding=\"windows-1251\" length=\"62\"/><converted_to encoding=\"UTF-16\" length=\"62\"/>", true},
    {"utf8-undeclared.txt", L"text \u00E9 \u4E2D", 0,
     L"<read encoding=\"UTF-8\" length=\"11\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"8\"/>", true},
    {"utf16-declared-without-mark.xml", L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc>\u00E9</doc>", 0,
     L"<read encoding=\"UTF-8\" length=\"52\"/><converted_to encoding=\"UTF-16\" length=\"51\"/>", false},
    {"nulls.xml", L"<doc>ab</doc>", 0,
     L"<read encoding=\"UTF-8\" length=\"15\"/><nulls_removed count=\"2\"/><converted_to encoding=\"UTF-16\" length=\"13\"/>",
     false},
    {"empty.xml", L"", 0, L"<read encoding=\"\" length=\"0\"/>", true},
};

TEST(MarkupFiles, RunUnderTheExpectedAnsiCodePage)
{
    // Later tests choose their expected text by GetACP(). Without this check, a run under the
    // wrong code page would pass or fail there for reasons hard to see.
    const char* expected = std::getenv("MARKUP_TEST_ACP");
    ASSERT_NE(expected, nullptr) << "the test registration names the ANSI code page it runs under";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

TEST(ReadMarkupFile, LoadsEveryKindOfFixture)
{
    for (const FixtureCase& c : fixtureCases) {
        // Mark bits of an earlier file are recomputed; other bits are carried along.
        const Loaded loaded = Load(FixturePath(c.name), FileUtf16BE | FileUtf8Bom | 0x08);
        EXPECT_TRUE(loaded.ok) << c.name;
        EXPECT_EQ(loaded.text, Text(c.text)) << c.name;
        EXPECT_EQ(loaded.flags, c.flags | 0x08) << c.name;
        EXPECT_EQ(loaded.items, Text(c.items)) << c.name;
    }
}

TEST(ReadMarkupFile, ReadsUndeclaredBytesThatAreNoUtf8InTheAnsiCodePage)
{
    const Loaded loaded = Load(FixturePath("ansi-undeclared.txt"));
    ASSERT_TRUE(loaded.ok);
    const bool gbk = GetACP() == 936;
    EXPECT_EQ(loaded.text, gbk ? Text(L"ansi \u4E2D\u6587") : Text(L"ansi \u00D6\u00D0\u00CE\u00C4"));
    EXPECT_EQ(loaded.items, Text(L"<read encoding=\"\" length=\"9\"/><utf8_detection/><converted_to encoding=\"UTF-16\" "
                                 L"length=\"") + (gbk ? L"7" : L"9") + L"\"/>");
}

TEST(ReadMarkupFile, TakesADeclaredUtf16OrUtf32WithoutMarkForUtf8)
{
    TempFolder folder;
    for (const char* name : {"UTF-16", "utf-16be", "UTF-32", "utf-32", "UTF-32BE", "ucs-2"}) {
        const std::string declaration = std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?>";
        WriteBytes(folder / L"wide.xml", declaration + "<doc>\xC3\xA9</doc>");
        const Loaded loaded = Load(folder / L"wide.xml");
        EXPECT_TRUE(loaded.ok) << name;
        EXPECT_EQ(loaded.text, Text(declaration.begin(), declaration.end()) + L"<doc>\u00E9</doc>") << name;
        EXPECT_NE(loaded.items.find(L"<read encoding=\"UTF-8\""), Text::npos) << name;
    }
}

TEST(MarkupFiles, EveryFixtureSurvivesLoadSaveLoad)
{
    TempFolder folder;
    // Kept out of the table because its text depends on the ANSI code page. The empty text and
    // items here are not compared; the round trip needs just the name. Having no declaration, it
    // is saved as UTF-8, so its bytes change while its text does not.
    const FixtureCase ansi = {"ansi-undeclared.txt", L"", 0, L"", false};
    std::vector<FixtureCase> cases(std::begin(fixtureCases), std::end(fixtureCases));
    cases.push_back(ansi);
    for (const FixtureCase& c : cases) {
        const Loaded first = Load(FixturePath(c.name));
        ASSERT_TRUE(first.ok) << c.name;
        const std::wstring copy = folder / Text(c.name, c.name + strlen(c.name));
        // Passing the flags of the load on is what brings a mark back; with 0, utf8-bom.xml would
        // be saved without one.
        const Saved saved = Save(copy, first.text, first.flags);
        ASSERT_TRUE(saved.ok) << c.name << ": " << std::string(saved.items.begin(), saved.items.end());
        const Loaded second = Load(copy);
        EXPECT_TRUE(second.ok) << c.name;
        EXPECT_EQ(second.text, first.text) << c.name;
        // Compared with the flags after the save, not with those of the first load:
        // utf16-declared-without-mark.xml loads with 0, but its save writes a UTF-16LE mark and
        // sets the bit.
        EXPECT_EQ(second.flags, saved.flags) << c.name;
        if (c.savedAsRead) {
            EXPECT_EQ(ReadBytes(copy), ReadBytes(FixturePath(c.name))) << c.name;
        }
    }
    // One file per case also means that the saves left no helper files behind.
    EXPECT_EQ(folder.Names().size(), cases.size());
}

struct SaveCase
{
    const char* label;
    const wchar_t* text;
    uint32_t flags;
    // A std::string rather than a pointer, since UTF-16 output contains nulls; those cases give
    // the byte count explicitly.
    std::string bytes;
    const wchar_t* items;
    uint32_t flagsAfter;
};

TEST(WriteMarkupFile, WritesTheEncodingThatTheMarkOrTheDeclarationGives)
{
    // The order of choice is mark flag, then declaration or meta charset, then UTF-8. A declared
    // UTF-16 gets a mark because an unmarked file would be read back as UTF-8. Counts with a mark
    // are two bytes more than twice the length: 25 units give 52 bytes. The digits of UTF-16 are
    // spelled \x31 and \x36 because a plain digit after \0 would become part of the octal escape.
    const SaveCase cases[] = {
        {"no declaration", L"<doc>\u4E2D\u6587</doc>", 0, "<doc>\xE4\xB8\xAD\xE6\x96\x87</doc>",
         L"<converted_from encoding=\"UTF-16\" length=\"13\"/><write encoding=\"UTF-8\" length=\"17\"/>", 0},
        {"declared UTF-8", L"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\u00E9</a>", 0,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA9</a>",
         L"<converted_from encoding=\"UTF-16\" length=\"46\"/><write encoding=\"utf-8\" length=\"47\"/>", 0},
        {"declared GB2312", L"<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\u4E2D</a>", 0,
         "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xD6\xD0</a>",
         L"<converted_from encoding=\"UTF-16\" length=\"47\"/><write encoding=\"GB2312\" length=\"48\"/>", 0},
        {"meta charset", L"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\"></head>\u4E2D</html>",
         0, "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\"></head>\xA4\xA4</html>",
         L"<converted_from encoding=\"UTF-16\" length=\"93\"/><write encoding=\"big5\" length=\"94\"/>", 0},
        {"loss", L"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\u00E9\u4E2D</a>", 0,
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE9?</a>",
         L"<converted_from encoding=\"UTF-16\" length=\"54\"/><conversion_loss/><write encoding=\"windows-1252\" length=\"54\"/>",
         0},
        {"UTF-8 mark", L"<a>\u00E9</a>", FileUtf8Bom, "\xEF\xBB\xBF<a>\xC3\xA9</a>",
         L"<bom/><converted_from encoding=\"UTF-16\" length=\"8\"/><write encoding=\"UTF-8\" length=\"9\"/>", FileUtf8Bom},
        {"UTF-16LE mark", L"<a>\u4E2D</a>", FileUtf16LE, std::string("\xFF\xFE<\0a\0>\0\x2D\x4E<\0/\0a\0>\0", 18),
         L"<bom/><write encoding=\"UTF-16LE\" length=\"8\"/>", FileUtf16LE},
        {"UTF-16BE mark", L"<a>\u4E2D</a>", FileUtf16BE, std::string("\xFE\xFF\0<\0a\0>\x4E\x2D\0<\0/\0a\0>", 18),
         L"<bom/><endian_swap/><write encoding=\"UTF-16BE\" length=\"8\"/>", FileUtf16BE},
        {"the mark wins over the declaration", L"<?xml encoding=\"gbk\"?>", FileUtf16LE | 0x08,
         std::string("\xFF\xFE<\0?\0x\0m\0l\0 \0e\0n\0c\0o\0d\0i\0n\0g\0=\0\"\0g\0b\0k\0\"\0?\0>\0", 46),
         L"<bom/><write encoding=\"UTF-16LE\" length=\"22\"/>", FileUtf16LE | 0x08},
        {"declared UTF-16 gets its mark", L"<?xml encoding=\"UTF-16\"?>", 0,
         std::string("\xFF\xFE<\0?\0x\0m\0l\0 \0e\0n\0c\0o\0d\0i\0n\0g\0=\0\"\0U\0T\0F\0-\0\x31\0\x36\0\"\0?\0>\0", 52),
         L"<bom/><write encoding=\"UTF-16LE\" length=\"25\"/>", FileUtf16LE},
        {"declared UTF-16BE gets its mark", L"<?xml encoding=\"utf-16be\"?>", 0,
         std::string("\xFE\xFF\0<\0?\0x\0m\0l\0 \0e\0n\0c\0o\0d\0i\0n\0g\0=\0\"\0u\0t\0f\0-\0\x31\0\x36\0b\0e\0\"\0?\0>", 56),
         L"<bom/><endian_swap/><write encoding=\"UTF-16BE\" length=\"27\"/>", FileUtf16BE},
        {"empty text", L"", 0, "", L"<write encoding=\"UTF-8\" length=\"0\"/>", 0},
        {"empty text with a mark", L"", FileUtf16LE, "\xFF\xFE", L"<bom/><write encoding=\"UTF-16LE\" length=\"0\"/>",
         FileUtf16LE},
    };
    TempFolder folder;
    for (const SaveCase& c : cases) {
        const std::wstring path = folder / L"saved.xml";
        // The old content is 16 bytes, longer than some results such as the 12 bytes of the UTF-8
        // mark case, so a save that failed to cut the file would leave a tail.
        WriteBytes(path, "previous content");
        const Text text = c.text;
        const Saved saved = Save(path, text, c.flags);
        EXPECT_TRUE(saved.ok) << c.label;
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.label;
        EXPECT_EQ(saved.items, Text(c.items)) << c.label;
        EXPECT_EQ(saved.flags, c.flagsAfter) << c.label;
        // Guards the byte swap: the UTF-16BE bytes must be made without turning the caller's text
        // around.
        EXPECT_EQ(text, Text(c.text)) << c.label;
        EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"saved.xml"}) << c.label;
    }
}

TEST(WriteMarkupFile, UnknownEncodingNamesWriteTheAnsiCodePage)
{
    TempFolder folder;
    const Saved saved = Save(folder / L"a.xml", L"<?xml encoding=\"latin-1\"?><a>\u00E9</a>");
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(ReadBytes(folder / L"a.xml"), GetACP() == 936 ? "<?xml encoding=\"latin-1\"?><a>\xA8\xA6</a>"
                                                            : "<?xml encoding=\"latin-1\"?><a>\xE9</a>");
}

// A failed save reports one "file_error" and leaves the old file, and nothing else, behind.
void ExpectSaveRefused(const TempFolder& folder, const std::wstring& path, const Text& text, uint32_t flags, long error,
                       const char* label)
{
    // Taken before the save so that an extra file, such as a half-written helper, shows as a
    // difference afterwards.
    const std::vector<std::wstring> before = folder.Names();
    const std::string old = ReadBytes(path);
    const Saved saved = Save(path, text, flags);
    EXPECT_FALSE(saved.ok) << label;
    EXPECT_EQ(FileErrorNumber(saved.items), error) << label;
    EXPECT_EQ(ReadBytes(path), old) << label;
    EXPECT_EQ(folder.Names(), before) << label;
}

TEST(WriteMarkupFile, RefusesUtf32BeforeOpeningAnything)
{
    TempFolder folder;
    WriteBytes(folder / L"a.xml", "old");
    // The names cover both byte orders, both letter cases and a code page alias, so the refusal
    // has to rest on the encoding meant and not on one spelling.
    for (const wchar_t* name : {L"UTF-32", L"utf-32", L"utf-32be", L"UTF-32BE", L"cp12001"}) {
        const Text text = Text(L"<?xml encoding=\"") + name + L"\"?><a/>";
        ExpectSaveRefused(folder, folder / L"a.xml", text, 0, ERROR_NOT_SUPPORTED, "UTF-32");
        const Saved saved = Save(folder / L"new.xml", text);
        EXPECT_FALSE(saved.ok);
        // 50 is ERROR_NOT_SUPPORTED. No conversion item stands before the error, and the new name
        // leaves no file behind.
        EXPECT_EQ(WithoutMessages(saved.items), Text(L"<file_error msg=\"\" n=\"50\"/>"));
    }
    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"a.xml"});
}

TEST(WriteMarkupFile, KeepsTheOldFileWhenTheTargetCannotBeWritten)
{
    TempFolder folder;
    const std::wstring readOnly = folder / L"read-only.xml";
    WriteBytes(readOnly, "old");
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    ExpectSaveRefused(folder, readOnly, L"<a/>", 0, ERROR_ACCESS_DENIED, "read-only");

    CreateDirectoryW((folder / L"folder.xml").c_str(), nullptr);
    ExpectSaveRefused(folder, folder / L"folder.xml", L"<a/>", 0, ERROR_ACCESS_DENIED, "a folder");

    ExpectSaveRefused(folder, folder / L"missing\\a.xml", L"<a/>", 0, ERROR_PATH_NOT_FOUND, "missing folder");
    const Saved saved = Save(folder / L"missing\\a.xml", L"<a/>");
    // The error is the sole item, so a target that cannot be opened is noticed before the text is
    // converted. Compare the replace failure below, where the conversion item comes first.
    EXPECT_EQ(WithoutMessages(saved.items), Text(L"<file_error msg=\"\" n=\"3\"/>"));
}

TEST(WriteMarkupFile, KeepsTheOldFileWhenTheSystemRefusesTheConversion)
{
    const Text missing = MissingEncodingName();
    if (missing.empty())
        GTEST_SKIP() << "this system has every code page of the table";
    TempFolder folder;
    WriteBytes(folder / L"a.xml", "old");
    const Text text = L"<?xml encoding=\"" + missing + L"\"?><a>\u4E2D</a>";
    // The encoding name is known here and the system call fails, giving ERROR_INVALID_PARAMETER
    // (87) instead of the ERROR_NOT_SUPPORTED of the UTF-32 refusal.
    ExpectSaveRefused(folder, folder / L"a.xml", text, 0, ERROR_INVALID_PARAMETER, "missing code page");
}

TEST(WriteMarkupFile, KeepsTheOldFileWhenItCannotBeReplaced)
{
    TempFolder folder;
    const std::wstring path = folder / L"a.xml";
    WriteBytes(path, "old");
    // Held open without delete sharing, the target can be written but not replaced.
    const HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::vector<std::wstring> before = folder.Names();
    const Saved saved = Save(path, L"<new/>");
    // Closed before the checks, so that the file is free again for reading and for removing the
    // folder, whatever the outcome.
    CloseHandle(holder);
    EXPECT_FALSE(saved.ok);
    // Which error the system gives for the failed replacement is left open; there just has to be
    // one.
    EXPECT_NE(FileErrorNumber(saved.items), -1);
    // The conversion was done before the failure, so this is the late stage of a save: the new
    // bytes existed, yet the old file and the folder listing must be the same.
    EXPECT_EQ(saved.items.find(L"<converted_from"), 0u);
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(folder.Names(), before);
}

TEST(ReadMarkupFile, FailsWithOneFileErrorWhenTheFileCannotBeOpened)
{
    TempFolder folder;
    CreateDirectoryW((folder / L"dir").c_str(), nullptr);
    struct Case
    {
        std::wstring path;
        long error;
    };
    const Case cases[] = {
        {folder / L"missing.xml", ERROR_FILE_NOT_FOUND},
        {folder / L"missing\\a.xml", ERROR_PATH_NOT_FOUND},
        {folder / L"dir", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        // The UTF-16LE bit stands for an earlier file. It has to go even though nothing was read,
        // while the unrelated 0x08 stays.
        const Loaded loaded = Load(c.path, FileUtf16LE | 0x08);
        EXPECT_FALSE(loaded.ok);
        EXPECT_TRUE(loaded.text.empty());
        EXPECT_EQ(loaded.flags, 0x08u);
        EXPECT_EQ(WithoutMessages(loaded.items), L"<file_error msg=\"\" n=\"" + std::to_wstring(c.error) + L"\"/>");
    }
}

TEST(ReadMarkupFile, FailsWhenTheSystemRefusesTheDeclaredEncoding)
{
    const Text missing = MissingEncodingName();
    if (missing.empty())
        GTEST_SKIP() << "this system has every code page of the table";
    TempFolder folder;
    const std::string name(missing.begin(), missing.end());
    WriteBytes(folder / L"a.xml", "<?xml encoding=\"" + name + "\"?><a>\xB0\xA1</a>");
    const Loaded loaded = Load(folder / L"a.xml");
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.text.empty());
    // The read item comes first because the bytes were read before the conversion failed. Around
    // the name stand 16 + 3 bytes of declaration, then 3 + 2 + 4 for the element, 28 in total.
    EXPECT_EQ(WithoutMessages(loaded.items),
              L"<read encoding=\"" + missing + L"\" length=\"" + std::to_wstring(28 + name.size()) +
                  L"\"/><file_error msg=\"\" n=\"87\"/>");
}

TEST(ReadMarkupFile, RefusesAFileTooLargeForTheDocument)
{
    TempFolder folder;
    const std::wstring path = folder / L"large.xml";
    WriteBytes(path, "<a/>");
    {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size;
        // 2147483664 bytes, just above the largest signed 32-bit value, 2147483647.
        size.QuadPart = (1LL << 31) + 16; // sparse: nothing is written
        EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
        EXPECT_TRUE(SetEndOfFile(file));
        // The handle shares nothing, so Load could not open the file while it is open; the error
        // would then be a sharing violation and not the size.
        CloseHandle(file);
    }
    const Loaded loaded = Load(path);
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.text.empty());
    // 223 is ERROR_FILE_TOO_LARGE. With no read item before it, the size is refused before the
    // content is taken in.
    EXPECT_EQ(WithoutMessages(loaded.items), Text(L"<file_error msg=\"\" n=\"223\"/>"));
}

TEST(MarkupFiles, AnEncodingArgumentOverridesOrReceivesTheEncoding)
{
    Text gbk = L"gbk";
    // The same file as in the ANSI test, but the argument settles the encoding: the result no
    // longer depends on the code page, and the detection item is gone.
    const Loaded ansi = Load(FixturePath("ansi-undeclared.txt"), 0, &gbk);
    EXPECT_TRUE(ansi.ok);
    EXPECT_EQ(ansi.text, L"ansi \u4E2D\u6587");
    EXPECT_EQ(ansi.items, Text(L"<read encoding=\"gbk\" length=\"9\"/><converted_to encoding=\"UTF-16\" length=\"7\"/>"));
    EXPECT_EQ(gbk, L"gbk");

    // A mark beats the argument. The string that asked for gbk comes back with the encoding really
    // used.
    Text received = L"gbk";
    const Loaded wide = Load(FixturePath("utf16le-bom.xml"), 0, &received);
    EXPECT_TRUE(wide.ok);
    EXPECT_EQ(received, L"UTF-16LE");

    TempFolder folder;
    Text big5 = L"big5";
    const Saved saved = Save(folder / L"a.xml", L"<a>\u4E2D</a>", 0, &big5);
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(ReadBytes(folder / L"a.xml"), "<a>\xA4\xA4</a>");
    // A UTF-8 mark never stands in front of other bytes.
    const Saved unmarked = Save(folder / L"b.xml", L"<a>\u4E2D</a>", FileUtf8Bom, &big5);
    EXPECT_TRUE(unmarked.ok);
    EXPECT_EQ(unmarked.flags, 0u);
    EXPECT_EQ(ReadBytes(folder / L"b.xml"), "<a>\xA4\xA4</a>");

    // An unmarked file cannot be read as UTF-16 or UTF-32.
    Text utf16 = L"UTF-16";
    // Unlike a declaration of UTF-16, which is quietly taken for UTF-8, the same name given by the
    // caller is an error.
    const Loaded refused = Load(FixturePath("utf8-plain.xml"), 0, &utf16);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(FileErrorNumber(refused.items), ERROR_NOT_SUPPORTED);
}

TEST(MarkupFileStream, GivesBackTheStartOfACharacterThatABlockCutsShort)
{
    TempFolder folder;
    struct Case
    {
        const char* label;
        std::string bytes;
        uint64_t block;
        const wchar_t* first;
        const wchar_t* firstItems;
        const wchar_t* rest;
    };
    // Block lengths are bytes after the mark. Five bytes of the first file end after E4 B8, two
    // thirds of a character, so the read steps back to 3. Four bytes of the second end on the high
    // surrogate D83D, so one unit remains. The literal is split after \xFE because the letter a is
    // a hex digit and would extend the escape.
    const Case cases[] = {
        {"UTF-8", "<a>\xE4\xB8\xAD\xE6\x96\x87</a>", 5, L"<a>",
         L"<read encoding=\"UTF-8\" length=\"3\"/><converted_to encoding=\"UTF-16\" length=\"3\"/>", L"\u4E2D\u6587</a>"},
        {"UTF-16LE", std::string("\xFF\xFE" "a\0\x3D\xD8\x00\xDE", 8), 4, L"a",
         L"<bom/><read encoding=\"UTF-16LE\" length=\"1\"/>", L"\U0001F600"},
    };
    for (const Case& c : cases) {
        WriteBytes(folder / L"a.xml", c.bytes);
        MarkupFileStream<MarkupTraits> stream(ReadFileMode);
        ASSERT_TRUE(stream.Open((folder / L"a.xml").c_str())) << c.label;
        // Saved here because ReadText starts its items anew; the mark was reported by Open.
        const Text bom = stream.ResultText();
        stream.SetBlockLength(c.block);
        Text text;
        ASSERT_TRUE(stream.ReadText(text)) << c.label;
        EXPECT_EQ(text, Text(c.first)) << c.label;
        EXPECT_EQ(bom + stream.ResultText(), Text(c.firstItems)) << c.label;
        // Position reflects the bytes given back: 13 - 3 = 10 for UTF-8, 8 - 4 = 4 for UTF-16LE.
        // The second read therefore begins with the whole character that was cut.
        stream.SetBlockLength(stream.FileSize() - stream.Position());
        ASSERT_TRUE(stream.ReadText(text)) << c.label;
        EXPECT_EQ(text, Text(c.rest)) << c.label;
        EXPECT_TRUE(stream.Close());
        EXPECT_EQ(stream.Flags() & FileModeBits, 0u);
    }
}

TEST(MarkupFileStream, ReportsABlockWhoseLastCharacterCannotBeFound)
{
    TempFolder folder;
    WriteBytes(folder / L"a.txt", "\xD6\xD0\xCE\xC4");
    MarkupFileStream<MarkupTraits> stream(ReadFileMode);
    ASSERT_TRUE(stream.Open((folder / L"a.txt").c_str()));
    Text gbk = L"gbk";
    // Comes after Open and before the read, so that the block end is judged by gbk rules, where D6
    // is the first byte of a pair.
    stream.ApplyEncodingArgument(&gbk);
    // One byte holds just that first half. Stepping back would leave nothing to convert, so the
    // stream reports a truncation error instead.
    stream.SetBlockLength(1);
    Text text;
    stream.ReadText(text);
    EXPECT_NE(stream.ResultText().find(L"<truncation_error encoding=\"gbk\"/>"), Text::npos);
}

TEST(MarkupFileStream, ReportsAFileErrorWithTheSystemMessageOnOneLine)
{
    MarkupFileStream<MarkupTraits> stream(ReadFileMode);
    SetLastError(ERROR_FILE_NOT_FOUND);
    // ReportFileError takes the number from the thread's last error, so no other call may come
    // between SetLastError and this one. It returns false, which lets a failing method return its
    // result directly.
    EXPECT_FALSE(stream.ReportFileError());
    const Text& items = stream.ResultText();
    EXPECT_EQ(FileErrorNumber(items), ERROR_FILE_NOT_FOUND);
    wchar_t message[100] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND, 0, message,
                   100, nullptr);
    Text firstLine = message;
    // System messages end with a line break, which must not get into the attribute. The expected
    // text is fetched from the system too, so the test works in whatever language it uses.
    firstLine.resize(firstLine.find_first_of(L"\r\n"));
    EXPECT_FALSE(firstLine.empty());
    EXPECT_EQ(items, L"<file_error msg=\"" + firstLine + L"\" n=\"2\"/>");
    EXPECT_FALSE(stream.Close()); // no file was open
}

} // namespace
