#pragma once
// Area path data ("PathGen 3.2", map chunk 24) made by the generator: a
// level description (floors per cell and layer, moves between layers,
// forbidden moves, jump links), its writer, a small ASCII-art front end
// for test cases and the data of the generator's own levels.
//
//   tAreaPathLevel level = AreaPathFromAscii({{"....", ".##.", "...."}}, 4, 1.0f);
//   AreaPathAddLink(level, 0, 0, 0, 3, 2, 0, 4);
//   std::vector<uint8_t> block = AreaPathWrite(level);
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

class cBspTree;
class cTerrain;

struct tAreaPathEdgeSpec
{
    int x, z, layer;
    int dirs;      // bit d for direction d: 0 (-1, 0), 1 (-1, -1), 2 (0, -1), 3 (+1, -1), 4 (+1, 0), ...
    int toLayer;   // == layer: the moves are forbidden; else they lead onto toLayer
};

struct tAreaPathLinkSpec
{
    int from, to, kind;   // cell indices x + z * X + layer * X * Z
};

struct tAreaPathLevel
{
    int A = 4;
    int layers = 1;
    int X = 0, Z = 0;              // multiples of A
    float cell = 1.0f;
    float minX = 0.0f, minY = 0.0f, minZ = 0.0f;
    float heightRange = 255.0f;    // world units above minY (heights in whole cells stay exact at 255 cells)
    float clearance = 0.5f;
    float markerLength = 1.0f;
    uint32_t header1 = 0x00010002u, header2 = 0x00030004u;   // opaque header words
    std::vector<float> floor;      // world height per cell (layer-major), NaN: no floor
    std::vector<tAreaPathEdgeSpec> edges;
    std::vector<tAreaPathLinkSpec> links;
    std::vector<uint8_t> bytes;    // the opaque byte list
    bool cornerRule = true;        // forbid diagonal moves between two cells without floor (through a wall's corner)
    bool fullKind = true;          // areas whose cells all have floors get the "every cell walkable" kind

    int Cell(int x, int z, int layer) const { return x + z * X + layer * X * Z; }
    bool Has(int x, int z, int layer) const
    {
        return x >= 0 && z >= 0 && x < X && z < Z && layer >= 0 && layer < layers &&
               !std::isnan(floor[size_t(Cell(x, z, layer))]);
    }
};

// An empty level of X x Z cells (rounded up to multiples of A) and the layers.
tAreaPathLevel AreaPathLevel(int X, int Z, int layers, int A, float cell);
void AreaPathSetFloor(tAreaPathLevel& level, int x, int z, int layer, float height);
// Moves out of a cell in the directions onto another layer, or (toLayer ==
// layer) forbidden.
void AreaPathAddEdge(tAreaPathLevel& level, int x, int z, int layer, int dirs, int toLayer);
void AreaPathAddLink(tAreaPathLevel& level, int x0, int z0, int layer0, int x1, int z1, int layer1, int kind);

// Layers drawn as rows of text (row z = string z, column x = character x):
// '.' a floor at height 0, '1'..'9' a floor that many cells high, '#' or
// ' ' no floor. The grid's minimum lies one cell below height 0.
tAreaPathLevel AreaPathFromAscii(const std::vector<std::vector<std::string>>& layers, int A, float cell);

// The "PathGen 3.2" block of the level: areas in index order (an area's
// floor range on the 0..255 scale of the height range, one mask for each
// area with floors, in order), edge runs sorted by mask position, links
// sorted by their from cell.
std::vector<uint8_t> AreaPathWrite(const tAreaPathLevel& level);

// The area path data of a generator preset: a floor on every empty cell
// above a solid one (each generator cell split into sub x sub path cells
// over the world's x and z, heights along its y), a
// balcony layer along the far wall of the first room reached by a ramp
// (moves onto the other layer), forbidden moves through the corners where
// walls meet diagonally and one jump link from the first room into the
// last. Where ground (the yard's terrain) stands above a floor, the floor
// is the ground's height at the path cell's centre. 0 for an unknown preset.
int WorldGenAreaPath(const char* preset, const int* args, int sub, tAreaPathLevel& level, cTerrain* ground = nullptr);

// Gives the world the preset's area path data (as the bytes of chunk 24),
// so that its Save writes them: 1, or 0 for an unknown preset.
int WorldGenAttachAreaPath(cBspTree& world, const char* preset, const int* args, int sub);

// An open level of X x Z cells (side 1) with long walls every 32 cells in
// both directions, each with a doorway of 4 cells every 16, and 2 x 2
// pillars scattered by a fixed-seed generator; one layer, floors at height 0.
tAreaPathLevel AreaPathWallsAndPillars(int X, int Z, uint32_t seed);
