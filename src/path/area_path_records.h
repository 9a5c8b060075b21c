#pragma once
// The records of the area path finder: the file records of the grid
// (tArea, tAreaEdge, tAreaLink, byte-exact in the "PathGen 3.2" block), the
// obstacle slots, the search node and the snapping result, and the
// direction tables every neighbourhood walk uses.
#include <cstdint>

// Area kinds besides an ordinary one (whose cells are walkable unless their
// mask byte is 255).
enum
{
    AREA_KIND_EMPTY = 0xFFFF,   // no walkable cell, no mask
    AREA_KIND_FULL = 0xFFFE,    // every cell walkable; the mask gives heights
    AREA_MASK_BLOCKED = 255,    // mask byte of a cell that is not walkable
};

// One area of A x A cells of one layer (16 bytes in the file).
struct tArea
{
    int32_t firstEdge;    // its first record in the edge table
    uint16_t edgeCount;   // its records there, sorted by mask position
    uint16_t kind;        // AREA_KIND_EMPTY, AREA_KIND_FULL or ordinary
    uint16_t floorMin;    // lowest and highest floor, n / 255 of the height range
    uint16_t floorMax;
    uint16_t maskIndex;   // its mask in the mask block
    uint16_t extra;       // kept as read
};
static_assert(sizeof(tArea) == 16, "tArea is a 16-byte file record");

// An exception to free movement out of one cell (4 bytes in the file): on
// the cell's own layer its directions are forbidden, on another layer they
// lead onto that layer.
struct tAreaEdge
{
    uint16_t maskPos;   // the cell's place in its area
    uint8_t dirs;       // bit d for direction d
    uint8_t layer;
};
static_assert(sizeof(tAreaEdge) == 4, "tAreaEdge is a 4-byte file record");

// A jump between two distant cells (12 bytes in the file); the table is
// sorted by the from cell.
struct tAreaLink
{
    int32_t from;   // cell indices
    int32_t to;
    int32_t kind;   // only shown by the debug drawing (kind 4)
};
static_assert(sizeof(tAreaLink) == 12, "tAreaLink is a 12-byte file record");

// A blocker slot: the cells of an enabled blocker are not walkable.
struct tAreaBlocker
{
    int16_t slot;                 // its own index; -1 free
    uint16_t firstX, firstZ;      // covered cells, inclusive
    uint16_t lastX, lastZ;
    uint16_t areas[8];            // the areas it reaches
    uint8_t areaCount;
    uint8_t disabled;
};

// A deflector slot: a sphere the search avoids without forbidding it.
struct tAreaDeflector
{
    int16_t slot;                 // its own index; -1 free
    int32_t cellX, cellY, cellZ;  // centre in cells (y from the grid minimum); may lie off the grid
    int32_t cellRadius;
    float radius2;                // squared radius in cells
    float strength;
    float strengthPerRadius2;     // strength / radius^2 (world units)
    uint16_t areas[32];
    uint8_t areaCount;
    uint8_t disabled;
};

// A node of the search pool.
struct tPathNode
{
    int32_t cellIndex;   // x + z * X + layer * X * Z
    int32_t markerBit;   // the cell's bit in the open and closed sets
    float estimate;      // the open list's key
    float height;        // floor height in cells
    uint16_t parent;     // pool index; 0xFFFF for the start
    uint16_t depth;      // moves from the start
    uint16_t x, z;       // the cell
    int16_t area;
    uint8_t layer;
    uint8_t dirs;        // the directions it may expand in
    uint8_t linkType;    // 1 walked to, 2 jumped to
    uint8_t inAreaX, inAreaZ;
};

// Where snapping put a position.
struct tAreaInfo
{
    int areaX, areaZ;
    int x, z;
    int layer;   // 255 when nothing was found
    int cellIndex;
    int areaIndex;
};

// A world distance in cells, truncated toward zero; far-off and non-finite
// values are clamped first so that the conversion is always defined.
inline int AreaTrunc(float v)
{
    if (!(v > -1.0e8f))
        return -100000000;
    if (v > 1.0e8f)
        return 100000000;
    return int(v);
}

// Directions: 0 (-1, 0), 1 (-1, -1), 2 (0, -1), 3 (+1, -1), 4 (+1, 0),
// 5 (+1, +1), 6 (0, +1), 7 (-1, +1).
inline constexpr int kAreaDirX[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
inline constexpr int kAreaDirZ[8] = {0, -1, -1, -1, 0, 1, 1, 1};
// The direction of a step (dx, dz), each -1..1, at [dz + 1][dx + 1]; -1 for none.
inline constexpr int kAreaDirOf[3][3] = {{1, 2, 3}, {0, -1, 4}, {7, 6, 5}};
// The directions a node may take after a move in direction d: straight on
// and 45 degrees after a straight move, up to 90 degrees after a diagonal.
inline constexpr uint8_t kAreaCone[8] = {0x83, 0x8F, 0x0E, 0x3E, 0x38, 0xF8, 0xE0, 0xE3};

enum
{
    AREA_NODE_POOL = 6010,        // nodes of the search pool
    AREA_NODE_COMPACT = 6000,     // pool use at which a pop compacts it
    AREA_OPEN_CAP = 300,          // the open list is cut back below this
    AREA_NO_PARENT = 0xFFFF,
};

// Solution states; bit 0 set means completed.
enum
{
    AREA_SOL_DONE = 1,
    AREA_SOL_NONE = 3,
    AREA_SOL_QUEUED = 8,
    AREA_SOL_SEARCHING = 16,
};
