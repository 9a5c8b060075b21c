/*
 * Gives the rigid-body world its collision shapes, plus some box bodies to try them on.
 * DemoCollGeomsInit creates the manager and hooks it into the world, then ties each shape to a
 * body; it needs the wheels to exist already. Drawing and reporting do nothing until then. The
 * file keeps plain pointers to some bodies for the report, and DemoCollGeomsDone clears them
 * without deleting the bodies, which belong to the world.
 */
#include "demo_coll_geoms.h"

#include "demo_joints.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "physics/coll_man.h"
#include "physics/coll_shapes.h"
#include "physics/rigid_body.h"
#include "physics/rigid_world.h"
#include "world/bsp_tree.h"

namespace {

constexpr int kStack = 10;
constexpr int kLevelBoxes = 3;
// Centre of the lowest box, whose underside is therefore at y = 0. Box i starts at 0.5 + 0.999 *
// i, so the tenth is centred at y = 9.491.
const tVect3 kStackBase(0.0f, 0.5f, -3.0f);

// Overwritten by each box of the stack as it is built, so it ends up as the highest.
PHYSICS::cPhysObject* g_top = nullptr;
// Entries stay null when no level is loaded, and the report skips them.
PHYSICS::cPhysObject* g_levelBoxes[kLevelBoxes] = {};

PHYSICS::cPhysObject* BoxBody(PHYSICS::cPhysWorld* world, const tVect3& pos, unsigned collWith)
{
    using namespace COLLISION_BRUTE;
    PHYSICS::cPhysObject* body = world->CreatePhysBody(PHYSICS::PHYS_BODY_PLAIN, 1);
    PHYSICS::cPhysMass mass;
    mass.SetBox(1.0f, tVect3(1, 1, 1));
    mass.AdjustMass(1.0f);
    body->SetMass(mass);
    body->SetPosition(pos);
    // Half extents here, while the shape below takes full edge lengths: 0.5 against 1.
    body->GetDims() = tVect3(0.5f, 0.5f, 0.5f);
    auto* box = static_cast<cCollBox*>(g_pPhysCollMan->CreateCollBox());
    box->SetDims(tVect3(1, 1, 1));
    box->SetPos(body->pos);
    box->SetRot(body->R);
    box->SetPhysModel(body);
    box->SetCollCategory(0x10);
    // Category 0x10 is added to every box's mask, so boxes meet each other whatever collWith
    // names.
    box->SetCollWith(collWith | 0x10);
    return body;
}

} // namespace

void DemoCollGeomsInit(PHYSICS::cPhysWorld* world)
{
    GUARD_BEGIN("cDemo::DemoCollGeomsInit");
    using namespace COLLISION_BRUTE;
    // Must come before the first BoxBody call, which creates its shape through this global.
    g_pPhysCollMan = snew<cCollMan>();
    world->SetCollisionTester(cCollMan::Test);
    world->InitContactList();
    // A millimetre of overlap, so every pair of the stack meets from the first step.
    for (int i = 0; i < kStack; i++)
        g_top = BoxBody(world, kStackBase + tVect3(0.0f, 0.999f * float(i), 0.0f), COLL_WITH_GROUND);
    for (int i = 0; i < 4; i++)
    {
        PHYSICS::cPhysObject* wheel = DemoJointsWheel(i);
        if (!wheel)
            continue;
        auto* sphere = static_cast<cCollSphere*>(g_pPhysCollMan->CreateCollSphere());
        sphere->SetRadius(DemoJointsWheelRadius());
        sphere->SetPos(wheel->pos);
        sphere->SetRot(wheel->R);
        sphere->SetPhysModel(wheel);
        sphere->SetCollWith(COLL_WITH_GROUND);
    }
    int onLevel = 0;
    if (g_bsp && g_bsp->m_nNodes > 0)
    {
        // Dropped from a little above whatever floor lies below the middle of the level.
        const tAABB& bound = g_bsp->GetBound();
        tVect3 mid = (bound.min + bound.max) * 0.5f;
        tRayHitInfo floor;
        // The ray starts halfway up, so the full height carries it past the bottom of the bounds.
        // A floor at y = 2 gives a centre of 3.5, leaving the box one unit clear; without a hit
        // the boxes start at mid-height.
        if (g_bsp->RayHit(mid, tVect3(0, -1, 0), bound.max.y - bound.min.y, floor, 0x4001) == 1)
            mid.y = floor.point.y + 1.5f;
        for (int i = 0; i < kLevelBoxes; i++)
            g_levelBoxes[onLevel++] = BoxBody(world, mid + tVect3(1.5f * float(i), 0.0f, 0.0f), COLL_WITH_LEVEL);
    }
    cDebugSystem::SendToLog(CH_APP, "demo: collision geometries: a stack of %d boxes, %d wheels, %d boxes on the level\n",
                            kStack, 4, onLevel);
    GUARD_END;
}

void DemoCollGeomsFrame()
{
    GUARD_BEGIN("cDemo::DemoCollGeomsFrame");
    if (g_pPhysCollMan)
        g_pPhysCollMan->Draw();
    GUARD_END;
}

void DemoCollGeomsReport()
{
    GUARD_BEGIN("cDemo::DemoCollGeomsReport");
    if (!g_pPhysCollMan || !g_top)
        return;
    cDebugSystem::SendToLog(CH_APP, "demo: box stack top at (%.3f, %.3f, %.3f), %d contacts\n", g_top->pos[0],
                            g_top->pos[1], g_top->pos[2], g_pPhysWorld ? g_pPhysWorld->GetNumColls() : 0);
    for (PHYSICS::cPhysObject* b : g_levelBoxes)
        if (b)
            cDebugSystem::SendToLog(CH_APP, "demo: level box at (%.3f, %.3f, %.3f)\n", b->pos[0], b->pos[1], b->pos[2]);
    GUARD_END;
}

void DemoCollGeomsDone()
{
    GUARD_BEGIN("cDemo::DemoCollGeomsDone");
    COLLISION_BRUTE::cCollMan* man = g_pPhysCollMan;
    // Cleared before the delete, so code reading the global during destruction finds null.
    g_pPhysCollMan = nullptr;
    sdelete(man);
    g_top = nullptr;
    // Taken by reference so that the array's own entries are cleared, not copies.
    for (PHYSICS::cPhysObject*& b : g_levelBoxes)
        b = nullptr;
    GUARD_END;
}
