#pragma once
// cAreaPathFinder: the path finder of maps with area path data. Its world
// is a grid of X x Z cells in one or more layers (floors above each other),
// cut into areas of A x A cells; each area's mask says which cells are
// walkable and how high their floor lies. Edge records forbid moves or lead
// onto another layer, jump links join distant cells.
//
// Searches are queued by FindSolution and run in Update, at most
// MaxFrameNodes expansions per frame, one request at a time: a best-first
// search on the squared distance to the goal over a forward cone of
// neighbours, stopped by blockers and repelled by deflectors; the chain of
// cells found is straightened by straight walks.
//
// A finder keeps a list of the solutions it made: destroying the finder
// detaches them, so a solution that outlives it only frees its path.
#include "core/list.h"
#include "core/pqueue.h"
#include "path/area_path_records.h"
#include "path/path_finder.h"

class cAreaPathSol;

struct tPathNodeTraits
{
    static float Key(const tPathNode* node) { return node->estimate; }
    static int32_t Id(const tPathNode* node) { return node->cellIndex; }
};

class cAreaPathFinder : public cPathFinderInterface
{
public:
    cAreaPathFinder();
    ~cAreaPathFinder() override;
    cAreaPathFinder(const cAreaPathFinder&) = delete;
    cAreaPathFinder& operator=(const cAreaPathFinder&) = delete;

    // ---- the interface ------------------------------------------------------------------------
    void Update() override;
    int AddBlocker(tAABB& box) override;
    void RemoveBlocker(int slot) override;
    void UpdateBlocker(int slot, tAABB& box) override;
    int AddDeflector(const tVect3& position, float radius, float strength) override;
    void RemoveDeflector(int slot) override;
    void EnableDeflector(int slot, int enable) override;
    void UpdateDeflector(int slot, const tVect3& position, float radius, float strength) override;
    int FindSolution(const tVect3& from, const tVect3& to, cPathSolInterface* solution) override;
    void Draw(tAABB& box, tVect3 viewpoint, eDrawGridType what) override;
    // Reads a "PathGen 3.2" block: 1, or 0 (quietly; the finder is left
    // empty) for a null file, a wrong tag, or data whose counts, sizes or
    // indices do not fit the grid or the bytes left in the file.
    int Load(cFile* file) override;
    // Writes the block back; a failed write is logged.
    void Save(FILE* file) override;
    float WalkDist(const tVect3& from, const tVect3& offset, int ownBlocker) override;
    tAreaCache* SetPosCache(const tVect3& position, int ownBlocker) override;
    float WalkDistCache(const tVect3& offset) override;
    int LoadPoints(char* name) override { return 1; }
    void UnBlockAll() override;
    cPathSolInterface* CreateSolution(int ownBlocker) override;
    void DestroySolution(cPathSolInterface*& solution) override;
    tVect3 GetValidPos(const tVect3& position, int ownBlocker) override;
    int GetType() override { return 1; }

    // ---- its own ------------------------------------------------------------------------------
    // Expansions allowed per Update (1500 at first).
    virtual void MaxFrameNodes(int count);
    // Switch a blocker off and on again; slots outside the table are ignored.
    virtual void DisableBlocker(int slot);
    virtual void EnableBlocker(int slot);

    // Withdraws a solution from the queue of pending searches (the one
    // being searched leaves the search clean for the next); a solution not
    // queued is ignored.
    void AbortSearch(cAreaPathSol* solution);
    // A solution made here forgets its finder (it is being destroyed).
    void ForgetSolution(cAreaPathSol* solution);

    // The largest ring, in cells, that snapping searches; callers set it
    // before they snap.
    static int m_nodeSearchRadius;

    // ---- grid description ---------------------------------------------------------------------
    float m_fClearance = 0.0f;   // depth below an obstacle's bottom that it still covers
    uint32_t m_nHeaderValue1 = 0;
    float m_fMarkerLength = 0.0f;
    uint32_t m_nHeaderValue2 = 0;
    tVect3 m_vMin;
    tVect3 m_vMax;
    float m_fCell = 0.0f;
    int m_nA = 0;          // area side in cells
    int m_nLayers = 0;
    int m_nX = 0, m_nZ = 0;
    int m_nXZ = 0;         // cells per layer
    float m_fHeightRange = 0.0f;   // in cells
    int m_nAreasX = 0, m_nAreasZ = 0, m_nAreasPerLayer = 0;
    int m_nMarkerSize = 0; // bytes per area in the open and closed sets

    cList<tArea> m_areas;
    cList<tAreaEdge> m_edges;
    cList<uint8_t> m_bytes;     // kept as read
    cList<tAreaLink> m_links;
    uint8_t* m_pMasks = nullptr;
    int m_nMasks = 0;

    // ---- lookups ------------------------------------------------------------------------------
    // The area index of a walkable cell (and its mask position and cell
    // index), or -1 outside the grid, in an empty area or on a blocked mask
    // byte; the cell's area becomes the current one.
    int CheckMask(int x, int z, int layer, int& maskPos, int& cellIndex)
    {
        if (x < 0 || x >= m_nX || z < 0 || z >= m_nZ || layer < 0 || layer >= m_nLayers)
            return -1;
        const tAreaCache& c = m_cache;
        if (x - c.firstX >= m_nA || z - c.firstZ >= m_nA || x < c.firstX || z < c.firstZ || layer != c.layer)
            MakeCurrent(x, z, layer);
        if (c.area->kind == AREA_KIND_EMPTY)
            return -1;
        maskPos = (z - c.firstZ) * m_nA + (x - c.firstX);
        if (c.area->kind != AREA_KIND_FULL && c.mask[maskPos] == AREA_MASK_BLOCKED)
            return -1;
        cellIndex = x + z * m_nX + layer * m_nXZ;
        return c.areaIndex;
    }
    // Makes the area of a cell inside the grid the current one.
    void MakeCurrent(int x, int z, int layer);
    int AreaIndex(int ax, int az, int layer) const { return ax + az * m_nAreasX + layer * m_nAreasPerLayer; }
    void AreaPosition(int index, int& ax, int& az, int& layer) const;
    int CellIndex(int x, int z, int layer) const { return x + z * m_nX + layer * m_nXZ; }
    void CellPosition(int index, int& x, int& z, int& layer) const;
    // Moves x and z to the first cell of their area; the area index.
    int AreaPosInCells(int& x, int& z, int layer);
    // Floor height in cells of a cell of the current area.
    float FloorOf(int maskPos) const
    {
        return m_cache.floorMin + float(m_cache.mask[maskPos]) * m_cache.floorSpan / 254.0f;
    }
    // The cell of a world coordinate along x or z.
    int CellOfX(float x) const;
    int CellOfZ(float z) const;

