// Rigid-body ragdolls (dyna_rigid.h).
#include "model/dyna_rigid.h"

#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model.h"
#include "model/model_file.h"
#include "physics/coll_complex.h"
#include "physics/coll_man.h"
#include "physics/coll_shapes.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint.h"
#include "physics/rigid_skel_ctrl.h"
#include "physics/rigid_world.h"
#include "world/bsp_tree.h"

using COLLISION_BRUTE::cCollComplex;
using COLLISION_BRUTE::cCollCylinder;
using COLLISION_BRUTE::cCollGeom;
using COLLISION_BRUTE::cCollMan;
using PHYSICS::cPhysJoint;
using PHYSICS::cPhysJointNode;
using PHYSICS::cPhysObject;
using PHYSICS::cPhysObjectBone;
using PHYSICS::cPhysWorld;

// Ties a model's bones to rigid bodies. cDynaSkeletonRigid::Create loads bodies, joints and
// geometries from a stream, then clones the prototype's controls, which look up their own body and
// geometry by id. Activation places the bodies on the animated bones and, when simulating, hands
// them to the shared world; deactivation collects them again. A control deletes the body and
// geometry it holds, so controls have to go before the containers that ReleaseModels frees. GetPos
// and SetPos carry the pose out and in, as an angle entry and a position entry per control.
cModelReplicator cDynaControlRigid::m_replModel("DynaRigid", cDynaControlRigid::CreateModel, &cDynaControl::m_replModel);
cModelReplicator cDynaSkeletonRigid::m_replModel("DynaSkeletonRigid", cDynaSkeletonRigid::CreateModel,
                                                 &cDynaSkeleton::m_replModel);

namespace {

// The geometry takes the body's position and rotation storage.
void DynaRigidBind(cCollGeom* geom, cPhysObject* body)
{
    geom->SetPhysModel(body);
    geom->SetPos(body->pos);
    geom->SetRot(body->R);
}

// The parent tells which manager holds the geometry at this moment, the private complex or the
// shared one, so callers need not remember where it was put last.
cCollMan* DynaRigidManagerOf(cCollGeom* geom)
{
    return geom ? static_cast<cCollMan*>(geom->GetParent()) : nullptr;
}

}   // namespace

// ---- cDynaControlRigid -----------------------------------------------------------------------------

void* cDynaControlRigid::CreateModel()
{
    return ModelCreate<cDynaControlRigid>();
}

// Body and geometry stay null until Clone finds them, so a control filled by Load has ids but no
// physics objects.
cDynaControlRigid::cDynaControlRigid()
    : m_pBody(nullptr), m_pGeom(nullptr), m_szBone2Name(nullptr), m_nBodyId(-1), m_nGeomId(-1), m_bHasOffset(0),
      m_vOffset(nullVect)
{
}

cDynaControlRigid::~cDynaControlRigid()
{
    // Clone shares the second bone's name with the prototype, so the string is freed only by a
    // control that owns it.
    if (OwnsStrings())
        quietsfree(m_szBone2Name);
    // The geometry goes before the body, because DynaRigidBind made it refer to the body's
    // position and rotation.
    if (m_pGeom)
    {
        if (cCollMan* man = DynaRigidManagerOf(m_pGeom))
            man->RemoveGeom(m_pGeom);
        sdelete(m_pGeom);
        m_pGeom = nullptr;
    }
    if (m_pBody)
    {
        // RemoveReferences has to unhook the joint from this body, or the same first node would
        // come back and the loop would not end.
        while (cPhysJointNode* node = m_pBody->GetFirstJoint())
        {
            cPhysJoint* joint = node->joint;
            joint->RemoveReferences();
            if (joint->parent)
                joint->parent->RemoveJoint(joint);
            // Contact joints are unhooked like the others but not deleted here, as they belong to
            // the shared world's pool.
            if (joint->GetType() != PHYSICS::PHYS_JOINT_CONTACT)
                sdelete(joint);
        }
        if (m_pBody->parent)
            m_pBody->parent->RemoveObject(m_pBody);
        sdelete(m_pBody);
        m_pBody = nullptr;
    }
}

void cDynaControlRigid::Destroy()
{
    GUARD_BEGIN("cDynaControlRigid::Destroy");
    sdelete(this);
    GUARD_END;
}

