// The payload file's header, index block and records, checked against the byte layout itself: the
// valid inputs are written here by offset, never through the writer under test.

#include "DoubleByteNames.h"
#include "PayloadFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string Digest32 = "0123456789ABCDEF0123456789ABCDEF";

std::string Field(const std::string& text, size_t width)
{
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    return field;
}

struct HeaderTexts {
    std::string typeTag = "Merrow_BIN_FILE";
    std::string version = "0";
    std::string totalSize = "1234";
    std::string archiveDigest;
    std::string indexDigest = Digest32;
    std::string indexLength = "400";
};

std::string HeaderBytes(const HeaderTexts& texts)
{
    return Field(texts.typeTag, 128) + Field(texts.version, 32) + Field(texts.totalSize, 32) +
           Field(texts.archiveDigest, 64) + Field(texts.indexDigest, 128) + Field(texts.indexLength, 128);
}

int Parse(const std::string& bytes, BinFileHeader* header)
{
    return ParseHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), header);
}

TEST(PayloadHeader, ValidHeaderGivesItsFields)
{
    HeaderTexts texts;
    texts.typeTag = "anything at all";
    BinFileHeader header;
    ASSERT_EQ(Parse(HeaderBytes(texts), &header), 0);
    EXPECT_STREQ(header.typeTag, "anything at all");
    EXPECT_STREQ(header.versionText, "0");
    EXPECT_STREQ(header.totalSizeText, "1234");
    EXPECT_STREQ(header.archiveDigest, "");
    EXPECT_STREQ(header.indexDigest, Digest32.c_str());
    EXPECT_EQ(header.indexLength, 400u);
    EXPECT_EQ(HeaderVersion(header), 0);
}

TEST(PayloadHeader, FieldsFillingTheirWidthStayWithinIt)
{
    HeaderTexts texts;
    texts.typeTag = std::string(128, 'T');
    texts.version = "1" + std::string(31, ' ');
    texts.totalSize = std::string(32, '9');
    texts.archiveDigest = Digest32;
    BinFileHeader header;
    ASSERT_EQ(Parse(HeaderBytes(texts), &header), 0);
    EXPECT_EQ(std::string(header.typeTag), std::string(128, 'T'));
    EXPECT_EQ(std::string(header.totalSizeText), std::string(32, '9'));
    EXPECT_STREQ(header.archiveDigest, Digest32.c_str());
    EXPECT_EQ(HeaderVersion(header), 1);
}

TEST(PayloadHeader, Codes)
{
    struct Case {
        const char* what;
        void (*edit)(HeaderTexts&);
        int code;
    };
    const Case cases[] = {
        {"digest of 31 characters", [](HeaderTexts& t) { t.indexDigest.pop_back(); }, -3},
        {"digest of 33 characters", [](HeaderTexts& t) { t.indexDigest += "0"; }, -3},
        {"empty digest", [](HeaderTexts& t) { t.indexDigest.clear(); }, -3},
        {"index length 0", [](HeaderTexts& t) { t.indexLength = "0"; }, -4},
        {"index length empty", [](HeaderTexts& t) { t.indexLength.clear(); }, -4},
        {"index length not a number", [](HeaderTexts& t) { t.indexLength = "12a"; }, -4},
        {"index length signed", [](HeaderTexts& t) { t.indexLength = "+12"; }, -4},
        {"index length with a blank", [](HeaderTexts& t) { t.indexLength = " 12"; }, -4},
        {"index length beyond 31 bits", [](HeaderTexts& t) { t.indexLength = "2147483648"; }, -4},
        {"index length beyond 32 bits", [](HeaderTexts& t) { t.indexLength = "99999999999"; }, -4},
        {"index length at 31 bits", [](HeaderTexts& t) { t.indexLength = "2147483647"; }, 0},
        {"version 1 without archive digest", [](HeaderTexts& t) { t.version = "1"; }, -5},
        {"version 1 with a short archive digest",
         [](HeaderTexts& t) {
             t.version = "1";
             t.archiveDigest = Digest32.substr(1);
         },
         -5},
        {"version 1 with archive digest",
         [](HeaderTexts& t) {
             t.version = "1";
             t.archiveDigest = Digest32;
         },
         0},
        {"version 0 with archive digest", [](HeaderTexts& t) { t.archiveDigest = Digest32; }, 0},
        {"total size that is not the length", [](HeaderTexts& t) { t.totalSize = "junk"; }, 0},
        {"unknown version", [](HeaderTexts& t) { t.version = "7"; }, 0},
    };
    for (const Case& c : cases) {
        HeaderTexts texts;
        c.edit(texts);
        BinFileHeader header{};
        std::strcpy(header.typeTag, "untouched");
        const int code = Parse(HeaderBytes(texts), &header);
        EXPECT_EQ(code, c.code) << c.what;
        if (code != 0) {
            EXPECT_STREQ(header.typeTag, "untouched") << c.what;
        }
    }
}

