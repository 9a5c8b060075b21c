// cModelMesh: building an instance, skins and makeups, attachment, the
// per-frame update and drawing.
#include "model/model_mesh.h"

#include <algorithm>

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "model/bone_light.h"
#include "model/bone_skeleton.h"
#include "model/dyna_skeleton.h"
#include "model/mesh.h"
#include "model/model_anim_pak.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_manager.h"
#include "model/model_part.h"
#include "model/model_skin.h"
#include "model/model_util.h"
#include "render/shader.h"
#include "render/shader_manager.h"

// Builds, dresses, updates and draws one model instance. Create clones the definition's skeleton,
// parts and dyna skeleton; SetSkin must follow before a level shows, since GetCurrentLOD needs a
// skin and MeshShader a makeup. A mesh reaches its bone by index and its shader through a slot in
// the makeup, so skin, makeup and skeleton have to fit one definition. Lookups check their range
// and give null, -1 or 0 on a miss, and the drawing code relies on that. Attached models are
// updated and drawn from here but not owned.
cModelReplicator cModelMesh::m_replModel("ModelMesh", cModelMesh::CreateModel, &cBoneStatic::m_replModel);
float cModelMesh::g_fMaxLod = 1.0f;
float cModelMesh::g_fMinLod = 0.0f;

void* cModelMesh::CreateModel()
{
    return ModelCreate<cModelMesh>();
}

cModelMesh::cModelMesh()
    : m_pMakeup(nullptr),
      m_pSkin(nullptr),
      m_pModelDef(nullptr),
      m_p1stPerson(nullptr),
      m_pDecalLOD(nullptr),
      m_pDynaSkel(nullptr),
      m_attached(0, 4)
{
    SetFlag(0x0002);
}

cModelMesh::~cModelMesh()
{
    GUARD_BEGIN("cModelMesh::~cModelMesh");
    // Attached models would keep a parent link into bones that go now.
    for (int i = 0; i < m_attached.GetCount(); ++i)
        if (m_attached[i])
            m_attached[i]->UnlinkFromParent();
    m_attached.Reset();
    // The manager may have released the first-person model already, so it is asked before the
    // pointer is used.
    if (m_p1stPerson && modelManager && modelManager->IsModelValid(m_p1stPerson))
        modelManager->RemoveModel(m_p1stPerson, 0);
    m_p1stPerson = nullptr;
    // Only a private clone is deleted here; a skin that is not a clone is shared and stays.
    if (m_pSkin && m_pSkin->IsAClone())
        sdelete(m_pSkin);
    m_pSkin = nullptr;
    if (m_pDecalLOD)
        m_pDecalLOD->Destroy();
    m_pDecalLOD = nullptr;
    if (m_pDynaSkel)
        m_pDynaSkel->Destroy();
    m_pDynaSkel = nullptr;
    // Parts hold pointers into the skeleton's bones: they go first.
    for (unsigned i = 0; i < m_parts.GetCount(); ++i)
        if (m_parts[i])
        {
            m_parts[i]->Destroy();
            m_parts[i] = nullptr;
        }
    if (m_pBoneSkel)
        m_pBoneSkel->Destroy();
    m_pBoneSkel = nullptr;
    GUARD_END;
}

void cModelMesh::Destroy()
{
    GUARD_BEGIN("cModelMesh::Destroy");
    sdelete(this);
    GUARD_END;
}

void cModelMesh::Create(cModelDef* def, unsigned int flags)
{
    GUARD_BEGIN("cModelMesh::Create");
    m_pModelDef = def;
    SetName(def->GetName() && *def->GetName() ? def->GetName() : nullptr);
    // The skeleton comes first because parts hold pointers into its bones. With a null skeleton
    // the tag methods report a miss and DrawLod draws nothing.
    if (def->GetBoneSkel())
        m_pBoneSkel = def->GetBoneSkel()->Clone(this);
    // Null parts are skipped, and cloning stops at MODELMESH_PARTS_MAX, so at most 4 parts exist
    // however many the definition lists.
    for (int i = 0; i < def->GetPartCount() && m_parts.GetCount() < unsigned(MODELMESH_PARTS_MAX); ++i)
        if (cModelPart* part = def->GetPart(i))
            m_parts.Add(part->Clone(this));
    // The ragdoll: each instance rebuilds its own physics from the definition's.
    if (!(flags & (MODELMESH_NO_DYNA | MODELMESH_NO_DYNA_ALT)) && def->GetDynaSkel() && !m_pDynaSkel)
        m_pDynaSkel = def->GetDynaSkel()->Clone(this);
    m_Offspring = cBoneMask(~uint64_t(0));
    m_updateMask.Clear();
    m_drawMask.Clear();
    m_boundMask.Clear();
    // The masks have 64 bits, so a bone from index 64 on is in none of them. A request mask of 0x5
    // puts a bone in the update and bound masks but not in the draw mask.
    if (m_pBoneSkel)
        for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount() && i < 64; ++i)
        {
            const unsigned r = m_pBoneSkel->GetBone(int(i))->GetRequestMask();
            if (r & 0x1)
                m_updateMask.Add(int(i));
            if (r & 0x2)
                m_drawMask.Add(int(i));
            if (r & 0x4)
                m_boundMask.Add(int(i));
        }
    GUARD_END;
}