void cDynaControlRigid::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cDynaControlRigid::Load");
    cDynaControl::Load(file);
    // The ids pass through unsigned locals because the file stores u32: an id of -1 is saved as
    // 4294967295 and turns back into -1 in the casts below.
    uint32_t body = uint32_t(m_nBodyId), geom = uint32_t(m_nGeomId), has = 0;
    file->ReadU32(body);
    file->ReadU32(geom);
    file->ReadString(m_szBone2Name);
    file->ReadU32(has);
    m_nBodyId = int32_t(body);
    m_nGeomId = int32_t(geom);
    m_bHasOffset = has ? 1 : 0;
    // The three floats are in the record only when the flag is not 0; reading them regardless
    // would shift everything that follows.
    if (m_bHasOffset)
        file->ReadVect3(m_vOffset);
    GUARD_END;
}

void cDynaControlRigid::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cDynaControlRigid::Save");
    cDynaControl::Save(file);
    file->WriteU32(uint32_t(m_nBodyId));
    file->WriteU32(uint32_t(m_nGeomId));
    file->WriteString(m_szBone2Name);
    file->WriteU32(m_bHasOffset ? 1u : 0u);
    if (m_bHasOffset)
    {
        file->WriteF32(m_vOffset.x);
        file->WriteF32(m_vOffset.y);
        file->WriteF32(m_vOffset.z);
    }
    GUARD_END;
}

// m_bHasOffset decides, not the vector: SetBoneOffset clears the flag and leaves the old m_vOffset
// in place.
tVect3 cDynaControlRigid::GetBoneOffset() const
{
    return m_bHasOffset ? m_vOffset : nullVect;
}

void cDynaControlRigid::SetBoneOffset(const tVect3& v)
{
    GUARD_BEGIN("cDynaControlRigid::SetBoneOffset");
    if (VectLen(v) < 0.0001f)
    {
        m_bHasOffset = 0;
        return;
    }
    m_bHasOffset = 1;
    cDebugSystem::SendToLog(0, "Setting offset: %g %g %g\n", double(v.x), double(v.y), double(v.z));
    m_vOffset = v;
    GUARD_END;
}

void cDynaControlRigid::Rescale()
{
    GUARD_BEGIN("cDynaControlRigid::Rescale");
    if (!m_pBone)
        return;
    // The x scale stands for all three axes, so body and geometry grow evenly even if the bone's
    // scale does not.
    const float k = m_pBone->GetScale().x;
    if (m_pBody)
        m_pBody->Scale(k);
    if (m_pGeom)
        m_pGeom->Scale(k);
    GUARD_END;
}

void cDynaControlRigid::SetCollisionCall(void (*)(void*, void*), void*) {}

void cDynaControlRigid::Draw()
{
    GUARD_BEGIN("cDynaControlRigid::Draw");
    if (m_pGeom)
        m_pGeom->Draw();
    GUARD_END;
}

void cDynaControlRigid::CylinderHalf(tVect3& axis, float& half) const
{
    axis = nullVect;
    half = 0.0f;
    // The cast also yields null for a null m_pGeom, so a missing geometry and one of another shape
    // take the same way out.
    const cCollCylinder* cyl = dynamic_cast<const cCollCylinder*>(m_pGeom);
    if (!cyl || !cyl->GetRot())
        return;
    int id = 0;
    cyl->GetAxis(id);
    if (id < 0 || id > 2)
        return;
    cyl->GetAxis(axis);
    half = cyl->GetLength() * 0.5f;
}

void cDynaControlRigid::Preactivate()
{
    GUARD_BEGIN("cDynaControlRigid::Preactivate");
    if (!m_pBody || !m_pBone)
        return;
    // Binding comes before the second bone is looked up, so the geometry is tied to its body even
    // when the body cannot be placed below.
    if (m_pGeom)
        DynaRigidBind(m_pGeom, m_pBody);
    cBoneStatic* b2 = (m_pBone->GetBoneSkel() && m_szBone2Name) ? m_pBone->GetBoneSkel()->GetBone(m_szBone2Name) : nullptr;
    if (!b2)
        return;
    // The body's origin is the middle of the cylinder, hence the midpoint: bones at heights 1.0
    // and 1.4 put the body at 1.2.
    m_pBody->SetPosition(0.5f * (m_pBone->GetPos() + b2->GetPos()));
    const m3x3 M = m_pBone->GetRot();
    // The bone's axes are the columns of M and may carry its scale. They are rebuilt as unit
    // vectors at right angles, because a body orientation has to be a pure rotation. With a =
    // (2,0,0) and b = (1,3,0), a becomes (1,0,0), c (0,0,1) and b (0,1,0). M's third column is not
    // read.
    tVect3 a(M[0][0], M[1][0], M[2][0]);
    tVect3 b(M[0][1], M[1][1], M[2][1]);
    VectNor(a);
    tVect3 c = Unit(a ^ b);
    b = Unit(c ^ a);
    // The row-vector orientation whose columns are a, b, c: R's rows.
    m3x3 o;
    for (int r = 0; r < 3; ++r)
    {
        // Indexing from the address of x relies on tVect3 keeping x, y and z next to each other as
        // floats.
        o[r][0] = (&a.x)[r];
        o[r][1] = (&b.x)[r];
        o[r][2] = (&c.x)[r];
    }
    m_pBody->SetOrientation(o);
    m_pBody->InvalidateRot();
    GUARD_END;
}

