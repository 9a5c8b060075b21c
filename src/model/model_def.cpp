// cModelDef: construction, ownership, instances, skins, paks, properties,
// the precache cycle, skeleton merging, scaling and the dump.
#include "model/model_def.h"

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "model/bone_static.h"
#include "model/dyna_skeleton.h"
#include "model/model.h"
#include "model/model_anim.h"
#include "model/model_anim_pak.h"
#include "model/model_def_pools.h"
#include "model/model_file.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_mesh.h"
#include "model/model_part.h"
#include "model/model_skin.h"
#include "model/model_util.h"

// Builds an empty model definition, hands out the instances and parts made from it, keeps its
// skins and animation paks, and tears all of them down in a fixed order. Lookups by name walk the
// lists linearly. What a model file brings in (skeletons, parts, properties, key pools, lights) is
// released separately by ReleaseLoaded, which the destructor runs last. BeginPrecache and
// EndPrecache are a pair: the first starts the cycle on skins that no instance shows, the second
// deletes the skins that report themselves finished. The two free functions reach the pools from a
// const pointer and give null for a null definition.
cDataPool<uint32_t>* GetModelDefPool32(const cModelDef* def)
{
    return def ? &const_cast<cModelDef*>(def)->GetPool32() : nullptr;
}

cDataPool<uint16_t>* GetModelDefPool16(const cModelDef* def)
{
    return def ? &const_cast<cModelDef*>(def)->GetPool16() : nullptr;
}

// The two lists are allocated here, so the other methods use them without a null check. Everything
// a load fills starts null or zero, which lets ReleaseLoaded run on a definition that was never
// loaded.
cModelDef::cModelDef()
    : m_szMeshClass(nullptr),
      m_szName(nullptr),
      m_pInstances(snew<cList<cModelMesh*>>(16, 16)),
      m_pSkins(snew<cList<cModelSkin*>>(16, 16)),
      m_pParts(nullptr),
      m_wPartCount(0),
      m_pBoneSkel(nullptr),
      m_pDynaSkel(nullptr),
      m_pProps(nullptr),
      m_nFlags(0),
      m_pfnLOD(DefaultGetCurrentModelLOD),
      m_pfnRayHitTest(DefaultModelMeshRayHitTest),
      m_wSkelClassId(0),
      m_wPropCount(0),
      m_matTransform(i4x4),
      m_vScale(1.0f, 1.0f, 1.0f)
{
}

// Users go before what they use: instances first, then the skins they show, then the paks whose
// animations their parts play, and the loaded parts, skeletons and pools at the end. Keep this
// order when adding something new to own.
cModelDef::~cModelDef()
{
    GUARD_BEGIN("cModelDef::~cModelDef");
    quietsfree(m_szName);
    quietsfree(m_szMeshClass);
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
        if (cModelMesh* instance = (*m_pInstances)[i])
            instance->Destroy();
    quietsdelete(m_pInstances);
    for (int i = 0; i < m_pSkins->GetCount(); ++i)
        if (cModelSkin* skin = (*m_pSkins)[i])
            sdelete(skin);
    quietsdelete(m_pSkins);
    for (unsigned i = 0; i < m_paks.GetCount(); ++i)
        if (m_paks[i])
            m_paks[i]->Destroy();
    ReleaseLoaded();
    GUARD_END;
}

// Name and value are separate allocations per entry, so both are freed before the array that
// points to them. The count returns to 0 so that a later SetCustomProp starts a new array.
void cModelDef::ReleaseProps()
{
    GUARD_BEGIN("cModelDef::ReleaseProps");
    for (unsigned i = 0; i < m_wPropCount; ++i)
    {
        quietsfree(m_pProps[i].name);
        quietsfree(m_pProps[i].value);
    }
    quietsfree(m_pProps);
    m_wPropCount = 0;
    GUARD_END;
}

