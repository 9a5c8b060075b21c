// cMeshBlended and cMeshBlendedPrelit: registration, record, skinned
// queries, bone links and cloning.
#include "model/mesh_blended.h"

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "math/constants.h"
#include "model/bone_static.h"
#include "model/mesh_renderer.h"
#include "model/model_file.h"

// Registers the two skinned mesh types and implements what they add to the base mesh: one link per
// vertex, naming up to two bones and a weight, and a table of index chunks with their own bones.
// Loading reads the base parts first, because the links and chunks are checked against their
// vertex, index and bone counts. Posed queries then blend each stored vertex through its linked
// bones' matrices. Clones share links and chunks with their source, so every release of them
// depends on m_bSharesData. The prelit type inherits all this and changes the vertex format.
cModelReplicator cMeshBlended::m_replModel("MeshBlended", cMeshBlended::CreateModel, &cMesh::m_replModel);
cModelReplicator cMeshBlendedPrelit::m_replModel("MeshBlendedPrelit", cMeshBlendedPrelit::CreateModel,
                                                 &cMeshBlended::m_replModel);

void* cMeshBlended::CreateModel()
{
    return ModelCreate<cMeshBlended>();
}

cMeshBlended::cMeshBlended() : m_pVertLinks(nullptr), m_wChunkCount(0), m_pChunks(nullptr), m_bHardwareRefused(0) {}

cMeshBlended::~cMeshBlended()
{
    GUARD_BEGIN("cMeshBlended::~cMeshBlended");
    // Runs before the base destructor, so the flag still tells whether the arrays are this mesh's
    // own. A clone only drops its pointers, as its source still uses both arrays.
    if (m_bSharesData)
    {
        m_pVertLinks = nullptr;
        m_pChunks = nullptr;
    }
    else
    {
        quietsfree(m_pVertLinks);
        quietsfree(m_pChunks);
    }
    m_wChunkCount = 0;
    GUARD_END;
}