void cDynaControlRigid::Activate()
{
    GUARD_BEGIN("cDynaControlRigid::Activate");
    // cDynaSkeleton::PhysActivate calls this for its whole list, so a control whose ids found
    // nothing is passed over here and does not stop the others.
    if (m_pBody && m_pGeom)
        cDynaControl::Activate();
    GUARD_END;
}

tVect3 cDynaControlRigid::GetPos(int what)
{
    GUARD_BEGIN("cDynaControlRigid::GetPos");
    if (!m_pBody)
        return nullVect;
    if (what == 0)
    {
        tVect3 a;
        float h;
        CylinderHalf(a, h);
        // Steps from the body's centre back along the cylinder to the bone. A body at (0,1,0) with
        // axis (0,1,0) and half 0.2 gives (0,0.8,0).
        tVect3 p = m_pBody->GetPosition() - a * h;
        if (m_bHasOffset)
        {
            tVect3 o;
            // The offset is kept in the body's frame, so it is turned by the present orientation
            // before the bone's scale is applied.
            VectMul3x3Plain(m_vOffset, m_pBody->GetOrientation(), o);
            const tVect3 s = m_pBone ? m_pBone->GetScale() : tVect3(1, 1, 1);
            p = p + tVect3(o.x * s.x, o.y * s.y, o.z * s.z);
        }
        return p;
    }
    m3x3 m;
    // GetRot includes the bone's scale. That does no harm here, since the angles below come from
    // ratios in which a positive uniform factor cancels.
    GetRot(m);
    const tVect3 v = m.Row(1);
    // Row 2 gives yaw and pitch, matching the matrix SetPos builds, where it is (sy*cx, -sx,
    // cy*cx). For a yaw of 90 degrees it is (1,0,0), so s = -1, c = 0 and atan2(1, 0) returns 90.
    const float h = std::sqrt(m[2][0] * m[2][0] + m[2][2] * m[2][2]);
    float s = 0.0f, c = 1.0f;
    // When row 2 points straight up or down, h is 0 and yaw cannot be told from roll. Yaw is then
    // taken as 0 and the whole turn lands in roll.
    if (h != 0.0f)
    {
        s = -m[2][0] / h;
        c = m[2][2] / h;
    }
    const float n = std::sqrt(m[2][0] * m[2][0] + m[2][1] * m[2][1] + m[2][2] * m[2][2]);
    // cp is not negative, so pitch comes back between -90 and 90 degrees; an orientation set with
    // a larger pitch returns as another set of angles.
    const float cp = n != 0.0f ? h / n : 1.0f;
    const float sp = n != 0.0f ? m[2][1] / n : 0.0f;
    const m3x3 R(c, s * sp, -s * cp, 0.0f, cp, sp, s, -c * sp, c * cp);
    tVect3 w;
    // Takes yaw and pitch out of row 1. What is left in w.x and w.y is minus the sine and the
    // cosine of the roll.
    VectMul3x3Plain(v, R, w);
    return tVect3(std::atan2(-sp, cp), std::atan2(-s, c), std::atan2(-w.x, w.y)) * 57.29578f;
    GUARD_END;
}

