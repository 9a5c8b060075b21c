// The world generator (see worldgen.h). Everything is built in plain
// vectors and then moved into the world's tracked arrays, laid out as the
// map reader lays them out, so the world releases them as its own.
#include "worldgen.h"

#include "area_path_gen.h"
#include "path_grid_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/debug_system.h"
#include "io/mem_buffer.h"
#include "io/stream_endian.h"
#include "world/bsp_chunks.h"
#include "world/bsp_file_records.h"
#include "world/bsp_tree.h"
#include "worldgen_lights.h"

namespace
{
// The side of a grid cell in world units. Plane positions, texture scales and tile vectors follow
// from it, but the crate, clip brush, arch and props of AddDetails are placed with plain numbers
// that fit a side of 64: the arch ends at 56, still inside its cell.
const float kCell = 64.0f;
const int kPage = 64;    // light-map page side in pixels
const int kTile = 8;     // light-map placement side in pixels
// 64 / 8 gives 8 tiles to a row and 64 to a page. Placement i lies on page i / 64, in column i % 8
// and row i / 8 % 8. AddQuad, LinkRoomLights and Commit each work this out themselves, so a change
// to the rule has to reach all three.
const int kTilesPerRow = kPage / kTile;

// The generator lays its cells out with the third axis up (rooms side by
// side on the first two, doorways between them); the world stands with y
// up. One proper rotation, a cyclic turn of the axes, takes every cell-frame
// point and direction into the world: cell x, y, z become world z, x, y.
// It keeps handedness, so windings and plane sides carry over unchanged,
// and it has no offset, so points, directions and plane distances map alike.
tVect3 ToWorld(const tVect3& p)
{
    // The cell-frame point (1, 2, 3) becomes (2, 3, 1) in the world.
    return tVect3(p.y, p.z, p.x);
}
// The inverse of ToWorld for points and directions: (2, 3, 1) goes back to (1, 2, 3). Commit uses
// it to find the cell that a world position lies in.
tVect3 ToCells(const tVect3& p)
{
    return tVect3(p.z, p.x, p.y);
}
tAABB ToWorld(const tAABB& b)
{
    // The turn only reorders components and changes no sign, so the turned minimum is still the
    // minimum and no corner has to be sorted again.
    return tAABB(ToWorld(b.min), ToWorld(b.max));
}
// The world axis of a cell-frame axis.
int WorldAxis(int axis)
{
    // Must follow ToWorld: cell axes 0, 1, 2 go to world axes 2, 0, 1. It serves where a single
    // component is set, such as a plane normal or a texture vector, instead of turning a whole
    // vector.
    return (axis + 2) % 3;
}
// A plane through the world origin frame: its normal along the world axis,
// its type and octant from that axis.
_tPlane AxisPlane(int worldAxis, float sign, float d)
{
    // d is stored as given, so the caller must already have multiplied the position by the sign. A
    // face at position 64 looking down its axis has normal -1 and d -64. The octant gets the axis
    // bit for a negative normal and is 0 otherwise.
    _tPlane p;
    p.normal = nullVect;
    p.normal[worldAxis] = sign;
    p.d = d;
    p.type = uint16_t(worldAxis);
    p.octant = uint16_t(sign < 0 ? 1 << worldAxis : 0);
    return p;
}

// Used both as the shader number of a surface and as the index into the world's shader table,
// which Commit fills from kShaderNames in this order. A new entry needs its name at the same place
// in that list.
enum
{
    SH_WALL, SH_FLOOR, SH_CEILING, SH_WATER, SH_SKY, SH_CRATE, SH_PIPE, SH_COUNT
};
// Shader names are the names of the generated script's functions.
const char* const kShaderNames[SH_COUNT] = {"WallStone", "FloorTile", "CeilingPlaster", "water_pool",
                                            "sky_clouds", "PropCrate", "PropPipe"};

// BuildTree takes the address of x0 or x1 and indexes from there by axis, so x, y, z must stay
// next to each other and in this order. The box {1, 1, 1, 4, 4, 3} holds 3 * 3 * 2 = 18 cells.
struct tBox3
{
    int x0, y0, z0, x1, y1, z1;   // cells, exclusive upper bounds
};

// One open cell in the wall between two rooms. The next cell along the axis has to belong to `to`,
// since Build enters that cell's leaf in the zone links. In "tworooms" the door at x = 4 leads to
// x = 5, where the second room starts.
struct tDoor
{
    int x, y, z;    // the doorway cell (belongs to room `from`)
    int from, to;   // rooms
    int axis;       // cell axis 0 x, 1 y: the doorway opens towards +axis into `to`
};

// What MakeLayout hands to cGen: the grid size in cells, the open boxes and the doorways. A cell
// in no room and no door is solid. The presets keep a solid layer around the outside, so their
// open cells end at walls. tess is the number of segments along each side of a surface.
struct tLayout
{
    int nx = 0, ny = 0, nz = 0;
    std::vector<tBox3> rooms;
    std::vector<tDoor> doors;
    int tess = 1;
};

// A surface while the lists are still growing. Its vertices and indices live in vectors here; the
// pointers inside surf are set in Commit, once the total size is known and the data has its final
// place.
struct tSurfBuild
{
    tSurfaceBsp surf;
    tBspSurfInfo info;
    std::vector<tVXBsp> verts;
    std::vector<uint16_t> indices;
};

// Turns a layout into a world in two stages. Build numbers the cells as leaves, makes the tree,
// surfaces, portals and zone portals in the vectors below, and then calls Commit, which empties
// the world and copies everything over. Up to that call a failure leaves the world as it was. The
// vectors are only added to and never cleared, so one object serves for one Build.
class cGen
{
public:
    // Layout and options are held by reference and must outlive this object.
    cGen(cBspTree& world, const tLayout& layout, const tWorldGenOptions& options)
        : w(world), L(layout), opt(options)
    {
    }
    int Build();

private:
    // ---- cells ----
    // The entry of a per-cell table; -1 outside the grid.
    int At(const std::vector<int>& table, int x, int y, int z) const
    {
        // Neighbour lookups and sight lines may step outside the grid; giving -1 there makes the
        // outside count as solid.
        if (x < 0 || y < 0 || z < 0 || x >= L.nx || y >= L.ny || z >= L.nz)
            return -1;
        return table[size_t((z * L.ny + y) * L.nx + x)];
    }
    int Cell(int x, int y, int z) const { return At(room, x, y, z); }
    int Leaf(int x, int y, int z) const { return At(leafOf, x, y, z); }
    // A cell's box in the world.
    tAABB CellBox(int x, int y, int z) const
    {
        return ToWorld(tAABB(float(x) * kCell, float(y) * kCell, float(z) * kCell, float(x + 1) * kCell,
                             float(y + 1) * kCell, float(z + 1) * kCell));
    }
    // Counts the open cells of a range. BuildTree asks this again at each level to drop solid
    // halves, so the room table has to be filled first.
    int Empties(const tBox3& b) const
    {
        int n = 0;
        for (int z = b.z0; z < b.z1; ++z)
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                    n += Cell(x, y, z) >= 0;
        return n;
    }

    // The index of the plane at position d along a cell axis, shared between callers. d is the
    // plain position; the sign is applied inside.
    int Plane(int axis, float sign, float d);
    int BuildTree(const tBox3& range, tAABB& bound);
    // A surface from a corner and two edges in the cell frame.
    void AddQuad(int leafCell, const tVect3& corner, const tVect3& eu, const tVect3& ev, const tVect3& normal,
                 int plane, int shader, uint32_t flags, bool lightmap);
    // The six planes of a cell-frame box.
    int AddBoxBrushPlanes(const tAABB& box, int planes[6]);
    // Fills the first leaf with one sample of each kind of content. The lists and group range it
    // returns belong to that leaf, and its surfaces must be added before Build counts the leaf's
    // surfaces.
    void AddDetails(int leaf, int cx, int cy, int cz, std::vector<uint16_t>& beziers, std::vector<uint16_t>& models,
                    std::vector<uint16_t>& invBrushes, int& firstGroup, int& numGroups);
    void Commit();
    // Room lights: gives each room's floor surfaces (at most 32) an unlit and
    // a lit light-map placement and lists them in rooms; the lit placements
    // are returned.
    std::vector<int> LinkRoomLights(std::vector<tWorldGenLightRoom>& rooms);
    // A sight line between sample points of the two leaves' cells is clear
    // (centres and corners drawn in by a tenth of a cell).
    bool Sees(int a, int b) const;
    // The segment crosses empty cells only.
    bool Clear(const tVect3& from, const tVect3& to) const;

    cBspTree& w;
    const tLayout& L;
    const tWorldGenOptions& opt;

