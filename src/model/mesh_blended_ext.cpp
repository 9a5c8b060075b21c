// cMeshBlendedExt and cMeshBlendedExtDecals: the console skinned meshes.
#include "model/mesh_blended_ext.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/bone_skeleton.h"
#include "model/bone_static.h"
#include "model/mesh_decal_cut.h"
#include "model/model_file.h"
#include "model/model_util.h"
#include "world/decal.h"

// Skins each vertex with up to four bones, using four floats in m_pWeights and four bone numbers
// packed into one word of m_pBoneIndices. The two arrays run parallel to the vertices, and
// BuildWeights allocates them together. GetVertPos and GetVertNor blend on the processor and read
// the weights in order up to the first zero, so used weights must come first. The decal class
// probes the posed triangles through GetVertPos, and a hit leaves behind no more than a shader
// index.
cModelReplicator cMeshBlendedExt::m_replModel("MeshBlendedPS2", cMeshBlendedExt::CreateModel,
                                              &cMeshRigidExt::m_replModel);
cModelReplicator cMeshBlendedExtDecals::m_replModel("MeshBlendedExtDecals", cMeshBlendedExtDecals::CreateModel,
                                                    &cMeshBlendedExt::m_replModel);

namespace {

uint8_t IndexByte(uint32_t packed, int k)
{
    // Byte 0 is the lowest: from 0x04030201, k = 2 gives 3.
    return uint8_t(packed >> (8 * k));
}

}   // namespace

void* cMeshBlendedExt::CreateModel()
{
    return ModelCreate<cMeshBlendedExt>();
}

cMeshBlendedExt::cMeshBlendedExt() : m_pWeights(nullptr), m_pBoneIndices(nullptr), m_nRootBone(0) {}

cMeshBlendedExt::~cMeshBlendedExt()
{
    GUARD_BEGIN("cMeshBlendedExt::~cMeshBlendedExt");
    quietsfree(m_pWeights);
    quietsfree(m_pBoneIndices);
    GUARD_END;
}

void cMeshBlendedExt::Destroy()
{
    GUARD_BEGIN("cMeshBlendedExt::Destroy");
    sdelete(this);
    GUARD_END;
}

void cMeshBlendedExt::BuildWeights()
{
    GUARD_BEGIN("cMeshBlendedExt::BuildWeights");
    quietsfree(m_pWeights);
    quietsfree(m_pBoneIndices);
    // An empty mesh still gets room for one vertex, so both pointers refer to real blocks. For 100
    // vertices the sizes are 1600 and 400 bytes.
    const size_t n = m_nVertCount ? m_nVertCount : 1;
    m_pWeights = static_cast<float*>(cDebugSystem::SafeMalloc(n * 4 * sizeof(float)));
    m_pBoneIndices = static_cast<uint32_t*>(cDebugSystem::SafeMalloc(n * sizeof(uint32_t)));
    // A vertex with four zero weights is skinned to the zero vector, so the arrays must be filled
    // before positions are asked for.
    memset(m_pWeights, 0, n * 4 * sizeof(float));
    memset(m_pBoneIndices, 0, n * sizeof(uint32_t));
    GUARD_END;
}

void cMeshBlendedExt::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cMeshBlendedExt::Load");
    LoadMeshData(file, LoadCommonData(file));
    GUARD_END;
}

void cMeshBlendedExt::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cMeshBlendedExt::Save");
    SaveCommonData(file);
    // With a compiler set, the mesh goes out through Compile, which needs the stdio handle of a
    // cModelFileSaveStd. For another kind of file, or a null handle, nothing follows the common
    // data.
    if (!m_pfnCompiler)
    {
        SaveMeshData(file);
        // All weights come first, 16 bytes per vertex, then all packed indices, 4 bytes per
        // vertex. Missing arrays are written as zeros, so the record's length depends on the
        // vertex count alone.
        for (unsigned v = 0; v < m_nVertCount; ++v)
            for (int k = 0; k < 4; ++k)
                file->WriteF32(m_pWeights ? m_pWeights[4 * v + k] : 0.0f);
        for (unsigned v = 0; v < m_nVertCount; ++v)
            file->WriteU32(m_pBoneIndices ? m_pBoneIndices[v] : 0u);
    }
    else if (cModelFileSaveStd* std = dynamic_cast<cModelFileSaveStd*>(file))
    {
        if (FILE* handle = static_cast<FILE*>(std->GetHandle()))
            Compile(handle, _tRenderBufferType(7), m_pWeights, m_pBoneIndices);
    }
    GUARD_END;
}

