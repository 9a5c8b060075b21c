#pragma once
// PHYSICS::cPhysObject: a rigid body of the rigid-body world, and
// cPhysObjectBone, a body carrying the name of a skeleton bone.
//
// The body keeps its state in the world's layout: four-float vectors (x, y,
// z and a fourth kept 0), a rotation R of three rows of four floats with
// world = R * local (so its columns are the body axes) and a unit
// quaternion q = (w, x, y, z). The rest of the engine sees a row-vector
// m3x3 (the transpose of R) through GetOrientation. Position and
// orientation handed out are cached lazily behind two flag bits.
//
//   PHYSICS::cPhysMass m;
//   m.SetBox(1.0f, tVect3(1, 2, 3));
//   body.SetMass(m);
//   body.AddForceAtPos(f, p);          // f, p: four floats, x, y, z used
//   body.MoveAndRotate(h);             // after the step set the velocities
//   const m3x3& rows = body.GetOrientation();
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"
#include "physics/rigid_base.h"
#include "physics/rigid_mass.h"

namespace PHYSICS {

class cPhysJointNode;

// Flag bits of a body (cPhysicsBase::flags).
enum : uint32_t
{
    PHYS_BODY_DISABLED = 0x1,    // the step treats the body as absent from its joints' rows
    PHYS_BODY_POS_VALID = 0x2,   // cachedPos holds pos
    PHYS_BODY_ROT_VALID = 0x4,   // cachedRot holds the transpose of R
    PHYS_BODY_NO_GRAVITY = 0x8,
};

// Kinds of body (cPhysObject::type).
enum
{
    PHYS_BODY_PLAIN = 2,
    PHYS_BODY_BONE = 6,
};

// Bytes of a body's record.
constexpr int kPhysBodyRecordSize = 308;

class cPhysObject : public cPhysicsBase
{
public:
    // At rest at the origin: R the identity, q (1, 0, 0, 0), invMass 0,
    // invI and mass zero, type 2, cached rotation the identity.
    cPhysObject();
    ~cPhysObject() override;

    // The body record (kPhysBodyRecordSize bytes; see rigid_body_record.cpp).
    // Save returns 308, or 0 when a write was refused. Load restores every
    // field as stored and returns 308, or 0 when the stream ran short:
    // missing id, tag, flags, type and idleCount read as -1, a missing
    // invMass as 0, a missing mass as 0, other missing fields keep their values.
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    // Darts along the body axes at pos and a box of half extents dims,
    // through the global renderer (nothing without one).
    void Draw() override;

    // Forces and torques for the coming step. Vectors are four floats of
    // which x, y, z are read. Rel: the vector (or point) is in body
    // coordinates; a point without Rel is a world point.
    void AddForce(const float* f);
    void AddForceRel(const float* f);
    void AddForceAtPos(const float* f, const float* p);
    void AddForceRelAtPos(const float* f, const float* p);
    void AddForceAtPosRel(const float* f, const float* p);
    void AddForceRelAtPosRel(const float* f, const float* p);
    void AddTorque(const float* t);
    void AddTorqueRel(const float* t);

    void SetLinearSpeed(const tVect3& v);
    void SetAngularSpeed(const tVect3& w);
    // Sets pos and invalidates the cached position.
    void SetPosition(const tVect3& p);
    // pos, refreshed into cachedPos when its flag is clear.
    const tVect3& GetPosition();
    // The row-vector orientation (rows are the body axes in world
    // coordinates), refreshed into cachedRot when its flag is clear.
    const m3x3& GetOrientation();
    // R = transpose of m; q follows; the cached rotation is invalidated.
    void SetOrientation(const m3x3& m);
    // q as given (w, x, y, z); R follows; the cached rotation is invalidated.
    void SetRotation(const float (&quat)[4]);
    const float (&GetRotation() const)[4] { return q; }

    // Copies the description; invMass = 1 / mass when the mass exceeds
    // 0.0001 (else invMass keeps its value); invI = the inverse tensor, or
    // the identity when the tensor is not positive definite.
    void SetMass(const cPhysMass& m);
    // Rescales the description to the total mass m and sets invMass = 1 / m
    // (invI stays). m and the stored mass must be positive: otherwise the
    // body is unchanged, one line goes to the PHYS channel and the result
    // is 0 (else 1).
    int SetMass(float m);

    // One first-order step of length h: pos += h lvel, q advanced by the
    // angular velocity and renormalised (reset to the identity when it
    // collapses), R rebuilt, both caches invalidated. Velocities stay.
    void MoveAndRotate(float h);

    // Clears the disabled bit and idleCount.
    void Activate();
    void Deactivate();
    void InvalidatePos() { flags &= ~PHYS_BODY_POS_VALID; }
    void InvalidateRot() { flags &= ~PHYS_BODY_ROT_VALID; }

    void SetType(int t) { type = t; }
    int GetType() const { return type; }
    cPhysObject* GetNext() const { return static_cast<cPhysObject*>(next); }
    // Head of the nodes of the joints attached to the body (kept by the joints).
    cPhysJointNode* GetFirstJoint() const { return firstJoint; }

    int32_t type;
    cPhysJointNode* firstJoint;   // in memory only
    int32_t idleCount;
    float invMass;
    float pos[4];
    float lvel[4];
    float avel[4];                // world coordinates
    float force[4];
    float torque[4];
    float R[12];
    float q[4];
    float invI[12];               // inverse tensor in body coordinates
    cPhysMass mass;
    tVect3 cachedPos;
    m3x3 cachedRot;
};

// A body named after the skeleton bone it moves. The name buffer (31
// characters and the zero) is the body's own; a copy gets a buffer of its own.
class cPhysObjectBone : public cPhysObject
{
public:
    static constexpr int kNameSize = 32;

    // type 6, empty name.
    cPhysObjectBone();
    cPhysObjectBone(const cPhysObjectBone& other);
    cPhysObjectBone& operator=(const cPhysObjectBone& other);
    ~cPhysObjectBone() override;

    // The body record, then the name and its zero byte. Both return 1, or 0
    // when the body record or the name was short or refused; Load reads the
    // name within 32 bytes (a name without a zero byte there is a failure and
    // keeps its first 31 characters).
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;

    // Copies at most 31 characters of name (null: empty).
    virtual void SetBoneName(const char* name);
    const char* GetBoneName() const { return boneName; }

protected:
    char* boneName;   // kNameSize bytes, always zero-terminated
};

} // namespace PHYSICS