    // Both tables are indexed by (z * ny + y) * nx + x and hold -1 for a solid cell. room gives
    // the room number, with a doorway counted to the room it leaves; leafOf gives the leaf number.
    std::vector<int> room, leafOf;
    // The inverse of leafOf: the cell of each leaf. leafRoom and boxOf run parallel to it, so the
    // three grow together.
    std::vector<std::tuple<int, int, int>> leafCells;
    std::vector<int> leafRoom;
    std::vector<int> boxOf;   // per leaf: the room box holding its cell, -1 for a doorway
    std::vector<_tPlane> planes;
    // Keyed by cell axis, sign and position in sixteenths, so that equal faces of different cells
    // share one entry of planes.
    std::map<std::tuple<int, int, int>, int> planeIndex;
    std::vector<tBspNode> nodes;
    std::vector<tBspLeaf> leafs;
    // Leaf i owns entries 4 * i to 4 * i + 3: the further list, Beziers, static models and
    // invisible brushes. Commit hands out the leaf's list pointers in the same order.
    std::vector<std::vector<uint16_t>> leafLists;   // 4 per leaf
    std::vector<tSurfBuild> surfs;
    std::vector<tBspPortal> portals;
    std::vector<tVect3> portalPoints;                // four per portal
    std::vector<uint16_t> hullPlanes;                // six per leaf
    std::vector<tBspZonerGroup> zonePortals;
    std::vector<tBspZoneLink> zoneLinks;
    // Per room, the zone portals that touch it; a doorway is listed with both of its rooms.
    std::vector<std::vector<uint16_t>> zonePortalLists;
    std::vector<tBspBrush> brushes;
    std::vector<tBspBrushSide> brushSides;
    std::vector<tBspBrushGroup> groups;
    std::vector<tTexVecsInfo> texVecs;
    std::vector<tBspInvBrush> invBrushes;
    std::vector<std::vector<int32_t>> invPlanes;
    // The place in this list decides the tile of a placement, except for the unlit copies made in
    // LinkRoomLights, which keep the tile of their source.
    std::vector<tBspLightmapPlacement> placements;
    std::vector<tBspModel> statics;
    int waterCell[3] = {-1, -1, -1};
    int beziersFirstSurf = -1;
};

int cGen::Plane(int axis, float sign, float d)
{
    // The key holds the position before the sign is applied, and the sign separately, so the two
    // sides of one face stay two planes. Rounding to sixteenths keeps small float differences from
    // making duplicates: 64.0 gives 1024.
    const auto key = std::make_tuple(axis, sign > 0 ? 1 : -1, int(std::lround(d * 16.0f)));
    auto it = planeIndex.find(key);
    if (it != planeIndex.end())
        return it->second;
    // Stored with the sign applied: sign -1 at position 128 gives d = -128 on the negated normal.
    planes.push_back(AxisPlane(WorldAxis(axis), sign, sign * d));
    planeIndex[key] = int(planes.size()) - 1;
    return int(planes.size()) - 1;
}

// The subtree of a cell range: 0 when all solid, a leaf for one empty cell,
// else a node split at the middle of its longest side.
int cGen::BuildTree(const tBox3& r, tAABB& bound)
{
    // The bound starts empty and stays so for a solid range; the caller adds a child's bound only
    // when the child is not 0.
    bound.Init();
    // 0 can stand for solid because node 0 is the root and so never a child. A range without an
    // open cell ends here, which keeps solid regions out of the tree.
    if (!Empties(r))
        return 0;
    const int len[3] = {r.x1 - r.x0, r.y1 - r.y0, r.z1 - r.z0};
    if (len[0] == 1 && len[1] == 1 && len[2] == 1)
    {
        bound = CellBox(r.x0, r.y0, r.z0);
        // Leaves are stored as negative children: leaf 0 is -1 and leaf 32767 is -32768, the
        // lowest value that the 16-bit child field holds.
        return -Leaf(r.x0, r.y0, r.z0) - 1;
    }
    // Ties go to the lower axis. The range has more than one cell here, so its longest side is at
    // least 2 and both halves get at least one cell.
    const int axis = len[0] >= len[1] && len[0] >= len[2] ? 0 : (len[1] >= len[2] ? 1 : 2);
    const int lo[3] = {r.x0, r.y0, r.z0};
    // A side of 5 cells from 0 splits at 2: back takes cells 0 and 1, front takes 2 to 4, and the
    // plane stands at 2 * 64 = 128.
    const int mid = lo[axis] + len[axis] / 2;
    tBox3 back = r, front = r;
    (&back.x1)[axis] = mid;
    (&front.x0)[axis] = mid;
    // The slot is taken before the children are built, so the first call gets index 0, the root
    // that SetParents starts from. The recursion can move the vector's storage, so the node is
    // reached by index and not through a kept reference.
    const int index = int(nodes.size());
    nodes.push_back(tBspNode{});
    nodes[size_t(index)].plane = uint16_t(Plane(axis, 1.0f, float(mid) * kCell));
    nodes[size_t(index)].parent = -1;
    tAABB fb, bb;
    const int f = BuildTree(front, fb);
    const int b = BuildTree(back, bb);
    // Child 0 is the front side, towards which the plane's normal points, and child 1 the back.
    nodes[size_t(index)].child[0] = int16_t(f);
    nodes[size_t(index)].child[1] = int16_t(b);
    if (f)
        bound.Add(fb);
    if (b)
        bound.Add(bb);
    nodes[size_t(index)].bound = bound;
    return index;
}

void cGen::AddQuad(int leafCell, const tVect3& cellCorner, const tVect3& cellU, const tVect3& cellV,
                   const tVect3& cellNormal, int plane, int shader, uint32_t flags, bool lightmap)
{
    // From here on the work is in the world frame. The turn keeps cross and dot products, so the
    // winding test below gives the same answer as it would in cells.
    const tVect3 corner = ToWorld(cellCorner), eu = ToWorld(cellU), ev = ToWorld(cellV), normal = ToWorld(cellNormal);
    tSurfBuild s;
    s.surf = tSurfaceBsp{};
    s.surf.plane = plane;
    s.surf.flags = flags;
    // -1 marks links and handles that are not set. The shader's number goes into info, not into
    // surf.shader.
    s.surf.drawPos = -1;
    s.surf.decalHead = -1;
    s.surf.shader = -1;
    s.surf.lightmapTexture = -1;
    s.info = tBspSurfInfo{};
    s.info.shader = int16_t(shader);
    s.info.lightmap.first = -1;
    int tx = 0, ty = 0, page = 0;
    if (lightmap)
    {
        // Placement 70 lands on page 1, column 6, row 0, with u = 6 * 8 / 64 = 0.75. Without a
        // light map the tile stays 0 and the placement -1, so no tile is used up.
        const int index = int(placements.size());
        page = index / (kTilesPerRow * kTilesPerRow);
        tx = index % kTilesPerRow;
        ty = index / kTilesPerRow % kTilesPerRow;
        tBspLightmapPlacement pl = {};
        pl.page = page;
        pl.u = float(tx * kTile) / kPage;
        pl.v = float(ty * kTile) / kPage;
        pl.origin = corner;
        // The edge carries its own length, hence the second division by the cell side: along a
        // full cell edge of 64 units the dot product with s grows by 8 / 64, the width of one
        // tile.
        pl.s = eu * (float(kTile) / (kPage * kCell * kCell));
        pl.t = ev * (float(kTile) / (kPage * kCell * kCell));
        placements.push_back(pl);
        s.info.lightmap.first = index;
        s.info.lightmap.count = 1;
    }
    // The surface is a polygon: its vertices go once around the edge, n
    // points to a side, in the winding of the corners corner, +eu, +eu+ev,
    // +ev. The walk starts one point before the +eu corner so that the first
    // three points never lie on one line (texture axes are taken from them).
    const int n = std::max(1, L.tess);
    // The four loops each leave out their end corner, which the next one adds, so the ring has 4 *
    // n different points.
    std::vector<std::pair<int, int>> ring;   // grid points (i, j), 0..n each
    for (int k = 0; k < n; ++k)
        ring.push_back({k, 0});
    for (int k = 0; k < n; ++k)
        ring.push_back({n, k});
    for (int k = n; k > 0; --k)
        ring.push_back({k, n});
    for (int k = n; k > 0; --k)
        ring.push_back({0, k});
    // For n = 2 the ring then begins (1, 0), (2, 0), (2, 1), which turns at the corner. For n = 1
    // nothing moves, as (0, 0) already stands before (1, 0).
    std::rotate(ring.begin(), ring.begin() + (n - 1), ring.end());
    // A face whose normal points against eu x ev walks its edge the other way
    // round, so polygon and triangles wind about the face's own normal and the
    // face is not culled as a back face. The walk again starts one point
    // before a corner.
    if (Dot(Cross(eu, ev), normal) <= 0.0f)
    {
        std::reverse(ring.begin(), ring.end());
        const auto c = std::find(ring.begin(), ring.end(), std::make_pair(0, 0));
        const size_t at = size_t(c - ring.begin());
        // Adding the ring size before taking the remainder keeps the step back from going below
        // zero when (0, 0) stands first. For n = 2 the reversed walk begins (1, 0), (0, 0), (0,
        // 1).
        std::rotate(ring.begin(), ring.begin() + long((at + ring.size() - 1) % ring.size()), ring.end());
    }
    s.surf.bound.Init();
    for (const auto& g : ring)
    {
        const float fu = float(g.first) / n, fv = float(g.second) / n;
        const tVect3 p = corner + eu * fu + ev * fv;
        // The half pixel and the span of kTile - 1 put the edge vertices on the centres of the
        // tile's outer pixels, so filtering does not reach into the next tile. In tile 0 the range
        // is 0.5 / 64 to 7.5 / 64.
        const float lu = (float(tx * kTile) + 0.5f + fu * (kTile - 1)) / kPage;
        const float lv = (float(ty * kTile) + 0.5f + fv * (kTile - 1)) / kPage;
        // Texture coordinates come from the world position and not from the corner, so the pattern
        // runs on across neighbouring cells. With a full cell edge, a point at 128 along it gets
        // 128 * 64 / 4096 = 2.
        s.verts.push_back(tVXBsp(p, normal, Dot(p, eu) / (kCell * kCell), Dot(p, ev) / (kCell * kCell), lu, lv));
        s.surf.bound.Add(p);
    }
    // Triangles in the same winding: a fan from the first corner over the
    // points of the two far sides (never three points of one side; a
    // one-quad face keeps its two triangles across corner to far corner).
    const int m = int(ring.size());
    // The rotations above moved the corner (0, 0) away from a fixed place, so it is searched for;
    // the ring holds it exactly once.
    int origin = 0;
    while (ring[size_t(origin)] != std::make_pair(0, 0))
        ++origin;
    // Gives 2 * n triangles. For n = 2 they are (0, 2, 3), (0, 3, 4), (0, 4, 5) and (0, 5, 6),
    // counted from the corner. Points inside the two sides that meet at the corner get no
    // triangle, since they lie on the fan's outer edges.
    for (int k = n; k < 3 * n; ++k)
    {
        const uint16_t tri[3] = {uint16_t(origin), uint16_t((origin + k) % m), uint16_t((origin + k + 1) % m)};
        s.indices.insert(s.indices.end(), tri, tri + 3);
    }
    s.surf.numVerts = int(s.verts.size());
    s.surf.numIndices = uint16_t(s.indices.size());
    // Surfaces are numbered by this call. A caller that stores a surface's number must read
    // surfs.size() before it calls AddQuad.
    surfs.push_back(std::move(s));
    (void)leafCell;
}

int cGen::AddBoxBrushPlanes(const tAABB& box, int out[6])
{
    for (int a = 0; a < 3; ++a)
    {
        // Normals point out of the box, first the three low faces and then the three high ones.
        // Code that walks the six sides with k % 3 as axis and k < 3 as the low side relies on
        // this order.
        out[a] = Plane(a, -1.0f, box.min[a]);
        out[a + 3] = Plane(a, 1.0f, box.max[a]);
    }
    return 6;
}

void cGen::AddDetails(int leaf, int cx, int cy, int cz, std::vector<uint16_t>& beziers, std::vector<uint16_t>& models,
                      std::vector<uint16_t>& invs, int& firstGroup, int& numGroups)
{
    // The low corner of the cell; the offsets below are distances within a cell and stand on its
    // floor.
    const tVect3 o(float(cx) * kCell, float(cy) * kCell, float(cz) * kCell);
    // A crate: a brush whose six sides are surfaces, reached through a brush group.
    {
        const tAABB box(o + tVect3(8, 8, 0), o + tVect3(40, 40, 32));
        int sidePlanes[6];
        AddBoxBrushPlanes(box, sidePlanes);
        tBspBrush brush = {};
        brush.firstSide = int(brushSides.size());
        brush.numSides = 6;
        brush.flags = BRUSH_FACE;
        brush.bound = ToWorld(box);
        for (int k = 0; k < 6; ++k)
        {
            const int axis = k % 3;
            const float sign = k < 3 ? -1.0f : 1.0f;
            tVect3 n = nullVect;
            n[axis] = sign;
            // Taking the next two axes in cyclic order makes eu x ev point along +axis. The three
            // low sides have the opposite normal, and AddQuad reverses their winding.
            const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
            tVect3 corner = box.min, eu = nullVect, ev = nullVect;
            if (sign > 0)
                corner[axis] = box.max[axis];
            eu[ua] = box.max[ua] - box.min[ua];
            ev[va] = box.max[va] - box.min[va];
            tBspBrushSide side;
            side.plane = sidePlanes[k];
            // Read before AddQuad adds the surface, so the brush side names the surface made at
            // the end of this same turn.
            side.surf = int(surfs.size());
            side.texVecs = int(texVecs.size());
            brushSides.push_back(side);
            tTexVecsInfo tv = {};
            // One texture repeat per cell, the same scale that AddQuad gives the vertices.
            tv.s[WorldAxis(ua)] = 1.0f / kCell;
            tv.t[WorldAxis(va)] = 1.0f / kCell;
            texVecs.push_back(tv);
            AddQuad(leaf, corner, eu, ev, n, sidePlanes[k], SH_CRATE, 0, true);
        }
        tBspBrushGroup group = {};
        group.firstBrush = uint16_t(brushes.size());
        group.numBrushes = 1;
        group.bound = ToWorld(box);
        // The group's box is half a unit larger than the brush on each side, so a box that just
        // touches the crate overlaps the group.
        group.bound.Inflate(0.5f);
        firstGroup = int(groups.size());
        numGroups = 1;
        groups.push_back(group);
        // group.firstBrush was taken from brushes.size() above, so the brush has to be the next
        // one added.
        brushes.push_back(brush);
    }
    // A clip brush (invisible).
    {
        tBspInvBrush clip = {};
        clip.contents = 0x10000;
        const tAABB box(o + tVect3(44, 4, 0), o + tVect3(60, 20, 48));
        clip.bound = ToWorld(box);
        int p[6];
        AddBoxBrushPlanes(box, p);
        // The leaf's list gets the number that the next line gives to the brush; invPlanes grows
        // in step with invBrushes, and Commit pairs the two by index.
        invs.push_back(uint16_t(invBrushes.size()));
        invBrushes.push_back(clip);
        invPlanes.emplace_back(p, p + 6);
    }
    // A Bezier arch along the cell x axis: ring size 9, two rows, both caps.
    {
        // Path 0 is the one that Commit builds. It reads beziersFirstSurf from here to tie the
        // path to its surfaces.
        beziers.push_back(0);
        beziersFirstSurf = int(surfs.size());
        const int floorPlane = Plane(2, 1.0f, o.z);
        // Four surfaces in a fixed order: first cap, two rows, second cap. They carry no vertices
        // or indices, since the shape is in the path's own points; Commit leaves their geometry
        // pointers null.
        for (int k = 0; k < 4; ++k)
        {
            tSurfBuild s;
            s.surf = tSurfaceBsp{};
            s.surf.plane = floorPlane;
            s.surf.drawPos = -1;
            s.surf.decalHead = -1;
            s.surf.shader = -1;
            s.surf.lightmapTexture = -1;
            s.surf.bound = ToWorld(tAABB(o + tVect3(8, 24, 40), o + tVect3(56, 40, 56)));
            s.info = tBspSurfInfo{};
            s.info.shader = SH_PIPE;
            s.info.lightmap.first = -1;
            surfs.push_back(std::move(s));
        }
    }
    // Static placements: two names, one of them water.
    {
        for (int k = 0; k < 3; ++k)
        {
            tBspModel m = {};
            m.name = uint8_t(k == 1 ? 1 : 0);
            // The three props stand at x offsets 16, 28 and 40. The middle one uses name 1 and the
            // other two share name 0.
            const tVect3 at = o + tVect3(16.0f + 12.0f * k, 52, 0);
            m.pos = ToWorld(at);
            m.scale = tVect3(1, 1, 1);
            m.bound = ToWorld(tAABB(at - tVect3(4, 4, 0), at + tVect3(4, 4, 8)));
            m.flags = k == 1 ? MODEL_PLACE_WATER : (k == 2 ? MODEL_PLACE_BLENDED : 0);
            models.push_back(uint16_t(statics.size()));
            statics.push_back(m);
        }
    }
}

// Arrays from the tracked allocator (null for none), as the reader makes them.
template <class T>
T* Tracked(const std::vector<T>& v)
{
    if (v.empty())
        return nullptr;
    // The elements are copied as raw bytes, so T must be a plain record. Pointers inside it are
    // copied as they are and have to be set afterwards where they are to point into the world's
    // arrays.
    T* block = static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * v.size()));
    memcpy(static_cast<void*>(block), v.data(), sizeof(T) * v.size());
    return block;
}

