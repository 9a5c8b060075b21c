// The world object: its empty state, its release, the accessors and the
// descent from a point to its leaf.
#include "world/bsp_tree.h"

#include "core/guard.h"
#include "core/memory.h"
#include "path/path_finder.h"
#include "io/stream_endian.h"
#include "math/constants.h"
#include "platform/crt.h"
#include "world/bsp_chunks.h"
#include "world/bsp_read_support.h"
#include "world/terrain.h"
#include "world/bsp_rain.h"
#include "world/terrain_grass.h"

namespace
{

// Count and capacity drop to 0 together with the block. A capacity left above 0 would promise room
// for records that is no longer there.
void ReleaseList(tBspDebugList& list)
{
    BspRelease(list.records);
    list.count = list.capacity = 0;
}
}   // namespace

cBspTree::cBspTree()
{
    GUARD_BEGIN("cBspTree::cBspTree");
    // The link generations need their first value here, because Init leaves m_nLinkGeneration as
    // it is.
    for (int side = 0; side < 2; ++side)
        NewLinkGeneration(side);
    Init();
    GUARD_END;
}

// The order matters: Free ends in Init, which points cBspModel::pBsp at this world again. Clearing
// the pointer before Free would leave it on a destroyed object.
cBspTree::~cBspTree()
{
    GUARD_BEGIN("cBspTree::~cBspTree");
    Free();
    // Brush models made later must not find a world that is gone.
    if (cBspModel::pBsp == this)
        cBspModel::pBsp = nullptr;
    GUARD_END;
}

