#include "demo_world.h"
#include "demo_weather.h"
#include "demo_vegetation.h"

#include "demo_pathgrid.h"
#include "demo_lights.h"

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "app/cmd_line.h"
#include "core/guard.h"
#include "core/memory.h"
#include "render/shader_manager.h"
#include "world/bsp_chunks.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace
{
cBspTree* g_pDemoWorld = nullptr;
}

void DemoWorldInit()
{
    GUARD_BEGIN("cDemo::DemoWorldInit");
    std::string name;
    const int at = command_line ? command_line->Search("-map", 0) : -1;
    if (at >= 0 && command_line->Get(at + 1))
        name = command_line->Get(at + 1);
    else
    {
        // The generated map, written as a map compiler writes it.
        name = "Maps/demo.bsp";
        mkdir("Maps", 0755);
        tWorldGenOptions options;
        options.waypoints = DemoPathGridWanted();   // the waypoint scene's grid comes with the map
        DemoWeatherOptions(options);
        DemoVegetationOptions(options);
        if (!WorldGenWrite("demo", nullptr, name.c_str(), options) || !WorldGenWriteContent("."))
        {
            cDebugSystem::SendToLog(CH_APP, "demo: could not write %s\n", name.c_str());
            return;
        }
        // The generated shaders, before the world loads its own.
        if (shaderManager)
            shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT);
    }
    cBspTree* world = DemoLightsMakeWorld();
    // Every part of the level: shaders, light-map textures, visibility,
    // geometry, models, entities, paths, the portal file and the static
    // model instances.
    const int flags = 0x3FF;
    const auto start = std::chrono::steady_clock::now();
    const int loaded = world->Load(name.c_str(), flags, 1);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!loaded)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: map %s not loaded\n", name.c_str());
        sdelete(world);
        return;
    }
    cDebugSystem::SendToLog(CH_APP, "demo: map %s loaded with flags 0x%X in %.1f ms\n", name.c_str(), unsigned(flags), ms);
    world->Check(name.c_str());
    cDebugSystem::SendToLog(CH_APP, "demo: map %s loaded: %d leaves, %d zones, %d surfaces, %d triangles\n",
                            name.c_str(), world->m_nLeafs, world->m_nZones, world->m_nSurfs, world->m_nTriangles);
    g_pDemoWorld = world;
    g_bsp = world;
    GUARD_END;
}

void DemoWorldDone()
{
    GUARD_BEGIN("cDemo::DemoWorldDone");
    if (g_bsp == g_pDemoWorld)
        g_bsp = nullptr;
    if (g_pDemoWorld)
        sdelete(g_pDemoWorld);
    g_pDemoWorld = nullptr;
    GUARD_END;
}
