// cMesh: one bounding box per mesh bone, and their hand-over to the
// skeleton bones' initial bounds.
#include "core/guard.h"
#include "math/constants.h"
#include "model/bone_static.h"
#include "model/mesh.h"
#include "model/model_util.h"

namespace {

// Empty: at least two of the three extents below 0.0001.
bool IsEmptyBox(const tAABB& box)
{
    // A box with one thin axis, such as a flat plate, is not empty; a line or a point is. An
    // inverted box counts as empty too, because a negative extent is also below 0.0001.
    int flat = 0;
    for (int i = 0; i < 3; ++i)
        if (box.max[i] - box.min[i] < 0.0001f)
            ++flat;
    return flat >= 2;
}

const tAABB kZeroBox(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);

}   // namespace

// Grows the box passed in, so the caller must initialise it first.
void cMesh::AddBoneBound(uint16_t bone, tAABB& box)
{
    GUARD_BEGIN("cMesh::AddBoneBound");
    for (unsigned v = 0; v < m_nVertCount; ++v)
        if (IsVertLinked(static_cast<uint16_t>(v), bone))
            box.Add(GetVertPos(static_cast<uint16_t>(v)));
    if (IsEmptyBox(box))
        box = kZeroBox;
    if (m_nBoneCount > 1)
    {
        // Into the bone's bind space; a bone the skeleton lacks keeps the box as it is.
        cBoneStatic* skeletonBone = SkeletonBone(bone);
        if (skeletonBone)
        {
            // The eight corners are moved and boxed again, so under a rotation the result can be
            // larger than the tightest box around the vertices.
            tVect3 corners[8];
            AABB2OOBB(box, corners, skeletonBone->GetInvInitTM());
            OOBB2AABB(corners, box);
        }
    }
    GUARD_END;
}

void cMesh::GenerateBoundingBoxes()
{
    GUARD_BEGIN("cMesh::GenerateBoundingBoxes");
    if (!m_nBoneCount)
        return;
    // An array that exists is refilled at its present size, so it must already have room for
    // m_nBoneCount boxes.
    if (!m_pBoneBounds)
        m_pBoneBounds = static_cast<tAABB*>(cDebugSystem::SafeMalloc(m_nBoneCount * sizeof(tAABB)));
    int allEmpty = 1;
    for (unsigned k = 0; k < m_nBoneCount; ++k)
    {
        tAABB box;
        box.Init();
        AddBoneBound(static_cast<uint16_t>(k), box);
        NormalizeAABB(box);
        m_pBoneBounds[k] = box;
        if (!IsEmptyBox(box))
            allEmpty = 0;
    }
    if (allEmpty)
    {
        const char* name = MeshBoneName(0);
        cDebugSystem::SendToLog(CH_MESHMAN, "Mesh has empty bound: %s\n", name ? name : "");
    }
    GUARD_END;
}

// Must run before UpdateBoundingBoxes: the zero box marks a bone's bound as empty, and
// MergeBoneBound then replaces it instead of growing an old one.
void cMesh::InitBoundingBoxes(tMeshBones bones)
{
    GUARD_BEGIN("cMesh::InitBoundingBoxes");
    if (!InitBoneLUT())
        ENGINE_ERROR(CH_MESHMAN, "Better exit gracefully than crash!\n");
    for (unsigned k = 0; k < m_nBoneCount; ++k)
    {
        cBoneStatic* bone = MeshBone(bones, static_cast<uint16_t>(k));
        if (bone)
            bone->SetInitBound(kZeroBox);
    }
    GUARD_END;
}

void cMesh::UpdateBoundingBoxes(tMeshBones bones)
{
    GUARD_BEGIN("cMesh::UpdateBoundingBoxes");
    if (!m_pBoneBounds)
        return;
    for (unsigned k = 0; k < m_nBoneCount; ++k)
    {
        cBoneStatic* bone = MeshBone(bones, static_cast<uint16_t>(k));
        if (!bone)
            continue;
        MergeBoneBound(bone, m_pBoneBounds[k]);
    }
    GUARD_END;
}

void cMesh::MergeBoneBound(cBoneStatic* bone, const tAABB& box)
{
    GUARD_BEGIN("cMesh::MergeBoneBound");
    tAABB bound;
    bone->GetInitBound(bound);
    // Adding to a zero box would pull the origin into the bound: a box from 5 to 6 on x would
    // become 0 to 6. Hence the first box replaces it and later ones are merged.
    if (IsEmptyBox(bound))
        bound = box;
    else
        bound.Add(box);
    bone->SetInitBound(bound);
    GUARD_END;
}
