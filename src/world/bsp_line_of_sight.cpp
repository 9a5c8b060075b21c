// Line of sight through the tree: the segment is split at the node planes
// and each piece followed into the children it crosses; reaching solid
// space (child 0) blocks it.
#include "core/guard.h"
#include "world/bsp_tree.h"

namespace {
struct tSegmentWalk
{
    const tBspNode* nodes;
    const _tPlane* planes;
    int nodeCount;
    int planeCount;
};

int NodeClear(const tSegmentWalk& w, int node, const tVect3& a, const tVect3& b, int depth);

// 1 when the piece from a to b under a child link stays in empty leaves.
int ChildClear(const tSegmentWalk& w, int child, const tVect3& a, const tVect3& b, int depth)
{
    if (child <= 0)
        return child == 0 ? 0 : 1;   // 0 is solid space, below 0 a leaf
    return NodeClear(w, child, a, b, depth);
}

int NodeClear(const tSegmentWalk& w, int node, const tVect3& a, const tVect3& b, int depth)
{
    // A broken link or a cycle blocks nothing.
    if (node >= w.nodeCount || depth > w.nodeCount || w.nodes[node].plane >= w.planeCount)
        return 1;
    const tBspNode& n = w.nodes[node];
    const _tPlane& plane = w.planes[n.plane];
    const float da = (plane.type < PLANE_GENERAL ? a[plane.type] : Dot(plane.normal, a)) - plane.d;
    const float db = (plane.type < PLANE_GENERAL ? b[plane.type] : Dot(plane.normal, b)) - plane.d;
    // As in GetLeaf, a point on the plane belongs to the back.
    if (da > 0.0f && db > 0.0f)
        return ChildClear(w, n.child[0], a, b, depth + 1);
    if (da <= 0.0f && db <= 0.0f)
        return ChildClear(w, n.child[1], a, b, depth + 1);
    const float t = da / (da - db);
    const tVect3 mid(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    const int first = da > 0.0f ? 0 : 1;
    return ChildClear(w, n.child[first], a, mid, depth + 1) && ChildClear(w, n.child[first ^ 1], mid, b, depth + 1);
}
}   // namespace

int cBspTree::Point2Point(const tVect3& from, const tVect3& to, int)
{
    GUARD_BEGIN("cBspTree::Point2Point");
    if (m_nNodes <= 0 || !m_pNodes || !m_pPlanes)
        return 1;
    const tSegmentWalk w{m_pNodes, m_pPlanes, m_nNodes, m_nPlanes};
    return NodeClear(w, 0, from, to, 0);
    GUARD_END;
}
