/*
 * Moves a point mass under accumulated forces and puts it back onto its contact planes.
 * ComputeForces must run before either integrator, since both read only the stored m_vForceSum.
 * The Euler step carries motion in m_vVelocity, while the Verlet step derives it from the gap
 * between m_vPos and m_vPrevPos, so setting one state does not affect the other mode. The weight
 * is an ordinary permanent force that SetMass finds through m_nWeightForce and keeps in proportion
 * to the mass.
 */
#include "physics/particle_mov.h"

#include <cmath>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "physics/phys_world_params.h"

namespace {

void WriteForces(cByteStream* stream, const cList<cPhysBase::tPhysForce>& list)
{
    for (int i = 0; i < list.GetCount(); i++)
    {
        PhysWriteVect(stream, list[i].force);
        PhysWriteVect(stream, list[i].point);
    }
}

// The list must already have the length it had when written, or the fields that follow are read
// from the wrong place.
void ReadForces(cByteStream* stream, cList<cPhysBase::tPhysForce>& list)
{
    for (int i = 0; i < list.GetCount(); i++)
    {
        PhysReadVect(stream, list[i].force);
        PhysReadVect(stream, list[i].point);
    }
}

} // namespace

cPhysMov::cPhysMov()
    : m_fMass(1.0f), m_vVelocity(nullVect), m_vForceSum(nullVect), m_fSpare{0.0f, 0.0f, 0.0f},
      m_instForces(16, 16), m_permForces(16, 16)
{
    GUARD_BEGIN("cPhysMov::cPhysMov");
    m_nType |= PHYS_MODEL_MOV;
    // Gravity is copied here for a mass of 1, so a later change of world.gravity does not reach
    // this model.
    const tPhysForce weight = {tVect3(0.0f, world.gravity, 0.0f), nullVect};
    m_nWeightForce = m_permForces.Add(&weight);
    cPhysMov::SetMass(1.0f);
    GUARD_END;
}

cPhysMov::~cPhysMov() {}

void cPhysMov::Draw()
{
    cPhysBase::Draw();
}

void cPhysMov::ComputeForces()
{
    GUARD_BEGIN("cPhysMov::ComputeForces");
    tVect3 sum = nullVect;
    for (int i = 0; i < m_permForces.GetCount(); i++)
        sum += m_permForces[i].force;
    for (int i = 0; i < m_instForces.GetCount(); i++)
        sum += m_instForces[i].force;
    m_vForceSum = sum;
    // Emptying the list makes these forces act once. A second call before the integrator would
    // replace the sum with one that lacks them.
    m_instForces.Reset();
    GUARD_END;
}

void cPhysMov::SolveCollisions()
{
    GUARD_BEGIN("cPhysMov::SolveCollisions");
    for (int i = 0; i < m_collisions.GetCount(); i++)
    {
        const tCollInfo& c = m_collisions[i];
        // Projects onto the plane from either side, assuming a unit normal: with n = (0,1,0) and
        // the plane at y = 0, both y = -0.3 and y = 0.3 become 0. Each record works on the
        // position left by the one before, so the last contact holds exactly.
        m_vPos -= c.normal * Dot(m_vPos - c.pos, c.normal);
    }
    GUARD_END;
}

void cPhysMov::EulerIntegrate(float dt)
{
    GUARD_BEGIN("cPhysMov::EulerIntegrate");
    // Velocity is updated first and the position uses the new value. From rest with force -10,
    // mass 1 and dt 0.1, velocity becomes -1 and the position moves by -0.1 in the same step.
    m_vVelocity += m_vForceSum * (dt / m_fMass);
    m_vPos += m_vVelocity * dt;
    GUARD_END;
}

void cPhysMov::VerletIntegrate(float dt)
{
    GUARD_BEGIN("cPhysMov::VerletIntegrate");
    const tVect3 old = m_vPos;
    const tVect3 motion = m_vPos - m_vPrevPos;
    // The contacts must still be in m_collisions at this point. With no force, a motion of 1
    // carries on as 0.99999 without contacts and as 0.2 with them.
    const float keep = m_collisions.IsEmpty() ? 0.99999f : 0.2f;
    m_vPos += keep * motion + (dt * dt) * m_vForceSum;
    m_vPrevPos = old;
    GUARD_END;
}

