// Reading a map file: the chunk loop of cBspTree::Load and one reader per
// chunk. A map is outside input: every count is checked against what its
// chunk still holds before anything is allocated, and after the last chunk
// every stored index is checked against its array (bsp_file_indices.cpp).
// Any violation logs one line naming the chunk and the field, and the world
// is left empty.
#include "core/guard.h"
#include "core/memory.h"
#include "io/disk_file.h"
#include "io/file_manager.h"
#include "math/constants.h"
#include "path/path_finder.h"
#include "world/bsp_chunks.h"
#include "world/bsp_file_records.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"
#include "world/path_finder_blob.h"
#include "world/terrain.h"

namespace
{
// The load-flag bit each chunk needs: 0 never read (unknown to the reader),
// -1 always read.
const int s_chunkFlags[CHUNK_COUNT] = {
    BSP_LOAD_GEOMETRY,   // PLANES
    BSP_LOAD_GEOMETRY,   // NODES
    0,                   // LEAFS_OLD
    BSP_LOAD_GEOMETRY,   // SURFS_OLD
    BSP_LOAD_GEOMETRY,   // BRUSHES
    BSP_LOAD_GEOMETRY,   // PORTALS
    BSP_LOAD_GEOMETRY,   // SHADERS
    BSP_LOAD_VIS,        // VIS_OLD
    BSP_LOAD_GEOMETRY,   // LIGHT
    BSP_LOAD_ENTITIES,   // ENTITIES
    BSP_LOAD_GEOMETRY,   // ORIGIN
    BSP_LOAD_GEOMETRY,   // EAX
    BSP_LOAD_MODELS,     // BRUSH_MODELS
    0,                   // MAP
    BSP_LOAD_PATH,       // PATH
    -1,                  // INFO
    0,                   // ZONES_1
    BSP_LOAD_GEOMETRY,   // SKY
    BSP_LOAD_PATH,       // PATHEXTRA
    BSP_LOAD_GEOMETRY,   // RAIN
    0,                   // EXTRA
    0,                   // TERRAIN_2
    0,                   // TERRAIN_1
    BSP_LOAD_GEOMETRY,   // FOG
    BSP_LOAD_PATH,       // NEWPATHGRID
    BSP_LOAD_GEOMETRY,   // ZONES
    BSP_LOAD_GEOMETRY,   // ENV
    BSP_LOAD_GEOMETRY,   // DRAWZONES
    BSP_LOAD_VIS,        // VIS_PACKED
    0,                   // PORTAL_INFO
    BSP_LOAD_GEOMETRY,   // TEXVECS_INFO
    BSP_LOAD_GEOMETRY,   // FOG_INFO
    BSP_LOAD_GEOMETRY,   // BEZIER
    BSP_LOAD_GEOMETRY,   // TERRAIN
    BSP_LOAD_GEOMETRY,   // TERRAIN_GRASS
    -1,                  // DEBUG
    BSP_LOAD_MODELS,     // MODELS_OLD
    BSP_LOAD_VIS,        // MODELS_VIS
    BSP_LOAD_VIS,        // VIS
    BSP_LOAD_GEOMETRY,   // INV_BRUSHES
    0,                   // MODELS_VIS_PACKED
    BSP_LOAD_MODELS,     // MODELS
    BSP_LOAD_GEOMETRY,   // LEAFS
    BSP_LOAD_GEOMETRY,   // FOG_GROUPS
    BSP_LOAD_GEOMETRY,   // DIRMAP
    BSP_LOAD_VIS,        // TER_VIS
    -1,                  // LEAFS_ORDER
    0,                   // BUMPMAP
    BSP_LOAD_MODELS,     // VEG_MODELS
    BSP_LOAD_GEOMETRY,   // INV_MODELS
    BSP_LOAD_VIS,        // TER_VIS_LEVEL
    BSP_LOAD_GEOMETRY,   // SURFS
    0,                   // OCCLUDERS
    BSP_LOAD_GEOMETRY,   // SKY_INFO
    -1,                  // TER_SPLIT_LEVEL
};

// Most leaves a node child (i16) can name, and most nodes.
const int kMaxNodes = 32767;
// Leaves sit on the negative side of a node child: CheckIndices decodes child c below zero as leaf
// -c - 1, so -1 is leaf 0 and -32768 is leaf 32767. That is why one more leaf than nodes is
// allowed.
const int kMaxLeafs = 32768;
// Most vertices a surface's u16 indices can address.
const int kMaxSurfVerts = 65536;
}   // namespace

// The result is 0 in every case, so a reader can log and fail in one statement with "return
// BspRefuse(...)". The id may come straight from a chunk header and lie outside the chunk table;
// when BspChunkName gives null for it, the log shows "?".
int BspRefuse(int id, const char* field)
{
    const char* name = BspChunkName(unsigned(id));
    cDebugSystem::SendToLog(CH_BSP, "ERROR: bad map chunk %s: %s\n", name ? name : "?", field);
    return 0;
}

namespace
{
// A count and that many records: refused (chunk, field) when the count is
// negative, above maxCount or more than the chunk holds; else the records
// are allocated and read with get.
template <class T, class Get>
int ReadRecords(cBspBytesIn& in, int chunk, const char* field, int recordSize, T*& array, int& count, Get get,
                int64_t maxCount = INT32_MAX)
{
    // The count is signed. A negative one is left to Holds to refuse, so the test against maxCount
    // needs to look at the upper end only.
    const int32_t n = in.I32();
    if (n > maxCount || !in.Holds(n, recordSize))
        return BspRefuse(chunk, field);
    // The array and its count are stored in the world before the records are read. Single reads
    // are not tested here; a payload that runs out is caught by the Failed test at the end of
    // ReadChunk, after which LoadFile empties the world.
    array = BspAllocRaw<T>(n);
    count = n;
    for (int i = 0; i < n; ++i)
        get(in, array[i]);
    return 1;
}
}   // namespace

// ---- the chunk loop ----------------------------------------------------------------------------

cFile* BspOpen(const char* name, int useFileManager)
{
    // With the file manager asked for but not created, the result is null, the same as for a file
    // that is not found. LoadFile accepts that null and returns 0.
    if (useFileManager)
        return fileManager ? fileManager->Open(name, FILE_MODE_DEFAULT) : nullptr;
    cDiskFile* disk = snew<cDiskFile>();
    if (disk->Open(name, 0))
        return disk;
    // The disk file object belongs to this function until Open succeeds, so it is deleted here
    // before null is returned.
    sdelete(disk);
    return nullptr;
}

