// The task programs of sound prototypes: a source's play or stop procedure
// advanced at every refresh until a task waits or the procedure ends.
#include <cmath>

#include "core/guard.h"
#include "sound/snd_manager.h"
#include "sound/sound_proto.h"
#include "sound/sound_numbers.h"

namespace {
// A draw between a and b: a + |b - a| u.
float DrawBetween(cSndManager* m, float a, float b)
{
    return a + std::fabs(b - a) * m->UnitDraw();
}
}   // namespace

// Runs as many tasks as it can in one call: the loop goes on while RunTask returns 1 and leaves on
// a wait, a loop jump or the end of the procedure. A source with no running procedure still has
// its samples refreshed, since sounds outlast the program that started them.
void cSound::Refresh(cSource* source, float dt)
{
    GUARD_BEGIN("cSound::Refresh");
    if (source->m_state.paused)
        return;
    source->m_fTimeSincePlay += dt;
    source->m_fRemaining -= dt;
    if (source->m_fRemaining < 0.0f)
        source->m_fRemaining = 0.0f;
    if (!source->m_state.running)
    {
        RefreshSourceSamples(source);
        return;
    }
    const int procedure = int(source->m_state.procedure) & 1;
    // A procedure without tasks ends at once.
    if (m_nTasks[procedure] <= 0)
    {
        // NextTask adds one and wraps at 8 bits, so 0xFF becomes 0. That is not below a task count
        // of zero, and the normal end of procedure follows.
        source->m_state.taskIndex = 0xFF;
        NextTask(source);
        RefreshSourceSamples(source);
        return;
    }
    for (;;)
    {
        if (source->m_state.waiting)
        {
            // A wait task makes RunTask return 0, so dt is added to at most one wait per refresh.
            // Time left over from a finished wait is not carried into the next.
            source->m_fWaitElapsed += dt;
            if (source->m_fWaitElapsed < source->m_fWaitLength)
            {
                RefreshSourceSamples(source);
                return;
            }
            if (!NextTask(source))
                return;
        }
        const int p = int(source->m_state.procedure) & 1;
        const int index = int(source->m_state.taskIndex);
        if (index >= m_nTasks[p])
        {
            if (!NextTask(source))
                return;
            continue;
        }
        if (!RunTask(source, m_tasks[p][index]))
            return;
    }
    GUARD_END;
}

// Returns 1 while the procedure has another task. Otherwise it closes the procedure, settles the
// playing and stopped bits and returns 0.
int cSound::NextTask(cSource* source)
{
    GUARD_BEGIN("cSound::NextTask");
    source->m_state.taskIndex = (source->m_state.taskIndex + 1) & 0xFF;
    source->m_state.waiting = 0;
    const int procedure = int(source->m_state.procedure);
    if (procedure != SOURCE_PROC_NONE && int(source->m_state.taskIndex) < m_nTasks[procedure & 1])
        return 1;
    source->m_state.running = 0;
    if (procedure == SOURCE_PROC_STOP)
    {
        source->m_state.playing = 0;
        source->m_state.stopped = 1;
    }
    else
    {
        // The end of a play procedure does not stop the source. Loops go on without a program, so
        // a prototype with any loopable sample stays marked as playing; with one-shots only, the
        // bit is cleared.
        int loopable = 0;
        for (cSoundSample* sample : m_pSamples)
            if (sample && sample->m_bLoopable)
                loopable = 1;
        source->m_state.playing = uint32_t(loopable);
    }
    source->m_state.procedure = SOURCE_PROC_NONE;
    return 0;
    GUARD_END;
}

// Prepares the channel but does not start the driver sound: it leaves startPending set and playing
// clear for the sample refresh to act on.
void cSound::StartChannel(cSource* source, int index)
{
    GUARD_BEGIN("cSound::StartChannel");
    cSource::cSample* channel = Channel(source, index);
    if (!channel)
        return;   // the prototype has no such channel
    cSoundSample* sample = m_pSamples[index];
    cSndManager* m = g_pSndManager;
    m->m_pDriver->Set(channel->m_nSound, FLS_PLAYPOSITION, 0.0f);
    // Looping is set at every start because a TASK_STOPLOOPING may have switched it off on this
    // driver sound.
    m->m_pDriver->Set(channel->m_nSound, FLS_LOOP, sample->m_bLoopable ? -1.0f : 0.0f);
    channel->m_flags.fadingOut = 0;
    channel->m_flags.fadingIn = 0;
    channel->m_flags.startPending = 1;
    channel->m_flags.playing = 0;
    channel->m_flags.silent = 0;
    channel->m_fStartTime = m->m_fNow;
    // The source keeps the longest time left: with 1.5 seconds remaining, a 4 second one-shot
    // raises it to 4 and a 1 second one changes nothing. Loops have no end to wait for and are
    // left out.
    if (!sample->m_bLoopable && sample->m_fLength > source->m_fRemaining)
        source->m_fRemaining = sample->m_fLength;
    GUARD_END;
}

