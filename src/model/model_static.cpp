// cModelStatic: placement, skins, levels, ray tests, decals.
#include "model/model_static.h"

#include <algorithm>
#include <cstring>

#include "core/guard.h"
#include "math/scalar.h"
#include "model/bone_skeleton.h"
#include "model/mesh.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_manager.h"
#include "model/model_skin.h"
#include "model/model_util.h"
#include "render/render.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "world/bsp_tree.h"
#include "world/decal.h"
#include "world/ray_hit_info.h"

namespace {

// Places a model in the world by one matrix, m_mTM, and draws it, tests rays against it and puts
// decals on it. SetSkin chooses the skin and makeup that the other methods read; without a skin
// they return neutral results. The skeleton belongs to the model definition and is shared by
// whatever uses that definition, so methods that need the pose write m_mTM into bone 0 first. Ray
// tests and decals work on level 0 in the space of a mesh's bone, while shadow drawing uses the
// level picked by the definition's callback.
cBoneSkeleton* DefSkeleton(const cModelSkin* skin)
{
    return skin && skin->GetModelDef() ? skin->GetModelDef()->GetBoneSkel() : nullptr;
}

// The world transform of the bone a mesh hangs on.
m4x4 MeshBoneTM(const cMesh* mesh, cBoneSkeleton* skeleton)
{
    // A missing mesh or skeleton, or a bone index out of range, gives the identity, so such a mesh
    // is treated as lying directly in world space.
    const int b = mesh ? mesh->GetBone(0) : -1;
    if (!skeleton || b < 0 || unsigned(b) >= skeleton->GetBoneCount())
        return i4x4;
    return skeleton->GetBone(b)->GetTM();
}

}   // namespace

// A decal buffer of -1 means none is held.
cModelStatic::cModelStatic()
    : m_mTM(i4x4), m_pMakeup(nullptr), m_pSkin(nullptr), m_wFlags(0), m_nDecalBuffer(-1), m_fAlpha(1.0f), m_wIndex(0)
{
}

// Replaces the upper 3x3 and leaves the position alone. Any scale in those rows is lost, so
// SetScale has to follow SetRot.
void cModelStatic::SetRot(const m3x3& rot)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_mTM.m[r][c] = rot.m[r][c];
}

void cModelStatic::SetRot(const tVect3& degrees)
{
    const float x = degrees.x * 0.017453292f, y = degrees.y * 0.017453292f, z = degrees.z * 0.017453292f;
    const float sx = FastSin(x), cx = FastCos(x), sy = FastSin(y), cy = FastCos(y), sz = FastSin(z), cz = FastCos(z);
    // The product of the z, x and y rotations, in that order for row vectors. With y at 90 degrees
    // and the others 0, the rows are (0, 0, -1), (0, 1, 0) and (1, 0, 0).
    const m3x3 rot(sz * sy * sx + cz * cy, sz * cx, sx * sz * cy - cz * sy,   //
                   sx * cz * sy - sz * cy, cz * cx, sz * sy + sx * cz * cy,   //
                   sy * cx, -sx, cy * cx);
    SetRot(rot);
}

void cModelStatic::SetScale(const tVect3& factors)
{
    const float f[3] = {factors.x, factors.y, factors.z};
    for (int r = 0; r < 3; ++r)
    {
        // Compares with the bits of 1.0f to leave unscaled rows exactly as they are. Other factors
        // multiply what is there, so calls compound: 2 and then 3 scale by 6.
        uint32_t bits;
        std::memcpy(&bits, &f[r], sizeof(bits));
        if (bits == 0x3F800000u)
            continue;
        for (int c = 0; c < 3; ++c)
            m_mTM.m[r][c] *= f[r];
    }
}

const char* cModelStatic::GetName() const
{
    return m_pSkin ? m_pSkin->GetName() : nullptr;
}

int cModelStatic::GetBlend() const
{
    return m_pMakeup ? m_pMakeup->GetBlend() : 0;
}

int cModelStatic::MeshShader(const cMesh* mesh) const
{
    // The index comes from the mesh and the count from the makeup, so they may disagree; -1 then
    // means no shader, and RayHit reports no material.
    if (!m_pMakeup || !mesh || mesh->GetShaderIndex() >= m_pMakeup->GetShaderCount())
        return -1;
    return m_pMakeup->GetShader(mesh->GetShaderIndex());
}