// Walks the file as a run of chunks, each an 8-byte header (id, size) and a payload, and sends
// each wanted chunk to its reader. Chunks may come in any order as far as this loop goes, but
// several readers size their data by counts that an earlier chunk stored (leaves, surfaces,
// models). Once the loop ends without a refusal, CheckIndices tests the references between chunks.
// Returns 1 with the world filled, or 0 with it emptied.
int cBspTree::LoadFile(cFile* file, const char* name, int flags)
{
    GUARD_BEGIN("cBspTree::LoadFile");
    // The old map goes before the file is looked at, so a call with a null file still leaves the
    // world empty.
    if (HoldsMap())
        Free();
    if (!file)
        return 0;
    // Chunks are read through a window of their own: no read-ahead copy.
    file->StrmStart();
    tBspWindow window;
    int ok = 1;
    const int64_t size = file->GetSize();
    while (ok && file->GetPos() < size)
    {
        uint8_t header[8];
        // Fewer than 8 bytes left after the last chunk counts as a damaged file and refuses the
        // whole map, rather than being passed over as padding.
        if (size - file->GetPos() < 8 || file->Read(header, 8) != 8)
        {
            cDebugSystem::SendToLog(CH_BSP, "ERROR: map %s: chunk header cut short\n", name ? name : "");
            ok = 0;
            break;
        }
        const uint32_t id = LoadLE32(header);
        const uint32_t chunkSize = LoadLE32(header + 4);
        // The payload's start is kept as the base for the seek at the bottom of the loop.
        const int64_t p = file->GetPos();
        // The header is already consumed here, so continuing moves on to the next header and the
        // loop still advances.
        if (chunkSize == 0)
            continue;
        // Compared in 64 bits: the size word is unsigned and can reach 4294967295, which would
        // turn negative as an int and pass the test.
        if (int64_t(chunkSize) > size - p)
        {
            ok = BspRefuse(int(id), "size past the end of the file");
            break;
        }
        // The range test must come first, since the id is used as an index into s_chunkFlags. An
        // id that is out of range or has flag 0 is logged and skipped; the rest of the map still
        // loads.
        if (id >= CHUNK_COUNT || s_chunkFlags[id] == 0)
            cDebugSystem::SendToLog(CH_BSP, "skipping unknown chunk: id %d; size %d\n", int(id), int(chunkSize));
        else if (s_chunkFlags[id] != -1 && !(flags & s_chunkFlags[id]))
            ;   // not wanted
        else if (id == CHUNK_PATH || id == CHUNK_NEWPATHGRID || id == CHUNK_PATHEXTRA)
            ReadPath(file, int(id), int(chunkSize));
        else if (id == CHUNK_TERRAIN)
            ReadTerrain(file, int(chunkSize), flags);
        else if (id == CHUNK_RAIN)
            ReadRain(file, int(chunkSize), flags);
        else if (id == CHUNK_TERRAIN_GRASS)
            ReadGrass(file, flags);
        else
        {
            // The reader is limited to this chunk's payload, which is what lets every Holds test
            // in the chunk readers compare a count with the bytes really left. The window's buffer
            // is shared by all chunks, so only one such reader may be in use at a time.
            cBspBytesIn in(file, chunkSize, window.data, window.size);
            if (id == CHUNK_INFO)
            {
                // A longer block is accepted and only its first BSP_FILE_INFO bytes are kept; the
                // seek below passes over the rest.
                if (chunkSize < BSP_FILE_INFO)
                {
                    ok = BspRefuse(int(id), "size");
                    break;
                }
                in.Bytes(m_info, BSP_FILE_INFO);
                if (in.Failed())
                {
                    ok = BspRefuse(int(id), "payload cut short");
                    break;
                }
                const int major = LoadLE16(m_info + BSP_INFO_MAJOR), minor = LoadLE16(m_info + BSP_INFO_MINOR);
                // The major number alone decides. A different minor number loads, and is read here
                // just for the log line.
                if (major != BSP_VERSION_MAJOR)
                {
                    cDebugSystem::SendToLog(CH_BSP, "ERROR: wrong map version!!! this %d.%d; latest %d.%d\n", major,
                                            minor, int(BSP_VERSION_MAJOR), int(BSP_VERSION_MINOR));
                    ok = 0;
                    break;
                }
            }
            else
                ok = ReadChunk(int(id), in, flags);
        }
        // Goes to the end of the payload wherever the reader stopped. For a header at 40 and a
        // size of 100, p is 48 and the next header is read at 148. Without this, a skipped or
        // partly read chunk would have its payload taken for headers.
        file->Seek(p + int64_t(chunkSize), 0);
    }
    // Runs after the last chunk because the checks span chunks: a leaf's surface range, for
    // example, can be tested only when both the leaves and the surfaces are final.
    if (ok)
        ok = CheckIndices(flags);
    // Readers leave half-filled arrays behind when they refuse, and rely on this one call to
    // release them.
    if (!ok)
        Free();
    return ok;
    GUARD_END;
}

