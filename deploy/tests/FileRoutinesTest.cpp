// The negated last error, whole-file reads, the zlib wrappers and the MD5 hex digests, over real
// files with 8-bit paths. Run once under ANSI code page 1252 and once under 936.
#include "DualString.h"
#include "FileRoutines.h"
#include "ScopedHolders.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <malloc.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

// A name that only the ANSI code page of the run can spell.
std::wstring LocalName() {
    return GetACP() == 936 ? L"\u5B89\u88C5\u5305.bin" : L"caf\u00E9.bin";
}

// The 8-bit path the routines take, in the ANSI code page.
std::string Narrow(const std::wstring& path) {
    DualString holder;
    holder.AssignWide(path.c_str());
    // The returned string is a copy made before holder and its buffer go away. A character the
    // code page lacks would arrive as "?" and spell another path, so the names used must fit the
    // code page.
    return holder.GetNarrow();
}

// Bytes that do not compress.
std::string RandomBytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    uint32_t state = seed;
    for (size_t i = 0; i < count; ++i) {
        // A xorshift step: the same seed gives the same bytes in each run. A seed of 0 would stay
        // 0 and yield nothing but zeros, which compress very well.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST(NegatedLastError, NegatesTheThreadsCode) {
    // 0x7FFFFFFE is the largest code here that is negated; the ones from 0x7FFFFFFF up give -1. A
    // code such as 0x80070002 is negative as an int, so plain negation would turn it into a
    // positive result.
    const struct {
        DWORD code;
        int expected;
    } cases[] = {
        {ERROR_SUCCESS, 0},
        {ERROR_FILE_NOT_FOUND, -2},
        {ERROR_ACCESS_DENIED, -5},
        {0x7FFFFFFE, -0x7FFFFFFE},
        {0x7FFFFFFF, -1},
        {0x80070002, -1},
        {0xFFFFFFFF, -1},
    };
    for (const auto& test : cases) {
        SetLastError(test.code);
        EXPECT_EQ(NegatedLastError(), test.expected) << test.code;
    }
    TempFolder folder;
    EXPECT_EQ(GetFileAttributesA(Narrow(folder / L"missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(NegatedLastError(), -2);
    EXPECT_NE(GetFileAttributesA(Narrow(folder.Path()).c_str()), INVALID_FILE_ATTRIBUTES);
    // A call that succeeds need not reset the thread's code, which may still be the 2 from the
    // missing file, so the test clears it itself.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(NegatedLastError(), 0);
}

TEST(ReadWholeFile, ReadsTheFileWithATerminator) {
    TempFolder folder;
    const std::wstring path = folder / LocalName();
    ASSERT_TRUE(WriteBytes(path, std::string("abc\0def", 7)));
    ScopedBuffer bytes;
    ASSERT_EQ(ReadWholeFile(Narrow(path).c_str(), bytes.Receive()), 7);
    // Eight bytes are compared, the seven of the file and the added zero; memcmp goes past the
    // zero in the middle, where a string compare would stop.
    EXPECT_EQ(std::memcmp(bytes.Get(), "abc\0def\0", 8), 0);
}

TEST(ReadWholeFile, MissingEmptyAndLockedFiles) {
    TempFolder folder;
    unsigned char sentinel = 0;
    // Points to a local byte instead of being null, so that an output left alone can be told from
    // one set to null.
    unsigned char* untouched = &sentinel;
    EXPECT_EQ(ReadWholeFile(Narrow(folder / L"missing.bin").c_str(), &untouched), 0);
    EXPECT_EQ(untouched, &sentinel);
    EXPECT_EQ(ReadWholeFile(nullptr, &untouched), 0);
    EXPECT_EQ(untouched, &sentinel);

    const std::wstring empty = folder / L"empty.bin";
    ASSERT_TRUE(WriteBytes(empty, ""));
    ScopedBuffer buffer;
    // Missing, locked and empty files all return 0, and the pointer tells them apart: an empty
    // file gives a buffer that has to be freed, the others leave the pointer as it was.
    EXPECT_EQ(ReadWholeFile(Narrow(empty).c_str(), buffer.Receive()), 0);
    ASSERT_TRUE(buffer) << "an empty file still gets its terminator";
    EXPECT_EQ(buffer.Get()[0], 0);

    // Another holder that shares nothing: the file cannot be opened.
    const std::wstring locked = folder / L"locked.bin";
    ASSERT_TRUE(WriteBytes(locked, "data"));
    UniqueHandle holder(CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(ReadWholeFile(Narrow(locked).c_str(), &untouched), 0);
    EXPECT_EQ(untouched, &sentinel);
}

// A file larger than the int result is refused before anything is read or allocated.
TEST(ReadWholeFile, RefusesAFileTooLargeForTheResult) {
    TempFolder folder;
    const std::wstring path = folder / L"large.bin";
    {
        // The block closes this handle before the read. With share mode 0, a handle still open
        // would keep the file from being opened, and the result would be 0 instead of -223.
        UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER size;
        size.QuadPart = 0x80000000LL;  // one byte past the largest int
        ASSERT_TRUE(SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.Get()));
    }
    unsigned char sentinel = 0;
    unsigned char* untouched = &sentinel;
    EXPECT_EQ(ReadWholeFile(Narrow(path).c_str(), &untouched), -223);
    EXPECT_EQ(untouched, &sentinel);
    unsigned char* output = nullptr;
    unsigned long length = 0;
    EXPECT_EQ(CompressFile(&output, &length, Narrow(path).c_str()), -223);
    EXPECT_EQ(output, nullptr);
}

TEST(Compression, BufferRoundTripAndZlibCodes) {
    const std::string text(4000, 'a');
    unsigned char packed[200];
    // Goes in as the room in the buffer and comes back as the bytes used, so a length has to be
    // set again before a call that reuses it.
    unsigned long packedLength = sizeof packed;
    ASSERT_EQ(CompressBuffer(packed, &packedLength, reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<unsigned long>(text.size())),
              0);
    EXPECT_LT(packedLength, 100u);

    std::string back(text.size(), '\0');
    unsigned long backLength = static_cast<unsigned long>(back.size());
    ASSERT_EQ(UncompressBuffer(reinterpret_cast<unsigned char*>(&back[0]), &backLength, packed, packedLength), 0);
    EXPECT_EQ(backLength, text.size());
    EXPECT_EQ(back, text);

    unsigned char tiny[4];
    unsigned long tinyLength = sizeof tiny;
    // The wrappers pass zlib's codes through: -5 is Z_BUF_ERROR, too little output room, and -3
    // below is Z_DATA_ERROR.
    EXPECT_EQ(CompressBuffer(tiny, &tinyLength, reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<unsigned long>(text.size())),
              -5);
    backLength = 10;
    EXPECT_EQ(UncompressBuffer(reinterpret_cast<unsigned char*>(&back[0]), &backLength, packed, packedLength), -5);
    // This byte lies past the two-byte zlib header, so the compressed data itself is damaged. The
    // full room is restored next, or the call could fail with -5 before the damage shows.
    packed[3] ^= 0xFF;
    backLength = static_cast<unsigned long>(back.size());
    EXPECT_EQ(UncompressBuffer(reinterpret_cast<unsigned char*>(&back[0]), &backLength, packed, packedLength), -3);
}

// Compresses the file and brings it back; the first output buffer is the larger of the size
// (at least 1,024) + 100 and zlib's bound, so even data that does not compress needs one pass.
void ExpectRoundTrip(const std::wstring& path, const std::string& bytes, size_t firstCapacity) {
    // A failing ASSERT returns from this helper only; the calling test goes on with its next case.
    ASSERT_TRUE(WriteBytes(path, bytes));
    unsigned char* output = nullptr;
    unsigned long length = 0;
    ASSERT_EQ(CompressFile(&output, &length, Narrow(path).c_str()), 0);
    // Takes ownership at once, so that an ASSERT failing further down does not leak the output.
    ScopedBuffer owned(output);
    ASSERT_TRUE(owned);
    // _msize gives the size of the heap block, so a buffer that had to grow after the first pass
    // would show up here.
    EXPECT_EQ(_msize(output), firstCapacity);
    // The same bytes as compressing the content in one piece.
    std::string direct(compressBound(static_cast<uLong>(bytes.size())), '\0');
    uLongf directLength = static_cast<uLongf>(direct.size());
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&direct[0]), &directLength,
                       reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size())),
              Z_OK);
    ASSERT_EQ(length, directLength);
    EXPECT_EQ(std::memcmp(output, direct.data(), length), 0);
    std::string back(bytes.size(), '\0');
    unsigned long backLength = static_cast<unsigned long>(back.size());
    ASSERT_EQ(UncompressBuffer(reinterpret_cast<unsigned char*>(&back[0]), &backLength, output, length), 0);
    EXPECT_EQ(backLength, bytes.size());
    // Not EXPECT_EQ, which would print both strings on a failure, here up to 33 MiB each.
    EXPECT_TRUE(back == bytes);
}