// Empties just the loaded data; name, mesh class, instances, skins, paks, flags, transform and
// scale stay as they are.
void cModelDef::ReleaseLoaded()
{
    GUARD_BEGIN("cModelDef::ReleaseLoaded");
    if (m_pBoneSkel)
        m_pBoneSkel->Destroy();
    m_pBoneSkel = nullptr;
    if (m_pDynaSkel)
        m_pDynaSkel->Destroy();
    m_pDynaSkel = nullptr;
    // The signed index lets the countdown end: with 4 parts it visits 3, 2, 1, 0 and stops at -1,
    // and with none it starts at -1 and does nothing.
    for (int i = int(m_wPartCount) - 1; i >= 0; --i)
        if (m_pParts[i])
            m_pParts[i]->Destroy();
    quietsfree(m_pParts);
    m_wPartCount = 0;
    ReleaseProps();
    // The pools are emptied after the parts are gone, because the parts' animations keep their key
    // data in them.
    m_pool32.SetSize(0);
    m_pool16.SetSize(0);
    while (!m_lights.IsEmpty())
        m_lights.Pop();
    GUARD_END;
}

cDynaSkeleton* cModelDef::CreateDynaSkel(const cModelReplicator& type)
{
    GUARD_BEGIN("cModelDef::CreateDynaSkel");
    if (!m_pDynaSkel)
        m_pDynaSkel = ::CreateInstance<cDynaSkeleton>(type);
    return m_pDynaSkel;
    GUARD_END;
}

cModelPart* cModelDef::FindPart(const char* name)
{
    GUARD_BEGIN("cModelDef::FindPart");
    if (!name)
        return nullptr;
    for (int i = 0; i < GetPartCount(); ++i)
    {
        cModelPart* part = GetPart(i);
        if (part && part->GetName() && !CrtStrcmp(part->GetName(), name))
            return part;
    }
    return nullptr;
    GUARD_END;
}

void cModelDef::SetCustomProp(const char* name, const char* value)
{
    GUARD_BEGIN("cModelDef::SetCustomProp");
    if (!name)
        return;
    // The value is copied before the old one is freed, so a caller may pass the very pointer
    // GetCustomProp returned for this name. An empty string is stored as null.
    char* copy = value && *value ? sstrdup(value) : nullptr;
    for (unsigned i = 0; i < m_wPropCount; ++i)
        if (m_pProps[i].name && !CrtStrcmp(m_pProps[i].name, name))
        {
            quietsfree(m_pProps[i].value);
            m_pProps[i].value = copy;
            return;
        }
    // The count is 16 bits wide, so one more entry after 65535 would wrap it to 0 and lose track
    // of the whole array. The copy is freed first because no entry owns it yet.
    if (m_wPropCount == 0xFFFF)
    {
        quietsfree(copy);
        ENGINE_ERROR(CH_MESHMAN, "A model definition holds at most %d custom properties\n", 0xFFFF);
    }
    // The array grows by exactly one entry per new name: with 2 properties held, room for 3 is
    // requested and the new one goes to index 2. The count rises only after both fields are set,
    // so the loops over it meet complete entries.
    m_pProps = static_cast<tModelCustomProp*>(
        cDebugSystem::SafeRealloc((m_wPropCount + 1u) * sizeof(tModelCustomProp), m_pProps));
    m_pProps[m_wPropCount].name = sstrdup(name);
    m_pProps[m_wPropCount].value = copy;
    ++m_wPropCount;
    GUARD_END;
}

// The returned string belongs to the definition and lasts until that property is set again or the
// properties are released. Null can mean either that the property is absent or that its value was
// empty.
const char* cModelDef::GetCustomProp(const char* name)
{
    GUARD_BEGIN("cModelDef::GetCustomProp");
    if (!name)
        return nullptr;
    for (unsigned i = 0; i < m_wPropCount; ++i)
        if (m_pProps[i].name && !CrtStrcmp(m_pProps[i].name, name))
            return m_pProps[i].value;
    return nullptr;
    GUARD_END;
}

void cModelDef::SetName(const char* path)
{
    GUARD_BEGIN("cModelDef::SetName");
    char buffer[MODEL_PATH_SIZE + 2];
    // The path is copied into the buffer before the old name is freed, so passing the definition's
    // own GetName() works.
    snprint(buffer, MODEL_PATH_SIZE, "%s", path ? path : "");
    if (buffer[0])
        NormalizeModelPath(buffer);
    quietsfree(m_szName);
    if (buffer[0])
        m_szName = sstrdup(buffer);
    GUARD_END;
}

