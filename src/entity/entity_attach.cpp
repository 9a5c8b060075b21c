// Attachments: parents and children named by object indices, positions and
// angles taken from the parent or one of its model's tags.
#include <cstring>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "math/matrix.h"
#include "model/bone_static.h"
#include "model/model.h"

// Attach refuses cycles, but parent and child indices also come from saves
// and the network: the child pass follows only children that name this
// entity as their parent and goes no deeper than any real hierarchy.
namespace
{
// The count is shared by all entities because a walk crosses from one to the next; at 32 nested
// levels UpdateChildren and AddChildBoundRec go no further.
constexpr int kMaxAttachDepth = 32;
int s_nAttachDepth = 0;

struct tAttachDepth
{
    tAttachDepth() { ++s_nAttachDepth; }
    ~tAttachDepth() { --s_nAttachDepth; }
};
}   // namespace

// Exact, with no tolerance: the smallest move counts as a change, and a NaN component never
// compares equal.
static bool SameVect(const tVect3& a, const tVect3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

cObjEntity* cObjEntity::ManagerEntity(int index) const
{
    return m_pManager ? m_pManager->Get(index) : nullptr;
}

// The index is written low byte first: 300 is stored as 0x2C, 0x01, and -1 as 0xFF, 0xFF. The tag
// keeps one signed byte, so it must lie in -128 to 127.
void cObjEntity::StoreParent(int parent, int tag)
{
    m_state.bytes[tEntityStateDescriptor::PARENT] = uint8_t(parent);
    m_state.bytes[tEntityStateDescriptor::PARENT + 1] = uint8_t(parent >> 8);
    m_state.bytes[tEntityStateDescriptor::TAG] = uint8_t(int8_t(tag));
}

tVect3 cObjEntity::GetAttachOffset() const
{
    tVect3 v;
    memcpy(&v.x, m_state.bytes + tEntityStateDescriptor::OFFSET, 4);
    memcpy(&v.y, m_state.bytes + tEntityStateDescriptor::OFFSET + 4, 4);
    memcpy(&v.z, m_state.bytes + tEntityStateDescriptor::OFFSET + 8, 4);
    return v;
}

// Returns 1 once attached, 0 when refused. The link lives in two places that must agree: the
// parent index in this entity's state and this entity's index in one of the parent's child slots.
int cObjEntity::Attach(int parent, int tag, int followAngle, tVect3 offset)
{
    GUARD_BEGIN("cObjEntity::Attach");
    if (parent == m_nObjIdx)
        return 0;
    cObjEntity* p = ManagerEntity(parent);
    if (!p)
        return 0;
    // A parent that hangs (through its own parents) from this entity would
    // make the position updates chase each other for ever.
    for (cObjEntity* up = p; up; up = up->GetParentIdx() >= 0 ? up->ManagerEntity(up->GetParentIdx()) : nullptr)
        if (up == this)
            return 0;
    Detach();
    int slot = 0;
    while (slot < kMaxChildren && p->m_aChildren[slot] != -1)
        ++slot;
    if (slot == kMaxChildren)
        return 0;
    // Value 1 makes the angle follow the parent, value 2 says there is an offset to add. A set
    // followAngle with offset (0, 2, 0) gives 3.
    uint8_t bits = 0;
    if (followAngle)
        bits |= 1;
    if (offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f)
        bits |= 2;
    m_state.bytes[tEntityStateDescriptor::ATTACH] = bits;
    StoreStateVector(tEntityStateDescriptor::OFFSET, offset);
    StoreParent(parent, tag);
    p->m_aChildren[slot] = int16_t(m_nObjIdx);
    ++p->m_nChildren;
    // With the parent stored, SetPos takes the attached path: its argument is ignored and the
    // place comes from the parent, so bits, offset and parent must be written before this call.
    SetPos(offset);
    SetAngle(tag == -1 ? m_vAngle : tVect3(0.0f, 0.0f, 0.0f));
    return 1;
    GUARD_END;
}

void cObjEntity::Detach()
{
    GUARD_BEGIN("cObjEntity::Detach");
    const int parent = GetParentIdx();
    if (parent < 0)
        return;
    cObjEntity* p = ManagerEntity(parent);
    if (!p)
        return;   // the parent left without DetachAll: the index stays
    for (int i = 0; i < kMaxChildren; ++i)
        if (p->m_aChildren[i] == m_nObjIdx)
        {
            p->m_aChildren[i] = -1;
            --p->m_nChildren;
            break;
        }
    StoreParent(-1, GetAttachTag());
    // The attached path left zeros in the state's position. It is written directly because SetPos
    // returns early for a model whose m_vPos equals m_vLastPos, as it does after following a
    // parent.
    StoreStateVector(tEntityStateDescriptor::POSITION, m_vPos);
    SetPos(m_vPos);
    SetAngle(tVect3(0.0f, 0.0f, 0.0f));
    GUARD_END;
}

void cObjEntity::DetachAll()
{
    GUARD_BEGIN("cObjEntity::DetachAll");
    for (int i = 0; i < kMaxChildren; ++i)
    {
        if (m_aChildren[i] == -1)
            continue;
        cObjEntity* child = ManagerEntity(m_aChildren[i]);
        if (child && child->GetParentIdx() == m_nObjIdx)
            child->Detach();
        // Detach normally empties the slot. It is still taken when the child no longer exists or
        // names another parent, and is then cleared here so the count stays in step.
        if (m_aChildren[i] != -1)
        {
            m_aChildren[i] = -1;
            --m_nChildren;
        }
    }
    GUARD_END;
}

int cObjEntity::GetTagIndex(const char* name)
{
    return m_pModel ? m_pModel->GetTagIndex(name) : -1;
}

void cObjEntity::GetTagPos(int tag, tVect3& out)
{
    if (tag == -1)
    {
        out = m_vPos;
        return;
    }
    cBoneStatic* bone = m_pModel ? m_pModel->GetTag(tag) : nullptr;
    out = bone ? bone->GetPos() : tVect3(0.0f, 0.0f, 0.0f);
}

void cObjEntity::GetTagAngle(int tag, tVect3& out)
{
    if (tag == -1)
    {
        out = m_vAngle;
        return;
    }
    cBoneStatic* bone = m_pModel ? m_pModel->GetTag(tag) : nullptr;
    out = bone ? bone->GetRotAngles() : tVect3(0.0f, 0.0f, 0.0f);
}

// Grows box to hold the children's boxes, then those of their children. box must already hold a
// real volume, such as the copy of m_box that PrecacheShadow passes. A child without a model or
// the shadow flag also cuts off its own children.
void cObjEntity::AddChildBoundRec(tAABB& box)
{
    GUARD_BEGIN("cObjEntity::AddChildBoundRec");
    if (m_bInChildPass)
        return;   // a cycle in loaded indices
    m_bInChildPass = 1;
    for (int i = 0; i < kMaxChildren; ++i)
    {
        cObjEntity* child = m_aChildren[i] == -1 ? nullptr : ManagerEntity(m_aChildren[i]);
        if (!child || child == this || child->GetParentIdx() != m_nObjIdx || !child->TestRFlags(ENTITY_RFLAG_SHADOW) ||
            !child->m_pModel || s_nAttachDepth >= kMaxAttachDepth)
            continue;
        tAttachDepth depth;
        const tAABB& c = child->m_box;
        box.min.x = c.min.x < box.min.x ? c.min.x : box.min.x;
        box.min.y = c.min.y < box.min.y ? c.min.y : box.min.y;
        box.min.z = c.min.z < box.min.z ? c.min.z : box.min.z;
        box.max.x = c.max.x > box.max.x ? c.max.x : box.max.x;
        box.max.y = c.max.y > box.max.y ? c.max.y : box.max.y;
        box.max.z = c.max.z > box.max.z ? c.max.z : box.max.z;
        child->AddChildBoundRec(box);
    }
    m_bInChildPass = 0;
    GUARD_END;
}

// ---- position and angle ----------------------------------------------------------------------------

// Calls the update on every child that names this entity as its parent.
void cObjEntity::UpdateChildren(void (cObjEntity::*update)())
{
    // An entity already inside its own child pass (a cycle in loaded
    // indices) is not entered again.
    if (s_nAttachDepth >= kMaxAttachDepth || m_bInChildPass)
        return;
    tAttachDepth depth;
    // The mark stops two entities that name each other: the second reaches the first again, finds
    // it set and returns.
    m_bInChildPass = 1;
    for (int i = 0; i < kMaxChildren; ++i)
        if (m_aChildren[i] != -1)
            if (cObjEntity* child = ManagerEntity(m_aChildren[i]))
                if (child != this && child->GetParentIdx() == m_nObjIdx)
                    (child->*update)();
    m_bInChildPass = 0;
}

void cObjEntity::ApplyPos()
{
    if (m_pModel)
        m_pModel->SetPos(m_vPos);
    // The model moves first because children may read their place from its tags.
    UpdateChildren(&cObjEntity::UpdatePos);
}

void cObjEntity::ApplyAngle()
{
    if (m_pModel)
        m_pModel->SetRot(m_vAngle);
    UpdateChildren(&cObjEntity::UpdateAngle);
}

void cObjEntity::SetPos(const tVect3& pos)
{
    GUARD_BEGIN("cObjEntity::SetPos");
    if (GetParentIdx() >= 0)
    {
        SetPosAttached();
        return;
    }
    // Without a model the call is not skipped here. m_vLastPos starts at (12345.679, 23456.789,
    // 34567.891), so a first position of zero still counts as a change.
    if (m_pModel && SameVect(pos, m_vLastPos))
        return;
    m_vPos = pos;
    StoreStateVector(tEntityStateDescriptor::POSITION, pos);
    m_vLastPos = pos;
    ApplyPos();
    GUARD_END;
}

// Derives the world position from the parent: the tag's place, or the parent's own for tag -1,
// plus the offset. The state's position is zeroed because the link now decides it. If the parent
// is not found, m_vPos stays as it was.
void cObjEntity::SetPosAttached()
{
    StoreStateVector(tEntityStateDescriptor::POSITION, tVect3(0.0f, 0.0f, 0.0f));
    const int tag = GetAttachTag();
    if (cObjEntity* p = ManagerEntity(GetParentIdx()))
    {
        tVect3 at;
        p->GetTagPos(tag, at);
        if (GetAttachBits() & 2)
        {
            tVect3 offset = GetAttachOffset();
            cBoneStatic* frame = nullptr;
            if (p->m_pModel)
                frame = tag == -1 ? static_cast<cBoneStatic*>(p->m_pModel) : p->m_pModel->GetTag(tag);
            if (frame)
            {
                // The offset is given in the axes of the tag or parent model, so it is turned
                // before being added and keeps its place relative to the parent as that rotates.
                const m3x3 rot = frame->GetRot();
                tVect3 turned;
                VectMul3x33(offset, rot, turned);
                offset = turned;
            }
            at = tVect3(at.x + offset.x, at.y + offset.y, at.z + offset.z);
        }
        m_vPos = at;
    }
    if (SameVect(m_vPos, m_vLastPos))
        return;
    m_vLastPos = m_vPos;
    ApplyPos();
}

void cObjEntity::SetAngle(const tVect3& angles)
{
    GUARD_BEGIN("cObjEntity::SetAngle");
    if (GetParentIdx() >= 0)
    {
        SetAngleAttached(angles);
        return;
    }
    if (SameVect(angles, m_vLastAngle))
        return;
    m_vAngle = angles;
    StoreStateVector(tEntityStateDescriptor::ANGLE, angles);
    m_vLastAngle = angles;
    ApplyAngle();
    GUARD_END;
}

// With bit value 1 the angle comes from the parent, and a serves only if the parent is not found;
// the state still receives a, not the resolved angle, and UpdateAngle reads it back. Without the
// bit m_vAngle stays.
void cObjEntity::SetAngleAttached(const tVect3& a)
{
    if (GetAttachBits() & 1)
    {
        tVect3 angle = a;
        if (cObjEntity* p = ManagerEntity(GetParentIdx()))
            p->GetTagAngle(GetAttachTag(), angle);
        if (SameVect(angle, m_vLastAngle))
            return;
        m_vAngle = angle;
        StoreStateVector(tEntityStateDescriptor::ANGLE, a);
    }
    m_vLastAngle = m_vAngle;
    ApplyAngle();
}

// The zero vector is only a filler, as the attached path takes no position. Otherwise m_vPos is
// set again, which does nothing for a model that has not moved.
void cObjEntity::UpdatePos()
{
    if (GetParentIdx() >= 0)
        SetPos(tVect3(0.0f, 0.0f, 0.0f));
    else
        SetPos(m_vPos);
}

void cObjEntity::UpdateAngle()
{
    if (GetParentIdx() >= 0)
    {
        tVect3 a;
        memcpy(&a.x, m_state.bytes + tEntityStateDescriptor::ANGLE, 4);
        memcpy(&a.y, m_state.bytes + tEntityStateDescriptor::ANGLE + 4, 4);
        memcpy(&a.z, m_state.bytes + tEntityStateDescriptor::ANGLE + 8, 4);
        SetAngle(a);
    }
    else
        SetAngle(m_vAngle);
}