TEST(PayloadHeader, LengthAndResultPlace)
{
    const std::string bytes = HeaderBytes(HeaderTexts{});
    BinFileHeader header;
    EXPECT_EQ(Parse(bytes.substr(0, 511), &header), -1);
    EXPECT_EQ(Parse(bytes + "x", &header), -1);
    EXPECT_EQ(ParseHeader(nullptr, 512, &header), -1);
    EXPECT_EQ(Parse(bytes, nullptr), -2);
}

TEST(PayloadHeader, VersionReadsLikeANumberInText)
{
    const struct {
        const char* text;
        int32_t version;
    } cases[] = {{"0", 0}, {"1", 1}, {" 1", 1}, {"+1", 1}, {"-1", -1}, {"1x", 1}, {"x1", 0}, {"", 0},
                 {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ReadVersionNumber(c.text, std::strlen(c.text)), c.version) << c.text;
    }
    // Only the field's width is read.
    EXPECT_EQ(ReadVersionNumber("12", 1), 1);
}

// One entry's six pieces as text.
struct EntryTexts {
    std::string name = "Update\\a.txt";
    std::string md5 = Digest32;
    std::string zipmd5 = Digest32;
    std::string filelen = "10";
    std::string zipfilelen = "300";
    std::string zipfilepos = "316";
};

std::string EntryBytes(const EntryTexts& e)
{
    const std::string end(",\0", 2);
    return e.name + end + e.md5 + end + e.zipmd5 + end + e.filelen + end + e.zipfilelen + end + e.zipfilepos + "\r\n";
}

std::string IndexBytes(const std::string& countLine, const std::vector<EntryTexts>& entries)
{
    std::string block(PayloadRecordSize, '\x5A');
    block += countLine;
    for (const EntryTexts& e : entries) {
        block += EntryBytes(e);
    }
    return block;
}

int ParseBlock(const std::string& block, std::vector<BinFileEntry>& entries, int32_t version = 0)
{
    return ParseIndex(reinterpret_cast<const uint8_t*>(block.data()), block.size(),
                      static_cast<uint32_t>(block.size()), version, DecodeDoubleByteName, entries);
}

TEST(PayloadIndex, EntriesInOrder)
{
    EntryTexts second;
    second.name = "b.dll";
    second.md5 = "";
    second.zipmd5 = "";
    second.filelen = "0";
    second.zipfilelen = "284";
    second.zipfilepos = "616";
    std::vector<BinFileEntry> entries;
    ASSERT_EQ(ParseBlock(IndexBytes("2\r\n", {EntryTexts{}, second}), entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].name, "Update\\a.txt");
    EXPECT_STREQ(entries[0].md5, Digest32.c_str());
    EXPECT_STREQ(entries[0].zipmd5, Digest32.c_str());
    EXPECT_EQ(entries[0].filelen, 10u);
    EXPECT_EQ(entries[0].zipfilelen, 300u);
    EXPECT_EQ(entries[0].zipfilepos, 316u);
    EXPECT_STREQ(entries[0].status, "");
    EXPECT_STREQ(entries[1].name, "b.dll");
    EXPECT_STREQ(entries[1].md5, "");
    EXPECT_EQ(entries[1].zipfilelen, 284u);
    EXPECT_EQ(entries[1].zipfilepos, 616u);
}

