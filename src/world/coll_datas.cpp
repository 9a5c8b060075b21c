// The collision record's four growable arrays: limits first, then doubling
// with the pointers into the moved blocks fixed up.
#include "world/coll_datas.h"

#include "core/debug_system.h"
#include "core/guard.h"

namespace
{
// Hands out slots at the end of four arrays that grow by doubling. Growth may move a block, so
// pointers returned earlier can go stale; the Add methods for vertices and planes repair the ones
// stored in polygons and volumes. The start capacity must not be zero, since doubling zero would
// never end.
const uint32_t kStartCapacity = 16;

template <class T>
T* NewBlock(uint32_t capacity)
{
    return static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * capacity));
}

// Doubles capacity until need fits below it; the block's new address.
template <class T>
T* Grow(T* block, uint32_t& capacity, uint32_t need)
{
    // Strictly below, so a need equal to the capacity also grows: 16 with capacity 16 gives 32.
    // Callers adding one element pass the old count, which is the index about to be written.
    if (need < capacity)
        return block;
    while (need >= capacity)
        capacity *= 2;
    return static_cast<T*>(cDebugSystem::SafeRealloc(sizeof(T) * capacity, block));
}
}   // namespace

cCollDatas::cCollDatas()
    : m_nPolysCapacity(kStartCapacity),
      m_nPolys(0),
      m_pPolys(NewBlock<tCollPoly>(kStartCapacity)),
      m_nVolumesCapacity(kStartCapacity),
      m_nVolumes(0),
      m_pVolumes(NewBlock<tCollVolume>(kStartCapacity)),
      m_nVertsCapacity(kStartCapacity),
      m_nVerts(0),
      m_pVerts(NewBlock<tVect3>(kStartCapacity)),
      m_nPlanesCapacity(kStartCapacity),
      m_nPlanes(0),
      m_pPlanes(NewBlock<_tPlane*>(kStartCapacity)),
      m_bTruncated(0)
{
}

// Frees the pointer list but not the planes it points to. Polygon vertices and volume lists placed
// in these blocks go with them.
cCollDatas::~cCollDatas()
{
    cDebugSystem::SafeFree(m_pPolys);
    cDebugSystem::SafeFree(m_pVolumes);
    cDebugSystem::SafeFree(m_pVerts);
    cDebugSystem::SafeFree(m_pPlanes);
}

// Returns null at the limit. The result holds only until a later AddPoly moves the block.
tCollPoly* cCollDatas::AddPoly()
{
    GUARD_BEGIN("cCollDatas::AddPoly");
    if (m_nPolys >= COLL_MAX_POLYS)
        return nullptr;
    m_pPolys = Grow(m_pPolys, m_nPolysCapacity, m_nPolys);
    return &m_pPolys[m_nPolys++];
    GUARD_END;
}

tCollVolume* cCollDatas::AddVolume()
{
    GUARD_BEGIN("cCollDatas::AddVolume");
    if (m_nVolumes >= COLL_MAX_VOLUMES)
        return nullptr;
    m_pVolumes = Grow(m_pVolumes, m_nVolumesCapacity, m_nVolumes);
    return &m_pVolumes[m_nVolumes++];
    GUARD_END;
}

// Reserves n consecutive vertices and returns the first, or null when n is negative or the total
// would reach the limit. Zero reserves nothing.
tVect3* cCollDatas::AddVerts(int n)
{
    GUARD_BEGIN("cCollDatas::AddVerts");
    if (n < 0 || m_nVerts + uint32_t(n) >= COLL_VERTS_LIMIT)
        return nullptr;
    // Addresses compared as integers: the old block is gone after the move.
    const uintptr_t oldStart = reinterpret_cast<uintptr_t>(m_pVerts);
    // Covers only the vertices in use before this call.
    const uintptr_t oldEnd = oldStart + sizeof(tVect3) * m_nVerts;
    tVect3* block = Grow(m_pVerts, m_nVertsCapacity, m_nVerts + uint32_t(n));
    if (reinterpret_cast<uintptr_t>(block) != oldStart)
    {
        for (uint32_t i = 0; i < m_nPolys; ++i)
        {
            const uintptr_t at = reinterpret_cast<uintptr_t>(m_pPolys[i].verts);
            // Polygons whose vertices lie outside the old block keep their pointer. The others
            // keep their index: 48 bytes in, with a 12-byte tVect3, is vertex 4 in the new block.
            if (at >= oldStart && at < oldEnd)
                m_pPolys[i].verts = block + (at - oldStart) / sizeof(tVect3);
        }
        m_pVerts = block;
    }
    tVect3* first = m_pVerts + m_nVerts;
    m_nVerts += uint32_t(n);
    return first;
    GUARD_END;
}

// Works like AddVerts, but the slots hold plane pointers for the caller to fill.
_tPlane** cCollDatas::AddPlanes(int n)
{
    GUARD_BEGIN("cCollDatas::AddPlanes");
    if (n < 0 || m_nPlanes + uint32_t(n) >= COLL_PLANES_LIMIT)
        return nullptr;
    const uintptr_t oldStart = reinterpret_cast<uintptr_t>(m_pPlanes);
    _tPlane** block = Grow(m_pPlanes, m_nPlanesCapacity, m_nPlanes + uint32_t(n));
    // An unchanged address means the block grew in place or not at all, and the stored lists still
    // hold.
    if (reinterpret_cast<uintptr_t>(block) != oldStart)
    {
        // Every volume's list lives in this block.
        for (uint32_t i = 0; i < m_nVolumes; ++i)
            m_pVolumes[i].planes =
                block + (reinterpret_cast<uintptr_t>(m_pVolumes[i].planes) - oldStart) / sizeof(_tPlane*);
        m_pPlanes = block;
    }
    _tPlane** first = m_pPlanes + m_nPlanes;
    m_nPlanes += uint32_t(n);
    return first;
    GUARD_END;
}
