// Writing a map file (map compiler hosts only). Each chunk is its header
// with a placeholder size, the payload, and the size written back once the
// payload is out. Records go out field by field; pointer slots are 0.
#include <cstdio>

#include "core/guard.h"
#include "io/mem_buffer.h"
#include "path/path_finder.h"
#include "platform/message_box.h"
#include "world/bsp_chunks.h"
#include "world/bsp_file_records.h"
#include "world/bsp_tree.h"
#include "world/terrain.h"
#include "world/bsp_rain.h"
#include "world/terrain_grass.h"

namespace
{
// Frames chunks in an open file in two ways. Chunk() collects a payload in memory and writes it
// whole; Begin() and End() bracket code that writes to the FILE itself, as the path finder,
// terrain, grass and rain do. Either way the size is measured from file positions, so the file
// must be seekable. The writer doesn't own the FILE: Save opens and closes it.
class cChunkWriter
{
public:
    explicit cChunkWriter(FILE* file) : m_pFile(file) {}

    // Header with a placeholder size.
    void Begin(int id)
    {
        uint8_t header[8];
        StoreLE32(header, uint32_t(id));
        StoreLE32(header + 4, 0);
        fwrite(header, 1, 8, m_pFile);
        // Taken after the 8 header bytes, so the size counts the payload alone.
        m_nStart = ftell(m_pFile);
    }
    // The size of what followed the header, written back into it.
    void End()
    {
        // The position at this moment is taken as the end of the payload, so whoever wrote between
        // Begin and End must leave the file positioned after its last byte.
        const long end = ftell(m_pFile);
        uint8_t size[4];
        StoreLE32(size, uint32_t(end - m_nStart));
        // The size is the second header word, 4 bytes before the payload. With a header at offset
        // 0, m_nStart is 8; a 12-byte payload ends at 20, so 12 is stored at offset 4.
        fseek(m_pFile, m_nStart - 4, SEEK_SET);
        fwrite(size, 1, 4, m_pFile);
        // Back to the end of the payload, or the next chunk would overwrite this one.
        fseek(m_pFile, end, SEEK_SET);
    }
    // One whole chunk whose payload fill() appends.
    template <class F>
    void Chunk(int id, F fill)
    {
        // 64 KB is only the starting size; the buffer grows with the payload. It lives for one
        // chunk, so the whole payload is in memory until it is written.
        cMemBuffer buffer(1 << 16);
        cBspBytesOut out(buffer);
        fill(out);
        Begin(id);
        // An empty payload still leaves a valid chunk: a header with size 0.
        if (buffer.GetSize())
            fwrite(buffer.GetBuf(), 1, size_t(buffer.GetSize()), m_pFile);
        End();
    }
    FILE* File() const { return m_pFile; }

private:
    FILE* m_pFile;
    // Payload position of the chunk now open. There is just one, so chunks can't be nested: an
    // inner Begin would lose the outer start.
    long m_nStart = 0;
};

void Log(const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not taken for a format.
    cDebugSystem::SendToLog(CH_BSP, "%s", text);
}

// Copies the records as they lie in memory, so size must be both their file size and their memory
// size. No count is written here, because the debug chunk puts its three counts ahead of the three
// lists.
void PutDebugList(cBspBytesOut& out, const tBspDebugList& list, int size)
{
    out.Bytes(list.records, size_t(list.count) * size_t(size));
}

// A count and that many records.
template <class T, class Put>
void PutRecords(cBspBytesOut& out, const T* array, int count, Put put)
{
    // The count goes out even when it is 0, so an empty array still takes 4 bytes and array is not
    // touched.
    out.I32(count);
    for (int i = 0; i < count; ++i)
        put(out, array[i]);
}

// Writes 16-bit entries without a count. The length must be known from elsewhere, such as the
// numList of the record that owns the list.
void PutList(cBspBytesOut& out, const uint16_t* list, int count)
{
    for (int k = 0; k < count; ++k)
        out.U16(list[k]);
}
}   // namespace

