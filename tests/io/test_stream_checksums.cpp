// MD5 and the block CRC.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/crc.h"
#include "io/md5.h"

namespace {

// The high nibble goes first, so the byte 0xD4 gives "d4". The sixteen bytes become 32 lower-case
// characters, the form the expected digests are written in.
std::string Hex(const unsigned char digest[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

// Takes the whole input in a single MD5Update call, which makes its result the reference for the
// test that feeds the same bytes in pieces.
std::string Md5Of(const void* data, size_t size)
{
    tMD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, static_cast<const unsigned char*>(data), static_cast<unsigned>(size));
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    return Hex(digest);
}

// The CRC bit by bit, straight from its definition.
unsigned short CrcByBits(const unsigned char* data, size_t size)
{
    // The register starts with all ones, so empty data yields 0xFFFF, the value BlockCrc also
    // expects from CRC_Block for zero bytes.
    unsigned reg = 0xFFFF;
    for (size_t i = 0; i < size; ++i)
    {
        // The byte enters at bits 8 to 15, the top of the 16-bit register, so its most significant
        // bit is processed first.
        reg ^= static_cast<unsigned>(data[i]) << 8;
        // Bit 15 is tested before the shift moves it out. The mask is needed because reg is wider
        // than 16 bits and would otherwise keep the bits shifted out.
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? ((reg << 1) ^ 0x1021) & 0xFFFF : (reg << 1) & 0xFFFF;
    }
    return static_cast<unsigned short>(reg);
}

}   // namespace

TEST(StreamChecksums, Md5TestSuiteOfRfc1321)
{
    struct
    {
        const char* text;
        const char* digest;
    } suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& t : suite)
        EXPECT_EQ(Md5Of(t.text, strlen(t.text)), t.digest) << '"' << t.text << '"';
}

TEST(StreamChecksums, Md5InPiecesEqualsMd5Whole)
{
    std::vector<unsigned char> data(1000);
    std::mt19937 rng(5);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    // Lengths around the padding edges (55, 56, 63, 64) as well.
    for (size_t size : {size_t(55), size_t(56), size_t(63), size_t(64), size_t(65), size_t(119), size_t(1000)})
    {
        const std::string whole = Md5Of(data.data(), size);
        // MD5 works on blocks of 64 bytes. Pieces of 1, 7 and 63 leave a partial block that the
        // context must carry to the next call, 64 fills blocks exactly and 100 runs across a block
        // boundary.
        for (size_t cut : {size_t(1), size_t(7), size_t(63), size_t(64), size_t(100)})
        {
            tMD5_CTX ctx;
            MD5Init(&ctx);
            // The last piece is cut to what is left: 119 bytes in pieces of 100 go in as 100 and
            // 19. A piece longer than the data gives one call.
            for (size_t at = 0; at < size; at += cut)
                MD5Update(&ctx, data.data() + at, static_cast<unsigned>(std::min(cut, size - at)));
            unsigned char digest[16];
            MD5Final(digest, &ctx);
            EXPECT_EQ(Hex(digest), whole) << size << " in pieces of " << cut;
        }
    }
}

TEST(StreamChecksums, Md5FinalWipesTheContext)
{
    tMD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>("abc"), 3);
    tMD5_CTX copy = ctx;   // a copy carries the running digest on
    unsigned char digest[16], again[16];
    MD5Final(digest, &ctx);
    MD5Final(again, &copy);
    EXPECT_EQ(Hex(digest), Hex(again));
    const unsigned char zero[sizeof(tMD5_CTX)] = {};
    // The copy had to be taken before MD5Final, since afterwards the context holds only zero bytes
    // and cannot be continued.
    EXPECT_EQ(memcmp(&ctx, zero, sizeof(ctx)), 0);
}

TEST(StreamChecksums, BlockCrc)
{
    // 0x29B1 is the well-known check value of this CRC (polynomial 0x1021, start 0xFFFF) for the
    // nine digits. It ties both implementations to an outside reference before they are compared
    // with each other.
    EXPECT_EQ(CRC_Block("123456789", 9), 0x29B1);
    EXPECT_EQ(CRC_Block("", 0), 0xFFFF);
    EXPECT_EQ(CRC_Block(nullptr, 0), 0xFFFF);
    std::vector<unsigned char> data(4096);
    std::mt19937 rng(9);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    for (size_t size : {size_t(1), size_t(2), size_t(100), size_t(4096)})
        EXPECT_EQ(CRC_Block(data.data(), static_cast<int>(size)), CrcByBits(data.data(), size)) << size;
}
