#pragma once
// The skinning the mesh renderers share: the two module-wide work areas and
// the processor blend of skinned vertices into the output area.
//
// A skinned mesh's vertex v follows the skinning matrices of its link's
// bones (inverse initial transform, then current transform):
//   p' = w (p A) + (1 - w) (p B), n' likewise with the 3x3 parts,
// or p' = p A when w is exactly 1.0. Blended vertices are in the space of
// the bones' current transforms, so they are drawn with the identity world.
//
// The work areas are shared by every skinning renderer and used from the
// drawing thread only: the matrices are filled at the start of a draw, and
// each DrawMesh consumes the output vertices before the next draw writes
// over them.
#include <cstdint>

#include "math/constants.h"
#include "math/matrix.h"
#include "model/mesh.h"

class cMeshBlended;

enum
{
    SKIN_BONE_MATRICES = 64,              // entries of g_SkinBoneMatrices
    SKIN_VERTEX_BUFFER_BYTES = 409600,    // bytes of g_SkinVertexBuffer (12800 vertices of 32 bytes)
};

static_assert(sizeof(m4x4) == 64, "skinning matrices are sixteen floats");

// Entry k: the skinning matrix of the drawn mesh's bone k.
extern m4x4 g_SkinBoneMatrices[SKIN_BONE_MATRICES];
// Output vertices in the drawn mesh's own vertex layout.
alignas(16) extern unsigned char g_SkinVertexBuffer[SKIN_VERTEX_BUFFER_BYTES];

// The vertex layout the blend reads and writes: a RENDER_VERTEX_MESH
// (32 bytes) or RENDER_VERTEX_TMESH (36 bytes, colour at 24) mesh vertex.
struct tSkinLayout
{
    uint32_t type;
    uint32_t size;
    uint32_t pos, nor, tex, col;   // byte offsets; col is VC_NONE without colour
};

// The mesh's layout, read once; 0 for a vertex type the skinning does not
// take (anything but RENDER_VERTEX_MESH and RENDER_VERTEX_TMESH).
int GetSkinLayout(const cMesh* mesh, tSkinLayout& layout);

// Vertices of that layout the output area holds.
inline uint32_t SkinVertexCapacity(const tSkinLayout& layout)
{
    return SKIN_VERTEX_BUFFER_BYTES / layout.size;
}

// Fills g_SkinBoneMatrices[k] for every bone k of the mesh (at most
// SKIN_BONE_MATRICES): Mul4x4(GetInvInitTM, GetTM) of bones[GetBone(k)],
// the identity for a bone that is missing (MESH_NO_BONE) or without bones.
void FillSkinBoneMatrices(const cMesh* mesh, tMeshBones bones);

// The skinning matrix of a link or chunk bone of a mesh of boneCount bones:
// its entry of g_SkinBoneMatrices; the identity for MESH_NO_BONE or any
// other number past the mesh's bones (whose entries hold another mesh's).
inline const m4x4& SkinBoneMatrix(unsigned bone, unsigned boneCount)
{
    return bone < boneCount && bone < SKIN_BONE_MATRICES ? g_SkinBoneMatrices[bone] : i4x4;
}

// Writes count output vertices into g_SkinVertexBuffer (vertex s at
// s x layout.size) from the mesh's vertices map[s] (or s when map is null)
// and their links, through the matrices of g_SkinBoneMatrices: position and
// normal blended, texture coordinates (and colour) copied. A mesh without
// links is copied unskinned. The caller keeps count within
// SkinVertexCapacity and the map within the mesh's vertices.
void SkinVertices(const cMeshBlended* mesh, const tSkinLayout& layout, const uint16_t* map, uint32_t count);
