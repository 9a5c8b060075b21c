// Output of the stripifier: each strip written as an index list from its
// head, the winding fix of a list's first triangle, and the stitching of
// lists into one.
#include <cstring>

#include "core/guard.h"
#include "model/tunnel_strips_priv.h"

namespace {

// Receives the indices of one strip walk; counts them, and writes them
// when it has a block. Remembers the last two written.
struct tStripWriter
{
    uint16_t* out;
    uint32_t count;
    uint16_t secondLast;
    uint16_t last;

    void Put(uint16_t v)
    {
        if (out)
            out[count] = v;
        ++count;
        secondLast = last;
        last = v;
    }
    void ReplaceLast(uint16_t v)
    {
        if (out)
            out[count - 1] = v;
        last = v;
    }
};

int SameEdge(uint16_t a0, uint16_t a1, uint16_t b0, uint16_t b1)
{
    return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
}

// The walk that GetStripLength counts and CopyStrip writes, so both
// always agree: 3 indices for the head triangle, one per further triangle
// and one more per swap.
uint32_t WalkStrip(uint32_t head, uint16_t* out, uint32_t* swaps)
{
    tStripWriter w = {out, 0, 0, 0};
    uint32_t swapCount = 0;
    tStripIterator it(head);
    const uint16_t* t = GetTriangle(head);
    if (it.EndNode())
    {
        w.Put(t[0]);
        w.Put(t[1]);
        w.Put(t[2]);
    }
    else
    {
        // The head starts with its corner off the edge it shares with the
        // second triangle, so that it ends on that edge. A degenerate head
        // (two equal corners) is turned the first way that ends on the edge.
        it.NextNode();
        const uint16_t* next = GetTriangle(it.Current());
        uint16_t e0, e1;
        GetSharedEdge(t, next, e0, e1);
        int first = 0;
        while (first < 3 && !SameEdge(t[(first + 1) % 3], t[(first + 2) % 3], e0, e1))
            ++first;
        if (first == 3)
            first = 0;
        w.Put(t[first]);
        w.Put(t[(first + 1) % 3]);
        w.Put(t[(first + 2) % 3]);
        t = next;
        while (!it.EndNode())
        {
            it.NextNode();
            const uint16_t* u = GetTriangle(it.Current());
            const uint16_t g = GetOtherCorner(t, w.secondLast, w.last);
            w.Put(g);
            GetSharedEdge(t, u, e0, e1);
            if (!SameEdge(e0, e1, w.secondLast, w.last))
            {
                // ..., A, B, C becomes ..., A, B, A, C: the degenerate
                // A, B, A turns the strip onto the edge A, C.
                w.ReplaceLast(g == e0 ? e1 : e0);
                w.Put(g);
                ++swapCount;
            }
            t = u;
        }
        w.Put(GetOtherCorner(t, w.secondLast, w.last));
    }
    if (swaps)
        *swaps = swapCount;
    return w.count;
}

}   // namespace

uint32_t GetStripLength(uint32_t head, uint32_t* swaps)
{
    GUARD_BEGIN("GetStripLength");
    return WalkStrip(head, nullptr, swaps);
    GUARD_END;
}

void CopyStrip(uint32_t head, tTunnelPrimitiveGroup& group)
{
    GUARD_BEGIN("CopyStrip");
    const uint32_t length = GetStripLength(head, nullptr);
    group.indices = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(sizeof(uint16_t) * length));
    group.indexCount = WalkStrip(head, group.indices, nullptr);
    GUARD_END;
}

// Only the first input triangle with the group's first three corners is
// looked at; a mesh that holds the same triangle both ways round keeps the
// direction of the earlier one.
void CheckCulling(tTunnelPrimitiveGroup& group)
{
    GUARD_BEGIN("CheckCulling");
    if (g_bTunnelIgnoreWinding || group.indexCount < 3)
        return;
    const uint16_t* g = group.indices;
    const int32_t found = FindFirstTriangleWith(g[0], g[1], g[2]);
    if (found < 0)
        return;
    const uint16_t* t = GetTriangle(uint32_t(found));
    for (int i = 0; i < 3; ++i)
        if (g[i] == t[0])
        {
            if (g[(i + 1) % 3] != t[1])
                InvertCulling(group);
            return;
        }
    GUARD_END;
}

void InvertCulling(tTunnelPrimitiveGroup& group)
{
    GUARD_BEGIN("InvertCulling");
    if (g_bTunnelIgnoreWinding || group.indexCount == 0)
        return;
    group.indices =
        static_cast<uint16_t*>(cDebugSystem::SafeRealloc(sizeof(uint16_t) * (group.indexCount + 1), group.indices));
    memmove(group.indices + 1, group.indices, sizeof(uint16_t) * group.indexCount);
    ++group.indexCount;
    GUARD_END;
}

void PreserveCulling(tTunnelPrimitiveGroup& group)
{
    GUARD_BEGIN("PreserveCulling");
    if (g_bTunnelIgnoreWinding || (group.indexCount & 1) == 0)
        return;
    group.indices =
        static_cast<uint16_t*>(cDebugSystem::SafeRealloc(sizeof(uint16_t) * (group.indexCount + 1), group.indices));
    group.indices[group.indexCount] = group.indices[group.indexCount - 1];
    ++group.indexCount;
    GUARD_END;
}

void Add(tTunnelPrimitiveGroup& group, tTunnelPrimitiveGroup& other)
{
    GUARD_BEGIN("Add");
    PreserveCulling(group);
    const uint32_t count = group.indexCount;
    group.indices = static_cast<uint16_t*>(
        cDebugSystem::SafeRealloc(sizeof(uint16_t) * (count + 2 + other.indexCount), group.indices));
    group.indices[count] = group.indices[count - 1];
    group.indices[count + 1] = other.indices[0];
    memcpy(group.indices + count + 2, other.indices, sizeof(uint16_t) * other.indexCount);
    group.indexCount = count + 2 + other.indexCount;
    other.indexCount = 0;
    cDebugSystem::SafeFree(other.indices);
    other.indices = nullptr;
    GUARD_END;
}
