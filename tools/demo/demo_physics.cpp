#include "demo_physics.h"

#include "demo_coll_geoms.h"
#include "demo_joints.h"

#include "app/cmd_line.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_ball.h"
#include "physics/rigid_world.h"

namespace {

constexpr float kStep = 0.03f;
constexpr int kLinks = 10;
constexpr float kLink = 0.3f;   // side of each box link
constexpr float kLinkMass = 0.5f;

float g_owed = 0.0f;   // time not yet stepped; between -0.03 and 0 after a frame
int g_steps = 0;

} // namespace

int DemoPhysicsInit()
{
    GUARD_BEGIN("cDemo::DemoPhysicsInit");
    if (!command_line || command_line->Search("-physics", 0) < 0)
        return 0;
    PHYSICS::cPhysWorld* world = snew<PHYSICS::cPhysWorld>();
    g_pPhysWorld = world;
    DemoJointsBuild(world);   // first: the chain's end stays the newest body
    DemoCollGeomsInit(world);
    PHYSICS::cPhysMass mass;
    mass.SetBox(1.0f, tVect3(kLink, kLink, kLink));
    mass.AdjustMass(kLinkMass);
    const tVect3 top(-1.5f, 2.5f, 0.0f);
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
    g_owed = 0.0f;
    g_steps = 0;
    cDebugSystem::SendToLog(CH_APP, "demo: physics scene: a chain of %d ball-jointed boxes\n", kLinks);
    return 1;
    GUARD_END;
}

void DemoPhysicsUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoPhysicsUpdate");
    if (!g_pPhysWorld)
        return;
    g_owed += dt;
    float paid = 0.0f;
    while (paid <= g_owed)
    {
        g_pPhysWorld->Update(kStep);
        paid += kStep;
        g_steps++;
    }
    g_owed -= paid;
    GUARD_END;
}

void DemoPhysicsFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoPhysicsFrame");
    if (!g_pPhysWorld)
        return;
    g_pPhysWorld->Draw();
    DemoCollGeomsFrame();
    if (frame % 60 == 0)
    {
        const PHYSICS::cPhysObject* last = g_pPhysWorld->GetFirstBody();   // the newest: the chain's end
        cDebugSystem::SendToLog(CH_APP, "demo: physics step %d, chain end at (%.3f, %.3f, %.3f)\n", g_steps,
                                last->pos[0], last->pos[1], last->pos[2]);
        DemoJointsReport();
        DemoCollGeomsReport();
    }
    GUARD_END;
}

void DemoPhysicsDone()
{
    GUARD_BEGIN("cDemo::DemoPhysicsDone");
    if (!g_pPhysWorld)
        return;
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
    const PHYSICS::cPhysObject* last = g_pPhysWorld->GetFirstBody();
    cDebugSystem::SendToLog(CH_APP, "demo: physics ran %d steps, chain end at (%.3f, %.3f, %.3f), widest joint gap %.1f mm\n",
                            g_steps, last->pos[0], last->pos[1], last->pos[2], widest * 1000.0f);
    DemoJointsReport();
    DemoCollGeomsReport();
    DemoCollGeomsDone();
    g_pPhysWorld->Clear();
    DemoJointsDone();
    PHYSICS::cPhysWorld* world = g_pPhysWorld;
    g_pPhysWorld = nullptr;
    sdelete(world);
    GUARD_END;
}
