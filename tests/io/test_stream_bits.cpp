// cByteStream: bit cursor, growth, limits, error flag, flags, integers and
// fractions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "io/byte_stream.h"
#include "test_stream_support.h"

namespace {

// A plain bit-by-bit model of the stream format, to check the fast paths against.
struct tBitModel
{
    std::vector<int> bits;   // -1: never written
    void Write(unsigned pos, uint64_t value, int n)
    {
        if (bits.size() < pos + n)
            bits.resize(pos + n, -1);
        for (int k = 0; k < n; ++k)
            bits[pos + k] = static_cast<int>((value >> k) & 1);
        // The rest of the last byte touched is cleared.
        const unsigned end = pos + n, byteEnd = (end + 7) / 8 * 8;
        if (bits.size() < byteEnd)
            bits.resize(byteEnd, -1);
        for (unsigned i = end; i < byteEnd; ++i)
            bits[i] = 0;
    }
};

}   // namespace

static_assert(!std::is_copy_constructible<cByteStream>::value, "a stream has one owner");
static_assert(!std::is_copy_assignable<cByteStream>::value, "a stream has one owner");

TEST(ByteStreamBits, SmallValuesPackLowBitFirst)
{
    cByteStream s;
    EXPECT_EQ(s.WriteBitInt(5, 3), 1);
    s.WriteBitInt(33, 6);
    EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{0x0D, 0x01}));
    EXPECT_EQ(s.GetBitSize(), 9u);
    EXPECT_EQ(s.GetSize(), 2u);
    EXPECT_EQ(s.GetPos(), 2u);

    s.Rewind();
    EXPECT_EQ(s.ReadBitInt(3), 5);
    EXPECT_EQ(s.ReadBitInt(6), 33);
    EXPECT_EQ(s.ReadBitInt(0), 0);
    EXPECT_TRUE(s.IsValid());
}

TEST(ByteStreamBits, ValuesRoundTripAtEveryOffset)
{
    for (int offset = 0; offset < 8; ++offset)
        for (int bits = 1; bits <= 32; ++bits)
        {
            cByteStream s(16, 0);
            s.WriteBitInt(0, offset);
            const int value = static_cast<int>(0xA5C3F00Fu * 2654435761u >> (32 - bits));
            s.WriteBitInt(value, bits);
            s.SetCurPos(offset);
            const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
            EXPECT_EQ(static_cast<uint32_t>(s.ReadBitInt(bits)), static_cast<uint32_t>(value) & mask)
                << "offset " << offset << " bits " << bits;
            EXPECT_TRUE(s.IsValid());
        }
}