template <class T>
T* TrackedZero(size_t count)
{
    // A count of 0 still asks for one element, so unlike Tracked the result is a real block even
    // when there is nothing to store.
    T* block = static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * (count ? count : 1)));
    memset(static_cast<void*>(block), 0, sizeof(T) * (count ? count : 1));
    return block;
}

bool cGen::Clear(const tVect3& from, const tVect3& to) const
{
    // Cell by cell along the segment (coordinates in cells).
    const tVect3 a = from * (1.0f / kCell), b = to * (1.0f / kCell);
    int cell[3] = {int(std::floor(a.x)), int(std::floor(a.y)), int(std::floor(a.z))};
    int step[3];
    float tMax[3], tDelta[3];
    for (int k = 0; k < 3; ++k)
    {
        const float d = b[k] - a[k];
        // An axis without movement gets 2.0 for both times. That is past the end of the segment,
        // so the axis is not chosen while another crossing remains.
        step[k] = d > 0 ? 1 : d < 0 ? -1 : 0;
        tDelta[k] = step[k] ? 1.0f / std::fabs(d) : 2.0f;
        // The way to the first cell border in the direction of travel. Starting at 1.5 and going 2
        // cells up, the border is 0.5 away and is reached at t = 0.25; the next one follows 0.5
        // later.
        const float edge = step[k] > 0 ? float(cell[k] + 1) - a[k] : a[k] - float(cell[k]);
        tMax[k] = step[k] ? edge * tDelta[k] : 2.0f;
    }
    const int last[3] = {int(std::floor(b[0])), int(std::floor(b[1])), int(std::floor(b[2]))};
    for (;;)
    {
        // Tested on entering a cell, the first and last included, so a segment that starts or ends
        // in solid is not clear.
        if (Leaf(cell[0], cell[1], cell[2]) < 0)
            return false;
        if (cell[0] == last[0] && cell[1] == last[1] && cell[2] == last[2])
            return true;
        const int k = tMax[0] < tMax[1] ? (tMax[0] < tMax[2] ? 0 : 2) : (tMax[1] < tMax[2] ? 1 : 2);
        // The next border lies beyond the end. This also ends the walk when rounding made it miss
        // the last cell.
        if (tMax[k] > 1.0f)
            return true;
        cell[k] += step[k];
        tMax[k] += tDelta[k];
    }
}

bool cGen::Sees(int a, int b) const
{
    // Samples: the centre and the eight corners drawn in by a tenth of a cell.
    auto samples = [](const std::tuple<int, int, int>& c, tVect3 out[9]) {
        const tVect3 lo(float(std::get<0>(c)) * kCell, float(std::get<1>(c)) * kCell, float(std::get<2>(c)) * kCell);
        out[0] = lo + tVect3(0.5f, 0.5f, 0.5f) * kCell;
        for (int k = 0; k < 8; ++k)
            out[k + 1] = lo + tVect3(k & 1 ? 0.9f : 0.1f, k & 2 ? 0.9f : 0.1f, k & 4 ? 0.9f : 0.1f) * kCell;
    };
    // Two cells of one room box always see each other (a box is convex).
    if (boxOf[size_t(a)] >= 0 && boxOf[size_t(a)] == boxOf[size_t(b)])
        return true;
    tVect3 pa[9], pb[9];
    samples(leafCells[size_t(a)], pa);
    samples(leafCells[size_t(b)], pb);
    // Centre to centre, then each centre to the other cell's corners.
    if (Clear(pa[0], pb[0]))
        return true;
    for (int k = 1; k < 9; ++k)
        if (Clear(pa[0], pb[k]) || Clear(pa[k], pb[0]))
            return true;
    return false;
}