// Handles the chunks that are read through the bounded reader. A reader returns 0 after logging
// its own refusal; running out of bytes in the middle of plain reads is not logged by them but
// collected by the Failed test at the end. Cases that use m_nLeafs, m_nStaticModels or
// m_nInvBrushes as a row count need the chunk that sets it to come earlier in the file.
int cBspTree::ReadChunk(int id, cBspBytesIn& in, int flags)
{
    GUARD_BEGIN("cBspTree::ReadChunk");
    // Done before the switch so that a second chunk with the same id replaces the first one's data
    // instead of adding to it or leaking it.
    FreeChunk(id);
    int ok = 1;
    switch (id)
    {
    case CHUNK_PLANES:
        // The octant masks are recomputed.
        ok = ReadRecords(in, id, "count", BSP_FILE_PLANE, m_pPlanes, m_nPlanes, [](cBspBytesIn& from, _tPlane& plane) {
            BspGetPlane(from, plane);
            // Bit 0, 1 and 2 stand for a negative x, y and z of the normal. A normal of (0, -0.6,
            // -0.8) gives 2 | 4 = 6; a zero component leaves its bit clear.
            plane.octant = uint16_t((plane.normal.x < 0.0f ? 1 : 0) | (plane.normal.y < 0.0f ? 2 : 0) |
                                    (plane.normal.z < 0.0f ? 4 : 0));
        });
        break;
    case CHUNK_NODES:
        ok = ReadRecords(in, id, "count", BSP_FILE_NODE, m_pNodes, m_nNodes, BspGetNode, kMaxNodes);
        break;
    case CHUNK_LEAFS: ok = ReadLeafs(in); break;
    case CHUNK_SURFS_OLD: ok = ReadSurfsOld(in); break;
    case CHUNK_SURFS: ok = ReadSurfs(in); break;
    case CHUNK_BRUSHES: ok = ReadBrushes(in); break;
    case CHUNK_PORTALS: ok = ReadPortals(in); break;
    case CHUNK_SHADERS:
        ok = ReadRecords(in, id, "count", BSP_FILE_SHADER, m_pShaders, m_nShaders, BspGetUnloadedShader);
        break;
    case CHUNK_VIS_OLD: ok = ReadVisOld(in); break;
    case CHUNK_VIS: ok = ReadVis(in); break;
    case CHUNK_VIS_PACKED: ok = ReadVisPacked(in); break;
    case CHUNK_LIGHT: ok = ReadLight(in); break;
    case CHUNK_ENTITIES:
    {
        const int32_t n = in.I32();
        if (!in.Holds(n, 1))
            return BspRefuse(id, "size");
        m_pEntities = BspAllocRaw<uint8_t>(n);
        m_nEntitiesSize = n;
        in.Bytes(m_pEntities, size_t(n));
        break;
    }
    case CHUNK_ORIGIN:
        if (in.Left() < 12)
            return BspRefuse(id, "size");
        m_vOrigin = in.Vec();
        break;
    case CHUNK_EAX: ok = ReadEax(in); break;
    case CHUNK_BRUSH_MODELS: ok = ReadBrushModels(in); break;
    case CHUNK_SKY: ok = ReadSky(in); break;
    case CHUNK_FOG:
        if (in.Left() < BSP_FILE_FOG)
            return BspRefuse(id, "size");
        BspGetFog(in, m_fog);
        break;
    case CHUNK_ZONES: ok = ReadZones(in); break;
    case CHUNK_ENV: ok = ReadEnv(in); break;
    case CHUNK_DRAWZONES:
        ok = ReadRecords(in, id, "count", BSP_FILE_DRAW_ZONE, m_pDrawZones, m_nDrawZones, BspGetDrawZone);
        break;
    case CHUNK_TEXVECS_INFO:
        ok = ReadRecords(in, id, "count", BSP_FILE_TEXVECS, m_pTexVecsInfos, m_nTexVecsInfos, BspGetTexVecs);
        break;
    case CHUNK_FOG_INFO:
        ok = ReadRecords(in, id, "count", BSP_FILE_FOG_INFO, m_pFogInfos, m_nFogInfos,
                         [](cBspBytesIn& from, tBspFogInfo& r) { from.Bytes(r.bytes, BSP_FILE_FOG_INFO); });
        break;
    case CHUNK_BEZIER: ok = ReadBezier(in); break;
    case CHUNK_DEBUG: ok = ReadDebug(in); break;
    case CHUNK_MODELS_OLD: ok = ReadModelsOld(in); break;
    case CHUNK_MODELS: ok = ReadModels(in); break;
    case CHUNK_MODELS_VIS:
    {
        // One bit for each static model beyond the first m_nVegModels, rounded up to whole bytes:
        // 21 models with m_nVegModels 4 leave 17 bits, so (17 + 7) / 8 = 3 bytes a leaf.
        // CheckIndices repeats this sum and refuses the map if a later chunk changed either count.
        const int64_t rowBytes = (int64_t(m_nStaticModels) - m_nVegModels + 7) / 8;
        // The row size alone would not show a small negative difference: for -3 it comes to (-3 +
        // 7) / 8 = 0 and would pass as "no rows".
        if (m_nStaticModels - m_nVegModels < 0)
            return BspRefuse(id, "model count");
        if (!in.Holds(m_nLeafs, rowBytes))
            return BspRefuse(id, "size");
        if (!rowBytes || !m_nLeafs)
            break;   // no rows to hold
        m_pModelVisRows = BspAllocRaw<uint8_t>(m_nLeafs * rowBytes);
        m_nModelVisLeafs = m_nLeafs;
        m_nModelVisRowBytes = int(rowBytes);
        in.Bytes(m_pModelVisRows, size_t(m_nLeafs * rowBytes));
        break;
    }
    case CHUNK_INV_BRUSHES: ok = ReadInvBrushes(in); break;
    case CHUNK_FOG_GROUPS: ok = ReadFogGroups(in); break;
    case CHUNK_LEAFS_ORDER:
    {
        // Two rows over the current leaves: what the chunk holds, the rest zero.
        const int64_t entries = int64_t(m_nLeafs) * 2;
        if (!entries)
            break;
        uint16_t* rows = BspAlloc<uint16_t>(entries);
        // A short chunk is accepted here. With 100 leaves there are 200 entries; a chunk of 300
        // bytes fills 150 of them, the whole first row and half of the second.
        const int64_t stored = std::min<int64_t>(entries, int64_t(in.Left() / 2));
        for (int64_t i = 0; i < stored; ++i)
            rows[i] = in.U16();
        m_pLeafOrder = rows;
        // Both rows share one allocation, so m_pLeafOrder2 points into the middle of it and must
        // not be freed by itself.
        m_pLeafOrder2 = rows + m_nLeafs;
        m_nLeafOrderLeafs = m_nLeafs;
        break;
    }
    case CHUNK_VEG_MODELS:
        if (in.Left() < 16)
            return BspRefuse(id, "size");
        m_nVegModels = in.I32();
        for (int& w : m_vegModelWords)
            w = in.I32();
        break;
    case CHUNK_INV_MODELS:
        // The chunk has no count of its own: it is one word for each invisible brush read so far.
        // The count used is remembered, and CheckIndices refuses the map if the brushes have
        // changed since.
        if (!in.Holds(m_nInvBrushes, 4))
            return BspRefuse(id, "size");
        m_pInvBrushModels = BspAlloc<int32_t>(m_nInvBrushes);
        m_nInvBrushModels = m_nInvBrushes;
        for (int i = 0; i < m_nInvBrushes; ++i)
            m_pInvBrushModels[i] = in.I32();
        break;
    case CHUNK_SKY_INFO:
        if (in.Left() < 16)
            return BspRefuse(id, "size");
        for (int& v : m_skyInfo)
            v = in.I32();
        break;
    case CHUNK_DIRMAP:
    case CHUNK_TER_VIS:
    case CHUNK_TER_VIS_LEVEL: ok = ReadTerrainChunk(id, in); break;
    case CHUNK_TER_SPLIT_LEVEL:
    {
        if (in.Left() < 4)
            return BspRefuse(id, "size");
        const int32_t level = in.I32();
        // The terrain makes (1 << level)^2 splits, at most one a last-level
        // block (checked against the terrain when the level is prepared).
        if (level < 0 || level > TERRAIN_MAX_LEVELS - 1)
            cDebugSystem::SendToLog(CH_BSP, "terrain: split level %d refused, %d kept\n", int(level), m_nTerSplitLevel);
        else
            m_nTerSplitLevel = level;
        break;
    }
    default:
        break;
    }
    // The single place where a read past the end of the payload becomes a refusal. Readers may
    // therefore read runs of words without testing each one, as long as they do not act on the
    // values in a way that needs them to be real.
    if (ok && in.Failed())
        return BspRefuse(id, "payload cut short");
    (void)flags;
    return ok;
    GUARD_END;
}

// ---- the readers -------------------------------------------------------------------------------

int cBspTree::ReadLeafs(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadLeafs");
    const int32_t n = in.I32();
    if (n > kMaxLeafs || !in.Holds(n, BSP_FILE_LEAF))
        return BspRefuse(CHUNK_LEAFS, "count");
    m_pLeafs = BspAllocRaw<tBspLeaf>(n);
    m_nLeafs = n;
    // Summed in 64 bits: four lists of up to 65535 entries over 32768 leaves come to more than 8
    // billion, which an int would wrap to a small or negative number that passes the size test.
    int64_t entries = 0;
    for (int i = 0; i < n; ++i)
    {
        tBspLeaf& leaf = m_pLeafs[i];
        BspGetLeaf(in, leaf);
        // -1 is the end mark of the entity link lists, so both sides (client and server) start
        // with no entities in the leaf. An index left over from elsewhere would be followed into
        // the link pools.
        leaf.entLink[0] = leaf.entLink[1] = -1;
        entries += int64_t(leaf.numExtra) + leaf.numBeziers + leaf.numModels + leaf.numInvBrushes;
    }
    if (!in.Holds(entries, 2))
        return BspRefuse(CHUNK_LEAFS, "list lengths");
    m_pLeafLists = BspAllocRaw<uint16_t>(entries);
    uint16_t* at = m_pLeafLists;
    // Hands out the next count entries of the block and fills them from the file; an empty list
    // gets null. The lengths were summed and checked above, so the walk ends exactly at the
    // block's end.
    auto list = [&](uint16_t count) -> uint16_t* {
        if (!count)
            return nullptr;
        uint16_t* start = at;
        for (int k = 0; k < count; ++k)
            *at++ = in.U16();
        return start;
    };
    for (int i = 0; i < n; ++i)
    {
        tBspLeaf& leaf = m_pLeafs[i];
        // The order of these four calls is the file's order and must not change. A leaf with 2
        // extra entries and 3 models takes entries 0 to 4, and the next leaf's lists begin at
        // entry 5.
        leaf.extraList = list(leaf.numExtra);
        leaf.bezierList = list(leaf.numBeziers);
        leaf.modelList = list(leaf.numModels);
        leaf.invBrushList = list(leaf.numInvBrushes);
    }
    return 1;
    GUARD_END;
}

// The chunk has three parts in a row: the surface records, the vertex and index data of all
// surfaces, then the surface information. ReadSurfGeometry has to run between the two record loops
// because it consumes the middle part, and it works from the counts the first loop stored.
int cBspTree::ReadSurfs(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadSurfs");
    const int32_t n = in.I32();
    if (!in.Holds(n, BSP_FILE_SURF))
        return BspRefuse(CHUNK_SURFS, "count");
    m_pSurfs = BspAllocRaw<tSurfaceBsp>(n);
    m_nSurfs = n;
    for (int i = 0; i < n; ++i)
        BspGetSurf(in, m_pSurfs[i]);
    if (!ReadSurfGeometry(in, CHUNK_SURFS))
        return 0;
    if (!in.Holds(n, BSP_FILE_SURF_INFO))
        return BspRefuse(CHUNK_SURFS, "surface information");
    m_pSurfInfo = BspAllocRaw<tBspSurfInfo>(n);
    for (int i = 0; i < n; ++i)
        BspGetSurfInfo(in, m_pSurfInfo[i]);
    return 1;
    GUARD_END;
}

