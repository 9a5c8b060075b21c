#pragma once
// cBspTree: the loaded map. A BSP tree over the static world with its
// planes, nodes, leaves, surfaces, brushes, zones, portals, visibility rows,
// static model placements, light maps, sky, fog and sound environment data.
// Every other part of the world reads its arrays directly (records in
// world/bsp_records.h).
//
// The host creates the world, calls Load and stores it in the global
// `g_bsp`; nothing in the module assigns `g_bsp`. A world is never copied.
//
// The map file (Load, Save, Check) is told in bsp_file_read.cpp,
// bsp_file_write.cpp and bsp_check.cpp.
#include <cstdint>

#include "math/aabb.h"
#include "math/vector.h"
#include "model/model.h"
#include "world/bsp_draw.h"
#include "world/bsp_entity_links.h"
#include "world/bsp_hit_cache.h"
#include "world/bsp_model.h"
#include "world/bsp_records.h"
#include "world/bsp_shadow_types.h"
#include "world/bsp_users.h"
#include "world/pvs_cache.h"
#include "world/ray_hit_info.h"
#include "world/vegetation.h"

class cBspBytesIn;

class cFile;
class cModelStatic;
class cPathFinderInterface;
class cTerrain;
class cTerrainGrass;
class cBspRain;
class cCollDatas;
class cObjEntity;
class cBspTree;
struct tRayHitInfo;

// Draw groups of the world's surfaces, in drawing order.
enum
{
    BSP_DRAW_GROUP_FIRST = 0,
    BSP_DRAW_GROUP_SKY = 1,
    BSP_DRAW_GROUP_SOLID = 2,
    BSP_DRAW_GROUP_BLENDED = 3,
};

// Build information of a map file (chunk INFO), held byte for byte.
enum
{
    BSP_INFO_MAJOR = 0,
    BSP_INFO_MINOR = 4,
    BSP_INFO_MERGE = 8,
    BSP_INFO_TJUNC = 12,
    BSP_INFO_FLOOD = 16,
    BSP_INFO_FULLVIS = 20,
    BSP_INFO_LIGHT_SAMPLES = 24,
    BSP_INFO_ONLYENTS = 28,
    BSP_INFO_COMPUTER = 32,
    BSP_INFO_COMPUTER_SIZE = 32,
    BSP_INFO_BSP_TIME = 64,
    BSP_INFO_VIS_TIME = 68,
    BSP_INFO_LIGHT_TIME = 72,
    BSP_INFO_PATH_TIME = 76,
    BSP_INFO_EAX_TIME = 80,
    BSP_INFO_ONLYSHADERS = 88,
    BSP_INFO_MAP_ID = 108,
    BSP_INFO_SIZE = 112,
};

// One static debug record (lines 28 bytes, triangles 40, boxes 28), held as read.
struct tBspDebugList
{
    int count = 0;
    int capacity = 0;
    uint8_t* records = nullptr;
};

class cBspTree
{
public:
    cBspTree();
    // Releases the map (Free).
    virtual ~cBspTree();
    cBspTree(const cBspTree&) = delete;
    cBspTree& operator=(const cBspTree&) = delete;

    // ---- the map file -----------------------------------------------------------------------------
    // Reads the map: 1, or 0 with the world left empty after a logged error.
    // flags: the BSP_LOAD_ bits of world/bsp_chunks.h; useFileManager: open
    // the name through the file manager, else as a plain disk file.
    int Load(const char* name, int flags, int useFileManager);
    // The same from a file the caller opened (and closes) at the map's
    // first chunk; name only names the map in messages.
    int LoadFile(cFile* file, const char* name, int flags);
    // Writes the map (map compilers only, cBspTree::inCompiler); flags: BSP_SAVE_ bits.
    void Save(const char* name, int flags);
    // Logs the check report of a map file on the BSP channel.
    void Check(const char* name);
    // Releases everything the world holds (shader references, sky buffers,
    // light-map textures, static model instances, entity link pools) and
    // returns to the empty state. Entities still linked count as unlinked
    // afterwards.
    void Free();

    // ---- level lifecycle (bsp_level.cpp) -----------------------------------------------------------
    // Returns the loaded level to its start state: time 0, re-skinned
    // placements back to their own models, brushes valid, water counts 0,
    // server-side entity links dropped (logged per leaf), surface decal
    // heads -1, draw and select frames reset.
    void Reset();
    // Gives one static model placement another skin (model manager instance).
    void SetStaticModelSkin(int placement, const char* skin);
    // Removes every static model placement, its instance and the model names.
    void ClearModels();
    // Removes every brush model and drops its shader references.
    void ClearBrushModels();
    // With "-debug" on the command line logs the shader report line; else nothing.
    void ShaderReport();
    // Nothing.
    void Report();
    // Selects the side entity links and queries use: side & 1.
    static void UseServer(int side) { useServer = side & 1; }
    // Advances the world time by dt seconds.
    void Update(float dt);
    // Resizes the environment sound array to n records, keeping its contents and count.
    void ReallocSounds(int n);
    // Frees the invisible-brush side windings (nothing when there are none).
    void ClearInvBrushesSides();
    // Select frame: IncSelectFrame advances the counter (resetting every
    // stamp when it passes the largest int); ResetSelectFrame sets it to 0
    // and clears the stamps of patches, invisible brushes, placements and
    // linked entities.
    void IncSelectFrame();
    void ResetSelectFrame();
    int GetSelectFrame() const { return m_nSelectFrame; }
    // Draw frame back to 0 with the draw stamps of the records cleared.
    void ResetDrawFrame();
    // Surfaces in each draw group after loading with shaders: group g's
    // draw positions are first .. first + count - 1 (m_pSurfOrder maps them
    // back to surfaces). Groups: BSP_DRAW_GROUP_*.
    struct tDrawGroup
    {
        int first, count;
    };
    const tDrawGroup& GetDrawGroup(int g) const { return m_drawGroups[g]; }

    // ---- entity-leaf links (bsp_entity_links.cpp) ---------------------------------------------------
    // All work on the side selected by useServer; an entity keeps one side.
    // Relinks the entity after its box (GetAABB) changed: a move inside its
    // cache box (the box widened by 5 units when the cache was built) only
    // retests the cached leaves; a larger move rebuilds the cache from the
    // tree. Bound colour: BSP_ENTITY_BOUND_CACHED, or _REBUILT after a rebuild.
    void UpdateEntity(cObjEntity* entity);
    // The entity leaves every leaf and loses its cache and leaf list.
    void ClearEntity(cObjEntity* entity);
    // Iteration over an entity's leaves and a leaf's entities: one of each
    // at a time; a change of the links ends them. -1 / null at the end.
    int FindFirstLeaf(cObjEntity* entity);
    int FindNextLeaf();
    cObjEntity* FindFirstEnt(int leaf);
    cObjEntity* FindNextEnt();
    // The side's pools (tests and debug views).
    const tBspLinkPool<tLeafEntLink>& GetLeafEntPool(int side) const { return m_leafEnts[side & 1]; }
    const tBspLinkPool<tEntLeafLink>& GetEntLeafPool(int side) const { return m_entLeafs[side & 1]; }
    const tBspLinkPool<tEntLeafLink>& GetEntCachePool(int side) const { return m_entCache[side & 1]; }
    int GetLinkGeneration(int side) const { return m_nLinkGeneration[side & 1]; }

    // ---- Bezier patches (bsp_bezier.cpp) ------------------------------------------------------------
    // Rebuilds the patch surfaces' vertices for the ring points whose bits
    // are set (both end points always); nothing when bits is the mask in force.
    void BezierSetEnableBits(tBezierPath& patch, int bits);
    // Chooses the mask for the eye from its distance to the patch bound.
    void BezierUpdate(tBezierPath& patch, const tVect3& eye);
    // Rebuilds the distance table from the render camera's field of view and
    // makes every patch choose again.
    void UpdateBezierLodError();
    // Largest mid-point error of all patches (a distance).
    float GetBezierMaxError();
    // Detail 0..3 (clamped): allowed error 1/200, 1/350, 1/480, 1/600.
    static void SetBezierDetail(int level);
    static void SetBezierLodError(float error)
    {
        bezierLodError = error;
        updateBezierLodError = 1;
    }
    static float GetBezierLodError() { return bezierLodError; }
    // The plane of the surface's coarsest first triangle for a patch
    // surface, else entry 0 (a copy of world plane 0). Before the level is
    // prepared (no table yet) world plane 0 itself.
    _tPlane& GetBezierSurfPlane(int surface)
    {
        return m_pBezierSurfNumbers && surface >= 0 && surface < m_nSurfs ? m_pBezierPlanes[m_pBezierSurfNumbers[surface]]
                                                                          : m_pPlanes[0];
    }
    // The segment against the patch's triangles at that level (lowered until
    // it fits the ring). With info: the nearest one-sided hit (point, normal
    // not normalised, surface); without: any two-sided crossing. 1 on a hit.
    int RayHitBezier(tVect3 from, tVect3 to, const tBezierPath& patch, tRayHitInfo* info, int level);
    static int RayHitBezierTri(const tVect3& from, const tVect3& to, const tVect3& v0, const tVect3& v1,
                               const tVect3& v2, tVect3* point, tVect3* normal);
    static int SegmentCrossesTri(const tVect3& from, const tVect3& to, const tVect3& v0, const tVect3& v1,
                                 const tVect3& v2);
    static float Cross2D(float p0x, float p0y, float p1x, float p1y, float p2x, float p2y)
    {
        return (p1x - p0x) * (p1y - p2y) - (p1y - p0y) * (p1x - p2x);
    }
    // Squared error of ring point i (0 for the end points).
    float GetBezierPointError(const tBezierPath& patch, int point);

