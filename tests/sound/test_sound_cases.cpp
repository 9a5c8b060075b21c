// The edge cases of the manager, the driver interface and the sources,
// one table or one test per behaviour.
#include <cmath>
#include <cstring>

#include "math/constants.h"
#include "render/font.h"
#include "sound/snd_drv_ds.h"
#include "sound_test_support.h"

// ---- the manager's refresh gate ----

TEST_F(cSoundTest, RefreshGateCases)
{
    struct tCase
    {
        const char* name;
        float gap;        // seconds after a first refresh
        int force;
        const char* refresh;   // the driver's refresh line, "" for none
    };
    const tCase cases[] = {
        {"too soon", 0.02f, 0, ""},
        {"too soon, forced", 0.02f, 1, "RefreshSound 0.020"},
        {"enough", 0.06f, 0, "RefreshSound 0.060"},
        {"a long stall counts as no time", 5.0f, 0, ""},
        {"a long stall, forced", 5.0f, 1, "RefreshSound 0.000"},
        {"the clock went back", -1.0f, 0, "RefreshSound 0.100"},
    };
    cSndManager* m = Start();
    for (const tCase& c : cases)
    {
        m->Refresh3d(1);
        if (c.gap < 0)
            s_ms -= DWORD(-c.gap * 1000.0f);
        else
            Advance(c.gap);
        cRecordingDriver::calls.clear();
        EXPECT_EQ(m->Refresh3d(c.force), 1) << c.name;
        const std::vector<std::string> refreshes = Calls("RefreshSound");
        EXPECT_EQ(refreshes.empty() ? std::string() : refreshes[0], c.refresh) << c.name;
        Advance(1.0f);
    }
    // After a stall the next refresh counts from the stall's end.
    m->Refresh3d(1);
    Advance(5.0f);
    m->Refresh3d(0);
    Advance(0.1f);
    cRecordingDriver::calls.clear();
    m->Refresh3d(0);
    EXPECT_EQ(Calls("RefreshSound"), std::vector<std::string>{"RefreshSound 0.100"});
}

// ---- handles ----

