#pragma once
// cBoneStatic: the base of every bone and of every model instance. A bone
// is a node of a transform hierarchy: a name, a parent, a transform
// relative to the parent (rotation, position, per-axis scale), a cached
// world transform, a local bound box, a flag word, its index in its
// skeleton, the index of its model part and the set of its descendants.
//
// Matrices are row-vector matrices (p' = p * M, translation in row 3); a
// bone's world transform is (S * R with translation t) * parent's world
// transform, S the diagonal of the relative scale (values within 0.99 ..
// 1.01 count as 1), R the relative rotation and t the relative position.
//
// World transforms are computed lazily. A bone in a skeleton holds a valid
// cache exactly while its bit in the skeleton's TM-invalid mask is clear;
// every change of a relative transform invalidates the bone and all its
// descendants (its bit and its offspring mask: two OR operations), and the
// next GetTM recomputes, asking the parent in turn. A bone without a
// skeleton (or with an index of 64 or more) recomputes on every GetTM.
//
//   bone->SetRotRel(tVect3(0, 90, 0));          // degrees about x, y, z
//   const m4x4& world = bone->GetTM();
//
// Rotation angles as a tVect3 are degrees about x, y and z, composed as
// Rz(z) * Rx(x) * Ry(y) (a vector turns about z first, then x, then y).
#include <cstdint>

#include "math/aabb.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "model/bone_mask.h"
#include "model/model_replicator.h"

class cBoneSkeleton;
class cByteStream;
class cModelFileLoad;
class cModelFileSave;

// Flag bits of every bone.
enum : uint16_t
{
    BONE_FLAG_VISIBLE = 0x0001,       // drawn, counted in the exact bound; set by the constructor
    BONE_FLAG_TM_CHANGED = 0x0002,    // set by every InvalidateTM (a model's bound is stale)
    BONE_FLAG_ABSOLUTE = 0x0004,      // the world transform ignores the parent
    BONE_FLAG_POSE_HELD = 0x0008,     // an animated bone does not sample its animation
    BONE_FLAG_RELEASE_KEEP = 0x0080,  // how a bone keeps its pose when physics lets it go
    BONE_FLAG_SHARED_NAME = 0x0100,   // the name belongs to the bone this one was cloned from
};

// GetRequestMask bits: the per-frame services a bone wants from its model.
enum
{
    BONE_REQUEST_UPDATE = 0x1,
    BONE_REQUEST_DRAW = 0x2,
    BONE_REQUEST_BOUND = 0x4,
};

enum
{
    BONE_INDEX_NONE = 255,         // index in model / part index of none
    BONE_POSE_RECORD_SIZE = 126,   // SaveState bytes of a cBoneStatic
};

// Degrees to radians and back, as the bone code converts them.
constexpr float kBoneDegToRad = 0.017453292f;
constexpr float kBoneRadToDeg = 57.295776f;

// The rotation of angles (degrees about x, y, z): Rz(z) * Rx(x) * Ry(y).
m3x3 BoneAnglesToRot(const tVect3& angles);
// The angles of a rotation; inverts BoneAnglesToRot for x strictly between
// -90 and 90 degrees.
tVect3 BoneRotToAngles(const m3x3& rot);

class cBoneStatic
{
public:
    typedef cBoneStatic tModelRoot;   // bones and models are made as cBoneStatic
    static cModelReplicator m_replModel;   // "BoneStatic", no parent
    static void* CreateModel();

    // Debug switches read by the drawing of model instances.
    static int m_bDrawMeshes;          // 1
    static int m_bDrawSkeleton;        // 0
    static int m_bDrawBoundingBoxes;   // 0
    static int m_bDrawAxis;            // 0
    static int m_bDrawTotalAABB;       // 0
    static float m_fAxisSize;          // 0.3: length of the axis darts

    cBoneStatic();
    // Frees the name unless it is shared (flag 0x0100).
    virtual ~cBoneStatic();
    // A member-wise copy would share the owned name: bones are duplicated
    // for other skeletons only through Clone.
    cBoneStatic(const cBoneStatic&) = delete;
    cBoneStatic& operator=(const cBoneStatic&) = delete;