int cModelStatic::MeshFlags(const cMesh* mesh) const
{
    // Without a usable shader the flags are 0, which makes the mesh block in Point2Point.
    if (!m_pMakeup || !mesh || mesh->GetShaderIndex() >= m_pMakeup->GetShaderCount())
        return 0;
    return m_pMakeup->GetBlend(mesh->GetShaderIndex());
}

// Const for this object, yet it changes the shared skeleton. Another user of the definition may
// overwrite the pose, so call this right before the bones are used.
void cModelStatic::PlaceSkeleton() const
{
    cBoneSkeleton* skeleton = DefSkeleton(m_pSkin);
    if (skeleton && skeleton->GetBoneCount())
        skeleton->GetBone(0)->SetTM(m_mTM);
}

int cModelStatic::SetSkin(const char* name, unsigned int flags)
{
    GUARD_BEGIN("cModelStatic::SetSkin");
    ENG_ASSERT(m_pSkin != NULL);
    return m_pSkin ? SetSkin(m_pSkin->GetModelDef(), name, flags) : 0;
    GUARD_END;
}

int cModelStatic::SetSkin(cModelDef* def, const char* name, unsigned int flags)
{
    GUARD_BEGIN("cModelStatic::SetSkin");
    char skinPath[MODEL_PATH_SIZE + 2];
    char makeupName[MODEL_PATH_SIZE + 2];
    SplitModelName(name, skinPath, makeupName);
    ENG_ASSERT(def != NULL);
    if (!def)
        return 0;
    // Skin and makeup are both looked up before a member changes, so a failed call keeps the old
    // pair. An empty makeup name gives the skin's first makeup.
    cModelSkin* skin = def->GetSkin(skinPath);
    cModelMakeup* makeup = skin ? skin->GetMakeup(makeupName) : nullptr;
    if (!skin || !makeup)
        return 0;
    m_pMakeup = makeup;
    m_pSkin = skin;
    // Flag 0x02 skips rebuilding the mesh renderers.
    if (!(flags & 0x02))
        skin->RegenMeshRenderers();
    cBoneSkeleton* skeleton = def->GetBoneSkel();
    if (skin->GetLODCount() && skeleton)
    {
        cModelLOD* level = skin->GetLOD(0);
        // Every mesh of level 0 is initialised before the first is updated. Both passes get the
        // same bone array, and one merged loop would run a mesh's init after another's update.
        for (unsigned m = 0; m < level->GetMeshCount(); ++m)
            if (cMesh* mesh = level->GetMesh(uint16_t(m)))
                mesh->InitBoundingBoxes(skeleton->GetBoneArray());
        for (unsigned m = 0; m < level->GetMeshCount(); ++m)
            if (cMesh* mesh = level->GetMesh(uint16_t(m)))
                mesh->UpdateBoundingBoxes(skeleton->GetBoneArray());
    }
    return 1;
    GUARD_END;
}

void cModelStatic::GetAABB(tAABB& box) const
{
    GUARD_BEGIN("cModelStatic::GetAABB");
    // Starts inside out so that the first bone's bounds replace it: a min.x of -2 beats 9999999.
    // Without a skin, level, skeleton or bones the box stays that way, with min above max, and
    // callers must expect it.
    box.min = tVect3(9999999.0f, 9999999.0f, 9999999.0f);
    box.max = tVect3(-9999999.0f, -9999999.0f, -9999999.0f);
    cBoneSkeleton* skeleton = DefSkeleton(m_pSkin);
    if (!m_pSkin || !m_pSkin->GetLODCount() || !skeleton)
        return;
    PlaceSkeleton();
    for (unsigned i = 0; i < skeleton->GetBoneCount(); ++i)
    {
        tAABB b;
        skeleton->GetBone(int(i))->GetBound(b);
        box.min = tVect3(std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z));
        box.max = tVect3(std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z));
    }
    GUARD_END;
}

