// The waypoint grid's path solution and the grid's debug drawing.
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/box.h"
#include "math/constants.h"
#include "path/path_grid.h"
#include "render/render.h"

namespace {

const unsigned kSectorColours[25] = {
    0xff00007f, 0xffffffff, 0xff007f00, 0xff007f7f, 0xff007fff, 0xff3fff3f, 0xff00ff7f, 0xff00ffff, 0xff7f0000,
    0xff7f007f, 0xff7f00ff, 0xff7f7f00, 0xff7f7f7f, 0xff7f7fff, 0xff7fff00, 0xff7fff7f, 0xff7fffff, 0xffff3f3f,
    0xffff007f, 0xffff00ff, 0xffff7f00, 0xffff7f7f, 0xffff7fff, 0xffffff00, 0xffffff7f};

// The pointer is taken by reference and nulled, so a second call on the same member does nothing.
void FreeArray(int32_t*& p)
{
    if (p)
        cDebugSystem::SafeFree(p);
    p = nullptr;
}

// Boxes on the nodes of a path and darts between them.
void DrawChain(const cPathGrid& grid, const int32_t* items, int count, bool beacons, float half, unsigned boxColour,
               unsigned dartColour)
{
    // In beacon mode an item is a beacon number and needs two steps, beacon to node to position;
    // otherwise the item is the node index itself.
    auto at = [&](int i) {
        const int node = beacons ? grid.m_beacons[items[i]].node : items[i];
        return grid.m_nodes[node].Pos();
    };
    _tBox box;
    MakeBox(half, half, half, box);
    for (int i = 0; i < count; ++i)
    {
        box.centre = at(i);
        TransformBox(box);
        render->DrawBox(box, boxColour);
        if (i + 1 < count)
        {
            // The last item starts no dart, so three items give two darts. DrawDart takes
            // direction and length separately; two items at the same point have length 0 and skip
            // the division.
            const tVect3 d = at(i + 1) - at(i);
            const float len = std::sqrt(Dot(d, d));
            render->DrawDart(at(i), len > 0.0f ? d / len : d, dartColour, len);
        }
    }
}

}   // namespace

cPathHandle::cPathHandle() : m_seek(), m_grid(nullptr)
{
    // Reset frees whatever these point to, so they have to be null before it runs.
    m_seek.beaconPath = m_seek.nodePath = nullptr;
    // The negative height marks the size as unset: the grid's FindSolution replaces all three
    // values, with a height of 1.0, when it finds one below zero.
    m_seek.dim = {0.42f, -1.0f, 0.55f};
    m_seek.flags = 0;
    Reset();
}

cPathHandle::~cPathHandle()
{
    FreeArray(m_seek.beaconPath);
    FreeArray(m_seek.nodePath);
}

void cPathHandle::Reset()
{
    m_seek.beaconPathCount = m_seek.nodePathCount = 0;
    m_seek.startNode = m_seek.goalNode = m_seek.startLeaf = m_seek.goalLeaf = -1;
    // Forgetting would lose the blocks: a handle owns its arrays.
    FreeArray(m_seek.beaconPath);
    FreeArray(m_seek.nodePath);
    m_seek.segment = -1;
}

// Drops the path by its counts alone; the arrays stay allocated until a later request, Reset or
// the destructor frees them. GetNode then returns the zero vector, and ContinueSolution fails for
// want of beacons.
int cPathHandle::Empty()
{
    m_seek.beaconPathCount = m_seek.nodePathCount = 0;
    return 0;
}

int cPathHandle::ContinueSolution()
{
    GUARD_BEGIN("cPathHandle::ContinueSolution");
    return m_grid ? m_grid->ContinueSolution(m_seek, -1, -1, 0) : 0;
    GUARD_END;
}

// Without a path, or for an index outside 0 to nodePathCount - 1, the result is the origin, which
// a caller can't tell from a node standing there.
tVect3 cPathHandle::GetNode(int index)
{
    if (m_grid && m_seek.nodePath && index >= 0 && index < m_seek.nodePathCount)
        return m_grid->m_nodes[m_seek.nodePath[index]].Pos();
    return tVect3(0.0f, 0.0f, 0.0f);
}

void cPathHandle::Draw()
{
    GUARD_BEGIN("cPathHandle::Draw");
    if (!m_grid || !render)
        return;
    if (m_seek.beaconPath)
        DrawChain(*m_grid, m_seek.beaconPath, m_seek.beaconPathCount, true, 0.3f, 0xffffffff, 0xffffff00);
    if (m_seek.nodePath)
        DrawChain(*m_grid, m_seek.nodePath, m_seek.nodePathCount, false, 0.2f, 0xff00ffff, 0xffff00ff);
    GUARD_END;
}

cPathSolInterface* cPathGrid::CreateSolution(int ownBlocker)
{
    GUARD_BEGIN("cPathGrid::CreateSolution");
    cPathHandle* handle = snew<cPathHandle>();
    handle->SetGrid(this);
    handle->m_ownBlocker = ownBlocker;
    handle->Reset();
    return handle;
    GUARD_END;
}

void cPathGrid::DestroySolution(cPathSolInterface*& solution)
{
    GUARD_BEGIN("cPathGrid::DestroySolution");
    if (solution)
        sdelete(solution);
    solution = nullptr;
    GUARD_END;
}