void cModelMesh::SetDynaSkel(cDynaSkeleton* dyna)
{
    GUARD_BEGIN("cModelMesh::SetDynaSkel");
    // Passing the skeleton already held must not destroy it; passing null destroys the held one
    // and leaves none.
    if (m_pDynaSkel && m_pDynaSkel != dyna)
        m_pDynaSkel->Destroy();
    m_pDynaSkel = dyna;
    GUARD_END;
}

int cModelMesh::HasAnimPak(const char* text) const
{
    GUARD_BEGIN("cModelMesh::HasAnimPak");
    const char* name = GetName();
    if (!text || !*text)
        return 1;
    // A plain substring test over the whole name: for /m/hero.skin$Red,walk.pak both walk and Red
    // give 1.
    return name && CrtStrstr(name, text) ? 1 : 0;
    GUARD_END;
}

// ---- skins and makeups ----------------------------------------------------------------------------

int cModelMesh::SetSkin(const char* name, unsigned int flags)
{
    GUARD_BEGIN("cModelMesh::SetSkin");
    // Every check comes before the first change, so a return of 0 leaves the old name, skin and
    // makeup in place.
    if (!m_pModelDef || !name)
        return 0;
    char skinPath[MODEL_PATH_SIZE + 2];
    char makeupName[MODEL_PATH_SIZE + 2];
    SplitModelName(name, skinPath, makeupName);
    cModelSkin* skin = m_pModelDef->GetSkin(skinPath);
    if (!skin)
        return 0;
    // Meshes address bones by index, so the own skeleton must have as many bones as the
    // definition's; two missing skeletons count as 0 and match.
    const unsigned own = m_pBoneSkel ? m_pBoneSkel->GetBoneCount() : 0;
    const unsigned defs = m_pModelDef->GetBoneSkel() ? m_pModelDef->GetBoneSkel()->GetBoneCount() : 0;
    if (own != defs)
        return 0;
    cModelMakeup* makeup = skin->GetMakeup(makeupName);
    if (!makeup)
        return 0;

    if (name != GetName())
        SetName(name);
    m_pMakeup = makeup;
    // SetMakeup may have taken the former makeup from this clone, so m_pMakeup is switched before
    // the clone goes.
    if (m_pSkin && m_pSkin->IsAClone())
        sdelete(m_pSkin);
    m_pSkin = skin->Clone();
    if (!(flags & MODELMESH_NO_RENDERERS))
        m_pSkin->RegenMeshRenderers();
    // Paks of the former name are dropped before those of the new one are added, or both sets
    // would pile up.
    for (unsigned i = 0; i < m_parts.GetCount(); ++i)
        m_parts[i]->ResetAnimSet();

    char pak[MODEL_PATH_SIZE + 2];
    for (int n = 0; SplitModelAnimPak(GetName(), n, pak); ++n)
    {
        cModelAnimPak* found = m_pModelDef->GetAnimPak(pak);
        if (!found && modelManager)
        {
            modelManager->Precache(GetName());
            found = m_pModelDef->GetAnimPak(pak);
        }
        if (!found)
            ENGINE_ERROR(CH_MESHMAN, "Could not set animation pak: %s for model: %s\n", pak, GetName());
        for (unsigned i = 0; i < m_parts.GetCount(); ++i)
            m_parts[i]->AddAnimPak(found);
    }

    if (m_pSkin->GetLODCount() && m_pBoneSkel)
    {
        cModelLOD* level = m_pSkin->GetLOD(0);
        tMeshBones bones = m_pBoneSkel->GetBoneArray();
        // Two walks on purpose: each mesh initialises its boxes before the first one updates them,
        // so the init of one mesh cannot come after the update of another on bones they share.
        for (unsigned m = 0; m < level->GetMeshCount(); ++m)
            if (cMesh* mesh = level->GetMesh(uint16_t(m)))
                mesh->InitBoundingBoxes(bones);
        for (unsigned m = 0; m < level->GetMeshCount(); ++m)
            if (cMesh* mesh = level->GetMesh(uint16_t(m)))
                mesh->UpdateBoundingBoxes(bones);
    }
    if (skin->GetBoneSkel() && m_pBoneSkel)
        skin->GetBoneSkel()->CopySkeletonSize(m_pBoneSkel);

    // The added MODELMESH_NO_DYNA travels into the first-person model's own SetSkin and makes this
    // test fail there, so the nesting stops after one level.
    if (skin->GetSkin1stPerson() && !(flags & MODELMESH_NO_DYNA) &&
        !(modelManager && modelManager->TestLoadOptions(MODELLOAD_NO_1ST_PERSON)))
        Set1stPerson(skin->GetSkin1stPerson(), flags | MODELMESH_NO_DYNA);
    return 1;
    GUARD_END;
}

