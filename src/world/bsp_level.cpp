// Level lifecycle: the preparation after the chunks are read, the level
// reset, the release of everything a level holds, and the small services
// around them (time, re-skinned placements, sounds).
#include <cctype>
#include <cmath>
#include <cstring>

#include "app/cmd_line.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "io/file_manager.h"
#include "io/stream_endian.h"
#include "model/model_manager.h"
#include "model/model_static.h"
#include "render/render.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"
#include "world/bsp_chunks.h"
#include "world/terrain_grass.h"
#include "world/bsp_file_records.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"
#include "world/terrain_grass.h"
#include "world/light_engine.h"

namespace
{

// Case-sensitive substring test on a fixed-size name field.
int NameHas(const char* name, size_t size, const char* part)
{
    char text[256];
    // A name that fills its field has no terminator, so it is copied into a terminated buffer
    // before strstr. At most 255 characters are looked at.
    const size_t n = strnlen(name, size < sizeof(text) - 1 ? size : sizeof(text) - 1);
    memcpy(text, name, n);
    text[n] = 0;
    return strstr(text, part) != nullptr;
}

// Two spellings only, so "WATER" is not matched. Model names are handled differently: AfterLoad
// turns them to upper case before its test.
int IsWaterName(const char* name) { return NameHas(name, BSP_SHADER_NAME_SIZE, "Water") || NameHas(name, BSP_SHADER_NAME_SIZE, "water"); }

// A shader name field as a terminated string.
struct tName
{
    // Sized for the longest field plus a terminator, so the size passed in must not exceed
    // BSP_MODEL_NAME_SIZE.
    char text[BSP_MODEL_NAME_SIZE + 1];
    tName(const char* field, size_t size)
    {
        const size_t n = strnlen(field, size);
        memcpy(text, field, n);
        text[n] = 0;
    }
};

cShader* ShaderOf(int handle) { return shaderManager && handle >= 0 ? shaderManager->GetShader(handle) : nullptr; }

// Loads a shader by name; -1 without a shader manager.
int LoadShaderNamed(const char* field, size_t size)
{
    if (!shaderManager)
        return -1;
    return shaderManager->LoadShader(tName(field, size).text);
}

// Sets the handle to -1 in any case, so dropping it a second time does nothing.
void DropShader(int& handle)
{
    if (handle != -1 && shaderManager)
        shaderManager->DeleteShader(handle);
    handle = -1;
}

// One sky vertex of a stored cell, read field by field.
tVXBsp SkyVertex(const uint8_t* face, int column, int row, int corner)
{
    // A face is a header followed by 8 by 8 cells, row after row, each with its corner vertices:
    // column 3 of row 2 is cell 19.
    const uint8_t* at = face + SKY_FACE_HEADER + (row * 8 + column) * SKY_CELL_BYTES + corner * BSP_FILE_VERTEX;
    float f[10];
    // Loading each float from its bytes makes the result independent of the machine's byte order
    // and alignment.
    for (int i = 0; i < 10; ++i)
        f[i] = LoadLEFloat(at + 4 * i);
    return tVXBsp(tVect3(f[0], f[1], f[2]), tVect3(f[3], f[4], f[5]), f[6], f[7], f[8], f[9]);
}
}   // namespace

// ---- Load --------------------------------------------------------------------------------------

int cBspTree::Load(const char* name, int flags, int useFileManager)
{
    // Returns 1 when the level is ready and 0 on failure. Reading the chunks, the lights and the
    // portal file comes first; Reset and AfterLoad then run on complete data.
    GUARD_BEGIN("cBspTree::Load");
    if (HoldsMap())
    {
        // A world reloaded in place drops its earlier map first.
        cDebugSystem::SendToLog(CH_BSP, "cBspTree::Load(): releasing the loaded map before loading %s\n",
                                name ? name : "");
        Free();
    }
    // Tested after the release above, so a null name still drops the held map before the call
    // fails.
    if (!name)
        return 0;
    cFile* file = BspOpen(name, useFileManager);
    if (!file)
    {
        cDebugSystem::SendToLog(CH_BSP, "ERROR: could not open map %s\n", name);
        return 0;
    }
    if (lightEngine)
        lightEngine->SetMap(this);
    const int ok = LoadFile(file, name, flags);
    // Closed before the result is looked at, so a failed read does not keep the file open.
    cFileManager::Close(file);
    if (!ok)
        return 0;
    // A bad light block keeps the lights read before the fault (logged).
    if (lightEngine && m_pLightBlock)
        lightEngine->Load(m_pLightBlock, m_nLightBlockSize);
    // The portal file matters only when the flag asks for it; then a failure ends the load before
    // Reset and AfterLoad.
    if ((flags & BSP_LOAD_PORTAL_FILE) && !LoadPrtFile(name, useFileManager))
        return 0;
    // Reset precaches the model of each placement, and AfterLoad then asks the manager for the
    // instances.
    Reset();
    AfterLoad(flags);
    Report();
    ShaderReport();
    return 1;
    GUARD_END;
}

// ---- AfterLoad ---------------------------------------------------------------------------------