// Writes the empty state without releasing anything, so it fits just a new object or the end of
// Free; called on a loaded world it would leak every block. It also resets static members (update
// flags, query users, patch index tables) that all worlds share, so making or freeing one world
// restarts the query accounting for the others too. Members with an initialiser in the class, such
// as m_pHitLeafs, are not touched.
void cBspTree::Init()
{
    GUARD_BEGIN("cBspTree::Init");
    SetTime(0.0f);
    // Raised so that the culling and patch distance tables are worked out again for the next map
    // instead of keeping values from the last one.
    updateCtb = 1;
    updateCtbInfo = 1;
    updateBezierLodError = 1;
    for (int& v : m_skyInfo)
        v = 0;
    m_nTerVisLevel = 3;
    m_nTerVisSize = 0;
    m_nTerSplitLevel = 2;

    m_vOrigin = nullVect;
    memset(m_info, 0, sizeof(m_info));
    // Has to follow the memset, which would wipe it. The version fields stay 0, so GetVersion
    // gives 0 for an empty world.
    StoreLE16(m_info + BSP_INFO_LIGHT_SAMPLES, 0xFFFF);
    m_nNodes = m_nLeafs = m_nPlanes = m_nSurfs = m_nBrushes = m_nInvBrushes = m_nInvBrushModels = 0;
    m_nBrushGroups = m_nBeziers = m_nPortals = m_nShaders = m_nModelShaders = m_nBrushSides = 0;
    m_nBrushModels = m_nVegModels = m_nStaticModels = m_nModelNames = 0;
    m_vegModelWords[0] = m_vegModelWords[1] = m_vegModelWords[2] = 0;
    m_nZoneLinks = m_nZonePortals = m_nZones = m_nDrawZones = m_nFogGroups = 0;
    m_nLeafOrderLeafs = m_nTexVecsInfos = m_nFogInfos = m_nEntitiesSize = m_nTriangles = 0;
    m_nLightmapInfos = m_nLightmapPages = m_nLightmapWidth = m_nLightmapHeight = m_nLightmapWord = 0;
    m_fLightmapScale = 0.0f;
    m_nLightBlockSize = m_nEaxZones = m_nEaxItems = m_bEaxHeld = m_nEnvSounds = 0;
    m_nVisLeafs = m_nModelVisLeafs = m_nModelVisRowBytes = m_nVisPackedLeafs = m_nVisPackedSize = 0;
    m_pNodes = nullptr;
    m_pLeafs = nullptr;
    m_pPlanes = nullptr;
    m_pSurfs = nullptr;
    m_pSurfInfo = nullptr;
    m_pBrushes = nullptr;
    m_pInvBrushes = nullptr;
    m_pInvBrushSides = nullptr;
    m_pInvBrushModels = nullptr;
    m_pBrushGroups = nullptr;
    m_pBeziers = nullptr;
    m_pBezierRows = nullptr;
    m_pBezierAttrs = nullptr;
    m_pBezierLevels = nullptr;
    m_pBezierPoints = nullptr;
    m_pPortals = nullptr;
    m_pShaders = nullptr;
    m_pModelShaders = nullptr;
    m_pBrushSides = nullptr;
    m_pBrushModels = nullptr;
    m_pStaticModels = nullptr;
    m_pModelNames = nullptr;
    m_pZoneLinks = nullptr;
    m_pZonePortals = nullptr;
    m_pZones = nullptr;
    m_pDrawZones = nullptr;
    m_pFogGroups = nullptr;
    m_pFogGroupLists = nullptr;
    m_pLeafOrder = m_pLeafOrder2 = nullptr;
    m_pTexVecsInfos = nullptr;
    m_pFogInfos = nullptr;
    m_pEntities = nullptr;
    m_pSkyData = nullptr;
    m_pSkyFaces = nullptr;
    m_fog = tFog{0, -1.0f, -1.0f, 0};
    m_pLightmapInfos = nullptr;
    m_pLightmapTextures = nullptr;
    m_pLightmapPixels = nullptr;
    m_pLightBlock = nullptr;
    m_pEaxZones = nullptr;
    m_pEaxItems = nullptr;
    m_pEnvSounds = nullptr;
    m_pPathFinder = nullptr;
    m_pRain = nullptr;
    m_pGrass = nullptr;
    m_pTerrain = nullptr;
    m_fScale = 1.0f;
    m_nDrawFrame = 0;
    m_nSelectFrame = -1;
    m_pSurfOrder = nullptr;
    m_pBrushZonePortal = nullptr;
    m_pSurfVertexData = nullptr;
    m_pVisRows = nullptr;
    m_pModelVisRows = nullptr;
    m_pTerVis = nullptr;
    m_nTerVisLeafs = 0;
    m_pVisPacked = nullptr;
    m_pVisOffsets = nullptr;
    m_pInvBrushPlanes = nullptr;
    m_pLeafLists = nullptr;
    m_pZoneLists = nullptr;
    m_pModelParts = nullptr;
    m_pModelSides = nullptr;
    m_pModelPoints = nullptr;
    m_pModelNormals = nullptr;
    m_pModelMeshes = nullptr;
    m_pModelMeshData = nullptr;
    m_nLeafLevelMin = m_nLeafLevelMax = 0;
    m_fLeafLevelAvg = 0.0f;
    m_pSun = nullptr;
    for (tAABB& b : m_skyFaceBounds)
        b.Init();
    for (int& h : m_shaderHandles)
        h = -1;
    m_debugLines = m_debugTriangles = m_debugBoxes = tBspDebugList{};
    m_pPvsCache = nullptr;
    m_nPrtPortals = m_nLeafHulls = 0;
    m_pPrtPortals = nullptr;
    m_pPrtPoints = nullptr;
    m_pLeafHulls = nullptr;
    m_pLeafHullPlanes = nullptr;
    m_defaultPvs = tLeafPvs{};
    m_bVisRowWarned = 0;
    for (float& v : m_sinTable)
        v = 0.0f;
    for (float& v : m_cosTable)
        v = 0.0f;
    m_pModelCentres = nullptr;
    memset(m_skyPlanes, 0, sizeof(m_skyPlanes));
    for (tDrawGroup& g : m_drawGroups)
        g = tDrawGroup{0, 0};
    m_pReskinned = nullptr;
    m_nReskinned = m_nReskinnedCapacity = 0;
    m_pShadeBytes = nullptr;
    m_pLeafLevels = nullptr;
    m_pBezierVerts = nullptr;
    m_pBezierSurfNumbers = nullptr;
    m_nBezierPlanes = 0;
    m_pBezierPlanes = nullptr;
    // The link pools are empty here (FreeLevel released them); the link
    // generations stay, so entities linked before count as unlinked.
    for (int side = 0; side < 2; ++side)
    {
        m_leafEnts[side] = tBspLinkPool<tLeafEntLink>();
        m_entLeafs[side] = tBspLinkPool<tEntLeafLink>();
        m_entCache[side] = tBspLinkPool<tEntLeafLink>();
    }
    m_nFindEntLink = m_nFindLeafLink = -1;

    // Query accounting: every user cleared, the stack empty, the anonymous user current.
    for (int u = 0; u < BSP_USERS; ++u)
        ClearUser(u);
    // A LogIn still open at this point is forgotten; its later LogOut finds the stack empty, logs
    // a complaint and changes nothing.
    userStackPtr = 0;
    user = BSP_USER_ANONYMOUS;
    // Patch index tables: cap fans and row quads in both windings.
    for (uint16_t i = 0; i < 16; ++i)
    {
        const uint16_t a = uint16_t(i + 1), b = uint16_t(i + 2);
        // Triangle i of a fan around vertex 0: i = 0 gives 0,1,2 and, for the other winding,
        // 0,2,1. The last one, i = 15, reaches vertex 17, so a cap can have at most 18 vertices.
        const uint16_t fan0[3] = {0, a, b}, fan1[3] = {0, b, a};
        memcpy(bezierCapIndexes[0][i], fan0, sizeof(fan0));
        memcpy(bezierCapIndexes[1][i], fan1, sizeof(fan1));
        // Row vertices lie in pairs, even numbers along one edge and odd ones along the other.
        // Quad 0 uses vertices 0 to 3 as triangles 0,2,3 and 3,1,0, or 0,1,3 and 3,2,0 when turned
        // round. Quad 1 starts at vertex 2 and so shares the pair 2,3. Quad 15 ends at vertex 33.
        const uint16_t r0 = uint16_t(2 * i), r1 = uint16_t(2 * i + 1), r2 = uint16_t(2 * i + 2), r3 = uint16_t(2 * i + 3);
        const uint16_t q0[2][3] = {{r0, r2, r3}, {r3, r1, r0}}, q1[2][3] = {{r0, r1, r3}, {r3, r2, r0}};
        memcpy(bezierRowIndexes[0][i], q0, sizeof(q0));
        memcpy(bezierRowIndexes[1][i], q1, sizeof(q1));
    }
    // The world initialised last is the one brush models find. Free passes through here as well,
    // so emptying a world also makes it the current one.
    cBspModel::pBsp = this;
    GUARD_END;
}