TEST(ByteStreamBits, WriteKeepsBitsBelowAndClearsTheRestOfTheLastByte)
{
    unsigned char data[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    cByteStream s;
    s.SetBuf(data, 4, -1);
    s.SetCurPos(3);
    const unsigned char zero = 0;
    s.WriteBits(6, &zero);   // bits 3..8: byte 0 keeps bits 0-2; byte 1 keeps none above bit 0
    EXPECT_EQ(data[0], 0x07);
    EXPECT_EQ(data[1], 0x00);
    EXPECT_EQ(data[2], 0xFF);   // past the last byte touched: untouched
    EXPECT_EQ(data[3], 0xFF);
}

// Random runs of every length at every offset, written and read through the
// fast paths and at the very end of foreign buffers, against the bit model.
TEST(ByteStreamBits, RandomRunsMatchABitByBitModel)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round)
    {
        cByteStream s(1 + rng() % 64, 0);
        tBitModel model;
        std::vector<std::pair<unsigned, std::vector<unsigned char>>> runs;
        for (int i = 0; i < 40; ++i)
        {
            const int n = 1 + rng() % (rng() % 4 == 0 ? 200 : 40);
            std::vector<unsigned char> src((n + 7) / 8);
            for (auto& b : src)
                b = static_cast<unsigned char>(rng());
            const unsigned pos = s.GetCurPos();
            ASSERT_EQ(s.WriteBits(n, src.data()), 1);
            for (int k = 0; k < n; k += 8)
            {
                const int piece = n - k < 8 ? n - k : 8;
                model.Write(pos + k, src[k / 8], piece);
            }
            runs.push_back({pos, src});
            if (rng() % 8 == 0 && pos > 0)
                s.SetCurPos(rng() % pos);   // overwrite earlier data now and then
        }
        // Every bit of the written size agrees with the model.
        ASSERT_LE(s.GetBitSize(), model.bits.size());
        for (unsigned i = 0; i < s.GetBitSize(); ++i)
        {
            if (model.bits[i] >= 0)
            {
                ASSERT_EQ((s.GetBuf()[i / 8] >> (i % 8)) & 1, model.bits[i]) << "bit " << i;
            }
        }

        // Reads of random runs agree with the model, also when copied into a
        // buffer of exactly the written size.
        std::vector<unsigned char> copy(s.GetBuf(), s.GetBuf() + s.GetSize());
        cByteStream r;
        r.SetBuf(copy.data(), static_cast<int>(copy.size()), -1);
        for (int i = 0; i < 60; ++i)
        {
            const unsigned size = r.GetBitSize();
            const unsigned pos = rng() % size;
            const int n = 1 + rng() % (size - pos);
            std::vector<unsigned char> out((n + 7) / 8 + 1, 0xEE);
            r.SetCurPos(pos);
            ASSERT_EQ(r.ReadBits(n, out.data()), 1);
            ASSERT_EQ(r.GetCurPos(), pos + n);
            for (int k = 0; k < n; ++k)
            {
                if (model.bits[pos + k] >= 0)
                {
                    ASSERT_EQ((out[k / 8] >> (k % 8)) & 1, model.bits[pos + k]) << pos << "+" << k;
                }
            }
            EXPECT_EQ(out.back(), 0xEE);   // nothing written past (n + 7) / 8 bytes
        }
        EXPECT_TRUE(r.IsValid());
    }
}

TEST(ByteStreamBits, ReadFillsTheLastByteWithTheFollowingBitsAndZeroPastTheSize)
{
    cByteStream s;
    s.WriteBitInt(0xABCD, 16);
    s.WriteBitInt(0x3F, 8);
    s.Empty();   // old bytes stay in the buffer but lie past the size now
    s.WriteBitInt(0x5A, 8);
    s.Rewind();
    unsigned char out[3] = {0xEE, 0xEE, 0xEE};
    s.SetCurPos(4);
    ASSERT_EQ(s.ReadBits(4, out), 1);
    EXPECT_EQ(out[0], 0x05);   // bits 4-7, then bytes past the size count as 0
    s.Rewind();
    ASSERT_EQ(s.ReadBits(20, out), 1);   // within the read limit: not refused
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_TRUE(s.IsValid());
}

TEST(ByteStreamBits, EosWhenFewerThanEightBitsRemain)
{
    cByteStream s;
    s.WriteBitInt(0, 20);
    struct
    {
        unsigned cursor;
        int eos;
    } cases[] = {{0, 0}, {12, 0}, {13, 1}, {19, 1}, {20, 1}, {40, 1}};
    for (auto& c : cases)
    {
        s.SetCurPos(c.cursor);
        EXPECT_EQ(s.Eos(), c.eos) << c.cursor;   // a cursor past the size is the end too
    }
}

TEST(ByteStreamBits, MaximumSizeRefusesWritesOnceReached)
{
    cByteStream s;
    s.SetMaxSize(2);
    EXPECT_EQ(s.WriteBitInt(0xFFF, 12), 1);
    EXPECT_EQ(s.GetBitSize(), 12u);
    EXPECT_EQ(s.WriteBitInt(0xFF, 8), 1);   // the size was still below 16 bits before it
    EXPECT_EQ(s.GetBitSize(), 20u);
    EXPECT_TRUE(s.IsValid());
    EXPECT_EQ(s.WriteBitInt(1, 1), 0);
    EXPECT_EQ(s.WriteFlag(1), 0);
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.GetBitSize(), 20u);
    EXPECT_EQ(s.GetCurPos(), 20u);
    s.SetCurPos(0);   // rewriting inside the size is still allowed
    EXPECT_EQ(s.WriteBitInt(0, 12), 1);
}

