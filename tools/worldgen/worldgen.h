#pragma once
// The world generator: small maps made in memory and written with the
// world's own Save, for the tests, the benchmarks and the demo.
//
// Maps stand with y up, as the engine does: floors face +y, rain falls along
// -y, the yard's terrain lies on its floor. The rooms of a preset follow one
// another along z ("corridor N" runs along z, "grid W D" has W rooms along z
// and D along x), with one cell of solid around them; a cell is
// WorldGenCellSize() units and rooms are one to three cells high.
//
// A level is a grid of cubic cells, each solid or empty; rooms are boxes of
// empty cells and doorways one-cell gaps between them. Every empty cell is
// one leaf, leaves are numbered room by room (each room a zone with a
// contiguous leaf range) and the tree splits the cell range at cell
// boundaries along its longest axis. A face between an empty and a solid
// cell is a surface, a face between two empty cells a portal, and the face
// of a doorway into the next room a zone portal. The first room also holds
// the details every map carries: a crate brush with side surfaces, a clip and
// a sky invisible brush, a water cell, a Bezier arch, static placements, a
// door brush model; the last room is open to the sky.
//
//   tWorldGenOptions options;
//   WorldGenWrite("tworooms", nullptr, "maps/two.bsp", options);
#include <cstdint>
#include <string>
#include <vector>

class cBspTree;

struct tWorldGenOptions
{
    int minorVersion = 35;   // 2, 31, 33, 34 or 35 (major 7)
    int oldSurfaces = 0;     // write SURFS_OLD records
    int oldModels = 0;       // write MODELS_OLD placements
    int vis = 1;             // 0 none, 1 plain rows, 2 old rows, 3 packed rows
    int visAll = 0;          // every leaf sees every leaf (else sight lines between cells)
    int modelsVis = 1;       // write model rows with the leaf rows
    int tessellation = 0;    // quads per surface side; 0: the preset's own
    unsigned mapId = 0x7A2F0001u;
    int areaPath = 0;        // path cells per generator cell for area path data (chunk 24); 0 none
    int terrain = -1;        // samples per side of the yard's terrain (2^k + 1); 0 none, -1 the preset's own
    int waypoints = 0;       // waypoint data (chunks 14 and 18, WorldGenWaypoints); replaces area path data
    // Weather (worldgen_weather.cpp).
    int rainDrops = 0;       // rain drops per open leaf; 0 no rain
    int grass = 0;           // grass on the terrain: 0 none, 1 the bit mask, 2 the type map
    // Vegetation (worldgen_vegetation.cpp).
    int vegetation = 0;      // bush and tree placements in the yard (WorldGenAddVegetation)
};

// Presets: "onebox", "tworooms", "corridor" (args[0] leaves), "grid"
// (args[0] x args[1] rooms), "demo". Number of arguments each preset takes,
// -1 for an unknown name.
int WorldGenPresetArgs(const char* preset);

// Builds the preset into world (emptied first): 1, or 0 for an unknown preset
// or arguments out of range (logged to standard error).
int WorldGenBuild(cBspTree& world, const char* preset, const int* args, const tWorldGenOptions& options);

// Builds the preset and writes it to path with cBspTree::Save (as a map
// compiler does), then applies the old-record and visibility options: 1 on
// success.
int WorldGenWrite(const char* preset, const int* args, const char* path, const tWorldGenOptions& options);

// The shader script a generated map's shaders come from, relative to the
// folder WorldGenWriteContent wrote into (run it with
// cShaderManager::ExecuteScript before loading the map with shaders).
#define WORLDGEN_SHADER_SCRIPT "Shaders/world.shd"
// The spare skin of the static models' box ("Models\Props\crate.skin").
#define WORLDGEN_SPARE_SKIN "Models\\Props\\crate.skin"

// Writes what a generated map uses beside it under folder: the shader script
// (every world, sky, prop and fall-back shader, "LightMapShader" and
// "InvBrushShader"), one 8 x 8 TGA texture per shader under
// Textures/World, and the box models of the static placements
// (Models/Props/box.model with the skins barrel.skin, WATERjug.skin and
// crate.skin). With a shader manager running, the shaders the skins name
// (and "DefaultMESHShader") are defined there before the skins are written:
// a skin looks up its shaders as it is made. 1 when every file was written.
int WorldGenWriteContent(const char* folder);

// Appends the packed form of a visibility row: literal bytes, {0x00, c} and
// {0xFF, c} for runs of c + 1 (at most 256) bytes.
void WorldGenPackRow(const uint8_t* row, int rowBytes, std::vector<uint8_t>& out);

