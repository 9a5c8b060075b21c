// Packed quaternions, slerp, the key sampling rule and the data pools.
#include <cmath>
#include <limits>
#include <random>

#include "anim_pak_builder.h"
#include "byte_builder.h"
#include "model/anim_math.h"
#include "model/data_pool.h"
#include "model_test_support.h"

namespace {

class AnimMath : public cModelTest
{
};

bool SameQuat(const tQuat& a, const tQuat& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

}   // namespace

TEST_F(AnimMath, PackAndUnpack)
{
    const tPackedQuat id = PackQuat(tQuat(0, 0, 0, 1));
    EXPECT_EQ(id.x, 32767);
    EXPECT_EQ(id.y, 32767);
    EXPECT_EQ(id.z, 32767);
    EXPECT_EQ(id.w, 65534);

    struct
    {
        uint16_t u;
        float c;
    } unpack[] = {{65534, 1.0f}, {32767, -9.313226e-10f}, {0, -1.0f}};
    for (auto& t : unpack)
    {
        const tQuat q = UnpackQuat(tPackedQuat{t.u, t.u, t.u, t.u});
        EXPECT_FLOAT_EQ(q.x, t.c) << t.u;
        EXPECT_EQ(q.x, q.w);
    }
    EXPECT_NE(UnpackQuat(tPackedQuat{32767, 0, 0, 0}).x, 0.0f) << "the step lies just below 1/32767";
    // The unpacked 32767 packs one step lower: why a quantised rotation can
    // drop a step even at f = 0.
    EXPECT_EQ(PackQuat(UnpackQuat(tPackedQuat{32767, 32767, 32767, 65534})).x, 32766);
    EXPECT_EQ(PackQuat(UnpackQuat(tPackedQuat{32767, 32767, 32767, 65534})).w, 65534);

    // Components outside -1 .. 1 are kept in 16 bits; no value is undefined.
    EXPECT_EQ(PackQuat(tQuat(-1.0f, 1.00005f, -2.0f, std::numeric_limits<float>::quiet_NaN())).x, 0);
    EXPECT_EQ(PackQuat(tQuat(0, 1.00005f, 0, 0)).y, 65535);
    EXPECT_EQ(PackQuat(tQuat(0, 0, -2.0f, 0)).z, uint16_t(-32767));
}

TEST_F(AnimMath, LaneArithmeticMatchesTheComponentRule)
{
    // Every stored word unpacks as u x step - 1 in double, rounded to float.
    for (uint32_t u = 0; u <= 0xFFFF; ++u)
    {
        const float want = float(double(u) * double(kPackedQuatStep) - 1.0);
        const tQuat q = UnpackQuat(tPackedQuat{uint16_t(u), uint16_t(u ^ 0x5555), 0, 65535});
        ASSERT_EQ(q.x, want) << u;
        ASSERT_EQ(q.y, float(double(u ^ 0x5555) * double(kPackedQuatStep) - 1.0)) << u;
    }
    // A sampled rotation is the slerp packed and unpacked once more.
    std::mt19937 gen(47);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
    {
        const tPackedQuat keys[2] = {{uint16_t(word(gen)), uint16_t(word(gen)), uint16_t(word(gen)), uint16_t(word(gen))},
                                     {uint16_t(word(gen)), uint16_t(word(gen)), uint16_t(word(gen)), uint16_t(word(gen))}};
        const tAnimKeySample s = {0, 1, fraction(gen)};
        const tQuat want = UnpackQuat(PackQuat(QuatSlerp(UnpackQuat(keys[0]), UnpackQuat(keys[1]), s.f)));
        ASSERT_TRUE(SameQuat(AnimLerpKeys(keys, s), want)) << i;
    }
}

TEST_F(AnimMath, Slerp)
{
    const tQuat a = TestQuatY(0.0f), b = TestQuatY(90.0f);
    EXPECT_TRUE(SameQuat(QuatSlerp(a, b, -0.5f), a));
    EXPECT_TRUE(SameQuat(QuatSlerp(a, b, 1.0f), b));
    EXPECT_TRUE(SameQuat(QuatSlerp(a, b, 0.999995f), b));
    const tQuat half = QuatSlerp(a, b, 0.5f);
    const tQuat want = TestQuatY(45.0f);
    EXPECT_NEAR(half.y, want.y, 1e-5);
    EXPECT_NEAR(half.w, want.w, 1e-5);

    // A negative dot: the first is negated (the shorter arc); at 0 it is -a exactly.
    const tQuat neg(-b.x, -b.y, -b.z, -b.w);
    const tQuat zero = QuatSlerp(a, neg, 0.0f);
    EXPECT_TRUE(SameQuat(zero, tQuat(-a.x, -a.y, -a.z, -a.w)));
    const tQuat mid = QuatSlerp(a, neg, 0.5f);
    EXPECT_NEAR(mid.y, -want.y, 1e-5);
    EXPECT_NEAR(mid.w, -want.w, 1e-5);

    // Equal keys: the capped cosine keeps the sine from vanishing.
    const tQuat same = QuatSlerp(a, a, 0.3f);
    EXPECT_NEAR(same.w, 1.0f, 1e-4);
    EXPECT_TRUE(std::isfinite(same.x));
}

TEST_F(AnimMath, KeySampling)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct
    {
        float time, length;
        int loopable;
        unsigned count;
        int i0, i1;
        float f;
    } cases[] = {
        // Loopable, 3 keys over 2 s: the last key stands at 2, which wraps to 0.
        {1.5f, 2.0f, 1, 3, 1, 2, 0.5f},
        {2.0f, 2.0f, 1, 3, 0, 1, 0.0f},
        {0.0f, 2.0f, 1, 3, 0, 1, 0.0f},
        {3.0f, 2.0f, 1, 3, 1, 2, 0.0f},
        // Not loopable, 4 keys over 1 s: the last key is held over the final quarter.
        {0.8f, 1.0f, 0, 4, 3, 3, 0.2f},
        {0.5f, 1.0f, 0, 4, 2, 3, 0.0f},
        {0.625f, 1.0f, 0, 4, 2, 3, 0.5f},
        {1.0f, 1.0f, 0, 4, 3, 3, 0.0f},
        {7.0f, 1.0f, 0, 4, 3, 3, 0.0f},
        // One key at every time.
        {0.7f, 1.0f, 1, 1, 0, 0, 0.0f},
        {0.7f, 1.0f, 0, 1, 0, 0, 0.0f},
        // Negative and NaN times count as 0; lengths of 0 or less give key 0.
        {-0.5f, 2.0f, 1, 3, 0, 1, 0.0f},
        {nan, 2.0f, 0, 4, 0, 1, 0.0f},
        {1.0f, 0.0f, 1, 3, 0, 0, 0.0f},
        {1.0f, -1.0f, 0, 3, 0, 0, 0.0f},
        {1.0f, nan, 0, 3, 0, 0, 0.0f},
        // An infinite time: a looping channel starts over, another holds its end.
        {inf, 2.0f, 1, 3, 0, 1, 0.0f},
        {inf, 2.0f, 0, 3, 2, 2, 0.0f},
        // Just below the end, where float rounding reaches 1: indices stay in range.
        {std::nextafter(2.0f, 0.0f), 2.0f, 1, 3, 1, 2, 1.0f},
        {std::nextafter(1.0f, 0.0f), 1.0f, 0, 4, 3, 3, 1.0f},
    };
    for (auto& c : cases)
    {
        const tAnimKeySample s = AnimSampleKeys(c.time, c.length, c.loopable, c.count);
        EXPECT_EQ(s.i0, c.i0) << c.time << " " << c.length << " " << c.loopable << " " << c.count;
        EXPECT_EQ(s.i1, c.i1) << c.time << " " << c.length << " " << c.loopable << " " << c.count;
        if (c.i0 != c.i1 || c.f == 0.0f)
        {
            EXPECT_NEAR(s.f, c.f, 1e-6) << c.time << " " << c.length;
        }
        EXPECT_LT(unsigned(s.i1), c.count);
    }
}

