/*
 * Supplies the defaults that particle models inherit: a position that can be saved, loaded and
 * drawn, and hooks that do nothing until a derived kind overrides them. Integrate drives one step,
 * turning the anchor's pull into an impulse and then passing dt to the hook chosen by
 * m_nIntegration. Load and Save only forward to the virtual MemLoad and MemSave, so a kind changes
 * its record by overriding those two. The other getters answer neutral values, so callers can
 * query a model without knowing its kind.
 */
#include "physics/particle_base.h"

#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/aabb.h"
#include "math/constants.h"
#include "render/render.h"

void PhysWriteVect(cByteStream* stream, const tVect3& v)
{
    stream->WriteFloat(v.x);
    stream->WriteFloat(v.y);
    stream->WriteFloat(v.z);
}

void PhysReadVect(cByteStream* stream, tVect3& v)
{
    v.x = stream->ReadFloat(v.x);
    v.y = stream->ReadFloat(v.y);
    v.z = stream->ReadFloat(v.z);
}

cPhysBase::cPhysBase()
    : m_vPos(nullVect), m_vPrevPos(nullVect), m_pOwner(nullptr), m_bActive(1), m_nWeightForce(-1),
      m_nType(PHYS_MODEL_BASE), m_pCollModel(nullptr), m_collisions(16, 16), m_nIntegration(PHYS_INTEGRATE_VERLET),
      m_nDrawFlags(0), m_pAnchor(nullptr)
{
}

cPhysBase::~cPhysBase() {}

int cPhysBase::Load(cByteStream* stream)
{
    GUARD_BEGIN("cPhysBase::Load");
    return MemLoad(stream);
    GUARD_END;
}

int cPhysBase::Save(cByteStream* stream)
{
    GUARD_BEGIN("cPhysBase::Save");
    return MemSave(stream);
    GUARD_END;
}

void cPhysBase::Draw()
{
    GUARD_BEGIN("cPhysBase::Draw");
    if (!render)
        return;
    tAABB box(m_vPos, 0.01f);
    render->DrawAABB(box, 0xFFFFFFFFu);
    GUARD_END;
}

void cPhysBase::ComputeForces() {}

void cPhysBase::Integrate(float dt)
{
    GUARD_BEGIN("cPhysBase::Integrate");
    // The impulse comes before the integration so that this same step can use it. The pull grows
    // with distance: an anchor 0.5 above the model gives 6 x 0.5 = 3 in y.
    if (m_pAnchor)
    {
        const tVect3 p = GetPosition();
        AddImpulse(6.0f * (m_pAnchor->x - p.x), 6.0f * (m_pAnchor->y - p.y), 6.0f * (m_pAnchor->z - p.z));
    }
    if (m_nIntegration == PHYS_INTEGRATE_EULER)
        EulerIntegrate(dt);
    else if (m_nIntegration == PHYS_INTEGRATE_VERLET)
        VerletIntegrate(dt);
    GUARD_END;
}

void cPhysBase::SolveCollisions() {}
void cPhysBase::EulerIntegrate(float) {}
void cPhysBase::VerletIntegrate(float) {}
void cPhysBase::SetPosition(const tVect3&) {}

int cPhysBase::MemSave(cByteStream* stream)
{
    GUARD_BEGIN("cPhysBase::MemSave");
    if (!stream)
        return 1;
    const unsigned start = stream->GetPos();
    stream->WriteDWord(m_nType);
    PhysWriteVect(stream, m_vPos);
    // Four bytes of type and twelve of position. A field added to the record must raise this
    // number here and in MemLoad alike.
    return stream->GetPos() - start == 16 ? 1 : 0;
    GUARD_END;
}

int cPhysBase::MemLoad(cByteStream* stream)
{
    GUARD_BEGIN("cPhysBase::MemLoad");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    // Fields are replaced as they are read and a failure does not restore them: if the stream ends
    // after 8 bytes, the type and x are new, y and z are old, and the answer is 0.
    m_nType = stream->ReadDWord(m_nType);
    PhysReadVect(stream, m_vPos);
    return stream->GetPos() - start == 16 ? 1 : 0;
    GUARD_END;
}

void cPhysBase::ModifyInstForce(unsigned int, const tPhysForce*) {}
void cPhysBase::ModifyPermForce(unsigned int, const tPhysForce*) {}
void cPhysBase::SetOrientation(const m3x3&) {}
void cPhysBase::SetVelocity(const tVect3&) {}
void cPhysBase::SetAngularSpeed(const tVect3&) {}
void cPhysBase::SetMass(float) {}

tVect3 cPhysBase::GetPosition()
{
    return m_vPos;
}

m3x3 cPhysBase::GetOrientation()
{
    return i3x3;
}

tVect3 cPhysBase::GetSpeed()
{
    return nullVect;
}

tVect3 cPhysBase::GetAngularSpeed()
{
    return nullVect;
}

float cPhysBase::GetMass()
{
    return 0.0f;
}

void cPhysBase::ResetCollisionIndex()
{
    m_collisions.Reset();
}

void cPhysBase::Dump() {}

int cPhysBase::AddInstForce(const tPhysForce*)
{
    return -1;
}

void cPhysBase::AddImpulse(float, float, float) {}

void cPhysBase::SetAnchor(tVect3* anchor)
{
    // The pointer is kept, not the point, so when the caller moves the point the next Integrate
    // pulls toward its new place.
    m_pAnchor = anchor;
}