int cGen::Build()
{
    // Cells and rooms; doorway cells belong to the room they leave.
    room.assign(size_t(L.nx * L.ny * L.nz), -1);
    leafOf.assign(room.size(), -1);
    for (size_t r = 0; r < L.rooms.size(); ++r)
    {
        const tBox3& b = L.rooms[r];
        for (int z = b.z0; z < b.z1; ++z)
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                    room[size_t((z * L.ny + y) * L.nx + x)] = int(r);
    }
    for (const tDoor& d : L.doors)
        room[size_t((d.z * L.ny + d.y) * L.nx + d.x)] = d.from;
    // Leaves room by room: the room's box, then its doorways.
    for (size_t r = 0; r < L.rooms.size(); ++r)
    {
        const tBox3& b = L.rooms[r];
        for (int z = b.z0; z < b.z1; ++z)
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                {
                    leafOf[size_t((z * L.ny + y) * L.nx + x)] = int(leafCells.size());
                    leafCells.emplace_back(x, y, z);
                    leafRoom.push_back(int(r));
                    boxOf.push_back(int(r));
                }
        for (const tDoor& d : L.doors)
            if (d.from == int(r))
            {
                leafOf[size_t((d.z * L.ny + d.y) * L.nx + d.x)] = int(leafCells.size());
                leafCells.emplace_back(d.x, d.y, d.z);
                leafRoom.push_back(int(r));
                boxOf.push_back(-1);
            }
    }
    const int nLeafs = int(leafCells.size());
    // The limit follows from the 16-bit node children: leaf number n is stored as -n - 1, so 32767
    // is the last that fits.
    if (nLeafs > 32768)
    {
        fprintf(stderr, "worldgen: %d leaves, at most 32768\n", nLeafs);
        return 0;
    }
    {
        const tBox3& r0 = L.rooms[0];
        // The floor cell at the far x end of the first room. In "onebox" this is cell (3, 1, 1),
        // away from the details in cell (1, 1, 1).
        waterCell[0] = r0.x1 - 1;
        waterCell[1] = r0.y0;
        waterCell[2] = r0.z0;
    }
    // The last room has the sky for its ceiling. In a preset with one room this is also the room
    // with the water and the details.
    const int skyRoom = int(L.rooms.size()) - 1;

    // The tree.
    tAABB rootBound;
    BuildTree(tBox3{0, 0, 0, L.nx, L.ny, L.nz}, rootBound);
    // Child node numbers are positive 16-bit values. An empty list means that the root range was
    // solid or a single cell, and then there is no node to start from.
    if (nodes.empty() || nodes.size() > 32767)
    {
        fprintf(stderr, "worldgen: %d nodes, need 1 to 32767\n", int(nodes.size()));
        return 0;
    }

    // Leaves with their surfaces; portals between empty cells.
    static const int dirs[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    leafs.resize(size_t(nLeafs));
    leafLists.resize(size_t(nLeafs) * 4);
    int firstSkyInv = -1;
    for (int i = 0; i < nLeafs; ++i)
    {
        const auto [x, y, z] = leafCells[size_t(i)];
        tBspLeaf& leaf = leafs[size_t(i)];
        leaf = tBspLeaf{};
        // A leaf's surfaces form one run from here. Whatever adds surfaces for another leaf must
        // stay out of this turn of the loop, or the count taken at its end would be wrong.
        leaf.firstSurf = int(surfs.size());
        leaf.parent = -1;
        leaf.entLink[0] = leaf.entLink[1] = -1;
        leaf.bound = CellBox(x, y, z);
        leaf.zone = uint16_t(leafRoom[size_t(i)]);
        const bool water = x == waterCell[0] && y == waterCell[1] && z == waterCell[2];
        leaf.contents = water ? 1 : 0;
        // The hull: the cell's six face planes, normals inwards.
        for (int axis = 0; axis < 3; ++axis)
        {
            const float lo = float(axis == 0 ? x : axis == 1 ? y : z) * kCell;
            // For a cell at x = 1 this gives the plane at 64 facing +x and the plane at 128 facing
            // -x, so the inside of the cell is in front of all six.
            hullPlanes.push_back(uint16_t(Plane(axis, 1.0f, lo)));
            hullPlanes.push_back(uint16_t(Plane(axis, -1.0f, lo + kCell)));
        }
        for (int k = 0; k < 6; ++k)
        {
            const int nx = x + dirs[k][0], ny = y + dirs[k][1], nz = z + dirs[k][2];
            const int other = Leaf(nx, ny, nz);
            const int axis = k / 2;
            const bool up = dirs[k][axis] > 0;
            if (other >= 0)
            {
                // Both leaves meet this face on their own turns; taking it from the lower number
                // makes one portal per pair.
                if (other > i)
                {
                    portals.push_back(tBspPortal{{uint16_t(i), uint16_t(other)}});
                    // The shared face: corner + (u, v) over the other two axes.
                    const int pu = (axis + 1) % 3, pv = (axis + 2) % 3;
                    tVect3 c(float(x) * kCell, float(y) * kCell, float(z) * kCell), du = nullVect, dv = nullVect;
                    if (up)
                        c[axis] += kCell;
                    du[pu] = kCell;
                    dv[pv] = kCell;
                    // The corners go once around the face. Four points are added for each portal,
                    // which lets Commit find portal i's points at 4 * i.
                    for (const tVect3& q : {c, c + du, c + du + dv, c + dv})
                        portalPoints.push_back(ToWorld(q));
                }
                // An open neighbour means no wall, whichever of the two leaves made the portal.
                continue;
            }
            // A wall: its normal points into the cell.
            const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
            tVect3 corner(float(x) * kCell, float(y) * kCell, float(z) * kCell), eu = nullVect, ev = nullVect, n = nullVect;
            if (up)
                corner[axis] += kCell;
            eu[ua] = kCell;
            ev[va] = kCell;
            // On the low side eu x ev already points into the cell; on the high side the normal is
            // turned, and AddQuad reverses the winding to match.
            n[axis] = up ? -1.0f : 1.0f;
            const int plane = Plane(axis, n[axis], corner[axis]);
            int shader = SH_WALL;
            uint32_t flags = 0;
            bool lightmap = true;
            if (axis == 2 && !up)
                shader = water ? SH_WATER : SH_FLOOR;
            if (axis == 2 && up)
                shader = SH_CEILING;
            if (water && shader == SH_WATER)
                flags |= SURF_WATER;
            // Comes after the ceiling choice and overrides it. Sky surfaces take no light-map
            // tile.
            if (axis == 2 && up && leafRoom[size_t(i)] == skyRoom)
            {
                shader = SH_SKY;
                flags |= SURF_SKY;
                lightmap = false;
            }
            AddQuad(i, corner, eu, ev, n, plane, shader, flags, lightmap);
        }
        int firstGroup = 0, numGroups = 0;
        std::vector<uint16_t>& beziers = leafLists[size_t(i) * 4 + 1];
        std::vector<uint16_t>& models = leafLists[size_t(i) * 4 + 2];
        std::vector<uint16_t>& invs = leafLists[size_t(i) * 4 + 3];
        // Runs after the walls and before the counts below, so the crate and arch surfaces fall
        // into leaf 0's run.
        if (i == 0)
            AddDetails(i, x, y, z, beziers, models, invs, firstGroup, numGroups);
        // The sky room's top cell holds a sky brush.
        if (leafRoom[size_t(i)] == skyRoom && firstSkyInv < 0 && z == L.rooms[size_t(skyRoom)].z1 - 1)
        {
            tBspInvBrush sky = {};
            sky.contents = BRUSH_SKY;
            const tAABB box(float(x) * kCell + 8, float(y) * kCell + 8, float(z) * kCell + 48, float(x) * kCell + 56,
                            float(y) * kCell + 56, float(z + 1) * kCell);
            sky.bound = ToWorld(box);
            int p[6];
            AddBoxBrushPlanes(box, p);
            firstSkyInv = int(invBrushes.size());
            invs.push_back(uint16_t(firstSkyInv));
            invBrushes.push_back(sky);
            invPlanes.emplace_back(p, p + 6);
        }
        leaf.firstBrushGroup = uint16_t(firstGroup);
        leaf.numBrushGroups = uint16_t(numGroups);
        // Taken once the leaf's last surface has been added; an earlier count would lose the
        // surfaces from AddDetails.
        leaf.numSurfs = uint16_t(int(surfs.size()) - leaf.firstSurf);
        leaf.numBeziers = uint16_t(beziers.size());
        leaf.numModels = uint16_t(models.size());
        leaf.numInvBrushes = uint16_t(invs.size());
        if (i == 0)
        {
            // The further list the world holds as read.
            leafLists[0].push_back(7);
            leaf.numExtra = 1;
        }
    }

    // Zone portals: each doorway's face into the next room.
    zonePortalLists.resize(L.rooms.size());
    for (const tDoor& d : L.doors)
    {
        const int a = Leaf(d.x, d.y, d.z);
        const int b = d.axis == 0 ? Leaf(d.x + 1, d.y, d.z) : Leaf(d.x, d.y + 1, d.z);
        tBspZonerGroup zp = {};
        // The face on the doorway's far side. For the "tworooms" door at x = 4 it stands at 5 * 64
        // = 320, where the second room begins.
        const float at = float((d.axis == 0 ? d.x : d.y) + 1) * kCell;
        zp.plane = Plane(d.axis, 1.0f, at);
        zp.numLeafs = 2;
        // The two links are added further down, the doorway's leaf first and then the room's, so
        // entry p of the portals owns links 2 * p and 2 * p + 1.
        zp.firstEntry = uint16_t(zoneLinks.size());
        zp.flags = ZONE_PORTAL_OPEN;
        const int ua = d.axis == 0 ? 1 : 0;
        tVect3 c(float(d.x) * kCell, float(d.y) * kCell, float(d.z) * kCell);
        c[d.axis] = at;
        tVect3 eu = nullVect, ev = nullVect;
        eu[ua] = kCell;
        ev[2] = kCell;
        zp.corners[0] = ToWorld(c);
        zp.corners[1] = ToWorld(c + eu);
        zp.corners[2] = ToWorld(c + eu + ev);
        zp.corners[3] = ToWorld(c + ev);
        zp.bound.Init();
        for (const tVect3& p : zp.corners)
            zp.bound.Add(p);
        zoneLinks.push_back(tBspZoneLink{int16_t(a), {}});
        zoneLinks.push_back(tBspZoneLink{int16_t(b), {}});
        const uint16_t index = uint16_t(zonePortals.size());
        zonePortals.push_back(zp);
        // Both rooms list the same portal, so the lists hold twice as many entries as there are
        // doors.
        zonePortalLists[size_t(d.from)].push_back(index);
        zonePortalLists[size_t(d.to)].push_back(index);
    }
    // Nothing after this can fail, so the world is replaced only when the build is complete.
    Commit();
    return 1;
}

// Run this before surfaces and placements are copied into the world, because it adds to placements
// and changes the light-map range of the floors it picks. The box test is done in the world frame,
// where y is up.
std::vector<int> cGen::LinkRoomLights(std::vector<tWorldGenLightRoom>& rooms)
{
    std::vector<int> lit;
    for (const tBox3& b : L.rooms)
    {
        tWorldGenLightRoom room;
        room.box = ToWorld(tAABB(float(b.x0) * kCell, float(b.y0) * kCell, float(b.z0) * kCell, float(b.x1) * kCell,
                                 float(b.y1) * kCell, float(b.z1) * kCell));
        for (size_t i = 0; i < surfs.size() && room.surfaces.size() < 32; ++i)
        {
            tSurfBuild& sb = surfs[i];
            const tVect3 c = (sb.surf.bound.min + sb.surf.bound.max) * 0.5f;
            // The floor lies exactly on the room's low y, so that side of the test includes
            // equality. In x and z the surface's centre has to be inside, which leaves out doorway
            // floors although they belong to the room's zone.
            if (sb.info.shader != SH_FLOOR || sb.info.lightmap.first < 0 || c.x <= room.box.min.x ||
                c.x >= room.box.max.x || c.z <= room.box.min.z || c.z >= room.box.max.z || c.y < room.box.min.y ||
                c.y >= room.box.max.y)
                continue;
            // Variant 0 (unlit) keeps the tile the vertices carry; variant 1
            // is a new tile baked with the light.
            const tBspLightmapPlacement unlit = placements[size_t(sb.info.lightmap.first)];
            const int first = int(placements.size());
            // The variants of a surface must follow each other, so the unlit placement is repeated
            // at the end with its old page and position. With 100 placements so far, 100 is the
            // copy and 101 the lit one, on page 1 at u = 0.625 and v = 0.5.
            placements.push_back(unlit);
            const int index = first + 1;
            tBspLightmapPlacement on = unlit;
            on.page = index / (kTilesPerRow * kTilesPerRow);
            on.u = float(index % kTilesPerRow * kTile) / kPage;
            on.v = float(index / kTilesPerRow % kTilesPerRow * kTile) / kPage;
            placements.push_back(on);
            sb.info.lightmap.first = first;
            sb.info.lightmap.count = 2;
            // Commit paints these tiles after it has filled the pages with their base pattern.
            lit.push_back(index);
            room.surfaces.push_back(int(i));
        }
        rooms.push_back(room);
    }
    return lit;
}

void cGen::Commit()
{
    w.Free();
    cBspTree& t = w;
    std::vector<tWorldGenLightRoom> lightRooms;
    // Has to come before the placement and surface arrays are made below: it lengthens the one and
    // edits the other.
    const std::vector<int> litTiles = LinkRoomLights(lightRooms);
    const int nLeafs = int(leafs.size());

    // INFO.
    uint8_t* info = t.m_info;
    memset(info, 0, BSP_INFO_SIZE);
    StoreLE16(info + BSP_INFO_MAJOR, 7);
    StoreLE16(info + BSP_INFO_MINOR, uint16_t(opt.minorVersion));
    StoreLE32(info + BSP_INFO_MERGE, 1);
    StoreLE32(info + BSP_INFO_TJUNC, 1);
    StoreLE32(info + BSP_INFO_FLOOD, 1);
    StoreLE32(info + BSP_INFO_FULLVIS, opt.vis ? 1 : 0);
    StoreLE16(info + BSP_INFO_LIGHT_SAMPLES, 4);
    memcpy(info + BSP_INFO_COMPUTER, "worldgen", 8);
    // The times are constants and not clock readings, so the same preset and options give the same
    // values on each run.
    StoreLE32(info + BSP_INFO_BSP_TIME, 3725);
    StoreLE32(info + BSP_INFO_VIS_TIME, 61);
    StoreLE32(info + BSP_INFO_LIGHT_TIME, 7322);
    StoreLE32(info + BSP_INFO_PATH_TIME, 5);
    StoreLE32(info + BSP_INFO_EAX_TIME, 0);
    StoreLE32(info + BSP_INFO_MAP_ID, opt.mapId);

    t.m_nPlanes = int(planes.size());
    t.m_pPlanes = Tracked(planes);
    t.m_nNodes = int(nodes.size());
    t.m_pNodes = Tracked(nodes);

    // Leaves and their lists in one block.
    size_t entries = 0;
    // One block serves all leaf lists. It is sized first, so the pointers given out below stay
    // valid.
    for (const auto& l : leafLists)
        entries += l.size();
    t.m_nLeafs = nLeafs;
    t.m_pLeafs = Tracked(leafs);
    t.m_pLeafLists = TrackedZero<uint16_t>(entries);
    uint16_t* at = t.m_pLeafLists;
    for (int i = 0; i < nLeafs; ++i)
    {
        // Same order as the four entries per leaf in leafLists. An empty list gets null and takes
        // no space in the block.
        uint16_t** lists[4] = {&t.m_pLeafs[i].extraList, &t.m_pLeafs[i].bezierList, &t.m_pLeafs[i].modelList,
                               &t.m_pLeafs[i].invBrushList};
        for (int k = 0; k < 4; ++k)
        {
            const auto& l = leafLists[size_t(i) * 4 + size_t(k)];
            *lists[k] = l.empty() ? nullptr : at;
            for (uint16_t v : l)
                *at++ = v;
        }
    }
    // Needs nodes and leaves already in the world. Build left the parents at -1; node 0 is the
    // root.
    t.SetParents(0, -1);

    // Surfaces, their vertices and indices, their information.
    t.m_nSurfs = int(surfs.size());
    t.m_pSurfs = TrackedZero<tSurfaceBsp>(surfs.size());
    t.m_pSurfInfo = TrackedZero<tBspSurfInfo>(surfs.size());
    size_t bytes = 0;
    // For each surface the vertices come first and then the indices, rounded up to 4 bytes so that
    // the next surface's vertices stay aligned: 3 indices take 6 bytes and occupy 8. The copying
    // loop below must step by the same amounts.
    for (const tSurfBuild& s : surfs)
        bytes += s.verts.size() * sizeof(tVXBsp) + ((s.indices.size() * 2 + 3) & ~size_t(3));
    t.m_pSurfVertexData = TrackedZero<uint8_t>(bytes);
    t.m_pSurfOrder = TrackedZero<int32_t>(surfs.size());
    uint8_t* data = t.m_pSurfVertexData;
    for (size_t i = 0; i < surfs.size(); ++i)
    {
        tSurfaceBsp& s = t.m_pSurfs[i];
        s = surfs[i].surf;
        t.m_pSurfInfo[i] = surfs[i].info;
        t.m_pSurfOrder[i] = -1;
        // Overwrites what the copied record held. The arch's surfaces have no geometry, so they
        // get null and data does not move.
        s.verts = surfs[i].verts.empty() ? nullptr : reinterpret_cast<tVXBsp*>(data);
        if (s.verts)
            memcpy(data, surfs[i].verts.data(), surfs[i].verts.size() * sizeof(tVXBsp));
        data += surfs[i].verts.size() * sizeof(tVXBsp);
        s.indices = surfs[i].indices.empty() ? nullptr : reinterpret_cast<uint16_t*>(data);
        if (s.indices)
            memcpy(data, surfs[i].indices.data(), surfs[i].indices.size() * 2);
        data += (surfs[i].indices.size() * 2 + 3) & ~size_t(3);
        t.m_nTriangles += s.numIndices / 3;
    }

    // Shaders.
    t.m_nShaders = SH_COUNT;
    t.m_pShaders = TrackedZero<tBspShader>(SH_COUNT);
    for (int i = 0; i < SH_COUNT; ++i)
    {
        snprintf(t.m_pShaders[i].name, sizeof(t.m_pShaders[i].name), "%s", kShaderNames[i]);
        t.m_pShaders[i].handle = -1;
    }

    // Brushes, groups, texture vectors, invisible brushes.
    t.m_nBrushes = int(brushes.size());
    t.m_pBrushes = Tracked(brushes);
    t.m_nBrushSides = int(brushSides.size());
    t.m_pBrushSides = Tracked(brushSides);
    t.m_nBrushGroups = int(groups.size());
    t.m_pBrushGroups = Tracked(groups);
    t.m_pBrushZonePortal = TrackedZero<int32_t>(brushes.size());
    for (size_t i = 0; i < brushes.size(); ++i)
        t.m_pBrushZonePortal[i] = -1;
    t.m_nTexVecsInfos = int(texVecs.size());
    t.m_pTexVecsInfos = Tracked(texVecs);
    t.m_nInvBrushes = int(invBrushes.size());
    t.m_pInvBrushes = Tracked(invBrushes);
    t.m_pInvBrushPlanes = TrackedZero<int32_t>(invBrushes.size() * 6);
    for (size_t i = 0; i < invBrushes.size(); ++i)
    {
        t.m_pInvBrushes[i].numPlanes = int(invPlanes[i].size());
        // Each brush has a fixed stretch of six planes, which fits because all invisible brushes
        // here are boxes. A brush with more sides would need a running offset.
        t.m_pInvBrushes[i].planes = t.m_pInvBrushPlanes + i * 6;
        memcpy(t.m_pInvBrushes[i].planes, invPlanes[i].data(), invPlanes[i].size() * 4);
    }
    t.m_nInvBrushModels = t.m_nInvBrushes;
    t.m_pInvBrushModels = TrackedZero<int32_t>(invBrushes.size());
    for (int i = 0; i < t.m_nInvBrushes; ++i)
        t.m_pInvBrushModels[i] = i == 0 ? 0 : -1;

    // Zones, the zoner leaf table, zone portals, draw zones.
    t.m_nZones = int(L.rooms.size());
    t.m_pZones = TrackedZero<tBspZone>(L.rooms.size());
    size_t zoneEntries = 0;
    for (const auto& l : zonePortalLists)
        zoneEntries += l.size();
    t.m_pZoneLists = TrackedZero<uint16_t>(zoneEntries);
    uint16_t* zat = t.m_pZoneLists;
    t.m_nDrawZones = t.m_nZones;
    t.m_pDrawZones = TrackedZero<tBspDrawZone>(L.rooms.size());
    for (int r = 0, first = 0; r < t.m_nZones; ++r)
    {
        tBspZone& z = t.m_pZones[r];
        int count = 0;
        tAABB bound;
        bound.Init();
        // Stops at the first leaf of another room, which is enough because the leaves are numbered
        // room by room. first then moves on by the count, so the zones cover the leaves without
        // gaps.
        for (int i = first; i < nLeafs && leafRoom[size_t(i)] == r; ++i, ++count)
            bound.Add(leafs[size_t(i)].bound);
        z.firstLeaf = uint16_t(first);
        z.numLeafs = uint16_t(count);
        z.group = uint16_t(r);
        z.numList = uint16_t(zonePortalLists[size_t(r)].size());
        // Zones cut their lists from one block, and zat moves on by as many entries as the zone
        // has.
        z.list = z.numList ? zat : nullptr;
        for (uint16_t v : zonePortalLists[size_t(r)])
            *zat++ = v;
        t.m_pDrawZones[r].word0 = r;
        t.m_pDrawZones[r].bound = bound;
        first += count;
    }
    t.m_nZoneLinks = int(zoneLinks.size());
    t.m_pZoneLinks = Tracked(zoneLinks);
    t.m_nZonePortals = int(zonePortals.size());
    t.m_pZonePortals = Tracked(zonePortals);
    t.m_nPortals = int(portals.size());
    t.m_pPortals = Tracked(portals);
    // Portal polygons and leaf hulls for the portal file.
    t.m_nPrtPortals = t.m_nPortals;
    // The portal records point into the shared point array, four points each, in the order in
    // which Build added them.
    t.m_pPrtPortals = TrackedZero<tBspPrtPortal>(portals.size());
    t.m_pPrtPoints = Tracked(portalPoints);
    for (size_t i = 0; i < portals.size(); ++i)
    {
        tBspPrtPortal& p = t.m_pPrtPortals[i];
        p.numPoints = 4;
        p.points = t.m_pPrtPoints + 4 * i;
        p.bound.Init();
        for (int k = 0; k < 4; ++k)
            p.bound.Add(p.points[k]);
    }
    t.m_nLeafHulls = nLeafs;
    t.m_pLeafHulls = TrackedZero<tBspLeafHull>(size_t(nLeafs));
    t.m_pLeafHullPlanes = Tracked(hullPlanes);
    for (int i = 0; i < nLeafs; ++i)
    {
        t.m_pLeafHulls[i].numPlanes = 6;
        t.m_pLeafHulls[i].planes = t.m_pLeafHullPlanes + 6 * i;
    }

    // The Bezier arch: caps on the first surfaces, rows between.
    {
        const int w9 = 9, rows = 2;
        t.m_nBeziers = 1;
        t.m_pBeziers = TrackedZero<tBezierPath>(1);
        tBezierPath& b = t.m_pBeziers[0];
        b.surfCount = 4;
        b.ringSize = uint16_t(w9);
        // The path owns four surfaces from here: the first and last are the caps, and the two
        // between belong to the rows. This matches the order in which AddDetails added them.
        b.firstSurf = beziersFirstSurf;
        b.flags = 0x2;
        b.enableBits = -1;
        b.selectFrame = -1;
        b.capSurf[0] = beziersFirstSurf;
        b.capSurf[1] = beziersFirstSurf + 3;
        b.rowCount = rows;
        t.m_pBezierRows = TrackedZero<tBezierRow>(rows);
        // 20 attributes for the two caps (ring size plus one each) and 18 for each row, 56
        // together. The cap and row pointers below divide this block in that order.
        t.m_pBezierAttrs = TrackedZero<tBezierAttr>(size_t(2 * (w9 + 1) + rows * w9 * 2));
        // Two rows lie between three rings, so there are 27 points.
        t.m_pBezierPoints = TrackedZero<tVect3>(size_t(w9 * (rows + 1)));
        t.m_pBezierLevels = TrackedZero<uint8_t>(size_t(w9 - 2));
        b.capData[0] = t.m_pBezierAttrs;
        b.capData[1] = t.m_pBezierAttrs + (w9 + 1);
        b.rows = t.m_pBezierRows;
        b.points = t.m_pBezierPoints;
        b.levels = t.m_pBezierLevels;
        const auto [cx, cy, cz] = leafCells[0];
        const tVect3 o(float(cx) * kCell, float(cy) * kCell, float(cz) * kCell);
        b.bound.Init();
        for (int k = 0; k <= rows; ++k)
            for (int g = 0; g < w9; ++g)
            {
                // Half a ring: an arch, so every inner point bends the curve.
                const float a = 3.14159265f * float(g) / float(w9 - 1);
                // The rings stand at x = 8, 32 and 56. Within a ring the angle goes from 0 to pi
                // in eight steps, so y runs from 40 over 32 at the top to 24, and the top is at z
                // = 56.
                const tVect3 p = ToWorld(o + tVect3(8.0f + 24.0f * k, 32.0f + 8.0f * std::cos(a), 48.0f + 8.0f * std::sin(a)));
                b.points[k * w9 + g] = p;
                b.bound.Add(p);
            }
        b.capCentre[0] = ToWorld(o + tVect3(8, 32, 48));
        b.capCentre[1] = ToWorld(o + tVect3(56, 32, 48));
        tBezierAttr* attr = t.m_pBezierAttrs;
        for (int k = 0; k < 2 * (w9 + 1) + rows * w9 * 2; ++k, ++attr)
        {
            const float a = 3.14159265f * float(k % w9) / float(w9 - 1);
            // The arch's normal (0, cos, sin) in the cell frame.
            attr->normal[WorldAxis(0)] = 0;
            attr->normal[WorldAxis(1)] = int8_t(std::lround(127.0f * std::cos(a)));
            attr->normal[WorldAxis(2)] = int8_t(std::lround(127.0f * std::sin(a)));
            attr->u = uint16_t(k * 64);
            attr->v = uint16_t(k * 32);
            attr->lu = uint16_t(k * 1000);
            attr->lv = uint16_t(k * 500);
        }
        for (int r = 0; r < rows; ++r)
        {
            t.m_pBezierRows[r].surf = beziersFirstSurf + 1 + r;
            t.m_pBezierRows[r].attrs = t.m_pBezierAttrs + 2 * (w9 + 1) + r * w9 * 2;
        }
        b.minDist2 = 1.0f;
        b.maxDist2 = -1.0f;
    }

    // Static models and their names.
    t.m_nModelNames = 2;
    t.m_pModelNames = TrackedZero<tBspModelName>(2);
    snprintf(t.m_pModelNames[0].name, BSP_MODEL_NAME_SIZE, "%s", "Models\\Props\\barrel.skin");
    snprintf(t.m_pModelNames[1].name, BSP_MODEL_NAME_SIZE, "%s", "Models\\Props\\WATERjug.skin");
    t.m_pModelNames[0].cullSize = 0.1f;
    t.m_nStaticModels = int(statics.size());
    t.m_pStaticModels = Tracked(statics);
    t.m_nVegModels = 0;

    // Brush models: the door and a water volume (a box of water in the
    // first room), each one box part of six polygons and a mesh.
    {
        const int kModels = 2;
        t.m_nModelShaders = 1;
        t.m_pModelShaders = TrackedZero<tBspShader>(1);
        snprintf(t.m_pModelShaders[0].name, BSP_SHADER_NAME_SIZE, "%s", "PropDoor");
        t.m_pModelShaders[0].handle = -1;
        t.m_nBrushModels = kModels;
        t.m_pBrushModels = TrackedZero<tBspBrushModel>(kModels);
        t.m_pModelParts = TrackedZero<tBspModelPart>(kModels);
        t.m_pModelSides = TrackedZero<tModelSide>(6 * kModels);
        t.m_pModelPoints = TrackedZero<tVect3>(24 * kModels);
        t.m_pModelNormals = TrackedZero<tVect3>(24 * kModels);
        t.m_pModelMeshes = TrackedZero<tBspModelMesh>(kModels);
        const size_t meshBytes = 24 * sizeof(tVXBsp) + 36 * 2;
        t.m_pModelMeshData = TrackedZero<uint8_t>(meshBytes * kModels);
        for (int mi = 0; mi < kModels; ++mi)
        {
            tBspBrushModel& m = t.m_pBrushModels[mi];
            // The lengths include the closing zero: 5 letters and 1 for the door, 6 and 1 for the
            // water.
            memcpy(m.name, mi == 0 ? "~door" : "~water", mi == 0 ? 6 : 7);
            m.numParts = 1;
            m.numMeshes = 1;
            // Laid out in the cell frame (standing on the first room's
            // floor, half.z the half height), then turned into the world.
            const tVect3 at = ToCells(leafs[0].bound.min) + (mi == 0 ? tVect3(32, 60, 0) : tVect3(96, 96, 0));
            m.pos = ToWorld(at);
            m.rot = m3x3(1, 0, 0, 0, 1, 0, 0, 0, 1);
            const tVect3 half = mi == 0 ? tVect3(24, 2, 32) : tVect3(24, 24, 16);
            m.bound = ToWorld(tAABB(at - tVect3(half.x, half.y, 0), at + tVect3(half.x, half.y, 2 * half.z)));
            m.axes[0] = ToWorld(tVect3(half.x, 0, 0));
            m.axes[1] = ToWorld(tVect3(0, half.y, 0));
            m.axes[2] = ToWorld(tVect3(0, 0, half.z));
            tBspModelPart& part = t.m_pModelParts[mi];
            m.parts = &part;
            part.numSides = 6;
            part.flags = 0;   // a solid box (flag 1 would make it a flat part)
            // Part, side and vertex positions are relative to the model's position, which is at
            // the middle of its base. The centre is therefore half the height above it; only the
            // two bounds are in world coordinates.
            part.centre = ToWorld(tVect3(0, 0, half.z));
            part.axes[0] = ToWorld(tVect3(1, 0, 0));
            part.axes[1] = ToWorld(tVect3(0, 1, 0));
            part.axes[2] = ToWorld(tVect3(0, 0, 1));
            part.half[0] = half.x;
            part.half[1] = half.y;
            part.half[2] = half.z;
            part.worldBound = m.bound;
            part.sides = t.m_pModelSides + 6 * mi;
            for (int k = 0; k < 6; ++k)
            {
                tModelSide& side = part.sides[k];
                const int axis = k % 3;
                const float sign = k < 3 ? -1.0f : 1.0f;
                // The box reaches the same distance both ways in x and y, so either sign gives d =
                // half. In height it runs from 0 to 2 * half.z: the door's top has d = 64 and its
                // bottom d = 0.
                side.plane = AxisPlane(WorldAxis(axis), sign, axis == 2 ? (sign > 0 ? 2 * half.z : 0.0f) : half[axis]);
                side.shader = 0;
                side.numPoints = 4;
                // 24 points per model, 4 for each of 6 sides: side 2 of the second model starts at
                // 24 + 8 = 32.
                side.points = t.m_pModelPoints + 24 * mi + k * 4;
                side.normals = t.m_pModelNormals + 24 * mi + k * 4;
                const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
                for (int c = 0; c < 4; ++c)
                {
                    tVect3 p(0, 0, half.z);
                    p[axis] += sign * half[axis];
                    p[ua] += ((c == 1 || c == 2) ? 1.0f : -1.0f) * half[ua];
                    p[va] += (c >= 2 ? 1.0f : -1.0f) * half[va];
                    side.points[c] = ToWorld(p);
                    side.normals[c] = side.plane.normal;
                }
                side.texVecs.s[WorldAxis(ua)] = 1.0f / kCell;
                side.texVecs.t[WorldAxis(va)] = 1.0f / kCell;
                side.decalHead = -1;
            }
            tBspModelMesh& mesh = t.m_pModelMeshes[mi];
            m.meshes = &mesh;
            mesh.shader = 0;
            mesh.kind = 1;
            mesh.numVerts = 24;
            mesh.numIndices = 36;
            uint8_t* data = t.m_pModelMeshData + meshBytes * size_t(mi);
            tVXBsp* verts = reinterpret_cast<tVXBsp*>(data);
            // The indices follow the model's 24 vertices in the same block, so the step from one
            // model to the next has to cover both.
            uint16_t* idx = reinterpret_cast<uint16_t*>(data + 24 * sizeof(tVXBsp));
            mesh.verts = verts;
            mesh.indices = idx;
            for (int k = 0; k < 6; ++k)
            {
                for (int c = 0; c < 4; ++c)
                {
                    const tModelSide& side = part.sides[k];
                    verts[k * 4 + c] = tVXBsp(side.points[c], side.normals[c], float(c & 1), float(c >> 1), 0.5f, 0.5f);
                }
                const uint16_t b0 = uint16_t(k * 4);
                const uint16_t tri[6] = {b0, uint16_t(b0 + 1), uint16_t(b0 + 2), b0, uint16_t(b0 + 2), uint16_t(b0 + 3)};
                memcpy(idx + k * 6, tri, sizeof(tri));
            }
        }
    }

    // Light maps: one placement per lit surface, pages of 128 x 128.
    t.m_nLightmapInfos = int(placements.size());
    t.m_pLightmapInfos = Tracked(placements);
    // Rounds up: 64 placements need 1 page and 65 need 2. The lit placements from LinkRoomLights
    // are counted, so their tiles have a page as well.
    t.m_nLightmapPages = placements.empty() ? 0 : int((placements.size() - 1) / (kTilesPerRow * kTilesPerRow) + 1);
    t.m_nLightmapWidth = kPage;
    t.m_nLightmapHeight = kPage;
    t.m_fLightmapScale = 16.0f;
    t.m_pLightmapPixels = TrackedZero<uint32_t*>(size_t(t.m_nLightmapPages));
    for (int p = 0; p < t.m_nLightmapPages; ++p)
    {
        // Each page is its own allocation; the page table holds the pointers to them.
        uint32_t* page = TrackedZero<uint32_t>(size_t(kPage * kPage));
        for (int y = 0; y < kPage; ++y)
            for (int x = 0; x < kPage; ++x)
                page[y * kPage + x] = 0xFF000000u | uint32_t((x * 2) << 16) | uint32_t((y * 2) << 8) | uint32_t(p * 16 & 0xFF);
        t.m_pLightmapPixels[p] = page;
    }
    // Lit variants of the room floors: the tile brightened towards the light.
    for (int index : litTiles)
    {
        uint32_t* page = t.m_pLightmapPixels[index / (kTilesPerRow * kTilesPerRow)];
        const int x0 = index % kTilesPerRow * kTile, y0 = index / kTilesPerRow % kTilesPerRow * kTile;
        for (int y = y0; y < y0 + kTile; ++y)
            for (int x = x0; x < x0 + kTile; ++x)
                page[y * kPage + x] = 0xFFF0D0A0u;
    }
    const std::vector<uint8_t> lightBlock = WorldGenLightPayload(
        lightRooms, ToWorld(tAABB(0.0f, 0.0f, 0.0f, float(L.nx) * kCell, float(L.ny) * kCell, float(L.nz) * kCell)));
    t.m_nLightBlockSize = int(lightBlock.size());
    t.m_pLightBlock = TrackedZero<uint8_t>(lightBlock.size());
    memcpy(t.m_pLightBlock, lightBlock.data(), lightBlock.size());

    // Visibility: leaf rows from sight lines (or all visible), model rows
    // from the rows of the placements' leaves.
    if (opt.vis)
    {
        const size_t row = size_t((nLeafs + 7) / 8);
        // Byte j / 8, bit j % 8 of row i says that leaf i sees leaf j: leaf 10 is bit 2 of byte 1.
        // Unused bits of the last byte stay 0.
        std::vector<uint8_t> rows(row * size_t(nLeafs), 0);
        for (int i = 0; i < nLeafs; ++i)
            for (int j = i; j < nLeafs; ++j)
                if (opt.visAll || Sees(i, j))
                {
                    rows[size_t(i) * row + size_t(j / 8)] |= uint8_t(1 << (j % 8));
                    rows[size_t(j) * row + size_t(i / 8)] |= uint8_t(1 << (i % 8));
                }
        if (opt.vis == 3)
        {
            std::vector<uint8_t> packed;
            t.m_pVisOffsets = TrackedZero<uint32_t>(size_t(nLeafs));
            for (int i = 0; i < nLeafs; ++i)
            {
                // Rows are packed one by one and differ in length, so each needs its start. The
                // offset is taken before the row is added.
                t.m_pVisOffsets[i] = uint32_t(packed.size());
                WorldGenPackRow(&rows[size_t(i) * row], int(row), packed);
            }
            t.m_nVisPackedLeafs = nLeafs;
            t.m_nVisPackedSize = int(packed.size());
            t.m_pVisPacked = TrackedZero<uint8_t>(packed.size() + 1);
            memcpy(t.m_pVisPacked, packed.data(), packed.size());
        }
        else
        {
            // Kept unpacked for the other values. The old layout, vis 2, is written from these
            // rows in PutOldVis.
            t.m_pVisRows = Tracked(rows);
            t.m_nVisLeafs = nLeafs;
        }
        const int pvsModels = t.m_nStaticModels - t.m_nVegModels;
        const int modelRow = (pvsModels + 7) / 8;
        if (opt.modelsVis && modelRow)
        {
            t.m_pModelVisRows = TrackedZero<uint8_t>(size_t(modelRow) * size_t(nLeafs));
            for (int j = 0; j < pvsModels; ++j)
            {
                const tVect3& p = t.m_pStaticModels[j].pos;
                const tVect3 c = ToCells(p);
                const int at = Leaf(int(std::floor(c.x / kCell)), int(std::floor(c.y / kCell)), int(std::floor(c.z / kCell)));
                for (int i = 0; i < nLeafs; ++i)
                    if (at < 0 || (rows[size_t(i) * row + size_t(at / 8)] & (1 << (at % 8))))
                        t.m_pModelVisRows[size_t(i) * size_t(modelRow) + size_t(j / 8)] |= uint8_t(1 << (j % 8));
            }
            t.m_nModelVisLeafs = nLeafs;
            t.m_nModelVisRowBytes = modelRow;
        }
    }

    // Leaf order rows: in order, and reversed.
    t.m_pLeafOrder = TrackedZero<uint16_t>(size_t(nLeafs) * 2);
    // Both orders share one block; the second starts nLeafs entries in. For 18 leaves the reversed
    // row runs from 17 down to 0.
    t.m_pLeafOrder2 = t.m_pLeafOrder + nLeafs;
    for (int i = 0; i < nLeafs; ++i)
    {
        t.m_pLeafOrder[i] = uint16_t(i);
        t.m_pLeafOrder2[i] = uint16_t(nLeafs - 1 - i);
    }
    t.m_nLeafOrderLeafs = nLeafs;

    // Fog, its groups and information.
    t.m_fog = tFog{0x00406080u, 200.0f, 2000.0f, 1};
    t.m_nFogGroups = 1;
    t.m_pFogGroups = TrackedZero<tBspFogGroup>(1);
    t.m_pFogGroupLists = TrackedZero<uint16_t>(4);
    // Limited by the number of surfaces, so the list cannot name one that does not exist.
    t.m_pFogGroups[0].numList = uint16_t(std::min(4, t.m_nSurfs));
    t.m_pFogGroups[0].list = t.m_pFogGroupLists;
    t.m_pFogGroups[0].held0[0] = 1;
    for (int k = 0; k < t.m_pFogGroups[0].numList; ++k)
        t.m_pFogGroupLists[k] = uint16_t(k);
    t.m_nFogInfos = 1;
    t.m_pFogInfos = TrackedZero<tBspFogInfo>(1);
    for (int k = 0; k < BSP_FILE_FOG_INFO; ++k)
        t.m_pFogInfos[0].bytes[k] = uint8_t(k * 3);

    // The sky box: six faces of 8 x 8 cells at distance 100 (the reader
    // projects them onto the unit planes), and its flags.
    t.m_skyInfo[0] = 1;
    t.m_pSkyData = TrackedZero<uint8_t>(SKY_DATA_BYTES);
    for (int f = 0; f < 6; ++f)
    {
        uint8_t* face = t.m_pSkyData + f * SKY_FACE_BYTES;
        snprintf(reinterpret_cast<char*>(face), BSP_SHADER_NAME_SIZE, "sky_face%d", f);
        StoreLE32(face + BSP_SHADER_NAME_SIZE, uint32_t(-1));
        const tVect3 axis = axisVect[f];
        const int a = f % 3, ua = (a + 1) % 3, va = (a + 2) % 3;
        for (int c = 0; c < SKY_CELLS; ++c)
            for (int v = 0; v < 4; ++v)
            {
                // Corner v: bit 0 one cell along the face's first axis, bit 1 along its second.
                const int cx = c % 8 + (v & 1), cy = c / 8 + (v >> 1);
                tVect3 p = axis * 100.0f;
                // Cells are 25 units wide, so column 0 starts at -100 and column 8 ends at 100.
                // Cell 9 with v = 3 gives cx = 2 and cy = 2, the point (-50, -50) on the face.
                p[ua] = -100.0f + 25.0f * float(cx);
                p[va] = -100.0f + 25.0f * float(cy);
                const tVXBsp vx(p, -axis, float(cx) / 8, float(cy) / 8, 0, 0);
                memcpy(face + SKY_FACE_HEADER + c * SKY_CELL_BYTES + v * BSP_FILE_VERTEX, &vx, sizeof(vx));
            }
    }

    // Sound environment, EAX data, debug lists, the entities block.
    t.m_nEnvSounds = 1;
    t.m_pEnvSounds = TrackedZero<tBspEnvSound>(1);
    // Its position is three floats (kept as the record's words), at the
    // centre of the first leaf so that it lies in the first room's zone.
    const tVect3 envAt = leafs.empty() ? tVect3(0, 0, 0) : (leafs[0].bound.min + leafs[0].bound.max) * 0.5f;
    int32_t envWords[3];
    static_assert(sizeof(envWords) == 3 * sizeof(float), "three float words");
    const float envFloats[3] = {envAt.x, envAt.y, envAt.z};
    // Copies the bits of the floats and does not convert the values; a cast would store rounded
    // integers.
    memcpy(envWords, envFloats, sizeof(envWords));
    t.m_pEnvSounds[0] = tBspEnvSound{0, 1, nullptr, envWords[0], envWords[1], envWords[2]};
    static const char soundName[] = "Sounds\\Ambient\\wind.wav";
    // The name gets a block of its own, with its closing zero counted in the size.
    t.m_pEnvSounds[0].name = TrackedZero<char>(sizeof(soundName));
    memcpy(t.m_pEnvSounds[0].name, soundName, sizeof(soundName));
    t.m_bEaxHeld = 1;
    t.m_nEaxZones = t.m_nZones;
    t.m_pEaxZones = TrackedZero<tBspEaxZone>(size_t(t.m_nZones));
    for (int z = 0; z < t.m_nZones; ++z)
        for (int k = 0; k < BSP_FILE_EAX_ZONE; ++k)
            t.m_pEaxZones[z].bytes[k] = uint8_t(z + k);
    t.m_nEaxItems = 1;
    t.m_pEaxItems = TrackedZero<tBspEaxItem>(1);
    for (int k = 0; k < BSP_FILE_EAX_ITEM; ++k)
        t.m_pEaxItems[0].bytes[k] = uint8_t(0xA0 + k);
    tBspDebugList* lists[3] = {&t.m_debugLines, &t.m_debugTriangles, &t.m_debugBoxes};
    const int sizes[3] = {BSP_FILE_DEBUG_LINE, BSP_FILE_DEBUG_TRIANGLE, BSP_FILE_DEBUG_BOX};
    for (int k = 0; k < 3; ++k)
    {
        lists[k]->count = lists[k]->capacity = 1;
        lists[k]->records = TrackedZero<uint8_t>(size_t(sizes[k]));
        for (int j = 0; j < sizes[k]; ++j)
            lists[k]->records[j] = uint8_t(k * 50 + j);
    }
    static const char entities[] = "{\n\"classname\" \"worldspawn\"\n}\n";
    // The size leaves out the closing zero, while the block has one zeroed byte more, so the text
    // in memory ends with a zero that is not counted.
    t.m_nEntitiesSize = int(sizeof(entities) - 1);
    t.m_pEntities = TrackedZero<uint8_t>(sizeof(entities));
    memcpy(t.m_pEntities, entities, sizeof(entities) - 1);
}

// ---- presets -----------------------------------------------------------------------------------

bool MakeLayout(const char* preset, const int* args, tLayout& L)
{
    const std::string p = preset ? preset : "";
    if (p == "onebox")
    {
        L.nx = 5, L.ny = 5, L.nz = 4;
        L.rooms = {{1, 1, 1, 4, 4, 3}};
        L.tess = 1;
    }
    else if (p == "tworooms")
    {
        L.nx = 9, L.ny = 5, L.nz = 4;
        L.rooms = {{1, 1, 1, 4, 4, 3}, {5, 1, 1, 8, 4, 3}};
        L.doors = {{4, 2, 1, 0, 1, 0}};
        L.tess = 1;
    }
    else if (p == "corridor")
    {
        // Missing arguments read as 0 and fail the range test, so a preset that needs them is
        // refused.
        const int n = args ? args[0] : 0;
        if (n < 1 || n > 30000)
            return false;
        L.nx = n + 2, L.ny = 3, L.nz = 3;
        // A single row of n open cells; with the solid cell at either end the grid is n + 2 long.
        L.rooms = {{1, 1, 1, n + 1, 2, 2}};
        L.tess = 1;
    }
    else if (p == "grid")
    {
        const int W = args ? args[0] : 0, D = args ? args[1] : 0;
        if (W < 1 || D < 1 || W > 60 || D > 60)
            return false;
        // Rooms of 2 x 2 cells repeat every 3 cells, with one cell of wall between them. At the
        // limit of 60 x 60 this makes 14400 room cells and 7080 doorways, 21480 leaves, within
        // what Build accepts.
        L.nx = 3 * W + 1, L.ny = 3 * D + 1, L.nz = 3;
        for (int i = 0; i < W; ++i)
            for (int j = 0; j < D; ++j)
                L.rooms.push_back({1 + 3 * i, 1 + 3 * j, 1, 3 + 3 * i, 3 + 3 * j, 2});
        for (int i = 0; i < W; ++i)
            for (int j = 0; j < D; ++j)
            {
                if (i + 1 < W)
                    L.doors.push_back({3 + 3 * i, 1 + 3 * j, 1, i * D + j, (i + 1) * D + j, 0});
                if (j + 1 < D)
                    L.doors.push_back({1 + 3 * i, 3 + 3 * j, 1, i * D + j, i * D + j + 1, 1});
            }
        L.tess = 3;
    }
    else if (p == "demo")
    {
        L.nx = 16, L.ny = 6, L.nz = 5;
        L.rooms = {{1, 1, 1, 5, 5, 4}, {6, 1, 1, 10, 5, 4}, {11, 1, 1, 15, 5, 4}};
        L.doors = {{5, 2, 1, 0, 1, 0}, {10, 3, 1, 1, 2, 0}};
        L.tess = 2;
    }
    else
        return false;
    return true;
}

// ---- old records and visibility, rewritten after saving ----------------------------------------

void PutOldSurfs(const cBspTree& t, cBspBytesOut& out)
{
    out.I32(t.m_nSurfs);
    for (int i = 0; i < t.m_nSurfs; ++i)
    {
        const tSurfaceBsp& s = t.m_pSurfs[i];
        const tBspSurfInfo& info = t.m_pSurfInfo[i];
        out.U32(uint32_t(s.plane));
        out.Zeros(4);
        out.Box(s.bound);
        out.U16(uint16_t(info.shader));
        out.Zeros(2);
        out.U16(uint16_t(s.numVerts));
        out.U16(s.numIndices);
        out.Zeros(8);
        out.U16(uint16_t(s.flags));
        out.U16(info.lightmap.count);
        out.U32(uint32_t(info.lightmap.first));
        out.U8(info.lightmap.current);
        out.Zeros(3);
        out.U8(info.lightmap.requested);
        out.Zeros(19);
    }
    for (int i = 0; i < t.m_nSurfs; ++i)
    {
        const tSurfaceBsp& s = t.m_pSurfs[i];
        // The record of such a surface has been written above; just its vertices and indices are
        // left out.
        if (s.flags & SURF_NO_FILE_GEOMETRY)
            continue;
        out.Bytes(s.verts, size_t(s.numVerts) * BSP_FILE_VERTEX);
        out.Bytes(s.indices, size_t(s.numIndices) * 2);
    }
}

void PutOldModels(const cBspTree& t, cBspBytesOut& out)
{
    out.I32(t.m_nModelNames);
    for (int i = 0; i < t.m_nModelNames; ++i)
        BspPutModelName(out, t.m_pModelNames[i]);
    out.I32(t.m_nStaticModels);
    for (int i = 0; i < t.m_nStaticModels; ++i)
    {
        // The old record is the start of the current one, so the current writer fills a scratch
        // buffer and the first BSP_FILE_MODEL_OLD bytes of it are taken.
        cMemBuffer one(128);
        cBspBytesOut rec(one);
        BspPutModel(rec, t.m_pStaticModels[i]);
        out.Bytes(one.GetBuf(), BSP_FILE_MODEL_OLD);
    }
}

// Works from the unpacked rows, so the world must have been built with vis other than 0 and 3;
// WorldGenWrite calls it for 2.
void PutOldVis(const cBspTree& t, cBspBytesOut& out)
{
    // Old rows are longer and filled up with zeros: with 10 leaves a row has 2 bytes and an old
    // row 5, so 3 zero bytes follow.
    const int row = (t.m_nLeafs + 7) / 8, oldRow = (t.m_nLeafs + 31) / 8;
    for (int i = 0; i < t.m_nLeafs; ++i)
    {
        out.Bytes(t.m_pVisRows + size_t(i) * size_t(row), size_t(row));
        out.Zeros(size_t(oldRow - row));
    }
}

// A file that cannot be opened gives an empty string, just like an empty file. WorldGenWrite
// treats both as a failure.
std::string ReadAll(const char* path)
{
    std::string bytes;
    if (FILE* f = fopen(path, "rb"))
    {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            bytes.append(buf, n);
        fclose(f);
    }
    return bytes;
}
}   // namespace

