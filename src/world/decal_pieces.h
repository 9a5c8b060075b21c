#pragma once
// What world decals and brush-model decals share once a square is cut:
// the style's half size, the material of a shader, the welding of the
// pieces and their fans.
#include <cstdint>

#include "math/vector.h"
#include "render/render.h"

struct tDecalStyle;
class cMaterialBase;
class cMaterialManager;

// Pieces' vertices closer than this move to their midpoint.
constexpr float kDecalWeldDistance = 0.016f;

// Uniform between the style's sizes with the classic runtime generator
// (minimum + r / 32767 x (maximum - minimum)); the minimum when they are
// equal; times scale.
float DecalHalfSize(const tDecalStyle& style, float scale);
// Degrees: rand() % 360 when the style turns at random, else otherwise.
float DecalRotation(const tDecalStyle& style, float otherwise);
// The material index of shader handle shader (0 or more and inside the
// table, with a material) into index and its material; null otherwise.
cMaterialBase* DecalMaterialOf(const cMaterialManager* materials, int shader, int& index);
// A triangle list of count - 2 triangles (0, k + 2, k + 1), made with
// cDebugSystem::SafeMalloc.
uint16_t* DecalFan(int count);
// A copy of count vertices made with cDebugSystem::SafeMalloc.
void* DecalCopy(const void* verts, int count, int size);

// For every pair of pieces i < j and every vertex of i against every vertex
// of j, in that order: two vertices closer than kDecalWeldDistance both
// move to their midpoint (moved positions take part in later comparisons).
template <class V>
void DecalWeld(V* verts, const int* first, const int* count, int pieces)
{
    const float limit = kDecalWeldDistance * kDecalWeldDistance;
    for (int i = 0; i < pieces; ++i)
        for (int j = i + 1; j < pieces; ++j)
            for (int a = first[i]; a < first[i] + count[i]; ++a)
                for (int b = first[j]; b < first[j] + count[j]; ++b)
                    if (VectLenSquared(verts[a].pos - verts[b].pos) < limit)
                    {
                        const tVect3 mid = (verts[a].pos + verts[b].pos) * 0.5f;
                        verts[a].pos = mid;
                        verts[b].pos = mid;
                    }
}

// Pushes one stored piece (a world or a brush-model decal record) into the
// renderer's batch with its shader: a triangle list with that vertex type
// and batch key. Nothing for a free record.
template <class D>
void DecalPush(const D& d, _tRenderVertexType type, int key)
{
    if (!d.verts || !render)
        return;
    render->SetShader(d.shader);
    render->PushDynamicElements(d.verts, d.numVerts, d.indices, d.numIndices, type, RENDER_PRIMITIVE_TRIANGLELIST,
                                d.numIndices / 3, key);
}