// Differs from ReadSurfs in that one record fills both the surface and its information, so nothing
// follows the geometry in the chunk.
int cBspTree::ReadSurfsOld(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadSurfsOld");
    const int32_t n = in.I32();
    if (!in.Holds(n, BSP_FILE_SURF_OLD))
        return BspRefuse(CHUNK_SURFS_OLD, "count");
    m_pSurfs = BspAllocRaw<tSurfaceBsp>(n);
    m_pSurfInfo = BspAllocRaw<tBspSurfInfo>(n);
    m_nSurfs = n;
    for (int i = 0; i < n; ++i)
        BspGetSurfOld(in, m_pSurfs[i], m_pSurfInfo[i]);
    return ReadSurfGeometry(in, CHUNK_SURFS_OLD);
    GUARD_END;
}

// Loads the vertices and indices of all surfaces into one block, m_pSurfVertexData, and points
// each surface at its part. Needs m_pSurfs and m_nSurfs to be set and the reader to stand at the
// first vertex. Also adds to m_nTriangles and creates m_pSurfOrder. The chunk argument only names
// the caller's chunk in the log.
int cBspTree::ReadSurfGeometry(cBspBytesIn& in, int chunk)
{
    GUARD_BEGIN("cBspTree::ReadSurfGeometry");
    int64_t fileBytes = 0, memoryBytes = 0;
    for (int i = 0; i < m_nSurfs; ++i)
    {
        tSurfaceBsp& s = m_pSurfs[i];
        // Such a surface has no bytes in the file whatever its counts say. They are zeroed before
        // the sums below, since counting them would shift the data of every later surface.
        if (s.flags & SURF_NO_FILE_GEOMETRY)
        {
            s.numVerts = 0;
            s.numIndices = 0;
            s.flags |= SURF_NO_GEOMETRY;
            s.flags &= ~uint32_t(SURF_LIGHTMAP_CHANGED);
        }
        if (s.numVerts < 0 || s.numVerts > kMaxSurfVerts)
            return BspRefuse(chunk, "vertex count");
        fileBytes += int64_t(s.numVerts) * BSP_FILE_VERTEX + int64_t(s.numIndices) * 2;
        // In memory the index bytes are rounded up to a multiple of 4: 5 indices take 10 bytes in
        // the file and 12 here. An even count needs no padding.
        memoryBytes += int64_t(s.numVerts) * BSP_FILE_VERTEX + ((int64_t(s.numIndices) * 2 + 3) & ~int64_t(3));
    }
    if (!in.Holds(fileBytes, 1))
        return BspRefuse(chunk, "vertex data size");
    // The file's vertex and index data in one read at the end of the block,
    // then moved down where an odd index count before it needs padding (in
    // most maps nothing moves).
    m_pSurfVertexData = BspAllocRaw<uint8_t>(memoryBytes);
    // The gap between from and the block's start equals all the padding still to be inserted, and
    // it shrinks by 2 with each odd surface. So the write position never passes data that has not
    // been moved. With index counts 3, 6 and 9 the padding is 4: the first surface moves down by
    // 4, the others by 2, and the gap closes after the last.
    uint8_t* from = m_pSurfVertexData + (memoryBytes - fileBytes);
    in.Bytes(from, size_t(fileBytes));
    // Tested here and not left to ReadChunk, because the loop below checks indices and would judge
    // bytes that were never read.
    if (in.Failed())
        return BspRefuse(chunk, "vertex data size");
    uint8_t* at = m_pSurfVertexData;
    for (int i = 0; i < m_nSurfs; ++i)
    {
        tSurfaceBsp& s = m_pSurfs[i];
        const size_t vertexBytes = size_t(s.numVerts) * BSP_FILE_VERTEX, indexBytes = size_t(s.numIndices) * 2;
        // The regions can overlap, as the gap is often only a few bytes, so this has to be
        // memmove. Once the remaining surfaces need no padding, both pointers are equal and
        // nothing is copied.
        if (at != from)
            memmove(at, from, vertexBytes + indexBytes);
        from += vertexBytes + indexBytes;
        // The file's bytes are used in place, so tVXBsp must keep the file's vertex layout and be
        // BSP_FILE_VERTEX bytes long.
        s.verts = s.numVerts ? reinterpret_cast<tVXBsp*>(at) : nullptr;
        at += vertexBytes;
        s.indices = s.numIndices ? reinterpret_cast<uint16_t*>(at) : nullptr;
        at += indexBytes;
        if (s.numIndices & 1)
        {
            memset(at, 0, 2);
            at += 2;
        }
        // Every index names one of the surface's vertices.
        if (s.numIndices && BspMaxIndex(s.indices, s.numIndices) >= s.numVerts)
            return BspRefuse(chunk, "vertex index");
        // ReadBezier later takes the triangles of patch surfaces out of this total again.
        m_nTriangles += s.numIndices / 3;
    }
    m_pSurfOrder = BspAllocRaw<int32_t>(m_nSurfs);
    for (int i = 0; i < m_nSurfs; ++i)
        m_pSurfOrder[i] = -1;
    return 1;
    GUARD_END;
}

// Three tables follow each other in the chunk, and the || chain reads them in that order and stops
// at the first refusal. Brush groups are checked against the brushes here because their bounds are
// built from them at once; the side ranges wait for CheckIndices.
int cBspTree::ReadBrushes(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadBrushes");
    if (!ReadRecords(in, CHUNK_BRUSHES, "brush count", BSP_FILE_BRUSH, m_pBrushes, m_nBrushes, BspGetBrush) ||
        !ReadRecords(in, CHUNK_BRUSHES, "side count", BSP_FILE_BRUSH_SIDE, m_pBrushSides, m_nBrushSides,
                     BspGetBrushSide) ||
        !ReadRecords(in, CHUNK_BRUSHES, "group count", BSP_FILE_BRUSH_GROUP, m_pBrushGroups, m_nBrushGroups,
                     BspGetBrushGroup))
        return 0;
    const int n = m_nBrushes;
    for (int i = 0; i < m_nBrushGroups; ++i)
    {
        tBspBrushGroup& group = m_pBrushGroups[i];
        if (int(group.firstBrush) + group.numBrushes > n)
            return BspRefuse(CHUNK_BRUSHES, "group brushes");
        // The members' bounds, grown by 0.5 on every side.
        if (group.numBrushes)
        {
            group.bound.Init();
            for (int b = group.firstBrush; b < group.firstBrush + group.numBrushes; ++b)
                group.bound.Add(m_pBrushes[b].bound);
            group.bound.Inflate(0.5f);
        }
    }
    m_pBrushZonePortal = BspAllocRaw<int32_t>(n);
    for (int i = 0; i < n; ++i)
        m_pBrushZonePortal[i] = -1;
    return 1;
    GUARD_END;
}

int cBspTree::ReadInvBrushes(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadInvBrushes");
    const int32_t n = in.I32();
    if (!in.Holds(n, BSP_FILE_INV_BRUSH))
        return BspRefuse(CHUNK_INV_BRUSHES, "count");
    m_pInvBrushes = BspAlloc<tBspInvBrush>(n);
    m_nInvBrushes = n;
    int64_t planes = 0;
    for (int i = 0; i < n; ++i)
    {
        BspGetInvBrush(in, m_pInvBrushes[i]);
        // Each count is tested by itself, since a sum can hide a negative one: -5 and 10 add up to
        // 5, but the loop below would then write 10 entries into room for 5.
        if (m_pInvBrushes[i].numPlanes < 0)
            return BspRefuse(CHUNK_INV_BRUSHES, "plane count");
        planes += m_pInvBrushes[i].numPlanes;
    }
    if (!in.Holds(planes, 4))
        return BspRefuse(CHUNK_INV_BRUSHES, "plane count");
    m_pInvBrushPlanes = BspAllocRaw<int32_t>(planes);
    int32_t* at = m_pInvBrushPlanes;
    for (int i = 0; i < n; ++i)
    {
        tBspInvBrush& b = m_pInvBrushes[i];
        b.planes = b.numPlanes ? at : nullptr;
        // The plane numbers are stored as read; CheckIndices compares them with m_nPlanes when all
        // chunks are in.
        for (int k = 0; k < b.numPlanes; ++k)
            *at++ = in.I32();
    }
    return 1;
    GUARD_END;
}

