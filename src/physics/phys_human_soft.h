#pragma once
// cPhysHumanSoft: a rag-doll. A physics object (type 9) whose body is 14
// Verlet particles held by 43 links: 19 rigid (the torso's ten edges, arms,
// legs, neck), 16 band springs that keep the limbs within reach, and 8
// plane springs that keep elbows and knees bending the right way. It steps
// itself, meets the world through the particles' rays and rays along 13
// links, and drives ten bones of a model's skeleton.
//
//   cPhysHumanSoft* body = snew<cPhysHumanSoft>();
//   for (int i = 0; i < PHYS_SOFT_PARTICLES; i++)
//       body->GetParticle(i)->SetPosition(pose[i]);   // where the body starts
//   body->SetBone(PHYS_SOFT_BONE_ROOT, skeletonRoot); ...
//   body->MeshUpdate();                 // the bones take the pose
//   body->Create(owner);                // rest lengths from the pose
//   manager->AddSoftHuman(body);
//   each step: body->Update(dt); body->MeshUpdate();
//   if (body->TestStop()) ...           // at rest
//
// Particles: 0 neck, 1/2 shoulders A/B, 3/4 hips, 5/6 elbows, 7/8 knees,
// 9/10 hands, 11/12 feet, 13 head.
#include "core/list.h"
#include "physics/phys_soft_particle.h"
#include "physics/physics_object.h"

class cBoneStatic;

constexpr int PHYS_SOFT_PARTICLES = 14;
constexpr int PHYS_SOFT_LINKS = 43;
constexpr int PHYS_SOFT_BONES = 14;
constexpr int PHYS_SOFT_REPORTED = 10;

// Bone slots (5, 6, 11 and 12 are spare).
enum
{
    PHYS_SOFT_BONE_ROOT = 0,
    PHYS_SOFT_BONE_UPPER_ARM_A = 1,
    PHYS_SOFT_BONE_UPPER_ARM_B = 2,
    PHYS_SOFT_BONE_FOREARM_A = 3,
    PHYS_SOFT_BONE_FOREARM_B = 4,
    PHYS_SOFT_BONE_THIGH_A = 7,
    PHYS_SOFT_BONE_THIGH_B = 8,
    PHYS_SOFT_BONE_SHIN_A = 9,
    PHYS_SOFT_BONE_SHIN_B = 10,
    PHYS_SOFT_BONE_HEAD = 13,
};

// One bone of MeshBonesGetPos's report: its TM's translation and its
// angles about x, y, z in degrees.
struct tPhysSoftBonePos
{
    tVect3 pos;
    float angles[3];
};

// 1 when two spheres of radius r at a and b touch or overlap.
int SpheresTouch(const tVect3& a, const tVect3& b, float r);

class cPhysHumanSoft : public cPhysicsObject
{
public:
    // The particles and links (of three classes), numbered; no bones bound.
    cPhysHumanSoft();
    ~cPhysHumanSoft() override;

    // Nothing: the body moves by its particles only.
    void SetLinearSpeed(float x, float y, float z) override;
    void SetAngularSpeed(float x, float y, float z) override;
    void SetPosition(float x, float y, float z) override;
    void SetPosition(const tVect3& v) override;
    void Draw() override;
    void ActivateObject() override;
    void ForceActivate() override;
    void DeactivateObject(int) override;
    void ForceDeactivateObject(int n) override;
    void AddImpulse(float x, float y, float z, const tVect3& arm) override;
    void AddImpulse(const tVect3& impulse, const tVect3& arm) override;
    void SetDimensions(const tVect3& v) override;
    void SetDimensions(float x, float y, float z) override;
    void Start() override;
    void Stop() override;
    int IsInActiveList() override;
    // 1 at rest: 11 particles in contact, or 7 after 5 s, or any after 15 s.
    int TestStop() override;
    // A null manager changes nothing.
    void SetPhysManager(cPhysManager* m) override;
    // time += dt; forces, link forces, Integrate; plane springs re-aimed
    // from the new pose; link corrections, contact tests, solving.
    void Update(float dt) override;
    void ComputeForcesAndTorques() override;
    void Integrate(float dt) override;

    // The particles' own tests, then rays along the collision list's links.
    virtual void TestCollisions();
    virtual void SolveCollisions();
    // Every link's force phase.
    virtual void ComputeConstraints();
    // Links 0-34 only: the plane springs act through forces.
    virtual void ApplyConstraints();
    // MeshUpdate; the implementation moves to the hip midpoint; 0 before the
    // first Integrate (report untouched), else the ten bones' positions and
    // angles, 1.
    virtual int MeshBonesGetPos(tPhysSoftBonePos* report);
    // The bound bones take the pose (bones not bound are skipped).
    virtual void MeshUpdate();
    // Links set from the current pose (rest lengths, bands, plane normals
    // from the bound bones' TMs), the collision list filled; type 9.
    virtual void Create(int owner);
    // Pushes the particles of the hit zone by moving their previous positions.
    virtual void ApplyHit(int zone, const tVect3& v);

    void SetBone(int slot, cBoneStatic* bone)
    {
        if (slot >= 0 && slot < PHYS_SOFT_BONES)
            m_pBones[slot] = bone;
    }
    cBoneStatic* GetBone(int slot) const { return slot >= 0 && slot < PHYS_SOFT_BONES ? m_pBones[slot] : nullptr; }
    cPhysParticle* GetParticle(int i) const { return i >= 0 && i < m_nParticles ? m_ppParticles[i] : nullptr; }
    cPhysLink* GetLink(int i) const { return i >= 0 && i < m_nLinks ? m_ppLinks[i] : nullptr; }
    int GetCollisionLinkCount() const { return m_collLinks.GetCount(); }
    cPhysLink* GetCollisionLink(int i) const { return m_collLinks[i]; }
    float GetTime() const { return m_fTime; }

    cList<cPhysLink*> m_collLinks;
    int m_nParticles;
    int m_nLinks;
    int m_nPhysBones;
    cPhysParticle** m_ppParticles;
    cPhysLink** m_ppLinks;
    cPhysBone** m_ppPhysBones;
    int m_nOwner;
    cBoneStatic* m_pBones[PHYS_SOFT_BONES];
    float m_fTime;
    int m_bIntegrated;
    m4x4 m_boneTM[PHYS_SOFT_BONES];   // as MeshUpdate last built them

private:
    // The bone's TM from its three axis rows and its origin.
    void SetBoneTM(int slot, const tVect3& x, const tVect3& y, const tVect3& z, const tVect3& origin);
    // The third row of a bound bone's TM; zero for a slot not bound.
    tVect3 BoneZ(int slot);
    const tVect3& P(int i) const { return m_ppParticles[i]->m_vPos; }
};

// Euler angles (degrees about x, y, z) of a rotation's rows.
void TMToAngles(const m3x3& rot, float* angles);
// The same from a TM, whose translation is copied to pos.
void TMToAngles(const m4x4& tm, float* angles, tVect3& pos);
