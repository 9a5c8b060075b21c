// The transform wrapper and the compound geometry.
#include "physics/coll_complex.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"

namespace COLLISION_BRUTE {

namespace {
// Places one geometry relative to another and lets a group of geometries act as one. The wrapper
// copies the wrapped geometry's placement into local arrays and points the geometry at a 16-float
// buffer of its own. A bound request combines the local placement with the wrapper's, writes the
// world result to that buffer and lets the wrapped geometry build its bound from it. The compound
// leaves loading and saving to its manager base and unites its members' bounds.
const float kIdentityRot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
}

cCollTxGeom::cCollTxGeom() : m_pGeom(nullptr), m_pStorage(nullptr), m_localPos{0, 0, 0, 0}
{
    m_nType = COLL_GEOM_TRANSFORM;
    memcpy(m_localRot, kIdentityRot, sizeof(m_localRot));
}

cCollTxGeom::~cCollTxGeom()
{
    if (m_pGeom && m_pGeom->IsFlagSet(COLL_GEOM_OWNS_PLACEMENT) && m_pStorage)
    {
        // The flag goes first: while it is set, SetPos and SetRot ignore a null, and the geometry
        // would keep pointers into the freed buffer.
        m_pGeom->RemoveFlag(COLL_GEOM_OWNS_PLACEMENT);
        m_pGeom->SetPos(nullptr);
        m_pGeom->SetRot(nullptr);
        cDebugSystem::SafeFree(m_pStorage);
    }
}

void cCollTxGeom::SetGeometry(cCollGeom* g)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollTxGeom::SetGeometry");
    if (m_pGeom && m_pGeom != g && m_pStorage)
    {
        // The geometry wrapped before keeps no storage of ours.
        m_pGeom->RemoveFlag(COLL_GEOM_OWNS_PLACEMENT);
        m_pGeom->SetPos(nullptr);
        m_pGeom->SetRot(nullptr);
        cDebugSystem::SafeFree(m_pStorage);
        m_pStorage = nullptr;
    }
    if (g && g == m_pGeom && m_pStorage && g->IsFlagSet(COLL_GEOM_OWNS_PLACEMENT) && g->GetPos() == m_pStorage)
        return;   // wrapped already: its storage and local placement stay
    m_pGeom = g;
    if (!g)
        return;
    const float* pos = g->GetPos();
    const float* rot = g->GetRot();
    memcpy(m_localPos, pos ? pos : m_localPos, sizeof(m_localPos));
    if (!pos)
        memset(m_localPos, 0, sizeof(m_localPos));
    memcpy(m_localRot, rot ? rot : kIdentityRot, sizeof(m_localRot));
    if (!(g->IsFlagSet(COLL_GEOM_OWNS_PLACEMENT) && m_pStorage && g->GetPos() == m_pStorage))
    {
        if (!m_pStorage)
            m_pStorage = static_cast<float*>(cDebugSystem::SafeMalloc(16 * sizeof(float)));
        // With the flag still set, SetPos would copy into the old storage instead of switching
        // pointers; it goes on once both lead here.
        g->RemoveFlag(COLL_GEOM_OWNS_PLACEMENT);
        g->SetPos(m_pStorage);
        g->SetRot(m_pStorage + 4);
        g->SetFlag(COLL_GEOM_OWNS_PLACEMENT);
    }
    memcpy(m_pStorage, m_localPos, sizeof(m_localPos));
    memcpy(m_pStorage + 4, m_localRot, sizeof(m_localRot));
    GUARD_END;
}

// A null leaves that half as it was. The world placement follows at the next GetBound.
void cCollTxGeom::SetLocalPlacement(const float* pos, const float* rot)
{
    if (pos)
        memcpy(m_localPos, pos, sizeof(m_localPos));
    if (rot)
        memcpy(m_localRot, rot, sizeof(m_localRot));
}

void cCollTxGeom::ComputeTransform()
{
    if (!m_pGeom || !m_pStorage)
        return;
    // world position = R local + p; world rotation = R Q.
    const tVect3 p = Position();
    const tVect3 c[3] = {Axis(0), Axis(1), Axis(2)};
    float* q = m_pStorage;
    float* Q = m_pStorage + 4;
    const tVect3 local(m_localPos[0], m_localPos[1], m_localPos[2]);
    // With p = (10, 0, 0) and a quarter turn sending x to y, axis 0 is (0, 1, 0), so local (1, 0,
    // 0) lands at (10, 1, 0).
    const tVect3 world = p + c[0] * local.x + c[1] * local.y + c[2] * local.z;
    q[0] = world.x, q[1] = world.y, q[2] = world.z, q[3] = 0.0f;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            Q[4 * i + j] = c[0][i] * m_localRot[j] + c[1][i] * m_localRot[4 + j] + c[2][i] * m_localRot[8 + j];
    Q[3] = Q[7] = Q[11] = 0.0f;
}

tAABB& cCollTxGeom::GetBound()
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollTxGeom::GetBound");
    if (!m_pGeom)
    {
        EmptyBound();
        return m_bound;
    }
    ComputeTransform();
    // The wrapped geometry's cache would hold the last placement.
    m_pGeom->RemoveFlag(COLL_GEOM_BOUND_VALID);
    return m_pGeom->GetBound();
    GUARD_END;
}

cCollComplex::cCollComplex() {}

// Bases are destroyed in reverse order: the manager deletes the members before the geometry base
// leaves its own parent's list.
cCollComplex::~cCollComplex() {}

int cCollComplex::Load(cByteStream* stream)
{
    return cCollMan::Load(stream);
}

int cCollComplex::Save(cByteStream* stream)
{
    return cCollMan::Save(stream);
}

tAABB& cCollComplex::GetBound()
{
    // Without members this inverted box is the result: min 9999999, max -9999999.
    EmptyBound();
    for (cCollGeom* g = GetFirstGeom(); g; g = g->GetNext())
        m_bound.Add(g->GetBound());
    return m_bound;
}

} // namespace COLLISION_BRUTE
