// Dyna controls and the link control's rotation controllers (dyna_control.h).
#include "model/dyna_control.h"

#include <cstdlib>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "math/constants.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/dyna_skeleton.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/model_part.h"
#include "model/model_util.h"
#include "physics/particle_base.h"
#include "physics/particle_link.h"
#include "physics/particle_manager.h"
#include "physics/phys_complex.h"

// Binds skeleton bones to the particles of a ragdoll, so that physics rather than animation gives
// a bone its position and rotation. A prototype control holds names, a link index and a rotation
// type; Clone resolves these into bone and link pointers for one skeleton instance. Preactivate
// then renews the rotation controller and puts the link's particles on the current pose, and
// Activate comes after it, because a link control without a controller is not installed. Once
// installed, a link control reads its position from a particle and has the controller rebuild the
// axes at each GetRot. Deactivate gives the bone back.
cModelReplicator cDynaControl::m_replModel("DynaControl", cDynaControl::CreateModel, nullptr);
// Defined after the base replicator it points to: statics of one source file are constructed from
// top to bottom, so the parent exists first.
cModelReplicator cDynaControlLink::m_replModel("DynaLink", cDynaControlLink::CreateModel, &cDynaControl::m_replModel);

namespace {

// Whether the bone's name begins with "Phys" (an intermediate bone whose
// grandchild's rotation is folded in while physics holds it).
int DynaIsPhysBone(const cBoneStatic* bone)
{
    return bone && bone->GetName() && std::strncmp(bone->GetName(), "Phys", 4) == 0;
}

int DynaBoneNamed(const cBoneStatic* bone, const char* name)
{
    return bone && bone->GetName() && std::strcmp(bone->GetName(), name) == 0;
}

// The skeleton's "BipPelvis" as a moving bone, or null.
cBone* DynaPelvisOf(const cBoneStatic* bone)
{
    if (!bone || !bone->GetBoneSkel())
        return nullptr;
    cBoneStatic* p = bone->GetBoneSkel()->GetBone("BipPelvis");
    // The kind check is what makes the downcast valid; a pelvis that is only a cBoneStatic counts
    // as none.
    return p && p->IsKindOf(cBone::m_replModel) ? static_cast<cBone*>(p) : nullptr;
}

// Row 0 / row 2 of the world transform of the bone's parent; the world axis
// without a parent.
tVect3 DynaParentAxis(cBoneStatic* bone, int row)
{
    cBoneStatic* parent = bone ? bone->GetParent() : nullptr;
    if (!parent)
        return row == 0 ? tVect3(1, 0, 0) : (row == 1 ? tVect3(0, 1, 0) : tVect3(0, 0, 1));
    return parent->GetTM().Row(row);
}

}   // namespace

// ---- cDynaControl ------------------------------------------------------------------------------

void* cDynaControl::CreateModel()
{
    return ModelCreate<cDynaControl>();
}

cDynaControl::cDynaControl() : m_pParent(nullptr), m_szName(nullptr), m_szBoneName(nullptr), m_pBone(nullptr) {}

// The parent skeleton must still be alive here, because OwnsStrings asks it whether it is the
// prototype. The bone is released first, so it does not keep a pointer to a dead control.
cDynaControl::~cDynaControl()
{
    cDynaControl::Deactivate();
    if (OwnsStrings())
    {
        quietsfree(m_szName);
        quietsfree(m_szBoneName);
    }
}

void cDynaControl::Destroy()
{
    GUARD_BEGIN("cDynaControl::Destroy");
    sdelete(this);
    GUARD_END;
}

int cDynaControl::OwnsStrings() const
{
    return !m_pParent || m_pParent->IsOriginal();
}

// The old string is freed before the copy is made, so value must not point into the slot's own
// string.
void cDynaControl::SetOwnedString(char*& slot, const char* value)
{
    quietsfree(slot);
    if (value && *value)
        slot = sstrdup(value);
}

void cDynaControl::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cDynaControl::Load");
    file->ReadString(m_szName);
    file->ReadString(m_szBoneName);
    GUARD_END;
}

void cDynaControl::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cDynaControl::Save");
    GetReplicator().WriteType(file);
    file->WriteString(m_szName);
    file->WriteString(m_szBoneName);
    GUARD_END;
}