// Packs one row on its own, so a run never reaches into the next row and each can be unpacked from
// its offset. Bytes other than 0x00 and 0xFF stay as they are; those two are followed by the run
// length minus 1. The row 05 00 00 00 FF becomes 05 00 02 FF 00.
void WorldGenPackRow(const uint8_t* row, int rowBytes, std::vector<uint8_t>& out)
{
    for (int i = 0; i < rowBytes;)
    {
        const uint8_t b = row[i];
        if (b != 0x00 && b != 0xFF)
        {
            out.push_back(b);
            ++i;
            continue;
        }
        int run = 1;
        // 256 is the longest run whose length minus 1 still fits in a byte. A longer one continues
        // as a new pair: 300 zeros give 00 FF 00 2B.
        while (run < 256 && i + run < rowBytes && row[i + run] == b)
            ++run;
        out.push_back(b);
        out.push_back(uint8_t(run - 1));
        i += run;
    }
}

// The number of integers that MakeLayout reads from args for a preset, or -1 for a name it does
// not know.
int WorldGenPresetArgs(const char* preset)
{
    const std::string p = preset ? preset : "";
    if (p == "onebox" || p == "tworooms" || p == "demo")
        return 0;
    if (p == "corridor")
        return 1;
    if (p == "grid")
        return 2;
    return -1;
}

