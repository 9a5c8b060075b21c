#pragma once
// The small constraint kinds: a damped spring between two anchor points, a
// plane a body stays in, a pendulum rod to a world pivot, a prismatic rail
// (bounded segment or unbounded line) and a rigid rod between two bodies.
// Each is configured after SetBodies with its own Init.
#include "math/plane.h"
#include "physics/phys_constraint.h"

class cSpring : public cConstraint
{
public:
    using cConstraint::Init;
    // Rest length = distance of p1 + a1 to p2 + a2 (a2 alone for no body 2),
    // anchors unrotated; 0 when there is no body 1.
    virtual void Init(float stiffness, float damping, const tVect3& anchor1, const tVect3& anchor2);
    // Both do nothing without body 1. Anchor points that coincide give no
    // force in that step (no direction).
    void ComputeConstraint() override;
    void ApplyConstraint() override;
    void Draw() override;

    float stiffness = 0.0f;
    float damping = 0.0f;
    float restLength = 0.0f;
    tVect3 anchor1{};     // local offset on body 1
    tVect3 anchor2{};     // local offset on body 2, a world point without it
};

class cPlanar : public cConstraint
{
public:
    // Body 1 = body, body 2 = null; the body is not flagged.
    virtual void SetBodies(cPhysicsObject* body);
    using cConstraint::Init;
    using cConstraint::SetBodies;
    // The normal normalised (kept when zero); the plane passes through body
    // 1's present position whatever distance was given.
    virtual void Init(const _tPlane& plane);
    void ComputeConstraint() override;
    void ApplyConstraint() override;
    void Draw() override;

    _tPlane plane{};
    tVect3 removedForce{};
};

class cPendulum : public cConstraint
{
public:
    using cConstraint::Init;
    // Body 2 = null; length = distance of body 1's centre to the pivot.
    virtual void Init(const tVect3& pivot, tVect3 anchor);
    void ComputeConstraint() override;
    void ApplyConstraint() override;
    void Draw() override;

    tVect3 pivot{};       // world point
    tVect3 anchor{};      // offset on body 1
    float length = 0.0f;
};

// States of a bounded prismatic.
enum
{
    PRISMATIC_BETWEEN = 0,
    PRISMATIC_AT_START = 1,
    PRISMATIC_AT_END = 2,
};

// Bytes of a prismatic's saved record.
constexpr int PRISMATIC_RECORD_SIZE = 72;

class cPrismatic : public cConstraint
{
public:
    using cConstraint::Init;
    // A bounded rail from start to end (a zero axis when they coincide).
    virtual void Init(const tVect3& start, const tVect3& end);
    // An unbounded rail through the body's present position.
    virtual void Init(const tVect3& axis);
    // 1 when body 1 lies within tolerance of start (which = 1) or end.
    virtual int onTarget(int which);
    void ComputeConstraint() override;
    void ApplyConstraint() override;
    // The 72-byte record: axis, start, end, origin, length, tolerance,
    // state, state, stepFlag, tolerance; the last copies win on load. A
    // failed read of the first five fields raises on LOADSAVE; the last
    // three keep their presets (-1, -1, 0) when they cannot be read. Load
    // returns 1; Save 1, or 0 when the medium refused the record.
    int Load(cByteStream* s) override;
    int Load(FILE* f) override;
    int Save(cByteStream* s) override;
    int Save(FILE* f) override;
    void Draw() override;

    tVect3 axis{};
    tVect3 start{};
    tVect3 end{};
    tVect3 origin{};
    float length = 0.0f;
    float tolerance = 0.1f;
    int32_t state = PRISMATIC_BETWEEN;
    int32_t stepFlag = 0;
};

// A rigid rod: two bodies at the distance measured by Init.
class cUniversalJoint : public cConstraint
{
public:
    // halfLength = half the bodies' distance; call after SetBodies.
    void Init() override;
    // Both bodies are moved symmetrically (speeds untouched); nothing
    // unless both bodies are set.
    void ApplyConstraint() override;

    float halfLength = 0.0f;
};
