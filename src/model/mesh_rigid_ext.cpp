// cMeshRigidExt: the console rigid mesh (saved here, never loaded).
#include "model/mesh_rigid_ext.h"

#include <cstring>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/bone_static.h"
#include "model/mesh_decal_cut.h"
#include "model/model_file.h"
#include "model/model_makeup.h"
#include "model/model_skin.h"
#include "model/model_util.h"

// Holds a rigid mesh as separate arrays for positions, normals, texture coordinates, colours and
// triangle shaders, and writes it to a model file. Build sizes the arrays, the tools fill them,
// and Save writes a common part followed by either the raw arrays or whatever the compiler hook
// produces. Whether a hook is set decides between the two forms, so SetCompiler has to be called
// before Save. Loading reads the common part and then stops with an error.
cModelReplicator cMeshRigidExt::m_replModel("MeshRigidPS2", cMeshRigidExt::CreateModel, &cMesh::m_replModel);

void* cMeshRigidExt::CreateModel()
{
    return ModelCreate<cMeshRigidExt>();
}

// The render buffer of -1 makes GetPrimGroupIndStep answer 3, and the null hook makes Save choose
// the raw form until SetCompiler is called.
cMeshRigidExt::cMeshRigidExt()
    : m_pPositions(nullptr),
      m_pNormals(nullptr),
      m_pTexCoords(nullptr),
      m_pTriShaders(nullptr),
      m_pColors(nullptr),
      m_nRenderBuffer(-1),
      m_pfnCompiler(nullptr)
{
    m_nBoneCount = 1;
}

cMeshRigidExt::~cMeshRigidExt()
{
    GUARD_BEGIN("cMeshRigidExt::~cMeshRigidExt");
    // No console render buffer exists here: the mesh owns its arrays.
    quietsfree(m_pPositions);
    quietsfree(m_pNormals);
    quietsfree(m_pTexCoords);
    quietsfree(m_pTriShaders);
    quietsfree(m_pColors);
    GUARD_END;
}

void cMeshRigidExt::Destroy()
{
    GUARD_BEGIN("cMeshRigidExt::Destroy");
    sdelete(this);
    GUARD_END;
}

// Expects a mesh that has not been built yet, because the array pointers are set without looking
// at earlier ones.
void cMeshRigidExt::Build(uint16_t vertCount, const uint16_t* indices, uint16_t indexCount, int withColors)
{
    GUARD_BEGIN("cMeshRigidExt::Build");
    // At least one byte is requested, so a mesh with no vertices or triangles still gets a block
    // for each array.
    auto zeroed = [](size_t bytes) {
        void* block = cDebugSystem::SafeMalloc(bytes ? bytes : 1);
        memset(block, 0, bytes ? bytes : 1);
        return block;
    };
    m_nVertCount = vertCount;
    m_pPositions = static_cast<tVect3*>(zeroed(vertCount * sizeof(tVect3)));
    m_pNormals = static_cast<tVect3*>(zeroed(vertCount * sizeof(tVect3)));
    m_pTexCoords = static_cast<tVect2*>(zeroed(vertCount * sizeof(tVect2)));
    // Without colours the pointer stays null, which is what RecordFlags and SaveMeshData test to
    // leave them out of the record.
    if (withColors)
        m_pColors = static_cast<uint32_t*>(zeroed(vertCount * sizeof(uint32_t)));
    // Has to come before the copy, which writes into the index buffer. Only whole triangles are
    // kept: 8 indices make 2 triangles, and the last 2 indices are dropped.
    CreateTriList(uint16_t(indexCount / 3));
    memcpy(m_pIndBuffer, indices, size_t(indexCount / 3) * 3 * sizeof(uint16_t));
    m_pTriShaders = static_cast<uint8_t*>(zeroed(indexCount / 3));
    GUARD_END;
}

// Derives the flags from the mesh's present state, so they cannot disagree with what is saved.
// Colours alone give 1; colours, a hook and non-zero mesh flags together give 7.
uint32_t cMeshRigidExt::RecordFlags() const
{
    return (m_pColors ? MESHEXT_COLORS : 0u) | (m_pfnCompiler ? MESHEXT_COMPILED : 0u) |
           (m_nFlags ? MESHEXT_FLAGS : 0u);
}

