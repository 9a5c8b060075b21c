#include "demo_sound.h"

#include "app/console.h"
#include "core/guard.h"
#include "render/render.h"
#include "sound/snd_manager.h"
#include "world/bsp_tree.h"

namespace {
int g_nListener = -1;
int g_nZone = -2;        // none logged yet
int g_nFrame = 0;
int g_bSoundDebug = 0;   // "demo_soundDebug"
int g_bSoundWalk = 0;    // "demo_soundWalk"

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
    g_nListener = sound->NewListener();
    sound->SetBSP(g_bsp);
    cDebugSystem::SendToLog(CH_APP, "demo: sound on the %s driver, listener %d, %s\n",
                            g_pSndManager && g_pSndManager->m_bSoundInUse ? "device" : "null", g_nListener,
                            g_bsp ? "the level's zones" : "no level");
    GUARD_END;
}

void DemoSoundFrame()
{
    GUARD_BEGIN("cDemo::DemoSoundFrame");
    if (!sound || g_nListener < 0)
        return;
    sound->Set(g_nListener, FLS_POSITION, ListenerSpot());
    ++g_nFrame;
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
    if (g_nListener >= 0)
        sound->DeleteListener(g_nListener);
    g_nListener = -1;
    // The manager itself goes with the shutdown list, after the console
    // has saved its snd_ variables.
    GUARD_END;
}
