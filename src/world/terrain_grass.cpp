// Terrain grass: construction, the grass block, building, the masks and
// the wrap-around window with its update family. Drawing is in
// terrain_grass_draw.cpp.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/stream_endian.h"
#include "platform/crt.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "world/terrain.h"
#include "world/terrain_grass.h"

namespace
{
// Load compares the stored version for exact equality; Save writes this same float, so its blocks
// pass.
const float kGrassVersion = 3.15f;
const float kBlockSize = 60.0f;
const int kBlockGrid = 90;
const int kDefaultMask = 256;

// log2 of a supported mask width, else -1.
int MaskLog2(int w)
{
    switch (w)
    {
    case 256: return 8;
    case 512: return 9;
    case 1024: return 10;
    case 2048: return 11;
    default: return -1;
    }
}

// Clearing all 256 bytes first gives Save a fully defined array to write, and copying at most 255
// characters keeps the end zero. A null name becomes empty. As dest is wiped before the copy, name
// must not point into it.
void CopyName(char* dest, const char* name)
{
    memset(dest, 0, GRASS_NAME_SIZE);
    strncpy(dest, name ? name : "", GRASS_NAME_SIZE - 1);
}

int ReadExact(cFile* file, void* dest, int64_t bytes)
{
    return file->Read(dest, bytes) == bytes;
}

// trunc(value) for mask coordinates; values beyond any int wrap into the
// mask like any other (their low bits are what the mask reads).
int64_t TruncCoord(float value)
{
    // Written as a negated test so that NaN also ends up as 0; the limit lies just under the range
    // of int64_t, where the cast is still defined.
    if (!(std::fabs(value) < 9.0e18f))
        return 0;
    return int64_t(value);
}
}   // namespace

tRect<float> cTerrainGrass::m_grassTypeMapping[4] = {
    tRect<float>(0.0f, 0.0f, 0.5f, 0.5f), tRect<float>(0.5f, 0.0f, 1.0f, 0.5f),
    tRect<float>(0.0f, 0.5f, 0.5f, 1.0f), tRect<float>(0.5f, 0.5f, 1.0f, 1.0f)};
int cTerrainGrass::m_nBoundIndex[GRASS_TANKS];
float cTerrainGrass::m_fSin[256];
float cTerrainGrass::m_fLength = 0.0f;
// MyRand indexes this with the low five bits of its state, so the table must keep 32 entries.
float cTerrainGrass::m_fRandValues[32] = {0.983f, 0.873f, 0.231f, 0.769f, 0.023f, 0.349f, 0.298f, 0.923f,
                                          0.337f, 0.261f, 0.898f, 0.907f, 0.3f,   0.908f, 0.3f,   0.98f,
                                          0.982f, 0.875f, 0.3f,   0.987f, 0.982f, 0.98f,  0.123f, 0.231f,
                                          0.743f, 0.123f, 0.745f, 0.435f, 0.129f, 0.435f, 0.129f, 0.857f};
// Number of bits set in the index, which is a set of up to four types: 11 is binary 1011 and gives
// 3.
uint8_t cTerrainGrass::m_nNumGrassesOnType[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
// Row s lists the types whose bits are set in s, repeated from the start to fill four places. Row
// 5 (types 0 and 2) reads 0, 2, 0, 2 and row 7 reads 0, 1, 2, 0. Row 0 is all zeros, so its count
// in m_nNumGrassesOnType must be consulted to tell it from type 0.
uint8_t cTerrainGrass::m_nGrassesOnType[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 1, 0, 1}, {2, 2, 2, 2}, {0, 2, 0, 2}, {1, 2, 1, 2}, {0, 1, 2, 0},
    {3, 3, 3, 3}, {0, 3, 0, 3}, {1, 3, 1, 3}, {0, 1, 3, 0}, {2, 3, 2, 3}, {0, 2, 3, 0}, {1, 2, 3, 1}, {0, 1, 2, 3}};
int cTerrainGrass::m_bDrawGrass = 1;

cTerrainGrass* CreateTerrainGrass()
{
    return snew<cTerrainGrass>();
}

void DeleteTerrainGrass(cTerrainGrass*& grass)
{
    if (grass)
        sdelete(grass);
    grass = nullptr;
}

