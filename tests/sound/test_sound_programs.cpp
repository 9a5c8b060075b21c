// Parameter functions, task programs and the prototype's channel refresh.
#include <cmath>
#include <set>

#include "sound_test_support.h"

// ---- parameter functions ----

TEST(cSoundFunctions, KeyCurveCases)
{
    cSoundFunctionKey curve;
    ASSERT_EQ(curve.SetDim(3), 1);
    curve.Set(0.0f, 10.0f);
    curve.Set(1.0f, 20.0f);
    EXPECT_EQ(curve.Set(3.0f, 0.0f), 1);
    EXPECT_EQ(curve.Set(4.0f, 5.0f), 0);   // past the dimension
    struct tCase
    {
        float x, y;
    };
    const tCase cases[] = {{-5.0f, 10.0f}, {0.0f, 10.0f}, {0.5f, 15.0f}, {1.0f, 20.0f}, {2.0f, 10.0f}, {3.0f, 0.0f},
                           {9.0f, 0.0f}};
    for (const tCase& c : cases)
        EXPECT_FLOAT_EQ(curve.Get(c.x), c.y) << c.x;

    cSoundFunctionKey one;
    one.SetDim(1);
    one.Set(2.0f, 7.0f);
    for (float x : {-1.0f, 2.0f, 50.0f})
        EXPECT_EQ(one.Get(x), 7.0f);

    cSoundFunctionKey none;
    EXPECT_EQ(none.Get(1.0f), 0.0f);   // no points
    EXPECT_EQ(none.SetDim(0), 0);
    EXPECT_EQ(none.SetDim(-2), 0);
    EXPECT_EQ(none.Set(1.0f, 1.0f), 0);
    EXPECT_EQ(none.Get(1.0f), 0.0f);
    EXPECT_EQ(none.SetParamSource(FP_RANDOM), 0);
    EXPECT_EQ(none.SetParamSource(-1), 0);
    EXPECT_EQ(none.SetParamSource(FP_PARAM2), 1);
    EXPECT_EQ(none.m_nParam, FP_PARAM2);
}

TEST_F(cSoundTest, FunctionInputsAndRandomWalk)
{
    cSndManager* m = Start();
    const int source = m->NewSource(m->AddSound(Prototype("In", 1)));
    cSource* s = m->SourceOf(source);
    s->m_fTimeSincePlay = 2.0f;
    s->m_fParam1 = 3.0f;
    m->Set(source, FLS_PARAM2, 4.0f);
    cSoundFunctionKey line;
    line.SetDim(2);
    line.Set(0.0f, 0.0f);
    line.Set(10.0f, 100.0f);
    const float expected[] = {0.0f, 20.0f, 30.0f, 40.0f};
    for (int p = FP_NONE; p <= FP_PARAM2; ++p)
    {
        line.SetParamSource(p);
        EXPECT_FLOAT_EQ(EvalSoundFunction(&line, s, nullptr, m), expected[p]) << p;
    }
    cSoundFunctionConstant constant(5.0f);
    constant.m_nParam = FP_TIME;
    EXPECT_EQ(EvalSoundFunction(&constant, s, nullptr, m), 5.0f);
    constant.m_nParam = 9;
    EXPECT_EQ(EvalSoundFunction(&constant, s, nullptr, m), 5.0f);

    // The walk starts at the minimum; with speed 0 it holds once clamped.
    cSoundFunctionRandom still;
    still.Set(2.0f, 4.0f, 1.0f, 2.0f, 0.0f);
    tSoundFunctionParam* p = still.CreateParam();
    EXPECT_EQ(p->nextChange, 0.0f);
    EXPECT_EQ(p->speed, 0.0f);
    EXPECT_EQ(p->value, 2.0f);
    m->m_fNow = 1.0f;
    m->m_fLastRefresh = 0.9f;
    EXPECT_EQ(still.Refresh(p, m), 2.0f);
    EXPECT_GT(p->nextChange, m->GetTime());
    still.DeleteParam(p);

    // The draws: the interval, the divisibility by 5, then the speed.
    cSoundFunctionRandom walk;
    walk.Set(0.0f, 10.0f, 1.0f, 3.0f, 2.0f);
    p = walk.CreateParam();
    p->value = 5.0f;
    m->m_nSeed = 7;
    uint32_t seed = 7;   // the same generator, for the expectation
    auto draw = [&seed]() {
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 0x7FFF);
    };
    const float now = m->GetTime();
    const float interval = 1.0f + float(draw()) * 3.0518509e-05f * 2.0f;
    const int r = draw();
    const float speed = r % 5 == 0 ? 0.0f : -2.0f + float(draw()) * 3.0518509e-05f * 4.0f;
    const float value = walk.Refresh(p, m);
    EXPECT_FLOAT_EQ(p->nextChange, now + interval);
    EXPECT_FLOAT_EQ(p->speed, speed);
    EXPECT_FLOAT_EQ(value, 5.0f + speed * 0.1f);
    // A second reading in the same refresh advances a whole step again.
    EXPECT_FLOAT_EQ(walk.Refresh(p, m), 5.0f + 2.0f * speed * 0.1f);

    // Minimum above maximum: the clamp ends at the maximum.
    cSoundFunctionRandom upside;
    upside.Set(5.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    tSoundFunctionParam* q = upside.CreateParam();
    EXPECT_EQ(upside.Refresh(q, m), 1.0f);
    upside.DeleteParam(q);
    walk.DeleteParam(p);
}

