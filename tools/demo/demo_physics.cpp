#include "demo_physics.h"

#include "demo_coll_geoms.h"
#include "demo_joints.h"
#include "demo_phys_crates.h"
#include "demo_phys_player.h"
#include "demo_vehicle.h"

#include "app/cmd_line.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "physics/phys_bridge.h"
#include "physics/phys_manager.h"
#include "physics/phys_world_params.h"
#include "physics/physics_object.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_ball.h"
#include "physics/rigid_world.h"

namespace {

constexpr int kLinks = 10;
constexpr float kLink = 0.3f;   // side of each box link
constexpr float kLinkMass = 0.5f;
const tVect3 kChainTop(4.0f, 6.0f, 10.0f);

// The scene's physics manager: its bridge owns and steps the rigid-body
// world; its own object is a weightless box spinning in place.
cPhysManager* g_pManager = nullptr;
cPhysicsObject* g_pSpinner = nullptr;
// Object boxes dropped onto the level's floor.
constexpr int kDropped = 3;
cPhysicsObject* g_pDropped[kDropped] = {};

// The chain's last link (the world's newest body) from the scene's origin.
tVect3 ChainEnd()
{
    const PHYSICS::cPhysObject* last = g_pPhysWorld->GetFirstBody();
    return tVect3(last->pos[0], last->pos[1], last->pos[2]) - DemoPhysOrigin();
}

int WorldSteps()
{
    return g_pPhysBridge ? g_pPhysBridge->GetWorldSteps() : 0;
}

} // namespace

int DemoPhysicsInit()
{
    GUARD_BEGIN("cDemo::DemoPhysicsInit");
    if (!command_line || command_line->Search("-physics", 0) < 0)
        return 0;
    PhysWorldInit(0);   // the object physics' gravity, friction and restitution
    g_pManager = snew<cPhysManager>(4, 0);
    PHYSICS::cPhysWorld* world = g_pPhysWorld;
    DemoJointsBuild(world);   // first: the chain's end stays the newest body
    DemoCollGeomsInit(world);
    PHYSICS::cPhysMass mass;
    mass.SetBox(1.0f, tVect3(kLink, kLink, kLink));
    mass.AdjustMass(kLinkMass);
    // Released level, 6 units above the first room's floor behind the
    // crates, where the -physics flight circles (figures relative to the
    // scene's origin).
    const tVect3 top = DemoPhysOrigin() + kChainTop;
    PHYSICS::cPhysObject* prev = nullptr;
    for (int i = 0; i < kLinks; i++)
    {
        PHYSICS::cPhysObject* link = world->CreatePhysBody(2, 1);
        link->SetMass(mass);
        link->SetPosition(top + tVect3(kLink * (i + 0.5f), 0.0f, 0.0f));
        link->GetDims() = tVect3(kLink * 0.5f, kLink * 0.5f, kLink * 0.5f);
        auto* joint = static_cast<PHYSICS::cPhysJointBS*>(world->CreatePhysJoint(PHYSICS::PHYS_JOINT_BS, 1));
        joint->SetBodies(link, prev);
        joint->SetAnchor(top + tVect3(kLink * i, 0.0f, 0.0f));
        prev = link;
    }
    g_pSpinner = snew<cPhysicsObject>(5.0f, 0.25f, 0.25f, 0.25f, 0);
    g_pSpinner->SetPosition(DemoPhysOrigin() + tVect3(1.5f, 1.5f, 0.0f));
    g_pManager->AddObject(g_pSpinner, 0.25f, 0.25f, 0.25f);
    g_pSpinner->Fly(1);
    g_pSpinner->SetAngularSpeed(0.0f, 2.0f, 0.0f);
    for (int i = 0; i < kDropped; i++)
    {
        g_pDropped[i] = snew<cPhysicsObject>(10.0f, 0.25f, 0.25f, 0.25f, 0);
        g_pDropped[i]->SetPosition(DemoPhysOrigin() + tVect3(3.0f + i, 0.5f + 0.25f * i, 1.0f));
        g_pDropped[i]->TestAllColisions();
        g_pManager->AddObject(g_pDropped[i], 0.25f, 0.25f, 0.25f);
    }
    DemoPhysPlayerInit();   // on the same floor
    DemoPhysCratesInit();
    DemoVehicleInit();
    cDebugSystem::SendToLog(CH_APP, "demo: physics scene: a chain of %d ball-jointed boxes\n", kLinks);
    return 1;
    GUARD_END;
}

void DemoPhysicsUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoPhysicsUpdate");
    if (g_pManager)
    {
        g_pManager->Update(dt);   // the world through the bridge, then the spinner
        DemoPhysPlayerUpdate(dt);
        DemoPhysCratesUpdate(dt);
        DemoVehicleUpdate(dt);
    }
    GUARD_END;
}

void DemoPhysicsFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoPhysicsFrame");
    // The character's manager alone also makes a world: only the scene's is drawn.
    if (!g_pManager || !g_pPhysWorld)
        return;
    g_pPhysWorld->Draw();
    DemoCollGeomsFrame();
    if (g_pSpinner)
        g_pSpinner->Draw();
    for (cPhysicsObject* o : g_pDropped)
        if (o)
            o->Draw();
    DemoPhysPlayerFrame();
    DemoPhysCratesFrame(frame);
    DemoVehicleFrame(frame);
    if (frame % 60 == 0)
    {
        const tVect3 end = ChainEnd();
        cDebugSystem::SendToLog(CH_APP, "demo: physics step %d, chain end at (%.3f, %.3f, %.3f)\n", WorldSteps(),
                                end.x, end.y, end.z);
        DemoJointsReport();
        DemoCollGeomsReport();
    }
    GUARD_END;
}

void DemoPhysicsDone()
{
    GUARD_BEGIN("cDemo::DemoPhysicsDone");
    if (!g_pManager)
        return;
    if (!g_pPhysWorld)
    {
        quietsdelete(g_pManager);
        DemoPhysPlayerDone();
        DemoVehicleDone();
        DemoPhysCratesDone();
        g_pSpinner = nullptr;
        for (cPhysicsObject*& o : g_pDropped)
            o = nullptr;
        return;
    }
    float widest = 0.0f;
    for (PHYSICS::cPhysJoint* j = g_pPhysWorld->GetFirstJoint(); j; j = j->GetNext())
    {
        auto* ball = dynamic_cast<PHYSICS::cPhysJointBS*>(j);   // the step's contacts have no anchors
        if (!ball)
            continue;
        tVect3 a1, a2;
        ball->GetAnchors(a1, a2);
        const float gap = VectLen(a1 - a2);
        widest = gap > widest ? gap : widest;
    }
    const tVect3 end = ChainEnd();
    cDebugSystem::SendToLog(CH_APP, "demo: physics ran %d steps, chain end at (%.3f, %.3f, %.3f), widest joint gap %.1f mm\n",
                            WorldSteps(), end.x, end.y, end.z, widest * 1000.0f);
    const float floor = DemoPhysOrigin().y;
    cDebugSystem::SendToLog(CH_APP, "demo: the manager's dropped boxes rest at y %.3f, %.3f, %.3f\n",
                            g_pDropped[0]->physObj->position.y - floor, g_pDropped[1]->physObj->position.y - floor,
                            g_pDropped[2]->physObj->position.y - floor);
    const m3x3& turn = g_pSpinner->physObj->orientation;
    cDebugSystem::SendToLog(CH_APP, "demo: the manager's spinning box faces (%.3f, %.3f, %.3f)\n", turn.m[0][0],
                            turn.m[0][1], turn.m[0][2]);
    DemoJointsReport();
    DemoCollGeomsReport();
    // The scene leaves the world before the manager (and with it the
    // bridge, the world and its geometry manager) goes.
    DemoCollGeomsDone();
    g_pPhysWorld->Clear();
    DemoJointsDone();
    quietsdelete(g_pManager);   // deletes the objects it owns
    DemoPhysPlayerDone();
    DemoVehicleDone();
    DemoPhysCratesDone();
    g_pSpinner = nullptr;
    for (cPhysicsObject*& o : g_pDropped)
        o = nullptr;
    GUARD_END;
}