void cMeshBlendedExt::CreateMeshRenderer()
{
    GUARD_BEGIN("cMeshBlendedExt::CreateMeshRenderer");
    cMesh::CreateMeshRenderer();
    const cBoneSkeleton* skeleton = GetBoneSkel();
    const int root = skeleton ? skeleton->GetBoneIndex("Bip") : -1;
    // A missing skeleton or a bone name that is not found falls back to bone 0, so m_nRootBone is
    // never negative.
    m_nRootBone = root < 0 ? 0 : root;
    GUARD_END;
}

// The matrix that carries a vertex from the bind pose to the bone's current
// pose; a bone the mesh could not find leaves the vertex where it is.
static m4x4 SkinTM(cBoneStatic* bone)
{
    m4x4 m = i4x4;
    // The inverse initial transform comes first and takes the vertex into the bone's own space.
    // With a bone that moved from x = 2 to x = 5, a vertex at x = 3 becomes 1 and then 6.
    if (bone)
        Mul4x4(bone->GetInvInitTM(), bone->GetTM(), m);
    return m;
}

tVect3 cMeshBlendedExt::GetVertPos(tMeshBones bones, uint16_t index)
{
    GUARD_BEGIN("cMeshBlendedExt::GetVertPos");
    tVect3 sum(0.0f, 0.0f, 0.0f);
    if (index >= m_nVertCount || !m_pWeights || !m_pBoneIndices)
        return sum;
    // Weights 0.75, 0.25, 0, 0 use two bones; if these put the vertex at x = 4 and x = 8, the
    // result is 3 + 2 = 5. The sum is not divided by the total weight, so the weights must add up
    // to 1.
    for (int k = 0; k < 4 && m_pWeights[4 * index + k] != 0.0f; ++k)
    {
        const m4x4 m = SkinTM(MeshBone(bones, IndexByte(m_pBoneIndices[index], k)));
        tVect3 p;
        VectMul4x4(m_pPositions[index], m, p);
        sum += p * m_pWeights[4 * index + k];
    }
    return sum;
    GUARD_END;
}

tVect3 cMeshBlendedExt::GetVertNor(tMeshBones bones, uint16_t index)
{
    GUARD_BEGIN("cMeshBlendedExt::GetVertNor");
    tVect3 sum(0.0f, 0.0f, 0.0f);
    if (index >= m_nVertCount || !m_pWeights || !m_pBoneIndices)
        return sum;
    for (int k = 0; k < 4 && m_pWeights[4 * index + k] != 0.0f; ++k)
    {
        const m4x4 m = SkinTM(MeshBone(bones, IndexByte(m_pBoneIndices[index], k)));
        tVect3 n;
        // Normals are only rotated, since a bone's translation must not change a direction. The
        // blend is not renormalised: two unit normals at right angles, weighted 0.5 each, give a
        // length of about 0.71.
        VectRot4x4(m_pNormals[index], m, n);
        sum += n * m_pWeights[4 * index + k];
    }
    return sum;
    GUARD_END;
}

int cMeshBlendedExt::IsVertLinked(uint16_t vertex, uint16_t bone)
{
    GUARD_BEGIN("cMeshBlendedExt::IsVertLinked");
    if (vertex >= m_nVertCount || !m_pWeights || !m_pBoneIndices)
        return 0;
    const float* w = m_pWeights + 4 * vertex;
    const uint32_t packed = m_pBoneIndices[vertex];
    auto is = [&](int k) { return IndexByte(packed, k) == bone; };
    // Bytes of unused weights must not be compared, because a leftover 0 there would look like a
    // link to bone 0. With weights 0.6, 0.4, 0, 0 only bytes 0 and 1 count.
    if (w[1] == 0.0f)
        return is(0) ? 1 : 0;
    if (w[2] != 0.0f)
        return is(0) || is(1) || is(2) || (w[3] != 0.0f && is(3)) ? 1 : 0;
    return is(0) || is(1) ? 1 : 0;
    GUARD_END;
}