TEST(ByteStreamBits, ForeignBufferLimitsAndReadsPastTheEnd)
{
    unsigned char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    cByteStream s;
    s.SetBuf(data, 10, -1);
    EXPECT_EQ(s.GetSize(), 10u);
    EXPECT_EQ(s.GetReadByteSize(), 10u);
    unsigned char out[10];
    ASSERT_EQ(s.ReadBits(80, out), 1);
    EXPECT_EQ(memcmp(out, data, 10), 0);
    EXPECT_TRUE(s.Eos());
    EXPECT_EQ(s.ReadFlag(), 0);   // the 81st bit
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.GetCurPos(), 80u);

    // Typed reads at the end return their defaults and leave the cursor.
    s.SetBuf(data, 10, -1);
    s.Seek(8);
    EXPECT_EQ(s.ReadInt(7), 7);
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.GetCurPos(), 64u);
    EXPECT_EQ(s.ReadWord(0), 0x0A09);   // still room for two bytes
    EXPECT_EQ(s.ReadByte(0x42), 0x42);
    EXPECT_EQ(s.ReadFloat(2.5f), 2.5f);
    EXPECT_EQ(s.ReadDouble(-1.0), -1.0);
    EXPECT_EQ(s.ReadBitInt(5), 0);
    EXPECT_EQ(s.ReadBitSignedInt(5), 0);
    EXPECT_EQ(s.ReadBitFloat(8), 0.0f);
    EXPECT_EQ(s.GetCurPos(), 80u);

    s.SetBuf(data, 10, -1);   // SetBuf clears the flag
    EXPECT_TRUE(s.IsValid());
}

TEST(ByteStreamBits, GrowthInWholeStepsAndForeignBuffersStayTheGivers)
{
    cByteStream s(100, 0);
    EXPECT_EQ(s.GetBuf(), nullptr);
    s.WriteBitInt(1, 1);
    EXPECT_EQ(s.GetReadByteSize() + s.GetPos(), 100u);
    unsigned char block[150];
    for (int i = 0; i < 150; ++i)
        block[i] = static_cast<unsigned char>(i);
    s.WriteBits(150 * 8, block);
    EXPECT_EQ(s.GetReadByteSize() + s.GetPos(), 200u);   // two steps
    EXPECT_EQ(s.GetSize(), 151u);

    cByteStream initial(64, 100);
    EXPECT_NE(initial.GetBuf(), nullptr);
    EXPECT_EQ(initial.GetReadByteSize(), 128u);
    EXPECT_EQ(initial.GetSize(), 0u);

    // Writing past a giver's buffer moves the data into one of the stream's own.
    unsigned char data[4] = {0x11, 0x22, 0x33, 0x44};
    cByteStream f(16, 0);
    f.SetBuf(data, 4, -1);
    f.Seek(4);
    f.WriteByte(0x55);
    EXPECT_NE(f.GetBuf(), data);
    EXPECT_EQ(Bytes(f), (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(data[3], 0x44);
    f.Rewind();
    EXPECT_EQ(f.ReadDWord(), 0x44332211u);
}

TEST(ByteStreamBits, BytesWrittenIntoAGiversSpareRoomSurviveGrowth)
{
    unsigned char data[8] = {};
    cByteStream s(16, 0);
    s.SetBuf(data, 0, 8);   // no data yet, 8 bytes writable
    s.WriteDWord(0xDDCCBBAA);
    s.WriteDWord(0x44332211);
    EXPECT_EQ(s.GetBuf(), data);
    s.WriteByte(0x99);   // past the 8 bytes: the stream takes a buffer of its own
    ASSERT_NE(s.GetBuf(), data);
    EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44, 0x99}));
}

