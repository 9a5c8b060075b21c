/*
 * Synthesises mono 16-bit samples and wraps them in a WAVE file. WaveGenSignal computes each
 * sample as a double and ToPcm turns it into an integer; WaveGenBytes then lays out header and
 * samples in memory, and WaveGenWrite puts that buffer on disk. No state outlives a call, so equal
 * arguments give equal samples, noise included.
 */
#include "wavegen.h"

#include <cmath>
#include <cstdio>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// Clamping comes before scaling because a larger product would not fit int16_t. The scale is
// symmetric, so -1.0 gives -32767, not -32768.
int16_t ToPcm(double v)
{
    if (v > 1.0)
        v = 1.0;
    if (v < -1.0)
        v = -1.0;
    return int16_t(std::lround(v * 32767.0));
}

}   // namespace

std::vector<int16_t> WaveGenSignal(tWaveGenKind kind, int rate, float seconds, float frequency)
{
    if (rate < 1)
        rate = 1;
    long count = std::lround(double(rate) * double(seconds));
    if (count < 1)
        count = 1;
    std::vector<int16_t> pcm(size_t(count), 0);
    const double pi2 = 6.283185307179586;
    uint32_t state = 12345u;
    for (long i = 0; i < count; ++i)
    {
        const double t = double(i) / rate;
        double v = 0.0;
        switch (kind)
        {
        case WAVEGEN_TONE:
        {
            // 10-ms fades keep the ends free of clicks.
            const double fade = std::fmin(1.0, std::fmin(t, double(count - i) / rate) / 0.01);
            v = 0.6 * fade * std::sin(pi2 * frequency * t);
            break;
        }
        case WAVEGEN_NOISE:
        {
            state = state * 214013u + 2531011u;
            // The 15-bit values 0 to 32767 map onto -1 to 1.
            const double r = double((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
            v = 0.8 * r * std::exp(-6.0 * t / std::fmax(double(seconds), 1e-3));
            break;
        }
        case WAVEGEN_ENGINE:
        {
            // Whole cycles over the length, so the loop point is seamless.
            const double cycles = std::fmax(1.0, std::round(frequency * seconds));
            // 50 Hz over 0.25 s is 12.5 cycles, rounded to 13, so f becomes 52 Hz; the harmonics
            // at 2f and 3f then also complete whole cycles.
            const double f = cycles / std::fmax(double(seconds), 1e-3);
            v = 0.4 * std::sin(pi2 * f * t) + 0.25 * std::sin(pi2 * 2.0 * f * t) + 0.15 * std::sin(pi2 * 3.0 * f * t);
            break;
        }
        }
        pcm[size_t(i)] = ToPcm(v);
    }
    return pcm;
}

std::vector<uint8_t> WaveGenBytes(const std::vector<int16_t>& pcm, int rate)
{
    const uint32_t dataBytes = uint32_t(pcm.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    PutTag(out, "RIFF");
    // Counts what follows this field: the 44 header bytes less 8 for tag and size, plus the
    // samples, so 44100 data bytes give 44136.
    Put32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);                    // PCM
    Put16(out, 1);                    // channels
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate) * 2);   // bytes per second
    Put16(out, 2);                    // block align
    Put16(out, 16);                   // bits per sample
    PutTag(out, "data");
    Put32(out, dataBytes);
    for (int16_t s : pcm)
        Put16(out, uint16_t(s));
    return out;
}

int WaveGenWrite(const std::string& path, const std::vector<int16_t>& pcm, int rate)
{
    const std::vector<uint8_t> bytes = WaveGenBytes(pcm, rate);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    const size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
    // fclose runs first, so the file is closed even after a short write, and a failed final flush
    // also returns 0.
    return fclose(f) == 0 && written == bytes.size() ? 1 : 0;
}

// Matching is exact and case-sensitive; an unknown name gives -1, which callers must check before
// casting to tWaveGenKind.
int WaveGenKindOf(const std::string& name)
{
    if (name == "tone")
        return WAVEGEN_TONE;
    if (name == "noise")
        return WAVEGEN_NOISE;
    if (name == "engine")
        return WAVEGEN_ENGINE;
    return -1;
}
