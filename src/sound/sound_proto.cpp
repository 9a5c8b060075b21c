// Sound prototypes: building, making sources and the channel refresh.
#include "sound/sound_proto.h"

#include <cstring>
#include <new>

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "sound/snd_manager.h"
#include "sound/sound_function.h"
#include "sound/sound_numbers.h"
#include "world/bsp_tree.h"

// A new sample has one constant function for gain and one for pitch, with the second slots null.
// Gain is a percentage, so 100 is full level once RefreshProperties multiplies by 0.01; pitch is a
// plain factor.
cSound::cSoundSample::cSoundSample()
    : m_szWave(nullptr),
      m_nPriority(120),
      m_bUse3D(1),
      m_bHrtf(0),
      m_bLoopable(0),
      m_bCulling(1),
      m_bStreaming(0),
      m_pGain{snew<cSoundFunctionConstant>(100.0f), nullptr},
      m_pPitch{snew<cSoundFunctionConstant>(1.0f), nullptr},
      m_fReverb(100.0f),
      m_fMinDistance(1.0f),
      m_fMaxDistance(20.0f),
      m_fOcclusion(1.0f),
      m_fAutoStop(6.0f),
      m_fPseudoStereo(0.0f),
      m_fLength(0.0f)
{
}

// Frees the name and the four functions the sample owns, but not the driver's hold on the wave,
// which ~cSound gives back beforehand.
cSound::cSoundSample::~cSoundSample()
{
    GUARD_BEGIN("cSoundSample::~cSoundSample");
    if (m_szWave)
        cDebugSystem::SafeFree(m_szWave);
    for (int i = 0; i < 2; ++i)
    {
        sdelete(m_pGain[i]);
        sdelete(m_pPitch[i]);
    }
    GUARD_END;
}

// Keeps its own copy. The old name is freed first, so the argument must not be the sample's own
// m_szWave; null leaves the sample without a wave.
void cSound::cSoundSample::SetWaveName(const char* name)
{
    GUARD_BEGIN("cSoundSample::SetWaveName");
    if (m_szWave)
        cDebugSystem::SafeFree(m_szWave);
    m_szWave = name ? sstrdup(name) : nullptr;
    GUARD_END;
}

// Takes ownership of both functions and deletes the old pair first, so a function the sample
// already holds must not be passed in. The second may be null; the refresh skips it.
void cSound::cSoundSample::SetGain(cSoundFunction* first, cSoundFunction* second)
{
    sdelete(m_pGain[0]);
    sdelete(m_pGain[1]);
    m_pGain[0] = first;
    m_pGain[1] = second;
}

void cSound::cSoundSample::SetPitch(cSoundFunction* first, cSoundFunction* second)
{
    sdelete(m_pPitch[0]);
    sdelete(m_pPitch[1]);
    m_pPitch[0] = first;
    m_pPitch[1] = second;
}

// Gain is searched before pitch. NewSource creates one random parameter per channel from the
// function found here, and that same parameter is handed to each gain and pitch evaluation.
cSoundFunction* cSound::cSoundSample::FirstRandom() const
{
    cSoundFunction* const all[4] = {m_pGain[0], m_pGain[1], m_pPitch[0], m_pPitch[1]};
    for (cSoundFunction* f : all)
        if (f && f->GetKind() == SF_RANDOM)
            return f;
    return nullptr;
}

// Valid without any script procedure: each one starts with a single task, play and stop, with
// argument 0. The next source time lies one second back, so a source can be made at once.
cSound::cSound(const char* name, float time)
    : m_pSamples(),
      m_nTasks{1, 1},
      m_nGainClass(0),
      m_nBuild(0),
      m_bLoadOnce(0),
      m_nLastRandom(-1),
      m_fNextSourceTime(time - 1.0f),
      m_szName(nullptr),
      m_nRef(1),
      m_nIndex(-1),
      m_nBuildLoops(0)
{
    GUARD_BEGIN("cSound::cSound");
    m_szName = sstrdup(name ? name : "");
    m_tasks[0][0] = tSoundTask{TASK_PLAY, 0.0f, 0.0f, 0};
    m_tasks[1][0] = tSoundTask{TASK_STOP, 0.0f, 0.0f, 0};
    GUARD_END;
}