// Builds the base world first, since Commit empties it, and then adds terrain, weather and
// vegetation in that order. A failure in one of these later steps returns 0 with the base world
// already in place.
int WorldGenBuild(cBspTree& world, const char* preset, const int* args, const tWorldGenOptions& options)
{
    tLayout layout;
    if (!MakeLayout(preset, args, layout))
    {
        fprintf(stderr, "worldgen: unknown preset or arguments out of range: %s\n", preset ? preset : "(null)");
        return 0;
    }
    // Without a request the preset's own value stays. The limit of 16 keeps a surface at 64
    // vertices and 96 indices.
    if (options.tessellation > 0)
        layout.tess = std::min(options.tessellation, 16);
    cGen gen(world, layout, options);
    if (!gen.Build())
        return 0;
    // The demo's yard has a terrain of its own; other presets only on request.
    const int terrain = options.terrain >= 0 ? options.terrain
                                             : std::string(preset) == "demo" ? WORLDGEN_TERRAIN_SIZE : 0;
    if (terrain && !WorldGenAddTerrain(world, preset, args, terrain))
        return 0;
    if ((options.rainDrops > 0 || options.grass) && !WorldGenAddWeather(world, options.rainDrops, options.grass))
        return 0;
    return options.vegetation ? WorldGenAddVegetation(world, preset, args) : 1;
}