    // ---- accessors (indices are not checked) ---------------------------------------------------------
    int GetNumStaticModels() const { return m_nStaticModels; }
    // Placement i; null outside the placements (the models ask for their own index).
    tBspModel* GetStaticModel(int i) { return i >= 0 && i < m_nStaticModels ? &m_pStaticModels[i] : nullptr; }
    int GetNumPvsModels() const { return m_nStaticModels - m_nVegModels; }
    int GetNumBrushes() const { return m_nBrushes; }
    tBspBrush& GetBrush(int i) { return m_pBrushes[i]; }
    int IsBreakable(int i) const { return m_pBrushes[i].flags & BRUSH_BREAKABLE; }
    int BrushValid(int i) const { return (m_pBrushes[i].flags & BRUSH_INVALID) ? 0 : 1; }
    void BrushValidate(int i, int valid);
    const tAABB& GetBound() const { return m_pNodes[0].bound; }
    uint16_t GetLeafContent(int leaf) const { return m_pLeafs[leaf].contents; }
    int GetSurfShader(int s) const { return m_pSurfs[s].shader; }
    int GetSurfPlane(int s) const { return m_pSurfs[s].plane; }
    int16_t GetSurfBspShader(int s) const { return m_pSurfInfo[s].shader; }
    uint8_t GetSurfLightmap(int s) const { return m_pSurfInfo[s].lightmap.requested; }
    tLightmapInfo& GetSurfLightmapInfo(int s) { return m_pSurfInfo[s].lightmap; }
    // Requests light-map state `state` for surface s and marks the surface
    // when that differs from the state its vertices carry.
    void SetSurfLightmap(int s, int state);
    // Light engine: the surface count, which bounds the lights' surface links.
    int GetSurfCount() const { return m_nSurfs; }
    float GetTime() const { return m_fTime; }
    void SetTime(float seconds);
    void SetSun(cObjEntity* sun) { m_pSun = sun; }
    void ClearSun() { m_pSun = nullptr; }
    cObjEntity* GetSun() const { return m_pSun; }
    int IsServer() const { return useServer; }
    void SetTerrainQuality(int) {}

    // The leaf that holds p; -1 when p lies in solid space.
    int GetLeaf(const tVect3& p);
    // The zone of GetLeaf(p); -1 in solid space.
    int GetZone(const tVect3& p);
    // 1 when the segment from `from` to `to` stays out of solid space, 0
    // when the tree blocks it (ends within 0.001 of a node plane count as
    // in front of it). Counted as "Point2Point(bsp)".
    int Point2Point(const tVect3& from, const tVect3& to);
    // The same, counted as "Point2Point(flags)"; flags 0 tests the tree
    // alone. Other flags (world/ray_flags.h) also test, in the leaves the
    // segment passes, admitted brushes and (0x8) invisible brushes (a start
    // inside blocks), patches (0x80 level 3, 0x100 level 0), static models
    // by bound (0x10000) or exactly (0x20000), and hit-testable entities
    // through cObjEntity::Point2Point (0x40000). 1 clear, 0 blocked.
    int Point2Point(const tVect3& from, const tVect3& to, int flags);
    // The tree walk from node; with leafs, every leaf reached is appended
    // while *count < capacity. 1 clear, 0 blocked.
    int Point2PointRec(const tVect3& from, const tVect3& to, int node, int* leafs = nullptr, int* count = nullptr,
                       int capacity = 0, int depth = 0);
    // Stores the parent links of the subtree at node (a leaf when below 0).
    void SetParents(int node, int parent);

    // ---- surface ray queries (bsp_surface_rays.cpp) --------------------------------------------------
    // Leaves near the segment, front to back, at most max (the segment is
    // not cut at the planes, so leaves it nearly touches are listed). count
    // is set; returns it.
    int RayHitLeafs(const tVect3& from, const tVect3& to, int* leafs, int& count, int max);
    void RayHitLeafsRec(int node, const tVect3& from, const tVect3& to, int* leafs, int& count, int max);
    // 1 when the segment runs from at least 0.001 on one side of the
    // surface's plane to 0.001 on the other through its polygon (point and
    // normal filled when not null). Surfaces flagged 0x40 are never hit.
    int RayHitSurf(const tVect3& from, const tVect3& to, const tSurfaceBsp& surface, tVect3* point, tVect3* normal);
    // Every surface the segment crosses (leaf surfaces without flags 0x32,
    // patch surfaces once, faces of brushes without flags 0x18), in leaf
    // order, at most max; a surface may repeat.
    void RayHitSurfs(const tVect3& from, const tVect3& to, int* surfaces, int& count, int max);
    // The first sky surface start + t * dir (t in 0..length) crosses: 1 with point and normal.
    int RayHitSky(const tVect3& start, const tVect3& dir, float length, tVect3* point, tVect3* normal);
    // The sky surface of the last empty leaf the segment enters, met by the
    // whole line: 1 with info.point and info.normal.
    int RayHitLastSky(const tVect3& start, const tVect3& dir, float length, tRayHitInfo& info);
    // 1 when surface a, lit from point p, covers part of surface b behind
    // it (some vertex of b on a's far side, and neither surface wholly
    // outside the other's pyramid from p); 0 with p on a's plane.
    int PointCastSurf(const tVect3& p, int a, int b);
    // The directional form: not provided, always 0.
    int DirCastSurf(const tVect3& dir, int a, int b);
    // The light-map colour 0xRRGGBB of the surface at p (the placement in
    // use, the point clamped into its page); 0xFFFFFFFF when the surface
    // has no light map. Callers add the alpha.
    void GetSurfaceColor(int surface, const tVect3& p, unsigned int& colour) const;

    // ---- point projection (bsp_point_proj.cpp) -------------------------------------------------------
    // Moves p onto the surface along its major axis (plane type mod 3) into
    // out, with the normal there when normal is not null: flat surfaces by
    // their plane; surfaces without stored geometry (patch surfaces) on the
    // triangle under p, the vertex normals interpolated. A point beside the
    // surface gives 0 (out untouched) unless snap: then the nearest edge's
    // foot or the nearest vertex (of the first 256). 1 when out was set.
    int PointProjOnSurf(int surface, const tVect3& p, tVect3& out, tVect3* normal, int snap);

    // ---- collision data (bsp_coll_data.cpp) ----------------------------------------------------------
    // Fills datas (emptied first) with what is solid in the box, strictly
    // overlapping: leaf surfaces (not water or non-colliding), with 0x8
    // admitted invisible brushes as volumes (once each), with 0x1 admitted
    // brush faces (once per leaf reached), with 0x80 / 0x100 patch
    // triangles at level 2 / 0. Flag 0x2 is ignored, so brushes flagged 0x2
    // never collide. A full array ends the collection with what was gathered
    // and sets datas.m_bTruncated.
    void CollDataInBound(const tAABB& box, cCollDatas& datas, int flags);