// ---- task programs ----

class cSoundProgramTest : public cSoundTest
{
protected:
    // A source of a prototype with n samples whose play procedure is the
    // given tasks; it is played and refreshed once.
    int Run(std::initializer_list<tSoundTask> tasks, int n = 3, int loopable = 0)
    {
        m = Start();
        p = Prototype("Prog", n);
        for (int i = 0; i < n; ++i)
            p->m_pSamples[i]->m_bLoopable = uint32_t(loopable);
        p->BeginProcedure(0);
        for (const tSoundTask& t : tasks)
            EXPECT_EQ(p->AddTask(t.kind, t.a, t.b, t.hasB), 1) << t.kind;
        p->EndProcedure();
        const int source = m->NewSource(m->AddSound(p));
        s = m->SourceOf(source);
        m->Play(source);
        m->Refresh3d(1);
        return source;
    }
    // Refreshes (0.1 s apart) until the procedure ends, at most limit; the
    // number of refreshes made.
    int RunOut(int limit)
    {
        int n = 0;
        while (s->m_state.running && n < limit)
        {
            Advance(0.1f);
            m->Refresh3d(0);
            ++n;
        }
        return n;
    }
    cSndManager* m = nullptr;
    cSound* p = nullptr;
    cSource* s = nullptr;
};

TEST_F(cSoundProgramTest, LoopCounts)
{
    struct tCase
    {
        float count;
        int passes;   // -1: still looping after 300 refreshes
    };
    const tCase cases[] = {{3, 3}, {1, 1}, {0, 1}, {128, 128}, {129, 1}, {254, 1}, {255, -1}, {-1, -1}, {257, 1}};
    for (const tCase& c : cases)
    {
        Run({{TASK_BEGINLOOP, c.count}, {TASK_PLAY, 0}, {TASK_ENDLOOP}});
        RunOut(300);
        const int passes = int(Calls("Set 0 21 0").size());
        if (c.passes < 0)
        {
            EXPECT_TRUE(s->m_state.running) << c.count;
            EXPECT_GT(passes, 300) << c.count;
        }
        else
            EXPECT_EQ(passes, c.passes) << c.count;
        DoneSound();
    }
    // A ranged count repeats 2, 3 or 4 times, each of them over seeds.
    std::set<int> seen;
    for (int seed = 1; seed < 40; ++seed)
    {
        m = Start();
        p = Prototype("Range", 1);
        p->BeginProcedure(0);
        p->AddTask(TASK_BEGINLOOP, 2, 4, 1);
        p->AddTask(TASK_PLAY, 0);
        p->AddTask(TASK_ENDLOOP, 0);
        p->EndProcedure();
        const int h = m->NewSource(m->AddSound(p));
        s = m->SourceOf(h);
        m->m_nSeed = uint32_t(seed * 7919);
        m->Play(h);
        m->Refresh3d(1);
        RunOut(50);
        seen.insert(int(Calls("Set 0 21 0").size()));
        DoneSound();
    }
    EXPECT_EQ(seen, (std::set<int>{2, 3, 4}));
}