// Leaves an object that draws nothing: the grid is 0, which Draw tests, and no tank, shader or
// mask exists until Init.
cTerrainGrass::cTerrainGrass()
    : m_fSize(0.0f), m_nGrid(0), m_nHalfGrid(0), m_vSprite(0.0f, 0.0f), m_fMaskScaleX(0.0f), m_fMaskScaleZ(0.0f),
      m_pBitMask(nullptr), m_nBitShift(5), m_nCoordMask(255), m_pTypeMap(nullptr), m_nTypeShift(8), m_nRand(0),
      m_bFirstUpdate(1), m_pTerrain(nullptr), m_nShader(-1), m_nCentreX(-1), m_nCentreZ(-1), m_nTankCells(0),
      m_bUseCamera(1), m_vCustomGrowPoint(0.0f, 0.0f, 0.0f), m_nMaskW(kDefaultMask), m_nMaskH(kDefaultMask),
      m_pBeforeDraw(nullptr), m_pAfterDraw(nullptr), m_fClock(0.0f), m_fLastDraw(0.0f), m_nFilledCells(0),
      m_nTouchedTanks(0), m_nDrawnTanks(0), m_pLines(nullptr)
{
    GUARD_BEGIN("cTerrainGrass::cTerrainGrass");
    memset(m_szShader, 0, sizeof(m_szShader));
    memset(m_szMask, 0, sizeof(m_szMask));
    for (int i = 0; i < GRASS_TANKS; ++i)
    {
        m_nCounts[i] = 0;
        // -1 marks a slot without a tank; Tank and FreeTanks both rely on it.
        m_nTankHandles[i] = -1;
        m_fSway[i] = 0.0f;
    }
    for (tAABB& box : m_bounds)
        box = tAABB(0, 0, 0, 0, 0, 0);
    for (float& h : m_fTypeHeights)
        h = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            // Group g covers a 2 x 2 block of the 8 x 8 tanks. Group 5 (i = 1, j = 1) gets tanks
            // 18, 19, 26 and 27. The table is static, and each construction writes the same values
            // again.
            const int g = 4 * i + j;
            m_nBoundIndex[4 * g + 0] = (2 * i) * 8 + 2 * j;
            m_nBoundIndex[4 * g + 1] = (2 * i) * 8 + 2 * j + 1;
            m_nBoundIndex[4 * g + 2] = (2 * i + 1) * 8 + 2 * j;
            m_nBoundIndex[4 * g + 3] = (2 * i + 1) * 8 + 2 * j + 1;
        }
    // One full sine period around 0.125, running from -0.125 at k = 192 to 0.375 at k = 64.
    for (int k = 0; k < 256; ++k)
        m_fSin[k] = 0.125f + 0.25f * std::sin(float(k) * 6.2831853f / 256.0f);
    GUARD_END;
}

// Releases the shader, the tanks, both kinds of mask and the line table. The terrain given to
// SetMap is not owned and is left alone.
cTerrainGrass::~cTerrainGrass()
{
    GUARD_BEGIN("cTerrainGrass::~cTerrainGrass");
    if (m_nShader != -1 && shaderManager)
        shaderManager->DeleteShader(m_nShader);
    m_nShader = -1;
    FreeTanks();
    if (m_pBitMask)
        sdelete_array(m_pBitMask);
    if (m_pTypeMap)
        sdelete_array(m_pTypeMap);
    if (m_pLines)
        sdelete_array(m_pLines);
    GUARD_END;
}

// Null when there is no renderer or the slot holds -1, so callers test the result before use.
cRenderParticleTank* cTerrainGrass::Tank(int tank) const
{
    return render && m_nTankHandles[tank] != -1 ? render->GetParticleTank(m_nTankHandles[tank]) : nullptr;
}

// Leaves every slot at -1 with a count of 0, so a second call does nothing more. Init relies on
// this before making tanks of a new size.
void cTerrainGrass::FreeTanks()
{
    for (int i = 0; i < GRASS_TANKS; ++i)
    {
        if (m_nTankHandles[i] != -1 && render)
            render->DeleteParticleTank(m_nTankHandles[i]);
        m_nTankHandles[i] = -1;
        m_nCounts[i] = 0;
    }
}

// The half grid, the tank size and the line table are derived from the grid in Init and do not
// follow a change made here.
void cTerrainGrass::SetParams(const char* shader, const char* mask, float size, int grid, const tVect2& sprite)
{
    CopyName(m_szShader, shader);
    CopyName(m_szMask, mask);
    m_fSize = size;
    m_nGrid = grid;
    m_vSprite = sprite;
}

