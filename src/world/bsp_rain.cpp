// The rain: payload reading and writing, scaling and the splash mesh.
// The drawing is in bsp_rain_draw.cpp.
#include <cstring>

#include "core/guard.h"
#include "io/file.h"
#include "io/stream_endian.h"
#include "math/scalar.h"
#include "render/shader_manager.h"
#include "world/bsp_rain.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"

namespace
{
// Load compares this value exactly and Save writes it, so changing it makes Load refuse every
// payload saved before.
const float kRainVersion = 3.15f;
const float kDefaultWidth = 0.01f;
const char kDefaultRainShader[] = "DefaultRainShader";

// Unpacks 40 bytes, ten floats in the order position, normal, u, v, lu, lv. PutVertex writes the
// same order, so the two must change together.
void GetVertex(const uint8_t* at, tVXBsp& v)
{
    float f[10];
    for (int i = 0; i < 10; ++i)
        f[i] = LoadLEFloat(at + 4 * i);
    v = tVXBsp(tVect3(f[0], f[1], f[2]), tVect3(f[3], f[4], f[5]), f[6], f[7], f[8], f[9]);
}

void PutVertex(uint8_t* at, const tVXBsp& v)
{
    const float f[10] = {v.pos.x, v.pos.y, v.pos.z, v.normal.x, v.normal.y, v.normal.z, v.u, v.v, v.lu, v.lv};
    for (int i = 0; i < 10; ++i)
        StoreLEFloat(at + 4 * i, f[i]);
}

// Offsets follow from the 40-byte vertex: top at 0, bottom at 40, then four words at 80, 84, 88
// and 92, which end at 96, the value of RAIN_FILE_DROP. Any new field has to change that constant,
// PutDrop and the stored version as well.
void GetDrop(const uint8_t* at, tRainDrop& d)
{
    GetVertex(at, d.top);
    GetVertex(at + 40, d.bottom);
    d.drawFrame = int32_t(LoadLE32(at + 80));
    d.splashTime = LoadLEFloat(at + 84);
    d.flags = int32_t(LoadLE32(at + 88));
    d.surface = int32_t(LoadLE32(at + 92));
}

void PutDrop(uint8_t* at, const tRainDrop& d)
{
    PutVertex(at, d.top);
    PutVertex(at + 40, d.bottom);
    StoreLE32(at + 80, uint32_t(d.drawFrame));
    StoreLEFloat(at + 84, d.splashTime);
    StoreLE32(at + 88, uint32_t(d.flags));
    // The cast keeps the bit pattern, so a surface of -1 is stored as FFFFFFFF and GetDrop turns
    // it back into -1.
    StoreLE32(at + 92, uint32_t(d.surface));
}

void PutWord(FILE* file, uint32_t v)
{
    uint8_t b[4];
    StoreLE32(b, v);
    fwrite(b, 1, 4, file);
}

void PutFloat(FILE* file, float v)
{
    uint8_t b[4];
    StoreLEFloat(b, v);
    fwrite(b, 1, 4, file);
}

// dest must hold RAIN_NAME_SIZE bytes. strncpy zero-fills what the name leaves over, which matters
// because Save writes the whole buffer and not just the string. Names longer than 255 characters
// are cut, and a null name is stored as an empty one.
void SetName(char* dest, const char* name)
{
    strncpy(dest, name ? name : "", RAIN_NAME_SIZE - 1);
    dest[RAIN_NAME_SIZE - 1] = 0;
}
}   // namespace

// Static, so all rain objects share one clock.
float cBspRain::m_fTime = 0.0f;