void cBspTree::AfterLoad(int flags)
{
    // Turns the data read from the file into its run-time form. Later steps lean on earlier ones:
    // the sky switches are settled before the sky faces are built, and the surface positions and
    // draw groups are cleared before LoadWorldShaders fills them.
    GUARD_BEGIN("cBspTree::AfterLoad");
    ResetTreeTypes();
    if (!inCompiler)
    {
        // Cleared first, so that a name carries the flag only if a placement using it does.
        for (int i = 0; i < m_nModelNames; ++i)
            m_pModelNames[i].flags &= ~uint32_t(MODEL_PLACE_CULL_BOUND);
        for (int i = 0; i < m_nStaticModels; ++i)
        {
            tBspModel& m = m_pStaticModels[i];
            if ((m.flags & MODEL_PLACE_CULL_BOUND) && m.name < m_nModelNames)
            {
                // The flag moves from the placement to the name: one flagged placement marks the
                // model for all placements that share the name.
                m_pModelNames[m.name].flags |= MODEL_PLACE_CULL_BOUND;
                m_pModelNames[m.name].cullSize = 0.05f;
            }
            m.flags &= ~uint32_t(MODEL_PLACE_CULL_BOUND);
        }
    }
    if (m_pSkyData)
    {
        // BuildSkyFaces reads element 1 as the half sky and element 2 as no bottom face; element 0
        // decides whether the box is built and drawn. Files before 7.34 get all three set.
        if (GetVersion() < BSP_VERSION_7_34)
            m_skyInfo[0] = m_skyInfo[1] = m_skyInfo[2] = 1;
        // A half sky implies that the box is drawn and that its bottom face is left out.
        if (m_skyInfo[1])
            m_skyInfo[0] = m_skyInfo[2] = 1;
    }
    // One full turn in 512 steps, so entry 128 is the sine of a quarter turn, 1. BendBush masks
    // its index with 511 and depends on this size.
    for (int i = 0; i < 512; ++i)
        m_sinTable[i] = sinf(float(i) * 2.0f * 3.14159265f / 512.0f);
    for (int i = 0; i < 128; ++i)
    {
        // The table holds two full cosine waves that die away: entry 64 has cosine 1 and fade 0.5,
        // which gives 0.25.
        const float fade = 1.0f - float(i) / 128.0f;
        m_cosTable[i] = cosf(float(i) * 3.14159265f / 32.0f) * fade * fade;
    }
    for (int l = 0; l < m_nLeafs; ++l)
    {
        tBspLeaf& leaf = m_pLeafs[l];
        // Bit 0 is worked out again from the leaf's invisible brushes, whatever the file held: set
        // when one of them is sky.
        leaf.flags &= ~1u;
        for (int k = 0; k < leaf.numInvBrushes; ++k)
            if (m_pInvBrushes[leaf.invBrushList[k]].contents & BRUSH_SKY)
                leaf.flags |= 1u;
    }
    // Model centres, default visibility rows, tLeafPvs::maxModel and the cache.
    BspRelease(m_pModelCentres);
    if (m_nStaticModels > 0)
        m_pModelCentres = BspAlloc<tVect3>(m_nStaticModels);
    PrepareTerrainVis();
    CreatePvs();
    // The draw record's per-level arrays.
    AllocFlush();
    if (!inCompiler)
    {
        // The side planes of the sky faces on the box of half size 10.
        const tAABB box(-10.0f, -10.0f, -10.0f, 10.0f, 10.0f, 10.0f);
        for (int i = 0; i < 6; ++i)
        {
            // Faces i and i + 3 share an axis; face 4 gives a = 1, b = 2 and c = 0.
            const int a = i % 3, b = (a + 1) % 3, c = (a + 2) % 3;
            tVect3 corner[4];
            // The corners go round the face, so corner j and corner (j + 1) % 4 share an edge.
            const float vals[4][2] = {{box.max[b], box.max[c]}, {box.min[b], box.max[c]},
                                      {box.min[b], box.min[c]}, {box.max[b], box.min[c]}};
            for (int j = 0; j < 4; ++j)
            {
                corner[j][a] = box.v(i);
                corner[j][b] = vals[j][0];
                corner[j][c] = vals[j][1];
            }
            for (int j = 0; j < 4; ++j)
            {
                _tPlane& p = m_skyPlanes[i][j];
                const tVect3& c0 = corner[j];
                const tVect3& c1 = corner[(j + 1) % 4];
                // Each plane runs through the origin and one edge of the face, hence the cross
                // product of two corners and d = 0. Opposite faces have opposite winding, so the
                // operands swap to keep the normals facing the same way relative to the face. The
                // normals are not unit length.
                p.normal = i < 3 ? Cross(c1, c0) : Cross(c0, c1);
                p.d = 0.0f;
                p.type = PLANE_GENERAL;
                p.octant = uint16_t(VectOct(p.normal));
            }
        }
        // BuildSkyFaces releases m_pSkyData, so it has to come after the switches above have been
        // read. In the compiler the stored block is kept.
        if (m_skyInfo[0] && m_pSkyData)
            BuildSkyFaces();
    }
    PrepareTerrain(flags);
    if (flags & BSP_LOAD_INSTANCE_MODELS)
    {
        for (int i = 0; i < m_nModelNames; ++i)
        {
            char upper[BSP_MODEL_NAME_SIZE + 1];
            const tName n(m_pModelNames[i].name, BSP_MODEL_NAME_SIZE);
            size_t k = 0;
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF.
            for (; n.text[k]; ++k)
                upper[k] = char(toupper(static_cast<unsigned char>(n.text[k])));
            upper[k] = 0;
            if (strstr(upper, "WATER"))
                m_pModelNames[i].flags |= MODEL_NAME_WATER;
            else
                m_pModelNames[i].flags &= ~uint32_t(MODEL_NAME_WATER);
        }
        if (modelManager)
        {
            modelManager->SetStaticModelCount(m_nStaticModels);
            modelManager->SetVisibleStaticModelCount(2000);
        }
        for (int i = 0; i < m_nStaticModels; ++i)
        {
            tBspModel& m = m_pStaticModels[i];
            const tName n(m_pModelNames[m.name].name, BSP_MODEL_NAME_SIZE);
            m.instance = modelManager ? modelManager->GetModelStatic(n.text, 0, nullptr) : nullptr;
            // Cleared before the instance is tested, so a placement whose model failed to load
            // carries neither flag.
            m.flags &= ~uint32_t(MODEL_PLACE_BLENDED | MODEL_PLACE_WATER);
            if (!m.instance)
            {
                cDebugSystem::SendToLog(CH_BSP, "failed instancing model %s\n", n.text);
                continue;
            }
            m.instance->SetIndex(uint16_t(i));
            m.instance->SetPos(m.pos);
            m.instance->SetRot(m.rot);
            m.instance->SetScale(m.scale);
            // Water is tested first, so a blended water model counts as water only and Flush draws
            // it in the water step.
            if (m_pModelNames[m.name].flags & MODEL_NAME_WATER)
                m.flags |= MODEL_PLACE_WATER;
            else if (m.instance->GetBlend() & 1)
                m.flags |= MODEL_PLACE_BLENDED;
        }
    }
    // A level without this table gets one filled with -1, the value HitCache reads as no model.
    if (!m_pInvBrushModels && m_nInvBrushes > 0)
    {
        m_pInvBrushModels = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(m_nInvBrushes)));
        m_nInvBrushModels = m_nInvBrushes;
        for (int i = 0; i < m_nInvBrushes; ++i)
            m_pInvBrushModels[i] = -1;
    }
    PrepareBeziers();
    for (int s = 0; s < m_nSurfs; ++s)
    {
        // -1 marks a surface without a draw position; LoadWorldShaders relies on it to place each
        // surface once.
        m_pSurfs[s].drawPos = -1;
        m_pSurfs[s].flags |= SURF_LOADED;
    }
    if ((flags & BSP_LOAD_LIGHTMAP_TEXTURES) && m_pLightmapPixels && m_nLightmapPages > 0)
    {
        BspRelease(m_pLightmapTextures);
        m_pLightmapTextures = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(m_nLightmapPages)));
        // A page without pixels, or a run without a texture manager, gets -1 in place of a
        // texture.
        for (int p = 0; p < m_nLightmapPages; ++p)
            m_pLightmapTextures[p] =
                textureManager && m_pLightmapPixels[p]
                    ? textureManager->LoadLightMap(m_pLightmapPixels[p], m_nLightmapWidth, m_nLightmapHeight)
                    : -1;
        for (int s = 0; s < m_nSurfs; ++s)
        {
            const tLightmapInfo& lm = m_pSurfInfo[s].lightmap;
            // The placements of a surface follow each other from lm.first, and current is an
            // offset into them: first 12 with current 2 is entry 14. FlushSurfs uses the same sum
            // when it switches light maps.
            const int placement = lm.first < 0 ? -1 : lm.first + lm.current;
            const int page = placement >= 0 && placement < m_nLightmapInfos ? m_pLightmapInfos[placement].page : -1;
            m_pSurfs[s].lightmapTexture = page >= 0 && page < m_nLightmapPages ? m_pLightmapTextures[page] : -1;
        }
    }
    if (!inCompiler)
    {
        if (m_pVisRows && LoadLE32(m_info + BSP_INFO_FULLVIS) == 0)
            cDebugSystem::SendToLog(CH_BSP, "[Warning]: BSP compiled with FAST VIS !\n");
        if (!m_pVisRows && !HoldsPackedVis())
            cDebugSystem::SendToLog(CH_BSP, "[Warning]: BSP compiled without PACKED VIS !\n");
    }
    else if (HoldsPackedVis())
        DecodeVisRows();
    // Without this flag there are no parents, shade bytes, link pools or draw groups, and
    // BSP_LOAD_SHADERS has no effect.
    if (!(flags & BSP_LOAD_GEOMETRY))
        return;

    // Sets the parent links, with -1 above the root. The bounds pass below climbs them, so this
    // must run first.
    if (m_nNodes > 0)
        SetParents(0, -1);
    if (GetVersion() < BSP_VERSION_7_35 && m_nNodes > 0)
    {
        cDebugSystem::SendToLog(CH_BSP, "ver < 7.35: correcting node bounds\n");
        // The node bounds are emptied and then grown again from the leaves: each leaf adds its
        // bound to its parent and to each node above.
        for (int n = 0; n < m_nNodes; ++n)
            m_pNodes[n].bound.Init();
        for (int l = 0; l < m_nLeafs; ++l)
            for (int n = m_pLeafs[l].parent, steps = 0; n >= 0 && n < m_nNodes && steps <= m_nNodes;
                 n = m_pNodes[n].parent, ++steps)
                m_pNodes[n].bound.Add(m_pLeafs[l].bound);
    }
    // Shade bytes: surfaces facing along (1, 2, 3) are lit, the rest darker.
    BspRelease(m_pShadeBytes);
    if (m_nSurfs > 0)
    {
        m_pShadeBytes = BspAlloc<uint8_t>(m_nSurfs);
        const tVect3 light = Unit(tVect3(1.0f, 2.0f, 3.0f));
        auto shade = [&](int s) {
            if (s < 0 || s >= m_nSurfs || m_pSurfs[s].plane < 0 || m_pSurfs[s].plane >= m_nPlanes)
                return;
            // The dot product runs from -1 to 1 for unit normals and is mapped to 0 to 1.
            const float t = (Dot(m_pPlanes[m_pSurfs[s].plane].normal, light) + 1.0f) * 0.5f;
            // A file's normal need not be unit (or a number): the shade stays within 0.5 .. 1.
            const float lit = t > 0.5f ? (t < 1.0f ? t : 1.0f) : 0.5f;
            m_pShadeBytes[s] = uint8_t(int(lit * 255.0f));
        };
        // Goes through the surfaces of each leaf and those behind its brush sides. One reached by
        // several ways is computed again with the same result.
        for (int l = 0; l < m_nLeafs; ++l)
        {
            const tBspLeaf& leaf = m_pLeafs[l];
            for (int k = 0; k < leaf.numSurfs; ++k)
                shade(leaf.firstSurf + k);
            for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups && g < m_nBrushGroups; ++g)
                for (int b = m_pBrushGroups[g].firstBrush;
                     b < m_pBrushGroups[g].firstBrush + m_pBrushGroups[g].numBrushes && b < m_nBrushes; ++b)
                    for (int k = 0; k < m_pBrushes[b].numSides; ++k)
                        shade(m_pBrushSides[m_pBrushes[b].firstSide + k].surf);
        }
    }
    if (inViewer)
        MakeLeafLevels();
    // Released before the new arrays are made, so running this a second time does not lose the old
    // ones. Index 1 is the server's side, as Reset shows.
    FreeLinkPools();
    for (int side = 0; side < 2; ++side)
    {
        m_leafEnts[side].links =
            static_cast<tLeafEntLink*>(cDebugSystem::SafeMalloc(sizeof(tLeafEntLink) * LINK_POOL_GROWTH));
        m_leafEnts[side].capacity = LINK_POOL_GROWTH;
        m_entLeafs[side].links =
            static_cast<tEntLeafLink*>(cDebugSystem::SafeMalloc(sizeof(tEntLeafLink) * LINK_POOL_GROWTH));
        m_entLeafs[side].capacity = LINK_POOL_GROWTH;
        m_entCache[side].links =
            static_cast<tEntLeafLink*>(cDebugSystem::SafeMalloc(sizeof(tEntLeafLink) * LINK_POOL_GROWTH));
        m_entCache[side].capacity = LINK_POOL_GROWTH;
    }
    // With empty groups Flush draws no surfaces, which is the state of a level loaded without
    // shaders.
    for (tDrawGroup& g : m_drawGroups)
        g = tDrawGroup{0, 0};
    if (flags & BSP_LOAD_SHADERS)
        LoadWorldShaders();
    GUARD_END;
}

