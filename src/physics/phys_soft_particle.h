#pragma once
// The soft-body family: a self-contained Verlet particle set for rag-dolls.
// Nothing here belongs to a particle-system manager; the owner calls the
// phases in a fixed order (cPhysBone::Update shows it). Forces are
// accelerations: the mass only switches gravity on or off.
//   cPhysParticle          a Verlet point with its own gravity (-8 along y)
//                          and six 0.1-long rays against g_bsp
//   cPhysLink              keeps two particles at a rest length
//   cPhysLinkSpring        acts only when two particles leave a band
//   cPhysLinkPlaneSpring   pushes one particle toward a side of a plane
//   cPhysBone              a rigid tetrahedron of four particles and six
//                          links, read back as a position and a frame
//
//   cPhysBone bone;
//   bone.SetPosition(p); bone.SetOrientation(i3x3); bone.SetDimensions(1, 3);
//   bone.Create();
//   bone.Update(dt);
//   m4x4 tm = bone.GetTM();   // origin in elements 3, 7, 11
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"

class cPhysParticle
{
public:
    cPhysParticle();
    virtual ~cPhysParticle();
    cPhysParticle(const cPhysParticle&) = delete;
    cPhysParticle& operator=(const cPhysParticle&) = delete;

    // Position and previous position := v: the particle is at rest.
    virtual void SetPosition(const tVect3& v);
    virtual tVect3 GetLastPosition();
    // Mass above 0.0001: force := gravity (0, -8, 0), plus (previous -
    // position) while in contact. Otherwise the force is left as it is.
    virtual void ComputeForces();
    // Verlet: keeps 5 % of the motion while standing on ground (contact
    // normal y above 0.75), 99.999 % otherwise, plus dt^2 force.
    virtual void Integrate(float dt);
    // Six rays of 0.1 along the axes against g_bsp; the contact point is the
    // average of the hits moved 0.1 off the surface, the normal the unit sum.
    virtual void TestCollisions();
    // In contact: position := contact point + 0.001 normal.
    virtual void SolveCollisions();
    virtual void AddForce(const tVect3& f);
    const tVect3& GetPosition() const { return m_vPos; }

    tVect3 m_vForce;
    float m_fMass;
    int m_nIndex;             // numbered by the owner
    int m_bContact;           // the last test hit the world
    tVect3 m_vContactNormal;
    tVect3 m_vPos;
    tVect3 m_vPrevPos;
    tVect3 m_vContactPoint;
};

class cPhysLink
{
public:
    // Takes the next value of the module-wide link counter as its id.
    cPhysLink();
    virtual ~cPhysLink();
    cPhysLink(const cPhysLink&) = delete;
    cPhysLink& operator=(const cPhysLink&) = delete;

    // first := a, second := b; with b, rest length := their distance.
    virtual void Link(cPhysParticle* a, cPhysParticle* b);
    // Nothing in the plain link.
    virtual void SetParams(float stiffness, float damping);
    virtual void SetLimits(float minimum, float maximum, float rest);
    // The force phase: nothing in the plain link.
    virtual void ComputeConstraint();
    // The position phase: k := r^2 / (r^2 + d.d) - 0.5 with d = first -
    // second; first += k d, second -= k d. Nothing without both particles.
    virtual void ApplyConstraint();

    cPhysParticle* m_pFirst;
    cPhysParticle* m_pSecond;
    int m_nId;
    float m_fRest;
    int m_bViolated;
    int m_nMode;
};

// Links constructed since the module loaded (ids are 0, 1, 2, ...).
int PhysSoftLinkCounter();

class cPhysLinkSpring : public cPhysLink
{
public:
    cPhysLinkSpring();
    // Stored only.
    void SetParams(float stiffness, float damping) override;
    // Band [minimum, maximum] kept squared; rest length := rest when above
    // 0.000001.
    void SetLimits(float minimum, float maximum, float rest) override;
    void ComputeConstraint() override;
    // Outside the band: k := s / (d.d + s) - 0.499 with s the squared limit
    // left; a thousandth of the correction stays undone each step.
    void ApplyConstraint() override;

    float m_fStiffness;
    float m_fDamping;
    float m_fMinSq;
    float m_fMaxSq;
};

// Mode bits of a plane spring (0 switches it off).
enum : int
{
    PHYS_PLANE_FRONT = 0x1,   // keep the particle on the normal's side
    PHYS_PLANE_BACK = 0x2,    // keep it on the other side
    PHYS_PLANE_ON = 0x4,      // hold it on the plane
};

class cPhysLinkPlaneSpring : public cPhysLink
{
public:
    cPhysLinkPlaneSpring();
    // e := (first - point).normal; the first particle's force -= 49 e normal
    // when it is on the wrong side by more than 0.001 (or always, for ON).
    void ComputeConstraint() override;
    void ApplyConstraint() override;
    // Normal normalised (kept when 0), point and mode stored.
    virtual void SetPlane(const tVect3& normal, const tVect3& point, int mode);

    tVect3 m_vNormal;
    tVect3 m_vPoint;
};

class cPhysBone
{
public:
    // Four particles and six plain links of its own; the orientation is the
    // identity, length and size 0 until SetDimensions.
    cPhysBone();
    // Releases the particles and links it still owns and both arrays.
    virtual ~cPhysBone();
    cPhysBone(const cPhysBone&) = delete;
    cPhysBone& operator=(const cPhysBone&) = delete;

    virtual void SetPosition(const tVect3& p);
    virtual void SetOrientation(const m3x3& m);
    virtual void SetDimensions(float length, float size);
    // Position := elements 12-14; orientation rows := 0-2, 4-6, 8-10.
    virtual void SetTM(const m4x4& m);
    // Places the apex L along the first axis from the centre of an
    // equilateral base of scale S in the Y-Z plane, and links all pairs at
    // their current distances.
    virtual void Create();
    virtual float GetLength();
    // The base triangle's centre (stored).
    virtual tVect3 GetPosition();
    // Rows unit(apex - c), particle-1 direction x the first, particle-1
    // direction (stored).
    virtual m3x3 GetOrientation();
    // x toward the apex, y from particle 2 to 3, z toward particle 1 from the
    // midpoint M of 2 and 3; M in elements 3, 7, 11; 12-15 are (0, 0, 0, 1).
    virtual m4x4 GetTM();
    // Replace the stored objects; replaced ones the bone made are released.
    virtual void SetParticles(cPhysParticle* p0, cPhysParticle* p1, cPhysParticle* p2, cPhysParticle* p3);
    virtual void SetLinks(cPhysLink* l0, cPhysLink* l1, cPhysLink* l2, cPhysLink* l3, cPhysLink* l4, cPhysLink* l5);
    // Forces, link forces, Integrate(dt / 4), link corrections, contact
    // tests and their solving.
    virtual void Update(float dt);

    cPhysParticle* GetParticle(int i) const { return i >= 0 && i < 4 ? m_ppParticles[i] : nullptr; }
    cPhysLink* GetLink(int i) const { return i >= 0 && i < 6 ? m_ppLinks[i] : nullptr; }

    cPhysParticle** m_ppParticles;   // 4, tracked allocation
    cPhysLink** m_ppLinks;           // 6, tracked allocation
    float m_fLength;
    float m_fSize;
    m3x3 m_mOrient;
    tVect3 m_vPos;

private:
    uint32_t m_nOwned;   // bits 0-3 particles, 4-9 links the bone made
};