    // ---- ray casts (bsp_raycast.cpp) ----------------------------------------------------------------
    // Casts start + t * dir, t in 0..length, front to back through the tree
    // and reports the first thing hit (flags: the RAY_ bits of
    // world/ray_flags.h). 1 hit (info filled), 0 none (info untouched), -1
    // the start lies inside solid space, a brush, an invisible brush or a
    // static model's bound (info untouched), 2 a world or contents-change
    // hit whose surface was not found at the point (only type and material
    // written). Not reentrant: the working record is the world's.
    int RayHit(const tVect3& start, const tVect3& dir, float length, tRayHitInfo& info, int flags);
    // The same for `in`; `out` receives where the ray leaves the thing it
    // hit (type -1 when no exit was found or the kind has none).
    int RayHit(const tVect3& start, const tVect3& dir, float length, tRayHitInfo& in, tRayHitInfo& out, int flags);
    // ---- ray cells (bsp_ray_cell.cpp) -------------------------------------------------------------------
    // What RayHit with `flags` answers for segments near p, told without
    // casting them (for a caller with many short casts to make): -1 with
    // box (holding p) when every cast that starts in box starts inside solid
    // space; 0 with box when every cast whose start and end lie in box meets
    // nothing (box lies past kPlaneEps + margin inside p's leaf, which holds
    // nothing the flags test, and no terrain is cast); 1 when it cannot
    // tell (p within that distance of a plane of its cell, a leaf holding
    // something, the casts recording their leaves). Counted as a ray hit.
    int RayCell(const tVect3& p, int flags, float margin, tAABB& box);
    // Whether every cast with `flags` from a point of `from` to a point of
    // `to` leaves the leaf it starts in straight into solid space across one
    // plane of the tree, told without casting it: 1 with the two boxes
    // (holding a and b) when RayHit answers each such cast with a hit on the
    // world itself (1, or 2 where the surface is not found; never an entity,
    // a start inside anything, the terrain or a change of contents): one
    // plane parts the boxes, a's leaf holds nothing the flags test, b's side
    // of that plane leads to solid space, and every other plane on the two
    // ways keeps both boxes on one side past kPlaneEps + margin. 0 when it
    // cannot tell.
    // Counted as a ray hit.
    int RayCrossing(const tVect3& a, const tVect3& b, int flags, float margin, tAABB& from, tAABB& to);
    // The descent from node (a leaf as -leaf - 1) into m_hitInfo: 1 hit, 0 none.
    int RayHitRec(const tVect3& from, const tVect3& to, int flags, int node);
    // The descent without the tests in the leaves: the contents-change test
    // only and, with RAY_RECORD_LEAFS, each leaf entered appended to leafs
    // while count < capacity. A solid child still ends it with 1.
    int RayHitRec(const tVect3& from, const tVect3& to, int flags, int node, int* leafs, int& count, int capacity);
    // Segment against one brush (convex, or a face brush by its first side
    // and surface polygon): 1 hit (info: point, side), 0 miss, -1 start inside.
    int RayHitBrush(tVect3 from, tVect3 to, const tBspBrush& brush, tRayHitInfo* info);
    // The same against an invisible brush's planes; side is the plane's position.
    int RayHitInvBrush(tVect3 from, tVect3 to, const tBspInvBrush& brush, tRayHitInfo* info);
    // Walks the whole segment and leaves the last leaf entered and the end
    // of the segment's part in it in m_hitInfo (leaf, point). Always 0.
    int RayHitLastRec(const tVect3& from, const tVect3& to, int node);
    // The first surface of info.leaf on whose plane (within 0.001 in front,
    // any depth behind) and within whose widened bound info.point lies:
    // 1 with surface and normal set, 0 none.
    int GetHitLeafSurf(tRayHitInfo& info);
    // Only the plane test, on m_hitInfo's leaf with info.point: writes m_hitInfo.normal.
    int GetHitLeafPlane(tRayHitInfo& info);
    // Leaves the last RAY_RECORD_LEAFS cast entered, in order (at most one
    // per leaf of the map; a longer walk is cut short).
    const int* GetHitLeafs() const { return m_pHitLeafs; }
    int GetNumHitLeafs() const { return m_nHitLeafs; }
    // The working record of the last cast.
    const tRayHitInfo& GetHitInfo() const { return m_hitInfo; }

    // ---- spatial queries (bsp_queries.cpp) -------------------------------------------------------------
    // Each counts itself for the current user before looking at its
    // arguments. Box tests are strict: touching is not overlapping. A count
    // passed by reference enters as the capacity of the caller's array and
    // leaves as the number of results; a capacity of 0 or less gives 0
    // results and writes nothing.
    //
    // Leaves the box reaches through the node planes, depth first, front
    // before back (a box on an axial plane reaches both sides, one touching a
    // sloped plane only the side it touches from). Leaves past the capacity
    // are dropped. A null list logs and leaves count untouched.
    void LeafsInBound(const tAABB& box, int* list, int& count);
    // The same walk calling callback(leaf, data) for each leaf whose bound
    // overlaps the box; data is passed through untouched. 0 when a callback
    // returned 0 (the walk stops there), else 1. Not counted.
    int UserLeafsInBound(const tAABB& box, int (*callback)(int leaf, void* data), void* data);
    // Entities (current side) whose bounds overlap the box, each once.
    void EntsInBound(const tAABB& box, cObjEntity** list, int& count);
    // The same for entities with the AI mark only.
    void AIsInBound(const tAABB& box, cObjEntity** list, int& count);
    // Breakable, valid brushes overlapping the box, once per leaf they are reached through.
    void BreakableInBound(const tAABB& box, int* list, int& count);
    // Static model placements overlapping the box, each once.
    void ModelsInBound(const tAABB& box, int* list, int& count);
    // Surfaces overlapping and crossed by the box: leaf surfaces, patch
    // surfaces, brush faces (a surface met twice is listed twice). Ends when
    // count reaches capacity.
    void SurfsInBound(const tAABB& box, int* list, int& count, int capacity);
    // Like SurfsInBound for a light: only leaves visible from the light's
    // leaf, no sky, water or non-colliding surfaces, no faces turned away
    // from the light. Nothing when the light is outside the world.
    void LightSurfsInBound(const tAABB& box, const tVect3& light, int* list, int& count, int capacity);
    // 1 when the point is in solid space, strictly inside an admitted brush
    // or (flags & 0x8) an admitted invisible brush. A brush is admitted
    // when each of its flag bits inside 0x10387e is in flags.
    int PointInSolid(const tVect3& point, int flags);
    // The leaf's contents, 1 inside a water volume's brush model, 0 outside the world.
    int GetContent(const tVect3& point);
    // The water-volume entity whose brush model holds the point, or null. Not counted.
    cObjEntity* GetWaterEntity(const tVect3& point);
    // 0 dry, 1 submerged, 2 partly in water with level the water's top
    // (the maximum y); level is untouched otherwise.
    int EntInWater(cObjEntity* entity, const tAABB& box, float& level);
    // 1 when some leaf of b is potentially visible from some leaf of a
    // (a leaf -1 of b is never visible).
    int EntSeeEnt(cObjEntity* a, cObjEntity* b);
    // As above, then 1 only when Point2Point(eyeA, eyeB, flags) finds the
    // line between the eyes clear; 0 when no pair of leaves is visible.
    int EntSeeEnt(cObjEntity* a, const tVect3& eyeA, cObjEntity* b, const tVect3& eyeB, int flags);

    // A new brush model for the first brush-model record of that name
    // (ignoring case), owned by the caller (sdelete); null when there is none.
    cBspModel* GetModel(char* name);

    // Minor and major version of the loaded map (major x 256 + minor).
    int GetVersion() const;

    // ---- the portal file (bsp_portal_file.cpp) ------------------------------------------------------------
    // Reads the portal file beside the map (name: the map file's name):
    // portal polygons and, for maps above 7.31, leaf hulls. 1, or 0 after a
    // message box and a log line (missing or invalid file).
    int LoadPrtFile(const char* name, int useFileManager);
    // Writes the portal file beside the map, always in the newest form.
    void SavePrtFile(const char* name);
    // Releases portal polygons and leaf hulls.
    void FreePrt();

