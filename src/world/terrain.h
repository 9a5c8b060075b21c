#pragma once
// cTerrain: the height-field terrain a level may carry beside its BSP
// geometry. A square grid of N x N 16-bit samples (N = 2^levels + 1) in the
// x-z plane; sample (c, r) stands at origin + (c * scale.x, h * scale.y,
// r * scale.z). Cell (c, r) is split along the diagonal (c, r)-(c+1, r+1)
// when c + r is even, else along (c+1, r)-(c, r+1); every query and the
// drawing use that split.
//
//   cTerrain* t = snew<cTerrain>();
//   t->Load(file, 0, 1);          // the map's terrain block
//   t->SetSplits(16);             // 4 x 4 splits, then
//   t->AfterLoad(1);              // block maps, split shaders, drawing batch
//   t->Mark(eye);                 // each frame: level of detail
//   t->Flush();                   // each frame: draws for the render camera
//
// The level of detail (terrain_lod.cpp) keeps a quadtree of 8-byte blocks
// whose enabled vertices form a crack-free mesh (a restricted quadtree);
// the node cache and drawing are terrain_draw.cpp. Every table the work
// needs is a member, so two terrains can live side by side; the fan index
// table is one immutable table shared by all.
#include <cstdint>
#include <cstdio>

#include "math/aabb.h"
#include "math/matrix.h"
#include "math/plane.h"
#include "math/vector.h"
#include "render/render_types.h"

class cFile;
class cBspBytesIn;

// One block of the level-of-detail quadtree (8 bytes).
struct tTerrainBlock
{
    uint8_t minCode;       // floor(lowest sample * 255/65536)
    uint8_t maxCode;       // floor(highest sample * 255/65536) + 1
    uint16_t flags;        // TERRAIN_BLOCK_ bits
    uint8_t maxError;      // largest error code of the block and its subtree
    uint8_t centreError;
    uint8_t rightError;
    uint8_t bottomError;
};
static_assert(sizeof(tTerrainBlock) == 8, "terrain blocks are 8-byte records");

enum
{
    TERRAIN_BLOCK_CENTRE = 0x1,      // vertex 0
    TERRAIN_BLOCK_TOP = 0x2,         // vertex 1
    TERRAIN_BLOCK_LEFT = 0x4,        // vertex 2
    TERRAIN_BLOCK_RIGHT = 0x8,       // vertex 3
    TERRAIN_BLOCK_BOTTOM = 0x10,     // vertex 4
    TERRAIN_BLOCK_CHILDREN = 0x1E0,  // bit 5 + quadrant
    TERRAIN_BLOCK_ENABLED = 0x200,
    TERRAIN_BLOCK_HIDDEN = 0x400,
    TERRAIN_BLOCK_FINISHED = 0x800,
    TERRAIN_NODE_FACED = 0x1000,     // node copies: the facing test has run
    TERRAIN_NODE_DRAWABLE = 0x2000,  // node copies: something faces a viewer
};

// One node of the node cache: sixteen 16-bit words.
struct tTerrainNode
{
    uint16_t codes;        // low byte minCode, high byte maxCode
    uint16_t flags;        // the block's flags with the node bits
    uint16_t child[4];     // node index per quadrant, 0xFFFF none
    uint16_t mask;         // presence of slots 0..8, shifted left by 7
    uint16_t heights[9];   // sample of each present slot
};
static_assert(sizeof(tTerrainNode) == 32, "terrain nodes are 32-byte records");

// The direction map: 2-bit texels in 16 x 16 tiles (a 64-tile row stride).
// A tile entry below 0x4000 numbers a block of 16 rows (u32, 2 bits a
// texel); any other entry is a uniform tile of value entry >> 14.
struct tTerrainDirMap
{
    float texelSize;
    uint32_t reserved;
    int32_t texels;        // S texels per side, 1..1024
    int32_t numBlocks;
    int32_t numTiles;
    uint16_t* tiles;       // owned
    uint32_t* blocks;      // numBlocks * 16 words; owned
};
enum
{
    TERRAIN_DIRMAP_RECORD = 28,   // the record as the map file stores it
    TERRAIN_DIRMAP_MAX_TEXELS = 1024,
};

// One split of the terrain: its shader (-1 none) and owned name (null none).
struct tTerrainSplit
{
    int32_t shader;
    char* name;
};