// Returns 1 when the next task may run in the same refresh, and 0 when the source has to wait for
// a later one or its procedure has ended.
int cSound::RunTask(cSource* source, const tSoundTask& task)
{
    GUARD_BEGIN("cSound::RunTask");
    cSndManager* m = g_pSndManager;
    cSndDrv* driver = m->m_pDriver;
    tSourceState& st = source->m_state;
    switch (task.kind)
    {
    case TASK_REWIND:
        if (cSource::cSample* c = Channel(source, SoundInt(task.a)))
            driver->Set(c->m_nSound, FLS_PLAYPOSITION, 0.0f);
        break;
    case TASK_PLAY:
    {
        int index = SoundInt(task.a);
        if (task.hasB)
        {
            // Both ends count: a = 1 and b = 3 give n = 3 and an index from 1 to 3.
            const int n = SoundInt(task.b - task.a + 1.0f);
            if (n > 1)
            {
                // Draws again until the index differs from the last one, which ends only because n
                // is at least 2. The last index belongs to the prototype, so its sources avoid
                // each other's choice too.
                do
                    index = SoundInt(task.a) + m->Draw() % n;
                while (index == m_nLastRandom);
                m_nLastRandom = index;
            }
            else if (n < 1)
                break;   // an empty range starts nothing
        }
        StartChannel(source, index);
        break;
    }
    case TASK_SETSINGLE:
        // The delay counts from the end of the longest one-shot: at time 100 with 3 seconds
        // remaining and a delay of 5, the next source is due at 108.
        m_fNextSourceTime =
            m->GetTime() + source->m_fRemaining + (task.hasB ? DrawBetween(m, task.a, task.b) : task.a);
        break;
    case TASK_STOP:
        if (cSource::cSample* c = Channel(source, SoundInt(task.a)))
        {
            driver->Stop(c->m_nSound);
            c->m_flags.playing = 0;
            c->m_flags.startPending = 0;
        }
        break;
    case TASK_STOPLOOPING:
        // Only the driver's loop setting changes; the channel flags and m_fRemaining stay as they
        // are.
        if (cSource::cSample* c = Channel(source, SoundInt(task.a)))
            driver->Set(c->m_nSound, FLS_LOOP, 0.0f);
        break;
    case TASK_SETSTOPPED:
        st.playing = 0;
        st.stopped = 1;
        break;
    case TASK_WAITEND:
    case TASK_WAIT:
        source->m_fWaitElapsed = 0.0f;
        st.waiting = 1;
        // The task index stays on this task until Refresh finds the time used up. With 3.5 seconds
        // remaining and a value of 2, TASK_WAIT lasts 2 seconds and TASK_WAITEND 5.5.
        source->m_fWaitLength = task.hasB ? DrawBetween(m, task.a, task.b) : task.a;
        if (task.kind == TASK_WAITEND)
            source->m_fWaitLength += source->m_fRemaining;
        RefreshSourceSamples(source);
        return 0;
    case TASK_SETPLAYING: st.playing = 1; break;
    case TASK_BEGINLOOP:
    {
        // The mask turns the idle depth 15 into 0 for the outermost loop; TASK_ENDLOOP goes from 0
        // back to 15 in the same way.
        const int depth = (int(st.loopDepth) + 1) & 0xF;
        if (depth >= SOURCE_LOOP_DEPTHS)
            break;   // deeper loops are refused when built
        int count = SoundInt(task.a);
        if (task.hasB)
        {
            const long long span = (long long)SoundInt(task.b) - count + 1;
            if (span > 0)
                count += int(m->Draw() % span);
        }
        st.loopDepth = uint32_t(depth);
        source->m_loopStart[depth] = uint8_t((st.taskIndex + 1) & 0xFF);
        source->m_loopCount[depth] = int8_t(uint8_t(count & 0xFF));
        break;
    }
    case TASK_ENDLOOP:
    {
        const int depth = int(st.loopDepth);
        if (depth >= SOURCE_LOOP_DEPTHS)
            break;   // no loop open
        int8_t& c = source->m_loopCount[depth];
        int jump = 0;
        if (c == -1)
            jump = 1;
        else
        {
            // The count is tested after the body, so a count of 3 goes 2, 1, 0 and gives three
            // passes, and a count of 0 or 1 still gives one. A count of -1 never reaches this line
            // and loops until the procedure is replaced.
            c = int8_t(c - 1);
            if (c > 0)
                jump = 1;
            else
                st.loopDepth = uint32_t((depth - 1) & 0xF);
        }
        if (jump)
        {
            // Returning 0 ends this refresh, so a loop without a wait makes one pass per refresh.
            // An endless one would otherwise never leave Refresh.
            st.taskIndex = source->m_loopStart[depth];
            st.waiting = 0;
            return 0;
        }
        break;
    }
    case TASK_FADEIN:
    case TASK_FADEOUT:
        if (cSource::cSample* c = Channel(source, SoundInt(task.a)))
        {
            if (task.kind == TASK_FADEIN)
            {
                c->m_flags.fadingIn = 1;
                c->m_flags.fadingOut = 0;
                // The level is zeroed only at the channel's first fade-in; a later one goes on
                // from the level it finds.
                if (!c->m_flags.fadeSet)
                {
                    c->m_fFadeLevel = 0.0f;
                    c->m_flags.fadeSet = 1;
                }
            }
            else
            {
                c->m_flags.fadingOut = 1;
                c->m_flags.fadingIn = 0;
                // The fade's length replaces the time remaining, so a following TASK_WAITEND lasts
                // as long as the fade and not as long as the sample.
                source->m_fRemaining = task.b;
            }
            c->m_fFadeRef = m->m_fNow;
            c->m_fFadeDuration = task.b;
        }
        break;
    case TASK_RANDOMPOS:
    {
        tVect3 offset;
        for (int axis = 0; axis < 3; ++axis)
        {
            // Distance and sign are drawn separately for each axis: a = 5 and b = 10 put the
            // source 5 to 10 units to either side of the listener on every axis. Going through Set
            // keeps the source's zone in step.
            const float d = DrawBetween(m, task.a, task.b);
            offset[axis] = (m->Draw() & 1) ? d : -d;
        }
        source->Set(FLS_POSITION, m->m_vListenerPos + offset);
        break;
    }
    default: break;
    }
    if (NextTask(source))
        return 1;
    RefreshSourceSamples(source);
    return 0;
    GUARD_END;
}
