#pragma once
// cObjEntity, the base of every game entity, and cObjManager, the table
// that holds them. An entity owns a model instance (the model knows it as its
// owner, cModel::GetOwner), carries a bound box, an angle vector, a 16-bit
// flags word and an optional physics object, belongs to an object manager
// once added, and is reference counted: counted entity pointers
// (cSafePtr<cObjEntity>) hold references, and the entity destroys itself
// when the last one goes.
//
// The base class's life (constructor, destructor, references, SetModel)
// is in entity_lifetime.cpp; keys, models by name, attachment, lights,
// physics, rays and the save table each have a file of their own beside it.
#include <cstdint>

#include "core/class.h"
#include "core/list.h"
#include "math/aabb.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "entity/entity_replicator.h"
#include "entity/entity_save.h"
#include "entity/key_property.h"

#include <cstddef>
#include <cstdio>

class cModel;
class cObjManager;
class cPathGrid;
struct tClientCommand;
class cPhysicsObject;
class cPhysManager;
class cBspModel;
class cByteStream;
struct tRayHitInfo;

// Flag bits of the entity's flags word that the model code reads.
enum : uint16_t
{
    ENTITY_FLAG_BODY_MACHINE = 0x2000,   // a client's model parts get plain body state machines
};

// Property bits of the entity's 16-bit properties word that the world reads.
enum : uint16_t
{
    ENTITY_PROP_HIDDEN = 0x1,
    ENTITY_PROP_TRANSLUCENT = 0x100,
    ENTITY_PROP_DEPTH_SORTED = 0x200,
    ENTITY_PROP_EXACT_LINK = 0x1000,   // linked into exactly the leaves its box crosses, no leaf cache
};

// Render flags (state block, u16 at offset 4) that the world reads.
enum : uint16_t
{
    ENTITY_RFLAG_NO_CULL = 0x1,   // listed for drawing without culling or sorting
    ENTITY_RFLAG_LIT = 0x8,
    ENTITY_RFLAG_SHADOW = 0x10,
};

// Bits of the hit flag byte and the AI flag byte.
enum : uint8_t
{
    ENTITY_HIT_TESTABLE = 0x40,   // rays and segment tests hit the entity
    ENTITY_AI_MARK = 0x10,        // the AI query takes the entity
};

// Kinds in byte 163 of the state block.
enum : uint8_t
{
    ENTITY_KIND_NONE = 0,
    ENTITY_KIND_WATER = 8,   // a water volume; its brush model is GetWaterModel()
};

// The replicated state at the head of every entity: 176 bytes, saved and sent
// byte for byte, so it holds no pointer and its layout is fixed. Fields are
// read and written at their offsets (little-endian) through the entity's
// accessors.
struct tEntityStateDescriptor
{
    enum
    {
        OBJ_INDEX = 0,      // i16, -1 cleared
        RFLAGS = 4,         // u16 render flags
        MODEL_INDEX = 6,    // u16, 2047 none
        POSITION = 8,       // tVect3
        ANGLE = 20,         // tVect3
        OFFSET = 32,        // tVect3
        PARENT = 160,       // i16, -1 none
        TAG = 162,          // s8, -1 the parent's origin
        KIND = 163,         // u8: ENTITY_KIND_*
        ATTACH = 164,       // u8 attachment bits
        LIGHT_BITS = 169,   // u8
        SIZE = 176,
    };
    uint8_t bytes[SIZE];
};
static_assert(sizeof(tEntityStateDescriptor) == 176, "the state block is stored byte for byte");

class cObjEntity : public cClass
{
public:
    // Reference count 1, no model, manager or physics object, object index
    // -1, flags 1, angle and box zero, the cleared state block with render
    // flags 8, the world's link indices -1.
    cObjEntity();
    // An owned model goes back to modelManager, a lent one is only forgotten
    // (its owner cleared); the lights are freed, the children and the entity
    // itself detached, the entity leaves its manager's table and an owned
    // physics object is unlinked and deleted.
    ~cObjEntity() override;
    cObjEntity(const cObjEntity&) = delete;
    cObjEntity& operator=(const cObjEntity&) = delete;

