// The waypoint grid's data: construction, the "Version 1.11" payload of
// chunk PATH and the island table of chunk PATHEXTRA (read with every count
// checked against the bytes left and every index against its table),
// the old-layout conversion, scaling and the obstacle grid's snapping.
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/disk_file.h"
#include "io/file.h"
#include "io/pak_stdio.h"
#include "io/stream_endian.h"
#include "path/path_block_out.h"
#include "path/path_grid.h"
#include "script/empty_heap.h"

// Builds, fills, checks, writes and frees the tables of the grid. Load and Convert both start from
// Reset, decode the nodes and pass the rest to tGridRead::Body, which reads through cGridIn
// whatever the source is; Consistent then tests the indices across the finished tables. Only after
// the tables exist are the queues and close lists pointed at them. Save writes the tables in the
// order Body reads them, so the two must change together. A count below 1 stands for an empty
// table, and its pointer stays null.
int cPathGrid::m_called = 0;
int cPathGrid::m_stDeb = 4406;
int cPathGrid::m_edDeb = 4385;
int cPathGrid::m_doTrace = 0;
int cPathGrid::m_DrawGrid = 0;

namespace {

const char kTag[12] = {'V', 'e', 'r', 's', 'i', 'o', 'n', ' ', '1', '.', '1', '1'};
const int kNodeBytes = 36, kOldNodeBytes = 40, kBeaconBytes = 12;
const int kFileScratch = 50000;

// The payload's bytes, from a cFile or a C stream, never past the end.
class cGridIn
{
public:
    virtual ~cGridIn() {}
    virtual int64_t Left() = 0;
    virtual bool Raw(void* dest, int64_t bytes) = 0;
    // The length is compared with what is left before Raw runs, so a request that is too long
    // fails without consuming input or writing to dest. Zero bytes succeed without a read.
    bool Get(void* dest, int64_t bytes) { return bytes >= 0 && bytes <= Left() && (bytes == 0 || Raw(dest, bytes)); }
    bool I32(int32_t& v)
    {
        uint8_t b[4];
        if (!Get(b, 4))
            return false;
        v = int32_t(LoadLE32(b));
        return true;
    }
    // A count whose records (size bytes each, as many arrays) the rest holds.
    bool Count(int32_t& n, int size, int arrays = 1) { return I32(n) && Fits(n, size * arrays); }
    // The product is taken in 64 bits: 100,000,000 records of 36 bytes make 3,600,000,000, which
    // an int32 cannot hold. A count below 1 needs no bytes and passes.
    bool Fits(int32_t n, int size) { return n < 1 || int64_t(n) * size <= Left(); }
    // n little-endian int32 into a new tracked array (null for n < 1).
    bool Ints(int32_t*& out, int32_t n)
    {
        if (n < 1)
            return true;
        // The pointer is stored before the read, so after a failed read the caller still owns the
        // array and has to free it; for the tables of the grid Reset does that.
        out = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(n)));
        if (!Get(out, int64_t(n) * 4))
            return false;
        // Converts in place: each element is read as four little-endian bytes and written back as
        // a native int over the same four bytes.
        for (int32_t i = 0; i < n; ++i)
            out[i] = int32_t(LoadLE32(out + i));
        return true;
    }
};

class cFileIn : public cGridIn
{
public:
    explicit cFileIn(cFile* file) : m_file(file) {}
    // Asked anew on each call, so the amount left follows the file position without a counter
    // here.
    int64_t Left() override { return m_file->GetSize() - m_file->GetPos(); }
    bool Raw(void* dest, int64_t bytes) override { return m_file->Read(dest, bytes) == bytes; }

private:
    cFile* m_file;
};