void cModelMesh::Set1stPerson(const char* path, unsigned int flags)
{
    GUARD_BEGIN("cModelMesh::Set1stPerson");
    if (!modelManager)
        return;
    char joined[MODEL_PATH_SIZE + 2];
    char resolved[MODEL_PATH_SIZE + 2];
    const char* makeupName = m_pMakeup ? m_pMakeup->GetName() : "Default";
    int ready = 0;
    if (m_p1stPerson)
    {
        // An existing first-person model is dressed anew when it can be; if it refuses the skin,
        // it is released and the block below loads another.
        snprint(joined, MODEL_PATH_SIZE, "%s$%s", path, makeupName);
        if (m_p1stPerson->SetSkin(joined, flags))
            ready = 1;
        else
            modelManager->RemoveModel(m_p1stPerson, 0);
    }
    if (!ready)
    {
        // The model is loaded with the Default makeup and dressed with the wanted one in a second
        // step. With makeup Red it loads path$Default, then sets path$Red; if that fails, it is
        // only logged and the loaded model is still used.
        snprint(joined, MODEL_PATH_SIZE, "%s$%s", path, "Default");
        NormalizeModelPath(joined);
        // The path is resolved against GetName, so SetSkin has to set the new name before it calls
        // here.
        GetAbsoluteModelPath(resolved, GetName(), joined);
        m_p1stPerson = modelManager->GetModel(resolved, flags);
        if (!m_p1stPerson)
            ENGINE_ERROR(CH_MESHMAN, "Could not load 1st person skin %s!\n", resolved);
        snprint(joined, MODEL_PATH_SIZE, "%s$%s", path, makeupName);
        GetAbsoluteModelPath(resolved, GetName(), joined);
        if (!m_p1stPerson->SetSkin(resolved, flags))
            cDebugSystem::SendToLog(CH_MESHMAN, "Could not set makeup on 1st person skin %s!\n", resolved);
    }
    char pak[MODEL_PATH_SIZE + 2];
    for (int n = 0; SplitModelAnimPak(GetName(), n, pak); ++n)
    {
        cModelAnimPak* own = m_pModelDef->GetAnimPak(pak);
        ENG_ASSERT(own != NULL);
        if (!own || !own->Get1stPersonFile())
            continue;
        cModelAnimPak* found = nullptr;
        // The word self reuses this instance's own pak; another file name is looked up in the
        // first-person model's definition. Paks that name no first-person file were skipped above.
        if (!CrtStrcmp(own->Get1stPersonFile(), "self"))
            found = own;
        else if (m_p1stPerson->GetModelType() == MODEL_TYPE_MESH)
        {
            cModelDef* fpsDef = static_cast<cModelMesh*>(m_p1stPerson)->GetModelDef();
            found = fpsDef->GetAnimPak(own->Get1stPersonFile());
            if (!found)
            {
                // Appending the file to the model name asks Precache for that pak:
                // /m/arms.skin$Red and walk.pak make /m/arms.skin$Red,walk.pak.
                snprint(joined, MODEL_PATH_SIZE, "%s,%s", m_p1stPerson->GetName(), own->Get1stPersonFile());
                modelManager->Precache(joined);
                found = fpsDef->GetAnimPak(own->Get1stPersonFile());
            }
        }
        if (!found)
            ENGINE_ERROR(CH_MESHMAN, "Could not set 1st person animation pak: %s for model: %s\n",
                         own->Get1stPersonFile(), m_p1stPerson->GetName() ? m_p1stPerson->GetName() : "");
        for (int i = 0; i < m_p1stPerson->GetPartCount(); ++i)
            m_p1stPerson->GetPart(i)->AddAnimPak(found);
    }
    GUARD_END;
}

