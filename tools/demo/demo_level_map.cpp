// The demo's level map radar and debug-view switches (demo_level_map.h).
#include "demo_level_map.h"

#include <sys/stat.h>

#include <string>

#include "app/console.h"
#include "core/guard.h"
#include "core/memory.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "world/bsp_tree.h"
#include "world/level_map.h"
#include "worldgen.h"

namespace
{
// Stays null when there is no level or the map could not be written or loaded; the draw then
// leaves the radar out.
cLevelMap* g_pDemoLevelMap = nullptr;
int g_bDemoRadar = 1;
// Kept here and not in cBspTree like the other views' switches, because DemoLevelMapDraw itself
// reads it to fill and draw the cache.
int g_bDemoHitCache = 0;
// The radar's square, pixels from the top right corner.
const float kDemoRadarSize = 160.0f;
const float kDemoRadarMargin = 10.0f;

// Stores exactly 0 or 1 through the reference, so "demo_radar 5" is kept and logged as 1.
void DemoSwitch(const char* name, int& value, int on)
{
    value = on ? 1 : 0;
    cDebugSystem::SendToLog(CH_APP, "demo: %s %d\n", name, value);
}
void DemoRadar(int on) { DemoSwitch("demo_radar", g_bDemoRadar, on); }
void DemoDrawInvisible(int on) { DemoSwitch("bsp_drawinvisible", cBspTree::drawInvisible, on); }
void DemoDrawPortals(int on) { DemoSwitch("bsp_drawportals", cBspTree::drawPortals, on); }
void DemoDrawBrushGroups(int on) { DemoSwitch("bsp_drawbrushgroups", cBspTree::drawBrushGroups, on); }
void DemoDrawBound(int on) { DemoSwitch("bsp_drawbound", cBspTree::drawBound, on); }
void DemoDrawHitCache(int on) { DemoSwitch("bsp_drawhitcache", g_bDemoHitCache, on); }
}   // namespace

void DemoLevelMapInit()
{
    GUARD_BEGIN("cDemo::DemoLevelMapInit");
    if (console)
    {
        console->AddStaticFunc("demo_radar", ConsoleStaticFunc(DemoRadar), CVAR_INT, -1);
        console->AddStaticFunc("bsp_drawinvisible", ConsoleStaticFunc(DemoDrawInvisible), CVAR_INT, -1);
        console->AddStaticFunc("bsp_drawportals", ConsoleStaticFunc(DemoDrawPortals), CVAR_INT, -1);
        console->AddStaticFunc("bsp_drawbrushgroups", ConsoleStaticFunc(DemoDrawBrushGroups), CVAR_INT, -1);
        console->AddStaticFunc("bsp_drawbound", ConsoleStaticFunc(DemoDrawBound), CVAR_INT, -1);
        console->AddStaticFunc("bsp_drawhitcache", ConsoleStaticFunc(DemoDrawHitCache), CVAR_INT, -1);
    }
    // The commands are registered before this check, so they exist even when no level is loaded.
    if (!g_bsp)
        return;
    // The result is ignored on purpose: the call fails when the folder already exists, and a
    // folder that can not be made shows up as a failed write just below.
    mkdir("Maps", 0755);
    std::string path = "Maps/demo.lmp";
    if (!WorldGenWriteLevelMap("demo", nullptr, path.c_str()))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: could not write %s\n", path.c_str());
        return;
    }
    g_pDemoLevelMap = snew<cLevelMap>();
    // &path[0] hands over writable characters, where c_str() would give const ones.
    if (!g_pDemoLevelMap->Load(&path[0], LMAP_LOAD_LINK_FLAGS))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: level map %s not loaded\n", path.c_str());
        // A map that failed to load is freed and nulled, so no later frame draws a half-loaded
        // one.
        sdelete(g_pDemoLevelMap);
        g_pDemoLevelMap = nullptr;
        return;
    }
    _tLMapDefs style = {0xFFFFFFFFu, 0xFF40FF40u, {0, 0, 0}};
    g_pDemoLevelMap->SetStyle(style);
    cDebugSystem::SendToLog(CH_APP, "demo: level map %s: %d points, %d links, %d levels, %d agents, %d info, %d exit\n",
                            path.c_str(), g_pDemoLevelMap->numPoints, g_pDemoLevelMap->numLinks,
                            g_pDemoLevelMap->numLevels, g_pDemoLevelMap->numAgents, g_pDemoLevelMap->numInfos,
                            g_pDemoLevelMap->numExits);
    GUARD_END;
}

void DemoLevelMapDraw(const cRenderCamera& camera, int frame)
{
    GUARD_BEGIN("cDemo::DemoLevelMapDraw");
    if (!render || !g_bsp)
        return;
    const tVect3 eye = camera.GetPosition();
    if (g_bDemoHitCache)
    {
        g_bsp->SetHitCache(tAABB(eye, 40.0f), 0x107ABD);
        g_bsp->DrawHitCache();
    }
    // Must stay above the radar's return below: the debug views are drawn even with the radar off
    // or no map loaded.
    g_bsp->FlushDebugBuf();
    cLevelMap* map = g_pDemoLevelMap;
    // Width and depth divide the eye's position below, so a map without area is turned away here.
    if (!map || !g_bDemoRadar || map->width <= 0.0f || map->depth <= 0.0f)
        return;
    // The map's points are the world's: its x-z plane is the floor.
    const tVect3 forward = camera.GetZAxis();
    tVect3 heading(forward.x, 0.0f, forward.z);
    // The eye as a fraction of the map: with origin.x -100 and width 400, an eye at x = 100 gives
    // 0.5. Nothing clamps it, so an eye outside the map gives a value below 0 or above 1.
    const float cu = (eye.x - map->origin.x) / map->width;
    const float cv = (eye.z - map->origin.z) / map->depth;
    // A negative answer means no level was found for this height; level 0 is drawn instead.
    int level = map->GetLevel(eye.y);
    if (level < 0)
        level = 0;
    // On a picture 1280 wide the square starts at x = 1280 - 160 - 10 = 1110, y = 10, which puts
    // the viewer's mark at (1190, 90).
    const int x = int(render->GetWidth() - kDemoRadarSize - kDemoRadarMargin), y = int(kDemoRadarMargin);
    map->Draw(heading, x, y, kDemoRadarSize, kDemoRadarSize, cu, cv, 0.3f, level, frame, 0, 0);
    // The viewer in the middle, looking up.
    const float mx = float(x) + kDemoRadarSize * 0.5f, my = float(y) + kDemoRadarSize * 0.5f;
    // Two strokes from a shared tip 6 pixels above the centre; screen y grows downward, so the
    // minus sign is up.
    render->DrawLine2D(tVect2(mx, my - 6.0f), tVect2(mx - 4.0f, my + 4.0f), 0xFFFFFF00u);
    render->DrawLine2D(tVect2(mx, my - 6.0f), tVect2(mx + 4.0f, my + 4.0f), 0xFFFFFF00u);
    GUARD_END;
}

void DemoLevelMapDone()
{
    GUARD_BEGIN("cDemo::DemoLevelMapDone");
    if (g_pDemoLevelMap)
        sdelete(g_pDemoLevelMap);
    g_pDemoLevelMap = nullptr;
    GUARD_END;
}
