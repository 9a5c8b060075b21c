#pragma once
// cSndDrv: the one interface through which sound reaches the audio device.
// The sound manager owns exactly one driver and changes it only between
// Suspend and Resume. Sounds (playable instances of a wave) and reverb
// environments cross the interface as integer handles; waves are named by
// their file name. Every slot has a default (the interface's own answer
// when a driver does not override it): 0, 0.0 or nothing.
//
// cSndDrvNull: the driver installed whenever sound is off or the device
// driver cannot start: every call succeeds and nothing sounds. Its getters
// answer 1 without writing their output; NewSound gives handle 0.
#include "core/class.h"
#include "math/vector.h"
#include "platform/win_types.h"
#include "sound/sound_enums.h"

class cFile;

class cSndDrv : public cClass
{
public:
    ~cSndDrv() override {}

    // Nonzero when the device is ready; on 0 the manager deletes the driver.
    virtual int Init(HWND window);
    // Nonzero when reverb extensions are available.
    virtual int HasExtensions();
    // Switches the reverb extensions on, with or without environment morphing.
    virtual void UseExtensions(int use, int morphing);
    // A new sound of the wave (flags 0 or -1); -1 on failure.
    virtual int NewSound(const char* wave, int priority, int use3d, int hrtf);
    virtual int NewStreamingSound(const char* wave, int use3d, int hrtf);
    // Loads a wave ahead of use.
    virtual void PrecacheSample(const char* wave, cFile* file);
    // Finds or loads the wave (one more reference); its length in seconds,
    // 0 when it cannot be loaded. The second argument is the sample's 3D flag.
    virtual float GetSampleLength(const char* wave, int use3d);
    // Drops one reference to a wave.
    virtual void ReleaseSample(const char* wave);
    virtual void BeginPrecache();
    virtual void EndPrecache();
    // Starts, stops a sound (the handle stays valid after Stop).
    virtual int Play(int sound, int flags);
    virtual int Stop(int sound);
    // Bit 0 set while the sound plays.
    virtual int SoundState(int sound);
    // Per-refresh work, with the seconds since the last refresh.
    virtual int RefreshSound(float seconds);
    virtual void ReleaseSound(int sound);
    virtual void ReleaseAllSounds();
    // Properties (FLS_ENUMS): block, listener vector, global float, sound
    // vector, sound float; the getters write their output on success.
    virtual int Set3(FLS_ENUMS id, void* data, int size);
    virtual int SetDV3(FLS_ENUMS id, const tVect3& v);
    virtual int SetDF(FLS_ENUMS id, float v);
    virtual int SetIDV3(int sound, FLS_ENUMS id, const tVect3& v);
    virtual int Set(int sound, FLS_ENUMS id, float v);
    virtual int Get3(FLS_ENUMS id, void* data, int size);
    virtual int GetDV3(FLS_ENUMS id, tVect3& v);
    virtual int GetDF(FLS_ENUMS id, float& v);
    virtual int GetIDV3(int sound, FLS_ENUMS id, tVect3& v);
    virtual int Get(int sound, FLS_ENUMS id, float& v);
    // The preset of that name (one more reference), made from the 112-byte
    // block when new; -1 for none.
    virtual int LoadEnvironment(const char* name, void* block);
    // The preset of that name (one more reference); -1 when there is none.
    virtual int LoadEnvironment(const char* name);
    virtual void DeleteEnvironment(int environment);
    // Runs / writes a reverb-preset script.
    virtual int LoadEnvironmentScript(const char* name);
    virtual int SaveEnvironmentScript(const char* name);
};

class cSndDrvNull : public cSndDrv
{
public:
    int Init(HWND window) override;
    int NewSound(const char* wave, int priority, int use3d, int hrtf) override;
    int NewStreamingSound(const char* wave, int use3d, int hrtf) override;
    // Every wave counts as half a second long.
    float GetSampleLength(const char* wave, int use3d) override;
    int Play(int sound, int flags) override;
    int Stop(int sound) override;
    int RefreshSound(float seconds) override;
    int Set3(FLS_ENUMS id, void* data, int size) override;
    int SetDV3(FLS_ENUMS id, const tVect3& v) override;
    int SetDF(FLS_ENUMS id, float v) override;
    int SetIDV3(int sound, FLS_ENUMS id, const tVect3& v) override;
    int Set(int sound, FLS_ENUMS id, float v) override;
    int Get3(FLS_ENUMS id, void* data, int size) override;
    int GetDV3(FLS_ENUMS id, tVect3& v) override;
    int GetDF(FLS_ENUMS id, float& v) override;
    int GetIDV3(int sound, FLS_ENUMS id, tVect3& v) override;
    int Get(int sound, FLS_ENUMS id, float& v) override;
    int LoadEnvironmentScript(const char* name) override;
};

// The gain conversions shared by the manager and the prototypes.
class cSndDrvEAX
{
public:
    // Percent to decibels: <= 0 gives -100, >= 100 gives 0, else -20 log10(100 / g).
    static float Gain2DB(float gain);
    // Decibels to percent: > 0 gives 100, > -100 gives 100 / 10^(-0.05 d), else 0.
    static float DB2Gain(float db);
};

// The DirectSound driver (cSndDrvDS), not initialised yet; it becomes the
// module-wide driver pointer.
cSndDrv* CreateSoundDevice();

// Test hook: CreateSoundDevice returns what factory makes; null restores the
// plain behaviour.
typedef cSndDrv* (*tSoundDeviceFactory)();
void SetSoundDeviceFactory(tSoundDeviceFactory factory);