void cTerrainGrass::SetMap(cTerrain* terrain)
{
    GUARD_BEGIN("cTerrainGrass::SetMap");
    m_pTerrain = terrain;
    ComputeMaskScale();
    GUARD_END;
}

// The mask repeats across the terrain: 100 mask widths per terrain side.
void cTerrainGrass::ComputeMaskScale()
{
    // Without a terrain, or with a size that would make the span zero, the previous scales stay.
    if (!m_pTerrain || m_pTerrain->size < 2)
        return;
    const float span = float(m_pTerrain->size - 1);
    // Mask cells per world unit. A 256 mask on a terrain of size 1025 with scale 2 gives 25600 /
    // 2048 = 12.5, so the mask repeats every 20.48 units.
    m_fMaskScaleX = 100.0f * float(m_nMaskW) / (span * m_pTerrain->scale.x);
    m_fMaskScaleZ = 100.0f * float(m_nMaskH) / (span * m_pTerrain->scale.z);
}

int cTerrainGrass::Load(cFile* file, int build)
{
    GUARD_BEGIN("cTerrainGrass::Load");
    uint8_t b[GRASS_FILE_BLOCK];
    // The version is read on its own first, so a block of another version is refused after 4
    // bytes.
    if (!file || !ReadExact(file, b, 4))
        return 0;
    const float version = LoadLEFloat(b);
    if (version != kGrassVersion)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Invalid grass version ! File version %f build version %f\n",
                                double(version), double(kGrassVersion));
        return 0;
    }
    if (!ReadExact(file, b + 4, GRASS_FILE_BLOCK - 4))
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Terrain grass block cut short\n");
        return 0;
    }
    // Offsets in the block: version 0, shader 4, mask 260, window size 516, grid 520, sprite 524
    // and 528. Save writes the same layout, so both must change together.
    memcpy(m_szShader, b + 4, GRASS_NAME_SIZE);
    memcpy(m_szMask, b + 260, GRASS_NAME_SIZE);
    // The file may fill all 256 bytes of a name, so the last one is forced to zero.
    m_szShader[GRASS_NAME_SIZE - 1] = 0;
    m_szMask[GRASS_NAME_SIZE - 1] = 0;
    m_vSprite = tVect2(LoadLEFloat(b + 524), LoadLEFloat(b + 528));
    // The stored window is not used: every map grows the same window.
    m_fSize = kBlockSize;
    m_nGrid = kBlockGrid;
    if (build)
        Init(m_szShader, m_szMask, m_fSize, m_nGrid, m_vSprite);
    return 1;
    GUARD_END;
}

void cTerrainGrass::Save(FILE* file)
{
    GUARD_BEGIN("cTerrainGrass::Save");
    if (!file)
        return;
    uint8_t b[GRASS_FILE_BLOCK];
    StoreLEFloat(b, kGrassVersion);
    memcpy(b + 4, m_szShader, GRASS_NAME_SIZE);
    memcpy(b + 260, m_szMask, GRASS_NAME_SIZE);
    // After Init these are the adjusted window values, such as 88 for a requested grid of 90; Load
    // skips both fields.
    StoreLEFloat(b + 516, m_fSize);
    StoreLE32(b + 520, uint32_t(m_nGrid));
    StoreLEFloat(b + 524, m_vSprite.x);
    StoreLEFloat(b + 528, m_vSprite.y);
    fwrite(b, 1, GRASS_FILE_BLOCK, file);
    GUARD_END;
}

