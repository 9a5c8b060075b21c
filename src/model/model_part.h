#pragma once
// cModelPart: a named set of the bones of a model (the legs, the torso)
// that plays one animation at a time on those bones. A part holds the
// animations it can play, the current one with its elapsed time, speed
// factor and cross-fade, the velocity the animation implies and at most one
// body state machine turning commands into animation choices.
//
// Parts live in two kinds of owners:
// - a model definition holds its parts as read from its model file; such a
//   part has no model, owns its names and animations, and never plays;
// - every model instance holds clones of its definition's parts (Clone),
//   which point to the instance's own bones and share names and animations
//   with the definition part. The instance updates them every frame, last
//   part first, hands them commands and asks them for bounds and ray hits.
//
//   part->SetAnim("walk");                // by name, automatic cross-fade
//   part->Update(dt);                     // advances the time; bones resample
//   const m4x4& hand = bone->GetTM();     // the sampled, blended pose
//
// A part can follow a leader part (SetSyncWith): it then plays the leader's
// animation at the leader's time; the leader forwards SetAnim,
// SetAnimElapsedTime and StopAnimation to its followers. A leader on
// another model forwards "leader name/animation name" first (unless the
// follower has flag 0x0001), then the plain name.
//
// Part record (typed, inside an MCT_PART chunk): u16 type id, the name, the
// base bone name and the script class of the body state machine (strings),
// u16 animation count N, then per animation a u16 base index (an earlier
// animation of the list, 0xFFFF none) and the animation's typed record.
//
// Game record: i16 animation index, f32 elapsed time, 3 x f32 velocity,
// 3 x f32 rotation angles, i16 synchronised-animation index, the three link
// records (first follower, leader, next follower), u16 type id of the body
// state machine (0 for none) and the machine's own record.
#include <cstdint>

#include "math/aabb.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "model/bone_mask.h"
#include "model/model_part_link.h"
#include "model/model_replicator.h"

class cBone;
class cBoneStatic;
class cBodyStateMachine;
class cByteStream;
class cModel;
class cModelAnim;
class cModelAnimBone;
class cModelAnimPak;
class cModelDef;
class cModelFileLoad;
class cModelFileSave;
struct tBodyCommand;

// Flag bits of a part.
enum : uint16_t
{
    MODEL_PART_FLAG_PLAIN_NAMES = 0x0001,   // animations forwarded across models keep their plain names
};

// The elapsed time of an ended or stopped animation.
constexpr float kAnimTimeEnded = 100000000.0f;

class cModelPart
{
public:
    typedef cModelPart tModelRoot;
    static cModelReplicator m_replModel;   // "ModelPart", no parent
    static void* CreateModel();

