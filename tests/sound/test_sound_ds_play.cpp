// Playback through the DirectSound driver on the stand-in's recording
// backend: channels reused, stolen by priority and never from a streamed
// sound, buffers created in hardware with their fall-backs, restarts,
// states, levels, the properties, the report and the playing list.
#include "ds_driver_support.h"

// Playback runs on the recording backend: time moves by AdvanceSoundTime, and the tests read the
// device calls from its log.
class cDSPlayTest : public cDSDriverTest
{
protected:
    void TearDown() override
    {
        // Sounds marked as streamed by a test own no name: unmark them.
        if (d)
            for (int i = 0; i < d->m_sounds.GetSize(); ++i)
                if (d->m_sounds[i])
                    d->m_sounds[i]->m_nFlags &= ~cSndDrvDS::SF_STREAMED;
        cDSDriverTest::TearDown();
    }
    // A sound of a one-second wave (22050 Hz mono), looping or not.
    int Sound(int priority, int loop, int use3d = 0, const char* wave = "tone.wav")
    {
        Write(wave, wav::Pcm(44100));
        const int s = d->NewSound(wave, priority, use3d, 0);
        EXPECT_GE(s, 0);
        if (loop)
            d->Set(s, FLS_LOOP, -1.0f);
        return s;
    }
    // The handle must name a live sound, as nothing is checked here. -1 means no channel; a
    // stopped or ended sound can still hold one, so this does not tell whether it is heard.
    int ChannelOf(int s) const { return d->m_sounds[s]->m_nChannel; }
};

TEST_F(cDSPlayTest, ChannelsAreReusedThenStolenByPriority)
{
    Make(Device(2));   // two channels
    ASSERT_EQ(d->ChannelCount(), 2);
    const int a = Sound(120, 1), b = Sound(120, 1);
    EXPECT_EQ(d->SoundState(a), 0);   // never played
    ASSERT_EQ(d->Play(a, 0), 1);
    ASSERT_EQ(d->Play(b, 0), 1);
    // SoundState is a set of bits: 1 while playing, 2 for a loop, 4 once its channel was taken
    // while it played. A playing loop is 1 + 2 = 3.
    EXPECT_EQ(d->SoundState(a), 3);   // a playing loop
    EXPECT_EQ(ChannelOf(a), 0);
    EXPECT_EQ(ChannelOf(b), 1);

    // Less important than every playing sound: no channel.
    const int low = Sound(100, 0);
    EXPECT_EQ(d->Play(low, 0), 0);
    EXPECT_EQ(d->SoundState(low), 0);
    // Equally important: the last of the lowest goes, and says so until it plays again.
    const int c = Sound(120, 1);
    // An equal priority is enough to take a channel. Both playing loops have 120, and among equals
    // the higher channel goes, so b loses channel 1 and a keeps channel 0.
    ASSERT_EQ(d->Play(c, 0), 1);
    EXPECT_EQ(ChannelOf(c), 1);
    EXPECT_EQ(ChannelOf(b), -1);
    EXPECT_EQ(d->SoundState(b), 4);
    EXPECT_EQ(d->SoundState(a), 3);
    ASSERT_EQ(d->Play(b, 0), 1);
    EXPECT_EQ(d->SoundState(b), 3);
    EXPECT_EQ(d->SoundState(c), 4);

    // A stopped channel goes first, whatever the priorities.
    d->Stop(a);
    EXPECT_EQ(ChannelOf(a), 0);   // the sound keeps its stopped channel
    EXPECT_EQ(d->SoundState(a), 0);
    // At 100 low was refused before, yet now it gets in against priorities of 120, because an idle
    // channel is taken before priorities are compared.
    ASSERT_EQ(d->Play(low, 0), 1);
    EXPECT_EQ(ChannelOf(low), 0);
    EXPECT_EQ(ChannelOf(a), -1);
    EXPECT_EQ(d->SoundState(a), 0);   // taken while idle: not robbed

    // A one-shot that ran to its end leaves an idle channel too.
    dssim::AdvanceSoundTime(1500);
    EXPECT_EQ(d->SoundState(low), 0);
    ASSERT_EQ(d->Play(a, 0), 1);
    EXPECT_EQ(ChannelOf(a), 0);

    // Streamed sounds are never robbed.
    d->m_sounds[b]->m_nFlags |= cSndDrvDS::SF_STREAMED;
    const int high = Sound(255, 1);
    // Between the equal loops a and b, channel 1 would go by the rule above. The mark on b turns
    // the choice to channel 0.
    ASSERT_EQ(d->Play(high, 0), 1);
    EXPECT_EQ(ChannelOf(high), 0);
    EXPECT_EQ(ChannelOf(b), 1);
    d->m_sounds[high]->m_nFlags |= cSndDrvDS::SF_STREAMED;
    EXPECT_EQ(d->Play(Sound(255, 1), 0), 0);
}

