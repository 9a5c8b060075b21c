// cMesh tool steps: strip generation and texture-coordinate centring.
#include <meshoptimizer.h>

#include <cmath>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "model/mesh.h"
#include "model/tunnel_strips.h"
#include "platform/mm_timer.h"

namespace {

// The name only labels the log. A number outside 1 to 4 gives "NONE", and GenerateStrips then
// changes nothing and prints its statistics alone.
const char* StripMethodName(int method)
{
    switch (method)
    {
    case 1: return "NV (cache aware)";
    case 2: return "SGI";
    case 3: return "TUNNELING";
    case 4: return "TUNNELING (ignore winding)";
    default: return "NONE";
    }
}

}   // namespace

// Replaces the index and group buffers with triangle strips made by the chosen method, then logs
// figures about the groups the mesh ends up with. The index buffer is read as one plain triangle
// list across all groups, so it must still hold lists when a method from 1 to 4 runs.
void cMesh::GenerateStrips(int method)
{
    GUARD_BEGIN("cMesh::GenerateStrips");
    // A mesh of more than two bones leaves here, before the statistics, so nothing is logged for
    // it.
    if (m_nBoneCount > 2)
        return;
    const DWORD start = GetTickCount();
    const uint16_t indCount = GetIndCount();
    const uint16_t initTris = uint16_t(indCount / 3);
    // The strips: each group's indices back to back, one group per strip.
    std::vector<std::vector<uint16_t>> strips;
    // Stays false for a clone or an unknown method. The buffers are then kept, and the statistics
    // describe the groups as they already were.
    bool made = false;
    if (m_bSharesData && method >= 1 && method <= 4)
        cDebugSystem::SendToLog(CH_MESHMAN, "A cloned mesh keeps its source's groups: no strips made\n");
    else if (method == 3 || method == 4)
    {
        // Both settings must be in place before GenerateTunnelStrips, which takes no such
        // arguments itself.
        SetTunnelIgnoreWinding(method == 4 ? 1 : 0);
        SetTunnelSingleStrip(1);
        tTunnelPrimitiveGroup* groups = nullptr;
        unsigned short groupCount = 0;
        GenerateTunnelStrips(m_pIndBuffer, indCount, groups, groupCount);
        for (unsigned g = 0; g < groupCount; ++g)
        {
            // The generator's arrays belong to this method once it returns: each group's indices
            // are copied and freed here, and the group array itself after the loop.
            strips.emplace_back(groups[g].indices, groups[g].indices + groups[g].indexCount);
            cDebugSystem::SafeFree(groups[g].indices);
        }
        if (groups)
            cDebugSystem::SafeFree(groups);
        made = true;
    }
    else if (method == 1 || method == 2)
    {
        // Leftover indices that make no whole triangle are dropped: 10 indices give 3 triangles,
        // so 9 are used.
        const size_t count = size_t(initTris) * 3;
        std::vector<unsigned> list(m_pIndBuffer, m_pIndBuffer + count);
        unsigned vertices = 0;
        // meshoptimizer needs a vertex count above every index, so this takes the largest index
        // plus one: a list that uses 0 to 3 gives 4.
        for (unsigned i : list)
            vertices = i + 1 > vertices ? i + 1 : vertices;
        // Methods 1 and 2 differ only in this step, which reorders the triangles for the vertex
        // cache before they are joined.
        if (method == 1 && count)
            meshopt_optimizeVertexCache(list.data(), list.data(), count, vertices);
        std::vector<unsigned> strip(meshopt_stripifyBound(count) + 1);
        // The last argument, 0, asks for strips joined by degenerate triangles instead of a
        // restart index, so the whole result is one strip and becomes one group.
        strip.resize(count ? meshopt_stripify(strip.data(), list.data(), count, vertices, 0) : 0);
        if (!strip.empty())
            strips.emplace_back(strip.begin(), strip.end());
        made = true;
    }
    if (made)
    {
        size_t total = 0;
        for (const auto& strip : strips)
            total += strip.size();
        // Group and index counts are 16 bits wide: 65535 indices still fit, 65536 are refused. The
        // test comes before the old buffers are touched, so a refused mesh stays whole.
        if (total > 0xFFFF || strips.size() > 0xFFFF)
            cDebugSystem::SendToLog(CH_MESHMAN, "Strips of %zu indices do not fit a mesh: mesh left unchanged\n",
                                    total);
        else
        {
            tMeshPrimGroup* groups = strips.empty() ? nullptr
                                                    : static_cast<tMeshPrimGroup*>(cDebugSystem::SafeMalloc(
                                                          strips.size() * sizeof(tMeshPrimGroup)));
            uint16_t* indices =
                total ? static_cast<uint16_t*>(cDebugSystem::SafeMalloc(total * sizeof(uint16_t))) : nullptr;
            size_t at = 0;
            for (size_t g = 0; g < strips.size(); ++g)
            {
                groups[g].renderType = RENDER_PRIMITIVE_TRIANGLESTRIP;
                groups[g].indexCount = uint16_t(strips[g].size());
                for (uint16_t i : strips[g])
                    indices[at++] = i;
            }
            // The old buffers go only after the new ones are filled. A clone must not get this
            // far, as the buffers freed would be its source's.
            quietsfree(m_pPrimGroups);
            quietsfree(m_pIndBuffer);
            m_pPrimGroups = groups;
            m_pIndBuffer = indices;
            m_nPrimGroupCount = uint16_t(strips.size());
        }
    }

    // Statistics over the groups as they are now.
    int stripCount = 0, longest = 0, degenerate = 0, newTris = 0;
    // Joined strips are counted apart by their degenerate triangles, because one group may hold
    // many of them.
    for (uint16_t g = 0; g < m_nPrimGroupCount; ++g)
    {
        newTris += GetPrimGroupTriCount(g);
        int run = 0;
        bool inDegenerate = false;
        ForEachTriangle([&](uint16_t group, int, const uint16_t* i) {
            // The walk covers all groups: true passes over the groups before g, and false ends it
            // once g is behind.
            if (group != g)
                return group < g;
            ++run;
            if (i[0] == i[1] || i[1] == i[2] || i[0] == i[2])
            {
                ++degenerate;
                longest = run > longest ? run : longest;
                run = 0;
                inDegenerate = true;
            }
            else if (inDegenerate)
            {
                // A break counts when a real triangle follows it, so several degenerates in a row
                // make one break and trailing ones none. The sequence real, degenerate,
                // degenerate, real adds 1 here and 1 after the walk: 2 strips.
                inDegenerate = false;
                ++stripCount;
            }
            return true;
        });
        ++stripCount;
    }
    const DWORD elapsed = GetTickCount() - start;
    cDebugSystem::SendToLog(CH_MESHMAN, "Stripifier statistics:\n");
    cDebugSystem::SendToLog(CH_MESHMAN, "  Method: %s\n", StripMethodName(method));
    cDebugSystem::SendToLog(CH_MESHMAN, "  Strip count:      %d\n", stripCount);
    cDebugSystem::SendToLog(CH_MESHMAN, "  Real strip count: %d\n", int(m_nPrimGroupCount));
    cDebugSystem::SendToLog(CH_MESHMAN, "  Longest strip:    %d\n", longest);
    // Divides the triangles of the original list, not the new count with its joining degenerates:
    // 100 triangles in 4 strips give 25.0.
    cDebugSystem::SendToLog(CH_MESHMAN, "  Avg strip length: %.1f\n",
                            stripCount ? double(initTris) / stripCount : 0.0);
    cDebugSystem::SendToLog(CH_MESHMAN, "  Vertex count:     %d\n", int(m_nVertCount));
    cDebugSystem::SendToLog(CH_MESHMAN, "  Init tri count:   %d\n", int(initTris));
    cDebugSystem::SendToLog(CH_MESHMAN, "  New tri count:    %d\n", newTris);
    cDebugSystem::SendToLog(CH_MESHMAN, "  Degen tri count:  %d\n", degenerate);
    cDebugSystem::SendToLog(CH_MESHMAN, "  Degen tri ratio:  %d%%\n", newTris ? degenerate * 100 / newTris : 0);
    cDebugSystem::SendToLog(CH_MESHMAN, "  Processing time:  %.3fs\n", double(elapsed) * 0.001);
    GUARD_END;
}