int cModelMesh::SetMakeup(const char* name)
{
    GUARD_BEGIN("cModelMesh::SetMakeup");
    // The makeup in place is compared by name first, so asking for it again succeeds without a
    // lookup. An empty or null name is also met by a makeup called Default.
    if (m_pMakeup && name && *name && !CrtStrcmp(m_pMakeup->GetName(), name))
        return 1;
    if ((!name || !*name) && m_pMakeup && !CrtStrcmp(m_pMakeup->GetName(), "Default"))
        return 1;
    if (!m_pSkin)
        return 0;
    cModelMakeup* found = m_pSkin->GetMakeup(name);
    if (!found)
        return 0;
    m_pMakeup = found;
    return 1;
    GUARD_END;
}

int cModelMesh::GetBlend()
{
    return m_pMakeup ? m_pMakeup->GetBlend() : 0;
}

void cModelMesh::SetColor(const tColor& color)
{
    GUARD_BEGIN("cModelMesh::SetColor");
    if (!m_pMakeup || !shaderManager)
        return;
    // The colour is written into the shaders the makeup refers to, not into the instance, so it
    // shows on whatever else draws with them. Alpha goes first in the call.
    for (unsigned i = 0; i < m_pMakeup->GetShaderCount(); ++i)
        shaderManager->SetDiffuse(m_pMakeup->GetShader(uint16_t(i)), 0, color.a, color.r, color.g, color.b);
    GUARD_END;
}

// ---- tags, parts, lights ---------------------------------------------------------------------------

cBoneStatic* cModelMesh::GetTag(int index)
{
    if (!m_pBoneSkel || index < 0 || unsigned(index) >= m_pBoneSkel->GetBoneCount())
        return nullptr;
    return m_pBoneSkel->GetBone(index);
}

cBoneStatic* cModelMesh::GetTag(const char* name)
{
    return GetTag(GetTagIndex(name));
}

int cModelMesh::GetTagIndex(const char* name)
{
    return m_pBoneSkel ? m_pBoneSkel->GetBoneIndex(name) : -1;
}

int cModelMesh::GetTagCount()
{
    return m_pBoneSkel ? int(m_pBoneSkel->GetBoneCount()) : 0;
}

cModelPart* cModelMesh::GetPart(int index)
{
    return index >= 0 && unsigned(index) < m_parts.GetCount() ? m_parts[unsigned(index)] : nullptr;
}

int cModelMesh::GetLightCount()
{
    return m_pModelDef ? m_pModelDef->GetLightCount() : 0;
}

cBoneLight* cModelMesh::GetLight(unsigned short index)
{
    GUARD_BEGIN("cModelMesh::GetLight");
    if (!m_pModelDef || index >= m_pModelDef->GetLightCount())
        return nullptr;
    // The definition stores the bone index of each light; the bone itself comes from this
    // instance's own skeleton. The cast is unchecked and relies on the definition listing only
    // light bones.
    return static_cast<cBoneLight*>(GetTag(int(m_pModelDef->GetLightIndex(index))));
    GUARD_END;
}

// The result counts lights, not bones, so it fits GetLight and not GetTag.
int cModelMesh::GetLightIndex(const char* name)
{
    GUARD_BEGIN("cModelMesh::GetLightIndex");
    for (int i = 0; name && i < GetLightCount(); ++i)
    {
        cBoneLight* light = GetLight(uint16_t(i));
        if (light && light->GetName() && !CrtStrcmp(light->GetName(), name))
            return i;
    }
    return -1;
    GUARD_END;
}

