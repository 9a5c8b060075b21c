#pragma once
// cMeshRigidExt ("MeshRigidPS2", parent "Mesh"): the rigid mesh of a
// console target, built by the model tools with separate per-vertex arrays
// and saved either raw or through a compiler hook the tools supply. It is
// never drawn here, and its records are always refused when loading
// ("PS2 models cannot be loaded on PC!\n").
//
// Record: u16 type id, u32 record flags (1 colours, 2 compiled form, 4 mesh
// flags follow), [u16 mesh flags], the bone list, bone count x 24-byte
// boxes, then the raw form {u16 V, u16 I, u16 G, V x 12 positions, V x 12
// normals, V x 8 texture coordinates, G x 4 groups, I x 2 indices, I / 3
// triangle shader bytes, [V x 4 colours]} or what the hook writes.
#include <cstdint>
#include <cstdio>

#include "model/mesh.h"
#include "render/render_types.h"

struct tMakeupStroke;

enum : uint32_t
{
    MESHEXT_COLORS = 0x1,
    MESHEXT_COMPILED = 0x2,
    MESHEXT_FLAGS = 0x4,
};

// What the compiler hook is handed (by value): pointers into the mesh and
// scratch arrays that live for the call only. Never written to a file.
class cRigidCompileData
{
public:
    virtual ~cRigidCompileData() {}
    uint32_t triCount = 0;
    uint32_t vertCount = 0;
    uint32_t boneCount = 0;
    const tVect3* positions = nullptr;
    const tVect3* normals = nullptr;
    const uint32_t* colors = nullptr;
    const tVect2* texCoords = nullptr;
    const float* extraFloats = nullptr;
    const unsigned* extraWords = nullptr;
    const m4x4* boneTMs = nullptr;        // per mesh bone, its inverse bind transform
    const uint16_t* indices = nullptr;
    const uint32_t* triShaders = nullptr; // per triangle
    uint32_t reserved = 0;
};

// kind, record, the default makeup's strokes and their count, strip method,
// mesh format, the file the compiled form goes to.
typedef int (*tMeshCompiler)(_tRenderBufferType kind, cRigidCompileData data, const tMakeupStroke* const* strokes,
                             unsigned strokeCount, unsigned stripMethod, unsigned meshFormat, FILE* file);

class cMeshRigidExt : public cMesh
{
public:
    static cModelReplicator m_replModel;   // "MeshRigidPS2", parent "Mesh"
    static void* CreateModel();

    cMeshRigidExt();
    ~cMeshRigidExt() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    // Always raises "PS2 models cannot be loaded on PC!\n" after reading the common part.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    void Draw(int, tMeshBones) override {}
    void DrawShadowed(int, tMeshBones, m4x4&, float) override {}
    // Only the bone table; no renderer.
    void CreateMeshRenderer() override;
    // 3 for every group (4 with a console render buffer).
    int GetPrimGroupIndStep(uint16_t) const override { return m_nRenderBuffer == -1 ? 3 : 4; }
    tVect3 GetVertPos(tMeshBones bones, uint16_t index) override;
    tVect3& GetVertPos(uint16_t index) override { return m_pPositions[index]; }
    tVect3 GetVertNor(tMeshBones bones, uint16_t index) override;
    tVect3& GetVertNor(uint16_t index) override { return m_pNormals[index]; }
    tVect2& GetVertTex(uint16_t index) override { return m_pTexCoords[index]; }
    uint32_t& GetVertCol(uint16_t index) override { return m_pColors[index]; }
    cMesh* CreateDecalMesh(int, int) override { return nullptr; }
    int AddDecal(const tVect3&, const tVect3&, int, tMeshBones, int) override { return 0; }
    virtual void RelinkRenderBuffer() {}

    // Hands the mesh to the compiler hook (the assertion "m_pfnCompiler !=
    // NULL" without one).
    void Compile(FILE* file, _tRenderBufferType kind, float* extraFloats, unsigned* extraWords) const;
    int GetRenderBuffer() const { return m_nRenderBuffer; }
    void SetCompiler(tMeshCompiler compiler) { m_pfnCompiler = compiler; }

    // Tools: V vertices (arrays zeroed, colours when withColors), one list
    // group of the indices with their triangle shaders (0).
    void Build(uint16_t vertCount, const uint16_t* indices, uint16_t indexCount, int withColors);
    uint8_t* GetTriShaders() const { return m_pTriShaders; }

protected:
    void SaveCommonData(cModelFileSave* file) const;
    uint32_t LoadCommonData(cModelFileLoad* file);
    void SaveMeshData(cModelFileSave* file) const;
    [[noreturn]] void LoadMeshData(cModelFileLoad* file, uint32_t flags);
    uint32_t RecordFlags() const;

    tVect3* m_pPositions;
    tVect3* m_pNormals;
    tVect2* m_pTexCoords;
    uint8_t* m_pTriShaders;
    uint32_t* m_pColors;
    int m_nRenderBuffer;
    tMeshCompiler m_pfnCompiler;
};
