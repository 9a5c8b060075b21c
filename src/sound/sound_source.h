#pragma once
// The live objects of the sound manager's object table: cSoundEntity, the
// positioned base, and cSource, one playing instance of a sound prototype
// with one channel record (cSource::cSample) per sample. Sources and channel
// records live in the manager's pools and are built and destroyed in place.
// Listeners (sound/sound_listener.h) share the table.
#include <cstdint>

#include "math/vector.h"
#include "sound/sound_enums.h"

class cFont;
class cSound;
struct tSoundFunctionParam;

enum
{
    SOUND_ENTITY_BASE = 0,
    SOUND_ENTITY_SOURCE = 1,
    SOUND_ENTITY_LISTENER = 2,
};

class cSoundEntity
{
public:
    cSoundEntity();
    virtual ~cSoundEntity() {}
    cSoundEntity(const cSoundEntity&) = delete;
    cSoundEntity& operator=(const cSoundEntity&) = delete;

    // The manager's 3D refresh, dt seconds after the last.
    virtual void Refresh(float dt);
    // Object-level properties: ids the object does not handle are ignored,
    // the getters then leave the output as it was.
    virtual void Set(FLS_ENUMS id, const tVect3& value);
    virtual void Set(FLS_ENUMS id, float value);
    virtual void Get(FLS_ENUMS id, tVect3& value);
    virtual void Get(FLS_ENUMS id, float& value);
    // SOUND_ENTITY_BASE, _SOURCE or _LISTENER.
    virtual int GetType();
    virtual void DebugDraw(cFont* font);

    // Stores the position; sets changed when any component differs.
    void SetPosition(const tVect3& position);
    void SetVelocity(const tVect3& velocity) { m_vVelocity = velocity; }

    tVect3 m_vPosition;   // far away until set
    tVect3 m_vVelocity;
    int m_bChanged;       // the position changed since the last check
    int m_nLeaf;          // world leaf of the last zone check
    int m_nZone;          // environment zone the object stands in, -1 none
    int m_nRef;           // holders of the object's handle
};

// Source state word, from the lowest bit up.
struct tSourceState
{
    uint32_t sampleCount : 8;
    uint32_t taskIndex : 8;
    uint32_t loopDepth : 4;   // 15: no loop open
    uint32_t procedure : 2;   // 0 play, 1 stop, 3 none
    uint32_t playing : 1;     // the source counts as sounding (id 25)
    uint32_t running : 1;     // a procedure is being executed
    uint32_t waiting : 1;
    uint32_t stopped : 1;     // IsPlaying is its negation
    uint32_t paused : 1;
    uint32_t autoRelease : 1; // destroyed by the manager once stopped (id 5)
    uint32_t inUse : 1;       // the pool slot is taken
};

enum
{
    SOURCE_PROC_PLAY = 0,
    SOURCE_PROC_STOP = 1,
    SOURCE_PROC_NONE = 3,
    SOURCE_NO_LOOP = 15,
    SOURCE_MAX_CHANNELS = 8,
    SOURCE_LOOP_DEPTHS = 4,
};

class cSource : public cSoundEntity
{
public:
    // Channel flags, from the lowest bit up.
    struct tChannelFlags
    {
        uint32_t priority : 16;
        uint32_t playing : 1;
        uint32_t startPending : 1;
        uint32_t fadingOut : 1;
        uint32_t fadingIn : 1;
        uint32_t fadeSet : 1;            // the fade level was initialised by a fade-in
        uint32_t silent : 1;             // driver sound stopped while the gain is 0
        uint32_t savedPlaying : 1;       // playing and startPending, kept while paused
        uint32_t savedStartPending : 1;
        uint32_t allocated : 1;          // taken from the pool
    };

    // One channel: the driver sound that plays one sample of the prototype.
    class cSample
    {
    public:
        cSample();

        int m_nSound;           // driver sound handle, -1 none
        float m_fFadeLevel;
        float m_fStartTime;     // sound time at which the sample started
        float m_fFadeDuration;
        float m_fFadeRef;       // refresh time of the last fade step
        float m_fSavedPosition; // play position kept while paused
        tChannelFlags m_flags;
        tSoundFunctionParam* m_pRandom;   // random walk state, null none
    };

    // A free pool slot.
    cSource();
    // A source of prototype with n channels from the manager's pool; a
    // missing channel is left null (the prototype then destroys the source).
    cSource(cSound* prototype, int n);
    // Returns channels, driver sounds and the prototype's reference.
    ~cSource() override;

    // Starts the play procedure (a source whose play procedure is current restarts).
    void Play();
    // Starts the stop procedure, or stops every channel at once.
    void Stop(int immediate);
    // Holds or resumes; recreate makes new driver sounds on resume. Held,
    // each channel keeps its play position (-1 when the driver cannot tell);
    // a one-shot that has run its length is not taken up again.
    void Pause(int pause, int recreate);
    // New driver sounds for every channel on the manager's current driver
    // (on Resume), the source staying as it is; a channel whose position
    // the old driver could not tell takes it from the sound clock. A channel
    // holds one driver sound: on the driver that made it (the manager's
    // m_bNewDriver clear) the sound replaced is released. A streamed
    // sample takes its length from its new sound.
    void NewDriverSounds();

    void Refresh(float dt) override;
    void Set(FLS_ENUMS id, const tVect3& value) override;
    void Set(FLS_ENUMS id, float value) override;
    void Get(FLS_ENUMS id, tVect3& value) override;
    void Get(FLS_ENUMS id, float& value) override;
    int GetType() override { return SOURCE_ENTITY_KIND; }
    void DebugDraw(cFont* font) override;

    int GetSampleCount() const { return int(m_state.sampleCount); }

    static const int SOURCE_ENTITY_KIND = SOUND_ENTITY_SOURCE;

    cSample* m_pChannels[SOURCE_MAX_CHANNELS];
    cSound* m_pSound;
    float m_fDistance;    // to the first listener, -1 never measured
    int m_nOcclusion;     // hundredths of decibels
    int m_nExclusion;
    int m_nObstruction;
    int m_bOcclusionChanged;
    float m_fWaitElapsed;
    float m_fWaitLength;
    float m_fRemaining;   // until the longest one-shot sample started ends
    float m_fTimeSincePlay;
    float m_fPauseTime;
    float m_fParam1;
    float m_fParam2;
    uint8_t m_loopStart[SOURCE_LOOP_DEPTHS];
    int8_t m_loopCount[SOURCE_LOOP_DEPTHS];
    int m_nUserId;
    tSourceState m_state;
};

// Destroys a source in its pool slot and leaves the slot free.
void ReturnSourceToPool(cSource* source);
