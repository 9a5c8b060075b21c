// Shared steps of world and brush-model decals.
#include "world/decal_pieces.h"

#include <cstring>

#include "core/debug_system.h"
#include "platform/crt.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "world/decal.h"
#include "world/material.h"

// Picks a decal's size, turn and material from its style and shader handle, and builds the heap
// blocks for one cut piece: a fan of indices and a copy of its vertices.
float DecalHalfSize(const tDecalStyle& style, float scale)
{
    float s = style.fMinSize;
    if (style.fMinSize != style.fMaxSize)
        s = style.fMinSize + float(crt_rand()) / 32767.0f * (style.fMaxSize - style.fMinSize);
    return s * scale;
}

float DecalRotation(const tDecalStyle& style, float otherwise)
{
    return style.bRandomRotation ? float(crt_rand() % 360) : otherwise;
}

cMaterialBase* DecalMaterialOf(const cMaterialManager* materials, int shader, int& index)
{
    // Cleared before the first check, so whichever test fails, index reads -1 beside the null
    // material.
    index = -1;
    if (!materials || !shaderManager || shader < 0 || shader >= shaderManager->GetNumShaderList())
        return nullptr;
    const cShader* s = shaderManager->GetShader(shader);
    if (!s)
        return nullptr;
    const int m = s->GetMaterial();
    cMaterialBase* material = materials->Get(m);
    if (material)
        index = m;
    return material;
}

uint16_t* DecalFan(int count)
{
    // count must be at least 3. A convex piece of 5 vertices gives 3 triangles, (0, 2, 1), (0, 3,
    // 2) and (0, 4, 3), all sharing vertex 0.
    const int triangles = count - 2;
    uint16_t* out = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(sizeof(uint16_t) * 3 * size_t(triangles)));
    for (int k = 0; k < triangles; ++k)
    {
        out[3 * k] = 0;
        out[3 * k + 1] = uint16_t(k + 2);
        out[3 * k + 2] = uint16_t(k + 1);
    }
    return out;
}

void* DecalCopy(const void* verts, int count, int size)
{
    void* out = cDebugSystem::SafeMalloc(size_t(count) * size_t(size));
    memcpy(out, verts, size_t(count) * size_t(size));
    return out;
}
