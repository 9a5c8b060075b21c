// cModelMesh: level choice, ray tests, decals and the debug views; the
// default level and ray-test callbacks of model definitions.
#include <algorithm>
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "math/box.h"
#include "math/intersect.h"
#include "math/shapes.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/dyna_skeleton.h"
#include "model/mesh.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_mesh.h"
#include "model/model_part.h"
#include "model/model_replicator.h"
#include "model/model_skin.h"
#include "model/model_util.h"
#include "render/render.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "world/decal.h"
#include "world/material.h"
#include "world/ray_hit_info.h"

namespace {

// The material of the shader of the makeup entry a mesh selects; -1 none.
int MeshMaterial(cMesh* mesh, cModelMakeup* makeup)
{
    // The index test comes before GetShader, so a mesh whose shader index is at or past the
    // makeup's count gives -1 instead of an out-of-range lookup.
    if (!mesh || !makeup || !shaderManager || mesh->GetShaderIndex() >= makeup->GetShaderCount())
        return -1;
    cShader* shader = shaderManager->GetShader(makeup->GetShader(mesh->GetShaderIndex()));
    return shader ? shader->GetMaterial() : -1;
}

// A mesh that hangs on no bone gets the identity matrix, so its vertices count as world space and
// the callers can invert the result without a special case.
m4x4 BoneWorld(cBoneStatic* bone)
{
    return bone ? bone->GetTM() : i4x4;
}

}   // namespace

// Chooses by the distance from the camera to the middle of the box, in one of two ways: by a
// formula when level 0 has the distance -1, otherwise by the distances stored in the levels. Null
// comes back only when there is no skin or it has no levels.
cModelLOD* DefaultGetCurrentModelLOD(cModelSkin* skin, const tAABB& box)
{
    GUARD_BEGIN("DefaultGetCurrentModelLOD");
    const int n = skin ? skin->GetLODCount() : 0;
    if (!n)
        return nullptr;
    // Fractions outside 0..1 would index past the levels: they are clamped,
    // and the minimum stays below the maximum.
    const float maxF = std::min(std::max(cModelMesh::g_fMaxLod, 0.0f), 1.0f);
    const float minF = std::min(std::max(cModelMesh::g_fMinLod, 0.0f), 1.0f);
    // The products are cut down to whole levels: with 4 levels and a maximum of 0.5 the count is
    // 2, so levels 0 and 1 may be used. A count of 0 or 1 leaves just level 0.
    const int maxCount = int(float(n) * maxF);
    int minCount = int(float(n) * minF);
    if (maxCount <= 1)
        return skin->GetLOD(0);
    if (minCount >= maxCount)
        minCount = maxCount - 1;
    const tVect3 centre = (box.min + box.max) * 0.5f;
    const tVect3 camera = render ? render->GetCameraPos() : tVect3(0, 0, 0);
    const tVect3 d = centre - camera;
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (skin->GetLOD(0)->GetDistance() == -1.0f)
    {
        // The formula works on the squared distance, so everything nearer than 5 units gets level
        // 0. At 10 units d2 is 100, s is 75 and the index is 1 + int(3.75) = 4, which the limit
        // then lowers to 3 when all of 4 levels are allowed.
        const float s = d2 - 25.0f;
        int index = s < 0.0f ? 0 : 1 + int(0.05f * s);
        const int limit = maxCount - minCount - 1;
        index = std::max(0, std::min(index, limit));
        return skin->GetLOD(uint16_t(index));
    }
    const float dist = std::sqrt(d2);
    const int start = std::max(0, std::min(minCount, maxCount - 1));
    const float base = start ? skin->GetLOD(uint16_t(start))->GetDistance() : 0.0f;
    // With start 0 and distances 10, 30 and 60, a model 20 units away fails the first test, passes
    // the second and gets level 1. Beyond 60 no test passes and the last allowed level is
    // returned.
    for (int i = start; i < maxCount; ++i)
        if (dist < skin->GetLOD(uint16_t(i))->GetDistance() - base)
            return skin->GetLOD(uint16_t(i));
    return skin->GetLOD(uint16_t(maxCount - 1));
    GUARD_END;
}