class cStdioIn : public cGridIn
{
public:
    explicit cStdioIn(FILE* file) : m_file(file)
    {
        // Measures from the current position to the end and then seeks back, so a stream that is
        // already partly read gives only its remainder.
        const long at = ftell(file);
        fseek(file, 0, SEEK_END);
        m_left = ftell(file) - at;
        fseek(file, at, SEEK_SET);
    }
    int64_t Left() override { return m_left; }
    bool Raw(void* dest, int64_t bytes) override
    {
        if (fread(dest, 1, size_t(bytes), m_file) != size_t(bytes))
            return false;
        // Lowered only after a full read, since Left answers from this counter and not from the
        // stream.
        m_left -= bytes;
        return true;
    }

private:
    FILE* m_file;
    int64_t m_left;
};

// Takes each field from a fixed offset in the 36 bytes, so the file layout does not depend on the
// padding or byte order of the struct in memory.
void DecodeNode(const uint8_t* b, _tPathNod& n)
{
    memset(&n, 0, sizeof(n));
    for (int k = 0; k < 3; ++k)
        n.pos[k] = LoadLEFloat(b + 4 * k);
    // The byte is signed: a stored 200 becomes -56, and Consistent then rejects the node because
    // RunInside takes no negative count.
    n.linkCount = int8_t(b[12]);
    memcpy(n.reserved0, b + 13, 3);
    n.firstLink = int32_t(LoadLE32(b + 16));
    n.sector = LoadLE16(b + 20);
    n.reserved1 = LoadLE16(b + 22);
    n.openIndex = int32_t(LoadLE32(b + 24));
    n.closeIndex = int32_t(LoadLE32(b + 28));
    n.flags = LoadLE16(b + 32);
    n.reserved2 = LoadLE16(b + 34);
}

// Mirror of DecodeNode with the same offsets. The fields together fill all 36 bytes, the reserved
// ones included, so no unset byte of the caller's buffer reaches the file.
void EncodeNode(const _tPathNod& n, uint8_t* b)
{
    for (int k = 0; k < 3; ++k)
        StoreLEFloat(b + 4 * k, n.pos[k]);
    b[12] = uint8_t(n.linkCount);
    memcpy(b + 13, n.reserved0, 3);
    StoreLE32(b + 16, uint32_t(n.firstLink));
    StoreLE16(b + 20, n.sector);
    StoreLE16(b + 22, n.reserved1);
    StoreLE32(b + 24, uint32_t(n.openIndex));
    StoreLE32(b + 28, uint32_t(n.closeIndex));
    StoreLE16(b + 32, n.flags);
    StoreLE16(b + 34, n.reserved2);
}

// The previous layout's 40-byte node; the fields it lacks stay zero.
void DecodeOldNode(const uint8_t* b, _tPathNod& n)
{
    memset(&n, 0, sizeof(n));
    for (int k = 0; k < 3; ++k)
        n.pos[k] = LoadLEFloat(b + 4 * k);
    n.linkCount = int8_t(b[12]);
    // The fields here are not aligned as in the 36-byte node: bytes 13, 20 to 21 and 30 to 37 are
    // passed over.
    n.firstLink = int32_t(LoadLE32(b + 14));
    n.sector = LoadLE16(b + 18);
    n.openIndex = int32_t(LoadLE32(b + 22));
    n.closeIndex = int32_t(LoadLE32(b + 26));
    n.flags = LoadLE16(b + 38);
}


// Entries first .. first + count - 1 lie inside a table of size entries.
bool RunInside(int64_t first, int64_t count, int64_t size)
{
    // The sum is made in 64 bits and cannot wrap for 32-bit inputs. In a table of 10, first 6 with
    // count 4 passes and first 7 with count 4 fails, as 11 is past 10. An empty run passes
    // whatever its first index is.
    return count == 0 || (count > 0 && first >= 0 && first + count <= size);
}

bool AllInside(const int32_t* v, int32_t n, int32_t size)
{
    for (int32_t i = 0; i < n; ++i)
        if (v[i] < 0 || v[i] >= size)
            return false;
    return true;
}

// A stored open or closed bit would make the first search trust a stale
// heap position or list index: no node is in a list after loading.
void ClearSearchBits(_tPathNod* nodes, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        nodes[i].flags &= uint16_t(~(PATHNOD_OPEN | PATHNOD_CLOSED));
}

