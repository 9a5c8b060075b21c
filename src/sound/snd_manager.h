#pragma once
// cSndManager: the sound manager behind `sound`. It owns the driver, the
// object table (sources and listeners by handle), the source and channel
// pools, the prototype table, the environment zones of the current world,
// the master gain with its eight gain classes, and the sound clock.
//
//   InitSound(window);            // `sound` is up, on the device or the null driver
//   int h = sound->NewSource(prototype);
//   sound->Set(h, FLS_POSITION, where);
//   sound->Play(h);
//   each frame: sound->Refresh3d(0);
#include <cstdint>

#include "app/clock.h"
#include "core/list.h"
#include "core/queue.h"
#include "core/tab.h"
#include "sound/sound_driver.h"
#include "sound/sound_listener.h"
#include "sound/sound_manager.h"
#include "sound/sound_proto.h"

class cBspTree;
struct lua_State;

enum
{
    SND_MAX_OBJECTS = 512,
    SND_MAX_SOURCES = 512,
    SND_MAX_CHANNELS = 2048,
    SND_MAX_PROTOTYPES = 384,
    SND_MAX_ZONES = 256,
    SND_MAX_LISTENERS = 4,
    SND_GAIN_CLASSES = 8,
};

class cSndManager : public cSoundManager
{
public:
    cSndManager();
    // Reports and removes what is left (sources, listeners, prototypes).
    ~cSndManager() override;

    int Init(HWND window) override;
    int Refresh3d(int force) override;

    // ---- sound scripts (definitions in the "SoundManager" Lua state) ----
    // Unloads, then opens the state with the definition functions, their
    // constants and the error handler: 1, or 0 when no state can be opened.
    int InitScriptSystem() override;
    // Runs a script the caller opened (and keeps); while noNested is set
    // the script's own LoadScript calls do nothing. 1 when it ran or was
    // loaded already, 0 on a Lua error or without a state.
    int LoadScript(cFile* file, const char* name, int noNested) override;
    // Runs the script file of that name (any case, "\" or "/") once: 1
    // when it ran or was tried before, 0 when missing or failing. A name
    // is never tried twice, whatever the first result was.
    int LoadScript(const char* name) override;
    // Closes the state and forgets the script names; prototypes stay.
    void UnloadScripts() override;
    // The prototype of that name, shared (case ignored) or built by the
    // script function of exactly that name: its index, or -1 when the
    // function is missing or refused, a wave cannot be loaded, the table
    // is full or no state exists (logged each).
    int LoadSound(const char* name) override;
    // Logs the values of a Lua stack but its top (a closure's upvalue).
    static void LuaDumpStack(lua_State* L);
    // Runs a reverb-preset script on the driver and remembers its name
    // (once, ignoring case) so that Resume runs it again on a new driver.
    int LoadEnvironmentScript(const char* name) override;
    int SaveEnvironmentScript(const char* name) override;
    void ReleaseSound(int prototype) override;
    int NewSource(int prototype) override;
    int FindSource(int prototype) override;
    int CheckLoaded(int handle) override;
    void DeleteSource(int handle) override;
    int NewListener() override;
    void DeleteListener(int handle) override;
    int Play(int handle) override;
    int Stop(float fadeSeconds) override;
    int Stop(int handle, int immediate) override;
    int IsPlaying(int handle) override;
    int Pause(int pause) override;
    void FadeOut(float seconds) override;
    void FadeIn(float seconds) override;
    int Set(FLS_ENUMS id, void* data, int size) override;
    int Set(FLS_ENUMS id, float value) override;
    int Set(int handle, FLS_ENUMS id, const tVect3& value) override;
    int Set(int handle, FLS_ENUMS id, float value) override;
    int Get(FLS_ENUMS id, void* data, int size) override;
    int Get(FLS_ENUMS id, float& value) override;
    int Get(int handle, FLS_ENUMS id, tVect3& value) override;
    int Get(int handle, FLS_ENUMS id, float& value) override;
    void SetEnvParam1(float value) override;
    void SetEnvParam2(float value) override;
    int GetByID(int id) override;
    int SourceHasId(int handle, int id) override;
    int SourceSetId(int handle, int id) override;
    int SourceGetId(int handle) override;
    void SetBSP(cBspTree* world) override;
    void ResetListeners() override;
    void SetMemoryLimitBytes(int bytes) override;
    void BeginPrecache() override;
    void PrecacheSample(const char* name, cFile* file) override;
    void EndPrecache() override;
    void DebugDraw(cFont* font, const tVect2& at) override;
    void Suspend() override;
    void Resume() override;

    // Last refresh = now - 0.1; every prototype resets its timer.
    virtual void ResetClock(float now);
    // Chooses the device driver (use) or the null driver; force makes the
    // change even when "snd_useSound" already says so.
    virtual void UseSound(int use, int force);

    // "snd_apply": a new driver when "snd_useSound" or "snd_useEAX" changed.
    void ConsoleApply();
    // Registers the snd_ variables and commands (values already in the
    // console are taken over).
    void DeclareProperties();
    void RemoveProperties();
    // Seconds of the sound clock.
    float GetTime() { return m_clock.Time(); }
    // "snd_Report": prototypes and sources on channel 0.
    void Report();
    // Distance from the first listener; -1 without one (nothing is culled).
    float GetDistance(const tVect3& point);
    // Free pool records, null when the pool is exhausted.
    cSource::cSample* GetUnusedSample();
    cSource* GetUnusedSource();
    // Stores a built prototype in the lowest empty slot of the table and
    // gives it its index: the index, or -1 (prototype deleted) when full.
    int AddSound(cSound* prototype);

