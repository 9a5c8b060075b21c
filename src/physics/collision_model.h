#pragma once
// Collision models: the shapes the particle system tests against the
// loaded world. A model holds this step's and the last step's position and
// rotation (the bridge moves them with SetPos / SetRot, the old values
// becoming the previous ones), a dimension, radii, group bits, flags, the
// status of its last plane pre-test and the collision records of its last
// test. Kinds:
//   cCMParticle (type 5)    six axis rays of the collision radius
//   cCMRay      (type 0x85) a particle placed on a link by the bridge
//   cCMBox      (type 0x11) bounds and drawing only; its test finds nothing
//   cCMEllipsys (type 0x41) an axis-aligned ellipsoid tested against the
//                           world surfaces of the leaves it sweeps through
//   cCMComplex  (type 2)    a model that is also a manager of child models
//                           (collision_complex.h)
// Models test only against the world, never against each other. A model is
// owned by the manager that holds it and is never copied.
//
//   cCMParticle* p = snew<cCMParticle>();
//   p->SetBsp(world);
//   p->SetPos(pos); p->SetPos(pos);    // twice: both positions coincide
//   manager.AddModel(p);
//   manager.Update();                  // lists p when a ray hit
//   tCollInfo c = p->GetCollision(0);
//
// Record (24 bytes, little-endian): u32 type value, u32 flags, u32 group
// mask, dimension (3 x f32).
#include <cstdint>

#include "core/list.h"
#include "math/aabb.h"
#include "math/matrix.h"
#include "math/plane.h"
#include "math/vector.h"
#include "physics/collision_base_class.h"
#include "physics/collision_info.h"

class cBspTree;
class cCollManager;
class cPhysBase;
class cPhysBaseLink;

// Kind bits: each constructor adds its own to the base's 1.
enum tCMType : uint32_t
{
    CM_TYPE_BASE = 0x1,
    CM_TYPE_COMPLEX = 0x2,
    CM_TYPE_PARTICLE = 0x4,
    CM_TYPE_BOX = 0x10,
    CM_TYPE_ELLIPSYS = 0x40,
    CM_TYPE_RAY = 0x80,
};

// Flag bits.
enum : uint32_t
{
    CM_COLLIDED = 0x1,            // a ray of the last particle test hit
    CM_BOUNDVALID = 0x40,         // the stored bound is the cached box
    CM_DRAWSHAPE = 0x10000,
    CM_DRAWSPHERE = 0x20000,
    CM_DRAWAABB = 0x40000,
    CM_HITCACHE = 0x40000000,     // rays go through the world's hit cache
    CM_ACTIVE = 0x80000000,       // the particle test runs
};

// Status bits of a crossing found by the plane pre-test.
enum : uint32_t
{
    CM_STATUS_CROSSED = 0x2,
    CM_STATUS_SWEPT = 0x8,
};

// The ray flags the collision models cast with.
constexpr int COLL_RAY_FLAGS = 0x107ABD;
// Half the side of a particle's cached box; a default dimension has this in
// every component, so its length is 0.1.
constexpr float COLL_PARTICLE_HALF = 0.057735026f;

class cCollModel : public cCollisionBaseClass
{
public:
    cCollModel();
    ~cCollModel() override;
    cCollModel(const cCollModel&) = delete;
    cCollModel& operator=(const cCollModel&) = delete;

    // The 24-byte record; 1. Load answers 0 (logged, nothing stored) for a
    // record cut short, of another kind than this model, or with a
    // dimension that is not finite. The radii are not recomputed.
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    // The swept box: both positions widened by the bounding radius.
    void GetAABB(tAABB& box) override;
    // CM_DRAWSPHERE: the bounding sphere; CM_DRAWAABB: GetAABB's box.
    void Draw() override;
    // Dimension := d, then ComputeBoundSph.
    virtual void SetDimension(const tVect3& d);
    // Stores the box; flags unchanged.
    virtual void SetBound(const tAABB& box);
    // A debugging hook with no output (looks the model up in its parent).
    virtual void DumpModel() const;

    void SetPos(const tVect3& p)
    {
        m_vLastPos = m_vPos;
        m_vPos = p;
    }
    void SetLastPos(const tVect3& p) { m_vLastPos = p; }
    void SetRot(const m3x3& m)
    {
        m_mLastRot = m_mRot;
        m_mRot = m;
    }
    void SetLastRot(const m3x3& m) { m_mLastRot = m; }
    tVect3 GetPos() const { return m_vPos; }
    tVect3 GetLastPos() const { return m_vLastPos; }
    m3x3 GetRot() const { return m_mRot; }
    tVect3 GetDimension() const { return m_vDim; }
    float GetBoundRadius() const { return m_fBoundRad; }
    float GetCollRadius() const { return m_fCollRad; }

    void SetFlag(uint32_t bits) { m_nFlags |= bits; }
    void RemoveFlag(uint32_t bits) { m_nFlags &= ~bits; }
    uint32_t IsFlagSet(uint32_t bits) const { return m_nFlags & bits; }
    void SetStatus(uint32_t bits) { m_nStatus |= bits; }
    void ResetStatus() { m_nStatus = 0; }
    uint32_t IsRetVal(uint32_t bits) const { return m_nStatus & bits; }

