#pragma once
// cMesh: the base of every piece of model geometry. A mesh holds
//  - a vertex array in one of the renderer's vertex formats (GetVertType),
//  - an index array cut into primitive groups (triangle lists or strips),
//  - the skeleton bones it is bound to (mesh bone k names skeleton bone
//    GetBone(k)) with one bounding box per bone,
//  - the index of its shader in the skin's makeup, flag bits, a reference
//    count (levels of detail share meshes) and the mesh renderer that turns
//    it into device buffers and draw calls.
//
// Meshes are created by type through the model type registry and read from
// and written to the mesh record of the model file:
//
//   cMesh* mesh = CreateInstance<cMesh>(file);   // reads the u16 type id
//   mesh->SetParent(level);                       // the skin and skeleton come from the level
//   mesh->Load(file);                             // raises on a broken record
//   mesh->CreateMeshRenderer();                   // resolves the bone names, makes the renderer
//
// Record (little-endian, fields back to back): header {u16 type id, u16
// shader index, u16 flags, u16 0}; bone list {u16 bone count n, n strings};
// mesh data {u16 V, u16 G, u16 I, V vertices, G x 4-byte groups, I x u16
// indices, n x 24-byte boxes}. The concrete class decides which parts follow
// the header. Records are outside input: every count and index is checked
// against what it indexes before the mesh is used, and a record that does
// not hold together fails the load on MESHMAN.
//
// Triangle walk (every triangle query uses it): groups in order; group g
// starts at the sum of the index counts of the groups before it (for lists
// of whole triangles and strips of at least two indices this is the same as
// stepping through the groups and skipping a strip's last two indices) and
// holds GetPrimGroupTriCount(g) triangles, triangle t starting
// t x GetPrimGroupIndStep(g) indices after the group's start.
//
// A mesh bone whose name the skeleton lacks is stored as MESH_NO_BONE; such
// a bone is absent for every query (identity transform, no box).
#include <cstdint>

#include "math/aabb.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "model/model_replicator.h"
#include "render/render_types.h"

class cBoneSkeleton;
class cBoneStatic;
class cMeshRenderer;
class cModelFileLoad;
class cModelFileSave;
class cModelLOD;
class cModelSkin;
struct tDecalStyle;

// The model's skeleton bone array, one bone per skeleton index, as every
// mesh query and draw takes it.
typedef cBoneStatic* const* tMeshBones;

enum : uint16_t
{
    MESHFLAG_SHADOW = 0x0001,    // DrawShadowed draws the mesh
    MESH_NO_BONE = 0xFFFF,       // bone table entry or link / chunk bone: none
    MESH_NO_SHADER = 0xFFFF,     // shader index: none
};

enum
{
    MESH_BONES_MAX = 64,   // bones of one mesh (the skinning renderers hold 64 matrices)
};

// One primitive group, the same 4 bytes in memory and in the file.
struct tMeshPrimGroup
{
    uint16_t renderType;   // RENDER_PRIMITIVE_TRIANGLELIST (4), _TRIANGLESTRIP (5); others hold no triangles
    uint16_t indexCount;
};
static_assert(sizeof(tMeshPrimGroup) == 4, "primitive groups are 4-byte records");

class cMesh
{
public:
    typedef cMesh tModelRoot;
    static cModelReplicator m_replModel;   // "Mesh", no parent
    static void* CreateModel();

    // Empty: no arrays, reference count 1, no shader, no flags.
    cMesh();
    // A member-wise copy would share the owned arrays: meshes are duplicated
    // only through Clone.
    cMesh(const cMesh&) = delete;
    cMesh& operator=(const cMesh&) = delete;

