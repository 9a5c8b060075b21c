// Vegetation placements of the generator and the shadow content: the fade
// texture the shadow-map shaders modulate their maps with.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "render/texture.h"
#include "world/bsp_tree.h"
#include "world/terrain.h"
#include "worldgen.h"

// Makes the shadow fade texture and plants the yard of a generated world. The texture half stands
// alone: it fills a small image whose alpha falls off along u and saves it. The planting half
// works on a world whose leaves, and terrain if it has any, are already built, since it reads leaf
// bounds and ground heights. It appends two model names, then one placement per plant, then
// rebuilds the leaf lists so that each leaf names the plants whose boxes overlap it. Each array is
// replaced by a larger copy and the old one freed, so pointers into the old arrays are dead
// afterwards.
int WorldGenWriteShadowContent(const char* folder)
{
    GUARD_BEGIN("WorldGenWriteShadowContent");
    const std::string root = folder ? folder : ".";
    // The result is not looked at, because the call also fails when the folder already exists.
    // Only this one level is made, so root itself must exist.
    mkdir((root + "/textures").c_str(), 0755);
    // u along the light: full shadow up to the middle (the caster's far
    // side), none at the end of the shadow's reach.
    const int w = 32, h = 4;
    std::vector<unsigned> pixels(size_t(w) * h);
    for (int x = 0; x < w; ++x)
    {
        const float u = (float(x) + 0.5f) / float(w);
        // With texel centres, column 15 has u = 0.484 and stays at alpha 255, column 16 has u =
        // 0.516 and gets 247, and the last column has u = 0.984 and gets 8. The value goes in the
        // top byte and the colour bits stay 0.
        const float a = u <= 0.5f ? 1.0f : (1.0f - u) * 2.0f;
        for (int y = 0; y < h; ++y)
            pixels[size_t(y) * w + size_t(x)] = unsigned(a * 255.0f + 0.5f) << 24;
    }
    return cTexture::SaveTga((root + "/" + WORLDGEN_SHADOW_FADE).c_str(), w, h, pixels.data());
    GUARD_END;
}