// Writes the tree as a run of chunks to the named file. The build info and debug chunks are
// written whatever the flags say; BSP_SAVE_WORLD adds the world data, BSP_SAVE_ENTITIES the entity
// block and BSP_SAVE_PORTAL_FILE a separate portal file. Many world chunks are left out when their
// data is absent, while others, such as planes and nodes, are written even with a count of 0.
void cBspTree::Save(const char* name, int flags)
{
    GUARD_BEGIN("cBspTree::Save");
    Log("saving bsp...\n");
    // Tested before fopen, since opening with "wb" would already empty an existing file.
    if (!inCompiler)
    {
        Log("can only save from compiler !\n");
        return;
    }
    // A null name skips fopen and takes the same error path as a file that can't be opened.
    FILE* file = name ? fopen(name, "wb") : nullptr;
    if (!file)
    {
        MessageBoxA(nullptr, "Could not save bsp file ! Check read only.", "Error", MB_OK);
        Log("could not save bsp file !\n");
        return;
    }
    Log("saving\n");
    cChunkWriter w(file);

    w.Chunk(CHUNK_INFO, [&](cBspBytesOut& out) { out.Bytes(m_info, sizeof(m_info)); });
    Log("written build info\n");
    w.Chunk(CHUNK_DEBUG, [&](cBspBytesOut& out) {
        // All three counts come first, so the start of each list can be worked out from the counts
        // before it.
        out.I32(m_debugLines.count);
        out.I32(m_debugTriangles.count);
        out.I32(m_debugBoxes.count);
        PutDebugList(out, m_debugLines, BSP_FILE_DEBUG_LINE);
        PutDebugList(out, m_debugTriangles, BSP_FILE_DEBUG_TRIANGLE);
        PutDebugList(out, m_debugBoxes, BSP_FILE_DEBUG_BOX);
    });

    if (flags & BSP_SAVE_WORLD)
    {
        // The path finder's type picks its chunk: type 1 is saved here as one chunk, type 0 near
        // the end of the world data as two.
        if (m_pPathFinder && m_pPathFinder->GetType() == 1)
        {
            // Begin and End are used directly because this Save writes to the FILE and not to a
            // cBspBytesOut.
            w.Begin(CHUNK_NEWPATHGRID);
            m_pPathFinder->Save(file);
            w.End();
            Log("written new pathgrid\n");
        }
        if (m_pTerrain)
        {
            w.Chunk(CHUNK_TER_SPLIT_LEVEL, [&](cBspBytesOut& out) { out.I32(m_nTerSplitLevel); });
            Log("written terrain split level\n");
            w.Begin(CHUNK_TERRAIN);
            m_pTerrain->Save(file);
            w.End();
            Log("written terrain\n");
            if (m_pTerrain->GetDirMapData())
            {
                w.Begin(CHUNK_DIRMAP);
                m_pTerrain->WriteDirMap(file);
                w.End();
                Log("written dirmap\n");
            }
        }
        if (m_pGrass)
        {
            w.Begin(CHUNK_TERRAIN_GRASS);
            m_pGrass->Save(file);
            w.End();
            Log("written terrain grass\n");
        }
        w.Chunk(CHUNK_FOG, [&](cBspBytesOut& out) { BspPutFog(out, m_fog); });
        w.Chunk(CHUNK_SKY_INFO, [&](cBspBytesOut& out) {
            for (int v : m_skyInfo)
                out.I32(v);
        });
        Log("written sky info\n");
        if (m_pSkyData)
        {
            w.Chunk(CHUNK_SKY, [&](cBspBytesOut& out) { out.Bytes(m_pSkyData, SKY_DATA_BYTES); });
            Log("written sky\n");
        }
        w.Chunk(CHUNK_ORIGIN, [&](cBspBytesOut& out) { out.Vec(m_vOrigin); });
        Log("written origin\n");
        w.Chunk(CHUNK_ZONES, [&](cBspBytesOut& out) {
            PutRecords(out, m_pZones, m_nZones, BspPutZone);
            // The lists follow the whole zone array, back to back in zone order; each zone's
            // numList tells where its list ends.
            for (int i = 0; i < m_nZones; ++i)
                PutList(out, m_pZones[i].list, m_pZones[i].numList);
            PutRecords(out, m_pZoneLinks, m_nZoneLinks, BspPutZoneLink);
            PutRecords(out, m_pZonePortals, m_nZonePortals, BspPutZonerGroup);
        });
        Log("written zones\n");
        w.Chunk(CHUNK_DRAWZONES, [&](cBspBytesOut& out) {
            PutRecords(out, m_pDrawZones, m_nDrawZones, BspPutDrawZone);
        });
        Log("written draw zones\n");
        w.Chunk(CHUNK_PLANES, [&](cBspBytesOut& out) {
            PutRecords(out, m_pPlanes, m_nPlanes, BspPutPlane);
        });
        Log("written planes\n");
        w.Chunk(CHUNK_NODES, [&](cBspBytesOut& out) {
            PutRecords(out, m_pNodes, m_nNodes, BspPutNode);
        });
        Log("written nodes\n");
        w.Chunk(CHUNK_LEAFS, [&](cBspBytesOut& out) {
            PutRecords(out, m_pLeafs, m_nLeafs, BspPutLeaf);
            // The four lists are grouped by leaf: extra, bezier, model and inverse brush entries
            // of leaf 0, then those of leaf 1. A reader must take them in this order with the
            // counts from the leaf records.
            for (int i = 0; i < m_nLeafs; ++i)
            {
                const tBspLeaf& leaf = m_pLeafs[i];
                PutList(out, leaf.extraList, leaf.numExtra);
                PutList(out, leaf.bezierList, leaf.numBeziers);
                PutList(out, leaf.modelList, leaf.numModels);
                PutList(out, leaf.invBrushList, leaf.numInvBrushes);
            }
        });
        Log("written leafs\n");
        if (m_nSurfs)
        {
            w.Chunk(CHUNK_SURFS, [&](cBspBytesOut& out) {
                PutRecords(out, m_pSurfs, m_nSurfs, BspPutSurf);
                for (int i = 0; i < m_nSurfs; ++i)
                {
                    const tSurfaceBsp& s = m_pSurfs[i];
                    // Such a surface keeps its record and its surface information but has no
                    // vertices or indices here. A reader has to test the same flag, or it would
                    // take the next surface's geometry for this one.
                    if (s.flags & SURF_NO_FILE_GEOMETRY)
                        continue;
                    // Vertices and indices alternate per surface. A surface with 4 vertices and 6
                    // indices takes 4 * 40 + 6 * 2 = 172 bytes.
                    out.Bytes(s.verts, size_t(s.numVerts) * BSP_FILE_VERTEX);
                    out.Bytes(s.indices, size_t(s.numIndices) * 2);
                }
                // One information record per surface, flagged ones included, without a count:
                // m_pSurfInfo runs parallel to m_pSurfs.
                for (int i = 0; i < m_nSurfs; ++i)
                    BspPutSurfInfo(out, m_pSurfInfo[i]);
            });
            Log("written surfs\n");
        }
        if (m_nBrushes)
        {
            w.Chunk(CHUNK_BRUSHES, [&](cBspBytesOut& out) {
                PutRecords(out, m_pBrushes, m_nBrushes, BspPutBrush);
                PutRecords(out, m_pBrushSides, m_nBrushSides, BspPutBrushSide);
                PutRecords(out, m_pBrushGroups, m_nBrushGroups, BspPutBrushGroup);
            });
            Log("written brushes\n");
        }
        if (m_nInvBrushes)
        {
            w.Chunk(CHUNK_INV_BRUSHES, [&](cBspBytesOut& out) {
                PutRecords(out, m_pInvBrushes, m_nInvBrushes, BspPutInvBrush);
                for (int i = 0; i < m_nInvBrushes; ++i)
                    for (int k = 0; k < m_pInvBrushes[i].numPlanes; ++k)
                        out.I32(m_pInvBrushes[i].planes[k]);
            });
            Log("written inv brushes\n");
            w.Chunk(CHUNK_INV_MODELS, [&](cBspBytesOut& out) {
                // One entry per inverse brush, with no count in the payload. Brushes beyond the
                // end of the model array, or all of them when there is no array, get -1.
                for (int i = 0; i < m_nInvBrushes; ++i)
                    out.I32(m_pInvBrushModels && i < m_nInvBrushModels ? m_pInvBrushModels[i] : -1);
            });
            Log("written inv models\n");
        }
        if (m_nBeziers)
        {
            w.Chunk(CHUNK_BEZIER, [&](cBspBytesOut& out) {
                PutRecords(out, m_pBeziers, m_nBeziers, BspPutBezier);
                // Rows of all paths come before any attributes. Each row takes 8 bytes: its
                // surface number and an empty pointer slot.
                for (int i = 0; i < m_nBeziers; ++i)
                    for (int r = 0; r < m_pBeziers[i].rowCount; ++r)
                    {
                        out.I32(m_pBeziers[i].rows[r].surf);
                        out.Slot();
                    }
                for (int i = 0; i < m_nBeziers; ++i)
                {
                    const tBezierPath& b = m_pBeziers[i];
                    // A cap has ringSize + 1 attributes and is left out when absent; the cap words
                    // in the path record tell a reader which caps follow. With ringSize 8, 3 rows
                    // and one cap, the path writes 9 + 3 * 16 = 57 attributes.
                    for (int j = 0; j < 2; ++j)
                        if (b.capData[j])
                            for (int k = 0; k <= b.ringSize; ++k)
                                BspPutBezierAttr(out, b.capData[j][k]);
                    for (int r = 0; r < b.rowCount; ++r)
                        for (int k = 0; k < b.ringSize * 2; ++k)
                            BspPutBezierAttr(out, b.rows[r].attrs[k]);
                }
                // Three rows are bounded by four rings of points, hence rowCount + 1: with
                // ringSize 8 that is 32 points.
                for (int i = 0; i < m_nBeziers; ++i)
                    for (int k = 0; k < m_pBeziers[i].ringSize * (m_pBeziers[i].rowCount + 1); ++k)
                        out.Vec(m_pBeziers[i].points[k]);
            });
            Log("written bezier\n");
        }
        if (m_nModelShaders && m_nBrushModels)
        {
            w.Chunk(CHUNK_BRUSH_MODELS, [&](cBspBytesOut& out) {
                PutRecords(out, m_pModelShaders, m_nModelShaders, BspPutShader);
                PutRecords(out, m_pBrushModels, m_nBrushModels, BspPutBrushModel);
                // The nested arrays are written level by level: parts of all models, then sides of
                // all parts, then points, so each level's counts are already in the file when the
                // next level begins.
                for (int i = 0; i < m_nBrushModels; ++i)
                    for (int p = 0; p < m_pBrushModels[i].numParts; ++p)
                        BspPutModelPart(out, m_pBrushModels[i].parts[p]);
                for (int i = 0; i < m_nBrushModels; ++i)
                    for (int p = 0; p < m_pBrushModels[i].numParts; ++p)
                        for (int k = 0; k < m_pBrushModels[i].parts[p].numSides; ++k)
                            BspPutModelSide(out, m_pBrushModels[i].parts[p].sides[k]);
                // Pass 0 writes the points of every side of every model, pass 1 the normals in the
                // same order. The two blocks are equal in size.
                for (int pass = 0; pass < 2; ++pass)
                    for (int i = 0; i < m_nBrushModels; ++i)
                        for (int p = 0; p < m_pBrushModels[i].numParts; ++p)
                            for (int k = 0; k < m_pBrushModels[i].parts[p].numSides; ++k)
                            {
                                const tModelSide& side = m_pBrushModels[i].parts[p].sides[k];
                                for (int j = 0; j < side.numPoints; ++j)
                                    out.Vec(pass ? side.normals[j] : side.points[j]);
                            }
                for (int i = 0; i < m_nBrushModels; ++i)
                    for (int k = 0; k < m_pBrushModels[i].numMeshes; ++k)
                        BspPutModelMesh(out, m_pBrushModels[i].meshes[k]);
                for (int i = 0; i < m_nBrushModels; ++i)
                    for (int k = 0; k < m_pBrushModels[i].numMeshes; ++k)
                    {
                        const tBspModelMesh& mesh = m_pBrushModels[i].meshes[k];
                        // The mesh kind sets the vertex size: 10 vertices take 400 bytes when kind
                        // is nonzero and 320 when it is 0.
                        out.Bytes(mesh.verts, size_t(mesh.numVerts) * (mesh.kind ? BSP_FILE_VERTEX : BSP_FILE_MESH_VERTEX));
                        out.Bytes(mesh.indices, size_t(mesh.numIndices) * 2);
                    }
            });
            Log("written brushModels\n");
        }
        if (m_nModelNames && m_nStaticModels)
        {
            w.Chunk(CHUNK_MODELS, [&](cBspBytesOut& out) {
                PutRecords(out, m_pModelNames, m_nModelNames, BspPutModelName);
                PutRecords(out, m_pStaticModels, m_nStaticModels, BspPutModel);
            });
            Log("written models\n");
        }
        if (m_pStaticModels)
            w.Chunk(CHUNK_VEG_MODELS, [&](cBspBytesOut& out) {
                out.I32(m_nVegModels);
                for (int v : m_vegModelWords)
                    out.I32(v);
            });
        if (m_pLeafOrder && m_pLeafOrder2)
        {
            w.Chunk(CHUNK_LEAFS_ORDER, [&](cBspBytesOut& out) {
                // Both orders hold one 16-bit entry per leaf and no count, so a reader needs the
                // leaf count from elsewhere.
                PutList(out, m_pLeafOrder, m_nLeafs);
                PutList(out, m_pLeafOrder2, m_nLeafs);
            });
            Log("written leaf order\n");
        }
        w.Chunk(CHUNK_PORTALS, [&](cBspBytesOut& out) {
            PutRecords(out, m_pPortals, m_nPortals, BspPutPortal);
        });
        Log("written portals\n");
        if (m_nTexVecsInfos)
        {
            w.Chunk(CHUNK_TEXVECS_INFO, [&](cBspBytesOut& out) {
                PutRecords(out, m_pTexVecsInfos, m_nTexVecsInfos, BspPutTexVecs);
            });
            Log("written texvecs infos\n");
        }
        if (m_pFogInfos)
        {
            w.Chunk(CHUNK_FOG_INFO, [&](cBspBytesOut& out) {
                out.I32(m_nFogInfos);
                for (int i = 0; i < m_nFogInfos; ++i)
                    out.Bytes(m_pFogInfos[i].bytes, BSP_FILE_FOG_INFO);
            });
            Log("written fog infos\n");
        }
        if (m_nFogGroups)
        {
            w.Chunk(CHUNK_FOG_GROUPS, [&](cBspBytesOut& out) {
                PutRecords(out, m_pFogGroups, m_nFogGroups, BspPutFogGroup);
                for (int i = 0; i < m_nFogGroups; ++i)
                    PutList(out, m_pFogGroups[i].list, m_pFogGroups[i].numList);
            });
            Log("written fog groups\n");
        }
        w.Chunk(CHUNK_SHADERS, [&](cBspBytesOut& out) {
            PutRecords(out, m_pShaders, m_nShaders, BspPutShader);
        });
        Log("written shaders\n");
        // Packed visibility wins over plain rows; at most one of the two chunks is written.
        if (m_pVisPacked && m_pVisOffsets)
        {
            Log("write vis packed\n");
            w.Chunk(CHUNK_VIS_PACKED, [&](cBspBytesOut& out) {
                // One offset per leaf, then the packed size, then the packed bytes.
                for (int i = 0; i < m_nLeafs; ++i)
                    out.U32(m_pVisOffsets[i]);
                out.U32(uint32_t(m_nVisPackedSize));
                out.Bytes(m_pVisPacked, size_t(m_nVisPackedSize));
            });
            Log("written vis packed\n");
        }
        else if (m_pVisRows)
        {
            Log("write vis\n");
            w.Chunk(CHUNK_VIS, [&](cBspBytesOut& out) {
                // One bit row per leaf, rounded up to whole bytes: 10 leafs give 2-byte rows and
                // 20 bytes in all.
                out.Bytes(m_pVisRows, size_t(m_nLeafs) * size_t((m_nLeafs + 7) / 8));
            });
            Log("written vis\n");
        }
        if (m_pModelVisRows)
        {
            Log("write models vis\n");
            w.Chunk(CHUNK_MODELS_VIS, [&](cBspBytesOut& out) {
                out.Bytes(m_pModelVisRows, size_t(m_nLeafs) * size_t(m_nModelVisRowBytes));
            });
            Log("written models vis\n");
        }
        if (m_pTerrain)
        {
            Log("write ter vis level\n");
            w.Chunk(CHUNK_TER_VIS_LEVEL, [&](cBspBytesOut& out) { out.I32(m_nTerVisLevel); });
            // The table has one row per leaf, so it is written only if it was made for the present
            // number of leafs. The level goes out whenever there is terrain.
            if (m_pTerVis && m_nTerVisLeafs == m_nLeafs)
            {
                Log("write ter vis\n");
                w.Chunk(CHUNK_TER_VIS, [&](cBspBytesOut& out) {
                    out.Bytes(m_pTerVis, size_t(m_nLeafs) * size_t(GetTerrainPvsRowBytes()));
                });
                Log("written ter vis\n");
            }
        }
        w.Chunk(CHUNK_LIGHT, [&](cBspBytesOut& out) {
            out.I32(m_nLightmapInfos);
            out.I32(m_nLightmapPages);
            out.I32(m_nLightmapWidth);
            out.I32(m_nLightmapHeight);
            out.I32(m_nLightmapWord);
            out.F32(m_fLightmapScale);
            // Without placements the pixel pages are left out too, even if the page count above is
            // not 0, so a reader must apply the same test. Pixels take 4 bytes: a 512 by 512 page
            // is 1048576 bytes.
            if (m_nLightmapInfos)
            {
                for (int i = 0; i < m_nLightmapInfos; ++i)
                    BspPutLightmapPlacement(out, m_pLightmapInfos[i]);
                for (int p = 0; p < m_nLightmapPages; ++p)
                    out.Bytes(m_pLightmapPixels[p], size_t(m_nLightmapWidth) * size_t(m_nLightmapHeight) * 4);
            }
            // Stands outside the test above: the size is present even when there are no lightmaps.
            out.I32(m_nLightBlockSize);
            out.Bytes(m_pLightBlock, size_t(m_nLightBlockSize));
        });
        Log("written lightmap\n");
        if (m_nEnvSounds > 0)
        {
            w.Chunk(CHUNK_ENV, [&](cBspBytesOut& out) {
                out.I32(m_nEnvSounds);
                for (int i = 0; i < m_nEnvSounds; ++i)
                {
                    const tBspEnvSound& s = m_pEnvSounds[i];
                    // The name is stored as a length and its characters without the closing zero.
                    // A null name becomes length 0, and Bytes then leaves the pointer alone.
                    const size_t length = s.name ? strlen(s.name) : 0;
                    out.I32(s.word4);
                    out.I32(int32_t(length));
                    out.Bytes(s.name, length);
                    out.I32(s.word12);
                    out.I32(s.word16);
                    out.I32(s.word20);
                }
            });
            Log("written env info\n");
        }
        if (m_bEaxHeld)
        {
            w.Chunk(CHUNK_EAX, [&](cBspBytesOut& out) {
                out.U32(BSP_EAX_MAGIC);
                out.I32(m_nEaxZones);
                out.Bytes(m_pEaxZones, size_t(m_nEaxZones) * BSP_FILE_EAX_ZONE);
                out.I32(m_nEaxItems);
                out.Bytes(m_pEaxItems, size_t(m_nEaxItems) * BSP_FILE_EAX_ITEM);
            });
            Log("written env info\n");
        }
        if (m_pPathFinder && m_pPathFinder->GetType() == 0)
        {
            w.Begin(CHUNK_PATH);
            m_pPathFinder->Save(file);
            w.End();
            Log("written path\n");
            w.Begin(CHUNK_PATHEXTRA);
            m_pPathFinder->SaveExtra(file);
            w.End();
            Log("written path extra\n");
        }
        if (m_pRain)
        {
            w.Begin(CHUNK_RAIN);
            m_pRain->Save(file);
            w.End();
            Log("written rain\n");
        }
    }
    // Independent of BSP_SAVE_WORLD, so a file can hold the entities without the world.
    if ((flags & BSP_SAVE_ENTITIES) && m_pEntities)
    {
        w.Chunk(CHUNK_ENTITIES, [&](cBspBytesOut& out) {
            out.I32(m_nEntitiesSize);
            out.Bytes(m_pEntities, size_t(m_nEntitiesSize));
        });
        Log("written ents\n");
    }
    Log("done\n");
    fclose(file);
    // Runs after the map file is closed. The name can't be null here, because a null name has
    // already returned above.
    if ((flags & BSP_SAVE_PORTAL_FILE) && m_pPrtPortals)
        SavePrtFile(name);
    GUARD_END;
}