TEST(PayloadIndex, CountAboveTheEntriesPresentKeepsThem)
{
    std::vector<BinFileEntry> entries;
    EXPECT_EQ(ParseBlock(IndexBytes("3\r\n", {EntryTexts{}, EntryTexts{}}), entries), 0);
    EXPECT_EQ(entries.size(), 2u);
    // Fewer stated than present: the stated ones only.
    entries.clear();
    EXPECT_EQ(ParseBlock(IndexBytes("1\r\n", {EntryTexts{}, EntryTexts{}}), entries), 0);
    EXPECT_EQ(entries.size(), 1u);
}

TEST(PayloadIndex, AppendsWithoutClearing)
{
    std::vector<BinFileEntry> entries(1);
    ASSERT_EQ(ParseBlock(IndexBytes("1\r\n", {EntryTexts{}}), entries), 0);
    EXPECT_EQ(entries.size(), 2u);
    // A failing parse adds nothing.
    EXPECT_EQ(ParseBlock(IndexBytes("2\r\n", {EntryTexts{}}) + "x", entries), -5);
    EXPECT_EQ(entries.size(), 2u);
}

TEST(PayloadIndex, VersionOneEntriesCarryZeros)
{
    EntryTexts entry;
    entry.zipmd5 = "";
    entry.filelen = entry.zipfilelen = entry.zipfilepos = "0";
    std::vector<BinFileEntry> entries;
    EXPECT_EQ(ParseBlock(IndexBytes("1\r\n", {entry}), entries, 1), 0);
    entries.clear();
    EXPECT_EQ(ParseBlock(IndexBytes("1\r\n", {entry}), entries, 0), -5);
}

TEST(PayloadIndex, BlockCodes)
{
    const std::string valid = IndexBytes("1\r\n", {EntryTexts{}});
    const struct {
        const char* what;
        std::string block;
        int code;
    } cases[] = {
        {"no count line", std::string(PayloadRecordSize + 2, '\0'), -3},
        {"count without CR LF", IndexBytes("1\n", {EntryTexts{}}), -2},
        {"count of eleven digits", IndexBytes("00000000001\r\n", {EntryTexts{}}), -2},
        {"count of ten digits", IndexBytes("0000000001\r\n", {EntryTexts{}}), 0},
        {"count beyond 31 bits", IndexBytes("4294967295\r\n", {EntryTexts{}}), -2},
        {"count with a sign", IndexBytes("+1\r\n", {EntryTexts{}}), -2},
        {"count 0", IndexBytes("0\r\n", {EntryTexts{}}), -3},
        {"no digits", IndexBytes("\r\n", {EntryTexts{}}), -3},
        {"CR without LF", IndexBytes("1\r", {}) + "x", -2},
        {"count line only", IndexBytes("1\r\n", {}), -5},
        {"block ends inside an entry", valid.substr(0, valid.size() - 1), -5},
        {"block ends before the last CR LF", valid.substr(0, valid.size() - 2), -5},
        {"trailing bytes after the stated entries", valid + "junk", 0},
    };
    for (const auto& c : cases) {
        std::vector<BinFileEntry> entries;
        EXPECT_EQ(ParseBlock(c.block, entries), c.code) << c.what;
    }
    std::vector<BinFileEntry> entries;
    EXPECT_EQ(ParseIndex(reinterpret_cast<const uint8_t*>(valid.data()), valid.size(),
                         static_cast<uint32_t>(valid.size() + 1), 0, DecodeDoubleByteName, entries),
              -1);
}