TEST_F(cDSPlayTest, BuffersFallBackFromHardwareToSoftware)
{
    struct tCase
    {
        const char* name;
        DWORD free3d, freeMixing;
        int use3d, loop;
        HRESULT first, second;   // injected results of the first two creations (0: none)
        int played;
        const char* place;    // where the buffer was made at last
        bool compacted;
        const char* log;
    };
    // 3D sounds and loops ask for hardware, 2D one-shots for software. After E_OUTOFMEMORY the
    // driver compacts once and tries hardware again; if that fails too, it turns to software when
    // no mixing buffers are free and otherwise gives up. DSERR_INVALIDCALL leads to software
    // without compacting, and DSERR_BADFORMAT ends the attempt.
    const tCase cases[] = {
        {"3D in hardware", 8, 8, 1, 0, 0, 0, 1, "LOCHARDWARE", false, ""},
        {"loop in hardware", 8, 8, 0, 1, 0, 0, 1, "LOCHARDWARE", false, ""},
        {"2D one-shot in software", 8, 8, 0, 0, 0, 0, 1, "LOCSOFTWARE", false, ""},
        {"no hardware 3D buffers", 0, 8, 1, 0, 0, 0, 1, "LOCSOFTWARE", false, ""},
        {"out of memory: compacted once, then hardware", 8, 8, 1, 0, E_OUTOFMEMORY, 0, 1, "LOCHARDWARE", true,
         "DS: mem free: "},
        {"out of memory twice, no mixing buffers: software", 8, 0, 1, 0, E_OUTOFMEMORY, E_OUTOFMEMORY, 1,
         "LOCSOFTWARE", true, "DS: mem free: "},
        {"out of memory twice, mixing buffers free: no buffer", 8, 8, 1, 0, E_OUTOFMEMORY, E_OUTOFMEMORY, 0,
         "LOCHARDWARE", true, "DS: Could not create secondary buffer. Error: DSERR_OUTOFMEMORY"},
        {"invalid call: software", 8, 8, 1, 0, DSERR_INVALIDCALL, 0, 1, "LOCSOFTWARE", false,
         "DS: Invalid call or control unavailable"},
        {"bad format: no buffer", 8, 8, 0, 0, DSERR_BADFORMAT, 0, 0, "LOCSOFTWARE", false,
         "DS: Could not create secondary buffer. Error: DSERR_BADFORMAT"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        dssim::ResetConfig();
        dssim::SetBackend("record");
        dssim::tDeviceConfig device = Device(c.free3d);
        device.freeMixingBuffers = c.freeMixing;
        Make(device);
        const int s = Sound(120, c.loop, c.use3d);
        // From here on the log and the injected failures concern this sound's buffer alone; set
        // earlier, a failure would hit the buffers that Make creates.
        dssim::ClearCallLog();
        if (c.first)
            dssim::FailCall("CreateSoundBuffer", 1, c.first);
        if (c.second)
            dssim::FailCall("CreateSoundBuffer", 1, c.second);   // counts from the first one's end
        const size_t from = LogSize();
        EXPECT_EQ(d->Play(s, 0), c.played);
        EXPECT_NE(LastLine("CreateSoundBuffer").find(c.place), std::string::npos) << LastLine("CreateSoundBuffer");
        EXPECT_EQ(CountLines("Compact()"), c.compacted ? 1 : 0);
        EXPECT_NE(LogTextFrom(from).find(c.log), std::string::npos) << LogTextFrom(from);
        EXPECT_EQ(d->SoundState(s) & 1, c.played);
        if (!c.played)
        {
            // A refused creation must not leave the sound tied to a channel, or a channel without
            // a buffer.
            EXPECT_EQ(ChannelOf(s), -1);
            EXPECT_EQ(d->m_channels[0], nullptr);
        }
        sdelete(d);
        d = nullptr;
        // The driver has to be gone first: then a count above zero means that a device object
        // leaked on this case's path.
        EXPECT_EQ(dssim::LiveObjects(), 0);
    }
}

TEST_F(cDSPlayTest, PlayReusesTheHeldBufferAndRestarts)
{
    Make();
    const int s = Sound(120, 1, 1);
    ASSERT_EQ(d->Play(s, 0), 1);
    EXPECT_EQ(CountLines("CreateSoundBuffer"), 3);   // primary, EAX probe, this sound
    dssim::AdvanceSoundTime(250);
    // The position set while playing is also kept as the start position, so Play after Stop begins
    // at 0.5 rather than at 0.25 or 0.
    d->Set(s, FLS_PLAYPOSITION, 0.5f);
    d->Stop(s);
    ASSERT_EQ(d->Play(s, 0), 1);   // from its start position
    float at = -1.0f;
    d->Get(s, FLS_PLAYPOSITION, at);
    EXPECT_NEAR(at, 0.5f, 0.01f);
    ASSERT_EQ(d->Play(s, 1), 1);   // restarted from the beginning
    d->Get(s, FLS_PLAYPOSITION, at);
    EXPECT_NEAR(at, 0.0f, 0.01f);
    // Still three: both replays used the buffer the sound already held.
    EXPECT_EQ(CountLines("CreateSoundBuffer"), 3);
    EXPECT_EQ(d->SoundState(s), 3);
    EXPECT_EQ(d->Play(-1, 0), 0);
    EXPECT_EQ(d->Play(65536 + s, 0), 1);   // a handle is its low 16 bits
}

TEST_F(cDSPlayTest, LevelsAtPlayAndRefresh)
{
    Make();
    const int s = Sound(120, 1);
    // Levels reach the device in hundredths of a decibel. -100 dB is -10000, and with occlusion of
    // -2000 the sum of -12000 is cut off at -10000, the lowest volume DirectSound takes.
    EXPECT_EQ(d->Set(s, FLS_GAINDB, -100.0f), 1);
    d->m_sounds[s]->m_nOcclusionAtt = -2000;
    ASSERT_EQ(d->Play(s, 0), 1);
    EXPECT_NE(LastLine("SetVolume").find("SetVolume(-10000)"), std::string::npos) << LastLine("SetVolume");
    d->Set(s, FLS_GAINDB, -30.0f);
    EXPECT_EQ(CountLines("SetVolume(-5000)"), 0);   // waits for the refresh
    d->RefreshSound(0.05f);
    EXPECT_NE(LastLine("SetVolume").find("SetVolume(-5000)"), std::string::npos);
    float gain = 0.0f;
    d->Get(s, FLS_GAINDB, gain);
    EXPECT_EQ(gain, -3000.0f);
    d->Set(s, FLS_GAINDB, -100.0f);
    d->RefreshSound(0.05f);
    EXPECT_NE(LastLine("SetVolume").find("SetVolume(-10000)"), std::string::npos);
    EXPECT_FLOAT_EQ(d->m_fClock, 0.1f);

    // Without EAX occlusion becomes attenuation; with it the level is sent.
    d->Set(s, FLS_GAINDB, -50.0f);
    // An occlusion of -5000 becomes 90 percent of that as attenuation, -4500, and goes out at once
    // with the gain: -5000 - 4500 = -9500. At -9000 the share is smaller, 80 percent or -7200.
    EXPECT_EQ(d->Set(s, FLS_OCCLUSION, -5000.0f), 1);
    EXPECT_EQ(d->m_sounds[s]->m_nOcclusionAtt, -4500);
    EXPECT_NE(LastLine("SetVolume").find("SetVolume(-9500)"), std::string::npos);
    d->Set(s, FLS_OCCLUSION, -9000.0f);
    EXPECT_EQ(d->m_sounds[s]->m_nOcclusionAtt, -7200);
    d->UseExtensions(1, 0);
    // With EAX in use a positive level is cut to 0, and the driver's own attenuation is cleared so
    // that occlusion does not count twice.
    d->Set(s, FLS_OCCLUSION, 200.0f);
    EXPECT_EQ(d->m_sounds[s]->m_nOcclusionAtt, 0);
    EXPECT_EQ(d->m_sounds[s]->m_eax.lOcclusion, 0);

    // The master level goes to the primary buffer.
    EXPECT_EQ(d->SetDF(FLS_GAINDB, -6.0f), 1);
    float master = 0.0f;
    EXPECT_EQ(d->GetDF(FLS_GAINDB, master), 1);
    // The master level is read back in the decibels it was set in, while the primary buffer gets
    // -6 * 100 = -600.
    EXPECT_FLOAT_EQ(master, -6.0f);
    EXPECT_EQ(CountLines("SetVolume(-600)"), 1);
}

TEST_F(cDSPlayTest, SoundPropertiesAndHandles)
{
    Make();
    const int flat = Sound(120, 0);
    const int spatial = Sound(120, 0, 1);
    // A 3D mode is refused for a sound made without 3D. 384 is one past the last handle, 383, and
    // is refused like -1.
    const struct
    {
        int sound;
        FLS_ENUMS id;
        float value;
        int result;
    } sets[] = {
        {flat, FLS_3DMODE, 1.0f, 0},   {spatial, FLS_3DMODE, 1.0f, 1}, {flat, FLS_PSEUDOSTEREO, 1.0f, 0},
        {flat, FLS_PRIORITY, 7.0f, 1}, {-1, FLS_PRIORITY, 7.0f, 0},     {384, FLS_PRIORITY, 7.0f, 0},
        {flat, FLS_PITCH, 1.0005f, 1}, {spatial, FLS_PITCH, 0.999f, 1}, {flat, FLS_PRECACHED, 1.0f, 1},
    };
    for (const auto& c : sets)
        EXPECT_EQ(d->Set(c.sound, c.id, c.value), c.result) << c.sound << " " << int(c.id);
    EXPECT_EQ(d->m_sounds[flat]->m_nPriority, 7);
    // Pitches strictly between 0.999 and 1.001 are accepted but not stored: 1.0005 returns 1 and
    // leaves 1.0.
    EXPECT_EQ(d->m_sounds[flat]->m_fPitch, 1.0f);   // inside the ignored band
    EXPECT_EQ(d->m_sounds[spatial]->m_fPitch, 0.999f);   // the band's bounds are outside it
    d->Set(flat, FLS_PITCH, 1.001f);
    EXPECT_EQ(d->m_sounds[flat]->m_fPitch, 1.001f);
    EXPECT_EQ(d->m_sounds[spatial]->m_p3d->dwMode, DWORD(DS3DMODE_HEADRELATIVE));
    d->Set(flat, FLS_PLAYPOSITION, 1.7f);
    EXPECT_EQ(d->m_sounds[flat]->m_fStart, 1.0f);
    d->Set(flat, FLS_PLAYPOSITION, -0.2f);
    EXPECT_EQ(d->m_sounds[flat]->m_fStart, 0.0f);

    float v = -1.0f;
    EXPECT_EQ(d->Get(flat, FLS_LENGTH, v), 1);
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_EQ(d->Get(flat, FLS_FREQUENCY, v), 1);
    EXPECT_EQ(v, 22050.0f);
    EXPECT_EQ(d->Get(flat, FLS_24, v), 1);
    EXPECT_EQ(v, 10.0f);
    EXPECT_EQ(d->Get(-1, FLS_24, v), 0);

    const tVect3 at(1.0f, 2.0f, 3.0f);
    tVect3 back;
    EXPECT_EQ(d->SetIDV3(spatial, FLS_POSITION, at), 1);
    EXPECT_EQ(d->GetIDV3(spatial, FLS_POSITION, back), 1);
    EXPECT_EQ(back.y, 2.0f);
    EXPECT_EQ(d->SetIDV3(flat, FLS_POSITION, at), 0);
    EXPECT_EQ(d->SetIDV3(flat, FLS_FRONT, at), 1);
    EXPECT_EQ(d->SetDV3(FLS_POSITION, at), 1);
    EXPECT_EQ(d->GetDV3(FLS_POSITION, back), 1);
    EXPECT_EQ(back.z, 3.0f);
    EXPECT_EQ(d->GetDF(FLS_MEMORY, v), 0);

    // Released handles are invalid; the count follows.
    EXPECT_EQ(d->SoundCount(), 2);
    d->ReleaseSound(flat);
    // The second release of the same handle must change nothing, or the count would fall to 0.
    d->ReleaseSound(flat);
    EXPECT_EQ(d->SoundCount(), 1);
    EXPECT_EQ(d->Stop(flat), 0);
    EXPECT_EQ(d->SoundState(flat), 0);
    EXPECT_EQ(d->NewSound("missing.wav", 1, 0, 0), -1);
}

TEST_F(cDSPlayTest, ReportAndPlayingList)
{
    Make(Device(2));
    const int a = Sound(120, 1, 0, "a.wav");
    const int b = Sound(90, 0, 0, "b.wav");
    d->Set(b, FLS_PRECACHED, 1.0f);
    ASSERT_EQ(d->Play(a, 0), 1);
    const size_t from = LogSize();
    console->RealExec("snd_apiReport");
    const std::string report = LogTextFrom(from);
    // b was never played, so there is a channel line for a alone. The memory figure is two waves
    // of 44100 bytes: 88200 / 1048576 = 0.08 MB.
    const char* const lines[] = {
        "                                       |\n",
        "/------------------------------ Begin DS Report ------------------------------\\\n",
        "0: a.wav\n",
        "1: Precache b.wav\n",
        "channel 0: 'a.wav' prio 120\n",
        "nSounds: 2; nWaves: 2; used mem: 0.08/8.00; channels: 1\n",
        "\\------------------------------- End DS Report -------------------------------/\n",
    };
    size_t at = 0;
    for (const char* line : lines)
    {
        const size_t found = report.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << report;
        // Each search starts at the previous match, which enforces the order. After a miss the
        // position stays, so one absent line does not make the later ones fail.
        at = found == std::string::npos ? at : found;
    }
    console->RealExec("snd_debug_playing_refresh");
    ASSERT_NE(d->m_szPlaying, nullptr);
    EXPECT_STREQ(d->m_szPlaying, "a.wav\n");
    d->Stop(a);
    // a is stopped but still holds its channel: the list is empty, not null. It turns null once a
    // is released and no sound holds a channel, though b is still loaded.
    console->RealExec("snd_debug_playing_refresh");
    EXPECT_STREQ(d->m_szPlaying, "");
    d->ReleaseSound(a);
    console->RealExec("snd_debug_playing_refresh");
    EXPECT_EQ(d->m_szPlaying, nullptr);
}

TEST_F(cDSPlayTest, FullSoundTableRefusesAndDumps)
{
    Make();
    Write("w.wav", wav::Pcm(16));
    int last = -1;
    // The sounds share one small wave, which keeps a full table cheap. The fourth argument is what
    // sets SF_HRTF, checked below.
    for (int i = 0; i < cSndDrvDS::MAX_SOUNDS; ++i)
        last = d->NewSound("w.wav", 1, 1, 1);
    EXPECT_EQ(last, cSndDrvDS::MAX_SOUNDS - 1);
    EXPECT_NE(d->m_sounds[0]->m_nFlags & cSndDrvDS::SF_HRTF, 0);
    const size_t from = LogSize();
    EXPECT_EQ(d->NewSound("w.wav", 1, 0, 0), -1);
    const std::string log = LogTextFrom(from);
    EXPECT_NE(log.find("Sound: Too many sounds loaded"), std::string::npos);
    EXPECT_NE(log.find("Sound: 383: 'w.wav'"), std::string::npos);
    EXPECT_NE(log.find("****---Could not load sound: 'w.wav'"), std::string::npos);
    // The refused load must not leave a reference on the wave, so the count equals the sounds
    // held. Releasing them all then frees the wave itself.
    EXPECT_EQ(Refs(d->m_sounds[0]->m_nWave), cSndDrvDS::MAX_SOUNDS);
    d->ReleaseAllSounds();
    EXPECT_EQ(d->SoundCount(), 0);
    EXPECT_EQ(d->m_waves[0], nullptr);
}

TEST_F(cDSPlayTest, PlayingSoundPropertiesReachTheDevice)
{
    Make();
    d->UseExtensions(1, 0);
    const int s = Sound(120, 1, 1);
    // On a sound this property is the room level in its EAX block, while SetDF takes a preset
    // handle under the same name.
    d->Set(s, FLS_ENVIRONMENT, -300.0f);   // stored before play, sent whole at play start
    ASSERT_EQ(d->Play(s, 0), 1);
    cSndDrvDS::cChannel* c = d->LiveChannel(ChannelOf(s));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->m_pProperties, nullptr);
    // The 72-byte block as the device holds it: the defaults, room -300.
    uint8_t block[72] = {};
    ULONG got = 0;
    ASSERT_EQ(c->m_pProperties->Get(DSPROPSETID_EAX30_BufferProperties, DSPROPERTY_EAXBUFFER_ALLPARAMETERS, nullptr, 0,
                                    block, sizeof(block), &got),
              DS_OK);
    // Without this check a shorter answer could go unnoticed, since the rest of the buffer is
    // zero.
    ASSERT_EQ(got, 72u);
    const uint8_t expected[72] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0xD4, 0xFE, 0xFF, 0xFF, 0, 0, 0, 0,   // direct, direct HF, room -300, room HF
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3E,           // obstruction, its ratio, occlusion, 0.25
        0, 0, 0xC0, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,   // 1.5, 1.0, exclusion, 1.0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 // outside HF, Doppler, roll-offs
        0, 0, 0x80, 0x3F, 7, 0, 0, 0,                                    // air absorption 1.0, flags 7
    };
    EXPECT_EQ(memcmp(block, expected, sizeof(block)), 0);

    struct tCase
    {
        FLS_ENUMS id;
        float value;
        const char* call;   // the device call it makes
    };
    // A playing sound passes these changes on at once, the EAX levels as deferred settings. The
    // pitch scales the wave's rate, 22050 * 1.5 = 33075, and position 0.5 becomes a byte offset,
    // half of 44100.
    const tCase cases[] = {
        {FLS_EXCLUSION, -700.0f, "Set(EAX30_Buffer, 15|DEFERRED"},
        {FLS_OBSTRUCTION, -800.0f, "Set(EAX30_Buffer, 9|DEFERRED"},
        {FLS_OCCLUSION, -900.0f, "Set(EAX30_Buffer, 11|DEFERRED"},
        {FLS_PITCH, 1.5f, "SetFrequency(33075)"},
        {FLS_PLAYPOSITION, 0.5f, "SetCurrentPosition(22050)"},
    };
    for (const tCase& k : cases)
    {
        dssim::ClearCallLog();
        EXPECT_EQ(d->Set(s, k.id, k.value), 1);
        EXPECT_EQ(CountLines(k.call), 1) << k.call << " " << LastLine("");
    }
    EXPECT_EQ(d->m_sounds[s]->m_eax.lExclusion, -700);
    EXPECT_EQ(d->m_sounds[s]->m_eax.lOcclusion, -900);
    dssim::ClearCallLog();
    d->Set(s, FLS_GAINDB, -12.0f);
    EXPECT_EQ(CountLines("SetVolume"), 0);   // at the next refresh
    // The refresh sends the level held back, -12 * 100 = -1200, and commits the deferred settings
    // in one go.
    d->RefreshSound(0.02f);
    EXPECT_EQ(CountLines("SetVolume(-1200)"), 1);
    EXPECT_EQ(CountLines("CommitDeferredSettings"), 1);
    EXPECT_EQ(CountLines("Set(EAX30_Listener, 0"), 1);   // the reverb's deferred settings committed

    // A refused pitch is logged with the frequency asked for.
    const size_t from = LogSize();
    // 22050 * 100 = 2205000 Hz is far above the highest frequency DirectSound takes, so the call
    // fails.
    d->Set(s, FLS_PITCH, 100.0f);
    EXPECT_NE(LogTextFrom(from).find("Error setting pitch: 100.000000 (2205000)"), std::string::npos);
}