    // ---- virtual operations (slot order) -----------------------------------------------------
    // Deletes the object (tracked).
    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const;
    // The bone record after its type id: name, part index, flags, relative
    // position, rotation angles, relative scale; then the world transform
    // is computed. The name-shared bit of the flags read is dropped (the
    // name read is the bone's own).
    virtual void Load(cModelFileLoad* file);
    // The bone record, type id first.
    virtual void Save(cModelFileSave* file) const;
    // Game-state record: nothing; 1.
    virtual int GameSave(cByteStream& stream);
    virtual int GameLoad(cByteStream& stream);
    // 0: no per-frame services.
    virtual unsigned int GetRequestMask() const;
    // Rebuilds the offspring masks of this bone and its descendants (the
    // bone must have a skeleton).
    virtual void BuildMasks();
    // The 126-byte pose record: flags, relative position, rotation (row by
    // row), scale, cached world transform, little-endian.
    virtual void SaveState(cByteStream* stream) const;
    // Reads it back (a field that cannot be read keeps its value; the
    // name-shared bit stays as it is), then InvalidateTM.
    virtual void RestoreState(cByteStream* stream);
    // Bind-pose transforms: the identity for a static bone.
    virtual const m4x4& GetInvInitTM();
    virtual m4x4 GetInitTM();
    virtual void SetInvInitTM(const m4x4& tm);
    // Root bones only (assertion "m_pParent == NULL"; continued, the value
    // is stored as the relative one).
    virtual void SetPos(const tVect3& pos);
    // World position: row 3 of GetTM().
    virtual tVect3 GetPos();
    virtual void SetRot(const tVect3& angles);
    virtual void SetRot(const m3x3& rot);
    // World rotation (scale included): the 3x3 part of GetTM().
    virtual m3x3 GetRot();
    virtual tVect3 GetRotAngles();
    virtual void SetPosRel(const tVect3& pos);
    virtual tVect3 GetPosRel();
    virtual void SetRotRel(const tVect3& angles);
    virtual void SetRotRel(const m3x3& rot);
    virtual const m3x3& GetRotRel();
    virtual tVect3 GetRotRelAngles();
    virtual void SetScaleRel(const tVect3& scale);
    virtual const tVect3& GetScaleRel();
    // The relative scale times the parent's GetScale(), per component.
    virtual tVect3 GetScale();
    // The 3x3 part becomes the relative rotation, row 3 the relative
    // position; scale and parent are not taken into account.
    virtual void SetTM(const m4x4& tm);
    // The world transform, recomputed when invalid. The reference lives as
    // long as the bone.
    virtual const m4x4& GetTM();
    // Flag 0x0002; the bone's and its descendants' world transforms become invalid.
    virtual void InvalidateTM();
    virtual void Draw();
    virtual void DrawShadow(int mode);
    virtual void Update(float dt);
    virtual void UpdateAnimation();
    virtual void UpdateVisAnimation();
    // A new bone of this class for skeleton with this bone's flags,
    // transforms, bound, indices and offspring mask (no parent). With
    // copyName it owns a copy of the name (checked for uniqueness in
    // skeleton); without, it shares this bone's name (flag 0x0100), so
    // this bone must outlive it.
    virtual cBoneStatic* Clone(cBoneSkeleton* skeleton, int copyName);
    virtual void PostLoad();
    // No parameter is supported: raises "Bone %s doesn't support parameter %s\n".
    virtual void SetParam(const char* name, const char* value);
    // The bone hit by the ray; null (a static bone has no geometry).
    virtual cBoneStatic* RayHitBone(const tVect3& start, const tVect3& dir, tVect3& hit, tVect3* localHit);
    virtual void OnShow();
    virtual void OnHide();
    // One MESHMAN line: indent spaces, name, type, index in model.
    virtual void Dump(int indent);

