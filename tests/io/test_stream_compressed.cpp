// Compressed positions, 12-bit angles and packed numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "io/byte_stream.h"

TEST(ByteStreamCompressed, PositionClassesAndTheirBits)
{
    // The size is 2 class bits plus three coordinates of 16, 18, 20 or 32 bits: 2 + 3 * 16 = 50 up
    // to 2 + 3 * 32 = 98. L is the length of the offset counted in steps of the precision; for the
    // first case sqrt(1 + 4 + 9) / 0.01 is about 374.
    struct
    {
        tVect3 p;
        int cls;
        unsigned bits;
    } cases[] = {
        {tVect3(1.0f, 2.0f, -3.0f), 0, 50},  // L about 374
        {tVect3(400.0f, 0.0f, 0.0f), 1, 56}, // L = 40000
        {tVect3(0.0f, -2000.0f, 1000.0f), 2, 62},
        {tVect3(6000.0f, 0.0f, 0.0f), 3, 98}, // L = 600000: raw floats
    };
    for (auto& c : cases)
    {
        cByteStream s;
        s.WritePosition(c.p, 0.01f);
        EXPECT_EQ(s.GetBitSize(), c.bits);
        s.Rewind();
        // The class comes first in the stream, because the reader needs it to know how wide the
        // coordinates after it are.
        EXPECT_EQ(s.ReadBitInt(2), c.cls);
    }

    cByteStream s;
    s.WritePosition(tVect3(1.0f, 2.0f, -3.0f), 0.01f);
    s.Rewind();
    s.ReadBitInt(2);
    // Coordinates are stored as signed counts of precision steps, so 1.0 / 0.01 becomes 100 and
    // -3.0 / 0.01 becomes -300.
    EXPECT_EQ(s.ReadBitSignedInt(16), 100);
    EXPECT_EQ(s.ReadBitSignedInt(16), 200);
    EXPECT_EQ(s.ReadBitSignedInt(16), -300);
}

TEST(ByteStreamCompressed, PositionsRelativeToTheCompressionPoint)
{
    cByteStream s;
    s.SetCompressionPoint(tVect3(1000.0f, 0.0f, 0.0f));
    // The point is subtracted before scaling: (1000.5 - 1000) / 0.1 = 5 steps. Measured from the
    // origin the same x would be about 10005 steps.
    s.WritePosition(tVect3(1000.5f, 0.0f, 0.0f), 0.1f);
    s.WritePosition(tVect3(7000.0f, 0.0f, 0.0f), 0.1f);   // L = 60000: class 1
    s.Rewind();
    EXPECT_EQ(s.ReadBitInt(2), 0);
    EXPECT_EQ(s.ReadBitSignedInt(16), 5);
    EXPECT_EQ(s.ReadBitSignedInt(16), 0);
    EXPECT_EQ(s.ReadBitSignedInt(16), 0);
    EXPECT_EQ(s.ReadBitInt(2), 1);
    // Reading adds the compression point back, so the reader must have the same point set as the
    // writer had.
    s.Rewind();
    tVect3 v;
    s.ReadPosition(v, 0.1f);
    EXPECT_NEAR(v.x, 1000.5f, 1e-4f);
    s.ReadPosition(v, 0.1f);
    EXPECT_NEAR(v.x, 7000.0f, 1e-3f);

    // Without the point, 1.0 / 0.1 gives 10 steps. Were it still in force, the x stored would be
    // (1 - 1000) / 0.1 = -9990.
    s.ClearCompression();
    s.Empty();
    s.WritePosition(tVect3(1.0f, 0.0f, 0.0f), 0.1f);
    s.Rewind();
    s.ReadBitInt(2);
    EXPECT_EQ(s.ReadBitSignedInt(16), 10);
}

TEST(ByteStreamCompressed, DecodedPositionsLieWithinOneStepTowardThePoint)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-3000.0f, 3000.0f);
    const tVect3 point(12.5f, -40.0f, 3.0f);
    const float precision = 0.05f;
    cByteStream s;
    s.SetCompressionPoint(point);
    std::vector<tVect3> written;
    for (int i = 0; i < 500; ++i)
    {
        // A quarter of the offsets stay within 3 units per axis, a quarter within 150 and half
        // within 3000. At a precision of 0.05 that runs from less than 60 steps to as many as
        // 60000 per axis.
        const float scale = (i % 4 == 0) ? 0.001f : (i % 4 == 1 ? 0.05f : 1.0f);
        written.push_back(point + tVect3(coord(rng), coord(rng), coord(rng)) * scale);
        s.WritePosition(written.back(), precision);
        // The one-coordinate form takes the axis as an index, so that it can measure y from the
        // point's own y, here -40.
        s.WritePosition(written.back().y, 1, precision);
    }
    s.Rewind();
    for (const tVect3& p : written)
    {
        tVect3 v;
        s.ReadPosition(v, precision);
        float y;
        s.ReadPosition(y, 1, precision);
        for (int c = 0; c < 3; ++c)
        {
            const float offset = p[c] - point[c], decoded = v[c] - point[c];
            // Step counts are cut toward zero, so a decoded offset is never longer than the one
            // written. The 1e-3 only absorbs float rounding from adding and subtracting the point.
            EXPECT_LE(std::fabs(decoded), std::fabs(offset) + 1e-3f);
            // Cutting loses less than one whole step; the extra one percent is again for float
            // rounding.
            EXPECT_NEAR(decoded, offset, precision * 1.01f);
        }
        EXPECT_NEAR(y, p.y, precision * 1.01f);
    }
    EXPECT_TRUE(s.IsValid());
}