// The terrain drawing's clip volume in grid units (cells along x and z,
// height codes along y): a point is outside a plane when
// a x + b y + c z >= d. near/far index the six floats of a box (min x, y,
// z, max x, y, z) for the corner least and most along the plane.
struct tTFrustrumPlane
{
    float a, b, c, d;
    int32_t nearCorner[3];
    int32_t farCorner[3];
};
struct tTFrustrum
{
    tTFrustrumPlane planes[6];
};

enum
{
    TERRAIN_MAX_LEVELS = 14,        // N at most 16385
    TERRAIN_MAX_PVS_LEVEL = 14,
    TERRAIN_BATCH_VERTICES = 4096,
    TERRAIN_BATCH_INDICES = 8192,
    TERRAIN_NODE_NONE = 0xFFFF,
    TERRAIN_NODES_INITIAL = 4096,
    TERRAIN_NODES_STEP = 2048,
    TERRAIN_NODES_MAX = 65535,
    TERRAIN_DIR_HISTORY = 16,
    TERRAIN_DRAW_NORMAL = 0x1,
    TERRAIN_DRAW_OUTLINE = 0x10,
};

class cTerrain
{
public:
    cTerrain();
    // An editing terrain: N = 2^levels + 1 samples per side (contents the
    // caller's to fill, then OnChangeHeights) with its block maps made.
    explicit cTerrain(int levels);
    virtual ~cTerrain();
    cTerrain(const cTerrain&) = delete;
    cTerrain& operator=(const cTerrain&) = delete;

    // The empty state (what the terrain held is released first).
    void Init();
    // Releases everything; safe to run twice.
    void Free();

    // ---- map data (terrain_data.cpp) ---------------------------------------------------------------
    // Reads the terrain block at the file's position: N, levels, origin,
    // scale, the samples, both names, the flag word and, when withHidden is
    // 1, the hidden-block list. 1, or 0 after a logged error (a short block,
    // N not 2^levels + 1 with 1 <= levels <= 14, samples beyond the block, a
    // scale that is not finite and above 0). Hidden entries outside the grid
    // are dropped with a log line. Every sample loses bit 0. flag is unused.
    int Load(cFile* file, int flag, int withHidden);
    // The most bytes the next Load may read (the map chunk's size); -1 for
    // the rest of the file. Load resets it.
    void SetLoadLimit(int64_t bytes) { m_nLoadLimit = bytes; }
    // Writes the terrain block (the hidden-block list always).
    void Save(FILE* file);
    // Prepares a loaded terrain: subdivision from scale.x, no update clip,
    // hidden cells, block maps, split shaders "%s%.2d" (upper case) from the
    // file-name part of shaderPath when loadShaders, the drawing batch.
    // Call SetSplits first.
    void AfterLoad(int loadShaders);
    // Rebuilds what derives from the samples (block maps, errors, hidden
    // blocks, enabling).
    void OnChangeHeights();
    // Scales origin, cell size, height unit and the direction map's texel
    // size by factor; the squared block errors by factor^2.
    void Scale(float factor);
    // The direction map of the map's DIRMAP payload (record, tiles,
    // blocks), replacing any held: 1, or 0 after a logged error with no
    // direction map kept (counts beyond the payload, S outside 1..1024, a
    // texel size not above 0, too few tiles for S, a block number at or
    // above the block count).
    int ReadDirMap(cBspBytesIn& in);
    // The DIRMAP payload of the held map (its two pointer words as 0).
    void WriteDirMap(FILE* file) const;

    // ---- point queries (world x and z; outside the grid as documented) ----
    float GetHeight(float x, float z);                     // 0.0 outside
    int GetHeight(float x, float z, float& height);        // 0 outside, height untouched
    int GetNormal(float x, float z, tVect3& normal);       // unit, pointing up
    int GetHeightAndNormal(float x, float z, float& height, tVect3& normal);
    // Direction-map factor 0..0.999; 1.0 outside it or without one.
    float GetDirMap(float x, float z);

    // ---- accessors ----
    float GetMinHeight() const { return origin.y; }
    float GetMaxHeight() const { return origin.y + 65535.0f * scale.y; }
    int GetNumSplits() const { return numSplits; }
    int GetSplitShader(int i) const { return splits[i].shader; }
    int GetNumCachedNodes() const { return numNodes; }
    static float GetLodError() { return lodError; }
    const tTerrainDirMap* GetDirMapData() const { return dirMap; }
    // Sample (c, r), no bounds check.
    uint16_t Sample(int c, int r) const { return heights[r * size + c]; }
    int IsCellHidden(int c, int r) const
    {
        const int bit = c + (r << levels);
        return hiddenCells ? (hiddenCells[bit >> 3] >> (bit & 7)) & 1 : 0;
    }

