// The skinning work areas and the processor blend of skinned vertices.
#include "model/mesh_skinning.h"

#include <cstring>

#include "core/guard.h"
#include "model/bone_static.h"
#include "model/mesh_blended.h"

m4x4 g_SkinBoneMatrices[SKIN_BONE_MATRICES];
alignas(16) unsigned char g_SkinVertexBuffer[SKIN_VERTEX_BUFFER_BYTES];

int GetSkinLayout(const cMesh* mesh, tSkinLayout& layout)
{
    GUARD_BEGIN("GetSkinLayout");
    layout.type = mesh->GetVertType();
    if (layout.type != RENDER_VERTEX_MESH && layout.type != RENDER_VERTEX_TMESH)
        return 0;
    layout.size = mesh->GetVertSize();
    layout.pos = mesh->GetVertPosOffset();
    layout.nor = mesh->GetVertNorOffset();
    layout.tex = mesh->GetVertTexOffset();
    layout.col = mesh->GetVertColOffset();
    return 1;
    GUARD_END;
}

void FillSkinBoneMatrices(const cMesh* mesh, tMeshBones bones)
{
    GUARD_BEGIN("FillSkinBoneMatrices");
    const int count = mesh->GetBoneCount() < SKIN_BONE_MATRICES ? mesh->GetBoneCount() : int(SKIN_BONE_MATRICES);
    for (int k = 0; k < count; ++k)
    {
        const int index = mesh->GetBone(static_cast<uint16_t>(k));
        cBoneStatic* bone = bones && index != MESH_NO_BONE ? bones[index] : nullptr;
        if (bone)
            Mul4x4(bone->GetInvInitTM(), bone->GetTM(), g_SkinBoneMatrices[k]);
        else
            g_SkinBoneMatrices[k] = i4x4;
    }
    GUARD_END;
}

namespace {

// out = p * m (point) and d * m (direction), in the order of VectMul4x4 and
// VectRot4x4, so the renderers give the skinned queries' values.
inline void Point(const float (&p)[3], const m4x4& m, float (&out)[3])
{
    for (int j = 0; j < 3; ++j)
        out[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
}

inline void Direction(const float (&d)[3], const m4x4& m, float (&out)[3])
{
    for (int j = 0; j < 3; ++j)
        out[j] = d[0] * m.m[0][j] + d[1] * m.m[1][j] + d[2] * m.m[2][j];
}

// The blend of one layout kind; the offsets stay in registers.
template <bool kColour>
void Blend(const uint8_t* vertices, const tVertLink* links, unsigned boneCount, const tSkinLayout& layout,
           const uint16_t* map, uint32_t count)
{
    const uint32_t size = layout.size, pos = layout.pos, nor = layout.nor, tex = layout.tex, col = layout.col;
    unsigned char* out = g_SkinVertexBuffer;
    for (uint32_t s = 0; s < count; ++s, out += size)
    {
        const uint32_t v = map ? map[s] : s;
        const uint8_t* src = vertices + size_t(v) * size;
        memcpy(out + tex, src + tex, 8);
        if (kColour)
            memcpy(out + col, src + col, 4);
        float p[3], n[3], rp[3], rn[3];
        memcpy(p, src + pos, sizeof(p));
        memcpy(n, src + nor, sizeof(n));
        const tVertLink link = links[v];
        const m4x4& a = SkinBoneMatrix(link.bone0, boneCount);
        Point(p, a, rp);
        Direction(n, a, rn);
        if (link.weight != 1.0f)
        {
            const m4x4& b = SkinBoneMatrix(link.bone1, boneCount);
            float bp[3], bn[3];
            Point(p, b, bp);
            Direction(n, b, bn);
            const float w = link.weight, rest = 1.0f - link.weight;
            for (int j = 0; j < 3; ++j)
            {
                rp[j] = w * rp[j] + rest * bp[j];
                rn[j] = w * rn[j] + rest * bn[j];
            }
        }
        memcpy(out + pos, rp, sizeof(rp));
        memcpy(out + nor, rn, sizeof(rn));
    }
}

}   // namespace

void SkinVertices(const cMeshBlended* mesh, const tSkinLayout& layout, const uint16_t* map, uint32_t count)
{
    GUARD_BEGIN("SkinVertices");
    const uint8_t* vertices = static_cast<const uint8_t*>(mesh->GetVertBuffer());
    const tVertLink* links = mesh->GetVertLinkBuffer();
    if (!count || !vertices)
        return;
    if (!links)
    {
        for (uint32_t s = 0; s < count; ++s)
            memcpy(g_SkinVertexBuffer + size_t(s) * layout.size,
                   vertices + size_t(map ? map[s] : s) * layout.size, layout.size);
        return;
    }
    const unsigned boneCount = unsigned(mesh->GetBoneCount());
    if (layout.col == VC_NONE)
        Blend<false>(vertices, links, boneCount, layout, map, count);
    else
        Blend<true>(vertices, links, boneCount, layout, map, count);
    GUARD_END;
}
