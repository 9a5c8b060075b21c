/*
 * Plays sound prototypes through sources, each driving up to eight channel records that tie a
 * sample to a driver sound. Building a source takes its records from the manager's pool and a
 * reference on the prototype; destroying it gives both back. Play and a gentle Stop only arm a
 * procedure in the state word, and Refresh hands the source to its prototype, which runs the
 * tasks; an immediate Stop goes straight to the driver. Pause saves channel flags and play
 * positions, and the resume restores them, first making new driver sounds when asked. The clock,
 * the pool and the driver all come from the global manager.
 */
#include "sound/sound_source.h"

#include <cmath>
#include <new>

#include "core/guard.h"
#include "math/constants.h"
#include "render/font.h"
#include "render/render.h"
#include "sound/snd_manager.h"
#include "sound/sound_function.h"
#include "sound/sound_proto.h"
#include "sound/sound_numbers.h"

cSoundEntity::cSoundEntity()
    : m_vPosition(-100000.0f, -100000.0f, -99999.0f),
      m_vVelocity(0.0f, 0.0f, 0.0f),
      m_bChanged(0),
      m_nLeaf(-1),
      m_nZone(-1),
      m_nRef(1)
{
}

void cSoundEntity::Refresh(float) {}
void cSoundEntity::Set(FLS_ENUMS, const tVect3&) {}
void cSoundEntity::Set(FLS_ENUMS, float) {}
void cSoundEntity::Get(FLS_ENUMS, tVect3&) {}
void cSoundEntity::Get(FLS_ENUMS, float&) {}
int cSoundEntity::GetType() { return SOUND_ENTITY_BASE; }
void cSoundEntity::DebugDraw(cFont*) {}

// The comparison is exact, and the flag is only raised here, so a move followed by a second call
// with the same position still counts as a change. The far-off starting position makes the first
// real placement register as well.
void cSoundEntity::SetPosition(const tVect3& position)
{
    if (position.x != m_vPosition.x || position.y != m_vPosition.y || position.z != m_vPosition.z)
        m_bChanged = 1;
    m_vPosition = position;
}

cSource::cSample::cSample()
    : m_nSound(-1),
      m_fFadeLevel(1.0f),
      m_fStartTime(0.0f),
      m_fFadeDuration(0.0f),
      m_fFadeRef(0.0f),
      m_fSavedPosition(0.0f),
      m_flags(),
      m_pRandom(nullptr)
{
    m_flags.priority = 120;
}

namespace {
void ClearState(tSourceState& s, int n)
{
    // Zero has a meaning in two fields: procedure 0 is play and loop depth 0 is an open outermost
    // loop. Both therefore need their own idle marks after the clear. The inUse bit comes out
    // clear too, so it has to be set after construction.
    s = tSourceState();
    s.sampleCount = uint32_t(n);
    s.loopDepth = SOURCE_NO_LOOP;
    s.procedure = SOURCE_PROC_NONE;
    s.stopped = 1;
}
}   // namespace

cSource::cSource()
    : m_pChannels(),
      m_pSound(nullptr),
      m_fDistance(-1.0f),
      m_nOcclusion(0),
      m_nExclusion(0),
      m_nObstruction(0),
      m_bOcclusionChanged(0),
      m_fWaitElapsed(0.0f),
      m_fWaitLength(0.0f),
      m_fRemaining(0.0f),
      m_fTimeSincePlay(0.0f),
      m_fPauseTime(0.0f),
      m_fParam1(0.0f),
      m_fParam2(0.0f),
      m_loopStart(),
      m_loopCount(),
      m_nUserId(-1)
{
    ClearState(m_state, 0);
}

cSource::cSource(cSound* prototype, int n) : cSource()
{
    GUARD_BEGIN("cSource::cSource");
    m_pSound = prototype;
    // The channel loops below use sampleCount as their bound into m_pChannels, so the count must
    // stay within the array: a request for 12 gives 8 channels, a negative one none.
    if (n < 0)
        n = 0;
    if (n > SOURCE_MAX_CHANNELS)
        n = SOURCE_MAX_CHANNELS;
    ClearState(m_state, n);
    for (int i = 0; i < n; ++i)
    {
        cSample* c = g_pSndManager ? g_pSndManager->GetUnusedSample() : nullptr;
        if (c)
        {
            ::new (c) cSample();
            // The constructor has just cleared this bit, so the record can be marked as taken only
            // after it, and before the next pass asks the pool again.
            c->m_flags.allocated = 1;
        }
        m_pChannels[i] = c;
    }
    if (m_pSound)
        m_pSound->AddRef();
    GUARD_END;
}