void cMeshBlended::Destroy()
{
    GUARD_BEGIN("cMeshBlended::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMeshBlended::GetReplicator() const
{
    return m_replModel;
}

// Returns the mesh to its state without geometry. The pointers are cleared for a clone too, so a
// later Load starts from null and cannot write into the source's arrays.
void cMeshBlended::FreeSkinData()
{
    GUARD_BEGIN("cMeshBlended::FreeSkinData");
    if (!m_bSharesData)
    {
        quietsfree(m_pVertLinks);
        quietsfree(m_pChunks);
    }
    m_pVertLinks = nullptr;
    m_pChunks = nullptr;
    m_wChunkCount = 0;
    FreeMeshData();
    GUARD_END;
}

// ---- the record ----------------------------------------------------------------------------------

void cMeshBlended::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cMeshBlended::Load");
    // Lets Load run on a mesh that already holds data without leaking the old arrays. The calls
    // after it must keep the record's order: header, bone names, mesh data.
    FreeSkinData();
    cMesh::Load(file);
    LoadBoneList(file);
    LoadMeshData(file);

    const uint32_t indCount = GetIndCount();
    // Checked before allocating, so a large vertex count in a short file is refused early. The
    // extra two bytes are the chunk count that must follow: with 8-byte links, 3 vertices need at
    // least 26 bytes left.
    if (uint64_t(m_nVertCount) * sizeof(tVertLink) + sizeof(uint16_t) > file->BytesLeft())
        RecordCutShort(file);
    if (m_nVertCount)
    {
        m_pVertLinks = static_cast<tVertLink*>(cDebugSystem::SafeMalloc(m_nVertCount * sizeof(tVertLink)));
        if (!file->ReadMem(m_pVertLinks, m_nVertCount * unsigned(sizeof(tVertLink))))
            RecordCutShort(file);
    }
    for (unsigned v = 0; v < m_nVertCount; ++v)
    {
        // A copy, not a reference: the message below still prints the link after FreeSkinData has
        // released the array.
        const tVertLink link = m_pVertLinks[v];
        // With 2 bones, 0, 1 and MESH_NO_BONE pass, while 2 is refused.
        const auto bad = [this](uint16_t b) { return b != MESH_NO_BONE && b >= m_nBoneCount; };
        if (bad(link.bone0) || bad(link.bone1))
        {
            FreeSkinData();
            RefuseRecord("Invalid mesh record in file %s: vertex %u links bones %u and %u of %u\n", file->GetPath(),
                         v, unsigned(link.bone0), unsigned(link.bone1), unsigned(m_nBoneCount));
        }
    }

    uint16_t chunkCount = 0;
    if (!file->ReadU16(chunkCount))
        RecordCutShort(file);
    if (uint64_t(chunkCount) * sizeof(tMeshChunk) > file->BytesLeft())
        RecordCutShort(file);
    if (chunkCount)
    {
        m_pChunks = static_cast<tMeshChunk*>(cDebugSystem::SafeMalloc(chunkCount * sizeof(tMeshChunk)));
        m_wChunkCount = chunkCount;
        if (!file->ReadMem(m_pChunks, chunkCount * unsigned(sizeof(tMeshChunk))))
            RecordCutShort(file);
    }
    for (unsigned j = 0; j < chunkCount; ++j)
    {
        const tMeshChunk c = m_pChunks[j];
        const auto bad = [this](uint16_t b) { return b != MESH_NO_BONE && b >= m_nBoneCount; };
        // A chunk must start and end on a triangle boundary and stay inside the index array. With
        // 36 indices, first 30 and count 6 ends at 36 and passes; first 33 and count 6 ends at 39
        // and is refused. The 32-bit sum cannot wrap.
        if (c.firstIndex % 3 || c.indexCount % 3 || uint32_t(c.firstIndex) + c.indexCount > indCount ||
            bad(c.bone0) || bad(c.bone1))
        {
            FreeSkinData();
            RefuseRecord("Invalid mesh record in file %s: chunk %u (first index %u, %u indices, bones %u %u) is not "
                         "whole triangles of %u indices with bones of %u\n",
                         file->GetPath(), j, unsigned(c.firstIndex), unsigned(c.indexCount), unsigned(c.bone0),
                         unsigned(c.bone1), unsigned(indCount), unsigned(m_nBoneCount));
        }
    }
    GUARD_END;
}

void cMeshBlended::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cMeshBlended::Save");
    cMesh::Save(file);
    SaveBoneList(file);
    SaveMeshData(file);
    // Load expects one link per vertex, so they are written even when no array exists. Weight 1 on
    // no bone makes Skin apply the identity, leaving the vertex at its stored position.
    if (m_pVertLinks)
        file->WriteMem(m_pVertLinks, m_nVertCount * unsigned(sizeof(tVertLink)));
    else
        for (unsigned v = 0; v < m_nVertCount; ++v)
        {
            // A mesh without links yet: every vertex on no bone.
            file->WriteF32(1.0f);
            file->WriteU16(MESH_NO_BONE);
            file->WriteU16(MESH_NO_BONE);
        }
    // Without an array the count written is 0, so Load does not look for chunk data that was never
    // saved.
    const uint16_t chunkCount = m_pChunks ? m_wChunkCount : 0;
    file->WriteU16(chunkCount);
    if (chunkCount)
        file->WriteMem(m_pChunks, chunkCount * unsigned(sizeof(tMeshChunk)));
    GUARD_END;
}

// ---- drawing and cloning -------------------------------------------------------------------------

void cMeshBlended::DrawShadowed(int shader, tMeshBones bones, m4x4&, float)
{
    GUARD_BEGIN("cMeshBlended::DrawShadowed");
    // The shadow matrix and value are ignored; a flagged mesh gets the renderer's ordinary draw.
    if ((m_nFlags & MESHFLAG_SHADOW) && m_pMeshRenderer)
        m_pMeshRenderer->Draw(shader, bones);
    GUARD_END;
}

