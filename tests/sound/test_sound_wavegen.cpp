// The wave generator's files: the RIFF WAVE layout, field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "wavegen.h"

namespace {
// Builds the value byte by byte, lowest first, so the result doesn't depend on the host's byte
// order. There is no bounds check: at + 3 must lie inside b.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened to unsigned before shifting, as a top byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
}   // namespace

TEST(WaveGen, WritesAPcmRiffWaveOfTheSignal)
{
    for (tWaveGenKind kind : {WAVEGEN_TONE, WAVEGEN_NOISE, WAVEGEN_ENGINE})
    {
        const std::vector<int16_t> pcm = WaveGenSignal(kind, 8000, 0.25f, 200.0f);
        // 8000 samples per second x 0.25 s. Fatal on mismatch, because pcm[100] is read below.
        ASSERT_EQ(pcm.size(), 2000u);
        const std::vector<uint8_t> b = WaveGenBytes(pcm, 8000);
        // A 44-byte header plus 2000 samples of 2 bytes; the fixed offsets below rely on this
        // size.
        ASSERT_EQ(b.size(), 44u + 4000u);
        EXPECT_EQ(memcmp(b.data(), "RIFF", 4), 0);
        // The RIFF size leaves out its own first 8 bytes: 4044 - 8 = 4036.
        EXPECT_EQ(Le32(b, 4), 36u + 4000u);
        EXPECT_EQ(memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(Le32(b, 16), 16u);
        EXPECT_EQ(Le16(b, 20), 1u);       // PCM
        EXPECT_EQ(Le16(b, 22), 1u);       // mono
        EXPECT_EQ(Le32(b, 24), 8000u);
        EXPECT_EQ(Le32(b, 28), 16000u);   // bytes per second
        EXPECT_EQ(Le16(b, 32), 2u);
        EXPECT_EQ(Le16(b, 34), 16u);
        EXPECT_EQ(memcmp(b.data() + 36, "data", 4), 0);
        EXPECT_EQ(Le32(b, 40), 4000u);
        // Sample 100 starts at byte 244; the cast restores the sign that Le16 drops.
        EXPECT_EQ(int16_t(Le16(b, 44 + 2 * 100)), pcm[100]);
        int peak = 0;
        for (int16_t s : pcm)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 1000) << kind;   // not silence
    }
    // The engine hum loops without a jump: its ends meet.
    const std::vector<int16_t> hum = WaveGenSignal(WAVEGEN_ENGINE, 22050, 2.0f, 40.0f);
    EXPECT_LT(std::abs(int(hum.back()) - int(hum.front())), 2000);
    EXPECT_EQ(WaveGenKindOf("noise"), WAVEGEN_NOISE);
    EXPECT_EQ(WaveGenKindOf("square"), -1);
    EXPECT_EQ(WaveGenWrite("/nonexistent-folder/x.wav", hum, 22050), 0);
}