cModelLOD* cModelStatic::GetCurrentLOD() const
{
    GUARD_BEGIN("cModelStatic::GetCurrentLOD");
    if (!m_pSkin || !m_pSkin->GetModelDef())
        return nullptr;
    // The level follows the map record's box; without a map (or record)
    // the model's own box stands in.
    tAABB box;
    tBspModel* record = g_bsp ? g_bsp->GetStaticModel(m_wIndex) : nullptr;
    if (record)
        box = record->bound;
    else
        box.min = box.max = GetPos();
    // A definition without a callback yields null, and DrawShadowed then draws nothing.
    tModelLODCallback choose = m_pSkin->GetModelDef()->GetLODCallback();
    return choose ? choose(m_pSkin, box) : nullptr;
    GUARD_END;
}

void cModelStatic::Draw(int clip)
{
    GUARD_BEGIN("cModelStatic::Draw");
    if (clip)
        m_wFlags = uint16_t(m_wFlags | MODELSTATIC_TRUE_STRIP_CLIPPING);
    else
        m_wFlags = uint16_t(m_wFlags & ~MODELSTATIC_TRUE_STRIP_CLIPPING);
    // The clipping flag is stored before the model is handed to the manager. The decals are drawn
    // right here, manager or not.
    if (modelManager)
        modelManager->AddStaticModel(this);
    DrawDecals();
    GUARD_END;
}

void cModelStatic::DrawDecals()
{
    GUARD_BEGIN("cModelStatic::DrawDecals");
    if (m_nDecalBuffer == -1 || !decalManager)
        return;
    // The manager may have given the buffer to another owner since; the stale index is then
    // dropped so that another model's decals are not drawn with this matrix.
    if (decalManager->GetBufferOwner(m_nDecalBuffer) != this)
    {
        m_nDecalBuffer = -1;
        return;
    }
    decalManager->DrawDBuffer(m_nDecalBuffer, m_mTM);
    GUARD_END;
}

void cModelStatic::DrawShadowed(int shader, m4x4& projection, float fade)
{
    GUARD_BEGIN("cModelStatic::DrawShadowed");
    cModelLOD* lod = GetCurrentLOD();
    cBoneSkeleton* skeleton = DefSkeleton(m_pSkin);
    if (!lod || !skeleton || !render || !modelManager)
        return;
    // The clipping state is global to the renderer, so it is remembered here and put back after
    // the loop, where the current static is cleared too.
    const int state = render->GetTrueStripClipping();
    modelManager->SetCurrentModelStatic(this);
    for (unsigned m = 0; m < lod->GetMeshCount(); ++m)
        if (cMesh* mesh = lod->GetMesh(uint16_t(m)))
        {
            // Pose and clipping are set again for each mesh, so nothing the previous mesh's draw
            // changed in them carries over.
            PlaceSkeleton();
            render->SetTrueStripClipping(1);
            mesh->DrawShadowed(shader, skeleton->GetBoneArray(), projection, fade);
        }
    modelManager->SetCurrentModelStatic(nullptr);
    render->SetTrueStripClipping(state);
    GUARD_END;
}

