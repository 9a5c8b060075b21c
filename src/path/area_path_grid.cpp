// The area grid: construction, reset, the cell and area arithmetic, the
// current-area lookup and the search markers.
#include <cstring>

#include "core/guard.h"
#include "path/area_path_finder.h"
#include "path/area_path_sol.h"

// Sets up and tears down a finder's grid storage and converts between world coordinates, cells and
// areas. MakeCurrent loads one area into m_cache, and CheckMask and FloorOf read its mask and
// floor range from there until a cell of another area is asked for. BuildMarkers sizes the open
// and closed sets from the loaded areas, so it has to run after them. Reset drops grid and sets
// but keeps the node pool, which lives as long as the finder.
int cAreaPathFinder::m_nodeSearchRadius = 20;

namespace {
void EmptyCache(tAreaCache& c)
{
    memset(&c, 0, sizeof(c));
    c.areaX = c.areaZ = -1;
    // No layer that CheckMask accepts equals -1, so the next lookup is forced through MakeCurrent
    // before the null area is read.
    c.layer = -1;
    c.areaIndex = -1;
    c.ownBlocker = -1;
}
}   // namespace

cAreaPathFinder::cAreaPathFinder()
    : m_areas(16, 16), m_edges(16, 16), m_bytes(16, 16), m_links(16, 16), m_open(256, 128), m_solutions(16, 16),
      m_blockers(16, 16), m_areaBlockers(16, 16), m_deflectors(16, 16), m_areaDeflectors(16, 16)
{
    GUARD_BEGIN("cAreaPathFinder::cAreaPathFinder");
    EmptyCache(m_cache);
    m_pPool = static_cast<tPathNode*>(cDebugSystem::SafeMalloc(sizeof(tPathNode) * AREA_NODE_POOL));
    memset(m_pPool, 0, sizeof(tPathNode) * AREA_NODE_POOL);
    GUARD_END;
}

cAreaPathFinder::~cAreaPathFinder()
{
    GUARD_BEGIN("cAreaPathFinder::~cAreaPathFinder");
    Reset();
    // Solutions that outlive the finder only free their path from now on.
    for (int i = 0; i < m_solutions.GetCount(); ++i)
        m_solutions[i]->m_pFinder = nullptr;
    m_solutions.Reset();
    cDebugSystem::SafeFree(m_pPool);
    m_pPool = nullptr;
    GUARD_END;
}

void cAreaPathFinder::Reset()
{
    GUARD_BEGIN("cAreaPathFinder::Reset");
    UnBlockAll();
    if (m_pMarkers)
        cDebugSystem::SafeFree(m_pMarkers);
    if (m_pOpen)
        cDebugSystem::SafeFree(m_pOpen);
    if (m_pClosed)
        cDebugSystem::SafeFree(m_pClosed);
    if (m_pMasks)
        cDebugSystem::SafeFree(m_pMasks);
    m_pMarkers = nullptr;
    m_pOpen = m_pClosed = nullptr;
    m_pMasks = nullptr;
    m_nMasks = 0;
    m_nMarked = 0;
    m_areas.Reset();
    m_bytes.Reset();
    m_edges.Reset();
    m_links.Reset();
    m_open.Reset();
    m_pExpanded = nullptr;
    // The queued solutions stay as they are, but no longer linked here.
    m_pQueue = nullptr;
    // With zero sizes CheckMask turns down each cell at its range test, before it touches an area.
    m_nA = m_nLayers = m_nX = m_nZ = m_nXZ = 0;
    m_nAreasX = m_nAreasZ = m_nAreasPerLayer = 0;
    m_nMarkerSize = 0;
    EmptyCache(m_cache);
    m_nPosCacheX = 100000;
    m_nPosCacheLayer = -1;
    GUARD_END;
}

