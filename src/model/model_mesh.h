#pragma once
// cModelMesh ("ModelMesh"): one instance of a model definition, the model
// the game places, animates and draws. It has its own clone of the
// definition's skeleton and parts, shows one skin of the definition (a
// private clone of a must-clone skin) with one makeup, may carry a dyna
// skeleton and a first-person model, chooses a level of detail per frame
// and carries models attached under its bones.
//
//   cModel* hero = modelManager->GetModel("/m/hero.skin$Red,walk.pak", 0);
//   hero->GetPart(0)->SetAnim("walk");
//   hero->Update(dt);
//   hero->Draw();
//   modelManager->RemoveModel(hero, 0);
//
// Per frame only the bones that ask for it (their request mask, taken once
// in Create) get Update, Draw or widen the box. The dyna skeleton is the
// ragdoll (dyna_skeleton.h).
#include <cstdint>

#include "core/list.h"
#include "core/static_array.h"
#include "math/aabb.h"
#include "model/bone_mask.h"
#include "model/model.h"

class cBoneLight;
class cBoneSkeleton;
class cDynaSkeleton;
class cMesh;
class cModelDef;
class cModelLOD;
class cModelMakeup;
class cModelSkin;

enum : unsigned int
{
    MODELMESH_NO_DYNA = 0x1,        // no first-person model and no dyna skeleton
    MODELMESH_NO_RENDERERS = 0x2,   // the skin's mesh renderers are not made again
    MODELMESH_NO_DYNA_ALT = 0x4,    // no dyna skeleton
    MODELMESH_PLAIN_CLASS = 0x8,    // cModelDef::CreateInstance: a plain "ModelMesh"
};

enum
{
    MODELMESH_PARTS_MAX = 4,
};

class cModelMesh : public cModel
{
public:
    static cModelReplicator m_replModel;   // "ModelMesh", parent "BoneStatic"
    static void* CreateModel();
    // Fractions of a skin's levels that level choice may use (1.0, 0.0).
    static float g_fMaxLod;
    static float g_fMinLod;

    cModelMesh();
    cModelMesh(const cModelMesh&) = delete;
    cModelMesh& operator=(const cModelMesh&) = delete;

    // ---- bone operations -----------------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    using cModel::Draw;
    // Attached models, the current level, the decals, the bones of the draw
    // mask, then DrawDebug.
    void Draw() override;
    // Attached models, the bones of the update mask, the parts (last
    // first), the dyna skeleton.
    void Update(float dt) override;
    // The bone a ray from start along dir hits, asked part by part through
    // the parts' oriented boxes; null when none (point: start + 1000 dir).
    cBoneStatic* RayHitBone(const tVect3& start, const tVect3& dir, tVect3& point, tVect3* localHit) override;

    // ---- model operations ----------------------------------------------------------------------
    // 1: a model instance.
    int GetModelType() override { return MODEL_TYPE_MESH; }
    int GetBlend() override;
    cModel* Get1stPersonModel() override { return m_p1stPerson; }
    void SyncWithModel(cModel* source) override;
    void GetAABB(tAABB& box) override;
    void SetColor(const tColor& color) override;
    // Dresses the instance with the skin and makeup of a model name and
    // installs its animation paks; 0 (nothing changed) when the definition
    // lacks the skin or makeup or the skeleton does not match. Missing paks
    // raise "Could not set animation pak: %s for model: %s\n".
    int SetSkin(const char* name, unsigned int flags) override;
    cBoneStatic* GetTag(int index) override;
    cBoneStatic* GetTag(const char* name) override;
    int GetTagIndex(const char* name) override;
    int GetTagCount() override;
    cModelPart* GetPart(int index) override;
    using cModel::GetPart;
    uint16_t GetPartCount() override { return uint16_t(m_parts.GetCount()); }
    int AttachModel(cModel* model, const char* tag) override;
    void DettachModel(cModel* model) override;
    // 0.
    int RayHit(const tVect3& start, const tVect3& end, tRayHitInfo& hit, tRayHitInfo& second, int flags) override;
    // The nearest hit of the segment on the meshes of level 0 (the hit
    // record's point, normal, material and mesh); 0 without a hit.
    int RayHit(const tVect3& start, const tVect3& end, tRayHitInfo& hit, int flags) override;
    // 1 when no mesh of level 0 (without blend bit 0) blocks the segment.
    int Point2Point(const tVect3& from, const tVect3& to, int flags) override;
    void ClearDecals() override;
    // Decal style decal on mesh mesh of level 0 (world points); the mesh's
    // result, 0 for a bad mesh, style or decal mesh.
    int AddDecal(const tVect3& point, const tVect3& target, int mesh, int decal) override;
    // Single-shader pass: attached models, then the coarsest level.
    void Draw(int shader) override;
    void DrawShadowed(int shader, m4x4& projection, float fade) override;
    // Links to attached models and the switched-on debug views.
    void DrawDebug() override;

