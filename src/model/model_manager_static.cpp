// cModelManager: the block of static models and the queue that draws them.
#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "model/bone_skeleton.h"
#include "model/mesh.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_manager.h"
#include "model/model_skin.h"
#include "model/model_static.h"
#include "model/model_util.h"
#include "render/render.h"
#include "render/shader.h"
#include "render/shader_blend.h"
#include "render/shader_manager.h"
#include "render/shader_pass.h"

// Hands out static models from one preallocated block and collects their meshes in a queue that is
// drawn in one go. The two count setters size the block and the queue first; GetModelStatic then
// takes models from the block. AddStaticModel queues the meshes of a model's current level, and
// FlushMeshes draws and empties the queue. Entries hold plain pointers, so queued meshes and
// models must live until the flush. Resizing the block deletes the models in it.
void cModelManager::SetStaticModelCount(int count)
{
    GUARD_BEGIN("cModelManager::SetStaticModelCount");
    if (m_pStatics)
        sdelete_array(m_pStatics);
    m_pStatics = nullptr;
    m_wStaticUsed = 0;
    // Clamped to what 16 bits hold: 70000 becomes 65535 and -5 becomes 0, which leaves no block at
    // all.
    m_wStaticCount = uint16_t(count > 0 ? (count > 0xFFFF ? 0xFFFF : count) : 0);
    if (m_wStaticCount)
        m_pStatics = snew_array<cModelStatic>(m_wStaticCount);
    GUARD_END;
}

void cModelManager::SetVisibleStaticModelCount(int count)
{
    GUARD_BEGIN("cModelManager::SetVisibleStaticModelCount");
    quietsfree(m_pVisible);
    m_wEntryCount = uint16_t(count > 0 ? (count > 0xFFFF ? 0xFFFF : count) : 0);
    m_wEntriesUsed = 0;
    m_wHead[0] = m_wHead[1] = 0xFFFF;
    m_wTail[0] = m_wTail[1] = 0;
    if (m_wEntryCount)
        m_pVisible = static_cast<tStaticQueueEntry*>(
            cDebugSystem::SafeMalloc(sizeof(tStaticQueueEntry) * m_wEntryCount));
    GUARD_END;
}

cModelStatic* cModelManager::GetModelStatic(const char* name, unsigned int flags, cModelStatic* model)
{
    GUARD_BEGIN("cModelManager::GetModelStatic");
    if (!name || !*name || (!CrtStrchr(name, '/') && !CrtStrchr(name, '\\')))
        return nullptr;
    char skinPath[MODEL_PATH_SIZE + 2];
    char makeupName[MODEL_PATH_SIZE + 2];
    SplitModelName(name, skinPath, makeupName);
    cModelSkin* skin = PrecacheSkin(skinPath);
    if (!skin)
    {
        Precache(name);
        skin = FindModelSkin(skinPath);
    }
    if (!skin)
        return nullptr;
    // An unknown makeup leaves a passed model as it was and takes no slot from the block; with no
    // model passed the result is null.
    if (!skin->GetMakeup(makeupName))
        return model;
    if (!model)
    {
        if (m_wStaticUsed >= m_wStaticCount)
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "No static model left for %s (%d in the block)\n", name,
                                    int(m_wStaticCount));
            return nullptr;
        }
        model = &m_pStatics[m_wStaticUsed++];
    }
    model->SetSkin(skin->GetModelDef(), name, flags);
    return model;
    GUARD_END;
}

void cModelManager::RemoveModel(cModelStatic*& model, int)
{
    GUARD_BEGIN("cModelManager::RemoveModel");
    model = nullptr;
    if (m_wStaticUsed)
        --m_wStaticUsed;
    // The block goes as a whole once the count is down to zero. From then on GetModelStatic has no
    // slot to give until SetStaticModelCount makes a new block.
    if (!m_wStaticUsed)
    {
        if (m_pStatics)
            sdelete_array(m_pStatics);
        m_pStatics = nullptr;
        m_wStaticCount = 0;
    }
    GUARD_END;
}

void cModelManager::AddStaticModel(cModelStatic* model)
{
    GUARD_BEGIN("cModelManager::AddStaticModel");
    cModelLOD* lod = model ? model->GetCurrentLOD() : nullptr;
    if (!lod)
        return;
    for (unsigned m = 0; m < lod->GetMeshCount(); ++m)
        if (cMesh* mesh = lod->GetMesh(uint16_t(m)))
            AddMeshEntry(mesh, model);
    GUARD_END;
}

