#pragma once
// cPathGrid: the path finder of maps with waypoint data (chunk PATH,
// "Version 1.11", and the island table of chunk PATHEXTRA). Nodes joined by
// directed links are gathered into sectors; beacons join sectors for a
// coarse first search; a leaf table lists the nodes of every world leaf.
//
// A request (FindSolution) grounds both ends, finds the beacon path between
// their sectors, then a node path only as far as the next beacon, and
// straightens it; ContinueSolution gives the next piece. The grid grants
// three searches until the host sets m_called back to 0; a request that
// finds none left answers at once with a one-node path.
//
// The grid logs nothing: operations answer 1 or 0, indices -1 for none.
// One request at a time: the search lists are shared.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/guard.h"
#include "core/list.h"
#include "path/path_finder.h"
#include "path/path_grid_lists.h"
#include "path/path_world.h"

class cEmptyHeap;

// Bits of _tPathNod::flags.
enum
{
    PATHNOD_MARKED = 0x0004,    // set in the stored data; only drawn
    PATHNOD_OPEN = 0x0080,      // in an open list (openIndex valid)
    PATHNOD_CLOSED = 0x0100,    // in a closed list (closeIndex valid)
    PATHNOD_BLOCKED = 0x0800,   // covered by at least one blocker
};

// A waypoint: 36 bytes, the same in memory and in the file (little-endian).
struct _tPathNod
{
    float pos[3];
    int8_t linkCount;        // links leaving the node (0..127)
    uint8_t reserved0[3];
    int32_t firstLink;       // first entry in the link table
    uint16_t sector;
    uint16_t reserved1;
    int32_t openIndex;       // heap position while PATHNOD_OPEN
    int32_t closeIndex;      // closed-list index while PATHNOD_CLOSED
    uint16_t flags;
    uint16_t reserved2;

    tVect3 Pos() const { return tVect3(pos[0], pos[1], pos[2]); }
};
static_assert(sizeof(_tPathNod) == 36, "a waypoint is a 36-byte record");
static_assert(offsetof(_tPathNod, linkCount) == 12 && offsetof(_tPathNod, firstLink) == 16 &&
                  offsetof(_tPathNod, sector) == 20 && offsetof(_tPathNod, openIndex) == 24 &&
                  offsetof(_tPathNod, closeIndex) == 28 && offsetof(_tPathNod, flags) == 32,
              "waypoint fields sit at their file offsets");

// A beacon: the node it stands on and the sectors it opens onto (entries
// firstSector .. firstSector + sectorCount - 1 of the beacon-sector table).
struct _tBalize
{
    int32_t node;
    int32_t sectorCount;
    int32_t firstSector;
};
static_assert(sizeof(_tBalize) == 12, "a beacon is a 12-byte record");

// The agent size of a request.
struct _tAiDim
{
    float radius;   // half the width of the corridor that must be clear (0.42)
    float height;   // reference point above the ground (1.0); negative: use the defaults
    float drop;     // ground may lie this far below a segment's midpoint beyond 0.5 (0.55)
};

// Bits of _tPathSeek::flags.
enum
{
    PATHSEEK_BEACONS_ONLY = 1,   // no node path
    PATHSEEK_NO_ADJUST = 2,      // no straightening
    PATHSEEK_GROUNDED = 4,       // start, goal and their leaves are already grounded
};

// A path request and its pieces. The request owns both arrays (tracked
// blocks): a new request frees them first. A count is 0 whenever its array
// is absent.
struct _tPathSeek
{
    tVect3 start, goal;
    int32_t startLeaf, goalLeaf;
    int32_t startNode, goalNode;
    int32_t* beaconPath;
    int32_t* nodePath;
    int32_t beaconPathCount, nodePathCount;
    int32_t segment;          // position in beaconPath of the beacon the current piece ends at
    uint8_t flags;            // PATHSEEK_ bits
    _tAiDim dim;
};

// A moving obstacle: the nodes inside its box, snapped outward to the grid.
class cBlocker
{
public:
    cBlocker();
    virtual ~cBlocker();
    cBlocker(const cBlocker&) = delete;
    cBlocker& operator=(const cBlocker&) = delete;

    enum { MAX_NODES = 50 };
    int32_t m_nodeCount;
    tAABB m_box;        // snapped to the grid lines
    tAABB m_rawBox;     // the last box given to UpdateBlocker
    int32_t* m_nodes;   // MAX_NODES entries
};

inline int cNodeBackRef::NodeIndex(int recordIndex) const
{
    return m_beaconRecords ? m_beacons[recordIndex].node : recordIndex;
}

inline _tPathNod& cNodeBackRef::NodeOf(const _tAsNod* record) const
{
    return m_nodes[NodeIndex(record->index)];
}

