// cMesh: registration, lifetime, the mesh record, bone names, cloning,
// scaling, data parameters, renderer hooks, primitive groups and vertex
// access.
#include "model/mesh.h"

#include <climits>
#include <cstdarg>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "model/bone_skeleton.h"
#include "model/mesh_renderer.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_lod.h"
#include "model/model_skin.h"
#include "model/model_util.h"

// Holds the geometry of one mesh, moves it between model files and memory, and makes per-instance
// copies of it. Loading leaves bone names behind; once the mesh hangs under a skin, InitBoneLUT
// turns them into a table of skeleton indices, which Clone and CreateMeshRenderer ask for first. A
// clone has its own vertices, so it can be scaled and restored, but borrows groups, indices, table
// and bounds from its source, which must therefore outlive it. The vertex layout follows from
// GetVertType, which the base leaves invalid for derived classes to supply. Blocks are copied from
// files byte for byte, hence the check on byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "mesh records are read and written as stored");

cModelReplicator cMesh::m_replModel("Mesh", cMesh::CreateModel, nullptr);

namespace {

// A tracked block of size bytes, or null for 0.
void* NewBlock(uint64_t size)
{
    return size ? cDebugSystem::SafeMalloc(static_cast<size_t>(size)) : nullptr;
}

}   // namespace

void* cMesh::CreateModel()
{
    return ModelCreate<cMesh>();
}

// A new mesh starts with one reference and owns its data; Clone is what later marks an instance as
// sharing.
cMesh::cMesh()
    : m_pParent(nullptr),
      m_pSourceMesh(nullptr),
      m_pMeshRenderer(nullptr),
      m_pPrimGroups(nullptr),
      m_pVertBuffer(nullptr),
      m_pIndBuffer(nullptr),
      m_pBoneLUT(nullptr),
      m_pBoneBounds(nullptr),
      m_ppBoneNames(nullptr),
      m_nRefCount(1),
      m_nBoneCount(0),
      m_nVertCount(0),
      m_nUsedIndCount(0),
      m_nDecalCursor(0),
      m_nPrimGroupCount(0),
      m_nShaderIndex(MESH_NO_SHADER),
      m_nFlags(0),
      m_nMeshFormat(0),
      m_nStripMethod(0),
      m_nAux(0xFFFF),
      m_bSharesData(0)
{
}

cMesh::~cMesh()
{
    GUARD_BEGIN("cMesh::~cMesh");
    if (m_pMeshRenderer)
    {
        // The member is cleared before the renderer is destroyed, so nothing that runs during its
        // teardown can reach it again through this mesh.
        cMeshRenderer* renderer = m_pMeshRenderer;
        m_pMeshRenderer = nullptr;
        renderer->Destroy();
    }
    FreeMeshData();
    FreeBoneNames();
    GUARD_END;
}