cBspRain::cBspRain()
    : m_fVersion(kRainVersion), m_nUnused(0), m_pDrops(nullptr), m_nDrops(0), m_fWidth(kDefaultWidth),
      m_pLeafDrops(nullptr), m_pLeafCounts(nullptr), m_nLeafLists(0), m_nShader(-1), m_nSlopShader(-1),
      m_fDistance(0.0f), m_fTriggerBase(0.0f), m_pTree(nullptr), m_vCamera(0, 0, 0), m_vForward(0, 0, 1),
      m_vSide(kDefaultWidth, 0, 0), m_pSlops(nullptr), m_nSlops(0)
{
    GUARD_BEGIN("cBspRain::cBspRain");
    SetName(m_szShader, kDefaultRainShader);
    SetName(m_szSlopShader, "");
    memset(m_szShader + sizeof(kDefaultRainShader), 0, RAIN_NAME_SIZE - sizeof(kDefaultRainShader));
    memset(m_szSlopShader, 0, RAIN_NAME_SIZE);
    // Relies on the initializer list having set m_pSlops to null, since BuildSlopMesh allocates
    // only when it is null.
    BuildSlopMesh();
    GUARD_END;
}

cBspRain::~cBspRain()
{
    GUARD_BEGIN("cBspRain::~cBspRain");
    Free();
    BspRelease(m_pSlops);
    GUARD_END;
}

// The splash: a ring of five centre vertices, a low ring and a wide high
// ring fading to transparent; 15 triangles. Allocated once: Free keeps it.
void cBspRain::BuildSlopMesh()
{
    if (!m_pSlops)
        m_pSlops = BspAllocRaw<tRainSlop>(RAIN_MAX_SLOPS);
    memset(m_pSlops, 0, sizeof(tRainSlop) * RAIN_MAX_SLOPS);
    m_nSlops = 0;
    for (int j = 0; j < 5; ++j)
    {
        // Steps of 72 degrees: j = 1 gives 2 * 0.62831855 = 1.2566 radians. The three vertices
        // made for one j share angle and u, and sit at indices j, 5 + j and 10 + j.
        const float a = float(2 * j) * 0.62831855f;
        const float s = FastSin(a), c = FastCos(a);
        const float u = 0.2f * float(j);
        SetVertex(m_slopTemplate[j], tVect3(0, 0, 0), 0xFF000000u, u, 0.0f);
        SetVertex(m_slopTemplate[5 + j], tVect3(0.125f * s, 0.07f, 0.125f * c), 0x88000000u, u, 0.5f);
        SetVertex(m_slopTemplate[10 + j], tVect3(0.25f * s, 0.25f, 0.25f * c), 0x00000000u, u, 1.0f);
    }
    uint16_t* idx = m_slopIndices;
    for (int j = 0; j < 5; ++j)
    {
        // Wraps the ring round to its start: for j = 4, k is 0 and the inner triangle is 4, 9, 5.
        const int k = (j + 1) % 5;
        *idx++ = uint16_t(j), *idx++ = uint16_t(5 + j), *idx++ = uint16_t(5 + k);
    }
    for (int j = 0; j < 5; ++j)
    {
        // Each step splits the quad between the low and the high ring into two triangles. With the
        // 15 indices of the inner fan these 30 fill m_slopIndices exactly, 45 in all.
        const int k = (j + 1) % 5;
        *idx++ = uint16_t(5 + j), *idx++ = uint16_t(10 + j), *idx++ = uint16_t(10 + k);
        *idx++ = uint16_t(5 + j), *idx++ = uint16_t(10 + k), *idx++ = uint16_t(5 + k);
    }
    memcpy(m_slopWork, m_slopTemplate, sizeof(m_slopWork));
}

void cBspRain::SetMap(cBspTree* tree)
{
    GUARD_BEGIN("cBspRain::SetMap");
    // Must come before the new leaf count is stored, because FreeLists walks the old pointer array
    // with the old count. The drops themselves stay.
    FreeLists();
    m_pTree = tree;
    m_nLeafLists = tree ? tree->m_nLeafs : 0;
    GUARD_END;
}

// m_nLeafLists must still be the count the arrays were allocated with. The lists go before the
// array that holds their pointers.
void cBspRain::FreeLists()
{
    if (m_pLeafDrops)
    {
        for (int i = 0; i < m_nLeafLists; ++i)
            BspRelease(m_pLeafDrops[i]);
        BspRelease(m_pLeafDrops);
    }
    BspRelease(m_pLeafCounts);
}