cMesh* cMeshBlended::Clone(cModelLOD* level)
{
    GUARD_BEGIN("cMeshBlended::Clone");
    // The new object is of this mesh's own class, so a cMeshBlended.
    cMeshBlended* clone = static_cast<cMeshBlended*>(cMesh::Clone(level));
    if (clone)
    {
        // Shared, not copied, so the source must outlive the clone.
        clone->m_pVertLinks = m_pVertLinks;
        clone->m_wChunkCount = m_wChunkCount;
        clone->m_pChunks = m_pChunks;
    }
    return clone;
    GUARD_END;
}

// ---- skinned queries -----------------------------------------------------------------------------

m4x4 cMeshBlended::SkinMatrix(tMeshBones bones, uint16_t k) const
{
    GUARD_BEGIN("cMeshBlended::SkinMatrix");
    cBoneStatic* bone = MeshBone(bones, k);
    if (!bone)
        return i4x4;
    m4x4 m;
    // Combining the inverse initial transform with the current one means a bone still in its
    // initial pose moves nothing.
    Mul4x4(bone->GetInvInitTM(), bone->GetTM(), m);
    return m;
    GUARD_END;
}

tVect3 cMeshBlended::Skin(tMeshBones bones, uint16_t index, const tVect3& v, tTransform transform) const
{
    GUARD_BEGIN("cMeshBlended::Skin");
    if (!m_pVertLinks)
        return v;
    const tVertLink link = m_pVertLinks[index];
    tVect3 a, b;
    transform(v, SkinMatrix(bones, link.bone0), a);
    // At full weight the second bone is never looked up, whatever its index.
    if (link.weight == 1.0f)
        return a;
    transform(v, SkinMatrix(bones, link.bone1), b);
    // Weight 0.75 with a at x = 4 and b at x = 0 gives x = 3. An absent bone contributes the
    // untransformed vector for its share.
    return link.weight * a + (1.0f - link.weight) * b;
    GUARD_END;
}

tVect3 cMeshBlended::GetVertPos(tMeshBones bones, uint16_t index)
{
    GUARD_BEGIN("cMeshBlended::GetVertPos");
    return index < m_nVertCount ? Skin(bones, index, GetVertPos(index), VectMul4x4) : nullVect;
    GUARD_END;
}

tVect3 cMeshBlended::GetVertNor(tMeshBones bones, uint16_t index)
{
    GUARD_BEGIN("cMeshBlended::GetVertNor");
    // Uses the rotation transform because a bone's translation must not alter a direction. A blend
    // of two differing normals is not renormalised, so it can be shorter than its inputs.
    return index < m_nVertCount ? Skin(bones, index, GetVertNor(index), VectRot4x4) : nullVect;
    GUARD_END;
}

int cMeshBlended::IsVertLinked(uint16_t vertex, uint16_t bone)
{
    if (!m_pVertLinks || vertex >= m_nVertCount)
        return 0;
    const tVertLink& link = m_pVertLinks[vertex];
    // Matches Skin: bone1 counts only below full weight. A vertex with weight 1, bone0 2 and bone1
    // 5 is linked to 2 but not to 5.
    return link.bone0 == bone || (link.weight < 1.0f && link.bone1 == bone);
}

int cMeshBlended::IsTriLinked(const uint16_t* indices, uint16_t bone)
{
    return IsVertLinked(indices[0], bone) || IsVertLinked(indices[1], bone) || IsVertLinked(indices[2], bone);
}

uint32_t cMeshBlended::GetVertType() const
{
    return RENDER_VERTEX_MESH;
}

// ---- cMeshBlendedPrelit ----------------------------------------------------------------------------

void* cMeshBlendedPrelit::CreateModel()
{
    return ModelCreate<cMeshBlendedPrelit>();
}

void cMeshBlendedPrelit::Destroy()
{
    GUARD_BEGIN("cMeshBlendedPrelit::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMeshBlendedPrelit::GetReplicator() const
{
    return m_replModel;
}

uint32_t cMeshBlendedPrelit::GetVertType() const
{
    return RENDER_VERTEX_TMESH;
}
