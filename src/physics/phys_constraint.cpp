// The joint facade, the constraint base and the helpers of the kinds.
#include "physics/phys_constraint.h"

#include <new>

#include "core/guard.h"
#include "math/matrix.h"
#include "physics/phys_constraint_ball.h"
#include "physics/phys_constraint_car.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"

cConstraint::cConstraint() : constraintForce(0.0f, 0.0f, 0.0f) {}

void cConstraint::SetBodies(cPhysicsObject* b1, cPhysicsObject* b2)
{
    GUARD_BEGIN("cConstraint::SetBodies");
    body1 = b1;
    body2 = b2;
    // The flag is only ever set here: bodies replaced by a later call keep theirs. A body without
    // an implementation is stored but not flagged.
    for (cPhysicsObject* b : {b1, b2})
        if (cPhysObj* impl = PhysImpl(b))
            impl->flags |= PHYS_CONSTRAINED;
    GUARD_END;
}

// Null covers both a missing body and a body without an implementation, so callers need a single
// test.
cPhysObj* PhysImpl(cPhysicsObject* body) { return body ? body->physObj : nullptr; }

tVect3 PhysToWorld(cPhysicsObject* body, const tVect3& local)
{
    cPhysObj* impl = PhysImpl(body);
    if (!impl)
        return local;
    tVect3 out;
    // This only rotates. For a world point, add PhysPosition of the same body; with a null body
    // both helpers together return the offset unchanged.
    VectMul3x33(local, impl->auxBasis, out);
    return out;
}

tVect3 PhysPosition(cPhysicsObject* body)
{
    cPhysObj* impl = PhysImpl(body);
    return impl ? impl->position : tVect3(0.0f, 0.0f, 0.0f);
}

namespace {

// The kind of a type, or null for a failed allocation.
cConstraint* NewConstraint(int type)
{
    switch (type)
    {
    case PHYS_JOINT_SPRING: return new (std::nothrow) cSpring;
    case PHYS_JOINT_PLANAR: return new (std::nothrow) cPlanar;
    case PHYS_JOINT_PENDULUM: return new (std::nothrow) cPendulum;
    case PHYS_JOINT_PRISMATIC: return new (std::nothrow) cPrismatic;
    case PHYS_JOINT_BALL_AND_SOCKET: return new (std::nothrow) cBallAndSocket2;
    case PHYS_JOINT_HINGE: return new (std::nothrow) cHinge;
    case PHYS_JOINT_ROD: return new (std::nothrow) cUniversalJoint;
    case PHYS_JOINT_CAR_WHEEL: return new (std::nothrow) cCarWheel;
    case PHYS_JOINT_PICKER: return new (std::nothrow) cPhysPicker;
    default: return nullptr;
    }
}

} // namespace

cJoint::cJoint(PhysJointType jointType) : type(jointType)
{
    GUARD_BEGIN("cJoint::cJoint");
    // Should ENGINE_ERROR return, NewConstraint answers null for such a type, which is why the
    // other methods test constraint first.
    if (jointType < PHYS_JOINT_SPRING || jointType > PHYS_JOINT_PICKER)
        ENGINE_ERROR(CH_PHYS, "This type of joint is not yet implemented\n");
    constraint = NewConstraint(jointType);
    GUARD_END;
}

cJoint::~cJoint()
{
    delete constraint;
    constraint = nullptr;
}

void cJoint::SetBodies(cPhysicsObject* b1, cPhysicsObject* b2)
{
    GUARD_BEGIN("cJoint::SetBodies");
    // Without a constraint the bodies are not remembered anywhere.
    if (constraint)
        constraint->SetBodies(b1, b2);
    GUARD_END;
}

void cJoint::Draw()
{
    GUARD_BEGIN("cJoint::Draw");
    if (constraint)
        constraint->Draw();
    GUARD_END;
}

namespace {

// Runs op on the kind of types 0-7 (its answer is not passed on); 1 for
// types 0-8, 0 for another type.
template <typename Op>
int JointRecord(cJoint& joint, Op op)
{
    // The range test comes before the constraint is touched, so type 9 answers 0 and moves no
    // data.
    if (joint.type < PHYS_JOINT_SPRING || joint.type > PHYS_JOINT_PICKER)
        return 0;
    // A joint whose constraint could not be allocated also skips its record yet still answers 1,
    // so the result does not prove that data was read or written.
    if (joint.type != PHYS_JOINT_PICKER && joint.constraint)
        op(*joint.constraint);
    return 1;
}

} // namespace

// The type is not part of the record. The joint must be constructed with the type it was saved
// with, or the wrong kind reads the bytes.
int cJoint::Load(cByteStream* s)
{
    GUARD_BEGIN("cJoint::Load");
    return JointRecord(*this, [s](cConstraint& c) { c.Load(s); });
    GUARD_END;
}

int cJoint::Load(FILE* f)
{
    GUARD_BEGIN("cJoint::Load");
    // The type of the captured f selects the FILE overload of the kind; the stream forms differ
    // only in that.
    return JointRecord(*this, [f](cConstraint& c) { c.Load(f); });
    GUARD_END;
}

int cJoint::Save(cByteStream* s)
{
    GUARD_BEGIN("cJoint::Save");
    return JointRecord(*this, [s](cConstraint& c) { c.Save(s); });
    GUARD_END;
}

int cJoint::Save(FILE* f)
{
    GUARD_BEGIN("cJoint::Save");
    // Joints carry no marker or length, so they must be loaded in the order they were saved.
    return JointRecord(*this, [f](cConstraint& c) { c.Save(f); });
    GUARD_END;
}