    // ---- virtual operations (slot order) -----------------------------------------------------
    // 0: destroys the renderer and frees what the mesh owns (a clone owns
    // only its vertices and renderer).
    virtual ~cMesh();
    // 1: deletes the object (tracked).
    virtual void Destroy();
    // 2
    virtual const cModelReplicator& GetReplicator() const;
    // 3: the record header after the type id: shader index, flags, one u16.
    virtual void Load(cModelFileLoad* file);
    // 4: the record header, type id first.
    virtual void Save(cModelFileSave* file) const;

protected:
    // 5: resolves the bone names read from the file against the skeleton
    // (GetBoneSkel) into the bone table, frees the names and returns 1, or 0
    // when a name is missing ("WARNING: Bone %s not found during load in
    // skin %s!\n", entry MESH_NO_BONE). 1 at once when there are no names.
    virtual int InitBoneLUT();

public:
    // 6: 1 when no triangle blocks the segment (one-sided), else 0. A mesh of
    // more than one bone tests its posed triangles (Point2PointMulti).
    virtual int Point2Point(const tVect3& from, const tVect3& to, tMeshBones bones);
    // 7: 1 when the segment hits a triangle's front, with the nearest hit
    // point and that triangle's unnormalised normal; 0 with both untouched.
    // Among equally near triangles the last in walking order wins. A mesh of
    // more than one bone tests its posed triangles (RayHitMulti).
    virtual int RayHit(const tVect3& start, const tVect3& end, tVect3& hit, tVect3& normal, tMeshBones bones);

protected:
    // 8: grows box by the positions of the vertices linked to the bone; an
    // empty result becomes the zero box; with more than one bone the box is
    // then taken into the bone's bind space (its inverse initial transform).
    virtual void AddBoneBound(uint16_t bone, tAABB& box);

public:
    // 9: builds one box per bone from the vertices; logs "Mesh has empty
    // bound: %s\n" when every box is empty.
    virtual void GenerateBoundingBoxes();
    // 10: merges box k into the initial bound of the skeleton bone of mesh
    // bone k (an empty bound is replaced).
    virtual void UpdateBoundingBoxes(tMeshBones bones);
    // 11: multiplies every vertex position component-wise.
    virtual void SetScale(const tVect3& scale);
    // 12: the renderer's Draw when there is a renderer.
    virtual void Draw(int shader, tMeshBones bones);
    // 13: nothing.
    virtual void DrawShadowed(int shader, tMeshBones bones, m4x4& shadow, float value);
    // 14: "meshformat", "stripmethod", "set_flags", "reset_flags" (decimal
    // values); any other name raises "Param %s not supported by cMesh\n".
    virtual void SetParam(const char* name, const char* value);
    // 15: resolves the bone table (raises "Better exit gracefully than
    // crash!\n" when a bone is missing); the concrete classes then make
    // their renderer.
    virtual void CreateMeshRenderer();
    // 16: a clone copies its source's vertices back over its own.
    virtual void Restore();
    // 17: the renderer's Update(first, last, 0) with first at least 0 and
    // last at most the vertex count (negative: the vertex count).
    virtual void UpdateMeshRenderer(int first, int last);
    // 18: a new mesh of this class in level with a copy of the vertices,
    // sharing indices, groups, bone table and boxes with this mesh (which
    // must outlive it). Raises as CreateMeshRenderer when a bone is missing.
    virtual cMesh* Clone(cModelLOD* level);
    // 19: index advance per triangle: 3 for a list, 1 for a strip, else 0.
    virtual int GetPrimGroupIndStep(uint16_t group) const;
    // 20: the posed position of a vertex: the zero vector here.
    virtual tVect3 GetVertPos(tMeshBones bones, uint16_t index);
    // 21: the stored (bind-pose) position; index below the vertex count.
    virtual tVect3& GetVertPos(uint16_t index);
    // 22: the posed normal: the zero vector here.
    virtual tVect3 GetVertNor(tMeshBones bones, uint16_t index);
    // 23
    virtual tVect3& GetVertNor(uint16_t index);
    // 24
    virtual tVect2& GetVertTex(uint16_t index);
    // 25: the stored ARGB colour; for a format without colour a shared value
    // set to 0xFFFFFFFF on every call.
    virtual uint32_t& GetVertCol(uint16_t index);
    // 26: 1 when the vertex follows the mesh bone: bone 0 here.
    virtual int IsVertLinked(uint16_t vertex, uint16_t bone);
    // 27: 1 when one of the triangle's three vertices does.
    virtual int IsTriLinked(const uint16_t* indices, uint16_t bone);
    // 28: the _tRenderVertexType of the vertices; 0xFFFFFFFF (none) here.
    virtual uint32_t GetVertType() const;
    // 29: bytes per vertex (0 for a type the render tables do not cover).
    virtual uint32_t GetVertSize() const;
    // 30-33: component offsets (VC_NONE when absent or for an uncovered type).
    virtual uint32_t GetVertPosOffset() const;
    virtual uint32_t GetVertNorOffset() const;
    virtual uint32_t GetVertTexOffset() const;
    virtual uint32_t GetVertColOffset() const;
    // 34: a new mesh holding decal triangles for this one; null: no decals.
    virtual cMesh* CreateDecalMesh(int size, int shader);
    // 35: adds a decal (pos and normal in the space of the first bone); 1
    // when carried out; 0 here.
    virtual int AddDecal(const tVect3& pos, const tVect3& normal, int style, tMeshBones bones, int buffer);