void cMesh::Destroy()
{
    GUARD_BEGIN("cMesh::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMesh::GetReplicator() const
{
    return m_replModel;
}

// Counts down and stops at 0 instead of wrapping to a huge value. It does not free the mesh: the
// caller looks at the returned count and decides.
int cMesh::Release()
{
    if (m_nRefCount)
        --m_nRefCount;
    return m_nRefCount;
}

// ---- owned data ----------------------------------------------------------------------------------

void cMesh::FreeBoneNames()
{
    GUARD_BEGIN("cMesh::FreeBoneNames");
    if (!m_ppBoneNames)
        return;
    // The loop relies on m_nBoneCount still being the count the array was made with, so names must
    // be freed before that count changes.
    for (unsigned k = 0; k < m_nBoneCount; ++k)
        quietsfree(m_ppBoneNames[k]);
    quietsfree(m_ppBoneNames);
    GUARD_END;
}

// Drops the geometry according to ownership: the vertex buffer belongs to this mesh even when it
// is a clone, while the other four blocks are freed by an owner and merely forgotten by a clone.
void cMesh::FreeMeshData()
{
    GUARD_BEGIN("cMesh::FreeMeshData");
    quietsfree(m_pVertBuffer);
    if (m_bSharesData)
    {
        m_pPrimGroups = nullptr;
        m_pIndBuffer = nullptr;
        m_pBoneLUT = nullptr;
        m_pBoneBounds = nullptr;
    }
    else
    {
        quietsfree(m_pPrimGroups);
        quietsfree(m_pIndBuffer);
        quietsfree(m_pBoneLUT);
        quietsfree(m_pBoneBounds);
    }
    // With the counts at 0, loops over vertices or groups find nothing to touch. The bone count
    // stays, because it belongs to the bone list and FreeBoneNames still needs it when the
    // destructor calls it next.
    m_nVertCount = 0;
    m_nPrimGroupCount = 0;
    m_nUsedIndCount = 0;
    GUARD_END;
}

// ---- the record ----------------------------------------------------------------------------------

void cMesh::RecordCutShort(cModelFileLoad* file)
{
    GUARD_BEGIN("cMesh::RecordCutShort");
    cDebugSystem::SendToLog(CH_MESHMAN, "Unexpected end of mesh record in file %s\n", file->GetPath());
    ModelErrorExit();
    GUARD_END;
}

// Logs a printf-style reason and then leaves through ModelErrorExit. The loaders carry on after
// this call and after RecordCutShort without a return of their own, so both must not come back to
// them.
void cMesh::RefuseRecord(const char* format, ...)
{
    GUARD_BEGIN("cMesh::RefuseRecord");
    va_list args;
    va_start(args, format);
    cDebugSystem::SendToLogv(CH_MESHMAN, format, args);
    va_end(args);
    ModelErrorExit();
    GUARD_END;
}

// Reads what Save writes after the type id, which must already have been consumed. The third field
// is read and dropped to keep the stream position right; Save fills it with 0.
void cMesh::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cMesh::Load");
    uint16_t unused = 0;
    if (!file->ReadU16(m_nShaderIndex) || !file->ReadU16(m_nFlags) || !file->ReadU16(unused))
        RecordCutShort(file);
    GUARD_END;
}

void cMesh::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cMesh::Save");
    GetReplicator().WriteType(file);
    file->WriteU16(m_nShaderIndex);
    file->WriteU16(m_nFlags);
    file->WriteU16(0);
    GUARD_END;
}

// Replaces the bone list with the names in the record. The names stay unresolved here, since
// turning them into indices needs the skeleton that InitBoneLUT looks up through the parent. This
// must run before LoadMeshData, which takes the number of bounding boxes from m_nBoneCount.
void cMesh::LoadBoneList(cModelFileLoad* file)
{
    GUARD_BEGIN("cMesh::LoadBoneList");
    FreeBoneNames();
    // A clone's table is its source's memory, so it is forgotten below but not freed.
    if (!m_bSharesData)
        quietsfree(m_pBoneLUT);
    m_pBoneLUT = nullptr;
    m_nBoneCount = 0;

    uint16_t count = 0;
    if (!file->ReadU16(count))
        RecordCutShort(file);
    if (count > MESH_BONES_MAX)
        RefuseRecord("Invalid mesh record in file %s: %u bones (at most %d)\n", file->GetPath(), unsigned(count),
                     int(MESH_BONES_MAX));
    // Every name takes at least its length byte.
    if (count > file->BytesLeft())
        RecordCutShort(file);
    if (!count)
        return;
    m_ppBoneNames = static_cast<char**>(cDebugSystem::SafeMalloc(count * sizeof(char*)));
    // Every entry is null before m_nBoneCount is set, so if a name cannot be read, FreeBoneNames
    // walks over null entries and not over uninitialised pointers.
    for (unsigned k = 0; k < count; ++k)
        m_ppBoneNames[k] = nullptr;
    m_nBoneCount = count;
    for (unsigned k = 0; k < count; ++k)
    {
        file->ReadString(m_ppBoneNames[k]);
        if (file->IsCutShort())
            RecordCutShort(file);
    }
    GUARD_END;
}