    // ---- potentially visible sets (bsp_pvs.cpp) ----------------------------------------------------------
    // The PVS of GetLeaf(point) (counted as such); the default PVS in solid space.
    void GetPvs(tLeafPvs& pvs, const tVect3& point);
    // The leaf's PVS through the cache; leaf -1 (or any index outside the
    // leaves) gives the default PVS.
    void GetLeafPvs(tLeafPvs& pvs, int leaf);
    tLeafPvs GetLeafPvs(int leaf);
    // ORs b's rows into a's. a must name the caller's own rows.
    void MergePvs(tLeafPvs& a, const tLeafPvs& b);
    // Copies src's rows into the rows dst names (the caller's own).
    void CopyPvs(tLeafPvs& dst, const tLeafPvs& src);
    // Every leaf and every model visible.
    const tLeafPvs& GetDefaultPvs() const { return m_defaultPvs; }
    int GetPvsCacheHits() const { return m_pPvsCache ? m_pPvsCache->GetHits() : 0; }
    int GetPvsCacheMisses() const { return m_pPvsCache ? m_pPvsCache->GetMisses() : 0; }
    // Bytes of a leaf row and of a model row.
    int GetPvsLeafRowBytes() const { return (m_nLeafs + 7) / 8; }
    int GetPvsModelRowBytes() const { return (m_nStaticModels - m_nVegModels + 7) / 8; }
    // After loading: the default rows, tLeafPvs::maxModel and the cache.
    void CreatePvs();
    // Map compilers: unpacks every packed leaf row into the plain rows
    // (m_pVisRows); 1, or 0 without packed rows.
    int DecodeVisRows();
    // The map holds packed leaf rows for its leaves.
    int HoldsPackedVis() const { return m_pVisPacked && m_pVisOffsets && m_nVisPackedLeafs == m_nLeafs; }
    // Unpacks the leaf's packed row into row; a row that decodes short or
    // long is all visible (logged once per map). 1 when it decoded whole.
    int DecodeLeafRow(int leaf, uint8_t* row);

    // ---- frame drawing: marking, flush, distance culling, zones and mirrors ------------------------
    // (bsp_draw.cpp, bsp_mark.cpp, bsp_flush.cpp, bsp_ctb.cpp, bsp_zones.cpp, bsp_draw_hooks.cpp)
    // One drawing pass with the render camera set: finds the camera's leaf
    // and zone, takes the PVS (of the camera leaf, or the union of the rows
    // of the numLeafs given leaves), marks what the clip volume (null: the
    // camera's six planes) sees and flushes it in the fixed order. zone -1:
    // the camera's own. Only depth 0 has a draw record: any other depth is
    // refused with a log line.
    void Draw(int depth, float value, tFrustrum* frustum, int zone, int numLeafs, int* leafs);
    // Draw(0, 0, null, -1, 0, null).
    void Draw();
    // The 30 draw switches as one word (a bit per nonzero switch); setting
    // stores in each switch its own bit of the word.
    static unsigned GetDrawFlags();
    static void SetDrawFlags(unsigned flags);
    // SetDrawFlags(0x0FDE074F).
    static void SetDefaultDrawFlags();
    // Water fog used when forceWaterFog is set and the camera is in water.
    // Components are taken modulo 256.
    static void SetWaterFog(int r, int g, int b, float start, float end, int enabled);
    static void GetWaterFog(int& r, int& g, int& b, float& start, float& end, int& enabled);
    // Called by the flush after the translucent surfaces while drawAfterEtity is set.
    void SetDrawAfterEntityCallback(void (*callback)()) { m_pfnAfterEntity = callback; }
    void (*GetDrawAfterEntityCallback() const)() { return m_pfnAfterEntity; }
    // Static models and entities drawn since the last depth-0 pass (deeper passes included).
    int GetNumVisModels() const { return m_nVisModels; }
    int GetNumVisEnts() const { return m_nVisEnts; }
    // Advances the draw frame; past the largest int every draw stamp is
    // cleared and the frame restarts at 1.
    void IncDrawFrame();
    int GetDrawFrame() const { return m_nDrawFrame; }
    // The PVS rows of a pass: the leaf's (through the cache), or the union
    // of the rows of the listed leaves; the all-visible rows without
    // visibility (useVis off) or outside the world.
    void UpdateVis(tBspFlush& record, int leaf);
    void UpdateVis(tBspFlush& record, int* leafs, int numLeafs);
    // The marking walk: a new select frame, then the tree from the root with all six planes active.
    void MarkSimple(tBspFlush& record, tCFrustrum& cfrustum);
    // node >= 0 a node, below 0 the leaf -node - 1. planeMask: count of
    // planes to test in the top byte, their indices in the low nibbles.
    void MarkSimpleRec(int node, tBspFlush& record, tCFrustrum& cfrustum, int planeMask);
    void Mark(tBspFlush&) {}
    void MarkSky(tBspFlush&, tSurfaceBsp&) {}
    void MarkVisNodes(tBspFlush&) {}
    // The stored leaf visibility rows (leafs x row bytes): copied out (all
    // 0xFF without rows) or in (nothing without rows).
    void GetVisBits(unsigned char* out);
    void SetVisBits(const unsigned char* in);
    // Drops from the stored rows the pairs of leaves farther apart than the
    // map fog's end distance on some axis (only with rows and map fog on).
    void VisUpdateFog();
    // The terrain's shaders again (nothing without a terrain).
    void ReloadTerrainShaders();
    // The leaves the last marked pass stamped.
    int GetNumVisLeafs() const { return m_nDrawnLeafs; }
    const int* GetVisLeafs() const { return m_pDrawnLeafs; }
    // The draw record of depth 0.
    tBspFlush& GetFlush() { return m_flush; }
    // Flushing a marked record, in the fixed order (bsp_flush.cpp).
    void Flush(tBspFlush& record);
    // Draws the surfaces whose bits are set in the draw-order slots [first, end).
    void FlushSurfs(tBspFlush& record, int first, int end);
    // The six-face sky box around the camera, without fog.
    void FlushSky(tBspFlush& record);
    void FlushFogSurfs(tBspFlush&) {}
    void SetupFogOnBound(const tAABB&, int, int) {}
    void UpdateLightmap() {}
    // Draws one listed static placement (its instance, with the clip flag
    // flags & 1). A host may draw placements its own way.
    virtual void DrawStaticModel(int placement, int flags);
    // The debug layer that ends every flush (the debug drawing fills it).
    void FlushDebug(tBspFlush& record);
    // A line of the frame debug buffer (bsp_debug_buffers.cpp): ignored while
    // the buffer holds BSP_DEBUG_LINES; FlushDebugBuf draws and empties it.
    void AddDebugLine(const tVect3& from, const tVect3& to, uint32_t colour);
    int GetNumFrameDebugLines() const { return m_nFrameDebugLines; }
    // Distance culling of small static models (bsp_ctb.cpp).
    static void SetCtbCullSizeMul(float mul)
    {
        ctbCullSizeMul = mul;
        updateCtbInfo = updateCtb = 1;
    }
    static float GetCtbCullSizeMul() { return ctbCullSizeMul; }
    // The cull size of the first model name equal to name (any case); a
    // size above 0 marks the name as culled. Logged when no name matches.
    void SetCtbCullSize(char* name, float size);
    static void SetCtbCullSize(float) {}
    static float GetCtbCullSize() { return 0.0f; }
    // The placements' classes and centres; the per-class limits for the
    // camera's field of view. Each runs only while its flag is raised.
    void UpdateCtbInfo();
    void UpdateCtb();
    // The squared-distance limits of class c: far, near.
    int GetCtbFar(int c) const { return m_ctbDists[c & 255][0]; }
    int GetCtbNear(int c) const { return m_ctbDists[c & 255][1]; }
    float GetCtbClassMeasure(int c) const { return m_ctbClasses[c & 255]; }
    // The distance test of a placement with the pass's eye: 0 rejected,
    // else 1 with its fade written when it changed.
    int CtbTest(const tBspFlush& record, int placement);
    // Zones, portals and mirrors (bsp_zones.cpp).
    int ZonePortalOpened(int portal) const
    {
        return portal >= 0 && portal < m_nZonePortals ? int(m_pZonePortals[portal].flags & ZONE_PORTAL_OPEN) : 0;
    }
    void SetZonePortalState(int portal, int open);
    // The view volume through the portal in out: 1, or 0 when the portal
    // cannot be seen through volume (or would need more clip points than
    // the buffers hold). reversed flips every plane.
    int ClipZoner(const tVect3& eye, const tFrustrum& volume, tBspZonerGroup& portal, int reversed, tFrustrum& out);
    // The world reflected in the mirror's plane, drawn as pass depth 0 with
    // the reflected camera (restored after). Only depth -1 draws: 1; else 0.
    int DrawMirror(tFrustrum& volume, tBspZonerGroup& mirror, int zone, int depth, float value);
    // Draw() with usePortals forced on for the call.
    void DrawZones();
    int InMirror() const { return m_nDrawDepth; }
    void MarkZoneRec(tBspFlush&, int, int, tFrustrum&, int) {}

