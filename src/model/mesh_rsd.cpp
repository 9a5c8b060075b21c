// cMeshRSD: the stream-data mesh.
#include "model/mesh_rsd.h"

#include <cstdio>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/mem_file.h"
#include "math/constants.h"
#include "model/bone_skeleton.h"
#include "model/bone_static.h"
#include "model/model_file.h"
#include "model/model_makeup.h"
#include "model/model_skin.h"
#include "model/model_util.h"
#include "render/data_item.h"
#include "render/rsd.h"
#include "render/rsd_manager.h"

// Wraps a geometry stream in the mesh interface, so that drawing, bone bounds and saving are
// passed on to the stream. Load and Create each make a stream by class name and own it; a mesh
// without one borrows its source mesh's stream through GetStreamData. InitBoneLUT takes the bone
// count and table from the stream, so it must run after the stream is made and before Draw or
// UpdateBoundingBoxes walk the bones.
cModelReplicator cMeshRSD::m_replModel("MeshRSD", cMeshRSD::CreateModel, &cMesh::m_replModel);

namespace {

// A new stream of the class, or null (logged) when the manager does not
// know the class or it is no geometry stream.
cRSDGeometry* NewGeometryStream(const char* name)
{
    if (!rsdManager)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "No stream data manager for stream class '%s'\n", name);
        return nullptr;
    }
    cRSD* data = rsdManager->InstanceStreamData(name);
    if (!data)
        return nullptr;
    cRSDGeometry* geometry = dynamic_cast<cRSDGeometry*>(data);
    if (!geometry)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Stream data class '%s' holds no geometry\n", name);
        // The instance is given back here, because the null returned below leaves the caller
        // nothing to delete.
        rsdManager->DeleteStreamData(data);
    }
    return geometry;
}

}   // namespace

void* cMeshRSD::CreateModel()
{
    return ModelCreate<cMeshRSD>();
}

cMeshRSD::cMeshRSD() : m_pStreamData(nullptr), m_bWarnedBones(0) {}

// Deletes just the mesh's own stream; one borrowed from a source mesh is not in m_pStreamData and
// so is left alone.
cMeshRSD::~cMeshRSD()
{
    GUARD_BEGIN("cMeshRSD::~cMeshRSD");
    if (m_pStreamData && rsdManager)
        rsdManager->DeleteStreamData(m_pStreamData);
    m_pStreamData = nullptr;
    GUARD_END;
}

void cMeshRSD::Destroy()
{
    GUARD_BEGIN("cMeshRSD::Destroy");
    sdelete(this);
    GUARD_END;
}

// Prefers the mesh's own stream and otherwise looks one step back, at the stream the source mesh
// itself owns. The result can be null, which callers have to test.
cRSDGeometry* cMeshRSD::GetStreamData() const
{
    if (m_pStreamData)
        return m_pStreamData;
    const cMeshRSD* source = m_pSourceMesh ? dynamic_cast<const cMeshRSD*>(m_pSourceMesh) : nullptr;
    return source ? source->m_pStreamData : nullptr;
}

void cMeshRSD::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cMeshRSD::Load");
    cMesh::Load(file);
    char name[MODEL_STATIC_STRING_SIZE];
    file->ReadStaticString(name);
    if (file->IsCutShort())
        RecordCutShort(file);
    // Loading into a mesh that already has a stream replaces it, so the old one is released first.
    if (m_pStreamData && rsdManager)
        rsdManager->DeleteStreamData(m_pStreamData);
    m_pStreamData = NewGeometryStream(name);
    if (!m_pStreamData)
        RefuseRecord("No stream data of class '%s' for a mesh in file %s\n", name, file->GetPath());
    // The stream reads from a copy of what is left of the enclosing record,
    // so it can never read past it whatever reader the mesh has.
    const unsigned start = file->GetPos();
    const unsigned left = file->BytesLeft();
    // One byte is kept even when nothing is left, so data() points to real storage. The block is
    // declared before the memory file that reads from it and therefore outlives it.
    std::vector<uint8_t> block(left ? left : 1);
    if (!file->ReadMem(block.data(), left))
        RecordCutShort(file);
    cMemFile mem;
    mem.Open(block.data(), left);
    // An empty remainder counts as a failure without asking the stream.
    const int ok = left && m_pStreamData->Load(&mem);
    // The whole remainder was read above, so the position is moved back to just behind what the
    // stream used. From 200 with 500 bytes left, a stream that takes 120 leaves the file at 320; a
    // refused one leaves it at 200.
    file->SetPos(start + unsigned(ok ? mem.GetPos() : 0));
    if (!ok)
        RefuseRecord("Stream data of class '%s' refused in file %s\n", name, file->GetPath());
    GUARD_END;
}

