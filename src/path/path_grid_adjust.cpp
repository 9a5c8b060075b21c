// Path straightening: from each kept node look as far ahead along the path
// as an agent of the given size can walk straight, keep that node and go on
// from there. The first and the last node always stay.
#include <cmath>
#include <cstdlib>

#include "core/debug_system.h"
#include "core/guard.h"
#include "path/path_grid.h"

namespace {
const int kMask = 0x107abd;
const int kScratch = 50000;
}   // namespace

int cPathGrid::AdjustPath(const int32_t* in, int32_t** out, int count, int& outCount, _tAiDim& dim,
                          unsigned char mode)
{
    GUARD_BEGIN("cPathGrid::AdjustPath");
    if (!out || !in)
        return 0;
    *out = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(count > 0 ? count : 1)));
    return AdjustPath(in, *out, count, outCount, dim, mode);
    GUARD_END;
}

int cPathGrid::AdjustPath(const int32_t* in, int32_t* out, int count, int& outCount, _tAiDim& dim, unsigned char mode)
{
    GUARD_BEGIN("cPathGrid::AdjustPath");
    if (!in || !out)
        return 0;
    if (count < 5)
    {
        for (int i = 0; i < count; ++i)
            out[i] = in[i];
        outCount = count;
        return 1;
    }
    // The segment between nodes a and b can be walked by the agent.
    auto ground = [&](const tVect3& a, const tVect3& b) {
        const tVect3 mid((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
        tVect3 hit;
        int leaf;
        return m_world && m_world->RayHit(mid, tVect3(mid.x, mid.y - (dim.drop + 0.5f), mid.z), kMask, hit, leaf) == 1;
    };
    auto thin = [&](int a, int b) {
        const tVect3 p = m_nodes[a].Pos(), q = m_nodes[b].Pos();
        return m_world && m_world->Point2Point(p, q, kMask) && ground(p, q);
    };
    auto wide = [&](int a, int b) {
        const tVect3 p = m_nodes[a].Pos(), q = m_nodes[b].Pos();
        const float dx = p.x - q.x, dz = p.z - q.z;
        tVect3 o(-dz * dim.radius, 0.0f, dx * dim.radius);
        const float len = std::sqrt(dx * dx + dz * dz);
        if (len != 0.0f)
            o = tVect3(o.x / len, 0.0f, o.z / len);
        return m_world && m_world->Point2Point(p + o, q + o, kMask) && m_world->Point2Point(p - o, q - o, kMask) &&
               ground(p, q);
    };
    // One look-ahead pass over src (n entries) into dst; its length.
    auto pass = [&](const int32_t* src, int n, int32_t* dst, auto test) {
        dst[0] = src[0];
        int kept = 1;
        for (int i = 0; i < n - 1;)
        {
            int j = i + 2;
            while (j < n && test(src[i], src[j]))
                ++j;
            dst[kept++] = src[j - 1];
            i = j - 1;
        }
        return kept;
    };
    if (mode == 1)
        outCount = pass(in, count, out, thin);
    else if (mode == 4)
        outCount = pass(in, count, out, wide);
    else if (mode == 0x20)
    {
        auto aligned = [&](int a, int b) {
            const float ax = std::fabs(m_nodes[a].pos[0] - m_nodes[b].pos[0]);
            const float az = std::fabs(m_nodes[a].pos[2] - m_nodes[b].pos[2]);
            return ax <= 0.001f || az <= 0.001f || std::fabs(ax - az) <= 0.001f;
        };
        const int n = count <= kScratch ? pass(in, count, m_adjustScratch, aligned) : 0;
        if (n < 1)
            return 0;
        outCount = pass(m_adjustScratch, n, out, wide);
    }
    else
    {
        out[0] = in[0];
        outCount = 1;
    }
    return 1;
    GUARD_END;
}