// Gives a caller the open cells without building a world. It works from the layout alone, so
// terrain and other additions do not show in it.
int WorldGenLayoutCells(const char* preset, const int* args, int dims[3], std::vector<uint8_t>& empty,
                        std::vector<std::vector<int>>& rooms)
{
    tLayout L;
    if (!MakeLayout(preset, args, L))
        return 0;
    // The cells as the world holds them: the rotation of ToWorld on cell indices.
    dims[0] = L.ny, dims[1] = L.nz, dims[2] = L.nx;
    empty.assign(size_t(L.nx) * size_t(L.ny) * size_t(L.nz), 0);
    // Takes cell-frame indices and writes in world order, where world x is y, world y is z and
    // world z is x. In "onebox" the dimensions are 5, 4, 5, and cell (1, 2, 3) goes to (1 * 4 + 3)
    // * 5 + 2 = 37.
    auto open = [&](int x, int y, int z) { empty[(size_t(x) * size_t(dims[1]) + size_t(z)) * size_t(dims[0]) + size_t(y)] = 1; };
    rooms.clear();
    for (const tBox3& b : L.rooms)
    {
        // Low and exclusive high corner in the same turned order as dims.
        rooms.push_back({b.y0, b.z0, b.x0, b.y1, b.z1, b.x1});
        for (int z = b.z0; z < b.z1; ++z)
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                    open(x, y, z);
    }
    for (const tDoor& d : L.doors)
        open(d.x, d.y, d.z);
    return 1;
}

