// cModelSkin: the skin file (Load, Save) and finding it (Precache).
#include <cstring>
#include <vector>

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file_manager.h"
#include "model/bone_skeleton.h"
#include "model/mesh.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_manager.h"
#include "model/model_skin.h"
#include "model/model_typed_record.h"
#include "model/model_util.h"

namespace {

// Moves a skin between its file and memory and finds that file by path. Precache resolves the
// path, opens a reader, lends the skin the file's path as its name and calls Load. Load reads the
// fixed part in file order, lets a chunk reader attach the skeleton and the levels, then fetches
// the parent definition and joins it. Save writes the same layout, so a change to the order on one
// side must be made on the other. While it writes, skinned meshes may be moved in memory, and they
// are put back on success and on failure alike.
const char* NameOf(const char* name)
{
    return name ? name : "";
}

}   // namespace

// The skin's top-level chunks.
class cModelSkinChunkReader : public cModelChunkReader
{
public:
    cModelSkinChunkReader(cModelSkin* skin, cBoneSkeleton*& skeleton, int firstOnly)
        : m_pSkin(skin), m_pSkeleton(skeleton), m_bFirstOnly(firstOnly)
    {
    }
    // Returns 1 for a chunk it consumed and 0 for an id it does not handle. Broken content does
    // not come back as a result: it raises.
    int ReadChunk(cModelFileLoad* file, unsigned short id) override
    {
        GUARD_BEGIN("cModelSkin::Load");
        const char* name = NameOf(m_pSkin->GetName());
        if (id == MCT_SKELETON)
        {
            unsigned short type = 0;
            cBoneSkeleton* skeleton = CreateTypedRecord<cBoneSkeleton>(file, type);
            if (!skeleton)
            {
                cDebugSystem::SendToLog(CH_MESHMAN, "No skeleton type %x in skin %s\n", unsigned(type), name);
                ModelErrorExit();
            }
            // The reference starts out as the skin's current skeleton, so a repeated chunk, or a
            // load into a skin that already has one, destroys the former skeleton before its
            // pointer is overwritten.
            if (m_pSkeleton)
                m_pSkeleton->Destroy();
            m_pSkeleton = skeleton;
            // Attached before its data is read, so a raise inside the skeleton's Load still leaves
            // it owned by the skin.
            m_pSkin->SetBoneSkel(skeleton);
            skeleton->Load(file);
            return 1;
        }
        if (id != MCT_LODS)
            return 0;
        // The size test runs before any level is created, so a damaged count is refused at once:
        // 12 levels need at least 96 bytes left. The product is taken in 64 bits.
        uint16_t count = 0;
        // Each level record takes at least its type id, distance and mesh count.
        if (!file->ReadU16(count) || uint64_t(count) * 8 > file->BytesLeft())
            ModelFileUnexpectedEnd(MODEL_FILE_SKIN, name, id);
        // With first-only set, a count of 5 gives one level and the other four records stay
        // unread; a count of 0 stays 0.
        const unsigned read = m_bFirstOnly ? (count ? 1u : 0u) : count;
        // Levels already held count too: 10 held and 3 to read make 13, which raises. The test
        // must come before the loop because AddLOD destroys a level it refuses, and the loop goes
        // on to use that level.
        if (unsigned(m_pSkin->GetLODCount()) + read > unsigned(SKIN_LODS_MAX))
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "Skin %s holds more than %d levels of detail\n", name,
                                    int(SKIN_LODS_MAX));
            ModelErrorExit();
        }
        for (unsigned i = 0; i < read; ++i)
        {
            unsigned short type = 0;
            cModelLOD* level = CreateTypedRecord<cModelLOD>(file, type);
            if (!level)
            {
                cDebugSystem::SendToLog(CH_MESHMAN, "No level of detail type %x in skin %s\n", unsigned(type), name);
                ModelErrorExit();
            }
            // Added before loading, so the level has its skin while it reads and goes with the
            // skin if reading raises.
            m_pSkin->AddLOD(level);
            level->Load(file);
        }
        return 1;
        GUARD_END;
    }

private:
    cModelSkin* m_pSkin;
    // A reference to the caller's variable, which must outlive this reader and sees the new
    // skeleton too.
    cBoneSkeleton*& m_pSkeleton;
    int m_bFirstOnly;
};