TEST(CompressFile, RoundTrips) {
    TempFolder folder;
    {
        SCOPED_TRACE("ten bytes");
        // Ten bytes count as 1,024, and 100 more make 1,124, well above zlib's bound for ten
        // bytes.
        ExpectRoundTrip(folder / LocalName(), "0123456789", 1124);
    }
    {
        SCOPED_TRACE("text");
        std::string text;
        for (int i = 0; i < 5000; ++i) {
            text += "<item name=\"core\" version=\"" + std::to_string(i) + "\"/>\r\n";
        }
        // The text has 178,890 bytes and zlib's bound adds 66 to that, so the size + 100 is the
        // larger.
        ExpectRoundTrip(folder / L"text.xml", text, text.size() + 100);
    }
    {
        // Above 33 MiB of data that does not compress: 100 passes of 100 more bytes each would not
        // have reached the size zlib needs.
        SCOPED_TRACE("random");
        const std::string random = RandomBytes((33u << 20) + 12345, 0x2545F491);
        // Here the bound wins: for 34,615,353 bytes it adds 8,451 + 2,112 + 1 + 13 = 10,577, far
        // more than 100.
        ExpectRoundTrip(folder / L"random.bin", random, compressBound(static_cast<uLong>(random.size())));
    }
}

TEST(CompressFile, MissingAndEmptyFilesGiveNoOutput) {
    TempFolder folder;
    const std::wstring empty = folder / L"empty.bin";
    ASSERT_TRUE(WriteBytes(empty, ""));
    for (const std::wstring& path : {folder / L"missing.bin", empty}) {
        unsigned char* output = nullptr;
        unsigned long length = 77;
        // A successful compression returns 0 as well, so a caller has to look at the output
        // pointer. Unlike ReadWholeFile, CompressFile hands out no buffer for an empty file.
        EXPECT_EQ(CompressFile(&output, &length, Narrow(path).c_str()), 0);
        EXPECT_EQ(output, nullptr);
    }
}

