/*
 * Computes an MD5 digest over input that may arrive in pieces of any size. MD5Init sets the
 * starting state, MD5Update counts the bits and passes full 64-byte blocks to MD5Transform, and
 * MD5Final pads the message, appends its length and writes the state out. The context carries
 * everything between calls, so each message needs its own context, initialised before the first
 * update.
 */
#include "io/md5.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/stream_endian.h"

namespace {

// s must lie between 1 and 31, because a shift by 32 is undefined. Rotl(0x80000001, 4) gives
// 0x00000018.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The four auxiliary functions, in forms that need no complement of y.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// A one bit in z picks the bit of x and a zero bit picks that of y: with z = 1 the result is y ^
// (x ^ y), which is x.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it cannot be the body of an if without braces. The additions rely
// on uint32_t wrapping modulo 2^32.
#define MD5_STEP(f, a, b, c, d, x, t, s)       \
    (a) += f((b), (c), (d)) + (x) + (t);       \
    (a) = Rotl((a), (s)) + (b)

// One 64-byte block into the state.
void MD5Transform(uint32_t state[4], const unsigned char block[64])
{
    GUARD_BEGIN("MD5Transform");
    uint32_t x[16];
    // block may be the caller's own input at any offset, so the words are loaded from bytes and
    // not through a cast pointer.
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // The values are not shifted along after a step; the argument order rotates instead. Each step
    // overwrites its first variable, and after four steps the order is a, b, c, d again.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // The second round starts at word 1 and advances by 5 modulo 16: 1, 6, 11, 0 and so on. Each
    // round uses all sixteen words once.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // Here the word index starts at 5 and advances by 3 modulo 16.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // Here the word index starts at 0 and advances by 7 modulo 16.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // The block's result is added to the previous state, not stored over it, so the state depends
    // on all earlier blocks.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    GUARD_END;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

}   // namespace

void MD5Init(tMD5_CTX* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    // A zero count also marks the buffer as empty, so its old bytes need no clearing.
    context->count[0] = context->count[1] = 0;
}

void MD5Update(tMD5_CTX* context, const unsigned char* input, unsigned int count)
{
    GUARD_BEGIN("MD5Update");
    // Bytes waiting in the buffer, taken from the bit count: 520 bits are 65 bytes, which leaves
    // index 1.
    unsigned int index = (context->count[0] >> 3) & 0x3F;
    // 64-bit bit count kept as two words: add count * 8 with carry.
    const uint32_t addLow = static_cast<uint32_t>(count) << 3;
    context->count[0] += addLow;
    // An unsigned sum smaller than one of its addends has wrapped, which is the carry into the
    // high word.
    if (context->count[0] < addLow)
        ++context->count[1];
    // These are the three bits that the shift by 3 pushed out of the low word: 0x20000000 bytes
    // add 0 to the low word and 1 to the high one.
    context->count[1] += static_cast<uint32_t>(count) >> 29;

    unsigned int done = 0;
    const unsigned int room = 64 - index;
    // With 60 bytes waiting and count 100, 4 bytes complete the buffer, input bytes 4 to 67 are
    // transformed in place, and the last 32 go to the start of the buffer.
    if (count >= room)
    {
        CrtMemcpy(context->buffer + index, input, room);
        MD5Transform(context->state, context->buffer);
        for (done = room; done + 63 < count; done += 64)
            MD5Transform(context->state, input + done);
        index = 0;
    }
    if (count > done)
        CrtMemcpy(context->buffer + index, input + done, count - done);
    GUARD_END;
}

void MD5Final(unsigned char digest[16], tMD5_CTX* context)
{
    GUARD_BEGIN("MD5Final");
    static const unsigned char s_padding[64] = {0x80};
    unsigned char bits[8];
    // The length is saved before padding, because MD5Update counts the padding bytes too.
    StoreLE32(bits, context->count[0]);
    StoreLE32(bits + 4, context->count[1]);
    const unsigned int index = (context->count[0] >> 3) & 0x3F;
    // Padding stops 8 bytes short of a block end and is at least one byte long. Index 3 takes 53
    // bytes; index 56 has no room left for the length, so it takes 64 and runs into another block.
    MD5Update(context, s_padding, index < 56 ? 56 - index : 120 - index);
    MD5Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        StoreLE32(digest + 4 * i, context->state[i]);
    memset(context, 0, sizeof(*context));
    GUARD_END;
}
