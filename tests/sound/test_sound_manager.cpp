// The sound manager from the host's side: start-up and variables, sources
// through their whole life on a recording driver, pools, fades, report.
#include <algorithm>
#include <cstring>

#include "app/console_slot.h"
#include "app/movie.h"
#include "sound/sound_listener.h"
#include "sound_test_support.h"

namespace {
const char* const kVarOrder[] = {"snd_useSound",   "snd_useEAX",     "snd_useEnvMorphing", "snd_gain",
                                 "snd_issound",    "snd_iseax",      "snd_gainClass0",     "snd_gainClass1",
                                 "snd_gainClass2", "snd_gainClass3", "snd_gainClass4",     "snd_gainClass5",
                                 "snd_gainClass6", "snd_gainClass7", "snd_apply",          "snd_Report"};
}

TEST_F(cSoundTest, InitRegistersVariablesInOrderAndTakesOverConfiguredValues)
{
    // Values replayed from the configuration before sound starts.
    console->RealExec("addvar snd_gain int");
    console->RealExec("snd_gain = 70");
    console->RealExec("addvar snd_gainClass2 float");
    console->RealExec("snd_gainClass2 = 25");
    cSndManager* m = Start();
    std::vector<std::string> names;
    for (int i = 0; i < console->GetSlotCount(); ++i)
    {
        const char* name = console->GetSlot(i)->GetName();
        if (name && strncmp(name, "snd_", 4) == 0)
            names.push_back(name);
    }
    // The two replayed variables were registered first.
    std::vector<std::string> expected(std::begin(kVarOrder), std::end(kVarOrder));
    expected.erase(std::find(expected.begin(), expected.end(), "snd_gain"));
    expected.erase(std::find(expected.begin(), expected.end(), "snd_gainClass2"));
    expected.insert(expected.begin(), {"snd_gain", "snd_gainClass2"});
    // A gain class re-registered after the take-over moves to its place again.
    EXPECT_EQ(m->m_nGain, 70);
    EXPECT_FLOAT_EQ(m->m_gainClasses[2], 25.0f);
    EXPECT_FLOAT_EQ(m->m_gainClasses[3], 100.0f);
    EXPECT_EQ(m->m_bSoundInUse, 1);
    EXPECT_EQ(m->m_bSoundAvailable, 1);
    EXPECT_EQ(console->FindSlot("snd_useSound")->GetNumber(), 1.0f);
    // The decibel table: entry 0 is -10000, entry 50 about -602.
    EXPECT_EQ(m->m_dbTable[0], -10000);
    EXPECT_EQ(m->m_dbTable[50], -602);
    EXPECT_EQ(m->m_dbTable[100], 0);
    for (const char* name : kVarOrder)
        EXPECT_NE(console->FindSlot(name), nullptr) << name;
    int at = -1;
    for (const std::string& name : names)
    {
        // Every name in kVarOrder appears after the ones before it, the
        // replayed ones aside.
        if (name == "snd_gain" || name == "snd_gainClass2")
            continue;
        const int pos = int(std::find(std::begin(kVarOrder), std::end(kVarOrder), name) - std::begin(kVarOrder));
        EXPECT_GT(pos, at) << name;
        at = pos;
    }
    DoneSound();
    for (const char* name : kVarOrder)
        EXPECT_EQ(console->FindSlot(name), nullptr) << name;
}

