// The "PathGen 3.2" block of map chunk 24: reading with every count, size
// and index checked against the grid and the bytes left in the file before
// anything is allocated, and writing field by field, little-endian.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "io/file.h"
#include "io/stream_endian.h"
#include "path/area_path_finder.h"
#include "path/path_block_out.h"

namespace {

// Eleven characters and the terminator fill the 12-byte tag field.
const char kAreaPathTag[] = "PathGen 3.2";
// The tag's 12 bytes and fifteen 4-byte fields.
const int kHeaderBytes = 72;
// Record sizes in the file. Records are decoded field by field, so the padding of the structures
// in memory does not matter.
const int kAreaBytes = 16, kEdgeBytes = 4, kLinkBytes = 12;

// Reads from the file's position, never more than the file holds.
class cBlockIn
{
public:
    explicit cBlockIn(cFile* file) : m_pFile(file) {}
    int64_t Left() const { return m_pFile->GetSize() - m_pFile->GetPos(); }
    // Succeeds only when all the bytes asked for were read. Zero bytes succeed without touching
    // the file, so an empty table is valid.
    bool Get(void* dest, int64_t bytes)
    {
        return bytes >= 0 && bytes <= Left() && (bytes == 0 || m_pFile->Read(dest, bytes) == bytes);
    }
    bool U32(uint32_t& v)
    {
        uint8_t b[4];
        if (!Get(b, 4))
            return false;
        v = LoadLE32(b);
        return true;
    }
    // A count of records of `size` bytes that the file still holds.
    bool Count(uint32_t& n, int size) { return U32(n) && int64_t(n) * size <= Left() && n <= 0x7FFFFFF0u; }

private:
    cFile* m_pFile;
};

// A raw buffer of the given size, freed on scope exit.
class cScratch
{
public:
    // At least one byte is requested, so an empty table still gets a buffer.
    explicit cScratch(int64_t bytes)
        : m_p(static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(bytes > 0 ? bytes : 1))))
    {
    }
    ~cScratch() { cDebugSystem::SafeFree(m_p); }
    cScratch(const cScratch&) = delete;
    cScratch& operator=(const cScratch&) = delete;
    uint8_t* m_p;
};

// Makes room for exactly count records (one growth) before they are appended.
template <class T>
void ReserveExactly(cList<T>& list, uint32_t count)
{
    // The growth step is set to the missing amount: 1000 records in a list with room for 16 give a
    // step of 984. Callers put the step back to 16 once the list is filled.
    list.SetGrow(int(count) > list.m_nMaxSize ? int(count) - list.m_nMaxSize : 16);
}

// Copies the bits rather than casting the pointer, which would break the aliasing rules. The
// result may be infinite or not a number, which CheckHeader looks for in the fields the grid
// geometry depends on.
float F32(const uint8_t* p)
{
    const uint32_t bits = LoadLE32(p);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}


}   // namespace

// Must pass before anything is derived from the header, since ReadBlock then divides by m_fCell
// and m_nA. The upper limits match the narrow fields: a 256 by 256 area has positions 0 to 65535,
// which fit the 16-bit maskPos, and a layer number fits the edge's single byte.
int cAreaPathFinder::CheckHeader() const
{
    if (m_nA < 1 || m_nA > 256 || m_nLayers < 1 || m_nLayers > 255)
        return 0;
    // The grid must be a whole number of areas each way. m_nA is known to be positive by now, so
    // the remainders are defined.
    if (m_nX < m_nA || m_nZ < m_nA || m_nX > 65535 || m_nZ > 65535 || m_nX % m_nA || m_nZ % m_nA)
        return 0;
    // Cell indices are 32-bit.
    if (int64_t(m_nX) * m_nZ * m_nLayers > 0x7FFFFFFF)
        return 0;
    // Written as negated comparisons so that a value that is not a number fails too.
    if (!(m_fCell > 0.0f) || !std::isfinite(m_fCell) || !(m_vMax.y - m_vMin.y > 0.0f) ||
        !std::isfinite(m_vMax.y - m_vMin.y) || !std::isfinite(m_vMin.x) || !std::isfinite(m_vMin.z))
        return 0;
    return 1;
}

// Returns 1 with the markers built, or 0 with the finder reset, so tables half filled by a failed
// read are not left behind.
int cAreaPathFinder::Load(cFile* file)
{
    GUARD_BEGIN("cAreaPathFinder::Load");
    Reset();
    if (!file)
        return 0;
    if (!ReadBlock(file))
    {
        Reset();
        return 0;
    }
    BuildMarkers();
    return 1;
    GUARD_END;
}