    // ---- virtual operations (slot order) -----------------------------------------------------
    // A definition part frees its names and destroys its animations (last
    // first); every part frees its arrays and destroys its machine. The
    // part leaves its leader's list and its followers stop following it.
    virtual ~cModelPart();
    // Deletes the part (tracked).
    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const;
    // The part record after its type id; the animation canvas must name
    // the pools' owner. Refused (a MESHMAN line, then ModelErrorExit): a
    // record the chunk cuts short, an animation of no animation type, and a
    // base index naming an animation at or after its own place.
    virtual void Load(cModelFileLoad* file);
    // The part record, type id first (the canvas names the pools' owner).
    virtual void Save(cModelFileSave* file) const;
    // The game record; 0 when the stream refuses a write.
    virtual int GameSave(cByteStream& stream);
    // Reads the game record; the current animation takes its bones again.
    // A record the stream cuts short is logged and gives 0 with nothing
    // changed; a machine type that is no body state machine is logged and
    // raises (its record's length is unknown). A restored machine replaces
    // (and destroys) the one the part had.
    virtual int GameLoad(cByteStream& stream);
    // Free the old string; keep a copy of a non-empty one.
    virtual void SetName(const char* name);
    virtual void SetBase(const char* name);
    // Collects the definition skeleton's bones that belong to the part by
    // hierarchy (IsBoneInPart) and marks them with partIndex.
    virtual void GatherBones(cModelDef* def, int partIndex);
    // The same by the bones' part bytes (left unchanged).
    virtual void FastGatherBones(cModelDef* def, int partIndex);
    // The nearest bone of the part whose box the ray from start along dir
    // meets, with the hit point (start + 1000 x dir without a hit) and, when
    // localHit is given, the point in the bone's bind-pose space; null for none.
    virtual cBoneStatic* RayHitBone(const tVect3& start, const tVect3& dir, tVect3& hit, tVect3* localHit);
    // The machine's SetCommand; 0 without a machine.
    virtual int SetCommand(tBodyCommand& command);
    // A new part of this class for model, sharing names and animations,
    // bound to the model skeleton's bones of the same indices.
    virtual cModelPart* Clone(cModel* model);
    // Follows leader (null: stops following). A leader that is the part
    // itself or follows it (directly or through others) is refused with a
    // MESHMAN line, as is a pair that cannot be linked (a part outside a
    // model with an owner entity).
    virtual void SetSyncWith(cModelPart* leader);
    // When the model gets its owner entity: starts a lone "default"
    // animation and creates the body state machine (a scripted one when
    // the part names a script class and the owner's manager simulates, a
    // plain one on a client whose entity has flag 0x2000); 1 with a
    // scripted machine. Nothing without a model and owner.
    virtual int Init();
    // Machine to "Idle", command bits and delta cleared; angles zeroed.
    virtual void Reset();
    // "base" (the base bone's name) and "bsm" (the machine's script class);
    // other names are ignored.
    virtual void SetParam(const char* name, const char* value);
    // SetScale on every animation of the list.
    virtual void SetScale(const tVect3& scale);
    // Changes animation keeping the phase of the current one.
    virtual int SetAnimSmooth(const char* name);
    // Starts animation index at elapsedTime; blendTime -1.0 asks for the
    // automatic cross-fade (the new animation's blend-in plus the old one's
    // blend-out). An index out of range stops the part (0).
    virtual int SetAnim(int index, float elapsedTime, float blendTime);
    // SetAnim(GetAnimIndex(name), 0, -1); logs and gives 0 when it fails.
    virtual int SetAnim(const char* name);
    // Ends the current animation (time 100000000, OnAnimationFinished),
    // releases the bones' controls; resetBlend makes the next SetAnim take
    // its pose at once.
    virtual void StopAnimation(int resetBlend);
    // Hook: a non-looping animation has ended (and on every update after).
    virtual void OnAnimationFinished();
    // Elapsed time / length; 100000000 without an animation, 0 for length 0.
    virtual float GetAnimStatus();
    // Sets the elapsed time, ends a finished cross-fade, passes the time on
    // to the followers.
    virtual void SetAnimElapsedTime(float time);
    // Drops the animations appended from paks (back to the definition
    // part's list of the instance's definition); nothing for a part of no
    // model instance.
    virtual void ResetAnimSet();
    // Appends the pak's list for the part's index; nothing without a model,
    // or when the pak has no list for the part.
    virtual void AddAnimPak(cModelAnimPak* pak);
    virtual tVect3 GetRotAngles();
    virtual void SetRotAngles(const tVect3& angles);
    // The per-frame step: feeds the machine, flags the part's bones for
    // sampling, advances the time by dt x speed factor (a follower takes its
    // leader's), ends a non-looping animation, passes the time on.
    virtual void Update(float dt);
    // The visibility channel of every bone, while an animation is current.
    virtual void UpdateVisAnimation();
    // The part's box in the space of its base bone (the current animation's
    // sampled box when it has one, else the cached box of the bones).
    virtual void GetBound(tAABB& box);
    // Empties the cached box and flags the model's box stale.
    virtual void InvalidateBound();
    // The box around the part's bones (flat ones left out) transformed by
    // m; the empty box when nothing usable remains.
    virtual void CalcBound(tAABB& box, const m4x4& m);

    // ---- registry ------------------------------------------------------------------------------
    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

