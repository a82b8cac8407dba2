/*
 * Checks the MD5 code against known digests and looks into its context for two things a digest
 * does not show: the carry of the bit count and the wiping at the end. The helpers take a message
 * through Init, Update and Final on a fresh context and return hex text, so that the tests compare
 * plain strings. How a message is cut into updates must never change its digest.
 */
#include "Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char digest[16])
{
    std::string text;
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        // The width of two keeps the leading zero: byte 0x0b gives "0b", so 16 bytes always give
        // 32 characters.
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        text += pair;
    }
    return text;
}

// Feeds the bytes in pieces of the given sizes, cycling through them.
std::string DigestInPieces(const std::vector<unsigned char>& bytes, const std::vector<size_t>& pieces)
{
    Md5Context context;
    Md5Init(&context);
    size_t done = 0;
    for (size_t i = 0; done < bytes.size(); ++i) {
        // The list must hold at least one size above zero, or the loop could not advance. With 10
        // bytes and sizes {1, 63} the updates get 1 and 9 bytes.
        const size_t piece = std::min(pieces[i % pieces.size()], bytes.size() - done);
        Md5Update(&context, bytes.data() + done, unsigned(piece));
        done += piece;
    }
    unsigned char digest[16];
    Md5Final(digest, &context);
    return Hex(digest);
}

std::string Digest(const std::string& text)
{
    // The extra one keeps the piece above zero; the three bytes of "abc" go in as one update.
    return DigestInPieces(std::vector<unsigned char>(text.begin(), text.end()), {text.size() + 1});
}

struct Vector
{
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

}  // namespace

TEST(Md5, RfcVectors)
{
    for (const Vector& vector : kRfcVectors)
        EXPECT_EQ(Digest(vector.message), vector.digest) << '"' << vector.message << '"';
}

TEST(Md5, EmptyMessageWithoutUpdate)
{
    Md5Context context;
    Md5Init(&context);
    unsigned char digest[16];
    Md5Final(digest, &context);
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

// Lengths around the padding boundary (55, 56 and 64 bytes) need one or two final blocks.
TEST(Md5, PaddingBoundaries)
{
    // The padding takes one byte and the length eight: 55 + 1 + 8 fills one block of 64, while 56
    // bytes already need a second.
    EXPECT_EQ(Digest(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(Digest(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Digest(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

// 1 MiB of byte i = (31 i + 7) mod 256; the digest was taken with md5sum.
TEST(Md5, LargeInputFedInAnyPieces)
{
    std::vector<unsigned char> bytes(1 << 20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 31 + 7);
    const char* expected = "3f2c8bd9cfde6550fdff4b36617c3261";

    EXPECT_EQ(DigestInPieces(bytes, {bytes.size()}), expected);
    // One cycle feeds 4423 bytes, 7 more than 69 blocks, so each cycle starts at another offset in
    // the block. The zero checks that an empty update changes nothing.
    EXPECT_EQ(DigestInPieces(bytes, {1, 63, 64, 65, 127, 4096, 0, 7}), expected);
}

TEST(Md5, BitCountCarriesIntoHighWord)
{
    Md5Context context;
    Md5Init(&context);
    context.count[0] = 0xFFFFFE00;  // 64 bytes short of 2^32 bits, on a block boundary
    const unsigned char block[128] = {};
    Md5Update(&context, block, sizeof(block));
    // 128 bytes are 0x400 bits, and 0xFFFFFE00 + 0x400 = 0x100000200: the low word keeps 0x200 and
    // the high word gets the carry.
    EXPECT_EQ(context.count[0], 0x200u);
    EXPECT_EQ(context.count[1], 1u);
}

TEST(Md5, FinalWipesContext)
{
    Md5Context context;
    Md5Init(&context);
    // Six bytes do not fill a block, so the context has to keep them until Md5Final.
    Md5Update(&context, reinterpret_cast<const unsigned char*>("secret"), 6);
    unsigned char digest[16];
    Md5Final(digest, &context);

    const Md5Context zero = {};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof(context)), 0);
}
