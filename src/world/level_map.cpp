// The level map's life cycle, scaling and file.
#include "world/level_map.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "io/disk_file.h"
#include "io/file.h"
#include "io/stream_endian.h"

namespace
{

// A zeroed array of n records from the tracked heap.
template <class T>
T* AllocMapArray(int64_t n)
{
    // An empty array still gets one byte. Callers rely on the zero fill too: linkFlags stays all
    // zero when a load does not read it.
    const size_t bytes = static_cast<size_t>(n) * sizeof(T);
    void* block = cDebugSystem::SafeMalloc(bytes ? bytes : 1);
    memset(block, 0, bytes ? bytes : 1);
    return static_cast<T*>(block);
}

// Takes the pointer by reference and nulls it, so Reset may run again on a map that is already
// empty, as it does when the destructor follows a failed Load.
template <class T>
void FreeMapArray(T*& block)
{
    if (block)
        cDebugSystem::SafeFree(block);
    block = nullptr;
}

// Reads the file's fixed-width fields; every read must deliver its full
// size, and no block is larger than what is left of the file (so a
// corrupted count cannot ask for a huge allocation).
class cMapReader
{
public:
    explicit cMapReader(cFile* file) : m_pFile(file) {}

    // Whether count more bytes are left in the file.
    bool Fits(int64_t count) const { return count >= 0 && count <= m_pFile->GetSize() - m_pFile->GetPos(); }

    // The size is checked before the buffer grows, and a short read counts as failure. A count of
    // 0 succeeds without calling Read.
    bool Bytes(std::vector<uint8_t>& out, int64_t count)
    {
        if (!Fits(count))
            return false;
        out.resize(static_cast<size_t>(count));
        return count == 0 || m_pFile->Read(out.data(), count) == count;
    }
    // n is 64 bits wide so that n * 4 cannot overflow for any count that fits an int. On failure
    // out is left as it was.
    bool Ints(int* out, int64_t n)
    {
        if (!Bytes(m_buf, n * 4))
            return false;
        for (int64_t i = 0; i < n; ++i)
            out[i] = static_cast<int32_t>(LoadLE32(m_buf.data() + i * 4));
        return true;
    }
    bool Floats(float* out, int64_t n)
    {
        if (!Bytes(m_buf, n * 4))
            return false;
        for (int64_t i = 0; i < n; ++i)
            out[i] = LoadLEFloat(m_buf.data() + i * 4);
        return true;
    }
    // Each vector takes 12 bytes in the file and is stored component by component, so the layout
    // of tVect3 in memory does not matter.
    bool Vects(tVect3* out, int64_t n)
    {
        if (!Bytes(m_buf, n * 12))
            return false;
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                out[i][c] = LoadLEFloat(m_buf.data() + i * 12 + c * 4);
        return true;
    }
    bool Raw(unsigned char* out, int64_t n)
    {
        if (!Bytes(m_buf, n))
            return false;
        if (n)
            memcpy(out, m_buf.data(), static_cast<size_t>(n));
        return true;
    }
    // A record is the name field followed by three floats. The array must already have room for n
    // records, as with the other readers here.
    bool Infos(_tInfoArea* out, int64_t n)
    {
        if (!Bytes(m_buf, n * LMAP_INFO_SIZE))
            return false;
        for (int64_t i = 0; i < n; ++i)
        {
            const uint8_t* at = m_buf.data() + i * LMAP_INFO_SIZE;
            memcpy(out[i].name, at, LMAP_NAME_SIZE);
            out[i].name[LMAP_NAME_SIZE - 1] = 0;   // a name always ends inside its field
            for (int c = 0; c < 3; ++c)
                out[i].pos[c] = LoadLEFloat(at + LMAP_NAME_SIZE + c * 4);
        }
        return true;
    }
    // Within a record a starts at byte 0, b at 12 and pos at 24, the order in which Save writes
    // them.
    bool Exits(_tExitArea* out, int64_t n)
    {
        if (!Bytes(m_buf, n * LMAP_EXIT_SIZE))
            return false;
        for (int64_t i = 0; i < n; ++i)
        {
            const uint8_t* at = m_buf.data() + i * LMAP_EXIT_SIZE;
            tVect3* v[3] = {&out[i].a, &out[i].b, &out[i].pos};
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    (*v[k])[c] = LoadLEFloat(at + k * 12 + c * 4);
        }
        return true;
    }

private:
    cFile* m_pFile;
    // Scratch space shared by all the readers. Each call overwrites it, so its bytes must be
    // decoded before the next read.
    std::vector<uint8_t> m_buf;
};

// Little-endian writer of the file's fields; remembers a short write.
class cMapWriter
{
public:
    explicit cMapWriter(FILE* file) : m_pFile(file) {}