void cBspRain::Free()
{
    GUARD_BEGIN("cBspRain::Free");
    if (shaderManager)
    {
        if (m_nShader != -1)
            shaderManager->DeleteShader(m_nShader);
        if (m_nSlopShader != -1)
            shaderManager->DeleteShader(m_nSlopShader);
    }
    // Back to -1, so that a later Free, such as the one in the destructor, does not delete the
    // same shaders twice.
    m_nShader = m_nSlopShader = -1;
    memset(m_szShader, 0, RAIN_NAME_SIZE);
    memset(m_szSlopShader, 0, RAIN_NAME_SIZE);
    SetName(m_szShader, kDefaultRainShader);
    m_fWidth = kDefaultWidth;
    BspRelease(m_pDrops);
    m_nDrops = 0;
    FreeLists();
    m_nSlops = 0;
    GUARD_END;
}

// Reads stop at the end of the payload (the chunk), not of the file.
int cBspRain::Read(cFile* file, void* dest, int64_t bytes)
{
    // The size is tested first, so a read that would cross the end is refused without moving the
    // file position. A partial read counts as failure too.
    return bytes <= Left(file) && file->Read(dest, bytes) == bytes;
}

int64_t cBspRain::Left(cFile* file) const
{
    // Only meaningful once Load has set m_nLoadEnd.
    return m_nLoadEnd - file->GetPos();
}