// The random walk states go back through the prototype's samples, so the reference on the
// prototype is dropped last. Without a manager or driver the driver calls are skipped, but the
// channel records are still freed.
cSource::~cSource()
{
    GUARD_BEGIN("cSource::~cSource");
    cSndManager* m = g_pSndManager;
    for (int i = 0; i < int(m_state.sampleCount); ++i)
    {
        cSample* c = m_pChannels[i];
        if (!c)
            continue;
        if (c->m_nSound != -1 && m && m->m_pDriver)
            m->m_pDriver->ReleaseSound(c->m_nSound);
        cSound::cSoundSample* sample = m_pSound && i < SOUND_MAX_SAMPLES ? m_pSound->m_pSamples[i] : nullptr;
        if (c->m_pRandom)
        {
            cSoundFunction* f = sample ? sample->FirstRandom() : nullptr;
            if (f)
                static_cast<cSoundFunctionRandom*>(f)->DeleteParam(c->m_pRandom);
            c->m_pRandom = nullptr;
        }
        // The record is not destructed; clearing the bit frees it, and the next source to take it
        // constructs it afresh.
        c->m_flags.allocated = 0;
        m_pChannels[i] = nullptr;
    }
    m_state.sampleCount = 0;
    m_state.inUse = 0;
    if (m_pSound && m)
    {
        // The index is read and the pointer cleared first, so the source no longer points at the
        // prototype while its reference is being released.
        const int index = m_pSound->m_nIndex;
        m_pSound = nullptr;
        m->ReleaseSound(index);
    }
    GUARD_END;
}

void ReturnSourceToPool(cSource* source)
{
    GUARD_BEGIN("ReturnSourceToPool");
    // The slot is constructed again at once, so it always holds a live object: no channels, no
    // prototype and inUse clear. Destroying that object later releases nothing.
    source->~cSource();
    ::new (source) cSource();
    GUARD_END;
}

void cSource::Play()
{
    GUARD_BEGIN("cSource::Play");
    // A restart silences the channels first. The immediate stop leaves the source marked as
    // stopped, which is why the state bits are set after it and not before.
    if (m_state.procedure == SOURCE_PROC_PLAY)
        Stop(1);
    // A fade-out from an earlier run may have left the level low; without this the replayed
    // channel would start from there.
    for (int i = 0; i < int(m_state.sampleCount); ++i)
        if (m_pChannels[i] && m_pChannels[i]->m_nSound != -1)
            m_pChannels[i]->m_fFadeLevel = 1.0f;
    m_fWaitElapsed = 0.0f;
    m_fTimeSincePlay = 0.0f;
    m_state.taskIndex = 0;
    m_state.loopDepth = SOURCE_NO_LOOP;
    m_state.procedure = SOURCE_PROC_PLAY;
    m_state.running = 1;
    m_state.playing = 0;
    m_state.waiting = 0;
    m_state.stopped = 0;
    GUARD_END;
}

void cSource::Stop(int immediate)
{
    GUARD_BEGIN("cSource::Stop");
    // Refresh does nothing for a paused source, so a stop procedure would never advance on it; a
    // paused source is therefore stopped at once even when a gentle stop was asked for.
    if (!immediate && !m_state.paused)
    {
        // A repeated gentle stop must not rewind the stop procedure, or calling it at every frame
        // would keep a fade or wait from ever finishing.
        if (m_state.procedure == SOURCE_PROC_STOP)
            return;
        m_fWaitElapsed = 0.0f;
        m_state.taskIndex = 0;
        m_state.procedure = SOURCE_PROC_STOP;
        m_state.running = 1;
        m_state.waiting = 0;
        return;
    }
    cSndDrv* driver = g_pSndManager ? g_pSndManager->m_pDriver : nullptr;
    for (int i = 0; i < int(m_state.sampleCount); ++i)
    {
        cSample* c = m_pChannels[i];
        if (!c || c->m_nSound == -1)
            continue;
        if (driver)
            driver->Stop(c->m_nSound);
        c->m_flags.playing = 0;
        c->m_flags.startPending = 0;
        c->m_flags.silent = 0;
        c->m_flags.savedStartPending = 0;
    }
    m_fWaitElapsed = 0.0f;
    m_state.taskIndex = 0;
    // With STOP left as the procedure and running clear, a later gentle Stop returns at once and a
    // later Play starts without stopping the channels again.
    m_state.procedure = SOURCE_PROC_STOP;
    m_state.running = 0;
    m_state.stopped = 1;
    m_state.paused = 0;
    GUARD_END;
}