void cModelDef::SetMeshClass(const char* name)
{
    GUARD_BEGIN("cModelDef::SetMeshClass");
    quietsfree(m_szMeshClass);
    if (name && *name)
        m_szMeshClass = sstrdup(name);
    GUARD_END;
}

cModelMesh* cModelDef::CreateInstance(unsigned int flags)
{
    GUARD_BEGIN("cModelDef::CreateInstance");
    cModelMesh* instance = nullptr;
    if (m_szMeshClass && *m_szMeshClass && !(flags & MODELMESH_PLAIN_CLASS))
    {
        const cModelReplicator* type = cModelReplicator::Find(m_szMeshClass);
        // A class outside the instance family is no instance class.
        if (type && type->IsKindOf(cModelMesh::m_replModel))
            instance = ::CreateInstance<cModelMesh>(type);
    }
    // Reached without an instance when no mesh class is set, the class is unregistered or
    // unrelated, or the flag asks for the plain class. The caller therefore gets a plain mesh, not
    // null.
    if (!instance)
        instance = ::CreateInstance<cModelMesh>(cModelMesh::m_replModel);
    // An instance joins the list only after Create succeeds. If Create raises, the instance is
    // destroyed here, since nothing else owns it yet, and the exception goes on to the caller.
    try
    {
        instance->Create(this, flags);
    }
    catch (...)
    {
        instance->Destroy();
        throw;
    }
    m_pInstances->Add(&instance);
    return instance;
    GUARD_END;
}

void cModelDef::RemoveInstance(cModelMesh* instance)
{
    GUARD_BEGIN("cModelDef::RemoveInstance");
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
        if ((*m_pInstances)[i] == instance)
        {
            // The entry leaves the list before the instance is destroyed, so the list never holds
            // a pointer to a dead instance.
            m_pInstances->RemoveFast(i);
            if (instance)
                instance->Destroy();
            return;
        }
    GUARD_END;
}

// The definition owns the skin from here: RemoveSkin, EndPrecache or the destructor deletes it.
// Add a skin once only, because the destructor deletes every entry.
void cModelDef::AddSkin(cModelSkin* skin)
{
    GUARD_BEGIN("cModelDef::AddSkin");
    m_pSkins->Add(&skin);
    GUARD_END;
}

void cModelDef::RemoveSkin(cModelSkin* skin)
{
    GUARD_BEGIN("cModelDef::RemoveSkin");
    for (int i = 0; i < m_pSkins->GetCount(); ++i)
        if ((*m_pSkins)[i] == skin)
        {
            m_pSkins->RemoveFast(i);
            sdelete(skin);
            return;
        }
    GUARD_END;
}

int cModelDef::AddAnimPak(cModelAnimPak* pak)
{
    GUARD_BEGIN("cModelDef::AddAnimPak");
    if (m_paks.GetCount() >= unsigned(MODELDEF_PAKS_MAX))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Model %s holds at most %d animation paks: %s refused\n",
                                m_szName ? m_szName : "", int(MODELDEF_PAKS_MAX),
                                pak && pak->GetName() ? pak->GetName() : "");
        return 0;
    }
    m_paks.Add(pak);
    return 1;
    GUARD_END;
}

void cModelDef::RemoveAnimPak(cModelAnimPak* pak)
{
    GUARD_BEGIN("cModelDef::RemoveAnimPak");
    for (unsigned i = 0; i < m_paks.GetCount(); ++i)
        if (m_paks[i] == pak)
        {
            // The last pak fills the gap and the last slot is dropped: removing B from A, B, C, D
            // leaves A, D, C. Indices and order of the remaining paks can therefore change.
            m_paks[i] = m_paks[m_paks.GetCount() - 1];
            m_paks.Pop();
            return;
        }
    GUARD_END;
}

cModelAnimPak* cModelDef::GetAnimPak(const char* name) const
{
    GUARD_BEGIN("cModelDef::GetAnimPak");
    if (!name)
        return nullptr;
    for (unsigned i = 0; i < m_paks.GetCount(); ++i)
        if (m_paks[i] && m_paks[i]->GetName() && !CrtStrcasecmp(m_paks[i]->GetName(), name))
            return m_paks[i];
    return nullptr;
    GUARD_END;
}