TEST_F(cSoundTest, UseSoundWithoutDeviceFallsBackToTheNullDriver)
{
    cSndManager* m = Start(0);
    // In a console without replayed values the registration order is the table's.
    std::vector<std::string> names;
    for (int i = 0; i < console->GetSlotCount(); ++i)
        if (strncmp(console->GetSlot(i)->GetName(), "snd_", 4) == 0)
            names.push_back(console->GetSlot(i)->GetName());
    EXPECT_EQ(names, std::vector<std::string>(std::begin(kVarOrder), std::end(kVarOrder)));
    ASSERT_NE(dynamic_cast<cSndDrvNull*>(m->m_pDriver), nullptr);
    EXPECT_EQ(m->m_bSoundAvailable, 0);
    console->RealExec("snd_useSound = 1");
    console->RealExec("snd_apply");
    EXPECT_NE(dynamic_cast<cSndDrvNull*>(m->m_pDriver), nullptr);
    EXPECT_EQ(console->FindSlot("snd_useSound")->GetNumber(), 0.0f);
    EXPECT_EQ(m->m_bSoundInUse, 0);
    // A device whose Init fails is replaced too.
    SetSoundDeviceFactory(MakeRecording);
    cRecordingDriver::initResult = 0;
    m->UseSound(1, 1);
    EXPECT_NE(dynamic_cast<cSndDrvNull*>(m->m_pDriver), nullptr);
    cRecordingDriver::initResult = 1;
    m->UseSound(1, 1);
    EXPECT_NE(dynamic_cast<cRecordingDriver*>(m->m_pDriver), nullptr);
    EXPECT_EQ(console->FindSlot("snd_useSound")->GetNumber(), 1.0f);
}

// A driver change runs between Suspend and Resume: the environment scripts
// run again on the new driver, the prototypes reload their waves.
TEST_F(cSoundTest, DriverChangeRestoresScriptsAndPrototypes)
{
    cSndManager* m = Start();
    EXPECT_EQ(m->LoadEnvironmentScript("Presets.env"), 1);
    EXPECT_EQ(m->LoadEnvironmentScript("PRESETS.ENV"), 1);
    EXPECT_EQ(m->LoadEnvironmentScript("Caves.env"), 1);
    ASSERT_EQ(m->m_envScripts.GetCount(), 2);
    const int source = m->NewSource(m->AddSound(Prototype("Hum", 1)));
    m->Play(source);
    m->Refresh3d(1);
    cRecordingDriver::calls.clear();
    m->UseSound(1, 1);
    EXPECT_EQ(Calls("LoadEnvironmentScript"),
              (std::vector<std::string>{"LoadEnvironmentScript Presets.env", "LoadEnvironmentScript Caves.env"}));
    EXPECT_EQ(Calls("GetSampleLength"), std::vector<std::string>{"GetSampleLength w0.wav"});
    EXPECT_EQ(Calls("SetDF 28"), std::vector<std::string>{"SetDF 28 8.38861e+06"});
    EXPECT_EQ(cRecordingDriver::calls.back(), "SetDF 27 -6.0206");
    // The source sounding before goes on with a sound of the new driver.
    EXPECT_EQ(m->IsPlaying(source), 1);
    EXPECT_EQ(m->SourceOf(source)->m_state.paused, 0u);
    EXPECT_EQ(Calls("NewSound"), std::vector<std::string>{"NewSound w0.wav 120 -1 0"});
    // While the manager is paused, the source gets its sound on the new
    // driver and stays held until the pause ends.
    m->Pause(1);
    cRecordingDriver::calls.clear();
    m->UseSound(1, 1);
    EXPECT_EQ(Calls("NewSound").size(), 1u);
    EXPECT_EQ(m->SourceOf(source)->m_state.paused, 1u);
    m->Pause(0);
    EXPECT_EQ(m->SourceOf(source)->m_state.paused, 0u);
    EXPECT_EQ(m->IsPlaying(source), 1);
    // The old driver took its sounds, presets and waves with it: nothing is
    // given back to the new one.
    EXPECT_TRUE(Calls("ReleaseSound").empty());
    EXPECT_TRUE(Calls("ReleaseSample").empty());
}