TEST(ByteStreamBits, FlagsAndTheirSize)
{
    cByteStream s;
    EXPECT_EQ(s.WriteFlag(1), 1);
    EXPECT_EQ(s.WriteFlag(0), 0);
    EXPECT_EQ(s.WriteFlag(5), 5);
    // A flag written last is part of the data.
    EXPECT_EQ(s.GetBitSize(), 3u);
    EXPECT_EQ(s.GetSize(), 1u);
    EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{0x05}));

    // Inside the data a flag changes only its own bit.
    s.SetCurPos(1);
    s.WriteFlag(1);
    EXPECT_EQ(s.GetBuf()[0], 0x07);
    unsigned char full[1] = {0xFF};
    cByteStream inside;
    inside.SetBuf(full, 1, -1);
    inside.SetCurPos(3);
    inside.WriteFlag(0);
    EXPECT_EQ(full[0], 0xF7);
    // Past it the rest of the byte is cleared: no stale bits are sent.
    unsigned char spare[2] = {0xFF, 0xFF};
    cByteStream past;
    past.SetBuf(spare, 0, 2);
    past.WriteFlag(1);
    past.WriteFlag(0);
    EXPECT_EQ(spare[0], 0x01);
    EXPECT_EQ(spare[1], 0xFF);
    s.SetCurPos(0);
    EXPECT_EQ(s.ReadFlag(), 1);
    EXPECT_EQ(s.ReadFlag(), 1);
    EXPECT_EQ(s.ReadFlag(), 1);
    EXPECT_EQ(s.GetCurPos(), 3u);
}

TEST(ByteStreamBits, SetAndTestBitStayInsideTheBuffer)
{
    unsigned char data[2] = {0, 0};
    cByteStream s;
    s.SetBuf(data, 2, -1);
    EXPECT_EQ(s.SetBit(9, 1), 1);
    EXPECT_EQ(data[1], 0x02);
    EXPECT_EQ(s.TestBit(9), 1);
    EXPECT_EQ(s.TestBit(8), 0);
    EXPECT_EQ(s.SetBit(9, 0), 1);
    EXPECT_EQ(data[1], 0x00);
    EXPECT_TRUE(s.IsValid());
    for (int index : {16, -1, 1 << 30})
    {
        EXPECT_EQ(s.SetBit(index, 1), 0);
        EXPECT_EQ(s.TestBit(index), 0);
    }
    EXPECT_FALSE(s.IsValid());

    cByteStream empty;
    EXPECT_EQ(empty.SetBit(0, 1), 0);
    EXPECT_EQ(empty.TestBit(0), 0);
}

TEST(ByteStreamBits, SeekStaysInsideTheBuffer)
{
    unsigned char data[4] = {};
    cByteStream s;
    s.SetBuf(data, 4, -1);
    EXPECT_EQ(s.Seek(4), 1);
    EXPECT_EQ(s.GetCurPos(), 32u);
    EXPECT_EQ(s.Seek(5), 0);
    EXPECT_EQ(s.GetCurPos(), 32u);
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.Seek(0xFFFFFFFFu), 0);

    cByteStream fresh;
    EXPECT_EQ(fresh.Seek(0), 1);
    EXPECT_EQ(fresh.Seek(1), 0);
}

TEST(ByteStreamBits, CloseReleasesAndTheStreamCanBeWrittenAgain)
{
    cByteStream s(32, 0);
    s.WriteDWord(1);
    s.SetMaxSize(1);
    s.WriteDWord(2);
    EXPECT_FALSE(s.IsValid());
    s.Close();
    EXPECT_EQ(s.GetBuf(), nullptr);
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_EQ(s.GetCurPos(), 0u);
    EXPECT_TRUE(s.IsValid());

    s.SetMaxSize(0);
    EXPECT_EQ(s.WriteDWord(0xCAFEF00D), 1);
    EXPECT_EQ(s.GetReadByteSize() + s.GetPos(), 32u);   // grew by the step it was built with
    s.Rewind();
    EXPECT_EQ(s.ReadDWord(), 0xCAFEF00Du);
}