// The chunk holds the zone records, their portal lists in one block, the zoner leaf table and the
// zone portals, in that order. The lists name portals that are read last, and the portals name
// runs of the table before them, so all these numbers are checked in CheckIndices and not here.
int cBspTree::ReadZones(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadZones");
    const int32_t n = in.I32();
    if (!in.Holds(n, BSP_FILE_ZONE))
        return BspRefuse(CHUNK_ZONES, "zone count");
    m_pZones = BspAlloc<tBspZone>(n);
    m_nZones = n;
    int64_t entries = 0;
    for (int i = 0; i < n; ++i)
    {
        BspGetZone(in, m_pZones[i]);
        entries += m_pZones[i].numList;
    }
    if (!in.Holds(entries, 2))
        return BspRefuse(CHUNK_ZONES, "zone list lengths");
    m_pZoneLists = BspAllocRaw<uint16_t>(entries);
    uint16_t* at = m_pZoneLists;
    for (int i = 0; i < n; ++i)
    {
        tBspZone& z = m_pZones[i];
        z.list = z.numList ? at : nullptr;
        for (int k = 0; k < z.numList; ++k)
            *at++ = in.U16();
    }
    // Every zone portal is open when read.
    return ReadRecords(in, CHUNK_ZONES, "zoner leaf count", BSP_FILE_ZONE_LINK, m_pZoneLinks, m_nZoneLinks,
                       BspGetZoneLink) &&
           ReadRecords(in, CHUNK_ZONES, "zone portal count", BSP_FILE_ZONER_GROUP, m_pZonePortals, m_nZonePortals,
                       [](cBspBytesIn& from, tBspZonerGroup& r) {
                           BspGetZonerGroup(from, r);
                           // Sets the bit on top of the flags from the file, so the stored state
                           // of this one bit does not matter and the other flags are kept.
                           r.flags |= ZONE_PORTAL_OPEN;
                       });
    GUARD_END;
}

int cBspTree::ReadPortals(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadPortals");
    return ReadRecords(in, CHUNK_PORTALS, "count", BSP_FILE_PORTAL, m_pPortals, m_nPortals, BspGetPortal);
    GUARD_END;
}

int cBspTree::ReadModelsOld(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadModelsOld");
    return ReadModels(in, 0);
    GUARD_END;
}

// Serves both model chunks. withFlags picks the size and layout of a placement record and the
// chunk named in the log; the name table before the placements has the same form in both. The
// placements' name indices are compared with the table in CheckIndices.
int cBspTree::ReadModels(cBspBytesIn& in, int withFlags)
{
    GUARD_BEGIN("cBspTree::ReadModels");
    const int chunk = withFlags ? CHUNK_MODELS : CHUNK_MODELS_OLD;
    return ReadRecords(in, chunk, "name count", BSP_FILE_MODEL_NAME, m_pModelNames, m_nModelNames, BspGetModelName) &&
           ReadRecords(in, chunk, "placement count", withFlags ? BSP_FILE_MODEL : BSP_FILE_MODEL_OLD, m_pStaticModels,
                       m_nStaticModels,
                       [withFlags](cBspBytesIn& from, tBspModel& r) { BspGetModel(from, r, withFlags); });
    GUARD_END;
}

// The chunk is stored level by level and not model by model: shaders, all models, all parts, all
// polygons, all points, all normals, all meshes, then the mesh data. Each level's counts are
// summed while it is read, and the sum sizes and checks the next level before it is allocated.
// Every level is one array, and parents hold pointers into it, null when their count is 0.
int cBspTree::ReadBrushModels(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadBrushModels");
    const int chunk = CHUNK_BRUSH_MODELS;
    if (!ReadRecords(in, chunk, "shader count", BSP_FILE_SHADER, m_pModelShaders, m_nModelShaders,
                     BspGetUnloadedShader))
        return 0;
    const int32_t n = in.I32();
    if (!in.Holds(n, BSP_FILE_BRUSH_MODEL))
        return BspRefuse(chunk, "model count");
    m_pBrushModels = BspAlloc<tBspBrushModel>(n);
    m_nBrushModels = n;
    int64_t parts = 0, meshes = 0;
    for (int i = 0; i < n; ++i)
    {
        tBspBrushModel& model = m_pBrushModels[i];
        BspGetBrushModel(in, model);
        // Tested for each model before the sums, since a negative count could cancel a positive
        // one and leave the next array too small for the walk.
        if (model.numParts < 0 || model.numMeshes < 0)
            return BspRefuse(chunk, "part or mesh count");
        parts += model.numParts;
        meshes += model.numMeshes;
    }
    // Parts, model by model.
    if (!in.Holds(parts, BSP_FILE_MODEL_PART))
        return BspRefuse(chunk, "part count");
    m_pModelParts = BspAlloc<tBspModelPart>(parts);
    int64_t sides = 0;
    {
        tBspModelPart* at = m_pModelParts;
        for (int i = 0; i < n; ++i)
        {
            tBspBrushModel& model = m_pBrushModels[i];
            model.parts = model.numParts ? at : nullptr;
            for (int k = 0; k < model.numParts; ++k, ++at)
            {
                BspGetModelPart(in, *at);
                if (at->numSides < 0)
                    return BspRefuse(chunk, "polygon count");
                sides += at->numSides;
            }
        }
    }
    // Polygons, part by part.
    if (!in.Holds(sides, BSP_FILE_MODEL_SIDE))
        return BspRefuse(chunk, "polygon count");
    m_pModelSides = BspAlloc<tModelSide>(sides);
    int64_t points = 0;
    {
        tModelSide* at = m_pModelSides;
        // Goes over the flat part array without a loop over models: the parts already lie in model
        // order, which is also the order of their polygons in the file.
        for (int64_t k = 0; k < parts; ++k)
        {
            tBspModelPart& part = m_pModelParts[k];
            part.sides = part.numSides ? at : nullptr;
            for (int j = 0; j < part.numSides; ++j, ++at)
            {
                BspGetModelSide(in, *at);
                if (at->numPoints < 0)
                    return BspRefuse(chunk, "point count");
                points += at->numPoints;
            }
        }
    }
    // Points, then point normals, polygon by polygon.
    if (!in.Holds(points, 24))
        return BspRefuse(chunk, "point count");
    m_pModelPoints = BspAlloc<tVect3>(points);
    m_pModelNormals = BspAlloc<tVect3>(points);
    // All positions come before the first normal, so the polygons are walked twice, each time with
    // its own array and pointer field.
    for (int pass = 0; pass < 2; ++pass)
    {
        tVect3* at = pass ? m_pModelNormals : m_pModelPoints;
        for (int64_t k = 0; k < sides; ++k)
        {
            tModelSide& side = m_pModelSides[k];
            (pass ? side.normals : side.points) = side.numPoints ? at : nullptr;
            for (int j = 0; j < side.numPoints; ++j)
                *at++ = in.Vec();
        }
    }
    // Meshes, model by model, then their vertices and indices.
    if (!in.Holds(meshes, BSP_FILE_MODEL_MESH))
        return BspRefuse(chunk, "mesh count");
    m_pModelMeshes = BspAlloc<tBspModelMesh>(meshes);
    int64_t fileBytes = 0, memoryBytes = 0;
    {
        tBspModelMesh* at = m_pModelMeshes;
        for (int i = 0; i < n; ++i)
        {
            tBspBrushModel& model = m_pBrushModels[i];
            model.meshes = model.numMeshes ? at : nullptr;
            for (int k = 0; k < model.numMeshes; ++k, ++at)
            {
                BspGetModelMesh(in, *at);
                // The kind picks the vertex size in the sums below and again in the reading loop.
                // An unknown kind has no known size, and every mesh after it would be read from
                // the wrong place.
                if (at->kind > 1)
                    return BspRefuse(chunk, "mesh kind");
                // Kind 1 uses the same vertex size as the surfaces, kind 0 the mesh vertex size.
                // This choice must stay the same as in the loop that reads the data.
                const int64_t vertexBytes = int64_t(at->numVerts) * (at->kind ? BSP_FILE_VERTEX : BSP_FILE_MESH_VERTEX);
                fileBytes += vertexBytes + int64_t(at->numIndices) * 2;
                memoryBytes += vertexBytes + ((int64_t(at->numIndices) * 2 + 3) & ~int64_t(3));
            }
        }
    }
    if (!in.Holds(fileBytes, 1))
        return BspRefuse(chunk, "mesh data size");
    m_pModelMeshData = BspAllocRaw<uint8_t>(memoryBytes);
    uint8_t* at = m_pModelMeshData;
    for (int64_t k = 0; k < meshes; ++k)
    {
        tBspModelMesh& mesh = m_pModelMeshes[k];
        const size_t vertexBytes = size_t(mesh.numVerts) * (mesh.kind ? BSP_FILE_VERTEX : BSP_FILE_MESH_VERTEX);
        const size_t indexBytes = size_t(mesh.numIndices) * 2;
        mesh.verts = mesh.numVerts ? at : nullptr;
        // Unlike the surfaces' data, each mesh is read straight to its padded place, so nothing
        // has to be moved afterwards.
        in.Bytes(at, vertexBytes);
        at += vertexBytes;
        mesh.indices = mesh.numIndices ? reinterpret_cast<uint16_t*>(at) : nullptr;
        in.Bytes(at, indexBytes);
        at += indexBytes;
        // Fills the two bytes that the rounding in memoryBytes made room for: 3 indices take 6
        // bytes, then 2 zero bytes, and the next mesh begins at 8.
        if (mesh.numIndices & 1)
        {
            memset(at, 0, 2);
            at += 2;
        }
    }
    return 1;
    GUARD_END;
}