int DefaultModelMeshRayHitTest(cMesh* mesh, cModelMakeup* makeup, cBoneSkeleton*)
{
    GUARD_BEGIN("DefaultModelMeshRayHitTest");
    const int m = MeshMaterial(mesh, makeup);
    // A mesh whose material cannot be resolved counts as hittable; only a material that is found
    // and lacks the ray-hit property keeps rays from the mesh.
    if (m < 0 || !materialManager || m >= materialManager->GetCount() || !materialManager->Get(m))
        return 1;
    return (materialManager->Get(m)->GetProperties() & MATERIAL_PROP_RAYHIT) ? 1 : 0;
    GUARD_END;
}

// Each part's bounding box is a cheap first test, and only a part whose box the ray meets runs its
// own test against its bones. The search ends at the first part, in index order, that reports a
// bone.
cBoneStatic* cModelMesh::RayHitBone(const tVect3& start, const tVect3& dir, tVect3& point, tVect3* localHit)
{
    GUARD_BEGIN("cModelMesh::RayHitBone");
    _tRay ray;
    MakeRay(start, start + dir, ray);
    // The output starts as a far point, 1000 times dir from the start, so it holds a defined value
    // even when no part is tested.
    point = start + dir * 1000.0f;
    for (int p = 0; p < GetPartCount(); ++p)
    {
        cModelPart* part = GetPart(p);
        if (!part || !part->GetBaseBone())
            continue;
        tAABB bound;
        part->GetBound(bound);
        const tVect3 size = bound.max - bound.min;
        // Each comparison counts as 0 or 1, so the sum is the number of flat sides. A box of 1 x 1
        // x 0 goes on to the next tests, while 1 x 0 x 0, a mere line, is skipped.
        if ((size.x < 0.0001f) + (size.y < 0.0001f) + (size.z < 0.0001f) >= 2)
            continue;
        tVect3 c[8];
        AABB2OOBB(bound, c, part->GetBaseBone()->GetTM());
        // Corners 1, 4 and 3 are the neighbours of corner 0 along the three edges, and corner 6
        // lies opposite it. The box setup below depends on this corner order of AABB2OOBB.
        const tVect3 ex = c[1] - c[0], ey = c[4] - c[0], ez = c[3] - c[0];
        _tBox box;
        box.half = tVect3(VectLen(ex) * 0.5f, VectLen(ey) * 0.5f, VectLen(ez) * 0.5f);
        // A side of zero length has no direction, so the box must be dropped before its edges are
        // normalised into axes.
        if (box.half.x == 0.0f || box.half.y == 0.0f || box.half.z == 0.0f)
            continue;
        box.centre = (c[0] + c[6]) * 0.5f;
        tVect3 ax = c[0] - c[1], ay = c[0] - c[4], az = c[0] - c[3];
        VectNor(ax), VectNor(ay), VectNor(az);
        box.axes = m3x3(ax.x, ax.y, ax.z, ay.x, ay.y, ay.z, az.x, az.y, az.z);
        TransformBox(box);
        if (RayInBox(ray, box, point))
            if (cBoneStatic* bone = part->RayHitBone(start, dir, point, localHit))
                return bone;
    }
    return nullptr;
    GUARD_END;
}

// This overload reports no hit and leaves both records as they were.
int cModelMesh::RayHit(const tVect3&, const tVect3&, tRayHitInfo&, tRayHitInfo&, int)
{
    return 0;
}