void cBspTree::BuildSkyFaces()
{
    // Builds a vertex grid for each sky face from the stored cells and creates its buffers when
    // there is a renderer. The stored block is released at the end, so this runs once per level.
    GUARD_BEGIN("cBspTree::BuildSkyFaces");
    const int half = m_skyInfo[1], noBottom = m_skyInfo[2];
    m_pSkyFaces = BspAlloc<tBspSkyFace>(6);
    for (int i = 0; i < 6; ++i)
    {
        tBspSkyFace& f = m_pSkyFaces[i];
        const uint8_t* stored = m_pSkyData + i * SKY_FACE_BYTES;
        memcpy(f.name, stored, sizeof(f.name));
        f.name[sizeof(f.name) - 1] = 0;
        f.bound = m_skyFaceBounds[i];
        f.shader = f.vertexBuffer = f.indexBuffer = -1;
        // The left-out bottom face keeps its shader at -1, and FlushSky passes over it for that
        // reason.
        if (i == 4 && noBottom)
            continue;
        int n = 8, r0 = 0;
        // A half sky keeps rows 4 to 7 of the four side faces, while the faces across the y axis
        // stay whole. The bound follows: y from -10 to 10 becomes 0 to 10.
        if (half && i % 3 != 1)
        {
            n = 4;
            r0 = 4;
            f.bound.min.y = (f.bound.min.y + f.bound.max.y) * 0.5f;
        }
        // On these two faces the height runs along the stored columns, so keeping the upper rows
        // means reading columns 4 and up. A whole face needs no exchange, as all its cells are
        // used.
        const int swapped = half && i % 3 == 2;
        // Eight cells have nine points along a side: a whole face has 81 vertices and 384 indices,
        // a half one 45 and 192.
        f.numVerts = 9 * (n + 1);
        f.numIndices = 48 * n;
        f.verts = static_cast<tVXBsp*>(cDebugSystem::SafeMalloc(sizeof(tVXBsp) * size_t(f.numVerts)));
        f.indices = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(sizeof(uint16_t) * size_t(f.numIndices)));
        for (int r = r0; r <= r0 + n; ++r)
            for (int k = 0; k <= 8; ++k)
            {
                // The ninth point has no cell of its own and is taken from the far corner of cell
                // 7. Corner bit 0 means one column on and bit 1 one row on, so k = 8 in row 3
                // reads corner 1 of column 7.
                const int kk = k < 7 ? k : 7, rr = r < 7 ? r : 7;
                f.verts[(r - r0) * 9 + k] = swapped
                                                ? SkyVertex(stored, rr, kk, (r > 7 ? 1 : 0) + (k > 7 ? 2 : 0))
                                                : SkyVertex(stored, kk, rr, (k > 7 ? 1 : 0) + (r > 7 ? 2 : 0));
            }
        uint16_t* at = f.indices;
        // The stored vertices begin at row r0, so it is subtracted; otherwise the indices of a
        // half face would run past its vertices.
        auto point = [&](int c, int r) { return uint16_t((r - r0) * 9 + c); };
        for (int r = r0; r < r0 + n; ++r)
            for (int c = 0; c < 8; ++c)
            {
                // Two triangles per cell: the first cell gives 0, 9, 10 and 10, 1, 0.
                const uint16_t tri[6] = {point(c, r), point(c, r + 1), point(c + 1, r + 1),
                                         point(c + 1, r + 1), point(c + 1, r), point(c, r)};
                memcpy(at, tri, sizeof(tri));
                at += 6;
            }
        if (render)
        {
            f.vertexBuffer = render->CreateBuffer(RENDER_BUFFER_BSP, f.verts, f.numVerts);
            f.indexBuffer = render->CreateBuffer(RENDER_BUFFER_INDEX16, f.indices, f.numIndices);
        }
    }
    BspRelease(m_pSkyData);
    GUARD_END;
}

