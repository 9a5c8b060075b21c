// The sound manager on the DirectSound driver, heard on OpenAL Soft's
// loopback device: a prototype from a sound script plays a 3D source that
// is heard, follows the master gain and falls silent on Stop.
#include <vector>

#include "ds_driver_support.h"

namespace {
const char kScript[] = R"(
function Tone()
    BeginSound()
    BeginSample()
        WaveName("Sounds\\tone.wav")
        Loopable(ON)
        Use3D(ON)
        MinDistance(1)
        MaxDistance(100)
    EndSample()
    BeginPlayProcedure()
        Play(0)
    EndPlayProcedure()
    BeginStopProcedure()
        Stop(0)
        SetStopped()
    EndStopProcedure()
    EndSound()
end
)";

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