    // ---- virtual operations ------------------------------------------------------------------
    // Deletes the entity (tracked). The entity must have been made by snew.
    virtual void Destroy();
    // The entity's type name, for messages: "base_entity".
    virtual const char* GetEntityType() const;
    // Sets the angle (degrees); a model is turned with it (cBoneStatic::SetRot).
    virtual void SetAngle(const tVect3& angles);
    // Ladder state for the legs: the base entity is never on a ladder (0),
    // ignores SetOnLadder and answers 0.0 for the time.
    virtual int IsOnLadder();
    virtual void SetOnLadder(int on);
    virtual float GetLadderTime();
    // Called on the model's owner when a ragdoll leaves physics and by the
    // world's frame: with a physics object the entity takes its position
    // (and with property 8 its angle, AnglesFromOrientation) from it.
    virtual void CheckPhysics();

    // ---- what the world's frame flush calls on marked entities ---------------------------------------
    // With a model: the position and angle pushed again (attached: from the
    // parent); unless hidden, a lit entity (render flag 8) sets the light
    // engine's lighting for its box (attached: the parent's box) and the
    // model draws. Then the debug switches: pivot darts, the physics
    // object, the box, and with m_bDrawDebug a hidden entity's model and
    // DrawDebug.
    virtual void Draw();
    // The shadows of the set PrecacheShadow found this frame, projected
    // below the entity (cLightEngine::DrawShadowsOnBound); the same
    // conditions and distance test as PrecacheShadow.
    virtual void DrawShadow();
    // Draws every dynamic light PrecacheDynamicLight took this frame.
    virtual void DrawDynamicLight();
    // The shadow set of this frame (-1 none): nothing without a model,
    // hidden, unlit, attached (a child joins its parent's shadow) or when
    // the box's nearest corner lies farther along the view than
    // cLightEngine::m_fShadowDist. Otherwise the light engine gives a set
    // for the box grown by the children's (render flag 16), and the model
    // and those children render with its render-into-shadow shader into
    // each light's shadow map (camera and target restored after).
    virtual void PrecacheShadow();
    // A lit, visible skinned model takes one dynamic light of the light
    // engine per light bone that shines (brightness above 0 and its light
    // bit set; lights 8 and above never do): a point light for an omni
    // bone, otherwise a spot along the bone's z row; the bone's decal
    // shader goes with it. Light slot i holds the light granted (-1 none).
    virtual void PrecacheDynamicLight();
    // Draws the entity as a shadow receiver with that shader and texture
    // projection, its children too; nothing without a model, hidden or attached.
    virtual void DrawShadowed(int shader, m4x4& projection, float opacity);

    // ---- references --------------------------------------------------------------------------
    void InternalAddRef() { ++m_nRef; }
    // One reference less; at 0 the entity destroys itself (Destroy). A
    // count below 0 logs "InternalRelease: Negative reference count %d on
    // entity '%s' (idx=%d)\n" on the runtime channel and destroys nothing.
    void InternalRelease();
    int GetRef() const { return m_nRef; }

    // ---- model, box, angle, flags --------------------------------------------------------------
    cModel* GetModel() const { return m_pModel; }
    // Lends a model: the entity takes it (not owned; an owned model it held
    // goes back first), becomes its owner (cModel::SetOwner) and takes its
    // box (cModel::GetAABB). Null forgets the model (its owner is cleared).
    void SetModel(cModel* model);
    const tAABB& GetAABB() const { return m_box; }
    void SetAABB(const tAABB& box) { m_box = box; }
    const tVect3& GetAngle() const { return m_vAngle; }
    int GetFlags() const { return m_nFlags; }
    int SetFlags(int bits) { return m_nFlags |= bits; }
    void ClearFlags(int bits) { m_nFlags &= ~bits; }
    // 1 when every bit is set.
    int TestFlags(int bits) const { return (m_nFlags & bits) == bits ? 1 : 0; }
    // The entity's physics object (cPhysicsObject, physics/physics_object.h);
    // null when it has none. SetPhysObj lends the object: the caller keeps
    // it alive while the entity uses it and the entity never deletes it
    // (an owned one it held is unlinked and deleted first; lending the very
    // object it owns hands it back to the caller). SetOwnedPhysObj below
    // hands it over.
    cPhysicsObject* GetPhysObj() const { return m_pPhysObj; }
    void SetPhysObj(cPhysicsObject* object);

