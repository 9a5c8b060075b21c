#pragma once
// cCollDatas: everything solid in a box, gathered by the world for the
// rigid-body physics (cBspTree::CollDataInBound) and the terrain, in one
// flat record the caller owns and reuses from query to query.
//
// Layout contract with the physics (field by field, in this order): four
// growable arrays of capacity (u32), count (u32) and block pointer
// (pointer-sized): polygons, convex volumes, vertices, plane pointers.
// Pointers in the record lead either into its own vertex and plane blocks
// (valid until the next query on the record) or into world data (surface
// vertices and planes, valid while the map is loaded).
//
//   cCollDatas datas;
//   g_bsp->CollDataInBound(bodyBox, datas, 0x107abd);
//   for (uint32_t i = 0; i < datas.m_nPolys; ++i) ... datas.m_pPolys[i] ...
#include <cstddef>
#include <cstdint>

#include "math/plane.h"
#include "math/vector.h"
#include "render/render_types.h"

// One polygon: vertex k lies at verts + k * (12 + skip) bytes. skip is 0 for
// positions in the record's own vertex block, 28 for world surface vertices
// read in place (tVXBsp, position first).
struct tCollPoly
{
    tVect3* verts;
    tVect3 normal;     // unit normal of the polygon's plane
    int32_t skip;
    int32_t count;
};

// One convex volume: the points behind every plane (n.p < d).
struct tCollVolume
{
    int32_t count;
    _tPlane** planes;  // count consecutive entries of the record's plane block
};

enum
{
    COLL_SURFACE_SKIP = int(sizeof(tVXBsp) - sizeof(tVect3)),
    COLL_MAX_POLYS = 256,       // polygons held at most
    COLL_MAX_VOLUMES = 64,      // volumes held at most
    COLL_VERTS_LIMIT = 512,     // vertices held stay below this (511 at most)
    COLL_PLANES_LIMIT = 256,    // plane pointers held stay below this (255 at most)
};
static_assert(sizeof(tVXBsp) == 40, "world vertices are 40 bytes");
static_assert(offsetof(tVXBsp, pos) == 0, "a world vertex starts with its position");
static_assert(COLL_SURFACE_SKIP == 28, "surface polygons skip 28 bytes between positions");

class cCollDatas
{
public:
    // Capacity 16 in each array, counts 0, blocks from the tracked allocator.
    cCollDatas();
    ~cCollDatas();
    cCollDatas(const cCollDatas&) = delete;
    cCollDatas& operator=(const cCollDatas&) = delete;

    // A new uninitialised polygon, or null when COLL_MAX_POLYS are held.
    tCollPoly* AddPoly();
    // A new uninitialised volume, or null when COLL_MAX_VOLUMES are held.
    tCollVolume* AddVolume();
    // The first of n new vertex slots, or null (nothing changed) when
    // count + n would reach COLL_VERTS_LIMIT. Growing the block moves the
    // polygons that point into it; those on world vertices stay.
    tVect3* AddVerts(int n);
    // The first of n new plane-pointer slots, or null (nothing changed)
    // when count + n would reach COLL_PLANES_LIMIT. Growing the block moves
    // every volume's plane list with it.
    _tPlane** AddPlanes(int n);
    // Counts to 0; capacities and blocks stay.
    void Clear()
    {
        m_nPolys = m_nVolumes = m_nVerts = m_nPlanes = 0;
        m_bTruncated = 0;
    }

    uint32_t m_nPolysCapacity;
    uint32_t m_nPolys;
    tCollPoly* m_pPolys;
    uint32_t m_nVolumesCapacity;
    uint32_t m_nVolumes;
    tCollVolume* m_pVolumes;
    uint32_t m_nVertsCapacity;
    uint32_t m_nVerts;
    tVect3* m_pVerts;
    uint32_t m_nPlanesCapacity;
    uint32_t m_nPlanes;
    _tPlane** m_pPlanes;
    // Out of band: the last collection was cut short by a full array.
    int m_bTruncated;
};
