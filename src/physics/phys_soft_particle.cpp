/*
 * Simulates point masses by Verlet integration and holds them together with links that move
 * positions directly. Speed is not stored: it is the difference between a particle's current and
 * previous position, so moving one of them also changes the motion. A step sets forces, lets links
 * add theirs, integrates, corrects distances and finally tests and resolves world contacts. The
 * contact flag and normal found at the end of one step steer force and damping in the next. A bone
 * runs four particles and six links this way and tracks by bit which it must delete.
 */
#include "physics/phys_soft_particle.h"

#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "physics/collision_model.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

namespace {

// Every soft link ever made takes the next value.
int g_nSoftLinkCounter = 0;

constexpr float kSoftGravity = 8.0f;
constexpr float kSoftRayLength = 0.1f;

} // namespace

int PhysSoftLinkCounter()
{
    return g_nSoftLinkCounter;
}

// ---------------------------------------------------------------- particle

cPhysParticle::cPhysParticle()
    : m_vForce(nullVect), m_fMass(100.0f), m_nIndex(0), m_bContact(0), m_vContactNormal(nullVect), m_vPos(nullVect),
      m_vPrevPos(nullVect), m_vContactPoint(nullVect)
{
}

cPhysParticle::~cPhysParticle() {}

void cPhysParticle::SetPosition(const tVect3& v)
{
    m_vPos = v;
    m_vPrevPos = v;
}

tVect3 cPhysParticle::GetLastPosition()
{
    return m_vPrevPos;
}

void cPhysParticle::ComputeForces()
{
    if (!(m_fMass > 0.0001f))
        return;
    // Assignment wipes the last step's force, so AddForce and plane springs must run after this
    // and before Integrate to have an effect.
    m_vForce = -kSoftGravity * yAxis;
    if (m_bContact)
        m_vForce += m_vPrevPos - m_vPos;
}

void cPhysParticle::Integrate(float dt)
{
    const tVect3 old = m_vPos;
    const float keep = (m_bContact && m_vContactNormal.y > 0.75f) ? 0.05f : 0.99999f;
    // Starting at rest with dt 0.1 and force -8, the first step falls 0.08 and the second about
    // 0.16. The carried displacement is not scaled by dt, so uneven steps change the speed.
    m_vPos = m_vPos + keep * (m_vPos - m_vPrevPos) + (dt * dt) * m_vForce;
    m_vPrevPos = old;
}

void cPhysParticle::TestCollisions()
{
    GUARD_BEGIN("cPhysParticle::TestCollisions");
    m_bContact = 0;
    m_vContactPoint = nullVect;
    m_vContactNormal = nullVect;
    if (!g_bsp)
        return;
    int count = 0;
    for (int d = 0; d < 6; d++)
    {
        tRayHitInfo hit;
        if (g_bsp->RayHit(m_vPos, axisVect[d], kSoftRayLength, hit, COLL_RAY_FLAGS) != 1)
            continue;
        m_bContact = 1;
        ++count;
        tVect3 u = m_vPos - hit.point;
        VectNor(u);
        // A hit 0.04 below the particle on a flat floor gives a target 0.1 above that floor.
        m_vContactPoint += hit.point + kSoftRayLength * u;
        m_vContactNormal += hit.normal;
    }
    if (m_bContact)
    {
        VectNor(m_vContactNormal);
        m_vContactPoint = m_vContactPoint * (1.0f / float(count));
    }
    GUARD_END;
}

// Leaves m_vPrevPos alone, so the push out of the surface counts as motion in the next Integrate.
void cPhysParticle::SolveCollisions()
{
    if (m_bContact)
        m_vPos = m_vContactPoint + 0.001f * m_vContactNormal;
}

void cPhysParticle::AddForce(const tVect3& f)
{
    m_vForce += f;
}

// ---------------------------------------------------------------- links

cPhysLink::cPhysLink()
    : m_pFirst(nullptr), m_pSecond(nullptr), m_nId(g_nSoftLinkCounter++), m_fRest(0.0f), m_bViolated(0), m_nMode(0)
{
}

cPhysLink::~cPhysLink() {}

void cPhysLink::Link(cPhysParticle* a, cPhysParticle* b)
{
    m_pFirst = a;
    m_pSecond = b;
    if (a && b)
        m_fRest = VectLen(a->GetPosition() - b->GetPosition());
}

void cPhysLink::SetParams(float, float) {}
void cPhysLink::SetLimits(float, float, float) {}
void cPhysLink::ComputeConstraint() {}

void cPhysLink::ApplyConstraint()
{
    if (!m_pFirst || !m_pSecond)
        return;
    const tVect3 d = m_pFirst->m_vPos - m_pSecond->m_vPos;
    const float r2 = m_fRest * m_fRest;
    // Two particles on one point with no rest length: nothing to correct.
    if (!(r2 + Dot(d, d) > 0.0f))
        return;
    // Avoids a square root: k is 0 at rest length, positive when too close and negative when too
    // far. With rest length 1 and distance 2, k is 0.2 - 0.5 = -0.3 and the new distance is 2 * (1
    // - 0.6) = 0.8.
    const float k = r2 / (r2 + Dot(d, d)) - 0.5f;
    m_pFirst->m_vPos += k * d;
    m_pSecond->m_vPos -= k * d;
}