    // ---- level of detail (terrain_lod.cpp) --------------------------------------------------------
    void AllocBlockMaps();
    void MakeBlockMaps();
    int SetBlockErrors(int level, int x, int z);
    void GetMaxErrorRec(int level, int x, int z, float& maxSq);
    float GetMaxError();
    // Detail 0..4 (clamped): tolerance 1/120, 1/180, 1/240, 1/360, 1/480.
    static void SetDetail(int detail);
    static void SetLodError(float e)
    {
        lodError = e;
        updateLodError = 1;
    }
    static void SetEETileShift(int shift) { tileShift = shift; }
    void UpdateLodError();
    // One frame's update from the render camera (forward axis, field of
    // view, far-plane distance); the clip volume is not used.
    void Mark(const tVect3& eye, const _tPlane* clipVolume = nullptr);
    void UpdateBlocks(const tVect3& eye, const tVect3& viewDir, float fovDegrees, float farDistance);
    void UpdateBlock(int levelAndTest, int x, int z, int64_t parentDistSq);
    // box grown by 0.01, or the unlimited box for null.
    void SetUpdateBoundClip(const tAABB* box);
    void EnableVertex(int level, int x, int z, int v);
    void EnableBlock(int level, int x, int z);
    void ResetBlockRec(int level, int x, int z);
    void ResetBlocks();
    void SetInvisible(int level, int x, int z) { SetInvisibleRec(level, x, z); }
    void SetInvisibleRec(int level, int x, int z);
    // PVS for blocks of 2^shift cells: pvsLevel = levels - shift (none
    // below 0; at most 14), all visible.
    void SetPvsLevel(int shift);
    // The finest level's row (null: all visible); the same pointer as the
    // last call does nothing.
    void SetPvs(const unsigned char* row);
    void GeneratePvsMips(unsigned char* buffer);
    // Bytes of the PVS buffer up to and including level i (i from -1).
    static int PvsOffset(int i);
    void RequestFullUpdate() { firstUpdate = 1; }
    tTerrainBlock& Block(int level, int x, int z) { return blockMaps[level][x + (z << level)]; }
    int PvsVisible(int level, int x, int z) const
    {
        if (level > pvsLevel)
            return 1;
        const int bit = x + (z << level);
        return (pvsRows[level][bit >> 3] >> (bit & 7)) & 1;
    }

    // ---- node cache and drawing (terrain_draw.cpp) ------------------------------------------------
    void SetSplits(int count);
    void FreeSplits();
    void SetSplitShader(int index, const char* name);
    const char* GetSplitName(int index) const { return splits[index].name; }
    void LoadShaders();
    void CacheBlocks();
    int CacheBlockRec(int level, int x, int z);
    int ReallocNodes();
    const tTerrainNode* GetNodes() const { return nodes; }
    int GetRootNode() const { return rootNode; }
    void Flush();
    void SetClipFarOffset(float offset) { clipFarOffset = offset; }
    // The clip volume Flush derives from the render camera.
    void MakeFrustrum(tTFrustrum& frustum);
    void RenderBlocks(const tTFrustrum& frustum);
    int RenderNodeCache(int node, int level, int x, int z, const tTFrustrum& frustum, int planeMask);
    int RenderNodeCacheDebug(int node, int level, int x, int z, const tTFrustrum& frustum, int planeMask);
    // The fan of a ring mask: first index in FanIndices and triangle count.
    static void GetFan(int ringMask, int& first, int& count);
    static const uint16_t* FanIndices();