// Writes the class name and then the stream's bytes, the order in which Load expects them. Without
// a stream the record ends after a null name.
void cMeshRSD::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cMeshRSD::Save");
    cMesh::Save(file);
    const cRSDGeometry* stream = GetStreamData();
    file->WriteString(stream ? stream->GetName() : nullptr);
    if (!stream)
        return;
    // The stream writes to a stdio file: through a scratch file into any saver.
    FILE* scratch = tmpfile();
    if (!scratch)
        ENGINE_ERROR(CH_MESHMAN, "No scratch file for stream data '%s'\n", stream->GetName());
    stream->Save(scratch);
    // The position after writing is taken as the size. ftell gives -1 on failure, which the tests
    // below treat as no data.
    const long size = ftell(scratch);
    // Needed both to read from the start and because a stdio stream must be repositioned between
    // writing and reading.
    rewind(scratch);
    std::vector<uint8_t> block(size > 0 ? size_t(size) : 1);
    const size_t got = size > 0 ? fread(block.data(), 1, size_t(size), scratch) : 0;
    fclose(scratch);
    // Writes the count actually read, so a short read does not add bytes that never came from the
    // scratch file.
    file->WriteMem(block.data(), unsigned(got));
    GUARD_END;
}

// Rebuilds the table from mesh bone to skeleton bone by name, as the stream numbers its bones in
// its own order. If stream bone 2 has the name of skeleton bone 17, entry 2 becomes 17. Unknown
// names, or a missing skeleton, give MESH_NO_BONE, and the result is still 1.
int cMeshRSD::InitBoneLUT()
{
    GUARD_BEGIN("cMeshRSD::InitBoneLUT");
    // A clone shares its source's table.
    if (m_bSharesData)
        return 1;
    quietsfree(m_pBoneLUT);
    const cRSDGeometry* stream = GetStreamData();
    const int count = stream ? stream->GetNumBones() : 0;
    // A negative count from the stream is treated as none before it is narrowed to 16 bits.
    m_nBoneCount = uint16_t(count > 0 ? count : 0);
    if (!m_nBoneCount)
        return 1;
    m_pBoneLUT = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(m_nBoneCount * sizeof(uint16_t)));
    const cBoneSkeleton* skeleton = GetBoneSkel();
    for (unsigned i = 0; i < m_nBoneCount; ++i)
    {
        const int index = skeleton ? skeleton->GetBoneIndex(stream->GetBoneName(int(i))) : -1;
        m_pBoneLUT[i] = uint16_t(index < 0 ? int(MESH_NO_BONE) : index);
    }
    return 1;
    GUARD_END;
}

void cMeshRSD::UpdateBoundingBoxes(tMeshBones bones)
{
    GUARD_BEGIN("cMeshRSD::UpdateBoundingBoxes");
    const cRSDGeometry* stream = GetStreamData();
    if (!stream)
        return;
    for (unsigned k = 0; k < m_nBoneCount; ++k)
    {
        cBoneStatic* bone = MeshBone(bones, uint16_t(k));
        const tAABB* box = stream->GetBoneBound(int(k));
        // Bones that are missing or have no box in the stream add nothing to the bounds.
        if (bone && box)
            MergeBoneBound(bone, *box);
    }
    GUARD_END;
}