// Suspend and Resume on one driver, as the in-game movie runs them: every
// driver object Resume replaces (a channel's sound, a zone's preset, a
// prototype's hold on its wave) is given back, so three cycles hold what
// one did and the end gives back all that was taken.
TEST_F(cSoundTest, SuspendAndResumeOnOneDriverGiveBackWhatTheyReplace)
{
    cSndManager* m = Start();
    cSound* hum = Prototype("Hum", 2);
    for (int i = 0; i < 2; ++i)   // its waves held, as a loaded prototype holds them
        hum->m_pSamples[i]->m_fLength = m->m_pDriver->GetSampleLength(hum->m_pSamples[i]->m_szWave, 0);
    const int source = m->NewSource(m->AddSound(hum));
    m->Play(source);
    m->Refresh3d(1);
    cEnvironmentZone* zone = snew<cEnvironmentZone>(0);
    zone->m_szName = "Hall";
    zone->m_nEnvironment = m->m_pDriver->LoadEnvironment(zone->m_szName);
    m->m_zones[0] = zone;
    cSource* s = m->SourceOf(source);
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        const int held[2] = {s->m_pChannels[0]->m_nSound, s->m_pChannels[1]->m_nSound};
        const size_t mark = cRecordingDriver::calls.size();
        m->Suspend();
        m->Resume();
        EXPECT_EQ(Calls("ReleaseSound", mark), (std::vector<std::string>{"ReleaseSound " + std::to_string(held[0]),
                                                                          "ReleaseSound " + std::to_string(held[1])}))
            << cycle;
        EXPECT_EQ(Calls("NewSound", mark).size(), 2u);
        EXPECT_NE(s->m_pChannels[0]->m_nSound, held[0]);
        EXPECT_EQ(Calls("DeleteEnvironment", mark), std::vector<std::string>{"DeleteEnvironment 47"});
        EXPECT_EQ(Calls("ReleaseSample", mark),
                  (std::vector<std::string>{"ReleaseSample w0.wav", "ReleaseSample w1.wav"}));
        EXPECT_EQ(m->IsPlaying(source), 1);
    }
    EXPECT_EQ(Calls("NewSound").size(), 8u);
    EXPECT_EQ(Calls("ReleaseSound").size(), 6u);
    m->DeleteSource(source);
    m->m_zones[0] = nullptr;   // a zone of no world: the manager does not own it
    sdelete(zone);
    DoneSound();
    EXPECT_EQ(Calls("ReleaseSound").size(), 8u);
    EXPECT_EQ(Calls("ReleaseSample").size(), Calls("GetSampleLength").size());
    EXPECT_EQ(Calls("DeleteEnvironment").size(), Calls("LoadEnvironment").size());
}

// The host's in-game movie suspends and resumes sound around the player:
// three movies leave the playing source with one driver sound, the last
// one made, and every one before it released.
TEST_F(cSoundTest, InGameMoviesLeaveOneDriverSoundPerChannel)
{
    cSndManager* m = Start();
    console->AddVar("r_windowed", CVAR_INT, "1", nullptr, nullptr, nullptr);
    const int source = m->NewSource(m->AddSound(Prototype("Music", 1)));
    m->Play(source);
    m->Refresh3d(1);
    for (int movie = 0; movie < 3; ++movie)
        EXPECT_EQ(EngIoToolPlayMovieInGame("no_such_cut_scene.avi", 0.0f, 0), 1);
    EXPECT_EQ(Calls("NewSound").size(), 4u);
    EXPECT_EQ(Calls("ReleaseSound"),
              (std::vector<std::string>{"ReleaseSound 0", "ReleaseSound 1", "ReleaseSound 2"}));
    EXPECT_EQ(m->SourceOf(source)->m_pChannels[0]->m_nSound, 3);
    EXPECT_EQ(m->IsPlaying(source), 1);
    m->DeleteSource(source);
    EXPECT_EQ(Calls("ReleaseSound").back(), "ReleaseSound 3");
}

// Long music stays streamed: Resume looks up (loads whole) the waves of
// plain samples only. A streamed prototype with a playing source and one
// without a source go through three in-game movies and a driver change
// without a look-up of their files, and give back no wave at the end: they
// never held one. The sound made on the new driver tells the length.
TEST_F(cSoundTest, ResumeLeavesStreamedFilesStreamed)
{
    cSndManager* m = Start();
    console->AddVar("r_windowed", CVAR_INT, "1", nullptr, nullptr, nullptr);
    cRecordingDriver::lengths["music.wav"] = 30.0f;
    cSound* music = snew<cSound>("Music", m->GetTime());
    cSound* radio = snew<cSound>("Radio", m->GetTime());
    music->AddSample("music.wav")->m_bStreaming = 1;
    radio->AddSample("radio.wav")->m_bStreaming = 1;
    m->AddSound(radio);
    const int source = m->NewSource(m->AddSound(music));
    m->Play(source);
    m->Refresh3d(1);
    for (int movie = 0; movie < 3; ++movie)
        EXPECT_EQ(EngIoToolPlayMovieInGame("no_such_cut_scene.avi", 0.0f, 0), 1);
    EXPECT_EQ(Calls("NewStreamingSound").size(), 4u);
    EXPECT_EQ(m->IsPlaying(source), 1);
    cRecordingDriver::lengths["music.wav"] = 31.0f;
    m->UseSound(1, 1);
    EXPECT_FLOAT_EQ(music->m_pSamples[0]->m_fLength, 31.0f);
    EXPECT_EQ(m->IsPlaying(source), 1);
    m->DeleteSource(source);
    DoneSound();
    EXPECT_TRUE(Calls("GetSampleLength").empty());
    EXPECT_TRUE(Calls("ReleaseSample").empty());
}

