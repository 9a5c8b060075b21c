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

// p * m as a point and d * m as a direction, in the order of VectMul4x4
// and VectRot4x4, so the renderers give the skinned queries' values.
inline tVect3 Point(const tVect3& p, const m4x4& m)
{
    return tVect3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                  p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                  p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

inline tVect3 Direction(const tVect3& d, const m4x4& m)
{
    return tVect3(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                  d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                  d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
}

// The blend of one vertex layout, its offsets known to the compiler:
// RENDER_VERTEX_MESH (position 0, normal 12, u v 24; 32 bytes) or
// RENDER_VERTEX_TMESH (colour 24, u v 28; 36 bytes), through a vertex map
// or not.
template <bool kColour, bool kMap>
void Blend(const uint8_t* __restrict vertices, const tVertLink* __restrict links, unsigned filled,
           const uint16_t* map, uint32_t count)
{
    constexpr uint32_t size = kColour ? 36 : 32, pos = 0, nor = 12, col = 24, tex = kColour ? 28 : 24;
    unsigned char* __restrict out = g_SkinVertexBuffer;
    for (uint32_t s = 0; s < count; ++s, out += size)
    {
        const uint32_t v = kMap ? map[s] : s;
        const uint8_t* src = vertices + size_t(v) * size;
        tVect3 p, n;
        memcpy(&p, src + pos, sizeof(p));
        memcpy(&n, src + nor, sizeof(n));
        const tVertLink link = links[v];
        const m4x4& a = link.bone0 < filled ? g_SkinBoneMatrices[link.bone0] : i4x4;
        tVect3 rp = Point(p, a), rn = Direction(n, a);
        if (link.weight != 1.0f)
        {
            const m4x4& b = link.bone1 < filled ? g_SkinBoneMatrices[link.bone1] : i4x4;
            const float w = link.weight, rest = 1.0f - link.weight;
            rp = w * rp + rest * Point(p, b);
            rn = w * rn + rest * Direction(n, b);
        }
        memcpy(out + pos, &rp, sizeof(rp));
        memcpy(out + nor, &rn, sizeof(rn));
        if (kColour)
            memcpy(out + col, src + col, 4);
        memcpy(out + tex, src + tex, 8);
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
    // Entries past the mesh's bones (or past the area) hold another mesh's
    // matrices: such link bones get the identity.
    const unsigned filled = mesh->GetBoneCount() < SKIN_BONE_MATRICES ? unsigned(mesh->GetBoneCount())
                                                                       : unsigned(SKIN_BONE_MATRICES);
    const bool colour = layout.type == RENDER_VERTEX_TMESH;
    if (map)
        (colour ? Blend<true, true> : Blend<false, true>)(vertices, links, filled, map, count);
    else
        (colour ? Blend<true, false> : Blend<false, false>)(vertices, links, filled, map, count);
    GUARD_END;
}
