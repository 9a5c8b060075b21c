#pragma once
// COLLISION_BRUTE::cCollGeom: the base of the rigid-body world's collision
// geometries. A geometry reads its placement through pointers, normally
// straight into its body's position vector and rotation matrix, so it
// follows the body without copying; under COLL_GEOM_OWNS_PLACEMENT the
// pointers lead to storage the geometry's owner gave it and SetPos/SetRot
// copy into that storage.
//
// Colliders test two geometries and write up to three contact records:
//
//   unsigned flags = 3;                          // low byte: most contacts wanted
//   if (collider(g1, g2, out, sizeof(*out), flags))
//       n = flags & 0xFF;                        // contacts written at out + k * stride
//
// Normal direction: a plane test and a test of two shapes of one type give
// normals from g2 towards g1; a test of two different solid shapes
// (sphere-box, capsule-box, capsule-sphere) from g1 towards g2. The
// manager's tester turns them all to point from body 2 towards body 1.
#include <cstdint>

#include "math/aabb.h"
#include "math/plane.h"
#include "math/vector.h"
#include "physics/collision_base_class.h"
#include "physics/rigid_contact.h"

class cByteStream;
class cCollDatas;

namespace COLLISION_BRUTE {

class cCollGeom;
class cCollMan;

// Geometry type ids, stored in saved records.
enum : unsigned
{
    COLL_GEOM_COMPLEX = 0,
    COLL_GEOM_PLANE = 1,
    COLL_GEOM_BOX = 2,
    COLL_GEOM_SPHERE = 3,
    COLL_GEOM_CYLINDER = 4,
    COLL_GEOM_TRANSFORM = 5,
};

// Flag bits of a geometry; the others are the caller's.
enum : unsigned
{
    COLL_GEOM_OWNS_PLACEMENT = 0x1,   // SetPos/SetRot copy into the storage the pointers lead to
    COLL_GEOM_BOUND_VALID = 0x2,      // the cached bound is current
};

// Collide-with mask bits with a meaning of their own (they also match categories).
enum : unsigned
{
    COLL_WITH_LEVEL = 0x1,            // tested against the level's collision data
    COLL_WITH_GROUND = 0xF0000000u,   // any of these: tested against the ground plane y = 0
};

// The level query mask of the geometries (the world's ray flags; 0x200 brings in the terrain).
constexpr int kCollWorldMask = 0x107ABD;
// Bytes of the base record.
constexpr int kCollGeomRecordSize = 52;
// The empty bound's extent (float bits 0x4B18967F).
constexpr float kCollEmptyBound = 9999999.0f;
// Low byte of a collider's flags: most contacts on entry, contacts written on return.
constexpr unsigned kCollCountMask = 0xFF;

typedef int (*tCollider)(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                         unsigned& flags);

// Contact k of a collider's output.
inline PHYSICS::tPhysContactGeomParam* CollRecord(PHYSICS::tPhysContactGeomParam* out, unsigned stride, unsigned k)
{
    return reinterpret_cast<PHYSICS::tPhysContactGeomParam*>(reinterpret_cast<unsigned char*>(out) +
                                                             size_t(k) * stride);
}
// Writes pos, normal and depth of one record (the bodies stay).
void CollPut(PHYSICS::tPhysContactGeomParam* rec, const tVect3& pos, const tVect3& normal, float depth);
inline void CollSetCount(unsigned& flags, unsigned n) { flags = (flags & ~kCollCountMask) | (n & kCollCountMask); }

class cCollGeom : public cCollisionBaseClass
{
public:
    // Flags 0, the empty bound, type 0, no placement, no body, category 0,
    // collide-with 1, colour 0xFFFFFFFF, id -1, no parent.
    cCollGeom();
    // Leaves its manager's list first when it is still in one.
    ~cCollGeom() override;
    // A geometry is placed by pointers and listed by a manager: not copied.
    cCollGeom(const cCollGeom&) = delete;
    cCollGeom& operator=(const cCollGeom&) = delete;

