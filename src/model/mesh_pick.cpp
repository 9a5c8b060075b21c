// cMesh: segment tests against the triangles (nearest hit, free line), in
// mesh space for one bone and posed for several, and the decal square.
#include "core/guard.h"
#include "math/box.h"
#include "math/constants.h"
#include "math/intersect.h"
#include "math/scalar.h"
#include "math/shapes.h"
#include "model/bone_static.h"
#include "model/mesh.h"
#include "model/model_util.h"
#include "platform/crt.h"
#include "world/decal.h"

namespace {

// Compares indices and not positions, so it finds triangles that repeat a vertex, as strips use to
// join their parts.
inline bool Degenerate(const uint16_t* i)
{
    return i[0] == i[1] || i[1] == i[2] || i[0] == i[2];
}

// The transform of a skeleton bone, the identity for an absent one.
const m4x4& BoneTM(cBoneStatic* bone)
{
    return bone ? bone->GetTM() : i4x4;
}

}   // namespace

// One bone: the stored triangles in mesh space; a strip's odd triangles are
// turned so every triangle of the strip faces the same way.
int cMesh::RayHit(const tVect3& start, const tVect3& end, tVect3& hit, tVect3& normal, tMeshBones bones)
{
    GUARD_BEGIN("cMesh::RayHit");
    if (m_nBoneCount > 1)
        return RayHitMulti(start, end, hit, normal, bones);
    // e is the far end of the segment and moves to every hit found, so a later triangle has to be
    // nearer to start to count. The last hit accepted is thus the nearest one. hit and normal are
    // left untouched on a miss.
    tVect3 e = end, h = nullVect, n = nullVect, nearestNormal = nullVect;
    int result = 0;
    ForEachTriangle([&](uint16_t g, int t, const uint16_t* i) {
        uint16_t c[3];
        if (!FacingCorners(GetPrimGroupRenderType(g), t, i, c))
            return true;
        if (RayHitTriangle(start, e, GetVertPos(c[0]), GetVertPos(c[1]), GetVertPos(c[2]), &h, &n))
        {
            result = 1;
            e = h;
            nearestNormal = n;
        }
        return true;
    });
    if (result)
    {
        hit = e;
        normal = nearestNormal;
    }
    return result;
    GUARD_END;
}

int cMesh::Point2Point(const tVect3& from, const tVect3& to, tMeshBones bones)
{
    GUARD_BEGIN("cMesh::Point2Point");
    if (m_nBoneCount > 1)
        return Point2PointMulti(from, to, bones);
    // Any hit between the two points settles the answer, so neither the nearest one nor its
    // position is looked for, and the callback returns false once the line is blocked.
    int free = 1;
    ForEachTriangle([&](uint16_t g, int t, const uint16_t* i) {
        uint16_t c[3];
        if (FacingCorners(GetPrimGroupRenderType(g), t, i, c) &&
            RayHitTriangle(from, to, GetVertPos(c[0]), GetVertPos(c[1]), GetVertPos(c[2])))
            free = 0;
        return free != 0;
    });
    return free;
    GUARD_END;
}

