#pragma once
// cSound: a sound prototype. Up to eight samples (each a wave with its
// playback properties and its gain and pitch functions), a play and a stop
// procedure (task programs of at most 16 tasks), a gain class and the
// shared-source flag. Sources (cSource) are made from it with NewSource;
// every manager refresh runs a source's procedure and then its channels
// (Refresh): distance, occlusion, the gain and pitch functions, fades and
// gain classes become driver sound properties, and channels are started,
// silenced and revived.
//
// Building (the script loader, or code): construct, AddSample, then
// BeginProcedure / AddTask ... / EndProcedure for either procedure (the
// defaults play and stop channel 0), and hand the prototype to the manager.
#include <cstdint>

#include "sound/sound_source.h"

class cSoundFunction;
class cSndManager;

// Task kinds of the procedures.
enum
{
    TASK_REWIND = 0,       // channel: play position 0
    TASK_PLAY = 1,         // channel, or a range of channels drawn from
    TASK_SETSINGLE = 2,    // seconds (or a range): no new source before then
    TASK_STOP = 3,         // channel
    TASK_STOPLOOPING = 4,  // loop off on the channel of the first operand
    TASK_SETSTOPPED = 5,
    TASK_WAITEND = 6,      // seconds (or a range) after the remaining time
    TASK_WAIT = 7,         // seconds (or a range)
    TASK_SETPLAYING = 8,
    TASK_BEGINLOOP = 9,    // repeat count (or a range)
    TASK_ENDLOOP = 10,
    TASK_FADEIN = 11,      // channel, seconds
    TASK_FADEOUT = 12,     // channel, seconds
    TASK_RANDOMPOS = 13,   // two distances around the listener
    TASK_KINDS = 14,
};

struct tSoundTask
{
    int kind = TASK_PLAY;
    float a = 0.0f;
    float b = 0.0f;
    int hasB = 0;
};

enum
{
    SOUND_MAX_SAMPLES = 8,
    SOUND_MAX_TASKS = 16,
    SOUND_MAX_LOOPS = 4,
};

class cSound
{
public:
    class cSoundSample
    {
    public:
        cSoundSample();
        // Frees the wave name and the four functions.
        ~cSoundSample();
        cSoundSample(const cSoundSample&) = delete;
        cSoundSample& operator=(const cSoundSample&) = delete;

        // Copies the wave name.
        void SetWaveName(const char* name);
        // Replaces both gain (or pitch) functions; the sample owns them.
        void SetGain(cSoundFunction* first, cSoundFunction* second);
        void SetPitch(cSoundFunction* first, cSoundFunction* second);
        // The first of gain 1, gain 2, pitch 1, pitch 2 that is a random walk, or null.
        cSoundFunction* FirstRandom() const;
        // Whether the sample holds its wave in the driver: a plain sample
        // with a length, which the driver's look-up (GetSampleLength) gave
        // with one hold. A streamed sample's length comes from its driver
        // sound; its file is never loaded whole and it holds no wave.
        int HoldsWave() const { return !m_bStreaming && m_szWave && m_fLength != 0.0f; }

        char* m_szWave;
        uint8_t m_nPriority;
        uint32_t m_bUse3D : 1;
        uint32_t m_bHrtf : 1;
        uint32_t m_bLoopable : 1;
        uint32_t m_bCulling : 1;
        uint32_t m_bStreaming : 1;
        cSoundFunction* m_pGain[2];
        cSoundFunction* m_pPitch[2];
        float m_fReverb;        // percent 0..100
        float m_fMinDistance;
        float m_fMaxDistance;   // also the culling distance
        float m_fOcclusion;     // occlusion factor
        float m_fAutoStop;      // kept; nothing reads it
        float m_fPseudoStereo;
        float m_fLength;        // seconds
    };

    // Copies the name; no new source before time - 1.0; the default
    // procedures Play(0) and Stop(0).
    cSound(const char* name, float time);
    // Releases the waves its samples hold in the driver and frees everything it owns.
    ~cSound();
    cSound(const cSound&) = delete;
    cSound& operator=(const cSound&) = delete;

    void AddRef() { ++m_nRef; }
    int Release() { return --m_nRef; }
    // No new source before time - 0.1.
    void ResetTimer(float time) { m_fNextSourceTime = time - 0.1f; }

    // ---- building ----
    // Appends a new sample and counts it: the sample, or null when eight exist.
    cSoundSample* AddSample(const char* wave);
    // Starts writing procedure (0 play, 1 stop) anew: 1, or 0 for another number.
    int BeginProcedure(int procedure);
    // Appends a task to the procedure being written: 1, or 0 (nothing
    // added) when it is full, when the kind is unknown, when a channel
    // range runs backwards, when a fifth loop would open or when an
    // EndLoop closes no loop. Room for the EndLoop of every open loop is
    // kept, so a procedure that fits when closed always closes.
    int AddTask(int kind, float a, float b = 0.0f, int hasB = 0);
    // Ends writing: 1, or 0 when a loop was left open (it is closed by an
    // EndLoop added here; the room for it was kept).
    int EndProcedure();
    // The build fields of the script loader: current sample, task and procedure.
    int GetSampleCount() const { return int(m_nBuild & 0xFF); }
    void SetSampleCount(int n) { m_nBuild = (m_nBuild & ~0xFFu) | (uint32_t(n) & 0xFF); }

    // ---- running ----
    // A new source, or null before the earliest next source time or when
    // the pools or the driver refuse.
    cSource* NewSource();
    // Lengths of every plain sample from the driver again (on Resume): each
    // wave is held once more, and on the driver that held it already (the
    // manager's m_bNewDriver clear) the earlier hold is given back. Streamed
    // samples are left as they are (their sounds give their lengths).
    void Restore();
    // The source's procedure, then its channels.
    void Refresh(cSource* source, float dt);
    // Advances the task index: 1 while the procedure has another task.
    int NextTask(cSource* source);
    void RefreshSourceSamples(cSource* source);
    void RefreshSourceSample(cSource* source, int index);
    void RefreshGain(cSource* source, cSoundSample* sample, cSource::cSample* channel, float& gain);
    void RefreshPlaying(cSource* source, cSoundSample* sample, cSource::cSample* channel, float gain);
    void RefreshProperties(cSource* source, cSoundSample* sample, cSource::cSample* channel, float gain);

    cSoundSample* m_pSamples[SOUND_MAX_SAMPLES];
    tSoundTask m_tasks[2][SOUND_MAX_TASKS];
    int m_nTasks[2];
    int m_nGainClass;       // 0..7
    uint32_t m_nBuild;      // samples (bits 0-7), current sample, task, procedure
    int m_bLoadOnce;        // sources are shared
    int m_nLastRandom;      // channel of the last ranged Play task
    float m_fNextSourceTime;
    char* m_szName;
    int m_nRef;
    int m_nIndex;           // index in the manager's table, -1 until stored

private:
    // Executes the current task; 1 when the refresh goes on with the next
    // task, 0 when it has ended (after refreshing the channels or not).
    int RunTask(cSource* source, const tSoundTask& task);
    // Starts one channel (Play task).
    void StartChannel(cSource* source, int index);
    // The channel and sample of an index, null when the prototype has none.
    cSource::cSample* Channel(cSource* source, int index) const;

    int m_nBuildLoops;      // loops open in the procedure being written
};