cMesh* cModelMesh::GetMesh(const char* bone, int lod)
{
    GUARD_BEGIN("cModelMesh::GetMesh");
    if (!m_pSkin || lod < 0 || lod >= m_pSkin->GetLODCount())
        return nullptr;
    const int index = GetTagIndex(bone);
    if (index < 0)
        return nullptr;
    cModelLOD* level = m_pSkin->GetLOD(uint16_t(lod));
    for (unsigned m = 0; m < level->GetMeshCount(); ++m)
    {
        cMesh* mesh = level->GetMesh(uint16_t(m));
        for (int k = 0; mesh && k < mesh->GetBoneCount(); ++k)
            if (mesh->GetBone(uint16_t(k)) == index)
                return mesh;
    }
    return nullptr;
    GUARD_END;
}

void cModelMesh::SetFlagRec(unsigned int bits)
{
    // Walks the flat bone list without recursion. The bits are cut to 16, so 0x10001 sets only
    // 0x0001; ResetFlagRec cuts them the same way.
    for (int i = 0; i < GetTagCount(); ++i)
        GetTag(i)->SetFlag(uint16_t(bits));
}

void cModelMesh::ResetFlagRec(unsigned int bits)
{
    for (int i = 0; i < GetTagCount(); ++i)
        GetTag(i)->ResetFlag(uint16_t(bits));
}

// ---- attachment ------------------------------------------------------------------------------------

int cModelMesh::AttachModel(cModel* model, const char* tag)
{
    GUARD_BEGIN("cModelMesh::AttachModel");
    cBoneStatic* bone = model ? GetTag(tag) : nullptr;
    if (!bone)
        return 0;
    // The model is listed here for Update and Draw and hung under the bone as a child;
    // DettachModel has to undo both.
    m_attached.Add(&model);
    bone->AddChild(model);
    return 1;
    GUARD_END;
}

void cModelMesh::DettachModel(cModel* model)
{
    GUARD_BEGIN("cModelMesh::DettachModel");
    if (!model)
        return;
    for (int i = 0; i < m_attached.GetCount(); ++i)
        if (m_attached[i] == model)
        {
            model->UnlinkFromParent();
            m_attached.RemoveFast(i);
            return;
        }
    cDebugSystem::SendToLog(CH_MESHMAN, "Model %s was not linked with model %s! Couldn't be detached!\n",
                            model->GetName() ? model->GetName() : "", GetName() ? GetName() : "");
    GUARD_END;
}

// ---- per frame -------------------------------------------------------------------------------------

void cModelMesh::Update(float dt)
{
    GUARD_BEGIN("cModelMesh::Update");
    for (int i = 0; i < m_attached.GetCount(); ++i)
        m_attached[i]->Update(dt);
    if (m_pBoneSkel)
        m_updateMask.ForEach([&](int i) {
            if (unsigned(i) < m_pBoneSkel->GetBoneCount())
                m_pBoneSkel->GetBone(i)->Update(dt);
        });
    // Counts down in a signed int, because an unsigned index would never fall below 0 and end the
    // loop.
    for (int i = int(m_parts.GetCount()) - 1; i >= 0; --i)
        m_parts[unsigned(i)]->Update(dt);
    if (m_pDynaSkel)
        m_pDynaSkel->Update(dt);
    GUARD_END;
}

cModelLOD* cModelMesh::GetCurrentLOD()
{
    GUARD_BEGIN("cModelMesh::GetCurrentLOD");
    if (!m_pSkin || !m_pModelDef)
        return nullptr;
    const tVect3 pos = GetPos();
    tAABB box;
    // The box has no size: the callback gets only the instance's position, with min equal to max.
    box.min = pos;
    box.max = pos;
    tModelLODCallback choose = m_pModelDef->GetLODCallback();
    return choose ? choose(m_pSkin, box) : nullptr;
    GUARD_END;
}

cBoneStatic* cModelMesh::MeshBone(cMesh* mesh)
{
    if (!mesh || !m_pBoneSkel)
        return nullptr;
    const int b = mesh->GetBone(0);
    return b >= 0 && unsigned(b) < m_pBoneSkel->GetBoneCount() ? m_pBoneSkel->GetBone(b) : nullptr;
}

int cModelMesh::MeshShader(cMesh* mesh) const
{
    // A mesh's shader index is a slot in the makeup. With 3 shaders the slots are 0 to 2, and slot
    // 3 gives -1 here and no flags in MeshFlags.
    if (!m_pMakeup || !mesh || mesh->GetShaderIndex() >= m_pMakeup->GetShaderCount())
        return -1;
    return m_pMakeup->GetShader(mesh->GetShaderIndex());
}

