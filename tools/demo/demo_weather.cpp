// The demo's rain and grass (demo_weather.h).
#include "demo_weather.h"

#include "app/console.h"
#include "core/guard.h"
#include "world/bsp_rain.h"
#include "world/bsp_tree.h"
#include "world/terrain_grass.h"
#include "worldgen.h"

namespace
{
// A console callback: a value other than 0 switches the rain on, and the static flag works without
// a loaded world.
void Rain(int on)
{
    cBspTree::drawRain = on ? 1 : 0;
    cDebugSystem::SendToLog(CH_APP, "demo: rain %s\n", on ? "on" : "off");
}

void Grass(int on)
{
    cTerrainGrass::m_bDrawGrass = on ? 1 : 0;
    cDebugSystem::SendToLog(CH_APP, "demo: grass %s\n", on ? "on" : "off");
}
}   // namespace

// Must run before WorldGenWrite; DemoWorldInit skips it for a map named with "-map".
void DemoWeatherOptions(tWorldGenOptions& options)
{
    options.rainDrops = 4;
    options.grass = 2;
}

void DemoWeatherInit()
{
    GUARD_BEGIN("cDemo::DemoWeatherInit");
    if (console)
    {
        console->AddStaticFunc("demo_rain", ConsoleStaticFunc(Rain), CVAR_INT, -1);
        console->AddStaticFunc("demo_grass", ConsoleStaticFunc(Grass), CVAR_INT, -1);
    }
    // The switches above are registered even without a world. Rain and grass may each be null, and
    // the log then shows 0 drops or "none".
    if (g_bsp)
    {
        cBspRain* rain = g_bsp->GetRain();
        cTerrainGrass* grass = g_bsp->GetGrass();
        cDebugSystem::SendToLog(CH_APP, "demo: weather: %d rain drops, grass %s (%d cells across %.0f units)\n",
                                rain ? rain->GetNumDrops() : 0, grass ? grass->GetMaskName() : "none",
                                grass ? grass->GetGrid() : 0, grass ? double(grass->GetSize()) : 0.0);
    }
    GUARD_END;
}

// Does nothing until DemoWorldInit has set g_bsp.
void DemoWeatherFrame(float seconds)
{
    if (g_bsp)
        g_bsp->Update(seconds);
}