void cModelSkin::Load(cModelFileLoad* file, int deleteReader)
{
    GUARD_BEGIN("cModelSkin::Load");
    const char* name = NameOf(m_szName);
    file->CheckHeader(MODEL_SIGNATURE_QZSF, MODEL_FILE_VERSION, name, "skin");
    m_nFlags = 0;
    if (!file->ReadU32(m_nFlags))
        ModelFileUnexpectedEnd(MODEL_FILE_SKIN, name, 0);
    char parent[MODEL_STATIC_STRING_SIZE];
    file->ReadStaticString(parent);
    file->ReadString(m_szSkin1stPerson);
    // The two string reads above return nothing that is tested here; IsCutShort catches a file
    // that ended inside them. 16 makeups need at least 48 bytes left.
    uint16_t makeups = 0;
    // Each makeup record takes at least its name's length byte and its count.
    if (!file->ReadU16(makeups) || uint64_t(makeups) * 3 > file->BytesLeft() || file->IsCutShort())
        ModelFileUnexpectedEnd(MODEL_FILE_SKIN, name, 0);
    // CreateMakeup returns null once the skin is full and the loop dereferences its result
    // unchecked, so the total has to be settled here.
    if (unsigned(m_makeups.GetCount()) + makeups > unsigned(SKIN_MAKEUPS_MAX))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Skin %s holds more than %d makeups\n", name, int(SKIN_MAKEUPS_MAX));
        ModelErrorExit();
    }
    for (unsigned i = 0; i < makeups; ++i)
        CreateMakeup()->Load(file);
    if (file->IsCutShort())
        ModelFileUnexpectedEnd(MODEL_FILE_SKIN, name, 0);
    cBoneSkeleton* skeleton = m_pBoneSkel;
    cModelSkinChunkReader reader(this, skeleton, modelManager && modelManager->TestLoadOptions(0x0008));
    ModelFileReadChunks(file, MODEL_FILE_SKIN, name, reader);
    // Nothing below may touch the reader; the name used from here on is the skin's string, not the
    // reader's.
    if (deleteReader)
        sdelete(file);

    // A relative parent path is resolved against the skin's name, which is why the name must be
    // the file's path during the load.
    char resolved[MODEL_PATH_SIZE + 2];
    GetAbsoluteModelPath(resolved, name, parent);
    cModelDef* def = modelManager ? modelManager->PrecacheModel(resolved) : nullptr;
    if (!def)
        ENGINE_ERROR(CH_MESHMAN, "parent model \"%s\" of skin \"%s\" could not be precached!\n", parent, name);
    // The definition given to the constructor is replaced by the parent the file names. Joining
    // comes after all reading, so a file that raises earlier never enters the definition's list.
    m_pModelDef = def;
    def->AddSkin(this);
    if (m_pBoneSkel)
    {
        // The pelvis height is taken against the definition's skeleton before AddSkeleton merges
        // this one into it.
        m_pBoneSkel->ComputeRelativePelvisHeight(def->GetBoneSkel());
        m_pBoneSkel->PostLoad();
        def->AddSkeleton(m_pBoneSkel);
    }
    GUARD_END;
}

namespace {

// Checks the "Default" makeup against the meshes' shader indices: every
// shader must be used, every index must be in range.
void CheckDefaultMakeup(cModelSkin* skin, const char* path)
{
    // The name lookup ignores case and precaches the makeup it finds. A skin without a "Default"
    // makeup passes unchecked.
    cModelMakeup* makeup = skin->GetMakeup("Default");
    if (!makeup)
        return;
    const uint16_t wShaderCount = makeup->GetShaderCount();
    std::vector<unsigned> uses(wShaderCount, 0);
    for (unsigned l = 0; l < skin->GetLODCount(); ++l)
    {
        cModelLOD* level = skin->GetLOD(uint16_t(l));
        for (unsigned m = 0; m < level->GetMeshCount(); ++m)
        {
            cMesh* mesh = level->GetMesh(uint16_t(m));
            if (!mesh)
                continue;
            const uint16_t wShaderIndex = mesh->GetShaderIndex();
            ENG_ASSERT(wShaderIndex < wShaderCount);
            // Keeps an out-of-range index from writing past the counters if execution continues
            // after the assert.
            if (wShaderIndex < wShaderCount)
                ++uses[wShaderIndex];
        }
    }
    // All unused shaders are logged before the raise. With 3 shaders and mesh indices 0, 0, 2 the
    // counters are 2, 0, 1, so shader 1 is reported.
    int unused = 0;
    for (unsigned i = 0; i < wShaderCount; ++i)
        if (!uses[i])
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "ERROR: Shader %s in default makeup but never used!\n",
                                    makeup->GetShaderName(uint16_t(i)));
            unused = 1;
        }
    if (unused)
        cDebugSystem::SendToLogRaiseException(CH_MESHMAN, "Error in default makeup definition of skin %s!\n", path);
}

// Positions and normals of the skinned meshes, kept while they are moved
// for writing and put back afterwards.
struct tMovedMesh
{
    cMesh* mesh;
    std::vector<tVect3> pos;
    std::vector<tVect3> nor;
};

}   // namespace

