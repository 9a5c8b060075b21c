#pragma once
// Shared pieces of the mesh tests:
//  - tMeshSpec, a mesh described by its parts, with the small shapes the
//    tests use (quad, cube, strip, two-bone bar, three-bone triangle);
//  - MeshRecordBytes, its record written by hand (cByteBuilder), apart from
//    the engine's writer;
//  - cTestMeshOf<Base>, a mesh class of the tests that fills itself from a
//    spec in code and opens the protected operations to the tests (its type
//    record is its base's, so it saves as the base class);
//  - cMeshScene, a model definition with a three-bone skeleton (Root at
//    (0, 0, 5), Upper on it, Lower at (1, 0, 0) from Upper), a skin and a
//    level, so a mesh set into the level finds its skeleton;
//  - loading a record through the model-file form of CreateInstance.
#include <random>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "core/strings.h"
#include "model/mesh.h"
#include "model/mesh_blended.h"
#include "model/mesh_renderer.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_skin.h"
#include "model_test_support.h"

struct tMeshGroupSpec
{
    uint16_t type;
    std::vector<uint16_t> indices;
};

struct tMeshSpec
{
    std::string type = "MeshBlended";
    uint16_t shader = 2;
    uint16_t flags = 0;
    std::vector<std::string> bones;   // "" writes an empty name
    std::vector<tVXTMesh> verts;      // the colour is stored only by formats that have one
    std::vector<tMeshGroupSpec> groups;
    std::vector<tAABB> boxes;         // empty: zero boxes
    std::vector<tVertLink> links;     // empty: every vertex on mesh bone 0 alone
    std::vector<tMeshChunk> chunks;

    uint16_t IndexCount() const
    {
        size_t n = 0;
        for (const auto& g : groups)
            n += g.indices.size();
        return uint16_t(n);
    }
};

inline tVXTMesh MeshVertex(float x, float y, float z, float u = 0, float v = 0, uint32_t color = 0xFF804020u)
{
    tVXTMesh m;
    m.pos = tVect3(x, y, z);
    m.normal = tVect3(0, 0, 1);
    m.color = color;
    m.u = u;
    m.v = v;
    return m;
}

inline tVertLink Link(float weight, uint16_t bone0, uint16_t bone1 = MESH_NO_BONE)
{
    tVertLink l;
    l.weight = weight;
    l.bone0 = bone0;
    l.bone1 = bone1;
    return l;
}

// ---- shapes ------------------------------------------------------------------------------------------

// A unit square in the z = 0 plane facing +z, two listed triangles, one bone.
inline tMeshSpec QuadSpec()
{
    tMeshSpec s;
    s.bones = {"Upper"};
    s.verts = {MeshVertex(0, 0, 0, 0, 0), MeshVertex(1, 0, 0, 1, 0), MeshVertex(1, 1, 0, 1, 1),
               MeshVertex(0, 1, 0, 0, 1)};
    s.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, {0, 1, 2, 0, 2, 3}}};
    return s;
}

// The cube [0, 1]^3 with outward faces, twelve listed triangles, one bone.
inline tMeshSpec CubeSpec()
{
    tMeshSpec s;
    s.bones = {"Upper"};
    for (int i = 0; i < 8; ++i)
        s.verts.push_back(MeshVertex(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    s.groups = {{RENDER_PRIMITIVE_TRIANGLELIST,
                 {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5,
                  3, 7, 5}}};
    return s;
}

// A ribbon of four triangles (x 0 to 1, y 0 to 2) in the z = 0 plane facing
// +z, as one strip of six indices, one bone: vertex k at (k % 2, k / 2).
inline tMeshSpec StripSpec()
{
    tMeshSpec s;
    s.bones = {"Upper"};
    for (int k = 0; k < 6; ++k)
        s.verts.push_back(MeshVertex(float(k % 2), float(k / 2), 0));
    s.groups = {{RENDER_PRIMITIVE_TRIANGLESTRIP, {0, 1, 2, 3, 4, 5}}};
    return s;
}

// A bar from x = 0 to 2 (y 0 to 1, z = 5, facing +z) on two bones: the
// first column follows Upper, the middle one both half and half, the last
// Lower. Mesh bones Upper, Lower (skeleton bones 1 and 2 of cMeshScene).
inline tMeshSpec BarSpec()
{
    tMeshSpec s;
    s.shader = 1;
    s.flags = MESHFLAG_SHADOW | 0x0100;
    s.bones = {"Upper", "Lower"};
    for (int i = 0; i < 3; ++i)
    {
        s.verts.push_back(MeshVertex(float(i), 0, 5, 0.5f * float(i), 0));
        s.verts.push_back(MeshVertex(float(i), 1, 5, 0.5f * float(i), 1));
    }
    s.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5}}};
    s.links = {Link(1, 0), Link(1, 0), Link(0.5f, 0, 1), Link(0.5f, 0, 1), Link(1, 1), Link(1, 1)};
    return s;
}