TEST(ByteStreamBits, SignedIntegersUseSignAndMagnitude)
{
    cByteStream s;
    s.WriteBitSignedInt(-5, 8);
    EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{0x0B}));   // sign bit 1, then 5 in 7 bits
    s.WriteBitSignedInt(12345, 16);
    s.WriteBitSignedInt(-32767, 16);
    s.WriteBitSignedInt(-2147483647, 32);
    s.WriteBitSignedInt(0, 1);
    // Negative zero reads as 0.
    s.WriteFlag(1);
    s.WriteBitInt(0, 4);
    s.Rewind();
    EXPECT_EQ(s.ReadBitSignedInt(8), -5);
    EXPECT_EQ(s.ReadBitSignedInt(16), 12345);
    EXPECT_EQ(s.ReadBitSignedInt(16), -32767);
    EXPECT_EQ(s.ReadBitSignedInt(32), -2147483647);
    EXPECT_EQ(s.ReadBitSignedInt(1), 0);
    EXPECT_EQ(s.ReadBitSignedInt(5), 0);
    EXPECT_TRUE(s.IsValid());
}

TEST(ByteStreamBits, FractionCodes)
{
    cByteStream s;
    s.WriteBitFloat(1.0f, 8);
    s.WriteBitSignedFloat(0.0f, 8);
    s.WriteBitFloat(0.5f, 4);
    s.WriteBitSignedFloat(-1.0f, 6);
    s.WriteBitSignedFloat(1.0f, 6);
    EXPECT_EQ(s.GetBuf()[0], 255);
    EXPECT_EQ(s.GetBuf()[1], 127);
    s.Rewind();
    EXPECT_EQ(s.ReadBitFloat(8), 1.0f);
    EXPECT_NEAR(s.ReadBitSignedFloat(8), -0.0039f, 0.0001f);
    EXPECT_EQ(s.ReadBitInt(4), 7);   // trunc(0.5 * 15)
    EXPECT_EQ(s.ReadBitSignedFloat(6), -1.0f);
    EXPECT_EQ(s.ReadBitSignedFloat(6), 1.0f);
}

TEST(ByteStreamBits, BadBitCountsAreRefused)
{
    cByteStream s;
    const int value = 0;
    EXPECT_EQ(s.WriteBitInt(0, 0), 1);   // nothing to write
    EXPECT_EQ(s.WriteBits(0, &value), 1);
    EXPECT_EQ(s.GetBitSize(), 0u);
    EXPECT_TRUE(s.IsValid());
    EXPECT_EQ(s.WriteBitInt(0, 33), 0);
    EXPECT_EQ(s.WriteBitInt(0, -1), 0);
    EXPECT_EQ(s.WriteBits(-8, &value), 0);
    EXPECT_EQ(s.WriteBitSignedInt(1, 0), 0);
    EXPECT_EQ(s.WriteBitFloat(0.5f, 40), 0);
    EXPECT_EQ(s.GetBitSize(), 0u);
    EXPECT_FALSE(s.IsValid());

    // Runs the 32-bit cursor cannot address are refused without allocating.
    cByteStream far;
    far.SetCurPos(0xFFFFFFF0u);
    EXPECT_EQ(far.WriteBitInt(1, 32), 0);
    EXPECT_EQ(far.GetBuf(), nullptr);
    EXPECT_FALSE(far.IsValid());
}

TEST(ByteStreamBits, FractionsOfAnyFloatAreSafe)
{
    const float odd[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 2.0f, -0.5f};
    cByteStream s;
    for (float f : odd)
    {
        s.WriteBitFloat(f, 8);
        s.WriteBitSignedFloat(f, 8);
        s.WriteBitFloat(f, 32);
    }
    EXPECT_EQ(s.GetBitSize(), 7u * 48u);
    EXPECT_TRUE(s.IsValid());
}
