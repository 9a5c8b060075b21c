#pragma once
// cTerrainGrass: grass grown on the terrain around the viewer. A square
// window of G x G cells (D world units across) follows the viewer or a
// custom grow point; each cell carries at most one camera-facing sprite at
// a jittered spot, standing on the terrain height, present where the grass
// mask says so. The window is a wrap-around grid, so crossing a cell border
// refills only the cells entering it. The grid is split into 8 x 8 particle
// tanks that are culled (16 group boxes, then tank boxes), sorted far to
// near and drawn with one shader; near tanks sway in a travelling sine wave
// and sprites fade with their distance from the window's centre.
//
// Grass block (the map's grass chunk, 532 bytes, little-endian): f32
// version 3.15; 256-byte shader name; 256-byte mask file name; f32 D; i32
// G; f32 sprite width, height. Mask file: u16 version (256 bit mask, 512
// type map), i32 W at 2, i32 H at 6; a bit mask then holds W x H / 8 bytes,
// a type map 4 f32 type heights and W x H bytes (low nibble: type set,
// high nibble: height level). W = H, one of 256, 512, 1024, 2048.
//
//   cTerrainGrass* grass = CreateTerrainGrass();
//   grass->SetMap(terrain);
//   grass->Init("GrassShader", "grass.msk", 60.0f, 90, tVect2(0.5f, 0.4f));
//   grass->Update(dt);  grass->Draw();           // each frame
//   DeleteTerrainGrass(grass);
#include <cstdint>
#include <cstdio>

#include "core/sort.h"
#include "math/aabb.h"
#include "math/rect.h"
#include "math/vector.h"

class cFile;
class cTerrain;
class cRenderParticleTank;

enum
{
    GRASS_TANKS = 64,
    GRASS_GROUPS = 16,
    GRASS_NAME_SIZE = 256,
    GRASS_FILE_BLOCK = 532,
    GRASS_MASK_BITS = 256,   // mask file versions
    GRASS_MASK_TYPES = 512,
};

typedef void (*tGrassCallBack)();

class cTerrainGrass
{
public:
    cTerrainGrass();
    virtual ~cTerrainGrass();

    // Stores the five values; builds nothing.
    void SetParams(const char* shader, const char* mask, float size, int grid, const tVect2& sprite);
    // Attaches the terrain (heights, mask scales). Before Load and Init.
    void SetMap(cTerrain* terrain);
    // The grass block at the file's position: 0 on a short read or a version
    // other than 3.15 (logged). D and G become 60 and 90 whatever the block
    // held; with build, Init follows.
    int Load(cFile* file, int build);
    // Writes the grass block.
    void Save(FILE* file);
    // Builds the shader, the 64 tanks and the mask. The window is size
    // units (m_fLength when set, with the grid scaled alike) and the grid
    // rounded down to a multiple of 8.
    void Init(const char* shader, const char* mask, float size, int grid, const tVect2& sprite);
    // Per frame: moves the window, culls, sways, sorts and draws.
    void Draw();
    // Moves the window to the cell of the point (refilling entering cells).
    void Update(const tVect3& point);
    // Advances the clock.
    void Update(float seconds) { m_fClock += seconds; }
    void Reset() { m_fClock = 0.0f; }
    float GetTime() const { return m_fClock; }
    // Grow around point at the next drawn frame instead of the camera.
    void SetCustomGrowPoint(const tVect3& point);
    const tVect3& GetCustomGrowPoint() const { return m_vCustomGrowPoint; }
    void SetBeforeDrawCallBack(tGrassCallBack f) { m_pBeforeDraw = f; }
    void SetAfterDrawCallBack(tGrassCallBack f) { m_pAfterDraw = f; }
    tGrassCallBack GetBeforeDrawCallBack() const { return m_pBeforeDraw; }
    tGrassCallBack GetAfterDrawCallBack() const { return m_pAfterDraw; }
    // 1 when the mask has grass at the world point.
    int OnGrass(float x, float z);

