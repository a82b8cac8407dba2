#include "Md5.h"

#include <cstring>

namespace {

const uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

uint32_t RotateLeft(uint32_t value, unsigned bits)
{
    return (value << bits) | (value >> (32 - bits));
}

uint32_t LoadLittleEndian(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

void StoreLittleEndian(uint32_t value, unsigned char* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The four mixing functions; the first two in the forms with one operation less.
inline uint32_t MixF(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t MixG(uint32_t b, uint32_t c, uint32_t d) { return c ^ (d & (b ^ c)); }
inline uint32_t MixH(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t MixI(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }

// One step with its word, constant and rotation fixed at compile time: digests run over every
// file an install writes, so the 64 steps are spelled out instead of chosen in a loop.
template <uint32_t (*Mix)(uint32_t, uint32_t, uint32_t), unsigned Shift>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t sine)
{
    a = b + RotateLeft(a + Mix(b, c, d) + word + sine, Shift);
}

void Md5Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadLittleEndian(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    const uint32_t* k = kSines;
    // Round 1: words in order.
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4) {
        Step<MixF, 7>(a, b, c, d, w[i], k[i]);
        Step<MixF, 12>(d, a, b, c, w[i + 1], k[i + 1]);
        Step<MixF, 17>(c, d, a, b, w[i + 2], k[i + 2]);
        Step<MixF, 22>(b, c, d, a, w[i + 3], k[i + 3]);
    }
    // Round 2: word (5 * step + 1) mod 16.
#pragma GCC unroll 4
    for (int i = 16; i < 32; i += 4) {
        Step<MixG, 5>(a, b, c, d, w[(5 * i + 1) & 15], k[i]);
        Step<MixG, 9>(d, a, b, c, w[(5 * i + 6) & 15], k[i + 1]);
        Step<MixG, 14>(c, d, a, b, w[(5 * i + 11) & 15], k[i + 2]);
        Step<MixG, 20>(b, c, d, a, w[(5 * i + 16) & 15], k[i + 3]);
    }
    // Round 3: word (3 * step + 5) mod 16.
#pragma GCC unroll 4
    for (int i = 32; i < 48; i += 4) {
        Step<MixH, 4>(a, b, c, d, w[(3 * i + 5) & 15], k[i]);
        Step<MixH, 11>(d, a, b, c, w[(3 * i + 8) & 15], k[i + 1]);
        Step<MixH, 16>(c, d, a, b, w[(3 * i + 11) & 15], k[i + 2]);
        Step<MixH, 23>(b, c, d, a, w[(3 * i + 14) & 15], k[i + 3]);
    }
    // Round 4: word (7 * step) mod 16.
#pragma GCC unroll 4
    for (int i = 48; i < 64; i += 4) {
        Step<MixI, 6>(a, b, c, d, w[(7 * i) & 15], k[i]);
        Step<MixI, 10>(d, a, b, c, w[(7 * i + 7) & 15], k[i + 1]);
        Step<MixI, 15>(c, d, a, b, w[(7 * i + 14) & 15], k[i + 2]);
        Step<MixI, 21>(b, c, d, a, w[(7 * i + 21) & 15], k[i + 3]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void Md5Init(Md5Context* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count[0] = 0;
    context->count[1] = 0;
}

void Md5Update(Md5Context* context, const unsigned char* bytes, unsigned int count)
{
    unsigned used = (context->count[0] >> 3) & 63;
    const uint32_t bits = count << 3;
    context->count[0] += bits;
    if (context->count[0] < bits)
        ++context->count[1];
    context->count[1] += count >> 29;

    const unsigned room = 64 - used;
    if (count < room) {
        if (count)
            std::memcpy(context->buffer + used, bytes, count);
        return;
    }
    std::memcpy(context->buffer + used, bytes, room);
    Md5Transform(context->state, context->buffer);
    unsigned done = room;
    for (; count - done >= 64; done += 64)
        Md5Transform(context->state, bytes + done);
    std::memcpy(context->buffer, bytes + done, count - done);
}

void Md5Final(unsigned char digest[16], Md5Context* context)
{
    unsigned char length[8];
    StoreLittleEndian(context->count[0], length);
    StoreLittleEndian(context->count[1], length + 4);

    // Pad with 0x80 and zeros up to 56 bytes into a block, then append the bit length.
    static const unsigned char kPadding[64] = {0x80};
    const unsigned used = (context->count[0] >> 3) & 63;
    Md5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    Md5Update(context, length, 8);

    for (int i = 0; i < 4; ++i)
        StoreLittleEndian(context->state[i], digest + 4 * i);
    std::memset(context, 0, sizeof(*context));
}
