#pragma once
// Dyna controls: the binding of one bone to the physics that moves a
// model's skeleton while it is a ragdoll. A dyna skeleton (dyna_skeleton.h)
// owns its controls; while physics is active each control is installed in
// its bone (cBone::SetDynaControl) and the bone takes its world position
// (GetPos(0)) and rotation (GetRot) from the control instead of from its
// animation.
//
// cDynaControl ("DynaControl") is the base that moves nothing;
// cDynaControlLink ("DynaLink") follows one link of a particle ragdoll: its
// bone sits on the link's first particle and is turned by a rotation
// controller that builds the bone's axes from the link's direction.
//
// Records (inside the dyna skeleton record, little-endian, field by field):
//   "DynaControl": u16 type id, string name, string bone name
//   "DynaLink":    the above, u16 link index, u32 rotation type, string
//                  second bone name
// A null string is written empty and read back as null.
//
// Strings: a control of a prototype skeleton (read from a file) owns its
// name and bone names; a clone shares the prototype's name and keeps no
// bone names of its own.
//
// A control whose bone matched nothing, or a link control without a link
// (an index past the model's links) or without a rotation controller (type
// 0 left undecided, or above 4), is never installed: its bone keeps its
// animation.
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"
#include "model/model_replicator.h"

class cBone;
class cBoneStatic;
class cDynaSkeleton;
class cModelFileLoad;
class cModelFileSave;
class cPhysBase;
class cPhysBaseLink;
class cDynaControlLink;

// Bone flag set while a "Phys" bone holds its grandchild's folded rotation.
constexpr uint16_t BONE_FLAG_PHYS_FOLDED = 0x8000;

class cDynaControl
{
public:
    typedef cDynaControl tModelRoot;
    static cModelReplicator m_replModel;   // "DynaControl", no parent
    static void* CreateModel();

    cDynaControl();
    // Deactivates; frees the names when the parent is a prototype.
    virtual ~cDynaControl();
    // Copies would share owned strings.
    cDynaControl(const cDynaControl&) = delete;
    cDynaControl& operator=(const cDynaControl&) = delete;

    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const { return m_replModel; }
    // Name and bone name (the type id is read by the creator).
    virtual void Load(cModelFileLoad* file);
    // Type id, name, bone name.
    virtual void Save(cModelFileSave* file) const;
    // Frees the old string; a copy of a non-empty value, else null.
    virtual void SetName(const char* name);
    // Keys "name" and "bone" (case-sensitive); others are ignored.
    virtual void SetParam(const char* key, const char* value);
    virtual void SetBoneName(const char* name);
    // Places the physics on the animated pose (nothing here).
    virtual void Preactivate();
    // Installs the control in its bone; nothing without a bone.
    virtual void Activate();
    // Gives the bone back when the control holds it.
    virtual void Deactivate();
    // 1 when the bone's dyna control is this one.
    virtual int IsActive();
    virtual void SetCollisionCall(void (*fn)(void*, void*), void* data);
    // The zero vector here.
    virtual tVect3 GetPos(int i);
    // The identity here.
    virtual void GetRot(m3x3& m);
    virtual void SetPos(int i, const tVect3& p);
    virtual void Draw();
    // A control of the same class for the instance skeleton s (whose model
    // is set): the name shared, the bone found by name in s's model.
    virtual cDynaControl* Clone(cDynaSkeleton* s);

    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }
    const char* GetName() const { return m_szName; }
    const char* GetBoneName() const { return m_szBoneName; }
    cBone* GetBone() const { return m_pBone; }
    void SetParent(cDynaSkeleton* s) { m_pParent = s; }
    cDynaSkeleton* GetParent() const { return m_pParent; }

protected:
    // 1 when the strings belong to this control (no parent, or a prototype parent).
    int OwnsStrings() const;
    // The bone of the instance model named name; null when none is a cBone.
    cBone* FindModelBone(cDynaSkeleton* s, const char* name) const;
public:
    // Stores a copy of value (null for null or "") in *slot, freeing the old one.
    static void SetOwnedString(char*& slot, const char* value);

protected:
    cDynaSkeleton* m_pParent;
    char* m_szName;
    char* m_szBoneName;
    cBone* m_pBone;
};

// Rotation types of a link control.
enum tRotType : uint32_t
{
    DYNA_ROT_AUTO = 0,
    DYNA_ROT_HINGE = 1,
    DYNA_ROT_HINGE_SW = 2,
    DYNA_ROT_BS = 3,
    DYNA_ROT_BS_SW = 4,
};