// Reads three counts, then vertices, groups, indices and one box per bone, and checks that they
// fit together before the mesh may be used. The sizes are proved against the bytes left before
// anything is allocated, so a false count cannot cause a large allocation.
void cMesh::LoadMeshData(cModelFileLoad* file)
{
    GUARD_BEGIN("cMesh::LoadMeshData");
    // What the bone list left (table or names) stays; the rest goes.
    uint16_t* lut = m_pBoneLUT;
    // FreeMeshData would release the bone table as well, so the table is hidden from it and put
    // back afterwards.
    m_pBoneLUT = nullptr;
    FreeMeshData();
    m_pBoneLUT = lut;

    uint16_t vertCount = 0, groupCount = 0, indCount = 0;
    if (!file->ReadU16(vertCount) || !file->ReadU16(groupCount) || !file->ReadU16(indCount))
        RecordCutShort(file);
    // The record does not store a vertex size; it comes from the class. A class whose GetVertType
    // is outside the known layouts gives 0 and cannot read geometry.
    const uint32_t vertSize = GetVertSize();
    if (!vertSize)
        RefuseRecord("Invalid mesh record in file %s: a %s has no vertex layout to read\n", file->GetPath(),
                     GetClassType());
    // The sizes are worked out in 64 bits so that neither the products nor their sum can wrap and
    // slip past the comparison with BytesLeft.
    const uint64_t vertBytes = uint64_t(vertCount) * vertSize;
    const uint64_t groupBytes = uint64_t(groupCount) * sizeof(tMeshPrimGroup);
    const uint64_t indBytes = uint64_t(indCount) * sizeof(uint16_t);
    const uint64_t boxBytes = uint64_t(m_nBoneCount) * sizeof(tAABB);
    if (vertBytes + groupBytes + indBytes + boxBytes > file->BytesLeft())
        RecordCutShort(file);

    m_pVertBuffer = static_cast<uint8_t*>(NewBlock(vertBytes));
    m_nVertCount = vertCount;
    m_pPrimGroups = static_cast<tMeshPrimGroup*>(NewBlock(groupBytes));
    m_nPrimGroupCount = groupCount;
    m_pIndBuffer = static_cast<uint16_t*>(NewBlock(indBytes));
    m_pBoneBounds = static_cast<tAABB*>(NewBlock(boxBytes));
    if (!file->ReadMem(m_pVertBuffer, unsigned(vertBytes)) || !file->ReadMem(m_pPrimGroups, unsigned(groupBytes)) ||
        !file->ReadMem(m_pIndBuffer, unsigned(indBytes)) || !file->ReadMem(m_pBoneBounds, unsigned(boxBytes)))
        RecordCutShort(file);

    // The groups must account for exactly the stored indices: groups of 6 and 9 need a record
    // count of 15. This also ensures that GetIndCount, which narrows its sum to 16 bits, loses
    // nothing for a loaded mesh.
    uint32_t sum = 0;
    for (unsigned g = 0; g < groupCount; ++g)
        sum += m_pPrimGroups[g].indexCount;
    if (sum != indCount)
    {
        FreeMeshData();
        RefuseRecord("Invalid mesh record in file %s: the groups hold %u indices, the record %u\n", file->GetPath(),
                     unsigned(sum), unsigned(indCount));
    }
    // An index must name an existing vertex: with 4 vertices, 3 passes and 4 is refused. Later
    // code can then use the indices to address the vertex buffer without checking them again.
    for (unsigned i = 0; i < indCount; ++i)
        if (m_pIndBuffer[i] >= vertCount)
        {
            // The value is copied out first because FreeMeshData releases the buffer it sits in.
            const unsigned bad = m_pIndBuffer[i];
            FreeMeshData();
            RefuseRecord("Invalid mesh record in file %s: index %u is vertex %u of %u\n", file->GetPath(), i, bad,
                         unsigned(vertCount));
        }
    m_nUsedIndCount = GetIndCount();
    GUARD_END;
}

// Answers from the stored names while they exist, and after InitBoneLUT has freed them from the
// skeleton bone that the table points to. Null means that k is out of range or that no bone could
// be reached.
const char* cMesh::MeshBoneName(uint16_t k) const
{
    GUARD_BEGIN("cMesh::MeshBoneName");
    if (k >= m_nBoneCount)
        return nullptr;
    if (m_ppBoneNames)
        return m_ppBoneNames[k];
    const cBoneStatic* bone = SkeletonBone(k);
    return bone ? bone->GetName() : nullptr;
    GUARD_END;
}

void cMesh::SaveBoneList(cModelFileSave* file) const
{
    GUARD_BEGIN("cMesh::SaveBoneList");
    file->WriteU16(m_nBoneCount);
    for (unsigned k = 0; k < m_nBoneCount; ++k)
        file->WriteString(MeshBoneName(static_cast<uint16_t>(k)));
    GUARD_END;
}

