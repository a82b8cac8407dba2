// Run once under ANSI code page 1252 and once under 936 (LC_ALL=zh_CN.UTF-8).
#include "ByteBuffer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct BufferDeleter
{
    void operator()(ByteBuffer* buffer) const { delete buffer; }
};
using BufferPtr = std::unique_ptr<ByteBuffer, BufferDeleter>;

Bytes Content(const ByteBuffer& buffer)
{
    const unsigned char* data = buffer.GetData();
    return data ? Bytes(data, data + buffer.GetLength()) : Bytes();
}

// The two bytes after the content that make it a terminated text.
bool HasZeroTail(const ByteBuffer& buffer)
{
    const unsigned char* tail = buffer.GetData() + buffer.GetLength();
    return tail[0] == 0 && tail[1] == 0;
}

bool AllZero(const ByteBuffer& buffer)
{
    for (uint32_t i = 0; i < buffer.GetCapacity(); ++i)
        if (buffer.GetData()[i] != 0)
            return false;
    return true;
}

}  // namespace

TEST(ByteBuffer, SizedBufferIsEmptyAndCleared)
{
    ByteBuffer buffer(10);
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 12u);
    ASSERT_NE(buffer.GetData(), nullptr);
    EXPECT_TRUE(AllZero(buffer));
}

TEST(ByteBuffer, CopyOfBytesEndsInTwoZeroBytes)
{
    const char text[] = "xyz";
    ByteBuffer buffer(text, 3);
    EXPECT_EQ(Content(buffer), Bytes({'x', 'y', 'z'}));
    EXPECT_EQ(buffer.GetCapacity(), 5u);
    EXPECT_TRUE(HasZeroTail(buffer));
}

TEST(ByteBuffer, NothingToCopyAllocatesNothing)
{
    const char text[] = "xyz";
    EXPECT_EQ(ByteBuffer(nullptr, 3).GetData(), nullptr);
    EXPECT_EQ(ByteBuffer(text, 0).GetData(), nullptr);
}

TEST(ByteBuffer, AssignWithNothingChangesNothing)
{
    ByteBuffer buffer("abc", 3);
    EXPECT_FALSE(buffer.Assign(nullptr, 2));
    EXPECT_FALSE(buffer.Assign("de", 0));
    EXPECT_EQ(Content(buffer), Bytes({'a', 'b', 'c'}));
}

// Every branch of Reserve erases the content and leaves length 0: storage kept, enlarged, or new.
TEST(ByteBuffer, ReserveErasesContent)
{
    ByteBuffer kept("abcdef", 6);
    const unsigned char* before = kept.GetData();
    ASSERT_TRUE(kept.Reserve(2));
    EXPECT_EQ(kept.GetData(), before);
    EXPECT_EQ(kept.GetLength(), 0u);
    EXPECT_EQ(kept.GetCapacity(), 4u);
    EXPECT_TRUE(AllZero(kept));

    ByteBuffer enlarged("ab", 2);
    ASSERT_TRUE(enlarged.Reserve(100));
    EXPECT_EQ(enlarged.GetLength(), 0u);
    EXPECT_EQ(enlarged.GetCapacity(), 102u);
    EXPECT_TRUE(AllZero(enlarged));

    ByteBuffer empty(nullptr, 0);
    ASSERT_TRUE(empty.Reserve(0));
    EXPECT_NE(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_EQ(empty.GetCapacity(), 2u);
}

TEST(ByteBuffer, ReserveRefusesSizeWithoutRoomForTerminator)
{
    ByteBuffer buffer("ab", 2);
    EXPECT_FALSE(buffer.Reserve(0xFFFFFFFEu));
    EXPECT_EQ(Content(buffer), Bytes({'a', 'b'}));
}

TEST(ByteBuffer, AssignReplacesContent)
{
    ByteBuffer buffer("a long first text", 17);
    ASSERT_TRUE(buffer.Assign("hi", 2));
    EXPECT_EQ(Content(buffer), Bytes({'h', 'i'}));
    EXPECT_TRUE(HasZeroTail(buffer));
}

namespace {

struct ConversionCase
{
    const char* name;
    Bytes input;
    Bytes expected1252;  // also the result under 936 when expected936 is empty
    Bytes expected936;
};

const ConversionCase kConversions[] = {
    {"ansi text", {'A', 'B'}, {0x41, 0, 0x42, 0, 0, 0}, {}},
    {"one byte is ansi text", {'A'}, {0x41, 0, 0, 0}, {}},
    {"utf-16 is copied", {0x3C, 0, 0x61, 0}, {0x3C, 0, 0x61, 0}, {}},
    {"odd utf-16 is padded to whole units", {0x3C, 0, 0x61}, {0x3C, 0, 0x61, 0}, {}},
    {"ansi text ends at its first zero byte", {'A', 'B', 0, 'C'}, {0x41, 0, 0x42, 0, 0, 0}, {}},
    {"leading zero byte is empty text", {0, 'A'}, {0, 0}, {}},
    // "中文" in GBK: four Latin-1 letters under 1252, two characters under 936.
    {"code page text",
     {0xD6, 0xD0, 0xCE, 0xC4},
     {0xD6, 0, 0xD0, 0, 0xCE, 0, 0xC4, 0, 0, 0},
     {0x2D, 0x4E, 0x87, 0x65, 0, 0}},
};

}  // namespace

TEST(ByteBufferAnsiToUtf16, Conversions)
{
    const UINT codePage = GetACP();
    ASSERT_TRUE(codePage == 1252 || codePage == 936) << codePage;
    for (const ConversionCase& test : kConversions) {
        SCOPED_TRACE(test.name);
        const ByteBuffer input(test.input.data(), uint32_t(test.input.size()));
        const BufferPtr result(input.AnsiToUtf16());
        ASSERT_NE(result, nullptr);
        const Bytes& expected =
            codePage == 936 && !test.expected936.empty() ? test.expected936 : test.expected1252;
        EXPECT_EQ(Content(*result), expected);
        EXPECT_TRUE(HasZeroTail(*result));
    }
}

TEST(ByteBufferAnsiToUtf16, NoContentGivesNull)
{
    EXPECT_EQ(ByteBuffer(nullptr, 0).AnsiToUtf16(), nullptr);
    EXPECT_EQ(ByteBuffer(16).AnsiToUtf16(), nullptr);
}