int cModelStatic::RayHit(const tVect3& start, const tVect3& end, tRayHitInfo& hit, int) const
{
    GUARD_BEGIN("cModelStatic::RayHit");
    cBoneSkeleton* skeleton = DefSkeleton(m_pSkin);
    if (!m_pSkin || !m_pSkin->GetLODCount() || !skeleton)
        return 0;
    PlaceSkeleton();
    cModelLOD* level = m_pSkin->GetLOD(0);
    tModelRayHitTestCallback accept = m_pSkin->GetModelDef()->GetRayHitTestCallback();
    // The segment shrinks to the latest hit, so the nearest mesh wins whatever the order. On a ray
    // from 0 to 100, a hit at 60 leaves 0 to 60 for the next mesh, and a hit there at 25 leaves 0
    // to 25.
    tVect3 segEnd = end;
    const cMesh* hitMesh = nullptr;
    for (unsigned i = 0; i < level->GetMeshCount(); ++i)
    {
        cMesh* mesh = level->GetMesh(uint16_t(i));
        // The definition's callback can exclude a mesh; without one, all are tested.
        if (!mesh || (accept && !accept(mesh, m_pMakeup, skeleton)))
            continue;
        const m4x4 m = MeshBoneTM(mesh, skeleton);
        const m4x4 inv = ModelMatInv(m);
        tVect3 s, e, p, n;
        VectMul4x4(start, inv, s);
        VectMul4x4(segEnd, inv, e);
        if (!mesh->RayHit(s, e, p, n, skeleton->GetBoneArray()))
            continue;
        VectMul4x4(p, m, hit.point);
        VectRot4x4(n, m, hit.normal);
        // An index into level 0, the same numbering AddDecal expects. On a miss the hit record is
        // left untouched.
        hit.mesh = int32_t(i);
        segEnd = hit.point;
        hitMesh = mesh;
    }
    if (!hitMesh)
        return 0;
    // The bone matrix may carry scale, so the normal is brought to unit length once the final hit
    // is known.
    VectNor(hit.normal);
    const int shader = MeshShader(hitMesh);
    cShader* s = shaderManager && shader >= 0 ? shaderManager->GetShader(shader) : nullptr;
    hit.material = s ? s->GetMaterial() : -1;
    return 1;
    GUARD_END;
}

int cModelStatic::Point2Point(const tVect3& from, const tVect3& to, int) const
{
    GUARD_BEGIN("cModelStatic::Point2Point");
    cBoneSkeleton* skeleton = DefSkeleton(m_pSkin);
    // 1 means the way is clear, so a model with nothing to test does not block.
    if (!m_pSkin || !m_pSkin->GetLODCount() || !skeleton)
        return 1;
    PlaceSkeleton();
    cModelLOD* level = m_pSkin->GetLOD(0);
    for (unsigned i = 0; i < level->GetMeshCount(); ++i)
    {
        cMesh* mesh = level->GetMesh(uint16_t(i));
        // Bit 0 of the makeup's flags lets the line pass through a mesh, so changing the makeup
        // can change what blocks.
        if (!mesh || (MeshFlags(mesh) & 1))
            continue;
        const m4x4 inv = ModelMatInv(MeshBoneTM(mesh, skeleton));
        tVect3 f, t;
        VectMul4x4(from, inv, f);
        VectMul4x4(to, inv, t);
        // One blocking mesh settles the answer, so the segment needs no shortening as in RayHit.
        if (!mesh->Point2Point(f, t, skeleton->GetBoneArray()))
            return 0;
    }
    return 1;
    GUARD_END;
}

int cModelStatic::AddDecal(const tVect3& point, const tVect3& target, int mesh, int decal)
{
    GUARD_BEGIN("cModelStatic::AddDecal");
    cBoneSkeleton* skeleton = DefSkeleton(m_pSkin);
    if (!m_pSkin || !m_pSkin->GetLODCount() || !skeleton || !decalManager)
        return 0;
    cModelLOD* level = m_pSkin->GetLOD(0);
    if (mesh < 0 || mesh >= level->GetMeshCount() || !level->GetMesh(uint16_t(mesh)))
        return 0;
    tDecalStyle* style = decalManager->GetStyle(decal);
    if (!style || style->nShader == -1)
        return 0;
    cMesh* target3d = level->GetMesh(uint16_t(mesh));
    if (target3d->IsKindOf("MeshBlended"))
        return 0;
    // A buffer is requested when none is held or the held one has another owner. The checks above
    // come first, so a refused decal does not take one.
    if (m_nDecalBuffer == -1 || decalManager->GetBufferOwner(m_nDecalBuffer) != this)
    {
        const int buffer = decalManager->FindFreeBuffer(this, style->nShader);
        if (buffer == -1)
            return 0;
        m_nDecalBuffer = int16_t(buffer);
    }
    PlaceSkeleton();
    // Both points go into the space of the mesh's bone, which is why the skeleton is placed first.
    const m4x4 inv = ModelMatInv(MeshBoneTM(target3d, skeleton));
    tVect3 p, t;
    VectMul4x4(point, inv, p);
    VectMul4x4(target, inv, t);
    return target3d->AddDecal(p, t, decal, skeleton->GetBoneArray(), m_nDecalBuffer);
    GUARD_END;
}
