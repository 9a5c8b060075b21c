// cModelSkin: names, makeups, levels, the precache cycle and cloning.
#include "model/model_skin.h"

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "model/bone_skeleton.h"
#include "model/mesh.h"
#include "model/model_file.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_util.h"

// Holds the makeups and levels of detail of a model's skin and makes clones that share most of it.
// A clone points to its source through m_pOriginal and borrows the names, skeleton and makeups,
// while its levels are its own. The destructor reads that pointer to decide what to free, so a
// source has to outlive its clones. Makeups are found by name and precached on first use, or
// together between BeginPrecache and EndPrecache. AddMakeup and AddLOD take over the object they
// are given, even when they refuse it.
cModelSkin::cModelSkin(cModelDef* modelDef)
    : m_nFlags(0),
      m_pModelDef(modelDef),
      m_szName(nullptr),
      m_szSkin1stPerson(nullptr),
      m_pOriginal(nullptr),
      m_pBoneSkel(nullptr)
{
}

cModelSkin::~cModelSkin()
{
    GUARD_BEGIN("cModelSkin::~cModelSkin");
    // Levels go first, before the clone test, because a clone owns its levels too.
    for (unsigned i = 0; i < m_lods.GetCount(); ++i)
        if (m_lods[i])
            m_lods[i]->Destroy();
    // Everything below belongs to the source skin; a clone that went on would free it a second
    // time.
    if (m_pOriginal)
        return;
    quietsfree(m_szName);
    quietsfree(m_szSkin1stPerson);
    if (m_pBoneSkel)
        m_pBoneSkel->Destroy();
    m_pBoneSkel = nullptr;
    // Makeups are counted, so one is deleted only when this was its last reference.
    for (unsigned i = 0; i < m_makeups.GetCount(); ++i)
        if (m_makeups[i] && m_makeups[i]->Release() <= 0)
            sdelete(m_makeups[i]);
    GUARD_END;
}

void cModelSkin::SetName(const char* path)
{
    GUARD_BEGIN("cModelSkin::SetName");
    // The old name is freed before the path is read, so the path must not point into it.
    quietsfree(m_szName);
    if (!path || !*path)
        return;
    // The path form may add two characters in front; a longer path is cut
    // to what the model path rules hold.
    char buffer[MODEL_PATH_SIZE + 2];
    snprint(buffer, MODEL_PATH_SIZE, "%s", path);
    NormalizeModelPath(buffer);
    m_szName = sstrdup(buffer);
    GUARD_END;
}

void cModelSkin::SetSkin1stPerson(const char* name)
{
    GUARD_BEGIN("cModelSkin::SetSkin1stPerson");
    quietsfree(m_szSkin1stPerson);
    if (name && *name)
        m_szSkin1stPerson = sstrdup(name);
    GUARD_END;
}

cModelMakeup* cModelSkin::GetMakeup(const char* name) const
{
    GUARD_BEGIN("cModelSkin::GetMakeup");
    cModelMakeup* found = nullptr;
    // No name means the first makeup, or null when the skin has none. A given name matches without
    // regard to case.
    if (!name || !*name)
        found = m_makeups.GetCount() ? m_makeups[0] : nullptr;
    else
        for (unsigned i = 0; i < m_makeups.GetCount() && !found; ++i)
            if (!CrtStrcasecmp(m_makeups[i]->GetName(), name))
                found = m_makeups[i];
    // The first lookup precaches the makeup. A failed precache is not reported here; the makeup is
    // returned all the same.
    if (found && !found->IsPrecached())
        found->Precache();
    return found;
    GUARD_END;
}

cModelMakeup* cModelSkin::CreateMakeup()
{
    GUARD_BEGIN("cModelSkin::CreateMakeup");
    cModelMakeup* makeup = snew<cModelMakeup>();
    // When the skin is full, AddMakeup has already let go of the new makeup, so only null can be
    // returned.
    return AddMakeup(makeup) ? makeup : nullptr;
    GUARD_END;
}

int cModelSkin::AddMakeup(cModelMakeup* makeup)
{
    GUARD_BEGIN("cModelSkin::AddMakeup");
    if (m_makeups.GetCount() >= unsigned(SKIN_MAKEUPS_MAX))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Skin %s holds at most %d makeups\n", m_szName ? m_szName : "",
                                int(SKIN_MAKEUPS_MAX));
        // The caller's reference is given up on refusal too, so the makeup must not be used after
        // a 0. On success it is stored without adding a reference.
        if (makeup && makeup->Release() <= 0)
            sdelete(makeup);
        return 0;
    }
    m_makeups.Add(makeup);
    return 1;
    GUARD_END;
}