// A stopped source keeps no handle of a driver that went: it gets a sound
// of the new driver, plays it and gives it back to that driver.
TEST_F(cSoundTest, AStoppedSourceTakesASoundOfTheNewDriver)
{
    cSndManager* m = Start();
    const int proto = m->AddSound(Prototype("Door", 1));
    const int first = m->NewSource(proto);
    const int door = m->NewSource(proto);
    m->DeleteSource(first);
    ASSERT_EQ(m->SourceOf(door)->m_pChannels[0]->m_nSound, 1);   // of the first driver
    const size_t change = cRecordingDriver::calls.size();
    m->UseSound(1, 1);
    EXPECT_EQ(Calls("NewSound", change), std::vector<std::string>{"NewSound w0.wav 120 -1 0"});
    EXPECT_EQ(m->SourceOf(door)->m_pChannels[0]->m_nSound, 0);   // the new driver's first
    EXPECT_EQ(m->IsPlaying(door), 0);
    const size_t mark = cRecordingDriver::calls.size();
    m->Play(door);
    m->Refresh3d(1);
    EXPECT_EQ(Calls("Play", mark), std::vector<std::string>{"Play 0"});
    m->DeleteSource(door);
    EXPECT_EQ(Calls("ReleaseSound", mark), std::vector<std::string>{"ReleaseSound 0"});
}