// One triangle whose corners follow three different bones.
inline tMeshSpec ThreeBoneTriangleSpec()
{
    tMeshSpec s;
    s.bones = {"Root", "Upper", "Lower"};
    s.verts = {MeshVertex(0, 0, 5), MeshVertex(1, 0, 5), MeshVertex(0, 1, 5)};
    s.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, {0, 1, 2}}};
    s.links = {Link(1, 0), Link(1, 1), Link(1, 2)};
    return s;
}

// ---- the record by hand ------------------------------------------------------------------------------

inline uint32_t SpecVertexSize(const tMeshSpec& s)
{
    return s.type == "MeshBlendedPrelit" || s.type == "MeshRigidPrelit" ? 36u : 32u;
}

// Header, bone list and mesh data of the spec's record, type id first.
inline cByteBuilder& MeshRecordPrefix(cByteBuilder& b, const tMeshSpec& s)
{
    b.Le16(ReferenceTypeId(s.type.c_str())).Le16(s.shader).Le16(s.flags).Le16(0);
    b.Le16(uint32_t(s.bones.size()));
    for (const auto& name : s.bones)
        b.Str(name);
    b.Le16(uint32_t(s.verts.size())).Le16(uint32_t(s.groups.size())).Le16(s.IndexCount());
    for (const auto& v : s.verts)
    {
        b.Vec3(v.pos.x, v.pos.y, v.pos.z).Vec3(v.normal.x, v.normal.y, v.normal.z);
        if (SpecVertexSize(s) == 36)
            b.Le32(v.color);
        b.F32(v.u).F32(v.v);
    }
    for (const auto& g : s.groups)
        b.Le16(g.type).Le16(uint32_t(g.indices.size()));
    for (const auto& g : s.groups)
        for (uint16_t i : g.indices)
            b.Le16(i);
    for (size_t k = 0; k < s.bones.size(); ++k)
    {
        const tAABB box = k < s.boxes.size() ? s.boxes[k] : tAABB(0, 0, 0, 0, 0, 0);
        b.Vec3(box.min.x, box.min.y, box.min.z).Vec3(box.max.x, box.max.y, box.max.z);
    }
    return b;
}

// The whole skinned-mesh record.
inline std::string MeshRecordBytes(const tMeshSpec& s)
{
    cByteBuilder b;
    MeshRecordPrefix(b, s);
    for (size_t v = 0; v < s.verts.size(); ++v)
    {
        const tVertLink l = v < s.links.size() ? s.links[v] : Link(1, 0);
        b.F32(l.weight).Le16(l.bone0).Le16(l.bone1);
    }
    b.Le16(uint32_t(s.chunks.size()));
    for (const auto& c : s.chunks)
        b.Le16(c.firstIndex).Le16(c.indexCount).Le16(c.bone0).Le16(c.bone1);
    return b.Bytes();
}

// ---- meshes built in code ----------------------------------------------------------------------------

template <class Base>
class cTestMeshOf : public Base
{
public:
    using Base::AddBoneBound;
    using Base::CreateTriList;
    using Base::CreateTriStrip;
    using Base::InitBoneLUT;
    using Base::MakeDecal;

