// The primitive shapes: defaults, bounds, records, collider tables and
// debug drawing.
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/box.h"
#include "math/constants.h"
#include "physics/coll_shapes.h"
#include "physics/rigid_record.h"
#include "render/render.h"

namespace COLLISION_BRUTE {

namespace {

// The class's fields after the base record: size when all were read, else 0.
int ShapeResult(cByteStream* stream, unsigned start, int base, int size)
{
    // size counts the whole record, so the base part is taken off before the check: a sphere's 56
    // leaves 4 bytes, its one float. start must therefore be read after the base record has been
    // handled.
    return base && PHYSICS::RecordResult(stream, start, size - kCollGeomRecordSize) ? size : 0;
}

// A 4x4 transform whose first rows are the three axes times the radius, translated to centre.
m4x4 EllipsoidTransform(const tVect3 axes[3], float r, const tVect3& centre)
{
    m4x4 m = i4x4;
    for (int i = 0; i < 3; i++)
    {
        m.m[i][0] = axes[i].x * r;
        m.m[i][1] = axes[i].y * r;
        m.m[i][2] = axes[i].z * r;
    }
    m.m[3][0] = centre.x;
    m.m[3][1] = centre.y;
    m.m[3][2] = centre.z;
    return m;
}

// Two opposite corners of the cube around the ball are enough to grow the bound on all three axes.
void AddBallBound(tAABB& b, const tVect3& c, float r)
{
    b.Add(c - tVect3(r, r, r));
    b.Add(c + tVect3(r, r, r));
}

} // namespace

// ---- plane ----------------------------------------------------------------------------------------

cCollPlane::cCollPlane() : m_param{0.0f, 0.0f, 0.0f, 0.0f}
{
    // With all parameters 0 the normal is a null vector and Dist gives 0 for every point, so
    // SetParam or Load has to run before the plane is tested.
    m_nType = COLL_GEOM_PLANE;
}

int cCollPlane::Save(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollPlane::Save");
    const int base = cCollGeom::Save(stream);
    if (!base)
        return 0;
    // Taken after the base record, because ShapeResult accounts for the plane's own 16 bytes from
    // here.
    const unsigned start = stream->GetPos();
    PHYSICS::WriteFloats(stream, m_param, 4);
    return ShapeResult(stream, start, base, 68);
    GUARD_END;
}

int cCollPlane::Load(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollPlane::Load");
    const int base = cCollGeom::Load(stream);
    if (!base)
        return 0;
    const unsigned start = stream->GetPos();
    PHYSICS::ReadFloats(stream, m_param, 4);
    return ShapeResult(stream, start, base, 68);
    GUARD_END;
}

// ---- box ------------------------------------------------------------------------------------------

cCollBox::cCollBox() : m_dims(nullVect)
{
    m_nType = COLL_GEOM_BOX;
}

// Each mixed pair is listed by one of its two classes only. A null for a sphere or capsule means
// that the other shape has to be asked, with the box as second geometry: TestSphereBox comes from
// cCollSphere, TestCylBox from cCollCylinder.
tCollider cCollBox::GetColliderFn(unsigned otherType)
{
    switch (otherType)
    {
    case COLL_GEOM_PLANE: return TestBoxPlane;
    case COLL_GEOM_BOX: return TestBoxBox;
    default: return nullptr;
    }
}

// Worked out on demand and kept while COLL_GEOM_BOUND_VALID is set, so a new position, rotation or
// size shows up only after that bit has been cleared.
tAABB& cCollBox::GetBound()
{
    if (m_nFlags & COLL_GEOM_BOUND_VALID)
        return m_bound;
    m_nFlags |= COLL_GEOM_BOUND_VALID;
    EmptyBound();
    const tVect3 p = Position(), h = m_dims * 0.5f;
    const tVect3 ax[3] = {Axis(0) * h.x, Axis(1) * h.y, Axis(2) * h.z};
    // Bits 0 to 2 of k choose the side on each axis, which visits all eight corners: k = 5 is
    // +ax[0], -ax[1], +ax[2]. Adding corners makes the bound right for any rotation.
    for (int k = 0; k < 8; k++)
        m_bound.Add(p + ((k & 1) ? ax[0] : -ax[0]) + ((k & 2) ? ax[1] : -ax[1]) + ((k & 4) ? ax[2] : -ax[2]));
    return m_bound;
}

int cCollBox::Save(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollBox::Save");
    const int base = cCollGeom::Save(stream);
    if (!base)
        return 0;
    const unsigned start = stream->GetPos();
    for (int i = 0; i < 3; i++)
        stream->WriteFloat(m_dims[i]);
    return ShapeResult(stream, start, base, 64);
    GUARD_END;
}

int cCollBox::Load(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollBox::Load");
    const int base = cCollGeom::Load(stream);
    if (!base)
        return 0;
    // The three sides are 12 of the record's 64 bytes. They are stored into m_dims as they are
    // read, so a failed load can leave the box partly changed.
    const unsigned start = stream->GetPos();
    for (int i = 0; i < 3; i++)
        m_dims[i] = stream->ReadFloat(m_dims[i]);
    return ShapeResult(stream, start, base, 64);
    GUARD_END;
}

void cCollBox::Draw()
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollBox::Draw");
    cCollGeom::Draw();
    if (!render)
        return;
    _tBox box;
    box.centre = Position();
    box.half = m_dims * 0.5f;
    // The axes go into the rows of box.axes, unscaled, since the half sides travel separately in
    // box.half.
    for (int j = 0; j < 3; j++)
    {
        const tVect3 a = Axis(j);
        box.axes.m[j][0] = a.x, box.axes.m[j][1] = a.y, box.axes.m[j][2] = a.z;
    }
    TransformBox(box);
    render->DrawBox(box, m_nColour);
    GUARD_END;
}

