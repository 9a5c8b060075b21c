#pragma once
// Meshes filled from arrays, as a model tool fills one before it builds
// chunks and saves: the samples and the world generator write their models
// with them.
#include <cstring>
#include <type_traits>

#include "core/debug_system.h"
#include "core/memory.h"
#include "model/mesh_blended.h"
#include "model/mesh_rigid.h"

// A mesh of class Base filled from arrays, as a model tool fills one before
// it builds chunks and saves; the bone names are resolved against the
// skeleton of the level's skin when the renderer is made.
template <class Base>
class cSampleMesh : public Base
{
public:
    void Fill(uint16_t shader, const char* const* boneNames, int boneCount, const tVXTMesh* verts, int vertCount,
              const uint16_t* indices, int indexCount, const tVertLink* links)
    {
        this->m_nShaderIndex = shader;
        this->m_ppBoneNames = static_cast<char**>(cDebugSystem::SafeMalloc(size_t(boneCount) * sizeof(char*)));
        for (int k = 0; k < boneCount; ++k)
            this->m_ppBoneNames[k] = sstrdup(boneNames[k]);
        this->m_nBoneCount = uint16_t(boneCount);
        this->m_pVertBuffer = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(vertCount) * this->GetVertSize()));
        this->m_nVertCount = uint16_t(vertCount);
        for (int i = 0; i < vertCount; ++i)
        {
            const uint16_t v = uint16_t(i);
            this->GetVertPos(v) = verts[i].pos;
            this->GetVertNor(v) = verts[i].normal;
            this->GetVertTex(v) = tVect2(verts[i].u, verts[i].v);
            this->GetVertCol(v) = verts[i].color;
        }
        this->m_pPrimGroups = static_cast<tMeshPrimGroup*>(cDebugSystem::SafeMalloc(sizeof(tMeshPrimGroup)));
        this->m_nPrimGroupCount = 1;
        this->m_pPrimGroups[0].renderType = RENDER_PRIMITIVE_TRIANGLELIST;
        this->m_pPrimGroups[0].indexCount = uint16_t(indexCount);
        this->m_pIndBuffer = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(size_t(indexCount) * sizeof(uint16_t)));
        memcpy(this->m_pIndBuffer, indices, size_t(indexCount) * sizeof(uint16_t));
        this->m_nUsedIndCount = this->GetIndCount();
        if constexpr (std::is_base_of<cMeshBlended, Base>::value)
        {
            this->m_pVertLinks =
                static_cast<tVertLink*>(cDebugSystem::SafeMalloc(size_t(vertCount) * sizeof(tVertLink)));
            memcpy(static_cast<void*>(this->m_pVertLinks), links, size_t(vertCount) * sizeof(tVertLink));
        }
    }
};

// The vertices and indices of a box of half size `half` around `centre`:
// four vertices per face (the face's normal, the colour, u and v 0 or 1),
// 24 vertices and 36 indices, each triangle facing out.
inline void FillSampleBox(float half, const tVect3& centre, uint32_t colour, tVXTMesh* verts, uint16_t* indices)
{
    // Per face: the normal and two edge directions.
    static const float faces[6][3][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (int f = 0; f < 6; ++f)
    {
        const tVect3 n(faces[f][0][0], faces[f][0][1], faces[f][0][2]);
        const tVect3 s(faces[f][1][0], faces[f][1][1], faces[f][1][2]);
        const tVect3 t(faces[f][2][0], faces[f][2][1], faces[f][2][2]);
        for (int k = 0; k < 4; ++k)
        {
            const float a = (k & 1) ? half : -half, b = (k & 2) ? half : -half;
            tVXTMesh& v = verts[4 * f + k];
            v.pos = half * n + a * s + b * t + centre;
            v.normal = n;
            v.color = colour;
            v.u = a > 0 ? 1.0f : 0.0f;
            v.v = b > 0 ? 1.0f : 0.0f;
        }
        const uint16_t base = uint16_t(4 * f);
        const uint16_t tri[6] = {base, uint16_t(base + 2), uint16_t(base + 1),
                                 uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 3)};
        for (int k = 0; k < 6; ++k)
            indices[6 * f + k] = tri[k];
    }
}