    tAreaCache m_cache;   // the current area (and SetPosCache's position)

protected:
    void Reset();
    void BuildMarkers();
    int ReadBlock(cFile* file);
    int CheckHeader() const;

    // ---- obstacles ----------------------------------------------------------------------------
    int CollectAreas(int firstX, int firstZ, int lastX, int lastZ, int low, int high, uint16_t* out, int room);
    void BuildAreaBlockers(int area);
    void BuildAreaDeflectors(int area);
    // The slots of a table whose area lists hold the area, into list.
    template <class T>
    static void ListSlotsOf(const cList<T>& table, int area, cList<uint16_t>& list);
    // The first free slot of a table (a new one at its end), emptied.
    template <class T>
    static int TakeSlot(cList<T>& table);
    int CellBlocked(int x, int z);
    void PrepareBlockersOf(int area)
    {
        if (!m_blockers.IsEmpty())
            BuildAreaBlockers(area);
    }
    int BlockedNow(int x, int z, int area)
    {
        if (m_blockers.IsEmpty())
            return 0;
        BuildAreaBlockers(area);
        return CellBlocked(x, z);
    }
    void Disable(int slot) { if (slot >= 0) DisableBlocker(slot); }
    void Enable(int slot) { if (slot >= 0) EnableBlocker(slot); }

    // ---- snapping and walks -------------------------------------------------------------------
    int GetAreaInfo(tVect3& pos, tAreaInfo& info);
    int GetAreaInfo(tVect3& pos, tAreaInfo& info, const tVect3& other);
    int Snap(tVect3& pos, tAreaInfo& info, const tVect3* other);
    float CheckSegment(int x0, int z0, int x1, int z1, int layer);
    // Snapping with the requester's own blocker switched off; the radius for it.
    int SnapWithout(tVect3& pos, tAreaInfo& info, int ownBlocker, int radius);
    // The walkable length of the straight walk from a cell along the
    // horizontal offset, the own blocker switched off.
    float WalkWithout(int x, int z, int layer, const tVect3& offset, int ownBlocker);
    // The first jump link out of a cell (the end of the table when none).
    int FirstLink(int cellIndex) const;
    // The edge records of a cell of the current area: first index and count.
    int FindEdges(int maskPos, int& first) const;

    // ---- search -------------------------------------------------------------------------------
    void StartNew();
    int MainLoop();
    tPathNode* PopNode();
    int PushNode(tPathNode* node);
    int NodeAvailable(int x, int z, int layer, tPathNode* node);
    void AddNeighbors(tPathNode* node);
    void ScoreAndPush(tPathNode* parent, int x, int z, int layer, uint8_t dirs, uint8_t linkType);
    void Compact();
    int SaveSolution();
    int ImprovePath(cList<tPathNode*>& list);
    // 1 when node lies inside a straight run of walked steps from parent
    // on to the kept node (one direction, one layer).
    static int InsideRun(const tPathNode* kept, const tPathNode* node, const tPathNode* parent);
    void ClearMarkers();
    int Bit(const uint8_t* set, int bit) const { return (set[bit >> 3] >> (bit & 7)) & 1; }
    void SetBit(uint8_t* set, int bit) { set[bit >> 3] = uint8_t(set[bit >> 3] | (1u << (bit & 7))); }

    // Markers: a number per area (marked areas only) and the two sets.
    uint16_t* m_pMarkers = nullptr;
    int m_nMarked = 0;
    uint8_t* m_pOpen = nullptr;
    uint8_t* m_pClosed = nullptr;

    cNodePQueue<tPathNode, tPathNodeTraits> m_open;
    tPathNode* m_pPool = nullptr;
    int m_nPoolUsed = 0;
    int m_nFrameNodes = 0;
    int m_nMaxFrameNodes = 1500;
    tPathNode* m_pExpanded = nullptr;
    int m_nGoalCell = -1, m_nGoalX = 0, m_nGoalZ = 0;
    float m_fGoalHeight = 0.0f;
    cAreaPathSol* m_pQueue = nullptr;   // head of the pending searches
    cList<cAreaPathSol*> m_solutions;   // every live solution made here

    cList<tAreaBlocker> m_blockers;
    cList<uint16_t> m_areaBlockers;
    int m_nBlockerArea = -1;
    cList<tAreaDeflector> m_deflectors;
    cList<uint16_t> m_areaDeflectors;
    int m_nDeflectorArea = -1;
    int m_bDeflectorsPrepared = 0;

    int m_nPosCacheLayer = -1;   // SetPosCache's layer, apart from the current area's

    // AreaPosInCells' cache: the last area's first cell and its index in its layer.
    int m_nPosCacheX = 100000, m_nPosCacheZ = 0, m_nPosCacheArea = -1;
};
