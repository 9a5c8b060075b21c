// The sound manager on the DirectSound driver, heard on OpenAL Soft's
// loopback device: a prototype from a sound script plays a 3D source that
// is heard, follows the master gain and falls silent on Stop.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "adpcm_writer.h"
#include "ds_driver_support.h"

namespace {
// A sound script function of one 3D sample, played by the play procedure;
// a loop also gets a stop procedure.
std::string SoundFunction(const char* name, const char* wave, bool loop)
{
    std::string f = std::string("function ") + name + "()\n    BeginSound()\n    BeginSample()\n        WaveName(\"" +
                    wave + "\")\n";
    if (loop)
        f += "        Loopable(ON)\n";
    f += "        Use3D(ON)\n        MinDistance(1)\n        MaxDistance(100)\n    EndSample()\n"
         "    BeginPlayProcedure()\n        Play(0)\n    EndPlayProcedure()\n";
    if (loop)
        f += "    BeginStopProcedure()\n        Stop(0)\n        SetStopped()\n    EndStopProcedure()\n";
    return f + "    EndSound()\nend\n";
}
const std::string kScript = SoundFunction("Tone", "Sounds\\\\tone.wav", true);

double Rms(const std::vector<float>& s)
{
    double sum = 0.0;
    for (float v : s)
        sum += double(v) * double(v);
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}
}   // namespace

class cDSOpenALTest : public cDSDriverTest
{
protected:
    void SetUp() override
    {
        cDSDriverTest::SetUp();
        SetSoundDeviceFactory(nullptr);
        dssim::SetBackend("openal");
        dssim::SetOpenALDevice(dssim::eOpenALDevice::Loopback);
    }
    // The next milliseconds of the loopback device, after a refresh.
    std::vector<float> Hear(int milliseconds)
    {
        Advance(0.1f);
        sound->Refresh3d(1);
        std::vector<float> out(size_t(dssim::kLoopbackRate) * size_t(milliseconds) / 1000 * 2);
        EXPECT_TRUE(dssim::RenderLoopback(g_pSndDrvDS->m_pDS, out.data(), DWORD(out.size() / 2)));
        return out;
    }
};