    // ---- non-virtual ---------------------------------------------------------------------------
    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

    void AddRef() { ++m_nRefCount; }
    int GetRefCount() const { return m_nRefCount; }
    // The static-model queue's last entry for this mesh in queue 0 or 1
    // (0xFFFF: none).
    uint16_t GetLastEntry(int queue) const { return m_nLastEntry[queue & 1]; }
    void SetLastEntry(int queue, uint16_t entry) { m_nLastEntry[queue & 1] = entry; }
    // The new count (a count of 0 stays 0).
    int Release();

    void SetParent(cModelLOD* level) { m_pParent = level; }
    cModelLOD* GetParent() const { return m_pParent; }
    uint16_t GetShaderIndex() const { return m_nShaderIndex; }
    unsigned int GetVertCount() const { return m_nVertCount; }
    void* GetVertBuffer() const { return m_pVertBuffer; }
    uint16_t* GetIndBuffer() const { return m_pIndBuffer; }
    cMesh* GetOriginal() const { return m_pSourceMesh; }
    int GetBoneCount() const { return m_nBoneCount; }
    // The skeleton index of mesh bone k; MESH_NO_BONE for a bone that is
    // missing, not resolved yet, or k past the bones.
    int GetBone(uint16_t k) const { return m_pBoneLUT && k < m_nBoneCount ? int(m_pBoneLUT[k]) : int(MESH_NO_BONE); }
    uint16_t GetUsedIndCount() const { return m_nUsedIndCount; }
    uint16_t GetPrimGroupCount() const { return m_nPrimGroupCount; }
    uint16_t GetPrimGroupIndCount(uint16_t group) const { return m_pPrimGroups[group].indexCount; }
    void SetFlags(uint16_t bits) { m_nFlags = static_cast<uint16_t>(m_nFlags | bits); }
    void ClearFlags(uint16_t bits) { m_nFlags = static_cast<uint16_t>(m_nFlags & ~bits); }
    uint16_t GetFlags() const { return m_nFlags; }

    // The sum of the groups' index counts.
    uint16_t GetIndCount() const;

    // ---- tool steps ----------------------------------------------------------------------------
    // Turns the index array, read as one triangle list, into strips with
    // method 1 "NV (cache aware)", 2 "SGI", 3 "TUNNELING" or 4 "TUNNELING
    // (ignore winding)" and logs the statistics on MESHMAN; 0 (or any other
    // value, printed "NONE") only logs. A mesh of more than two bones, a
    // clone, or a result of more than 65535 indices stays unchanged.
    void GenerateStrips(int method);
    // Moves the texture coordinates of each patch of triangles connected
    // through shared vertex indices by whole repeats towards 0; a patch
    // wider than limit is reported (and still moved).
    void OptimizeTexCoords(const tVect2& limit);
    // Triangles of a group: a list index count / 3, a strip index count - 2
    // (0 below 2 indices), any other render type 0.
    int GetPrimGroupTriCount(uint16_t group) const;
    // The group's render type: 4 or 5, 0 for any other.
    int GetPrimGroupRenderType(uint16_t group) const;

    // The skin of the level, or null.
    cModelSkin* GetSkin() const;
    // The skeleton of the skin's model definition, or null.
    cBoneSkeleton* GetBoneSkel() const;

    // Resolves the bone table (raises as CreateMeshRenderer when a bone is
    // missing) and gives the skeleton bone of every mesh bone the zero box
    // as its initial bound.
    void InitBoundingBoxes(tMeshBones bones);

    // The corners of triangle t of a group (its indices at i) in the order
    // the one-sided tests take them: a strip's odd triangles turned so the
    // whole strip faces one way; false for a strip triangle with two equal
    // corners, which is skipped.
    static bool FacingCorners(int renderType, int t, const uint16_t* i, uint16_t (&c)[3])
    {
        c[0] = i[0], c[1] = i[1], c[2] = i[2];
        if (renderType != RENDER_PRIMITIVE_TRIANGLESTRIP)
            return true;
        if (i[0] == i[1] || i[1] == i[2] || i[0] == i[2])
            return false;
        if (t & 1)
            c[0] = i[2], c[2] = i[0];
        return true;
    }