int cMeshBlendedExt::IsTriLinked(const uint16_t* indices, uint16_t bone)
{
    GUARD_BEGIN("cMeshBlendedExt::IsTriLinked");
    return IsVertLinked(indices[0], bone) || IsVertLinked(indices[1], bone) || IsVertLinked(indices[2], bone) ? 1
                                                                                                            : 0;
    GUARD_END;
}

void cMeshBlendedExt::GetBoneNoScaleTM(cBoneStatic* bone, m4x4& out, const tVect3& s)
{
    GUARD_BEGIN("cMeshBlendedExt::GetBoneNoScaleTM");
    out = bone->GetTM();
    // The rows are multiplied by s, so removing a scale of 2 takes a factor of 0.5. The bone must
    // not be null, as it is used without a test.
    for (int r = 0; r < 3; ++r)
        out.SetRow(r, out.Row(r) * s[r]);
    // A child's offset from its parent is scaled along with its axes, while a bone without a
    // parent keeps its position.
    if (bone->GetParent())
    {
        const tVect3 t = out.Row(3);
        out.SetRow(3, tVect3(t.x * s.x, t.y * s.y, t.z * s.z));
    }
    GUARD_END;
}

// ---- decals ------------------------------------------------------------------------------------

void* cMeshBlendedExtDecals::CreateModel()
{
    return ModelCreate<cMeshBlendedExtDecals>();
}

cMeshBlendedExtDecals::~cMeshBlendedExtDecals()
{
    // Base destructors run after this body, so they find no source mesh.
    m_pSourceMesh = nullptr;
}

void cMeshBlendedExtDecals::Destroy()
{
    GUARD_BEGIN("cMeshBlendedExtDecals::Destroy");
    sdelete(this);
    GUARD_END;
}

int cMeshBlendedExtDecals::AddDecal(const tVect3& pos, const tVect3& normal, int style, tMeshBones bones, int)
{
    GUARD_BEGIN("cMeshBlendedExtDecals::AddDecal");
    const tDecalStyle* s = MeshDecalStyle(style);
    // Unlike the skinned ring, this mesh also refuses a style without a shader, since the shader
    // is all that a decal leaves here.
    if (!s || s->nShader == -1 || !m_pSourceMesh || !m_pSourceMesh->IsKindOf(cMeshBlendedExt::m_replModel))
        return 0;
    cMeshBlendedExt* source = static_cast<cMeshBlendedExt*>(m_pSourceMesh);
    const int first = source->GetBone(0);
    const m4x4 m = MeshDecalBoneTM(bones && first != MESH_NO_BONE ? bones[first] : nullptr);
    m4x4 r = m;
    r.SetRow(3, nullVect);
    tVect3 p, d;
    VectMul4x4(pos, m, p);
    VectMul4x4(normal, r, d);
    d *= 0.01f;
    const tVect3 start = p + d, end = p - d;
    // Every group as indexed triangles advanced by its step (no strip
    // winding rule), as far as the index array reaches.
    const uint16_t* ind = source->GetIndBuffer();
    const uint32_t total = source->GetIndCount();
    uint32_t at = 0;
    bool hit = false;
    for (uint16_t g = 0; g < source->GetPrimGroupCount() && !hit; ++g)
    {
        const int count = source->GetPrimGroupTriCount(g);
        const int step = source->GetPrimGroupIndStep(g);
        for (int t = 0; t < count && !hit; ++t)
        {
            const uint32_t i = at + uint32_t(t * step);
            // Leaving the loop ends this group only; the search goes on with the next one.
            if (i + 3 > total)
                break;
            const tVect3 w[3] = {source->GetVertPos(bones, ind[i]), source->GetVertPos(bones, ind[i + 1]),
                                 source->GetVertPos(bones, ind[i + 2])};
            hit = RayHitTriangle(start, end, w[0], w[1], w[2]) != 0;
        }
        // Groups lie one after another in the index array. After a first group of 12 indices,
        // triangle 1 of the next group starts at 12 + 3 = 15 if its step is 3.
        at += source->GetPrimGroupIndCount(g);
    }
    if (!hit)
        return 0;
    // The split step stores no triangle for this mesh type: what lasts is
    // the shader the first decal gives.
    if (m_nShaderIndex == MESH_NO_SHADER)
        m_nShaderIndex = uint16_t(s->nShader);
    return 1;
    GUARD_END;
}