void cDynaControlRigid::SetPos(int what, const tVect3& v)
{
    GUARD_BEGIN("cDynaControlRigid::SetPos");
    if (!m_pBody)
        return;
    if (what != 0)
    {
        const float sx = FastSin(v.x * 0.01745329f), cx = FastCos(v.x * 0.01745329f);
        const float sy = FastSin(v.y * 0.01745329f), cy = FastCos(v.y * 0.01745329f);
        const float sz = FastSin(v.z * 0.01745329f), cz = FastCos(v.z * 0.01745329f);
        // Rows of roll about z, then pitch about x, then yaw about y, for row vectors. GetPos
        // takes the angles apart in the reverse order, so the two have to change together.
        const m3x3 m(sz * sy * sx + cz * cy, sz * cx, sz * cy * sx - cz * sy, cz * sy * sx - sz * cy, cz * cx,
                     cz * cy * sx + sz * sy, sy * cx, -sx, cy * cx);
        m_pBody->SetOrientation(m);
        return;
    }
    tVect3 a;
    float h;
    CylinderHalf(a, h);
    // The axis and the offset follow the orientation the body has now. When both entries of a
    // control are set, the angles have to go in before the position, which is also their index
    // order.
    tVect3 p = v + a * h;
    if (m_bHasOffset)
    {
        tVect3 o;
        VectMul3x3Plain(m_vOffset, m_pBody->GetOrientation(), o);
        p = p - o;
    }
    m_pBody->SetPosition(p);
    GUARD_END;
}

// The scale makes this more than a rotation: with a scale of 2 the rows have length 2. Without a
// body the plain identity comes back, unscaled.
void cDynaControlRigid::GetRot(m3x3& m)
{
    GUARD_BEGIN("cDynaControlRigid::GetRot");
    if (!m_pBody)
    {
        m = i3x3;
        return;
    }
    m = m_pBody->GetOrientation();
    const float k = m_pBone ? m_pBone->GetScale().x : 1.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] *= k;
    GUARD_END;
}

// Copies the control for skeleton s and finds its body and geometry in s's own models, so those
// must be loaded already. An id that matches nothing leaves a null pointer, which the other
// methods check for. A body id must belong to one control at most, since each control deletes the
// body it found.
cDynaControl* cDynaControlRigid::Clone(cDynaSkeleton* s)
{
    GUARD_BEGIN("cDynaControlRigid::Clone");
    cDynaControl* base = cDynaControl::Clone(s);
    // The base may hand back null or a control of another type; neither has the fields below, so
    // it is returned as it is.
    if (!base || !base->IsKindOf(cDynaControlRigid::m_replModel))
        return base;
    cDynaControlRigid* c = static_cast<cDynaControlRigid*>(base);
    cDynaSkeletonRigid* rigid =
        s && s->IsKindOf(cDynaSkeletonRigid::m_replModel) ? static_cast<cDynaSkeletonRigid*>(s) : nullptr;
    if (rigid && rigid->GetSkelCtrl())
        c->m_pBody = dynamic_cast<cPhysObjectBone*>(rigid->GetSkelCtrl()->FindBodyId(m_nBodyId));
    if (rigid && rigid->GetCollComplex())
        c->m_pGeom = rigid->GetCollComplex()->FindGeomId(m_nGeomId);
    c->m_nBodyId = m_nBodyId;
    c->m_nGeomId = m_nGeomId;
    c->m_szBone2Name = m_szBone2Name;   // shared with the prototype
    c->m_bHasOffset = m_bHasOffset;
    if (m_bHasOffset)
        c->m_vOffset = m_vOffset;
    return c;
    GUARD_END;
}

// ---- cDynaSkeletonRigid ----------------------------------------------------------------------------

void* cDynaSkeletonRigid::CreateModel()
{
    return ModelCreate<cDynaSkeletonRigid>();
}

cDynaSkeletonRigid::cDynaSkeletonRigid() : m_pSkelCtrl(nullptr), m_pCollComplex(nullptr) {}

// Physics is brought home first, then the controls delete their bodies and geometries, and
// ReleaseModels frees what no control held. The controls' destructors reach into the containers,
// so they cannot run after them.
cDynaSkeletonRigid::~cDynaSkeletonRigid()
{
    // An exception that left a destructor would end the program, so a failed deactivation is
    // dropped and the release goes on.
    try
    {
        PhysDeactivate(cBspTree::useServer);
    }
    catch (...)
    {
    }
    DestroyControls();
    ReleaseModels();
}