cPhysLinkSpring::cPhysLinkSpring() : m_fStiffness(200.0f), m_fDamping(0.1f), m_fMinSq(0.0f), m_fMaxSq(0.0f) {}

void cPhysLinkSpring::SetParams(float stiffness, float damping)
{
    m_fStiffness = stiffness;
    m_fDamping = damping;
}

void cPhysLinkSpring::SetLimits(float minimum, float maximum, float rest)
{
    m_fMinSq = minimum * minimum;
    m_fMaxSq = maximum * maximum;
    if (rest > 0.000001f)
        m_fRest = rest;
}

void cPhysLinkSpring::ComputeConstraint() {}

void cPhysLinkSpring::ApplyConstraint()
{
    m_bViolated = 0;
    if (!m_pFirst || !m_pSecond)
        return;
    const tVect3 d = m_pFirst->m_vPos - m_pSecond->m_vPos;
    const float h = Dot(d, d);
    float s;
    if (h < m_fMinSq)
        s = m_fMinSq;
    else if (h > m_fMaxSq)
        s = m_fMaxSq;
    else
        return;
    m_bViolated = 1;
    // h + s cannot be 0, since either branch means h or s is above 0. For a band of 1 to 2 and
    // distance 3, s is 4, k is 4/13 - 0.499 = -0.191 and the new distance is about 1.85.
    const float k = s / (h + s) - 0.499f;
    m_pFirst->m_vPos += k * d;
    m_pSecond->m_vPos -= k * d;
}

cPhysLinkPlaneSpring::cPhysLinkPlaneSpring() : m_vNormal(nullVect), m_vPoint(nullVect) {}

void cPhysLinkPlaneSpring::ComputeConstraint()
{
    if (!m_nMode || !m_pFirst)
        return;
    const float e = Dot(m_pFirst->m_vPos - m_vPoint, m_vNormal);
    // With PHYS_PLANE_FRONT and e = -0.1 the particle gains 4.9 along the normal. The 0.001 margin
    // spares a particle resting on the plane.
    if (((m_nMode & PHYS_PLANE_FRONT) && e < -0.001f) || ((m_nMode & PHYS_PLANE_BACK) && e > 0.001f) ||
        (m_nMode & PHYS_PLANE_ON))
        m_pFirst->m_vForce -= (49.0f * e) * m_vNormal;
}

// The empty override stops the inherited rest-length correction; this link works through forces
// alone.
void cPhysLinkPlaneSpring::ApplyConstraint() {}

void cPhysLinkPlaneSpring::SetPlane(const tVect3& normal, const tVect3& point, int mode)
{
    m_vNormal = normal;
    VectNor(m_vNormal);
    m_vPoint = point;
    m_nMode = mode;
}

// ---------------------------------------------------------------- bone

namespace {

constexpr uint32_t kBoneOwnsAll = 0x3FF;

} // namespace

cPhysBone::cPhysBone()
    : m_ppParticles(nullptr), m_ppLinks(nullptr), m_fLength(0.0f), m_fSize(0.0f), m_mOrient(i3x3), m_vPos(nullVect),
      m_nOwned(0)
{
    GUARD_BEGIN("cPhysBone::cPhysBone");
    m_ppParticles = snew_array<cPhysParticle*>(4);
    m_ppLinks = snew_array<cPhysLink*>(6);
    for (int i = 0; i < 4; i++)
        m_ppParticles[i] = snew<cPhysParticle>();
    for (int i = 0; i < 6; i++)
        m_ppLinks[i] = snew<cPhysLink>();
    m_nOwned = kBoneOwnsAll;
    GUARD_END;
}

cPhysBone::~cPhysBone()
{
    GUARD_BEGIN("cPhysBone::~cPhysBone");
    for (int i = 0; i < 4; i++)
        if (m_nOwned & (1u << i))
            sdelete(m_ppParticles[i]);
    for (int i = 0; i < 6; i++)
        if (m_nOwned & (1u << (4 + i)))
            sdelete(m_ppLinks[i]);
    sdelete_array(m_ppParticles);
    sdelete_array(m_ppLinks);
    GUARD_END;
}

void cPhysBone::SetPosition(const tVect3& p)
{
    m_vPos = p;
}

void cPhysBone::SetOrientation(const m3x3& m)
{
    m_mOrient = m;
}

void cPhysBone::SetDimensions(float length, float size)
{
    m_fLength = length;
    m_fSize = size;
}

void cPhysBone::SetTM(const m4x4& m)
{
    m_vPos = tVect3(m.Elem(12), m.Elem(13), m.Elem(14));
    m_mOrient.SetRow(0, tVect3(m.Elem(0), m.Elem(1), m.Elem(2)));
    m_mOrient.SetRow(1, tVect3(m.Elem(4), m.Elem(5), m.Elem(6)));
    m_mOrient.SetRow(2, tVect3(m.Elem(8), m.Elem(9), m.Elem(10)));
}

