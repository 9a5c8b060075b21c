#pragma once
// The primitive collision shapes of the rigid-body world: the plane, the
// box, the sphere and the capsule (cCollCylinder: every point within its
// radius of the segment between its end centres), with their bounds,
// volumes, records and colliders.
#include "physics/coll_geom.h"

namespace COLLISION_BRUTE {

// The plane a x + b y + c z + d = 0 in world space; (a, b, c) is its unit
// normal and points to the side above. Its placement is not used and its
// bound stays empty. Record: base + a, b, c, d (68 bytes).
class cCollPlane : public cCollGeom
{
public:
    cCollPlane();
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    void SetParam(float a, float b, float c, float d)
    {
        m_param[0] = a, m_param[1] = b, m_param[2] = c, m_param[3] = d;
    }
    const float* GetParam() const { return m_param; }
    void GetNormal(tVect3& n) const { n = tVect3(m_param[0], m_param[1], m_param[2]); }
    tVect3 Normal() const { return tVect3(m_param[0], m_param[1], m_param[2]); }
    // Signed distance, positive above.
    float Dist(const tVect3& p) const { return m_param[0] * p.x + m_param[1] * p.y + m_param[2] * p.z + m_param[3]; }

private:
    float m_param[4];
};

// A box centred on its position, edges along the rotation's columns; dims
// are full side lengths. Record: base + dims (64 bytes).
class cCollBox : public cCollGeom
{
public:
    cCollBox();
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    void Draw() override;
    tCollider GetColliderFn(unsigned otherType) override;
    tAABB& GetBound() override;
    float GetVolume() const override { return m_dims.x * m_dims.y * m_dims.z; }
    void Scale(float s) override { m_dims = m_dims * s; }
    void SetDims(const tVect3& dims) { m_dims = dims; }
    const tVect3& GetDims() const { return m_dims; }

    // Box against a plane: the deepest corner and up to two corners next
    // to it along the shallowest edges; normal the plane's.
    static int TestBoxPlane(cCollGeom* box, cCollGeom* plane, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                            unsigned& flags);
    // Box against box: separating axes (3 + 3 faces, 9 edge pairs; edge
    // axes must beat faces by 5 %), then one edge-edge point or the
    // incident face clipped to the reference face, culled to the maximum.
    static int TestBoxBox(cCollGeom* box1, cCollGeom* box2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                          unsigned& flags);

private:
    tVect3 m_dims;
};

// A sphere centred on its position. Record: base + radius (56 bytes).
class cCollSphere : public cCollGeom
{
public:
    cCollSphere();
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    void Draw() override;
    tCollider GetColliderFn(unsigned otherType) override;
    tAABB& GetBound() override;
    float GetVolume() const override { return 4.1887903f * m_fRadius * m_fRadius * m_fRadius; }
    void Scale(float s) override { m_fRadius *= s; }
    void SetRadius(float r) { m_fRadius = r; }
    float GetRadius() const { return m_fRadius; }

    static int TestSpherePlane(cCollGeom* sphere, cCollGeom* plane, PHYSICS::tPhysContactGeomParam* out,
                               unsigned stride, unsigned& flags);
    static int TestSphereSphere(cCollGeom* s1, cCollGeom* s2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                                unsigned& flags);
    // Normal from the sphere towards the box.
    static int TestSphereBox(cCollGeom* sphere, cCollGeom* box, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                             unsigned& flags);

private:
    float m_fRadius;
};

// A capsule: the segment through its position along the rotation's column
// `axis`, from -length/2 to +length/2, swept by the radius. Record: base +
// radius, length, axis id (64 bytes); a record with an axis id other than
// 0, 1, 2 is refused.
class cCollCylinder : public cCollGeom
{
public:
    cCollCylinder();
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    void Draw() override;
    tCollider GetColliderFn(unsigned otherType) override;
    tAABB& GetBound() override;
    float GetVolume() const override
    {
        return (4.1887903f * m_fRadius + 3.1415927f * m_fLength) * m_fRadius * m_fRadius;
    }
    void Scale(float s) override
    {
        m_fRadius *= s;
        m_fLength *= s;
    }
    void SetRadius(float r) { m_fRadius = r; }
    void SetLength(float l) { m_fLength = l; }
    void SetAxis(int axis) { m_nAxis = axis; }
    float GetRadius() const { return m_fRadius; }
    float GetLength() const { return m_fLength; }
    void GetAxis(int& axis) const { axis = m_nAxis; }
    // The world axis (rotation column axis id); an id other than 0, 1, 2
    // logs "Invalid cylinder axis id ()" and raises the engine's exception.
    void GetAxis(tVect3& axis) const;

    static int TestCylPlane(cCollGeom* cyl, cCollGeom* plane, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                            unsigned& flags);
    static int TestCylCyl(cCollGeom* c1, cCollGeom* c2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                          unsigned& flags);
    // Normals from the capsule towards the other shape.
    static int TestCylSph(cCollGeom* cyl, cCollGeom* sphere, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                          unsigned& flags);
    static int TestCylBox(cCollGeom* cyl, cCollGeom* box, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                          unsigned& flags);

private:
    float m_fRadius;
    float m_fLength;
    int32_t m_nAxis;
};

// Collider helpers, exposed for their tests.
// The contact of two spheres (normal from c2 towards c1, pos midway between
// the facing surface points); 0 when they are apart. Concentric: pos c1,
// normal (1, 0, 0), depth r1 + r2.
int ContactSpheres(const tVect3& c1, float r1, const tVect3& c2, float r2, PHYSICS::tPhysContactGeomParam* rec);
// The exact closest points ls of the segment (e1, e2) and bs of the box
// (position p, axes the columns of rot, full sides).
void ClosestSegmentBoxPoints(const tVect3& e1, const tVect3& e2, const tVect3& p, const tVect3 axes[3],
                             const tVect3& sides, tVect3& ls, tVect3& bs);

} // namespace COLLISION_BRUTE