cSound::~cSound()
{
    GUARD_BEGIN("cSound::~cSound");
    cSndDrv* driver = g_pSndManager ? g_pSndManager->m_pDriver : nullptr;
    for (cSoundSample*& sample : m_pSamples)
    {
        if (!sample)
            continue;
        // Released before the sample is deleted, because the name passed to the driver belongs to
        // the sample. Without a manager or driver there is nothing to give the hold back to.
        if (sample->HoldsWave() && driver)
            driver->ReleaseSample(sample->m_szWave);
        sdelete(sample);
        sample = nullptr;
    }
    cDebugSystem::SafeFree(m_szName);
    GUARD_END;
}

// Returns null when the table is full. The prototype owns the new sample; the caller only fills it
// in.
cSound::cSoundSample* cSound::AddSample(const char* wave)
{
    GUARD_BEGIN("cSound::AddSample");
    const int n = GetSampleCount();
    if (n >= SOUND_MAX_SAMPLES)
        return nullptr;
    cSoundSample* sample = snew<cSoundSample>();
    sample->SetWaveName(wave);
    m_pSamples[n] = sample;
    SetSampleCount(n + 1);
    return sample;
    GUARD_END;
}

// Starts procedure 0 (play) or 1 (stop) from nothing, so the default task is replaced, not
// extended. Another number returns 0 and changes nothing.
int cSound::BeginProcedure(int procedure)
{
    if (procedure != 0 && procedure != 1)
        return 0;
    // Bits 24 and up hold the procedure and bits 16 to 23 its task count, reset to 0 here; the low
    // 16 bits are kept. Procedure 1 after three tasks reads 0x0103 in the upper half.
    m_nBuild = (m_nBuild & 0x0000FFFFu) | (uint32_t(procedure) << 24);
    m_nTasks[procedure] = 0;
    m_nBuildLoops = 0;
    return 1;
}

// Appends to the procedure last begun. Returns 0 with nothing stored for an unknown kind, a full
// table, a backward range or a loop that does not fit.
int cSound::AddTask(int kind, float a, float b, int hasB)
{
    GUARD_BEGIN("cSound::AddTask");
    const int procedure = int(m_nBuild >> 24) & 1;
    int& n = m_nTasks[procedure];
    if (kind < 0 || kind >= TASK_KINDS)
        return 0;
    // The task, then one EndLoop for every loop open after it.
    const int opens = m_nBuildLoops + (kind == TASK_BEGINLOOP) - (kind == TASK_ENDLOOP);
    // Room is reserved for closing the open loops. With 5 tasks and one loop open, a play task
    // needs 5 + 1 + 1 = 7 places, while the EndLoop itself needs only 6.
    if (n + 1 + (opens > 0 ? opens : 0) > SOUND_MAX_TASKS)
        return 0;
    // Compared as the integers the channels are: 2 to 2 is one channel and passes, 3 to 2 is
    // refused.
    if (kind == TASK_PLAY && hasB && SoundInt(b) < SoundInt(a))
        return 0;   // a backward range holds no channel
    if (kind == TASK_BEGINLOOP)
    {
        if (m_nBuildLoops >= SOUND_MAX_LOOPS)
            return 0;
        ++m_nBuildLoops;
    }
    if (kind == TASK_ENDLOOP)
    {
        if (m_nBuildLoops <= 0)
            return 0;
        --m_nBuildLoops;
    }
    m_tasks[procedure][n++] = tSoundTask{kind, a, b, hasB ? 1 : 0};
    m_nBuild = (m_nBuild & ~0x00FF0000u) | (uint32_t(n & 0xFF) << 16);
    return 1;
    GUARD_END;
}

// Closes the loops still open and returns 0 if there were some, 1 if the procedure was balanced.
// AddTask's reserve guarantees the room, and a second call finds nothing open and returns 1.
int cSound::EndProcedure()
{
    const int open = m_nBuildLoops;
    while (m_nBuildLoops > 0 && AddTask(TASK_ENDLOOP, 0.0f))
    {
    }
    m_nBuildLoops = 0;
    return open ? 0 : 1;
}

// Checks the index against both the source and the prototype, as their counts are kept apart; null
// means there is no such channel to work on.
cSource::cSample* cSound::Channel(cSource* source, int index) const
{
    if (index < 0 || index >= int(source->m_state.sampleCount) || index >= GetSampleCount() || !m_pSamples[index])
        return nullptr;
    return source->m_pChannels[index];
}