// Nulls the pointer as well as freeing it, so a table can go through here twice, as happens when
// Reset follows Reset.
template <class T>
void FreeTable(T*& p)
{
    if (p)
        cDebugSystem::SafeFree(p);
    p = nullptr;
}

}   // namespace

cBlocker::cBlocker() : m_nodeCount(0), m_box(), m_rawBox(), m_nodes(nullptr)
{
    m_box.min = m_box.max = m_rawBox.min = m_rawBox.max = tVect3(0.0f, 0.0f, 0.0f);
    // Fixed room for MAX_NODES indices, owned by the blocker; UpdateEntity stops collecting at
    // that number.
    m_nodes = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * MAX_NODES));
}

cBlocker::~cBlocker()
{
    FreeTable(m_nodes);
}

// The counts start at -1 and the tables at null, the same empty state that Reset restores; loops
// running up to a count then do nothing.
cPathGrid::cPathGrid()
    : m_nodeCount(-1), m_linkCount(-1), m_beaconCount(-1), m_sectorCount(-1), m_beaconSectorCount(-1),
      m_sectorBeaconCount(-1), m_leafCount(-1), m_beacons(nullptr), m_leafFirstNode(nullptr),
      m_leafNodeCount(nullptr), m_sectorFirst(nullptr), m_sectorBeacons(nullptr), m_sectorSize(nullptr),
      m_beaconSectors(nullptr), m_links(nullptr), m_nodes(nullptr), m_islands(nullptr), m_blockCount(nullptr),
      m_cellSize(60.0f), m_cellOffset(30.0f), m_lastError(0), m_current(nullptr), m_enqueued(0), m_bsp(nullptr),
      m_bspWorld(nullptr), m_world(nullptr), m_shader(0), m_failedCount(0), m_failedHead(0), m_solutions(1, 1), m_blockers(5, 1)
{
    GUARD_BEGIN("cPathGrid::cPathGrid");
    m_nodeQueue = snew<cPathQueue>(nullptr, 2000);
    m_beaconQueue = snew<cPathQueue>(nullptr, 2000, 1);
    m_botQueue = snew<cPathQueue>(nullptr, 2000, 1);
    m_nodeCloseList = snew<cCloseList>(nullptr, 2000);
    m_beaconCloseList = snew<cCloseList>(nullptr, 2000, 1);
    m_botCloseList = snew<cCloseList>(nullptr, 2000, 1);
    m_bufList = snew<cBufList>(5000);
    m_pathScratch = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * kFileScratch));
    // AdjustPath writes its first pass for mode 0x20 here and turns down paths above its own limit
    // of 50000 entries, so this size must not fall below that limit.
    m_adjustScratch = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * kFileScratch));
    // UpdateEntity passes 128 to LeafsInBound as the room in this buffer; the two numbers must
    // agree.
    m_leafBuffer = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * 128));
    m_freeBlockers = snew<cEmptyHeap>(100, 20);
    // Comes last because Reset begins with ResetLists, and the queues and close lists have to be
    // created by then.
    Reset();
    GUARD_END;
}

cPathGrid::~cPathGrid()
{
    GUARD_BEGIN("cPathGrid::~cPathGrid");
    // Has to run before the queues and close lists are deleted, for the same reason that it ends
    // the constructor.
    Reset();
    FreeTable(m_pathScratch);
    FreeTable(m_adjustScratch);
    FreeTable(m_leafBuffer);
    sdelete(m_nodeQueue);
    sdelete(m_beaconQueue);
    sdelete(m_botQueue);
    sdelete(m_nodeCloseList);
    sdelete(m_beaconCloseList);
    sdelete(m_botCloseList);
    sdelete(m_bufList);
    for (int i = 0; i < m_solutions.GetCount(); ++i)
        DestroySolution(m_solutions[i]);
    // RemoveBlocker leaves null slots in the array, hence the test before each delete.
    for (int i = 0; i < m_blockers.GetCount(); ++i)
        if (m_blockers[i])
            sdelete(m_blockers[i]);
    sdelete(m_freeBlockers);
    if (m_bspWorld)
        sdelete(m_bspWorld);
    GUARD_END;
}