// Can be called again on a built object: the old line table, shader, tanks and masks are released
// before their replacements are made. The mask scales come last because they depend on the width
// of the mask just read.
void cTerrainGrass::Init(const char* shader, const char* mask, float size, int grid, const tVect2& sprite)
{
    GUARD_BEGIN("cTerrainGrass::Init");
    // Size and grid are stretched by the same factor to keep the cell width about the same. With
    // m_fLength 120 and size 60, k is 2, and a grid of 90 becomes 180, then 176 after rounding.
    const float k = m_fLength == 0.0f ? 1.0f : m_fLength / size;
    char shaderName[GRASS_NAME_SIZE], maskName[GRASS_NAME_SIZE];
    // Load passes the object's own name arrays, and CopyName clears its target first, so copying
    // straight into the members would erase the names. The local copies prevent that.
    CopyName(shaderName, shader);
    CopyName(maskName, mask);
    memcpy(m_szShader, shaderName, GRASS_NAME_SIZE);
    memcpy(m_szMask, maskName, GRASS_NAME_SIZE);
    m_fSize = size * k;
    const float cells = k * float(grid);
    // The grid must divide into 8 tanks per side: 90 becomes 88, or 11 cells per tank side. A cell
    // count out of range gives 0, which makes no tanks and stops Draw.
    int g = cells > 0.0f && cells < 65536.0f ? int(cells) & ~7 : 0;
    m_nGrid = g;
    m_nHalfGrid = g / 2;
    m_vSprite = sprite;
    m_nTankCells = g / 8;
    // The tanks are made anew below, so nothing filled for the earlier window may count as
    // present.
    m_bFirstUpdate = 1;
    if (m_pLines)
        sdelete_array(m_pLines);
    m_pLines = g > 0 ? snew_array<int>(size_t(2 * g)) : nullptr;
    m_nCentreX = m_nCentreZ = -1;

    if (shaderManager)
    {
        if (m_nShader != -1)
            shaderManager->DeleteShader(m_nShader);
        shaderManager->BeginShadersLoad();
        m_nShader = shaderManager->LoadShader(m_szShader);
        // A grass shader that cannot be loaded is replaced by the default one; only when both fail
        // is the error raised.
        if (m_nShader == -1)
            m_nShader = shaderManager->LoadShader("DefaultFXShader");
        shaderManager->EndShadersLoad();
        if (m_nShader == -1)
            cDebugSystem::SendToLogRaiseException(LOG_ERROR, "Terrain grass didn't find any suitable shader\n");
    }

    FreeTanks();
    // Each tank holds a square of cells: a grid of 88 gives 11 x 11 = 121 particles, and 64 tanks
    // cover all 7744 cells.
    const int particles = m_nTankCells * m_nTankCells;
    if (render && particles > 0)
        for (int i = 0; i < GRASS_TANKS; ++i)
        {
            m_nTankHandles[i] = render->CreateParticleTank(particles);
            cRenderParticleTank* tank = Tank(i);
            // A tank the renderer made smaller than the cells it must hold is not used.
            if (tank && tank->GetNumParticles() < particles)
            {
                cDebugSystem::SendToLog(LOG_ERROR, "Terrain grass: a tank of %d cells refused by the renderer\n",
                                        particles);
                render->DeleteParticleTank(m_nTankHandles[i]);
                m_nTankHandles[i] = -1;
                tank = nullptr;
            }
            // A tank that could not be made leaves only its own slot empty; the loop goes on with
            // the others.
            if (!tank)
                continue;
            tank->SetDrawingParticleCount(particles);
            tRenderParticleTankLockData d[RENDER_PTANK_STREAMS];
            int locked = 1;
            // Once a lock fails the remaining streams are not tried, and nothing is written unless
            // all of them are locked.
            for (int s = 0; s < RENDER_PTANK_STREAMS; ++s)
                locked = locked && tank->Lock(_tRenderParticleTankFlag(s), d[s]);
            // Each stream has its own stride and element type, in order: position, sprite size, a
            // 32-bit colour, one float and a texture rectangle. The casts below must match that
            // order.
            if (locked)
                for (int p = 0; p < particles; ++p)
                {
                    *reinterpret_cast<tVect3*>(static_cast<uint8_t*>(d[0].data) + p * d[0].stride) = tVect3(0, 0, 0);
                    *reinterpret_cast<tVect2*>(static_cast<uint8_t*>(d[1].data) + p * d[1].stride) = m_vSprite;
                    *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d[2].data) + p * d[2].stride) = 0xFFFFFFFFu;
                    *reinterpret_cast<float*>(static_cast<uint8_t*>(d[3].data) + p * d[3].stride) = 0.0f;
                    *reinterpret_cast<tRect<float>*>(static_cast<uint8_t*>(d[4].data) + p * d[4].stride) =
                        tRect<float>(0.0f, 0.0f, 1.0f, 1.0f);
                }
            tank->Unlock();
            // Half the sprite height: 0.2 for a sprite 0.4 high.
            tVect2 centre(0.0f, m_vSprite.y * 0.5f);
            tank->SetCenter(centre);
        }

    // Both are dropped because the new file may be of the other kind. After the steps below
    // exactly one of the two is set, and MaskAt uses that to choose the lookup.
    if (m_pBitMask)
        sdelete_array(m_pBitMask);
    if (m_pTypeMap)
        sdelete_array(m_pTypeMap);
    m_pBitMask = m_pTypeMap = nullptr;
    // An empty mask name or a missing file manager takes the same path as a file that cannot be
    // opened, and ends with grass everywhere.
    cFile* file = fileManager && m_szMask[0] ? fileManager->Open(m_szMask, FILE_MODE_DEFAULT) : nullptr;
    if (!file)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Terrain grass mask file %s couldn't be loaded\n", m_szMask);
        DefaultMask();
    }
    else
    {
        ReadMask(file);
        cFileManager::Close(file);
    }
    ComputeMaskScale();
    GUARD_END;
}