// Reads the patches, then all their rows, vertex attributes and control points, each level as one
// block shared by all patches. Finally it takes over the surfaces the patches name, so the surface
// chunk has to come earlier in the file; without it, a patch that owns surfaces is refused.
int cBspTree::ReadBezier(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadBezier");
    const int chunk = CHUNK_BEZIER;
    const int32_t n = in.I32();
    if (!in.Holds(n, BSP_FILE_BEZIER))
        return BspRefuse(chunk, "count");
    m_pBeziers = BspAlloc<tBezierPath>(n);
    m_nBeziers = n;
    // Tells for each patch which of its two caps have attributes in the file. It is needed only
    // until those are read, and every way out up to that point has to free it. This is why the
    // loop below records a refusal in ok instead of returning.
    int (*caps)[2] = BspAllocRaw<int[2]>(n);
    int64_t rows = 0, attrs = 0, points = 0, levels = 0;
    int ok = 1;
    for (int i = 0; i < n && ok; ++i)
    {
        tBezierPath& b = m_pBeziers[i];
        BspGetBezier(in, b, caps[i]);
        const int w = b.ringSize;
        // The accepted sizes are 2 and 2^k + 1 for k = 1 to 4. Sizes below 2 must not get through,
        // because the level count further down is ringSize - 2.
        if (w != 2 && w != 3 && w != 5 && w != 9 && w != 17)
            ok = BspRefuse(chunk, "ring size");
        else if (b.rowCount < 1)
            ok = BspRefuse(chunk, "row count");
        else
        {
            rows += b.rowCount;
            // A cap takes w + 1 attributes and a row 2 * w. Ring size 5 with 3 rows and both caps
            // gives 6 + 6 + 30 = 42 attributes, 5 * 4 = 20 control points, since there is one more
            // ring of points than rows, and 3 level bytes.
            attrs += (caps[i][0] ? w + 1 : 0) + (caps[i][1] ? w + 1 : 0) + int64_t(w) * 2 * b.rowCount;
            points += int64_t(w) * (int64_t(b.rowCount) + 1);
            levels += w - 2;
        }
    }
    if (ok && !in.Holds(rows, BSP_FILE_BEZIER_ROW))
        ok = BspRefuse(chunk, "row count");
    if (!ok)
    {
        cDebugSystem::SafeFree(caps);
        return 0;
    }
    m_pBezierRows = BspAlloc<tBezierRow>(rows);
    {
        tBezierRow* at = m_pBezierRows;
        for (int i = 0; i < n; ++i)
        {
            m_pBeziers[i].rows = at;
            for (int r = 0; r < m_pBeziers[i].rowCount; ++r, ++at)
            {
                at->surf = in.I32();
                // The row's second word is not kept, but it has to be passed over to reach the
                // next row.
                in.Skip(4);
                at->attrs = nullptr;
            }
        }
    }
    if (!in.Holds(attrs, BSP_FILE_BEZIER_ATTR))
    {
        cDebugSystem::SafeFree(caps);
        return BspRefuse(chunk, "vertex attribute count");
    }
    m_pBezierAttrs = BspAlloc<tBezierAttr>(attrs);
    {
        tBezierAttr* at = m_pBezierAttrs;
        // Reads the next count attributes and returns where they start. The calls below must ask
        // for the same numbers as the sum above and in the file's order: cap 0, cap 1, then the
        // rows.
        auto take = [&](int64_t count) {
            tBezierAttr* start = at;
            for (int64_t k = 0; k < count; ++k)
                BspGetBezierAttr(in, *at++);
            return start;
        };
        for (int i = 0; i < n; ++i)
        {
            tBezierPath& b = m_pBeziers[i];
            for (int j = 0; j < 2; ++j)
                if (caps[i][j])
                    b.capData[j] = take(b.ringSize + 1);
            for (int r = 0; r < b.rowCount; ++r)
                b.rows[r].attrs = take(int64_t(b.ringSize) * 2);
        }
    }
    cDebugSystem::SafeFree(caps);
    if (!in.Holds(points, 12))
        return BspRefuse(chunk, "control point count");
    m_pBezierPoints = BspAlloc<tVect3>(points);
    m_pBezierLevels = BspAlloc<uint8_t>(levels);
    memset(m_pBezierLevels, 0, size_t(levels ? levels : 1));
    tVect3* pointAt = m_pBezierPoints;
    uint8_t* levelAt = m_pBezierLevels;
    for (int i = 0; i < n; ++i)
    {
        tBezierPath& b = m_pBeziers[i];
        b.points = pointAt;
        for (int64_t k = 0; k < int64_t(b.ringSize) * (b.rowCount + 1); ++k)
            *pointAt++ = in.Vec();
        b.levels = levelAt;
        levelAt += b.ringSize - 2;
    }
    // The patch surfaces get their vertices from the patch; their index lists
    // are the shared fan and quad tables.
    for (int i = 0; i < n; ++i)
    {
        tBezierPath& b = m_pBeziers[i];
        if (b.firstSurf < 0 || int64_t(b.firstSurf) + b.surfCount > m_nSurfs)
            return BspRefuse(chunk, "surfaces");
        // The cap and row surfaces get new index lists below. One outside the patch's own range
        // would be an ordinary surface, whose list would be swapped while its counts and vertices
        // stayed as they were.
        auto owned = [&](int s) { return s >= b.firstSurf && s < b.firstSurf + b.surfCount; };
        for (int j = 0; j < 2; ++j)
            if (b.capData[j] && !owned(b.capSurf[j]))
                return BspRefuse(chunk, "cap surface");
        for (int r = 0; r < b.rowCount; ++r)
            if (!owned(b.rows[r].surf))
                return BspRefuse(chunk, "row surface");
        for (int s = b.firstSurf; s < b.firstSurf + b.surfCount; ++s)
        {
            // Must come before numIndices is cleared. ReadSurfGeometry added these triangles, and
            // after this the patch surfaces count for none.
            m_nTriangles -= m_pSurfs[s].numIndices / 3;
            m_pSurfs[s].numVerts = 0;
            m_pSurfs[s].numIndices = 0;
            m_pSurfs[s].verts = nullptr;
            m_pSurfs[s].indices = nullptr;
        }
        // Bit 0 of the flags reverses the winding. Without it cap 0 uses table 1 and cap 1 table
        // 0; with it they swap, so the two caps always differ.
        const int wound = b.flags & 1;
        for (int j = 0; j < 2; ++j)
            if (b.capData[j])
                m_pSurfs[b.capSurf[j]].indices = bezierCapIndexes[(j == 0) != (wound != 0) ? 1 : 0][0];
        // These tables are shared by all patches, so surface index pointers of a patch must not be
        // written through or freed. numIndices is still 0 here, so the surfaces have no triangles
        // yet.
        for (int r = 0; r < b.rowCount; ++r)
            m_pSurfs[b.rows[r].surf].indices = bezierRowIndexes[wound ? 1 : 0][0][0];
    }
    return 1;
    GUARD_END;
}

