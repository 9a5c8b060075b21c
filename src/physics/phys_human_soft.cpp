// The soft human body's particles, links and step (phys_human_soft.h).
#include "physics/phys_human_soft.h"

#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/bone_static.h"
#include "physics/collision_model.h"
#include "physics/phys_obj.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

namespace {

// Builds a body of linked particles and steps it. A link's index fixes its class, so the
// constructor, Create, Update and ApplyConstraints all depend on the same index ranges. Create
// takes its measures from the particles' current positions and the bound bones, so both must be
// set before it. In Update forces move the particles first, links then correct them, and the
// collision tests leave contacts on the particles for SolveCollisions.
constexpr int kSoftRigidLinks = 19;    // links 0-18
constexpr int kSoftSpringLinks = 35;   // links 19-34 band springs; 35-42 plane springs

const int kSoftRigidPairs[kSoftRigidLinks][2] = {
    {0, 1}, {0, 2}, {1, 3}, {2, 4}, {3, 4}, {0, 3}, {0, 4}, {1, 2}, {1, 4}, {2, 3},   // the torso's ten edges
    {1, 5}, {2, 6}, {5, 9}, {6, 10}, {3, 7}, {7, 11}, {4, 8}, {8, 12}, {0, 13},
};

struct tSoftSpring
{
    int a, b;
    // The factor scales the link's rest length to a full reach; low and high are fractions of that
    // reach.
    float factor, low, high;
};
const tSoftSpring kSoftSprings[kSoftSpringLinks - kSoftRigidLinks] = {
    {1, 10, 1.3404826f, 0.49f, 1.5f}, {3, 10, 1.2106538f, 0.48f, 2.5f}, {2, 9, 1.3404826f, 0.49f, 1.5f},
    {4, 9, 1.2106538f, 0.48f, 2.5f},  {1, 12, 0.7949126f, 1.0f, 1.3f},  {3, 12, 1.2106538f, 0.8f, 1.0f},
    {2, 11, 0.7949126f, 1.0f, 1.3f},  {4, 11, 1.2106538f, 0.8f, 1.0f},  {3, 11, 1.25f, 0.65f, 1.0f},
    {4, 12, 1.25f, 0.65f, 1.0f},      {3, 13, 1.7605634f, 0.54f, 0.6f}, {4, 13, 1.7605634f, 0.54f, 0.6f},
    {7, 8, 3.4843206f, 0.28f, 0.33f}, {5, 13, 2.739726f, 0.19f, 0.4f},  {6, 13, 2.739726f, 0.19f, 0.4f},
    {11, 12, 2.8248587f, 0.33f, 0.5f},
};

// Plane springs 35-42: the particle held, the plane's point, the bone whose z row is the normal.
struct tSoftPlane
{
    int particle, point, bone;
};
// The order of the rows matters: Update re-aims these links by arithmetic, expecting points 1-4
// for links 35-38 and points 5-8 for links 39-42. The bones listed here serve only the first
// planes, set by Create.
const tSoftPlane kSoftPlanes[PHYS_SOFT_LINKS - kSoftSpringLinks] = {
    {5, 1, PHYS_SOFT_BONE_ROOT},        {6, 2, PHYS_SOFT_BONE_ROOT},        {7, 3, PHYS_SOFT_BONE_ROOT},
    {8, 4, PHYS_SOFT_BONE_ROOT},        {9, 5, PHYS_SOFT_BONE_UPPER_ARM_A}, {10, 6, PHYS_SOFT_BONE_UPPER_ARM_B},
    {11, 7, PHYS_SOFT_BONE_THIGH_A},    {12, 8, PHYS_SOFT_BONE_THIGH_B},
};

// The links whose segments are cast against the world.
const int kSoftRayLinks[13] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17};


} // namespace

int SpheresTouch(const tVect3& a, const tVect3& b, float r)
{
    // Squares are compared to avoid a root: with r = 1, centres 2 apart give 4 <= 4, which counts
    // as touching.
    const tVect3 d = a - b;
    return Dot(d, d) <= 4.0f * r * r ? 1 : 0;
}