void cDynaControl::SetName(const char* name)
{
    GUARD_BEGIN("cDynaControl::SetName");
    SetOwnedString(m_szName, name);
    GUARD_END;
}

void cDynaControl::SetBoneName(const char* name)
{
    GUARD_BEGIN("cDynaControl::SetBoneName");
    SetOwnedString(m_szBoneName, name);
    GUARD_END;
}

void cDynaControl::SetParam(const char* key, const char* value)
{
    GUARD_BEGIN("cDynaControl::SetParam");
    if (!key)
        return;
    if (std::strcmp(key, "name") == 0)
        SetName(value);
    else if (std::strcmp(key, "bone") == 0)
        SetBoneName(value);
    GUARD_END;
}

void cDynaControl::Preactivate() {}

void cDynaControl::Activate()
{
    GUARD_BEGIN("cDynaControl::Activate");
    // A control that already holds the bone is not installed a second time.
    if (m_pBone && !IsActive())
        m_pBone->SetDynaControl(this);
    GUARD_END;
}

void cDynaControl::Deactivate()
{
    GUARD_BEGIN("cDynaControl::Deactivate");
    // Releases only when the bone holds this very control, so another control installed on the
    // same bone stays. The check also covers a null bone.
    if (cDynaControl::IsActive())
        m_pBone->ReleaseDynaControl();
    GUARD_END;
}

int cDynaControl::IsActive()
{
    return m_pBone && m_pBone->GetDynaControl() == this ? 1 : 0;
}

void cDynaControl::SetCollisionCall(void (*)(void*, void*), void*) {}

tVect3 cDynaControl::GetPos(int)
{
    return nullVect;
}

void cDynaControl::GetRot(m3x3& m)
{
    m = i3x3;
}

void cDynaControl::SetPos(int, const tVect3&) {}

void cDynaControl::Draw() {}

cBone* cDynaControl::FindModelBone(cDynaSkeleton* s, const char* name) const
{
    if (!s || !s->GetModel() || !name)
        return nullptr;
    cBoneStatic* tag = s->GetModel()->GetTag(name);
    return tag && tag->IsKindOf(cBone::m_replModel) ? static_cast<cBone*>(tag) : nullptr;
}

cDynaControl* cDynaControl::Clone(cDynaSkeleton* s)
{
    GUARD_BEGIN("cDynaControl::Clone");
    // The instance is made from this object's own class, so a link control gets a link control
    // back, which cDynaControlLink::Clone checks before its cast.
    cDynaControl* c = CreateInstance<cDynaControl>(this);
    if (!c)
        return nullptr;
    // The parent also settles who frees the name: s is an instance skeleton, so OwnsStrings gives
    // 0 and the shared string is left to the prototype.
    c->m_pParent = s;
    c->m_szName = m_szName;   // shared with the prototype
    c->m_pBone = FindModelBone(s, m_szBoneName);
    return c;
    GUARD_END;
}

// ---- rotation controllers ----------------------------------------------------------------------

cDynaRotCtrl::cDynaRotCtrl(cDynaControlLink* owner) : m_mRot(i3x3), m_pOwner(owner) {}

const m3x3& cDynaRotCtrl::Update()
{
    return i3x3;
}

// On failure x stays unset, so callers must test the result before they use it.
int cDynaRotCtrl::LinkAxis(tVect3& x) const
{
    cPhysBase* a = m_pOwner ? m_pOwner->GetParticle(0) : nullptr;
    cPhysBase* b = m_pOwner ? m_pOwner->GetParticle(1) : nullptr;
    if (!a || !b)
        return 0;
    x = b->GetPosition() - a->GetPosition();
    VectNor(x);
    return 1;
}

// The result refers to m_mRot and is overwritten by the next Store; callers that keep it must copy
// it, as GetRot does.
const m3x3& cDynaRotCtrl::Store(const tVect3& x, const tVect3& y, const tVect3& z, const tVect3& s)
{
    m_mRot.SetRow(0, x);
    m_mRot.SetRow(1, y);
    m_mRot.SetRow(2, z);
    for (int r = 0; r < 3; ++r)
    {
        m_mRot[r][0] *= s.x;
        m_mRot[r][1] *= s.y;
        m_mRot[r][2] *= s.z;
    }
    return m_mRot;
}