TEST_F(cSoundProgramTest, WaitsAndProcedureEnds)
{
    // Wait(0) still ends the refresh; the next task runs at the next one.
    Run({{TASK_PLAY, 0}, {TASK_WAIT, 0}, {TASK_PLAY, 1}});
    EXPECT_TRUE(Calls("Set 1 21").empty());
    EXPECT_EQ(RunOut(5), 1);
    EXPECT_EQ(Calls("Set 1 21").size(), 1u);
    // Without SetStopped the source stays "not stopped"; nothing loopable:
    // not playing either.
    EXPECT_EQ(m->IsPlaying(0), 1);
    EXPECT_EQ(s->m_state.playing, 0u);
    DoneSound();

    // WaitEnd(0) after a 2-second sample resumes about 2 s later.
    cRecordingDriver::lengths["w0.wav"] = 2.0f;
    Run({{TASK_PLAY, 0}, {TASK_WAITEND, 0}, {TASK_SETSTOPPED}});
    EXPECT_NEAR(RunOut(100) * 0.1f, 2.0f, 0.15f);
    EXPECT_EQ(m->IsPlaying(0), 0);
    DoneSound();
    // After FadeOut(0, 1) about 1 s later.
    Run({{TASK_PLAY, 0}, {TASK_FADEOUT, 0, 1.0f}, {TASK_WAITEND, 0}, {TASK_PLAY, 1}});
    EXPECT_NEAR(RunOut(100) * 0.1f, 1.0f, 0.15f);
    EXPECT_EQ(Calls("Set 1 21").size(), 1u);
    DoneSound();

    // The default procedures: Play(0) ends in the same refresh; the playing
    // bit says whether a sample loops; the stop procedure stops channel 0.
    for (int loopable = 0; loopable < 2; ++loopable)
    {
        Run({{TASK_PLAY, 0}}, 2, loopable);
        EXPECT_EQ(s->m_state.running, 0u);
        EXPECT_EQ(s->m_state.playing, uint32_t(loopable));
        cRecordingDriver::calls.clear();
        m->Stop(0, 0);
        Advance(0.1f);
        m->Refresh3d(0);
        EXPECT_EQ(Calls("Stop"), std::vector<std::string>{"Stop 0"});
        EXPECT_EQ(m->IsPlaying(0), 0);
        DoneSound();
    }
}

TEST_F(cSoundProgramTest, ChannelChoicesAndRandomPlaces)
{
    // Play(0, 2) never repeats a channel; Play(1, 1) is always channel 1.
    Run({{TASK_BEGINLOOP, -1}, {TASK_PLAY, 0, 2, 1}, {TASK_ENDLOOP}});
    RunOut(60);
    int last = -1, changes = 0;
    for (const std::string& c : cRecordingDriver::calls)
    {
        int channel = -1, id = -1;
        if (sscanf(c.c_str(), "Set %d %d", &channel, &id) == 2 && id == 21)
        {
            EXPECT_NE(channel, last);
            last = channel;
            ++changes;
        }
    }
    EXPECT_GT(changes, 50);
    DoneSound();
    Run({{TASK_BEGINLOOP, 5}, {TASK_PLAY, 1, 1, 1}, {TASK_ENDLOOP}});
    RunOut(20);
    EXPECT_EQ(Calls("Set 1 21").size(), 5u);
    EXPECT_TRUE(Calls("Set 0 21").empty());
    DoneSound();

    // RandomPos(5, 10): 5 to 10 from the last listener position, either side.
    std::set<int> signs;
    for (int i = 0; i < 8; ++i)
    {
        m = Start();
        const int l = m->NewListener();
        m->Set(l, FLS_POSITION, tVect3(100, 200, 300));
        m->m_nSeed = uint32_t(i * 104729 + 1);
        p = Prototype("Place", 1);
        p->BeginProcedure(0);
        p->AddTask(TASK_RANDOMPOS, 5, 10);
        p->EndProcedure();
        const int h = m->NewSource(m->AddSound(p));
        m->Play(h);
        m->Refresh3d(1);
        const tVect3 d = m->SourceOf(h)->m_vPosition - tVect3(100, 200, 300);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_GE(std::fabs(d[axis]), 5.0f);
            EXPECT_LE(std::fabs(d[axis]), 10.0f);
            signs.insert(d[axis] > 0 ? 1 : -1);
        }
        EXPECT_TRUE(m->SourceOf(h)->m_bChanged == 0 && m->SourceOf(h)->m_fDistance > 8.0f);
        DoneSound();
    }
    EXPECT_EQ(signs.size(), 2u);
}