void cBspTree::LoadWorldShaders()
{
    // Loads the shaders, puts the surfaces into draw groups by shader, and passes shader
    // properties on to brushes, model parts and patches. Without a shader manager nothing is done
    // and the groups stay empty.
    GUARD_BEGIN("cBspTree::LoadWorldShaders");
    if (!shaderManager)
        return;
    shaderManager->BeginShadersLoad();
    if (!inCompiler)
    {
        // FlushSurfs uses handle 2 when light maps are shown without textures.
        m_shaderHandles[2] = shaderManager->LoadShader("LightMapShader");
        m_shaderHandles[3] = shaderManager->LoadShader("InvBrushShader");
    }
    if (m_pSkyData)
        for (int i = 0; i < 6; ++i)
        {
            uint8_t* face = m_pSkyData + i * SKY_FACE_BYTES;
            const int h = (i == 4 && m_skyInfo[2]) ? -1 : LoadShaderNamed(reinterpret_cast<char*>(face), 36);
            // The handle is written into the stored face itself, right behind the name field.
            // FreeLevel reads it back from there to release the shader.
            StoreLE32(face + BSP_SHADER_NAME_SIZE, uint32_t(h));
        }
    if (m_pSkyFaces)
        for (int i = 0; i < 6; ++i)
            if (m_pSkyFaces[i].shader == -1 && !(i == 4 && m_skyInfo[2]))
                m_pSkyFaces[i].shader = LoadShaderNamed(m_pSkyFaces[i].name, sizeof(m_pSkyFaces[i].name));
    for (int i = 0; i < m_nModelShaders; ++i)
    {
        tBspShader& sh = m_pModelShaders[i];
        sh.handle = LoadShaderNamed(sh.name, BSP_SHADER_NAME_SIZE);
        if (sh.handle == -1)
        {
            // A shader that cannot be loaded is replaced by the default one, so its users still
            // have something to draw with.
            sh.handle = shaderManager->LoadShader("DefaultMESHShader");
            cDebugSystem::SendToLog(CH_BSP, "failed loading shader %s; assigning null shader !\n",
                                    tName(sh.name, BSP_SHADER_NAME_SIZE).text);
        }
    }
    for (int i = 0; i < m_nShaders; ++i)
    {
        tBspShader& sh = m_pShaders[i];
        sh.handle = LoadShaderNamed(sh.name, BSP_SHADER_NAME_SIZE);
        if (sh.handle == -1)
        {
            sh.handle = shaderManager->LoadShader("DefaultBSPShader");
            if (sh.handle == -1)
                cDebugSystem::AssertHelper("shaders[i].index != -1", __FILE__, __LINE__);
            cDebugSystem::SendToLog(CH_BSP, "failed loading shader %s; assigning null shader !\n",
                                    tName(sh.name, BSP_SHADER_NAME_SIZE).text);
        }
    }
    shaderManager->EndShadersLoad();

    // Gives a surface's index into m_pShaders, or -1 when the file's value is out of range. Such
    // surfaces match no shader in the grouping and are picked up at its end.
    auto worldShader = [&](int s) -> int {
        const int i = m_pSurfInfo[s].shader;
        return i >= 0 && i < m_nShaders ? i : -1;
    };
    for (int s = 0; s < m_nSurfs; ++s)
    {
        const int i = worldShader(s);
        m_pSurfs[s].shader = i < 0 ? -1 : m_pShaders[i].handle;
        // The mark comes from the shader's name. It puts blended water behind the other blended
        // surfaces, and HitCacheLeaf skips marked surfaces for rays without RAY_CONTENTS.
        if (i >= 0 && IsWaterName(m_pShaders[i].name))
            m_pSurfs[s].flags |= SURF_WATER;
    }
    // Draw positions by group, in shader order.
    BspRelease(m_pSurfOrder);
    m_pSurfOrder = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(m_nSurfs > 0 ? m_nSurfs : 1)));
    int pos = 0;
    // Appends to one group the surfaces not yet placed that both tests accept, shader by shader.
    // The first call to accept a surface keeps it, so the order of the calls matters. Starting at
    // position 10 and taking 5 surfaces gives first = 10 and count = 5.
    auto place = [&](int group, auto takeShader, auto takeSurf) {
        m_drawGroups[group].first = pos;
        for (int i = 0; i < m_nShaders; ++i)
        {
            if (!takeShader(i))
                continue;
            for (int s = 0; s < m_nSurfs; ++s)
                if (worldShader(s) == i && m_pSurfs[s].drawPos == -1 && takeSurf(s))
                {
                    m_pSurfs[s].drawPos = pos;
                    m_pSurfOrder[pos++] = s;
                }
        }
        m_drawGroups[group].count = pos - m_drawGroups[group].first;
    };
    auto any = [](int) { return 1; };
    // A missing shader reads as 0 here and in the next two, so its surfaces fall into the solid
    // group.
    auto userFlags = [&](int i) { const cShader* sh = ShaderOf(m_pShaders[i].handle); return sh ? sh->GetUserFlags() : 0u; };
    auto blend = [&](int i) { const cShader* sh = ShaderOf(m_pShaders[i].handle); return sh ? sh->GetBlend() : 0u; };
    auto shFlags = [&](int i) { const cShader* sh = ShaderOf(m_pShaders[i].handle); return sh ? sh->GetFlags() : 0u; };
    place(BSP_DRAW_GROUP_FIRST, [&](int i) { return (userFlags(i) & 0x4) != 0; },
          [&](int s) { return (m_pSurfs[s].flags & SURF_FIRST_GROUP) != 0; });
    const int skyFirst = pos;
    // Has to come before the solid group, which would otherwise take sky surfaces whose shader
    // does not blend.
    place(BSP_DRAW_GROUP_SKY, [&](int i) { return NameHas(m_pShaders[i].name, BSP_SHADER_NAME_SIZE, "sky"); }, any);
    for (int p = skyFirst; p < pos; ++p)
        m_pSurfs[m_pSurfOrder[p]].flags |= SURF_SKY;
    place(BSP_DRAW_GROUP_SOLID, [&](int i) { return (blend(i) & 1) == 0; }, any);
    m_drawGroups[BSP_DRAW_GROUP_BLENDED].first = pos;
    // Blended surfaces without water come first and water second, so water is drawn last within
    // the group.
    place(BSP_DRAW_GROUP_BLENDED, [&](int i) { return (blend(i) & 1) != 0; },
          [&](int s) { return (m_pSurfs[s].flags & SURF_WATER) == 0; });
    const int blendedFirst = m_drawGroups[BSP_DRAW_GROUP_BLENDED].first;
    place(BSP_DRAW_GROUP_BLENDED, [&](int i) { return IsWaterName(m_pShaders[i].name); }, any);
    m_drawGroups[BSP_DRAW_GROUP_BLENDED].count = pos - blendedFirst;
    // The second call of place overwrote the group's start and count, so both parts are joined
    // here: 20 surfaces from position 100 and 5 water ones give first = 100 and count = 25.
    m_drawGroups[BSP_DRAW_GROUP_BLENDED].first = blendedFirst;
    if (pos != m_nSurfs)
    {
        cDebugSystem::AssertHelper("numSurfs == numSurfIndex", __FILE__, __LINE__);
        // Continued: the surfaces left over close the blended group, so
        // every surface still has a position.
        for (int s = 0; s < m_nSurfs; ++s)
            if (m_pSurfs[s].drawPos == -1)
            {
                // Adding to the count is enough because the blended group is the last one and ends
                // at pos.
                m_pSurfs[s].drawPos = pos;
                m_pSurfOrder[pos++] = s;
                ++m_drawGroups[BSP_DRAW_GROUP_BLENDED].count;
            }
    }

    // Brush content bits and flags from the shaders of their sides.
    auto contentBits = [&](int i) {
        const unsigned u = userFlags(i);
        // Moves four user flags to their brush bits: 0x8 to 0x800, 0x10 to 0x1000, 0x80 to 0x2000,
        // while 0x100 stays in place. User flags 0x18 give 0x1800.
        return uint32_t((u & 0x8 ? 0x800 : 0) | (u & 0x10 ? 0x1000 : 0) | (u & 0x80 ? 0x2000 : 0) | (u & 0x100 ? 0x100 : 0));
    };
    for (int b = 0; b < m_nBrushes; ++b)
    {
        tBspBrush& brush = m_pBrushes[b];
        // The sides can only add bits, so the old ones are cleared before the loop.
        brush.flags &= ~uint32_t(0x800 | 0x1000 | 0x2000 | 0x100);
        for (int k = 0; k < brush.numSides; ++k)
        {
            const int surf = m_pBrushSides[brush.firstSide + k].surf;
            const int i = surf >= 0 && surf < m_nSurfs ? worldShader(surf) : -1;
            // A side without a surface, or whose shader is not loaded, adds nothing.
            if (i < 0 || !ShaderOf(m_pShaders[i].handle))
                continue;
            brush.flags |= contentBits(i);
            // Any blend value counts here, while the draw groups look at bit 0 alone.
            if (blend(i))
                brush.flags |= BRUSH_BLENDED;
            if (shFlags(i) & 0x2)
                brush.flags |= BRUSH_SHADER_FLAG2;
        }
    }
    for (int m = 0; m < m_nBrushModels; ++m)
        for (int p = 0; p < m_pBrushModels[m].numParts; ++p)
        {
            tBspModelPart& part = m_pBrushModels[m].parts[p];
            for (int k = 0; k < part.numSides; ++k)
            {
                const int i = part.sides[k].shader;
                const cShader* sh = i >= 0 && i < m_nModelShaders ? ShaderOf(m_pModelShaders[i].handle) : nullptr;
                // One side whose shader has blend bit 1 set is enough to mark the whole part.
                if (sh && (sh->GetBlend() & 0x2))
                    part.flags |= 0x4;
            }
        }
    for (int p = 0; p < m_nBeziers; ++p)
    {
        tBezierPath& patch = m_pBeziers[p];
        for (int s = patch.firstSurf; s < patch.firstSurf + patch.surfCount; ++s)
        {
            const int i = worldShader(s);
            if (i < 0 || !ShaderOf(m_pShaders[i].handle))
                continue;
            // As with brushes, one surface with the property marks the whole patch.
            if (blend(i))
                patch.flags |= 0x4;
            if (userFlags(i) & 0x100)
                patch.flags |= 0x100;
            if (shFlags(i) & 0x2)
                patch.flags |= 0x10;
        }
    }
    GUARD_END;
}