    // Calls visit(group, t, indices) for every triangle in walking order
    // (indices: its three indices); stops as soon as visit returns false.
    template <class F>
    void ForEachTriangle(F&& visit)
    {
        uint32_t start = 0;
        for (uint16_t g = 0; g < m_nPrimGroupCount; ++g)
        {
            const int count = GetPrimGroupTriCount(g);
            const int step = GetPrimGroupIndStep(g);
            for (int t = 0; t < count; ++t)
                if (!visit(g, t, m_pIndBuffer + start + uint32_t(t * step)))
                    return;
            start += m_pPrimGroups[g].indexCount;
        }
    }

protected:
    // ---- record parts --------------------------------------------------------------------------
    // u16 bone count (at most MESH_BONES_MAX), then the names, kept until
    // the bone table is resolved (an empty name is a missing bone).
    void LoadBoneList(cModelFileLoad* file);
    // V, G, I and the arrays; every index below V and the groups holding
    // exactly I indices, or the load fails.
    void LoadMeshData(cModelFileLoad* file);
    // The names of the bones: those still unresolved as read, else the
    // skeleton's names (an empty string for a missing bone).
    void SaveBoneList(cModelFileSave* file) const;
    // Zero boxes when the mesh has none yet.
    void SaveMeshData(cModelFileSave* file) const;
    void FreeBoneNames();
    // Frees vertices, groups, indices, bone table and boxes (those the mesh
    // owns) and zeroes their counts.
    void FreeMeshData();
    // Raises the unexpected-end error of a mesh record cut short.
    [[noreturn]] static void RecordCutShort(cModelFileLoad* file);
    // Logs the reason on MESHMAN and fails the load through ModelErrorExit.
    [[noreturn]] static void RefuseRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // One group: a list of n triangles (3n indices) or a strip of n (n + 2),
    // with a new uninitialised index array of that many indices.
    void CreateTriList(uint16_t n);
    void CreateTriStrip(uint16_t n);

    // The posed forms of RayHit and Point2Point.
    int RayHitMulti(const tVect3& start, const tVect3& end, tVect3& hit, tVect3& normal, tMeshBones bones);
    int Point2PointMulti(const tVect3& from, const tVect3& to, tMeshBones bones);

    // The four corners of a decal square of the style's size in frame's xy
    // plane (turned by a random whole degree first when the style asks for
    // it); the vertex form adds the normal and the style's texture corners.
    static void MakeDecal(tVXMesh out[4], const tDecalStyle& style, const m4x4& frame, const tVect3& normal);
    static void MakeDecal(tVect3 out[4], const tDecalStyle& style, const m4x4& frame);

    // Merges box into the bone's initial bound (an empty bound is replaced).
    static void MergeBoneBound(cBoneStatic* bone, const tAABB& box);
    // The skeleton bone of mesh bone k in the bone array; null when absent.
    cBoneStatic* MeshBone(tMeshBones bones, uint16_t k) const;
    // The same from the mesh's own skeleton (GetBoneSkel).
    cBoneStatic* SkeletonBone(uint16_t k) const;
    // The name of mesh bone k for messages and records: unresolved name,
    // else the skeleton bone's; null when there is none.
    const char* MeshBoneName(uint16_t k) const;
    // The bytes of vertex i.
    uint8_t* VertexAt(uint16_t index) const { return m_pVertBuffer + uint32_t(index) * GetVertSize(); }

    cModelLOD* m_pParent;
    cMesh* m_pSourceMesh;
    cMeshRenderer* m_pMeshRenderer;
    tMeshPrimGroup* m_pPrimGroups;
    uint8_t* m_pVertBuffer;
    uint16_t* m_pIndBuffer;
    uint16_t* m_pBoneLUT;
    tAABB* m_pBoneBounds;
    char** m_ppBoneNames;
    uint16_t m_nRefCount;
    uint16_t m_nBoneCount;
    uint16_t m_nVertCount;
    uint16_t m_nUsedIndCount;
    uint16_t m_nDecalCursor;
    uint16_t m_nPrimGroupCount;
    uint16_t m_nShaderIndex;
    uint16_t m_nFlags;
    uint16_t m_nMeshFormat;
    uint16_t m_nStripMethod;
    uint16_t m_nAux;
    // The latest static-queue entry for this mesh in the current batch, per
    // queue; 0xFFFF when none (written by the model manager's queue).
    uint16_t m_nLastEntry[2] = {0xFFFF, 0xFFFF};
    // 1 for a clone: groups, indices, bone table and boxes (and a skinned
    // mesh's links and chunks) belong to the mesh it was cloned from.
    uint8_t m_bSharesData;
};
