#include <gtest/gtest.h>

#include "app/clock.h"
#include "app/cpu_ident.h"
#include "log_fixture.h"
#include "platform/cpu_info.h"
#include "platform/mm_timer.h"

namespace {

DWORD g_now = 0;
DWORD FakeNow()
{
    return g_now;
}

class cClockTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        g_now = 1000;
        SetTimeSource(FakeNow);
    }
    void TearDown() override
    {
        SetTimeSource(nullptr);
        cLogTest::TearDown();
    }
};

TEST_F(cClockTest, CountsFromTheFirstResetOnly)
{
    cClock clock;
    g_now += 1500;
    EXPECT_FLOAT_EQ(clock.Time(), 1.5f);
    EXPECT_EQ(clock.TimeMs(), 1500);
    clock.Reset();   // clears last and locked, keeps the zero point
    EXPECT_EQ(clock.m_nLast, 0);
    EXPECT_EQ(clock.TimeMs(), 1500);
    EXPECT_FLOAT_EQ(clock.Time(), 1.5f);
}

TEST_F(cClockTest, LockAndUnlockLeaveTheReadingsAlone)
{
    cClock clock;
    g_now += 200;
    clock.TimeMs();
    clock.Lock();
    EXPECT_EQ(clock.m_nLocked, 200);
    g_now += 300;
    clock.Unlock();
    EXPECT_EQ(clock.m_nLast, 200);
    EXPECT_EQ(clock.TimeMs(), 500);
    EXPECT_FLOAT_EQ(clock.Time(), 0.5f);
}

TEST_F(cClockTest, TimerWrapAndLongRuns)
{
    g_now = 0xFFFFFF00u;
    cClock clock;
    g_now = 0x100u;   // the 32-bit timer wrapped
    EXPECT_EQ(clock.TimeMs(), 512);
    g_now = 0xFFFFFF00u + 0x80000000u;   // 2^31 ms later the signed reading turns negative
    EXPECT_LT(clock.TimeMs(), 0);

    cClock copy(clock);
    EXPECT_EQ(copy.m_nBase, clock.m_nBase);
    EXPECT_EQ(copy.m_bStarted, 1);
}

TEST(cMMTimer, MonotonicMilliseconds)
{
    DWORD a = timeGetTime();
    DWORD b = GetTickCount();
    EXPECT_LT(b - a, 1000u);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
}

// ---- processor identification ----------------------------------------------

struct tFakeCpu
{
    uint32_t maxLeaf, signature, features, maxExtLeaf, extFeatures;
};
tFakeCpu g_cpu;
int g_hasCpuId = 1;
uint64_t g_tscBase = 0;
uint64_t g_tscPerMs = 0;

int FakeAvailable()
{
    return g_hasCpuId;
}
void FakeCpuId(uint32_t leaf, tCpuIdRegs& regs)
{
    regs = tCpuIdRegs{0, 0, 0, 0};
    if (leaf == 0)
        regs.eax = g_cpu.maxLeaf;
    else if (leaf == 1)
        regs.eax = g_cpu.signature, regs.edx = g_cpu.features;
    else if (leaf == 0x80000000u)
        regs.eax = g_cpu.maxExtLeaf;
    else if (leaf == 0x80000001u)
        regs.edx = g_cpu.extFeatures;
}
// Every reading of the timer moves it on by 1 ms, so the spins end at once.
DWORD AdvancingNow()
{
    return g_now++;
}
uint64_t FakeCounter()
{
    return g_tscBase + static_cast<uint64_t>(g_now) * g_tscPerMs;
}

class cProcessorTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        g_now = 5000;
        g_hasCpuId = 1;
        g_tscBase = 0;
        g_tscPerMs = 2400000;   // 2.4 GHz
        SetTimeSource(AdvancingNow);
        SetCpuIdSource(FakeAvailable, FakeCpuId);
        SetTimeStampSource(FakeCounter);
    }
    void TearDown() override
    {
        SetTimeSource(nullptr);
        SetCpuIdSource(nullptr, nullptr);
        SetTimeStampSource(nullptr);
        cLogTest::TearDown();
    }

    struct tResult
    {
        int first, second;
        unsigned level;
        float speed;
    };
    tResult Run(int first = -7, int second = -7, unsigned level = 99)
    {
        tResult r{first, second, level, 0};
        TestProcesor(r.first, r.second, r.level, r.speed);
        return r;
    }
};

