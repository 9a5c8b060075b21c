#pragma once
// Spheres against the loaded world. A wheel sphere meets the terrain
// (SphereOnTerrain) and the invisible (clip) brushes near it (SphereVsBsp,
// SphereVsBrush); a sphere swept along a segment meets the surfaces and
// brush sides of the leaves around it (SphereHit, SphereHitPlane,
// OffsetPlaneTest) and collects up to 32 contacts in a cSphereHitInfo.
//
//   cSphereHitInfo hits;
//   if (SphereHit(g_bsp, from, to, 0.5f, &hits)) ... hits.point[0] ...
//
// These read only the loaded world; brush sides without a surface and
// indices outside the world's arrays are passed over. SphereVsBsp replaces
// the world's hit cache. Host thread only.
#include "math/plane.h"
#include "math/vector.h"

class cBspTree;
struct tBspInvBrush;
struct tSurfaceBsp;

// Most contacts a cSphereHitInfo holds.
enum { SPHERE_HIT_MAX = 32 };

class cSphereHitInfo
{
public:
    // No contacts, all arrays zero.
    cSphereHitInfo();
    virtual ~cSphereHitInfo() = default;

    int count;
    float depth[SPHERE_HIT_MAX];
    tVect3 point[SPHERE_HIT_MAX];
    tVect3 normal[SPHERE_HIT_MAX];
};

// The sphere against the invisible brushes the hit cache gathers for the
// cube centre +- radius (content mask 0x107ABD), in cache order, until count
// (the capacity on entry) contacts were found: 1 with count set to their
// number, else 0 with count untouched.
int SphereVsBsp(const tVect3& centre, float radius, cBspTree* world, int& count, float* depths, tVect3* normals,
                tVect3* points);
// The sphere against one invisible brush: each plane the sphere reaches
// from in front (0 <= distance < remaining radius) pulls the working centre
// onto it; the last such plane gives the normal, depth = radius - how far
// the centre moved along it, point = centre - (radius - depth) normal. Two
// debug lines on a contact. 1 on contact.
int SphereVsBrush(const tVect3& centre, float radius, cBspTree* world, const tBspInvBrush& brush, float& depth,
                  tVect3& normal, tVect3& point);
// The sphere against the world's terrain: 1 when its lowest point is at or
// below the terrain height under its centre, with point (x, height, z) and
// the terrain normal; 0 without a terrain or outside it. unused1 and
// unused2 are not touched.
int SphereOnTerrain(const tVect3& centre, float radius, cBspTree* world, void* unused1, void* unused2, tVect3& normal,
                    tVect3& point);
// The sphere swept from start to end against the surfaces (flag 0x20
// excluded) and brush sides (brush flag 0x2 excluded) of the leaves its
// bound reaches (at most 32): contacts appended to result (count not reset)
// when their touching point lies on the surface polygon widened by 0.1
// radius (surfaces) or 0.5 radius (brush sides). 1 when one was kept.
int SphereHit(cBspTree* world, const tVect3& start, const tVect3& end, float radius, cSphereHitInfo* result);
// The swept sphere against one plane, from its front only: a start farther
// than the radius touches at the first touching centre with depth 0, a
// start within the radius gives the end as point and radius - distance as
// depth. Appends while fewer than 32 are held; 1 on contact (also when full).
int SphereHitPlane(const tVect3& start, const tVect3& end, float radius, const _tPlane& plane, cSphereHitInfo* result);
// 1 when the point passes every edge plane of the surface (its first 1024
// vertices) moved out by offset.
int OffsetPlaneTest(cBspTree* world, const tSurfaceBsp& surface, float offset, const tVect3& point);
// PlaneDist (normal . point - d) is math/plane.h's.
// 1 when the angles the point sees between consecutive vertices of the
// surface (its first 1024) sum to 2 pi within 0.001.
int PointInSurfaceAngle(const tVect3& point, const tSurfaceBsp& surface);
