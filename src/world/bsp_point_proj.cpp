// Moving a point onto a world surface along the surface's major axis: flat
// surfaces from their plane, patch surfaces on the triangle under the point
// with the vertex normals interpolated, and optionally a point beside the
// surface snapped to its nearest edge or vertex.
#include <cmath>

#include "core/guard.h"
#include "world/bsp_segment.h"
#include "world/bsp_tree.h"

namespace
{
const int kSnapVerts = 256;   // vertices the snapping step looks at

// Moves out onto the triangle's plane along axis k (unchanged when the
// plane contains that axis) and interpolates the vertex normals there.
void OntoTriangle(const tVXBsp& a, const tVXBsp& b, const tVXBsp& c, int k, const tVect3& p, tVect3& out,
                  tVect3* normal)
{
    const int u = (k + 1) % 3, v = (k + 2) % 3;
    const tVect3 &v0 = a.pos, &v1 = b.pos, &v2 = c.pos;
    const tVect3 n = Cross(v0 - v1, v1 - v2);
    if (n[k] != 0.0f)
    {
        out = p;
        out[k] += (Dot(n, v0) - Dot(n, p)) / n[k];
    }
    if (!normal)
        return;
    const float det = (v0[u] - v2[u]) * (v1[v] - v2[v]) - (v1[u] - v2[u]) * (v0[v] - v2[v]);
    tVect3 r = a.normal;
    if (det != 0.0f)
        for (int i = 0; i < 3; ++i)
        {
            const float gu = ((a.normal[i] - c.normal[i]) * (v1[v] - v2[v]) - (b.normal[i] - c.normal[i]) * (v0[v] - v2[v])) / det;
            const float gv = ((b.normal[i] - c.normal[i]) * (v0[u] - v2[u]) - (a.normal[i] - c.normal[i]) * (v1[u] - v2[u])) / det;
            r[i] = a.normal[i] + gu * (out[u] - v0[u]) + gv * (out[v] - v0[v]);
        }
    *normal = BspNormalised(r);
}
}   // namespace

int cBspTree::PointProjOnSurf(int surface, const tVect3& p, tVect3& out, tVect3* normal, int snap)
{
    GUARD_BEGIN("cBspTree::PointProjOnSurf");
    if (surface < 0 || surface >= m_nSurfs)
        return 0;
    const tSurfaceBsp& s = m_pSurfs[surface];
    const _tPlane& plane = m_pPlanes[s.plane];
    const int k = plane.type % 3, u = (k + 1) % 3, v = (k + 2) % 3;
    if (!(s.flags & SURF_NO_FILE_GEOMETRY) || (s.flags & SURF_ONE_SIDED))
    {
        if (plane.normal[k] == 0.0f)
            return 0;
        out = p;
        out[k] = (plane.d - plane.normal[u] * p[u] - plane.normal[v] * p[v]) / plane.normal[k];
        if (normal)
            *normal = plane.normal;
        return 1;
    }
    if (!s.verts || !s.indices)
        return 0;
    const int tris = s.numIndices / 3;
    auto corner = [&](int t, int j) -> const tVXBsp& { return s.verts[s.indices[t * 3 + j]]; };
    for (int t = 0; t < tris; ++t)
    {
        const tVect3 &v0 = corner(t, 0).pos, &v1 = corner(t, 1).pos, &v2 = corner(t, 2).pos;
        const float c1 = Cross2D(p[u], p[v], v0[u], v0[v], v1[u], v1[v]);
        const float c2 = Cross2D(p[u], p[v], v1[u], v1[v], v2[u], v2[v]);
        const float c3 = Cross2D(p[u], p[v], v2[u], v2[v], v0[u], v0[v]);
        if ((c1 <= 0.0f && c2 <= 0.0f && c3 <= 0.0f) || (c1 > 0.0f && c2 >= 0.0f && c3 >= 0.0f))
        {
            OntoTriangle(corner(t, 0), corner(t, 1), corner(t, 2), k, p, out, normal);
            return 1;
        }
    }
    if (!snap)
        return 0;
    // In the (u, v) plane; a surface with more vertices than the flattened
    // copy holds is snapped by its first ones.
    tVect3 q = p;
    q[k] = 0.0f;
    const int nv = s.numVerts < kSnapVerts ? s.numVerts : kSnapVerts;
    tVect3 flat[kSnapVerts];
    int nearest = -1;
    float best = 9999999.0f;
    for (int i = 0; i < nv; ++i)
    {
        flat[i] = s.verts[i].pos;
        flat[i][k] = 0.0f;
        const tVect3 d = flat[i] - q;
        if (nearest < 0 || Dot(d, d) < best)
        {
            best = Dot(d, d);
            nearest = i;
        }
    }
    if (nearest < 0)
        best = 9999999.0f;
    int edgeTri = -1;
    tVect3 foot;
    for (int t = 0; t < tris; ++t)
        for (int j = 0; j < 3; ++j)
        {
            const int ia = s.indices[t * 3 + j], ib = s.indices[t * 3 + (j + 1) % 3];
            if (ia >= nv || ib >= nv)
                continue;
            const tVect3 &A = flat[ia], &B = flat[ib];
            const tVect3 ab = A - B;
            const float len2 = Dot(ab, ab);
            const tVect3 cr = Cross(A - q, ab);
            const float dist = len2 > 0.0f ? Dot(cr, cr) / len2 : 0.0f;
            if (dist <= best && Dot(q - A, B - A) >= 0.0f && Dot(q - B, A - B) >= 0.0f)
            {
                const tVect3 e = BspNormalised(B - A);
                foot = A + e * Dot(q - A, e);
                best = dist;
                edgeTri = t;
            }
        }
    if (edgeTri >= 0)
    {
        out = foot;
        OntoTriangle(corner(edgeTri, 0), corner(edgeTri, 1), corner(edgeTri, 2), k, foot, out, normal);
        return 1;
    }
    if (nearest < 0)
        return 0;
    out = s.verts[nearest].pos;
    if (normal)
        *normal = BspNormalised(s.verts[nearest].normal);
    return 1;
    GUARD_END;
}