cPhysHumanSoft::cPhysHumanSoft()
    : m_collLinks(16, 16), m_nParticles(PHYS_SOFT_PARTICLES), m_nLinks(PHYS_SOFT_LINKS), m_nPhysBones(0),
      m_ppParticles(nullptr), m_ppLinks(nullptr), m_ppPhysBones(nullptr), m_nOwner(0), m_pBones{}, m_fTime(0.0f),
      m_bIntegrated(0), m_boneTM{}
{
    GUARD_BEGIN("cPhysHumanSoft::cPhysHumanSoft");
    objType = PhysObjType(9);
    m_ppParticles = snew_array<cPhysParticle*>(PHYS_SOFT_PARTICLES);
    m_ppLinks = snew_array<cPhysLink*>(PHYS_SOFT_LINKS);
    // Room for one pointer, but m_nPhysBones stays 0, so the destructor frees the array without
    // touching its element.
    m_ppPhysBones = snew_array<cPhysBone*>(1);
    for (int i = 0; i < PHYS_SOFT_PARTICLES; i++)
    {
        m_ppParticles[i] = snew<cPhysParticle>();
        m_ppParticles[i]->m_nIndex = i;
    }
    for (int i = 0; i < PHYS_SOFT_LINKS; i++)
    {
        // The casts to cPhysLinkPlaneSpring in Create and Update rely on this choice by index.
        if (i < kSoftRigidLinks)
            m_ppLinks[i] = snew<cPhysLink>();
        else if (i < kSoftSpringLinks)
            m_ppLinks[i] = snew<cPhysLinkSpring>();
        else
            m_ppLinks[i] = snew<cPhysLinkPlaneSpring>();
    }
    GUARD_END;
}

// Frees the particles and links the constructor made; the skeleton bones in m_pBones are not owned
// and stay alive.
cPhysHumanSoft::~cPhysHumanSoft()
{
    GUARD_BEGIN("cPhysHumanSoft::~cPhysHumanSoft");
    for (int i = 0; i < m_nParticles; i++)
        sdelete(m_ppParticles[i]);
    for (int i = 0; i < m_nLinks; i++)
        sdelete(m_ppLinks[i]);
    for (int i = 0; i < m_nPhysBones; i++)
        sdelete(m_ppPhysBones[i]);
    sdelete_array(m_ppParticles);
    sdelete_array(m_ppLinks);
    sdelete_array(m_ppPhysBones);
    GUARD_END;
}

void cPhysHumanSoft::SetLinearSpeed(float, float, float) {}
void cPhysHumanSoft::SetAngularSpeed(float, float, float) {}
void cPhysHumanSoft::SetPosition(float, float, float) {}
void cPhysHumanSoft::SetPosition(const tVect3&) {}
void cPhysHumanSoft::Draw() {}
void cPhysHumanSoft::ActivateObject() {}
void cPhysHumanSoft::ForceActivate() {}
void cPhysHumanSoft::DeactivateObject(int) {}
void cPhysHumanSoft::ForceDeactivateObject(int) {}
void cPhysHumanSoft::AddImpulse(float, float, float, const tVect3&) {}
void cPhysHumanSoft::AddImpulse(const tVect3&, const tVect3&) {}
void cPhysHumanSoft::SetDimensions(const tVect3&) {}
void cPhysHumanSoft::SetDimensions(float, float, float) {}
void cPhysHumanSoft::Start() {}
void cPhysHumanSoft::Stop() {}

int cPhysHumanSoft::IsInActiveList()
{
    return 0;
}

void cPhysHumanSoft::SetPhysManager(cPhysManager* m)
{
    if (!m)
        return;
    physManager = m;
    // The implementation keeps the manager's index beside the pointer held here, so both change
    // together.
    if (physObj)
        physObj->managerId = m->manIndex;
}

int cPhysHumanSoft::TestStop()
{
    int count = 0;
    for (int i = 0; i < m_nParticles; i++)
        count += m_ppParticles[i]->m_bContact ? 1 : 0;
    const float n = float(m_nParticles);
    // The last clause ends a body that never settles, such as one still falling after 15 seconds.
    if (float(count) >= 0.75f * n || (float(count) >= 0.5f * n && m_fTime > 5.0f) || m_fTime > 15.0f)
        return 1;
    return 0;
}

// Meant to run once for a body, since m_collLinks is not emptied before the links are added.
void cPhysHumanSoft::Create(int owner)
{
    GUARD_BEGIN("cPhysHumanSoft::Create");
    m_nOwner = owner;
    geometricType = 9;
    for (int k = 0; k < kSoftRigidLinks; k++)
        m_ppLinks[k]->Link(m_ppParticles[kSoftRigidPairs[k][0]], m_ppParticles[kSoftRigidPairs[k][1]]);
    for (int k = kSoftRigidLinks; k < kSoftSpringLinks; k++)
    {
        const tSoftSpring& s = kSoftSprings[k - kSoftRigidLinks];
        cPhysLink* l = m_ppLinks[k];
        l->Link(m_ppParticles[s.a], m_ppParticles[s.b]);
        // Link must come first, as m_fRest is read here. For the pair 3-11, a rest length of 0.8
        // times 1.25 gives a reach of 1.0, hence limits of 0.65 and 1.0.
        const float reach = l->m_fRest * s.factor;
        l->SetLimits(reach * s.low, reach * s.high, 0.0f);
    }
    for (int k = kSoftSpringLinks; k < PHYS_SOFT_LINKS; k++)
    {
        const tSoftPlane& p = kSoftPlanes[k - kSoftSpringLinks];
        auto* l = static_cast<cPhysLinkPlaneSpring*>(m_ppLinks[k]);
        // A plane spring holds one particle against a plane, so it has no second end.
        l->Link(m_ppParticles[p.particle], nullptr);
        l->SetPlane(BoneZ(p.bone), P(p.point), PHYS_PLANE_FRONT);
    }
    for (int k : kSoftRayLinks)
    {
        cPhysLink* l = m_ppLinks[k];
        m_collLinks.Add(&l);
    }
    GUARD_END;
}