// The preset's cells in the world's frame (y up; cell (x, y, z) spans
// [x, x + 1] * WorldGenCellSize() along x and so on): dims x, y, z;
// empty[(z * dims[1] + y) * dims[0] + x] is 1 for an empty cell; rooms as
// {x0, y0, z0, x1, y1, z1} (exclusive upper bounds). 0 for an unknown preset.
int WorldGenLayoutCells(const char* preset, const int* args, int dims[3], std::vector<uint8_t>& empty,
                        std::vector<std::vector<int>>& rooms);
// The side of a generator cell in world units.
float WorldGenCellSize();

// ---- the terrain of the yard (worldgen_terrain.cpp) ---------------------------------------------
class cTerrain;
// Samples per side of the "demo" preset's yard terrain.
#define WORLDGEN_TERRAIN_SIZE 129
// The base path of the yard's split shaders: MEADOW00 .. MEADOW15.
#define WORLDGEN_TERRAIN_SHADER_PATH "terrain\\meadow.tga"
// Fills the terrain's samples with hills (a sum of sines whose phases and
// frequencies come from seed), at most a quarter of the sample range.
void WorldGenFillHills(cTerrain& terrain, unsigned seed);
// Gives the world a terrain of size samples per side (2^k + 1, 3..16385)
// over the last room of the preset (the sky room): hills, one hidden block
// of 4 x 4 cells (the hole under a shed), a direction map of uniform and
// block tiles, terrain visibility rows per leaf (the sky room's leaves see
// all of it, the others the blocks some straight line from their cell
// reaches through a doorway into the sky room), visibility level
// levels - 3, split level 2 and WORLDGEN_TERRAIN_SHADER_PATH. 1, or 0 for
// a size that is not 2^k + 1 or an unknown preset.
int WorldGenAddTerrain(cBspTree& world, const char* preset, const int* args, int size);
// The hidden-block entry the yard's terrain carries for size samples per side.
unsigned WorldGenTerrainHole(int size);

// ---- weather (worldgen_weather.cpp) ----------------------------------------------------------------
// The grass masks WorldGenWriteWeatherContent writes (file-manager names).
#define WORLDGEN_GRASS_BITS "Textures/grass_bits.msk"
#define WORLDGEN_GRASS_TYPES "Textures/grass_types.msk"
// A grass mask file's bytes: version (256 bit mask, 512 type map), W, H,
// then stripes of grass (bit mask) or a type set per quarter with levels
// growing along v (type map; type heights 0.3, 0.5, 0.8 and 0). Other
// versions or sizes give the 10-byte header only.
std::vector<uint8_t> WorldGenGrassMask(int version, int w, int h);
// Writes both grass masks and the grass texture (a 32 x 32 TGA, one grass
// type per quadrant) under folder. 1 when all were written.
int WorldGenWriteWeatherContent(const char* folder);
// Gives the world rain (dropsPerLeaf drops in every open leaf, falling
// along -y onto the first brush below, with that surface, or onto the
// terrain where it stands higher) and, when grass
// and a terrain, a grass block ("GrassBlades", 60 units, 90 cells, sprite
// 0.4 x 0.5) naming the bit mask (grass 1) or the type map (2).
int WorldGenAddWeather(cBspTree& world, int dropsPerLeaf, int grass);

// ---- the level map of a preset (worldgen_level_map.cpp) ---------------------------------------------
// Writes the preset's level map with cLevelMap::Save (load it with flag 2):
// each room's floor outline as a loop of four points, an agent in each
// room's middle, the info area "Room A" in the first room, an exit area
// over the last, one level over the whole height; map points are world
// points. 1, or 0 for an unknown preset or a failed write.
int WorldGenWriteLevelMap(const char* preset, const int* args, const char* path);
// ---- vegetation and shadow content (worldgen_vegetation.cpp) -----------------------------------------
// The fade texture of the shadow-map shaders (file-manager name).
#define WORLDGEN_SHADOW_FADE "textures/ShdBackPrj_X5.tga"
// Writes the fade texture under folder: 32 x 4, black, alpha a horizontal
// ramp (opaque up to the middle, clear at the right edge). 1 when written.
int WorldGenWriteShadowContent(const char* folder);
// The model names of the yard's plants.
#define WORLDGEN_BUSH_MODEL "Models\\Props\\bush.skin"
#define WORLDGEN_TREE_MODEL "Models\\Props\\tree.skin"
// Bushes and trees on the ground of the preset's last room (the yard),
// standing on its terrain when it has one: the two model names are added
// and the placements appended as vegetation (past the placements the model
// visibility rows cover) and listed in the leaves they reach. 1, or 0 for
// an unknown preset or a world without room for them.
int WorldGenAddVegetation(cBspTree& world, const char* preset, const int* args);
// Placements WorldGenAddVegetation makes: bushes, then trees.
enum { WORLDGEN_BUSHES = 6, WORLDGEN_TREES = 2 };