// Joints go first, while the bodies they refer to still exist, then the bodies, then the world
// that held them. Pointers are cleared, so a second call does nothing.
void cDynaSkeletonRigid::ReleaseModels()
{
    if (m_pSkelCtrl)
    {
        while (cPhysJoint* joint = m_pSkelCtrl->GetFirstJoint())
        {
            joint->RemoveReferences();
            m_pSkelCtrl->RemoveJoint(joint);
            sdelete(joint);
        }
        while (cPhysObject* body = m_pSkelCtrl->GetFirstBody())
        {
            m_pSkelCtrl->RemoveObject(body);
            sdelete(body);
        }
        sdelete(m_pSkelCtrl);
        m_pSkelCtrl = nullptr;
    }
    if (m_pCollComplex)
    {
        m_pCollComplex->Clean();
        sdelete(m_pCollComplex);
        m_pCollComplex = nullptr;
    }
}

void cDynaSkeletonRigid::Destroy()
{
    GUARD_BEGIN("cDynaSkeletonRigid::Destroy");
    sdelete(this);
    GUARD_END;
}

cPhysicsBaseClass* cDynaSkeletonRigid::GetPhysModel() const
{
    return m_pSkelCtrl;
}

cCollisionBaseClass* cDynaSkeletonRigid::GetCollModel() const
{
    return m_pCollComplex;
}

int cDynaSkeletonRigid::CreatePhysModel(unsigned int)
{
    GUARD_BEGIN("cDynaSkeletonRigid::CreatePhysModel");
    // Old models are released first, or the new pointers would overwrite the last reference to
    // them. The flags argument has no effect on a rigid skeleton.
    ReleaseModels();
    m_pSkelCtrl = PHYSICS::CreatePhysSkelCtrl();
    m_pCollComplex = snew<cCollComplex>();
    return m_pSkelCtrl && m_pCollComplex ? 1 : 0;
    GUARD_END;
}

tVect3 cDynaSkeletonRigid::GetPhysModelPos()
{
    GUARD_BEGIN("cDynaSkeletonRigid::GetPhysModelPos");
    return m_nControls ? m_pControls[0]->GetPos(0) : nullVect;
    GUARD_END;
}

void cDynaSkeletonRigid::LoadPhysCollConnections(cByteStream*) const
{
    GUARD_BEGIN("cDynaSkeletonRigid::LoadPhysCollConnections");
    if (!m_pCollComplex || !m_pSkelCtrl)
        return;
    // The stream is not read: each geometry brought its body's id along in its own data. Both
    // models must therefore be loaded before this runs, and a geometry whose id names no body
    // stays unbound.
    for (cCollGeom* g = m_pCollComplex->GetFirstGeom(); g; g = g->GetNext())
        if (cPhysObject* body = m_pSkelCtrl->FindBodyId(g->GetLoadedBodyId()))
            DynaRigidBind(g, body);
    GUARD_END;
}

void cDynaSkeletonRigid::GetAABB(tAABB& box)
{
    GUARD_BEGIN("cDynaSkeletonRigid::GetAABB");
    // The box starts inside out so that the first bound replaces both corners. Bounds of 0 to 1
    // and 0.5 to 2 on x join to 0 to 2. Without a geometry it stays inside out, which a caller has
    // to expect.
    box.min = tVect3(9999999.0f, 9999999.0f, 9999999.0f);
    box.max = tVect3(-9999999.0f, -9999999.0f, -9999999.0f);
    for (unsigned i = 0; i < m_nControls; ++i)
    {
        if (!m_pControls[i]->IsKindOf(cDynaControlRigid::m_replModel))
            continue;
        cCollGeom* g = static_cast<cDynaControlRigid*>(m_pControls[i])->GetCollModel();
        if (!g)
            continue;
        const tAABB& b = g->GetBound();
        box.min = tVect3(std::fmin(box.min.x, b.min.x), std::fmin(box.min.y, b.min.y), std::fmin(box.min.z, b.min.z));
        box.max = tVect3(std::fmax(box.max.x, b.max.x), std::fmax(box.max.y, b.max.y), std::fmax(box.max.z, b.max.z));
    }
    GUARD_END;
}