tVect3 cPhysHumanSoft::BoneZ(int slot)
{
    cBoneStatic* bone = GetBone(slot);
    return bone ? bone->GetTM().Row(2) : nullVect;
}

void cPhysHumanSoft::ComputeForcesAndTorques()
{
    for (int i = 0; i < m_nParticles; i++)
        m_ppParticles[i]->ComputeForces();
}

void cPhysHumanSoft::Integrate(float dt)
{
    // Lets MeshBonesGetPos fill its report from now on.
    m_bIntegrated = 1;
    for (int i = 0; i < m_nParticles; i++)
        m_ppParticles[i]->Integrate(dt);
}

void cPhysHumanSoft::SolveCollisions()
{
    for (int i = 0; i < m_nParticles; i++)
        m_ppParticles[i]->SolveCollisions();
}

void cPhysHumanSoft::ComputeConstraints()
{
    for (int k = 0; k < m_nLinks; k++)
        m_ppLinks[k]->ComputeConstraint();
}

void cPhysHumanSoft::ApplyConstraints()
{
    for (int k = 0; k < kSoftSpringLinks; k++)
        m_ppLinks[k]->ApplyConstraint();
}

void cPhysHumanSoft::Update(float dt)
{
    GUARD_BEGIN("cPhysHumanSoft::Update");
    m_fTime += dt;
    ComputeForcesAndTorques();
    // Runs before the planes are re-aimed below, so the plane springs act on the planes of the
    // previous step, and in the first step on those from Create.
    ComputeConstraints();
    Integrate(dt);
    // The plane springs follow the torso's front and the limbs' planes.
    const tVect3 N = Unit(Cross(P(3) - P(1), P(2) - P(1)));
    for (int k = 0; k < 4; k++)
        static_cast<cPhysLinkPlaneSpring*>(m_ppLinks[35 + k])->SetPlane(N, P(1 + k), PHYS_PLANE_FRONT);
    // The normal is at right angles to both the torso's normal and the upper limb, so the plane
    // through the elbow or knee contains both directions. Hand and foot are held to that plane,
    // which lets the joint bend like a hinge.
    for (int k = 0; k < 4; k++)
        static_cast<cPhysLinkPlaneSpring*>(m_ppLinks[39 + k])
            ->SetPlane(Unit(Cross(N, P(5 + k) - P(1 + k))), P(5 + k), PHYS_PLANE_ON);
    ApplyConstraints();
    // Tests follow the link corrections so that contacts are found for the corrected positions,
    // and solving needs those contacts.
    TestCollisions();
    SolveCollisions();
    GUARD_END;
}

void cPhysHumanSoft::TestCollisions()
{
    GUARD_BEGIN("cPhysHumanSoft::TestCollisions");
    for (int i = 0; i < m_nParticles; i++)
        m_ppParticles[i]->TestCollisions();
    if (!g_bsp)
        return;
    for (int k = 0; k < m_collLinks.GetCount(); k++)
    {
        cPhysLink* l = m_collLinks[k];
        cPhysParticle* a = l->m_pFirst;
        cPhysParticle* b = l->m_pSecond;
        if (!a || !b)
            continue;
        tRayHitInfo hit;
        if (g_bsp->RayHit(a->m_vPos, b->m_vPos - a->m_vPos, 1.0f, hit, COLL_RAY_FLAGS) != 1)
            continue;
        const tVect3 n = Unit(hit.point - a->m_vPos);
        // The contact goes to the link's first particle, at its own position moved 0.01 away from
        // the hit. For a particle at x = 0 and a wall at x = 0.3, that adds x = -0.01. The sums
        // need point and normal to be zero while m_bContact is 0.
        a->m_vContactPoint += a->m_vPos - 0.01f * n;
        a->m_vContactNormal += hit.normal;
        if (!a->m_bContact)
            a->m_bContact = 1;
        else
        {
            // Halving after each further contact keeps a running mean that favours later ones: x
            // values 0, 2 and 3 give 1, then 2.
            a->m_vContactPoint = a->m_vContactPoint * 0.5f;
            VectNor(a->m_vContactNormal);
        }
    }
    GUARD_END;
}
