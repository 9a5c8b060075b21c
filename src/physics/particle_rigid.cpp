/*
 * Adds rotation to the point mass by extending its force sum, Euler step, mass change and record.
 * ComputeForces leaves a torque that EulerIntegrate turns into angular speed and then into a turn
 * of m_mOrient, so it has to run first. m_mAngular is tied to the mass, and m_fInertiaMass
 * remembers which mass it currently fits. Save and load put the base part first and must keep the
 * same field order.
 */
#include "physics/particle_rigid.h"

#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "math/scalar.h"

namespace {

void WriteMatrix(cByteStream* stream, const m3x3& m)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            stream->WriteFloat(m.m[r][c]);
}

void ReadMatrix(cByteStream* stream, m3x3& m)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m.m[r][c] = stream->ReadFloat(m.m[r][c]);
}

tVect3 Torque(const tVect3& pos, const cPhysBase::tPhysForce& f)
{
    // The arm runs from the force's point to the position, which fixes the sign: position (0,0,0),
    // point (1,0,0) and force (0,1,0) give torque (0,0,-1).
    const tVect3 r = pos - f.point;
    const tVect3& F = f.force;
    return tVect3(r.y * F.z - r.z * F.y, r.z * F.x - r.x * F.z, r.x * F.y - r.y * F.x);
}

} // namespace

cPhysModel::cPhysModel()
    : m_mOrient(i3x3), m_mAngular(o3x3), m_vAngSpeed(nullVect), m_vTorque(nullVect), m_fInertiaMass(m_fMass)
{
    m_nType |= PHYS_MODEL_MODEL;
}

cPhysModel::~cPhysModel() {}

void cPhysModel::Draw()
{
    cPhysMov::Draw();
}

void cPhysModel::ComputeForces()
{
    GUARD_BEGIN("cPhysModel::ComputeForces");
    // The base sums are repeated here instead of calling cPhysMov::ComputeForces, which would
    // empty m_instForces before their torque is taken.
    tVect3 sum = nullVect, torque = nullVect;
    for (int i = 0; i < m_permForces.GetCount(); i++)
    {
        sum += m_permForces[i].force;
        torque += Torque(m_vPos, m_permForces[i]);
    }
    for (int i = 0; i < m_instForces.GetCount(); i++)
    {
        sum += m_instForces[i].force;
        torque += Torque(m_vPos, m_instForces[i]);
    }
    m_vForceSum = sum;
    m_vTorque = torque;
    m_instForces.Reset();
    GUARD_END;
}

void cPhysModel::EulerIntegrate(float dt)
{
    GUARD_BEGIN("cPhysModel::EulerIntegrate");
    cPhysMov::EulerIntegrate(dt);
    const tVect3& T = m_vTorque;
    const m3x3& M = m_mAngular;
    for (int j = 0; j < 3; j++)
        m_vAngSpeed[j] += dt * (T.x * M.m[0][j] + T.y * M.m[1][j] + T.z * M.m[2][j]);
    const float w = VectLen(m_vAngSpeed);
    // Without angular speed there is no axis, and 1/w would divide by zero; the orientation stays
    // as it is.
    if (w == 0.0f)
        return;
    const tVect3 n = m_vAngSpeed * (1.0f / w);
    const float theta = w * 0.017453292f;
    const float c = FastCos(theta), s = FastSin(theta), k = 1.0f - c;
    // Rotation about the unit axis n, laid out for row vectors. An angular speed of (0,0,90) gives
    // theta of about 1.5708, so c is about 0, s and k about 1, and the rows come to (0,1,0),
    // (-1,0,0), (0,0,1).
    const m3x3 R(c + k * n.x * n.x, k * n.x * n.y + s * n.z, k * n.x * n.z - s * n.y,
                 k * n.x * n.y - s * n.z, c + k * n.y * n.y, k * n.y * n.z + s * n.x,
                 k * n.x * n.z + s * n.y, k * n.y * n.z - s * n.x, c + k * n.z * n.z);
    // A separate result is needed: each entry reads a whole row of m_mOrient, which writing in
    // place would already have changed.
    m3x3 turned;
    for (int r = 0; r < 3; r++)
        for (int col = 0; col < 3; col++)
            turned.m[r][col] = m_mOrient.m[r][0] * R.m[0][col] + m_mOrient.m[r][1] * R.m[1][col] +
                               m_mOrient.m[r][2] * R.m[2][col];
    m_mOrient = turned;
    GUARD_END;
}

int cPhysModel::MemSave(cByteStream* stream)
{
    GUARD_BEGIN("cPhysModel::MemSave");
    if (!stream)
        return 1;
    const int ok = cPhysMov::MemSave(stream);
    const unsigned start = stream->GetPos();
    WriteMatrix(stream, m_mOrient);
    WriteMatrix(stream, m_mAngular);
    PhysWriteVect(stream, m_vAngSpeed);
    PhysWriteVect(stream, m_vTorque);
    // 96 bytes are 24 floats: two matrices of 9 and two vectors of 3. A failure in the base part
    // does not stop the writing, it only makes the result 0.
    return ok && stream->GetPos() - start == 96 ? 1 : 0;
    GUARD_END;
}

int cPhysModel::MemLoad(cByteStream* stream)
{
    GUARD_BEGIN("cPhysModel::MemLoad");
    if (!cPhysMov::MemLoad(stream))
        return 0;
    const unsigned start = stream->GetPos();
    ReadMatrix(stream, m_mOrient);
    ReadMatrix(stream, m_mAngular);
    PhysReadVect(stream, m_vAngSpeed);
    PhysReadVect(stream, m_vTorque);
    // The loaded matrix belongs to the loaded mass.
    m_fInertiaMass = m_fMass;
    return stream->GetPos() - start == 96 ? 1 : 0;
    GUARD_END;
}

void cPhysModel::SetOrientation(const m3x3& m)
{
    m_mOrient = m;
}

void cPhysModel::SetAngularSpeed(const tVect3& w)
{
    m_vAngSpeed = w;
}

void cPhysModel::SetMass(float m)
{
    GUARD_BEGIN("cPhysModel::SetMass");
    // The new mass must be stored first, since ComputeInertia compares against it. A refused mass
    // leaves m_fMass alone, so the matrix is not rescaled either.
    cPhysMov::SetMass(m);
    ComputeInertia();
    GUARD_END;
}

m3x3 cPhysModel::GetOrientation()
{
    return m_mOrient;
}

tVect3 cPhysModel::GetAngularSpeed()
{
    return m_vAngSpeed;
}

void cPhysModel::ComputeInertia()
{
    GUARD_BEGIN("cPhysModel::ComputeInertia");
    // Going from mass 2 to 6 multiplies each entry by 3. Recording the new mass afterwards makes a
    // repeated call do nothing, and the test for a positive old mass guards the division.
    if (m_fInertiaMass > 0.0f && m_fInertiaMass != m_fMass)
    {
        const float scale = m_fMass / m_fInertiaMass;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                m_mAngular.m[r][c] *= scale;
    }
    m_fInertiaMass = m_fMass;
    GUARD_END;
}