    const tAABB* Boxes() const { return this->m_pBoneBounds; }
    const uint16_t* BoneTable() const { return this->m_pBoneLUT; }
    int SharesData() const { return this->m_bSharesData; }
    void SetRenderer(cMeshRenderer* renderer) { this->m_pMeshRenderer = renderer; }
    cMeshRenderer* Renderer() const { return this->m_pMeshRenderer; }
    uint16_t MeshFormat() const { return this->m_nMeshFormat; }
    // The bone table as given (count = its size), in place of names to resolve.
    void SetBoneTable(const std::vector<uint16_t>& table)
    {
        this->FreeBoneNames();
        quietsfree(this->m_pBoneLUT);
        this->m_nBoneCount = uint16_t(table.size());
        if (!table.empty())
        {
            this->m_pBoneLUT = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(table.size() * sizeof(uint16_t)));
            memcpy(this->m_pBoneLUT, table.data(), table.size() * sizeof(uint16_t));
        }
    }
    uint16_t StripMethod() const { return this->m_nStripMethod; }

    // Takes the spec's parts (the mesh must be new and empty).
    void Fill(const tMeshSpec& s)
    {
        this->m_nShaderIndex = s.shader;
        this->m_nFlags = s.flags;
        const size_t bones = s.bones.size();
        if (bones)
        {
            this->m_ppBoneNames = static_cast<char**>(cDebugSystem::SafeMalloc(bones * sizeof(char*)));
            for (size_t k = 0; k < bones; ++k)
                this->m_ppBoneNames[k] = s.bones[k].empty() ? nullptr : sstrdup(s.bones[k].c_str());
        }
        this->m_nBoneCount = uint16_t(bones);
        const uint32_t size = this->GetVertSize();
        if (size && !s.verts.empty())
        {
            this->m_pVertBuffer = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(s.verts.size() * size));
            this->m_nVertCount = uint16_t(s.verts.size());
            for (size_t i = 0; i < s.verts.size(); ++i)
            {
                const uint16_t v = uint16_t(i);
                this->GetVertPos(v) = s.verts[i].pos;
                this->GetVertNor(v) = s.verts[i].normal;
                this->GetVertTex(v) = tVect2(s.verts[i].u, s.verts[i].v);
                this->GetVertCol(v) = s.verts[i].color;
            }
        }
        if (!s.groups.empty())
        {
            this->m_pPrimGroups =
                static_cast<tMeshPrimGroup*>(cDebugSystem::SafeMalloc(s.groups.size() * sizeof(tMeshPrimGroup)));
            this->m_nPrimGroupCount = uint16_t(s.groups.size());
            std::vector<uint16_t> all;
            for (size_t g = 0; g < s.groups.size(); ++g)
            {
                this->m_pPrimGroups[g].renderType = s.groups[g].type;
                this->m_pPrimGroups[g].indexCount = uint16_t(s.groups[g].indices.size());
                all.insert(all.end(), s.groups[g].indices.begin(), s.groups[g].indices.end());
            }
            if (!all.empty())
            {
                this->m_pIndBuffer = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(all.size() * 2));
                memcpy(this->m_pIndBuffer, all.data(), all.size() * 2);
            }
        }
        this->m_nUsedIndCount = this->GetIndCount();
        if (!s.boxes.empty())
        {
            this->m_pBoneBounds = static_cast<tAABB*>(cDebugSystem::SafeMalloc(s.boxes.size() * sizeof(tAABB)));
            memcpy(static_cast<void*>(this->m_pBoneBounds), s.boxes.data(), s.boxes.size() * sizeof(tAABB));
        }
        if constexpr (std::is_base_of<cMeshBlended, Base>::value)
        {
            if (this->m_nVertCount)
            {
                this->m_pVertLinks =
                    static_cast<tVertLink*>(cDebugSystem::SafeMalloc(this->m_nVertCount * sizeof(tVertLink)));
                for (size_t v = 0; v < this->m_nVertCount; ++v)
                    this->m_pVertLinks[v] = v < s.links.size() ? s.links[v] : Link(1, 0);
            }
            if (!s.chunks.empty())
            {
                this->m_pChunks =
                    static_cast<tMeshChunk*>(cDebugSystem::SafeMalloc(s.chunks.size() * sizeof(tMeshChunk)));
                memcpy(this->m_pChunks, s.chunks.data(), s.chunks.size() * sizeof(tMeshChunk));
                this->m_wChunkCount = uint16_t(s.chunks.size());
            }
        }
    }
};

typedef cTestMeshOf<cMesh> cTestMesh;
typedef cTestMeshOf<cMeshBlended> cTestMeshBlended;
typedef cTestMeshOf<cMeshBlendedPrelit> cTestMeshPrelit;

// A new skinned mesh of the test class from a spec, placed in level (may be null).
inline cTestMeshBlended* BuildMesh(const tMeshSpec& s, cModelLOD* level = nullptr)
{
    cTestMeshBlended* mesh = snew<cTestMeshBlended>();
    mesh->Fill(s);
    mesh->SetParent(level);
    return mesh;
}