    // The switches of the drawing, as the host and the console set them.
    static inline int useLightmap = 1;
    static inline int useTextures = 1;
    static inline int showSky = 1;
    static inline int drawSky = 1;
    static inline int drawBound = 0;
    static inline int drawCache = 0;
    static inline int drawRain = 1;
    static inline int drawAfterEtity = 1;
    static inline int drawGrass = 1;
    static inline int drawTerrain = 1;
    static inline int drawDetail = 1;
    static inline int drawPortals = 0;
    static inline int drawZonePortals = 0;
    static inline int drawBrushGroups = 0;
    static inline int drawInvisible = 0;
    static inline int drawInvisibleSides = 0;
    static inline int drawOccluders = 0;
    static inline int drawNonCollide = 1;
    static inline int drawMirrors = 1;
    static inline int drawModels = 1;
    static inline int drawEnts = 1;
    static inline int drawNormals = 0;
    static inline int useMark = 1;
    static inline int useVis = 1;
    static inline int usePortals = 1;
    static inline int useFlush = 1;
    static inline int useOccluders = 1;
    static inline int lockSurfs = 0;
    static inline int lockSky = 0;
    static inline int drawmode = 1;
    static inline int drawInvisibleEnts = 0;
    static inline int forceWaterFog = 0;
    static inline float ctbCullSizeMul = 1.0f;
    // Camera leaf of the last depth-0 pass (the terrain follows its changes).
    static inline int lastCameraLeaf = -1;

    tBspFlush m_flush = {};
    int m_nDrawDepth = 0;
    int m_nVisModels = 0;
    int m_nVisEnts = 0;
    float m_fLastFov = 0.0f;
    void (*m_pfnAfterEntity)() = nullptr;
    int m_nDrawnLeafs = 0;           // the visible-leaf list of the last marked pass
    int* m_pDrawnLeafs = nullptr;
    int* m_pBezierFrames = nullptr;      // per patch: draw frame of its first visit
    uint64_t* m_pBezierDone = nullptr;   // per patch: sub-surfaces done this frame (first 64)
    int32_t (*m_pCtbCentres)[4] = nullptr;   // per placement: centre in tenths, bias
    float m_ctbClasses[256] = {};
    int32_t m_ctbDists[256][2] = {};
    int m_bMirrorLeafsWarned = 0;
    enum { BSP_DEBUG_LINES = 2048 };
    struct tFrameDebugLine { tVect3 from, to; uint32_t colour; };
    tFrameDebugLine* m_frameDebugLines = nullptr;   // allocated on first use
    int m_nFrameDebugLines = 0;
    // Vegetation the flush bends and sways (filled by the vegetation).
    int m_nBushes = 0;
    tBspBush* m_pBushes = nullptr;
    int m_bWind = 0;
    tVect3 m_vWindDir = tVect3(0.0f, 0.0f, 0.0f);
    // Per node the lowest and highest leaf below it: a node none of whose
    // leaves is in the PVS is not walked.
    int32_t (*m_pNodeLeafRange)[2] = nullptr;
    // The per-level arrays of the draw record (sized when a level is prepared).
    void AllocFlush();
    void FreeFlush();
    void BuildNodeLeafRanges();
    // The draw stamps of the drawing's own records (part of ResetDrawFrame).
    void ResetFlushStamps();
    // Terrain, rain, grass and decal steps of the pass: each reaches its
    // owner only when that exists (bsp_draw_hooks.cpp).
    void TerrainDrawBegin();
    void TerrainUpdateVis(int leaf);
    void TerrainMark(const tVect3& eye, const tFrustrum& volume);
    void TerrainFlush();
    void RainFlush();
    void GrassFlush();
    // Rain and grass of the map (null when it has none).
    cBspRain* GetRain() const { return m_pRain; }
    cTerrainGrass* GetGrass() const { return m_pGrass; }
    void SurfDecalsFlush(int surface);
    // The box test of the marking against the active planes of mask: 0
    // outside, else 1 with mask narrowed to the planes the box crosses.
    static int MarkBoxTest(const tAABB& box, const tCFrustrum& cfrustum, int& mask);
    // The leaf's own surfaces and its brush groups' side surfaces, and its patches.
    void MarkLeafSurf(tBspFlush& record, const tCFrustrum& cfrustum, int mask, int surface);
    void MarkLeafBeziers(tBspFlush& record, const tCFrustrum& cfrustum, const tBspLeaf& leaf);
    void BendBush(const tBspFlushModel& item);

    // ---- vegetation: tree types, bushes and wind (vegetation.cpp) ----------------------------------
    // Classifies the model names by the host's table (kinds minBush..maxBush
    // are bushes, other listed kinds trees) and builds the bushes. Must be
    // called again after every load: loading resets the classification.
    void SetTreeTypes(tTreeType* types, int count, int minBush, int maxBush);
    // Removes every classification and the bushes.
    void ResetTreeTypes();
    int IsBush(int placement) const { return m_pStaticModels[placement].flags & MODEL_PLACE_BUSH; }
    int IsTree(int placement) const { return m_pStaticModels[placement].flags & MODEL_PLACE_TREE; }
    // The tree type of the placement's model name, -1 none.
    int GetTreeType(int placement) const { return m_pModelNames[m_pStaticModels[placement].name].treeType; }
    int GetNumBushes() const { return m_nBushes; }
    const tBspBush& GetBush(int i) const { return m_pBushes[i]; }
    // Wind on when |wind| > 0.0001, blowing along its horizontal part;
    // switched off, the direction is kept.
    void SetWind(const tVect3& wind);
    // A frame's bush update: Begin first (released bushes swing back and
    // rest 1000 ms after their last touch), then UpdateBushes for each
    // moving entity (linked into its leaves; box and velocity may be null),
    // then End lists the bushes updated this frame (at most max).
    void BeginBushesUpdate();
    void UpdateBushes(cObjEntity* entity, _tBox* box, tVect3* velocity, float depth);
    void EndBushesUpdate(int* out, int& n, int max);
    // The greatest bend of a model name in radians (stored at +244).
    float GetBushMaxBend(int name) const;
    struct tActiveBush
    {
        int bush;
        int time;          // world milliseconds of the last touch
        float amplitude;   // bend angle at the last touch
        tVect3 side;       // axis x up
    };
    int GetNumActiveBushes() const { return m_nActiveBushes; }
    int GetBushFrame() const { return m_nBushFrame; }
    int m_nBushFrame = 1;
    int m_nActiveBushes = 0;
    tActiveBush m_activeBushes[BSP_ACTIVE_BUSHES];
    // Frees the bushes (with the level).
    void FreeBushes();
    // A bush at rest takes an active record: 0 when all are taken.
    int ActivateBush(int bush);

    // ---- query accounting (bsp_users.cpp) -------------------------------------------------------------
    // Makes u current and pushes it. Ids outside 0..7 and a push onto a full
    // stack are refused with a log line, leaving stack and user as they were.
    static void LogIn(int u);
    // Pops u when it is current; otherwise (or on an empty stack) logs a
    // complaint and changes nothing. The top of the stack, or ANONYMOUS,
    // becomes current.
    static void LogOut(int u);
    // Full report of every counted kind and log-in on the BSP channel.
    void UsersReport();
    // One "LOG:" line with each counted kind's increase since the last such line.
    static void DeltaUsersReport();
    // Per-user report: prints nothing.
    void UserReport(int u);
    // Counts one query of that kind for the current user; the first thing
    // each counted operation does.
    static void CountQuery(int kind)
    {
        int32_t& c = users[user].queries[kind];
        c = int32_t(uint32_t(c) + 1u);
    }

    // ---- terrain (bsp_terrain.cpp) ---------------------------------------------------------------------
    // An empty terrain for the world (a terrain it held is deleted first).
    void CreateTerrain();
    cTerrain* GetTerrain() const { return m_pTerrain; }
    // The leaf's terrain visibility row; null without rows or for leaf -1.
    const uint8_t* GetTerrainPvsRow(int leaf) const;
    int GetTerrainPvsRowBytes() const { return (m_nTerVisSize * m_nTerVisSize + 7) / 8; }
    int m_nTerVisLeafs = 0;    // leaves the terrain visibility rows were read for