    // The prototypes' generator: seed = seed * 214013 + 2531011; 0..32767.
    int Draw()
    {
        m_nSeed = m_nSeed * 214013u + 2531011u;
        return int((m_nSeed >> 16) & 0x7FFF);
    }
    // Draw() / 32767: 0..1 inclusive.
    float UnitDraw() { return float(Draw()) * 3.0518509e-05f; }

    // The zone of the world leaf holding p, -1 outside the world or without one.
    int ZoneAt(const tVect3& p);
    // The listener in listener slot 0, null when none.
    cListener* FirstListener();
    // The live object with that handle, null for a bad or empty handle.
    cSoundEntity* Object(int handle)
    {
        return handle >= 0 && handle < m_source.GetSize() ? m_source[handle] : nullptr;
    }
    // The live source with that handle, null otherwise.
    cSource* SourceOf(int handle);
    // Destroys the source of that handle when it is stopped and set to
    // release when stopped (its slot empties): 1 when it went.
    int ReleaseIfStopped(int handle);

    uint32_t m_nSeed;               // the prototypes' random numbers
    HWND m_hWnd;
    cList<char*> m_envScripts;      // names of the environment scripts loaded
    cTab<cSource::cSample> m_channelPool;
    cTab<cSource> m_sourcePool;
    cTab<cEnvironmentZone*> m_zones;
    cTab<cSoundEntity*> m_source;   // live sources and listeners by handle
    cTab<cSound*> m_sound;          // loaded prototypes by handle
    int m_bSoundInUse;              // the device driver is current
    int m_bExtensionsInUse;
    int m_bSoundAvailable;          // "snd_issound"
    int m_bExtensionsAvailable;     // "snd_iseax"
    int m_listeners[SND_MAX_LISTENERS];
    int m_bListenerMoved;
    tVect3 m_vListenerPos;          // last position given to any listener
    int m_nListeners;
    int m_nGain;                    // master gain, percent ("snd_gain")
    int m_nAppliedGain;
    int m_nGainBeforeFade;          // -1: no fade-out pending
    int m_nGainClassSelector;
    int m_bPaused;
    int m_nMemoryLimit;
    cSndDrv* m_pDriver;
    // 1 from a driver change until Resume: the driver sounds, environments
    // and wave references the objects hold went with the old driver, so
    // Resume takes new ones without giving any back. On the same driver
    // Resume gives back each one it replaces.
    int m_bNewDriver;
    int m_dbTable[101];             // Gain2DB(i) x 100 truncated
    float m_fNow;
    float m_fLastRefresh;
    cClock m_clock;
    cBspTree* m_pWorld;
    float m_gainClasses[SND_GAIN_CLASSES];

    // Script loading.
    lua_State* m_pLua;              // null until InitScriptSystem, after UnloadScripts
    cList<char*> m_scripts;         // normalised names of the scripts tried
    int m_bNestedLoad;              // 0: a script's LoadScript calls are ignored
    int m_nCurrentSound;            // the prototype LoadSound builds; -1 outside it
    cStack<int> m_parseState;       // where the running definition stands

    // The definition functions: closures whose upvalue is the manager.
    static int s_BeginSound(lua_State* L);
    static int s_LoadOnce(lua_State* L);
    static int s_Type(lua_State* L);
    static int s_Dictionary(lua_State* L);
    static int s_BeginSample(lua_State* L);
    static int s_WaveName(lua_State* L);
    static int s_Loopable(lua_State* L);
    static int s_Use3D(lua_State* L);
    static int s_Streaming(lua_State* L);
    static int s_Gain(lua_State* L);
    static int s_Pitch(lua_State* L);
    static int s_ReverbGain(lua_State* L);
    static int s_Priority(lua_State* L);
    static int s_Occlusion(lua_State* L);
    static int s_Culling(lua_State* L);
    static int s_MinDistance(lua_State* L);
    static int s_MaxDistance(lua_State* L);
    static int s_AutoStop(lua_State* L);
    static int s_Hrtf(lua_State* L);
    static int s_PseudoStereo(lua_State* L);
    static int s_EndSample(lua_State* L);
    static int s_BeginPlayProcedure(lua_State* L);
    static int s_Play(lua_State* L);
    static int s_SetSingle(lua_State* L);
    static int s_Rewind(lua_State* L);
    static int s_WaitEnd(lua_State* L);
    static int s_Wait(lua_State* L);
    static int s_SetPlaying(lua_State* L);
    static int s_BeginLoop(lua_State* L);
    static int s_EndLoop(lua_State* L);
    static int s_RandomPos(lua_State* L);
    static int s_EndPlayProcedure(lua_State* L);
    static int s_BeginStopProcedure(lua_State* L);
    static int s_SetStopped(lua_State* L);
    static int s_Stop(lua_State* L);
    static int s_StopLooping(lua_State* L);
    static int s_FadeOut(lua_State* L);
    static int s_FadeIn(lua_State* L);
    static int s_EndStopProcedure(lua_State* L);
    static int s_GainClass(lua_State* L);
    static int s_EndSound(lua_State* L);
    static int s_LoadEnvironmentScript(lua_State* L);
    static int s_LoadScript(lua_State* L);
    // "_ERRORMESSAGE": logs the failing function, its line and the text.
    static int s_Lua_Error_Processing(lua_State* L);

private:
    // Runs a script text under a name already listed: 1 when Lua ran it.
    int RunScript(char* text, int64_t size);
    // Deletes the prototype being built and empties its entry.
    void DropCurrentSound();
};

// The manager as cSndManager, for the objects, zones and prototypes; null
// while none exists.
extern cSndManager* g_pSndManager;

// Creates the manager (`sound`), initialises it and registers DoneSound for shutdown.
void InitSound(HWND window);
// Deletes the manager and clears `sound`.
void DoneSound();