// ---- the scene ---------------------------------------------------------------------------------------

class cMeshScene
{
public:
    cMeshScene() : m_skin(&m_def)
    {
        m_level.SetSkin(&m_skin);
        m_skin.SetName("Models\\Test\\Bar.skin");
        m_pSkeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        m_def.SetBoneSkel(m_pSkeleton);
        m_pRoot = AddTestBone(m_pSkeleton, "Root", nullptr, tVect3(0, 0, 5));
        m_pUpper = AddTestBone(m_pSkeleton, "Upper", m_pRoot, tVect3(0, 0, 0));
        m_pLower = AddTestBone(m_pSkeleton, "Lower", m_pUpper, tVect3(1, 0, 0));
        m_pSkeleton->Rebuild();
    }

    tMeshBones Bones() const { return m_pSkeleton->GetBoneArray(); }
    cModelLOD* Level() { return &m_level; }
    // Upper and Lower each turned by 90 degrees about z: Upper's transform
    // is Rz(90) at (0, 0, 5), Lower's Rz(180) at (0, 1, 5).
    void Bend()
    {
        m_pUpper->SetRotRel(tVect3(0, 0, 90));
        m_pLower->SetRotRel(tVect3(0, 0, 90));
    }

    cModelDef m_def;
    cModelSkin m_skin;
    cModelLOD m_level;
    cBoneSkeleton* m_pSkeleton;
    cBone* m_pRoot;
    cBone* m_pUpper;
    cBone* m_pLower;
};

// ---- records through the model-file form ---------------------------------------------------------------

// The bytes a mesh's Save writes.
inline std::string SaveMeshBytes(const cMesh* mesh)
{
    cModelFileSaveMem out;
    mesh->Save(&out);
    return out.Bytes();
}

// Creates the mesh from the record's type id (null for an unregistered
// id), places it in level and loads it; a mesh whose load raises is
// destroyed before the error goes on. No byte past the record is asked for.
inline cMesh* LoadMeshRecord(const std::string& bytes, cModelLOD* level, unsigned* consumed = nullptr)
{
    cModelFileLoadMem file(bytes, "models/test/mesh.skin");
    cMesh* mesh = CreateInstance<cMesh>(&file);
    if (mesh)
    {
        mesh->SetParent(level);
        try
        {
            mesh->Load(&file);
        }
        catch (...)
        {
            mesh->Destroy();
            EXPECT_EQ(file.m_nOverreads, 0u);
            throw;
        }
    }
    EXPECT_EQ(file.m_nOverreads, 0u);
    if (consumed)
        *consumed = file.GetPos();
    return mesh;
}

inline void ExpectVectNear(const tVect3& got, const tVect3& want, float tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

inline void ExpectBoxNear(const tAABB& got, const tAABB& want, float tolerance = 1e-5f)
{
    ExpectVectNear(got.min, want.min, tolerance, "box minimum");
    ExpectVectNear(got.max, want.max, tolerance, "box maximum");
}

// One to three random edits of a record: bit flips, random bytes, extreme
// u16 fields, insertions, deletions, cuts and copies of its own bytes.
inline void MutateRecord(std::string& bytes, std::mt19937& random)
{
    auto pick = [&](size_t n) { return n ? size_t(random() % n) : size_t(0); };
    const int edits = 1 + int(pick(3));
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        const size_t at = pick(bytes.size());
        switch (pick(7))
        {
        case 0:
            bytes[at] = char(bytes[at] ^ (1 << pick(8)));
            break;
        case 1:
            bytes[at] = char(random());
            break;
        case 2:
        {
            static const uint16_t extremes[] = {0, 1, 2, 3, 6, 64, 65, 0x7FFF, 0xFFFE, 0xFFFF};
            const uint16_t v = extremes[pick(10)];
            bytes[at & ~size_t(1)] = char(v & 0xFF);
            if ((at | 1) < bytes.size())
                bytes[at | 1] = char(v >> 8);
            break;
        }
        case 3:
            bytes.insert(at, std::string(1 + pick(8), char(random())));
            break;
        case 4:
            bytes.erase(at, 1 + pick(8));
            break;
        case 5:
            bytes.resize(at);
            break;
        default:
            bytes.insert(at, bytes.substr(pick(bytes.size()), 1 + pick(16)));
            break;
        }
    }
}