TEST(ByteStreamCompressed, SingleCoordinateClasses)
{
    // A single coordinate costs 2 class bits plus 16, 18, 20 or 32. With one bit for the sign,
    // -327 / 0.01 = -32700 fits 16 bits (up to 32767), 100000 fits 18 (131071) and 500000 fits 20
    // (524287). 600000 fits none of them and goes out as a raw float.
    struct
    {
        float c;
        unsigned bits;
    } cases[] = {{-327.0f, 18}, {1000.0f, 20}, {-5000.0f, 22}, {6000.0f, 34}};
    for (auto& c : cases)
    {
        cByteStream s;
        s.WritePosition(c.c, 2, 0.01f);
        EXPECT_EQ(s.GetBitSize(), c.bits) << c.c;
        s.Rewind();
        float back = 0.0f;
        s.ReadPosition(back, 2, 0.01f);
        EXPECT_NEAR(back, c.c, 0.01f);
    }
}

TEST(ByteStreamCompressed, BadPrecisionOrAxisWritesNothing)
{
    // NAN is listed because ordered comparisons with it are false, so a check written as
    // "precision <= 0" would not catch it.
    const float bad[] = {0.0f, -0.5f, NAN};
    for (float precision : bad)
    {
        // A fresh stream for each value, so that the cleared valid state must come from this
        // precision and not from an earlier one.
        cByteStream s;
        s.WritePosition(tVect3(1.0f, 2.0f, 3.0f), precision);
        float c = 4.0f;
        s.WritePosition(c, 0, precision);
        EXPECT_EQ(s.GetBitSize(), 0u);
        EXPECT_FALSE(s.IsValid());
    }
    cByteStream s;
    float c = 4.0f;
    // Axes run from 0 to 2, so 3 is the first index out of range.
    s.WritePosition(c, 3, 0.1f);
    EXPECT_EQ(s.GetBitSize(), 0u);
    EXPECT_FALSE(s.IsValid());

    cByteStream r;
    r.WritePosition(tVect3(1.0f, 2.0f, 3.0f), 0.1f);
    r.Rewind();
    tVect3 v(7.0f, 7.0f, 7.0f);
    // A refused precision must leave both the caller's vector and the read position alone; the
    // sevens would show a partial write.
    r.ReadPosition(v, 0.0f);
    EXPECT_TRUE(v == tVect3(7.0f, 7.0f, 7.0f));
    EXPECT_EQ(r.GetCurPos(), 0u);
    EXPECT_FALSE(r.IsValid());
}