// Z is the parent's Z made perpendicular to the link, and Y completes the axes. With X = (1,0,0)
// and parent Z = (0,0,1), Y = Z ^ X = (0,1,0) and Z stays (0,0,1). A pelvis with children 1 and 2
// takes its Y from the line between them instead.
const m3x3& cDynaRotCtrlHinge::Update()
{
    GUARD_BEGIN("cDynaRotCtrlHinge::Update");
    tVect3 x;
    cBoneStatic* b = m_pOwner->GetBone();
    // Without a bone or link particles the last stored rotation is repeated, which is the identity
    // until the first Store.
    if (!b || !LinkAxis(x))
        return m_mRot;
    // From here on the pelvis stands in for "NewBase": its children or parent give the axes and
    // its scale is the one applied.
    if (DynaBoneNamed(b, "NewBase"))
        if (cBone* pelvis = DynaPelvisOf(b))
            b = pelvis;
    tVect3 y, z;
    cBoneStatic* c1 = DynaBoneNamed(b, "BipPelvis") ? b->GetChild(1) : nullptr;
    cBoneStatic* c2 = c1 ? b->GetChild(2) : nullptr;
    if (c1 && c2)
    {
        const tVect3 e = Unit(c1->GetPosRel() - c2->GetPosRel());
        z = Unit(x ^ e);
        y = Unit(z ^ x);
    }
    else
    {
        z = DynaParentAxis(b, 2);
        // The parent's Z need not be perpendicular to the link, so Y is taken first and Z is then
        // recomputed from X and Y.
        y = Unit(z ^ x);
        z = Unit(x ^ y);
    }
    return Store(x, y, z, b->GetScale());
    GUARD_END;
}

// The hinge with Y and Z reversed: X = (1,0,0) and parent Z = (0,0,1) give Y = X ^ Z = (0,-1,0)
// and Z = X ^ Y = (0,0,-1). A "BipPelvis" bone is never turned by this type and keeps the stored
// rotation.
const m3x3& cDynaRotCtrlHingeSw::Update()
{
    GUARD_BEGIN("cDynaRotCtrlHingeSw::Update");
    tVect3 x;
    cBoneStatic* b = m_pOwner->GetBone();
    if (!b || DynaBoneNamed(b, "BipPelvis") || !LinkAxis(x))
        return m_mRot;
    tVect3 z = DynaParentAxis(b, 2);
    const tVect3 y = Unit(x ^ z);
    z = Unit(x ^ y);
    return Store(x, y, z, b->GetScale());
    GUARD_END;
}

// Works from the parent's X instead of its Z. Y ends up opposite to the part of that axis
// perpendicular to the link: parent X = (1,0,0) and link X = (0,1,0) give u = (0,0,1), Y =
// (-1,0,0) and Z = (0,0,1).
const m3x3& cDynaRotCtrlBS::Update()
{
    GUARD_BEGIN("cDynaRotCtrlBS::Update");
    tVect3 x;
    cBoneStatic* b = m_pOwner->GetBone();
    if (!b || !LinkAxis(x))
        return m_mRot;
    const tVect3 p = DynaParentAxis(b, 0);
    const tVect3 u = Unit(p ^ x);
    const tVect3 y = Unit(u ^ x);
    const tVect3 z = Unit(x ^ y);
    return Store(x, y, z, b->GetScale());
    GUARD_END;
}

// The reference axis is the X of the second bone, not of the parent, so this type needs both
// bones. Z ends up opposite to the part of that axis perpendicular to the link.
const m3x3& cDynaRotCtrlBSSw::Update()
{
    GUARD_BEGIN("cDynaRotCtrlBSSw::Update");
    tVect3 x;
    cBoneStatic* b = m_pOwner->GetBone();
    cBoneStatic* b2 = m_pOwner->GetBone2();
    if (!b || !b2 || !LinkAxis(x))
        return m_mRot;
    const tVect3 q = b2->GetTM().Row(0);
    const tVect3 y = Unit(x ^ q);
    const tVect3 z = Unit(x ^ y);
    return Store(x, y, z, b->GetScale());
    GUARD_END;
}

