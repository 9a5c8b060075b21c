// The DirectSound stand-in played by OpenAL Soft, heard on its loopback
// device: buffers as the driver makes them, rendered into memory and
// measured (levels, zero crossings, channels, exact samples), streaming
// rings refilled by a worker on their notifications, the EAX reverb, the
// voices offered and a machine without a device. No sound card is needed:
// OpenAL Soft reads a configuration of the test's own (wave-file output
// for the default device, no HRTF).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "test_dsound_support.h"

namespace {

constexpr DWORD kRate = dssim::kLoopbackRate;
constexpr float kPi = 3.14159265358979f;

// OpenAL Soft reads its configuration once a process, at its first call.
std::string ConfigureOpenAL()
{
    static std::string wavePath;
    if (wavePath.empty())
    {
        const char* tmp = getenv("TARVIK_TEST_TMP");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/openal_XXXXXX";
        mkdir(tmp && *tmp ? tmp : "/tmp", 0755);
        if (!mkdtemp(&dir[0]))
            dir = "/tmp";
        wavePath = dir + "/default_device.wav";
        const std::string conf = dir + "/alsoft.conf";
        std::ofstream out(conf);
        out << "drivers = wave\nhrtf = false\n[wave]\nfile = " << wavePath << "\n";
        out.close();
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    return wavePath;
}

struct tMessages
{
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Take(const char* line) { Lines().push_back(line); }
};

class cOpenALTest : public cDSoundTest
{
protected:
    void SetUp() override
    {
        m_wavePath = ConfigureOpenAL();
        cDSoundTest::SetUp();
        dssim::SetBackend("openal");
        dssim::SetOpenALDevice(dssim::eOpenALDevice::Loopback);
        tMessages::Lines().clear();
        dssim::SetMessageCallback(tMessages::Take);
    }

    // Interleaved stereo of the next milliseconds.
    std::vector<float> Render(DWORD milliseconds)
    {
        std::vector<float> out(size_t(kRate) * milliseconds / 1000 * 2);
        EXPECT_TRUE(dssim::RenderLoopback(m_ds, out.data(), DWORD(out.size() / 2)));
        return out;
    }

    static WAVEFORMATEX Pcm16(DWORD rate, WORD channels) { return Pcm(rate, channels); }

    // A buffer holding a sine of frequency (Hz) at amplitude (of full scale),
    // 16-bit mono at rate.
    IDirectSoundBuffer* Sine(DWORD flags, DWORD rate, float frequency, float amplitude, DWORD frames)
    {
        IDirectSoundBuffer* b = Buffer(flags, frames * 2, nullptr, Pcm(rate, 1));
        if (!b)
            return nullptr;
        void *p1, *p2;
        DWORD n1, n2;
        EXPECT_EQ(b->Lock(0, frames * 2, &p1, &n1, &p2, &n2, 0), DS_OK);
        int16_t* s = static_cast<int16_t*>(p1);
        for (DWORD i = 0; i < frames; i++)
            s[i] = int16_t(std::lround(32767.0f * amplitude * std::sin(2 * kPi * frequency * float(i) / float(rate))));
        EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
        return b;
    }

    std::string m_wavePath;
};

// channel 0 left, 1 right; frames [from, to) of interleaved stereo.
double Rms(const std::vector<float>& s, int channel, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, s.size() / 2);
    double sum = 0;
    for (size_t i = from; i < to; i++)
        sum += double(s[2 * i + size_t(channel)]) * s[2 * i + size_t(channel)];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

double Peak(const std::vector<float>& s)
{
    double peak = 0;
    for (float v : s)
        peak = std::max(peak, double(std::fabs(v)));
    return peak;
}

int ZeroCrossings(const std::vector<float>& s, int channel, size_t from = 0)
{
    int n = 0;
    for (size_t i = from + 1; i < s.size() / 2; i++)
        n += (s[2 * (i - 1) + size_t(channel)] < 0) != (s[2 * i + size_t(channel)] < 0);
    return n;
}

constexpr DWORD k2D = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
constexpr DWORD k3D = DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
// 100 periods of 1 kHz at the device's rate: loops without a seam.
constexpr DWORD kLoopFrames = 4410;

TEST_F(cOpenALTest, StaticSinePlaysAtItsVolumeAndFrequencyUntilStopped)
{
    Start();
    IDirectSoundBuffer* b = Sine(k2D, kRate, 1000, 0.5f, kLoopFrames);
    ASSERT_TRUE(b);
    EXPECT_LT(Peak(Render(50)), 1e-6) << "silent before Play";

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const std::vector<float> full = Render(200);
    // A mono buffer at the listener reaches both speakers alike, each 4.5 dB
    // down (OpenAL Soft's stereo pan law at the centre).
    const double level = Rms(full, 0, 441);
    EXPECT_NEAR(Rms(full, 1, 441), level, level * 0.01);
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0) * std::pow(10.0, -4.5 / 20), 0.01 * level);
    EXPECT_NEAR(ZeroCrossings(full, 0, 441), 2 * 190, 2);

    ASSERT_EQ(b->SetVolume(-600), DS_OK);
    const std::vector<float> quieter = Render(200);
    EXPECT_NEAR(Rms(quieter, 0, 441) / level, std::pow(10.0, -0.3), 0.02 * std::pow(10.0, -0.3));

    ASSERT_EQ(b->SetVolume(0), DS_OK);
    ASSERT_EQ(b->SetFrequency(2 * kRate), DS_OK);
    const std::vector<float> higher = Render(200);
    EXPECT_NEAR(ZeroCrossings(higher, 0, 441), 4 * 190, 3);

    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(Status(b) & DSBSTATUS_PLAYING, 0u);
    const std::vector<float> after = Render(100);
    EXPECT_LT(Peak(std::vector<float>(after.begin() + 2 * 441, after.end())), 1e-6) << "silent after Stop";
}

}   // namespace