    // ---- statics ----------------------------------------------------------------------------------
    static inline int inCompiler = 0;   // set by a map compiler host: enables saving
    static inline int inViewer = 0;     // set by a viewer host
    static inline int useServer = 0;    // 1: entity links and queries use the server side
    static inline tFog waterFog = {0x2D7369, -50.0f, 50.0f, 1};
    static inline int updateCtb = 1;
    static inline int updateCtbInfo = 1;
    static inline int updateBezierLodError = 1;
    // Query accounting (world/bsp_users.h): per user totals, the current
    // user (always 0..7) and the log-in stack.
    static inline tBspUser users[BSP_USERS] = {};
    static inline int user = BSP_USER_ANONYMOUS;
    static inline int userStack[BSP_USER_STACK] = {};
    static inline int userStackPtr = 0;
    // Index lists of the patch caps (fans) and rows (quads), both windings.
    static inline uint16_t bezierCapIndexes[2][16][3] = {};
    static inline uint16_t bezierRowIndexes[2][16][2][3] = {};
    static inline int drawBezier = 1;
    static inline float bezierLodError = 0.0020833334f;
    static inline int bezierDetail = -1;
    // Squared errors and squared eye distances by level byte.
    static inline float bezierErrors[256] = {};
    static inline float bezierDists[256] = {};
    // Field of view the distance table was last built for.
    static inline float bezierFov = 0.0f;

    // ---- the map ---------------------------------------------------------------------------------
    tVect3 m_vOrigin;
    uint8_t m_info[BSP_INFO_SIZE];
    int m_nNodes;
    tBspNode* m_pNodes;
    int m_nLeafs;
    tBspLeaf* m_pLeafs;
    int m_nPlanes;
    _tPlane* m_pPlanes;
    int m_nSurfs;
    tSurfaceBsp* m_pSurfs;
    tBspSurfInfo* m_pSurfInfo;
    int m_nBrushes;
    tBspBrush* m_pBrushes;
    int m_nInvBrushes;
    tBspInvBrush* m_pInvBrushes;
    void* m_pInvBrushSides;
    int32_t* m_pInvBrushModels;
    int m_nInvBrushModels;
    int m_nBrushGroups;
    tBspBrushGroup* m_pBrushGroups;
    int m_nBeziers;
    tBezierPath* m_pBeziers;
    tBezierRow* m_pBezierRows;
    tBezierAttr* m_pBezierAttrs;
    uint8_t* m_pBezierLevels;
    tVect3* m_pBezierPoints;
    int m_nPortals;
    tBspPortal* m_pPortals;
    int m_nShaders;
    tBspShader* m_pShaders;
    int m_nModelShaders;
    tBspShader* m_pModelShaders;
    int m_nBrushSides;
    tBspBrushSide* m_pBrushSides;
    int m_nBrushModels;
    tBspBrushModel* m_pBrushModels;
    int m_nVegModels;
    int m_vegModelWords[3];   // held as read
    int m_nStaticModels;
    int m_nModelNames;
    tBspModel* m_pStaticModels;
    tBspModelName* m_pModelNames;
    int m_nZoneLinks;
    tBspZoneLink* m_pZoneLinks;
    int m_nZonePortals;
    tBspZonerGroup* m_pZonePortals;
    int m_nZones;
    tBspZone* m_pZones;
    int m_nDrawZones;
    tBspDrawZone* m_pDrawZones;
    int m_nFogGroups;
    tBspFogGroup* m_pFogGroups;
    uint16_t* m_pFogGroupLists;
    uint16_t* m_pLeafOrder;
    uint16_t* m_pLeafOrder2;  // inside the block of m_pLeafOrder
    int m_nLeafOrderLeafs;    // leaf count the rows were made for
    int m_nTerVisLevel;
    int m_nTerVisSize;
    int m_nTerSplitLevel;
    int m_nTexVecsInfos;
    tTexVecsInfo* m_pTexVecsInfos;
    int m_nFogInfos;
    tBspFogInfo* m_pFogInfos;
    int m_nEntitiesSize;
    uint8_t* m_pEntities;
    int m_nTriangles;
    uint8_t* m_pSkyData;      // SKY_DATA_BYTES as stored
    tBspSkyFace* m_pSkyFaces;
    int m_skyInfo[4];         // sky box on, half-resolution faces, no bottom face, held
    tFog m_fog;
    int m_nLightmapInfos;
    int m_nLightmapPages;
    int m_nLightmapWidth;
    int m_nLightmapHeight;
    int m_nLightmapWord;      // held as read
    float m_fLightmapScale;
    tBspLightmapPlacement* m_pLightmapInfos;
    int32_t* m_pLightmapTextures;
    uint32_t** m_pLightmapPixels;   // per page, width x height pixels
    uint8_t* m_pLightBlock;   // the light engine's block
    int m_nLightBlockSize;
    int m_nEaxZones;
    tBspEaxZone* m_pEaxZones;
    int m_nEaxItems;
    tBspEaxItem* m_pEaxItems;
    int m_bEaxHeld;           // an EAX chunk was read
    int m_nEnvSounds;
    tBspEnvSound* m_pEnvSounds;
    cPathFinderInterface* m_pPathFinder;
    cBspRain* m_pRain;
    cTerrainGrass* m_pGrass;
    cTerrain* m_pTerrain;
    float m_fScale;
    int m_nDrawFrame;
    int m_nSelectFrame;
    int32_t* m_pSurfOrder;
    int32_t* m_pBrushZonePortal;
    uint8_t* m_pSurfVertexData;
    uint8_t* m_pVisRows;      // one row of (leafs + 7) / 8 bytes per leaf
    int m_nVisLeafs;          // leaf count the rows were read for
    uint8_t* m_pModelVisRows;
    int m_nModelVisLeafs;
    int m_nModelVisRowBytes;
    int m_nVisPackedLeafs;
    uint8_t* m_pTerVis;
    int m_nVisPackedSize;
    uint8_t* m_pVisPacked;
    uint32_t* m_pVisOffsets;
    int32_t* m_pInvBrushPlanes;
    uint16_t* m_pLeafLists;
    uint16_t* m_pZoneLists;
    // Blocks of the brush models: parts, polygons, points, point normals,
    // meshes, mesh vertices and indices.
    tBspModelPart* m_pModelParts;
    tModelSide* m_pModelSides;
    tVect3* m_pModelPoints;
    tVect3* m_pModelNormals;
    tBspModelMesh* m_pModelMeshes;
    uint8_t* m_pModelMeshData;
    int m_nLeafLevelMin;
    int m_nLeafLevelMax;
    float m_fLeafLevelAvg;
    cObjEntity* m_pSun;
    tAABB m_skyFaceBounds[6];
    int m_shaderHandles[4];   // two debug shaders, "LightMapShader", "InvBrushShader"
    float m_fTime;
    int m_nTimeMs;
    tBspDebugList m_debugLines;
    tBspDebugList m_debugTriangles;
    tBspDebugList m_debugBoxes;
    cPvsCache* m_pPvsCache;
    int m_nPrtPortals;          // portal polygons (the map's portal count when read)
    tBspPrtPortal* m_pPrtPortals;
    tVect3* m_pPrtPoints;
    int m_nLeafHulls;           // the map's leaf count when read; 0 without hulls
    tBspLeafHull* m_pLeafHulls;
    uint16_t* m_pLeafHullPlanes;
    tLeafPvs m_defaultPvs;    // rows all 0xFF, one block
    int m_bVisRowWarned;      // a bad packed row was logged for this map
    // Level preparation.
    float m_sinTable[512];
    float m_cosTable[128];
    tVect3* m_pModelCentres;  // one centre per static model
    _tPlane m_skyPlanes[6][4];
    tDrawGroup m_drawGroups[4];
    int* m_pReskinned;        // placements given another skin, in call order
    int m_nReskinned;
    int m_nReskinnedCapacity;
    uint8_t* m_pShadeBytes;   // per surface
    int* m_pLeafLevels;       // per leaf, in a viewer
    // Bezier patches: vertices of the patch surfaces, the plane table.
    tVXBsp* m_pBezierVerts;
    int32_t* m_pBezierSurfNumbers;
    int m_nBezierPlanes;
    _tPlane* m_pBezierPlanes;
    // Entity links, per side.
    tBspLinkPool<tLeafEntLink> m_leafEnts[2];
    tBspLinkPool<tEntLeafLink> m_entLeafs[2];
    tBspLinkPool<tEntLeafLink> m_entCache[2];
    int m_nFindEntLink;
    int m_nFindLeafLink;
    int m_nLinkGeneration[2]; // links of an entity with another generation are gone
    // Ray casts: the working record, the traversed-leaf list (room for
    // every leaf, sized on the first cast after a load) and its count.
    tRayHitInfo m_hitInfo = {};
    int* m_pHitLeafs = nullptr;
    int m_nHitLeafs = 0;
    int m_nHitLeafsCapacity = 0;
    int* m_pSegLeafs = nullptr;   // leaves of a Point2Point segment, same capacity
    int m_bCollTruncLogged = 0;   // a cut-short collision query was logged for this level

