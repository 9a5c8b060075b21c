// The portal file beside a map: the polygon of every map portal and, for
// newer maps, the planes bounding every leaf. Its counts are the map's
// portal and leaf counts, so a portal file belongs to one compile of a map
// (its map id).
#include <cstdio>
#include <string>

#include "core/debug_system.h"
#include "core/guard.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/mem_buffer.h"
#include "platform/crt.h"
#include "platform/message_box.h"
#include "world/bsp_file_records.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"

namespace
{
// Loads, frees and saves two tables, portal polygons and per-leaf plane lists, each kept as an
// array of records plus one shared block that the records point into. LoadPrtFile clears the old
// tables, checks the header, fills the portals from a bounded reader and hands the same reader to
// ReadLeafHulls for the second table. SavePrtFile writes the members back in the layout with map
// id and hulls, building it in memory first. The loops run over the map's portal, leaf and plane
// counts, so the map has to be loaded before its portal file.
const uint32_t kPrtTag = 0xABCDEF12u;
const uint32_t kPrtHullTag = 0xABCDEF13u;
// Versions compare as major * 256 + minor, so 7.2 is 1794 and the strict test in LoadPrtFile first
// expects a map id at 1795.
const int kVersionMapId = 7 * 256 + 2;    // map id above 7.2
const int kVersionHulls = 7 * 256 + 31;   // hulls above 7.31
// Size on disk: unused word, point count and pointer slot are 3 * 4 bytes, the box is six floats,
// 12 + 24 = 36. A hull record is a count and a slot, 8 bytes.
const int kPrtPortalBytes = 36;
const int kPrtHullBytes = 8;

// "<drive><dir><base>.prt" of the map's name.
std::string PrtName(const char* map)
{
    // The extension is split off only to be dropped, so "maps\a.bsp" gives "maps\a.prt". A null
    // name is split as an empty one.
    char drive[_MAX_DRIVE], dir[_MAX_DIR], base[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(map ? map : "", drive, dir, base, ext);
    char name[_MAX_DRIVE + _MAX_DIR + _MAX_FNAME + 8];
    snprintf(name, sizeof(name), "%s%s%s.prt", drive, dir, base);
    return name;
}

// Returns 0 so that a caller can close, report and fail in one statement. It leaves the members
// alone; temporary arrays must be freed before the call.
int Invalid(cFile* file)
{
    cFileManager::Close(file);
    MessageBoxA(nullptr, "Invalid portal file!", "Error", MB_OK);
    cDebugSystem::SendToLog(CH_BSP, "invalid portal file !\n");
    return 0;
}

}   // namespace

void cBspTree::FreePrt()
{
    GUARD_BEGIN("cBspTree::FreePrt");
    // The points and planes pointers inside the records lead into the two blocks, so nothing is
    // freed per portal or per leaf.
    BspRelease(m_pPrtPortals);
    BspRelease(m_pPrtPoints);
    BspRelease(m_pLeafHulls);
    BspRelease(m_pLeafHullPlanes);
    m_nPrtPortals = m_nLeafHulls = 0;
    GUARD_END;
}

// Returns 1 when the whole file was accepted, otherwise 0 after a message box. A file that does
// not open leaves the tables already loaded in place; one refused later does not, since FreePrt
// has run by then.
int cBspTree::LoadPrtFile(const char* name, int useFileManager)
{
    GUARD_BEGIN("cBspTree::LoadPrtFile");
    const std::string prt = PrtName(name);
    cDebugSystem::SendToLog(CH_BSP, "prt file: %s\n", prt.c_str());
    cFile* file = BspOpen(prt.c_str(), useFileManager);
    if (!file)
    {
        MessageBoxA(nullptr, "Could not open portal file!", "Error", MB_OK);
        cDebugSystem::SendToLog(CH_BSP, "could not open portal file !\n");
        return 0;
    }
    FreePrt();
    tBspWindow window;
    cBspBytesIn in(file, uint64_t(file->GetSize() - file->GetPos()), window.data, window.size);
    if (in.Left() < 4 || in.U32() != kPrtTag)
        return Invalid(file);
    const int version = GetVersion();
    // Files for older versions carry no id, so for them nothing is read here and the portal
    // records follow the tag directly.
    if (version > kVersionMapId && (in.Left() < 4 || in.U32() != LoadLE32(m_info + BSP_INFO_MAP_ID)))
        return Invalid(file);

    // Every count is checked against the bytes left before anything is allocated.
    if (!in.Holds(m_nPortals, kPrtPortalBytes))
        return Invalid(file);
    tBspPrtPortal* portals = BspAlloc<tBspPrtPortal>(m_nPortals);
    int64_t points = 0;
    for (int i = 0; i < m_nPortals; ++i)
    {
        tBspPrtPortal& p = portals[i];
        p.unused = in.I32();
        p.numPoints = in.I32();
        in.U32();   // pointer slot
        p.bound = in.Box();
        // The sum is 64-bit and tested after each record, so large counts cannot wrap it. With 120
        // bytes left, a sum of 10 points of 12 bytes still fits and 11 is refused.
        points += p.numPoints;
        if (p.numPoints < 0 || !in.Holds(points, 12))
        {
            cDebugSystem::SafeFree(portals);
            return Invalid(file);
        }
    }
    // The points of all portals follow the whole record table, so they can only be read once the
    // sum is known.
    tVect3* block = BspAllocRaw<tVect3>(points);
    for (int64_t k = 0; k < points; ++k)
        block[k] = in.Vec();
    // The offset grows by portal i's count before i moves on: counts 4, 3, 5 give offsets 0, 4, 7.
    for (int i = 0, at = 0; i < m_nPortals; at += portals[i].numPoints, ++i)
        portals[i].points = block + at;
    m_pPrtPortals = portals;
    m_pPrtPoints = block;
    m_nPrtPortals = m_nPortals;

    // The polygons read stay when the hulls are refused.
    if (version > kVersionHulls && (in.Left() < 4 || in.U32() != kPrtHullTag || !ReadLeafHulls(in)))
        return Invalid(file);
    // By this point the tables are already in the members, so a read failure found here returns 0
    // without removing them.
    if (in.Failed())
        return Invalid(file);
    cFileManager::Close(file);
    return 1;
    GUARD_END;
}

// Leaves closing the file and reporting to LoadPrtFile. The members are set only at the end, so a
// refusal leaves no half-read hulls behind.
int cBspTree::ReadLeafHulls(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadLeafHulls");
    cDebugSystem::SendToLog(CH_BSP, "reading leaf hulls\n");
    if (!in.Holds(m_nLeafs, kPrtHullBytes))
        return 0;
    tBspLeafHull* hulls = BspAlloc<tBspLeafHull>(m_nLeafs);
    int64_t indices = 0;
    for (int i = 0; i < m_nLeafs; ++i)
    {
        hulls[i].numPlanes = in.I32();
        in.U32();   // pointer slot
        indices += hulls[i].numPlanes;
        if (hulls[i].numPlanes < 0 || !in.Holds(indices, 2))
        {
            cDebugSystem::SafeFree(hulls);
            return 0;
        }
    }
    uint16_t* planes = BspAllocRaw<uint16_t>(indices);
    for (int64_t k = 0; k < indices; ++k)
    {
        planes[k] = in.U16();
        // The values are indices into the map's planes; a single one out of range refuses all
        // hulls.
        if (planes[k] >= m_nPlanes)
        {
            cDebugSystem::SafeFree(hulls);
            cDebugSystem::SafeFree(planes);
            return 0;
        }
    }
    cDebugSystem::SendToLog(CH_BSP, "size = %d\n", int(int64_t(m_nLeafs) * kPrtHullBytes + indices * 2));
    for (int i = 0, at = 0; i < m_nLeafs; at += hulls[i].numPlanes, ++i)
        hulls[i].planes = planes + at;
    m_pLeafHulls = hulls;
    m_pLeafHullPlanes = planes;
    m_nLeafHulls = m_nLeafs;
    cDebugSystem::SendToLog(CH_BSP, "done\n");
    return 1;
    GUARD_END;
}

void cBspTree::SavePrtFile(const char* name)
{
    GUARD_BEGIN("cBspTree::SavePrtFile");
    cDebugSystem::SendToLog(CH_BSP, "saving portal file...\n");
    const std::string prt = PrtName(name);
    cDebugSystem::SendToLog(CH_BSP, "prt file: %s\n", prt.c_str());
    FILE* file = fopen(prt.c_str(), "wb");
    if (!file)
    {
        MessageBoxA(nullptr, "Could not save portal file ! Check read only.", "Error", MB_OK);
        cDebugSystem::SendToLog(CH_BSP, "could not save portal file !\n");
        return;
    }
    cMemBuffer buffer(1 << 16);
    cBspBytesOut out(buffer);
    out.U32(kPrtTag);
    out.U32(LoadLE32(m_info + BSP_INFO_MAP_ID));
    for (int i = 0; i < m_nPrtPortals; ++i)
    {
        out.I32(m_pPrtPortals[i].unused);
        out.I32(m_pPrtPortals[i].numPoints);
        out.Slot();
        out.Box(m_pPrtPortals[i].bound);
    }
    for (int i = 0; i < m_nPrtPortals; ++i)
        for (int k = 0; k < m_pPrtPortals[i].numPoints; ++k)
            out.Vec(m_pPrtPortals[i].points[k]);
    out.U32(kPrtHullTag);
    // Every leaf gets a hull record; a map without hulls writes empty ones.
    const int hulls = m_pLeafHulls ? m_nLeafHulls : 0;
    // The loader reads exactly one record per leaf, so the number written follows m_nLeafs even
    // when fewer hulls are held.
    for (int i = 0; i < m_nLeafs; ++i)
    {
        out.I32(i < hulls ? m_pLeafHulls[i].numPlanes : 0);
        out.Slot();
    }
    // Has to stop at the same leaf as the record loop, or the indices would not match the counts
    // written above.
    for (int i = 0; i < hulls && i < m_nLeafs; ++i)
        for (int k = 0; k < m_pLeafHulls[i].numPlanes; ++k)
            out.U16(m_pLeafHulls[i].planes[k]);
    const size_t size = size_t(buffer.GetSize());
    const bool ok = fwrite(buffer.GetBuf(), 1, size, file) == size;
    // fclose stands first so that it runs even after a short write; buffered data may also fail to
    // reach the disk only then.
    if (fclose(file) != 0 || !ok)
    {
        MessageBoxA(nullptr, "Could not save portal file ! Check read only.", "Error", MB_OK);
        cDebugSystem::SendToLog(CH_BSP, "could not save portal file !\n");
        return;
    }
    cDebugSystem::SendToLog(CH_BSP, "done\n");
    GUARD_END;
}