int WorldGenAddVegetation(cBspTree& world, const char* preset, const int* args)
{
    GUARD_BEGIN("WorldGenAddVegetation");
    int dims[3];
    std::vector<uint8_t> empty;
    std::vector<std::vector<int>> rooms;
    // Both limits come from index widths: a placement keeps its name index in a uint8_t, and leaf
    // lists keep model indices as uint16_t. The test stands before the first change, so a return
    // of 0 leaves the world as it was.
    if (!WorldGenLayoutCells(preset, args, dims, empty, rooms) || rooms.empty() || world.m_nModelNames + 2 > 255 ||
        world.m_nStaticModels + WORLDGEN_BUSHES + WORLDGEN_TREES > 65535)
        return 0;
    // The last room is taken as the yard. Its entries are cell coordinates: 0 to 2 the low x, y, z
    // corner, 3 and 5 the high x and z.
    const std::vector<int>& yard = rooms.back();
    const float cell = WorldGenCellSize();
    // The two names.
    const int bushName = world.m_nModelNames, treeName = bushName + 1;
    // The old names keep their indices because the new two go behind them, so placements already
    // in the world still point at the right name.
    tBspModelName* names =
        static_cast<tBspModelName*>(cDebugSystem::SafeMalloc(sizeof(tBspModelName) * size_t(bushName + 2)));
    memset(static_cast<void*>(names), 0, sizeof(tBspModelName) * size_t(bushName + 2));
    if (bushName)
        memcpy(static_cast<void*>(names), world.m_pModelNames, sizeof(tBspModelName) * size_t(bushName));
    snprintf(names[bushName].name, BSP_MODEL_NAME_SIZE, "%s", WORLDGEN_BUSH_MODEL);
    snprintf(names[treeName].name, BSP_MODEL_NAME_SIZE, "%s", WORLDGEN_TREE_MODEL);
    names[bushName].treeType = names[treeName].treeType = -1;
    if (world.m_pModelNames)
        cDebugSystem::SafeFree(world.m_pModelNames);
    world.m_pModelNames = names;
    world.m_nModelNames = bushName + 2;
    // The placements: a row of bushes across the yard's middle, two trees behind.
    std::vector<tBspModel> plants;
    const float x0 = float(yard[0]) * cell, z0 = float(yard[2]) * cell;
    const float spanX = float(yard[3] - yard[0]) * cell, spanZ = float(yard[5] - yard[2]) * cell;
    for (int k = 0; k < WORLDGEN_BUSHES + WORLDGEN_TREES; ++k)
    {
        const int bush = k < WORLDGEN_BUSHES;
        tBspModel m = {};
        m.name = uint8_t(bush ? bushName : treeName);
        // Bushes divide the span into WORLDGEN_BUSHES + 1 equal gaps, so none stands on the yard's
        // edge. Trees have just two places, 0.3 and 0.7 of the span; a third tree would land on
        // the second.
        const float x = bush ? x0 + spanX * (float(k) + 1.0f) / float(WORLDGEN_BUSHES + 1)
                             : x0 + spanX * (k == WORLDGEN_BUSHES ? 0.3f : 0.7f);
        const float z = z0 + spanZ * (bush ? 0.5f : 0.8f);
        // The yard's floor height is the answer for a world without terrain.
        float y = float(yard[1]) * cell;
        if (world.m_pTerrain)
            world.m_pTerrain->GetHeight(x, z, y);
        m.pos = tVect3(x, y, z);
        m.rot = tVect3(0, float(k) * 37.0f, 0);
        m.scale = bush ? tVect3(1, 1, 1) : tVect3(1.5f, 3.0f, 1.5f);
        // half.y is 0, so the box starts at the plant's foot and rises from there: 8 by 8 by 8 for
        // a bush, 12 by 24 by 12 for a tree. The turn in m.rot is not taken into account.
        const tVect3 half = bush ? tVect3(4, 0, 4) : tVect3(6, 0, 6);
        m.bound = tAABB(m.pos - half, m.pos + tVect3(half.x, bush ? 8.0f : 24.0f, half.z));
        m.vegIndex = -1;
        plants.push_back(m);
    }
    const int first = world.m_nStaticModels, total = first + int(plants.size());
    tBspModel* statics = static_cast<tBspModel*>(cDebugSystem::SafeMalloc(sizeof(tBspModel) * size_t(total)));
    if (first)
        memcpy(static_cast<void*>(statics), world.m_pStaticModels, sizeof(tBspModel) * size_t(first));
    memcpy(static_cast<void*>(statics + first), plants.data(), sizeof(tBspModel) * plants.size());
    if (world.m_pStaticModels)
        cDebugSystem::SafeFree(world.m_pStaticModels);
    world.m_pStaticModels = statics;
    world.m_nStaticModels = total;
    world.m_nVegModels += int(plants.size());
    // Every leaf's four lists again in one block, the plants in the model
    // lists of the leaves they reach.
    std::vector<std::vector<uint16_t>> lists(size_t(world.m_nLeafs) * 4);
    size_t entries = 0;
    for (int l = 0; l < world.m_nLeafs; ++l)
    {
        tBspLeaf& leaf = world.m_pLeafs[l];
        // The old lists are copied out, since their block is freed further down. The order here
        // must match the one in the second pass; slot 2 is the model list in both.
        const uint16_t* from[4] = {leaf.extraList, leaf.bezierList, leaf.modelList, leaf.invBrushList};
        const int counts[4] = {leaf.numExtra, leaf.numBeziers, leaf.numModels, leaf.numInvBrushes};
        for (int k = 0; k < 4; ++k)
            if (from[k])
                lists[size_t(l) * 4 + size_t(k)].assign(from[k], from[k] + counts[k]);
        for (int p = first; p < total; ++p)
        {
            const tAABB& b = statics[p].bound;
            // The comparisons are strict, so boxes that only touch do not count: a bush standing
            // at y = 0 is not listed in a leaf whose top is at 0. A plant that crosses several
            // leaves is listed in each.
            if (b.max.x > leaf.bound.min.x && b.min.x < leaf.bound.max.x &&
                b.max.y > leaf.bound.min.y && b.min.y < leaf.bound.max.y && b.max.z > leaf.bound.min.z &&
                b.min.z < leaf.bound.max.z)
                lists[size_t(l) * 4 + 2].push_back(uint16_t(p));
        }
        for (int k = 0; k < 4; ++k)
            entries += lists[size_t(l) * 4 + size_t(k)].size();
    }
    // At least one element is asked for, so the block is a real allocation even when no leaf has
    // entries.
    uint16_t* block = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(sizeof(uint16_t) * (entries ? entries : 1)));
    uint16_t* at = block;
    for (int l = 0; l < world.m_nLeafs; ++l)
    {
        tBspLeaf& leaf = world.m_pLeafs[l];
        uint16_t** to[4] = {&leaf.extraList, &leaf.bezierList, &leaf.modelList, &leaf.invBrushList};
        for (int k = 0; k < 4; ++k)
        {
            const std::vector<uint16_t>& v = lists[size_t(l) * 4 + size_t(k)];
            *to[k] = v.empty() ? nullptr : at;
            for (uint16_t e : v)
                *at++ = e;
        }
        // Only the model lists can have grown, so the other three counts stay as they are.
        leaf.numModels = uint16_t(lists[size_t(l) * 4 + 2].size());
    }
    // The old block can go only now, when the leaves' list pointers have been moved to the new
    // one.
    if (world.m_pLeafLists)
        cDebugSystem::SafeFree(world.m_pLeafLists);
    world.m_pLeafLists = block;
    return 1;
    GUARD_END;
}
