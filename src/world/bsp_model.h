#pragma once
// cBspModel: a movable instance of a brush model of the map (a door, a
// lift, a water volume). It keeps its own copy of the parts and meshes in
// model space and, after each move, world planes and bounds of its parts,
// so ray, line-of-sight and point tests run against the moved geometry.
// Moves only mark the model; the next operation that needs world data
// rebuilds it (Update): a translation shifts bounds and plane distances, a
// rotation rebuilds planes and bounds.
//
//   cBspModel* door = g_bsp->GetModel(name);   // "~door"
//   door->SetPos(p);
//   if (door->RayHit(from, to, info, 0) == 1) ... info.brush, info.side
//   sdelete(door);
//
// Position, rotation and the cached world transform are the bone's
// (m_vPosRel, m_mRotRel, m_mTM).
#include <cstdint>

#include "math/aabb.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "model/model.h"
#include "world/bsp_records.h"

class cBspTree;
class cBspModelDecals;
struct tRayHitInfo;

// Part flags (tBspModelPart::flags).
enum
{
    BSP_PART_FLAT = 0x1,          // one polygon, or two with the back face second
    BSP_PART_NO_LOS = 0x4,        // does not block Point2Point
    BSP_PART_NO_RAYS = 0x8,       // ignored by RayHit and Point2Point
};

// Device buffers of one mesh (handles; -1 none).
struct tBspModelBuffers
{
    int shader;
    int vertexBuffer;
    int indexBuffer;
};

class cBspModel : public cModel
{
public:
    // An empty model: no parts, no meshes, flags 0, nothing dirty.
    cBspModel();
    // The instance of brush-model record `record` of the world: parts and
    // meshes copied deeply, shader indices turned into handles.
    cBspModel(cBspTree* tree, int record);
    // A model of one world brush: placed at the centre of its bound, one
    // part of the brush's flags with a polygon per side (its surface's
    // points), every polygon drawn with the model duplicate of the first
    // side's surface shader, one mesh of plain mesh vertices as fans.
    cBspModel(cBspTree* tree, const tBspBrush& brush);
    ~cBspModel() override;
    cBspModel(const cBspModel&) = delete;
    cBspModel& operator=(const cBspModel&) = delete;

    // Alpha 1, no decals, parts, meshes or buffers.
    void Init();

    // ---- placement -------------------------------------------------------------------------------
    using cBoneStatic::SetRot;
    // Marks the position changed when p differs in any component (exact).
    void SetPos(const tVect3& p) override;
    tVect3 GetPos() override { return m_vPosRel; }
    // Marks the rotation changed when a diagonal element differs by more
    // than 1e-7 (only the diagonal is compared).
    void SetRot(const m3x3& m) override;
    m3x3 GetRot() override { return m_mRotRel; }
    // SetPos with row 3, then the SetRot rule on the 3 x 3 part.
    void SetTM(const m4x4& tm) override;
    // The cached world transform after any pending update.
    const m4x4& GetTM() override;
    // The world bound (every axis at least 0.4 wide after a rotation) after any pending update.
    void GetAABB(tAABB& box) override;
    // Rebuilds the world data when something moved (the time is ignored).
    void Update(float dt) override;
    void Update() { Update(0.0f); }

    // The meshes: from device buffers when drawTnl is set and they exist
    // (no alpha), else kind-0 meshes through DrawMesh with the alpha in pass
    // 0's diffuse and kind-1 meshes through the batch.
    using cModel::Draw;
    void Draw() override;
    // OR of the blend of every mesh shader.
    int GetBlend() override;
    // 2: a brush model.
    int GetModelType() override { return MODEL_TYPE_BRUSH; }
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    float GetAlpha() const { return m_fAlpha; }

