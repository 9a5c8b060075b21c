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

#include "platform/dsound/front_end.h"
#include "platform/dsound/openal/al_backend.h"
#include "test_dsound_support.h"

namespace {

// The frame counts written out below assume this is 44100: 441 frames are then 10 ms, 2205 are 50
// ms and 4410 are 100 ms. Another loopback rate would need them worked out again.
constexpr DWORD kRate = dssim::kLoopbackRate;
constexpr float kPi = 3.14159265358979f;

// OpenAL Soft reads its configuration once a process, at its first call.
std::string ConfigureOpenAL()
{
    // The first call picks the directory and later calls return the same path. A second
    // configuration would go unread by the library, and the path given back would no longer be the
    // one it writes to.
    static std::string wavePath;
    if (wavePath.empty())
    {
        const char* tmp = getenv("TARVIK_TEST_TMP");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/openal_XXXXXX";
        // The result goes unchecked because the directory usually exists already. If it could not
        // be made, mkdtemp fails next and the code falls back to /tmp.
        mkdir(tmp && *tmp ? tmp : "/tmp", 0755);
        // mkdtemp replaces the XXXXXX inside the string itself, so it needs the writable
        // characters of dir rather than c_str().
        if (!mkdtemp(&dir[0]))
            dir = "/tmp";
        wavePath = dir + "/default_device.wav";
        const std::string conf = dir + "/alsoft.conf";
        std::ofstream out(conf);
        out << "drivers = wave\nhrtf = false\n[wave]\nfile = " << wavePath << "\n";
        // Closed here so that the text is on disk before anything makes OpenAL Soft look for it.
        out.close();
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        // ALSOFT_DRIVERS takes precedence over the drivers line of the configuration, so a value
        // inherited from the shell would otherwise choose another output. The last argument makes
        // setenv overwrite it.
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    return wavePath;
}

// The callback receives nothing but the text, with no pointer to the test, so the lines are kept
// in a function static. It outlives a single test, which is why SetUp empties it.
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
        // This has to come before any OpenAL call in the process, hence also before the base class
        // sets itself up.
        m_wavePath = ConfigureOpenAL();
        cDSoundTest::SetUp();
        dssim::SetBackend("openal");
        // Loopback is only the starting choice. A test that wants another device calls
        // SetOpenALDevice again before its DirectSound object is initialized.
        dssim::SetOpenALDevice(dssim::eOpenALDevice::Loopback);
        tMessages::Lines().clear();
        dssim::SetMessageCallback(tMessages::Take);
    }

    // Interleaved stereo of the next milliseconds.
    std::vector<float> Render(DWORD milliseconds)
    {
        // The count is of floats, two to a frame: 50 ms give 2205 frames and 4410 floats.
        // Fractions of a frame are dropped, so 5 ms give 220 frames, not 220.5. On the loopback
        // device, rendering is also what moves time on: playing buffers advance by what is
        // rendered, and Settle uses up 50 ms of them.
        std::vector<float> out(size_t(kRate) * milliseconds / 1000 * 2);
        EXPECT_TRUE(dssim::RenderLoopback(m_ds, out.data(), DWORD(out.size() / 2)));
        return out;
    }

    // OpenAL Soft glides to new gains and placings over its next mix: let it.
    void Settle() { Render(50); }

    // A buffer holding a sine of frequency (Hz) at amplitude (of full scale),
    // 16-bit mono at rate.
    // extraBytes: the buffer is that much longer than its frames.
    IDirectSoundBuffer* Sine(DWORD flags, DWORD rate, float frequency, float amplitude, DWORD frames,
                             DWORD extraBytes = 0)
    {
        // With extraBytes = 1 the buffer ends in half a 16-bit frame, for example 8821 bytes for
        // 4410 frames. The Lock below covers only the whole frames, so the odd byte is never
        // written here.
        IDirectSoundBuffer* b = Buffer(flags, frames * 2 + extraBytes, nullptr, Pcm(rate, 1));
        if (!b)
            return nullptr;
        void *p1, *p2;
        DWORD n1, n2;
        // A lock from offset 0 that is no longer than the buffer cannot wrap round its end, so the
        // whole range arrives in p1 and the second part stays unused.
        EXPECT_EQ(b->Lock(0, frames * 2, &p1, &n1, &p2, &n2, 0), DS_OK);
        int16_t* s = static_cast<int16_t*>(p1);
        // The phase starts at zero, so the buffer loops without a click only when frames holds a
        // whole number of periods: 4410 frames at 44100 Hz hold 100 periods of 1 kHz or 200 of 2
        // kHz.
        for (DWORD i = 0; i < frames; i++)
            s[i] = int16_t(std::lround(32767.0f * amplitude * std::sin(2 * kPi * frequency * float(i) / float(rate))));
        EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
        return b;
    }

    // Output file of the default device. Only DefaultDevicePlaysInRealTime reads it; the loopback
    // tests measure what Render returns.
    std::string m_wavePath;
};

