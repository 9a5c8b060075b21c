#pragma once
// cModelStatic: a placed, never animated model of a map. It points at a
// skin and makeup of a cached model definition and keeps its own world
// transform; drawing, ray tests and decals put that transform on the root
// bone of the definition's skeleton, so all static models of a definition
// share one skeleton. The model manager owns them in one block per map
// (GetModelStatic hands them out) and draws them in batches:
//
//   modelManager->SetStaticModelCount(records);
//   modelManager->SetVisibleStaticModelCount(2000);
//   cModelStatic* tree = modelManager->GetModelStatic("/m/tree.skin", 0, nullptr);
//   tree->SetPos(where);
//   tree->Draw(0);                   // queues the meshes of its level
//   modelManager->FlushMeshes();     // draws the queue
#include <cstdint>

#include "math/aabb.h"
#include "math/matrix.h"
#include "math/vector.h"

class cModelDef;
class cModelLOD;
class cModelMakeup;
class cModelSkin;
struct tRayHitInfo;

enum : uint16_t
{
    MODELSTATIC_TRUE_STRIP_CLIPPING = 0x0001,   // set by each Draw(clip)
};

class cModelStatic
{
public:
    // Identity transform, alpha 1, no skin, no decal buffer.
    cModelStatic();
    virtual ~cModelStatic() {}
    cModelStatic(const cModelStatic&) = default;
    cModelStatic& operator=(const cModelStatic&) = default;

    void SetTM(const m4x4& tm) { m_mTM = tm; }
    const m4x4& GetTM() const { return m_mTM; }
    void SetPos(const tVect3& pos) { m_mTM.m[3][0] = pos.x, m_mTM.m[3][1] = pos.y, m_mTM.m[3][2] = pos.z; }
    tVect3 GetPos() const { return tVect3(m_mTM.m[3][0], m_mTM.m[3][1], m_mTM.m[3][2]); }
    // The three rows into the first three elements of rows 0..2.
    void SetRot(const m3x3& rot);
    // Rotation from angles in degrees about x, y and z.
    void SetRot(const tVect3& degrees);
    // Row i's first three elements times factor i (a factor of exactly 1
    // leaves its row).
    void SetScale(const tVect3& factors);
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    float GetAlpha() const { return m_fAlpha; }
    cModelMakeup* GetMakeup() const { return m_pMakeup; }
    cModelSkin* GetSkin() const { return m_pSkin; }
    // The skin's name; null without a skin.
    const char* GetName() const;
    void SetIndex(unsigned short index) { m_wIndex = index; }
    unsigned short GetIndex() const { return m_wIndex; }
    int GetTrueStripClipping() const { return (m_wFlags & MODELSTATIC_TRUE_STRIP_CLIPPING) ? 1 : 0; }
    int GetBlend() const;
    void ClearDecals() { m_nDecalBuffer = -1; }
    int GetDecalBuffer() const { return m_nDecalBuffer; }

    // By a model name, in the current skin's definition (assertion
    // "m_pSkin != NULL").
    int SetSkin(const char* name, unsigned int flags);
    // The skin and makeup of name in def; 0 (nothing changed) when either
    // is missing. Flag 0x02: no new mesh renderers.
    int SetSkin(cModelDef* def, const char* name, unsigned int flags);

    // The world box of the definition skeleton's bones at this transform.
    void GetAABB(tAABB& box) const;
    // The level the definition's callback chooses for the map record's box;
    // null without a skin, levels or map record.
    cModelLOD* GetCurrentLOD() const;
    // Queues the meshes of the current level; clip: true strip clipping.
    void Draw(int clip);
    void DrawShadowed(int shader, m4x4& projection, float fade);
    // The nearest hit among the meshes of level 0.
    int RayHit(const tVect3& start, const tVect3& end, tRayHitInfo& hit, int flags) const;
    // 1 when no mesh of level 0 (without blend bit 0) blocks the segment.
    int Point2Point(const tVect3& from, const tVect3& to, int flags) const;
    // Decal style decal on rigid mesh mesh of level 0, in the decal buffer
    // the model holds (one is asked for when it has none).
    int AddDecal(const tVect3& point, const tVect3& target, int mesh, int decal);

    // The makeup's shader for a mesh and its blend flags (-1 / 0 outside).
    int MeshShader(const class cMesh* mesh) const;
    int MeshFlags(const class cMesh* mesh) const;
    // Puts the transform on the root bone of the definition's skeleton.
    void PlaceSkeleton() const;

protected:
    void DrawDecals();

    m4x4 m_mTM;
    cModelMakeup* m_pMakeup;
    cModelSkin* m_pSkin;
    uint16_t m_wFlags;
    int16_t m_nDecalBuffer;
    float m_fAlpha;
    uint16_t m_wIndex;
};