    // ---- position, properties, render flags, kind ----------------------------------------------------
    const tVect3& GetPos() const { return m_vPos; }
    uint16_t GetProps() const { return m_wProps; }
    uint16_t SetProps(uint16_t bits) { return m_wProps = static_cast<uint16_t>(m_wProps | bits); }
    void ClearProps(uint16_t bits) { m_wProps = static_cast<uint16_t>(m_wProps & ~bits); }
    // 1 when every bit is set.
    int TestProps(uint16_t bits) const { return (m_wProps & bits) == bits ? 1 : 0; }
    uint16_t GetRFlags() const { return uint16_t(m_state.bytes[4] | (m_state.bytes[5] << 8)); }
    uint16_t SetRFlags(uint16_t bits)
    {
        StoreRFlags(uint16_t(GetRFlags() | bits));
        return GetRFlags();
    }
    void ClearRFlags(uint16_t bits) { StoreRFlags(uint16_t(GetRFlags() & ~bits)); }
    int TestRFlags(uint16_t bits) const { return (GetRFlags() & bits) == bits ? 1 : 0; }
    // Byte 163 of the state block: ENTITY_KIND_*.
    uint8_t GetKind() const { return m_state.bytes[tEntityStateDescriptor::KIND]; }
    void SetKind(uint8_t kind) { m_state.bytes[tEntityStateDescriptor::KIND] = kind; }
    // The state block with the cleared values (object index, parent and tag
    // -1, model index 2047, attachment bits 1, light bits 0xFF, the rest 0).
    void ClearState();
    const tEntityStateDescriptor& GetState() const { return m_state; }
    // The brush model of a water volume (kind 8); not owned.
    cBspModel* GetWaterModel() const { return m_pWaterModel; }
    void SetWaterModel(cBspModel* model) { m_pWaterModel = model; }
    // Hit flag byte (ENTITY_HIT_TESTABLE) and AI flag byte (ENTITY_AI_MARK).
    uint8_t GetHitFlags() const { return m_bHitFlags; }
    void SetHitFlags(uint8_t bits) { m_bHitFlags = bits; }
    uint8_t GetAIFlags() const { return m_bAIFlags; }
    void SetAIFlags(uint8_t bits) { m_bAIFlags = bits; }

    // ---- world-owned bookkeeping ---------------------------------------------------------------------
    // The entity only initialises these (all -1) and saves the two stamps;
    // the world reads and writes them while it links, marks and queries.
    int m_nDrawFrame;      // draw-frame stamp
    int m_nSelectFrame;    // select stamp
    int m_nLeafHead;       // first link of the leaf list (-1 none)
    int m_nCacheHead;      // first link of the leaf cache (-1 none)
    int m_nLinkGeneration; // the world side's link generation the two heads belong to
    tAABB m_cacheBox;      // box the leaf cache was built for
    tAABB m_linkedBox;     // box the leaves were last found for
    uint32_t m_nBoundColor;   // ARGB colour of the bound view

    // ---- manager -------------------------------------------------------------------------------
    cObjManager* GetObjMgr() const { return m_pManager; }
    // Index in the manager's table, -1 until added.
    int GetObjIdx() const { return m_nObjIdx; }

protected:
    friend class cObjManager;