// channel 0 left, 1 right; frames [from, to) of interleaved stereo.
double Rms(const std::vector<float>& s, int channel, size_t from = 0, size_t to = SIZE_MAX)
{
    // The default SIZE_MAX means up to the end. A range that is empty or starts past the end skips
    // the loop and gives 0 instead of dividing by zero.
    to = std::min(to, s.size() / 2);
    double sum = 0;
    for (size_t i = from; i < to; i++)
        sum += double(s[2 * i + size_t(channel)]) * s[2 * i + size_t(channel)];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Takes both channels together and gives 0 for an empty vector. The tests call a stretch silent
// below 1e-6, far less than one 16-bit step (1/32768, about 3e-5), so even a single stray step
// would be noticed.
double Peak(const std::vector<float>& s)
{
    double peak = 0;
    for (float v : s)
        peak = std::max(peak, double(std::fabs(v)));
    return peak;
}

// channel -1: both speakers together.
int ZeroCrossings(const std::vector<float>& s, int channel, size_t from = 0)
{
    // Adding the speakers keeps the count usable when a placed sound is nearly absent from one of
    // them.
    auto at = [&](size_t i) { return channel < 0 ? s[2 * i] + s[2 * i + 1] : s[2 * i + size_t(channel)]; };
    int n = 0;
    // A sine changes sign twice a period, so 1 kHz over 100 ms counts about 200. Zero is taken as
    // not negative, so pure silence counts none. Callers allow a few crossings either way because
    // a window may begin or end next to one.
    for (size_t i = from + 1; i < s.size() / 2; i++)
        n += (at(i - 1) < 0) != (at(i) < 0);
    return n;
}

// DirectSound refuses SetVolume and SetFrequency on a buffer made without the matching control
// flag. DSBCAPS_STATIC matters as well: buffers without it are played as a ring, the other path
// that OneShotEndsWhileALoopGoesOn covers.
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
    // The first 441 frames (10 ms) are left out of the measurements because the gain is still
    // rising from silence there.
    EXPECT_NEAR(Rms(full, 1, 441), level, level * 0.01);
    // A sine of amplitude 0.5 has an RMS of 0.354, and 4.5 dB less is a factor of 0.596, so about
    // 0.211 is expected in each speaker.
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0) * std::pow(10.0, -4.5 / 20), 0.01 * level);
    // 190 ms remain after the skipped 10 ms: 190 periods of 1 kHz, or 380 crossings.
    EXPECT_NEAR(ZeroCrossings(full, 0, 441), 2 * 190, 2);

    // Volumes are in hundredths of a decibel: -600 is -6 dB, a factor of 10^-0.3 or 0.501.
    ASSERT_EQ(b->SetVolume(-600), DS_OK);
    Settle();
    const std::vector<float> quieter = Render(200);
    EXPECT_NEAR(Rms(quieter, 0) / level, std::pow(10.0, -0.3), 0.02 * std::pow(10.0, -0.3));

    ASSERT_EQ(b->SetVolume(0), DS_OK);
    // Playing the samples at twice their rate turns 1 kHz into 2 kHz, hence four crossings per
    // millisecond below. There is no Settle here: the 441 frames skipped in the count take its
    // place.
    ASSERT_EQ(b->SetFrequency(2 * kRate), DS_OK);
    const std::vector<float> higher = Render(200);
    EXPECT_NEAR(ZeroCrossings(higher, 0, 441), 4 * 190, 3);

    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(Status(b) & DSBSTATUS_PLAYING, 0u);
    // The first 10 ms after Stop may still hold the fade to silence, so they are cut off. The
    // samples are interleaved, which makes that 2 * 441 floats.
    const std::vector<float> after = Render(100);
    EXPECT_LT(Peak(std::vector<float>(after.begin() + 2 * 441, after.end())), 1e-6) << "silent after Stop";
}

TEST_F(cOpenALTest, VolumeAndFrequencyBecomeGainAndPitch)
{
    Start();
    // 100 periods of 1 kHz at the buffer's own 22050 Hz.
    IDirectSoundBuffer* b = Sine(k2D, 22050, 1000, 0.5f, 2205);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The gains below are ratios to this level, measured at full volume and the buffer's own rate,
    // so the pan law and the conversion from 22050 Hz cancel out.
    const double reference = Rms(Render(100), 0, 441);
    ASSERT_GT(reference, 0.1);
    const struct
    {
        LONG volume;
        DWORD frequency;
        double gain;      // 10^(volume / 2000)
        double heardHz;   // 1 kHz * frequency / 22050
    } kCases[] = {
        {0, DSBFREQUENCY_ORIGINAL, 1.0, 1000},
        {-600, 22050, 0.501187, 1000},
        {-2000, 22050, 0.1, 1000},
        {-4000, 22050, 0.01, 1000},
        {0, 44100, 1.0, 2000},
        {0, 11025, 1.0, 500},
        {-1000, 33075, 0.316228, 1500},
    };
    for (const auto& c : kCases)
    {
        // Volume and frequency are both set in every case, so no case depends on what the one
        // before it left behind. DSBFREQUENCY_ORIGINAL in the first means the rate of the buffer's
        // format.
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetFrequency(c.frequency), DS_OK);
        Settle();
        const std::vector<float> out = Render(100);
        EXPECT_NEAR(Rms(out, 0) / reference, c.gain, 0.02 * c.gain) << c.volume << " " << c.frequency;
        // 0.1 is the rendered time in seconds. Example: 33075 / 22050 gives 1500 Hz, or 150
        // periods and 300 crossings in 100 ms.
        EXPECT_NEAR(ZeroCrossings(out, 0), 2 * c.heardHz * 0.1, 3) << c.volume << " " << c.frequency;
    }
}

TEST_F(cOpenALTest, OneShotEndsWhileALoopGoesOn)
{
    Start();
    const struct
    {
        const char* name;
        DWORD flags;
        DWORD extraBytes;
    } kCases[] = {
        {"static", k2D, 0},
        {"streaming (played as a ring)", DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2, 0},
        {"static, half a frame over", k2D, 1},
    };
    for (const auto& c : kCases)
    {
        IDirectSoundBuffer* once = Sine(c.flags, kRate, 1000, 0.5f, kLoopFrames, c.extraBytes);   // 100 ms
        IDirectSoundBuffer* loop = Sine(c.flags, kRate, 1000, 0.5f, kLoopFrames, c.extraBytes);
        ASSERT_TRUE(once && loop);
        ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
        // 150 ms are 6615 frames, 2205 more than the sound has, so its end falls inside this one
        // rendering.
        std::vector<float> out = Render(150);
        // The whole status word is compared: once the sound has ended neither the playing nor the
        // looping bit may be left, only where the buffer lives. The cursor is back at the start as
        // well.
        EXPECT_EQ(Status(once), DWORD(DSBSTATUS_LOCSOFTWARE)) << c.name;
        EXPECT_EQ(PlayCursor(once), 0u) << c.name;
        EXPECT_GT(Rms(out, 0, 0, 4000), 0.1) << c.name;
        // The sound stops at frame 4410; looking from frame 4500 allows 2 ms for the end to fade.
        EXPECT_LT(Peak(std::vector<float>(out.begin() + 2 * 4500, out.end())), 1e-6) << c.name;

        ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        out = Render(150);
        EXPECT_EQ(Status(loop), DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_LOCSOFTWARE)) << c.name;
        // From frame 4500 on the first lap is over, so any sound here shows that the loop went
        // round.
        EXPECT_GT(Rms(out, 0, 4500), 0.1) << c.name;
        // 150 ms into a 100 ms loop: half way through its second lap.
        EXPECT_NEAR(double(PlayCursor(loop)), 2.0 * 2205, 2.0 * 64) << c.name;
        ASSERT_EQ(loop->Stop(), DS_OK);
        // gtest evaluates the streamed text only when the check fails, so front() is not reached
        // while the list is empty. An empty list means OpenAL refused nothing, not even for the
        // buffer with half a frame too many.
        EXPECT_TRUE(tMessages::Lines().empty()) << c.name << ": " << tMessages::Lines().front();
    }
}

