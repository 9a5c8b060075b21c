#pragma once
// cModel: the abstract base of every drawable model instance (the skinned
// model instance and the world's brush models). A model is itself a bone,
// the root of its bone hierarchy: its skeleton's root bone hangs under it,
// so moving the model moves the whole skeleton, and a model can in turn
// hang under a bone of another model. It adds the owning entity, a cached
// world bound box and a fixed set of model operations (parts, tags, skins,
// commands, ray tests, decals, drawing) whose base versions work through
// the parts or do nothing, so every caller can use any model as a cModel*.
//
//   model->SetOwner(entity);          // parts bind to the entity (Init)
//   model->SetCommand(command);       // to the parts, last first
//   model->GetAABB(box);              // cached until the model moves
//
// Members of cBoneStatic that take a model meaning: the name (owned), the
// skeleton (the instance's own), the initial bound (the cache of the world
// box) and flag 0x0002 (the cached box is stale).
//
// Game record: position, rotation angles and relative scale (three f32
// each, 36 bytes), then each part's game record in index order.
#include <cstdint>

#include "math/aabb.h"
#include "math/color.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "model/bone_static.h"

class cModelPart;
class cObjEntity;
struct tBodyCommand;
struct tRayHitInfo;

enum
{
    MODEL_GAME_RECORD_SIZE = 36,   // a model's own fields in its game record

    MODEL_TYPE_BASE = 0,
    MODEL_TYPE_MESH = 1,
    MODEL_TYPE_BRUSH = 2,
};

class cModel : public cBoneStatic
{
public:
    // Flag 0x0002 (no cached box yet), no owner, the empty box.
    cModel();
    // The bone destructor frees the name.
    ~cModel() override;
    // Every member, the owner included; the copy owns a copy of the name.
    cModel(const cModel& other);
    cModel& operator=(const cModel& other);

    // ---- cBoneStatic operations ------------------------------------------------------------------
    // The game record (36 bytes, then the parts); 0 when the stream refuses a write.
    int GameSave(cByteStream& stream) override;
    // Reads it back. A record the stream cuts short is logged and gives 0
    // (the model's own fields are unchanged when they are cut).
    int GameLoad(cByteStream& stream) override;
    using cBoneStatic::Draw;
    void Draw() override;
    void Update(float dt) override;
    // UpdateVisAnimation on every part, in index order.
    void UpdateVisAnimation() override;
    void OnShow() override;
    // OnHide on every tag other than the model itself.
    void OnHide() override;
    // The bone line, then the skeleton's root bone at indent 0.
    void Dump(int indent) override;

    // ---- model operations (slot order) -----------------------------------------------------------
    // Stores the owner and re-initialises every part (Init); the current
    // owner again does nothing.
    virtual void SetOwner(cObjEntity* owner);
    // MODEL_TYPE_*: 0 here.
    virtual int GetModelType();
    virtual int GetBlend();
    virtual cModel* Get1stPersonModel();
    // Plays source's animations part by part (same part count only): the
    // animation of the same name (stopped when there is none), the same
    // elapsed time and rotation angles.
    virtual void SyncWithModel(cModel* source);
    // The world box of the parts' boxes (the exact bound of the bone tree
    // when they give nothing usable), cached until the model or an ancestor
    // moves (flag 0x0002).
    virtual void GetAABB(tAABB& box);
    // command to every part, last first; the OR of their results.
    virtual int SetCommand(tBodyCommand& command);
    virtual void SetColor(const tColor& color);
    virtual int SetSkin(const char* name, unsigned int flags);
    // Tags: the model itself and none counted, here.
    virtual cBoneStatic* GetTag(int index);
    virtual cBoneStatic* GetTag(const char* name);
    virtual int GetTagIndex(const char* name);
    virtual int GetTagCount();
    // Parts: none here. By name: the first part of GetPart(0) ..
    // GetPart(GetPartCount() - 1) with exactly that name.
    virtual cModelPart* GetPart(int index);
    virtual cModelPart* GetPart(const char* name);
    virtual uint16_t GetPartCount();
    virtual int AttachModel(cModel* model, const char* tag);
    virtual void DettachModel(cModel* model);
    virtual int RayHit(const tVect3& start, const tVect3& end, tRayHitInfo& hit, tRayHitInfo& second, int flags);
    virtual int RayHit(const tVect3& start, const tVect3& end, tRayHitInfo& hit, int flags);
    virtual int Point2Point(const tVect3& from, const tVect3& to, int flags);
    virtual void ClearDecals();
    virtual int AddDecal(const tVect3& point, const tVect3& target, int mesh, int decal);
    virtual void Draw(int shader);
    virtual void DrawShadowed(int shader, m4x4& projection, float fade);
    virtual void DrawDebug();

    // ---- non-virtual -------------------------------------------------------------------------------
    cObjEntity* GetOwner() const { return m_pOwner; }

protected:
    // Copies every bone member of other (a copy of the name) and the owner.
    void CopyFrom(const cModel& other);

    cObjEntity* m_pOwner;   // not owned
};