// ---- cDynaControlLink ----------------------------------------------------------------------------

void* cDynaControlLink::CreateModel()
{
    return ModelCreate<cDynaControlLink>();
}

cDynaControlLink::cDynaControlLink()
    : m_pRotCtrl(nullptr),
      m_pPhysLink(nullptr),
      m_pBone2(nullptr),
      m_nRotType(DYNA_ROT_AUTO),
      m_szBone2Name(nullptr),
      m_nPhysLinkIndex(0xFFFF)
{
}

cDynaControlLink::~cDynaControlLink()
{
    if (m_pRotCtrl)
        sdelete(m_pRotCtrl);
    m_pRotCtrl = nullptr;
    if (OwnsStrings())
        quietsfree(m_szBone2Name);
}

void cDynaControlLink::Destroy()
{
    GUARD_BEGIN("cDynaControlLink::Destroy");
    sdelete(this);
    GUARD_END;
}

void cDynaControlLink::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cDynaControlLink::Load");
    cDynaControl::Load(file);
    uint16_t index = m_nPhysLinkIndex;
    // The type is read through a plain integer and is not range checked; a value above 4 simply
    // gets no controller in SetRotType.
    uint32_t type = m_nRotType;
    file->ReadU16(index);
    file->ReadU32(type);
    m_nPhysLinkIndex = index;
    m_nRotType = tRotType(type);
    file->ReadString(m_szBone2Name);
    GUARD_END;
}

void cDynaControlLink::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cDynaControlLink::Save");
    cDynaControl::Save(file);
    file->WriteU16(m_nPhysLinkIndex);
    file->WriteU32(uint32_t(m_nRotType));
    file->WriteString(m_szBone2Name);
    GUARD_END;
}

void cDynaControlLink::SetParam(const char* key, const char* value)
{
    GUARD_BEGIN("cDynaControlLink::SetParam");
    cDynaControl::SetParam(key, value);
    if (!key)
        return;
    if (std::strcmp(key, "bone2") == 0)
        SetOwnedString(m_szBone2Name, value);
    else if (std::strcmp(key, "link") == 0)
        m_nPhysLinkIndex = static_cast<unsigned short>(value ? std::atoi(value) : 0);
    GUARD_END;
}

cPhysBase* cDynaControlLink::GetParticle(int i) const
{
    if (!m_pPhysLink)
        return nullptr;
    return i == 0 ? m_pPhysLink->GetFirst() : (i == 1 ? m_pPhysLink->GetSecond() : nullptr);
}

void cDynaControlLink::SetRotType(const tRotType& t)
{
    GUARD_BEGIN("cDynaControlLink::SetRotType");
    // Without both bones there is no pose to judge, so the type is only stored and the controller
    // is left as it was.
    if (!m_pBone || !m_pBone2)
    {
        m_nRotType = t;
        return;
    }
    if (t != DYNA_ROT_AUTO)
        m_nRotType = t;
    else
    {
        const m4x4& tm = m_pBone->GetTM();
        const tVect3 a = tm.Row(0), z = tm.Row(2), y = tm.Row(1);
        // v is perpendicular to both the bone's X and its parent's X; its lean towards the bone's
        // Z or Y picks the type. Bone X = (0,1,0), bone Z = (0,0,1) and parent X = (1,0,0) give v
        // = (0,0,-1), so vz = -1 and DYNA_ROT_BS_SW is chosen. The choice is stored, so later
        // calls that pass m_nRotType keep it instead of judging a new pose.
        tVect3 v = a ^ DynaParentAxis(m_pBone, 0);
        VectNor(v);
        const float vz = v | z;
        if (vz > 0.2f)
            m_nRotType = DYNA_ROT_BS;
        else if (vz < -0.2f)
            m_nRotType = DYNA_ROT_BS_SW;
        else if (std::fabs(v | y) > 0.2f)
            m_nRotType = DYNA_ROT_HINGE;
        // otherwise the stored type stays (a switched hinge is never chosen)
    }
    // The old controller goes even when the type is unchanged or gets none, so m_pRotCtrl always
    // matches m_nRotType after the switch.
    if (m_pRotCtrl)
        sdelete(m_pRotCtrl);
    m_pRotCtrl = nullptr;
    switch (m_nRotType)
    {
    case DYNA_ROT_HINGE:
        m_pRotCtrl = snew<cDynaRotCtrlHinge>(this);
        break;
    case DYNA_ROT_HINGE_SW:
        m_pRotCtrl = snew<cDynaRotCtrlHingeSw>(this);
        break;
    case DYNA_ROT_BS:
        m_pRotCtrl = snew<cDynaRotCtrlBS>(this);
        break;
    case DYNA_ROT_BS_SW:
        m_pRotCtrl = snew<cDynaRotCtrlBSSw>(this);
        break;
    default:
        break;
    }
    GUARD_END;
}