// The points are copied into the handle, so grounding moves the copies and leaves the caller's
// from and to alone. A null solution, or one of another class, fails the cast and returns 0.
int cPathGrid::FindSolution(const tVect3& from, const tVect3& to, cPathSolInterface* solution)
{
    GUARD_BEGIN("cPathGrid::FindSolution");
    cPathHandle* handle = dynamic_cast<cPathHandle*>(solution);
    if (!handle)
        return 0;
    handle->m_seek.start = from;
    handle->m_seek.goal = to;
    return FindSolution(handle->m_seek, -1, -1, 0);
    GUARD_END;
}

void cPathGrid::Draw(tAABB& box, tVect3 viewpoint, eDrawGridType what)
{
    // 0x25 combines 0x20, 0x04 and 0x01: posts on blocked nodes, links between nodes, and stubs in
    // the sector's colour.
    DrawGrid(viewpoint, 0x25);
}

void cPathGrid::DrawGrid(const tVect3& viewpoint, int flags)
{
    GUARD_BEGIN("cPathGrid::DrawGrid");
    if (!render || m_nodeCount < 1)
        return;
    if (flags & 0x10)
        for (int b = 0; b < m_beaconCount; ++b)
            for (int j = 0; j < m_beacons[b].sectorCount; ++j)
            {
                // Two slices are walked: the beacon's run in m_beaconSectors names its sectors,
                // and each sector's run in m_sectorBeacons names the beacons to draw lines to.
                const int k = m_beaconSectors[m_beacons[b].firstSector + j];
                for (int i = 0; i < m_sectorSize[k]; ++i)
                    render->DrawLine3D(m_nodes[m_beacons[b].node].Pos(),
                                       m_nodes[m_beacons[m_sectorBeacons[m_sectorFirst[k] + i]].node].Pos(),
                                       0xff00ff00);
            }
    for (int marker : {m_stDeb, m_edDeb})
    {
        // An invalid marker falls back to node 0, which exists because an empty grid has already
        // returned.
        const tVect3 p = m_nodes[ValidNode(marker) ? marker : 0].Pos();
        const tVect3 top = p + tVect3(0.0f, 2.0f, 0.0f);
        render->DrawLine3D(p, top, 0xff00ffff);
        render->DrawDart(top, xAxis, 0xffff0000, 1.0f);
        render->DrawDart(top, yAxis, 0xff00ff00, 1.0f);
        render->DrawDart(top, zAxis, 0xff0000ff, 1.0f);
    }
    auto drawNode = [&](int i) {
        const _tPathNod& n = m_nodes[i];
        const tVect3 p = n.Pos();
        const int c = (flags & 0x40) && m_islands ? m_islands[n.sector] : n.sector;
        // The table repeats every 25 numbers, so sectors 2 and 27 share a colour.
        const unsigned colour = kSectorColours[c % 25];
        if ((flags & 0x04) && n.linkCount > 0)
            for (int k = n.linkCount - 1; k >= 0; --k)
                render->DrawLine3D(p, m_nodes[m_links[n.firstLink + k]].Pos(), 0xfff00000);
        if ((flags & 0x20) && (n.flags & PATHNOD_BLOCKED))
            render->DrawLine3D(p, p + tVect3(0.0f, 1.6f, 0.0f), 0xffffffff);
        if (flags & 0x02)
            render->DrawLine3D(p, p + tVect3(0.0f, 0.6f, 0.0f), 0xffffffff);
        if (flags & 0x01)
        {
            // These three sectors keep fixed colours even when 0x40 colours by island, because the
            // test reads the node's sector and not c.
            const unsigned c1 = n.sector == 287 ? 0xffff0000 : n.sector == 288 ? 0xff00ff00 : n.sector == 289 ? 0xff0000ff : colour;
            render->DrawLine3D(p, p - tVect3(0.0f, 0.5f, 0.0f), c1);
        }
        if ((flags & 0x08) && (n.flags & PATHNOD_MARKED))
            render->DrawLine3D(p, p + tVect3(0.0f, 0.5f, 0.0f), 0xff0000ff);
    };
    // A viewpoint of exactly zero means no viewpoint: every node is drawn and the world isn't
    // needed.
    if (viewpoint.x == 0.0f && viewpoint.y == 0.0f && viewpoint.z == 0.0f)
    {
        for (int i = 0; i < m_nodeCount; ++i)
            drawNode(i);
        return;
    }
    if (!m_world)
        return;
    tVect3 hit;
    int leaf = -1;
    // The ray down from the viewpoint finds the leaf whose visibility row is used; a miss falls
    // back to leaf 0.
    if (!m_world->RayHit(viewpoint, viewpoint - tVect3(0.0f, 10000.0f, 0.0f), 0x107abd, hit, leaf) || leaf < 0)
        leaf = 0;
    const uint8_t* row = m_world->LeafRow(leaf);
    const int leaves = m_world->LeafCount();
    // The row holds one bit per leaf: leaf 10 is bit 2 of byte 1. The loop stops at the smaller of
    // the two leaf counts, as the row is sized by the world and the node tables by the grid.
    for (int v = 0; row && v < leaves && v < m_leafCount; ++v)
        if (row[v >> 3] & (1 << (v & 7)))
            for (int k = 0; k < m_leafNodeCount[v]; ++k)
                drawNode(m_leafFirstNode[v] + k);
    GUARD_END;
}