// The group records come first and all lists after them in one block, as with the leaves. The
// entries are surface numbers, checked in CheckIndices because the surfaces may come later in the
// file.
int cBspTree::ReadFogGroups(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadFogGroups");
    const int32_t n = in.I32();
    if (!in.Holds(n, BSP_FILE_FOG_GROUP))
        return BspRefuse(CHUNK_FOG_GROUPS, "count");
    m_pFogGroups = BspAlloc<tBspFogGroup>(n);
    m_nFogGroups = n;
    int64_t entries = 0;
    for (int i = 0; i < n; ++i)
    {
        BspGetFogGroup(in, m_pFogGroups[i]);
        entries += m_pFogGroups[i].numList;
    }
    if (!in.Holds(entries, 2))
        return BspRefuse(CHUNK_FOG_GROUPS, "list lengths");
    m_pFogGroupLists = BspAllocRaw<uint16_t>(entries);
    uint16_t* at = m_pFogGroupLists;
    for (int i = 0; i < n; ++i)
    {
        tBspFogGroup& g = m_pFogGroups[i];
        g.list = g.numList ? at : nullptr;
        for (int k = 0; k < g.numList; ++k)
            *at++ = in.U16();
    }
    return 1;
    GUARD_END;
}

// Reads a header of six words, the placements, the pages of 4-byte pixels, and a sized block that
// is kept as raw bytes. Without placements the page count is not used and the block's size word
// follows the header directly.
int cBspTree::ReadLight(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadLight");
    const int chunk = CHUNK_LIGHT;
    if (in.Left() < 24)
        return BspRefuse(chunk, "size");
    // Each initialiser in a declaration is finished before the next one starts, so the four words
    // are read in the order written.
    const int32_t placements = in.I32(), pages = in.I32(), width = in.I32(), height = in.I32();
    m_nLightmapWord = in.I32();
    m_fLightmapScale = in.F32();
    if (placements < 0 || pages < 0)
        return BspRefuse(chunk, "count");
    // Bounds the page size before it is multiplied: 65536 * 65536 * 4 is 2^34, too large for an
    // int but not for the 64-bit sum below.
    if (width < 0 || height < 0 || width > 65536 || height > 65536)
        return BspRefuse(chunk, "page size");
    m_nLightmapWidth = width;
    m_nLightmapHeight = height;
    if (placements)
    {
        if (!in.Holds(placements, BSP_FILE_LIGHTMAP_PLACEMENT))
            return BspRefuse(chunk, "placement count");
        m_pLightmapInfos = BspAllocRaw<tBspLightmapPlacement>(placements);
        m_nLightmapInfos = placements;
        for (int i = 0; i < placements; ++i)
            BspGetLightmapPlacement(in, m_pLightmapInfos[i]);
        const int64_t pageBytes = int64_t(width) * height * 4;
        if (!in.Holds(pages, pageBytes))
            return BspRefuse(chunk, "page count");
        m_pLightmapPixels = BspAlloc<uint32_t*>(pages);
        // The table is cleared before m_nLightmapPages is set, so at no time does the count cover
        // a pointer that was not written.
        for (int p = 0; p < pages; ++p)
            m_pLightmapPixels[p] = nullptr;
        m_nLightmapPages = pages;
        for (int p = 0; p < pages; ++p)
        {
            m_pLightmapPixels[p] = BspAllocRaw<uint32_t>(int64_t(width) * height);
            in.Bytes(m_pLightmapPixels[p], size_t(pageBytes));
        }
    }
    if (in.Left() < 4)
        return BspRefuse(chunk, "light engine block size");
    const int32_t block = in.I32();
    if (!in.Holds(block, 1))
        return BspRefuse(chunk, "light engine block size");
    m_pLightBlock = BspAllocRaw<uint8_t>(block);
    m_nLightBlockSize = block;
    in.Bytes(m_pLightBlock, size_t(block));
    return 1;
    GUARD_END;
}

int cBspTree::ReadEnv(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadEnv");
    const int32_t n = in.I32();
    // Each sound takes at least its five words.
    if (!in.Holds(n, 20))
        return BspRefuse(CHUNK_ENV, "count");
    m_pEnvSounds = BspAlloc<tBspEnvSound>(n);
    // Every name is null before the count is stored. If a later sound is refused, the records not
    // reached yet hold null and not a stray pointer.
    for (int i = 0; i < n; ++i)
        m_pEnvSounds[i] = tBspEnvSound{0, 0, nullptr, 0, 0, 0};
    m_nEnvSounds = n;
    for (int i = 0; i < n; ++i)
    {
        tBspEnvSound& s = m_pEnvSounds[i];
        s.word4 = in.I32();
        const int32_t length = in.I32();
        // Holds has to be tested first: it ensures that length is not above Left, so the unsigned
        // subtraction cannot wrap. The 12 bytes are the three words after the name.
        if (!in.Holds(length, 1) || in.Left() - size_t(length) < 12)
            return BspRefuse(CHUNK_ENV, "name length");
        // One byte more than the file's length, for the terminating zero added below; a length of
        // 0 gives an empty string.
        s.name = BspAllocRaw<char>(int64_t(length) + 1);
        in.Bytes(s.name, size_t(length));
        s.name[length] = 0;
        s.word12 = in.I32();
        s.word16 = in.I32();
        s.word20 = in.I32();
    }
    return 1;
    GUARD_END;
}

int cBspTree::ReadEax(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadEax");
    if (in.U32() != BSP_EAX_MAGIC)
        return 1;   // another format: ignored
    const int32_t z = in.I32();
    if (!in.Holds(z, BSP_FILE_EAX_ZONE))
        return BspRefuse(CHUNK_EAX, "zone count");
    m_pEaxZones = BspAlloc<tBspEaxZone>(z);
    m_nEaxZones = z;
    // The records are copied as raw bytes here and for the items below, so the two structs must
    // have exactly the file's record sizes.
    in.Bytes(m_pEaxZones, size_t(z) * BSP_FILE_EAX_ZONE);
    const int32_t m = in.I32();
    if (!in.Holds(m, BSP_FILE_EAX_ITEM))
        return BspRefuse(CHUNK_EAX, "item count");
    m_pEaxItems = BspAlloc<tBspEaxItem>(m);
    m_nEaxItems = m;
    in.Bytes(m_pEaxItems, size_t(m) * BSP_FILE_EAX_ITEM);
    // Set last, so it is on only when both tables were read; a chunk with another magic word
    // leaves it alone.
    m_bEaxHeld = 1;
    return 1;
    GUARD_END;
}