void cDynaControlLink::SetParticlePos(cPhysBase* particle, cBone* bone)
{
    GUARD_BEGIN("cDynaControlLink::SetParticlePos");
    if (!particle || !bone || !bone->GetPart())
        return;
    cModelPart* part = bone->GetPart();
    // Steps the part back and then forward by the same 0.01, so its net time step is zero. A bone
    // at x = 5 moving 1 unit per second is sampled at 4.99 and then at 5, leaving previous 4.99
    // and current 5, a difference that carries the bone's motion.
    part->Update(-0.01f);
    particle->m_vPrevPos = particle->m_vPos;
    particle->m_vPos = bone->GetPos();
    part->Update(0.01f);
    particle->m_vPrevPos = particle->m_vPos;
    particle->m_vPos = bone->GetPos();
    GUARD_END;
}

void cDynaControlLink::SetParticleRot(cBoneStatic* g, cBoneStatic* c, cBoneStatic* b)
{
    GUARD_BEGIN("cDynaControlLink::SetParticleRot");
    // The flag stops a second fold: two controls can share a "Phys" bone, and multiplying g's
    // rotation in again would turn it too far.
    if (!g || !c || !b || b->IsFlagSet(BONE_FLAG_PHYS_FOLDED))
        return;
    m3x3 m;
    Mul3x3Plain(b->GetRotRel(), g->GetRotRel(), m);
    b->SetRotRel(m);
    // The middle bone takes the inverse of the folded rotation, so b and c cancel out. With turns
    // of 30 degrees in b and 20 in g about one axis, b becomes 50 and c becomes -50.
    c->SetRotRel(ModelMatInv(m));
    b->SetFlag(BONE_FLAG_PHYS_FOLDED);
    GUARD_END;
}

void cDynaControlLink::Preactivate()
{
    GUARD_BEGIN("cDynaControlLink::Preactivate");
    SetRotType(m_nRotType);
    if (!m_pPhysLink || !m_pBone)
        return;
    cPhysBase* a = m_pPhysLink->GetFirst();
    cPhysBase* b = m_pPhysLink->GetSecond();
    // An owner that is not a cPhysComplex, or none at all, gives no root, and both particles then
    // go to their own bones.
    cPhysComplex* complex = dynamic_cast<cPhysComplex*>(m_pPhysLink->m_pOwner);
    cPhysBase* root = complex ? complex->GetCenterModel() : nullptr;
    cBone* pelvis = DynaPelvisOf(m_pBone);
    // When the link starts at the ragdoll's centre particle but its bone is not the pelvis, that
    // particle is placed on the pelvis instead. The next branch does the same for a link that ends
    // there.
    if (root && a == root && !DynaBoneNamed(m_pBone, "BipPelvis") && pelvis)
    {
        SetParticlePos(a, pelvis);
        SetParticlePos(b, m_pBone2);
        const tVect3 rel = pelvis->GetPosRel();
        // The limit is on the squared length, so offsets up to 0.01 are ignored. A larger one
        // moves from the pelvis to this bone and the pelvis is zeroed, its animation control being
        // released first.
        if (VectLenSquared(rel) > 0.0001f)
        {
            m_pBone->SetPosRel(rel);
            pelvis->ReleaseAnimControl();
            pelvis->SetPosRel(nullVect);
        }
    }
    else if (root && b == root && m_pBone2 && !DynaBoneNamed(m_pBone2, "BipPelvis") && pelvis)
    {
        SetParticlePos(a, m_pBone);
        SetParticlePos(b, pelvis);
        const tVect3 rel = pelvis->GetPosRel();
        if (VectLenSquared(rel) > 0.0001f)
        {
            m_pBone2->SetPosRel(rel);
            pelvis->ReleaseAnimControl();
            pelvis->SetPosRel(nullVect);
        }
    }
    else
    {
        SetParticlePos(a, m_pBone);
        SetParticlePos(b, m_pBone2);
    }
    cBoneStatic* bones[2] = {m_pBone, m_pBone2};
    for (cBoneStatic* bone : bones)
        if (DynaIsPhysBone(bone))
        {
            cBoneStatic* child = bone->GetChild(0);
            SetParticleRot(child ? child->GetChild(0) : nullptr, child, bone);
        }
    GUARD_END;
}

