/*
 * Connects the light engine to the demo: a world class that sets up lighting for each static model
 * just before drawing it, a console command that toggles one light, and a per-frame update of the
 * static lights. The world has to be made here before loading, and the start-up report needs the
 * map's lights already loaded.
 */
#include "demo_lights.h"

#include "app/console.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"

namespace
{

// A world whose static models take the map's sun and ambient.
class cDemoLitWorld : public cBspTree
{
public:
    void DrawStaticModel(int placement, int flags) override
    {
        if (lightEngine)
            lightEngine->EnableLights(m_pStaticModels[placement].bound);
        cBspTree::DrawStaticModel(placement, flags);
    }
};

void DemoLightToggle(int index)
{
    GUARD_BEGIN("DemoLightToggle");
    // The engine is tested first, since the range check calls it; valid indices run from 0 to the
    // count less one.
    if (!lightEngine || index < 0 || index >= lightEngine->GetStaticLights())
    {
        cDebugSystem::SendToLog(CH_APP, "demo_light_toggle: no light %d\n", index);
        return;
    }
    lightEngine->Toggle(index);
    cDebugSystem::SendToLog(CH_APP, "demo_light_toggle: light %d is %s\n", index,
                            lightEngine->IsOn(index) ? "on" : "off");
    GUARD_END;
}

}   // namespace

cBspTree* DemoLightsMakeWorld() { return snew<cDemoLitWorld>(); }

void DemoLightsInit()
{
    GUARD_BEGIN("DemoLightsInit");
    if (console)
        console->AddStaticFunc("demo_light_toggle", ConsoleStaticFunc(DemoLightToggle), CVAR_INT, -1);
    if (!lightEngine)
        return;
    int linked = 0;
    // Each comparison adds 0 or 1, so lights with 0, 2 and 5 links count as 2.
    for (int i = 0; i < lightEngine->GetStaticLights(); ++i)
        linked += lightEngine->GetStaticLight(i)->m_nLinks > 0;
    cDebugSystem::SendToLog(CH_APP, "demo: %d static lights (%d directional, %d switching light maps), ambient 0x%08X\n",
                            lightEngine->GetStaticLights(), lightEngine->GetDirectionalLights(), linked,
                            lightEngine->GetAmbient());
    GUARD_END;
}

void DemoLightsFrame(int frame)
{
    GUARD_BEGIN("DemoLightsFrame");
    if (!lightEngine)
        return;
    // Time comes from the frame number, so frame 90 is 1.5 seconds at any real speed.
    lightEngine->SetTime(float(frame) / 60.0f);
    for (int i = 0; i < lightEngine->GetStaticLights(); ++i)
        lightEngine->UpdateStaticLight(i);
    GUARD_END;
}