// Writes the blocks in the order LoadMeshData reads them. The bone count is not repeated here, so
// SaveBoneList has to come first in the record.
void cMesh::SaveMeshData(cModelFileSave* file) const
{
    GUARD_BEGIN("cMesh::SaveMeshData");
    const uint16_t indCount = GetIndCount();
    file->WriteU16(m_nVertCount);
    file->WriteU16(m_nPrimGroupCount);
    file->WriteU16(indCount);
    if (m_nVertCount)
        file->WriteMem(m_pVertBuffer, m_nVertCount * GetVertSize());
    if (m_nPrimGroupCount)
        file->WriteMem(m_pPrimGroups, m_nPrimGroupCount * unsigned(sizeof(tMeshPrimGroup)));
    if (indCount)
        file->WriteMem(m_pIndBuffer, indCount * unsigned(sizeof(uint16_t)));
    // The loader expects a box for every bone, so a mesh without bounds writes zero boxes; leaving
    // them out would shift whatever follows in the file.
    for (unsigned k = 0; k < m_nBoneCount; ++k)
    {
        const tAABB zero(nullVect, nullVect);
        const tAABB& box = m_pBoneBounds ? m_pBoneBounds[k] : zero;
        file->WriteVect3(box.min);
        file->WriteVect3(box.max);
    }
    GUARD_END;
}

// ---- bones ---------------------------------------------------------------------------------------

cModelSkin* cMesh::GetSkin() const
{
    return m_pParent ? m_pParent->GetSkin() : nullptr;
}

// Walks from the level to its skin and on to the model definition, giving null as soon as one link
// is absent, as for a mesh not yet attached to a level.
cBoneSkeleton* cMesh::GetBoneSkel() const
{
    GUARD_BEGIN("cMesh::GetBoneSkel");
    const cModelSkin* skin = GetSkin();
    const cModelDef* def = skin ? skin->GetModelDef() : nullptr;
    return def ? def->GetBoneSkel() : nullptr;
    GUARD_END;
}

// Looks the bone up in the caller's array. Only a null array and an unresolved bone are caught, so
// the array must cover the skeleton indices held in the table.
cBoneStatic* cMesh::MeshBone(tMeshBones bones, uint16_t k) const
{
    const int index = GetBone(k);
    return bones && index != MESH_NO_BONE ? bones[index] : nullptr;
}

// Unlike MeshBone, this reads the definition's own skeleton and checks the index against its bone
// count.
cBoneStatic* cMesh::SkeletonBone(uint16_t k) const
{
    GUARD_BEGIN("cMesh::SkeletonBone");
    const cBoneSkeleton* skeleton = GetBoneSkel();
    const int index = GetBone(k);
    if (!skeleton || index == MESH_NO_BONE || unsigned(index) >= skeleton->GetBoneCount())
        return nullptr;
    return skeleton->GetBone(index);
    GUARD_END;
}

// Turns the stored names into skeleton indices and then frees them. If the skeleton has Pelvis at
// 0 and Head at 5, a mesh listing Head, Pelvis gets the table 5, 0. Without names there is nothing
// to do and the result is 1, so repeated calls cost nothing. The parent chain must be in place
// first: with no skeleton, every name counts as not found.
int cMesh::InitBoneLUT()
{
    GUARD_BEGIN("cMesh::InitBoneLUT");
    if (!m_ppBoneNames)
        return 1;
    if (!m_bSharesData)
        quietsfree(m_pBoneLUT);
    m_pBoneLUT = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(m_nBoneCount * sizeof(uint16_t)));
    const cBoneSkeleton* skeleton = GetBoneSkel();
    const cModelSkin* skin = GetSkin();
    int result = 1;
    for (unsigned k = 0; k < m_nBoneCount; ++k)
    {
        const char* name = m_ppBoneNames[k];
        const int index = skeleton ? skeleton->GetBoneIndex(name) : -1;
        // An unknown bone gets the marker MESH_NO_BONE, which the lookups test for. The loop goes
        // on, so one run logs all the missing names.
        m_pBoneLUT[k] = static_cast<uint16_t>(index < 0 ? int(MESH_NO_BONE) : index);
        if (index < 0)
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "WARNING: Bone %s not found during load in skin %s!\n",
                                    name ? name : "", skin && skin->GetName() ? skin->GetName() : "");
            result = 0;
        }
    }
    FreeBoneNames();
    return result;
    GUARD_END;
}