// Grass everywhere.
void cTerrainGrass::DefaultMask()
{
    if (m_pBitMask)
        sdelete_array(m_pBitMask);
    m_nMaskW = m_nMaskH = kDefaultMask;
    // A row of 256 bits is 32 bytes, so the row shift is 5 and the whole mask takes 8192 bytes.
    m_nBitShift = 5;
    m_nCoordMask = kDefaultMask - 1;
    m_pBitMask = snew_array<uint8_t>(kDefaultMask * kDefaultMask / 8);
    memset(m_pBitMask, 0xFF, kDefaultMask * kDefaultMask / 8);
}

// The two version bytes choose the format. A cut or unknown file falls back to the full mask,
// whereas a type map with a bad size ends up with no grass.
void cTerrainGrass::ReadMask(cFile* file)
{
    uint8_t b[2];
    if (!ReadExact(file, b, 2))
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Terrain grass mask file %s couldn't be loaded\n", m_szMask);
        DefaultMask();
        return;
    }
    const int version = LoadLE16(b);
    if (version == GRASS_MASK_BITS)
        ReadBitMask(file);
    else if (version == GRASS_MASK_TYPES)
        ReadTypeMap(file);
    else
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Terrain grass mask file %s couldn't be loaded version conflict\n",
                                m_szMask);
        DefaultMask();
    }
}

// W and H at offsets 2 and 6 (the stream is past the version): a size the
// lookups can address (W = H, a supported width) whose bytes the file
// holds in full; else the resolution message and 0.
static int ReadMaskSize(cFile* file, int& w, int& h, int64_t headerLeft, int64_t bytesPerCell8)
{
    uint8_t b[8];
    // Zeroed so that the caller's message shows 0 x 0 when the header is cut short.
    w = h = 0;
    if (!ReadExact(file, b, 8))
        return 0;
    w = int32_t(LoadLE32(b));
    h = int32_t(LoadLE32(b + 4));
    // Rejecting negative and odd sizes here keeps the product below small and positive.
    if (MaskLog2(w) < 0 || h != w)
        return 0;
    // bytesPerCell8 counts bits per cell: 1 for a bit mask, 8 for a type map. At 512 x 512 that
    // needs 32768 bytes, or 16 + 262144 with the four type heights still ahead.
    const int64_t need = headerLeft + int64_t(w) * h * bytesPerCell8 / 8;
    return file->GetSize() - file->GetPos() >= need;
}

void cTerrainGrass::ReadBitMask(cFile* file)
{
    int w, h;
    if (!ReadMaskSize(file, w, h, 0, 1))
    {
        cDebugSystem::SendToLog(LOG_ERROR,
                                "Invalid mask resolution (%d x %d), supported resolutions 256x256, 512x512, "
                                "1024x1024, 2048x2048\n",
                                w, h);
        DefaultMask();
        return;
    }
    const int bytes = w * h / 8;
    m_pBitMask = snew_array<uint8_t>(size_t(bytes));
    // Bytes the read does not deliver would count as grass; the type map is cleared to 0 instead,
    // so there they count as bare.
    memset(m_pBitMask, 0xFF, size_t(bytes));
    file->Read(m_pBitMask, bytes);
    m_nMaskW = w;
    m_nMaskH = h;
    // Eight cells share a byte, so the row shift is three less than log2 of the width: 1024 gives
    // 7, or 128 bytes per row.
    m_nBitShift = MaskLog2(w) - 3;
    m_nCoordMask = w - 1;
}