int cModelSkin::AddLOD(cModelLOD* level)
{
    GUARD_BEGIN("cModelSkin::AddLOD");
    if (m_lods.GetCount() >= unsigned(SKIN_LODS_MAX))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Skin %s holds at most %d levels of detail\n", m_szName ? m_szName : "",
                                int(SKIN_LODS_MAX));
        // A refused level is destroyed, so the caller must not touch it after a 0.
        if (level)
            level->Destroy();
        return 0;
    }
    level->SetSkin(this);
    m_lods.Add(level);
    return 1;
    GUARD_END;
}

void cModelSkin::BeginPrecache()
{
    GUARD_BEGIN("cModelSkin::BeginPrecache");
    for (unsigned i = 0; i < m_makeups.GetCount(); ++i)
        m_makeups[i]->BeginPrecache();
    GUARD_END;
}

int cModelSkin::EndPrecache()
{
    GUARD_BEGIN("cModelSkin::EndPrecache");
    // The loop does not stop at the first failure, because each makeup needs its EndPrecache to
    // match BeginPrecache.
    int all = 1;
    for (unsigned i = 0; i < m_makeups.GetCount(); ++i)
        if (!m_makeups[i]->EndPrecache())
            all = 0;
    return all;
    GUARD_END;
}

void cModelSkin::Dump() const
{
    GUARD_BEGIN("cModelSkin::Dump");
    const char* name = m_szName ? m_szName : "";
    if (m_pOriginal)
        cDebugSystem::SendToLog(CH_MESHMAN, "\tSkin: %s (clone)\n", name);
    else
        cDebugSystem::SendToLog(CH_MESHMAN, "\tSkin: %s\n", name);
    cDebugSystem::SendToLog(CH_MESHMAN, "\tMakeup count: %d\n", int(m_makeups.GetCount()));
    for (unsigned i = 0; i < m_makeups.GetCount(); ++i)
        m_makeups[i]->Dump();
    GUARD_END;
}

void cModelSkin::RegenMeshRenderers()
{
    GUARD_BEGIN("cModelSkin::RegenMeshRenderers");
    for (unsigned l = 0; l < m_lods.GetCount(); ++l)
        for (unsigned m = 0; m < m_lods[l]->GetMeshCount(); ++m)
            if (cMesh* mesh = m_lods[l]->GetMesh(uint16_t(m)))
                mesh->CreateMeshRenderer();
    GUARD_END;
}

cModelSkin* cModelSkin::Clone()
{
    GUARD_BEGIN("cModelSkin::Clone");
    // A skin that need not be cloned returns itself, so the caller has to compare pointers before
    // treating the result as a new object.
    if (!GetMustClone())
        return this;
    cModelSkin* skin = snew<cModelSkin>(m_pModelDef);
    skin->m_nFlags = m_nFlags;
    skin->m_szName = m_szName;
    skin->m_szSkin1stPerson = m_szSkin1stPerson;
    skin->m_pBoneSkel = m_pBoneSkel;
    // Marks the copy as a clone, which keeps its destructor away from the pointers copied above.
    skin->m_pOriginal = this;
    // The makeups are shared without adding references, matching the destructor, which releases
    // none for a clone.
    for (unsigned i = 0; i < m_makeups.GetCount(); ++i)
        skin->m_makeups.Add(m_makeups[i]);
    // Each level is copied and tied to the new skin, so changes such as SetScale go to the clone's
    // own levels.
    for (unsigned i = 0; i < m_lods.GetCount(); ++i)
        skin->m_lods.Add(m_lods[i]->Clone(skin));
    return skin;
    GUARD_END;
}

void cModelSkin::RemoveLOD(cModelLOD* level)
{
    GUARD_BEGIN("cModelSkin::RemoveLOD");
    for (unsigned i = 0; i < m_lods.GetCount(); ++i)
        if (m_lods[i] == level)
        {
            level->Destroy();
            // Later levels move down one place so their order holds: A, B, C without B becomes A,
            // C, C, and Pop drops the last. A level not in the list is left alone.
            for (unsigned j = i + 1; j < m_lods.GetCount(); ++j)
                m_lods[j - 1] = m_lods[j];
            m_lods.Pop();
            return;
        }
    GUARD_END;
}

void cModelSkin::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cModelSkin::SetScale");
    for (unsigned i = 0; i < m_lods.GetCount(); ++i)
        m_lods[i]->SetScale(scale);
    GUARD_END;
}

int cModelSkin::PrecacheMakeup(const char* name)
{
    GUARD_BEGIN("cModelSkin::PrecacheMakeup");
    if (name && *name)
    {
        cModelMakeup* makeup = GetMakeup(name);
        // An unknown name counts as success, since there is nothing to precache.
        return makeup ? makeup->Precache() : 1;
    }
    // With no name all makeups are precached and the result is 1 whatever they return.
    for (unsigned i = 0; i < m_makeups.GetCount(); ++i)
        m_makeups[i]->Precache();
    return 1;
    GUARD_END;
}