    cObjManager* m_pManager;
    int m_nRef;
    int m_nFlags;
    tAABB m_box;
    cModel* m_pModel;
    tVect3 m_vAngle;
    cPhysicsObject* m_pPhysObj;   // owned when m_bOwnsPhysObj is set, lent otherwise
    int m_nObjIdx;
    tEntityStateDescriptor m_state;
    tVect3 m_vPos;
    uint16_t m_wProps;
    uint8_t m_bHitFlags;
    uint8_t m_bAIFlags;
    cBspModel* m_pWaterModel;

public:
    // ---- class registration, keys and the entity's own model ---------------------------------
    // The class's registry record; every derived class answers its own.
    virtual cEntityReplicator* GetReplicator() const;
    // The base class's creation function: one new entity (tracked).
    static cObjEntity* CreatecObjEntity();
    // The replicator's class name ("cObjEntity").
    const char* GetClassType() const;
    // 1 when the replicator chain (this class, then each parent) holds the
    // entity type name / class name (case-sensitive).
    int IsEntityKindOf(const char* type) const;
    int IsClassKindOf(const char* className) const;
    // Writes the class's keys for the editors' key file; nothing for a null file.
    virtual void SaveKey(FILE* file);
    // One level key/value pair: "position" (read in hundredths), "angle",
    // "mass" and "model_name", matched ignoring case; 1 when handled, 0 for
    // an unknown key. Malformed values read as 0 (logged by the key).
    virtual int HandleKey(char* name, char* value);
    // Loads the model from modelManager by file name and owns it; null or
    // "" removes an owned model and keeps the stored name. The name is
    // stored (a copy) unless it equals the stored one ignoring case.
    virtual void SetModel(const char* name);
    void SetModel(std::nullptr_t) { SetModel(static_cast<cModel*>(nullptr)); }
    const char* GetModelName() const { return m_szModelName; }
    // Moves the entity: the position and the replicated position; with a
    // model an unchanged position is skipped, otherwise the model follows.
    virtual void SetPos(const tVect3& pos);
    // Pushes the position and angle to the model again; attached, both
    // recompute from the parent.
    void UpdatePos();
    void UpdateAngle();
    // The model index in the manager's model table (state bytes 6-7); 2047 none.
    int GetModelIndex() const;
    void AddRef() { InternalAddRef(); }
    virtual void Release() { InternalRelease(); }
    int GetObjId() const { return m_nObjIdx; }
    // The manager's bookkeeping when it adds or drops the entity: the
    // manager and the object index (also state bytes 0-1).
    void SetObjSlot(cObjManager* manager, int index)
    {
        m_pManager = manager;
        m_nObjIdx = index;
        m_state.bytes[tEntityStateDescriptor::OBJ_INDEX] = uint8_t(index);
        m_state.bytes[tEntityStateDescriptor::OBJ_INDEX + 1] = uint8_t(index >> 8);
    }
    int IsValid() const { return m_nObjIdx >= 0 ? 1 : 0; }
    void LightsSetBits(uint8_t bits) { m_state.bytes[tEntityStateDescriptor::LIGHT_BITS] = bits; }
    uint8_t LightsGetBits() const { return m_state.bytes[tEntityStateDescriptor::LIGHT_BITS]; }
    void SetAABBUpdated(int updated) { m_bAABBUpdated = updated; }
    int GetAABBUpdated() const { return m_bAABBUpdated; }
    int GetUserValue() const { return m_nUserValue; }
    void SetUserValue(int value) { m_nUserValue = value; }

    // Appends a key to the base class's key list; its index.
    static int AddKey(cKeyProperty* key);
    static cEntityReplicator m_classcObjEntity;
    static int m_nClassEditor_cObjEntity;
    static unsigned m_nClassRGB_cObjEntity;
    static const char* m_classDescription;
    static const char* m_classExport;
    static tVect3 m_vClassCornerA_cObjEntity;
    static tVect3 m_vClassCornerB_cObjEntity;
    static int m_bExported_cObjEntity;
    static int m_nKeys_cObjEntity;
    static cKeyProperty** m_pKeys_cObjEntity;
    // The "mass" key's value: one for the class, reset by the constructor.
    static float m_mass;
    static const char* s_szExportMessageFormatB;
    static const char* s_szExportMessageFormat;
    static const char* s_szExportCommentFormat;
    static const char* s_szExportStringFormatB;
    static const char* s_szExportStringFormat;
    // ---- save and load ------------------------------------------------------------------------
    // The base table's 18 fields, then one byte: the model's light count
    // when the entity has light slots and a skinned model, else 0. 1, or 0
    // when a field cannot be saved.
    virtual int Save(cByteStream& stream);
    // Reads what Save wrote into this (fresh) entity: 1, or 0 with one log
    // line for a truncated or corrupt save; what was read stays owned by
    // the entity. The light slots are sized for the larger of the saved
    // count and the model's lights, every slot -1.
    virtual int Load(cByteStream& stream);
    // Adds the entity and its owned sub-entities to a reference list.
    virtual void EnumEntities(cList<cObjEntity*>* list);
    static constexpr int kSaveRows = 18;
    static tEntityVar m_saveData[kSaveRows];
    // Light slots (one dynamic-light index per model light, -1 none).
    int GetLightSlotCount() const { return m_nLightSlots; }
    const int* GetLightSlots() const { return m_pLights; }
    // Frees the light slots; with n > 0 makes n slots of -1.
    void ResizeLightSlots(int n);
    static constexpr int kMaxChildren = 16;
    // Object index of the child in slot i (-1 empty), and the count.
    int GetChild(int i) const { return i >= 0 && i < kMaxChildren ? m_aChildren[i] : -1; }
    int GetChildCount() const { return m_nChildren; }