// Each case drops the counts along with the arrays, so loops bounded by a count stop at once. Free
// runs through all ids and several ids share a case, so a case runs more than once in a row and
// must cope with data that is already released.
void cBspTree::FreeChunk(int id)
{
    GUARD_BEGIN("cBspTree::FreeChunk");
    switch (id)
    {
    case CHUNK_PLANES:
        BspRelease(m_pPlanes);
        m_nPlanes = 0;
        break;
    case CHUNK_NODES:
        BspRelease(m_pNodes);
        m_nNodes = 0;
        break;
    case CHUNK_LEAFS:
        BspRelease(m_pLeafs);
        BspRelease(m_pLeafLists);
        m_nLeafs = 0;
        break;
    // Both ids fill the same members, so releasing for one form of the chunk also clears what the
    // other form left behind.
    case CHUNK_SURFS:
    case CHUNK_SURFS_OLD:
        BspRelease(m_pSurfs);
        BspRelease(m_pSurfInfo);
        BspRelease(m_pSurfVertexData);
        BspRelease(m_pSurfOrder);
        m_nSurfs = 0;
        m_nTriangles = 0;
        break;
    case CHUNK_BRUSHES:
        BspRelease(m_pBrushes);
        BspRelease(m_pBrushSides);
        BspRelease(m_pBrushGroups);
        // Indexed by brush number, so it cannot outlive the brushes. BrushValidate accepts its
        // absence.
        BspRelease(m_pBrushZonePortal);
        m_nBrushes = m_nBrushSides = m_nBrushGroups = 0;
        break;
    case CHUNK_INV_BRUSHES:
        BspRelease(m_pInvBrushes);
        BspRelease(m_pInvBrushPlanes);
        m_nInvBrushes = 0;
        break;
    case CHUNK_INV_MODELS:
        BspRelease(m_pInvBrushModels);
        m_nInvBrushModels = 0;
        break;
    case CHUNK_ZONES:
        BspRelease(m_pZones);
        BspRelease(m_pZoneLists);
        BspRelease(m_pZoneLinks);
        BspRelease(m_pZonePortals);
        // With m_nZonePortals at 0 the range check in BrushValidate rejects every portal number a
        // brush still names.
        m_nZones = m_nZoneLinks = m_nZonePortals = 0;
        break;
    case CHUNK_DRAWZONES:
        BspRelease(m_pDrawZones);
        m_nDrawZones = 0;
        break;
    case CHUNK_PORTALS:
        BspRelease(m_pPortals);
        m_nPortals = 0;
        break;
    case CHUNK_SHADERS:
        BspRelease(m_pShaders);
        m_nShaders = 0;
        break;
    case CHUNK_MODELS:
    case CHUNK_MODELS_OLD:
        BspRelease(m_pModelNames);
        BspRelease(m_pStaticModels);
        m_nModelNames = m_nStaticModels = 0;
        break;
    case CHUNK_BRUSH_MODELS:
        BspRelease(m_pModelShaders);
        BspRelease(m_pBrushModels);
        BspRelease(m_pModelParts);
        BspRelease(m_pModelSides);
        BspRelease(m_pModelPoints);
        BspRelease(m_pModelNormals);
        BspRelease(m_pModelMeshes);
        BspRelease(m_pModelMeshData);
        m_nModelShaders = m_nBrushModels = 0;
        break;
    case CHUNK_BEZIER:
        BspRelease(m_pBezierVerts);
        BspRelease(m_pBezierSurfNumbers);
        BspRelease(m_pBezierPlanes);
        m_nBezierPlanes = 0;
        BspRelease(m_pBeziers);
        BspRelease(m_pBezierRows);
        BspRelease(m_pBezierAttrs);
        BspRelease(m_pBezierLevels);
        BspRelease(m_pBezierPoints);
        m_nBeziers = 0;
        break;
    case CHUNK_FOG_GROUPS:
        BspRelease(m_pFogGroups);
        BspRelease(m_pFogGroupLists);
        m_nFogGroups = 0;
        break;
    case CHUNK_FOG_INFO:
        BspRelease(m_pFogInfos);
        m_nFogInfos = 0;
        break;
    case CHUNK_TEXVECS_INFO:
        BspRelease(m_pTexVecsInfos);
        m_nTexVecsInfos = 0;
        break;
    case CHUNK_LIGHT:
        // The pages are separate blocks and must go before the array that points to them, while
        // m_nLightmapPages still holds their number. The test covers a page count without a pixel
        // array.
        if (m_pLightmapPixels)
            for (int p = 0; p < m_nLightmapPages; ++p)
                BspRelease(m_pLightmapPixels[p]);
        BspRelease(m_pLightmapPixels);
        BspRelease(m_pLightmapInfos);
        BspRelease(m_pLightmapTextures);
        BspRelease(m_pLightBlock);
        m_nLightmapInfos = m_nLightmapPages = m_nLightmapWidth = m_nLightmapHeight = m_nLightmapWord = 0;
        m_nLightBlockSize = 0;
        m_fLightmapScale = 0.0f;
        break;
    case CHUNK_ENV:
        // Each sound record owns its name, so the names go first, while the records and their
        // count still exist.
        for (int i = 0; i < m_nEnvSounds; ++i)
            BspRelease(m_pEnvSounds[i].name);
        BspRelease(m_pEnvSounds);
        m_nEnvSounds = 0;
        break;
    case CHUNK_EAX:
        BspRelease(m_pEaxZones);
        BspRelease(m_pEaxItems);
        m_nEaxZones = m_nEaxItems = m_bEaxHeld = 0;
        break;
    case CHUNK_VIS:
    case CHUNK_VIS_OLD:
        BspRelease(m_pVisRows);
        m_nVisLeafs = 0;
        break;
    case CHUNK_VIS_PACKED:
        BspRelease(m_pVisPacked);
        BspRelease(m_pVisOffsets);
        m_nVisPackedSize = m_nVisPackedLeafs = 0;
        break;
    case CHUNK_MODELS_VIS:
        BspRelease(m_pModelVisRows);
        m_nModelVisLeafs = m_nModelVisRowBytes = 0;
        break;
    case CHUNK_SKY:
        BspRelease(m_pSkyData);
        BspRelease(m_pSkyFaces);
        for (tAABB& b : m_skyFaceBounds)
            b.Init();
        break;
    case CHUNK_ENTITIES:
        BspRelease(m_pEntities);
        m_nEntitiesSize = 0;
        break;
    case CHUNK_DEBUG:
        ReleaseList(m_debugLines);
        ReleaseList(m_debugTriangles);
        ReleaseList(m_debugBoxes);
        break;
    case CHUNK_LEAFS_ORDER:
        // One block holds both rows.
        BspRelease(m_pLeafOrder);
        // This pointer lies inside the block just released, so it is cleared and must not be
        // released itself.
        m_pLeafOrder2 = nullptr;
        m_nLeafOrderLeafs = 0;
        break;
    case CHUNK_TERRAIN:
        // The grass grows on the terrain and goes with it.
        DeleteTerrainGrass(m_pGrass);
        if (m_pTerrain)
            sdelete(m_pTerrain);
        m_pTerrain = nullptr;
        break;
    // Removes the grass alone and leaves the terrain standing, unlike the terrain case, which
    // takes both.
    case CHUNK_TERRAIN_GRASS: DeleteTerrainGrass(m_pGrass); break;
    case CHUNK_RAIN:
        if (m_pRain)
            sdelete(m_pRain);
        m_pRain = nullptr;
        break;
    case CHUNK_TER_VIS:
        BspRelease(m_pTerVis);
        m_nTerVisLeafs = 0;
        break;
    case CHUNK_NEWPATHGRID:
    case CHUNK_PATH:
        if (m_pPathFinder)
            sdelete(m_pPathFinder);
        m_pPathFinder = nullptr;
        break;
    // Ids with nothing to release end here, which lets Free walk the whole range without knowing
    // which ids have data.
    default:
        break;
    }
    GUARD_END;
}