TEST_F(cDSOpenALTest, ScriptedSourceIsHeardFollowsTheMasterGainAndStops)
{
    Write("Sounds/tone.wav", wav::Riff(wav::Chunk("fmt ", wav::Fmt()) + wav::Chunk("data", wav::Sine(44100))));
    Write("Sounds/tones.lua", kScript);
    InitSound(reinterpret_cast<HWND>(0x1000));
    ASSERT_NE(g_pSndDrvDS, nullptr);
    EXPECT_EQ(console->FindSlot("snd_issound")->GetNumber(), 1.0f);
    EXPECT_EQ(console->FindSlot("snd_iseax")->GetNumber(), 1.0f);   // EFX is there
    ASSERT_EQ(sound->LoadScript("Sounds\\tones.lua"), 1);
    const int proto = sound->LoadSound("Tone");
    ASSERT_GE(proto, 0);
    const int listener = sound->NewListener();
    const int source = sound->NewSource(proto);
    ASSERT_GE(source, 0);
    sound->Set(listener, FLS_POSITION, tVect3(0.0f, 0.0f, 0.0f));
    sound->Set(source, FLS_POSITION, tVect3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(Hear(50), std::vector<float>(size_t(dssim::kLoopbackRate) / 20 * 2, 0.0f));   // silent before Play
    sound->Play(source);
    Hear(100);
    const double full = Rms(Hear(200));
    EXPECT_GT(full, 0.02);

    sound->Set(FLS_GAIN, 50.0f);   // master gain, percent
    Hear(100);
    const double half = Rms(Hear(200));
    EXPECT_NEAR(half / full, 0.5, 0.05);

    sound->Stop(source, 0);
    Hear(2500);   // the reverb's tail dies away
    EXPECT_EQ(sound->IsPlaying(source), 0);
    for (int i = 0; i < g_pSndDrvDS->m_sounds.GetSize(); ++i)
        if (g_pSndDrvDS->m_sounds[i])
        {
            EXPECT_EQ(g_pSndDrvDS->SoundState(i), 0) << i;
        }
    EXPECT_LT(Rms(Hear(200)), 1e-4);
    DoneSound();
    EXPECT_EQ(g_pSndDrvDS, nullptr);
}

namespace {
// Frames rendered in 10-ms steps, giving a stream's worker time to refill.
std::vector<float> RenderSteps(IDirectSound* ds, int milliseconds)
{
    std::vector<float> all;
    std::vector<float> step(size_t(dssim::kLoopbackRate) / 100 * 2);
    for (int t = 0; t < milliseconds; t += 10)
    {
        EXPECT_TRUE(dssim::RenderLoopback(ds, step.data(), DWORD(step.size() / 2)));
        all.insert(all.end(), step.begin(), step.end());
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return all;
}

// The longest run of frames whose both channels are silent.
size_t LongestSilence(const std::vector<float>& s)
{
    size_t run = 0, longest = 0;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
    {
        run = std::fabs(s[i]) < 1e-6f && std::fabs(s[i + 1]) < 1e-6f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}
}   // namespace

TEST_F(cDSOpenALTest, StreamPlaysContinuouslyAndAHallAddsATail)
{
    Make();
    d->UseExtensions(1, 0);
    // Half a second of tune, looping for three seconds.
    Write("music.wav", adpcm_fixture::EncodeAdpcm(1, 22050, adpcm_fixture::TestPcm(1, 22050, 11 * 1012)));
    const int music = d->NewStreamingSound("music.wav", 0, 0);
    ASSERT_GE(music, 0);
    d->Set(music, FLS_LOOP, 1.0f);
    ASSERT_EQ(d->Play(music, 0), 1);
    const std::vector<float> heard = RenderSteps(d->m_pDS, 3000);
    EXPECT_GT(Rms(heard), 0.05);
    EXPECT_LT(LongestSilence(heard), size_t(dssim::kLoopbackRate / 200));   // no gap of 5 ms
    EXPECT_EQ(d->SoundState(music) & 1, 1);
    d->Stop(music);

    // A short burst, its tail half a second later: the hall keeps ringing.
    Write("burst.wav", wav::Pcm(4410));
    auto tail = [&](bool hall) {
        if (hall)
        {
            EAXLISTENERPROPERTIES b = cSndDrvDS::DefaultListenerBlock();
            b.lRoom = 0;
            b.lReverb = 1000;
            b.flDecayTime = 8.0f;
            b.flEnvironmentSize = 50.0f;
            d->SetDF(FLS_ENVIRONMENT, float(d->LoadEnvironment("Hall", &b)));
        }
        const int s = d->NewSound("burst.wav", 120, 1, 0);
        d->SetIDV3(s, FLS_POSITION, tVect3(0.0f, 0.0f, 2.0f));
        d->Play(s, 0);
        d->RefreshSound(0.01f);
        RenderSteps(d->m_pDS, 600);
        const double level = Rms(RenderSteps(d->m_pDS, 200));
        d->ReleaseSound(s);
        RenderSteps(d->m_pDS, 3000);   // quiet again
        return level;
    };
    const double dry = tail(false);
    const double hall = tail(true);
    EXPECT_GT(hall, 3.0 * dry + 1e-4) << dry << " " << hall;
}

namespace {
// A loop of half a second of tone and half a second of silence, and a
// tenth of a second of tone played once.
const std::string kSwitchScript =
    SoundFunction("Gap", "Sounds\\\\gap.wav", true) + SoundFunction("Blip", "Sounds\\\\blip.wav", false);
}   // namespace

// A driver change at run time ("snd_apply" after "snd_useEAX" or
// "snd_useSound") brings back what was sounding, from where it was: a
// one-shot that has ended stays quiet, a loop goes on in its own place, a
// source set to release when stopped goes, and sound switched off and on
// again plays once more on the new device.
TEST_F(cDSOpenALTest, SoundingSourcesComeBackAfterEveryDriverChange)
{
    const std::string tone = wav::Sine(22050);   // half a second at 22050 Hz
    Write("Sounds/gap.wav", wav::Riff(wav::Chunk("fmt ", wav::Fmt()) + wav::Chunk("data", tone + std::string(22050, '\0'))));
    Write("Sounds/blip.wav", wav::Riff(wav::Chunk("fmt ", wav::Fmt()) + wav::Chunk("data", wav::Sine(4410))));
    Write("Sounds/switch.lua", kSwitchScript);
    InitSound(reinterpret_cast<HWND>(0x1000));
    ASSERT_NE(g_pSndDrvDS, nullptr);
    ASSERT_EQ(sound->LoadScript("Sounds\\switch.lua"), 1);
    const int gap = sound->LoadSound("Gap");
    const int blip = sound->LoadSound("Blip");
    ASSERT_GE(gap, 0);
    ASSERT_GE(blip, 0);
    const int listener = sound->NewListener();
    sound->Set(listener, FLS_POSITION, tVect3(0.0f, 0.0f, 0.0f));
    auto place = [](int source) {
        EXPECT_GE(source, 0);
        sound->Set(source, FLS_POSITION, tVect3(2.0f, 0.0f, 0.0f));
        sound->Play(source);
        return source;
    };
    auto apply = [](const char* line) {
        EXPECT_EQ(console->RealExec(line), 1) << line;
    };

    // The one-shot is heard and ends; the switch does not start it again
    // (the new device has nothing to ring on).
    const int once = place(sound->NewSource(blip));
    EXPECT_GT(Rms(Hear(100)), 0.02);
    Hear(300);   // it ends (the device's reverb rings on)
    apply("snd_useEAX 1; snd_apply");
    ASSERT_NE(g_pSndDrvDS, nullptr);
    EXPECT_EQ(g_pSndManager->m_bExtensionsInUse, 1);
    EXPECT_LT(Rms(Hear(300)), 1e-4) << "the ended one-shot stayed ended";
    EXPECT_EQ(sound->CheckLoaded(once), 1);

    // The loop plays 0.6 s, into its silent half.
    const int loop = place(sound->NewSource(gap));
    EXPECT_GT(Rms(Hear(400)), 0.02);
    // A second loop 0.4 s behind, set to release when stopped: brought back,
    // it would sound in the first loop's silence.
    const int second = place(sound->NewSource(gap));
    sound->Set(second, FLS_AUTORELEASE, 1.0f);
    Hear(200);
    EXPECT_EQ(sound->IsPlaying(loop), 1);

    // EAX off: the loop goes on at 0.6 s, silent for 0.4 s, then the tone.
    apply("snd_useEAX 0; snd_apply");
    ASSERT_NE(g_pSndDrvDS, nullptr);
    EXPECT_EQ(g_pSndManager->m_bExtensionsInUse, 0);
    EXPECT_EQ(sound->CheckLoaded(second), 0) << "released when stopped at the switch";
    EXPECT_EQ(sound->IsPlaying(loop), 1);
    EXPECT_LT(Rms(Hear(300)), 1e-3) << "it did not start again from the beginning";
    EXPECT_GT(Rms(Hear(300)), 0.02) << "it went on looping";

    // Sound off: the null driver, no device at all; the loop is kept.
    apply("snd_useSound 0; snd_apply");
    EXPECT_EQ(g_pSndDrvDS, nullptr);
    EXPECT_EQ(g_pSndManager->m_bSoundInUse, 0);
    EXPECT_EQ(sound->IsPlaying(loop), 1);
    Advance(0.2f);
    sound->Refresh3d(1);

    // Sound on again: the loop is heard on the new device.
    apply("snd_useSound 1; snd_apply");
    ASSERT_NE(g_pSndDrvDS, nullptr);
    EXPECT_EQ(g_pSndManager->m_bSoundInUse, 1);
    EXPECT_EQ(console->FindSlot("snd_useSound")->GetNumber(), 1.0f);
    EXPECT_GT(Rms(Hear(1000)), 0.02);
    int sounding = 0;
    for (int i = 0; i < g_pSndDrvDS->m_sounds.GetSize(); ++i)
        sounding += g_pSndDrvDS->m_sounds[i] && (g_pSndDrvDS->SoundState(i) & 1);
    EXPECT_EQ(sounding, 1) << "the loop alone";

    // And with EAX on again.
    apply("snd_useEAX 1; snd_apply");
    ASSERT_NE(g_pSndDrvDS, nullptr);
    EXPECT_EQ(g_pSndManager->m_bExtensionsInUse, 1);
    EXPECT_GT(Rms(Hear(1000)), 0.02);
    sound->DeleteSource(loop);
    sound->DeleteSource(once);
    DoneSound();
}