    // ---- attachments and tags ---------------------------------------------------------------
    // Attaches to the entity in slot `parent` of this entity's manager, at
    // the tag (-1: the parent's origin), following the parent's angle when
    // followAngle is non-zero, displaced by offset (turned with the parent
    // or its tag). 0 for itself, an empty or out-of-range slot, or a parent
    // with sixteen children (this entity is then detached).
    int Attach(int parent, int tag, int followAngle, tVect3 offset);
    // Leaves the parent: keeps the world position, the angle returns to 0.
    // Nothing when the parent index names no entity (it then stays).
    void Detach();
    // Detaches every child.
    void DetachAll();
    int GetParentIdx() const { return int(int16_t(m_state.bytes[tEntityStateDescriptor::PARENT] |
                                                  (m_state.bytes[tEntityStateDescriptor::PARENT + 1] << 8))); }
    int GetAttachTag() const { return int(int8_t(m_state.bytes[tEntityStateDescriptor::TAG])); }
    uint8_t GetAttachBits() const { return m_state.bytes[tEntityStateDescriptor::ATTACH]; }
    tVect3 GetAttachOffset() const;
    // The model's tag of that name, -1 without a model.
    int GetTagIndex(const char* name);
    // The tag bone's position / angle; tag -1 the entity's own; the null
    // vector without a model or such a tag.
    void GetTagPos(int tag, tVect3& out);
    void GetTagAngle(int tag, tVect3& out);
    // Grows box by the boxes of children with render flag 16 and a model, recursively.
    virtual void AddChildBoundRec(tAABB& box);

    // ---- physics and lights ------------------------------------------------------------------
    // With a physics object that belongs to no physics manager: adds it to
    // pm (cPhysManager::AddObject(object, 1)) and becomes its owner entity.
    virtual void LinkWithPhysics(cPhysManager* pm);
    // With a physics object that belongs to a physics manager: out of it
    // (cPhysManager::RemoveObject(object, 0, 1)); then, with destroy,
    // DestroyPhysModel.
    virtual void UnlinkWithPhysics(int destroy);
    // Deletes an owned physics object (SetOwnedPhysObj); a borrowed one
    // (SetPhysObj) is only forgotten. The pointer becomes null.
    virtual void DestroyPhysModel();
    // The entity takes the object and owns it: the destructor unlinks and
    // deletes it (UnlinkWithPhysics(1)). A previously owned object is
    // unlinked and deleted first. The object must come from snew.
    //
    //   lamp->SetOwnedPhysObj(snew<cPhysicsObject>(5.0f, 0.2f, 0.2f, 0.2f, 0));
    //   lamp->LinkWithPhysics(physManager);
    void SetOwnedPhysObj(cPhysicsObject* object);
    int OwnsPhysObj() const { return m_bOwnsPhysObj; }
    // With a physics object: the impulse unit(dir) x strength at its centre.
    virtual void Impulse(tVect3& point, tVect3& dir, float strength);
    // With a model: the model's Update(dt); then the position and angle
    // are pushed again (attached: taken from the parent).
    virtual void Update(float dt);
    // With a model: the model's box becomes the entity's (world space).
    virtual void UpdateAABB();
    // The Euler angles in degrees whose rotation has the orientation's y
    // and z rows (rows are the x, y and z axes).
    static tVect3 AnglesFromOrientation(const m3x3& orientation);
    // Light switches of a skinned model's lights by name: the light bit of
    // the light's index (only lights 0 to 7 have one).
    virtual void LightsTurnOn(char* name);
    virtual void LightsTurnOff(char* name);
    virtual void LightsToggle(char* name);