void cModelManager::AddMeshEntry(cMesh* mesh, cModelStatic* model)
{
    GUARD_BEGIN("cModelManager::AddMeshEntry");
    if (!m_pVisible || !m_wEntryCount)
        return;
    // With more than one entry the last slot stays free: of 4 entries, indexes 0 to 2 fill, and
    // the next mesh flushes first and takes index 0. Indexes so stay below the 0xFFFF marker even
    // at the largest count.
    if (m_wEntriesUsed + 1 >= m_wEntryCount)
        FlushMeshes();
    const int q = model->MeshFlags(mesh) & 1;
    const uint16_t index = m_wEntriesUsed;
    tStaticQueueEntry& e = m_pVisible[index];
    e.mesh = mesh;
    e.model = model;
    // Each queue keeps its own chains: a mesh's last entry is kept per
    // queue, so a mesh queued under both blend values never links one
    // queue's chain into the other's.
    const uint16_t last = mesh->GetLastEntry(q);
    if (m_wHead[q] == 0xFFFF)
    {
        m_wHead[q] = index;
        e.next = nullptr;
        m_wTail[q] = index;
    }
    else if (last == 0xFFFF)
    {
        e.next = nullptr;
        m_pVisible[m_wTail[q]].next = &e;
        m_wTail[q] = index;
    }
    else
    {
        // The mesh is queued already, so the new entry goes right behind its last one and the
        // draws of a mesh stay together. Meshes A, B, A at indexes 0, 1, 2 give the chain 0, 2, 1,
        // and the tail stays 1.
        e.next = m_pVisible[last].next;
        m_pVisible[last].next = &e;
        if (!e.next)
            m_wTail[q] = index;
    }
    mesh->SetLastEntry(q, index);
    ++m_wEntriesUsed;
    GUARD_END;
}

void cModelManager::FlushMeshes()
{
    GUARD_BEGIN("cModelManager::FlushMeshes");
    if (!m_wEntriesUsed)
        return;
    tStaticQueueEntry* start = nullptr;
    if (m_wHead[0] != 0xFFFF && m_wHead[1] != 0xFFFF)
    {
        // Entries with blend bit 0 are hung behind the others, so one walk draws them last.
        m_pVisible[m_wTail[0]].next = &m_pVisible[m_wHead[1]];
        start = &m_pVisible[m_wHead[0]];
    }
    else if (m_wHead[0] != 0xFFFF)
        start = &m_pVisible[m_wHead[0]];
    else if (m_wHead[1] != 0xFFFF)
        start = &m_pVisible[m_wHead[1]];
    const int state = render ? render->GetTrueStripClipping() : 0;
    int current = state;
    // Every entry is drawn once: the walk never takes more steps than
    // entries were queued.
    unsigned steps = 0;
    for (tStaticQueueEntry* e = start; e && steps < m_wEntriesUsed; e = e->next, ++steps)
    {
        cModelStatic* model = e->model;
        m_pCurrentStatic = model;
        // The bones handed to Draw below belong to the definition and are shared by its static
        // models, so each entry places the skeleton for its own model first.
        model->PlaceSkeleton();
        const int shader = model->MeshShader(e->mesh);
        const int clip = model->GetTrueStripClipping();
        if (render && clip != current)
        {
            render->SetTrueStripClipping(clip);
            current = clip;
        }
        cShaderBlend* changed = nullptr;
        if (shaderManager && shader >= 0)
        {
            shaderManager->SetAlpha(shader, model->GetAlpha(), 0);
            cShader* s = shaderManager->GetShader(shader);
            // At an alpha above 0.97 a first-pass blend of type 3 is drawn as type 2. The blend
            // belongs to the shader, not to this model, so the type is put back right after the
            // draw.
            if (model->GetAlpha() > 0.97f && s && s->GetNumPasses() > 0 && s->GetPass(0) &&
                s->GetPass(0)->GetBlend() && s->GetPass(0)->GetBlend()->GetType() == 3)
            {
                changed = s->GetPass(0)->GetBlend();
                changed->SetType(2);
            }
        }
        cBoneSkeleton* skeleton = model->GetSkin()->GetModelDef()->GetBoneSkel();
        if (skeleton)
            e->mesh->Draw(shader, skeleton->GetBoneArray());
        if (changed)
            changed->SetType(3);
    }
    // Every queued mesh forgets its entries, whatever the walk reached.
    for (unsigned i = 0; i < m_wEntriesUsed; ++i)
    {
        // A kept index would point into the emptied queue, and the next AddMeshEntry would link
        // behind an entry that no longer counts.
        m_pVisible[i].mesh->SetLastEntry(0, 0xFFFF);
        m_pVisible[i].mesh->SetLastEntry(1, 0xFFFF);
    }
    if (render && current != state)
        render->SetTrueStripClipping(state);
    m_pCurrentStatic = nullptr;
    m_wEntriesUsed = 0;
    m_wHead[0] = m_wHead[1] = 0xFFFF;
    m_wTail[0] = m_wTail[1] = 0;
    GUARD_END;
}
