/*
 * AddSampleBody gives each body its mass, place and dims; FillSampleWorld then links the three
 * bodies with six joints. The bodies come first because the joints take their pointers and most
 * anchors are chosen from their positions. Every value is a constant, so repeated calls make the
 * same requests of the world.
 */
#pragma once
// A small world of every joint kind (but the contact) for the world-block
// tests, the fuzzing seeds and the benchmark: two boxes and a bone body,
// placed and joined as a game would.
#include "physics/rigid_body.h"
#include "physics/rigid_joint_angmot.h"
#include "physics/rigid_joint_ball.h"
#include "physics/rigid_joint_hinge.h"
#include "physics/rigid_joint_limit.h"
#include "physics/rigid_joint_slider.h"
#include "physics/rigid_world.h"

namespace physics_test {

inline PHYSICS::cPhysObject* AddSampleBody(PHYSICS::cPhysWorld& world, int kind, const tVect3& pos, float mass)
{
    PHYSICS::cPhysObject* body = world.CreatePhysBody(kind, 1);
    PHYSICS::cPhysMass m;
    m.SetBox(1.0f, tVect3(0.2f, 0.4f, 0.3f));
    m.AdjustMass(mass);
    body->SetMass(m);
    body->SetPosition(pos);
    // Half the sides given to SetBox: 0.2, 0.4, 0.3 become 0.1, 0.2, 0.15. Change both together.
    body->GetDims() = tVect3(0.1f, 0.2f, 0.15f);
    return body;
}

inline void FillSampleWorld(PHYSICS::cPhysWorld& world)
{
    using namespace PHYSICS;
    cPhysObject* a = AddSampleBody(world, PHYS_BODY_PLAIN, tVect3(0, 1, 0), 1.0f);
    cPhysObject* b = AddSampleBody(world, PHYS_BODY_PLAIN, tVect3(0.5f, 1, 0), 2.0f);
    cPhysObject* c = AddSampleBody(world, PHYS_BODY_BONE, tVect3(1.0f, 1, 0.2f), 0.5f);
    // The cast is unchecked; it holds because c was created with PHYS_BODY_BONE.
    static_cast<cPhysObjectBone*>(c)->SetBoneName("Bip01 Head");
    b->SetLinearSpeed(tVect3(0.1f, 0.2f, 0.3f));

    auto* hinge = static_cast<cPhysJointHinge*>(world.CreatePhysJoint(PHYS_JOINT_HINGE, 1));
    // The one joint here with a single body: a null second body ties a to the world.
    hinge->SetBodies(a, nullptr);
    hinge->SetAnchor(tVect3(-0.1f, 1, 0));
    hinge->SetAxis(tVect3(0, 0, 1));
    hinge->SetLimitParam(PHYS_PARAM_LO_STOP, -0.5f);
    auto* ball = static_cast<cPhysJointBS*>(world.CreatePhysJoint(PHYS_JOINT_BS, 1));
    ball->SetBodies(a, b);
    // Halfway between a at x = 0 and b at x = 0.5.
    ball->SetAnchor(tVect3(0.25f, 1, 0));
    auto* slider = static_cast<cPhysJointLinear*>(world.CreatePhysJoint(PHYS_JOINT_LINEAR, 1));
    slider->SetBodies(c, b);
    slider->SetAxis(tVect3(1, 0, 0));
    auto* wheel = static_cast<cPhysJointCarWheel*>(world.CreatePhysJoint(PHYS_JOINT_CARWHEEL, 1));
    wheel->SetBodies(b, c);
    // The position of c itself, so the anchor must move if c does.
    wheel->SetAnchor(tVect3(1.0f, 1, 0.2f));
    wheel->SetAxis1(tVect3(0, 1, 0));
    wheel->SetAxis2(tVect3(0, 0, 1));
    wheel->SetLimitParam(PHYS_PARAM_AXIS2 | PHYS_PARAM_FMAX, 3.0f);
    auto* motor = static_cast<cPhysJointAngMot*>(world.CreatePhysJoint(PHYS_JOINT_ANGMOT, 1));
    motor->SetBodies(a, c);
    motor->SetMode(PHYS_ANGMOT_EULER);
    motor->SetAxis(0, 1, 1, 0, 0);
    motor->SetAxis(2, 2, 0, 0, 1);
    auto* universal = static_cast<cPhysJointUniversal*>(world.CreatePhysJoint(PHYS_JOINT_UNIVERSAL, 1));
    // Joins the ball joint's pair again with the bodies swapped, so both orders occur.
    universal->SetBodies(b, a);
    universal->SetAnchor(tVect3(0.25f, 1.1f, 0));
}

} // namespace physics_test