// ---- Reset -------------------------------------------------------------------------------------

void cBspTree::Reset()
{
    // Brings a loaded level back to its starting state without reading the file again: time,
    // skins, portals, decals, the server's entity links and the frame stamps.
    GUARD_BEGIN("cBspTree::Reset");
    SetTime(0.0f);
    if (m_pGrass)
        m_pGrass->Reset();
    for (int k = 0; k < m_nReskinned; ++k)
    {
        const int i = m_pReskinned[k];
        if (i < 0 || i >= m_nStaticModels || !modelManager)
            continue;
        tBspModel& m = m_pStaticModels[i];
        // Asks for the model under the placement's own name again, handing over the instance that
        // carries the other skin.
        m.instance = modelManager->GetModelStatic(tName(m_pModelNames[m.name].name, BSP_MODEL_NAME_SIZE).text, 0,
                                                  m.instance);
    }
    ResetTreeTypes();
    m_nFindEntLink = m_nFindLeafLink = -1;
    if (modelManager)
        for (int i = 0; i < m_nStaticModels; ++i)
            modelManager->Precache(tName(m_pModelNames[m_pStaticModels[i].name].name, BSP_MODEL_NAME_SIZE).text);
    for (int b = 0; b < m_nBrushes; ++b)
    {
        // Makes brushes valid again and closes the zone portal that belongs to each, if it has
        // one.
        m_pBrushes[b].flags &= ~uint32_t(BRUSH_INVALID);
        const int portal = m_pBrushZonePortal ? m_pBrushZonePortal[b] : -1;
        if (portal >= 0 && portal < m_nZonePortals)
            m_pZonePortals[portal].flags &= ~uint32_t(ZONE_PORTAL_OPEN);
    }
    int dropped = 0;
    for (int l = 0; l < m_nLeafs; ++l)
    {
        tBspLeaf& leaf = m_pLeafs[l];
        leaf.numWaterEnts = 0;
        // Only the server's side is looked at. A list head other than -1 means an entity is still
        // linked to the leaf.
        if (leaf.entLink[1] != -1)
        {
            cDebugSystem::SendToLog(CH_BSP, "[!] bsp->Reset(): unlinked entity on %s. forced unlink...\n", "server");
            dropped = 1;
        }
    }
    if (dropped)
    {
        // The server's links are dropped whole: a record left in the pools
        // would later be moved by a free and write through a stale head or
        // an entity that is gone. Entities of the old generation count as
        // unlinked from now on.
        m_leafEnts[1].count = m_entLeafs[1].count = m_entCache[1].count = 0;
        // The heads must go with the counts, or a leaf would still point into an emptied pool.
        for (int l = 0; l < m_nLeafs; ++l)
            m_pLeafs[l].entLink[1] = -1;
        NewLinkGeneration(1);
    }
    for (int s = 0; s < m_nSurfs; ++s)
    {
        // -1 means no decals, which is what FlushSurfs tests before it collects a surface.
        m_pSurfs[s].decalHead = -1;
        m_pSurfs[s].flags &= ~uint32_t(SURF_LIGHTMAP_MARK);
    }
    ResetDrawFrame();
    // Runs after the server's links were dropped: the entity loop inside goes by the pool's count
    // and so does not write to entities that are gone.
    ResetSelectFrame();
    GUARD_END;
}