// ---- sphere ---------------------------------------------------------------------------------------

cCollSphere::cCollSphere() : m_fRadius(0.0f)
{
    m_nType = COLL_GEOM_SPHERE;
}

// Answers for the plane, the box and its own type. A capsule gets null here because cCollCylinder
// lists that pair, with the sphere as second geometry.
tCollider cCollSphere::GetColliderFn(unsigned otherType)
{
    switch (otherType)
    {
    case COLL_GEOM_PLANE: return TestSpherePlane;
    case COLL_GEOM_BOX: return TestSphereBox;
    case COLL_GEOM_SPHERE: return TestSphereSphere;
    default: return nullptr;
    }
}

tAABB& cCollSphere::GetBound()
{
    if (m_nFlags & COLL_GEOM_BOUND_VALID)
        return m_bound;
    m_nFlags |= COLL_GEOM_BOUND_VALID;
    EmptyBound();
    // A ball looks the same from every side, so only position and radius count and the rotation is
    // ignored.
    AddBallBound(m_bound, Position(), m_fRadius);
    return m_bound;
}

int cCollSphere::Save(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollSphere::Save");
    const int base = cCollGeom::Save(stream);
    if (!base)
        return 0;
    const unsigned start = stream->GetPos();
    stream->WriteFloat(m_fRadius);
    return ShapeResult(stream, start, base, 56);
    GUARD_END;
}

int cCollSphere::Load(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollSphere::Load");
    const int base = cCollGeom::Load(stream);
    if (!base)
        return 0;
    const unsigned start = stream->GetPos();
    m_fRadius = stream->ReadFloat(0.0f);
    return ShapeResult(stream, start, base, 56);
    GUARD_END;
}

void cCollSphere::Draw()
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollSphere::Draw");
    cCollGeom::Draw();
    if (!render)
        return;
    const tVect3 axes[3] = {Axis(0), Axis(1), Axis(2)};
    // The three axes all scaled by the same radius, so the ellipsoid drawn is a ball that still
    // turns with the geometry.
    render->DrawElipsoid(EllipsoidTransform(axes, m_fRadius, Position()), m_nColour);
    GUARD_END;
}

// ---- capsule --------------------------------------------------------------------------------------

cCollCylinder::cCollCylinder() : m_fRadius(0.0f), m_fLength(0.0f), m_nAxis(0)
{
    m_nType = COLL_GEOM_CYLINDER;
}

// SetAxis stores any id unchecked, so the range is tested here, before the id is used to pick a
// rotation column.
void cCollCylinder::GetAxis(tVect3& axis) const
{
    GUARD_BEGIN("cCollCylinder::GetAxis");
    if (m_nAxis < 0 || m_nAxis > 2)
        ENGINE_ERROR(CH_PHYS, "Invalid cylinder axis id ()\n");
    axis = Axis(m_nAxis);
    GUARD_END;
}

