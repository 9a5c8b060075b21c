#pragma once
// cBoneSkeleton: the bone array of a model definition or a model instance.
// It owns its bones and keeps them in an order where every bone comes after
// its parent (bone 0 is the root; bone i has index in model i), at most 63
// of them, with unique case-sensitive names. Two bone masks say per bone
// whether its animation must be sampled again and whether its cached world
// transform is stale; both start with every bit set.
//
//   cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(file);   // typed record
//   skeleton->Load(file);
//   cBoneStatic* hand = skeleton->GetBone("RHand");
//
// Editing the hierarchy (InsertBone, RemoveBone, SetRootBone) renumbers the
// bones and makes the current pose the bind pose (Rebuild).
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"
#include "model/bone_mask.h"
#include "model/model_replicator.h"

class cBoneStatic;
class cByteStream;
class cModel;
class cModelFileLoad;
class cModelFileSave;

enum
{
    BONE_SKELETON_MAX = 63,           // bones a skeleton holds
    BONE_SKELETON_REPORTED_MAX = 64,  // the limit the messages name
};

// Modes of InsertBone.
enum
{
    BONE_INSERT_BETWEEN = 0,   // between the reference and its children
    BONE_INSERT_ABOVE = 1,     // above the reference
    BONE_INSERT_BELOW = 2,     // a child of the reference
};

class cBoneSkeleton
{
public:
    typedef cBoneSkeleton tModelRoot;
    static cModelReplicator m_replModel;   // "BoneSkeleton", no parent
    // A new empty skeleton.
    static void* CreateModel();

    cBoneSkeleton();
    // Deletes the state snapshot and destroys every bone.
    virtual ~cBoneSkeleton();
    // A member-wise copy would share the bone array: skeletons are
    // duplicated only through their clone.
    cBoneSkeleton(const cBoneSkeleton&) = delete;
    cBoneSkeleton& operator=(const cBoneSkeleton&) = delete;

    // ---- virtual operations (slot order) -----------------------------------------------------
    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const;
    // The skeleton record after its type id: u16 bone count (at most 63),
    // then per bone a u16 parent index and an MCT_BONE chunk holding the
    // bone's typed record. A bone whose type is unregistered or not a bone
    // is read as a cBone ("Missing bone replicator for: %s\n"). A record
    // the file cuts short raises (after a MESHMAN line naming the file);
    // more than 63 bones logs "Too many bones (%d) in skeleton! Max is
    // %d\n" and raises. 0 bones give an empty skeleton.
    virtual void Load(cModelFileLoad* file);
    // The skeleton record, type id first; more than 63 bones raise as above.
    virtual void Save(cModelFileSave* file) const;
    // GameSave / GameLoad of every bone in index order; 1.
    virtual int GameSave(cByteStream& stream);
    virtual int GameLoad(cByteStream& stream);

    // ---- non-virtual ---------------------------------------------------------------------------
    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

    cModel* GetModel() const { return m_pModel; }
    unsigned int GetBoneCount() const { return m_nBoneCount; }
    cBoneStatic** const& GetBoneArray() const { return m_pBones; }
    float GetPelvisHeight() const { return m_fPelvisHeight; }
    // Bone index (below the count).
    cBoneStatic* GetBone(int index) const { return m_pBones[index]; }
    // The first bone named exactly name; -1 / null for a null or empty name
    // or no match.
    int GetBoneIndex(const char* name) const;
    cBoneStatic* GetBone(const char* name) const;

    // Appends the bone with index in model = the old count (its skeleton
    // and parent are the caller's to set). A 64th bone is refused: "Too many
    // bones ..." on MESHMAN and an engine error; the caller keeps the bone.
    void AddBone(cBoneStatic* bone);

    // Bit (index mod 64) of the animation-invalid mask; IsAnimInvalid is 1
    // for an index of 64 or more (as unsigned).
    void ValidateAnim(int index) { m_AnimInvalid.Remove(index); }
    void InvalidateAnim(int index) { m_AnimInvalid.Add(index); }
    void ValidateAnim(const cBoneMask& mask) { m_AnimInvalid.Remove(mask); }
    void InvalidateAnim(const cBoneMask& mask) { m_AnimInvalid.Add(mask); }
    int IsAnimInvalid(int index) const { return static_cast<unsigned>(index) >= 64 || m_AnimInvalid.Test(index); }
    // The same for the TM-invalid mask.
    void ValidateTM(int index) { m_TMInvalid.Remove(index); }
    void InvalidateTM(int index) { m_TMInvalid.Add(index); }
    void ValidateTM(const cBoneMask& mask) { m_TMInvalid.Remove(mask); }
    void InvalidateTM(const cBoneMask& mask) { m_TMInvalid.Add(mask); }
    int IsTMInvalid(int index) const { return static_cast<unsigned>(index) >= 64 || m_TMInvalid.Test(index); }
    const cBoneMask& GetAnimInvalid() const { return m_AnimInvalid; }
    const cBoneMask& GetTMInvalid() const { return m_TMInvalid; }