void cPhysBone::Create()
{
    GUARD_BEGIN("cPhysBone::Create");
    const tVect3 X = m_mOrient.Row(0), Y = m_mOrient.Row(1), Z = m_mOrient.Row(2);
    const float S = m_fSize, side = S * 1.7320508f / 3.0f;
    // The base is equilateral with height S: for S = 3, side is 1.732 and the edges are 3.464
    // long. m_vPos is the midpoint between particles 2 and 3 here, while the base centre, from
    // which the apex is raised, lies S / 3 further along Y.
    m_ppParticles[0]->SetPosition(m_vPos + m_fLength * X + (S / 3.0f) * Y);
    m_ppParticles[1]->SetPosition(m_vPos + S * Y);
    m_ppParticles[2]->SetPosition(m_vPos + side * Z);
    m_ppParticles[3]->SetPosition(m_vPos - side * Z);
    static const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1}};
    // Runs after the particles are placed, because Link measures the rest length from their
    // current positions.
    for (int i = 0; i < 6; i++)
        m_ppLinks[i]->Link(m_ppParticles[pairs[i][0]], m_ppParticles[pairs[i][1]]);
    GUARD_END;
}

float cPhysBone::GetLength()
{
    return m_fLength;
}

tVect3 cPhysBone::GetPosition()
{
    const tVect3 sum = m_ppParticles[1]->GetPosition() + m_ppParticles[2]->GetPosition() + m_ppParticles[3]->GetPosition();
    m_vPos = sum * 0.33333334f;
    return m_vPos;
}

m3x3 cPhysBone::GetOrientation()
{
    const tVect3 c = GetPosition();
    tVect3 a = m_ppParticles[0]->GetPosition() - c;
    tVect3 b = m_ppParticles[1]->GetPosition() - c;
    VectNor(a);
    VectNor(b);
    m_mOrient.SetRow(0, a);
    // A bone just created from the identity reads back rows X, -Z, Y, so this is not the inverse
    // of SetOrientation.
    m_mOrient.SetRow(1, Cross(b, a));
    m_mOrient.SetRow(2, b);
    return m_mOrient;
}

m4x4 cPhysBone::GetTM()
{
    const tVect3 p2 = m_ppParticles[2]->GetPosition(), p3 = m_ppParticles[3]->GetPosition();
    const tVect3 M = (p2 + p3) * 0.5f;
    const tVect3 x = Unit(m_ppParticles[0]->GetPosition() - M);
    const tVect3 y = Unit(p3 - p2);
    const tVect3 z = Unit(m_ppParticles[1]->GetPosition() - M);
    return m4x4(x.x, x.y, x.z, M.x, y.x, y.y, y.z, M.y, z.x, z.y, z.z, M.z, 0.0f, 0.0f, 0.0f, 1.0f);
}

// The links are not re-aimed here: Create or Link must connect them to the new particles before
// the next Update. No slot may be null by then either.
void cPhysBone::SetParticles(cPhysParticle* p0, cPhysParticle* p1, cPhysParticle* p2, cPhysParticle* p3)
{
    GUARD_BEGIN("cPhysBone::SetParticles");
    cPhysParticle* next[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; i++)
    {
        if (next[i] == m_ppParticles[i])
            continue;
        if (m_nOwned & (1u << i))
            sdelete(m_ppParticles[i]);
        m_nOwned &= ~(1u << i);
        m_ppParticles[i] = next[i];
    }
    GUARD_END;
}

void cPhysBone::SetLinks(cPhysLink* l0, cPhysLink* l1, cPhysLink* l2, cPhysLink* l3, cPhysLink* l4, cPhysLink* l5)
{
    GUARD_BEGIN("cPhysBone::SetLinks");
    cPhysLink* next[6] = {l0, l1, l2, l3, l4, l5};
    for (int i = 0; i < 6; i++)
    {
        if (next[i] == m_ppLinks[i])
            continue;
        if (m_nOwned & (1u << (4 + i)))
            sdelete(m_ppLinks[i]);
        // Link bits follow the four particle bits, so replacing link 2 clears bit 6 (0x40). The
        // new link stays the caller's to release.
        m_nOwned &= ~(1u << (4 + i));
        m_ppLinks[i] = next[i];
    }
    GUARD_END;
}

void cPhysBone::Update(float dt)
{
    GUARD_BEGIN("cPhysBone::Update");
    for (int i = 0; i < 4; i++)
        m_ppParticles[i]->ComputeForces();
    for (int i = 0; i < 6; i++)
        m_ppLinks[i]->ComputeConstraint();
    // Integrate squares its step, so a quarter of dt scales the force term by 1/16.
    for (int i = 0; i < 4; i++)
        m_ppParticles[i]->Integrate(dt * 0.25f);
    for (int i = 0; i < 6; i++)
        m_ppLinks[i]->ApplyConstraint();
    for (int i = 0; i < 4; i++)
        m_ppParticles[i]->TestCollisions();
    // Contacts are solved last and so win over link lengths, which are corrected again in the next
    // step.
    for (int i = 0; i < 4; i++)
        m_ppParticles[i]->SolveCollisions();
    GUARD_END;
}