// The only table that covers all four types, so any pair with a capsule can be resolved from the
// capsule's side, which then has to be the first geometry.
tCollider cCollCylinder::GetColliderFn(unsigned otherType)
{
    switch (otherType)
    {
    case COLL_GEOM_PLANE: return TestCylPlane;
    case COLL_GEOM_BOX: return TestCylBox;
    case COLL_GEOM_SPHERE: return TestCylSph;
    case COLL_GEOM_CYLINDER: return TestCylCyl;
    default: return nullptr;
    }
}

tAABB& cCollCylinder::GetBound()
{
    if (m_nFlags & COLL_GEOM_BOUND_VALID)
        return m_bound;
    tVect3 a;
    // Fetched before the valid bit is set: GetAxis can raise an error, and with the bit already
    // on, an old or empty bound would pass for a finished one.
    GetAxis(a);
    m_nFlags |= COLL_GEOM_BOUND_VALID;
    EmptyBound();
    const tVect3 p = Position(), half = a * (m_fLength * 0.5f);
    // The bound of the two end balls also holds everything between them, as a box is convex. At
    // the origin with length 4 along x and radius 1, half is (2, 0, 0) and the bound runs from -3
    // to 3 in x and from -1 to 1 in y and z.
    AddBallBound(m_bound, p + half, m_fRadius);
    AddBallBound(m_bound, p - half, m_fRadius);
    return m_bound;
}

int cCollCylinder::Save(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollCylinder::Save");
    const int base = cCollGeom::Save(stream);
    if (!base)
        return 0;
    const unsigned start = stream->GetPos();
    stream->WriteFloat(m_fRadius);
    stream->WriteFloat(m_fLength);
    stream->WriteInt(m_nAxis);
    return ShapeResult(stream, start, base, 64);
    GUARD_END;
}

int cCollCylinder::Load(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollCylinder::Load");
    const int base = cCollGeom::Load(stream);
    if (!base)
        return 0;
    const unsigned start = stream->GetPos();
    m_fRadius = stream->ReadFloat(0.0f);
    m_fLength = stream->ReadFloat(0.0f);
    m_nAxis = stream->ReadInt(-1);
    const int size = ShapeResult(stream, start, base, 64);
    // Only a completely read record is judged by its axis id; a short one already returns 0
    // without this log line. The bad id stays in m_nAxis, so a geometry whose load failed should
    // not be used; cCollMan::Load deletes those it made.
    if (size && (m_nAxis < 0 || m_nAxis > 2))
    {
        // Every test of such a capsule would raise the engine's error.
        cDebugSystem::SendToLog(CH_LOADSAVE, "Collision capsule record with axis id %d\n", m_nAxis);
        return 0;
    }
    return size;
    GUARD_END;
}

void cCollCylinder::Draw()
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollCylinder::Draw");
    cCollGeom::Draw();
    if (!render)
        return;
    tVect3 a;
    GetAxis(a);
    // Two unit vectors perpendicular to the axis and to each other.
    const tVect3 helper = std::fabs(a.x) < 0.9f ? tVect3(1, 0, 0) : tVect3(0, 1, 0);
    // v needs no Unit call, being the product of two perpendicular unit vectors.
    const tVect3 u = Unit(Cross(a, helper)), v = Cross(a, u);
    const tVect3 axes[3] = {u, v, a};
    const tVect3 p = Position(), half = a * (m_fLength * 0.5f);
    render->DrawElipsoid(EllipsoidTransform(axes, m_fRadius, p + half), m_nColour);
    render->DrawElipsoid(EllipsoidTransform(axes, m_fRadius, p - half), m_nColour);
    for (int k = 0; k < 16; k++)
    {
        // The step is a sixteenth of a full turn, so the lines are spread evenly round the side: k
        // = 4 gives a quarter turn and a line through p + v * m_fRadius.
        const float angle = float(k) * 0.3926991f;
        const tVect3 rim = p + (u * std::cos(angle) + v * std::sin(angle)) * m_fRadius;
        render->DrawLine3D(rim - half, rim + half, m_nColour);
    }
    GUARD_END;
}

} // namespace COLLISION_BRUTE