// The bushes and the level state go before the map arrays, and Init comes last because it
// overwrites every pointer it resets. FreeLevel in particular must have released the link pools by
// then, since Init replaces them with empty ones. Afterwards the world can be loaded again.
void cBspTree::Free()
{
    GUARD_BEGIN("cBspTree::Free");
    FreeBushes();
    FreeLevel();
    for (int id = 0; id < CHUNK_COUNT; ++id)
        FreeChunk(id);
    BspRelease(m_pTerVis);
    sdelete(m_pPvsCache);
    m_pPvsCache = nullptr;
    // The default leaf and model rows share one block, so this releases both; Init then clears the
    // whole record.
    BspRelease(m_defaultPvs.leafRow);
    FreePrt();
    FreeCastState();
    Init();
    GUARD_END;
}

void cBspTree::SetTime(float seconds)
{
    m_fTime = seconds;
    m_nTimeMs = int(seconds * 1000.0f);
}

// Puts both numbers in one int so that versions compare in order: 7.31 gives 7 * 256 + 31 = 1823.
// The order holds while the minor number stays below 256.
int cBspTree::GetVersion() const
{
    return LoadLE16(m_info + BSP_INFO_MAJOR) * 256 + LoadLE16(m_info + BSP_INFO_MINOR);
}