TEST(ByteStreamCompressed, PositionsPastTheEndGiveThePointOrZero)
{
    unsigned char one = 0x03;   // class 3, then nothing
    cByteStream s;
    s.SetBuf(&one, 1, -1);
    tVect3 v(5.0f, 5.0f, 5.0f);
    // The low two bits announce raw floats, which need 96 bits, but only 6 are left. The vector is
    // still overwritten: with no compression point set it becomes zero, not the old fives.
    s.ReadPosition(v, 0.1f);
    EXPECT_TRUE(v == tVect3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(s.IsValid());
}

TEST(ByteStreamCompressed, Angles)
{
    struct
    {
        // One step is 360 / 4095 degrees and codes are rounded down. 90 gives 1023.75, stored as
        // 1023, which reads back as 89.934. -90 gives -1023.75, rounded down to -1024, whose low
        // 12 bits are 3072. Codes that decode above 180 have 360 taken off, so 2048 gives 180.044
        // - 360 = -179.956.
        float degrees;
        int code;
        float back;
    } cases[] = {{90.0f, 1023, 89.934f}, {-90.0f, 3072, -89.934f}, {180.0f, 2047, 179.956f},
                 {0.0f, 0, 0.0f},        {360.0f, 4095, 0.0f},      {-180.0f, 2048, -179.956f}};
    for (auto& c : cases)
    {
        cByteStream s;
        s.WriteAngle(c.degrees);
        EXPECT_EQ(s.GetBitSize(), 12u);
        s.Rewind();
        EXPECT_EQ(s.ReadBitInt(12), c.code) << c.degrees;
        s.Rewind();
        float a;
        s.ReadAngle(a);
        EXPECT_NEAR(a, c.back, 0.001f) << c.degrees;
    }

    // Every code reads back in (-180, 180].
    cByteStream s;
    for (int code = 0; code < 4096; ++code)
        s.WriteBitInt(code, 12);
    s.Rewind();
    for (int code = 0; code < 4096; ++code)
    {
        float a;
        s.ReadAngle(a);
        EXPECT_GT(a, -180.0f);
        EXPECT_LE(a, 180.0f);
    }

    // Angles of any size wrap into the range; non-numbers do not upset the stream.
    cByteStream w;
    const float odd[] = {450.0f, -450.0f, 1e20f, -1e20f, NAN, INFINITY};
    for (float f : odd)
        w.WriteAngle(f);
    // Six angles of 12 bits each: even NAN and the infinities take their full width, so the fields
    // after them stay aligned.
    EXPECT_EQ(w.GetBitSize(), 72u);
    w.Rewind();
    for (float f : odd)
    {
        float a;
        w.ReadAngle(a);
        EXPECT_GT(a, -180.0f) << f;
        EXPECT_LE(a, 180.0f) << f;
    }
    EXPECT_TRUE(w.IsValid());
}

TEST(ByteStreamCompressed, PackedDWordRoundTripsTheWholeRange)
{
    // Each byte carries 7 bits of the value, so the size grows just past 2^7, 2^14, 2^21 and 2^28.
    // The cases sit on both sides of each limit.
    struct
    {
        unsigned value;
        unsigned bytes;
    } sizes[] = {{0, 1},           {127, 1},         {128, 2},         {0x100, 2},      {16383, 2},
                 {16384, 3},       {0x1FFFFF, 3},    {0x200000, 4},    {0xFFFFFFF, 4},  {0x10000000, 5},
                 {0xFFFFFFFFu, 5}};
    for (auto& c : sizes)
    {
        cByteStream s;
        s.WritePackedDWord(c.value);
        EXPECT_EQ(s.GetSize(), c.bytes) << c.value;
    }
    cByteStream s;
    s.WritePackedDWord(300);
    // 300 is 2 * 128 + 44. The low group goes first with the top bit set to say that more follows:
    // 44 + 0x80 = 0xAC, then 2.
    EXPECT_EQ(s.GetBuf()[0], 0xAC);
    EXPECT_EQ(s.GetBuf()[1], 0x02);

    // Every power of two, its neighbours and a random spread, at an odd bit offset.
    std::vector<unsigned> values;
    for (int k = 0; k < 32; ++k)
        for (int d = -1; d <= 1; ++d)
            values.push_back((1u << k) + d);
    std::mt19937 rng(11);
    // The random shift spreads the values over all lengths. Unshifted, about fifteen in sixteen
    // 32-bit values would need five bytes.
    for (int i = 0; i < 20000; ++i)
        values.push_back(static_cast<unsigned>(rng()) >> (rng() % 32));
    values.push_back(0xFFFFFFFFu);
    cByteStream all;
    all.WriteFlag(1);
    for (unsigned v : values)
        all.WritePackedDWord(v);
    // Skips the flag bit; from here the reads must take back exactly the bits written for Eos to
    // hold at the end.
    all.SetCurPos(1);
    for (unsigned v : values)
        ASSERT_EQ(all.ReadPackedDWord(), v);
    EXPECT_TRUE(all.IsValid());
    EXPECT_TRUE(all.Eos());
}

TEST(ByteStreamCompressed, BadPackedDWordsAreRefused)
{
    // Four bytes supply 28 bits, which leaves room for 4 in the fifth. 0x1F would set bit 32, and
    // 0x8F asks for a sixth byte, refused even though that byte is zero.
    struct
    {
        std::vector<unsigned char> bytes;
    } cases[] = {
        {{0x80, 0x80}},                     // cut short
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}},  // more than 32 bits
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x00}},
        {{}},
    };
    for (auto& c : cases)
    {
        cByteStream s;
        s.SetBuf(c.bytes.empty() ? nullptr : c.bytes.data(), static_cast<int>(c.bytes.size()), -1);
        EXPECT_EQ(s.ReadPackedDWord(), 0u);
        EXPECT_FALSE(s.IsValid());
        // A refused number leaves the position where it started, not after the bytes already
        // looked at.
        EXPECT_EQ(s.GetCurPos(), 0u);
    }
}