void cPhysMov::SetPosition(const tVect3& pos)
{
    // In Verlet mode the jump counts as motion in the next step. AddImpulse(0, 0, 0) afterwards
    // sets the previous position equal and brings the model to rest.
    m_vPos = pos;
}

int cPhysMov::MemSave(cByteStream* stream)
{
    GUARD_BEGIN("cPhysMov::MemSave");
    if (!stream)
        return 1;
    int ok = cPhysBase::MemSave(stream);
    const unsigned start = stream->GetPos();
    PhysWriteVect(stream, m_vVelocity);
    stream->WriteFloat(m_fMass);
    PhysWriteVect(stream, m_vForceSum);
    for (float f : m_fSpare)
        stream->WriteFloat(f);
    // The step's forces act once and the next ComputeForces clears them:
    // they are not carried, so a record taken with forces pending reads back.
    WriteForces(stream, m_permForces);
    // Two vectors of 12 bytes, the mass and the three spare floats make 40; each force adds two
    // vectors, 24. With the weight alone the part is 64 bytes.
    const unsigned size = 40u + 24u * unsigned(m_permForces.GetCount());
    return ok && stream->GetPos() - start == size ? 1 : 0;
    GUARD_END;
}

int cPhysMov::MemLoad(cByteStream* stream)
{
    GUARD_BEGIN("cPhysMov::MemLoad");
    if (!cPhysBase::MemLoad(stream))
        return 0;
    const unsigned start = stream->GetPos();
    PhysReadVect(stream, m_vVelocity);
    m_fMass = stream->ReadFloat(m_fMass);
    PhysReadVect(stream, m_vForceSum);
    for (float& f : m_fSpare)
        f = stream->ReadFloat(f);
    ReadForces(stream, m_permForces);
    const unsigned size = 40u + 24u * unsigned(m_permForces.GetCount());
    return stream->GetPos() - start == size ? 1 : 0;
    GUARD_END;
}

void cPhysMov::ModifyInstForce(unsigned int i, const tPhysForce* force)
{
    if (force && i < unsigned(m_instForces.GetCount()))
        m_instForces[int(i)] = *force;
}

void cPhysMov::ModifyPermForce(unsigned int i, const tPhysForce* force)
{
    if (force && i < unsigned(m_permForces.GetCount()))
        m_permForces[int(i)] = *force;
}

void cPhysMov::SetMass(float m)
{
    GUARD_BEGIN("cPhysMov::SetMass");
    // Written as !(m > 0) so that NaN is refused too; m <= 0 would let it through.
    if (!(m > 0.0f) || !std::isfinite(m))
        return;
    const float previous = m_fMass;
    m_fMass = m;
    if (m_nWeightForce != -1 && previous > 0.0f && m_nWeightForce >= 0 && m_nWeightForce < m_permForces.GetCount())
    {
        tPhysForce weight = m_permForces[m_nWeightForce];
        // Going from mass 2 to 6 scales a weight of -20 by 3 to -60. The old mass has to be read
        // before it is overwritten.
        weight.force *= m / previous;
        ModifyPermForce(unsigned(m_nWeightForce), &weight);
    }
    GUARD_END;
}

tVect3 cPhysMov::GetSpeed()
{
    return m_vVelocity;
}

float cPhysMov::GetMass()
{
    return m_fMass;
}

int cPhysMov::AddInstForce(const tPhysForce* force)
{
    GUARD_BEGIN("cPhysMov::AddInstForce");
    if (!force)
        return -1;
    // The index is good only until the next ComputeForces empties the list.
    return m_instForces.Add(force);
    GUARD_END;
}

void cPhysMov::AddImpulse(float x, float y, float z)
{
    if (m_nIntegration == PHYS_INTEGRATE_VERLET)
        m_vPrevPos = m_vPos - 0.01f * tVect3(x, y, z);
}

void cPhysMov::SetSpeed(float x, float y, float z)
{
    m_vVelocity = tVect3(x, y, z);
}