    // ---- non-virtual ---------------------------------------------------------------------------
    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

    const char* GetName() const { return m_szName; }
    cBoneStatic* GetParent() const { return m_pParent; }
    cBoneSkeleton* GetBoneSkel() const { return m_pBoneSkel; }
    void SetBoneSkel(cBoneSkeleton* skeleton) { m_pBoneSkel = skeleton; }
    unsigned char GetIndexInModel() const { return m_nIndexInModel; }
    void SetIndexInModel(unsigned char index) { m_nIndexInModel = index; }
    unsigned char GetPartIndex() const { return m_nPartIndex; }
    void SetPartIndex(unsigned char index) { m_nPartIndex = index; }
    const cBoneMask& GetOffspring() const { return m_Offspring; }

    // Stores a copy of name (null or "": unnamed). In a skeleton, a name
    // another bone already has raises "A bone with this very name '%s'
    // already exists!\n" (the name is stored by then).
    void SetName(const char* name);

    uint16_t GetFlags() const { return m_wFlags; }
    void SetFlag(uint16_t bits) { m_wFlags = static_cast<uint16_t>(m_wFlags | bits); }
    void SetFlag(uint16_t bits, int on) { on ? SetFlag(bits) : ResetFlag(bits); }
    void ResetFlag(uint16_t bits) { m_wFlags = static_cast<uint16_t>(m_wFlags & ~bits); }
    int IsFlagSet(uint16_t bits) const { return (m_wFlags & bits) ? 1 : 0; }
    // The bits on this bone and on every bone of its offspring mask.
    void SetFlagRec(uint16_t bits);
    void ResetFlagRec(uint16_t bits);

    // Links the child under this bone (InvalidateTM on it); the skeleton's
    // array and masks are not touched.
    void AddChild(cBoneStatic* child);
    // No parent any more (InvalidateTM).
    void UnlinkFromParent();
    // The topmost ancestor (this bone without a parent).
    cBoneStatic* GetRoot() const;
    // The skeleton's bones whose parent is this bone, in array order.
    int GetChildrenCount() const;
    cBoneStatic* GetChild(int n) const;
    // Depth first through the children: this bone or a descendant named
    // exactly name; null for a null or empty name.
    cBoneStatic* FindBone(const char* name) const;
    // Up the parent chain, this bone first.
    cBoneStatic* FindReversed(const char* name) const;

    void GetInitBound(tAABB& box) const { box = m_InitBound; }
    void SetInitBound(const tAABB& box) { m_InitBound = box; }
    // The box around the eight points.
    void SetInitBound(const tVect3 (&corners)[8]);
    // The eight corners of the initial bound.
    void GetInitBound(tVect3 (&corners)[8]) const;
    // The eight corners transformed by GetTM().
    void GetBound(tVect3 (&corners)[8]);
    // The exact world box of the transformed initial bound.
    void GetBound(tAABB& box);
    // The box of the visible bones below this one (not this bone's own);
    // a bone box flat in two axes does not count; empty: min 9999999,
    // max -9999999.
    void GetExactBound(tAABB& box);

protected:
    // Fills the cached world transform; the parent is left out when ignoreParent is set.
    void UpdateTM(int ignoreParent);
    // Grows box by this bone's world box (when visible and not flat in two
    // axes) and by all its descendants'.
    void RecGetBoundExact(tAABB& box);
    // The compensation rotation of compensator bones.
    m3x3 GetCompensRot();
    // Clears the TM-invalid bit of a bone with a skeleton.
    void ValidateOwnTM();

    cBoneStatic* m_pParent;
    cBoneSkeleton* m_pBoneSkel;
    char* m_szName;
    m4x4 m_mTM;             // cached world transform
    m3x3 m_mRotRel;
    tVect3 m_vPosRel;
    tVect3 m_vScaleRel;
    uint16_t m_wFlags;
    uint8_t m_nIndexInModel;
    uint8_t m_nPartIndex;
    tAABB m_InitBound;
    cBoneMask m_Offspring;
};