cModelSkin* cModelDef::GetSkin(const char* name) const
{
    GUARD_BEGIN("cModelDef::GetSkin");
    if (!name)
        return nullptr;
    for (int i = 0; i < m_pSkins->GetCount(); ++i)
    {
        cModelSkin* skin = (*m_pSkins)[i];
        // Skins and paks match ignoring case, while parts and custom properties need the exact
        // case: "Hero" finds a skin named "hero" but not a part named "hero".
        if (skin && skin->GetName() && !CrtStrcasecmp(skin->GetName(), name))
            return skin;
    }
    return nullptr;
    GUARD_END;
}

cModelMakeup* cModelDef::GetMakeup(const char* name)
{
    GUARD_BEGIN("cModelDef::GetMakeup");
    for (int i = 0; i < m_pSkins->GetCount(); ++i)
        if (cModelMakeup* makeup = (*m_pSkins)[i]->GetMakeup(name))
            return makeup;
    return nullptr;
    GUARD_END;
}

cModelPart* cModelDef::CreateModelPart(const char* className)
{
    GUARD_BEGIN("cModelDef::CreateModelPart");
    // Checked before anything is created, because AddPart destroys a part beyond the limit and
    // raises; here a full definition just logs and gives null.
    if (m_wPartCount >= MODELDEF_PARTS_MAX)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Model %s holds at most %d parts\n", m_szName ? m_szName : "",
                                int(MODELDEF_PARTS_MAX));
        return nullptr;
    }
    const cModelReplicator* type = cModelReplicator::Find(className);
    // The new object is handled as a cModelPart, so a registered class outside that family is
    // turned down like an unknown one.
    if (!type || !type->IsKindOf(cModelPart::m_replModel))
        return nullptr;
    cModelPart* part = ::CreateInstance<cModelPart>(type);
    AddPart(part);
    return part;
    GUARD_END;
}

void cModelDef::AddSkeleton(cBoneSkeleton* other)
{
    GUARD_BEGIN("cModelDef::AddSkeleton");
    if (!m_pBoneSkel)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Model %s has no skeleton to add bones to\n", m_szName ? m_szName : "");
        return;
    }
    if (!other)
        return;
    int added = 0;
    for (unsigned i = 0; i < other->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = other->GetBone(int(i));
        // Names decide what is merged: a bone whose name is already present keeps this skeleton's
        // version, and a name repeated within the other skeleton is taken once.
        if (!bone || m_pBoneSkel->GetBone(bone->GetName()))
            continue;
        cBoneStatic* clone = bone->Clone(m_pBoneSkel, 1);
        m_pBoneSkel->AddBone(clone);
        // The parent is looked up by name in this skeleton, so the clone is linked to this
        // skeleton's bone and not to the one in other. It may be a bone held before or one cloned
        // earlier in this loop; if neither exists, the clone gets no parent link here.
        if (bone->GetParent())
            if (cBoneStatic* parent = m_pBoneSkel->GetBone(bone->GetParent()->GetName()))
                parent->AddChild(clone);
        added = 1;
    }
    if (m_pBoneSkel->GetBoneCount())
        m_pBoneSkel->GetBone(0)->BuildMasks();
    // New bones can change what the parts refer to, so each part gathers its bones again under its
    // own index. When nothing was added this is skipped.
    if (added)
        for (int i = 0; i < GetPartCount(); ++i)
            GetPart(i)->GatherBones(this, i);
    GUARD_END;
}