// Collects a current and an inverse bind transform for each bone and hands them to the stream. The
// arrays hold pointers into the bones, so the bones must stay in place during the call.
void cMeshRSD::Draw(int shader, tMeshBones bones)
{
    GUARD_BEGIN("cMeshRSD::Draw");
    cRSDGeometry* stream = GetStreamData();
    if (!stream)
        return;
    const m4x4* tms[MESH_BONES_MAX];
    const m4x4* invInitTms[MESH_BONES_MAX];
    unsigned int mask[2] = {0, 0};
    unsigned count = m_nBoneCount;
    // The arrays have a fixed size, so further bones are cut off. The flag limits the message to
    // one per mesh instead of one per draw.
    if (count > unsigned(MESH_BONES_MAX))
    {
        if (!m_bWarnedBones)
            cDebugSystem::SendToLog(CH_MESHMAN, "Stream data '%s' has %u bones: the first %d are drawn\n",
                                    stream->GetName(), count, int(MESH_BONES_MAX));
        m_bWarnedBones = 1;
        count = MESH_BONES_MAX;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        cBoneStatic* bone = MeshBone(bones, uint16_t(i));
        if (!bone)
        {
            // The identity in both places leaves vertices of a missing bone where they are stored.
            tms[i] = invInitTms[i] = &i4x4;
            continue;
        }
        tms[i] = &bone->GetTM();
        invInitTms[i] = &bone->GetInvInitTM();
        // Bone 37 sets bit 5 of word 1. The two words cover 64 bones, so MESH_BONES_MAX must not
        // go beyond that.
        if (bone->GetFlags() & 1)
            mask[i / 32] |= 1u << (i % 32);
    }
    // Fills the unused entries too, so the stream finds a valid matrix at every index up to the
    // limit.
    for (unsigned i = count; i < unsigned(MESH_BONES_MAX); ++i)
        tms[i] = invInitTms[i] = &i4x4;
    stream->Draw(shader, tms, invInitTms, mask);
    GUARD_END;
}

// The vertices are not reachable through this interface, so this and the three accessors below
// return a static zero whatever the index. That object is shared by all meshes of the class, so
// callers must not write through the reference.
tVect3& cMeshRSD::GetVertPos(uint16_t)
{
    static tVect3 s_zero(0.0f, 0.0f, 0.0f);
    return s_zero;
}

tVect3& cMeshRSD::GetVertNor(uint16_t)
{
    static tVect3 s_zero(0.0f, 0.0f, 0.0f);
    return s_zero;
}

tVect2& cMeshRSD::GetVertTex(uint16_t)
{
    static tVect2 s_zero(0.0f, 0.0f);
    return s_zero;
}

uint32_t& cMeshRSD::GetVertCol(uint16_t)
{
    static uint32_t s_colour = 0;
    return s_colour;
}

// Makes the stream from a data item and takes the shader from the "shader" entry of the item's
// first child node. When that entry or the makeup is missing, the shader index stays as it was.
int cMeshRSD::Create(const char* streamClass, cDataItemNode* node)
{
    GUARD_BEGIN("cMeshRSD::Create");
    const char* shaderName = nullptr;
    const cDataItem* first = node ? node->Get(0) : nullptr;
    if (first && first->GetType() == cDataItem::NODE)
    {
        const cDataItem* item = static_cast<const cDataItemNode*>(first)->Get("shader", nullptr, 0);
        if (item && (item->GetType() == cDataItem::STRING || item->GetType() == cDataItem::LITERAL))
            shaderName = static_cast<const cDataItemLiteral*>(item)->Get(0);
    }
    cModelSkin* skin = GetSkin();
    cModelMakeup* makeup = skin ? skin->GetMakeup(static_cast<const char*>(nullptr)) : nullptr;
    if (shaderName && makeup)
    {
        int stroke = makeup->FindShader(shaderName);
        // A name the makeup does not know is added to it, so the index refers to an existing
        // stroke or a new one.
        if (stroke == -1)
            stroke = makeup->AddShader(shaderName);
        m_nShaderIndex = uint16_t(stroke);
    }
    // The old stream goes before the new one is made, so a failed call leaves the mesh without a
    // stream of its own.
    if (m_pStreamData && rsdManager)
        rsdManager->DeleteStreamData(m_pStreamData);
    m_pStreamData = NewGeometryStream(streamClass);
    if (!m_pStreamData)
        return 0;
    if (!m_pStreamData->Instance(node))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Stream data '%s' could not be made from its data item\n", streamClass);
        // The manager needs no test here, because NewGeometryStream returns null without one.
        rsdManager->DeleteStreamData(m_pStreamData);
        // Cleared so that the destructor does not delete the same stream again.
        m_pStreamData = nullptr;
        return 0;
    }
    return 1;
    GUARD_END;
}