void cModelSkin::Save(const char* path, const char* parentPath)
{
    GUARD_BEGIN("cModelSkin::Save");
    if (!m_lods.GetCount())
        cDebugSystem::SendToLog(CH_MESHMAN, "TIP: Skin with no meshes! You should make this a skinless model!!!!\n");
    // Runs before a vertex is moved or the file is opened, so a raise here leaves nothing to undo.
    CheckDefaultMakeup(this, NameOf(path));

    // The file holds skinned meshes in the model's untransformed space; the
    // meshes in memory keep theirs: they are moved for the writing only.
    std::vector<tMovedMesh> moved;
    // A bitwise comparison: an exact identity skips the move, and the restore then has nothing to
    // do.
    if (m_pModelDef && memcmp(&m_pModelDef->GetMatTransform(), &i4x4, sizeof(m4x4)) != 0)
    {
        const m4x4 inverse = ModelMatInv(m_pModelDef->GetMatTransform());
        for (unsigned l = 0; l < m_lods.GetCount(); ++l)
            for (unsigned m = 0; m < m_lods[l]->GetMeshCount(); ++m)
            {
                cMesh* mesh = m_lods[l]->GetMesh(uint16_t(m));
                if (!mesh || !(mesh->IsKindOf("MeshBlended") || mesh->IsKindOf("MeshBlendedPS2")))
                    continue;
                // A second visit would apply the inverse twice and keep the already moved
                // positions as the originals, which the restore would then put back last.
                bool seen = false;
                for (const tMovedMesh& done : moved)
                    seen = seen || done.mesh == mesh;
                if (seen)
                    continue;   // a mesh two levels share moves once
                tMovedMesh keep{mesh, {}, {}};
                for (unsigned v = 0; v < mesh->GetVertCount(); ++v)
                {
                    tVect3& p = mesh->GetVertPos(uint16_t(v));
                    tVect3& n = mesh->GetVertNor(uint16_t(v));
                    keep.pos.push_back(p);
                    keep.nor.push_back(n);
                    // p and n refer to the mesh's own data, so the sources are copied before the
                    // results overwrite them. If the transform only shifts by 10 in z, a vertex at
                    // z 12 is written at 2 and its normal does not change.
                    const tVect3 p0 = p, n0 = n;
                    VectMul4x4(p0, inverse, p);
                    VectRot4x4(n0, inverse, n);
                }
                moved.push_back(std::move(keep));
            }
    }
    auto restore = [&moved]() {
        for (tMovedMesh& keep : moved)
            for (unsigned v = 0; v < keep.pos.size(); ++v)
            {
                keep.mesh->GetVertPos(uint16_t(v)) = keep.pos[v];
                keep.mesh->GetVertNor(uint16_t(v)) = keep.nor[v];
            }
    };
    try
    {
        cModelFileSaveStd file(path);
        file.WriteHeader(MODEL_SIGNATURE_QZSF, MODEL_FILE_VERSION);
        file.WriteU32(m_nFlags);
        file.WriteString(parentPath);
        file.WriteString(m_szSkin1stPerson);
        file.WriteU16(uint16_t(m_makeups.GetCount()));
        for (unsigned i = 0; i < m_makeups.GetCount(); ++i)
            m_makeups[i]->Save(&file);
        // Nothing is written between BeginChunk and Save, so the type id that loading reads first
        // must come from the skeleton's own Save. The same holds for the levels below.
        if (m_pBoneSkel)
        {
            file.BeginChunk(MCT_SKELETON);
            m_pBoneSkel->Save(&file);
            file.EndChunk();
        }
        file.BeginChunk(MCT_LODS);
        file.WriteU16(uint16_t(m_lods.GetCount()));
        for (unsigned i = 0; i < m_lods.GetCount(); ++i)
            m_lods[i]->Save(&file);
        file.EndChunk();
        file.BeginChunk(MCT_END);
    }
    catch (...)
    {
        restore();
        throw;
    }
    restore();
    GUARD_END;
}

int cModelSkin::Precache(const char* path)
{
    GUARD_BEGIN("cModelSkin::Precache");
    if (!path || (!CrtStrchr(path, '/') && !CrtStrchr(path, '\\')))
        return 0;
    char resolved[MODEL_PATH_SIZE];
    if (modelManager)
        modelManager->ProcessModelPath(path, resolved, MODEL_SIGNATURE_QZSF);
    else
        snprint(resolved, sizeof(resolved), "%s", path);
    // A missing file is an ordinary 0; the raise below is kept for a file that exists but cannot
    // be opened.
    if (!fileManager || !fileManager->FileExists(resolved))
        return 0;
    cModelFileLoadPak file(resolved);
    if (!file.IsOk())
    {
        if (CrtStrcmp(resolved, path))
            cDebugSystem::SendToLog(CH_MESHMAN, "File %s aka %s\n", path, resolved);
        ENGINE_ERROR(CH_MESHMAN, "Could not open file %s\n", path);
    }
    // The name is the file's path while the file is read (messages and the
    // parent's path use it), then the skin's own again.
    char* saved = m_szName;
    // Cleared first, so SetName finds no old name to replace while saved still points at it.
    // AddSkin, called inside Load, therefore sees the resolved path as the skin's name.
    m_szName = nullptr;
    SetName(resolved);
    try
    {
        // The reader lives on the stack, so Load must not delete it.
        Load(&file, 0);
    }
    catch (...)
    {
        quietsfree(m_szName);
        m_szName = saved;
        throw;
    }
    quietsfree(m_szName);
    m_szName = saved;
    return 1;
    GUARD_END;
}
