/*
 * Keeps an oriented box's derived radius, corners and planes in step with its centre, half extents
 * and axes, and converts or classifies points against it. The box transforms first settle the
 * axes, and the centre where it moves, then end in BuildCornersAndPlanes, which must see finished
 * inputs. The rotated box-space functions only reorder coordinates around the plain conversions,
 * and the three region codes share one routine, differing only in tolerance.
 */
#include "math/box.h"

#include "core/guard.h"
#include "math/constants.h"
#include "math/shapes.h"

namespace {

// Bounding radius, corners and face planes of the box for the given axes.
// The radius follows the half extents too, so a box filled in field by
// field and completed here is whole.
void BuildCornersAndPlanes(_tBox& box, const tVect3& ax, const tVect3& ay, const tVect3& az)
{
    box.radius = VectLen(box.half);
    const tVect3 x = box.half.x * ax;
    const tVect3 y = box.half.y * ay;
    const tVect3 z = box.half.z * az;
    const tVect3& c = box.centre;
    box.corners[0] = c + x + y + z;
    box.corners[1] = c + x + y - z;
    box.corners[2] = c + x - y - z;
    box.corners[3] = c + x - y + z;
    box.corners[4] = c - x + y + z;
    box.corners[5] = c - x + y - z;
    box.corners[6] = c - x - y - z;
    box.corners[7] = c - x - y + z;
    // Each plane pairs a signed axis with a corner lying on that face; corner 2 is +x -y -z, so it
    // can serve the -Y face.
    MakePlane(ax, box.corners[0], box.planes[0]);
    MakePlane(-ax, box.corners[4], box.planes[1]);
    MakePlane(ay, box.corners[0], box.planes[2]);
    MakePlane(-ay, box.corners[2], box.planes[3]);
    MakePlane(az, box.corners[0], box.planes[4]);
    MakePlane(-az, box.corners[1], box.planes[5]);
}

void RotateAxes(_tBox& box, const m3x3& m)
{
    for (int i = 0; i < 3; i++)
    {
        tVect3 axis;
        // A new row depends only on its own old value and m, so replacing rows one by one does not
        // disturb those still to come.
        VectMul3x33(box.axes.Row(i), m, axis);
        box.axes.SetRow(i, axis);
    }
}

void RotateAxesAndMove(_tBox& box, const m4x4& m)
{
    for (int i = 0; i < 3; i++)
    {
        tVect3 axis;
        VectRot4x4(box.axes.Row(i), m, axis);
        box.axes.SetRow(i, axis);
    }
    box.centre += m.Translation();
}

int OutCode(const tVect3& p, const tVect3& h, const tVect3& t)
{
    int code = 0;
    for (int i = 0; i < 3; i++)
    {
        // Each axis owns two bits, and both comparisons are strict, so a point exactly on the
        // limit sets neither. With h = 2, t = 0.001 and p.y = -2.5, the sum -0.5 is below -0.001
        // and sets 2 << 2 = 8.
        if (p[i] - h[i] > t[i])
            code |= 1 << (2 * i);
        else if (p[i] + h[i] < -t[i])
            code |= 2 << (2 * i);
    }
    return code;
}

} // namespace

void MakeBox(float hx, float hy, float hz, _tBox& box)
{
    GUARD_BEGIN("MakeBox");
    box.centre = nullVect;
    box.axes = i3x3;
    box.half = tVect3(hx, hy, hz);
    TransformBox(box);
    GUARD_END;
}

_tBox GrownBox(const _tBox& box, float margin)
{
    GUARD_BEGIN("GrownBox");
    _tBox grown = box;
    // The margin goes on each half extent, so the full width grows by twice as much: half 1 with
    // margin 0.25 gives width 2.5.
    for (int k = 0; k < 3; ++k)
        grown.half[k] += margin;
    // The copy still carries the old radius, corners and planes until this rebuild.
    TransformBox(grown);
    return grown;
    GUARD_END;
    return box;
}