// Reads the header, then areas, edges, bytes, links and masks, each table preceded by its count.
// It returns 0 at the first inconsistency and leaves the cleanup to Load.
int cAreaPathFinder::ReadBlock(cFile* file)
{
    GUARD_BEGIN("cAreaPathFinder::ReadBlock");
    cBlockIn in(file);
    uint8_t h[kHeaderBytes];
    if (!in.Get(h, kHeaderBytes))
        return 0;
    // The 12th byte is the tag's terminator and is not examined.
    char tag[12];
    memcpy(tag, h, 12);
    tag[11] = 0;
    if (strcmp(tag, kAreaPathTag) != 0)
        return 0;
    m_fClearance = F32(h + 12);
    m_nHeaderValue1 = LoadLE32(h + 16);
    m_fMarkerLength = F32(h + 20);
    m_nHeaderValue2 = LoadLE32(h + 24);
    m_vMin = tVect3(F32(h + 28), F32(h + 32), F32(h + 36));
    m_vMax = tVect3(F32(h + 40), F32(h + 44), F32(h + 48));
    m_fCell = F32(h + 52);
    m_nA = int32_t(LoadLE32(h + 56));
    m_nLayers = int32_t(LoadLE32(h + 60));
    m_nX = int32_t(LoadLE32(h + 64));
    m_nZ = int32_t(LoadLE32(h + 68));
    if (!CheckHeader())
        return 0;
    m_nXZ = m_nX * m_nZ;
    m_fHeightRange = (m_vMax.y - m_vMin.y) / m_fCell;
    m_nAreasX = m_nX / m_nA;
    m_nAreasZ = m_nZ / m_nA;
    m_nAreasPerLayer = m_nAreasX * m_nAreasZ;
    // One bit for each cell of an area, rounded up: m_nA 5 has 25 cells and gets 4 bytes, m_nA 16
    // has 256 and gets 33.
    m_nMarkerSize = m_nA * m_nA / 8 + 1;   // this finder's own: another's A may differ

    // Areas.
    uint32_t n;
    // The count must match the grid exactly: 64 by 32 cells with m_nA 16 and 2 layers need 16
    // areas.
    if (!in.Count(n, kAreaBytes) || int64_t(n) != int64_t(m_nLayers) * m_nAreasPerLayer)
        return 0;
    {
        cScratch raw(int64_t(n) * kAreaBytes);
        if (!in.Get(raw.m_p, int64_t(n) * kAreaBytes))
            return 0;
        ReserveExactly(m_areas, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint8_t* p = raw.m_p + size_t(i) * kAreaBytes;
            tArea a;
            a.firstEdge = int32_t(LoadLE32(p));
            a.edgeCount = LoadLE16(p + 4);
            a.kind = LoadLE16(p + 6);
            a.floorMin = LoadLE16(p + 8);
            a.floorMax = LoadLE16(p + 10);
            a.maskIndex = LoadLE16(p + 12);
            a.extra = LoadLE16(p + 14);
            m_areas.Add(&a);
        }
        m_areas.SetGrow(16);
    }
    // Edge exceptions; every area's run lies inside the table.
    if (!in.Count(n, kEdgeBytes))
        return 0;
    {
        cScratch raw(int64_t(n) * kEdgeBytes);
        if (!in.Get(raw.m_p, int64_t(n) * kEdgeBytes))
            return 0;
        // Checked here because the edge count is known only now. The sum is taken in 64 bits so a
        // large firstEdge cannot wrap, and an area without edges may hold any firstEdge.
        for (int i = 0; i < m_areas.GetCount(); ++i)
        {
            const tArea& a = m_areas[i];
            if (a.edgeCount && (a.firstEdge < 0 || int64_t(a.firstEdge) + a.edgeCount > int64_t(n)))
                return 0;
        }
        ReserveExactly(m_edges, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint8_t* p = raw.m_p + size_t(i) * kEdgeBytes;
            tAreaEdge e;
            e.maskPos = LoadLE16(p);
            e.dirs = p[2];
            e.layer = p[3];
            m_edges.Add(&e);
        }
        m_edges.SetGrow(16);
    }
    // The bytes nothing reads.
    if (!in.Count(n, 1))
        return 0;
    {
        cScratch raw(n);
        if (!in.Get(raw.m_p, n))
            return 0;
        // Kept so that Save can write them back unchanged.
        ReserveExactly(m_bytes, n);
        for (uint32_t i = 0; i < n; ++i)
            m_bytes.Add(raw.m_p + i);
        m_bytes.SetGrow(16);
    }
    // Jump links between cells of the grid.
    if (!in.Count(n, kLinkBytes))
        return 0;
    {
        cScratch raw(int64_t(n) * kLinkBytes);
        if (!in.Get(raw.m_p, int64_t(n) * kLinkBytes))
            return 0;
        // Both ends of a link are checked against this total, which CheckHeader has already
        // limited to what a 32-bit index can hold.
        const int64_t cells = int64_t(m_nXZ) * m_nLayers;
        ReserveExactly(m_links, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint8_t* p = raw.m_p + size_t(i) * kLinkBytes;
            tAreaLink l;
            l.from = int32_t(LoadLE32(p));
            l.to = int32_t(LoadLE32(p + 4));
            l.kind = int32_t(LoadLE32(p + 8));
            if (l.from < 0 || l.from >= cells || l.to < 0 || l.to >= cells)
                return 0;
            m_links.Add(&l);
        }
        m_links.SetGrow(16);
    }
    // Masks: every area with cells names one of them.
    const int maskBytes = m_nA * m_nA;
    // A mask takes one byte for each cell of an area.
    if (!in.Count(n, maskBytes))
        return 0;
    int marked = 0;
    for (int i = 0; i < m_areas.GetCount(); ++i)
        if (m_areas[i].kind != AREA_KIND_EMPTY)
        {
            // Areas without cells are not checked, so their maskIndex may be anything.
            if (m_areas[i].maskIndex >= n)
                return 0;
            ++marked;
        }
    // Marker numbers are 16-bit and marker bits 32-bit.
    if (marked > 65536 || int64_t(marked) * m_nMarkerSize * 8 > 0x7FFFFFFF)
        return 0;
    if (n)
    {
        m_pMasks = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(n) * size_t(maskBytes)));
        if (!in.Get(m_pMasks, int64_t(n) * maskBytes))
            return 0;
    }
    // Set last, so it counts masks only once all their bytes are in.
    m_nMasks = int(n);
    return 1;
    GUARD_END;
}

