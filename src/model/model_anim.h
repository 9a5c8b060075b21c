#pragma once
// cModelAnim: one named motion of one model part (a run, a reload, a wave):
// its length in seconds, whether it loops, its playback rate, the velocity
// at which it carries the model and an optional base animation.
// cModelAnimBone, the animation that plays, adds one control slot per bone
// of the part (by the part's bone index) and the blend times.
//
// A derived animation may use its base's controls slot by slot (kind 2,
// "shared"); it owns only the controls whose parent it is (kind 1). Its
// owner therefore destroys derived animations before their base.
//
// The animation canvas. Key data lies in the two data pools of the file's
// owner (a model definition or an animation pak); while such an owner
// loads, saves or builds animations it is announced here, and controls
// turn their pool offsets into addresses (and back) against its pools:
//
//   cModelAnim::SetAnimCanvas(pak);
//   ... controls Load / Save / Create ...
//   cModelAnim::ClearAnimCanvas();
//
// Record (after the u16 type id): name string, u8 loopable, u8 skeleton
// class, f32 speed factor, f32 length, 3 x f32 velocity; a cModelAnimBone
// goes on with f32 blend in, f32 blend out, u16 slot count N and N slots:
// a kind byte (0 none, 1 own: the control's typed record follows, 2 shared
// with the base animation's slot of the same index).
#include <cstdint>

#include "math/aabb.h"
#include "math/vector.h"
#include "model/data_pool.h"
#include "model/model_replicator.h"

class cAnimControl;
class cModelAnimPak;
class cModelDef;
class cModelFileLoad;
class cModelPart;
class cModelFileSave;

// Control slot kinds of a bone animation.
enum
{
    ANIM_SLOT_NONE = 0,
    ANIM_SLOT_OWN = 1,
    ANIM_SLOT_SHARED = 2,
};

class cModelAnim
{
public:
    typedef cModelAnim tModelRoot;
    static cModelReplicator m_replModel;   // "ModelAnim", no parent
    static void* CreateModel();

    // The animation canvas: at most one of the two is set.
    static const cModelDef* m_pModelDef;
    static const cModelAnimPak* m_pModelAnimPak;
    static void SetAnimCanvas(const cModelDef* def);
    static void SetAnimCanvas(const cModelAnimPak* pak);
    static void ClearAnimCanvas();
    // The canvas's pools: the definition's when one is set, else the
    // pak's; null without a canvas.
    static cDataPool<uint32_t>* GetCanvasPool32();
    static cDataPool<uint16_t>* GetCanvasPool16();

    // Loops, speed factor 1, length 0, no velocity, no base.
    cModelAnim();
    // Frees the file name and the name.
    virtual ~cModelAnim();
    // A copy would share the owned strings and controls.
    cModelAnim(const cModelAnim&) = delete;
    cModelAnim& operator=(const cModelAnim&) = delete;

    // ---- virtual operations (slot order) -----------------------------------------------------
    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const;
    // The record after its type id. A record the file cuts short leaves
    // the fields it could not read as they were (the reader is marked).
    virtual void Load(cModelFileLoad* file);
    // The record, type id first.
    virtual void Save(cModelFileSave* file) const;
    // Free the old string; keep a copy of a non-empty one.
    virtual void SetName(const char* name);
    virtual void SetFileName(const char* name);
    // Multiplies the velocity by scale, component by component.
    virtual void SetScale(const tVect3& scale);

    // ---- non-virtual ---------------------------------------------------------------------------
    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

    const char* GetName() const { return m_szName; }
    const char* GetFileName() const { return m_szFileName; }
    float GetLength() const { return m_fLength; }
    void SetLength(float length) { m_fLength = length; }
    float GetSpeedFactor() const { return m_fSpeedFactor; }
    void SetSpeedFactor(float factor) { m_fSpeedFactor = factor; }
    int GetLoopable() const { return m_bLoopable; }
    void SetLoopable(int loopable) { m_bLoopable = static_cast<uint8_t>(loopable); }
    unsigned char GetSkelClassId() const { return m_bySkelClassId; }
    void SetSkelClassId(unsigned char id) { m_bySkelClassId = id; }
    cModelAnim* GetBaseAnim() const { return m_pBaseAnim; }
    void SetBaseAnim(cModelAnim* base) { m_pBaseAnim = base; }
    void SetVelocity(const tVect3& velocity) { m_vVelocity = velocity; }
    // The velocity times the speed factor.
    tVect3 GetVelocity() const
    {
        return tVect3(m_vVelocity.x * m_fSpeedFactor, m_vVelocity.y * m_fSpeedFactor, m_vVelocity.z * m_fSpeedFactor);
    }

protected:
    char* m_szName;
    char* m_szFileName;
    float m_fLength;
    tVect3 m_vVelocity;   // world units per second, before the speed factor
    float m_fSpeedFactor;
    cModelAnim* m_pBaseAnim;
    uint8_t m_bLoopable;
    uint8_t m_bySkelClassId;
};