// ---- cloning, scale, parameters ----------------------------------------------------------------------

cMesh* cMesh::Clone(cModelLOD* level)
{
    GUARD_BEGIN("cMesh::Clone");
    if (!InitBoneLUT())
        ENGINE_ERROR(CH_MESHMAN, "Better exit gracefully than crash!\n");
    cMesh* clone = CreateInstance<cMesh>(static_cast<const cMesh*>(this));
    if (!clone)
        return nullptr;
    try
    {
        // Set before any borrowed pointer is stored, so destroying a half-built clone cannot free
        // the source's blocks.
        clone->m_bSharesData = 1;
        clone->m_pParent = level;
        clone->m_pSourceMesh = this;
        clone->m_nVertCount = m_nVertCount;
        clone->m_nPrimGroupCount = m_nPrimGroupCount;
        clone->m_nBoneCount = m_nBoneCount;
        clone->m_pVertBuffer = static_cast<uint8_t*>(NewBlock(uint64_t(m_nVertCount) * GetVertSize()));
        clone->m_pIndBuffer = m_pIndBuffer;
        clone->m_pPrimGroups = m_pPrimGroups;
        clone->m_pBoneLUT = m_pBoneLUT;
        clone->m_pBoneBounds = m_pBoneBounds;
        // A clone draws as its source does.
        clone->m_nUsedIndCount = m_nUsedIndCount;
        clone->m_nFlags = m_nFlags;
        clone->m_nAux = m_nAux;
        // Restore fills the new buffer, and so needs the source, the vertex count and the buffer
        // to be set by now.
        clone->Restore();
        clone->m_nShaderIndex = m_nShaderIndex;
    }
    catch (...)
    {
        // If the allocation or the copy throws, the unfinished clone is destroyed before the
        // exception travels on.
        clone->Destroy();
        throw;
    }
    return clone;
    GUARD_END;
}

// Copies the source's vertices over this mesh's own, which undoes scaling. A mesh with no source
// is left as it is.
void cMesh::Restore()
{
    GUARD_BEGIN("cMesh::Restore");
    if (m_pSourceMesh && m_pVertBuffer && m_pSourceMesh->m_pVertBuffer)
        CrtMemcpy(m_pVertBuffer, m_pSourceMesh->m_pVertBuffer, size_t(m_nVertCount) * GetVertSize());
    GUARD_END;
}

// Multiplies the positions in place, so calls add up: scaling by 2 twice gives 4 times the size.
// Restore goes back to the source's vertices. Normals are not adjusted.
void cMesh::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cMesh::SetScale");
    for (unsigned i = 0; i < m_nVertCount; ++i)
    {
        tVect3& p = GetVertPos(static_cast<uint16_t>(i));
        p.x *= scale.x;
        p.y *= scale.y;
        p.z *= scale.z;
    }
    GUARD_END;
}

// Sets one named parameter from text; an unknown or null name is an error, and a null value counts
// as 0.
void cMesh::SetParam(const char* name, const char* value)
{
    GUARD_BEGIN("cMesh::SetParam");
    // A decimal integer as the runtime's atoi reads it (saturating).
    long number = value ? CrtStrtol(value, nullptr, 10) : 0;
    if (number > INT_MAX)
        number = INT_MAX;
    else if (number < INT_MIN)
        number = INT_MIN;
    // The clamped number keeps just its low 16 bits: 65537 becomes 1 and -1 becomes 65535.
    const uint16_t v = static_cast<uint16_t>(static_cast<int>(number));
    if (name && CrtStrcmp(name, "meshformat") == 0)
        m_nMeshFormat = v;
    else if (name && CrtStrcmp(name, "stripmethod") == 0)
        m_nStripMethod = v;
    else if (name && CrtStrcmp(name, "set_flags") == 0)
        SetFlags(v);
    else if (name && CrtStrcmp(name, "reset_flags") == 0)
        ClearFlags(v);
    else
        ENGINE_ERROR(CH_MESHMAN, "Param %s not supported by cMesh\n", name ? name : "");
    GUARD_END;
}

// ---- renderer hooks ------------------------------------------------------------------------------