void cSound::Restore()
{
    GUARD_BEGIN("cSound::Restore");
    cSndDrv* driver = g_pSndManager ? g_pSndManager->m_pDriver : nullptr;
    if (!driver)
        return;
    // Each look-up holds the wave once more. A plain sample with a length
    // holds its wave (the destructor gives it back); on the driver that gave
    // that hold it is given back here, so a prototype holds each wave once
    // whatever the number of suspends. A look-up loads a file whole: a
    // streamed sample is not looked up, so long music stays streamed.
    const int sameDriver = !g_pSndManager->m_bNewDriver;
    for (cSoundSample* sample : m_pSamples)
        if (sample && !sample->m_bStreaming)
        {
            // Read before the length is overwritten, since HoldsWave depends on it. The release
            // comes after the new look-up, so the hold never drops to none in between.
            const int held = sameDriver && sample->HoldsWave();
            sample->m_fLength = driver->GetSampleLength(sample->m_szWave, sample->m_bUse3D ? -1 : 0);
            if (held)
                driver->ReleaseSample(sample->m_szWave);
        }
    GUARD_END;
}

// Builds a source in a slot of the manager's pool with one driver sound per sample. Returns null
// before m_fNextSourceTime, when the pool is empty or when a channel cannot be made.
cSource* cSound::NewSource()
{
    GUARD_BEGIN("cSound::NewSource");
    cSndManager* m = g_pSndManager;
    if (!m || m->GetTime() < m_fNextSourceTime)
        return nullptr;
    cSource* source = m->GetUnusedSource();
    if (!source)
        return nullptr;
    const int n = GetSampleCount();
    ::new (source) cSource(this, n);
    // The source was constructed in place in pool memory, so each later failure must hand it back
    // this way, not delete it.
    auto fail = [source]() -> cSource* {
        ReturnSourceToPool(source);
        return nullptr;
    };
    for (int i = 0; i < n; ++i)
        if (!source->m_pChannels[i])
            return fail();
    cSndDrv* driver = m->m_pDriver;
    for (int i = 0; i < n; ++i)
    {
        cSoundSample* sample = m_pSamples[i];
        cSource::cSample* channel = source->m_pChannels[i];
        if (!sample || !driver)
            return fail();
        const int use3d = sample->m_bUse3D ? -1 : 0;
        const int hrtf = sample->m_bHrtf ? -1 : 0;
        channel->m_nSound = sample->m_bStreaming ? driver->NewStreamingSound(sample->m_szWave, use3d, hrtf)
                                                 : driver->NewSound(sample->m_szWave, sample->m_nPriority, use3d, hrtf);
        if (channel->m_nSound == -1)
            return fail();
        // Writes the length into the shared sample, not the channel; for a streamed sample this is
        // where it becomes known.
        driver->Get(channel->m_nSound, FLS_LENGTH, sample->m_fLength);
        driver->Set(channel->m_nSound, FLS_LOOP, sample->m_bLoopable ? -1.0f : 0.0f);
        // Starts at gain 0; the audible level is set by RefreshProperties, just before the first
        // Play.
        driver->Set(channel->m_nSound, FLS_GAIN, 0.0f);
        driver->Set(channel->m_nSound, FLS_PITCH, 1.0f);
        driver->Set(channel->m_nSound, FLS_MINDISTANCE, sample->m_fMinDistance);
        driver->Set(channel->m_nSound, FLS_MAXDISTANCE, sample->m_fMaxDistance);
        driver->Set(channel->m_nSound, FLS_PRIORITY, float(sample->m_nPriority));
        driver->Set(channel->m_nSound, FLS_PSEUDOSTEREO, sample->m_fPseudoStereo);
        channel->m_flags.priority = sample->m_nPriority;
        // Each channel gets its own parameter, so sources of one prototype do not share their
        // random state.
        if (cSoundFunction* random = sample->FirstRandom())
            channel->m_pRandom = static_cast<cSoundFunctionRandom*>(random)->CreateParam();
    }
    // Set last, so a source is marked in use only when all its channels have a driver sound.
    source->m_state.inUse = 1;
    return source;
    GUARD_END;
}