// Tests the meshes of level 0, whichever level is drawn, so the result does not change with the
// camera distance. The record is written only on a hit; a return of 0 leaves it untouched.
int cModelMesh::RayHit(const tVect3& start, const tVect3& end, tRayHitInfo& hit, int)
{
    GUARD_BEGIN("cModelMesh::RayHit");
    if (!m_pSkin || !m_pSkin->GetLODCount() || !m_pBoneSkel)
        return 0;
    cModelLOD* level = m_pSkin->GetLOD(0);
    tModelRayHitTestCallback accept = m_pModelDef ? m_pModelDef->GetRayHitTestCallback() : nullptr;
    tMeshBones bones = m_pBoneSkel->GetBoneArray();
    tVect3 segEnd = end;
    cMesh* hitMesh = nullptr;
    for (unsigned i = 0; i < level->GetMeshCount(); ++i)
    {
        cMesh* mesh = level->GetMesh(uint16_t(i));
        // Without a definition or a callback every mesh present takes part; otherwise a callback
        // result of 0 leaves the mesh out.
        if (!mesh || (accept && !accept(mesh, m_pMakeup, m_pBoneSkel)))
            continue;
        const m4x4 m = BoneWorld(MeshBone(mesh));
        const m4x4 inv = ModelMatInv(m);
        tVect3 s, e, p, n;
        VectMul4x4(start, inv, s);
        // The shortened end is used here, not the caller's: after a hit at 40 on a segment of 100,
        // the next mesh sees only the first 40 units.
        VectMul4x4(segEnd, inv, e);
        if (!mesh->RayHit(s, e, p, n, bones))
            continue;
        // The segment ends at each hit, so a later mesh counts only when
        // it is nearer: the record describes the nearest hit.
        VectMul4x4(p, m, hit.point);
        VectRot4x4(n, m, hit.normal);
        // The number is an index into level 0, the same numbering AddDecal expects for its mesh
        // argument.
        hit.mesh = int32_t(i);
        segEnd = hit.point;
        hitMesh = mesh;
    }
    if (!hitMesh)
        return 0;
    // Each nearer hit overwrites the normal, so it is enough to normalise the one that remains
    // after the loop.
    VectNor(hit.normal);
    hit.material = MeshMaterial(hitMesh, m_pMakeup);
    return 1;
    GUARD_END;
}

// Returns 1 while the way between the points is free and 0 as soon as one mesh blocks it. A model
// without skin, levels or skeleton blocks nothing, hence the 1 below.
int cModelMesh::Point2Point(const tVect3& from, const tVect3& to, int)
{
    GUARD_BEGIN("cModelMesh::Point2Point");
    if (!m_pSkin || !m_pSkin->GetLODCount() || !m_pBoneSkel)
        return 1;
    cModelLOD* level = m_pSkin->GetLOD(0);
    tMeshBones bones = m_pBoneSkel->GetBoneArray();
    for (unsigned i = 0; i < level->GetMeshCount(); ++i)
    {
        cMesh* mesh = level->GetMesh(uint16_t(i));
        if (!mesh || (MeshFlags(mesh) & 1))
            continue;
        // Mesh space is the space of the bone the mesh hangs on.
        const m4x4 inv = ModelMatInv(BoneWorld(MeshBone(mesh)));
        tVect3 f, t;
        VectMul4x4(from, inv, f);
        VectMul4x4(to, inv, t);
        if (!mesh->Point2Point(f, t, bones))
            return 0;
    }
    return 1;
    GUARD_END;
}

int cModelMesh::AddDecal(const tVect3& point, const tVect3& target, int mesh, int decal)
{
    GUARD_BEGIN("cModelMesh::AddDecal");
    if (!m_pSkin || !m_pSkin->GetLODCount() || !m_pBoneSkel)
        return 0;
    cModelLOD* level = m_pSkin->GetLOD(0);
    // The index is checked before the decal level exists, because it addresses both the source
    // level and the decal level.
    if (mesh < 0 || mesh >= level->GetMeshCount() || !level->GetMesh(uint16_t(mesh)))
        return 0;
    if (!m_pDecalLOD)
    {
        // The decal level is made on first use with as many slots as level 0, so a mesh and its
        // decals share one index.
        m_pDecalLOD = CreateInstance<cModelLOD>(cModelLOD::m_replModel);
        m_pDecalLOD->Create(level->GetMeshCount());
        m_pDecalLOD->SetSkin(m_pSkin);
    }
    tDecalStyle* style = decalManager ? decalManager->GetStyle(decal) : nullptr;
    if (!style || style->nShader == -1)
        return 0;
    cMesh* source = level->GetMesh(uint16_t(mesh));
    cMesh* decalMesh = m_pDecalLOD->GetMesh(uint16_t(mesh));
    if (!decalMesh)
    {
        // A source mesh gets a single decal mesh, made with the shader of the first decal put on
        // it; later decals are added to the same mesh.
        decalMesh = source->CreateDecalMesh(100, style->nShader);
        if (!decalMesh)
            return 0;
        m_pDecalLOD->SetMesh(uint16_t(mesh), decalMesh);
    }
    const m4x4 inv = ModelMatInv(BoneWorld(MeshBone(source)));
    tVect3 p, t;
    VectMul4x4(point, inv, p);
    VectMul4x4(target, inv, t);
    return decalMesh->AddDecal(p, t, decal, m_pBoneSkel->GetBoneArray(), -1);
    GUARD_END;
}