    // ---- accessors -----------------------------------------------------------------------------
    const char* GetName() const { return m_szName; }
    const char* GetBaseBoneName() const { return m_szBaseBoneName; }
    const char* GetBsmClassName() const { return m_szBsm; }
    cBone* GetBaseBone() const { return m_pBaseBone; }
    cModel* GetModel() const { return m_pModel; }
    cBodyStateMachine* GetBodyStateMachine() const { return m_pstmBody; }
    const cBoneMask& GetBoneMask() const { return m_boneMask; }
    const cBoneMask& GetOffspring() const { return m_offspring; }
    // Null for an index outside 0 .. count - 1.
    cBone* GetBone(int index) const { return index >= 0 && index < m_wBoneCount ? m_pBones[index] : nullptr; }
    uint16_t GetBoneCount() const { return m_wBoneCount; }
    cModelAnim* GetAnim(int index) const { return index >= 0 && index < m_wAnimCount ? m_pAnims[index] : nullptr; }
    int GetAnimCount() const { return m_wAnimCount; }
    cModelAnim* GetCurrentAnim() const { return GetAnim(m_nAnim); }
    int GetAnimIndex() const { return m_nAnim; }
    // Makes animation i the current one without playing it (tool steps
    // that walk the animations, such as the definition's bound generation).
    void SetAnimIndex(int index) { m_nAnim = static_cast<int16_t>(index); }
    // The first animation of that name (exact); -1 when absent. A leader
    // skips animations whose skeleton class id is neither 0 nor that of
    // its first follower's model definition.
    int GetAnimIndex(const char* name) const;
    // The position of that animation; -1 when absent (also for null).
    int GetAnimIndex(const cModelAnim* anim) const;
    float GetBlendTime() const { return m_fBlendTime; }
    float GetBlendBase() const { return m_fBlendBase; }
    float GetAnimElapsedTime() const { return m_fAnimElapsedTime; }
    float GetAnimSpeedFactor() const { return m_fAnimSpeedFactor; }
    // f exactly 0 cancels a running cross-fade.
    void SetAnimSpeedFactor(float f);
    // The previous velocity becomes the move velocity; then the velocity.
    void SetVelocity(const tVect3& v);
    const tVect3& GetVelocity() const { return m_vVelocity; }
    const tVect3& GetPrevVelocity() const { return m_vPrevVelocity; }
    const tVect3& GetMoveVelocity() const { return m_vMoveVelocity; }
    void SetMoveVelocity(const tVect3& v) { m_vMoveVelocity = v; }
    void SetFlag(uint16_t m) { m_wFlags = static_cast<uint16_t>(m_wFlags | m); }
    void ResetFlag(uint16_t m) { m_wFlags = static_cast<uint16_t>(m_wFlags & ~m); }
    // 1 when every bit of m is set (m = 0 gives 1).
    int IsFlagSet(uint16_t m) const { return (m_wFlags & m) == m ? 1 : 0; }
    int GetSyncAnim() const { return m_nSyncAnim; }
    void SetSyncAnim(int index) { m_nSyncAnim = static_cast<int16_t>(index); }
    cModelPart* GetSyncPart() const { return m_syncPart.Get(); }
    cModelPart* GetSyncFromPart() const { return m_syncFromPart.Get(); }
    cModelPart* GetSyncNextPart() const { return m_syncNext.Get(); }
    int IsSyncParent() const { return m_syncPart.IsValid(); }
    int IsSyncChild() const { return m_syncFromPart.IsValid(); }
    // The part's position among its model's parts; -1 without a model or
    // when the model does not list it.
    int GetPartIndex() const;
    // 1 when the bone lies at or below the part's base bone and not below
    // the base bone of a deeper part of def (the base bone is looked up
    // first when the part has none).
    int IsBoneInPart(cBoneStatic* bone, cModelDef* def);
    // List editing: append; remove the entry of that animation's name (the
    // animation stays); remove and destroy the animation of that name.
    void AddAnim(cModelAnim* anim);
    void RemoveAnim(cModelAnim* anim);
    void DeleteAnim(const char* name);
    // Rewrites the rotation keys of the part's base bone in anim so that it
    // cancels the motion of the parts above (source null), or puts source's
    // control of boneName's slot into anim's slot. A bone def's skeleton
    // does not have does nothing; a bone outside this part or a slot past
    // anim's is logged and does nothing; a missing or root base bone and a
    // parent part without the animation raise.
    void CreateCompensator(cModelDef* def, const char* boneName, cModelAnimBone* anim, cModelAnimBone* source);