void TransformBox(_tBox& box)
{
    GUARD_BEGIN("TransformBox");
    BuildCornersAndPlanes(box, box.axes.Row(0), box.axes.Row(1), box.axes.Row(2));
    GUARD_END;
}

void TransformBox(_tBox& box, const m3x3& m)
{
    GUARD_BEGIN("TransformBox");
    RotateAxes(box, m);
    TransformBox(box);
    GUARD_END;
}

void TransformBoxRel(_tBox& box, const m3x3& m)
{
    GUARD_BEGIN("TransformBoxRel");
    TransformBox(box, m);
    GUARD_END;
}

void TransformBox(_tBox& box, const m4x4& m)
{
    GUARD_BEGIN("TransformBox");
    RotateAxesAndMove(box, m);
    TransformBox(box);
    GUARD_END;
}

void TransformBoxRel(_tBox& box, const m4x4& m)
{
    GUARD_BEGIN("TransformBoxRel");
    TransformBox(box, m);
    GUARD_END;
}

void TransformBoxAbs(_tBox& box, const m3x3& m)
{
    GUARD_BEGIN("TransformBoxAbs");
    // Overwriting the axes discards the previous orientation, so repeated calls do not accumulate
    // rounding as successive turns do.
    box.axes = m;
    TransformBox(box);
    GUARD_END;
}

void TransformBoxWMAxis(_tBox& box, const m3x3& m)
{
    GUARD_BEGIN("TransformBoxWMAxis");
    tVect3 axes[3];
    for (int i = 0; i < 3; i++)
        VectMul3x33(box.axes.Row(i), m, axes[i]);
    // From here the corners and planes disagree with box.axes, until a later TransformBox(box)
    // rebuilds them from the stored axes.
    BuildCornersAndPlanes(box, axes[0], axes[1], axes[2]);
    GUARD_END;
}

void PointToBoxSpaceRot(const tVect3& p, const tVect3& centre, const m3x3* axes, uint8_t r, tVect3& out)
{
    if (!axes || r > 2)
        return;
    tVect3 local;
    PointToBoxSpace(p, centre, axes, local);
    if (r == 0)
        out = local;
    else if (r == 1)
        out = tVect3(local.y, local.z, local.x);
    else
        out = tVect3(local.z, local.x, local.y);
}

void BoxToWorldRot(const tVect3& p, const tVect3& centre, const m3x3* axes, uint8_t r, tVect3& out)
{
    if (!axes || r > 2)
        return;
    // The cyclic shift is undone before converting: for r = 1, box coordinates (1, 2, 3) arrive as
    // (2, 3, 1), and (p.z, p.x, p.y) restores them.
    if (r == 0)
        BoxToWorld(p, centre, axes, out);
    else if (r == 1)
        BoxToWorld(tVect3(p.z, p.x, p.y), centre, axes, out);
    else
        BoxToWorld(tVect3(p.y, p.z, p.x), centre, axes, out);
}

int BoxOutCode(const tVect3& p, const _tBox& box)
{
    return OutCode(p, box.half, nullVect);
}

int BoxOutCode2(const tVect3& p, const _tBox& box)
{
    return OutCode(p, box.half, tVect3(0.001f, 0.001f, 0.001f));
}

int BoxOutCode3(const tVect3& p, const _tBox& box, float tx, float ty, float tz)
{
    return OutCode(p, box.half, tVect3(tx, ty, tz));
}

void PlaneTransform(_tPlane& plane, const m3x3& m, _tPlane& other)
{
    GUARD_BEGIN("PlaneTransform");
    tVect3 n;
    // The product goes into a local because plane.normal is still its source. Keeping d suits a
    // rotation about the world origin, which leaves the plane's distance from it unchanged.
    VectMul3x33(plane.normal, m, n);
    plane.normal = n;
    GUARD_END;
}