void cPathGrid::Reset()
{
    GUARD_BEGIN("cPathGrid::Reset");
    ResetLists();
    FreeTable(m_beacons);
    FreeTable(m_leafFirstNode);
    FreeTable(m_leafNodeCount);
    FreeTable(m_sectorFirst);
    FreeTable(m_sectorBeacons);
    FreeTable(m_sectorSize);
    FreeTable(m_beaconSectors);
    FreeTable(m_links);
    FreeTable(m_nodes);
    FreeTable(m_islands);
    FreeTable(m_blockCount);
    // Back to -1 together with the freed tables, so that no count outlives its array.
    m_nodeCount = m_linkCount = m_beaconCount = m_sectorCount = m_beaconSectorCount = m_sectorBeaconCount =
        m_leafCount = -1;
    GUARD_END;
}

// The grid owns only the cBspPathWorld wrapper, not the tree passed in, and m_world is a second
// pointer to that wrapper. A null tree leaves m_world null; UpdateEntity then blocks nothing and
// the walk tests in AdjustPath fail.
void cPathGrid::SetBSP(cBspTree* world)
{
    GUARD_BEGIN("cPathGrid::SetBSP");
    m_bsp = world;
    if (m_bspWorld)
        sdelete(m_bspWorld);
    m_bspWorld = world ? snew<cBspPathWorld>(world) : nullptr;
    // Must follow every change of m_bspWorld, as the wrapper it pointed to until now has just been
    // deleted.
    m_world = m_bspWorld;
    GUARD_END;
}

namespace {

// Reads the payload after its tag into the grid; 0 at the first count
// that does not come whole or does not fit the bytes left.
struct tGridRead
{
    cGridIn& in;
    cPathGrid& g;
    int Body(bool withLeaves);
};

// Reads links, sectors, beacons, beacon sectors, sector beacons and, if asked, leaves. Results go
// straight into the grid, so on failure the tables read so far are already its property. Each
// count is checked against the remaining bytes before its table is allocated, which keeps a huge
// count from causing a huge allocation.
int tGridRead::Body(bool withLeaves)
{
    if (!in.Count(g.m_linkCount, 4) || !in.Ints(g.m_links, g.m_linkCount))
        return 0;
    // Two int arrays follow this count, so 8 bytes per sector must be left: 100 sectors need 800.
    if (!in.Count(g.m_sectorCount, 4, 2) || !in.Ints(g.m_sectorFirst, g.m_sectorCount) ||
        !in.Ints(g.m_sectorSize, g.m_sectorCount))
        return 0;
    if (!in.Count(g.m_beaconCount, kBeaconBytes))
        return 0;
    if (g.m_beaconCount > 0)
    {
        int32_t* raw = nullptr;
        if (!in.Ints(raw, g.m_beaconCount * 3))
        {
            // This array is a local one that Reset does not know, so it is freed here on failure
            // and below once the beacons are copied.
            FreeTable(raw);
            return 0;
        }
        g.m_beacons = static_cast<_tBalize*>(cDebugSystem::SafeMalloc(sizeof(_tBalize) * size_t(g.m_beaconCount)));
        for (int32_t b = 0; b < g.m_beaconCount; ++b)
            g.m_beacons[b] = {raw[3 * b], raw[3 * b + 1], raw[3 * b + 2]};
        FreeTable(raw);
    }
    if (!in.Count(g.m_beaconSectorCount, 4) || !in.Ints(g.m_beaconSectors, g.m_beaconSectorCount))
        return 0;
    if (!in.Count(g.m_sectorBeaconCount, 4) || !in.Ints(g.m_sectorBeacons, g.m_sectorBeaconCount))
        return 0;
    if (withLeaves &&
        (!in.Count(g.m_leafCount, 4, 2) || !in.Ints(g.m_leafFirstNode, g.m_leafCount) ||
         !in.Ints(g.m_leafNodeCount, g.m_leafCount)))
        return 0;
    return 1;
}

// Every index the searches follow lies inside its table.
int Consistent(const cPathGrid& g)
{
    // Negative counts are taken as 0 from here on, so an empty table accepts no index but still
    // allows empty runs.
    const int32_t n = g.m_nodeCount, links = g.m_linkCount > 0 ? g.m_linkCount : 0;
    const int32_t sectors = g.m_sectorCount > 0 ? g.m_sectorCount : 0;
    const int32_t beacons = g.m_beaconCount > 0 ? g.m_beaconCount : 0;
    if (!AllInside(g.m_links, links, n))
        return 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const _tPathNod& node = g.m_nodes[i];
        if (!RunInside(node.firstLink, node.linkCount, links))
            return 0;
        // Tested only when there are sectors; a grid without them may carry any sector number in
        // its nodes.
        if (sectors > 0 && node.sector >= sectors)
            return 0;
    }
    const int32_t sectorBeacons = g.m_sectorBeaconCount > 0 ? g.m_sectorBeaconCount : 0;
    for (int32_t s = 0; s < sectors; ++s)
        if (!RunInside(g.m_sectorFirst[s], g.m_sectorSize[s], sectorBeacons))
            return 0;
    if (!AllInside(g.m_sectorBeacons, sectorBeacons, beacons))
        return 0;
    const int32_t beaconSectors = g.m_beaconSectorCount > 0 ? g.m_beaconSectorCount : 0;
    // A beacon needs a real node as well as a run inside the beacon sector table; the entries of
    // that table are checked against the sectors at the end.
    for (int32_t b = 0; b < beacons; ++b)
        if (g.m_beacons[b].node < 0 || g.m_beacons[b].node >= n ||
            !RunInside(g.m_beacons[b].firstSector, g.m_beacons[b].sectorCount, beaconSectors))
            return 0;
    return AllInside(g.m_beaconSectors, beaconSectors, sectors) ? 1 : 0;
}

}   // namespace

