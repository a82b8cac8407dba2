#include "ScrambledFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const uint8_t Key[ScrambledFile::KeySize] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

// A header as a file of the format carries it.
ScrambledFile::Header MakeHeader(uint32_t keyStart, uint32_t payloadLength) {
    ScrambledFile::Header header{};
    std::memcpy(header.magic, "qvz", 4);
    header.version = 1;
    header.keyStart = keyStart;
    std::memcpy(header.key, Key, sizeof Key);
    header.payloadLength = payloadLength;
    return header;
}

std::string FileBytes(const ScrambledFile::Header& header, const std::string& payload) {
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + payload;
}

std::string Content(const ByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
}

class ScrambledFileTest : public ::testing::Test {
protected:
    std::wstring Write(const std::string& bytes) {
        const std::wstring path = folder / L"deploy.xml";
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }

    TempFolder folder;
};

// The key start index says which key byte scrambles the first payload byte; the index wraps after
// the sixth byte, and an index past the key starts at its first byte.
TEST_F(ScrambledFileTest, TheKeyStartsAtTheHeadersIndex) {
    struct Case {
        uint32_t keyStart;
        std::string scrambled;  // "ABC" under Key from keyStart
    };
    const Case cases[] = {
        {0, {'A' ^ 0x10, 'B' ^ 0x20, 'C' ^ 0x30}},
        {4, {'A' ^ 0x50, 'B' ^ 0x60, 'C' ^ 0x10}},
        {5, {'A' ^ 0x60, 'B' ^ 0x10, 'C' ^ 0x20}},
        {6, {'A' ^ 0x10, 'B' ^ 0x20, 'C' ^ 0x30}},
        {9, {'A' ^ 0x10, 'B' ^ 0x20, 'C' ^ 0x30}},
        {0xFFFFFFFFu, {'A' ^ 0x10, 'B' ^ 0x20, 'C' ^ 0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyStart);
        ScrambledFile reader;
        const std::wstring path = Write(FileBytes(MakeHeader(c.keyStart, 3), c.scrambled));
        std::unique_ptr<ByteBuffer> payload = reader.ReadFile(path.c_str());
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(Content(*payload), "ABC");
        EXPECT_EQ(reader.GetHeader().keyStart, c.keyStart) << "the file's header replaces the object's";
        EXPECT_EQ(std::memcmp(reader.GetHeader().key, Key, sizeof Key), 0);
    }
}

TEST_F(ScrambledFileTest, FilesThatAreNotScrambledConfigurationsAreRefused) {
    const std::string payload(10, 'x');
    std::string otherMagic = FileBytes(MakeHeader(0, 10), payload);
    otherMagic[1] = 'Z';
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"shorter than the header", FileBytes(MakeHeader(0, 0), "").substr(0, 31)},
        {"another magic", otherMagic},
        {"plain markup", "<container>\r\n<module name='a'/>\r\n</container>\r\n"},
        {"payload length one less than the size", FileBytes(MakeHeader(0, 9), payload)},
        {"payload length one more than the size", FileBytes(MakeHeader(0, 11), payload)},
        {"payload length counting the header", FileBytes(MakeHeader(0, 42), payload)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScrambledFile reader;
        EXPECT_EQ(reader.ReadFile(Write(c.bytes).c_str()), nullptr);
    }
    ScrambledFile reader;
    EXPECT_EQ(reader.ReadFile((folder / L"missing.xml").c_str()), nullptr);
    EXPECT_EQ(reader.ReadFile(folder.Path().c_str()), nullptr) << "a folder";
    EXPECT_EQ(reader.ReadFile(nullptr), nullptr);
}

// A file past the size cap is refused before anything is read, even with a consistent header.
TEST_F(ScrambledFileTest, AFileLargerThanTheCapIsRefused) {
    const uint64_t size = ScrambledFile::MaxFileSize + 1;
    const std::wstring path = Write(FileBytes(MakeHeader(0, static_cast<uint32_t>(size - 32)), ""));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);

    ScrambledFile reader;
    EXPECT_EQ(reader.ReadFile(path.c_str()), nullptr);
}

