#pragma once
// cHinge: body 2 swings about a hinge line fixed to body 1 at a constant
// distance from it, inside an optional range in degrees, bouncing at the
// limits and slowed by a speed-dependent drag. Without body 1, Init makes a
// static body of its own at the world origin (a hinge to the world: a door).
//
//   cJoint door(PHYS_JOINT_HINGE);
//   door.SetBodies(nullptr, panel);
//   auto* hinge = static_cast<cHinge*>(door.constraint);
//   hinge->Init(tVect3(0, 1, 0), tVect3(0, 0, 0));
//   hinge->SetAngleConstraint(0.0f, 90.0f);
#include "physics/phys_constraint.h"

// Bytes of a hinge's saved record.
constexpr int HINGE_RECORD_SIZE = 72;

class cHinge : public cConstraint
{
public:
    using cConstraint::Init;
    cHinge() = default;
    // Deletes body 1 when the hinge made it.
    ~cHinge() override;

    // After SetBodies (body 2 required): the axis and the hinge point in
    // body 1's frame; measures the arm and the starting angle (0 when it
    // cannot be measured).
    virtual void Init(const tVect3& axis, const tVect3& anchor);
    // The range a..b; a > b swaps them and measures about the reversed axis.
    virtual void SetAngleConstraint(float a, float b);
    // A range reaching back and forward from the present zero.
    virtual void SetAngleConstraintRel(float back, float forward);
    virtual void SetReferenceDirection(const tVect3& dir);
    virtual void SetRestitution(float e) { restitution = e; }
    virtual void SetFriction(float f) { friction = f; }
    // 0 inside the range, else 1 below the minimum and 2 above it
    // (exchanged when the sense is reversed).
    virtual int LimitHit();
    void ComputeConstraint() override;
    void ApplyConstraint() override;
    // The 72-byte record: ownsBody1, axis, anchor, refDir, body2Start,
    // armLength, minAngle, maxAngle, friction, angleSense. A failed read of
    // the eight fields between the two ints raises on LOADSAVE; the two ints
    // keep their preset -1 when they cannot be read. A non-zero ownsBody1
    // gives the hinge its static body at once (owned even when a later read
    // fails). Load returns 1; Save 1, or 0 when the medium refused it.
    int Load(cByteStream* s) override;
    int Load(FILE* f) override;
    int Save(cByteStream* s) override;
    int Save(FILE* f) override;
    void Draw() override;

    tVect3 axis{};          // unit, body 1's frame
    tVect3 anchor{};        // hinge point from body 1's centre, body 1's frame
    tVect3 refDir{};        // carried only
    tVect3 body2Start{};    // the zero of the angle
    float armLength = 0.0f;
    float minAngle = 0.0f, maxAngle = 0.0f;
    float angle = 0.0f;     // [0, 360)
    int32_t limitHit = 0;
    int32_t ownsBody1 = 0;
    int32_t angleSense = 0; // 0 normal, 1 reversed axis, 2 reversed reference
    float restitution = 0.95f;
    float friction = 0.75f;

    // The static body of a hinge to the world, made the hinge's body 1.
    void MakeStaticBody1();
};
