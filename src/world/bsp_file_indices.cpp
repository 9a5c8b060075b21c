// After the last chunk of a map: every index the records store is checked
// against the array it names, so no later walk of the world reads outside
// an array or loops. The first violation is logged with its chunk and field.
#include <vector>

#include "core/guard.h"
#include "world/bsp_chunks.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"

namespace
{
// first .. first + count - 1 inside 0 .. size - 1 (an empty range anywhere in 0 .. size).
bool InRange(int64_t first, int64_t count, int64_t size)
{
    return count >= 0 && first >= 0 && first + count <= size;
}
}   // namespace

// g++ at -O2 vectorises this loop only when the function asks for it; clang
// has no such attribute and vectorises it at -O2 unasked.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
uint16_t BspMaxIndex(const uint16_t* indices, int count)
{
    uint16_t top = 0;
    for (int k = 0; k < count; ++k)
        top = indices[k] > top ? indices[k] : top;
    return top;
}

int cBspTree::CheckIndices(int flags)
{
    GUARD_BEGIN("cBspTree::CheckIndices");
    // Nodes: planes, children, and a tree reached once from node 0.
    if (m_nNodes > 0)
    {
        uint8_t* seen = BspAlloc<uint8_t>(m_nNodes);
        int* stack = BspAllocRaw<int>(m_nNodes);
        int top = 0, ok = 1;
        const char* field = nullptr;
        stack[top++] = 0;
        seen[0] = 1;
        while (top > 0 && ok)
        {
            const tBspNode& node = m_pNodes[stack[--top]];
            if (node.plane >= m_nPlanes)
                field = "node plane";
            for (int c = 0; c < 2 && !field; ++c)
            {
                const int child = node.child[c];
                if (child > 0)
                {
                    if (child >= m_nNodes)
                        field = "node child";
                    else if (seen[child])
                        field = "node child reached twice";
                    else
                    {
                        seen[child] = 1;
                        stack[top++] = child;
                    }
                }
                else if (child < 0 && -child - 1 >= m_nLeafs)
                    field = "node leaf";
            }
            if (field)
                ok = 0;
        }
        cDebugSystem::SafeFree(stack);
        cDebugSystem::SafeFree(seen);
        if (!ok)
            return BspRefuse(CHUNK_NODES, field);
    }
    else if (m_nLeafs > 0)
        return BspRefuse(CHUNK_NODES, "count");

    // Leaves: surface and brush-group ranges, lists, zones.
    const bool models = (flags & BSP_LOAD_MODELS) != 0;
    for (int i = 0; i < m_nLeafs; ++i)
    {
        tBspLeaf& leaf = m_pLeafs[i];
        if (leaf.numSurfs && !InRange(leaf.firstSurf, leaf.numSurfs, m_nSurfs))
            return BspRefuse(CHUNK_LEAFS, "surface range");
        if (leaf.numBrushGroups && !InRange(leaf.firstBrushGroup, leaf.numBrushGroups, m_nBrushGroups))
            return BspRefuse(CHUNK_LEAFS, "brush group range");
        for (int k = 0; k < leaf.numBeziers; ++k)
            if (leaf.bezierList[k] >= m_nBeziers)
                return BspRefuse(CHUNK_LEAFS, "Bezier list");
        for (int k = 0; k < leaf.numInvBrushes; ++k)
            if (leaf.invBrushList[k] >= m_nInvBrushes)
                return BspRefuse(CHUNK_LEAFS, "invisible brush list");
        // Loaded without the static models, a leaf lists none.
        if (!models)
        {
            leaf.numModels = 0;
            leaf.modelList = nullptr;
        }
        for (int k = 0; k < leaf.numModels; ++k)
            if (leaf.modelList[k] >= m_nStaticModels)
                return BspRefuse(CHUNK_LEAFS, "model list");
        if (m_nZones && leaf.zone >= m_nZones)
            return BspRefuse(CHUNK_LEAFS, "zone");
    }

    // Patches: their surfaces (a surface chunk after the patches may have
    // replaced them), each surface in one patch only (a patch writes its
    // surfaces' vertices into room sized for its own rings).
    if (m_nBeziers)
    {
        std::vector<uint8_t> owned(size_t(m_nSurfs), 0);
        for (int i = 0; i < m_nBeziers; ++i)
        {
            const tBezierPath& b = m_pBeziers[i];
            if (b.surfCount && !InRange(b.firstSurf, b.surfCount, m_nSurfs))
                return BspRefuse(CHUNK_BEZIER, "surfaces");
            for (int s = b.firstSurf; s < b.firstSurf + b.surfCount; ++s)
                if (owned[size_t(s)]++)
                    return BspRefuse(CHUNK_BEZIER, "surface of two patches");
        }
    }

    // Surfaces: planes, vertex indices, shaders, light-map placements.
    for (int i = 0; i < m_nSurfs; ++i)
    {
        const tSurfaceBsp& s = m_pSurfs[i];
        if (s.plane < 0 || s.plane >= m_nPlanes)
            return BspRefuse(CHUNK_SURFS, "plane");
        // (The vertex indices were checked as they were read.)
        const tBspSurfInfo& info = m_pSurfInfo[i];
        if (info.shader < -1 || info.shader >= m_nShaders)
            return BspRefuse(CHUNK_SURFS, "shader index");
        const tLightmapInfo& lm = info.lightmap;
        if (lm.first != -1)
        {
            if (lm.first < 0 || lm.count == 0 || !InRange(lm.first, lm.count, m_nLightmapInfos))
                return BspRefuse(CHUNK_SURFS, "light-map placements");
            if (lm.current >= lm.count || lm.requested >= lm.count)
                return BspRefuse(CHUNK_SURFS, "light-map state");
        }
    }
    for (int i = 0; i < m_nLightmapInfos; ++i)
        if (m_pLightmapInfos[i].page < 0 || m_pLightmapInfos[i].page >= m_nLightmapPages)
            return BspRefuse(CHUNK_LIGHT, "page");

    // Brushes: sides, their planes, surfaces and texture vectors.
    for (int i = 0; i < m_nBrushes; ++i)
        if (!InRange(m_pBrushes[i].firstSide, m_pBrushes[i].numSides, m_nBrushSides))
            return BspRefuse(CHUNK_BRUSHES, "side range");
    for (int i = 0; i < m_nBrushSides; ++i)
    {
        const tBspBrushSide& side = m_pBrushSides[i];
        if (side.plane < 0 || side.plane >= m_nPlanes)
            return BspRefuse(CHUNK_BRUSHES, "side plane");
        if (side.surf < -1 || side.surf >= m_nSurfs)
            return BspRefuse(CHUNK_BRUSHES, "side surface");
        if (side.texVecs < -1 || side.texVecs >= m_nTexVecsInfos)
            return BspRefuse(CHUNK_BRUSHES, "side texture vectors");
    }
    for (int i = 0; i < m_nInvBrushes; ++i)
        for (int k = 0; k < m_pInvBrushes[i].numPlanes; ++k)
            if (m_pInvBrushes[i].planes[k] < 0 || m_pInvBrushes[i].planes[k] >= m_nPlanes)
                return BspRefuse(CHUNK_INV_BRUSHES, "plane");
    if (m_pInvBrushModels)
    {
        if (m_nInvBrushModels != m_nInvBrushes)
            return BspRefuse(CHUNK_INV_MODELS, "count");
        for (int i = 0; i < m_nInvBrushModels; ++i)
            if (m_pInvBrushModels[i] < -1 || (models && m_pInvBrushModels[i] >= m_nStaticModels))
                return BspRefuse(CHUNK_INV_MODELS, "model");
    }

    // Zones: leaf ranges and portal lists; zone portals: runs of the zoner table.
    for (int i = 0; i < m_nZones; ++i)
    {
        const tBspZone& z = m_pZones[i];
        if (!InRange(z.firstLeaf, z.numLeafs, m_nLeafs))
            return BspRefuse(CHUNK_ZONES, "leaf range");
        for (int k = 0; k < z.numList; ++k)
            if (z.list[k] >= m_nZonePortals)
                return BspRefuse(CHUNK_ZONES, "portal list");
    }
    for (int i = 0; i < m_nZoneLinks; ++i)
        if (m_pZoneLinks[i].leaf < -1 || m_pZoneLinks[i].leaf >= m_nLeafs)
            return BspRefuse(CHUNK_ZONES, "zoner leaf");
    for (int i = 0; i < m_nZonePortals; ++i)
    {
        const tBspZonerGroup& p = m_pZonePortals[i];
        if (p.plane < 0 || p.plane >= m_nPlanes)
            return BspRefuse(CHUNK_ZONES, "portal plane");
        if (!InRange(p.firstEntry, p.numLeafs, m_nZoneLinks))
            return BspRefuse(CHUNK_ZONES, "portal leaf run");
    }
    for (int i = 0; i < m_nPortals; ++i)
        if (m_pPortals[i].leaf[0] >= m_nLeafs || m_pPortals[i].leaf[1] >= m_nLeafs)
            return BspRefuse(CHUNK_PORTALS, "leaf");
    for (int i = 0; i < m_nFogGroups; ++i)
        for (int k = 0; k < m_pFogGroups[i].numList; ++k)
            if (m_pFogGroups[i].list[k] >= m_nSurfs)
                return BspRefuse(CHUNK_FOG_GROUPS, "surface list");

    // Static models: their names.
    for (int i = 0; i < m_nStaticModels; ++i)
        if (m_pStaticModels[i].name >= m_nModelNames)
            return BspRefuse(CHUNK_MODELS, "name index");
    if (m_nVegModels < 0 || m_nVegModels > m_nStaticModels)
        return BspRefuse(CHUNK_VEG_MODELS, "count");

    // Brush models: polygon and mesh shaders, mesh indices.
    for (int i = 0; i < m_nBrushModels; ++i)
    {
        const tBspBrushModel& model = m_pBrushModels[i];
        for (int p = 0; p < model.numParts; ++p)
            for (int k = 0; k < model.parts[p].numSides; ++k)
                if (model.parts[p].sides[k].shader < 0 || model.parts[p].sides[k].shader >= m_nModelShaders)
                    return BspRefuse(CHUNK_BRUSH_MODELS, "polygon shader");
        for (int k = 0; k < model.numMeshes; ++k)
        {
            const tBspModelMesh& mesh = model.meshes[k];
            if (mesh.shader < -1 || mesh.shader >= m_nModelShaders)
                return BspRefuse(CHUNK_BRUSH_MODELS, "mesh shader");
            if (mesh.numIndices && BspMaxIndex(mesh.indices, mesh.numIndices) >= mesh.numVerts)
                return BspRefuse(CHUNK_BRUSH_MODELS, "mesh index");
        }
    }

    // Rows read for a leaf or model count that a later chunk changed.
    if (m_pVisRows && m_nVisLeafs != m_nLeafs)
        return BspRefuse(CHUNK_VIS, "row count");
    if (m_pVisOffsets && m_nVisPackedLeafs != m_nLeafs)
        return BspRefuse(CHUNK_VIS_PACKED, "row count");
    if (m_pModelVisRows &&
        (m_nModelVisLeafs != m_nLeafs || m_nModelVisRowBytes != (m_nStaticModels - m_nVegModels + 7) / 8))
        return BspRefuse(CHUNK_MODELS_VIS, "row count");
    if (m_pLeafOrder && m_nLeafOrderLeafs != m_nLeafs)
        return BspRefuse(CHUNK_LEAFS_ORDER, "row length");
    return 1;
    GUARD_END;
}
