/*
 * Builds a hinged door and a four-wheeled car in the physics world it is given, and keeps bare
 * pointers to the door's joint, the chassis and the wheels in file-wide variables. The build fills
 * them, the report and the wheel accessor read them, and the done call only nulls them, because
 * the world owns the objects. Once the world has deleted its bodies these pointers dangle, so they
 * must be cleared before anything asks for a report or a wheel again.
 */
#include "demo_joints.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_contact.h"
#include "physics/rigid_joint_hinge.h"
#include "physics/rigid_joint_limit.h"
#include "physics/rigid_world.h"

namespace {

constexpr float kWheelRadius = 0.15f;

PHYSICS::cPhysJointHinge* g_door = nullptr;
PHYSICS::cPhysObject* g_chassis = nullptr;
PHYSICS::cPhysObject* g_wheels[4] = {};

// The mass is set from the box's sides and then adjusted to 1, so door, chassis and wheels weigh
// the same whatever their size. The dims take half extents: a wheel's 0.3 side is stored as 0.15.
PHYSICS::cPhysObject* Box(PHYSICS::cPhysWorld* world, const tVect3& sides, const tVect3& pos)
{
    PHYSICS::cPhysObject* body = world->CreatePhysBody(PHYSICS::PHYS_BODY_PLAIN, 1);
    PHYSICS::cPhysMass mass;
    mass.SetBox(1.0f, sides);
    mass.AdjustMass(1.0f);
    body->SetMass(mass);
    body->SetPosition(pos);
    body->GetDims() = sides * 0.5f;
    return body;
}

} // namespace

void DemoJointsBuild(PHYSICS::cPhysWorld* world)
{
    GUARD_BEGIN("cDemo::DemoJointsBuild");
    using namespace PHYSICS;
    // The door: hinged at its left edge, pushed open, bouncing off its stops.
    cPhysObject* panel = Box(world, tVect3(0.8f, 1.6f, 0.05f), tVect3(2.4f, 1.0f, -1.0f));
    g_door = static_cast<cPhysJointHinge*>(world->CreatePhysJoint(PHYS_JOINT_HINGE, 1));
    g_door->SetBodies(panel, nullptr);
    // The panel's centre is at x = 2.4 and it is 0.8 wide, so its left edge is at 2.4 - 0.4 = 2.0.
    g_door->SetAnchor(tVect3(2.0f, 1.0f, -1.0f));
    g_door->SetAxis(tVect3(0, 1, 0));
    g_door->SetLimitParam(PHYS_PARAM_LO_STOP, -1.0f);
    g_door->SetLimitParam(PHYS_PARAM_HI_STOP, 1.0f);
    g_door->SetLimitParam(PHYS_PARAM_BOUNCE, 0.6f);
    panel->SetAngularSpeed(tVect3(0.0f, 5.0f, 0.0f));

    // The car.
    g_chassis = Box(world, tVect3(1.0f, 0.2f, 0.6f), tVect3(-2.0f, 0.35f, 1.5f));
    const float xs[4] = {0.4f, 0.4f, -0.4f, -0.4f}, zs[4] = {0.35f, -0.35f, 0.35f, -0.35f};
    for (int i = 0; i < 4; i++)
    {
        // The centre sits one radius up, so a sphere of that radius just reaches y = 0. Wheel 0
        // lands at (-1.6, 0.15, 1.85).
        const tVect3 at(-2.0f + xs[i], kWheelRadius, 1.5f + zs[i]);
        g_wheels[i] = Box(world, tVect3(0.3f, 0.3f, 0.1f), at);
        auto* wheel = static_cast<cPhysJointCarWheel*>(world->CreatePhysJoint(PHYS_JOINT_CARWHEEL, 1));
        wheel->SetBodies(g_chassis, g_wheels[i]);
        wheel->SetAnchor(at);
        wheel->SetAxis1(tVect3(0, 1, 0));
        wheel->SetAxis2(tVect3(0, 0, 1));
        wheel->SetLimitParam(PHYS_PARAM_SUSPENSION_ERP, 0.2f);
        wheel->SetLimitParam(PHYS_PARAM_SUSPENSION_CFM, 0.01f);
        // Wheels 0 and 1, at positive x, may steer within 0.3 either way; the others have both
        // stops at 0, which holds them straight, and get the motor on the second axis.
        if (i < 2)
        {
            wheel->SetLimitParam(PHYS_PARAM_LO_STOP, -0.3f);
            wheel->SetLimitParam(PHYS_PARAM_HI_STOP, 0.3f);
            wheel->SetLimitParam(PHYS_PARAM_VEL, 0.5f);
            wheel->SetLimitParam(PHYS_PARAM_FMAX, 2.0f);
        }
        else
        {
            wheel->SetLimitParam(PHYS_PARAM_LO_STOP, 0.0f);
            wheel->SetLimitParam(PHYS_PARAM_HI_STOP, 0.0f);
            wheel->SetLimitParam(PHYS_PARAM_AXIS2 | PHYS_PARAM_VEL, -3.0f);
            wheel->SetLimitParam(PHYS_PARAM_AXIS2 | PHYS_PARAM_FMAX, 2.0f);
        }
    }
    cDebugSystem::SendToLog(CH_APP, "demo: physics scene: a hinged door and a car on four wheel joints\n");
    GUARD_END;
}

void DemoJointsReport()
{
    GUARD_BEGIN("cDemo::DemoJointsReport");
    if (!g_door || !g_chassis)
        return;
    cDebugSystem::SendToLog(CH_APP, "demo: door at %.3f rad, car at (%.3f, %.3f, %.3f)\n", g_door->GetAngle(),
                            g_chassis->pos[0], g_chassis->pos[1], g_chassis->pos[2]);
    GUARD_END;
}

void DemoJointsDone()
{
    g_door = nullptr;
    g_chassis = nullptr;
    for (PHYSICS::cPhysObject*& wheel : g_wheels)
        wheel = nullptr;
}

PHYSICS::cPhysObject* DemoJointsWheel(int i)
{
    // An index outside 0 to 3 gives null, as does a wheel not built yet.
    return i >= 0 && i < 4 ? g_wheels[i] : nullptr;
}

float DemoJointsWheelRadius()
{
    return kWheelRadius;
}