void cDynaControlLink::Activate()
{
    GUARD_BEGIN("cDynaControlLink::Activate");
    // Tests what Preactivate and Clone prepare; if either is missing, the bone stays with its
    // animation.
    if (m_pPhysLink && m_pRotCtrl)
        cDynaControl::Activate();
    GUARD_END;
}

void cDynaControlLink::Deactivate()
{
    GUARD_BEGIN("cDynaControlLink::Deactivate");
    cDynaControl::Deactivate();
    cBoneStatic* bones[2] = {m_pBone, m_pBone2};
    for (cBoneStatic* bone : bones)
        if (DynaIsPhysBone(bone))
            bone->ResetFlag(BONE_FLAG_PHYS_FOLDED);
    GUARD_END;
}

void cDynaControlLink::SetCollisionCall(void (*)(void*, void*), void*) {}

tVect3 cDynaControlLink::GetPos(int i)
{
    GUARD_BEGIN("cDynaControlLink::GetPos");
    cPhysBase* p = GetParticle(i);
    return p ? p->GetPosition() : nullVect;
    GUARD_END;
}

void cDynaControlLink::SetPos(int i, const tVect3& pos)
{
    GUARD_BEGIN("cDynaControlLink::SetPos");
    if (cPhysBase* p = GetParticle(i))
    {
        p->m_vPrevPos = p->m_vPos;
        p->m_vPos = pos;
    }
    GUARD_END;
}

void cDynaControlLink::GetRot(m3x3& m)
{
    GUARD_BEGIN("cDynaControlLink::GetRot");
    m = m_pRotCtrl ? m_pRotCtrl->Update() : i3x3;
    GUARD_END;
}

int cDynaControlLink::GetParticleId(int i)
{
    GUARD_BEGIN("cDynaControlLink::GetParticleId");
    cPhysBase* p = GetParticle(i);
    // A particle can only come from a link, so the link pointer needs no test of its own here.
    if (!p || !m_pPhysLink->m_pOwner)
        return -1;
    return m_pPhysLink->m_pOwner->FindObj(p);
    GUARD_END;
}

void cDynaControlLink::Draw()
{
    GUARD_BEGIN("cDynaControlLink::Draw");
    if (m_pPhysLink)
        m_pPhysLink->Draw();
    GUARD_END;
}

cDynaControl* cDynaControlLink::Clone(cDynaSkeleton* s)
{
    GUARD_BEGIN("cDynaControlLink::Clone");
    cDynaControl* base = cDynaControl::Clone(s);
    if (!base || !base->IsKindOf(cDynaControlLink::m_replModel))
        return base;
    cDynaControlLink* c = static_cast<cDynaControlLink*>(base);
    c->m_pBone2 = FindModelBone(s, m_szBone2Name);
    c->m_nPhysLinkIndex = m_nPhysLinkIndex;
    cPhysMan* man = s ? dynamic_cast<cPhysMan*>(s->GetPhysModel()) : nullptr;
    c->m_pPhysLink = man ? man->GetLink(m_nPhysLinkIndex) : nullptr;
    // Must come after both bones are set, since without them SetRotType stores the type and builds
    // no controller.
    c->SetRotType(m_nRotType);
    return c;
    GUARD_END;
}

void SetPhysBonesLerpFact(float) {}