int cModelMesh::MeshFlags(cMesh* mesh) const
{
    if (!m_pMakeup || !mesh || mesh->GetShaderIndex() >= m_pMakeup->GetShaderCount())
        return 0;
    return m_pMakeup->GetBlend(mesh->GetShaderIndex());
}

void cModelMesh::DrawLod(cModelLOD* lod)
{
    GUARD_BEGIN("cModelMesh::DrawLod");
    if (!lod || !m_pBoneSkel)
        return;
    tMeshBones bones = m_pBoneSkel->GetBoneArray();
    // With bit 0 in the makeup's blend the level is walked twice, blended meshes last: flags 0, 1,
    // 0 draw meshes 0 and 2, then 1. Without it one walk draws them in their listed order.
    const int twoPasses = m_pMakeup && (m_pMakeup->GetBlend() & 1);
    for (unsigned m = 0; m < lod->GetMeshCount(); ++m)
    {
        cMesh* mesh = lod->GetMesh(uint16_t(m));
        cBoneStatic* bone = MeshBone(mesh);
        if (!mesh || !bone)
            continue;
        // Runs for each mesh with a bone, drawn or not, so the second walk can use the bones as
        // they are.
        bone->UpdateAnimation();
        const int shader = MeshShader(mesh);
        if (bone->IsFlagSet(0x0001) && shader != -1 && !(twoPasses && (MeshFlags(mesh) & 1)))
            mesh->Draw(shader, bones);
    }
    if (!twoPasses)
        return;
    for (unsigned m = 0; m < lod->GetMeshCount(); ++m)
    {
        cMesh* mesh = lod->GetMesh(uint16_t(m));
        cBoneStatic* bone = MeshBone(mesh);
        const int shader = MeshShader(mesh);
        if (bone && bone->IsFlagSet(0x0001) && shader != -1 && (MeshFlags(mesh) & 1))
            mesh->Draw(shader, bones);
    }
    GUARD_END;
}

void cModelMesh::DrawLod(cModelLOD* lod, int shader)
{
    GUARD_BEGIN("cModelMesh::DrawLod");
    if (!lod || shader == -1 || !m_pBoneSkel)
        return;
    tMeshBones bones = m_pBoneSkel->GetBoneArray();
    for (unsigned m = 0; m < lod->GetMeshCount(); ++m)
    {
        cMesh* mesh = lod->GetMesh(uint16_t(m));
        cBoneStatic* bone = MeshBone(mesh);
        if (!mesh || !bone)
            continue;
        bone->UpdateAnimation();
        if (!bone->IsFlagSet(0x0001))
            continue;
        const int own = MeshShader(mesh);
        // A mesh whose own shader blends and has no param functions is left out. A mesh without a
        // shader of its own is still drawn, as the shader comes from the caller.
        cShader* s = shaderManager && own >= 0 ? shaderManager->GetShader(own) : nullptr;
        if (s && (s->GetBlend() & 1) && !s->GetParamFunctions())
            continue;
        mesh->Draw(shader, bones);
    }
    GUARD_END;
}

void cModelMesh::Draw()
{
    GUARD_BEGIN("cModelMesh::Draw");
    for (int i = 0; i < m_attached.GetCount(); ++i)
    {
        cModel* model = m_attached[i];
        if (cBoneSkeleton* skeleton = model->GetBoneSkel())
        {
            // The attached model hangs under a bone that may have moved since its transforms were
            // last worked out, so they are marked stale before it draws.
            skeleton->InvalidateAnim(fullBoneMask);
            skeleton->InvalidateTM(fullBoneMask);
        }
        model->Draw();
    }
    if (cBoneStatic::m_bDrawMeshes)
    {
        if (cModelLOD* lod = GetCurrentLOD())
            DrawLod(lod);
        if (m_pDecalLOD && m_pBoneSkel)
        {
            tMeshBones bones = m_pBoneSkel->GetBoneArray();
            for (unsigned m = 0; m < m_pDecalLOD->GetMeshCount(); ++m)
            {
                cMesh* decal = m_pDecalLOD->GetMesh(uint16_t(m));
                cBoneStatic* bone = MeshBone(decal);
                if (!decal || !bone)
                    continue;
                bone->UpdateAnimation();
                if (!bone->IsFlagSet(0x0001) || decal->GetShaderIndex() == MESH_NO_SHADER)
                    continue;
                // Decals take the colour of the makeup's first shader, so a tint or fade from
                // SetColor reaches them too. With no such shader to read they get 1 in all four
                // channels.
                float a = 1.0f, r = 1.0f, g = 1.0f, b = 1.0f;
                if (shaderManager && m_pMakeup && m_pMakeup->GetShaderCount())
                    shaderManager->GetDiffuse(m_pMakeup->GetShader(0), 0, a, r, g, b);
                if (shaderManager)
                    shaderManager->SetDiffuse(decal->GetShaderIndex(), 0, a, r, g, b);
                decal->Draw(decal->GetShaderIndex(), bones);
            }
        }
        if (m_pBoneSkel)
            m_drawMask.ForEach([&](int i) {
                if (unsigned(i) < m_pBoneSkel->GetBoneCount())
                    m_pBoneSkel->GetBone(i)->Draw();
            });
    }
    DrawDebug();
    GUARD_END;
}