    // ---- ray tests (the entity's model) ---------------------------------------------------------
    // The segment from..to against the model. thickness and part become 0;
    // both records get kind -1, brush 0 and side 0 (their other fields are
    // the caller's). A skinned model asks RayHitBone along the unit
    // direction (hitIn's point and localPoint): a bone hit gives thickness
    // 0.2 and hitIn's kind RAYHIT_ENTITY. A brush model casts with both
    // records: on a hit both kinds become RAYHIT_ENTITY and thickness is the
    // distance from the entry point to the exit point, or to `to` when the
    // segment ends inside the brush (hitOut's point is then `to`).
    // 1 on a hit; 0 without a model, on a miss or for another model type.
    //
    //   tRayHitInfo in, out; float thick; int part;
    //   if (door->RayHit(eye, eye + look * 500.0f, in, out, thick, part)) ... in.point
    virtual int RayHit(const tVect3& from, const tVect3& to, tRayHitInfo& hitIn, tRayHitInfo& hitOut,
                       float& thickness, int& part);
    // The ray from `from` along dir. thickness and part become 0, normal
    // xAxis, brush and side -1. A skinned model: RayHitBone(from, dir,
    // point, &local); a bone hit gives thickness 0.2. A brush model: the
    // segment from..from + 9999 dir; on a hit point (world), local (model
    // space), normal (the hit side's normal as the brush model reports it,
    // in model space), brush and side are the hit's and thickness 0.
    // 1 on a hit; 0 without a model, on a miss or for another model type.
    virtual int RayHit(const tVect3& from, const tVect3& dir, tVect3& local, tVect3& point, float& thickness,
                       int& part, tVect3& normal, int& brush, int& side);
    // 1 when the entity does not block the segment: no model gives 1, a
    // model that is not a brush model 0, a brush model its own
    // Point2Point(start, end, 0x147e3f).
    virtual int Point2Point(const tVect3& start, const tVect3& end);

    // Children with render flag 16 and a model draw with the shader (into
    // the parent's shadow maps), recursively.
    virtual void DrawChildShadowRec(int shader);
    // Every child with a model draws as a shadow receiver, recursively.
    virtual void DrawChildShadowedRec(int shader, m4x4& projection, float opacity);
    // Extra debug drawing of a derived class; the base draws nothing.
    virtual void DrawDebug() {}

    // ---- hooks of derived classes (the base does nothing or answers the default) ----------
    virtual void UpdatePath(cPathGrid*) {}
    virtual void BlockNodes(cPathGrid*, int) {}
    virtual void ReleaseNodes() {}
    virtual void Precache() {}
    virtual void Spawn() {}
    virtual void ClientSpawn() {}
    virtual void OnHit(cObjEntity*, const tVect3&, const tVect3&) {}
    virtual void AddDecal(const tVect3&, const tVect3&) {}
    // SetPos, then the physics object (if any) is placed at the position.
    virtual void Move(const tVect3& v);
    virtual void SetPosRel(const tVect3&) {}
    // The eye: the entity's position.
    virtual tVect3 GetEyePos() { return m_vPos; }
    virtual void ClientCommand(tClientCommand&) {}
    virtual int HasPhysDeath() { return 0; }
    // No physics bones: the count becomes 0.
    virtual void GetPhysBones(tVect3*, int& count) { count = 0; }
    virtual void SetPhysBones(tVect3*, int) {}
    virtual void CustomDataChanged() {}
    virtual int GetUseLock() { return 0; }
    virtual void SetUseLock(int) {}
    // The light engine's light the entity stands for; the base has none (-1).
    virtual int GetLightObj() { return -1; }
    // The shadow set PrecacheShadow found this frame, -1 none.
    int GetShadowSet() const { return m_nShadowSet; }
    // The rotation of Euler angles in degrees (rows x, y, z; row vectors).
    static m3x3 EulerMatrix(const tVect3& degrees);