TEST_F(cOpenALTest, WhatIsWrittenAheadOfAPlayingStreamIsHeard)
{
    Start();
    IDirectSoundBuffer* b = Sine(DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2, kRate, 1000, 0.5f, kLoopFrames);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_NEAR(ZeroCrossings(Render(100), 0, 441), 2 * 90, 2);

    // The whole buffer rewritten with 2 kHz while it plays: heard once what
    // was queued before has played (at most the lead of the write cursor).
    DWORD play = 0, write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    // The write cursor may already have wrapped to the start while the play cursor has not. Adding
    // the size first keeps the unsigned difference from underflowing: with play 8000, write 200
    // and 8820 bytes, the lead is 1020.
    const DWORD lead = (write + kLoopFrames * 2 - play) % (kLoopFrames * 2);
    EXPECT_GT(lead, 0u);
    // kRate / 25 is 1764 frames or 40 ms; times 2 bytes a frame, the limit is 3528 bytes.
    EXPECT_LE(lead, kRate / 25 * 2) << "two slices of 20 ms at most";
    void *p1, *p2;
    DWORD n1, n2;
    // DSBLOCK_ENTIREBUFFER makes DirectSound ignore the byte count, so the 0 here still locks
    // everything. From offset 0 it comes as one piece, and Unlock can report 0 bytes for the
    // second.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    int16_t* s = static_cast<int16_t*>(p1);
    for (DWORD i = 0; i < kLoopFrames; i++)
        s[i] = int16_t(std::lround(16383.0f * std::sin(2 * kPi * 2000.0f * float(i) / float(kRate))));
    ASSERT_EQ(b->Unlock(p1, n1, p2, 0), DS_OK);
    // 50 ms are thrown away, more than the 40 ms that may have been queued before the rewrite, so
    // the count that follows sees 2 kHz alone: 400 crossings in 100 ms.
    Render(50);
    EXPECT_NEAR(ZeroCrossings(Render(100), 0), 4 * 100, 2);

    // A new cursor while it plays takes effect at once.
    ASSERT_EQ(b->SetCurrentPosition(2000), DS_OK);
    Render(10);
    // The cursor counts bytes. 10 ms are 441 mono frames or 882 bytes, so it should stand near
    // 2882, within 8 frames.
    EXPECT_NEAR(double(PlayCursor(b)), 2000.0 + 2 * 441, 2.0 * 8);
}