void cMesh::Draw(int shader, tMeshBones bones)
{
    GUARD_BEGIN("cMesh::Draw");
    if (m_pMeshRenderer)
        m_pMeshRenderer->Draw(shader, bones);
    GUARD_END;
}

void cMesh::DrawShadowed(int, tMeshBones, m4x4&, float)
{
}

// The base creates no renderer; it only makes sure the bone table exists, which fails hard when a
// bone is missing.
void cMesh::CreateMeshRenderer()
{
    GUARD_BEGIN("cMesh::CreateMeshRenderer");
    if (!InitBoneLUT())
        ENGINE_ERROR(CH_MESHMAN, "Better exit gracefully than crash!\n");
    GUARD_END;
}

// Passes on a vertex range after fitting it to the mesh. A negative last means up to the end: with
// 100 vertices, -5 and -1 become 0 and 100.
void cMesh::UpdateMeshRenderer(int first, int last)
{
    GUARD_BEGIN("cMesh::UpdateMeshRenderer");
    if (!m_pMeshRenderer)
        return;
    if (first < 0)
        first = 0;
    if (last < 0 || last > int(m_nVertCount))
        last = int(m_nVertCount);
    m_pMeshRenderer->Update(first, last, 0);
    GUARD_END;
}

// ---- primitive groups ----------------------------------------------------------------------------

uint16_t cMesh::GetIndCount() const
{
    uint32_t sum = 0;
    for (unsigned g = 0; g < m_nPrimGroupCount; ++g)
        sum += m_pPrimGroups[g].indexCount;
    return static_cast<uint16_t>(sum);
}

// Reduces any type other than list or strip to 0, so the two functions below treat such a group as
// having no triangles. The group number is not checked.
int cMesh::GetPrimGroupRenderType(uint16_t group) const
{
    const int type = m_pPrimGroups[group].renderType;
    return type == RENDER_PRIMITIVE_TRIANGLELIST || type == RENDER_PRIMITIVE_TRIANGLESTRIP ? type : 0;
}

// A list uses three indices per triangle, a strip one more per triangle after the first two: 12
// indices are 4 triangles in a list and 10 in a strip. A strip of 2 or fewer gives 0 and not a
// negative count.
int cMesh::GetPrimGroupTriCount(uint16_t group) const
{
    const int count = m_pPrimGroups[group].indexCount;
    switch (GetPrimGroupRenderType(group))
    {
    case RENDER_PRIMITIVE_TRIANGLELIST:
        return count / 3;
    case RENDER_PRIMITIVE_TRIANGLESTRIP:
        return count > 2 ? count - 2 : 0;
    default:
        return 0;
    }
}

// The distance between the first indices of neighbouring triangles: triangle 4 starts at index 12
// in a list and at index 4 in a strip.
int cMesh::GetPrimGroupIndStep(uint16_t group) const
{
    switch (GetPrimGroupRenderType(group))
    {
    case RENDER_PRIMITIVE_TRIANGLELIST:
        return 3;
    case RENDER_PRIMITIVE_TRIANGLESTRIP:
        return 1;
    default:
        return 0;
    }
}

// Replaces the groups with one list for n triangles and makes room for its indices, whose values
// the caller must fill in. The largest n is 21845, which gives exactly 65535 indices.
void cMesh::CreateTriList(uint16_t n)
{
    GUARD_BEGIN("cMesh::CreateTriList");
    if (uint32_t(n) * 3 > 0xFFFF)
        ENGINE_ERROR(CH_MESHMAN, "A mesh holds at most 65535 indices, not %u\n", unsigned(n) * 3);
    quietsfree(m_pPrimGroups);
    quietsfree(m_pIndBuffer);
    m_pPrimGroups = static_cast<tMeshPrimGroup*>(cDebugSystem::SafeMalloc(sizeof(tMeshPrimGroup)));
    m_pPrimGroups[0].renderType = RENDER_PRIMITIVE_TRIANGLELIST;
    m_pPrimGroups[0].indexCount = static_cast<uint16_t>(n * 3);
    m_nPrimGroupCount = 1;
    m_pIndBuffer = static_cast<uint16_t*>(NewBlock(uint64_t(n) * 3 * sizeof(uint16_t)));
    GUARD_END;
}