    // Read access for tools and tests.
    float GetSize() const { return m_fSize; }
    int GetGrid() const { return m_nGrid; }
    const char* GetShaderName() const { return m_szShader; }
    const char* GetMaskName() const { return m_szMask; }
    const tVect2& GetSpriteSize() const { return m_vSprite; }
    int GetMaskWidth() const { return m_nMaskW; }
    int HasTypeMap() const { return m_pTypeMap != nullptr; }
    float GetTypeHeight(int t) const { return m_fTypeHeights[t]; }
    int GetTankHandle(int tank) const { return m_nTankHandles[tank]; }
    int GetTankCount(int tank) const { return m_nCounts[tank]; }
    int GetCentreX() const { return m_nCentreX; }
    int GetCentreZ() const { return m_nCentreZ; }
    const tAABB& GetBound(int i) const { return m_bounds[i]; }
    // Cells filled and tanks touched (bit per tank) by the last Update(point).
    int GetLastFilledCells() const { return m_nFilledCells; }
    uint64_t GetLastTouchedTanks() const { return m_nTouchedTanks; }
    int GetLastDrawnTanks() const { return m_nDrawnTanks; }
    // Slot (s, t) of the window: its tank and particle.
    void SlotOf(int s, int t, int& tank, int& particle) const;

    static tRect<float> m_grassTypeMapping[4];
    static int m_nBoundIndex[GRASS_TANKS];
    static float m_fSin[256];
    static float m_fLength;
    static float m_fRandValues[32];
    static uint8_t m_nNumGrassesOnType[16];
    static uint8_t m_nGrassesOnType[16][4];
    static int m_bDrawGrass;

protected:
    float MyRand();
    int GetGrassType(int u, int v) const;
    int GetGrassTypeAndHeight(int u, int v) const;

    void UpdateFull(int cx, int cz);
    void UpdateMoveOneCellX(int cx, int cz);
    void UpdateMoveOneCellZ(int cx, int cz);
    void UpdateMoveX(int cx, int cz);
    void UpdateMoveZ(int cx, int cz);
    void UpdateColorAndBound(int cx, int cz);
    void UpdateDynamicParameters(int tankRow, int tankCol, int cx, int cz, float seconds);

private:
    struct tLocked;
    void ComputeMaskScale();
    void DefaultMask();
    void ReadMask(cFile* file);
    void ReadBitMask(cFile* file);
    void ReadTypeMap(cFile* file);
    int MaskAt(float x, float z, int& u, int& v) const;
    void FreeTanks();
    // The renderer's tank behind a handle, looked up at each use: a device
    // reset makes the tanks again under the same handles, so a kept
    // address would point at a freed one.
    cRenderParticleTank* Tank(int tank) const;
    // World column (row) held by slot s for centre c.
    int WorldOf(int s, int c) const;
    void FillTank(int tank, int cx, int cz, int keepCounts);
    void FillCell(tLocked& lock, int tank, int particle, int x, int z, int keepCounts);
    void UpdateMoveColumns(int cx, int cz, int alongX);
    void UpdateMoveLines(int cx, int cz, int alongX);
    // Fills m_pLines for the centre (cx, cz).
    void MapLines(int cx, int cz);

    char m_szShader[GRASS_NAME_SIZE];
    char m_szMask[GRASS_NAME_SIZE];
    float m_fSize;
    int m_nGrid;
    int m_nHalfGrid;
    tVect2 m_vSprite;
    float m_fMaskScaleX;
    float m_fMaskScaleZ;
    int m_nCounts[GRASS_TANKS];
    uint8_t* m_pBitMask;
    int m_nBitShift;
    int m_nCoordMask;
    uint8_t* m_pTypeMap;
    int m_nTypeShift;
    float m_fTypeHeights[4];
    int m_nRand;
    int m_bFirstUpdate;
    cTerrain* m_pTerrain;
    int m_nShader;
    int m_nCentreX;
    int m_nCentreZ;
    int m_nTankHandles[GRASS_TANKS];
    float m_fSway[GRASS_TANKS];
    tAABB m_bounds[GRASS_TANKS + GRASS_GROUPS];
    int m_nTankCells;
    cSort<int, GRASS_TANKS> m_sort;
    int m_bUseCamera;
    tVect3 m_vCustomGrowPoint;
    int m_nMaskW;
    int m_nMaskH;
    tGrassCallBack m_pBeforeDraw;
    tGrassCallBack m_pAfterDraw;
    float m_fClock;
    float m_fLastDraw;
    int m_nFilledCells;
    uint64_t m_nTouchedTanks;
    int m_nDrawnTanks;
    int* m_pLines;   // 2 G: world column of each slot column, then world row of each slot row (made in Init)
};

// A new grass object (null when allocation fails).
cTerrainGrass* CreateTerrainGrass();
// Deletes it and nulls the pointer.
void DeleteTerrainGrass(cTerrainGrass*& grass);