// Splits the triangles into patches joined by shared vertices and moves each patch's texture
// coordinates by whole numbers towards zero, which leaves a repeating texture looking the same. It
// reads the indices as a triangle list, so it belongs before GenerateStrips, and each index must
// be below m_nVertCount.
void cMesh::OptimizeTexCoords(const tVect2& limit)
{
    GUARD_BEGIN("cMesh::OptimizeTexCoords");
    const unsigned tris = GetIndCount() / 3u;
    if (!tris || !m_nVertCount)
        return;
    // Marks are 0 for untouched, 1 for the patch being gathered and 2 for a finished one.
    std::vector<uint8_t> vertMark(m_nVertCount, 0), triMark(tris, 0);
    const uint16_t* ind = m_pIndBuffer;
    for (unsigned t = 0; t < tris; ++t)
    {
        if (triMark[t])
            continue;
        triMark[t] = 1;
        for (int k = 0; k < 3; ++k)
            vertMark[ind[3 * t + k]] = 1;
        // Passes repeat until one adds nothing, since a later triangle can link an earlier one.
        // With {0,1,2}, {4,5,6} and {2,3,4}, the first pass takes the third triangle and the
        // second pass the middle one.
        for (bool grew = true; grew;)
        {
            grew = false;
            for (unsigned j = t + 1; j < tris; ++j)
            {
                const uint16_t* c = ind + 3 * j;
                if (triMark[j] || (vertMark[c[0]] != 1 && vertMark[c[1]] != 1 && vertMark[c[2]] != 1))
                    continue;
                triMark[j] = 1;
                vertMark[c[0]] = vertMark[c[1]] = vertMark[c[2]] = 1;
                grew = true;
            }
        }
        float minU = 1e10f, minV = 1e10f, maxU = -1e10f, maxV = -1e10f;
        for (uint16_t v = 0; v < m_nVertCount; ++v)
            if (vertMark[v] == 1)
            {
                const tVect2& uv = GetVertTex(v);
                minU = std::fmin(minU, uv.x), minV = std::fmin(minV, uv.y);
                maxU = std::fmax(maxU, uv.x), maxV = std::fmax(maxV, uv.y);
            }
        const float baseU = std::trunc(minU), baseV = std::trunc(minV);
        // Too large a patch is only reported; it is still shifted below.
        if (std::fabs(maxU - baseU) > limit.x || std::fabs(maxV - baseV) > limit.y)
        {
            static const char kRule[] = "=============================================================\n";
            cDebugSystem::SendToLog(CH_MESHMAN, "Tex patch: (%g,%g) - (%g,%g) = %g, %g\n", double(baseU),
                                    double(baseV), double(maxU), double(maxV), double(maxU - baseU),
                                    double(maxV - baseV));
            cDebugSystem::SendToLog(CH_MESHMAN, "%s", kRule);
            cDebugSystem::SendToLog(CH_MESHMAN, "Warning: Texture square too big (%g, %g)!\n", double(limit.x),
                                    double(limit.y));
            cDebugSystem::SendToLog(CH_MESHMAN, "%s", kRule);
        }
        // The middle of the patch, cut to a whole number: U from 5.0 to 9.0 has base 5, so the
        // shift is 7 and the result runs from -2.0 to 2.0.
        const float shiftU = std::trunc((maxU + baseU) * 0.5f), shiftV = std::trunc((maxV + baseV) * 0.5f);
        for (uint16_t v = 0; v < m_nVertCount; ++v)
            if (vertMark[v] == 1)
            {
                if (shiftU != 0.0f || shiftV != 0.0f)
                {
                    tVect2& uv = GetVertTex(v);
                    uv.x -= shiftU;
                    uv.y -= shiftV;
                }
                // Retiring the vertex keeps it out of the next patch's bounds and from being
                // shifted twice.
                vertMark[v] = 2;
            }
        for (unsigned j = t; j < tris; ++j)
            if (triMark[j] == 1)
                triMark[j] = 2;
    }
    GUARD_END;
}