    // ---- the ray hit cache (bsp_hit_cache.cpp) ----------------------------------------------------------
    // Gathers, for one box (a body's box), the brushes, invisible brushes,
    // world surfaces and patches the ray flags admit (flags as for RayHit;
    // with 0x200 the terrain's own cache too). Counted "SetHitCache()". The
    // cache is invalid when a list overflowed or the box reaches 256 leaves
    // or more; it holds until the next SetHitCache or until the level goes.
    void SetHitCache(const tAABB& box, int flags);
    // Casts start + t * dir, t in 0..length, against the cached primitives
    // when both ends lie strictly inside the cache box and the cache is
    // valid; otherwise RayHit with the cached flags. Cached surfaces are hit
    // from the front only; a cached cast reports no leaf, material, sky
    // surface, contents change, entity or static model (except one tied to
    // an invisible brush). Counted "HitCache()". 1 hit, 0 none, -1 start
    // inside a cached brush.
    int HitCache(const tVect3& start, const tVect3& dir, float length, tRayHitInfo& info);
    // The gathering over LeafsInBound: 1 when everything fitted, 0 on an
    // overflow or when the leaves filled their list (the box may reach more).
    int SetHitCacheRec2(const tAABB& box, int flags);
    // The same reaching the leaves by the bound walk of the tree from node.
    int SetHitCacheRec(const tAABB& box, int flags, int node);
    const tBspHitCache& GetHitCache() const { return m_hitCache; }
    tBspHitCache m_hitCache = {};
    // One leaf's primitives into the cache: 0 when a list overflowed.
    int HitCacheLeaf(int leaf, const tAABB& box, int flags);

    // ---- projected surfaces and fake shadows (bsp_proj_surfs.cpp, bsp_shadows.cpp) -----------------------
    // The world's polygons inside the box as plain polygons (count out, at
    // most capacity; 0 or less gives 0 and writes nothing): leaf surfaces
    // (never sky; flagged 0x02 or water only with BSP_PROJ_WATER), faces of
    // valid brushes, patch triangles (BSP_PROJ_FINE_PATCHES: level 0, else
    // 2), each overlapping the box with its plane crossing it. Positions go
    // into the world's pool of 1024; a polygon that does not fit ends the
    // query. Valid until the next call. Counted "ProjSurfsInBound()".
    void ProjSurfsInBound(const tAABB& box, tProjSurf* out, int& count, int capacity, int flags);
    // A soft dark footprint on the terrain under the box's lower face,
    // drawn at once with the shader (-1: nothing); grow widens the face,
    // push moves it along its normal, depth (1..5) is the fade height,
    // alpha (0..1) the darkness, lift raises the triangles.
    void BoxShadow(const _tBox& box, float grow, float push, float depth, float alpha, int shader, float lift);
    // The same under a horizontal circle.
    void CircleShadow(const tVect3& centre, float radius, float depth, float alpha, int shader, float lift);
    // The bound projected along a directional light onto the terrain: the
    // placement always, the fading textured triangles (in the world's
    // shadow buffers, valid until the next shadow) when project is not 0.
    // The colour is not used.
    void DirShadow(tVect3 dir, float distance, tColor colour, const tAABB& bound, tShadowData& data, int project,
                   float strength, float lift);
    // The same for a point light at light.
    void PointShadowFake(tVect3 light, float distance, tColor colour, const tAABB& bound, tShadowData& data,
                         int project, float lift);
    const tVect3* GetProjPool() const { return m_projVerts; }
    int GetNumProjVerts() const { return m_nProjVerts; }
    // Appends the terrain triangles under the winding r[0..3] cut to what
    // lies within distance beyond it along dir and not behind the bound
    // (positions only, y + lift); stops when tris is full.
    void DirProjectWinding(const tVect3& dir, const tVect3* r, float distance, const tAABB& bound, tTriBuffer& tris,
                           float lift);
    // The terrain's drawn triangles in a box (cut to the box when clip) and
    // in a convex volume of planes (cut to them when clip); nothing without
    // a terrain. Overridable so a stand-in ground can be used.
    virtual void TerrainTrisInBound(const tAABB& box, tTerBuffer& buf, int clip);
    virtual void TerrainTrisInVolume(const tAABB& box, const _tPlane* planes, int numPlanes, tTerBuffer& buf, int clip);
    tVect3 m_projVerts[BSP_PROJ_POOL];
    int m_nProjVerts = 0;
    tVXColor m_shadowVerts[BSP_SHADOW_VERTS];
    uint16_t m_shadowIndices[BSP_SHADOW_INDICES];
    // The terrain's answer before it becomes shadow vertices.
    tVect3 m_shadowTerVerts[BSP_SHADOW_VERTS];
    uint16_t m_shadowTerIndices[BSP_SHADOW_INDICES];
    // Draws the first vertexCount shadow vertices and indexCount indices with the shader.
    void DrawShadowTris(int shader, int vertexCount, int indexCount);
    // The terrain answer in m_shadowTerVerts / m_shadowTerIndices into the
    // shadow buffers with y + lift: the vertex count, 0 when it is empty or
    // past the buffers.
    int TakeShadowTerrain(const tTerBuffer& ter, float lift);
    int ProjSurfsOfLeaf(int leaf, const tAABB& box, tProjSurf* out, int& count, int capacity, int flags);
    // The terrain step of the ray casts: with RAY_TERRAIN and a terrain, its hit
    // on start..end as kind 128 into info (1), else 0.
    int TerrainRayHit(const tVect3& start, const tVect3& end, tRayHitInfo& info, int flags);

    // ---- debug drawing and world statistics (bsp_debug_*.cpp, bsp_stats.cpp, bsp_profile.cpp) --------
    // The overlays at the end of every flush, in order: bounds, invisible
    // brushes, normals, the drawmode views (0x10 wire, 0x4 leaves, 0x8
    // zones, 0x20 levels, 0x1000 visible-triangle counts) with placement
    // boxes, portals, brush-group and patch boxes. Only what the record's
    // marking stamped is drawn.
    static const uint32_t debugPalette[22];   // RGB, indexed modulo 22
    // ARGB(255, rgb scaled by shade / 256) of one surface's shade byte.
    uint32_t DebugShade(uint32_t rgb, int surface) const;
    void DrawInvisible(tBspFlush& record);
    void FlushWire(tBspFlush& record);
    void FlushLeafs(tBspFlush& record);
    void FlushZones(tBspFlush& record);
    void FlushLevels(tBspFlush& record);   // viewer only
    void FlushVisCount(tBspFlush& record);
    // Per leaf the triangles its PVS can show (built once, logged).
    void MakeVisCount();
    // The BSP depth of every leaf below node (root children at depth 1).
    void SetLeafLevels(int node, int depth);
    // Per-leaf levels with their minimum, maximum and average (a viewer's load).
    void MakeLeafLevels();
    // The boxes of the ray hit cache's contents and the cache box.
    void DrawHitCache();
    // The leaf's hull (portal file) as white outlines.
    void DrawLeafHull(int leaf);
    // One winding per plane of every invisible brush, clipped by its other
    // planes (built once, logged); a winding that would need more than 32
    // points is dropped.
    void GenerateInvBrushesSides();
    // Frame debug buffers of 2048 entries each (further additions ignored);
    // FlushDebugBuf draws lines, boxes, then triangles and empties them.
    void AddDebugTri(const tVect3& a, const tVect3& b, const tVect3& c, uint32_t colour);
    void AddDebugAABB(const tAABB& box, uint32_t colour);
    void FlushDebugBuf();
    int GetNumFrameDebugTris() const { return m_nFrameDebugTris; }
    int GetNumFrameDebugBoxes() const { return m_nFrameDebugBoxes; }
    // The static debug lists (stored in the map), grown by 256 when full.
    void AddStaticDebugLine(const tVect3& from, const tVect3& to, uint32_t colour);
    void AddStaticDebugTri(const tVect3& a, const tVect3& b, const tVect3& c, uint32_t colour);
    void AddStaticDebugAABB(const tAABB& box, uint32_t colour);
    // Times the drawing from every leaf in 16 directions (frames each) and,
    // with a path, writes u32 0xEEEEEEE1, the map id, 16 and 16 i32 per leaf.
    void DrawProfile(char* path, float height, int frames);
    // The camera position DrawProfile takes in a leaf: 1, or 0 when every
    // sample point is in solid.
    int ProfilePosition(int leaf, float height, tVect3& out);
    // Visible-triangle count thresholds: green, yellow, red.
    static inline int triCount[3] = {5000, 7500, 10000};
    // Fan indices 0, i, i + 1 for windings of up to 32 points.
    static const uint16_t triFanIndexes[90];
    struct tFrameDebugTri { tVect3 a, b, c; uint32_t colour; };
    struct tFrameDebugBox { tAABB box; uint32_t colour; };
    struct tBspWinding { int numPoints; tVect3* points; };
    tFrameDebugTri* m_frameDebugTris = nullptr;
    int m_nFrameDebugTris = 0;
    tFrameDebugBox* m_frameDebugBoxes = nullptr;
    int m_nFrameDebugBoxes = 0;
    int* m_pVisCount = nullptr;   // per leaf
    int m_nVisCountMin = 0;
    int m_nVisCountMax = 0;
    float m_fVisCountAvg = 0.0f;
    tBspWinding** m_ppInvBrushWindings = nullptr;   // per invisible brush, one per plane
    int m_nInvBrushWindings = 0;
    // Releases the frame buffers (the world's destruction) and the level's statistics.
    void FreeDebugBuffers();
    void FreeDebugStats();