// Replaces whatever the grid held, even when the file is null. The order is tag, node count,
// nodes, then the tables of Body. Returns 1 only if the data came whole and its indices agree, or
// if the grid is empty.
int cPathGrid::Load(cFile* file)
{
    GUARD_BEGIN("cPathGrid::Load");
    Reset();
    if (!file)
        return 0;
    cFileIn in(file);
    char tag[12];
    if (!in.Get(tag, 12) || !in.I32(m_nodeCount))
        return 0;
    // A file with no nodes is a valid empty grid: nothing more is read and the other tables stay
    // null.
    if (m_nodeCount < 1)
        return 1;
    if (!in.Fits(m_nodeCount, kNodeBytes))
        return 0;
    m_nodes = static_cast<_tPathNod*>(cDebugSystem::SafeMalloc(sizeof(_tPathNod) * size_t(m_nodeCount)));
    for (int32_t i = 0; i < m_nodeCount; ++i)
    {
        uint8_t b[kNodeBytes];
        if (!in.Get(b, kNodeBytes))
            return 0;
        DecodeNode(b, m_nodes[i]);
    }
    // The counts are not stored in the file; they start at zero, one per node, because BlockNodes
    // and UnBlockNodes index them by node.
    m_blockCount = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(m_nodeCount)));
    memset(m_blockCount, 0, sizeof(int32_t) * size_t(m_nodeCount));
    ClearSearchBits(m_nodes, m_nodeCount);
    m_nodeQueue->SetNodes(m_nodes);
    m_nodeCloseList->SetNodes(m_nodes);
    tGridRead read{in, *this};
    if (!read.Body(true))
        return 0;
    // Waits until Body has run, since m_beacons is allocated there.
    m_beaconQueue->SetPointers(m_beacons, m_nodes);
    m_botQueue->SetPointers(m_beacons, m_nodes);
    m_beaconCloseList->SetPointers(m_beacons, m_nodes);
    m_botCloseList->SetPointers(m_beacons, m_nodes);
    for (int32_t f = 0; f < m_leafCount; ++f)
    {
        // A bad leaf range is repaired instead of failing the load, unlike the indices Consistent
        // checks. With 100 nodes, first 90 and count 20 would end at 110, so both become 0 and the
        // leaf is empty.
        int32_t& first = m_leafFirstNode[f];
        int32_t& count = m_leafNodeCount[f];
        if (first > m_nodeCount || first < 0)
            first = 0;
        const int64_t end = int64_t(first) + count;
        if (end > m_nodeCount || end < 0)
            first = count = 0;
    }
    return Consistent(*this);
    GUARD_END;
}