    // ---- statics ----
    static inline float lodError = 1.0f / 240.0f;
    static inline int updateLodError = 1;
    static inline int quadTab[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 0, 3, 1}, {3, 1, 2, 0}};
    static inline int useFlush = 1;
    static inline int tileShift = 1;
    static inline const int detailTable[5] = {120, 180, 240, 360, 480};

    // ---- the map's terrain ----
    tVect3 origin{0.0f, 0.0f, 0.0f};
    tVect3 scale{1.0f, 1.0f, 1.0f};
    int size = 0;
    int levels = 0;
    uint16_t* heights = nullptr;
    char shaderPath[256] = {};
    char auxName[256] = {};
    uint32_t flags = 0;
    float invScale[3] = {1.0f, 1.0f, 1.0f};
    uint32_t drawState = TERRAIN_DRAW_NORMAL;
    int numInvisible = 0;
    uint32_t* invisible = nullptr;
    uint8_t* hiddenCells = nullptr;
    tTerrainDirMap* dirMap = nullptr;
    int firstUpdate = 1;
    float heightBase = 0.0f;
    float heightRange = 65535.0f;
    int numBlockLevels = 0;
    tTerrainBlock* blockMaps[16] = {};
    unsigned char* pvsRows[16] = {};
    unsigned char* pvsBuffer = nullptr;
    int pvsLevel = -1;
    float clipFarOffset = 0.0f;
    tAABB updateBox{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    tAABB updateClip{-9999999.0f, -9999999.0f, -9999999.0f, 9999999.0f, 9999999.0f, 9999999.0f};
    int numSplits = 0;
    int splitLevel = 0;
    tTerrainSplit* splits = nullptr;
    float splitScale = 0.0f;
    int rootNode = TERRAIN_NODE_NONE;
    tTerrainNode* nodes = nullptr;
    int numNodes = 0;
    int maxNodes = 0;
    // The vertices each node draws itself, made with the node (grid units,
    // split texture coordinates, white): drawing copies them into the batch.
    int32_t* nodeFirstVert = nullptr;   // per node, into cacheVerts
    tVXColor* cacheVerts = nullptr;
    int numCacheVerts = 0;
    int maxCacheVerts = 0;

    // ---- level-of-detail work state ----
    int subdivCount = 0;            // halvings of scale.x down to 13 or less
    float subdivFactor = 1.0f;      // F = 2^subdivCount
    float errorTable[256] = {};     // squared world error by code
    int32_t distTable[256] = {};    // squared block-unit distance by code
    int32_t frameDist[256] = {};    // distTable capped by the far distance
    float tableLodError = -1.0f;    // the tolerance distTable was made for
    int tableDirty = 1;             // distTable needs remaking (errors or scale changed)
    tVect3 dirHistory[TERRAIN_DIR_HISTORY];
    int numDirs = 0;
    int nextDir = 0;
    int64_t viewer[3] = {};         // block units x, half codes, block units z
    int64_t margin[3] = {};
    int64_t heightScale = 0;        // hs
    float viewPlane[4] = {};        // coefficients and distance in block units
    int viewOctant = 0;
    float updateGrid[6] = {};       // the update box in grid units (min, max)
    // Blocks marked finished this period, cleared by the next reset.
    tTerrainBlock** finished = nullptr;
    int numFinished = 0;
    int maxFinished = 0;
    const unsigned char* lastPvsRow = nullptr;
    int pvsRowSet = 0;

    // ---- drawing batch ----
    tVXColor* batchVerts = nullptr;
    uint16_t* batchIndices = nullptr;
    int batchVertCount = 0;
    int batchIndexCount = 0;
    int batchShader = -1;
    m4x4 batchWorld;

private:
    int64_t m_nLoadLimit = -1;
    void FreeDirMap();
    void ComputeInvScale();
    // The block's centre, right and bottom squared errors.
    void BlockErrors(int level, int x, int z, float out[3]);
    uint8_t ErrorCode(float e) const;
    int HiddenEntryValid(uint32_t entry) const;
    void MarkFinished(tTerrainBlock& block);
    // Triangle under grid position (u, v) of cell (c, r): corners as (dc, dr).
    void CellTriangle(int c, int r, float fx, float fz, int corners[3][2]) const;
    int Locate(float x, float z, float& u, float& v, int& c, int& r) const;
    // The corners of the triangle under (x, z) as (column, sample, row) * unit
    // in the table's order, with the grid position; 0 outside.
    int TriangleUnder(float x, float z, const tVect3& unit, tVect3 p[3], float& u, float& v) const;
    void DrawBatch();
    // RenderNodeCache (debug 0) and RenderNodeCacheDebug (debug 1).
    template <int debug>
    int RenderNode(int node, int level, int x, int z, const tTFrustrum& frustum, int planeMask);
    int CullNode(int level, int x, int z, const tTerrainNode& n, const tTFrustrum& frustum, int& planeMask) const;
};

// Copies src to dest doubling every backslash; nothing when either is
// null. dest must be large enough and zero beyond what is written.
void TerrainCopyDoubleBackslash(const char* src, char* dest);
