// unity build: alone, its file-local agent shares its names with the area
// path scene's.
#include "demo_pathgrid.h"
#include "demo_path.h"

#include "app/cmd_line.h"
#include "app/console.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "path/path_grid.h"
#include "render/render.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

// The grid stands in the map's own units: lengths in generator cells.
const float kCell = WorldGenCellSize();
const float kSpeed = 4.0f * kCell;   // units per second

cPathGrid* g_pGrid = nullptr;
cPathSolInterface* g_pSol = nullptr;
int g_nGridDraw = 2;
tVect3 g_agent;
int g_nNext = 0;     // the node of the current piece the agent walks to
int g_nGoal = -1;    // the goal node
int g_nRequests = 0, g_nPieces = 0, g_nArrivals = 0, g_nFailures = 0;

cPathHandle* Handle()
{
    return static_cast<cPathHandle*>(g_pSol);
}

// The scene's own fixed-seed sequence (the runtime's formula): the shared
// rand is also drawn by effects whose draws follow the clock, which would
// make the goals differ from run to run.
unsigned g_nGoalSeed = 92;
int GoalRand()
{
    g_nGoalSeed = g_nGoalSeed * 214013u + 2531011u;
    return int((g_nGoalSeed >> 16) & 0x7fff);
}

// A request to a random node, half a cell above it: 1 when a first piece
// came back.
int NewGoal()
{
    const int n = g_pGrid->GetNodeCount();
    g_nGoal = GoalRand() % n;
    ++g_nRequests;
    g_nNext = 0;
    // Half a cell above the agent and the goal.
    const tVect3 lift(0.0f, 0.5f * kCell, 0.0f);
    if (g_pGrid->FindSolution(g_agent + lift, g_pGrid->GetNodes()[g_nGoal].Pos() + lift, g_pSol))
    {
        ++g_nPieces;
        return 1;
    }
    ++g_nFailures;
    return 0;
}

}   // namespace

int DemoPathGridWanted()
{
    return command_line && command_line->Search("-pathgrid", 0) >= 0;
}

int DemoPathGridInit()
{
    GUARD_BEGIN("cDemo::DemoPathGridInit");
    if (!DemoPathGridWanted())
        return 0;
    g_pGrid = g_bsp ? dynamic_cast<cPathGrid*>(g_bsp->m_pPathFinder) : nullptr;
    if (!g_pGrid || g_pGrid->GetNodeCount() < 2)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: the level carries no waypoint grid\n");
        g_pGrid = nullptr;
        return 0;
    }
    // The grid walks the map's own ray casts, in the map's frame.
    if (console)
        console->AddVar(SLOT_SAVE, "demo_pathdraw", CVAR_INT, "2", &g_nGridDraw, "0", "3");
    g_nGoalSeed = 92;
    g_agent = g_pGrid->GetValidPos(g_pGrid->GetNodes()[1].Pos(), -1);   // node 0 is "no node"
    g_pSol = g_pGrid->CreateSolution(-1);
    NewGoal();
    cDebugSystem::SendToLog(CH_APP, "demo: waypoint scene: %d nodes, %d beacons, agent at (%.2f, %.2f, %.2f)\n",
                            g_pGrid->GetNodeCount(), g_pGrid->m_beaconCount, g_agent.x, g_agent.y, g_agent.z);
    return 1;
    GUARD_END;
}

void DemoPathGridUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoPathGridUpdate");
    if (!g_pGrid)
        return;
    // The host grants the grid its searches afresh every frame.
    cPathGrid::m_called = 0;
    cPathHandle* h = Handle();
    if (!h->m_seek.nodePath || g_nNext >= h->m_seek.nodePathCount)
    {
        // The end of a piece: the goal, or the next piece.
        if (h->m_seek.nodePath && h->m_seek.nodePath[h->m_seek.nodePathCount - 1] == g_nGoal)
        {
            ++g_nArrivals;
            NewGoal();
        }
        else if (h->m_seek.nodePath && g_pSol->ContinueSolution())
        {
            ++g_nPieces;
            g_nNext = 0;
        }
        else
            NewGoal();
        return;
    }
    DemoWalkSolution(g_pSol, h->m_seek.nodePathCount, g_agent, g_nNext, kSpeed * dt);
    GUARD_END;
}

void DemoPathGridFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoPathGridFrame");
    if (!g_pGrid || !render)
        return;
    static const int kFlags[4] = {0, 0x03, 0x17, 0x37};
    if (g_nGridDraw > 0)
        g_pGrid->DrawGrid(g_agent + tVect3(0.0f, 0.8f * kCell, 0.0f), kFlags[g_nGridDraw & 3]);
    g_pSol->Draw();
    render->DrawDart(g_agent, tVect3(0.0f, 1.0f, 0.0f), 0xFFFFFFFFu, kCell);
    if (frame % 60 == 0)
        cDebugSystem::SendToLog(CH_APP, "demo: waypoint agent at (%.2f, %.2f, %.2f), %d requests, %d pieces, %d arrivals\n",
                                g_agent.x, g_agent.y, g_agent.z, g_nRequests, g_nPieces, g_nArrivals);
    GUARD_END;
}

void DemoPathGridDone()
{
    GUARD_BEGIN("cDemo::DemoPathGridDone");
    if (!g_pGrid)
        return;
    cDebugSystem::SendToLog(CH_APP,
                            "demo: waypoint scene ran %d requests, %d pieces, %d arrivals, %d failed requests\n",
                            g_nRequests, g_nPieces, g_nArrivals, g_nFailures);
    g_pGrid->DestroySolution(g_pSol);
    g_pGrid = nullptr;
    GUARD_END;
}