// Distance and line of sight are worked out anew only when the source or the listener moved; the
// channels are refreshed each time.
void cSound::RefreshSourceSamples(cSource* source)
{
    GUARD_BEGIN("cSound::RefreshSourceSamples");
    cSndManager* m = g_pSndManager;
    if (source->m_bChanged || m->m_bListenerMoved)
    {
        source->m_fDistance = m->GetDistance(source->m_vPosition);
        cListener* listener = m->FirstListener();
        // Without a first listener there is no line to test.
        if (m->m_pWorld && listener)
        {
            const int clear = m->m_pWorld->Point2Point(source->m_vPosition, listener->m_vPosition, 0);
            const int same = source->m_nZone == listener->m_nZone;
            source->m_bOcclusionChanged = 1;
            // In the listener's zone only obstruction can be non-zero, and only when the line is
            // blocked. In another zone a clear line gives exclusion -1000 and no occlusion; a
            // blocked one gives -500 and occlusion -1000.
            if (same)
            {
                source->m_nExclusion = 0;
                source->m_nObstruction = clear ? 0 : -1000;
                source->m_nOcclusion = 0;
            }
            else
            {
                source->m_nExclusion = clear ? -1000 : -500;
                source->m_nObstruction = -500;
                source->m_nOcclusion = clear ? 0 : -1000;
            }
        }
    }
    for (int i = 0; i < int(source->m_state.sampleCount); ++i)
        RefreshSourceSample(source, i);
    source->m_bChanged = 0;
    GUARD_END;
}

// Gain comes first, as it decides whether the channel is silent; only an audible one gets its
// properties and then a start. Paused and idle channels are left untouched.
void cSound::RefreshSourceSample(cSource* source, int index)
{
    GUARD_BEGIN("cSound::RefreshSourceSample");
    cSource::cSample* channel = Channel(source, index);
    if (!channel || source->m_state.paused)
        return;
    if (!channel->m_flags.playing && !channel->m_flags.startPending)
        return;
    cSoundSample* sample = m_pSamples[index];
    cSndManager* m = g_pSndManager;
    // A sound that does not loop ends by the clock, silent or not: started at 10.0 with length
    // 2.0, it is no longer playing at 12.1.
    if (!sample->m_bLoopable && m->m_fNow - channel->m_fStartTime > sample->m_fLength)
        channel->m_flags.playing = 0;
    float gain = 1.0f;
    RefreshGain(source, sample, channel, gain);
    RefreshPlaying(source, sample, channel, gain);
    if (channel->m_flags.silent)
    {
        // A silent channel needs no pending start; RefreshPlaying sets it again once the gain
        // rises above 0.
        channel->m_flags.startPending = 0;
        return;
    }
    RefreshProperties(source, sample, channel, gain);
    if (channel->m_flags.startPending)
    {
        // The properties are already set, so the first moment heard has the right level and place.
        // Play is skipped when the driver reports the sound as running.
        if (!(m->m_pDriver->SoundState(channel->m_nSound) & 1))
            m->m_pDriver->Play(channel->m_nSound, 0);
        channel->m_flags.playing = 1;
    }
    channel->m_flags.startPending = 0;
    GUARD_END;
}