void cBspTree::ResetDrawFrame()
{
    // Clears the stamps together with the counter. A stamp left over from before would match once
    // the counter reached its value again, and the item would pass for already visited.
    GUARD_BEGIN("cBspTree::ResetDrawFrame");
    for (int i = 0; i < m_nStaticModels; ++i)
        m_pStaticModels[i].drawFrame = 0;
    for (int i = 0; i < m_nLeafs; ++i)
        m_pLeafs[i].drawFrame = 0;
    for (int i = 0; i < m_nSurfs; ++i)
        m_pSurfs[i].drawFrame = 0;
    for (int i = 0; i < m_nBrushGroups; ++i)
        m_pBrushGroups[i].frame = 0;
    for (int i = 0; i < m_nDrawZones; ++i)
        m_pDrawZones[i].frame = 0;
    for (int i = 0; i < m_nZones; ++i)
        m_pZones[i].frame = 0;
    for (int i = 0; i < m_nZonePortals; ++i)
        m_pZonePortals[i].frame = 0;
    ResetFlushStamps();
    m_nDrawFrame = 0;
    GUARD_END;
}

void cBspTree::IncSelectFrame()
{
    // Past the largest int the counter wraps (no signed overflow) and restarts.
    m_nSelectFrame = m_nSelectFrame == 0x7FFFFFFF ? 0 : m_nSelectFrame + 1;
    // The frame is at least 1 after this call, so a stamp of 0 means not visited yet. After
    // 0x7FFFFFFF the counter becomes 0, the stamps are cleared and it goes on at 1.
    if (m_nSelectFrame <= 0)
    {
        ResetSelectFrame();
        m_nSelectFrame = 1;
    }
}