    // Snapshot of every bone's pose in a stream of the skeleton's own; each
    // SaveState serves one RestoreState (without one: the assertion
    // "m_pState != NULL", reason "Skeleton state not previously saved!\n").
    void SaveState();
    void RestoreState();

    // The per-instance copy for model: a skeleton of this class with every
    // bone cloned (sharing the names, flag 0x0100) and linked as here, whose
    // root bone hangs under the model; this skeleton's root bone's transform
    // becomes the identity first. A null model fails the assertion
    // "pModel != NULL" (continued: the root hangs under nothing).
    cBoneSkeleton* Clone(cModel* pModel);

    // After an edit of the hierarchy: renumbers the bones, makes each
    // bone's current world transform its bind pose and rebuilds the masks.
    void Rebuild();
    // Creates a bone of typeName named name and links it relative to the
    // bone named refName (mode BONE_INSERT_*; an empty, null or "Root"
    // reference that names no bone puts it in front as the new root), with
    // the relative position, rotation angles and scale given; then Rebuild.
    // Null when refName names no bone (and is not empty or "Root"); an
    // unregistered type raises "Could not create bone of type: '%s'\n"; a
    // 64th bone is refused as AddBone does. Another mode returns the bone
    // outside the skeleton (the caller's).
    cBoneStatic* InsertBone(int mode, const char* refName, const char* typeName, const char* name,
                            const tVect3& pos, const tVect3& angles, const tVect3& scale);
    // Removes the bone with all bones below it (children first) and
    // destroys them; Rebuild. Removing the root empties the skeleton.
    void RemoveBone(cBoneStatic* bone);
    // Replaces the bone by a new one of typeName with its name, flags,
    // relative transform, indices and bind pose; its children follow it.
    // Offspring masks are not rebuilt. An unregistered type raises "Could
    // not ChangeBoneType of bone %s to %s\n".
    cBoneStatic* ChangeBoneType(cBoneStatic* bone, const char* typeName);
    // Makes a bone of this skeleton the root, dropping every bone above and
    // beside it; *tm (when given) becomes *tm * the new root's world
    // transform first.
    void SetRootBone(cBoneStatic* root, m4x4* tm);
    // Scales every bone's relative position and makes the result the bind pose.
    void SetScale(const tVect3& scale);
    // Gives the other skeleton this one's proportions (bind poses and
    // offsets of the bones of equal name) and pelvis height.
    void CopySkeletonSize(cBoneSkeleton* other);
    // The ratio of the "Bip" biped bodies' pelvis heights (1 when either
    // skeleton lacks one).
    void ComputeRelativePelvisHeight(cBoneSkeleton* other);
    // Switches every "BoneCompensator" on (flag 0x0001) or off.
    void ActivateCompensators(int on);
    // PostLoad on every bone.
    void PostLoad();
    // Puts the bones back into the pose of the model definition's skeleton
    // (relative position, rotation and scale), from bone 0 with withRoot,
    // else from bone 1; keepDyna leaves bones a dyna control drives. Nothing
    // for a skeleton of no model instance.
    void ResetPose(int withRoot, int keepDyna);

protected:
    // Array of count entries (a block of the tracked allocator, or null).
    void ResizeArray(unsigned int count);
    // Raises "Too many bones" when one more bone would pass the limit.
    void CheckRoomForBone() const;
    // Moves bones at..count-1 up one place and stores bone at index at.
    void InsertAt(unsigned int at, cBoneStatic* bone);

    cModel* m_pModel;
    cByteStream* m_pState;
    float m_fPelvisHeight;
    cBoneMask m_AnimInvalid;
    cBoneMask m_TMInvalid;
    cBoneStatic** m_pBones;
    uint16_t m_nBoneCount;
};

// Defined here, where the skeleton is complete, so the world-transform
// path of every bone class inlines it.
#include "model/bone_static.h"

inline void cBoneStatic::ValidateOwnTM()
{
    if (m_pBoneSkel)
        m_pBoneSkel->ValidateTM(m_nIndexInModel);
}

// Reads a skeleton's typed record (id and fields) from a file: the new
// skeleton, or null when the id is not a registered skeleton type ("No
// skeleton type %x for the skeleton record in file %s\n" on MESHMAN). A
// record that fails to load is destroyed before the error goes on.
cBoneSkeleton* ReadSkeletonRecord(cModelFileLoad* file);