    // ---- tests against the moved geometry --------------------------------------------------------------
    // 1 when p lies in a solid part: for each part without flag 1, p is
    // inside when it is on or behind every polygon's world plane (a part
    // without polygons holds every point). Reads the world planes as the
    // last update left them.
    int PointInSolid(const tVect3& p) const;
    // The segment against part `part` with the world planes as they are:
    // 1 hit (info: point, side), 0 miss, -1 the segment starts inside a
    // solid part or the part has no entering face. info may be null.
    int RayHitBrush(const tVect3& from, const tVect3& to, int part, tRayHitInfo* info);
    // The same with the exit: out.side is the polygon the segment leaves
    // through (-1 none), out.point where.
    int RayHitBrush(const tVect3& from, const tVect3& to, int part, tRayHitInfo& in, tRayHitInfo& out);
    // Nearest hit over the parts without flag 8: point, brush (the part),
    // side, localPoint, localNormal; type is the caller's. 1, 0, or -1 when
    // the segment starts inside a part. flags is ignored.
    int RayHit(const tVect3& from, const tVect3& to, tRayHitInfo& info, int flags) override;
    int RayHit(const tVect3& from, const tVect3& to, tRayHitInfo& in, tRayHitInfo& out, int flags) override;
    // 1 when no part without flags 4 and 8 blocks the segment; flags is ignored.
    int Point2Point(const tVect3& from, const tVect3& to, int flags) override;

    // ---- statics ---------------------------------------------------------------------------------
    static inline int drawTnl = 1;
    // Debug views Draw adds after the geometry, in this order (ARGB lines):
    // drawWired every polygon's outline (white; blue for part flag 2, else
    // red for flag 8); drawPlanes a 0.3 dart along the world normal from
    // each polygon's first point when it lies within 0.01 of the plane;
    // drawOBB darts along the model's axes as long as its half lengths and
    // the edges of every part's rotated box; drawAABB every part's world
    // bound and the model's; drawNormals each mesh vertex's rotated normal.
    static inline int drawWired = 0;
    static inline int drawPlanes = 0;
    static inline int drawOBB = 0;
    static inline int drawAABB = 0;
    static inline int drawNormals = 0;
    // The world whose Init ran last.
    static inline cBspTree* pBsp = nullptr;

    // ---- the instance ----------------------------------------------------------------------------------
    tVect3 m_axes[3];          // unit axes of the model's box (zero for an axis of zero length)
    float m_extents[3];        // half lengths along them
    tAABB m_bound;             // world bound: union of the parts' world bounds
    int m_nParts;
    tBspModelPart* m_pParts;   // owned copy
    cBspModelDecals* m_pDecals;
    float m_fAlpha;
    tVect3 m_vLastPos;         // position at the last update
    m3x3 m_invRot;             // transpose of the rotation at the last rotation update
    int m_nMeshes;
    tBspModelMesh* m_pMeshes;  // owned copy
    tBspModelBuffers* m_pBuffers;
    int m_nDirty;              // bit 0 position, bit 1 rotation changed since the last update
    uint32_t m_nFlags;         // bit 0: part bounds from their boxes

private:
    // The part's world bound from its box corners or its points.
    void RebuildPartBound(tBspModelPart& part);
    // The eight world corners of the part's rotated box, corner i taking
    // +axis k when bit k of i is set.
    void PartCorners(const tBspModelPart& part, tVect3 corners[8]) const;
    // The debug views whose switches are set (bsp_model_debug.cpp).
    void DrawDebugViews();
    void SetLocal(tRayHitInfo& info);
    // Both RayHit forms; out null for the one-record form.
    int CastParts(const tVect3& from, const tVect3& to, tRayHitInfo& in, tRayHitInfo* out);
};

// Bits of cBspModel::m_nDirty.
enum
{
    BSP_MODEL_MOVED = 0x1,
    BSP_MODEL_TURNED = 0x2,
};

// The texture vectors that reproduce the texture coordinates of the
// surface's first three vertices (s and t in their plane); all zero for a
// surface with fewer than three vertices or a degenerate first triangle.
void TexVecsFromSurf(const tSurfaceBsp& surface, tTexVecsInfo& out);