// Writes the fields in the order and widths ReadBlock expects, so a change to one must be made in
// the other. The counts come from the lists themselves.
void cAreaPathFinder::Save(FILE* file)
{
    GUARD_BEGIN("cAreaPathFinder::Save");
    if (!file)
        return;
    cBlockOut out(file);
    out.Bytes(kAreaPathTag, 12);
    out.F32(m_fClearance);
    out.U32(m_nHeaderValue1);
    out.F32(m_fMarkerLength);
    out.U32(m_nHeaderValue2);
    out.Vect(m_vMin);
    out.Vect(m_vMax);
    out.F32(m_fCell);
    out.I32(m_nA);
    out.I32(m_nLayers);
    out.I32(m_nX);
    out.I32(m_nZ);
    out.U32(uint32_t(m_areas.GetCount()));
    for (int i = 0; i < m_areas.GetCount(); ++i)
    {
        const tArea& a = m_areas[i];
        out.I32(a.firstEdge);
        out.U16(a.edgeCount);
        out.U16(a.kind);
        out.U16(a.floorMin);
        out.U16(a.floorMax);
        out.U16(a.maskIndex);
        out.U16(a.extra);
    }
    out.U32(uint32_t(m_edges.GetCount()));
    for (int i = 0; i < m_edges.GetCount(); ++i)
    {
        out.U16(m_edges[i].maskPos);
        out.U8(m_edges[i].dirs);
        out.U8(m_edges[i].layer);
    }
    out.U32(uint32_t(m_bytes.GetCount()));
    out.Bytes(m_bytes.GetData(), size_t(m_bytes.GetCount()));
    out.U32(uint32_t(m_links.GetCount()));
    for (int i = 0; i < m_links.GetCount(); ++i)
    {
        out.I32(m_links[i].from);
        out.I32(m_links[i].to);
        out.I32(m_links[i].kind);
    }
    // Every mask that was read: areas may share masks, and each names one of them.
    out.U32(uint32_t(m_nMasks));
    out.Bytes(m_pMasks, size_t(m_nMasks) * size_t(m_nA * m_nA));
    // Write errors are asked about once, after the last field. Nothing is returned, so the caller
    // learns of a failure only from the log, and the file may then hold part of the block.
    if (!out.Ok())
        cDebugSystem::SendToLog(CH_PATH, "WARNING: failed writing the area path data\n");
    GUARD_END;
}