TEST_F(AnimMath, ChannelSampling)
{
    const tVect3 keys[3] = {tVect3(0, 0, 0), tVect3(2, 4, 6), tVect3(4, 0, -2)};
    tVect3 out(9, 9, 9);
    AnimSampleChannel(keys, 0, 1.0f, 2.0f, 1, out);
    EXPECT_EQ(out.x, 9.0f) << "no keys: untouched";
    AnimSampleChannel(keys, 3, 1.5f, 2.0f, 1, out);
    EXPECT_FLOAT_EQ(out.x, 3.0f);
    EXPECT_FLOAT_EQ(out.y, 2.0f);
    EXPECT_FLOAT_EQ(out.z, 2.0f);

    // One rotation key comes back unpacked, with no second packing step.
    const tPackedQuat one[1] = {{32767, 32767, 32767, 65534}};
    tQuat q(0, 0, 0, 0);
    AnimSampleChannel(one, 1, 0.3f, 1.0f, 1, q);
    EXPECT_TRUE(SameQuat(q, UnpackQuat(one[0])));
    // Two: slerp, then quantised: even at f = 0 the 32767 drops a step.
    const tPackedQuat two[2] = {{32767, 32767, 32767, 65534}, {32767, 32767, 32767, 65534}};
    AnimSampleChannel(two, 2, 0.0f, 1.0f, 1, q);
    const tQuat want = UnpackQuat(tPackedQuat{32766, 32766, 32766, 65534});
    EXPECT_TRUE(SameQuat(q, want));
}