void cModelMesh::Draw(int shader)
{
    GUARD_BEGIN("cModelMesh::Draw");
    for (int i = 0; i < m_attached.GetCount(); ++i)
        m_attached[i]->Draw(shader);
    // The last level is used whatever the distance: with 3 levels that is index 2. The count test
    // keeps 0 - 1 from wrapping to 65535.
    if (cBoneStatic::m_bDrawMeshes && m_pSkin && m_pSkin->GetLODCount())
        DrawLod(m_pSkin->GetLOD(uint16_t(m_pSkin->GetLODCount() - 1)), shader);
    GUARD_END;
}

void cModelMesh::DrawShadowed(int shader, m4x4& projection, float fade)
{
    GUARD_BEGIN("cModelMesh::DrawShadowed");
    cModelLOD* lod = GetCurrentLOD();
    if (!lod || !m_pBoneSkel)
        return;
    for (unsigned m = 0; m < lod->GetMeshCount(); ++m)
        if (cMesh* mesh = lod->GetMesh(uint16_t(m)))
            mesh->DrawShadowed(shader, m_pBoneSkel->GetBoneArray(), projection, fade);
    GUARD_END;
}

void cModelMesh::GetAABB(tAABB& box)
{
    GUARD_BEGIN("cModelMesh::GetAABB");
    // The base box is the start, and the bones of the bound mask can only widen it: x from 0 to 1
    // and a bound from -2 to 0.5 give -2 to 1.
    cModel::GetAABB(box);
    if (!m_pBoneSkel)
        return;
    m_boundMask.ForEach([&](int i) {
        if (unsigned(i) >= m_pBoneSkel->GetBoneCount())
            return;
        tAABB bound;
        m_pBoneSkel->GetBone(i)->GetBound(bound);
        box.min = tVect3(std::min(box.min.x, bound.min.x), std::min(box.min.y, bound.min.y),
                         std::min(box.min.z, bound.min.z));
        box.max = tVect3(std::max(box.max.x, bound.max.x), std::max(box.max.y, bound.max.y),
                         std::max(box.max.z, bound.max.z));
    });
    GUARD_END;
}

void cModelMesh::SyncWithModel(cModel* source)
{
    GUARD_BEGIN("cModelMesh::SyncWithModel");
    cModelMesh* other = source && source->GetModelType() == MODEL_TYPE_MESH ? static_cast<cModelMesh*>(source)
                                                                             : nullptr;
    // Bones are paired by index, which only makes sense within one definition; other sources, null
    // included, go to the base version.
    if (!other || other->m_pModelDef != m_pModelDef || !m_pBoneSkel || !other->m_pBoneSkel)
    {
        cModel::SyncWithModel(source);
        return;
    }
    const unsigned n = std::min(m_pBoneSkel->GetBoneCount(), other->m_pBoneSkel->GetBoneCount());
    for (unsigned i = 0; i < n; ++i)
    {
        cBoneStatic* from = other->m_pBoneSkel->GetBone(int(i));
        cBoneStatic* to = m_pBoneSkel->GetBone(int(i));
        // The result is dropped: the call is there to bring the source bone up to date before its
        // flags, position and rotation are read.
        from->GetTM();
        // All 16 bits are cleared first, as SetFlag only adds: 0x0006 taking over 0x0003 would
        // otherwise end as 0x0007.
        to->ResetFlag(0xFFFF);
        to->SetFlag(from->GetFlags());
        to->SetPosRel(from->GetPosRel());
        to->SetRotRel(from->GetRotRel());
    }
    SetPos(source->GetPos());
    SetRot(source->GetRot());
    GUARD_END;
}