TEST_F(cSoundProgramTest, RefusedAndMissingTasks)
{
    m = Start();
    cSound* built = Prototype("Build", 2);
    built->BeginProcedure(0);
    EXPECT_EQ(built->AddTask(TASK_PLAY, 2, 1, 1), 0);   // backward range
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(built->AddTask(TASK_BEGINLOOP, 2), 1);
    EXPECT_EQ(built->AddTask(TASK_BEGINLOOP, 2), 0);    // a fifth loop
    EXPECT_EQ(built->AddTask(TASK_ENDLOOP, 0), 1);
    EXPECT_EQ(built->EndProcedure(), 0);                // three left open, closed here
    EXPECT_EQ(built->m_nTasks[0], 8);
    EXPECT_EQ(built->AddTask(TASK_KINDS, 0), 0);
    EXPECT_EQ(built->BeginProcedure(2), 0);
    sdelete(built);
    DoneSound();

    // Tasks naming channels the prototype lacks do nothing, also the default
    // procedures of a prototype without samples.
    Run({{TASK_PLAY, 5}, {TASK_REWIND, 7}, {TASK_FADEIN, 9, 1}, {TASK_STOP, 8}, {TASK_STOPLOOPING, 3},
         {TASK_SETPLAYING}},
        1);
    EXPECT_EQ(s->m_state.running, 0u);
    EXPECT_TRUE(SoundIds(5).empty() && SoundIds(7).empty());
    DoneSound();
    Run({{TASK_PLAY, 0}}, 0);
    EXPECT_EQ(s->m_state.running, 0u);
    m->Stop(0, 0);
    m->Refresh3d(1);
    EXPECT_EQ(m->IsPlaying(0), 0);
    DoneSound();

    // Operands far beyond any channel or count: nothing starts, a huge loop
    // count acts by its low 8 bits (2^30: 0, so the body runs once).
    Run({{TASK_PLAY, 3e9f}, {TASK_PLAY, -3e9f, 3e9f, 1}, {TASK_BEGINLOOP, 3e9f}, {TASK_PLAY, 0}, {TASK_ENDLOOP}}, 1);
    RunOut(10);
    EXPECT_EQ(Calls("Set 0 21").size(), 1u);
    DoneSound();

    // A fade of no duration ends at once (a fade-out silences the channel).
    Run({{TASK_PLAY, 0}, {TASK_FADEOUT, 0, 0.0f}}, 1);
    EXPECT_EQ(s->m_pChannels[0]->m_fFadeLevel, 0.0f);
    EXPECT_EQ(s->m_pChannels[0]->m_flags.silent, 1u);
    DoneSound();
    Run({{TASK_PLAY, 0}, {TASK_FADEIN, 0, 0.0f}}, 1);
    EXPECT_EQ(s->m_pChannels[0]->m_fFadeLevel, 1.0f);
    DoneSound();

    // An empty procedure ends at once.
    m = Start();
    p = Prototype("Empty", 1);
    p->BeginProcedure(0);
    p->EndProcedure();
    const int h = m->NewSource(m->AddSound(p));
    m->Play(h);
    m->Refresh3d(1);
    EXPECT_EQ(m->SourceOf(h)->m_state.running, 0u);
    EXPECT_TRUE(Calls("Set 0 21").empty());
}