void cMeshRigidExt::SaveCommonData(cModelFileSave* file) const
{
    GUARD_BEGIN("cMeshRigidExt::SaveCommonData");
    // The type id is written here because Save does not go through cMesh::Save.
    GetReplicator().WriteType(file);
    const uint32_t flags = RecordFlags();
    file->WriteU32(flags);
    // The mesh flags take space just when they are non-zero; LoadCommonData makes the same test to
    // know whether the word is there.
    if (flags & MESHEXT_FLAGS)
        file->WriteU16(m_nFlags);
    SaveBoneList(file);
    for (unsigned k = 0; k < m_nBoneCount; ++k)
    {
        // Zero boxes stand in for missing ones, so the record has a box for each bone whatever the
        // mesh holds.
        const tAABB box = m_pBoneBounds ? m_pBoneBounds[k] : tAABB(0, 0, 0, 0, 0, 0);
        file->WriteVect3(box.min);
        file->WriteVect3(box.max);
    }
    GUARD_END;
}

// Writes the counts first, since the sizes of all later blocks follow from them. Three vertices,
// one triangle and one group without colours take 6 + 36 + 36 + 24 + 4 + 6 + 1 = 113 bytes;
// colours add 12.
void cMeshRigidExt::SaveMeshData(cModelFileSave* file) const
{
    GUARD_BEGIN("cMeshRigidExt::SaveMeshData");
    const uint16_t ind = GetIndCount();
    file->WriteU16(uint16_t(m_nVertCount));
    file->WriteU16(ind);
    file->WriteU16(m_nPrimGroupCount);
    for (unsigned v = 0; v < m_nVertCount; ++v)
        file->WriteVect3(m_pPositions[v]);
    for (unsigned v = 0; v < m_nVertCount; ++v)
        file->WriteVect3(m_pNormals[v]);
    for (unsigned v = 0; v < m_nVertCount; ++v)
    {
        file->WriteF32(m_pTexCoords[v].x);
        file->WriteF32(m_pTexCoords[v].y);
    }
    for (unsigned g = 0; g < m_nPrimGroupCount; ++g)
    {
        file->WriteU16(m_pPrimGroups[g].renderType);
        file->WriteU16(m_pPrimGroups[g].indexCount);
    }
    for (unsigned i = 0; i < ind; ++i)
        file->WriteU16(m_pIndBuffer[i]);
    for (unsigned t = 0; t < ind / 3u; ++t)
        file->WriteU8(m_pTriShaders ? m_pTriShaders[t] : 0);
    // Nothing here marks the colours as present; a reader learns it from MESHEXT_COLORS in the
    // common part.
    if (m_pColors)
        for (unsigned v = 0; v < m_nVertCount; ++v)
            file->WriteU32(m_pColors[v]);
    GUARD_END;
}

void cMeshRigidExt::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cMeshRigidExt::Save");
    SaveCommonData(file);
    // The hook writes to a FILE*, so the compiled form is written just for a stdio saver with an
    // open handle. Other savers receive the common part alone.
    if (!m_pfnCompiler)
        SaveMeshData(file);
    else if (cModelFileSaveStd* std = dynamic_cast<cModelFileSaveStd*>(file))
    {
        // Only a stdio saver's handle is a FILE*.
        if (FILE* handle = static_cast<FILE*>(std->GetHandle()))
            Compile(handle, _tRenderBufferType(6), nullptr, nullptr);
    }
    GUARD_END;
}

// Starts at the flags word, so the type id that SaveCommonData writes first is not read here. The
// boxes are left unread in the file.
uint32_t cMeshRigidExt::LoadCommonData(cModelFileLoad* file)
{
    GUARD_BEGIN("cMeshRigidExt::LoadCommonData");
    uint32_t flags = 0;
    if (!file->ReadU32(flags))
        RecordCutShort(file);
    if (flags & MESHEXT_FLAGS)
        if (!file->ReadU16(m_nFlags))
            RecordCutShort(file);
    LoadBoneList(file);
    return flags;
    GUARD_END;
}

void cMeshRigidExt::LoadMeshData(cModelFileLoad*, uint32_t)
{
    GUARD_BEGIN("cMeshRigidExt::LoadMeshData");
    ENGINE_ERROR(CH_MESHMAN, "PS2 models cannot be loaded on PC!\n");
    GUARD_END;
    // The function is declared noreturn, and coming back from it would be undefined behaviour, so
    // this stands after the guard in case control gets past the error.
    ModelErrorExit();
}