// Rebuilds the ragdoll in the order WritePhysBlock stores it: physics, then collision. Controls
// come last, since their Clone searches both models by id.
void cDynaSkeletonRigid::Create(cByteStream& stream)
{
    GUARD_BEGIN("cDynaSkeletonRigid::Create");
    DestroyControls();
    if (m_pSkelCtrl)
    {
        ReleaseModels();
    }
    m_pSkelCtrl = PHYSICS::CreatePhysSkelCtrl();
    static_cast<cPhysicsBaseClass*>(m_pSkelCtrl)->Load(&stream);
    m_pCollComplex = snew<cCollComplex>();
    m_pCollComplex->Load(&stream);
    LoadPhysCollConnections(&stream);
    CloneControls();
    // GetPosCount doubles this, so 3 controls give 6 entries. The rigid type computes the entry's
    // control directly and fills no position map.
    m_nPosCount = m_nControls;
    GUARD_END;
}

void cDynaSkeletonRigid::Rescale()
{
    GUARD_BEGIN("cDynaSkeletonRigid::Rescale");
    cBoneSkeleton* skeleton = m_pModel ? m_pModel->GetBoneSkel() : nullptr;
    if (!skeleton)
        return;
    // The skeleton's state is put back at the end, so measuring the pose for the new size leaves
    // the bones as they were.
    skeleton->SaveState();
    for (unsigned i = 0; i < m_nControls; ++i)
    {
        m_pControls[i]->Preactivate();
        if (m_pControls[i]->IsKindOf(cDynaControlRigid::m_replModel))
            static_cast<cDynaControlRigid*>(m_pControls[i])->Rescale();
    }
    // A joint takes the scale of its first body's bone, and one without such a bone keeps its
    // size. The list is the private world's, so joints moved out by PhysActivate are not reached.
    for (cPhysJoint* j = m_pSkelCtrl ? m_pSkelCtrl->GetFirstJoint() : nullptr; j; j = j->GetNext())
    {
        const cPhysObjectBone* body = dynamic_cast<const cPhysObjectBone*>(j->GetBody1());
        cBoneStatic* bone = body && body->GetBoneName() ? skeleton->GetBone(body->GetBoneName()) : nullptr;
        if (bone)
            j->Scale(bone->GetScale().x);
    }
    skeleton->RestoreState();
    GUARD_END;
}

void cDynaSkeletonRigid::PhysActivate(int simulate)
{
    GUARD_BEGIN("cDynaSkeletonRigid::PhysActivate");
    // The base makes the same test but returns to this method, so without it here a second call
    // would go on to the moves below.
    if (m_bPhysActivated)
        return;
    // The base places the bodies on the animated pose, which has to be done before the shared
    // world receives them.
    cDynaSkeleton::PhysActivate(simulate);
    if (!simulate || !m_pSkelCtrl)
        return;
    if (g_pPhysWorld)
    {
        // Taking the first body until none is left avoids walking a list that changes. All bodies
        // are in the shared world before the first joint follows.
        while (cPhysObject* body = m_pSkelCtrl->GetFirstBody())
        {
            m_pSkelCtrl->RemoveObject(body);
            g_pPhysWorld->AddObject(body);
        }
        while (cPhysJoint* joint = m_pSkelCtrl->GetFirstJoint())
        {
            // Both ends are noted before RemoveReferences unhooks the joint; SetBodies needs them
            // to attach it again.
            cPhysObject* b1 = joint->GetBody1();
            cPhysObject* b2 = joint->GetBody2();
            m_pSkelCtrl->RemoveJoint(joint);
            g_pPhysWorld->AddJoint(joint);
            joint->RemoveReferences();
            joint->SetBodies(b1, b2);
        }
    }
    if (g_pPhysCollMan && m_pCollComplex)
    {
        tAABB box;
        GetAABB(box);
        // AddGeom has to take the geometry off the private complex, because nothing else here
        // shortens the list the loop waits on.
        while (cCollGeom* g = m_pCollComplex->GetFirstGeom())
            g_pPhysCollMan->AddGeom(g);
        // This only logs. The diagonal is tested, so a box of 10 on each side (17.3) is reported
        // and one of 8 (13.9) is not.
        if (VectLen(box.max - box.min) > 15.0f)
            cDebugSystem::SendToLog(0, "PhysActivate: bound too large: %g %g %g; %g %g %g\n", double(box.min.x),
                                    double(box.min.y), double(box.min.z), double(box.max.x), double(box.max.y),
                                    double(box.max.z));
    }
    GUARD_END;
}