void cBspTree::ResetSelectFrame()
{
    GUARD_BEGIN("cBspTree::ResetSelectFrame");
    m_nSelectFrame = 0;
    for (int i = 0; i < m_nBeziers; ++i)
        m_pBeziers[i].selectFrame = 0;
    for (int i = 0; i < m_nInvBrushes; ++i)
        m_pInvBrushes[i].selectFrame = 0;
    for (int i = 0; i < m_nStaticModels; ++i)
        m_pStaticModels[i].selectFrame = 0;
    // Linked entities too: an entity stamped long ago with what becomes the
    // restarted frame would otherwise be passed over by the next query.
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < m_leafEnts[side].count; ++i)
            m_leafEnts[side].links[i].entity->m_nSelectFrame = 0;
    GUARD_END;
}

// ---- models, time, sounds, reports ----------------------------------------------------------------

void cBspTree::SetStaticModelSkin(int placement, const char* skin)
{
    // Gives one placement the model found under the name in skin and notes the placement, so that
    // Reset can bring the original back.
    GUARD_BEGIN("cBspTree::SetStaticModelSkin");
    if (placement < 0 || placement >= m_nStaticModels || !skin)
        return;
    // The list grows 16 entries at a time. The capacity is raised after the reallocation, which
    // needs the old value.
    if (m_nReskinned >= m_nReskinnedCapacity)
    {
        m_pReskinned = static_cast<int*>(
            cDebugSystem::SafeRealloc(sizeof(int) * size_t(m_nReskinnedCapacity + 16), m_pReskinned));
        m_nReskinnedCapacity += 16;
    }
    // A placement given a new skin twice is listed twice; Reset then asks for the same original
    // model both times.
    m_pReskinned[m_nReskinned++] = placement;
    tBspModel& m = m_pStaticModels[placement];
    if (modelManager)
        m.instance = modelManager->GetModelStatic(skin, 0, m.instance);
    GUARD_END;
}