inline void cPathQueue::Place(int position, const tItem& item)
{
    m_heap[position] = item;
    item.node->openIndex = position;
}

// The open list's operations, inline: the searches call them for every record.
inline int cPathQueue::EnQ(_tAsNod* record)
{
    GUARD_BEGIN("cPathQueue::EnQ");
    if (m_capacity - m_count < 2)
        Grow(m_capacity + 16);
    const tItem item = {record->f, record, &NodeOf(record)};
    int p = ++m_count;
    while (p > 1)
    {
        const int q = p / 2;
        if (item.f >= m_heap[q].f)
            break;
        Place(p, m_heap[q]);
        p = q;
    }
    Place(p, item);
    return p;
    GUARD_END;
}

inline void cPathQueue::SiftDown(int p, int n, const tItem& last)
{
    int c = 2 * p;
    while (c < n)
    {
        if (c < n - 1 && m_heap[c].f > m_heap[c + 1].f)
            ++c;
        if (!(last.f > m_heap[c].f))
            break;
        Place(p, m_heap[c]);
        p = c;
        c = 2 * c;
    }
    Place(p, last);
}

inline int cPathQueue::DeQ(_tAsNod*& out)
{
    GUARD_BEGIN("cPathQueue::DeQ");
    if (m_count < 1)
        return 0;
    _tAsNod* result = m_heap[1].record;
    const int n = m_count;
    const tItem last = m_heap[n];
    SiftDown(1, n, last);
    m_count = n - 1;
    out = result;
    return 1;
    GUARD_END;
}

inline void cPathQueue::Delete(int p)
{
    GUARD_BEGIN("cPathQueue::Delete");
    if (m_count < 1 || p < 1 || p > m_count)
        return;
    const int n = m_count;
    if (p == n)
    {
        // The last position: nothing moves. (Sifting here could move a parent
        // into the position being dropped when the keys are out of order, as
        // non-finite keys leave them, losing that record.)
        m_count = n - 1;
        return;
    }
    const tItem last = m_heap[n];
    const int from = p;
    while (p > 1 && last.f < m_heap[p / 2].f)
    {
        Place(p, m_heap[p / 2]);
        p /= 2;
    }
    if (p == from)
        SiftDown(p, n, last);
    else
        Place(p, last);
    m_count = n - 1;
    GUARD_END;
}

inline int cCloseList::Add(_tAsNod* record)
{
    GUARD_BEGIN("cCloseList::Add");
    if (m_count == m_capacity)
        Grow();
    m_items[m_count] = record;
    return m_count++;
    GUARD_END;
}

// The record store's insert (every enqueue takes it).
inline _tAsNod* cBufList::Insert(const _tAsNod& record)
{
    GUARD_BEGIN("cBufList::Insert");
    if (record.slot >= 0 && record.slot < m_count)
    {
        _tAsNod* at = At(record.slot);
        *at = record;
        return at;
    }
    if (m_count == m_blockCount * BLOCK)
        AddBlock();
    _tAsNod* at = At(m_count);
    *at = record;
    at->slot = m_count++;
    return at;
    GUARD_END;
}

class cPathGrid : public cPathFinderInterface
{
public:
    cPathGrid();
    ~cPathGrid() override;
    // Copies would share every table.
    cPathGrid(const cPathGrid&) = delete;
    cPathGrid& operator=(const cPathGrid&) = delete;

    // ---- the interface ------------------------------------------------------------------------
    void Update() override {}
    // A new blocker that blocks nothing until UpdateBlocker; its index
    // (the smallest freed one first).
    int AddBlocker(tAABB& box) override;
    // Deletes the blocker; its nodes' counts are not lowered (callers
    // release it first or rely on UnBlockAll). Bad indices are ignored.
    void RemoveBlocker(int index) override;
    void UpdateBlocker(int index, tAABB& box) override { UpdateBlocker(index, box, 0); }
    // Starts a request into a cPathHandle: 1 with a first piece (or a busy answer).
    int FindSolution(const tVect3& from, const tVect3& to, cPathSolInterface* solution) override;
    void Draw(tAABB& box, tVect3 viewpoint, eDrawGridType what) override;
    // Reads a chunk PATH payload: 1, or 0 for a short or inconsistent one
    // (the world then deletes the grid).
    int Load(cFile* file) override;
    // Writes the payload back; stops silently at a short write.
    void Save(FILE* file) override;
    void Scale(float factor) override;
    // The world the grid asks (through the cBspTree adapter).
    void SetBSP(cBspTree* world) override;
    // The island table: 1, or 0 on a short write / read.
    int SaveExtra(FILE* file) override;
    int LoadExtra(cFile* file) override;
    void UnBlockAll() override;
    cPathSolInterface* CreateSolution(int ownBlocker) override;
    void DestroySolution(cPathSolInterface*& solution) override;
    // The position of a random node (radius 7); (0, 0, 0) when none.
    tVect3 GetValidPos(const tVect3& position, int ownBlocker) override;
    int GetType() override { return 0; }