    // ---- instance operations --------------------------------------------------------------------
    // Builds the instance from a definition (called by CreateInstance).
    virtual void Create(cModelDef* def, unsigned int flags);
    // The first mesh of level lod that uses the named bone; null when none.
    virtual cMesh* GetMesh(const char* bone, int lod);
    // The level for this frame (the definition's level callback), or null.
    virtual cModelLOD* GetCurrentLOD();
    virtual void SetFlagRec(unsigned int bits);
    virtual void ResetFlagRec(unsigned int bits);
    // Index of the light bone of that name, -1 when none.
    virtual int GetLightIndex(const char* name);
    // Draws a level with one shader (nothing for -1).
    virtual void DrawLod(cModelLOD* lod, int shader);
    // Draws a level with the makeup's shaders.
    virtual void DrawLod(cModelLOD* lod);
    virtual void SetMakeup(cModelMakeup* makeup) { m_pMakeup = makeup; }
    // 1 when the makeup of that name (the first for "") is in place.
    virtual int SetMakeup(const char* name);

    // ---- non-virtual ---------------------------------------------------------------------------
    int GetLightCount();
    cBoneLight* GetLight(unsigned short index);
    cModelDef* GetModelDef() const { return m_pModelDef; }
    // Null until the ragdoll's dyna skeletons exist.
    cDynaSkeleton* GetDynaSkel() const { return m_pDynaSkel; }
    // Ragdoll: the instance takes the dyna skeleton (owned), destroying the
    // one it held; for a host that builds a ragdoll after the instance.
    void SetDynaSkel(cDynaSkeleton* dyna);
    // The current skin pointer; setting it changes nothing else.
    void SetSkin(cModelSkin* skin) { m_pSkin = skin; }
    cModelSkin* GetSkin() const { return m_pSkin; }
    cModelMakeup* GetMakeup() const { return m_pMakeup; }
    cModelLOD* GetDecalLOD() const { return m_pDecalLOD; }
    int GetAttachedCount() const { return m_attached.GetCount(); }
    // 1 when text occurs anywhere in the instance's name (case-sensitive;
    // an empty text always does).
    int HasAnimPak(const char* text) const;

    // Unlinks attached models, releases the first-person model, the skin
    // clone, the decal level, dyna skeleton, skeleton and parts. Instances
    // end through Destroy (cModelDef::RemoveInstance).
    ~cModelMesh() override;

protected:
    // The bone a mesh hangs on (its first bone), or null.
    cBoneStatic* MeshBone(cMesh* mesh);
    // The makeup's shader for a mesh and its blend flags; -1 / 0 outside.
    int MeshShader(cMesh* mesh) const;
    int MeshFlags(cMesh* mesh) const;
    // The first-person model of a SetSkin (steps after the skin).
    void Set1stPerson(const char* name, unsigned int flags);

    cModelMakeup* m_pMakeup;
    cModelSkin* m_pSkin;
    cModelDef* m_pModelDef;
    cStaticArray<cModelPart*, MODELMESH_PARTS_MAX> m_parts;
    cModel* m_p1stPerson;
    cModelLOD* m_pDecalLOD;        // owned
    cDynaSkeleton* m_pDynaSkel;    // owned
    cBoneMask m_updateMask;
    cBoneMask m_drawMask;
    cBoneMask m_boundMask;
    cList<cModel*> m_attached;
};