    // The 52-byte base record: flags, bound, type, category, collide-with,
    // colour, the body's id (without a body the id the last Load read, -1
    // when none), the geometry's id. Save
    // returns 52 (0 when the stream refused a write). Load returns 52, or 0
    // when the stream ran short or the record's type is not this class's
    // (a missing integer reads as -1); the body id is kept apart
    // (GetLoadedBodyId) and the body left null for the owner to resolve.
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    // What GetBound returns.
    void GetAABB(tAABB& box) override;
    // Sets the colour (0xFFAAAAAA with a disabled body, else white); draws nothing.
    void Draw() override;
    // Contacts with the level's collision data in the geometry's bound
    // (collider contract, the level as g2); 0 without a level or a plane collider.
    virtual int TestWorld(PHYSICS::tPhysContactGeomParam* out, unsigned stride, cCollDatas& datas,
                          unsigned& flags);
    // The collider testing this geometry (as g1) against one of otherType (as g2); null for none.
    virtual tCollider GetColliderFn(unsigned otherType);
    // The world bound (the shapes rebuild it when COLL_GEOM_BOUND_VALID is clear).
    virtual tAABB& GetBound();
    virtual float GetVolume() const;
    virtual void Scale(float s);

    void SetPos(float* p);
    void SetRot(float* r);
    const float* GetPos() const { return m_pPos; }
    const float* GetRot() const { return m_pRot; }
    unsigned GetType() const { return m_nType; }
    void SetNext(cCollGeom* next) { m_pNext = next; }
    cCollGeom* GetNext() const { return m_pNext; }
    void SetPhysModel(void* body) { m_pPhysModel = body; }
    void* GetPhysModel() const { return m_pPhysModel; }
    PHYSICS::cPhysObject* GetBody() const { return static_cast<PHYSICS::cPhysObject*>(m_pPhysModel); }
    // The body id read by the last Load (-1 for none); the owner resolves it.
    int GetLoadedBodyId() const { return m_nLoadedBodyId; }
    void* GetParent() const { return m_pParent; }
    void SetCollCategory(unsigned c) { m_nCategory = c; }
    unsigned GetCollCategory() const { return m_nCategory; }
    void SetCollWith(unsigned m) { m_nCollWith = m; }
    unsigned GetCollWith() const { return m_nCollWith; }
    // flags AND mask (the masked bits).
    unsigned IsFlagSet(unsigned mask) const { return m_nFlags & mask; }
    void SetFlag(unsigned mask) { m_nFlags |= mask; }
    void RemoveFlag(unsigned mask) { m_nFlags &= ~mask; }
    unsigned GetColour() const { return m_nColour; }
    int GetId() const { return m_nId; }
    // 1 when either's category meets the other's collide-with mask.
    int MayCollide(const cCollGeom* other) const
    {
        return ((m_nCategory & other->m_nCollWith) | (other->m_nCategory & m_nCollWith)) ? 1 : 0;
    }
    // category AND collide-with.
    unsigned MayCollide(unsigned category) const { return category & m_nCollWith; }

    // The placement as vectors: the origin and the identity when a pointer is missing.
    tVect3 Position() const { return m_pPos ? tVect3(m_pPos[0], m_pPos[1], m_pPos[2]) : nullVect; }
    // Column j of the rotation: local axis j in world space.
    tVect3 Axis(int j) const
    {
        if (!m_pRot)
            return tVect3(j == 0 ? 1.0f : 0.0f, j == 1 ? 1.0f : 0.0f, j == 2 ? 1.0f : 0.0f);
        return tVect3(m_pRot[j], m_pRot[4 + j], m_pRot[8 + j]);
    }

protected:
    friend class cCollMan;
    // Readies the level's hit cache for the geometry's bound (nothing without a level).
    void PrepareWorldCollTest();
    // Resets the bound to the empty bound.
    void EmptyBound();

    uint32_t m_nFlags;
    tAABB m_bound;
    uint32_t m_nType;
    float* m_pPos;
    float* m_pRot;
    void* m_pPhysModel;
    cCollGeom* m_pNext;
    uint32_t m_nCategory;
    uint32_t m_nCollWith;
    uint32_t m_nColour;
    int32_t m_nId;
    cCollMan* m_pParent;
    int32_t m_nLoadedBodyId;
};

// The level test's helpers. PointInPolygon fans the polygon (vertex k at
// first + k * (12 + skip) bytes) and accepts p when the loose triangle test
// accepts it for some triangle: inside the triangle or within the sphere
// over any of its sides. PointInVolume: p behind or on every plane.
int PointInPolygon(const tVect3& p, const void* first, int skip, int count);
int PointInVolume(const tVect3& p, _tPlane* const* planes, int count);

} // namespace COLLISION_BRUTE
