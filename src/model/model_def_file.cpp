// cModelDef: the ".model" file: Load, Save and Precache.
#include <cstring>

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "model/bone_static.h"
#include "model/dyna_skeleton.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_manager.h"
#include "model/model_util.h"

namespace {

// Reads a typed record of family T whose id the file names; an id that
// names no class of the family fails the load.
template <class T>
T* ReadTypedRecord(cModelFileLoad* file, const char* what)
{
    const unsigned short id = ReadModelTypeId(file);
    const cModelReplicator* type = cModelReplicator::Find(id);
    // An unknown id gives null and a known id of another family fails IsKindOf, so CreateInstance
    // below is reached only with a type that belongs to T's family.
    if (!type || !type->IsKindOf(T::m_replModel))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "No %s type %x in model file %s\n", what, unsigned(id), file->GetPath());
        ModelErrorExit();
    }
    T* object = CreateInstance<T>(type);
    // Nobody else holds the object until it is returned, so a Load that throws must destroy it
    // here before the error travels on.
    try
    {
        object->Load(file);
    }
    catch (...)
    {
        object->Destroy();
        throw;
    }
    return object;
}

}   // namespace

// The definition's top-level chunks.
class cModelDefChunkReader : public cModelChunkReader
{
public:
    explicit cModelDefChunkReader(cModelDef* def) : m_pDef(def), m_bPools(0) {}
    int ReadChunk(cModelFileLoad* file, unsigned short id) override
    {
        GUARD_BEGIN("cModelDef::Load");
        switch (id)
        {
        case MCT_SKELETON:
        {
            // The new skeleton is read in full before the old one is destroyed, so a record that
            // fails to load leaves the definition with the skeleton it had. A second skeleton
            // chunk replaces the first.
            cBoneSkeleton* skeleton = ReadTypedRecord<cBoneSkeleton>(file, "skeleton");
            if (cBoneSkeleton* old = m_pDef->GetBoneSkel())
                old->Destroy();
            m_pDef->SetBoneSkel(skeleton);
            return 1;
        }
        case MCT_DYNASKEL:
        {
            cDynaSkeleton* dyna = ReadTypedRecord<cDynaSkeleton>(file, "dyna skeleton");
            m_pDef->SetDynaSkel(dyna);
            return 1;
        }
        case MCT_PARTS:
            m_pDef->ReadParts(file);
            return 1;
        case MCT_CLASS:
        {
            // Must start null, because ReadString frees whatever the pointer holds. It stays null
            // for an empty string.
            char* name = nullptr;
            file->ReadString(name);
            m_pDef->SetMeshClass(name);
            quietsfree(name);
            return 1;
        }
        case MCT_PROPS:
            m_pDef->ReadProps(file);
            return 1;
        case MCT_POOLS:
            // Controls already read point into the pools: reading them again
            // (or after the parts) would move the keys under them.
            if (m_bPools || m_pDef->GetPartCount())
            {
                cDebugSystem::SendToLog(CH_MESHMAN, "Data pool chunk after the parts or a second one in file %s\n",
                                        file->GetPath());
                ModelErrorExit();
            }
            m_bPools = 1;
            // The 32-bit pool comes first, then the 16-bit one, in the order Save writes them.
            cDataPool<uint32_t>::Read(file, m_pDef->GetPool32());
            cDataPool<uint16_t>::Read(file, m_pDef->GetPool16());
            return 1;
        case MCT_TM:
        {
            m4x4 m;
            // All 64 bytes or nothing: a short payload leaves the transform alone, and the
            // cut-short mark makes ModelFileReadChunks raise the error.
            if (file->ReadM4x4(m))
                m_pDef->SetMatTransform(m);
            return 1;
        }
        default:
            // Zero makes ModelFileReadChunks log the id and skip the payload, so an unknown chunk
            // does not fail the load.
            return 0;
        }
        GUARD_END;
    }

private:
    cModelDef* m_pDef;
    // Set once the pools are about to be read and never cleared, so one reader object serves one
    // load.
    int m_bPools;
};

// Takes ownership of dyna and destroys the one held before. Passing the pointer already held
// changes nothing, and null just drops the old one.
void cModelDef::SetDynaSkel(cDynaSkeleton* dyna)
{
    GUARD_BEGIN("cModelDef::SetDynaSkel");
    if (m_pDynaSkel && m_pDynaSkel != dyna)
        m_pDynaSkel->Destroy();
    m_pDynaSkel = dyna;
    GUARD_END;
}

void cModelDef::ReadProps(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelDef::ReadProps");
    ReleaseProps();
    uint16_t count = 0;
    // Each property takes at least its two length bytes.
    if (!file->ReadU16(count) || uint64_t(count) * 2 > file->BytesLeft())
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Custom properties cut short in file %s\n", file->GetPath());
        ModelErrorExit();
    }
    if (!count)
        return;
    m_pProps = static_cast<tModelCustomProp*>(cDebugSystem::SafeMalloc(count * sizeof(tModelCustomProp)));
    // ReadString frees the pointer it is given before it fills it, so each name and value must
    // start null.
    memset(static_cast<void*>(m_pProps), 0, count * sizeof(tModelCustomProp));
    m_wPropCount = count;
    for (unsigned i = 0; i < count; ++i)
    {
        file->ReadString(m_pProps[i].name);
        file->ReadString(m_pProps[i].value);
    }
    GUARD_END;
}