void cAreaPathFinder::MakeCurrent(int x, int z, int layer)
{
    const int ax = x / m_nA, az = z / m_nA;
    tAreaCache& c = m_cache;
    c.areaX = ax;
    c.areaZ = az;
    c.layer = layer;
    c.areaIndex = AreaIndex(ax, az, layer);
    c.area = m_areas.GetPtr(c.areaIndex);
    c.firstX = ax * m_nA;
    c.firstZ = az * m_nA;
    // Floors are stored as n / 255 of the height range: with a range of 100 cells, floorMin 51 and
    // floorMax 102 give a minimum of 20 and a span of 20.
    c.floorMin = float(c.area->floorMin) * m_fHeightRange / 255.0f;
    c.floorSpan = float(c.area->floorMax) * m_fHeightRange / 255.0f - c.floorMin;
    c.mask = c.area->kind == AREA_KIND_EMPTY ? nullptr : m_pMasks + size_t(c.area->maskIndex) * size_t(m_nA * m_nA);
}

int cAreaPathFinder::CellOfX(float x) const
{
    // Adding 0.5 picks the nearest grid point: with a minimum of 10 and cells of 0.5, x = 12.3
    // gives 5.1, hence cell 5, which stands at 12.5.
    return AreaTrunc((x - m_vMin.x) / m_fCell + 0.5f);
}

int cAreaPathFinder::CellOfZ(float z) const
{
    return AreaTrunc((z - m_vMin.z) / m_fCell + 0.5f);
}

// Undoes AreaIndex: with 10 areas along x and 50 per layer, index 73 is layer 1, az 2, ax 3.
void cAreaPathFinder::AreaPosition(int index, int& ax, int& az, int& layer) const
{
    layer = index / m_nAreasPerLayer;
    const int rest = index % m_nAreasPerLayer;
    az = rest / m_nAreasX;
    ax = rest % m_nAreasX;
}

void cAreaPathFinder::CellPosition(int index, int& x, int& z, int& layer) const
{
    layer = index / m_nXZ;
    const int rest = index % m_nXZ;
    z = rest / m_nX;
    x = rest % m_nX;
}

int cAreaPathFinder::AreaPosInCells(int& x, int& z, int layer)
{
    if (m_nPosCacheX != 100000 && x >= m_nPosCacheX && x < m_nPosCacheX + m_nA && z >= m_nPosCacheZ &&
        z < m_nPosCacheZ + m_nA)
    {
        x = m_nPosCacheX;
        z = m_nPosCacheZ;
        // The cached index leaves the layer out, so one entry serves the same column on each
        // layer.
        return m_nPosCacheArea + layer * m_nAreasPerLayer;
    }
    const int ax = x / m_nA, az = z / m_nA;
    m_nPosCacheX = x = ax * m_nA;
    m_nPosCacheZ = z = az * m_nA;
    m_nPosCacheArea = ax + az * m_nAreasX;
    return m_nPosCacheArea + layer * m_nAreasPerLayer;
}

void cAreaPathFinder::BuildMarkers()
{
    GUARD_BEGIN("cAreaPathFinder::BuildMarkers");
    if (!m_nLayers || !m_nAreasPerLayer)
        return;
    const int areas = m_areas.GetCount();
    m_pMarkers = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(sizeof(uint16_t) * size_t(areas)));
    memset(m_pMarkers, 0, sizeof(uint16_t) * size_t(areas));
    m_nMarked = 0;
    // Only areas with a mask get a number, which keeps the sets small: kinds ordinary, empty, full
    // are numbered 0, none, 1. An empty area's entry stays 0 and is not used, because CheckMask
    // rejects its cells first.
    for (int i = 0; i < areas; ++i)
        if (m_areas[i].kind != AREA_KIND_EMPTY)
            m_pMarkers[i] = uint16_t(m_nMarked++);
    // ClearMarkers computes the same size, so the two must change together.
    const size_t bytes = size_t(m_nMarkerSize) * size_t(m_nMarked > 0 ? m_nMarked : 1);
    m_pOpen = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(bytes));
    m_pClosed = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(bytes));
    memset(m_pOpen, 0, bytes);
    memset(m_pClosed, 0, bytes);
    GUARD_END;
}

void cAreaPathFinder::ClearMarkers()
{
    if (!m_pOpen)
        return;
    const size_t bytes = size_t(m_nMarkerSize) * size_t(m_nMarked > 0 ? m_nMarked : 1);
    memset(m_pOpen, 0, bytes);
    memset(m_pClosed, 0, bytes);
}