    // Group g is bit (g - 1) mod 32: 33 and 1 are one group, 0 is group 32.
    void GroupMember(int g) { m_nGroupMask |= GroupBit(g); }
    void GroupRemove(int g) { m_nGroupMask &= ~GroupBit(g); }
    uint32_t IsGrpMember(int g) const { return m_nGroupMask & GroupBit(g); }
    void SetCollMask(uint32_t mask) { m_nGroupMask = mask; }
    uint32_t GetCollMask() const { return m_nGroupMask; }

    uint32_t GetType() const { return m_nType; }
    cCollManager* GetParent() const { return m_pParent; }
    void SetParent(cCollManager* parent) { m_pParent = parent; }
    // The paired particle model, or for a ray the link it lies on: one or
    // the other (setting one clears the other).
    void SetPhysModel(cPhysBase* model)
    {
        m_pPhysModel = model;
        m_pPhysLink = nullptr;
    }
    void SetPhysModel(cPhysBaseLink* link)
    {
        m_pPhysLink = link;
        m_pPhysModel = nullptr;
    }
    cPhysBase* GetPhysModel() const { return m_pPhysModel; }
    cPhysBaseLink* GetPhysLink() const { return m_pPhysLink; }

    // Records of the last test; i below GetNumColls().
    int GetNumColls() const { return m_collisions.GetCount(); }
    tCollInfo GetCollision(int i) const { return m_collisions[i]; }
    tAABB GetBound() const { return m_bound; }

    // Stores the world; null raises an engine error on the COLL channel and
    // keeps the tree it had.
    void SetBsp(cBspTree* world);
    cBspTree* GetBsp() const { return m_pBsp; }

protected:
    friend class cCollManager;
    friend class cCMComplex;

    // Bounding radius := length of the dimension.
    virtual void ComputeBoundSph();
    // ComputeBoundSph, then collision radius := bounding radius.
    virtual void ComputeCollRad(const tVect3& normal);
    // 1 (status |= 0x2 | 0x8) when the extent of the collision radius
    // toward the plane crossed it between the two positions; 0 otherwise
    // (also for a position exactly on the offset plane).
    virtual int PreTestCollision(const _tPlane& plane);
    // Empties the records and clears CM_COLLIDED; 0.
    virtual int TestCollisions();

    // The world, or null after logging once for this model that it is
    // tested without one.
    cBspTree* TestedWorld();
    static uint32_t GroupBit(int g) { return 1u << (unsigned(g - 1) & 31u); }

public:
    tVect3 m_vPos;
    m3x3 m_mRot;
    tVect3 m_vLastPos;
    m3x3 m_mLastRot;
    uint32_t m_nFlags;
    uint32_t m_nStatus;
    uint32_t m_nGroupMask;
    cBspTree* m_pBsp;
    float m_fBoundRad;
    float m_fCollRad;
    tVect3 m_vDim;
    cList<tCollInfo> m_collisions;
    cCollManager* m_pParent;
    uint32_t m_nType;
    cPhysBase* m_pPhysModel;
    cPhysBaseLink* m_pPhysLink;
    tAABB m_bound;
    int m_bNoWorldLogged;
};

class cCMParticle : public cCollModel
{
public:
    cCMParticle();
    // The cached point box: the position widened by COLL_PARTICLE_HALF,
    // kept until CM_BOUNDVALID is cleared.
    void GetAABB(tAABB& box) override;
    // The base drawing; CM_DRAWSHAPE: the path from the last position.
    void Draw() override;

protected:
    // With CM_ACTIVE: rays of the collision radius along +x, +y, +z, -x, -y,
    // -z; each hit gives the record {point at the collision radius in front
    // of the surface, surface normal}. CM_COLLIDED (1) when any hit.
    int TestCollisions() override;
};

class cCMRay : public cCMParticle
{
public:
    cCMRay();
    void Draw() override;
    void DumpModel() const override;
};

class cCMBox : public cCollModel
{
public:
    cCMBox();
    // The base drawing; CM_DRAWSHAPE: the oriented box of half extents =
    // dimension with the rotation's rows as axes.
    void Draw() override;

protected:
    void ComputeBoundSph() override;
    void ComputeCollRad(const tVect3& normal) override;
    // 0; the records stay as they were.
    int TestCollisions() override;
};

class cCMEllipsys : public cCollModel
{
public:
    cCMEllipsys();
    // The base drawing; CM_DRAWSHAPE: the ellipsoid; always a dart per record.
    void Draw() override;

    // The normal of the surface tried last by any ellipsoid: a surface whose
    // plane points the same way (dot above 0.999) is skipped.
    static tVect3 lastTestedNormal;

protected:
    // The largest dimension component.
    void ComputeBoundSph() override;
    // Collision radius := the support distance along n.
    void ComputeCollRad(const tVect3& normal) override;
    // For the surfaces of the leaves the swept box touches (water surfaces
    // only once a particle test set CM_COLLIDED): a pre-test crossing adds
    // {position + normal * dimension, normal}. Always 0, so the manager
    // never lists an ellipsoid.
    int TestCollisions() override;
};