    // ---- requests -----------------------------------------------------------------------------
    // blockerA / blockerB: the requester's own blocker and another (-1
    // none); their nodes are free while the request works.
    virtual int FindSolution(_tPathSeek& seek, int blockerA, int blockerB, unsigned char flags);
    virtual int ContinueSolution(_tPathSeek& seek, int blockerA, int blockerB, unsigned char flags);
    virtual void UpdateBlocker(int index, tAABB& box, int flag);
    // The node nearest to the ground below the position, or -1.
    int SeekNode(tVect3& position, int skipBlocked);
    // A destination node for an agent at position: 1 with its position in out.
    int SupplyNode(tVect3& position, tVect3& out, int blocker, float radius);

    // ---- data ---------------------------------------------------------------------------------
    void Reset();
    // Any world (tests, hosts); SetBSP installs the cBspTree adapter.
    void SetWorld(cPathWorld* world) { m_world = world; }
    cPathWorld* GetWorld() const { return m_world; }
    int Load(const char* path);
    void Save(const char* path);
    // Rewrites an old-layout file (40-byte nodes, no tag, no leaf table) in
    // the current layout: 1, or 0 when it cannot be read whole.
    int Convert(const char* path);
    float SnapToGridMin(float v) const;
    float SnapToGridMax(float v) const;
    void SetShader(int index) { m_shader = index; }

    // ---- searches -----------------------------------------------------------------------------
    float GetHeuristic(int a, int b) const;
    float GetHeuristic3D(int a, int b) const { return GetHeuristic(a, b); }
    float GetHeuristic2D(int a, int b) const;
    float GetPHeuristic(int a, int b, int beacon, int sector) const;
    int GetPrimaryPath(int from, int to, int32_t*& path, int& count);
    int GetFullPath(int from, int to, int32_t*& path, int& count, int& reached, char mode, int append, int slice);
    int GetBotNod(int node, float limit, int& beacon);
    void ResetLists();

    // ---- straightening ------------------------------------------------------------------------
    int AdjustPath(const int32_t* in, int32_t* out, int count, int& outCount, _tAiDim& dim, unsigned char mode);
    int AdjustPath(const int32_t* in, int32_t** out, int count, int& outCount, _tAiDim& dim, unsigned char mode);

    // ---- blocking -----------------------------------------------------------------------------
    void UpdateEntity(cBlocker* blocker, int flag);
    void ReleaseEntity(cBlocker* blocker);
    void BlockNode(int node) { BlockNodes(&node, 1); }
    void BlockNodes(const int32_t* nodes, int n);
    void UnBlockNode(int node) { UnBlockNodes(&node, 1); }
    void UnBlockNodes(const int32_t* nodes, int n);

    // ---- debug drawing ------------------------------------------------------------------------
    void DrawGrid(const tVect3& viewpoint, int flags);

    // ---- reading ------------------------------------------------------------------------------
    int GetNodeCount() const { return m_nodeCount; }
    const _tPathNod* GetNodes() const { return m_nodes; }
    _tPathNod* GetNode(int i) { return m_nodes + i; }
    int GetBlockCount(int node) const { return m_blockCount[node]; }
    cBlocker* GetBlocker(int index) { return index >= 0 && index < m_blockers.GetCount() ? m_blockers[index] : nullptr; }
    int GetLastError() const { return m_lastError; }

    static int m_called;   // searches granted since the host last set it to 0
    static int m_stDeb;    // nodes marked by the debug drawing
    static int m_edDeb;
    static int m_doTrace;  // the full search clears it
    static int m_DrawGrid;

    // The tables (read by tests and tools; sizes -1 when nothing is loaded).
    int32_t m_nodeCount, m_linkCount, m_beaconCount, m_sectorCount, m_beaconSectorCount, m_sectorBeaconCount,
        m_leafCount;
    _tBalize* m_beacons;
    int32_t* m_leafFirstNode;
    int32_t* m_leafNodeCount;
    int32_t* m_sectorFirst;
    int32_t* m_sectorBeacons;
    int32_t* m_sectorSize;
    int32_t* m_beaconSectors;
    int32_t* m_links;
    _tPathNod* m_nodes;
    uint8_t* m_islands;
    int32_t* m_blockCount;
    float m_cellSize, m_cellOffset;
    int32_t m_lastError;

protected:
    // The search lists (one search at a time).
    cPathQueue* m_nodeQueue;
    cPathQueue* m_beaconQueue;
    cPathQueue* m_botQueue;
    cCloseList* m_nodeCloseList;
    cCloseList* m_beaconCloseList;
    cCloseList* m_botCloseList;
    cBufList* m_bufList;
    _tAsNod* m_current;
    int32_t* m_pathScratch;     // 50000 entries: a found path reversed
    int32_t* m_adjustScratch;   // 50000 entries: the first pass of AdjustPath mode 0x20
    int32_t* m_leafBuffer;      // 128 leaves of a blocker's box
    int m_enqueued;             // records enqueued by the running search

