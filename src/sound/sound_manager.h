#pragma once
// cSoundManager: the sound service the host and the other subsystems see,
// reached through the global `sound` (null while no manager exists). Sounds
// (prototypes), sources and listeners are integer handles; properties are
// addressed by FLS_ENUMS. Every operation has a default (the answer of an
// implementation that does not override it): 0, -1 for handles, nothing.
// The implementation is cSndManager (sound/snd_manager.h); the host makes it
// with InitSound(window).
#include "core/class.h"
#include "math/vector.h"
#include "platform/win_types.h"
#include "sound/sound_enums.h"

class cFile;
class cFont;
class cBspTree;

class cSoundManager : public cClass
{
public:
    cSoundManager() {}
    ~cSoundManager() override {}

    // Keeps the window, registers the snd_ console variables, chooses the driver.
    virtual int Init(HWND window);
    // Once a frame: runs every source's procedure and channels (at most
    // every 0.05 s of sound time unless force), then the driver's refresh.
    virtual int Refresh3d(int force);
    // Sound scripts and prototypes (built by the script loader).
    virtual int InitScriptSystem();
    virtual int LoadScript(cFile* file, const char* name, int flags);
    virtual int LoadScript(const char* name);
    virtual void UnloadScripts();
    virtual int LoadEnvironmentScript(const char* name);
    virtual int SaveEnvironmentScript(const char* name);
    // The prototype of that name (one more reference), -1 when it cannot be built.
    virtual int LoadSound(const char* name);
    // Drops one reference to a prototype.
    virtual void ReleaseSound(int prototype);
    // A new source of the prototype (the shared one for a "LoadOnce"
    // prototype), -1 on failure.
    virtual int NewSource(int prototype);
    // The lowest handle of a source of the prototype, -1 when none.
    virtual int FindSource(int prototype);
    // 1 when the handle names a live source.
    virtual int CheckLoaded(int handle);
    // Drops one reference to a source; the last destroys it.
    virtual void DeleteSource(int handle);
    // A new listener (at most four), -1 when none can be made.
    virtual int NewListener();
    virtual void DeleteListener(int handle);
    // Starts the source's play procedure: 1, or 0 for a bad handle.
    virtual int Play(int handle);
    // Fades the master gain out over seconds, stops every source, restores the gain.
    virtual int Stop(float fadeSeconds);
    // Starts the source's stop procedure, or stops at once when immediate.
    virtual int Stop(int handle, int immediate);
    // 1 while the source is not stopped.
    virtual int IsPlaying(int handle);
    // Holds (1) or releases (0) every source.
    virtual int Pause(int pause);
    // Blocking fades of the master gain; FadeOut leaves it at 0 until FadeIn.
    virtual void FadeOut(float seconds);
    virtual void FadeIn(float seconds);
    // Global properties: blocks, floats.
    virtual int Set(FLS_ENUMS id, void* data, int size);
    virtual int Set(FLS_ENUMS id, float value);
    // Properties of the source or listener with that handle.
    virtual int Set(int handle, FLS_ENUMS id, const tVect3& value);
    virtual int Set(int handle, FLS_ENUMS id, float value);
    virtual int Get(FLS_ENUMS id, void* data, int size);
    virtual int Get(FLS_ENUMS id, float& value);
    virtual int Get(int handle, FLS_ENUMS id, tVect3& value);
    virtual int Get(int handle, FLS_ENUMS id, float& value);
    // Environment parameters 1 and 2 of every zone's sources.
    virtual void SetEnvParam1(float value);
    virtual void SetEnvParam2(float value);
    // User identifiers of sources: the lowest source with that id, -1 none.
    virtual int GetByID(int id);
    virtual int SourceHasId(int handle, int id);
    virtual int SourceSetId(int handle, int id);
    virtual int SourceGetId(int handle);
    // The current world (null: none); builds its environment zones.
    virtual void SetBSP(cBspTree* world);
    // Takes every listener out of its zone and far away.
    virtual void ResetListeners();
    virtual void SetMemoryLimitBytes(int bytes);
    virtual void BeginPrecache();
    virtual void PrecacheSample(const char* name, cFile* file);
    virtual void EndPrecache();
    // The memory and channel lines and every object's marker.
    virtual void DebugDraw(cFont* font, const tVect2& at);
    // Silences every sound (a half-second fade, the master gain kept): the
    // sources that were sounding are held with their play positions, the
    // rest are stopped and those set to release when stopped released.
    // Nothing plays until Resume.
    virtual void Suspend();
    // Undoes Suspend, also across a driver change: the held sources go on
    // from where they were, on the current driver.
    virtual void Resume();
};

// The sound manager in use; null until the host initialises sound.
extern cSoundManager* sound;