TEST_F(cSoundProgramTest, SetSingleAndPausedSources)
{
    // SetSingle(1) after a 2-second one-shot: no new source for about 3 s.
    cRecordingDriver::lengths["w0.wav"] = 2.0f;
    const int first = Run({{TASK_PLAY, 0}, {TASK_SETSINGLE, 1}}, 1);
    const int proto = s->m_pSound->m_nIndex;
    EXPECT_EQ(m->NewSource(proto), -1);
    Advance(2.9f);
    EXPECT_EQ(m->NewSource(proto), -1);
    Advance(0.2f);
    EXPECT_GE(m->NewSource(proto), 0);
    EXPECT_GE(first, 0);

    // A paused source neither advances its time nor runs its tasks.
    m->Play(first);
    m->Pause(1);
    const float t = s->m_fTimeSincePlay;
    Advance(0.5f);
    m->Refresh3d(0);
    EXPECT_EQ(s->m_fTimeSincePlay, t);
    EXPECT_EQ(s->m_state.taskIndex, 0u);
}

// ---- the channel refresh ----

TEST_F(cSoundTest, ChannelRefreshCases)
{
    cSndManager* m = Start();
    cRecordingDriver::lengths["w0.wav"] = 1.0f;
    cSound* p = Prototype("Levels", 1);
    p->m_pSamples[0]->m_fReverb = 37.9f;
    const int proto = m->AddSound(p);
    // No listener: the distance stays -1, nothing is culled however far.
    const int source = m->NewSource(proto);
    m->Set(source, FLS_POSITION, tVect3(1e6f, 0, 0));
    m->Play(source);
    m->Refresh3d(1);
    EXPECT_EQ(m->SourceOf(source)->m_fDistance, -1.0f);
    EXPECT_EQ(Calls("Play 0").size(), 1u);
    EXPECT_FLOAT_EQ(LastSet(0, 7), float(m->m_dbTable[37]));

    struct tCase
    {
        float reverb;
        int gainClass;
        float classGain;
        int entry;
    };
    // Out-of-range levels and classes are clamped into the tables.
    const tCase cases[] = {{150.0f, 9, 80.0f, 100}, {-3.0f, -2, 30.0f, 0}, {100.0f, 7, 80.0f, 100}};
    m->m_gainClasses[7] = 80.0f;
    m->m_gainClasses[0] = 30.0f;
    for (const tCase& c : cases)
    {
        p->m_pSamples[0]->m_fReverb = c.reverb;
        p->m_nGainClass = c.gainClass;
        m->Play(source);
        Advance(0.1f);
        m->Refresh3d(1);
        EXPECT_FLOAT_EQ(LastSet(0, 7), float(m->m_dbTable[c.entry])) << c.reverb;
        EXPECT_NEAR(LastSet(0, 27), cSndDrvEAX::Gain2DB(c.classGain), 1e-3f) << c.gainClass;
    }
    // A one-shot channel ends once its length has passed, even while
    // silent (culled): back within range it does not start again.
    const int listener = m->NewListener();
    m->Set(listener, FLS_POSITION, tVect3(0, 0, 0));
    m->Set(source, FLS_POSITION, tVect3(5, 0, 0));
    m->Play(source);
    Advance(0.1f);
    m->Refresh3d(0);
    cSource::cSample* c = m->SourceOf(source)->m_pChannels[0];
    EXPECT_EQ(c->m_flags.playing, 1u);
    m->Set(source, FLS_POSITION, tVect3(50, 0, 0));
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_EQ(c->m_flags.silent, 1u);
    Advance(1.5f);
    m->Refresh3d(0);
    EXPECT_EQ(c->m_flags.playing, 0u);
    m->Set(source, FLS_POSITION, tVect3(5, 0, 0));
    cRecordingDriver::calls.clear();
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_TRUE(Calls("Play").empty());
}