// Turns a link's two particle positions into its bone's world rotation:
// rows X, Y, Z are the bone's axes, X along the link, and column j is
// scaled by component j of the bone's scale.
class cDynaRotCtrl
{
public:
    explicit cDynaRotCtrl(cDynaControlLink* owner);
    virtual ~cDynaRotCtrl() {}
    cDynaRotCtrl(const cDynaRotCtrl&) = delete;
    cDynaRotCtrl& operator=(const cDynaRotCtrl&) = delete;
    // The shared identity here.
    virtual const m3x3& Update();

    m3x3 m_mRot;
    cDynaControlLink* m_pOwner;

protected:
    // X := unit(B - A) of the owner's link; 0 without link particles.
    int LinkAxis(tVect3& x) const;
    // Stores the rows and scales the columns by s; the stored rotation.
    const m3x3& Store(const tVect3& x, const tVect3& y, const tVect3& z, const tVect3& s);
};

class cDynaRotCtrlHinge : public cDynaRotCtrl
{
public:
    using cDynaRotCtrl::cDynaRotCtrl;
    const m3x3& Update() override;
};

class cDynaRotCtrlHingeSw : public cDynaRotCtrl
{
public:
    using cDynaRotCtrl::cDynaRotCtrl;
    const m3x3& Update() override;
};

class cDynaRotCtrlBS : public cDynaRotCtrl
{
public:
    using cDynaRotCtrl::cDynaRotCtrl;
    const m3x3& Update() override;
};

class cDynaRotCtrlBSSw : public cDynaRotCtrl
{
public:
    using cDynaRotCtrl::cDynaRotCtrl;
    const m3x3& Update() override;
};

class cDynaControlLink : public cDynaControl
{
public:
    static cModelReplicator m_replModel;   // "DynaLink", parent "DynaControl"
    static void* CreateModel();

    cDynaControlLink();
    ~cDynaControlLink() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    // The base fields, u16 link index, u32 rotation type, second bone name.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // The base keys, then "bone2" and "link" (decimal, kept in 16 bits).
    void SetParam(const char* key, const char* value) override;
    // Renews the rotation controller, puts the particles on the animated
    // pose and folds "Phys" bones.
    void Preactivate() override;
    // Not without a link and a rotation controller.
    void Activate() override;
    // The base; then the "Phys" fold flag cleared on both bones.
    void Deactivate() override;
    // Nothing: particle collision models carry no callback here.
    void SetCollisionCall(void (*fn)(void*, void*), void* data) override;
    // Particle i's position (0 first, 1 second); zero without a link.
    tVect3 GetPos(int i) override;
    // The rotation controller's rotation; the identity without one.
    void GetRot(m3x3& m) override;
    // Particle i: previous := current, current := p.
    void SetPos(int i, const tVect3& p) override;
    // The link's drawing.
    void Draw() override;
    cDynaControl* Clone(cDynaSkeleton* s) override;

    // Particle i's index in the skeleton's particle model; -1 when none.
    virtual int GetParticleId(int i);
    // Stores t (0: chosen from the current pose) and renews the controller.
    virtual void SetRotType(const tRotType& t);

    cPhysBaseLink* GetPhysLink() const { return m_pPhysLink; }
    cBone* GetBone2() const { return m_pBone2; }
    void SetPhysLinkIndex(unsigned short i) { m_nPhysLinkIndex = i; }
    unsigned short GetPhysLinkIndex() const { return m_nPhysLinkIndex; }
    tRotType GetRotType() const { return m_nRotType; }
    cDynaRotCtrl* GetRotCtrl() const { return m_pRotCtrl; }
    const char* GetBone2Name() const { return m_szBone2Name; }

    // Particle i of the link (0 first, 1 second); null without one.
    cPhysBase* GetParticle(int i) const;

protected:
    // The particle takes the bone's animated position, its previous
    // position 0.01 s earlier. Nothing when the bone has no part.
    void SetParticlePos(cPhysBase* particle, cBone* bone);
    // Folds g's relative rotation into the "Phys" bone b (c in between).
    void SetParticleRot(cBoneStatic* g, cBoneStatic* c, cBoneStatic* b);

    cDynaRotCtrl* m_pRotCtrl;
    cPhysBaseLink* m_pPhysLink;
    cBone* m_pBone2;
    tRotType m_nRotType;
    char* m_szBone2Name;
    unsigned short m_nPhysLinkIndex;
};

// Has no effect (kept for hosts that set it).
void SetPhysBonesLerpFact(float factor);