// The whole road of one source on the recording driver: creation, the play
// procedure over refreshes, a wall, culling and revival, the end.
TEST_F(cSoundTest, SourceRoadGivesTheExactDriverCalls)
{
    cSndManager* m = Start();
    cRecordingDriver::lengths["w0.wav"] = 1.0f;
    cRecordingDriver::lengths["w1.wav"] = 1.0f;
    cSound* p = Prototype("Door", 2);
    p->BeginProcedure(0);
    ASSERT_EQ(p->AddTask(TASK_PLAY, 0, 1, 1), 1);
    ASSERT_EQ(p->AddTask(TASK_WAITEND, 0), 1);
    ASSERT_EQ(p->AddTask(TASK_BEGINLOOP, 2), 1);
    ASSERT_EQ(p->AddTask(TASK_PLAY, 1), 1);
    ASSERT_EQ(p->AddTask(TASK_WAITEND, 0), 1);
    ASSERT_EQ(p->AddTask(TASK_ENDLOOP, 0), 1);
    ASSERT_EQ(p->AddTask(TASK_SETSTOPPED, 0), 1);
    ASSERT_EQ(p->EndProcedure(), 1);
    const int proto = m->AddSound(p);
    ASSERT_EQ(proto, 0);

    const int listener = m->NewListener();
    ASSERT_EQ(listener, 0);
    m->Set(listener, FLS_POSITION, tVect3(0, 0, 0));
    const int source = m->NewSource(proto);
    ASSERT_EQ(source, 1);
    const std::vector<std::string> made = cRecordingDriver::calls;
    ASSERT_GE(made.size(), 2u);
    EXPECT_EQ(made[1], "NewSound w0.wav 120 -1 0");
    EXPECT_EQ(made[2], "Get 0 6");   // the wave's length
    EXPECT_EQ(SoundIds(0), (std::vector<int>{10, 9, 20, 11, 12, 23, 35}));
    EXPECT_EQ(SoundIds(1), (std::vector<int>{10, 9, 20, 11, 12, 23, 35}));
    EXPECT_EQ(LastSet(0, 12), 20.0f);
    EXPECT_EQ(m->IsPlaying(source), 0);

    m->Set(source, FLS_POSITION, tVect3(3, 0, 0));
    ASSERT_EQ(m->Play(source), 1);
    EXPECT_EQ(m->IsPlaying(source), 1);
    size_t mark = cRecordingDriver::calls.size();
    ASSERT_EQ(m->Refresh3d(0), 1);
    // Play(0, 1) chose one channel; it got rewound, its loop set, then the
    // per-refresh properties and Play, and the driver's refresh last.
    const int first = p->m_nLastRandom;
    ASSERT_TRUE(first == 0 || first == 1);
    EXPECT_EQ(SoundIds(first, mark), (std::vector<int>{21, 10, 27, 7, 20, 22, 26}));
    EXPECT_EQ(SoundIds(1 - first, mark), std::vector<int>());
    EXPECT_EQ(Calls("Play", mark), std::vector<std::string>{"Play " + std::to_string(first)});
    EXPECT_EQ(cRecordingDriver::calls.back().rfind("RefreshSound", 0), 0u);
    EXPECT_FLOAT_EQ(LastSet(first, 27), 0.0f);   // gain 100 %, class 100 %
    EXPECT_FLOAT_EQ(LastSet(first, 7), 0.0f);    // reverb 100 %

    // Within the wait: only the playing channel is refreshed, without a restart.
    Advance(0.5f);
    mark = cRecordingDriver::calls.size();
    m->Refresh3d(0);
    EXPECT_EQ(SoundIds(first, mark), (std::vector<int>{27, 7, 20, 22, 26}));
    EXPECT_TRUE(Calls("Play", mark).empty());

    // After the one-second wave the loop starts channel 1 twice (each start
    // rewinds it), then the procedure stops the source.
    int starts = 0;
    for (int i = 0; i < 12 && m->IsPlaying(source); ++i)
    {
        Advance(0.6f);
        mark = cRecordingDriver::calls.size();
        m->Refresh3d(0);
        starts += int(Calls("Set 1 21 0", mark).size());
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(m->IsPlaying(source), 0);
    float playing = -1.0f;
    m->Get(source, FLS_PLAYING, playing);
    EXPECT_EQ(playing, 0.0f);

    // Stop with the handle runs the default stop procedure: Stop of channel 0.
    mark = cRecordingDriver::calls.size();
    m->Stop(source, 0);
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_EQ(Calls("Stop", mark), std::vector<std::string>{"Stop 0"});
    m->DeleteSource(source);
    EXPECT_EQ(Calls("ReleaseSound"), (std::vector<std::string>{"ReleaseSound 0", "ReleaseSound 1"}));
    EXPECT_EQ(m->CheckLoaded(source), 0);
    m->DeleteListener(listener);
}

// Culling, fades and gain classes scale what reaches the driver as id 27.
TEST_F(cSoundTest, CullingFadesAndGainClassesScaleTheGain)
{
    cSndManager* m = Start();
    cRecordingDriver::lengths["w0.wav"] = 100.0f;
    cSound* p = Prototype("Hum", 1);
    p->m_nGainClass = 3;
    p->BeginProcedure(0);
    p->AddTask(TASK_PLAY, 0);
    p->AddTask(TASK_FADEOUT, 0, 2.0f);
    p->EndProcedure();
    const int proto = m->AddSound(p);
    const int listener = m->NewListener();
    m->Set(listener, FLS_POSITION, tVect3(0, 0, 0));
    const int source = m->NewSource(proto);
    m->Set(source, FLS_POSITION, tVect3(5, 0, 0));
    m->Set(FLS_GAINCLASS, 3.0f);
    m->Set(FLS_GAINCLASS_GAIN, 50.0f);
    EXPECT_FLOAT_EQ(m->m_gainClasses[3], 50.0f);
    float got = 0.0f;
    m->Get(FLS_GAINCLASS_GAIN, got);
    EXPECT_FLOAT_EQ(got, 50.0f);
    m->Play(source);
    m->Refresh3d(1);
    // Fade level 1 at the start, class 50 %: about -6.02 dB.
    EXPECT_NEAR(LastSet(0, 27), -6.0206f, 1e-3f);
    Advance(1.0f);
    m->Refresh3d(0);
    // Half faded: 50 % x 50 % = 25 %.
    EXPECT_NEAR(LastSet(0, 27), cSndDrvEAX::Gain2DB(25.0f), 1e-3f);

    // Beyond the maximum distance (20) the channel is silenced: its driver
    // sound stops, the fade does not advance.
    m->Set(source, FLS_POSITION, tVect3(30, 0, 0));
    Advance(0.5f);
    size_t mark = cRecordingDriver::calls.size();
    m->Refresh3d(0);
    EXPECT_EQ(Calls("Stop", mark), std::vector<std::string>{"Stop 0"});
    EXPECT_TRUE(SoundIds(0, mark).empty());
    EXPECT_FLOAT_EQ(m->SourceOf(source)->m_pChannels[0]->m_fFadeLevel, 0.5f);
    // Back at 16 (between 0.75 and 1.0 of the maximum): revived with the
    // distance factor (20 - 16) / 5 = 0.8, and the fade catches up the whole
    // second since its last step: level 0.
    m->Set(source, FLS_POSITION, tVect3(16, 0, 0));
    Advance(0.5f);
    mark = cRecordingDriver::calls.size();
    m->Refresh3d(0);
    EXPECT_TRUE(Calls("Play", mark).empty());   // gain 0: still silent
    EXPECT_FLOAT_EQ(m->SourceOf(source)->m_pChannels[0]->m_fFadeLevel, 0.0f);

    // A fresh play at 16: 100 % x 0.8 x class 50 % = 40 %, and Play again.
    m->Play(source);
    Advance(0.1f);
    mark = cRecordingDriver::calls.size();
    m->Refresh3d(0);
    EXPECT_EQ(Calls("Play", mark), std::vector<std::string>{"Play 0"});
    EXPECT_NEAR(LastSet(0, 27), cSndDrvEAX::Gain2DB(40.0f), 1e-3f);
}

TEST_F(cSoundTest, LoadOnceSharesItsSourceAndPoolsRunOut)
{
    cSndManager* m = Start();
    cSound* once = Prototype("Rain", 1);
    once->m_bLoadOnce = 1;
    const int shared = m->AddSound(once);
    const int a = m->NewSource(shared);
    EXPECT_EQ(m->NewSource(shared), a);
    EXPECT_EQ(m->m_source[a]->m_nRef, 2);
    m->DeleteSource(a);
    EXPECT_EQ(m->CheckLoaded(a), 1);
    m->DeleteSource(a);
    EXPECT_EQ(m->CheckLoaded(a), 0);

    const int eight = m->AddSound(Prototype("Choir", 8));
    std::vector<int> handles;
    for (int i = 0; i < 256; ++i)
    {
        const int h = m->NewSource(eight);
        ASSERT_GE(h, 0) << i;
        handles.push_back(h);
    }
    EXPECT_EQ(m->GetUnusedSample(), nullptr);
    EXPECT_EQ(m->NewSource(eight), -1);
    EXPECT_EQ(m->NewSource(shared), -1);   // one channel is one too many
    // The failed attempts gave their source back.
    int used = 0;
    for (int i = 0; i < SND_MAX_SOURCES; ++i)
        used += m->m_sourcePool[i].m_state.inUse;
    EXPECT_EQ(used, 256);
    m->DeleteSource(handles[10]);
    EXPECT_EQ(m->NewSource(eight), handles[10]);   // the freed handle is reused at once
    EXPECT_EQ(m->m_sound[eight]->m_nRef, 257);
}

TEST_F(cSoundTest, BlockingFadesRunTheirStepsOnTheClock)
{
    cSndManager* m = Start();
    const int source = m->NewSource(m->AddSound(Prototype("Wind", 1)));
    m->Play(source);
    m->Refresh3d(1);
    cRecordingDriver::calls.clear();

    m->FadeOut(0.1f);
    std::vector<std::string> gains = Calls("SetDF 27");
    // Ten steps of 10 ms from 50 % down, then 0 %.
    ASSERT_EQ(gains.size(), 11u);
    EXPECT_EQ(gains.front(), "SetDF 27 -6");
    EXPECT_EQ(gains.back(), "SetDF 27 -100");
    EXPECT_EQ(m->m_nGain, 0);
    EXPECT_EQ(m->m_nGainBeforeFade, 50);
    cRecordingDriver::calls.clear();
    m->FadeIn(0.05f);
    gains = Calls("SetDF 27");
    ASSERT_EQ(gains.size(), 6u);
    EXPECT_EQ(gains.back(), "SetDF 27 -6");
    EXPECT_EQ(m->m_nGain, 50);
    EXPECT_EQ(m->m_nGainBeforeFade, -1);
    // Without a fade-out, FadeIn(0) restores 100 %; FadeOut(0) silences at once.
    m->FadeIn(0.0f);
    EXPECT_EQ(m->m_nGain, 100);
    m->FadeOut(0.0f);
    EXPECT_EQ(m->m_nGain, 0);
    m->FadeIn(0.0f);
    EXPECT_EQ(m->m_nGain, 100);

    // Suspend: half a second of driver refreshes, then the sounding source
    // held (its driver sound stopped) until Resume.
    cRecordingDriver::calls.clear();
    EXPECT_EQ(m->IsPlaying(source), 1);
    m->Suspend();
    // 50 steps of 10 ms (one more when the clock's float lands short of
    // 0.5), then the last one.
    EXPECT_GE(CountCalls("RefreshSound 0.010"), 51);
    EXPECT_LE(CountCalls("RefreshSound 0.010"), 52);
    EXPECT_FALSE(Calls("Stop ").empty());
    EXPECT_EQ(m->SourceOf(source)->m_state.paused, 1u);
    EXPECT_EQ(m->m_nGain, 100);
    m->Resume();
    EXPECT_EQ(m->SourceOf(source)->m_state.paused, 0u);
    EXPECT_EQ(m->IsPlaying(source), 1);
    EXPECT_EQ(cRecordingDriver::calls.back(), "SetDF 27 0");
    // Stop(seconds) with a source set to release itself removes it.
    m->Play(source);
    m->Set(source, FLS_AUTORELEASE, 3.0f);
    EXPECT_EQ(m->Stop(0.2f), 1);
    EXPECT_EQ(m->CheckLoaded(source), 0);
    EXPECT_EQ(m->m_nGain, 100);
}

TEST_F(cSoundTest, DestroyingTheManagerReportsWhatIsLeft)
{
    cSndManager* m = Start();
    const int proto = m->AddSound(Prototype("Engine", 1));
    ASSERT_EQ(m->NewSource(proto), 0);
    m->FadeOut(0.0f);   // pending fade-out: the level before it is kept
    const size_t from = LogSize();
    DoneSound();
    const std::string log = LogTextFrom(from);
    const char* const lines[] = {"==============================================\n",
                                 "Source 0 ('Engine')has not been released\n",
                                 "1 source(s) have not been released\n",
                                 "Prototype 'Engine' has not been released (1 active)\n",
                                 "1 sound prototype(s) have not been released\n",
                                 "==============================================\n",
                                 "Sound closed successfully\n"};
    size_t at = 0;
    for (const char* line : lines)
    {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found + strlen(line);
    }
    EXPECT_EQ(sound, nullptr);
}

TEST_F(cSoundTest, ReportListsPrototypesAndSources)
{
    cSndManager* m = Start();
    const int proto = m->AddSound(Prototype("Bell", 1));
    m->NewSource(proto);
    m->NewListener();
    const size_t from = LogSize();
    console->RealExec("snd_Report");
    const std::string log = LogTextFrom(from);
    EXPECT_NE(log.find("/-- Begin Sound Engine Report --\\"), std::string::npos) << log;
    EXPECT_NE(log.find("proto: ref: " + std::string("  2: Bell")), std::string::npos) << log;
    EXPECT_NE(log.find("-- total:   1 prototypes --"), std::string::npos);
    EXPECT_NE(log.find("source   0: Bell"), std::string::npos);
    EXPECT_NE(log.find("-- total:   1 sources --"), std::string::npos);
    EXPECT_NE(log.find("\\-- End Sound Engine Report --/"), std::string::npos);
}