// The grid is reset only inside the other Load, so a null path or a file that does not open leaves
// the current grid as it was.
int cPathGrid::Load(const char* path)
{
    GUARD_BEGIN("cPathGrid::Load");
    cDiskFile* disk = snew<cDiskFile>();
    if (!path || !disk->Open(path, 0))
    {
        sdelete(disk);
        return 0;
    }
    const int result = Load(disk);
    sdelete(disk);
    return result;
    GUARD_END;
}

void cPathGrid::Save(FILE* file)
{
    GUARD_BEGIN("cPathGrid::Save");
    if (!file)
        return;
    cBlockOut out(file);
    out.Bytes(kTag, 12);
    if (!out.Ok() || !m_nodes || m_nodeCount < 1)
        return;
    out.I32(m_nodeCount);
    // Stops at the first failed write instead of encoding the remaining nodes.
    for (int32_t i = 0; i < m_nodeCount && out.Ok(); ++i)
    {
        uint8_t b[kNodeBytes];
        EncodeNode(m_nodes[i], b);
        out.Bytes(b, kNodeBytes);
    }
    // The table order from here on is the one Body reads. A count is written even when it is -1,
    // as m_leafCount is after Convert, and Load takes that as an empty table.
    out.I32(m_linkCount);
    out.Ints(m_links, m_linkCount);
    out.I32(m_sectorCount);
    out.Ints(m_sectorFirst, m_sectorCount);
    out.Ints(m_sectorSize, m_sectorCount);
    out.I32(m_beaconCount);
    for (int32_t b = 0; b < m_beaconCount; ++b)
    {
        out.I32(m_beacons[b].node);
        out.I32(m_beacons[b].sectorCount);
        out.I32(m_beacons[b].firstSector);
    }
    out.I32(m_beaconSectorCount);
    out.Ints(m_beaconSectors, m_beaconSectorCount);
    out.I32(m_sectorBeaconCount);
    out.Ints(m_sectorBeacons, m_sectorBeaconCount);
    out.I32(m_leafCount);
    out.Ints(m_leafFirstNode, m_leafCount);
    out.Ints(m_leafNodeCount, m_leafCount);
    GUARD_END;
}

void cPathGrid::Save(const char* path)
{
    GUARD_BEGIN("cPathGrid::Save");
    FILE* file = path ? PakFopen(path, "wb") : nullptr;
    if (!file)
        return;
    Save(file);
    PakFclose(file);
    GUARD_END;
}

// Writes one byte per sector with no count in front, so the reader must know the sector count
// beforehand. Having no islands or no sectors is a success that writes nothing.
int cPathGrid::SaveExtra(FILE* file)
{
    GUARD_BEGIN("cPathGrid::SaveExtra");
    if (!m_islands || m_sectorCount < 1)
        return 1;
    return file && fwrite(m_islands, 1, size_t(m_sectorCount), file) == size_t(m_sectorCount) ? 1 : 0;
    GUARD_END;
}

// Needs the sector count from an earlier Load, because the table carries none of its own; while
// the count is below 1 it returns 1 without reading.
int cPathGrid::LoadExtra(cFile* file)
{
    GUARD_BEGIN("cPathGrid::LoadExtra");
    if (m_sectorCount < 1)
        return 1;
    // The old table goes before any check, so after a failure m_islands is null and never a
    // leftover.
    FreeTable(m_islands);
    if (!file)
        return 0;
    cFileIn in(file);
    if (in.Left() < m_sectorCount)
        return 0;
    m_islands = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(m_sectorCount)));
    if (in.Get(m_islands, m_sectorCount))
        return 1;
    FreeTable(m_islands);
    return 0;
    GUARD_END;
}

