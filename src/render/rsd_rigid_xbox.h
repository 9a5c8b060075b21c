#pragma once
// cRSDRigidXBOX ("RSDRigidXBOX"): the stream data of a rigid mesh in the
// XBOX layout: vertices in the renderer's MESH (32 bytes) or TMESH (36
// bytes, with a colour) layout, one index array in which each submesh is a
// strip or a list, and one submesh per bone. It is a conversion target:
// Instance builds it from a data-item tree, Save and Load write and read
// it; it makes no device data and draws nothing.
//
// The tree: the root's children named "mesh" are nodes, each with
//   bone                    one LITERAL or STRING value, the bone's name
//   vertex_pos, vertex_nor  composites of three FLOATs
//   vertex_uv               a composite of two FLOATs
//   color_rgb               (optional) a composite of three FLOATs, 0..1
//   triangle_indexed        a composite of three INTs (a list), and/or
//   triangle_strip_indexed  INTs (a strip, used when both are present)
// with indices local to the mesh. Colours are kept only when every mesh
// has them.
//
// The block after the geometry part (rsd.h), little-endian:
//   u32 vertex type (2 or 3), u32 N, N vertices, u32 I, I u16 indices,
//   u32 M, M mesh records of 14 bytes:
//   u8 bone, u8 0, u16 first index, u16 first vertex, u16 vertex count,
//   u16 index count, u16 primitive count, u8 strip flag, u8 0.
#include <cstdint>

#include "render/render_types.h"
#include "render/rsd.h"

class cRSDBlockReader;

// One submesh: the indices first index .. + index count (absolute vertex
// numbers) draw primitive count triangles, as a strip or a list.
struct tRSDRigidMesh
{
    uint8_t bone;
    uint16_t firstIndex;
    uint16_t firstVertex;
    uint16_t vertexCount;
    uint16_t indexCount;
    uint16_t primitiveCount;
    uint8_t strip;
};

enum
{
    RSD_RIGID_MESH_BYTES = 14,   // a mesh record in the block
};

class cRSDRigidXBOX : public cRSDGeometry
{
public:
    // No vertex type (RENDER_VERTEX_NONE), nothing held.
    cRSDRigidXBOX();
    ~cRSDRigidXBOX() override;

    const char* GetName() const override;
    // 0 (logged) for a block that is short, of another vertex type, or
    // whose mesh records reach outside the bones, vertices or indices.
    int Load(cFile* file) override;
    // The geometry part + 16 + N vertex sizes + 2 I + 14 M bytes.
    int Save(FILE* file) const override;
    void Draw(int shader, const m4x4* const* boneTMs, const m4x4* const* invInitTMs,
              const unsigned int* boneMask) override;
    // Builds the stream from the tree's "mesh" nodes and logs a summary on
    // channel 0; 0 (logged) when the tree cannot make a stream.
    int Instance(cDataItemNode* root) override;

    _tRenderVertexType GetVertexType() const { return m_eVertexType; }
    int GetNumVertices() const { return m_nNumVertices; }
    // The vertices in the vertex type's layout, little-endian.
    const unsigned char* GetVertices() const { return m_pVertices; }
    int GetNumIndices() const { return m_nNumIndices; }
    const uint16_t* GetIndices() const { return m_pIndices; }
    int GetNumMeshes() const { return m_nNumMeshes; }
    const tRSDRigidMesh* GetMeshes() const { return m_pMeshes; }

    static void* InstanceFunction();
    static cRenderPipelineReplicator m_Replicator;

private:
    // Back to the state after construction.
    void Release();
    // Checks the mesh records against the bones, vertices and indices.
    int CheckMeshes(cRSDBlockReader& in) const;

    _tRenderVertexType m_eVertexType;
    int m_nNumVertices;
    unsigned char* m_pVertices;
    int m_nNumIndices;
    uint16_t* m_pIndices;
    int m_nNumMeshes;
    tRSDRigidMesh* m_pMeshes;
};