int cBspRain::Load(cFile* file, int loadShaders)
{
    GUARD_BEGIN("cBspRain::Load");
    // The payload does not store how many leaf lists it has, so the count from SetMap has to
    // outlive the Free. With a wrong count, the names and the distance behind the lists would be
    // read from the wrong place.
    const int leafLists = m_nLeafLists;
    Free();
    m_nLeafLists = leafLists;
    if (!file)
        return 0;
    m_nLoadEnd = file->GetSize();
    // The nearer end wins. At position 100 with a limit of 500, a 1000-byte file is read up to
    // 600, a 400-byte file up to 400.
    if (m_nLoadLimit > 0 && file->GetPos() + m_nLoadLimit < m_nLoadEnd)
        m_nLoadEnd = file->GetPos() + m_nLoadLimit;
    uint8_t b[RAIN_FILE_DROP];
    if (!Read(file, b, 4))
        return 0;
    m_fVersion = LoadLEFloat(b);
    if (m_fVersion != kRainVersion)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "rain invalid version %f. Current is %f\n", double(m_fVersion),
                                double(kRainVersion));
        return 0;
    }
    int ok = Read(file, b, 4);
    // A failed read gives n = 0 and so leaves through the same exit as an empty rain, without a
    // log line.
    const int32_t n = ok ? int32_t(LoadLE32(b)) : 0;
    // A drop count the file cannot hold (or that a u16 list could not name
    // past) is refused before anything is allocated.
    const int64_t left = Left(file);
    // The product is taken in 64 bits: 50,000,000 drops need 4,800,000,000 bytes, which would
    // overflow an int and could slip past the test.
    if (n <= 0 || int64_t(n) * RAIN_FILE_DROP > left)
    {
        if (n != 0)
            cDebugSystem::SendToLog(CH_BSP, "rain: drop count %d refused\n", int(n));
        Free();
        return 0;
    }
    m_pDrops = BspAllocRaw<tRainDrop>(n);
    m_nDrops = n;
    for (int i = 0; ok && i < n; ++i)
    {
        ok = Read(file, b, RAIN_FILE_DROP);
        if (ok)
            GetDrop(b, m_pDrops[i]);
    }
    ok = ok && Read(file, b, 4);
    if (ok)
        m_fWidth = LoadLEFloat(b);
    if (ok && m_nLeafLists > 0)
    {
        m_pLeafDrops = BspAllocRaw<uint16_t*>(m_nLeafLists);
        m_pLeafCounts = BspAllocRaw<int>(m_nLeafLists);
        // Cleared at once, so that after a failure halfway through the lists Free finds null for
        // the leaves not reached.
        memset(m_pLeafDrops, 0, sizeof(uint16_t*) * size_t(m_nLeafLists));
        memset(m_pLeafCounts, 0, sizeof(int) * size_t(m_nLeafLists));
    }
    for (int leaf = 0; ok && leaf < m_nLeafLists; ++leaf)
    {
        ok = Read(file, b, 4);
        const int32_t m = ok ? int32_t(LoadLE32(b)) : 0;
        // An empty leaf keeps its null list and zero count. After a failed read the loop condition
        // ends the loop.
        if (!ok || m == 0)
            continue;
        // Each list is checked against the bytes left and every index
        // against the drop count: a bad list refuses the rain.
        if (m < 0 || int64_t(m) * 2 > Left(file))
        {
            cDebugSystem::SendToLog(CH_BSP, "rain: leaf %d drop list of %d refused\n", leaf, int(m));
            ok = 0;
            break;
        }
        uint16_t* list = BspAllocRaw<uint16_t>(m);
        // Stored before it is filled, so that Free can release the list if a read or an index
        // check fails below.
        m_pLeafDrops[leaf] = list;
        m_pLeafCounts[leaf] = m;
        for (int k = 0; ok && k < m; ++k)
        {
            ok = Read(file, b, 2);
            list[k] = ok ? LoadLE16(b) : 0;
            if (ok && list[k] >= n)
            {
                cDebugSystem::SendToLog(CH_BSP, "rain: leaf %d names drop %d of %d\n", leaf, int(list[k]), int(n));
                ok = 0;
            }
        }
    }
    ok = ok && Read(file, m_szShader, RAIN_NAME_SIZE) && Read(file, m_szSlopShader, RAIN_NAME_SIZE);
    // The file's bytes need not contain a terminator, so one is forced before the names are used
    // as strings.
    m_szShader[RAIN_NAME_SIZE - 1] = 0;
    m_szSlopShader[RAIN_NAME_SIZE - 1] = 0;
    ok = ok && Read(file, b, 8);
    if (!ok)
    {
        Free();
        return 0;
    }
    // Kept only so that Save can write the same word back.
    m_nUnused = int32_t(LoadLE32(b));
    m_fDistance = LoadLEFloat(b + 4);
    if (loadShaders)
        LoadShaders();
    return 1;
    GUARD_END;
}

// Tries the payload's name first, then the built-in fall-backs, with -1 meaning not loaded. The
// stored names are left alone, so Save still writes the original name when a fall-back is in use.
void cBspRain::LoadShaders()
{
    GUARD_BEGIN("cBspRain::Load");
    if (!shaderManager)
        return;
    shaderManager->BeginShadersLoad();
    m_nShader = shaderManager->LoadShader(m_szShader);
    if (m_nShader == -1)
        m_nShader = shaderManager->LoadShader(kDefaultRainShader);
    if (m_nShader == -1)
        m_nShader = shaderManager->LoadShader("DefaultBSPShader");
    if (m_nShader == -1)
    {
        // Closes the BeginShadersLoad bracket before the error is raised, as the normal end of the
        // method is then not reached.
        shaderManager->EndShadersLoad();
        cDebugSystem::SendToLogRaiseException(LOG_ERROR, "coudn't load any suitable shader for rain\n");
    }
    m_nSlopShader = shaderManager->LoadShader(m_szSlopShader);
    if (m_nSlopShader == -1)
        m_nSlopShader = shaderManager->LoadShader("DefaultFXShader");
    if (m_nSlopShader == -1)
    {
        shaderManager->EndShadersLoad();
        cDebugSystem::SendToLogRaiseException(LOG_ERROR, "coudn't load any suitable shader for rain slop\n");
    }
    shaderManager->EndShadersLoad();
    GUARD_END;
}