void cSource::Pause(int pause, int recreate)
{
    GUARD_BEGIN("cSource::Pause");
    cSndManager* m = g_pSndManager;
    cSndDrv* driver = m ? m->m_pDriver : nullptr;
    const int n = int(m_state.sampleCount);
    // Pausing twice skips both branches. A second save would read the flags already cleared by the
    // first and lose what was playing.
    if (!m_state.paused && pause)
    {
        m_fPauseTime = m ? m->m_fNow : 0.0f;
        for (int i = 0; i < n; ++i)
        {
            cSample* c = m_pChannels[i];
            if (!c)
                continue;
            // A one-shot sample that has run its length has ended, whether
            // or not a refresh saw it yet: nothing of it is taken up again.
            const cSound::cSoundSample* sample = m_pSound ? m_pSound->m_pSamples[i] : nullptr;
            if (c->m_flags.playing && sample && !sample->m_bLoopable && m_fPauseTime - c->m_fStartTime > sample->m_fLength)
                c->m_flags.playing = 0;
            c->m_flags.savedPlaying = c->m_flags.playing;
            c->m_flags.savedStartPending = c->m_flags.startPending;
            // -1: the driver could not tell (the null driver); a new driver
            // then starts the sample where the sound clock says it was.
            c->m_fSavedPosition = -1.0f;
            if (c->m_flags.playing && driver && c->m_nSound != -1)
                driver->Get(c->m_nSound, FLS_PLAYPOSITION, c->m_fSavedPosition);
            c->m_flags.playing = 0;
            c->m_flags.startPending = 0;
            if (driver && c->m_nSound != -1)
                driver->Stop(c->m_nSound);
        }
    }
    else if (m_state.paused && !pause)
    {
        // This has to come before the start times are shifted and the saved flags copied back: it
        // measures elapsed time from the old start time, and may fill in the saved position or
        // clear savedPlaying.
        if (recreate)
            NewDriverSounds();
        // Moving the start times by the length of the pause keeps elapsed time unchanged. A sample
        // started at 10, paused at 12 and resumed at 20 gets start time 18, so it is again 2
        // seconds in.
        const float e = (m ? m->m_fNow : 0.0f) - m_fPauseTime;
        for (int i = 0; i < n; ++i)
        {
            cSample* c = m_pChannels[i];
            if (!c)
                continue;
            c->m_fStartTime += e;
            c->m_flags.playing = c->m_flags.savedPlaying;
            c->m_flags.startPending = c->m_flags.savedStartPending;
            // The pause stopped the driver sound and nothing here starts it again; the flag
            // records that a channel marked as playing has a stopped driver sound.
            c->m_flags.silent = 1;
            if (c->m_flags.playing && driver && c->m_fSavedPosition >= 0.0f)
                driver->Set(c->m_nSound, FLS_PLAYPOSITION, c->m_fSavedPosition);
        }
    }
    m_state.paused = uint32_t(pause & 1);
    GUARD_END;
}

