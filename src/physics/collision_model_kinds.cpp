// The tests of the collision-model kinds against the world.
#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/collision_model.h"
#include "world/bsp_tree.h"

namespace {
// World surfaces with this flag only meet an ellipsoid after a particle
// test of the same model has hit something.
constexpr uint32_t kSurfOnlyAfterHit = 0x20;
// Leaves an ellipsoid's box may reach in one test.
constexpr int kEllipsoidLeafs = 32;
} // namespace

// One normal shared by all ellipsoids, not one per model. A test clears it at the start and
// rewrites it for each plane it goes on to examine, so two ellipsoids must not be tested at the
// same time.
tVect3 cCMEllipsys::lastTestedNormal(0.0f, 0.0f, 0.0f);

cCMParticle::cCMParticle()
{
    m_nType |= CM_TYPE_PARTICLE;
    m_nFlags |= CM_ACTIVE;
}

void cCMParticle::GetAABB(tAABB& box)
{
    // The box is rebuilt only while CM_BOUNDVALID is clear. Whatever moves m_vPos has to clear
    // that bit, or the box of the old position comes back.
    if (!(m_nFlags & CM_BOUNDVALID))
    {
        m_bound = tAABB(m_vPos, COLL_PARTICLE_HALF);
        m_nFlags |= CM_BOUNDVALID;
    }
    box = m_bound;
}

int cCMParticle::TestCollisions()
{
    GUARD_BEGIN("cCMParticle::TestCollisions");
    cCollModel::TestCollisions();
    ComputeCollRad(nullVect);
    if (!(m_nFlags & CM_ACTIVE))
        return 0;
    cBspTree* world = TestedWorld();
    if (!world)
        return 0;
    for (int d = 0; d < 6; d++)
    {
        tRayHitInfo hit;
        const int r = (m_nFlags & CM_HITCACHE) ? world->HitCache(m_vPos, axisVect[d], m_fCollRad, hit)
                                                : world->RayHit(m_vPos, axisVect[d], m_fCollRad, hit, COLL_RAY_FLAGS);
        if (r != 1)
            continue;
        // How far to move along the normal to stand one radius off the surface. With a floor at y
        // = 0, the particle at y = 0.03 and a radius of 0.1, the dot product is -0.03 and depth
        // 0.07, so the record holds y = 0.1.
        const float depth = Dot(hit.normal, hit.point - m_vPos) + m_fCollRad;
        const tCollInfo record = {m_vPos + depth * hit.normal, hit.normal};
        m_collisions.Add(&record);
        m_nFlags |= CM_COLLIDED;
    }
    // The result is the flag bit itself, not a number of contacts, so compare it with zero only.
    return int(m_nFlags & CM_COLLIDED);
    GUARD_END;
}

cCMRay::cCMRay()
{
    m_nType |= CM_TYPE_RAY;
}

void cCMRay::DumpModel() const {}

cCMBox::cCMBox()
{
    m_nType |= CM_TYPE_BOX;
}

void cCMBox::ComputeBoundSph()
{
    m_fBoundRad = VectLen(m_vDim);
}

void cCMBox::ComputeCollRad(const tVect3&) {}

int cCMBox::TestCollisions()
{
    return 0;
}

cCMEllipsys::cCMEllipsys()
{
    m_nType |= CM_TYPE_ELLIPSYS;
}

void cCMEllipsys::ComputeBoundSph()
{
    m_fBoundRad = std::fmax(m_vDim.x, std::fmax(m_vDim.y, m_vDim.z));
}

// For a unit n in the ellipsoid's own axes this is the distance from the centre to the tangent
// plane facing n: m_vDim (1, 2, 3) and n (0.6, 0.8, 0) give sqrt(0.36 + 2.56), about 1.71.
void cCMEllipsys::ComputeCollRad(const tVect3& n)
{
    const float x = m_vDim.x * n.x, y = m_vDim.y * n.y, z = m_vDim.z * n.z;
    m_fCollRad = std::sqrt(x * x + y * y + z * z);
}

int cCMEllipsys::TestCollisions()
{
    GUARD_BEGIN("cCMEllipsys::TestCollisions");
    tAABB box;
    GetAABB(box);
    lastTestedNormal = nullVect;
    m_collisions.Reset();
    m_nStatus = 0;
    cBspTree* world = TestedWorld();
    if (!world)
        return 0;
    int leaves[kEllipsoidLeafs];
    int count = kEllipsoidLeafs;
    world->LeafsInBound(box, leaves, count);
    for (int l = 0; l < count; l++)
    {
        if (leaves[l] < 0 || leaves[l] >= world->m_nLeafs)
            continue;
        const tBspLeaf& leaf = world->m_pLeafs[leaves[l]];
        for (int k = 0; k < leaf.numSurfs; k++)
        {
            const int s = leaf.firstSurf + k;
            // A leaf's surfaces are consecutive, so once an index passes the end the later ones
            // would too. A negative index also ends the leaf.
            if (s < 0 || s >= world->m_nSurfs)
                break;
            const tSurfaceBsp& surf = world->m_pSurfs[s];
            if (!(m_nFlags & CM_COLLIDED) && (surf.flags & kSurfOnlyAfterHit))
                continue;
            if (surf.plane < 0 || surf.plane >= world->m_nPlanes)
                continue;
            const _tPlane& plane = world->m_pPlanes[surf.plane];
            // Skips a plane facing within about 2.6 degrees of the last one examined. The normal
            // starts as zero, so the first plane gives 0 and is not skipped.
            if (Dot(plane.normal, lastTestedNormal) > 0.999f)
                continue;
            lastTestedNormal = plane.normal;
            if (PreTestCollision(plane) && IsRetVal(CM_STATUS_CROSSED) && IsRetVal(CM_STATUS_SWEPT))
            {
                const tCollInfo record = {m_vPos + plane.normal * m_vDim, plane.normal};
                m_collisions.Add(&record);
            }
        }
    }
    return 0;
    GUARD_END;
}