void cDynaSkeletonRigid::PhysDeactivate(int simulate)
{
    GUARD_BEGIN("cDynaSkeletonRigid::PhysDeactivate");
    if (!m_bPhysActivated)
        return;
    // Works from the controls, because after activation the private lists are empty and the
    // controls still know their bodies and geometries.
    if (simulate && m_pSkelCtrl)
        for (unsigned i = 0; i < m_nControls; ++i)
        {
            if (!m_pControls[i]->IsKindOf(cDynaControlRigid::m_replModel))
                continue;
            cDynaControlRigid* c = static_cast<cDynaControlRigid*>(m_pControls[i]);
            cPhysObject* B = c->GetPhysModel();
            // Joints first: each is taken off its bodies before it moves.
            for (cPhysJointNode* node = B ? B->GetFirstJoint() : nullptr; node;)
            {
                cPhysJoint* joint = node->joint;
                // The next node is fetched before the joint is unhooked, since unhooking changes
                // the list this node is part of.
                node = node->next;
                cPhysWorld* W = joint->parent;
                // Skipping joints already back in the private world is what lets the restarted
                // walk end.
                if (!W || joint->GetType() == PHYSICS::PHYS_JOINT_CONTACT || W == m_pSkelCtrl)
                    continue;
                cPhysObject* b1 = joint->GetBody1();
                cPhysObject* b2 = joint->GetBody2();
                joint->RemoveReferences();
                W->RemoveJoint(joint);
                // Both bodies follow their joint. In a chain A-B-C, A's turn brings A, B and their
                // joint, B's turn brings the second joint and C, and C's turn finds nothing left
                // to move.
                for (cPhysObject* b : {b1, b2})
                    if (b && b->parent == W && W->RemoveObject(b))
                        m_pSkelCtrl->AddObject(b);
                m_pSkelCtrl->AddJoint(joint);
                joint->SetBodies(b1, b2);
                node = B->GetFirstJoint();   // the list changed: walk it again
            }
            // Catches a body that no joint brought along, such as one that has none.
            if (B && B->parent && B->parent != m_pSkelCtrl && B->parent->RemoveObject(B))
                m_pSkelCtrl->AddObject(B);
            if (c->GetCollModel() && m_pCollComplex && DynaRigidManagerOf(c->GetCollModel()) != m_pCollComplex)
                m_pCollComplex->AddGeom(c->GetCollModel());
        }
    // The base runs last because it clears m_bPhysActivated and deactivates the controls, which
    // should find their bodies back home.
    cDynaSkeleton::PhysDeactivate(simulate);
    GUARD_END;
}

// Pushes one body and leaves the rest to the joints; the radius is not used. An impulse of (0,2,0)
// becomes a force of (0,20,0). Without a body named "BipPelvis" nothing happens.
void cDynaSkeletonRigid::Impulse(const tVect3& point, const tVect3& impulse, float)
{
    GUARD_BEGIN("cDynaSkeletonRigid::Impulse");
    for (unsigned i = 0; i < m_nControls; ++i)
    {
        if (!m_pControls[i]->IsKindOf(cDynaControlRigid::m_replModel))
            continue;
        cPhysObjectBone* body = static_cast<cDynaControlRigid*>(m_pControls[i])->GetPhysModel();
        if (!body || !body->GetBoneName() || std::strcmp(body->GetBoneName(), "BipPelvis") != 0)
            continue;
        const float f[4] = {impulse.x * 10.0f, impulse.y * 10.0f, impulse.z * 10.0f, 0.0f};
        const float p[4] = {point.x, point.y, point.z, 0.0f};
        body->AddForceAtPos(f, p);
        return;
    }
    GUARD_END;
}

tVect3 cDynaSkeletonRigid::GetPos(int i)
{
    GUARD_BEGIN("cDynaSkeletonRigid::GetPos");
    // The second test matters after DestroyControls, which sets m_nControls to 0 but leaves
    // m_nPosCount as it was.
    if (!IsPosIndex(i) || unsigned(i / 2) >= m_nControls)
        return nullVect;
    // Index 5 is control 2 and odd, so it asks for the bone position (0); index 4 asks for the
    // same control's angles (1).
    return m_pControls[i / 2]->GetPos(i % 2 == 0 ? 1 : 0);
    GUARD_END;
}

void cDynaSkeletonRigid::SetPos(int i, const tVect3& p)
{
    GUARD_BEGIN("cDynaSkeletonRigid::SetPos");
    if (!IsPosIndex(i) || unsigned(i / 2) >= m_nControls)
        return;
    m_pControls[i / 2]->SetPos(i % 2 == 0 ? 1 : 0, p);
    GUARD_END;
}