// Several bones: the segment is taken from the first bone's space into the
// bones' current space, must meet the posed box of some bone, and is then
// tested against the posed triangles in their stored corner order.
int cMesh::RayHitMulti(const tVect3& start, const tVect3& end, tVect3& hit, tVect3& normal, tMeshBones bones)
{
    GUARD_BEGIN("cMesh::RayHitMulti");
    // Without a first bone this is the identity, and the segment is used as given.
    const m4x4 m = BoneTM(MeshBone(bones, 0));
    tVect3 s, e;
    VectMul4x4(start, m, s);
    VectMul4x4(end, m, e);
    _tRay ray;
    MakeRay(s, e, ray);

    int boxHit = 0;
    // A cheap test before the costly part: posing the vertices of the triangles is worth it only
    // if the segment meets at least one bone's box.
    for (unsigned k = 0; k < m_nBoneCount && !boxHit; ++k)
    {
        cBoneStatic* bone = MeshBone(bones, static_cast<uint16_t>(k));
        if (!bone)
            continue;
        tVect3 c[8];
        bone->GetBound(c);
        // The three edges that meet at corner 0; corner 6 is the opposite one, so their midpoint
        // is the centre. A box of 2 x 4 x 6 gets the half sizes 1, 2 and 3.
        const tVect3 edge[3] = {c[0] - c[1], c[0] - c[4], c[0] - c[3]};
        const float len[3] = {VectLen(edge[0]), VectLen(edge[1]), VectLen(edge[2])};
        // The edges are divided by their lengths to give unit axes, so a box with a zero edge is
        // passed over and cannot let the segment through.
        if (len[0] == 0.0f || len[1] == 0.0f || len[2] == 0.0f)
            continue;
        _tBox box;
        box.centre = (c[0] + c[6]) * 0.5f;
        box.half = tVect3(len[0] * 0.5f, len[1] * 0.5f, len[2] * 0.5f);
        for (int a = 0; a < 3; ++a)
            box.axes.SetRow(a, edge[a] * (1.0f / len[a]));
        TransformBox(box);
        tVect3 where;
        boxHit = RayInBox(ray, box, where);
    }
    if (!boxHit)
        return 0;

    tVect3 h = nullVect, n = nullVect, nearestNormal = nullVect;
    int result = 0;
    ForEachTriangle([&](uint16_t, int, const uint16_t* i) {
        if (Degenerate(i))
            return true;
        const tVect3 a = GetVertPos(bones, i[0]), b = GetVertPos(bones, i[1]), c = GetVertPos(bones, i[2]);
        if (RayHitTriangle(s, e, a, b, c, &h, &n))
        {
            result = 1;
            // Shortens the segment as in RayHit, but in the posed space, so e holds the nearest
            // hit when the loop ends.
            e = h;
            nearestNormal = n;
        }
        return true;
    });
    if (result)
    {
        // The caller gave the segment in the first bone's space and gets the answer there too. The
        // hit is transformed as a point, the normal as a direction.
        const m4x4 inv = ModelMatInv(m);
        VectMul4x4(e, inv, hit);
        VectRot4x4(nearestNormal, inv, normal);
    }
    return result;
    GUARD_END;
}

// Returns 1 for a free line like Point2Point, but poses the corners first. There is no box test
// ahead of it, so a free line costs a pass over all triangles visited.
int cMesh::Point2PointMulti(const tVect3& from, const tVect3& to, tMeshBones bones)
{
    GUARD_BEGIN("cMesh::Point2PointMulti");
    const m4x4 m = BoneTM(MeshBone(bones, 0));
    tVect3 f, t;
    VectMul4x4(from, m, f);
    VectMul4x4(to, m, t);
    int free = 1;
    ForEachTriangle([&](uint16_t, int, const uint16_t* i) {
        if (RayHitTriangle(f, t, GetVertPos(bones, i[0]), GetVertPos(bones, i[1]), GetVertPos(bones, i[2])))
            free = 0;
        return free != 0;
    });
    return free;
    GUARD_END;
}

// ---- decal squares -------------------------------------------------------------------------------

void cMesh::MakeDecal(tVect3 out[4], const tDecalStyle& style, const m4x4& frame)
{
    GUARD_BEGIN("cMesh::MakeDecal");
    // fMinSize is the full side of the square: a size of 2 puts the corners at -1 and 1 around the
    // frame's origin.
    const float h = style.fMinSize * 0.5f;
    m4x4 f = frame;
    if (style.bRandomRotation)
    {
        // A whole number of degrees from 0 to 359, turned into radians. Each call draws a new
        // number, so two calls with the same style and frame can give differently turned squares.
        const float angle = float(crt_rand() % 360) * 0.017453292f;
        const float c = FastCos(angle), s = FastSin(angle);
        const m4x4 r(c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        // The turn comes before the frame, so the square spins about its own normal and stays in
        // its plane. At 90 degrees corner (h, -h) moves to (h, h).
        Mul4x4(r, frame, f);
    }
    VectMul4x4(tVect3(-h, -h, 0.0f), f, out[0]);
    VectMul4x4(tVect3(h, -h, 0.0f), f, out[1]);
    VectMul4x4(tVect3(h, h, 0.0f), f, out[2]);
    VectMul4x4(tVect3(-h, h, 0.0f), f, out[3]);
    GUARD_END;
}

void cMesh::MakeDecal(tVXMesh out[4], const tDecalStyle& style, const m4x4& frame, const tVect3& normal)
{
    GUARD_BEGIN("cMesh::MakeDecal");
    tVect3 corners[4];
    MakeDecal(corners, style, frame);
    // Corners 0 to 3 get (ub, vb), (ua, vb), (ua, va) and (ub, va), so u runs from ub on the -h
    // side to ua on the +h side. Vertex 0's normal is the one MeshDecalCut compares with the
    // triangle.
    const float u[4] = {style.ub, style.ua, style.ua, style.ub};
    const float v[4] = {style.vb, style.vb, style.va, style.va};
    for (int i = 0; i < 4; ++i)
    {
        out[i].pos = corners[i];
        out[i].normal = normal;
        out[i].u = u[i];
        out[i].v = v[i];
    }
    GUARD_END;
}