// The two directions are not mirror images: making a brush invalid also opens its zone portal,
// while making it valid again clears just the brush flag and leaves the portal as it is. The index
// is not checked.
void cBspTree::BrushValidate(int i, int valid)
{
    GUARD_BEGIN("cBspTree::BrushValidate");
    if (valid)
    {
        m_pBrushes[i].flags &= ~uint32_t(BRUSH_INVALID);
        return;
    }
    m_pBrushes[i].flags |= BRUSH_INVALID;
    // A destroyed brush no longer blocks its zone portal.
    const int portal = m_pBrushZonePortal ? m_pBrushZonePortal[i] : -1;
    // A portal of -1 stands for none, which is also the answer when the table does not exist.
    if (portal >= 0 && portal < m_nZonePortals)
        m_pZonePortals[portal].flags |= ZONE_PORTAL_OPEN;
    GUARD_END;
}

// Compares the wanted state with the one the vertices carry, lm.current, which is read here but
// not changed. With current 0, a request for 1 raises both marks; a request for 0 before the
// vertices are updated takes them back, so no needless work remains. States are kept in a byte and
// should lie in 0..255.
void cBspTree::SetSurfLightmap(int s, int state)
{
    GUARD_BEGIN("cBspTree::SetSurfLightmap");
    tLightmapInfo& lm = m_pSurfInfo[s].lightmap;
    if (state == lm.requested)
        return;
    lm.requested = uint8_t(state);
    if (lm.requested != lm.current)
        m_pSurfs[s].flags |= SURF_LIGHTMAP_CHANGED | SURF_LIGHTMAP_MARK;
    else
        m_pSurfs[s].flags &= ~uint32_t(SURF_LIGHTMAP_CHANGED | SURF_LIGHTMAP_MARK);
    GUARD_END;
}