TEST_F(cSoundTest, BadHandlesAreLoggedAndRefused)
{
    cSndManager* m = Start();
    const int proto = m->AddSound(Prototype("Step", 1));
    const int listener = m->NewListener();
    const int source = m->NewSource(proto);
    const size_t from = LogSize();
    EXPECT_EQ(m->Play(600), 0);
    EXPECT_EQ(m->Stop(600, 0), 0);
    EXPECT_EQ(m->Stop(listener, 1), 1);
    EXPECT_EQ(m->NewSource(-1), -1);
    EXPECT_EQ(m->NewSource(7), -1);
    m->DeleteSource(512);
    m->DeleteSource(100);
    EXPECT_EQ(m->Set(-3, FLS_PARAM1, 1.0f), 0);
    float f = 7.0f;
    EXPECT_EQ(m->Get(99, FLS_PARAM1, f), 0);
    m->DeleteListener(source);   // a source is no listener
    EXPECT_EQ(m->CheckLoaded(source), 1);
    m->ReleaseSound(-1);
    const std::string log = LogTextFrom(from);
    const char* const expected[] = {
        "Invalid index: Play(600)",
        "Invalid index: Stop(600)",
        ("'protoIndex>=0 && protoIndex < m_sound.GetSize()' : 'Sound prototype has not been loaded' in "
         "'Core\\Src\\Sound\\SoundManager' at line "),
        "'m_sound[protoIndex] != NULL' : 'Sound prototype has not been loaded, BUT VALID INDEX HAS BEEN SENT'",
        "'index>=0 && index<m_source.GetSize()' : 'Invalid source index - DeleteSource'",
        "'m_source[index] != NULL' : 'Source has been unloaded - DeleteSource'",
        "'index>=0 && index<m_source.GetSize()' : 'Invalid source index - Set'",
        "'m_source[index] != NULL' : 'Source has been unloaded - Set'",
        "'index>=0 && index<m_source.GetSize()' : 'Invalid listener index - DeleteListener'",
        "'protoIndex>=0 && protoIndex < m_sound.GetSize()' : 'Invalid sound index for release'",
    };
    size_t at = 0;
    for (const char* line : expected)
    {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << log;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(f, 7.0f);
}

TEST_F(cSoundTest, TablesFullAndListenerLimits)
{
    cSndManager* m = Start();
    const int empty = m->AddSound(Prototype("Nothing", 0));
    // Id 32 and the distance need a first listener.
    char name[16] = "untouched";
    EXPECT_EQ(m->Get(FLS_ZONENAME, name, int(sizeof(name))), 0);
    EXPECT_EQ(m->GetDistance(tVect3(1, 2, 3)), -1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m->NewListener(), i);
    EXPECT_EQ(m->NewListener(), -1);   // four listeners at most
    for (int i = 4; i < SND_MAX_OBJECTS; ++i)
        ASSERT_EQ(m->NewSource(empty), i);
    EXPECT_EQ(m->NewSource(empty), -1);   // every object slot used
    m->DeleteListener(1);
    EXPECT_EQ(m->m_nListeners, 3);
    EXPECT_EQ(m->m_listeners[1], -1);
    EXPECT_EQ(m->NewListener(), 1);   // the freed handle in the freed listener slot
    EXPECT_EQ(m->m_listeners[1], 1);
    m->DeleteListener(2);
    m->DeleteSource(10);
    EXPECT_EQ(m->NewListener(), 2);   // the lowest free object slot
    EXPECT_EQ(m->NewListener(), -1);
}

TEST_F(cSoundTest, HandlePropertiesAndUserIds)
{
    cSndManager* m = Start();
    const int proto = m->AddSound(Prototype("Tick", 1));
    const int a = m->NewSource(proto);
    const int b = m->NewSource(proto);
    m->Set(a, FLS_POSITION, tVect3(1, 2, 3));
    m->Set(a, FLS_VELOCITY, tVect3(4, 5, 6));
    tVect3 v(9, 9, 9);
    EXPECT_EQ(m->Get(a, FLS_POSITION, v), 1);
    EXPECT_EQ(v, tVect3(1, 2, 3));   // forwarded, as the float form is
    EXPECT_EQ(m->Get(a, FLS_VELOCITY, v), 1);
    EXPECT_EQ(v, tVect3(4, 5, 6));
    EXPECT_EQ(m->Get(a, FLS_FRONT, v), 1);
    EXPECT_EQ(v, tVect3(4, 5, 6));   // a source has no front: untouched
    EXPECT_EQ(m->Set(b, FLS_ID, 77.9f), 1);
    EXPECT_EQ(m->GetByID(77), b);
    EXPECT_EQ(m->SourceGetId(b), 77);
    EXPECT_EQ(m->SourceHasId(b, 77), 1);
    EXPECT_EQ(m->SourceSetId(a, 77), 1);
    EXPECT_EQ(m->GetByID(77), a);
    EXPECT_EQ(m->SourceSetId(300, 1), 0);
    EXPECT_EQ(m->SourceGetId(300), -1);
    EXPECT_EQ(m->GetByID(5), -1);
    EXPECT_EQ(m->FindSource(proto), a);
    EXPECT_EQ(m->FindSource(-1), -1);
    // Release when stopped follows the lowest bit.
    m->Set(a, FLS_AUTORELEASE, 3.0f);
    EXPECT_EQ(m->SourceOf(a)->m_state.autoRelease, 1u);
    m->Set(a, FLS_AUTORELEASE, 2.0f);
    EXPECT_EQ(m->SourceOf(a)->m_state.autoRelease, 0u);
    // With two listeners every vector set becomes the null vector.
    const int l1 = m->NewListener();
    m->Set(a, FLS_POSITION, tVect3(5, 5, 5));
    EXPECT_EQ(m->SourceOf(a)->m_vPosition, tVect3(5, 5, 5));
    m->NewListener();
    m->Set(a, FLS_POSITION, tVect3(6, 6, 6));
    EXPECT_EQ(m->SourceOf(a)->m_vPosition, nullVect);
    m->Set(l1, FLS_FRONT, tVect3(1, 0, 0));
    m->Get(l1, FLS_FRONT, v);
    EXPECT_EQ(v, nullVect);
    // Floats beyond every integer: held, never converted out of range.
    m->Set(b, FLS_ID, 1e30f);
    EXPECT_EQ(m->SourceGetId(b), 1 << 30);
    m->Set(b, FLS_ID, std::nanf(""));
    EXPECT_EQ(m->SourceGetId(b), 0);
    m->Set(l1, FLS_ENVIRONMENT, -1e30f);
    // Global ids the manager does not handle leave the output alone.
    float f = 3.5f;
    EXPECT_EQ(m->Get(FLS_PITCH, f), 1);
    EXPECT_EQ(f, 3.5f);
    m->Set(FLS_GAINCLASS, 9.0f);
    EXPECT_EQ(m->Get(FLS_GAINCLASS_GAIN, f), 1);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(m->Set(FLS_GAINCLASS_GAIN, 10.0f), 1);
}

// ---- the driver interface ----

TEST(cSoundDriver, GainConversions)
{
    struct tCase
    {
        float in, gain2db;
    };
    const tCase gains[] = {{50.0f, -6.0206f}, {0.0f, -100.0f}, {-5.0f, -100.0f}, {100.0f, 0.0f}, {150.0f, 0.0f},
                           {10.0f, -20.0f}};
    for (const tCase& c : gains)
        EXPECT_NEAR(cSndDrvEAX::Gain2DB(c.in), c.gain2db, 1e-3f) << c.in;
    const tCase dbs[] = {{0.0f, 100.0f}, {5.0f, 100.0f}, {-100.0f, 0.0f}, {-6.0206f, 50.0f}, {-20.0f, 10.0f}};
    for (const tCase& c : dbs)
        EXPECT_NEAR(cSndDrvEAX::DB2Gain(c.in), c.gain2db, 1e-3f) << c.in;
}

TEST(cSoundDriver, NullAndDefaultDrivers)
{
    cSndDrvNull null;
    cSndDrv plain;
    EXPECT_EQ(null.Init(nullptr), 1);
    EXPECT_EQ(plain.Init(nullptr), 0);
    EXPECT_EQ(null.NewSound("a.wav", 1, -1, 0), 0);
    EXPECT_EQ(null.GetSampleLength("a.wav", 0), 0.5f);
    EXPECT_EQ(plain.GetSampleLength("a.wav", 0), 0.0f);
    float f = 4.0f;
    tVect3 v(1, 2, 3);
    char block[4] = "abc";
    EXPECT_EQ(null.Get(0, FLS_LENGTH, f), 1);
    EXPECT_EQ(null.GetDF(FLS_GAINDB, f), 1);
    EXPECT_EQ(null.GetDV3(FLS_POSITION, v), 1);
    EXPECT_EQ(null.GetIDV3(0, FLS_POSITION, v), 1);
    EXPECT_EQ(null.Get3(FLS_LISTENERBLOCK, block, 4), 1);
    EXPECT_EQ(f, 4.0f);
    EXPECT_EQ(v, tVect3(1, 2, 3));
    EXPECT_STREQ(block, "abc");
    EXPECT_EQ(null.SoundState(0), 0);
    EXPECT_EQ(null.LoadEnvironment("Hall"), 0);
    EXPECT_EQ(plain.Set(0, FLS_PITCH, 1.0f), 0);
    EXPECT_EQ(null.Set(0, FLS_PITCH, 1.0f), 1);
    // Without a test factory the device driver is the DirectSound one.
    SetSoundDeviceFactory(nullptr);
    cSndDrv* device = CreateSoundDevice();
    EXPECT_NE(dynamic_cast<cSndDrvDS*>(device), nullptr);
    EXPECT_EQ(g_pSndDrvDS, device);
    sdelete(device);
    EXPECT_EQ(g_pSndDrvDS, nullptr);
}

// Under the null driver a source runs its whole life.
TEST_F(cSoundTest, NullDriverRunsSources)
{
    cSndManager* m = Start(0);
    cSound* p = Prototype("Null", 2);
    p->m_pSamples[1]->m_bLoopable = 1;
    const int source = m->NewSource(m->AddSound(p));
    ASSERT_EQ(source, 0);
    EXPECT_EQ(p->m_pSamples[0]->m_fLength, 0.0f);   // the null driver's Get leaves it alone
    m->Play(source);
    m->Refresh3d(1);
    float playing = 0.0f;
    m->Get(source, FLS_PLAYING, playing);
    EXPECT_EQ(playing, 1.0f);   // a loopable sample keeps the source playing
    m->Pause(1);
    m->Pause(0);
    m->Stop(source, 1);
    EXPECT_EQ(m->IsPlaying(source), 0);
    m->DeleteSource(source);
}

// ---- sources ----

TEST_F(cSoundTest, SourceStopPauseAndRefusedWave)
{
    cSndManager* m = Start();
    cRecordingDriver::lengths["w0.wav"] = 10.0f;
    cSound* p = Prototype("Saw", 1);
    p->BeginProcedure(0);
    p->AddTask(TASK_PLAY, 0);
    p->AddTask(TASK_WAIT, 5.0f);
    p->EndProcedure();
    p->BeginProcedure(1);
    p->AddTask(TASK_WAIT, 1.0f);
    p->AddTask(TASK_STOP, 0);
    p->EndProcedure();
    const int proto = m->AddSound(p);
    const int source = m->NewSource(proto);
    cSource* s = m->SourceOf(source);
    EXPECT_EQ(m->IsPlaying(source), 0);
    m->Play(source);
    m->Refresh3d(1);
    EXPECT_EQ(s->m_pChannels[0]->m_flags.playing, 1u);

    // Pause for 2 s and resume: the start time moves 2 s later and the play
    // position comes back.
    const float started = s->m_pChannels[0]->m_fStartTime;
    cRecordingDriver::calls.clear();
    m->Pause(1);
    EXPECT_EQ(Calls("Get 0 21").size(), 1u);
    EXPECT_EQ(Calls("Stop 0").size(), 1u);
    Advance(2.0f);
    m->Refresh3d(1);   // a paused source neither runs nor refreshes
    EXPECT_TRUE(SoundIds(0).empty());
    m->m_fNow = m->GetTime();
    m->Pause(0);
    EXPECT_NEAR(s->m_pChannels[0]->m_fStartTime, started + 2.0f, 1e-3f);
    EXPECT_EQ(Calls("Set 0 21").size(), 1u);
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_EQ(Calls("Play 0").size(), 1u);   // the silent channel starts again

    // Stop(0) starts the stop procedure; again does nothing; Stop(1) stops at once.
    m->Stop(source, 0);
    EXPECT_EQ(s->m_state.procedure, unsigned(SOURCE_PROC_STOP));
    Advance(0.1f);
    m->Refresh3d(0);   // waiting in the stop procedure
    EXPECT_EQ(m->IsPlaying(source), 1);
    const float waited = s->m_fWaitElapsed;
    m->Stop(source, 0);
    EXPECT_EQ(s->m_fWaitElapsed, waited);
    m->Stop(source, 1);
    EXPECT_EQ(m->IsPlaying(source), 0);
    EXPECT_EQ(s->m_state.running, 0u);

    // Play of a source whose play procedure is current restarts it.
    m->Play(source);
    m->Refresh3d(1);
    cRecordingDriver::calls.clear();
    m->Play(source);
    EXPECT_EQ(Calls("Stop 0").size(), 1u);
    EXPECT_EQ(s->m_state.taskIndex, 0u);

    // A wave the driver refuses gives the source and its channels back.
    cRecordingDriver::refusedWave = "w1.wav";
    const int bad = m->AddSound(Prototype("Bad", 2));
    cSource::cSample* next = m->GetUnusedSample();
    EXPECT_EQ(m->NewSource(bad), -1);
    EXPECT_EQ(m->GetUnusedSample(), next);
    EXPECT_EQ(m->m_sound[bad]->m_nRef, 1);
}

// The overlay without a renderer draws nothing and leaves the font as it was.
TEST_F(cSoundTest, DebugDrawRestoresTheFont)
{
    cSndManager* m = Start();
    const int source = m->NewSource(m->AddSound(Prototype("Lamp", 1)));
    m->NewListener();
    m->Play(source);
    cFont font;
    font.m_fScaleX = 2.0f;
    font.m_fScaleY = 3.0f;
    m->DebugDraw(&font, tVect2(5.0f, 7.9f));
    m->DebugDraw(nullptr, tVect2(0.0f, 0.0f));
    EXPECT_EQ(font.m_fScaleX, 2.0f);
    EXPECT_EQ(font.m_fScaleY, 3.0f);
}