// One row for each leaf with one bit for each leaf: 100 leaves give 13 bytes a row and 1300 in
// all. The chunk has no count, so the leaves must have been read first; m_nVisLeafs lets
// CheckIndices refuse a map whose leaf count changed later.
int cBspTree::ReadVis(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadVis");
    if (!m_nLeafs)
        return 1;   // no rows without leaves
    const int64_t rowBytes = (int64_t(m_nLeafs) + 7) / 8;
    if (!in.Holds(m_nLeafs, rowBytes))
        return BspRefuse(CHUNK_VIS, "size");
    m_pVisRows = BspAllocRaw<uint8_t>(m_nLeafs * rowBytes);
    m_nVisLeafs = m_nLeafs;
    in.Bytes(m_pVisRows, size_t(m_nLeafs * rowBytes));
    return 1;
    GUARD_END;
}

int cBspTree::ReadVisOld(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadVisOld");
    if (!m_nLeafs)
        return 1;
    // The old row is always 3 bytes longer, as (n + 31) / 8 equals (n + 7) / 8 + 3. Those bytes
    // are skipped after each row, so both chunks give the same rows in memory.
    const int64_t rowBytes = (int64_t(m_nLeafs) + 7) / 8, oldRowBytes = (int64_t(m_nLeafs) + 31) / 8;
    if (!in.Holds(m_nLeafs, oldRowBytes))
        return BspRefuse(CHUNK_VIS_OLD, "size");
    m_pVisRows = BspAllocRaw<uint8_t>(m_nLeafs * rowBytes);
    m_nVisLeafs = m_nLeafs;
    for (int i = 0; i < m_nLeafs; ++i)
    {
        in.Bytes(m_pVisRows + i * rowBytes, size_t(rowBytes));
        in.Skip(size_t(oldRowBytes - rowBytes));
    }
    return 1;
    GUARD_END;
}

int cBspTree::ReadVisPacked(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadVisPacked");
    // One word more than there are leaves: the row offsets are followed by the size of the packed
    // data.
    if (!in.Holds(int64_t(m_nLeafs) + 1, 4))
        return BspRefuse(CHUNK_VIS_PACKED, "size");
    m_pVisOffsets = BspAllocRaw<uint32_t>(m_nLeafs);
    for (int i = 0; i < m_nLeafs; ++i)
        m_pVisOffsets[i] = in.U32();
    m_nVisPackedLeafs = m_nLeafs;
    const uint32_t packed = in.U32();
    // The upper limit keeps the size within the int that stores it.
    if (packed > 0x7FFFFFFF || !in.Holds(packed, 1))
        return BspRefuse(CHUNK_VIS_PACKED, "packed size");
    // Rows follow each other: offsets never fall and stay within the packed bytes.
    for (int i = 0; i < m_nLeafs; ++i)
        if (m_pVisOffsets[i] > packed || (i > 0 && m_pVisOffsets[i] < m_pVisOffsets[i - 1]))
            return BspRefuse(CHUNK_VIS_PACKED, "row offset");
    m_pVisPacked = BspAllocRaw<uint8_t>(packed);
    m_nVisPackedSize = int(packed);
    in.Bytes(m_pVisPacked, packed);
    return 1;
    GUARD_END;
}

int cBspTree::ReadSky(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadSky");
    if (in.Left() < SKY_DATA_BYTES)
        return BspRefuse(CHUNK_SKY, "size");
    m_pSkyData = BspAllocRaw<uint8_t>(SKY_DATA_BYTES);
    in.Bytes(m_pSkyData, SKY_DATA_BYTES);
    // Every sky vertex onto the plane dot(axis, p) = 1 of its face.
    for (int f = 0; f < 6; ++f)
    {
        uint8_t* face = m_pSkyData + f * SKY_FACE_BYTES;
        m_skyFaceBounds[f].Init();
        for (int c = 0; c < SKY_CELLS; ++c)
            for (int v = 0; v < 4; ++v)
            {
                // The position is taken as the first 12 bytes of the vertex; the rest of the
                // vertex is left as read.
                uint8_t* at = face + SKY_FACE_HEADER + c * SKY_CELL_BYTES + v * BSP_FILE_VERTEX;
                tVect3 q;
                memcpy(&q, at, sizeof(q));
                // Dividing by the distance along the face's axis puts the vertex on the plane at 1
                // without changing its direction from the origin. For an axis of (0, 0, 1), (2, 1,
                // 4) has d = 4 and becomes (0.5, 0.25, 1).
                const float d = Dot(axisVect[f], q);
                q = tVect3(q.x / d, q.y / d, q.z / d);
                memcpy(at, &q, sizeof(q));
                m_skyFaceBounds[f].Add(q);
            }
        StoreLE32(face + BSP_SHADER_NAME_SIZE, uint32_t(-1));
    }
    return 1;
    GUARD_END;
}

int cBspTree::ReadDebug(cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadDebug");
    if (in.Left() < 12)
        return BspRefuse(CHUNK_DEBUG, "size");
    // Braced initialisers run from left to right, so the counts arrive as lines, triangles, boxes.
    // The sizes and lists arrays must keep that order.
    const int32_t counts[3] = {in.I32(), in.I32(), in.I32()};
    const int sizes[3] = {BSP_FILE_DEBUG_LINE, BSP_FILE_DEBUG_TRIANGLE, BSP_FILE_DEBUG_BOX};
    tBspDebugList* lists[3] = {&m_debugLines, &m_debugTriangles, &m_debugBoxes};
    for (int k = 0; k < 3; ++k)
    {
        // Tested again for each list, against what the lists before it left in the chunk.
        if (!in.Holds(counts[k], sizes[k]))
            return BspRefuse(CHUNK_DEBUG, "count");
        lists[k]->records = BspAllocRaw<uint8_t>(int64_t(counts[k]) * sizes[k]);
        lists[k]->count = lists[k]->capacity = counts[k];
        in.Bytes(lists[k]->records, size_t(counts[k]) * size_t(sizes[k]));
    }
    return 1;
    GUARD_END;
}

// Every path returns 1: a map whose path data cannot be loaded is still usable, just without a
// path finder from this chunk. Path chunks do not pass through ReadChunk, so the old data is freed
// here.
int cBspTree::ReadPath(cFile* file, int id, int size)
{
    GUARD_BEGIN("cBspTree::ReadPath");
    if (id == CHUNK_PATHEXTRA)
    {
        // The extra data belongs to a path finder that is already loaded. If its chunk comes first
        // or that load failed, there is nothing to give it to and it is skipped.
        if (!m_pPathFinder)
            return 1;
        // A blob has to be told the chunk's size before it reads, as the file alone does not show
        // where the chunk ends. Other path finders get no size.
        if (cPathFinderBlob* blob = dynamic_cast<cPathFinderBlob*>(m_pPathFinder))
            blob->SetNextSize(size);
        m_pPathFinder->LoadExtra(file);
        return 1;
    }
    FreeChunk(id);
    const int area = id == CHUNK_NEWPATHGRID;
    cPathFinderInterface* (*make)() = area ? g_pfnMakeAreaPathFinder : g_pfnMakePathGrid;
    cPathFinderInterface* finder = nullptr;
    // A registered maker decides the type of the path finder; without one, a blob takes the chunk.
    if (make)
        finder = make();
    else
    {
        cPathFinderBlob* blob = snew<cPathFinderBlob>(area);
        blob->SetNextSize(size);
        finder = blob;
    }
    if (!area)
        finder->SetBSP(this);
    if (!finder->Load(file))
    {
        if (area)
            cDebugSystem::SendToLog(CH_BSP, "WARNING: failed loading new pathgrid !\n");
        // The finder is not yet stored in m_pPathFinder, so it is still owned here and must be
        // deleted.
        sdelete(finder);
        return 1;
    }
    m_pPathFinder = finder;
    return 1;
    GUARD_END;
}