    // After the first short write the later ones do nothing, which lets Save write every field
    // without checks and ask Ok once at the end.
    void Bytes(const void* data, size_t n)
    {
        if (m_bOk && n && fwrite(data, 1, n, m_pFile) != n)
            m_bOk = false;
    }
    void Int(int v)
    {
        uint8_t b[4];
        StoreLE32(b, static_cast<uint32_t>(v));
        Bytes(b, 4);
    }
    void Float(float v)
    {
        uint8_t b[4];
        StoreLEFloat(b, v);
        Bytes(b, 4);
    }
    void Vect(const tVect3& v)
    {
        for (int c = 0; c < 3; ++c)
            Float(v[c]);
    }
    bool Ok() const { return m_bOk; }

private:
    FILE* m_pFile;
    bool m_bOk = true;
};

// Whether [first, first + count) lies inside 0..total.
bool MapRangeInside(int first, int count, int total)
{
    // The sum is made in 64 bits, since a first of 2147483647 with a count of 1 would overflow an
    // int and could seem to fit. An empty range may start at total itself.
    return first >= 0 && count >= 0 && int64_t(first) + count <= total;
}

}   // namespace

// The null pointers matter most: Load and the destructor both call Reset, which frees whatever is
// not null.
cLevelMap::cLevelMap()
    : origin(0, 0, 0), extent(0, 0, 0), numLevels(0), width(-1), depth(-1), extra{-1, -1}, numPoints(0),
      numLinks(0), numAgents(0), numInfos(0), numExits(0), points(nullptr), linkFlags(nullptr), links(nullptr),
      pointLinkCount(nullptr), pointFirstLink(nullptr), levelFirstPoint(nullptr), levelPointCount(nullptr),
      levelHeights(nullptr), agents(nullptr), infos(nullptr), exits(nullptr), levelItems(nullptr),
      screenPoints(nullptr), agentScreen(nullptr), infoScreen(nullptr), exitScreen(nullptr), pointFlags(nullptr),
      halfDiagSq(-1), radarLevel(-1), radarScreenW(1), radarScreenH(1), radarCentreU(1), radarCentreV(1),
      radarZoom(-1), radarHeading(0, 0, 0), flatLowX(0), flatLowZ(0), flatPixelsX(0), flatPixelsZ(0),
      flatScreenX(0), flatScreenY(0), radarRadiusSq(0), radarHalfW(0), radarHalfH(0), radarScale(0),
      radarHalfDiag(0), radarCentre(0, 0, 0), radarTurn(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
      agentIter(-1), infoIter(-1), exitIter(-1)
{
    // Must come before the two colours, or it would wipe them.
    memset(&style, 0, sizeof(style));
    style.frameColor = 0xFFFFFFFFu;
    style.lineColor = 0xFFFFFFFFu;
}

cLevelMap::~cLevelMap()
{
    GUARD_BEGIN("cLevelMap::~cLevelMap");
    Reset();
    GUARD_END;
}

// Arrays and counts are cleared together, so loops over the counts do nothing on an empty map and
// never reach a null array. The style, the radar and flat view values, the iterators and
// halfDiagSq keep their values.
void cLevelMap::Reset()
{
    GUARD_BEGIN("cLevelMap::~Reset");
    FreeMapArray(points);
    FreeMapArray(linkFlags);
    FreeMapArray(links);
    FreeMapArray(pointLinkCount);
    FreeMapArray(pointFirstLink);
    FreeMapArray(levelFirstPoint);
    FreeMapArray(levelPointCount);
    FreeMapArray(levelHeights);
    FreeMapArray(agents);
    FreeMapArray(infos);
    FreeMapArray(exits);
    FreeMapArray(levelItems);
    FreeMapArray(screenPoints);
    FreeMapArray(agentScreen);
    FreeMapArray(infoScreen);
    FreeMapArray(exitScreen);
    FreeMapArray(pointFlags);
    width = depth = -1;
    extra[0] = extra[1] = -1;
    origin = tVect3(0, 0, 0);
    extent = tVect3(0, 0, 0);
    numLevels = numPoints = numLinks = numAgents = numInfos = numExits = 0;
    GUARD_END;
}

void cLevelMap::Scale(float f)
{
    GUARD_BEGIN("cLevelMap::Scale");
    // isfinite is needed besides the comparison because not-a-number is not <= 0 and would
    // otherwise spread into every position.
    if (!std::isfinite(f) || f <= 0.0f)
    {
        cDebugSystem::SendToLog(CH_BSP, "ERROR: level map scale %g refused\n", double(f));
        return;
    }
    for (int i = 0; i < numPoints; ++i)
        points[i] *= f;
    // Each level has two heights, so 3 levels give 6 values.
    for (int i = 0; i < numLevels * 2; ++i)
        levelHeights[i] *= f;
    for (int i = 0; i < numAgents; ++i)
        agents[i] *= f;
    for (int i = 0; i < numInfos; ++i)
        infos[i].pos *= f;
    for (int i = 0; i < numExits; ++i)
    {
        exits[i].a *= f;
        exits[i].b *= f;
        exits[i].pos *= f;
    }
    origin *= f;
    extent *= f;
    width *= f;
    depth *= f;
    extra[0] *= f;
    extra[1] *= f;
    // Worked out again from the new width and depth, as a squared length grows by f * f. A 6 by 8
    // map has 9 + 16 = 25; scaled by 2 it has 36 + 64 = 100.
    halfDiagSq = (width * 0.5f) * (width * 0.5f) + (depth * 0.5f) * (depth * 0.5f);
    GUARD_END;
}

// The order of the fields is the file format and must match ReadBody step for step. The link flags
// are always written when there are links, so a file saved here must be loaded with
// LMAP_LOAD_LINK_FLAGS; without it their bytes would be read as level data. The caller keeps
// ownership of file.
int cLevelMap::Save(FILE* file)
{
    GUARD_BEGIN("cLevelMap::Save");
    if (!file)
        return 0;
    cMapWriter w(file);
    // ReadBody takes these six back by position as counts[0] to counts[5].
    for (int count : {numPoints, numLinks, numLevels, numAgents, numInfos, numExits})
        w.Int(count);
    w.Vect(origin);
    w.Vect(extent);
    w.Float(width);
    w.Float(depth);
    w.Float(extra[0]);
    w.Float(extra[1]);
    for (int i = 0; i < numPoints; ++i)
        w.Vect(points[i]);
    if (numPoints > 0)
        w.Bytes(pointLinkCount, size_t(numPoints));
    for (int i = 0; i < numPoints; ++i)
        w.Int(pointFirstLink[i]);
    for (int i = 0; i < numLinks; ++i)
        w.Int(links[i]);
    if (numLinks > 0)
        w.Bytes(linkFlags, size_t(numLinks));
    for (int i = 0; i < numLevels; ++i)
        w.Int(levelFirstPoint[i]);
    for (int i = 0; i < numLevels; ++i)
        w.Int(levelPointCount[i]);
    for (int i = 0; i < numLevels * 2; ++i)
        w.Float(levelHeights[i]);
    // Six ints a level: a first index and a count for agents, then for infos, then for exits.
    for (int i = 0; i < numLevels * 6; ++i)
        w.Int(levelItems[i]);
    for (int i = 0; i < numAgents; ++i)
        w.Vect(agents[i]);
    for (int i = 0; i < numInfos; ++i)
    {
        // The whole field is written whatever the name's length, because Infos steps through the
        // records at a fixed size.
        char name[LMAP_NAME_SIZE];
        LevelMapCopyName(name, infos[i].name);
        w.Bytes(name, sizeof(name));
        w.Vect(infos[i].pos);
    }
    for (int i = 0; i < numExits; ++i)
    {
        w.Vect(exits[i].a);
        w.Vect(exits[i].b);
        w.Vect(exits[i].pos);
    }
    return w.Ok() ? 1 : 0;
    GUARD_END;
    return 0;
}

// Opening with "wb" empties an existing file at once, so a save that fails later does not leave
// the former contents in place.
int cLevelMap::Save(char* path)
{
    GUARD_BEGIN("cLevelMap::Save");
    if (!path)
        return 0;
    FILE* file = fopen(path, "wb");
    if (!file)
        return 0;
    const int written = Save(file);
    // Closed even after a failed write. Buffered data may reach the disk only now, so a full disk
    // can show up here first, and success needs both results.
    const int closed = fclose(file) == 0;
    return written && closed ? 1 : 0;
    GUARD_END;
    return 0;
}

// Leaves either a complete, validated map or an empty one. The old map goes first, even when file
// is null.
int cLevelMap::Load(cFile* file, unsigned char flags)
{
    GUARD_BEGIN("cLevelMap::Load");
    Reset();
    if (!file)
        return 0;
    // Validate runs only after ReadBody succeeds, since it walks arrays that a stopped read may
    // not have allocated.
    if (ReadBody(file, flags) && Validate())
        return 1;
    cDebugSystem::SendToLog(CH_BSP, "ERROR: bad level map file\n");
    Reset();
    return 0;
    GUARD_END;
    return 0;
}

// The current map survives a null path or a file that does not open, because only the other Load
// resets it.
int cLevelMap::Load(char* path, unsigned char flags)
{
    GUARD_BEGIN("cLevelMap::Load");
    if (!path)
        return 0;
    cDiskFile* file = snew<cDiskFile>();
    int result = 0;
    if (file->Open(path, 0))
        result = Load(file, flags);
    sdelete(file);
    return result;
    GUARD_END;
    return 0;
}

// Can return 0 with some arrays allocated and others still null; it frees nothing itself and
// leaves that to the Reset in Load.
int cLevelMap::ReadBody(cFile* file, unsigned char flags)
{
    cMapReader r(file);
    int counts[6];
    float head[8];
    // Six counts and then origin, extent, width and depth, so head[6] is the width and head[7] the
    // depth.
    if (!r.Ints(counts, 6) || !r.Floats(head, 8))
        return 0;
    numPoints = counts[0];
    numLinks = counts[1];
    numLevels = counts[2];
    numAgents = counts[3];
    numInfos = counts[4];
    numExits = counts[5];
    origin = tVect3(head[0], head[1], head[2]);
    extent = tVect3(head[3], head[4], head[5]);
    width = head[6];
    depth = head[7];
    halfDiagSq = (width * 0.5f) * (width * 0.5f) + (depth * 0.5f) * (depth * 0.5f);
    if (!r.Floats(extra, 2))
        return 0;
    // Counts: the file's own sections bound them before anything is allocated.
    if (numPoints <= 0 || numLinks <= 0 || numLevels <= 0 || numAgents < 0 || numInfos < 0 || numExits < 0)
        return 0;
    const int nPoints = numPoints, nLinks = numLinks, nLevels = numLevels;
    numPoints = numLinks = numLevels = 0;   // arrays and counts agree until each is read
    const int nAgents = numAgents, nInfos = numInfos, nExits = numExits;
    numAgents = numInfos = numExits = 0;

    // 17 bytes a point: 12 for the position, 1 for its link count and 4 for its first link. A file
    // claiming 1000 points must have 17000 bytes left before any array is made.
    if (!r.Fits(int64_t(nPoints) * 17))
        return 0;
    points = AllocMapArray<tVect3>(nPoints);
    pointLinkCount = AllocMapArray<unsigned char>(nPoints);
    pointFirstLink = AllocMapArray<int>(nPoints);
    screenPoints = AllocMapArray<tVect3>(nPoints);
    pointFlags = AllocMapArray<unsigned char>(nPoints);
    if (!r.Vects(points, nPoints) || !r.Raw(pointLinkCount, nPoints) || !r.Ints(pointFirstLink, nPoints))
        return 0;
    numPoints = nPoints;

    // Counts only the link targets, as the flags are optional; Raw checks the room for those
    // itself.
    if (!r.Fits(int64_t(nLinks) * 4))
        return 0;
    links = AllocMapArray<int>(nLinks);
    linkFlags = AllocMapArray<unsigned char>(nLinks);
    if (!r.Ints(links, nLinks))
        return 0;
    // The caller's flag alone says whether this section exists, since nothing read so far records
    // it. Without the flag the zeroed array stands.
    if ((flags & LMAP_LOAD_LINK_FLAGS) && !r.Raw(linkFlags, nLinks))
        return 0;
    numLinks = nLinks;

    if (!r.Fits(int64_t(nLevels) * 44))
        return 0;
    levelFirstPoint = AllocMapArray<int>(nLevels);
    levelPointCount = AllocMapArray<int>(nLevels);
    levelHeights = AllocMapArray<float>(int64_t(nLevels) * 2);
    levelItems = AllocMapArray<int>(int64_t(nLevels) * 6);
    if (!r.Ints(levelFirstPoint, nLevels) || !r.Ints(levelPointCount, nLevels) ||
        !r.Floats(levelHeights, int64_t(nLevels) * 2) || !r.Ints(levelItems, int64_t(nLevels) * 6))
        return 0;
    numLevels = nLevels;

    // With no agents the pointer stays null beside a count of 0, and infos and exits below work
    // the same way.
    if (nAgents > 0)
    {
        if (!r.Fits(int64_t(nAgents) * 12))
            return 0;
        agents = AllocMapArray<tVect3>(nAgents);
        if (!r.Vects(agents, nAgents))
            return 0;
    }
    numAgents = nAgents;
    if (nInfos > 0)
    {
        if (!r.Fits(int64_t(nInfos) * LMAP_INFO_SIZE))
            return 0;
        infos = AllocMapArray<_tInfoArea>(nInfos);
        if (!r.Infos(infos, nInfos))
            return 0;
    }
    numInfos = nInfos;
    if (nExits > 0)
    {
        if (!r.Fits(int64_t(nExits) * LMAP_EXIT_SIZE))
            return 0;
        exits = AllocMapArray<_tExitArea>(nExits);
        if (!r.Exits(exits, nExits))
            return 0;
    }
    numExits = nExits;

    // The output areas hold the largest per-level count of each kind.
    int most[3] = {1, 1, 1};
    // The odd slots hold the counts, so k = 1 reads slot 3 of the level's six. Two levels with 3
    // and 5 infos give most[1] = 5.
    for (int l = 0; l < numLevels; ++l)
        for (int k = 0; k < 3; ++k)
            if (levelItems[l * 6 + k * 2 + 1] > most[k])
                most[k] = levelItems[l * 6 + k * 2 + 1];
    // Validate has not run yet, so the totals must bound these counts before they size an
    // allocation. The floor of 1 is let through for a kind with no records; a level that really
    // claims 1 of 0 is refused by Validate.
    const int totals[3] = {numAgents, numInfos, numExits};
    for (int k = 0; k < 3; ++k)
        if (most[k] > totals[k] && most[k] > 1)
            return 0;   // a range longer than its kind: refused below anyway
    agentScreen = AllocMapArray<tVect3>(most[0]);
    infoScreen = AllocMapArray<_tInfoArea>(most[1]);
    exitScreen = AllocMapArray<_tExitArea>(most[2]);
    return 1;
}

// Once this passes, the stored link and level ranges can be followed without further index checks.
int cLevelMap::Validate() const
{
    // A point without links skips the check, so its first link may hold any value and must not be
    // used.
    for (int i = 0; i < numPoints; ++i)
        if (pointLinkCount[i] && !MapRangeInside(pointFirstLink[i], pointLinkCount[i], numLinks))
            return 0;
    // Links hold point indices, so they are tested against numPoints and not numLinks.
    for (int i = 0; i < numLinks; ++i)
        if (links[i] < 0 || links[i] >= numPoints)
            return 0;
    const int totals[3] = {numAgents, numInfos, numExits};
    for (int l = 0; l < numLevels; ++l)
    {
        if (!MapRangeInside(levelFirstPoint[l], levelPointCount[l], numPoints))
            return 0;
        // Negative counts, which passed the sizing step in ReadBody because they never exceed 1,
        // are refused here.
        for (int k = 0; k < 3; ++k)
            if (!MapRangeInside(levelItems[l * 6 + k * 2], levelItems[l * 6 + k * 2 + 1], totals[k]))
                return 0;
    }
    return 1;
}
