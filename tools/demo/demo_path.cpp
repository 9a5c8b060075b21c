#include "demo_path.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/cmd_line.h"
#include "app/console.h"
#include "area_path_gen.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/mem_file.h"
#include "path/area_path_finder.h"
#include "path/area_path_sol.h"
#include "render/render.h"
#include "world/bsp_tree.h"

namespace {

// The level is shrunk into the demo camera's view: a path cell of a quarter
// unit, the level centred in front of the camera.
constexpr float kCell = 0.25f;
constexpr float kSpeed = 2.0f;   // units per second

cAreaPathFinder* g_pFinder = nullptr;
cPathSolInterface* g_pSol = nullptr;
tAreaPathLevel g_level;
int g_nPathDraw = 2;
tVect3 g_agent;
int g_nNext = 0;   // the path point the agent walks to
int g_nArrivals = 0;
int g_nSearches = 0;

tVect3 CellPoint(int x, int z)
{
    return tVect3(g_level.minX + float(x) * kCell, 0.0f, g_level.minZ + float(z) * kCell);
}

// A random walkable cell of the ground floor (the runtime's fixed-seed rand).
tVect3 RandomGoal()
{
    for (;;)
    {
        const int x = rand() % g_level.X, z = rand() % g_level.Z;
        if (g_level.Has(x, z, 0))
            return CellPoint(x, z) + tVect3(0.0f, g_level.floor[size_t(g_level.Cell(x, z, 0))], 0.0f);
    }
}

void NewGoal()
{
    g_pFinder->FindSolution(g_agent, RandomGoal(), g_pSol);
    g_nNext = 1;
    ++g_nSearches;
}

}   // namespace

int DemoPathInit()
{
    GUARD_BEGIN("cDemo::DemoPathInit");
    if (!command_line || command_line->Search("-path", 0) < 0)
        return 0;
    // On the generated level the yard's floors follow its terrain: the
    // loaded world's (a map of the host's own is another level).
    const int ownMap = command_line->Search("-map", 0) >= 0;
    cTerrain* ground = g_bsp && !ownMap ? g_bsp->GetTerrain() : nullptr;
    if (!WorldGenAreaPath("demo", nullptr, 2, g_level, ground))
        return 0;
    // Generator units to the demo's: heights and extents shrink alike.
    const float scale = kCell / g_level.cell;
    for (float& h : g_level.floor)
        h *= scale;
    g_level.heightRange *= scale;
    g_level.clearance *= scale;
    g_level.markerLength = 0.2f;
    g_level.cell = kCell;
    g_level.minX = -0.5f * float(g_level.X) * kCell;
    g_level.minZ = -1.0f;
    const std::vector<uint8_t> block = AreaPathWrite(g_level);
    g_pFinder = snew<cAreaPathFinder>();
    cMemFile file;
    file.Open(block.data(), int64_t(block.size()));
    if (!g_pFinder->Load(&file))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: the path data did not load\n");
        quietsdelete(g_pFinder);
        return 0;
    }
    g_pFinder->MaxFrameNodes(200);
    // A crate blocks the middle of the second room; a hazard in the first is avoided.
    tAABB crate(CellPoint(15, 5) + tVect3(-0.1f, 0.0f, -0.1f), CellPoint(16, 6) + tVect3(0.1f, 1.0f, 0.1f));
    g_pFinder->AddBlocker(crate);
    g_pFinder->AddDeflector(CellPoint(6, 5) + tVect3(0.0f, 0.5f, 0.0f), 0.6f, 4.0f);
    if (console)
        console->AddVar(SLOT_SAVE, "demo_pathdraw", CVAR_INT, "2", &g_nPathDraw, "0", "3");
    srand(91);
    g_agent = g_pFinder->GetValidPos(CellPoint(4, 4) + tVect3(0.0f, 0.5f, 0.0f), -1);
    g_pSol = g_pFinder->CreateSolution(-1);
    NewGoal();
    cDebugSystem::SendToLog(CH_APP, "demo: path scene: %d x %d cells in %d layers, agent at (%.2f, %.2f, %.2f)\n",
                            g_level.X, g_level.Z, g_level.layers, g_agent.x, g_agent.y, g_agent.z);
    return 1;
    GUARD_END;
}

void DemoPathUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoPathUpdate");
    if (!g_pFinder)
        return;
    g_pFinder->Update();
    if (!g_pSol->Completed())
        return;
    if (g_nNext >= g_pSol->GetNodeCount())
    {
        ++g_nArrivals;
        NewGoal();
        return;
    }
    // Walk toward the next point; arriving there moves on to the one after.
    DemoWalkSolution(g_pSol, g_pSol->GetNodeCount(), g_agent, g_nNext, kSpeed * dt);
    GUARD_END;
}

void DemoPathFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoPathFrame");
    if (!g_pFinder || !render)
        return;
    if (g_nPathDraw > 0)
    {
        tAABB all(tVect3(g_level.minX - 1.0f, -1.0f, g_level.minZ - 1.0f),
                  tVect3(g_level.minX + float(g_level.X) * kCell, 4.0f, g_level.minZ + float(g_level.Z) * kCell));
        g_pFinder->Draw(all, g_agent, eDrawGridType(g_nPathDraw));
    }
    g_pSol->Draw();
    render->DrawDart(g_agent, tVect3(0.0f, 1.0f, 0.0f), 0xFFFFFFFFu, 0.5f);
    if (frame % 60 == 0)
        cDebugSystem::SendToLog(CH_APP, "demo: path agent at (%.2f, %.2f, %.2f), %d searches, %d arrivals\n", g_agent.x,
                                g_agent.y, g_agent.z, g_nSearches, g_nArrivals);
    GUARD_END;
}

void DemoPathDone()
{
    GUARD_BEGIN("cDemo::DemoPathDone");
    if (!g_pFinder)
        return;
    cDebugSystem::SendToLog(CH_APP, "demo: path scene ran %d searches, %d arrivals\n", g_nSearches, g_nArrivals);
    g_pFinder->DestroySolution(g_pSol);
    quietsdelete(g_pFinder);
    GUARD_END;
}

void DemoWalkSolution(cPathSolInterface* sol, int count, tVect3& agent, int& next, float step)
{
    GUARD_BEGIN("DemoWalkSolution");
    while (step > 0.0f && next < count)
    {
        const tVect3 to = sol->GetNode(next);
        const tVect3 d = to - agent;
        const float left = VectLen(d);
        if (left <= step)
        {
            agent = to;
            step -= left;
            ++next;
        }
        else
        {
            agent = agent + (step / left) * d;
            step = 0.0f;
        }
    }
    GUARD_END;
}