    cBspTree* m_bsp;
    cBspPathWorld* m_bspWorld;  // the adapter SetBSP made
    cPathWorld* m_world;
    int32_t m_shader;

    struct tSectorPair
    {
        int32_t a, b;
    };
    // Sector pairs a primary search found unconnected: the newest 50, oldest first.
    enum { FAILED_PAIRS = 50 };
    tSectorPair m_failedSectors[FAILED_PAIRS];
    int m_failedCount, m_failedHead;
    int SectorPairFailed(int a, int b) const;
    void RememberFailed(int a, int b);
    cList<cPathSolInterface*> m_solutions;
    cList<cBlocker*> m_blockers;
    cEmptyHeap* m_freeBlockers;

    // Search steps (path_grid_search.cpp).
    _tAsNod* Enqueue(cPathQueue* queue, const _tAsNod& record);
    void Offer(cPathQueue* queue, cCloseList* closed, int index, double g, double f, int& bestIndex);
    void Close(cCloseList* closed, float& bestF, int& bestIndex);
    int BuildPath(_tAsNod* r, int32_t*& path, int& count, int append);
    _tPathNod& NodeOf(const cPathQueue* queue, int index) { return m_nodes[queue->NodeIndex(index)]; }
    int LinksToFree(int node) const;
    int SharedSector(int from, int to) const;
    // Requests (path_grid_request.cpp).
    int Ground(const tVect3& position, tVect3& hit, int& leaf);
    int NearestNode(int leaf, const tVect3& position, int skipBlocked);
    // The nearest node of the leaf (index firstAllowed or above) below the
    // best squared distance so far; node keeps its value when none is.
    int NearestInLeaf(int leaf, const tVect3& position, int skipBlocked, float& best, int& node, int firstAllowed = 1);
    void FreeBlockers(cBlocker* a, cBlocker* b);
    void BlockAgain(cBlocker* a, cBlocker* b);
    int AppendShort(_tPathSeek& seek, int next);
    int ValidNode(int node) const { return node >= 0 && node < m_nodeCount; }
    int BeaconNode(int beacon) const { return m_beacons[beacon].node; }
};

// The grid's path solution: one request and its pieces.
class cPathHandle : public cPathSolInterface
{
public:
    cPathHandle();
    ~cPathHandle() override;
    // Copies would share the path arrays.
    cPathHandle(const cPathHandle&) = delete;
    cPathHandle& operator=(const cPathHandle&) = delete;

    // Boxes and darts along the beacon path and the node path.
    void Draw() override;
    void Update() override {}
    // Counts 0, nodes and leaves -1, arrays forgotten, segment -1.
    void Reset() override;
    // Sets both counts to 0 (the arrays stay until the next request); 0.
    int Empty() override;
    int Completed() override { return 1; }
    // The next piece: the grid's ContinueSolution without blockers.
    int ContinueSolution() override;
    int GetNodeCount() override { return m_seek.nodePathCount; }
    tVect3 GetNode(int index) override;
    int GetLinkType(int index) override { return -1; }
    int CheckBlockers() override { return 0; }
    float GetLength() override { return 0.0f; }
    void SetGrid(cPathGrid* grid) { m_grid = grid; }

    _tPathSeek m_seek;
    cPathGrid* m_grid;
};

// Straight-line distances between two nodes, in space and over the ground
// plane (x, z); every search step takes them, so they are inline.
inline float cPathGrid::GetHeuristic(int a, int b) const
{
    const float dx = m_nodes[a].pos[0] - m_nodes[b].pos[0];
    const float dy = m_nodes[a].pos[1] - m_nodes[b].pos[1];
    const float dz = m_nodes[a].pos[2] - m_nodes[b].pos[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline float cPathGrid::GetHeuristic2D(int a, int b) const
{
    const float dx = m_nodes[a].pos[0] - m_nodes[b].pos[0];
    const float dz = m_nodes[a].pos[2] - m_nodes[b].pos[2];
    return std::sqrt(dx * dx + dz * dz);
}