// Hostile inputs: one valid block, one piece edited at a time.
TEST(PayloadIndex, EditedPieces)
{
    const struct {
        const char* what;
        void (*edit)(EntryTexts&);
        int code;
    } cases[] = {
        {"name of 255 bytes", [](EntryTexts& e) { e.name = std::string(255, 'n'); }, 0},
        {"name of 256 bytes", [](EntryTexts& e) { e.name = std::string(256, 'n'); }, -5},
        {"empty name", [](EntryTexts& e) { e.name.clear(); }, -5},
        {"name with a comma", [](EntryTexts& e) { e.name = "a,b.txt"; }, 0},
        {"md5 of 33", [](EntryTexts& e) { e.md5 += "0"; }, -5},
        {"zipmd5 of 34", [](EntryTexts& e) { e.zipmd5 += "00"; }, 0},
        {"zipmd5 of 35", [](EntryTexts& e) { e.zipmd5 += "000"; }, -5},
        {"filelen with a sign", [](EntryTexts& e) { e.filelen = "+10"; }, -5},
        {"filelen with a blank", [](EntryTexts& e) { e.filelen = " 10"; }, -5},
        {"filelen empty", [](EntryTexts& e) { e.filelen.clear(); }, -5},
        {"filelen of eleven digits", [](EntryTexts& e) { e.filelen = "00000000010"; }, -5},
        {"filelen at 2^32", [](EntryTexts& e) { e.filelen = "4294967296"; }, -5},
        {"filelen below 2^32", [](EntryTexts& e) { e.filelen = "4294967295"; }, 0},
        {"zipfilelen below a record", [](EntryTexts& e) { e.zipfilelen = "283"; }, -5},
        {"zipfilelen of a record", [](EntryTexts& e) { e.zipfilelen = "284"; }, 0},
        {"piece end beyond 32 bits",
         [](EntryTexts& e) {
             e.zipfilepos = "4294967000";
             e.zipfilelen = "296";
         },
         -5},
        {"piece end at 32 bits",
         [](EntryTexts& e) {
             e.zipfilepos = "4294967000";
             e.zipfilelen = "295";
         },
         0},
        {"position not a number", [](EntryTexts& e) { e.zipfilepos = "31x"; }, -5},
        {"position empty", [](EntryTexts& e) { e.zipfilepos.clear(); }, -5},
        {"position of eleven digits", [](EntryTexts& e) { e.zipfilepos = "00000000316"; }, -5},
    };
    for (const auto& c : cases) {
        EntryTexts entry;
        c.edit(entry);
        std::vector<BinFileEntry> entries;
        EXPECT_EQ(ParseBlock(IndexBytes("1\r\n", {entry}), entries), c.code) << c.what;
    }
}

TEST(PayloadIndex, StructuralEdits)
{
    const std::string entry = EntryBytes(EntryTexts{});
    const struct {
        const char* what;
        std::string entryBytes;
    } cases[] = {
        {"comma missing before a NUL", std::string("a.txt\0", 6) + entry.substr(entry.find('\0') + 1)},
        {"NUL missing after the last piece", entry.substr(0, entry.rfind('\0')) + "316\r\n"},
        {"position followed by LF only", entry.substr(0, entry.size() - 2) + "\n"},
        {"position followed by CR and text", entry.substr(0, entry.size() - 1) + "x"},
    };
    for (const auto& c : cases) {
        std::vector<BinFileEntry> entries;
        EXPECT_EQ(ParseBlock(IndexBytes("1\r\n", {}) + c.entryBytes, entries), -5) << c.what;
    }
}

TEST(PayloadIndex, NamesThatCannotBecomePaths)
{
    const char* refused[] = {
        "\\a.txt", "/a.txt", "C:\\a.txt", "C:a.txt", "\\\\server\\share\\a.txt", "a:b.txt", "a\\\\b.txt",
        "a//b.txt", "a\\", ".", "..", "..\\a.txt", "a\\..\\..\\b.txt", "a/../b.txt", "a\\.\\b.txt",
        "a.", "a \\b.txt", "a.txt ", "a\tb", "a\x1F", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b",
        "CON", "con.txt", "Prn.log", "AUX", "nul.tar.gz", "COM1", "com9.txt", "LPT1", "lpt9.x",
        "sub\\CON\\a.txt", "CON .txt",
        // A lead byte with no trail: the name does not convert.
        "a\x81",
    };
    for (const char* name : refused) {
        EntryTexts entry;
        entry.name = name;
        std::vector<BinFileEntry> entries;
        EXPECT_EQ(ParseBlock(IndexBytes("1\r\n", {entry}), entries), -5) << name;
    }
    const char* accepted[] = {
        "a.txt", "sub\\dir\\a.txt", "sub/a.txt", ".profile", "a..b", "COM10", "COM0", "LPT", "CONSOLE.txt",
        "con1", "a b.txt",
        // 淺 in GBK: its trail byte is the backslash's.
        "\x9C\x5C.txt", "dir\\\x9C\x5C\\\x9C\x5C.txt",
    };
    for (const char* name : accepted) {
        EntryTexts entry;
        entry.name = name;
        std::vector<BinFileEntry> entries;
        EXPECT_EQ(ParseBlock(IndexBytes("1\r\n", {entry}), entries), 0) << name;
    }
}