// The same for a single strip, where n triangles take n + 2 indices, so 10 triangles need 12. The
// largest n is 65533.
void cMesh::CreateTriStrip(uint16_t n)
{
    GUARD_BEGIN("cMesh::CreateTriStrip");
    if (uint32_t(n) + 2 > 0xFFFF)
        ENGINE_ERROR(CH_MESHMAN, "A mesh holds at most 65535 indices, not %u\n", unsigned(n) + 2);
    quietsfree(m_pPrimGroups);
    quietsfree(m_pIndBuffer);
    m_pPrimGroups = static_cast<tMeshPrimGroup*>(cDebugSystem::SafeMalloc(sizeof(tMeshPrimGroup)));
    m_pPrimGroups[0].renderType = RENDER_PRIMITIVE_TRIANGLESTRIP;
    m_pPrimGroups[0].indexCount = static_cast<uint16_t>(n + 2);
    m_nPrimGroupCount = 1;
    m_pIndBuffer = static_cast<uint16_t*>(NewBlock((uint64_t(n) + 2) * sizeof(uint16_t)));
    GUARD_END;
}

// ---- vertices ------------------------------------------------------------------------------------

tVect3 cMesh::GetVertPos(tMeshBones, uint16_t)
{
    return tVect3(0.0f, 0.0f, 0.0f);
}

tVect3 cMesh::GetVertNor(tMeshBones, uint16_t)
{
    return tVect3(0.0f, 0.0f, 0.0f);
}

// Gives a reference into the vertex buffer itself, so writing through it changes the mesh. The
// index is not checked here, and the reference dies with the buffer.
tVect3& cMesh::GetVertPos(uint16_t index)
{
    return *reinterpret_cast<tVect3*>(VertexAt(index) + GetVertPosOffset());
}

tVect3& cMesh::GetVertNor(uint16_t index)
{
    return *reinterpret_cast<tVect3*>(VertexAt(index) + GetVertNorOffset());
}

tVect2& cMesh::GetVertTex(uint16_t index)
{
    return *reinterpret_cast<tVect2*>(VertexAt(index) + GetVertTexOffset());
}

// A layout without colour yields a reference to one static white value shared by all meshes.
uint32_t& cMesh::GetVertCol(uint16_t index)
{
    static uint32_t s_white;
    const uint32_t offset = GetVertColOffset();
    if (offset == VC_NONE)
    {
        // Set again on every call because a caller may have written through the reference it got
        // earlier.
        s_white = 0xFFFFFFFFu;
        return s_white;
    }
    return *reinterpret_cast<uint32_t*>(VertexAt(index) + offset);
}

// With no weights in the base, every vertex counts as belonging to bone 0, and IsTriLinked says
// the same of triangles.
int cMesh::IsVertLinked(uint16_t, uint16_t bone)
{
    return bone == 0;
}

int cMesh::IsTriLinked(const uint16_t*, uint16_t bone)
{
    return bone == 0;
}

// Deliberately outside the layout tables: GetVertSize then gives 0 and the offsets give VC_NONE
// until a derived class names a real type.
uint32_t cMesh::GetVertType() const
{
    return 0xFFFFFFFFu;
}

uint32_t cMesh::GetVertSize() const
{
    const uint32_t type = GetVertType();
    return type < RENDER_VERTEX_COUNT ? g_RenderVertexTypeSize[type] : 0;
}

namespace {
// Checks the type before indexing the table, so an invalid layout reads as one that lacks the
// component.
uint32_t ComponentOffset(uint32_t type, int column)
{
    return type < RENDER_VERTEX_COUNT ? g_VertexComponentOffset[type][column] : uint32_t(VC_NONE);
}
}   // namespace

uint32_t cMesh::GetVertPosOffset() const
{
    return ComponentOffset(GetVertType(), VC_POSITION);
}

uint32_t cMesh::GetVertNorOffset() const
{
    return ComponentOffset(GetVertType(), VC_NORMAL);
}

uint32_t cMesh::GetVertTexOffset() const
{
    return ComponentOffset(GetVertType(), VC_UV);
}

uint32_t cMesh::GetVertColOffset() const
{
    return ComponentOffset(GetVertType(), VC_COLOR);
}

// ---- the decal-mesh protocol's defaults ----------------------------------------------------------------

cMesh* cMesh::CreateDecalMesh(int, int)
{
    return nullptr;
}

int cMesh::AddDecal(const tVect3&, const tVect3&, int, tMeshBones, int)
{
    return 0;
}
