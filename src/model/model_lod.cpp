// cModelLOD: the level's records, mesh references and cloning.
#include "model/model_lod.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "model/mesh.h"
#include "model/model_file.h"
#include "model/model_util.h"

// Keeps a growable array of reference-counted mesh pointers together with a distance and a
// borrowed skin pointer. Load and Clone size the array with Create and then fill it entry by
// entry, while AddMesh and RemoveMesh resize it by one. A stored pointer carries one reference:
// AddMesh takes it over, the destructor gives it back, and RemoveMesh leaves it with the caller.
cModelReplicator cModelLOD::m_replModel("ModelLOD", cModelLOD::CreateModel, nullptr);

void* cModelLOD::CreateModel()
{
    return ModelCreate<cModelLOD>();
}

cModelLOD::~cModelLOD()
{
    GUARD_BEGIN("cModelLOD::~cModelLOD");
    for (unsigned i = 0; i < m_nMeshCount; ++i)
    {
        // The slot is cleared before the release, so the array no longer shows a mesh that is
        // being destroyed. Null slots left by an interrupted Load are skipped.
        cMesh* mesh = m_ppMeshes[i];
        m_ppMeshes[i] = nullptr;
        if (mesh && mesh->Release() == 0)
            mesh->Destroy();
    }
    quietsfree(m_ppMeshes);
    m_nMeshCount = 0;
    GUARD_END;
}

void cModelLOD::Destroy()
{
    GUARD_BEGIN("cModelLOD::Destroy");
    sdelete(this);
    GUARD_END;
}

void cModelLOD::AddMesh(cMesh* mesh)
{
    GUARD_BEGIN("cModelLOD::AddMesh");
    // The count is 16 bits wide, so one mesh more would wrap it to 0.
    if (m_nMeshCount == 0xFFFF)
        ENGINE_ERROR(CH_MESHMAN, "A level of detail holds at most %d meshes\n", 0xFFFF);
    if (mesh)
        mesh->SetParent(this);
    m_ppMeshes = static_cast<cMesh**>(cDebugSystem::SafeRealloc((m_nMeshCount + 1u) * sizeof(cMesh*), m_ppMeshes));
    m_ppMeshes[m_nMeshCount++] = mesh;
    GUARD_END;
}

void cModelLOD::Create(unsigned short n)
{
    GUARD_BEGIN("cModelLOD::Create");
    m_nMeshCount = n;
    m_ppMeshes = n ? static_cast<cMesh**>(cDebugSystem::SafeMalloc(n * sizeof(cMesh*))) : nullptr;
    // The destructor walks m_nMeshCount slots, so they must be null until filled: if Load finds no
    // class for entry 2 of 5, slots 0 and 1 are released and 2 to 4 skipped.
    for (unsigned i = 0; i < n; ++i)
        m_ppMeshes[i] = nullptr;
    GUARD_END;
}

cModelLOD* cModelLOD::Clone(cModelSkin* skin) const
{
    GUARD_BEGIN("cModelLOD::Clone");
    cModelLOD* level = CreateInstance<cModelLOD>(this);
    if (!level)
        return nullptr;
    level->m_pSkin = skin;
    level->m_fDistance = m_fDistance;
    level->Create(m_nMeshCount);
    for (unsigned i = 0; i < m_nMeshCount; ++i)
        level->m_ppMeshes[i] = m_ppMeshes[i]->Clone(level);
    return level;
    GUARD_END;
}

void cModelLOD::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cModelLOD::SetScale");
    for (unsigned i = 0; i < m_nMeshCount; ++i)
        m_ppMeshes[i]->SetScale(scale);
    GUARD_END;
}

void cModelLOD::RemoveMesh(cMesh* mesh)
{
    GUARD_BEGIN("cModelLOD::RemoveMesh");
    for (unsigned i = 0; i < m_nMeshCount; ++i)
    {
        if (m_ppMeshes[i] != mesh)
            continue;
        // Lowering the count first makes the shift stop at the old last slot: with 4 meshes and i
        // = 1 it becomes 3, slots 2 and 3 move to 1 and 2, and the array shrinks to 3.
        if (--m_nMeshCount == 0)
        {
            quietsfree(m_ppMeshes);
            return;
        }
        for (unsigned j = i; j < m_nMeshCount; ++j)
            m_ppMeshes[j] = m_ppMeshes[j + 1];
        m_ppMeshes = static_cast<cMesh**>(cDebugSystem::SafeRealloc(m_nMeshCount * sizeof(cMesh*), m_ppMeshes));
        return;
    }
    GUARD_END;
}

void cModelLOD::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelLOD::Load");
    uint16_t count = 0;
    // Each mesh record takes at least its 8-byte header.
    if (!file->ReadF32(m_fDistance) || !file->ReadU16(count) || uint64_t(count) * 8 > file->BytesLeft())
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Level of detail cut short in file %s\n", file->GetPath());
        ModelErrorExit();
    }
    // The level owns the array from the start, so meshes read before a
    // failing one go with the level.
    Create(count);
    for (unsigned i = 0; i < count; ++i)
    {
        uint16_t id = 0;
        // Peeks at the type id for the error line, then goes back, because CreateInstance reads
        // the id itself.
        const unsigned pos = file->GetPos();
        file->ReadU16(id);
        file->SetPos(pos);
        cMesh* mesh = CreateInstance<cMesh>(file);
        if (!mesh)
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "Mesh type %x of a level of detail in file %s is no mesh class\n",
                                    unsigned(id), file->GetPath());
            ModelErrorExit();
        }
        // The mesh is parented and stored before it loads, so if its Load raises the level still
        // owns it.
        mesh->SetParent(this);
        m_ppMeshes[i] = mesh;
        mesh->Load(file);
    }
    GUARD_END;
}

void cModelLOD::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cModelLOD::Save");
    GetReplicator().WriteType(file);
    file->WriteF32(m_fDistance);
    file->WriteU16(m_nMeshCount);
    for (unsigned i = 0; i < m_nMeshCount; ++i)
    {
        cMesh* mesh = m_ppMeshes[i];
        // const covers only the pointers here: the meshes themselves are changed before they are
        // written, which other levels sharing them also see.
        if (mesh->IsKindOf("MeshRigidPS2"))
            mesh->OptimizeTexCoords(tVect2(16.0f, 16.0f));
        mesh->GenerateBoundingBoxes();
        mesh->Save(file);
    }
    GUARD_END;
}