void cTerrainGrass::ReadTypeMap(cFile* file)
{
    int w, h;
    const int ok = ReadMaskSize(file, w, h, 16, 8);
    uint8_t b[16];
    if (!ok || !ReadExact(file, b, 16))
    {
        cDebugSystem::SendToLog(LOG_ERROR,
                                "Invalid mask resolution (%d x %d), supported resolutions 256x256, 512x512, "
                                "1024x1024, 2048x2048\n",
                                w, h);
        // No grass anywhere.
        m_nMaskW = m_nMaskH = kDefaultMask;
        m_nTypeShift = 8;
        m_nCoordMask = kDefaultMask - 1;
        m_pTypeMap = snew_array<uint8_t>(kDefaultMask * kDefaultMask);
        memset(m_pTypeMap, 0, kDefaultMask * kDefaultMask);
        // The lookups still run on the empty map, so the type heights get a defined value, the
        // sprite's own height.
        for (float& t : m_fTypeHeights)
            t = m_vSprite.y;
        return;
    }
    for (int t = 0; t < 4; ++t)
    {
        m_fTypeHeights[t] = LoadLEFloat(b + 4 * t);
        // A stored height of 0 stands for the sprite height given to Init.
        if (m_fTypeHeights[t] == 0.0f)
            m_fTypeHeights[t] = m_vSprite.y;
    }
    m_pTypeMap = snew_array<uint8_t>(size_t(w) * size_t(h));
    memset(m_pTypeMap, 0, size_t(w) * size_t(h));
    file->Read(m_pTypeMap, int64_t(w) * h);
    m_nMaskW = w;
    m_nMaskH = h;
    // One byte per cell here, so the row shift is the full log2 of the width.
    m_nTypeShift = MaskLog2(w);
    m_nCoordMask = w - 1;
}

// Advances a repeatable sequence held in m_nRand and returns a table entry. From state 0 the
// states run 1, 3, 16, giving 0.873, 0.769, 0.982. The arithmetic is unsigned so that overflow
// wraps, and masking the shift keeps it below 32.
float cTerrainGrass::MyRand()
{
    const uint32_t s = uint32_t(m_nRand);
    m_nRand = int32_t(s + (s << ((s - 1u) & 31u)) + 1u);
    return m_fRandValues[uint32_t(m_nRand) & 31u];
}

// Returns the raw bit, not 1: with a shift of 5, u = 13 and v = 2 test byte 65 and yield 32 when
// set. u and v must already be wrapped into the mask, as nothing is checked here.
int cTerrainGrass::GetGrassType(int u, int v) const
{
    return m_pBitMask[(v << m_nBitShift) + (u >> 3)] & (1 << (u & 7));
}

int cTerrainGrass::GetGrassTypeAndHeight(int u, int v) const
{
    return m_pTypeMap[(v << m_nTypeShift) + u];
}

int cTerrainGrass::MaskAt(float x, float z, int& u, int& v) const
{
    const tVect3 origin = m_pTerrain ? m_pTerrain->origin : tVect3(0, 0, 0);
    // Widths are powers of two, so the AND wraps any coordinate into the mask, negative ones
    // included: -3 & 255 is 253. That is what repeats the mask over the terrain.
    u = int(TruncCoord((x - origin.x) * m_fMaskScaleX) & m_nCoordMask);
    v = int(TruncCoord((z - origin.z) * m_fMaskScaleZ) & m_nCoordMask);
    if (m_pTypeMap)
        return GetGrassTypeAndHeight(u, v);
    // With no mask built yet, there is no grass at any point.
    return m_pBitMask ? GetGrassType(u, v) : 0;
}

int cTerrainGrass::OnGrass(float x, float z)
{
    GUARD_BEGIN("cTerrainGrass::OnGrass");
    int u, v;
    const int cell = MaskAt(x, z, u, v);
    // In a type map only the low nibble says whether grass grows; a byte of 0x30 has a height
    // level but no type and gives 0.
    return (m_pTypeMap ? (cell & 15) : cell) != 0 ? 1 : 0;
    GUARD_END;
}

// The point lasts for one drawn frame, since Draw then switches back to the camera. A lasting
// custom point has to be set again before each Draw.
void cTerrainGrass::SetCustomGrowPoint(const tVect3& point)
{
    m_vCustomGrowPoint = point;
    m_bUseCamera = 0;
}