void cSound::RefreshGain(cSource* source, cSoundSample* sample, cSource::cSample* channel, float& gain)
{
    GUARD_BEGIN("cSound::RefreshGain");
    cSndManager* m = g_pSndManager;
    float distanceFactor = 1.0f;
    if (sample->m_bUse3D && sample->m_bCulling)
    {
        const float maxDistance = sample->m_fMaxDistance;
        if (source->m_fDistance > maxDistance)
        {
            gain = 0.0f;   // beyond reach: the fades wait
            return;
        }
        // The last quarter of the range fades linearly to 0. With a maximum of 20 the factor is 1
        // up to 15, 0.5 at 17.5 and 0 at 20.
        if (source->m_fDistance > 0.75f * maxDistance)
            distanceFactor = (maxDistance - source->m_fDistance) / (0.25f * maxDistance);
    }
    for (cSoundFunction* f : sample->m_pGain)
        if (f)
            gain *= EvalSoundFunction(f, source, channel->m_pRandom, m);
    const float now = m->m_fNow;
    // The level moves by the time since the last step, then the reference moves to now: a 2 s fade
    // refreshed after 0.05 s goes from 1.0 to 0.975.
    if (channel->m_flags.fadingOut)
    {
        // A fade of no duration ends at once (no 0 / 0).
        channel->m_fFadeLevel = channel->m_fFadeDuration > 0.0f
                                    ? channel->m_fFadeLevel - (now - channel->m_fFadeRef) / channel->m_fFadeDuration
                                    : 0.0f;
        if (channel->m_fFadeLevel <= 0.0f)
        {
            channel->m_fFadeLevel = 0.0f;
            channel->m_flags.fadingOut = 0;
        }
        channel->m_fFadeRef = now;
    }
    if (channel->m_flags.fadingIn)
    {
        channel->m_fFadeLevel = channel->m_fFadeDuration > 0.0f
                                    ? channel->m_fFadeLevel + (now - channel->m_fFadeRef) / channel->m_fFadeDuration
                                    : 1.0f;
        if (channel->m_fFadeLevel >= 1.0f)
        {
            channel->m_fFadeLevel = 1.0f;
            channel->m_flags.fadingIn = 0;
        }
        channel->m_fFadeRef = now;
    }
    // The fade level applies with no fade running too, so a channel faded out stays at 0 until
    // something raises it.
    gain = gain * channel->m_fFadeLevel * distanceFactor;
    GUARD_END;
}

// Acts only on a change between audible and silent. A silenced channel keeps its playing flag
// while the driver sound is stopped, and one that was only due to start is marked playing, so both
// start when the gain returns.
void cSound::RefreshPlaying(cSource*, cSoundSample*, cSource::cSample* channel, float gain)
{
    GUARD_BEGIN("cSound::RefreshPlaying");
    if (!channel->m_flags.silent && gain <= 0.0f)
    {
        channel->m_flags.silent = 1;
        if (channel->m_flags.playing)
            g_pSndManager->m_pDriver->Stop(channel->m_nSound);
        else if (channel->m_flags.startPending)
            channel->m_flags.playing = 1;
    }
    else if (channel->m_flags.silent && gain > 0.0f)
    {
        channel->m_flags.silent = 0;
        channel->m_flags.startPending = 1;
    }
    GUARD_END;
}

void cSound::RefreshProperties(cSource* source, cSoundSample* sample, cSource::cSample* channel, float gain)
{
    GUARD_BEGIN("cSound::RefreshProperties");
    cSndManager* m = g_pSndManager;
    cSndDrv* driver = m->m_pDriver;
    float pitch = 1.0f;
    for (cSoundFunction* f : sample->m_pPitch)
        if (f)
            pitch *= EvalSoundFunction(f, source, channel->m_pRandom, m);
    // Out-of-range classes and reverb levels are clamped into their tables.
    const int gainClass = m_nGainClass < 0 ? 0 : (m_nGainClass >= SND_GAIN_CLASSES ? SND_GAIN_CLASSES - 1 : m_nGainClass);
    // The level is cut to a whole number and used as an index, so m_dbTable is read from 0 to 100:
    // 42.7 reads entry 42 and 130 reads entry 100.
    const float reverb = sample->m_fReverb < 0.0f ? 0.0f : (sample->m_fReverb > 100.0f ? 100.0f : sample->m_fReverb);
    const int s = channel->m_nSound;
    // The 0.01 turns the percentage into a factor: a gain of 50 in a class with factor 1 gives
    // 0.5, which is then converted to decibels.
    driver->Set(s, FLS_GAINDB, cSndDrvEAX::Gain2DB(gain * m->m_gainClasses[gainClass] * 0.01f));
    driver->Set(s, FLS_ENVIRONMENT, float(m->m_dbTable[int(reverb)]));
    driver->Set(s, FLS_PITCH, pitch);
    driver->SetIDV3(s, FLS_POSITION, source->m_vPosition);
    driver->SetIDV3(s, FLS_VELOCITY, source->m_vVelocity);
    if (source->m_bOcclusionChanged && sample->m_bUse3D)
    {
        source->m_bOcclusionChanged = 0;
        driver->Set(s, FLS_OCCLUSION, float(source->m_nOcclusion) * sample->m_fOcclusion);
        driver->Set(s, FLS_OBSTRUCTION, float(source->m_nObstruction));
        driver->Set(s, FLS_EXCLUSION, float(source->m_nExclusion));
    }
    GUARD_END;
}