// Exact comparison is possible because nothing has to be resampled at the device's rate and the
// two channels go straight to their own speakers at full level, without the pan law a mono buffer
// meets.
TEST_F(cOpenALTest, StereoAtTheDeviceRateRendersItsSamplesExactly)
{
    Start();
    constexpr DWORD kFrames = 4000;
    IDirectSoundBuffer* b = Buffer(DSBCAPS_STATIC, kFrames * 4, nullptr, Pcm(kRate, 2));
    ASSERT_TRUE(b);
    std::vector<int16_t> samples(kFrames * 2);
    // A fixed seed gives the same noise on every run. The upper 16 bits are used because the low
    // bits of such a generator repeat after short cycles; subtracting 32768 maps 0..65535 onto the
    // whole 16-bit range.
    uint32_t state = 12345;
    for (int16_t& v : samples)
    {
        state = state * 1103515245u + 12345u;
        v = int16_t(int32_t(state >> 16) - 32768);
    }
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    memcpy(p1, samples.data(), n1);
    ASSERT_EQ(b->Unlock(p1, n1, p2, 0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    const std::vector<float> out = Render(100);
    int wrong = 0;
    // The comparison starts at the very first sample, so a fade-in or a delay of one frame would
    // fail. The tolerance is one 16-bit step.
    for (size_t i = 0; i < samples.size(); i++)
        wrong += std::fabs(out[i] * 32768.0f - float(samples[i])) > 1.0f;
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(Peak(std::vector<float>(out.begin() + long(samples.size()), out.end())), 1e-6);
}

// A looping 1 kHz sine in a 3D buffer, placed and heard.
class cOpenAL3DTest : public cOpenALTest
{
protected:
    // Everything is sent deferred and takes effect with the one commit, so no mixture of old and
    // new placing is heard. Each call sets all the values, velocities included, because they stay
    // in force until replaced.
    void Place(const D3DVECTOR& front, const D3DVECTOR& listener, const D3DVECTOR& listenerVelocity,
               const D3DVECTOR& source, const D3DVECTOR& sourceVelocity, DWORD mode)
    {
        ASSERT_EQ(m_listener->SetOrientation(front.x, front.y, front.z, 0, 1, 0, DS3D_DEFERRED), DS_OK);
        ASSERT_EQ(m_listener->SetPosition(listener.x, listener.y, listener.z, DS3D_DEFERRED), DS_OK);
        ASSERT_EQ(m_listener->SetVelocity(listenerVelocity.x, listenerVelocity.y, listenerVelocity.z, DS3D_DEFERRED),
                  DS_OK);
        ASSERT_EQ(m_3d->SetPosition(source.x, source.y, source.z, DS3D_DEFERRED), DS_OK);
        ASSERT_EQ(m_3d->SetVelocity(sourceVelocity.x, sourceVelocity.y, sourceVelocity.z, DS3D_DEFERRED), DS_OK);
        ASSERT_EQ(m_3d->SetMode(mode, DS3D_DEFERRED), DS_OK);
        ASSERT_EQ(m_listener->CommitDeferredSettings(), DS_OK);
    }
    void Make()
    {
        // The standard class: no reverb between the placing and the ears.
        Start(dssim::tDeviceConfig(), false);
        // Sine makes a mono buffer, which is what can be placed in space. It loops from here on,
        // so a test may move it and measure at any time.
        m_buffer = Sine(k3D, kRate, 1000, 0.5f, kLoopFrames);
        ASSERT_TRUE(m_buffer);
        m_3d = Query<IDirectSound3DBuffer>(m_buffer, IID_IDirectSound3DBuffer);
        ASSERT_TRUE(m_3d);
        ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    IDirectSoundBuffer* m_buffer = nullptr;
    IDirectSound3DBuffer* m_3d = nullptr;
};

TEST_F(cOpenAL3DTest, RightIsRightAndTwiceTheMinimumDistanceIsSixDecibelsDown)
{
    Make();
    // DirectSound's listener: at the origin facing +z, +y up.
    ASSERT_EQ(m_3d->SetPosition(5, 0, 0, DS3D_IMMEDIATE), DS_OK);
    Settle();
    std::vector<float> out = Render(60);
    EXPECT_GT(Rms(out, 1, 441), 3 * Rms(out, 0, 441)) << "louder on the right";

    // A deferred move waits for the commit.
    ASSERT_EQ(m_3d->SetPosition(-5, 0, 0, DS3D_DEFERRED), DS_OK);
    out = Render(60);
    // Still three times louder on the right, although the position to the left was set before this
    // rendering.
    EXPECT_GT(Rms(out, 1, 441), 3 * Rms(out, 0, 441));
    ASSERT_EQ(m_listener->CommitDeferredSettings(), DS_OK);
    Settle();
    out = Render(60);
    EXPECT_GT(Rms(out, 0, 441), 3 * Rms(out, 1, 441)) << "now on the left";

    // The level falls as minimum distance over distance: full at 2, and 2 / 4 = 0.5 or -6.02 dB at
    // 4. The source is straight ahead, so one channel is enough to measure.
    ASSERT_EQ(m_3d->SetMinDistance(2, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(m_3d->SetPosition(0, 0, 2, DS3D_IMMEDIATE), DS_OK);
    Settle();
    const double atMinimum = Rms(Render(60), 0);
    ASSERT_EQ(m_3d->SetPosition(0, 0, 4, DS3D_IMMEDIATE), DS_OK);
    Settle();
    const double atTwice = Rms(Render(60), 0);
    EXPECT_NEAR(20 * std::log10(atTwice / atMinimum), -6.02, 0.2);
    // A cone pointed at the listener (along DirectSound's -z from +z) plays
    // in full; turned away, at its outside volume (-20 dB).
    DS3DBUFFER cone = {};
    cone.dwSize = sizeof(cone);
    // SetAllParameters replaces the whole block. Reading it first keeps the position and minimum
    // distance set above while only the cone changes.
    ASSERT_EQ(m_3d->GetAllParameters(&cone), DS_OK);
    cone.dwInsideConeAngle = 30;
    cone.dwOutsideConeAngle = 60;
    cone.lConeOutsideVolume = -2000;
    for (const float towardZ : {-1.0f, 1.0f})
    {
        // The source stands at z = 4. Pointing along -z it faces the listener, well within the 30
        // degree inner cone; along +z it faces away, outside the 60 degree one, where -2000
        // hundredths of a decibel make 0.1.
        cone.vConeOrientation = {0, 0, towardZ};
        ASSERT_EQ(m_3d->SetAllParameters(&cone, DS3D_IMMEDIATE), DS_OK);
        Settle();
        EXPECT_NEAR(Rms(Render(60), 0), towardZ < 0 ? atTwice : 0.1 * atTwice, 0.02 * atTwice) << towardZ;
    }
    // A cone of 360 degrees has no outside, so the checks that follow measure distance alone.
    cone.dwInsideConeAngle = cone.dwOutsideConeAngle = 360;
    ASSERT_EQ(m_3d->SetAllParameters(&cone, DS3D_IMMEDIATE), DS_OK);

    // The listener's roll-off factor scales the fall: 2 makes twice the
    // minimum distance a third (-9.5 dB).
    DS3DLISTENER listener = {};
    listener.dwSize = sizeof(listener);
    ASSERT_EQ(m_listener->GetAllParameters(&listener), DS_OK);
    listener.flRolloffFactor = 2;
    ASSERT_EQ(m_listener->SetAllParameters(&listener, DS3D_IMMEDIATE), DS_OK);
    Settle();
    // With a factor of 2 the level is 2 / (2 + 2 * (4 - 2)) = 1/3 of that at the minimum distance,
    // or -9.54 dB.
    EXPECT_NEAR(20 * std::log10(Rms(Render(60), 0) / atMinimum), -9.54, 0.2);
    listener.flRolloffFactor = 1;
    ASSERT_EQ(m_listener->SetAllParameters(&listener, DS3D_IMMEDIATE), DS_OK);

    // No further fall beyond the maximum distance.
    ASSERT_EQ(m_3d->SetMaxDistance(4, DS3D_IMMEDIATE), DS_OK);
    // Unlimited, the level at 40 would be 2 / 40 = 0.05. With the maximum at 4 it stays at 2 / 4,
    // the level measured there before.
    ASSERT_EQ(m_3d->SetPosition(0, 0, 40, DS3D_IMMEDIATE), DS_OK);
    Settle();
    EXPECT_NEAR(Rms(Render(60), 0), atTwice, 0.02 * atTwice);
}

TEST_F(cOpenAL3DTest, DirectSoundCoordinatesKeepTheirSides)
{
    Make();
    Settle();
    // Count for a sound at rest, about 200 in 100 ms. The Doppler cases are judged against it,
    // using both speakers because the placing varies.
    const int still = ZeroCrossings(Render(100), -1);
    enum eHeard
    {
        kLeft,
        kRight,
        kCentre,
        kHigher,   // Doppler: the two come closer
        kLower,
    };
    const D3DVECTOR zero = {0, 0, 0}, ahead = {0, 0, 1}, east = {1, 0, 0};
    // DirectSound's axes are left-handed and OpenAL's right-handed, so one axis has to be mirrored
    // on the way. Facing +z hardly shows a mistake there; turned to +x, a source at +z must be on
    // the left and one at -z on the right. The head-relative case has the same source as "facing
    // +x, ahead" but must ignore the turn. "3D processing off" and "and on again" belong together,
    // in that order.
    const struct
    {
        const char* name;
        D3DVECTOR front, listener, listenerVelocity, source, sourceVelocity;
        DWORD mode;
        eHeard heard;
    } kCases[] = {
        {"right", ahead, zero, zero, {5, 0, 0}, zero, DS3DMODE_NORMAL, kRight},
        {"left", ahead, zero, zero, {-5, 0, 0}, zero, DS3DMODE_NORMAL, kLeft},
        {"facing +x, ahead", east, zero, zero, {5, 0, 0}, zero, DS3DMODE_NORMAL, kCentre},
        {"facing +x, behind", east, zero, zero, {-5, 0, 0}, zero, DS3DMODE_NORMAL, kCentre},
        {"facing +x, +z is left", east, zero, zero, {0, 0, 5}, zero, DS3DMODE_NORMAL, kLeft},
        {"facing +x, -z is right", east, zero, zero, {0, 0, -5}, zero, DS3DMODE_NORMAL, kRight},
        {"facing +x, above", east, zero, zero, {0, 5, 0}, zero, DS3DMODE_NORMAL, kCentre},
        {"listener moved along z", east, {0, 0, 10}, zero, {0, 0, 5}, zero, DS3DMODE_NORMAL, kRight},
        {"head-relative", east, zero, zero, {5, 0, 0}, zero, DS3DMODE_HEADRELATIVE, kRight},
        {"3D processing off", ahead, zero, zero, {5, 0, 0}, zero, DS3DMODE_DISABLE, kCentre},
        {"and on again", ahead, zero, zero, {5, 0, 0}, zero, DS3DMODE_NORMAL, kRight},
        {"source coming along z", ahead, zero, zero, {0, 0, 20}, {0, 0, -100}, DS3DMODE_NORMAL, kHigher},
        {"source leaving along z", ahead, zero, zero, {0, 0, 20}, {0, 0, 100}, DS3DMODE_NORMAL, kLower},
        {"listener coming along z", ahead, zero, {0, 0, 100}, {0, 0, 20}, zero, DS3DMODE_NORMAL, kHigher},
    };
    for (const auto& c : kCases)
    {
        Place(c.front, c.listener, c.listenerVelocity, c.source, c.sourceVelocity, c.mode);
        Settle();
        const std::vector<float> out = Render(100);
        const double left = Rms(out, 0), right = Rms(out, 1);
        const int crossings = ZeroCrossings(out, -1);
        switch (c.heard)
        {
        case kLeft: EXPECT_GT(left, 3 * right) << c.name; break;
        case kRight: EXPECT_GT(right, 3 * left) << c.name; break;
        case kCentre: EXPECT_NEAR(left, right, 0.02 * right) << c.name; break;
        // With sound at about 340 m/s, 100 m/s gives 340 / 240 = 1.42 for an approaching source,
        // 440 / 340 = 1.29 for an approaching listener and 340 / 440 = 0.77 for a leaving source.
        // The limits of 1.2 and 0.85 lie between these and no shift at all.
        case kHigher: EXPECT_GT(crossings, still * 1.2) << c.name; break;
        case kLower: EXPECT_LT(crossings, still * 0.85) << c.name; break;
        }
    }
}

// The stream worker: refills the piece before the one the cursor entered
// with the next part of a known signal, and acknowledges.
struct tRingWorker
{
    // The index is the meaning: WaitForMultipleObjects returns it, and RingWorker takes 0 to 2 as
    // the piece entered and 3 as the order to quit.
    HANDLE events[4];   // cursor at piece 0, 1, 2; quit
    HANDLE ack;
    IDirectSoundBuffer* buffer;
    DWORD pieceBytes;
    // Counts on without wrapping; part n lands in piece n % 3. While the thread runs, only the
    // worker touches this and failed, and the test reads them after the thread has ended.
    uint32_t nextPart;
    bool failed = false;
};

// Computes a noise-like sample from its frame number and channel alone, so the writer and the
// final check need no shared recording. The 16 bits taken from v cover the full sample range;
// frame 0 of channel 0, for instance, has v = 0 and gives -32768.
int16_t Known(uint64_t frame, int channel)
{
    const uint64_t v = (frame * 7919u + uint64_t(channel) * 104729u) * 2654435761u;
    return int16_t(int32_t((v >> 12) & 0xFFFF) - 32768);
}

void WritePart(IDirectSoundBuffer* b, DWORD piece, DWORD pieceBytes, uint32_t part, bool* failed)
{
    void *p1, *p2;
    DWORD n1, n2;
    // Pieces divide the buffer evenly, so a locked piece never wraps and must arrive whole in p1.
    // Failures go into the flag, which the test checks after the thread has ended.
    if (b->Lock(piece * pieceBytes, pieceBytes, &p1, &n1, &p2, &n2, 0) != DS_OK || n1 != pieceBytes)
    {
        *failed = true;
        return;
    }
    int16_t* s = static_cast<int16_t*>(p1);
    // A stereo 16-bit frame is 4 bytes. With pieces of 2205 frames, part 4 starts at frame 8820 of
    // the signal, wherever it lies in the ring.
    const uint64_t first = uint64_t(part) * (pieceBytes / 4);
    for (DWORD i = 0; i < pieceBytes / 4; i++)
    {
        s[2 * i] = Known(first + i, 0);
        s[2 * i + 1] = Known(first + i, 1);
    }
    *failed |= b->Unlock(p1, n1, p2, 0) != DS_OK;
}

DWORD RingWorker(void* parameter)
{
    tRingWorker* w = static_cast<tRingWorker*>(parameter);
    for (;;)
    {
        // The timeout ends the thread with exit code 1 if notifications stop coming, so a failure
        // cannot leave it waiting for ever; the quit event gives 0.
        const DWORD r = WaitForMultipleObjects(4, w->events, FALSE, 5000);
        if (r == WAIT_OBJECT_0 + 3 || r == WAIT_TIMEOUT)
            return r == WAIT_TIMEOUT;
        const DWORD entered = r - WAIT_OBJECT_0;
        // Adding 2 modulo 3 steps back one piece, to the one just played out. Entering piece 1
        // puts part 3 into piece 0, entering piece 2 puts part 4 into piece 1, and entering piece
        // 0 puts part 5 into piece 2.
        WritePart(w->buffer, (entered + 2) % 3, w->pieceBytes, w->nextPart++, &w->failed);
        // Signalled only after the write, because the test takes it as leave to render on.
        SetEvent(w->ack);
    }
}

TEST_F(cOpenALTest, StreamingRingRefilledOnItsNotificationsPlaysWithoutGapOrRepeat)
{
    Start();
    constexpr DWORD kPieceFrames = 2205;   // 50 ms
    constexpr DWORD kPieceBytes = kPieceFrames * 4;
    IDirectSoundBuffer* b = Buffer(DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME,
                                   3 * kPieceBytes, nullptr, Pcm(kRate, 2));
    ASSERT_TRUE(b);
    tRingWorker worker;
    worker.buffer = b;
    worker.pieceBytes = kPieceBytes;
    // Auto-reset events, not signalled at first: one notification wakes the worker once and needs
    // no resetting.
    for (HANDLE& e : worker.events)
        e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    worker.ack = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    DSBPOSITIONNOTIFY positions[3];
    for (DWORD i = 0; i < 3; i++)
        positions[i] = {i * kPieceBytes, worker.events[i]};
    IDirectSoundNotify* notify = Query<IDirectSoundNotify>(b, IID_IDirectSoundNotify);
    ASSERT_EQ(notify->SetNotificationPositions(3, positions), DS_OK);
    // The ring is full before Play, so the worker has one piece at a time to replace and continues
    // with part 3. These writes are done before the thread exists, so the two never write at once.
    for (uint32_t part = 0; part < 3; part++)
        WritePart(b, part, kPieceBytes, part, &worker.failed);
    worker.nextPart = 3;
    HANDLE thread = CreateThread(nullptr, 0, RingWorker, &worker, 0, nullptr);

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<float> out;
    DWORD piece = 0;
    // 5 ms is a tenth of a piece, so no step can jump over a boundary and at most one
    // acknowledgement is due after each.
    for (int step = 0; step < 140; step++)   // 700 ms: 14 pieces, 4 laps and more
    {
        std::vector<float> part = Render(5);
        out.insert(out.end(), part.begin(), part.end());
        const DWORD now = PlayCursor(b) / kPieceBytes;
        if (now != piece)
        {
            // Rendering runs as fast as the machine allows, not in real time. Without this wait it
            // could go round the ring before the worker had refilled it.
            ASSERT_EQ(WaitForSingleObject(worker.ack, 5000), WAIT_OBJECT_0) << "step " << step;
            piece = now;
        }
    }
    SetEvent(worker.events[3]);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // Starts as 1 so that a failed GetExitCodeThread counts as a timeout.
    DWORD timedOut = 1;
    GetExitCodeThread(thread, &timedOut);
    EXPECT_EQ(timedOut, 0u);
    CloseHandle(thread);
    for (HANDLE e : worker.events)
        CloseHandle(e);
    CloseHandle(worker.ack);
    EXPECT_FALSE(worker.failed);
    // 140 steps of 220 frames are 30800 frames: 13 whole pieces of 2205 and most of another. That
    // makes 13 boundaries crossed and 13 parts written after the first three.
    EXPECT_GE(worker.nextPart, 3u + 13u);

    // Rendered frame i must be frame i of the signal from the first one on. A gap or a repeated
    // piece shifts everything after it, and the first wrong frame tells where that happened.
    size_t wrong = 0, first = SIZE_MAX;
    for (size_t i = 0; i < out.size() / 2; i++)
        for (int channel = 0; channel < 2; channel++)
            if (std::fabs(out[2 * i + size_t(channel)] * 32768.0f - float(Known(i, channel))) > 1.0f)
            {
                wrong++;
                first = std::min(first, i);
            }
    EXPECT_EQ(wrong, 0u) << "first wrong frame " << first;
}

// An EAX block through the buffer's property set.
void SetBlock(IKsPropertySet* properties, const GUID& set, ULONG id, const void* block, ULONG bytes)
{
    ASSERT_EQ(properties->Set(set, id, nullptr, 0, const_cast<void*>(block), bytes), DS_OK);
}

TEST_F(cOpenALTest, EaxHallKeepsEnergyAfterTheDrySoundAndOcclusionLowersTheDirectPath)
{
    Start();
    IDirectSoundBuffer* b = Sine(k3D, kRate, 1000, 0.5f, kLoopFrames);   // 100 ms
    ASSERT_TRUE(b);
    // EAX reaches the listener's reverb through the property set of a buffer, so this one
    // interface serves both the listener's and the buffer's blocks below.
    IKsPropertySet* properties = Query<IKsPropertySet>(b, IID_IKsPropertySet);
    IDirectSound3DBuffer* placed = Query<IDirectSound3DBuffer>(b, IID_IDirectSound3DBuffer);
    ASSERT_EQ(placed->SetPosition(0, 0, 1, DS3D_IMMEDIATE), DS_OK);

    // Tail energy 400..600 ms after a 100 ms sound ends, against the sound.
    auto tail = [&]() {
        Render(3000);   // whatever rang before has died away
        EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
        // Play starts with this rendering. The sound fills the first 100 ms and the tail is taken
        // from 500 to 700 ms, frames 22050 to 30870. Dividing by the level of the sound itself
        // makes the two rooms comparable.
        const std::vector<float> out = Render(800);
        const double dry = Rms(out, 0, 0, 4410);
        return Rms(out, 0, size_t(kRate) / 2, size_t(kRate) * 7 / 10) / dry;
    };
    // Measured before any listener property is set, so it is the room the device starts with.
    const double generic = tail();

    EAXLISTENERPROPERTIES hall;
    // The block is written back as a whole, so it is read first and the fields not changed below
    // keep their values.
    ASSERT_EQ(properties->Get(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS, nullptr, 0,
                              &hall, sizeof(hall), nullptr),
              DS_OK);
    hall.lRoom = 0;
    hall.lRoomHF = -300;
    hall.flDecayTime = 7.0f;
    hall.flDecayHFRatio = 0.6f;
    hall.lReflections = -1200;
    hall.flReflectionsDelay = 0.03f;
    hall.lReverb = 0;
    hall.flReverbDelay = 0.05f;
    hall.flEnvironmentDiffusion = 1.0f;
    SetBlock(properties, DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS, &hall,
             sizeof(hall));
    const double large = tail();
    // The generic room's tail is some 35 dB down by then, the hall's 13.
    EXPECT_LT(generic, 0.05);
    // 35 dB down is a ratio of 0.018 and 13 dB down is 0.22, so both limits leave room for small
    // differences in the reverb.
    EXPECT_GT(large, 0.1) << "the hall still rings half a second on";

    // The direct path alone (no room), then occluded.
    hall.lRoom = -10000;
    SetBlock(properties, DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS, &hall,
             sizeof(hall));
    // Lets the hall's ringing die away, so that open measures the direct path alone.
    Render(3000);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Render(20);
    const double open = Rms(Render(100), 0);
    const LONG occlusion = -5000;
    SetBlock(properties, DSPROPSETID_EAX30_BufferProperties, DSPROPERTY_EAXBUFFER_OCCLUSION, &occlusion,
             sizeof(occlusion));
    Render(20);
    const double occluded = Rms(Render(100), 0);
    // The mapping test below expects a direct gain of 0.237 for this occlusion, with the highs
    // lowered further, so the result must lie under 0.3 of the open level. It must not be zero:
    // occlusion muffles the sound without muting it.
    EXPECT_LT(occluded, 0.3 * open);
    EXPECT_GT(occluded, 0.0);
    LONG stored = 0;
    ASSERT_EQ(properties->Get(DSPROPSETID_EAX30_BufferProperties, DSPROPERTY_EAXBUFFER_OCCLUSION, nullptr, 0, &stored,
                              sizeof(stored), nullptr),
              DS_OK);
    EXPECT_EQ(stored, occlusion);
}

// The buffer block's filters, case by case from the default block.
TEST(cOpenALReverbMapping, BufferBlockBecomesDirectAndSendFilters)
{
    const float nan = std::nanf("");
    const struct
    {
        const char* name;
        // A byte offset into the 72-byte block, whose fields are 4 bytes each.
        size_t offset;   // field changed from the default block
        float value;
        bool integer;
        // Levels become gains as 10^(level / 2000). For occlusion -5000 the direct path gets -5000
        // * 0.25 = -1250, or 0.237, and its highs the remaining -3750, or 0.0133. The send is
        // scaled by 1.5 as well: -1875 gives 0.115 and the remaining -5625 gives 0.00154.
        dsoundsim::tBufferReverb want;
    } kCases[] = {
        {"default", 0, 0, true, {1, 1, 1, 1, 0, 1, 1}},
        {"direct -600", 0, -600, true, {0.501187f, 1, 1, 1, 0, 1, 1}},
        {"direct HF -2000", 4, -2000, true, {1, 0.1f, 1, 1, 0, 1, 1}},
        {"room -1000", 8, -1000, true, {1, 1, 0.316228f, 1, 0, 1, 1}},
        {"room +500 is clamped", 8, 500, true, {1, 1, 1, 1, 0, 1, 1}},
        {"room HF -2000", 12, -2000, true, {1, 1, 1, 0.1f, 0, 1, 1}},
        // Obstruction takes the direct path's highs (its LF ratio is 0).
        {"obstruction -2000", 16, -2000, true, {1, 0.1f, 1, 1, 0, 1, 1}},
        // Occlusion: LF ratio 0.25, room ratio 1.5, direct ratio 1.
        {"occlusion -5000", 24, -5000, true, {0.237137f, 0.013335f, 0.115478f, 0.001540f, 0, 1, 1}},
        {"exclusion -1000", 40, -1000, true, {1, 1, 0.316228f, 1, 0, 1, 1}},
        {"outside volume HF -2000", 48, -2000, true, {1, 1, 1, 1, 0, 1, 0.1f}},
        {"room roll-off 2", 60, 2, false, {1, 1, 1, 1, 2, 1, 1}},
        {"air absorption 20 is clamped", 64, 20, false, {1, 1, 1, 1, 0, 10, 1}},
        {"a ratio that is not a number", 36, nan, false, {1, 1, 1, 1, 0, 1, 1}},
    };
    for (const auto& c : kCases)
    {
        uint8_t block[72];
        // Every case starts from a fresh default block, so a difference comes from the one field
        // changed.
        dsoundsim::DefaultBufferReverb(block);
        // The table keeps all values as floats, but most fields are 32-bit integers. Copying the
        // float's bits into those would store an entirely different number.
        if (c.integer)
        {
            const int32_t v = int32_t(c.value);
            memcpy(block + c.offset, &v, 4);
        }
        else
            memcpy(block + c.offset, &c.value, 4);
        const dsoundsim::tBufferReverb r = dsoundsim::BufferReverb(block);
        // EXPECT_NEAR fails on a result that is not a number, so the last case also proves that
        // the bad ratio does not spread into the gains.
        EXPECT_NEAR(r.directGain, c.want.directGain, 1e-4) << c.name;
        EXPECT_NEAR(r.directGainHF, c.want.directGainHF, 1e-4) << c.name;
        EXPECT_NEAR(r.sendGain, c.want.sendGain, 1e-4) << c.name;
        EXPECT_NEAR(r.sendGainHF, c.want.sendGainHF, 1e-4) << c.name;
        EXPECT_NEAR(r.roomRolloff, c.want.roomRolloff, 1e-6) << c.name;
        EXPECT_NEAR(r.airAbsorption, c.want.airAbsorption, 1e-6) << c.name;
        EXPECT_NEAR(r.outsideGainHF, c.want.outsideGainHF, 1e-4) << c.name;
    }
}

TEST_F(cOpenALTest, VoicesAreTheContextsSourcesAndHardwareMemoryIsNone)
{
    Start();
    DSCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(m_ds->GetCaps(&caps), DS_OK);
    // The number of sources is up to OpenAL, so the test works from the maximum reported rather
    // than a fixed figure.
    const DWORD all3D = caps.dwMaxHw3DAllBuffers, allMixing = caps.dwMaxHwMixingAllBuffers;
    ASSERT_GT(all3D, 0u);
    ASSERT_GE(allMixing, all3D);
    EXPECT_EQ(caps.dwFreeHw3DAllBuffers, all3D);
    EXPECT_EQ(caps.dwFreeHwMixingAllBuffers, allMixing);
    EXPECT_EQ(caps.dwFreeHwMemBytes, 0u);

    // "In hardware" holds no memory: a large buffer is made all the same.
    const struct
    {
        // The counts are cumulative, because the buffers made in earlier steps stay alive.
        // Software and 2D buffers lower the 3D count too: every buffer takes a source from the
        // same pool.
        DWORD flags;
        DWORD bytes;
        DWORD free3D, freeMixing;   // taken from the maximum
    } kSteps[] = {
        {DSBCAPS_LOCHARDWARE | k3D, 1u << 20, 1, 1},
        {DSBCAPS_LOCSOFTWARE | k2D, 4410, 2, 2},
        {k2D, 4410, 3, 3},
    };
    for (const auto& s : kSteps)
    {
        ASSERT_TRUE(Buffer(s.flags, s.bytes));
        ASSERT_EQ(m_ds->GetCaps(&caps), DS_OK);
        EXPECT_EQ(caps.dwFreeHw3DAllBuffers, all3D - s.free3D);
        EXPECT_EQ(caps.dwFreeHwMixingAllBuffers, allMixing - s.freeMixing);
        EXPECT_EQ(caps.dwFreeHwMemBytes, 0u);
    }
    // Every source taken: hardware is refused, software is out of memory.
    while (caps.dwFreeHwMixingAllBuffers > 0)
    {
        ASSERT_TRUE(Buffer(k2D, 64));
        // Counted down in the local copy to know when to stop; GetCaps is asked again after the
        // loop to confirm it.
        caps.dwFreeHwMixingAllBuffers--;
    }
    ASSERT_EQ(m_ds->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwFreeHwMixingAllBuffers, 0u);
    EXPECT_EQ(caps.dwFreeHw3DAllBuffers, 0u);
    HRESULT hr = DS_OK;
    // The error depends on what was asked for: a buffer that insists on hardware gets
    // DSERR_INVALIDCALL, one that leaves the place open gets DSERR_OUTOFMEMORY.
    EXPECT_EQ(Buffer(DSBCAPS_LOCHARDWARE | k2D, 64, &hr), nullptr);
    EXPECT_EQ(hr, DSERR_INVALIDCALL);
    EXPECT_EQ(Buffer(k2D, 64, &hr), nullptr);
    EXPECT_EQ(hr, DSERR_OUTOFMEMORY);
    // One given back is one to be had.
    m_owned.back()->Release();
    // Taken off the list so that the buffer released here is not released again at the end. Its
    // source came from a 2D buffer and now serves a 3D one.
    m_owned.pop_back();
    EXPECT_TRUE(Buffer(k3D, 64));
}

TEST_F(cOpenALTest, TwoDevicesEachHearOnlyTheirOwnBuffers)
{
    Start();
    IDirectSound* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    m_owned.insert(m_owned.begin(), other);   // released after its buffer
    ASSERT_EQ(other->Initialize(nullptr), DS_OK);
    ASSERT_EQ(other->SetCooperativeLevel(Window(), DSSCL_PRIORITY), DS_OK);
    IDirectSoundBuffer* low = Sine(k2D, kRate, 1000, 0.5f, kLoopFrames);
    IDirectSound* first = m_ds;
    m_ds = other;   // Sine makes its buffer on m_ds
    IDirectSoundBuffer* high = Sine(k2D, kRate, 2000, 0.5f, kLoopFrames);
    // Put back at once because Render, too, works on m_ds.
    m_ds = first;
    ASSERT_TRUE(low && high);
    ASSERT_EQ(low->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(high->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    for (int round = 0; round < 2; round++)
    {
        // Each device has its own clock, so both are rendered for the same 100 ms. A buffer heard
        // on the wrong device would upset the counts of 200 for 1 kHz and 400 for 2 kHz.
        std::vector<float> mine = Render(100), theirs(mine.size());
        ASSERT_TRUE(dssim::RenderLoopback(other, theirs.data(), DWORD(theirs.size() / 2)));
        EXPECT_NEAR(ZeroCrossings(mine, 0), 200, 2) << round;
        EXPECT_NEAR(ZeroCrossings(theirs, 0), 400, 2) << round;
    }
    ASSERT_EQ(high->Stop(), DS_OK);
    std::vector<float> theirs(2 * 4410);
    ASSERT_TRUE(dssim::RenderLoopback(other, theirs.data(), 4410));
    EXPECT_LT(Peak(std::vector<float>(theirs.begin() + 2 * 441, theirs.end())), 1e-6);
    // Stopping the buffer of one device leaves the other's playing.
    EXPECT_NEAR(ZeroCrossings(Render(100), 0), 200, 2);
}

TEST_F(cOpenALTest, RefusalsBecomeDirectSoundCodesAndAreReportedOncePerPlace)
{
    Start();
    // The next check after the source is asked for: no source to be had.
    dssim::FailCall("OpenAL", 1, DSERR_GENERIC);
    HRESULT hr = DS_OK;
    EXPECT_EQ(Buffer(k2D, 4410, &hr), nullptr);
    EXPECT_EQ(hr, DSERR_OUTOFMEMORY);
    // The failure has to be armed anew for each call. The buffer is refused again, but the same
    // place has already been reported, so the list stays at one line.
    dssim::FailCall("OpenAL", 1, DSERR_GENERIC);
    EXPECT_EQ(Buffer(k2D, 4410, &hr), nullptr);
    EXPECT_EQ(hr, DSERR_OUTOFMEMORY);
    ASSERT_EQ(tMessages::Lines().size(), 1u);
    // The DSERR_GENERIC given to FailCall appears in neither the result nor the text: both come
    // from how the backend translates an OpenAL refusal at this place.
    EXPECT_EQ(tMessages::Lines()[0], "DirectSound: OpenAL refused a source (AL_INVALID_OPERATION)\n");

    // Sample data refused at Unlock, and again when Play sends it once more:
    // each call fails, nothing plays, the place is reported once, and the
    // buffer works once OpenAL takes its data.
    IDirectSoundBuffer* b = Sine(k2D, kRate, 1000, 0.5f, kLoopFrames);
    ASSERT_TRUE(b);
    void *p1, *p2;
    DWORD n1, n2;
    // Nothing is changed under the lock, so the sine is still what should sound once the data is
    // accepted.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    dssim::FailCall("OpenAL", 1, DSERR_GENERIC);
    EXPECT_EQ(b->Unlock(p1, n1, p2, 0), DSERR_INVALIDCALL);
    dssim::FailCall("OpenAL", 1, DSERR_GENERIC);
    EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DSERR_INVALIDCALL);
    EXPECT_EQ(Status(b) & DSBSTATUS_PLAYING, 0u);
    EXPECT_LT(Peak(Render(50)), 1e-6);
    // Two more refusals add one line, since both concern sample data.
    ASSERT_EQ(tMessages::Lines().size(), 2u);
    EXPECT_EQ(tMessages::Lines()[1], "DirectSound: OpenAL refused sample data (AL_INVALID_OPERATION)\n");
    // No failure is armed now: this Play delivers the data itself, without another Lock and
    // Unlock.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Settle();
    EXPECT_GT(Rms(Render(50), 0), 0.1);
}

TEST_F(cOpenALTest, WithoutADeviceInitializeAnswersNoDriver)
{
    dssim::SetOpenALDevice(dssim::eOpenALDevice::Missing);
    IDirectSound* ds = nullptr;
    // Without a device the EAX class cannot even be created. The plain class can, and reports the
    // lack of a driver only from Initialize.
    EXPECT_EQ(CoCreateInstance(CLSID_EAXDirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               reinterpret_cast<void**>(&ds)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               reinterpret_cast<void**>(&ds)),
              S_OK);
    EXPECT_EQ(ds->Initialize(nullptr), DSERR_NODRIVER);
    float samples[2];
    EXPECT_FALSE(dssim::RenderLoopback(ds, samples, 1));
    // The object was made here without Start, so this test releases it, and a count of 0 shows
    // that the failed Initialize left no reference behind.
    EXPECT_EQ(ds->Release(), 0u);
}

// The default device (OpenAL Soft's wave-file output here) in real time:
// its pump thread moves the cursor and what it played lands in the file.
TEST_F(cOpenALTest, DefaultDevicePlaysInRealTime)
{
    dssim::SetOpenALDevice(dssim::eOpenALDevice::Default);
    Start();
    // A ring with a notification half way and one at its start: its pump
    // thread signals both every lap (100 ms) while it plays.
    IDirectSoundBuffer* b =
        Sine(DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2, kRate, 1000, 0.5f, kLoopFrames);
    ASSERT_TRUE(b);
    float samples[2];
    EXPECT_FALSE(dssim::RenderLoopback(m_ds, samples, 1));
    HANDLE events[2] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr)};
    // Offsets are in bytes: the buffer has 4410 frames of 2 bytes, so kLoopFrames bytes is its
    // middle.
    const DSBPOSITIONNOTIFY positions[2] = {{0, events[0]}, {kLoopFrames, events[1]}};
    ASSERT_EQ(Query<IDirectSoundNotify>(b, IID_IDirectSoundNotify)->SetNotificationPositions(2, positions), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    for (int lap = 0; lap < 3; lap++)
    {
        // Play starts at 0, so the middle is reached first, after 50 ms, and the start only when
        // the ring wraps. The long timeout allows for a busy machine.
        EXPECT_EQ(WaitForSingleObject(events[1], 2000), WAIT_OBJECT_0) << lap;
        EXPECT_EQ(WaitForSingleObject(events[0], 2000), WAIT_OBJECT_0) << lap;
    }
    EXPECT_NE(Status(b) & DSBSTATUS_PLAYING, 0u);
    EXPECT_GE(PlayCursor(b), 0u);

    // Released while playing: the pump thread is gone and signals nothing more.
    cDSoundTest::TearDown();   // the device closes its file
    // Drops signals set before the release. The wait of 150 ms is longer than a lap of 100 ms, so
    // a pump still running would have set both events again.
    ResetEvent(events[0]);
    ResetEvent(events[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(WaitForSingleObject(events[0], 0), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(events[1], 0), DWORD(WAIT_TIMEOUT));
    // Closed only now, when nothing is left that could signal them.
    CloseHandle(events[0]);
    CloseHandle(events[1]);

    std::ifstream in(m_wavePath, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 44 bytes is the size of a plain PCM wave header, so a longer file holds samples as well.
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(std::string(file.data(), 4), "RIFF");
    EXPECT_GT(file.size(), size_t(kRate) / 10) << "what played was written";
    in.close();
    remove(m_wavePath.c_str());
}

}   // namespace