TEST(Md5Hex, BufferDigestsInUpperCase) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& test : cases) {
        char hex[40];
        // Fills the array so that a missing terminator shows: the 32 digits would run on into the
        // x's. The result of 32 leaves the terminator out, so a caller needs 33 bytes.
        std::memset(hex, 'x', sizeof hex);
        EXPECT_EQ(Md5HexOfBuffer(reinterpret_cast<const unsigned char*>(test.text),
                                 static_cast<int>(std::strlen(test.text)), hex),
                  32);
        EXPECT_STREQ(hex, test.hex);
    }
}

TEST(Md5Hex, FileDigestMatchesTheBuffers) {
    TempFolder folder;
    const std::wstring small = folder / LocalName();
    ASSERT_TRUE(WriteBytes(small, "abc"));
    char hex[33] = {};
    EXPECT_EQ(Md5HexOfFile(Narrow(small).c_str(), hex), 32);
    EXPECT_STREQ(hex, "900150983CD24FB0D6963F7D28E17F72");

    // Several read blocks and a partial last one.
    const std::string bytes = RandomBytes((3u << 20) + 7, 7);
    const std::wstring large = folder / L"large.bin";
    ASSERT_TRUE(WriteBytes(large, bytes));
    char fromBuffer[33] = {};
    Md5HexOfBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                   fromBuffer);
    // hex still holds the digest of the small file, so a call that wrote nothing could not pass.
    EXPECT_EQ(Md5HexOfFile(Narrow(large).c_str(), hex), 32);
    EXPECT_STREQ(hex, fromBuffer);
}

TEST(Md5Hex, FileWithoutDigestLeavesTheOutput) {
    TempFolder folder;
    const std::wstring empty = folder / L"empty.bin";
    ASSERT_TRUE(WriteBytes(empty, ""));
    const std::wstring locked = folder / L"locked.bin";
    ASSERT_TRUE(WriteBytes(locked, "abc"));
    UniqueHandle holder(CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    for (const std::wstring& path : {folder / L"missing.bin", empty, locked}) {
        char hex[33] = "untouched";
        // An empty file gives 0 and no digest, although Md5HexOfBuffer has one for empty input, so
        // 0 does not have to mean that the file is missing.
        EXPECT_EQ(Md5HexOfFile(Narrow(path).c_str(), hex), 0);
        EXPECT_STREQ(hex, "untouched");
    }
}

// Past the int range: digested in blocks, never held whole. The file is sparse, so it costs no
// disk, only the reading (once: the code page plays no part).
TEST(Md5Hex, FileOverTwoGigabytes) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "digested in the code page 1252 run";
    }
    TempFolder folder;
    const std::wstring path = folder / L"zeros.bin";
    {
        UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER size;
        // This makes 2,147,487,744 bytes: a length kept in an int would wrap to a negative number.
        size.QuadPart = 0x80000000LL + 4096;
        ASSERT_TRUE(SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.Get()));
    }
    char hex[33] = {};
    EXPECT_EQ(Md5HexOfFile(Narrow(path).c_str(), hex), 32);
    // The digest of that many zero bytes, which is how a file grown this way reads; stopping at
    // the int limit would give another.
    EXPECT_STREQ(hex, "91E157C7E944D12879069EDAD019AD5E");
}

}  // namespace