// Animations and bone positions are multiplied in place while the stored scale is simply replaced,
// so the effects of repeated calls on the data accumulate. Without a skeleton the animations are
// still scaled.
void cModelDef::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cModelDef::SetScale");
    m_vScale = scale;
    for (int p = 0; p < GetPartCount(); ++p)
    {
        cModelPart* part = GetPart(p);
        for (int a = 0; a < part->GetAnimCount(); ++a)
            if (cModelAnim* anim = part->GetAnim(a))
                anim->SetScale(scale);
    }
    if (!m_pBoneSkel)
        return;
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        tVect3 pos = bone->GetPosRel();
        // Each axis scales separately: a position of (1, 0, 3) under a scale of (2, 1, 0.5)
        // becomes (2, 0, 1.5).
        pos.x *= scale.x, pos.y *= scale.y, pos.z *= scale.z;
        bone->SetPosRel(pos);
        // The inverse initial matrix derives from the bone's matrix, so it is recomputed after the
        // position changes; otherwise it would still describe the unscaled pose.
        bone->SetInvInitTM(InvMat(bone->GetTM()));
    }
    GUARD_END;
}

// Skins on show are left out of the cycle, so only the unused ones are told to begin.
void cModelDef::BeginPrecache()
{
    GUARD_BEGIN("cModelDef::BeginPrecache");
    for (int s = 0; s < m_pSkins->GetCount(); ++s)
    {
        cModelSkin* skin = (*m_pSkins)[s];
        bool shown = false;
        // An instance showing a private clone uses its source too: the clone
        // shares the source's makeups and index data.
        for (int i = 0; i < m_pInstances->GetCount() && !shown; ++i)
        {
            const cModelSkin* current = (*m_pInstances)[i]->GetSkin();
            shown = current == skin || (current && current->GetOriginalSkin() == skin);
        }
        if (!shown)
            skin->BeginPrecache();
    }
    GUARD_END;
}

int cModelDef::EndPrecache()
{
    GUARD_BEGIN("cModelDef::EndPrecache");
    // The index advances only when the skin stays. After a removal another skin may stand at the
    // same index and must be asked too.
    for (int s = 0; s < m_pSkins->GetCount();)
    {
        cModelSkin* skin = (*m_pSkins)[s];
        if (skin->EndPrecache())
        {
            m_pSkins->RemoveFast(s);
            sdelete(skin);
        }
        else
            ++s;
    }
    // Remaining instances keep the definition in use even when its last skin has gone, so both
    // lists must be empty.
    return m_pSkins->IsEmpty() && m_pInstances->IsEmpty() ? 1 : 0;
    GUARD_END;
}

void cModelDef::Dump()
{
    GUARD_BEGIN("cModelDef::Dump");
    cDebugSystem::SendToLog(CH_MESHMAN, "Model:       %s\n", m_szName ? m_szName : "");
    cDebugSystem::SendToLog(CH_MESHMAN, "Clone count: %d\n", m_pInstances->GetCount());
    cDebugSystem::SendToLog(CH_MESHMAN, "Skin count:  %d\n", m_pSkins->GetCount());
    for (int s = 0; s < m_pSkins->GetCount(); ++s)
        (*m_pSkins)[s]->Dump();
    GUARD_END;
}

void cModelDef::RegenMeshRenderers()
{
    GUARD_BEGIN("cModelDef::RegenMeshRenderers");
    for (int s = 0; s < m_pSkins->GetCount(); ++s)
        (*m_pSkins)[s]->RegenMeshRenderers();
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
    {
        cModelSkin* skin = (*m_pInstances)[i]->GetSkin();
        // Only private clones are handled here. A skin without an original is one of the shared
        // skins and was regenerated in the loop above.
        if (skin && skin->GetOriginalSkin())
            skin->RegenMeshRenderers();
    }
    GUARD_END;
}

void cModelDef::GenerateAnimBounds(cModel* model)
{
    GUARD_BEGIN("cModelDef::GenerateAnimBounds");
    if (!IsFlagSet(MODELDEF_ANIM_BOUNDS) || !model)
        return;
    for (int p = 0; p < model->GetPartCount(); ++p)
    {
        cModelPart* part = model->GetPart(p);
        for (int a = 0; part && a < part->GetAnimCount(); ++a)
        {
            // The part is switched to each animation before its bound is generated from that part,
            // so each part is left on the last index visited.
            part->SetAnimIndex(a);
            cModelAnim* anim = part->GetAnim(a);
            // The type check guards the static_cast: animations of other kinds are passed over.
            if (anim && anim->IsKindOf("ModelAnimBone"))
                static_cast<cModelAnimBone*>(anim)->GenerateBound(part);
        }
    }
    GUARD_END;
}