float WorldGenCellSize()
{
    return kCell;
}

// Builds, attaches path data and saves, then edits the saved files where an older form was asked
// for. The world stays in memory to the end, because the old forms are written from it and not
// from the file. Returns 1 on success and 0 on failure.
int WorldGenWrite(const char* preset, const int* args, const char* path, const tWorldGenOptions& options)
{
    cBspTree world;
    if (!WorldGenBuild(world, preset, args, options))
        return 0;
    // Path data has to be attached before the save, which writes it out along with the rest.
    if (options.areaPath > 0 && !WorldGenAttachAreaPath(world, preset, args, options.areaPath))
        return 0;
    if (options.waypoints && !WorldGenAttachWaypoints(world, preset, args))
        return 0;
    // Saving is for map compilers: the generator is one while it saves.
    const int wasCompiler = cBspTree::inCompiler;
    cBspTree::inCompiler = 1;
    world.Save(path, BSP_SAVE_WORLD | BSP_SAVE_ENTITIES | BSP_SAVE_PORTAL_FILE);
    cBspTree::inCompiler = wasCompiler;
    // Older maps read older portal files: no map id (7.2), no leaf hulls (7.2, 7.31).
    if (options.minorVersion == 2 || options.minorVersion == 31)
    {
        std::string prt = path;
        const size_t dot = prt.find_last_of('.'), slash = prt.find_last_of("/\\");
        // A dot counts as the start of an extension only behind the last slash: "maps.d/test"
        // becomes "maps.d/test.prt", not "maps.prt".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            prt.resize(dot);
        prt += ".prt";
        std::string form = ReadAll(prt.c_str());
        // The part to keep: 8 bytes at the front, 36 per portal and 12 per point. With four points
        // a portal takes 84 bytes, so 10 portals end at 848, and what follows is dropped.
        size_t cut = 8 + size_t(world.m_nPrtPortals) * 36;
        for (int i = 0; i < world.m_nPrtPortals; ++i)
            cut += size_t(world.m_pPrtPortals[i].numPoints) * 12;
        // A file shorter than its portals need would be padded with zeros by the resize, so it is
        // refused.
        if (form.size() < cut)
            return 0;
        form.resize(cut);
        // Done after the cut, since the length was worked out with these four bytes still in
        // place.
        if (options.minorVersion == 2)
            form.erase(4, 4);
        FILE* f = fopen(prt.c_str(), "wb");
        if (!f)
            return 0;
        const bool ok = fwrite(form.data(), 1, form.size(), f) == form.size();
        if (fclose(f) != 0 || !ok)
            return 0;
    }
    std::string bytes = ReadAll(path);
    if (bytes.empty())
        return 0;
    // No chunk changes its form, so the saved file stands as it is.
    if (!options.oldSurfaces && !options.oldModels && options.vis != 2)
        return 1;

    // Rewrite the chunks that take their old forms.
    cMemBuffer result(1 << 20);
    size_t at = 0;
    // Each chunk is an id, a payload size and the payload. The walk stops when fewer than 8 bytes
    // are left, as no further header fits.
    while (at + 8 <= bytes.size())
    {
        uint32_t id = LoadLE32(&bytes[at]);
        const uint32_t size = LoadLE32(&bytes[at + 4]);
        cMemBuffer payload(1 << 16);
        cBspBytesOut out(payload);
        if (id == CHUNK_SURFS && options.oldSurfaces)
        {
            id = CHUNK_SURFS_OLD;
            PutOldSurfs(world, out);
        }
        else if (id == CHUNK_MODELS && options.oldModels)
        {
            id = CHUNK_MODELS_OLD;
            PutOldModels(world, out);
        }
        else if (id == CHUNK_VIS && options.vis == 2)
        {
            id = CHUNK_VIS_OLD;
            PutOldVis(world, out);
        }
        else
            out.Bytes(&bytes[at + 8], size);
        result.WriteDWord(id);
        // The size comes from the new payload, as a rewritten chunk can differ in length from the
        // one it replaces.
        result.WriteDWord(uint32_t(payload.GetSize()));
        if (payload.GetSize())
            result.Add(payload.GetBuf(), payload.GetSize());
        // Steps by the size read from the file, not by that of the new payload; otherwise the walk
        // would lose its place after a rewritten chunk.
        at += 8 + size_t(size);
    }
    FILE* f = fopen(path, "wb");
    if (!f)
        return 0;
    const size_t written = fwrite(result.GetBuf(), 1, size_t(result.GetSize()), f);
    fclose(f);
    return written == size_t(result.GetSize());
}