void cSource::NewDriverSounds()
{
    GUARD_BEGIN("cSource::NewDriverSounds");
    cSndManager* m = g_pSndManager;
    cSndDrv* driver = m ? m->m_pDriver : nullptr;
    if (!driver || !m_pSound)
        return;
    for (int i = 0; i < int(m_state.sampleCount); ++i)
    {
        cSample* c = m_pChannels[i];
        cSound::cSoundSample* sample = m_pSound->m_pSamples[i];
        if (!c || !sample)
            continue;
        // One driver sound per channel: on the driver that made it, the
        // sound replaced is given back first (a new driver's predecessor
        // took its sounds with it).
        if (c->m_nSound != -1 && !m->m_bNewDriver)
            driver->ReleaseSound(c->m_nSound);
        const int use3d = sample->m_bUse3D ? -1 : 0;
        const int hrtf = sample->m_bHrtf ? -1 : 0;
        c->m_nSound = sample->m_bStreaming ? driver->NewStreamingSound(sample->m_szWave, use3d, hrtf)
                                           : driver->NewSound(sample->m_szWave, sample->m_nPriority, use3d, hrtf);
        // A failed creation leaves the channel without a driver sound, and the remaining channels
        // are still renewed.
        if (c->m_nSound == -1)
            continue;
        // A streamed sample's length is its sound's (Restore does not load
        // its file): the one of this driver, as a new source takes it.
        if (sample->m_bStreaming)
            driver->Get(c->m_nSound, FLS_LENGTH, sample->m_fLength);
        driver->Set(c->m_nSound, FLS_PRIORITY, float(sample->m_nPriority));
        driver->Set(c->m_nSound, FLS_LOOP, sample->m_bLoopable ? -1.0f : 0.0f);
        driver->SetIDV3(c->m_nSound, FLS_POSITION, m_vPosition);
        driver->SetIDV3(c->m_nSound, FLS_VELOCITY, m_vVelocity);
        driver->Set(c->m_nSound, FLS_MINDISTANCE, sample->m_fMinDistance);
        driver->Set(c->m_nSound, FLS_MAXDISTANCE, sample->m_fMaxDistance);
        // A position the old driver could not give comes from the sound
        // clock and the wave's length on this driver: a loop goes on where
        // it was, a one-shot past its end stays ended.
        if (c->m_flags.savedPlaying && c->m_fSavedPosition < 0.0f && sample->m_fLength > 0.0f)
        {
            // Play positions are fractions of the length. With a length of 4 and 10 seconds
            // elapsed, t is 2.5 and a loop resumes at 0.5; a one-shot 3 seconds in resumes at
            // 0.75.
            const float t = (m_fPauseTime - c->m_fStartTime) / sample->m_fLength;
            if (sample->m_bLoopable)
                c->m_fSavedPosition = t > 0.0f ? t - floorf(t) : 0.0f;
            else if (t >= 1.0f)
                c->m_flags.savedPlaying = 0;
            else
                c->m_fSavedPosition = t > 0.0f ? t : 0.0f;
        }
    }
    GUARD_END;
}

void cSource::Refresh(float dt)
{
    GUARD_BEGIN("cSource::Refresh");
    // A free pool slot has no prototype, so refreshing it does nothing.
    if (m_pSound)
        m_pSound->Refresh(this, dt);
    GUARD_END;
}

void cSource::Set(FLS_ENUMS id, float v)
{
    switch (id)
    {
    case FLS_ID: m_nUserId = SoundInt(v); break;
    case FLS_AUTORELEASE: m_state.autoRelease = uint32_t(SoundInt(v) & 1); break;
    case FLS_PARAM1: m_fParam1 = v; break;
    case FLS_PARAM2: m_fParam2 = v; break;
    default: break;
    }
}

void cSource::Get(FLS_ENUMS id, float& v)
{
    switch (id)
    {
    case FLS_PARAM1: v = m_fParam1; break;
    case FLS_PARAM2: v = m_fParam2; break;
    // Reports the source's own playing bit, which the task program sets, and not whether a channel
    // is sounding.
    case FLS_PLAYING: v = m_state.playing ? 1.0f : 0.0f; break;
    default: break;
    }
}

void cSource::Set(FLS_ENUMS id, const tVect3& v)
{
    GUARD_BEGIN("cSource::Set");
    if (id == FLS_POSITION)
    {
        SetPosition(v);
        // The source's zone follows its position, so that occlusion compares
        // it with the listener's zone.
        if (m_bChanged && g_pSndManager)
            m_nZone = g_pSndManager->ZoneAt(m_vPosition);
    }
    else if (id == FLS_VELOCITY)
        SetVelocity(v);
    GUARD_END;
}

void cSource::Get(FLS_ENUMS id, tVect3& v)
{
    if (id == FLS_POSITION)
        v = m_vPosition;
    else if (id == FLS_VELOCITY)
        v = m_vVelocity;
}

void cSource::DebugDraw(cFont* font)
{
    GUARD_BEGIN("cSource::DebugDraw");
    // The colour tells apart no running procedure, a running one with the playing bit set, and a
    // running one without it. A looping source whose play procedure has ended takes the first
    // colour although it still counts as playing.
    const unsigned colour = !m_state.running ? 0xFFFF0000u : (m_state.playing ? 0xFF00FF00u : 0xFFFFFF00u);
    if (render)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            tVect3 a = m_vPosition, b = m_vPosition;
            a[axis] -= 1.0f;
            b[axis] += 1.0f;
            render->DrawLine3D(a, b, colour);
        }
    }
    if (font && m_pSound && m_pSound->m_szName)
        font->Printf3D(m_vPosition + yAxis, "%s", m_pSound->m_szName);
    GUARD_END;
}