void cModelDef::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelDef::Load");
    const char* name = m_szName ? m_szName : "";
    // The header and fixed fields are checked before ReleaseLoaded, so a file of the wrong kind or
    // version raises its error while the loaded parts and skeleton are still in place.
    file->CheckHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION, name, "model");
    uint32_t reserved = 0;
    if (!file->ReadU32(reserved) || !file->ReadU16(m_wSkelClassId))
        ModelFileUnexpectedEnd(MODEL_FILE_MODEL, name, 0);
    // A second load starts from an empty definition (skins, paks and
    // instances stay).
    ReleaseLoaded();
    cModelDefChunkReader reader(this);
    ModelFileReadChunks(file, MODEL_FILE_MODEL, name, reader);
    // Without a skeleton there are no bones to gather for the parts and none to search for lights.
    if (!m_pBoneSkel)
        return;
    // Done after the last chunk, so the skeleton and part chunks may come in either order.
    FastGatherPartBones();
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        if (!bone || !bone->IsKindOf("BoneLight"))
            continue;
        // Light bones are kept as 8-bit indices, so a light at bone 256 would be stored as 0. Such
        // a bone ends the load with the same message as too many lights.
        if (m_lights.GetCount() >= unsigned(MODELDEF_LIGHTS_MAX) || i > 0xFF)
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "Model %s holds more than %d light bones\n", name,
                                    int(MODELDEF_LIGHTS_MAX));
            ModelErrorExit();
        }
        m_lights.Add(uint8_t(i));
    }
    GUARD_END;
}

// Writes the layout Load reads. Optional chunks are left out when there is nothing to store, but
// the class and pools chunks are always written. Each typed record has to begin with its type id,
// since ReadTypedRecord takes that before calling the object's Load.
void cModelDef::Save(cModelFileSave* file)
{
    GUARD_BEGIN("cModelDef::Save");
    file->WriteHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION);
    file->WriteU32(0);
    file->WriteU16(m_wSkelClassId);
    if (m_pBoneSkel)
    {
        file->BeginChunk(MCT_SKELETON);
        m_pBoneSkel->Save(file);
        file->EndChunk();
    }
    // This changes the definition itself, not only the file: a missing or empty class name is
    // "ModelMesh" from here on.
    if (!m_szMeshClass || !*m_szMeshClass)
        SetMeshClass("ModelMesh");
    file->BeginChunk(MCT_CLASS);
    file->WriteString(m_szMeshClass);
    file->EndChunk();
    // Must stay ahead of the parts, because the chunk reader refuses pools once a part exists.
    file->BeginChunk(MCT_POOLS);
    WriteDataPool(file, m_pool32);
    WriteDataPool(file, m_pool16);
    file->EndChunk();
    if (m_wPartCount)
    {
        file->BeginChunk(MCT_PARTS);
        WriteParts(file);
        file->EndChunk();
    }
    if (m_pDynaSkel)
    {
        file->BeginChunk(MCT_DYNASKEL);
        m_pDynaSkel->Save(file);
        file->EndChunk();
    }
    // A bytewise compare, so even a -0.0 where i4x4 has 0.0 counts as different and gets the
    // matrix written.
    if (memcmp(&m_matTransform, &i4x4, sizeof(m4x4)) != 0)
    {
        file->BeginChunk(MCT_TM);
        file->WriteM4x4(m_matTransform);
        file->EndChunk();
    }
    if (m_wPropCount)
    {
        file->BeginChunk(MCT_PROPS);
        file->WriteU16(m_wPropCount);
        for (unsigned i = 0; i < m_wPropCount; ++i)
        {
            file->WriteString(m_pProps[i].name);
            file->WriteString(m_pProps[i].value);
        }
        file->EndChunk();
    }
    // Begun and never ended: its size stays 0.
    file->BeginChunk(MCT_END);
    GUARD_END;
}

// The writer lives for this one call, and its destructor closes the file, also when Save leaves by
// an exception.
void cModelDef::Save(const char* path)
{
    GUARD_BEGIN("cModelDef::Save");
    cModelFileSaveStd file(path);
    Save(&file);
    GUARD_END;
}

// Returns 1 or does not return normally: a file that cannot be opened or read raises an error.
int cModelDef::Precache(const char* path)
{
    GUARD_BEGIN("cModelDef::Precache");
    char resolved[MODEL_PATH_SIZE];
    if (modelManager)
        modelManager->ProcessModelPath(path, resolved, MODEL_SIGNATURE_QZMF);
    else
        snprint(resolved, sizeof(resolved), "%s", path ? path : "");
    cModelFileLoadPak file(resolved);
    if (!file.IsOk())
    {
        // The resolved name is logged only when it differs from the one asked for, as the error
        // below names just the latter.
        if (CrtStrcmp(resolved, path ? path : ""))
            cDebugSystem::SendToLog(CH_MESHMAN, "File %s aka %s\n", path ? path : "", resolved);
        ENGINE_ERROR(CH_MESHMAN, "Could not open file %s\n", path ? path : "");
    }
    Load(&file);
    // Runs once the whole file is in, so PostLoad sees the skeleton after the parts have gathered
    // their bones.
    if (m_pBoneSkel)
        m_pBoneSkel->PostLoad();
    return 1;
    GUARD_END;
}