    static int m_bDrawPivot;
    static int m_bDrawPhysModel;
    static int m_bDrawAABB;
    static int m_bDrawDebug;

protected:
    // Writes the replicated position (state bytes 8-19) and angle (20-31).
    void StoreStateVector(int offset, const tVect3& v);
    // Gives an owned model back to modelManager.
    void DropOwnedModel();
    // The entity of the slot in this entity's manager; null when none.
    cObjEntity* ManagerEntity(int index) const;
    void StoreParent(int parent, int tag);
    // The attached forms of SetPos and SetAngle.
    void SetPosAttached();
    void SetAngleAttached(const tVect3& a);
    // Pushes to the model and the children.
    void UpdateChildren(void (cObjEntity::*update)());
    void ApplyPos();
    void ApplyAngle();
    // The light count of a skinned model, 0 for anything else.
    static int ModelLightCount(cModel* model);
    // One light slot (-1) per light of a skinned model; none for others.
    void SizeLightSlotsForModel() { ResizeLightSlots(ModelLightCount(m_pModel)); }
    // The lit drawing of Draw: the light engine's lighting for the box, then the model.
    void DrawLitModel();
    // 1 when the entity makes a shadow this frame (model, visible, lit, not
    // attached, within the shadow distance of the camera).
    int CastsShadowNow() const;

    char* m_szModelName;      // owned copy of the last SetModel name
    int m_bOwnsModel;         // the model came from modelManager by name
    tVect3 m_vLastPos;        // last position pushed to the model
    tVect3 m_vLastAngle;      // last angle pushed to the model
    int m_bAABBUpdated;
    int m_nUserValue;
    int16_t m_aChildren[kMaxChildren];   // object indices of attached children, -1 empty
    int m_nChildren;
    int* m_pLights;       // tracked; one dynamic-light index per model light
    int m_nLightSlots;
    int m_nShadowSet;     // shadow set found by PrecacheShadow, -1 none
    int m_bInChildPass;   // inside its own child update or bound pass
    int m_bOwnsPhysObj;   // the physics object was given with SetOwnedPhysObj

private:
    void StoreRFlags(uint16_t v)
    {
        m_state.bytes[4] = uint8_t(v);
        m_state.bytes[5] = uint8_t(v >> 8);
    }
};

// The container of a game's entities and the factory over the class
// registry. One table of up to 1024 entities and one of up to 1024
// temporary entities; an entity knows its slot (object index) and its
// manager. The manager owns one reference to each entity it holds: a fresh
// entity's own reference becomes the manager's when it is added.
//
// The count of a table is one past the highest slot ever filled; removals
// leave it (except for the last temporary slot), and freed slots are reused
// only once the table has been filled to 1024, so object indices stay
// stable for the saves and the network that name entities by them.
//
// The plain manager answers as a local server that precaches nothing; the
// network client and server override the virtual operations.
class cObjManager : public cClass
{
public:
    static constexpr int kTableSize = 1024;

    cObjManager();
    // DeleteAllObjects, then both tables are freed.
    ~cObjManager() override;
    cObjManager(const cObjManager&) = delete;
    cObjManager& operator=(const cObjManager&) = delete;

    // ---- virtual operations, in slot order ------------------------------------------------------
    // Releases every entity of both tables; both counts become 0.
    virtual void DeleteAllObjects();
    // Creates by type name or class id and adds; -1 when nothing was made.
    virtual int AddEntity(const char* type, int temp);
    virtual int AddEntity(int classId, int temp);
    // Slot `count` while the table has room, else the first empty slot;
    // the entity's manager and object index are set. -1 for null, a full
    // table or an entity that another manager holds (the caller keeps its
    // reference). An entity of this manager answers its slot.
    virtual int AddEntity(cObjEntity* entity);
    virtual int AddTempEntity(cObjEntity* entity);
    virtual int IsServer();
    virtual int IsClient();
    virtual int RemoveEntity(cObjEntity* entity, int destroy);
    // Empties the slot: with destroy the manager's reference is released,
    // without it the entity stays alive with object index -1 and no
    // manager. 0 for an empty or out-of-range slot.
    virtual int RemoveEntity(int index, int destroy);
    virtual int RemoveTempEntity(cObjEntity* entity, int destroy);
    // As RemoveEntity, below the temporary count; removing the last used
    // slot lowers the temporary count.
    virtual int RemoveTempEntity(int index, int destroy);
    virtual void PrecacheModel(const char*) {}
    // 2047: the plain manager keeps no model table.
    virtual int GetModelIndex(const char*) { return 2047; }
    virtual const char* GetModelName(int) { return nullptr; }
    virtual void PrecacheSound(const char*, int) {}
    virtual int GetSoundIndex(const char*, int) { return -1; }