void cModelMesh::ClearDecals()
{
    GUARD_BEGIN("cModelMesh::ClearDecals");
    if (m_pDecalLOD)
        m_pDecalLOD->Destroy();
    // The null pointer makes the next AddDecal build a new decal level.
    m_pDecalLOD = nullptr;
    GUARD_END;
}

void cModelMesh::DrawDebug()
{
    GUARD_BEGIN("cModelMesh::DrawDebug");
    // Attached models are drawn first and recursively, so they appear even when this model has no
    // skeleton and returns below.
    for (int i = 0; i < m_attached.GetCount(); ++i)
    {
        cModel* model = m_attached[i];
        cBoneStatic* parent = model->GetParent();
        cBoneSkeleton* skeleton = model->GetBoneSkel();
        if (render && parent && skeleton && skeleton->GetBoneCount())
            render->DrawLine3D(parent->GetPos(), skeleton->GetBone(0)->GetPos(), 0xFFFFFFFF);
        model->DrawDebug();
    }
    if (!m_pBoneSkel || !render)
        return;
    const int count = int(m_pBoneSkel->GetBoneCount());
    if (cBoneStatic::m_bDrawBoundingBoxes)
        for (int i = 0; i < count; ++i)
        {
            tAABB box;
            m_pBoneSkel->GetBone(i)->GetBound(box);
            DrawBox(box, 0xFFFFFFFF);
        }
    if (cBoneStatic::m_bDrawSkeleton)
    {
        for (int i = 2; i < count; ++i)
        {
            cBoneStatic* bone = m_pBoneSkel->GetBone(i);
            if (bone->GetParent())
                render->DrawLine3D(bone->GetPos(), bone->GetParent()->GetPos(), 0xFFAAFFAA);
        }
        if (m_pDynaSkel)
            m_pDynaSkel->Draw();
    }
    if (cBoneStatic::m_bDrawAxis)
    {
        // A value of 1 shows the axes of all bones, and from 2 on it picks one: 5 means bone 3. If
        // the skeleton has no such bone, bone 0 is shown instead.
        const int chosen = cBoneStatic::m_bDrawAxis >= 2 ? cBoneStatic::m_bDrawAxis - 2 : -1;
        for (int i = 0; i < count; ++i)
        {
            if (chosen >= 0 && i != (chosen < count ? chosen : 0))
                continue;
            cBoneStatic* bone = m_pBoneSkel->GetBone(i);
            const m4x4& tm = bone->GetTM();
            const tVect3 pos = bone->GetPos();
            // The first three rows of the bone's matrix are its axes in world space, so each dart
            // follows one row.
            render->DrawDart(pos, tVect3(tm.m[0][0], tm.m[0][1], tm.m[0][2]), 0xFFFF0000, cBoneStatic::m_fAxisSize);
            render->DrawDart(pos, tVect3(tm.m[1][0], tm.m[1][1], tm.m[1][2]), 0xFF00FF00, cBoneStatic::m_fAxisSize);
            render->DrawDart(pos, tVect3(tm.m[2][0], tm.m[2][1], tm.m[2][2]), 0xFF0000FF, cBoneStatic::m_fAxisSize);
        }
    }
    if (cBoneStatic::m_bDrawTotalAABB)
    {
        tAABB box;
        GetAABB(box);
        DrawBox(box, 0xFFFFFFFF);
        for (int p = 0; p < GetPartCount(); ++p)
        {
            cModelPart* part = GetPart(p);
            if (!part || !part->GetBaseBone())
                continue;
            tAABB bound;
            part->GetBound(bound);
            const tVect3 size = bound.max - bound.min;
            // This is the same flatness test as in RayHitBone, so parts that it leaves out for
            // their size are not drawn either.
            if ((size.x < 0.0001f) + (size.y < 0.0001f) + (size.z < 0.0001f) >= 2)
                continue;
            DrawBox(bound, part->GetBaseBone()->GetTM(), 0xFF0000FF);
        }
    }
    GUARD_END;
}