TEST_F(ScrambledFileTest, PayloadsOfEveryLengthAreFollowedByTwoZeroBytes) {
    for (const std::string& plain : {std::string(), std::string("<"), std::string("<c/>\r"),
                                     std::string(1000, '\x7F')}) {
        SCOPED_TRACE(plain.size());
        std::string scrambled = plain;
        ScrambledFile scrambler;
        scrambler.SetHeader(MakeHeader(2, 0));
        scrambler.Scramble(scrambled.data(), static_cast<uint32_t>(scrambled.size()));

        ScrambledFile reader;
        std::unique_ptr<ByteBuffer> payload = reader.ReadFile(
            Write(FileBytes(MakeHeader(2, static_cast<uint32_t>(plain.size())), scrambled)).c_str());
        ASSERT_NE(payload, nullptr) << "an empty payload is an empty buffer, not a failure";
        EXPECT_EQ(Content(*payload), plain);
        if (!plain.empty()) {
            ASSERT_GE(payload->GetCapacity(), plain.size() + 2);
            EXPECT_EQ(payload->GetData()[plain.size()], 0);
            EXPECT_EQ(payload->GetData()[plain.size() + 1], 0);
        }
    }
}

TEST_F(ScrambledFileTest, ScramblingTwiceGivesTheBytesBack) {
    ScrambledFile scrambler;
    scrambler.SetHeader(MakeHeader(3, 0));
    const std::string plain = "<container log=\"false\"/>";
    std::string bytes = plain;
    EXPECT_EQ(scrambler.Scramble(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    EXPECT_EQ(scrambler.GetHeader().payloadLength, bytes.size());
    EXPECT_NE(bytes, plain);
    EXPECT_EQ(bytes[0], static_cast<char>('<' ^ 0x40));
    scrambler.Scramble(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(bytes, plain);
}

TEST_F(ScrambledFileTest, TheWriterDrawsAKeyPerFileAndLeavesTheCallersBytesAlone) {
    const std::string plain = "<container>\r\n<module name=\"a\"/>\r\n</container>\r\n";
    const std::wstring first = folder / L"first.xml";
    const std::wstring second = folder / L"second.xml";
    ScrambledFile writer;
    ASSERT_TRUE(writer.WriteFile(first.c_str(), plain.data(), static_cast<uint32_t>(plain.size())));
    ASSERT_TRUE(writer.WriteFile(second.c_str(), plain.data(), static_cast<uint32_t>(plain.size())));
    EXPECT_EQ(plain, "<container>\r\n<module name=\"a\"/>\r\n</container>\r\n");

    std::vector<std::string> keys;
    for (const std::wstring& path : {first, second}) {
        const std::string bytes = ReadBytes(path);
        ASSERT_EQ(bytes.size(), plain.size() + 32);
        ScrambledFile::Header header;
        std::memcpy(&header, bytes.data(), sizeof header);
        EXPECT_EQ(std::string(header.magic, 4), std::string("qvz\0", 4));
        EXPECT_EQ(header.reserved, 0u);
        EXPECT_EQ(header.version, 1u);
        EXPECT_EQ(header.keyStart, 0u);
        EXPECT_EQ(header.payloadLength, plain.size());
        EXPECT_EQ(header.zero1[0] | header.zero1[1], 0);
        EXPECT_EQ(header.zero2, 0u);
        keys.emplace_back(reinterpret_cast<const char*>(header.key), sizeof header.key);
        EXPECT_NE(keys.back(), std::string(6, '\0'));

        ScrambledFile reader;
        std::unique_ptr<ByteBuffer> payload = reader.ReadFile(path.c_str());
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(Content(*payload), plain);
    }
    EXPECT_NE(keys[0], keys[1]);

    // Rewriting a longer file truncates it to the new content.
    ASSERT_TRUE(writer.WriteFile(first.c_str(), "<c/>", 4));
    EXPECT_EQ(ReadBytes(first).size(), 36u);
    EXPECT_TRUE(writer.WriteFile(second.c_str(), nullptr, 0));
    EXPECT_EQ(ReadBytes(second).size(), 32u);
}

TEST_F(ScrambledFileTest, TheWriterReportsWhatItCannotWrite) {
    ScrambledFile writer;
    EXPECT_FALSE(writer.WriteFile((folder / L"missing\\deploy.xml").c_str(), "<c/>", 4));
    EXPECT_FALSE(writer.WriteFile(folder.Path().c_str(), "<c/>", 4)) << "a folder";
    EXPECT_FALSE(writer.WriteFile(nullptr, "<c/>", 4));
    EXPECT_FALSE(writer.WriteFile((folder / L"null.xml").c_str(), nullptr, 4));
}

}  // namespace