    // ---- tables ---------------------------------------------------------------------------------
    int AddTempEntity(int classId) { return AddTempEntity(CreateEntity(classId, 1)); }
    int AddTempEntity(const char* type) { return AddTempEntity(CreateEntity(type, 1)); }
    int GetEntityCount() const { return m_nCount; }
    // Null outside 0 .. count-1; the slot itself may be empty.
    cObjEntity* Get(int index) const { return index >= 0 && index < m_nCount ? m_ppEntities[index] : nullptr; }
    cObjEntity* operator[](int index) const { return Get(index); }
    cObjEntity* Get2(int index) const { return m_ppEntities[index]; }
    int GetTempEntityCount() const { return m_nTempCount; }
    cObjEntity* GetTemp(int index) const { return index >= 0 && index < m_nTempCount ? m_ppTemp[index] : nullptr; }
    cObjEntity* GetTemp2(int index) const { return m_ppTemp[index]; }
    // For 0 <= index < 1024: the slot's entity is released, e takes the
    // slot (object index and manager set), the count grows to cover it.
    void Set(int index, cObjEntity* e);
    void DumpEntities() {}
    void DumpTempEntities() {}
    cPhysManager* GetPhysManager() const { return m_pPhysManager; }
    void SetPhysManager(cPhysManager* manager) { m_pPhysManager = manager; }
    // The model code's names: the count and the entity of a slot.
    int GetCount() const { return m_nCount; }
    cObjEntity* GetEntity(int index) const { return Get(index); }

    // ---- class registry (shared by every manager) -----------------------------------------------
    static constexpr int kMaxReplicators = 256;
    // Files the record in the first empty slot; the slot (class id), or -1
    // when all 256 are taken.
    static int AddReplicator(cEntityReplicator* replicator);
    // Empties every slot whose record the module registered.
    static void RemoveInstanceReplicators(unsigned moduleId);
    // The class id of the first record with that entity type name
    // (case-sensitive), or -1. Every slot is looked at: class ids never
    // move, so a class above an emptied lower slot stays reachable.
    static int GetClassIdByName(const char* type);
    static int IsEntityTypeValid(const char* type) { return GetClassIdByName(type) != -1 ? 1 : 0; }
    // The record of a class id; null for an empty or out-of-range slot.
    static cEntityReplicator* GetReplicatorByClassId(int id);
    // A new, unadded entity of the class (reference count 1). An id no
    // record holds logs "CreateObject: Unknown class id %d\n"; an unknown
    // type name logs "CreateObject: Unknown entity type '%s'\n" and then
    // the unknown id line. Null on failure.
    static cObjEntity* CreateEntity(int id, int temp = 0);
    static cObjEntity* CreateEntity(int id, int temp, int) { return CreateEntity(id, temp); }
    static cObjEntity* CreateEntity(const char* type, int temp = 0);
    static cObjEntity* CreateTempEntity(int id) { return CreateEntity(id, 1); }
    static cObjEntity* CreateTempEntity(const char* type) { return CreateEntity(type, 1); }
    static void DumpClasses() {}
    // Writes the key declaration file (text, through PakFopen): the header,
    // then each registered class's keys in slot order. 1 when written.
    static int DumpClassesKeys(const char* path);
    static int GetDriverType() { return m_nDriverType; }
    static void SetDriverType(int type) { m_nDriverType = type; }

    static cEntityReplicator* m_pReplicators[kMaxReplicators];
    static int m_nRepCount;
    static int m_nCurClassId;
    static int m_nDriverType;

private:
    friend class cObjEntity;
    // A dying entity leaves its slot without a reference being released.
    void ForgetEntity(cObjEntity* entity);
    // Adds into one of the two tables.
    int AddTo(cObjEntity** table, int& count, cObjEntity* entity);

    cObjEntity** m_ppEntities;
    int m_nCount;
    int m_nCapacity;
    cObjEntity** m_ppTemp;
    int m_nTempCount;
    cPhysManager* m_pPhysManager;
};