TEST_F(AnimMath, PoolSizesAndAllocation)
{
    cDataPool<uint32_t> pool;
    EXPECT_EQ(pool.GetData(), nullptr);
    pool.SetSize(10);
    ASSERT_NE(pool.GetData(), nullptr);
    uint32_t* a = pool.AllocPtr(4);
    uint32_t* b = pool.AllocPtr(6);
    EXPECT_EQ(a, pool.GetData());
    EXPECT_EQ(b, pool.GetData() + 4);
    EXPECT_EQ(pool.GetUsed(), 10u);
    EXPECT_EQ(pool.OffsetOf(b), 4u);
    EXPECT_EQ(pool.OffsetOf(nullptr), 0u);

    // Past the size: refused (never grown under handed-out keys).
    SetMessageBoxAnswer(IDYES);
    EXPECT_EQ(pool.AllocPtr(1), nullptr);
    EXPECT_EQ(pool.GetUsed(), 10u);
    EXPECT_EQ(pool.GetSize(), 10u);
    EXPECT_NE(LogText().find("m_dwUsed + n <= m_dwSize"), std::string::npos);
    SetMessageBoxAnswer(IDNO);
    EXPECT_THROW(pool.AllocPtr(0xFFFFFFFFu), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);

    pool.SetSize(3);
    EXPECT_EQ(pool.GetUsed(), 3u) << "the used count never exceeds the size";
    pool.SetSize(0);
    EXPECT_EQ(pool.GetData(), nullptr);
    EXPECT_EQ(pool.GetUsed(), 0u);
}

TEST_F(AnimMath, PoolFileForm)
{
    cDataPool<uint32_t> p32;
    cDataPool<uint16_t> p16;
    p32.SetSize(2);
    const float f[2] = {1.5f, -2.0f};
    memcpy(p32.AllocPtr(2), f, sizeof(f));
    p16.SetSize(3);
    const uint16_t w[3] = {1, 0xABCD, 0xFFFF};
    memcpy(p16.AllocPtr(3), w, sizeof(w));

    cModelFileSaveMem out;
    WriteDataPool(&out, p32);
    WriteDataPool(&out, p16);
    const std::string want = cByteBuilder().Le32(2).F32(1.5f).F32(-2.0f).Le32(3).Le16(1).Le16(0xABCD).Le16(0xFFFF).Bytes();
    EXPECT_EQ(out.Bytes(), want);

    cModelFileLoadMem in(want);
    cDataPool<uint32_t> r32;
    cDataPool<uint16_t> r16;
    cDataPool<uint32_t>::Read(&in, r32);
    cDataPool<uint16_t>::Read(&in, r16);
    ASSERT_EQ(r32.GetUsed(), 2u);
    ASSERT_EQ(r16.GetUsed(), 3u);
    EXPECT_EQ(memcmp(r32.GetData(), f, sizeof(f)), 0);
    EXPECT_EQ(memcmp(r16.GetData(), w, sizeof(w)), 0);

    // Empty pools: only the count; a count of 0 reads as no block.
    cDataPool<uint16_t> empty;
    cModelFileSaveMem zero;
    WriteDataPool(&zero, empty);
    EXPECT_EQ(zero.Bytes(), std::string(4, '\0'));
    cModelFileLoadMem zin(zero.Bytes());
    cDataPool<uint16_t>::Read(&zin, r16);
    EXPECT_EQ(r16.GetData(), nullptr);
    EXPECT_EQ(r16.GetUsed(), 0u);

    // A count the data cannot hold is refused before anything is allocated.
    cModelFileLoadMem big(cByteBuilder().Le32(0x40000000).Le32(7).Bytes(), "big.pak");
    EXPECT_THROW(cDataPool<uint32_t>::Read(&big, r32), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("Data pool of 1073741824 32-bit elements runs past its chunk in file big.pak\n"),
              std::string::npos);
    // A count the file cuts short reads as an empty pool.
    cModelFileLoadMem cut(std::string("\x02\x00", 2));
    cDataPool<uint32_t>::Read(&cut, r32);
    EXPECT_EQ(r32.GetUsed(), 0u);
    EXPECT_TRUE(cut.IsCutShort());
}