// Walks down from node 0, one plane test per level, until a child is not a node. The planes and
// child links must form a proper tree, since nothing else ends the loop.
int cBspTree::GetLeaf(const tVect3& p)
{
    GUARD_BEGIN("cBspTree::GetLeaf");
    CountQuery(BSP_QUERY_GET_LEAF);
    // A world without nodes answers like solid space, so callers need no separate test for an
    // empty map.
    if (m_nNodes <= 0)
        return -1;
    int node = 0;
    for (;;)
    {
        const tBspNode& n = m_pNodes[node];
        const _tPlane& plane = m_pPlanes[n.plane];
        // For an axial plane the type is the number of the axis, so one coordinate replaces the
        // dot product. This relies on such normals pointing along the positive axis.
        const float dist = plane.type < PLANE_GENERAL ? p[plane.type] : Dot(plane.normal, p);
        // A point exactly on the plane goes to child 1, because the comparison is strict.
        const int child = dist > plane.d ? n.child[0] : n.child[1];
        // Above 0 the child is a node, below 0 a leaf and 0 is solid space; 0 is free for that
        // because the root is nobody's child. So -1 gives leaf 0, -5 gives leaf 4, and 0 gives -1.
        if (child <= 0)
            return -child - 1;
        node = child;
    }
    GUARD_END;
}

// Counts as two queries, one for the zone and one for the leaf lookup inside it.
int cBspTree::GetZone(const tVect3& p)
{
    GUARD_BEGIN("cBspTree::GetZone");
    CountQuery(BSP_QUERY_GET_ZONE);
    const int leaf = GetLeaf(p);
    return leaf < 0 ? -1 : m_pLeafs[leaf].zone;
    GUARD_END;
}

void cBspTree::SetParents(int node, int parent)
{
    GUARD_BEGIN("cBspTree::SetParents");
    // Depth first with a stack of its own: a chain of nodes may be as deep
    // as the node count.
    struct tVisit
    {
        int node, parent;
    };
    // Taking a node off the stack adds at most two children, a net growth of one, so a proper tree
    // needs at most m_nNodes + 1 places. The spare place also serves a start at a leaf.
    tVisit* stack = static_cast<tVisit*>(cDebugSystem::SafeMalloc(sizeof(tVisit) * size_t(m_nNodes + 2)));
    int top = 0;
    stack[top++] = {node, parent};
    while (top > 0)
    {
        const tVisit v = stack[--top];
        // Negative numbers are leaves in the coding GetLeaf uses: -3 is leaf 2. Here 0 does mean
        // the root node, since solid children are not pushed.
        if (v.node < 0)
        {
            m_pLeafs[-v.node - 1].parent = int16_t(v.parent);
            continue;
        }
        // Parents are stored in 16 bits, so node numbers must stay at or below 32767 to survive
        // the cast.
        m_pNodes[v.node].parent = int16_t(v.parent);
        // Child 1 is pushed first so that child 0 is visited first. The test on top keeps a
        // damaged tree from writing past the stack.
        for (int c = 1; c >= 0; --c)
            if (m_pNodes[v.node].child[c] != 0 && top < m_nNodes + 2)
                stack[top++] = {m_pNodes[v.node].child[c], v.node};
    }
    cDebugSystem::SafeFree(stack);
    GUARD_END;
}

// Each call that finds a record makes a new instance, so two calls with the same name give two
// objects to delete. When names repeat, the first record wins.
cBspModel* cBspTree::GetModel(char* name)
{
    GUARD_BEGIN("cBspTree::GetModel()");
    if (!name)
        return nullptr;
    for (int i = 0; i < m_nBrushModels; ++i)
    {
        // A stored name may fill its field without a closing zero. The copy is one byte longer and
        // zeroed, so the comparison finds an end.
        char record[BSP_BRUSH_MODEL_NAME_SIZE + 1] = {};
        memcpy(record, m_pBrushModels[i].name, BSP_BRUSH_MODEL_NAME_SIZE);
        if (!_stricmp(record, name))
            return snew<cBspModel>(this, i);
    }
    return nullptr;
    GUARD_END;
}
