#pragma once
// cBspModelDecals: the decals of one brush model (a door, a lift). They are
// cut from the polygons of the model's convex parts in model space and
// drawn with the model's transform, so they move with it untouched. Styles,
// the materials' style mapping, welding and fans are the decal manager's
// (decalManager must exist); the square is the decal projection's.
//
//   tVect3 p = hit.localPoint, n = hit.localNormal;   // model space
//   door->m_pDecals->AddDecal(p, n, style, 1.0f);
//   door->m_pDecals->Update(dt);                        // the host, every frame
#include <cstdint>

#include "math/rect.h"
#include "math/vector.h"
#include "render/render_types.h"

class cBspModel;
struct tModelSide;

enum
{
    BSP_MODEL_DECAL_SLOTS = 80,     // the ring
    BSP_MODEL_DECAL_PIECES = 32,    // pieces one decal makes at most
    BSP_MODEL_DECAL_VERTS = 32,     // vertices of a piece at most
};

// Polygons whose normal is nearer than this (dot product) to the decal normal take pieces.
constexpr float kBspModelDecalMinDot = 0.65f;

// One cut piece: vertices[first .. first + count - 1] on polygon side.
struct tModelSplitRectData
{
    tModelSide* side;
    int first;
    int count;
};

// One ring slot.
struct tModelDecal
{
    int style;
    tModelSide* side;     // the polygon the piece lies on; null when free
    int prev, next;       // neighbours in the polygon's decal chain; -1 at the ends
    int shader;           // the style's brush-model shader
    int numVerts;
    tVXMesh* verts;       // owned, model space
    int numIndices;
    uint16_t* indices;    // owned triangle list
    tVect3 point;         // model space
    float life;           // -1 stays
};

class cBspModelDecals
{
public:
    explicit cBspModelDecals(cBspModel* model);
    // Deletes every decal, tail to head, and the ring.
    virtual ~cBspModelDecals();
    cBspModelDecals(const cBspModelDecals&) = delete;
    cBspModelDecals& operator=(const cBspModelDecals&) = delete;

    // A decal of the style (mapped through the material of the first part's
    // first polygon) at a model-space point; normal is normalised in place.
    // Pieces stay on polygons whose material's GetDecal(-1) is the style in
    // use. The number of pieces stored; 0 for a refused request.
    int AddDecal(const tVect3& point, tVect3& normal, int style, float scale);
    // Stores one piece at the head, dropping the tail when the ring is full;
    // takes ownership of both arrays (cDebugSystem::SafeMalloc). From 72
    // decals on the oldest staying one starts a 2-second fade. 0 (the
    // caller keeps its arrays) for a null side.
    int AddDecalData(tModelSide* side, int style, int shader, tVXMesh* verts, int numVerts, uint16_t* indices,
                     int numIndices, const tVect3& point);
    // Deletes the tail slot; nothing when empty.
    void DelDecal();
    // Ages the fading decals from the tail and deletes the spent ones.
    void Update(float seconds);
    // With the model's transform, every piece, tail to head (batch key 3).
    void Draw();
    // Walks the live decals; reports nothing.
    void Info();
    // Cuts the square onto the model's polygons: those within 0.65 of the
    // normal whose plane lies less than s in front of the point, each clipped
    // by the reversed planes of its part's other polygons. Shader and colour
    // are not used. Room for BSP_MODEL_DECAL_PIECES x BSP_MODEL_DECAL_VERTS vertices.
    void SplitRect(const tVect3& point, const tVect3& normal, int shader, const tRect<float>& rect, float s,
                   float degrees, uint32_t colour, int& count, tModelSplitRectData* pieces, tVXMesh* vertices);

    int GetCount() const { return m_nCount; }
    int GetHead() const { return m_nHead; }
    int GetTail() const { return m_nTail; }
    int IsEmpty() const { return m_bEmpty; }
    const tModelDecal& GetDecal(int slot) const { return m_pDecals[slot]; }

protected:
    float m_fDefaultLife;
    int m_nCount;
    int m_nCapacity;
    tModelDecal* m_pDecals;
    int m_nHead, m_nTail;
    int m_bEmpty;
    cBspModel* m_pModel;
};

// The winding kept on the side dot(n, p) <= d of a plane (a part's inside):
// at most BSP_MODEL_DECAL_VERTS vertices into out; 0 for 2 vertices or fewer.
int BspModelDecalClip(const tVXMesh* in, int n, const tVect3& normal, float d, tVXMesh* out);
