#pragma once
// cRSDPertRRDX ("RSDPertRRXBOX"): the device data of a mesh drawn by the
// "PertRR" pipeline on the Direct3D backend. One vertex array (renderer
// vertex type MESH, 32 bytes) and one index array hold every submesh, one
// submesh per bone; a device vertex buffer and index buffer hold copies.
// Instance builds it from a data-item tree (for saving), Save and Load
// write and read it (Load also makes the device buffers and the vertex
// copy), Draw hands it to the shader's pipeline or, for a shader without
// one, draws the submeshes itself.
//
// The tree: the root's children named "mesh", each with
//   bone                    exactly one value, the bone's name
//   vertex_pos, vertex_nor  composites of three FLOATs
//   vertex_uv               a composite of two FLOATs
//   triangle_indexed        a composite of three INTs (a list), and/or
//   triangle_strip_indexed  INTs (a strip)
// with indices local to the mesh. When every mesh has a strip the stream is
// striped: the strips are the main indices and the lists are kept beside
// them for near-plane clipping (so a striped mesh needs both forms).
//
// The block after the geometry part (rsd.h), little-endian:
//   u32 striped, u32 N, N vertices of 32 bytes, u32 I, I u16 main indices,
//   [striped: u32 S, S u16 list indices], u32 M, M mesh records of 18 bytes:
//   u8 bone, u8 0, u16 first index, u16 first list index, u16 first vertex,
//   u16 vertex count, u16 index count, u16 list index count,
//   u16 primitive count, u16 list triangle count.
// Index values are absolute vertex numbers.
//
// Near-plane clipping: the pipeline clips a submesh in clip space with
// ClipNearPlane; the result lands in a scratch shared by every loaded
// stream of the class (GetClip* below), valid until the next clip.
//
//   cRSDPertRRDX* s = ...;   // loaded through rsdManager
//   int count;
//   const uint16_t* list = s->GetMeshListIndices(mesh, &count);
//   s->ClipNearPlane(s->GetVertexCopy(), m.firstVertex, m.vertexCount, list, count, worldViewProj);
//   draw cRSDPertRRDX::GetClipVertices() / GetNumClipVertices() with GetClipIndices() / GetNumClipIndices()
#include <cstdint>

#include "math/matrix.h"
#include "render/render_types.h"
#include "render/rsd.h"

class cRSDBlockReader;
class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

// One submesh. The main form draws primitiveCount triangles from
// indexCount main indices at firstIndex (a strip when the stream is
// striped, else a list); the list form (striped streams only) has
// listTriangleCount triangles at firstListIndex in the list indices.
struct tRSDPertRRMesh
{
    uint8_t bone;
    uint16_t firstIndex;
    uint16_t firstListIndex;
    uint16_t firstVertex;
    uint16_t vertexCount;
    uint16_t indexCount;
    uint16_t listIndexCount;
    uint16_t primitiveCount;
    uint16_t listTriangleCount;
};

// A vertex of the clip scratch: clip-space position, then normal and
// texture coordinate as the source had them.
struct tRSDClipVertex
{
    float x, y, z, w;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(tRSDClipVertex) == 36, "clip vertices are 36 bytes");
static_assert(sizeof(tVXMesh) == 32, "stream vertices are 32 bytes");

enum
{
    RSD_PERTRR_MESH_BYTES = 18,     // a mesh record in the block
    RSD_PERTRR_VERTEX_BYTES = 32,   // a vertex in the block and the device buffer
    RSD_PERTRR_MAX_BONES = 64,      // bits of the two-word bone mask
    RSD_PERTRR_PRIM_LIST = 4,       // D3DPT_TRIANGLELIST
    RSD_PERTRR_PRIM_STRIP = 5,      // D3DPT_TRIANGLESTRIP
};

// The frame stamp of a stream never rewritten: no renderer frame, so the
// first frame (number 0) deforms too.
constexpr unsigned RSD_PERTRR_NEVER_STAMPED = 0xFFFFFFFFu;

class cRSDPertRRDX : public cRSDGeometry
{
public:
    // Empty; primitive type 4, frame stamp RSD_PERTRR_NEVER_STAMPED.
    cRSDPertRRDX();
    // Frees the arrays and the device buffers; the last loaded stream also
    // frees the clip scratch.
    ~cRSDPertRRDX() override;

