#pragma once
// Object constraints: cJoint owns one cConstraint kind that ties one or two
// physics objects together (or one to the world). They are position and
// speed projections run one after another, not rows of a solver. In every
// fixed step the caller (the physics manager, or a test stepping by hand)
// keeps this order, which every kind relies on:
//
//   forces of every body
//   joint.constraint->ComputeConstraint();   // edits or adds forces
//   Integrate, collisions solved
//   joint.constraint->ApplyConstraint();     // projects positions and speeds
//   SetState
//
//   cJoint rail(PHYS_JOINT_PRISMATIC);
//   rail.SetBodies(&door, nullptr);
//   static_cast<cPrismatic*>(rail.constraint)->Init(start, end);
#include <cstdint>
#include <cstdio>

#include "math/vector.h"

class cByteStream;
class cPhysicsObject;
class cPhysManager;
class cPhysObj;

enum PhysJointType : int
{
    PHYS_JOINT_SPRING = 0,
    PHYS_JOINT_PLANAR = 1,
    PHYS_JOINT_PENDULUM = 2,
    PHYS_JOINT_PRISMATIC = 3,
    PHYS_JOINT_BALL_AND_SOCKET = 4,
    PHYS_JOINT_HINGE = 5,
    PHYS_JOINT_ROD = 6,
    PHYS_JOINT_CAR_WHEEL = 7,
    PHYS_JOINT_PICKER = 8,
};

// Flag set on a body's implementation by SetBodies: the body is constrained
// (its speeds survive DeactivateObject).
constexpr uint32_t PHYS_CONSTRAINED = 0x1;

class cConstraint
{
public:
    cConstraint();
    virtual ~cConstraint() {}
    cConstraint(const cConstraint&) = delete;
    cConstraint& operator=(const cConstraint&) = delete;

    // Nothing here; the rod measures its length.
    virtual void Init() {}
    // Stores both bodies; each non-null one gets PHYS_CONSTRAINED.
    virtual void SetBodies(cPhysicsObject* b1, cPhysicsObject* b2);
    // Before integration: edits the bodies' forces or computes constraintForce.
    virtual void ComputeConstraint() {}
    // After integration and collisions: projects positions and speeds.
    virtual void ApplyConstraint() {}
    // Read or write the kind's record; nothing here, 1.
    virtual int Load(cByteStream*) { return 1; }
    virtual int Load(FILE*) { return 1; }
    virtual int Save(cByteStream*) { return 1; }
    virtual int Save(FILE*) { return 1; }
    virtual void Draw() {}

    cPhysicsObject* body1 = nullptr;    // every kind needs it
    cPhysicsObject* body2 = nullptr;    // null: the world, for the kinds that allow it
    tVect3 constraintForce;             // computed by ComputeConstraint
    int32_t firstStep = 1;              // cleared by the hinge's first full ApplyConstraint
};

// The picker (joint type 8): a user carries a picked object rigidly at a
// hold point with a hold orientation, then drops or throws it. While held
// the object's position, orientation and speeds are overwritten every step
// and its weight cancelled; collisions are not checked.
//
//   cJoint grip(PHYS_JOINT_PICKER);
//   manager.AddJoint(&grip);
//   auto* picker = static_cast<cPhysPicker*>(grip.constraint);
//   picker->SetUser(player, crate, holdPoint, holdAngles);   // picks it
//   picker->SetUser(holdPoint, holdAngles, tVect3(0, 0, 0)); // every frame
//   picker->Throw();                                          // or Drop()
class cPhysPicker : public cConstraint
{
public:
    // Remembers the picked body's state flag 0x100, then Use.
    void ComputeConstraint() override;
    void ApplyConstraint() override {}
    // Places the held object (nothing while free).
    virtual void Use();
    // Hold point and hold frame (Euler angles in degrees).
    virtual void SetUser(const tVect3& position, const tVect3& angles, const tVect3& allowed);
    // The hold, the user, then picks object and adds it to the user's first
    // index list.
    virtual void SetUser(cPhysicsObject* user, cPhysicsObject* object, const tVect3& position, const tVect3& angles);
    // Angles toward the held object from the hold point (degrees); 0.
    virtual int GetAllowedAngle(tVect3& out);
    virtual void Pick(cPhysicsObject* object);
    // Lets go; the constrained flag stays while another joint (not a
    // picker) of the object's manager binds it.
    virtual void Drop();
    // An impulse of 30 along the hold frame's forward axis, then Drop.
    virtual void Throw();

    cPhysicsObject* picked = nullptr;    // not owned
    cPhysicsObject* user = nullptr;      // not owned
    tVect3 heldOffset = tVect3(0, 0, 0); // in the hold frame
    tVect3 holdPoint = tVect3(0, 0, 0);
    float holdFrame[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int32_t flagCopy = 1;
    tVect3 allowed = tVect3(0, 0, 0);
    // The picked object's rotation relative to the hold frame.
    float heldRotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

class cJoint
{
public:
    // Creates the kind of type; a type outside 0-8 raises "This type of
    // joint is not yet implemented" on PHYS. A failed allocation leaves
    // constraint null (such a joint must not be handed to a manager).
    explicit cJoint(PhysJointType type);
    virtual ~cJoint();
    cJoint(const cJoint&) = delete;
    cJoint& operator=(const cJoint&) = delete;

    virtual void SetBodies(cPhysicsObject* b1, cPhysicsObject* b2);
    virtual cPhysManager* GetPhysManager() { return physManager; }
    // Types 0-7: the kind's record (1 whatever it returned); type 8: nothing,
    // 1; another type: 0. The joint writes nothing of its own.
    virtual int Load(cByteStream* s);
    virtual int Load(FILE* f);
    virtual int Save(cByteStream* s);
    virtual int Save(FILE* f);
    virtual void Draw();
    int GetIndex() { return index; }

    cConstraint* constraint = nullptr;  // owned; null when it could not be made
    int32_t type;
    cPhysManager* physManager = nullptr;  // written by the manager's AddJoint
    int32_t index = -1;                   // slot in the manager; set by AddJoint, -1 outside one
};

// Helpers of the kinds: the implementation behind a body (null for none), a
// local offset in the world orientation of a body's auxBasis (unrotated for
// the world), and a body's position (zero for the world).
cPhysObj* PhysImpl(cPhysicsObject* body);
tVect3 PhysToWorld(cPhysicsObject* body, const tVect3& local);
tVect3 PhysPosition(cPhysicsObject* body);
