// The hinge: a body on a circle about a hinge line, its range, bounce, drag,
// sleep and wake, and its 72-byte record.
#include "physics/phys_constraint_hinge.h"

#include <cmath>

#include "core/guard.h"
#include "math/aabb.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "math/scalar.h"
#include "physics/phys_constraint_record.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"
#include "render/render.h"

namespace {

// Body 1's flag bit that asks its auxBasis to follow its orientation.
constexpr uint32_t kAuxFollowsOrientation = 0x2;

// The slow-speed sleep rules compare the axis with this one, so a hinge about (0, -1, 0) does not
// get them.
const tVect3 kUp(0.0f, 1.0f, 0.0f);

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
float Clamp1(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

// v turned right-handedly about the unit axis by rad radians.
tVect3 Turn(const tVect3& v, const tVect3& axis, float rad)
{
    // Rodrigues' formula: the part of v along the axis is kept and the rest is turned. The axis
    // must be unit length, or the result is also scaled.
    const float c = FastCos(rad), s = FastSin(rad);
    return v * c + (axis ^ v) * s + axis * ((axis | v) * (1.0f - c));
}

} // namespace

cHinge::~cHinge()
{
    if (ownsBody1)
        delete body1;
    // Cleared so that the base destructor, which runs next, sees no pointer to a deleted body.
    body1 = nullptr;
}

void cHinge::MakeStaticBody1()
{
    GUARD_BEGIN("cHinge::MakeStaticBody1");
    if (!(ownsBody1 && body1))   // a static body already made is kept; a host's body is never taken
    {
        body1 = new cPhysicsObject(0.0f, 1.0f, 1.0f, 1.0f, 0);
        body1->SetPosition(0.0f, 0.0f, 0.0f);
    }
    // Set after the check above, which needs the old value to tell the hinge's own body from a
    // host's.
    ownsBody1 = 1;
    GUARD_END;
}

void cHinge::Init(const tVect3& ax, const tVect3& an)
{
    GUARD_BEGIN("cHinge::Init");
    restitution = 0.95f;
    axis = Unit(ax);
    anchor = an;
    if (!body2)
        return;
    if (!body1)
        MakeStaticBody1();
    const tVect3 p1 = PhysPosition(body1), p2 = PhysPosition(body2);
    armLength = VectLen(p2 - (p1 + anchor));
    const tVect3 r = PhysToWorld(body1, anchor);
    const tVect3 e = Unit(p2 - (p1 + r)), u = Unit(r);
    // acos gives no direction, so the sign comes from which side of body 1's z axis the cross
    // product of arm and anchor falls on. With a zero anchor there is no such side.
    const float g = (e ^ u) | PhysToWorld(body1, tVect3(0.0f, 0.0f, 1.0f));
    // An angle that cannot be measured starts at 0.
    angle = g != 0.0f ? (g < 0.0f ? -1.0f : 1.0f) * std::acos(Clamp1(e | u)) * 57.295776f : 0.0f;
    // This start check uses its own 0 to 150 range, not minAngle and maxAngle: a start at -10
    // degrees reverses body 2's speed.
    if (angle < 0.0f || angle > 150.0f)
        body2->physObj->linearSpeed = -body2->physObj->linearSpeed;
    // ApplyConstraint measures the swing from this position, so body 2 must already stand at its
    // zero pose when Init is called.
    body2Start = p2;
    GUARD_END;
}

void cHinge::SetAngleConstraint(float a, float b)
{
    minAngle = a;
    maxAngle = b;
    // (90, 0) is stored as 0 to 90 with sense 1, keeping minAngle no greater than maxAngle, as the
    // limit test in ApplyConstraint requires.
    if (a > b)
    {
        minAngle = b;
        maxAngle = a;
        angleSense = 1;
    }
}

void cHinge::SetAngleConstraintRel(float back, float forward)
{
    if (back >= 0.001f && forward >= 0.001f)
    {
        maxAngle = forward;
        minAngle = 360.0f - back;
        if (minAngle >= 360.0f)
            minAngle -= 360.0f;
        // With back 30 and forward 60, minAngle is first 330, above 60, so the range is stored as
        // 60 to 330 with sense 2.
        if (minAngle > forward)
        {
            minAngle = forward;
            maxAngle = 360.0f - back;
            angleSense = 2;
        }
    }
    else if (back <= forward)
    {
        // Reached when either reach is under 0.001, so nothing wraps past zero: back 0 and forward
        // 90 give 0 to 90, and the opposite pair gives the same range with sense 1.
        minAngle = back;
        maxAngle = forward;
    }
    else
    {
        minAngle = forward;
        maxAngle = back;
        angleSense = 1;
    }
}

void cHinge::SetReferenceDirection(const tVect3& dir)
{
    GUARD_BEGIN("cHinge::SetReferenceDirection");
    cPhysObj* o1 = PhysImpl(body1);
    if (o1)
        VectMul3x33(dir, o1->orientation, refDir);
    else
        refDir = dir;
    GUARD_END;
}

int cHinge::LimitHit()
{
    if (!limitHit)
        return 0;
    // ApplyConstraint leaves angle at the value measured before it turned the body back, so it
    // still shows which limit was crossed. A reversed sense swaps the answers through 3 - below.
    const int below = angle < minAngle ? 1 : 2;
    return angleSense == 0 ? below : 3 - below;
}

void cHinge::ComputeConstraint()
{
    GUARD_BEGIN("cHinge::ComputeConstraint");
    cPhysObj* o2 = PhysImpl(body2);
    if (!o2)
        return;
    if (ownsBody1 && VectLen(o2->linearSpeed) < 0.3f && axis == kUp)
        body2->DeactivateObject(1);
    const tVect3 r = PhysToWorld(body1, anchor);
    const tVect3 a = Unit(PhysToWorld(body1, axis));
    o2->torque = tVect3(0.0f, 0.0f, 0.0f);
    const tVect3 d = Unit(PhysPosition(body1) + r - o2->position);
    // The tangent of the circle at body 2. It is a direction rather than a force, and
    // ApplyConstraint reads it again to filter the speed, so this method must run first in each
    // step.
    constraintForce = a ^ d;
    // Keeps just the force along the tangent; the parts along the arm and the axis drop out.
    // Gravity on a door with a vertical axis therefore vanishes.
    o2->force = constraintForce * (constraintForce | o2->force);
    if (ownsBody1)
        o2->AddPlaneColision(a, 1);
    GUARD_END;
}

void cHinge::ApplyConstraint()
{
    GUARD_BEGIN("cHinge::ApplyConstraint");
    cPhysObj* o2 = PhysImpl(body2);
    cPhysObj* o1 = PhysImpl(body1);
    if (!o1 || !o2)
        return;
    const float v2 = VectLen(o2->linearSpeed);

    // Sleep and wake.
    if (VectLen(o1->linearSpeed) < 1.3f && VectLen(o1->angularSpeed) < 1.3f && v2 < 1.3f &&
        VectLen(o2->angularSpeed) < 1.3f && (o1->flags & PHYS_STATE_MET_OBJECT) && (o2->flags & PHYS_STATE_MET_OBJECT))
    {
        // Returning here skips the projection, so angle and limitHit keep the values of the last
        // full step.
        body1->DeactivateObject(1);
        body2->DeactivateObject(1);
        return;
    }
    if (ownsBody1 && v2 < 0.33333334f && axis == kUp && !(o2->flags & PHYS_STATE_MET_OBJECT))
    {
        // A non-zero firstStep lets a slow door through one full step, which puts it on its circle
        // before it may sleep.
        if (firstStep == 0)
        {
            body2->DeactivateObject(1);
            return;
        }
    }
    else
        body2->ForceActivate();
    firstStep = 0;

    const tVect3 a = PhysToWorld(body1, axis);
    const tVect3 joint = o1->position + PhysToWorld(body1, anchor);
    tVect3 d = Unit(o2->position - joint);
    const tVect3 t = Unit(constraintForce);
    // Leaves only speed along the tangent found by ComputeConstraint.
    o2->linearSpeed = constraintForce * (t | o2->linearSpeed);
    o2->angularSpeed = tVect3(0.0f, 0.0f, 0.0f);

    tVect3 q = Unit(PhysToWorld(body1, body2Start - joint));
    const tVect3 along = angleSense == 1 ? -a : a;
    if (angleSense == 2)
        q = -q;

    const tVect3 c = d ^ q;
    // When d and q lie on one line the cross product gives no side, so angle falls back to
    // minAngle, which triggers no limit.
    if (c != tVect3(0.0f, 0.0f, 0.0f))
    {
        angle = std::acos(Clamp1(q | d)) * 57.29577791868205f;
        // acos covers only 0 to 180; the side extends it to 360. About y with q = (1, 0, 0), d =
        // (0, 0, 1) reads 90 and d = (0, 0, -1) reads 270.
        if ((c | along) < 0.0f)
            angle = 360.0f - angle;
    }
    else
        angle = minAngle;

    if (angle < minAngle || angle > maxAngle)
    {
        limitHit = 1;
        float k;
        if (angle < minAngle)
            k = angle - minAngle;
        else if (minAngle > 5.0f)
            k = angle - maxAngle;
        else
        {
            // With a minimum near 0, a body swung back below it reads close to 360, so the nearer
            // limit is chosen. For a range of 0 to 90, 350 gives above 260 and wrapped -10, so it
            // is turned by -10 to the minimum; 100 gives 10 and returns to 90.
            const float above = angle - maxAngle, wrapped = angle - minAngle - 360.0f;
            k = std::fabs(above) < std::fabs(wrapped) ? above : wrapped;
        }
        // Turning d right-handedly about the axis lowers the measured angle.
        o2->position = joint + Turn(o2->position - joint, Unit(along), k * DEG2RAD);
        // The projection onto the circle below works from d, so it must follow the turned
        // position.
        d = Unit(o2->position - joint);
        // With restitution 0.95 this leaves -0.95 times the speed: 2 becomes -1.9.
        o2->linearSpeed = o2->linearSpeed - (1.0f + restitution) * o2->linearSpeed;
    }
    else
        limitHit = 0;

    // Back on the circle.
    const float m = along | d;
    tVect3 h;
    bool aligned = false;
    // Near 1 the arm runs along the axis and has no usable direction in the circle's plane, so the
    // other branch places the body on the axis line instead.
    if (std::fabs(std::fabs(m) - 1.0f) > 0.001f)
    {
        h = Unit(d - m * along);
        const tVect3 target = joint + armLength * h;
        if (std::fabs(VectLen(o2->position - target) - armLength) > 0.003f)
            o2->position = target;
    }
    else
    {
        h = d;
        o2->position = joint + armLength * Unit(along);
        aligned = true;
    }

    // Must come before frame is copied from auxBasis below, or body 2 would start from the
    // previous basis.
    if (o1->flags & kAuxFollowsOrientation)
        o1->auxBasis = o1->orientation;

    // x is the tangent, and h ^ x then gives the hinge axis back, so the rows are tangent, axis
    // and arm. If x is too short, body 1's basis is kept.
    tVect3 x = along ^ h;
    m3x3 frame = o1->auxBasis;
    if (VectLen(x) > 2e-7f)
    {
        x = Unit(x);
        frame.SetRow(0, x);
        frame.SetRow(1, Unit(h ^ x));
        frame.SetRow(2, h);
    }
    if (aligned)
    {
        // MatMul3x3 writes into frame, so its input is a separate copy.
        const m3x3 f = frame;
        MatMul3x3(o2->auxBasis, f, frame);
    }
    o2->auxBasis = frame;

    // Drag.
    const float e = VectLen(o2->linearSpeed);
    // The force is g times the speed, so drag grows linearly up to speed 2 and with the square
    // above it. At friction 0.75, speed 1 gives 1.5 and speed 4 gives 12; both formulas agree at
    // 2.
    const float g = e > 2.0f ? friction * e : 2.0f * friction;
    body2->AddInstForce(-g * o2->linearSpeed);
    GUARD_END;
}

void cHinge::Draw()
{
    GUARD_BEGIN("cHinge::Draw");
    cConstraint::Draw();
    if (!render || !body2)
        return;
    const tVect3 r = PhysToWorld(body1, anchor);
    if (ownsBody1)
    {
        // The hinge's own body 1 is placed at the origin, so r is also the hinge point in the
        // world.
        tAABB box(r, 0.1f);
        render->DrawAABB(box, 0x004466FFu);
    }
    render->DrawLine3D(PhysPosition(body1), r, 0xFF4466FFu);
    render->DrawLine3D(PhysPosition(body2), r, 0xFF4466FFu);
    GUARD_END;
}

// ---- the record -------------------------------------------------------------

namespace {

template <typename Medium>
void LoadHinge(cHinge& h, Medium m)
{
    GUARD_BEGIN("cHinge::Load");
    unsigned char word[12];
    // The preset -1 counts as non-zero, so an unreadable first field still gives the hinge a
    // static body.
    int32_t owns = -1;
    if (m.Read(word, 4))
        owns = static_cast<int32_t>(LoadLE32(word));
    if (owns)
        h.MakeStaticBody1();   // owned from here on, whatever fails next
    else if (h.ownsBody1)
    {
        delete h.body1;        // the static body of an earlier record
        h.body1 = nullptr;
    }
    // Stored only now because the branches above test the old value to decide whether body1 may be
    // kept or deleted.
    h.ownsBody1 = owns;
    tVect3* const vects[] = {&h.axis, &h.anchor, &h.refDir, &h.body2Start};
    for (tVect3* v : vects)
    {
        if (!m.Read(word, 12))
            ENGINE_ERROR(CH_LOADSAVE, CONSTRAINT_LOAD_ERROR_TEXT, static_cast<void*>(v), 12, m.Id(), m.Pos());
        *v = GetRecVect(word);
    }
    float* const floats[] = {&h.armLength, &h.minAngle, &h.maxAngle, &h.friction};
    for (float* f : floats)
    {
        if (!m.Read(word, 4))
            ENGINE_ERROR(CH_LOADSAVE, CONSTRAINT_LOAD_ERROR_TEXT, static_cast<void*>(f), 4, m.Id(), m.Pos());
        *f = GetRecFloat(word);
    }
    int32_t sense = -1;
    if (m.Read(word, 4))
        sense = static_cast<int32_t>(LoadLE32(word));
    h.angleSense = sense;
    GUARD_END;
}

template <typename Medium>
int SaveHinge(const cHinge& h, Medium m)
{
    // The fields are packed without gaps: 4 bytes, four vectors of 12, four floats and a last int
    // make 72. LoadHinge reads them in this order, so both must change together. restitution,
    // angle and limitHit are not saved, and loading leaves them as they were.
    unsigned char rec[HINGE_RECORD_SIZE];
    StoreLE32(rec, static_cast<uint32_t>(h.ownsBody1));
    PutRecVect(rec + 4, h.axis);
    PutRecVect(rec + 16, h.anchor);
    PutRecVect(rec + 28, h.refDir);
    PutRecVect(rec + 40, h.body2Start);
    PutRecFloat(rec + 52, h.armLength);
    PutRecFloat(rec + 56, h.minAngle);
    PutRecFloat(rec + 60, h.maxAngle);
    PutRecFloat(rec + 64, h.friction);
    StoreLE32(rec + 68, static_cast<uint32_t>(h.angleSense));
    return m.Write(rec, sizeof rec);
}

} // namespace

int cHinge::Load(cByteStream* s)
{
    LoadHinge(*this, tConstraintStream{s});
    return 1;
}

int cHinge::Load(FILE* f)
{
    LoadHinge(*this, tConstraintFile{f});
    return 1;
}

int cHinge::Save(cByteStream* s)
{
    GUARD_BEGIN("cHinge::Save");
    return SaveHinge(*this, tConstraintStream{s});
    GUARD_END;
}

int cHinge::Save(FILE* f)
{
    GUARD_BEGIN("cHinge::Save");
    return SaveHinge(*this, tConstraintFile{f});
    GUARD_END;
}
