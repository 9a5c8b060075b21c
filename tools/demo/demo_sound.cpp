#include "demo_sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cmd_line.h"
#include "app/console.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "platform/dsound/sim_config.h"
#include "platform/mixer.h"
#include "render/render.h"
#include "sound/snd_manager.h"
#include "sound/snd_mixer.h"
#include "physics/phys_vehicle.h"
#include "world/bsp_tree.h"
#include "demo_vehicle.h"

namespace {
int g_nListener = -1;
int g_nZone = -2;        // none logged yet
int g_nFrame = 0;
int g_bSoundDebug = 0;   // "demo_soundDebug"
int g_bSoundWalk = 0;    // "demo_soundWalk"
int g_nEngine = -1;      // the engine's source
int g_nImpact = -1;      // prototypes played now and then
int g_nDoor = -1;
int g_nDoorSource = -1;
int g_nLastImpact = -1;  // the newest impact's source (released once stopped)
int g_nMusic = -1;       // the streamed music's source
float g_fVolume = -1.0f;   // "demo_volume": the master mixer line, percent (-1 without a card)
float g_fVolumeSet = -1.0f;
int g_nMusicSound = -1;
int g_bEngineOn = 0;        // the engine's source plays (the vehicle exists)
float g_fEngineLow = -1.0f;   // the rpm range the engine's sound was given
float g_fEngineHigh = -1.0f;

// A level without sound entries (presets aside) gets one ambience per
// zone, at the centre of the zone's first leaf ("Ambience0" .. "Ambience2"
// in turn), after the entries it has.
void GiveZonesAmbiences(cBspTree* world)
{
    if (!world || world->m_nZones <= 0)
        return;
    for (int e = 0; e < world->m_nEnvSounds; ++e)
        if (world->m_pEnvSounds[e].word4 != 1)
            return;
    const int kept = world->m_nEnvSounds > 0 && world->m_pEnvSounds ? world->m_nEnvSounds : 0;
    const int count = kept + world->m_nZones;
    tBspEnvSound* entries =
        static_cast<tBspEnvSound*>(cDebugSystem::SafeMalloc(sizeof(tBspEnvSound) * size_t(count)));
    if (kept)
        memcpy(entries, world->m_pEnvSounds, sizeof(tBspEnvSound) * size_t(kept));
    if (world->m_pEnvSounds)
        cDebugSystem::SafeFree(world->m_pEnvSounds);
    for (int z = 0; z < world->m_nZones; ++z)
    {
        const tAABB& b = world->m_pLeafs[world->m_pZones[z].firstLeaf].bound;
        const tVect3 at((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f);
        int32_t words[3];
        memcpy(&words[0], &at.x, sizeof(float));
        memcpy(&words[1], &at.y, sizeof(float));
        memcpy(&words[2], &at.z, sizeof(float));
        char name[16];
        snprintf(name, sizeof(name), "Ambience%d", z % 3);
        entries[kept + z] = tBspEnvSound{-1, 0, sstrdup(name), words[0], words[1], words[2]};
    }
    world->m_pEnvSounds = entries;
    world->m_nEnvSounds = count;
}

// Every zone gets a reverb preset of the demo's environment script in
// place of the level's preset entries: "SmallRoom", "Hall" and "Cave" in turn.
void GiveZonesPresets(cBspTree* world)
{
    if (!world || world->m_nZones <= 0)
        return;
    const int had = world->m_nEnvSounds > 0 && world->m_pEnvSounds ? world->m_nEnvSounds : 0;
    tBspEnvSound* entries =
        static_cast<tBspEnvSound*>(cDebugSystem::SafeMalloc(sizeof(tBspEnvSound) * size_t(had + world->m_nZones)));
    int kept = 0;
    for (int e = 0; e < had; ++e)
    {
        if (world->m_pEnvSounds[e].word4 != 1)
            entries[kept++] = world->m_pEnvSounds[e];
        else if (world->m_pEnvSounds[e].name)
            cDebugSystem::SafeFree(world->m_pEnvSounds[e].name);
    }
    const int count = kept + world->m_nZones;
    if (world->m_pEnvSounds)
        cDebugSystem::SafeFree(world->m_pEnvSounds);
    static const char* const presets[] = {"SmallRoom", "Hall", "Cave"};
    for (int z = 0; z < world->m_nZones; ++z)
    {
        const tAABB& b = world->m_pLeafs[world->m_pZones[z].firstLeaf].bound;
        const tVect3 at((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f);
        int32_t words[3];
        memcpy(&words[0], &at.x, sizeof(float));
        memcpy(&words[1], &at.y, sizeof(float));
        memcpy(&words[2], &at.z, sizeof(float));
        entries[kept + z] = tBspEnvSound{-1, 1, sstrdup(presets[z % 3]), words[0], words[1], words[2]};
    }
    world->m_pEnvSounds = entries;
    world->m_nEnvSounds = count;
}

// The engine's sound rides on the drivable vehicle of "-physics" and
// follows its rpm; without the vehicle it is silent.
void EngineFrame()
{
    cPhysVehicle* car = DemoVehicleCar();
    if (g_nEngine < 0 || !car || !car->physObj)
        return;
    if (!g_bEngineOn)
    {
        sound->Play(g_nEngine);
        g_bEngineOn = 1;
    }
    const float rpm = car->GetRPM();
    sound->Set(g_nEngine, FLS_POSITION, car->physObj->position);
    sound->Set(g_nEngine, FLS_PARAM1, rpm);
    g_fEngineLow = g_fEngineLow < 0.0f || rpm < g_fEngineLow ? rpm : g_fEngineLow;
    g_fEngineHigh = rpm > g_fEngineHigh ? rpm : g_fEngineHigh;
}

// Where the listener stands: the camera, or with "demo_soundWalk 1" a walk
// through the level's leaves (numbered room by room, so it crosses zones).
tVect3 ListenerSpot()
{
    if (g_bSoundWalk && g_bsp && g_bsp->m_nLeafs > 0)
    {
        const tAABB& b = g_bsp->m_pLeafs[(g_nFrame * 5) % g_bsp->m_nLeafs].bound;
        return tVect3((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f);
    }
    return render ? render->GetCameraPos() : tVect3(0.0f, 0.0f, 0.0f);
}
}   // namespace

void DemoSoundInit(HWND window)
{
    GUARD_BEGIN("cDemo::DemoSoundInit");
    // Sound plays on OpenAL Soft's default device unless the environment
    // chose another backend; a machine without a device keeps the null driver.
    const char* chosen = getenv("TARVIK_SOUND_BACKEND");
    if (!chosen || !*chosen)
        dssim::SetBackend("openal");
    // "-nosound" switches sound off before the manager starts.
    if (console && command_line && command_line->Search("-nosound", 0) >= 0)
    {
        console->AddVar(SLOT_SAVE, "snd_useSound", CVAR_INT, "1", nullptr, "0", "1");
        if (cConsoleSlot* use = console->FindSlot("snd_useSound"))
            use->SetNumber(0.0f);
    }
    InitSound(window);
    if (!sound)
        return;
    if (console)
    {
        if (cConsoleSlot* saved = console->FindSlot("demo_soundDebug"))
            g_bSoundDebug = static_cast<int>(saved->GetNumber());
        console->AddVar(SLOT_SAVE, "demo_soundDebug", CVAR_INT, "0", &g_bSoundDebug, "0", "1");
        console->AddVar("demo_soundWalk", CVAR_INT, "0", &g_bSoundWalk, "0", "1");
    }
    // The rooms' reverb moves over a second as the listener walks between them.
    if (console && g_pSndManager && g_pSndManager->m_bSoundInUse)
    {
        console->RealExec("snd_useEAX 1");
        console->RealExec("snd_useEnvMorphing 1");
        console->RealExec("snd_apply");
    }
    g_nListener = sound->NewListener();
    sound->LoadScript("Sounds\\demo.lua");
    sound->LoadEnvironmentScript("Sounds\\demo_env.lua");
    GiveZonesAmbiences(g_bsp);
    GiveZonesPresets(g_bsp);
    sound->SetBSP(g_bsp);
    const int engine = sound->LoadSound("Engine");
    g_nEngine = engine >= 0 ? sound->NewSource(engine) : -1;
    if (engine >= 0)
        sound->ReleaseSound(engine);   // the source holds its own reference
    g_nMusicSound = sound->LoadSound("Music");
    g_nMusic = g_nMusicSound >= 0 ? sound->NewSource(g_nMusicSound) : -1;
    if (g_nMusic >= 0)
        sound->Play(g_nMusic);
    g_nImpact = sound->LoadSound("Impact");
    g_nDoor = sound->LoadSound("Door");
    const bool device = g_pSndManager && g_pSndManager->m_bSoundInUse;
    // The first card's master line, when there is a card: "demo_volume" sets it.
    if (console && MixerInit() && MixerOpenDevice(0) &&
        MixerGetVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, &g_fVolume))
    {
        g_fVolumeSet = g_fVolume;
        console->AddVar("demo_volume", CVAR_FLOAT, nullptr, &g_fVolume, "0", "100");
        cDebugSystem::SendToLog(CH_APP, "demo: mixer '%s', master volume %.0f\n", MixerDeviceName(0), double(g_fVolume));
    }
    else
        cDebugSystem::SendToLog(CH_APP, "demo: no mixer device\n");
    cDebugSystem::SendToLog(CH_APP, "demo: sound on the %s driver, listener %d, %s\n", device ? "device" : "null",
                            g_nListener, g_bsp ? "the level's zones" : "no level");
    cDebugSystem::SendToLog(CH_APP, "demo: sound output: %s\n",
                            device ? (dssim::BackendName() == "openal" ? "OpenAL Soft's default device"
                                                                        : dssim::BackendName().c_str())
                            : g_pSndManager && g_pSndManager->m_bSoundAvailable ? "none (sound switched off)"
                                                                                : "none (no sound device)");
    GUARD_END;
}

void DemoSoundFrame()
{
    GUARD_BEGIN("cDemo::DemoSoundFrame");
    if (!sound || g_nListener < 0)
        return;
    // The sources of this frame stand where the listener does.
    const tVect3 spot = ListenerSpot();
    sound->Set(g_nListener, FLS_POSITION, spot);
    ++g_nFrame;
    EngineFrame();
    // An impact every 90 frames; the door opens every 240 and shuts 120 later.
    if (g_nImpact >= 0 && g_nFrame % 90 == 0)
    {
        const int s = sound->NewSource(g_nImpact);
        if (s >= 0)
        {
            sound->Set(s, FLS_POSITION, spot);
            sound->Set(s, FLS_AUTORELEASE, 1.0f);   // the source goes once it has stopped
            sound->Play(s);
            g_nLastImpact = s;
        }
    }
    if (g_nDoor >= 0 && g_nFrame % 240 == 0 && g_nDoorSource < 0)
    {
        g_nDoorSource = sound->NewSource(g_nDoor);
        if (g_nDoorSource >= 0)
        {
            sound->Set(g_nDoorSource, FLS_POSITION, spot);
            sound->Play(g_nDoorSource);
        }
    }
    else if (g_nDoorSource >= 0 && g_nFrame % 240 == 120)
    {
        sound->Stop(g_nDoorSource, 0);
    }
    if (g_fVolumeSet >= 0.0f && g_fVolume != g_fVolumeSet)
    {
        MixerSetVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, g_fVolume);
        g_fVolumeSet = g_fVolume;
    }
    sound->Refresh3d(0);
    cSoundEntity* listener = g_pSndManager ? g_pSndManager->Object(g_nListener) : nullptr;
    if (listener && listener->m_nZone != g_nZone)
    {
        char name[64] = "";
        if (!sound->Get(FLS_ZONENAME, name, static_cast<int>(sizeof(name))))
            name[0] = 0;
        cDebugSystem::SendToLog(CH_APP, "demo: the listener enters sound zone %d (%s)\n", listener->m_nZone,
                                name[0] ? name : "no preset");
        g_nZone = listener->m_nZone;
    }
    GUARD_END;
}

void DemoSoundDraw(cFont* font)
{
    GUARD_BEGIN("cDemo::DemoSoundDraw");
    if (sound && font && g_bSoundDebug)
        sound->DebugDraw(font, tVect2(10.0f, 10.0f));
    GUARD_END;
}

void DemoSoundDone()
{
    GUARD_BEGIN("cDemo::DemoSoundDone");
    if (!sound)
        return;
    sound->SetBSP(nullptr);
    if (g_nDoorSource >= 0)
        sound->DeleteSource(g_nDoorSource);
    if (g_nLastImpact >= 0 && sound->CheckLoaded(g_nLastImpact) && g_pSndManager &&
        g_pSndManager->SourceOf(g_nLastImpact) && g_pSndManager->SourceOf(g_nLastImpact)->m_pSound &&
        g_pSndManager->SourceOf(g_nLastImpact)->m_pSound->m_nIndex == g_nImpact)
        sound->DeleteSource(g_nLastImpact);
    g_nLastImpact = -1;
    if (g_bEngineOn)
        cDebugSystem::SendToLog(CH_APP, "demo: the engine's sound followed the vehicle from %.0f to %.0f rpm\n",
                                double(g_fEngineLow), double(g_fEngineHigh));
    g_bEngineOn = 0;
    g_fEngineLow = g_fEngineHigh = -1.0f;
    if (g_nEngine >= 0)
        sound->DeleteSource(g_nEngine);
    if (g_nMusic >= 0)
        sound->DeleteSource(g_nMusic);
    g_nMusic = -1;
    for (int* prototype : {&g_nImpact, &g_nDoor, &g_nMusicSound})
        if (*prototype >= 0)
            sound->ReleaseSound(*prototype);
    g_nDoorSource = g_nEngine = g_nImpact = g_nDoor = -1;
    if (g_nListener >= 0)
        sound->DeleteListener(g_nListener);
    g_nListener = -1;
    if (g_fVolumeSet >= 0.0f && console)
        console->RemoveSlot("demo_volume");
    g_fVolume = g_fVolumeSet = -1.0f;
    MixerClose();
    // The manager itself goes with the shutdown list, after the console
    // has saved its snd_ variables.
    GUARD_END;
}