TEST(PayloadIndex, SafeNamesOnUnits)
{
    EXPECT_FALSE(IsSafeEntryName(nullptr, 0));
    EXPECT_FALSE(IsSafeEntryName(u"", 0));
    EXPECT_FALSE(IsSafeEntryName(u"a\x85", 2));
    EXPECT_TRUE(IsSafeEntryName(u"\x6DFA.txt", 5));
}

BinFileEntry Entry(const char* name, uint32_t zipfilelen, uint32_t zipfilepos)
{
    BinFileEntry entry{};
    std::strcpy(entry.name, name);
    std::strcpy(entry.md5, Digest32.c_str());
    std::strcpy(entry.zipmd5, Digest32.c_str());
    entry.filelen = 7;
    entry.zipfilelen = zipfilelen;
    entry.zipfilepos = zipfilepos;
    return entry;
}

TEST(PayloadIndexBuild, LayoutByOffset)
{
    const std::vector<BinFileEntry> entries = {Entry("a.txt", 300, 316), Entry("b\\c.txt", 290, 616)};
    const uint64_t time = 0x0123456789ABCDEFull;
    const std::vector<uint8_t> block = BuildIndex(entries, nullptr, 0, time);
    const std::string text(block.begin(), block.end());
    const std::string end(",\0", 2);
    const std::string expected = "2\r\n" + std::string("a.txt") + end + Digest32 + end + Digest32 + end + "7" + end +
                                 "300" + end + "316\r\n" + "b\\c.txt" + end + Digest32 + end + Digest32 + end + "7" +
                                 end + "290" + end + "616\r\n";
    ASSERT_EQ(text.size(), PayloadRecordSize + expected.size());
    EXPECT_EQ(text.substr(PayloadRecordSize), expected);
    const uint32_t rest = static_cast<uint32_t>(expected.size());
    EXPECT_EQ(ReadUint32(&block[0]), rest);
    EXPECT_EQ(ReadUint32(&block[4]), 284u);
    EXPECT_EQ(ReadUint32(&block[8]), 0x89ABCDEFu);
    EXPECT_EQ(ReadUint32(&block[12]), 0x01234567u);
    EXPECT_EQ(ReadUint32(&block[16]), rest);
    EXPECT_EQ(ReadUint32(&block[20]), rest);
    EXPECT_EQ(ReadUint32(&block[24]), 0u);
    EXPECT_EQ(text.substr(28, 11), std::string("Update.txt\0", 11));
    EXPECT_EQ(text.substr(28, 256), Field("Update.txt", 256));
}

TEST(PayloadIndexBuild, SelectionLeavesOutAndShifts)
{
    const std::vector<BinFileEntry> entries = {Entry("a", 300, 316), Entry("b", 290, 616), Entry("c", 284, 906)};
    const uint8_t firstLeftOut[] = {0, 1, 1};
    std::vector<uint8_t> block = BuildIndex(entries, firstLeftOut, 3, 0);
    std::vector<BinFileEntry> parsed;
    ASSERT_EQ(ParseIndex(block.data(), block.size(), static_cast<uint32_t>(block.size()), 0, DecodeDoubleByteName,
                         parsed),
              0);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_STREQ(parsed[0].name, "b");
    EXPECT_EQ(parsed[0].zipfilepos, 316u);
    EXPECT_STREQ(parsed[1].name, "c");
    EXPECT_EQ(parsed[1].zipfilepos, 606u);
    EXPECT_EQ(std::string(block.begin() + PayloadRecordSize, block.begin() + PayloadRecordSize + 3), "2\r\n");

    // A selection of another length does not apply; one that leaves out everything writes nothing.
    const uint8_t wrongLength[] = {0, 0};
    EXPECT_EQ(BuildIndex(entries, wrongLength, 2, 0), BuildIndex(entries, nullptr, 0, 0));
    const uint8_t none[] = {0, 0, 0};
    EXPECT_TRUE(BuildIndex(entries, none, 3, 0).empty());
    EXPECT_TRUE(BuildIndex({}, nullptr, 0, 0).empty());
}