void cBspTree::ClearModels()
{
    GUARD_BEGIN("cBspTree::ClearModels");
    BspRelease(m_pModelNames);
    m_nModelNames = 0;
    // The instances go back to the manager while the placements that hold their pointers still
    // exist.
    for (int i = 0; i < m_nStaticModels; ++i)
        if (m_pStaticModels[i].instance && modelManager)
            modelManager->RemoveModel(m_pStaticModels[i].instance, 0);
    BspRelease(m_pStaticModels);
    m_nStaticModels = 0;
    m_nVegModels = 0;
    m_vegModelWords[0] = m_vegModelWords[1] = m_vegModelWords[2] = 0;
    GUARD_END;
}

void cBspTree::ClearBrushModels()
{
    GUARD_BEGIN("cBspTree::ClearBrushModels");
    // The handles are dropped while the shader table can still be read, before the chunk is freed.
    for (int i = 0; i < m_nModelShaders; ++i)
        DropShader(m_pModelShaders[i].handle);
    FreeChunk(CHUNK_BRUSH_MODELS);
    GUARD_END;
}

void cBspTree::ShaderReport()
{
    GUARD_BEGIN("cBspTree::ShaderReport");
    // Writes a separator line when -debug is on the command line; Search gives -1 when it is not.
    if (command_line && command_line->Search("-debug", 0) != -1)
        cDebugSystem::SendToLog(CH_BSP, "======================================\n");
    GUARD_END;
}

void cBspTree::Report() {}

void cBspTree::Update(float dt)
{
    SetTime(m_fTime + dt);
    if (m_pGrass)
        m_pGrass->Update(dt);
}

void cBspTree::ReallocSounds(int n)
{
    // Changes the room for sound records. A negative n is ignored and 0 frees everything. Going
    // from 10 records to 4 frees the names of 4 to 9 and sets the count to 4; going to 20 leaves
    // the count at 10, so the caller has to fill the new records and raise it.
    GUARD_BEGIN("cBspTree::ReallocSounds");
    if (n < 0)
        return;
    if (n == 0)
    {
        for (int i = 0; i < m_nEnvSounds; ++i)
            BspRelease(m_pEnvSounds[i].name);
        BspRelease(m_pEnvSounds);
        m_nEnvSounds = 0;
        return;
    }
    // Records past the new end lose their names first.
    for (int i = n; i < m_nEnvSounds; ++i)
        BspRelease(m_pEnvSounds[i].name);
    if (m_nEnvSounds > n)
        m_nEnvSounds = n;
    m_pEnvSounds = static_cast<tBspEnvSound*>(cDebugSystem::SafeRealloc(sizeof(tBspEnvSound) * size_t(n), m_pEnvSounds));
    GUARD_END;
}

// ---- Free --------------------------------------------------------------------------------------

void cBspTree::FreeLevel()
{
    // Releases what the level holds outside its plain chunks. Handles are set to -1 and counts to
    // 0 along the way, so a second call finds nothing left to drop.
    GUARD_BEGIN("cBspTree::FreeLevel");
    // An empty world (a new one, or one freed before) has nothing of the
    // light engine's to release.
    const int held = HoldsMap() || m_pLightBlock;
    BspRelease(m_pReskinned);
    m_nReskinned = m_nReskinnedCapacity = 0;
    FreeFlush();
    for (int& h : m_shaderHandles)
        DropShader(h);
    if (m_pSkyFaces)
        for (int i = 0; i < 6; ++i)
        {
            tBspSkyFace& f = m_pSkyFaces[i];
            DropShader(f.shader);
            // Buffers exist only if a renderer was there when the face was built; -1 means there
            // is none to delete.
            if (render && f.vertexBuffer != -1)
                render->DeleteBuffer(f.vertexBuffer);
            if (render && f.indexBuffer != -1)
                render->DeleteBuffer(f.indexBuffer);
            f.vertexBuffer = f.indexBuffer = -1;
            BspRelease(f.verts);
            BspRelease(f.indices);
        }
    if (m_pSkyData)
        for (int i = 0; i < 6; ++i)
        {
            uint8_t* face = m_pSkyData + i * SKY_FACE_BYTES;
            int h = int(LoadLE32(face + BSP_SHADER_NAME_SIZE));
            DropShader(h);
            // Written back as -1 so the same handle is not dropped again from the stored block.
            StoreLE32(face + BSP_SHADER_NAME_SIZE, uint32_t(-1));
        }
    // The surfaces hold copies of these handles, so dropping them once through the table is
    // enough.
    for (int i = 0; i < m_nShaders; ++i)
        DropShader(m_pShaders[i].handle);
    ClearInvBrushesSides();
    ClearBrushModels();
    ClearModels();
    // The textures are deleted before the array that lists them. Pages that never got a texture
    // hold -1 and are skipped.
    if (m_pLightmapTextures)
        for (int p = 0; p < m_nLightmapPages; ++p)
            if (m_pLightmapTextures[p] != -1 && textureManager)
                textureManager->DeleteTexture(m_pLightmapTextures[p]);
    BspRelease(m_pLightmapTextures);
    BspRelease(m_pLightBlock);
    m_nLightBlockSize = 0;
    // held was worked out at the top because the light block, one of the things it depends on, has
    // been released by now.
    if (lightEngine && held)
        lightEngine->Free();
    if (modelManager)
        modelManager->SetVisibleStaticModelCount(0);
    BspRelease(m_pModelCentres);
    BspRelease(m_pShadeBytes);
    BspRelease(m_pLeafLevels);
    FreeDebugStats();
    FreeLinkPools();
    GUARD_END;
}