class cModelAnimBone : public cModelAnim
{
public:
    static cModelReplicator m_replModel;   // "ModelAnimBone", parent "ModelAnim"
    static void* CreateModel();

    cModelAnimBone();
    // Destroys the controls it owns; frees the slots and bounds.
    ~cModelAnimBone() override;

    // ---- overrides and additions (slot order) -----------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The record after its type id. The base animation must be set first
    // and the canvas must name the pools' owner. A slot kind other than
    // 0, 1 or 2, or a control record of no control type, refuses the file
    // (a MESHMAN line naming the animation, then ModelErrorExit): the
    // record's remaining bytes cannot be found.
    void Load(cModelFileLoad* file) override;
    // Logs "Write anim%3d %4.3fs %3.2fm/s \"%s\"\n", then writes the record;
    // own controls write their typed records.
    void Save(cModelFileSave* file) const override;
    // The velocity, then every own control (shared ones are left to their owner).
    void SetScale(const tVect3& scale) override;
    // Makes the animation drive the part's bones: bone i of the part takes
    // the control of slot i (SetAnimControl), or releases its control when
    // the slot is empty or past the slots.
    virtual void Apply(cModelPart* part);
    // Puts control into slot index, destroying an own control it held; the
    // control's parent is not set. An index outside the slots fails the
    // assertion "nIndex >= 0 && nIndex < m_wControlCount" and stores nothing.
    virtual void SetControl(int nIndex, cAnimControl* control);

    // Samples the part's box over the animation, four times a second
    // (trunc(length x 4), at least 1 sample), in the space of the part's
    // base bone; the part's skeleton is left as it was. Nothing for a part
    // without base bone.
    virtual void GenerateBound(cModelPart* part);
    // The sampled box at time: none gives the empty box, one that box,
    // more the interpolation between the two samples around the time,
    // wrapping from the last to the first. A length of 0 or less gives
    // sample 0; a negative or NaN time counts as 0. 1 when the box is usable
    // (two extents of 0.0001 or more).
    virtual int GetBound(tAABB& box, float time);

    // ---- non-virtual ---------------------------------------------------------------------------
    unsigned short GetBoundCount() const { return m_wBoundCount; }
    // count empty slots; slots made before are released first (own controls destroyed).
    void Create(unsigned short count);
    // The control of a slot; null for an index outside the slots.
    cAnimControl* GetControl(int index) const
    {
        return index >= 0 && index < m_wControlCount ? m_pControls[index] : nullptr;
    }
    unsigned short GetControlCount() const { return m_wControlCount; }
    void SetBlendIn(float seconds) { m_fBlendIn = seconds; }
    void SetBlendOut(float seconds) { m_fBlendOut = seconds; }
    float GetBlendInTime() const { return m_fBlendIn; }
    float GetBlendOutTime() const { return m_fBlendOut; }

protected:
    // ANIM_SLOT_NONE, _OWN (the control's parent is this animation) or _SHARED.
    int GetAnimSlotType(unsigned short index) const;
    // Destroys the own controls and frees the slot array.
    void ReleaseSlots();
    // Refuses the record being read (see Load).
    [[noreturn]] void RefuseRecord(const char* reason) const;

    float m_fBlendIn;
    float m_fBlendOut;
    uint16_t m_wBoundCount;
    tAABB* m_pBounds;              // sampled boxes, tracked block; null when none
    uint16_t m_wControlCount;
    cAnimControl** m_pControls;    // tracked block of m_wControlCount slots
};