// Reads a file in the old layout, which starts directly with the node count, and saves the result
// over the same path. The grid is left loaded on success and empty on failure.
int cPathGrid::Convert(const char* path)
{
    GUARD_BEGIN("cPathGrid::Convert");
    Reset();
    FILE* file = path ? PakFopen(path, "rb") : nullptr;
    if (!file)
        return 0;
    cStdioIn in(file);
    int ok = in.I32(m_nodeCount) ? 1 : 0;
    if (ok && m_nodeCount < 1)
    {
        PakFclose(file);
        return 1;
    }
    ok = ok && in.Fits(m_nodeCount, kOldNodeBytes);
    if (ok)
    {
        m_nodes = static_cast<_tPathNod*>(cDebugSystem::SafeMalloc(sizeof(_tPathNod) * size_t(m_nodeCount)));
        for (int32_t i = 0; i < m_nodeCount && ok; ++i)
        {
            uint8_t b[kOldNodeBytes];
            ok = in.Get(b, kOldNodeBytes);
            if (ok)
                DecodeOldNode(b, m_nodes[i]);
        }
    }
    tGridRead read{in, *this};
    // The old layout has no leaf tables, so m_leafCount stays -1 and UpdateEntity finds no nodes
    // for blockers in a converted grid.
    ok = ok && read.Body(false) && Consistent(*this);
    // Closed before the result is looked at, both to cover the failure path and because Save opens
    // the same path for writing.
    PakFclose(file);
    if (!ok)
    {
        // Frees nodes and tables that were only partly read, so no half-filled grid remains.
        Reset();
        return 0;
    }
    m_blockCount = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(m_nodeCount)));
    memset(m_blockCount, 0, sizeof(int32_t) * size_t(m_nodeCount));
    ClearSearchBits(m_nodes, m_nodeCount);
    m_nodeQueue->SetNodes(m_nodes);
    m_nodeCloseList->SetNodes(m_nodes);
    m_beaconQueue->SetPointers(m_beacons, m_nodes);
    m_botQueue->SetPointers(m_beacons, m_nodes);
    m_beaconCloseList->SetPointers(m_beacons, m_nodes);
    m_botCloseList->SetPointers(m_beacons, m_nodes);
    Save(path);
    return 1;
    GUARD_END;
}

// Scales node positions and the obstacle grid together, so snapped boxes keep matching the nodes.
// Repeated calls multiply: 2 and then 0.5 gives the first size back.
void cPathGrid::Scale(float factor)
{
    GUARD_BEGIN("cPathGrid::Scale");
    for (int32_t i = 0; i < m_nodeCount; ++i)
        for (float& c : m_nodes[i].pos)
            c *= factor;
    m_cellSize *= factor;
    // Kept at half a cell, which both snapping methods rely on.
    m_cellOffset = m_cellSize * 0.5f;
    GUARD_END;
}

// Gives the nearest cell border at or below v; the borders lie half a cell off the multiples of
// m_cellSize, at 30, 90, 150 for size 60. For v = 100, u is 120 and 20 away, giving 90; for v = 70
// the distance is 50, giving 120 - 30 - 60 = 30. A v of 90 stays 90.
float cPathGrid::SnapToGridMin(float v) const
{
    const float u = std::ceil(v / m_cellSize) * m_cellSize;
    return u - v <= m_cellOffset ? u - m_cellOffset : u - m_cellOffset - m_cellSize;
}

// The counterpart upward: the nearest border at or above v. For v = 70, d is 60 and 10 away,
// giving 90; for v = 100 the distance is 40, giving 60 + 30 + 60 = 150. With SnapToGridMin the box
// therefore only grows.
float cPathGrid::SnapToGridMax(float v) const
{
    const float d = std::floor(v / m_cellSize) * m_cellSize;
    return v - d <= m_cellOffset ? d + m_cellOffset : d + m_cellOffset + m_cellSize;
}