TEST(PayloadRecords, ReadWriteByOffset)
{
    const PayloadRecord record = MakeRecord(1, 2, 3, 0x1122334455667788ull, "Setup.bin");
    uint8_t bytes[PayloadRecordSize];
    std::memset(bytes, 0xEE, sizeof bytes);
    WriteRecord(record, bytes);
    EXPECT_EQ(ReadUint32(bytes), 1u);
    EXPECT_EQ(ReadUint32(bytes + 4), 284u);
    EXPECT_EQ(ReadUint32(bytes + 8), 0x55667788u);
    EXPECT_EQ(ReadUint32(bytes + 12), 0x11223344u);
    EXPECT_EQ(ReadUint32(bytes + 16), 2u);
    EXPECT_EQ(ReadUint32(bytes + 20), 3u);
    EXPECT_EQ(ReadUint32(bytes + 24), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 28), 256), Field("Setup.bin", 256));

    PayloadRecord back;
    ASSERT_TRUE(ReadRecord(bytes, sizeof bytes, &back));
    EXPECT_EQ(back.dataLength, 1u);
    EXPECT_EQ(back.time, 0x1122334455667788ull);
    EXPECT_EQ(back.storedLength, 2u);
    EXPECT_EQ(back.fullLength, 3u);
    EXPECT_STREQ(back.name, "Setup.bin");

    EXPECT_FALSE(ReadRecord(bytes, sizeof bytes - 1, &back));
    std::memset(bytes + 28, 'n', 256);
    EXPECT_FALSE(ReadRecord(bytes, sizeof bytes, &back));
    bytes[28 + 255] = '\0';
    EXPECT_TRUE(ReadRecord(bytes, sizeof bytes, &back));
    EXPECT_EQ(std::strlen(back.name), 255u);
    // A name given longer than the field keeps its NUL.
    EXPECT_EQ(std::strlen(MakeRecord(0, 0, 0, 0, std::string(300, 'x').c_str()).name), 255u);
}

TEST(PayloadRecords, VersionZeroPayloadStart)
{
    uint8_t start[PayloadStartSize];
    WritePayloadStart(0x0000000100000002ull, start);
    EXPECT_EQ(ReadUint32(start), 32u);
    EXPECT_EQ(ReadUint32(start + 4), 284u);
    EXPECT_EQ(ReadUint32(start + 8), 2u);
    EXPECT_EQ(ReadUint32(start + 12), 1u);
    EXPECT_EQ(ReadUint32(start + 16), 32u);
    EXPECT_EQ(ReadUint32(start + 20), 32u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(start + 28), 256), Field("Setup.bin", 256));
    const uint8_t block[32] = {0xE9, 0xBF, 0xB9, 0xD1, 0xF5, 0xCB, 0xA3, 0xC4, 0x7A, 0x6C, 0x69,
                               0x62, 0x31, 0x2E, 0x32, 0x2E, 0x33, 0x00, 0xCC, 0xCC, 0xCC, 0xCC,
                               0xCC, 0xCC, 32,   0,    0,    0,    6,    0,    0,    0};
    EXPECT_EQ(std::memcmp(start + 284, block, 32), 0);
}

TEST(PayloadHeader, TextFieldsArePaddedAndCut)
{
    uint8_t field[8];
    std::memset(field, 0xEE, sizeof field);
    PutTextField(field, sizeof field, "abc");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 8), std::string("abc\0\0\0\0\0", 8));
    PutTextField(field, sizeof field, "0123456789");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 8), "01234567");
    PutTextField(field, sizeof field, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 8), std::string(8, '\0'));
}

} // namespace