    // ---- world scaling (bsp_scale.cpp) ------------------------------------------------------------
    // Every length of the world times s about the origin; texture and
    // light-map axes divided by s; terrain, path data and rain scale
    // themselves. A factor that is not finite or not above 0 is refused
    // with a log line. Existing brush-model instances keep their geometry.
    void Scale(float s);

private:
    friend class cBspFileWriter;
    void AfterLoad(int flags);
    // A leaf a cast with `flags` crosses meeting nothing: no brush, patch,
    // static model or entity that the flags test, and no terrain cast.
    int RayCellLeafClear(int leafIndex, int flags) const;
    // Something of a map is held (the world is not in its Init state).
    int HoldsMap() const
    {
        return m_nNodes || m_nLeafs || m_nSurfs || m_nPlanes || m_nShaders || m_nStaticModels || m_pSkyData ||
               m_pSkyFaces || m_nBeziers || m_pLightmapPixels || m_leafEnts[0].links;
    }
    void BuildSkyFaces();
    void LoadWorldShaders();
    void PrepareBeziers();
    void FreeLevel();
    // Entity links.
    void FreeLinkPools();
    void NewLinkGeneration(int side);
    void CheckLinkGeneration(cObjEntity* entity);
    void MakeEntityCache(cObjEntity* entity, int node);
    void AddLeaf2Cache(cObjEntity* entity, int leafWord);
    void ClearEntityCache(cObjEntity* entity);
    void ClearEntityLeafs(cObjEntity* entity);
    void AddLeaf2Ent(int leaf, cObjEntity* entity);
    void AddEnt2Leaf(cObjEntity* entity, int leaf);
    void AddEnt2Leafs(cObjEntity* entity);
    void RemEntFromLeaf(cObjEntity* entity, int leaf);
    void RemEntFromLeafs(cObjEntity* entity);
    // Spatial query walks from a node (a leaf as -leaf - 1).
    void LeafsInBoundRec(int node, const tAABB& box, int* list, int& count, int capacity);
    int UserLeafsInBoundRec(int node, const tAABB& box, int (*callback)(int, void*), void* data);
    void EntsInBoundRec(int node, const tAABB& box, cObjEntity** list, int& count, int capacity, int aiOnly);
    void AIsInBoundRec(int node, const tAABB& box, cObjEntity** list, int& count, int capacity)
    {
        EntsInBoundRec(node, box, list, count, capacity, 1);
    }
    void BreakableInBoundRec(int node, const tAABB& box, int* list, int& count, int capacity);
    // EntsInBound and AIsInBound after counting: a new select frame, then the walk.
    void EntsInBoundQuery(const tAABB& box, cObjEntity** list, int& count, int aiOnly);
    // Leaf-list queries: the leaves of the box, count 0, a new select frame.
    // 0 when there is nothing to do.
    int BeginLeafListQuery(const tAABB& box, int* leaves, int& numLeaves, int& count, int capacity, int* list);
    // The surfaces of one leaf for SurfsInBound (light null) or
    // LightSurfsInBound; 1 when the list is full.
    int SurfsOfLeaf(int leaf, const tAABB& box, const tVect3* light, int* list, int& count, int capacity);
    // The first water entity of the leaf whose bound and brush model hold the point.
    cObjEntity* WaterEntityAt(int leaf, const tVect3& point);
    // The first link of the entity's leaf list on this side; -1 when unlinked.
    int EntityLeafHead(const cObjEntity* entity) const;
    // The visibility walk of both EntSeeEnt forms, not counted.
    int FirstVisiblePair(cObjEntity* a, cObjEntity* b);
    // Ray casts: room for every leaf in the traversed-leaf list; its release
    // with the rest of the per-level query state.
    void EnsureHitLeafs();
    void FreeCastState();
    // The contents-change test of a leaf the descent enters: 1 when the
    // leaf's contents differ from the first leaf's (kind 8 in m_hitInfo).
    int ContentsChange(const tVect3& from, int leaf);
    // Both descents: with leafs null the tests in the leaves, else the list form.
    int RayHitWalk(const tVect3& from, const tVect3& to, int flags, int node, int* leafs, int& count, int capacity);
    // The tests inside one leaf of the descent.
    int RayHitLeaf(const tVect3& from, const tVect3& to, int flags, int leaf);
    // m_hitInfo into the caller's record by kind: 1, 2 (surface not found), 0.
    int ConvertHit(tRayHitInfo& info, int flags);
    // Collision data of one leaf and of one patch: 0 when the record filled up.
    int CollLeaf(int leaf, const tAABB& box, cCollDatas& datas, int flags, int patchLevel);
    int CollPatch(const tBezierPath& patch, const tAABB& box, cCollDatas& datas, int startLevel);
    // Shader material of a surface, -1 when none is known.
    int SurfMaterial(int surface) const;
    // The empty state: every count 0, every pointer null, defaults set.
    void Init();
    // Zeroes a user's log-ins and counters.
    void ClearUser(int u);
    // Releases what one chunk's reader made (a repeated chunk replaces the earlier).
    void FreeChunk(int id);

    // ---- chunk readers: the payload of one chunk; 1, or 0 after a logged error ----
    int ReadChunk(int id, cBspBytesIn& in, int flags);
    int ReadSky(cBspBytesIn& in);
    int ReadSurfsOld(cBspBytesIn& in);
    int ReadSurfs(cBspBytesIn& in);
    int ReadSurfGeometry(cBspBytesIn& in, int chunk);
    int ReadBrushModels(cBspBytesIn& in);
    int ReadModelsOld(cBspBytesIn& in);
    int ReadModels(cBspBytesIn& in, int withFlags = 1);
    int ReadLeafs(cBspBytesIn& in);
    int ReadZones(cBspBytesIn& in);
    int ReadLight(cBspBytesIn& in);
    int ReadInvBrushes(cBspBytesIn& in);
    int ReadBrushes(cBspBytesIn& in);
    int ReadBezier(cBspBytesIn& in);
    int ReadEax(cBspBytesIn& in);
    int ReadVisOld(cBspBytesIn& in);
    int ReadVis(cBspBytesIn& in);
    int ReadVisPacked(cBspBytesIn& in);
    int ReadEnv(cBspBytesIn& in);
    int ReadPortals(cBspBytesIn& in);
    int ReadFogGroups(cBspBytesIn& in);
    int ReadDebug(cBspBytesIn& in);
    int ReadPath(cFile* file, int id, int size);
    // The leaf hulls of the portal file, after its second tag; 0 when they do not fit.
    int ReadLeafHulls(cBspBytesIn& in);
    // After the last chunk: every stored index against its array.
    int CheckIndices(int flags);
    // Terrain chunks (bsp_terrain.cpp): the terrain block read from the
    // file, the payloads of DIRMAP, TER_VIS and TER_VIS_LEVEL, and the
    // level preparation steps (visibility before the PVS cache, splits
    // and AfterLoad after the sky).
    int ReadTerrain(cFile* file, int size, int flags);
    int ReadTerrainChunk(int id, cBspBytesIn& in);
    void PrepareTerrainVis();
    void PrepareTerrain(int flags);
    // Rain and grass chunks (bsp_rain_grass.cpp): a sub-object that fails to load is dropped.
    void ReadRain(cFile* file, int size, int flags);
    void ReadGrass(cFile* file, int flags);

};

// The physics' last box-against-world contact record; null until the
// object physics points it at its own record.
extern tRayHitInfo* g_pLastCollInfo;
tRayHitInfo* GetLastCollInfo();

// The loaded world; null when no map is loaded. Only the host assigns it.
inline cBspTree* g_bsp = nullptr;