constexpr uint32_t FPU = 1u << 0, CMOV = 1u << 15, MMX = 1u << 23, SSE = 1u << 25;

TEST_F(cProcessorTest, LevelTable)
{
    struct tCase
    {
        tFakeCpu cpu;
        int first, second;
        unsigned level;
    } cases[] = {
        // FPU only, signature 5
        {{1, 5, FPU, 0, 0}, 1, 0, 1},
        // MMX on a signature-5 part: conditional moves need signature 6
        {{1, 5, FPU | MMX | CMOV, 0, 0}, 1, 1, 2},
        // FPU, MMX, CMOV and SSE, extended word without bit 0: SSE never counts
        {{1, 6, FPU | MMX | CMOV | SSE, 0x80000001u, 1u << 31}, 1, 1, 4},
        // passes 7 but not 8 (no 3DNow! extensions): the later row wins
        {{1, 6, FPU | MMX | CMOV, 0x80000001u, (1u << 0) | (1u << 23) | (1u << 31)}, 0, 1, 7},
        // everything
        {{1, 6, FPU | MMX | CMOV, 0x80000008u, 0xFFFFFFFFu}, 0, 1, 8},
        // extended bits present but no extended leaf 0x80000001
        {{1, 6, FPU | CMOV, 0x80000000u, 0xFFFFFFFFu}, 1, 1, 3},
        // extended checks need the largest standard leaf to be at least 1
        {{0, 6, FPU, 0x80000008u, 0xFFFFFFFFu}, 1, 0, 1},
    };
    for (const tCase& c : cases)
    {
        g_cpu = c.cpu;
        tResult r = Run();
        EXPECT_EQ(r.first, c.first) << c.level;
        EXPECT_EQ(r.second, c.second) << c.level;
        EXPECT_EQ(r.level, c.level);
    }
}

TEST_F(cProcessorTest, NoPassingCheckKeepsTheCallersValues)
{
    g_cpu = {1, 4, 0xFFFFFFFFu, 0, 0};   // signature below 5
    tResult r = Run(-7, -8, 99);
    EXPECT_EQ(r.first, -7);
    EXPECT_EQ(r.second, -8);
    EXPECT_EQ(r.level, 99u);

    g_hasCpuId = 0;
    r = Run(-7, -8, 99);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second, 0);
    EXPECT_EQ(r.level, 0u);
    EXPECT_NEAR(r.speed, 2400.0f, 30.0f);   // measured in every case
}

// The fake timer moves on by 1 ms at every reading, one of which falls
// between the two counter readings: the result is within about 1% of the rate.
TEST_F(cProcessorTest, SpeedFromTheCounterOver100Ms)
{
    g_cpu = {1, 6, FPU, 0, 0};
    DWORD before = g_now;
    EXPECT_NEAR(Run().speed, 2400.0f, 30.0f);
    EXPECT_LT(g_now - before, 110u);   // 1 ms to the tick edge, then 100 ms

    // The counter's low word wraps during the first 100 ms: measured again.
    g_tscPerMs = 1000000;
    g_tscBase = 0x100000000ull - static_cast<uint64_t>(g_now + 50) * g_tscPerMs;
    before = g_now;
    EXPECT_NEAR(Run().speed, 1000.0f, 15.0f);
    EXPECT_GT(g_now - before, 200u);
}

TEST(cProcessor, RealProcessor)
{
    int first = -1, second = -1;
    unsigned level = 0;
    float speed = 0;
    TestProcesor(first, second, level, speed);
    // Every x86-64 processor has the FPU, MMX and conditional moves.
    EXPECT_GE(level, 4u);
    EXPECT_GT(speed, 0.0f);
}

}   // namespace