    // The current animation as a bone animation; null when it is none.
    cModelAnimBone* GetCurrentBoneAnim() const;

protected:
    // Parts are made through the registry (CreateModel, CreateInstance).
    cModelPart();
    template <class T, class... tArgs>
    friend T* snew(tArgs&&... args);
    // Parts share their data with their clones: never copied.
    cModelPart(const cModelPart&) = delete;
    cModelPart& operator=(const cModelPart&) = delete;

    // Raises "%s\n" about the part's record on MESHMAN after naming the
    // file: the record cannot be read on.
    [[noreturn]] void RefuseRecord(cModelFileLoad* file, const char* reason) const;
    // Whether a ragdoll holds the part's bones: the model is an instance
    // whose dyna skeleton has its physics activated.
    int IsPhysicsHeld() const;
    // Calls visit(follower) for each follower of the list, at most
    // kMaxFollowers of them (a list broken by a damaged save ends there).
    template <class F>
    void ForEachFollower(F&& visit);
    // Whether part is this part or one of its leaders, up the chain.
    int LeadsOrIs(const cModelPart* part) const;
    // Whether the part can be named by a link (a model with an owner entity
    // that lists the part).
    int IsLinkable() const;
    // Leaves the leader's list (step 1 of SetSyncWith).
    void LeaveLeader();
    // "leader name/animation name" or the plain name, as a leader forwards.
    const char* ForwardName(const cModelPart* leader, const cModelPart* follower, const char* animName,
                            int useFollowerFlag) const;
    // Frees the bone array and clears the masks.
    void ClearBones();
    // bone becomes bone count of the part (its index in part, part pointer
    // and masks); bones collects them.
    void TakeBone(cBone* bone, cBone** bones, unsigned& count);
    // The bone array becomes a tracked copy of count bones.
    void StoreBones(cBone* const* bones, unsigned count);
    // Room for more animations (at most 65535 in all).
    void GrowAnims(unsigned more);

    char* m_szName;
    char* m_szBaseBoneName;
    char* m_szBsm;
    cModel* m_pModel;
    cBone* m_pBaseBone;
    tVect3 m_vRotAngles;
    float m_fBlendTime;
    float m_fBlendBase;
    float m_fAnimElapsedTime;
    float m_fAnimSpeedFactor;
    uint16_t m_wFlags;
    int16_t m_nSyncAnim;
    int16_t m_nAnim;
    tVect3 m_vVelocity;
    tVect3 m_vPrevVelocity;
    tVect3 m_vMoveVelocity;
    uint16_t m_wAnimCount;
    uint16_t m_wBoneCount;
    cModelAnim** m_pAnims;
    cBone** m_pBones;
    cBoneMask m_boneMask;
    cBoneMask m_offspring;
    cBodyStateMachine* m_pstmBody;
    tAABB m_bound;
    cModelPartLink m_syncPart;
    cModelPartLink m_syncFromPart;
    cModelPartLink m_syncNext;
    // Set while the part forwards to its followers: a part reached again
    // through a cycle of links (a damaged save) does not forward again.
    uint8_t m_bForwarding;
    // The strings the part owns (bit 1 name, 2 base bone name, 4 script
    // class): a clone shares its definition part's.
    uint8_t m_nOwnedNames;

    enum
    {
        kMaxFollowers = 256,   // followers a list is walked for at most
        kMaxLeaders = 256,     // leaders a chain is walked up for at most
    };
};

// ---- inline ------------------------------------------------------------------------------------

template <class F>
void cModelPart::ForEachFollower(F&& visit)
{
    cModelPart* part = m_syncPart.Get();
    for (int n = 0; n < kMaxFollowers && part; ++n)
    {
        visit(part);
        part = part->m_syncNext.Get();
    }
}

// Reads a part's typed record (id and fields) from an MCT_PART chunk while
// the canvas names the pools' owner: the new part (a plain cModelPart for
// an id of no part type; the chunk's rest is skipped by the caller),
// destroyed again when its load fails.
cModelPart* ReadModelPartRecord(cModelFileLoad* file);