// Must mirror the read order of Load. Two drops and three leaves with counts 1, 0 and 2 give 8 +
// 192 + 4 + 18 + 512 + 8 = 742 bytes.
void cBspRain::Save(FILE* file)
{
    GUARD_BEGIN("cBspRain::Save");
    if (!file)
        return;
    // The constant and not m_fVersion, which may hold the version of a payload that Load refused.
    PutFloat(file, kRainVersion);
    PutWord(file, uint32_t(m_nDrops));
    if (!m_nDrops)
        return;
    uint8_t b[RAIN_FILE_DROP];
    for (int i = 0; i < m_nDrops; ++i)
    {
        PutDrop(b, m_pDrops[i]);
        fwrite(b, 1, RAIN_FILE_DROP, file);
    }
    PutFloat(file, m_fWidth);
    for (int leaf = 0; leaf < m_nLeafLists; ++leaf)
    {
        // Without a count array each leaf is written as empty, so the file still has one count per
        // leaf as Load expects.
        const int m = m_pLeafCounts ? m_pLeafCounts[leaf] : 0;
        PutWord(file, uint32_t(m));
        for (int k = 0; k < m; ++k)
        {
            StoreLE16(b, m_pLeafDrops[leaf][k]);
            fwrite(b, 1, 2, file);
        }
    }
    fwrite(m_szShader, 1, RAIN_NAME_SIZE, file);
    fwrite(m_szSlopShader, 1, RAIN_NAME_SIZE, file);
    PutWord(file, uint32_t(m_nUnused));
    PutFloat(file, m_fDistance);
    GUARD_END;
}

// Works in place, so calls add up: 2 and then 3 scales by 6. m_fDistance is left as it is.
void cBspRain::Scale(float factor)
{
    GUARD_BEGIN("cBspRain::Scale");
    for (int i = 0; i < m_nDrops; ++i)
    {
        m_pDrops[i].top.pos = m_pDrops[i].top.pos * factor;
        m_pDrops[i].bottom.pos = m_pDrops[i].bottom.pos * factor;
    }
    GUARD_END;
}

void cBspRain::Set(const tRainDrop* drops, int count, float width, const int* leafCounts,
                   const uint16_t* const* leafDrops, int leafs, const char* shader, const char* slopShader,
                   float distance)
{
    GUARD_BEGIN("cBspRain::Set");
    // Releases the current arrays and resets the names before anything is copied, so the arguments
    // must not point into this object, for example at the results of GetDrops or GetShaderName.
    // The shader handles are -1 afterwards, and Set loads no shaders.
    Free();
    FreeLists();
    // Replaces the count taken from the tree in SetMap. It may change only now that the old lists
    // are gone.
    m_nLeafLists = leafs;
    if (count > 0)
    {
        m_pDrops = BspAllocRaw<tRainDrop>(count);
        memcpy(m_pDrops, drops, sizeof(tRainDrop) * size_t(count));
        m_nDrops = count;
    }
    m_fWidth = width;
    if (leafs > 0)
    {
        m_pLeafDrops = BspAllocRaw<uint16_t*>(leafs);
        m_pLeafCounts = BspAllocRaw<int>(leafs);
        for (int i = 0; i < leafs; ++i)
        {
            m_pLeafCounts[i] = leafCounts[i];
            m_pLeafDrops[i] = nullptr;
            // For a leaf with a count of zero the list stays null and its leafDrops entry is not
            // read.
            if (leafCounts[i] > 0)
            {
                m_pLeafDrops[i] = BspAllocRaw<uint16_t>(leafCounts[i]);
                memcpy(m_pLeafDrops[i], leafDrops[i], sizeof(uint16_t) * size_t(leafCounts[i]));
            }
        }
    }
    memset(m_szShader, 0, RAIN_NAME_SIZE);
    memset(m_szSlopShader, 0, RAIN_NAME_SIZE);
    SetName(m_szShader, shader);
    SetName(m_szSlopShader, slopShader);
    m_fDistance = distance;
    GUARD_END;
}