    const char* GetName() const override;
    // Reads the block, makes the vertex copy, both device buffers and room
    // in the clip scratch. 0 (logged) for a short or impossible block, a
    // stream of more than 64 bones, or a failed buffer creation.
    int Load(cFile* file) override;
    // The geometry part + 16 + 32 N + 2 I [+ 4 + 2 S] + 18 M bytes.
    int Save(FILE* file) const override;
    // Releases the device buffers (device loss).
    void DestroyPlatformData() override;
    // Makes the device buffers again from the source arrays; a failure is
    // logged and leaves the stream without that buffer (Draw then skips it).
    void Restore(unsigned char* block) override;
    // Through the shader's pipeline when it has one, else the fixed-function
    // path: each pass, each mesh whose bone bit is set, with its bone's
    // world matrix. A stream without device buffers draws nothing (logged once).
    void Draw(int shader, const m4x4* const* boneTMs, const m4x4* const* invInitTMs,
              const unsigned int* boneMask) override;
    // Builds the stream from the tree and logs its summary on channel 0;
    // 0 (logged) when the tree cannot make a stream.
    int Instance(cDataItemNode* root) override;

    // Clips one submesh against clip-space z = 0: vertexCount vertices from
    // vertices + firstVertex go through matrix; each triangle of the
    // indexCount absolute list indices is kept, dropped or cut (new vertices
    // appended with z = 0), winding kept. Results: GetClip* (local indices).
    // The scratch must hold vertexCount + 2 x triangles vertices and
    // 2 x indexCount indices, as Load sizes it for every loaded submesh; a
    // larger call clips nothing (counts 0), and so does a triangle whose
    // index lies outside the submesh.
    void ClipNearPlane(const tVXMesh* vertices, int firstVertex, int vertexCount, const uint16_t* indices,
                       int indexCount, const m4x4& matrix);

    // ---- what the pipeline reads --------------------------------------------------------------------
    int IsStriped() const { return m_bStriped; }
    int GetNumVertices() const { return m_nNumVertices; }
    const tVXMesh* GetVertices() const { return m_pVertices; }
    // The working copy the pipeline's wave writes (null before Load).
    tVXMesh* GetVertexCopy() { return m_pVertexCopy; }
    const tVXMesh* GetVertexCopy() const { return m_pVertexCopy; }
    int GetNumIndices() const { return m_nNumIndices; }
    const uint16_t* GetIndices() const { return m_pIndices; }
    int GetNumListIndices() const { return m_nNumListIndices; }
    const uint16_t* GetListIndices() const { return m_pListIndices; }
    int GetNumMeshes() const { return m_nNumMeshes; }
    const tRSDPertRRMesh* GetMeshes() const { return m_pMeshes; }
    // The mesh's triangle list (absolute indices) and its index count:
    // the list indices of a striped stream, else the main indices.
    const uint16_t* GetMeshListIndices(int mesh, int* count) const;
    IDirect3DVertexBuffer8* GetVertexBuffer() const { return m_pVertexBuffer; }
    IDirect3DIndexBuffer8* GetIndexBuffer() const { return m_pIndexBuffer; }
    // 5 (strips) or 4 (lists).
    int GetPrimitiveType() const { return m_nPrimitiveType; }
    // Renderer frame of the last rewrite of the vertex copy or buffer.
    unsigned GetFrameStamp() const { return m_nFrameStamp; }
    void SetFrameStamp(unsigned frame) { m_nFrameStamp = frame; }

    // ---- the shared clip scratch ---------------------------------------------------------------------
    static const tRSDClipVertex* GetClipVertices();
    static int GetNumClipVertices();
    static const uint16_t* GetClipIndices();
    static int GetNumClipIndices();
    // One bit per clip vertex of the last clip: set when it was behind.
    static const uint8_t* GetClipBehind();
    static int GetClipVertexCapacity();
    static int GetClipIndexCapacity();
    // Streams read by Load and not yet destroyed.
    static int GetNumLoaded();

    static const char* GetClassNameA() { return "RSDPertRRXBOX"; }
    static void* InstanceFunction();
    static cRenderPipelineReplicator m_Replicator;

private:
    // Back to the state after construction (device buffers released,
    // loaded count kept).
    void Release();
    // Checks the mesh records against the bones, vertices and indices.
    int CheckMeshes(cRSDBlockReader& in) const;
    // Both device buffers from the source arrays; 0 when one fails.
    int CreateBuffers(int logRestore);
    void ReleaseBuffers();
    // Grows the shared scratch to what this stream's submeshes need and
    // counts the stream as loaded.
    void ReserveClipScratch();
    // The stream is no longer counted; the last one frees the scratch.
    void LeaveClipScratch();

    int m_bStriped;
    int m_nNumVertices;
    tVXMesh* m_pVertices;
    tVXMesh* m_pVertexCopy;
    int m_nNumIndices;
    uint16_t* m_pIndices;
    int m_nNumListIndices;
    uint16_t* m_pListIndices;
    int m_nNumMeshes;
    tRSDPertRRMesh* m_pMeshes;
    IDirect3DVertexBuffer8* m_pVertexBuffer;
    IDirect3DIndexBuffer8* m_pIndexBuffer;
    int m_nPrimitiveType;
    unsigned m_nFrameStamp;
    int m_bLoaded;          // counted in the scratch's loaded streams
    int m_bMissingLogged;   // the missing-buffer line was written
};