// LoadCommonData is an argument of the call, so it runs first and a record that is cut short is
// noticed before the refusal.
void cMeshRigidExt::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cMeshRigidExt::Load");
    // The boxes are never needed: the load is refused right after them.
    LoadMeshData(file, LoadCommonData(file));
    GUARD_END;
}

void cMeshRigidExt::CreateMeshRenderer()
{
    GUARD_BEGIN("cMeshRigidExt::CreateMeshRenderer");
    if (!InitBoneLUT())
        ENGINE_ERROR(CH_MESHMAN, "Better exit gracefully than crash!\n");
    GUARD_END;
}

tVect3 cMeshRigidExt::GetVertPos(tMeshBones bones, uint16_t index)
{
    GUARD_BEGIN("cMeshRigidExt::GetVertPos");
    // The one-argument overloads index the arrays without a range check, so this test is what
    // keeps the read inside them.
    if (index >= m_nVertCount)
        return nullVect;
    tVect3 out;
    return VectMul4x4(m_pPositions[index], MeshDecalBoneTM(MeshBone(bones, 0)), out);
    GUARD_END;
}

tVect3 cMeshRigidExt::GetVertNor(tMeshBones bones, uint16_t index)
{
    GUARD_BEGIN("cMeshRigidExt::GetVertNor");
    if (index >= m_nVertCount)
        return nullVect;
    tVect3 out;
    return VectRot4x4(m_pNormals[index], MeshDecalBoneTM(MeshBone(bones, 0)), out);
    GUARD_END;
}

// Gathers the mesh, the default makeup's strokes and the inverse bind transforms into one record
// for the hook. The vectors made here must live until the hook returns, because the record holds
// bare pointers into them.
void cMeshRigidExt::Compile(FILE* file, _tRenderBufferType kind, float* extraFloats, unsigned* extraWords) const
{
    GUARD_BEGIN("cMeshRigidExt::Compile");
    if (!m_pfnCompiler)
    {
        cDebugSystem::AssertHelper("m_pfnCompiler != NULL", __FILE__, __LINE__);
        return;
    }
    cModelSkin* skin = GetSkin();
    cModelMakeup* makeup = skin ? skin->GetMakeup(static_cast<const char*>(nullptr)) : nullptr;
    std::vector<const tMakeupStroke*> strokes;
    // Without a skin or makeup the list stays empty and the hook is given a stroke count of 0.
    for (unsigned i = 0; makeup && i < makeup->GetShaderCount(); ++i)
        strokes.push_back(makeup->GetStroke(uint16_t(i)));
    // Starting from the identity gives bones that the skeleton lacks a usable transform.
    std::vector<m4x4> tms(m_nBoneCount, i4x4);
    for (unsigned k = 0; k < m_nBoneCount; ++k)
        if (cBoneStatic* bone = SkeletonBone(uint16_t(k)))
            tms[k] = bone->GetInvInitTM();
    const unsigned tris = GetIndCount() / 3u;
    // The shader indices are stored as bytes but the record points to 32-bit words, so they are
    // widened into a scratch array; a mesh without them passes zeros.
    std::vector<uint32_t> triShaders(tris);
    for (unsigned t = 0; t < tris; ++t)
        triShaders[t] = m_pTriShaders ? m_pTriShaders[t] : 0u;
    // Passed by value, so the hook can change its copy freely, but the pointers in it still lead
    // to the mesh's own arrays. The colours pointer may be null.
    cRigidCompileData data;
    data.triCount = tris;
    data.vertCount = m_nVertCount;
    data.boneCount = m_nBoneCount;
    data.positions = m_pPositions;
    data.normals = m_pNormals;
    data.colors = m_pColors;
    data.texCoords = m_pTexCoords;
    data.extraFloats = extraFloats;
    data.extraWords = extraWords;
    data.boneTMs = tms.data();
    data.indices = m_pIndBuffer;
    data.triShaders = triShaders.data();
    m_pfnCompiler(kind, data, strokes.data(), unsigned(strokes.size()), m_nStripMethod, m_nMeshFormat, file);
    GUARD_END;
}
