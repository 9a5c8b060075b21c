// Ray casts through a generated two-room map: a table of rays for every hit
// kind and flag family, the exit records of the (in, out) form, the
// traversed-leaf list, and seeded random segments checked against a
// brute-force cast over the generator's own description of the level.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "entity/obj_entity.h"
#include "world/bsp_surface_color.h"
#include "world/ray_flags.h"
#include "world_test_support.h"

namespace
{
// Checks the world's segment queries on one small map whose geometry is known by its coordinates.
// The fixture loads the map and finds the crate and the sky brush; the tests then change brushes,
// surfaces, entities or placements in the loaded arrays and compare the answers with worked-out
// points. Records start with a byte pattern, which shows the fields a cast did not write. Casts
// are checked against tables first, then against an independent box test over random segments. The
// last test builds its own worlds and checks the generated surfaces themselves.
const int kLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;


// Cells of 64 units, y up. Room 0: cells (1..3, 1..2, 1..3) with leaf 0 at
// cell (1, 1, 1) holding the crate (72..104, 64..96, 72..104), the clip brush
// (68..84, 64..112, 108..124), the placements and the arch; the water cell
// is (1, 1, 3). Room 1: cells (1..3, 1..2, 5..7), open to the sky at y 192,
// reached through the doorway cell (2, 1, 4).
class cRayCastTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        ASSERT_EQ(m_world.Load(Write("two.bsp", Generate("two.bsp")).c_str(), kLoad, 0), 1) << LogText();
        // The crate is the first brush of the first group in leaf 0, which is the cell that holds
        // it.
        m_crate = m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup].firstBrush;
        // Keeps the index of the last invisible brush with the sky contents; the assertion below
        // stops a test from indexing with -1.
        for (int i = 0; i < m_world.m_nInvBrushes; ++i)
            if (m_world.m_pInvBrushes[i].contents & BRUSH_SKY)
                m_sky = i;
        ASSERT_GE(m_sky, 0);
    }
    void TearDown() override
    {
        for (cObjEntity* e : m_linked)
            m_world.ClearEntity(e);
        // Some tests point instance at a plain buffer. It is cleared again before the world goes
        // away, so that the buffer is not taken for a model.
        for (int i = 0; i < m_world.m_nStaticModels; ++i)
            m_world.m_pStaticModels[i].instance = nullptr;
        cWorldTest::TearDown();
    }
    // The direction is the full difference and the length is 1, so the cast ends exactly at b.
    // Tests that call RayHit directly pass a unit direction with a length in world units; both
    // describe the segment from a to a + d * length.
    int Cast(const tVect3& a, const tVect3& b, int flags, tRayHitInfo& info)
    {
        return m_world.RayHit(a, b - a, 1.0f, info, flags);
    }
    // Fills the record with a pattern that is neither 0 nor -1. A field that reads -1 after a cast
    // was therefore written by it, and a record meant to stay untouched can be compared as raw
    // bytes.
    static tRayHitInfo Blank()
    {
        tRayHitInfo info;
        memset(&info, 0x5A, sizeof(info));
        return info;
    }

    cBspTree m_world;
    int m_crate = -1;
    int m_sky = -1;
    std::vector<cObjEntity*> m_linked;
};

// Compares axis by axis, so the tolerance is a small cube around the point and not a distance.
bool Near(const tVect3& a, const tVect3& b, float eps = 1e-3f)
{
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

TEST_F(cRayCastTest, EveryHitKindFromATableOfRays)
{
    tBspBrush& crate = m_world.m_pBrushes[m_crate];
    crate.flags = 0;   // a convex box; the face-brush forms are their own test
    // The sky brush is placed by the generator, so its ray is built from the loaded bound: it
    // starts 10 units below the brush and goes up through its middle.
    const tAABB skyBox = m_world.m_pInvBrushes[m_sky].bound;
    const tVect3 skyMid = (skyBox.min + skyBox.max) * 0.5f;
    const int roomLeaf = m_world.GetLeaf(tVect3(160, 100, 160));
    const int airLeaf = m_world.GetLeaf(tVect3(96, 96, 160));
    // The rows also tell what the flag bits do: 0x1 admits brushes, 0x8 invisible brushes, 0x400
    // stops at a change of contents and 0x4000 looks up the surface. Results are 1 for a hit, 0
    // for none, -1 for a start in solid, and 2 when a surface was asked for but none lies at the
    // point.
    struct tCase
    {
        const char* name;
        tVect3 a, b;
        int flags;
        int result, type;
        tVect3 point;
        tVect3 normal;   // checked when not zero
        int surface;     // -2: a surface must be found; -1: none; other: not checked (-3)
    } cases[] = {
        {"floor, surface search", {160, 100, 160}, {160, 20, 160}, 0x4001, 1, 1, {160, 64, 160}, {0, 1, 0}, -2},
        {"floor, no search", {160, 100, 160}, {160, 20, 160}, 0x1, 1, 1, {160, 64, 160}, {}, -1},
        {"0x8000 implies 0x4000", {160, 100, 160}, {160, 20, 160}, 0x8001, 1, 1, {160, 64, 160}, {0, 1, 0}, -2},
        {"crate top", {88, 150, 88}, {88, 20, 88}, 0x4001, 1, 2, {88, 96, 88}, {0, 1, 0}, -2},
        {"crate ignored without 0x1", {88, 150, 88}, {88, 20, 88}, 0x4000, 1, 1, {88, 64, 88}, {0, 1, 0}, -2},
        {"sky surface", {100, 150, 400}, {100, 250, 400}, 0x4000, 1, 4, {100, 192, 400}, {0, -1, 0}, -2},
        {"sky surface without search is 1", {100, 150, 400}, {100, 250, 400}, 0x0, 1, 1, {100, 192, 400}, {}, -1},
        {"sky invisible brush", {skyMid.x, skyBox.min.y - 10, skyMid.z}, {skyMid.x, 250, skyMid.z}, 0x4001, 1, 4,
         {skyMid.x, skyBox.min.y, skyMid.z}, {0, -1, 0}, -1},
        {"clip brush tied to model 0", {76, 150, 116}, {76, 20, 116}, 0x4009, 1, 16, {76, 112, 116}, {0, 1, 0}, -1},
        {"clip brush skipped without 0x8", {76, 150, 116}, {76, 20, 116}, 0x4001, 1, 1, {76, 64, 116}, {0, 1, 0}, -2},
        {"air into water", {96, 96, 160}, {96, 96, 240}, 0x400, 1, 8, {96, 96, 192}, {}, -3},
        {"water boundary has no surface", {96, 96, 160}, {96, 96, 240}, 0x4400, 2, 8, {}, {}, -3},
        {"wall, through the doorway plane", {96, 96, 160}, {96, 96, 300}, 0x4001, 1, 1, {96, 96, 256}, {0, 0, -1}, -2},
        {"start in solid", {0, 0, -500}, {160, 100, 160}, 0x4001, -1, 0, {}, {}, -3},
        {"start inside crate", {88, 80, 88}, {88, 150, 88}, 0x4001, -1, 0, {}, {}, -3},
        {"start inside clip brush", {76, 80, 116}, {76, 150, 116}, 0x4009, -1, 0, {}, {}, -3},
        {"short ray in the open", {160, 100, 160}, {170, 110, 170}, 0x4001, 0, 0, {}, {}, -3},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        tRayHitInfo info = Blank();
        // A second copy of the pattern, for the rows where the cast must leave the whole record
        // alone: a miss and a start in solid.
        const tRayHitInfo before = info;
        ASSERT_EQ(Cast(c.a, c.b, c.flags, info), c.result);
        if (c.result <= 0)
        {
            EXPECT_EQ(memcmp(&info, &before, sizeof(info)), 0) << "record must stay untouched";
            continue;
        }
        if (c.result != 2)
        {
            EXPECT_EQ(info.type, c.type);
        }
        if (c.result == 2)
        {
            // Only the material is written (and the kind for a world hit).
            EXPECT_EQ(info.type, c.type == 8 ? before.type : c.type);
            EXPECT_EQ(info.material, -1);
            continue;
        }
        EXPECT_TRUE(Near(info.point, c.point)) << info.point.x << "," << info.point.y << "," << info.point.z;
        // A zero normal in the table means that the row leaves the normal unchecked.
        if (Dot(c.normal, c.normal) > 0)
        {
            EXPECT_TRUE(Near(info.normal, c.normal)) << info.normal.x << "," << info.normal.y << "," << info.normal.z;
        }
        if (c.surface == -2)
        {
            EXPECT_GE(info.surface, 0);
        }
        else if (c.surface == -1)
        {
            EXPECT_EQ(info.surface, -1);
        }
        if (c.type == 1 || c.type == 2 || c.type == 4)
        {
            // The recorded leaf is the open one the ray was in when it hit. The point half way to
            // the hit lies in that leaf for these rows and keeps clear of the surface, where a
            // lookup could fall on either side.
            EXPECT_EQ(info.leaf, m_world.GetLeaf(c.a + (c.point - c.a) * 0.5f));
        }
        if (c.type == 2)
        {
            EXPECT_EQ(info.brush, m_crate);
        }
        // A clip brush tied to a placement is reported as that placement, with no mesh and no
        // brush index.
        if (c.type == 16)
        {
            EXPECT_EQ(info.model, 0);
            EXPECT_EQ(info.mesh, -1);
            EXPECT_EQ(info.brush, -1);
        }
        if (c.type == 8)
        {
            // The record names the leaf being left, not the one entered, and holds the contents on
            // both sides of the boundary.
            EXPECT_EQ(info.leaf, airLeaf);
            EXPECT_EQ(info.contents, 0);
            EXPECT_EQ(info.newContents, 1);
        }
    }
    EXPECT_GE(roomLeaf, 0);
}

TEST_F(cRayCastTest, FaceBrushesAreOneSidedUnlessTheyHaveASecondSide)
{
    // The crate as one polygon: its first side is the face at z = 72 facing -z.
    tBspBrush& crate = m_world.m_pBrushes[m_crate];
    // A reference into the loaded surface array, reached through the brush's first side; the
    // assertion below makes sure that it really faces -z before the rays are chosen.
    tSurfaceBsp& face = m_world.m_pSurfs[m_world.m_pBrushSides[crate.firstSide].surf];
    ASSERT_LT(m_world.m_pPlanes[face.plane].normal.z, 0.0f);
    crate.flags = BRUSH_FACE;
    ASSERT_EQ(face.numVerts, 4);
    // Two points on either side of the plane z = 72. The back point would be inside the crate as a
    // box, but a face brush has no inside, so starting there is not a start in solid.
    const tVect3 front(88, 80, 66), back(88, 80, 90);
    tRayHitInfo in = Blank(), out = Blank();

    crate.numSides = 1;
    ASSERT_EQ(Cast(front, back, 0x4001, in), 1);
    EXPECT_EQ(in.type, 2);
    EXPECT_TRUE(Near(in.point, tVect3(88, 80, 72)));
    EXPECT_EQ(in.surface, m_world.m_pBrushSides[crate.firstSide].surf);
    tRayHitInfo miss = Blank();
    // The same segment reversed meets the single side from behind and passes through.
    EXPECT_EQ(Cast(back, front, 0x4001, miss), 0) << "one-sided from behind";
    // (in, out): a one-sided face has no exit.
    ASSERT_EQ(m_world.RayHit(front, back - front, 1.0f, in, out, 0x4001), 1);
    EXPECT_EQ(out.type, -1);

    // With a second side the brush answers from behind as well, and that side's own surface is
    // reported.
    crate.numSides = 2;
    tRayHitInfo second = Blank();
    ASSERT_EQ(Cast(back, front, 0x4001, second), 1);
    EXPECT_EQ(second.type, 2);
    EXPECT_EQ(second.surface, m_world.m_pBrushSides[crate.firstSide + 1].surf) << "the second side";
    ASSERT_EQ(m_world.RayHit(front, back - front, 1.0f, in, out, 0x4001), 1);
    EXPECT_EQ(out.type, 2);
    // A face has no thickness, so the ray leaves at the point where it entered; only the surface
    // differs between the two records.
    EXPECT_TRUE(Near(out.point, in.point));
    EXPECT_EQ(out.surface, m_world.m_pBrushSides[crate.firstSide + 1].surf);
}

TEST_F(cRayCastTest, ExitRecordsOfTheInOutForm)
{
    // Flags of 0 make the crate a convex box again, so that it has a far side to leave by.
    m_world.m_pBrushes[m_crate].flags = 0;
    tRayHitInfo in = Blank(), out = Blank();
    // Through the wall between the rooms (x 256..320): the exit is room 1's wall.
    ASSERT_EQ(m_world.RayHit(tVect3(96, 96, 160), tVect3(0, 0, 1), 200.0f, in, out, 0x4001), 1);
    EXPECT_EQ(in.type, 1);
    EXPECT_TRUE(Near(in.point, tVect3(96, 96, 256)));
    EXPECT_EQ(out.type, 1);
    // The wall is 64 units thick and the ray reaches z 360, so the exit at 320 lies well inside
    // its length.
    EXPECT_TRUE(Near(out.point, tVect3(96, 96, 320), 2e-3f)) << out.point.z;
    EXPECT_TRUE(Near(out.normal, tVect3(0, 0, 1))) << "room 1's wall faces into room 1";
    // The exit belongs to the leaf behind the wall, looked up here at z 340, past the far face.
    EXPECT_EQ(out.leaf, m_world.GetLeaf(tVect3(96, 96, 340)));
    // A wall with nothing behind it inside the ray: no exit.
    ASSERT_EQ(m_world.RayHit(tVect3(96, 96, 160), tVect3(-1, 0, 0), 100.0f, in, out, 0x4001), 1);
    // The ray meets the wall at x 64 and ends at x -4 without coming into the open again; -1 marks
    // the missing exit.
    EXPECT_EQ(out.type, -1);
    // Through the convex crate: out at its far side.
    ASSERT_EQ(m_world.RayHit(tVect3(88, 80, 66), tVect3(0, 0, 1), 50.0f, in, out, 0x4001), 1);
    EXPECT_EQ(in.type, 2);
    EXPECT_TRUE(Near(in.point, tVect3(88, 80, 72)));
    EXPECT_EQ(out.type, 2);
    EXPECT_EQ(out.brush, m_crate);
    // From z 66 the ray runs 50 units to z 116, past the far side at 104. A shorter one could end
    // inside the crate.
    EXPECT_TRUE(Near(out.point, tVect3(88, 80, 104)));
    EXPECT_TRUE(Near(out.normal, tVect3(0, 0, 1)));
    // A sky surface stops at the entry; an invisible brush has no exit.
    ASSERT_EQ(m_world.RayHit(tVect3(100, 150, 400), tVect3(0, 1, 0), 100.0f, in, out, 0x4000), 1);
    EXPECT_EQ(in.type, 4);
    EXPECT_EQ(out.type, -1);
    ASSERT_EQ(m_world.RayHit(tVect3(76, 150, 116), tVect3(0, -1, 0), 100.0f, in, out, 0x4009), 1);
    EXPECT_EQ(in.type, 16);
    EXPECT_EQ(out.type, -1);
    // Contents change: both records at the boundary; no surface there gives 0.
    EXPECT_EQ(m_world.RayHit(tVect3(96, 96, 160), tVect3(0, 0, 1), 80.0f, in, out, 0x400), 0);
    EXPECT_EQ(m_world.RayHit(tVect3(0, 0, -500), tVect3(0, 0, 1), 80.0f, in, out, 0x1), -1);
    // The leaf list is filled only when the recording flag is given, and none of these casts had
    // it.
    EXPECT_EQ(m_world.GetNumHitLeafs(), 0);
}

TEST_F(cRayCastTest, StaticModelsEntitiesAndPatches)
{
    // Bound-only placement tests need no model data: mark the placements as
    // having a model (nothing dereferences it on this path).
    alignas(16) static char stand[64];
    for (int i = 0; i < m_world.m_nStaticModels; ++i)
        m_world.m_pStaticModels[i].instance = reinterpret_cast<cModelStatic*>(stand);
    // The first placement listed in leaf 0; its bound supplies all the numbers below, so nothing
    // depends on where the generator put it.
    const tBspModel& p0 = m_world.m_pStaticModels[m_world.m_pLeafs[0].modelList[0]];
    const tVect3 top((p0.bound.min.x + p0.bound.max.x) * 0.5f, 150, (p0.bound.min.z + p0.bound.max.z) * 0.5f);
    tRayHitInfo info = Blank();
    // 0x10000 lets the ray test placement bounds. The ray comes down over the middle of the bound,
    // so it must stop on its top.
    ASSERT_EQ(Cast(top, tVect3(top.x, 20, top.z), 0x14001, info), 1);
    EXPECT_EQ(info.type, 16);
    EXPECT_EQ(info.model, m_world.m_pLeafs[0].modelList[0]);
    EXPECT_EQ(info.mesh, -1);
    EXPECT_FLOAT_EQ(info.point.y, p0.bound.max.y);
    tRayHitInfo untouched = Blank();
    // Starting one unit above the bottom of the bound counts as a start in solid and leaves the
    // record alone, as for a brush.
    EXPECT_EQ(Cast(tVect3(top.x, p0.bound.min.y + 1, top.z), tVect3(top.x, 150, top.z), 0x14001, untouched), -1);
    info = Blank();
    ASSERT_EQ(Cast(top, tVect3(top.x, 20, top.z), 0x4001, info), 1) << "models ignored without 0x10000";
    EXPECT_EQ(info.type, 1);

    // Entities: hit-testable ones only; a start inside the bound only with 0x80000.
    cTestBox ent(tAABB(tVect3(140, 64, 140), tVect3(180, 120, 180)));
    // The second box never gets ENTITY_HIT_TESTABLE. It is linked into the world like the first,
    // so only the flag can explain why rays pass it.
    cTestBox ghost(tAABB(tVect3(200, 64, 140), tVect3(240, 120, 180)));
    ent.SetFlags(ENTITY_HIT_TESTABLE);
    m_world.UpdateEntity(&ent);
    m_world.UpdateEntity(&ghost);
    m_linked = {&ent, &ghost};
    info = Blank();
    // 0x40000 admits entities. The ray falls from y 180 and stops on the top of the bound at 120.
    ASSERT_EQ(Cast(tVect3(160, 180, 160), tVect3(160, 20, 160), 0x44001, info), 1);
    EXPECT_EQ(info.type, 64);
    EXPECT_EQ(info.entity, &ent);
    EXPECT_FLOAT_EQ(info.point.y, 120.0f);
    info = Blank();
    ASSERT_EQ(Cast(tVect3(220, 180, 160), tVect3(220, 20, 160), 0x44001, info), 1);
    EXPECT_EQ(info.type, 1) << "not hit-testable";
    info = Blank();
    // The start at y 100 is inside the bound (64..120). The entity is then ignored, not reported
    // as solid, and the ray goes on to the floor.
    ASSERT_EQ(Cast(tVect3(160, 100, 160), tVect3(160, 20, 160), 0x44001, info), 1);
    EXPECT_EQ(info.type, 1) << "start inside without 0x80000";
    info = Blank();
    // The added 0x80000 reports the entity at once, so the hit point is the start of the ray
    // itself.
    ASSERT_EQ(Cast(tVect3(160, 100, 160), tVect3(160, 20, 160), 0xC4001, info), 1);
    EXPECT_EQ(info.type, 64);
    EXPECT_TRUE(Near(info.point, tVect3(160, 100, 160)));

    // The arch (72..120, 88..104, 112..120; admission bit 0x2) from above at
    // both detail levels, and not at all without the admission bit.
    info = Blank();
    // 0x4181 sets both detail bits but not 0x2. The ray ends at y 99, above the crate's top at 96,
    // so a result of 0 can only mean that the arch was skipped.
    EXPECT_EQ(Cast(tVect3(96, 180, 96), tVect3(96, 99, 96), 0x4181, info), 0);
    // 0x80 and 0x100 choose the detail level, each here together with the admission bit 0x2. At
    // the crown both levels give the same height of 120.
    for (int flags : {0x4083, 0x4103})
    {
        info = Blank();
        const int r = Cast(tVect3(96, 180, 96), tVect3(96, 99, 96), flags, info);
        ASSERT_EQ(r, 1) << flags;
        EXPECT_EQ(info.type, 256) << flags;
        EXPECT_EQ(info.patch, 0);
        EXPECT_NEAR(info.point.y, 120.0f, 0.01f);
        EXPECT_NEAR(Dot(info.normal, info.normal), 1.0f, 1e-4f);
    }
}

TEST_F(cRayCastTest, BrushModelEntitiesPatchExitsAndFoundContentsSurfaces)
{
    // An entity carrying the door (x 72..120, y 158..162, z 64..128) in a
    // wider bound: with 0x20000000 the ray meets the door itself, with
    // 0x40000 only the bound; beside the door it passes on to the wall.
    char name[] = "~door";
    cBspModel* door = m_world.GetModel(name);
    ASSERT_NE(door, nullptr);
    door->SetPos(tVect3(160, 64, 96));
    cTestBox ent(tAABB(tVect3(140, 64, 60), tVect3(180, 130, 130)));
    ent.SetFlags(ENTITY_HIT_TESTABLE);
    ent.SetModel(door);
    // Given after SetModel, so this wider box is the bound the entity has when UpdateEntity links
    // it.
    ent.SetAABB(tAABB(tVect3(140, 64, 60), tVect3(180, 130, 130)));   // wider than the door
    m_world.UpdateEntity(&ent);
    m_linked = {&ent};
    // Mind the member names: x is passed as the z coordinate of the ray, and y is the x at which
    // the hit is expected. The rays run along +x from 100 to 300 at height 100.
    const struct
    {
        const char* name;
        float x;
        int flags, type;
        float y;
    } doorCases[] = {
        {"the door itself", 96, 0x20000001, 64, 158},
        {"the bound", 96, 0x40001, 64, 140},
        {"both: the door wins", 96, 0x20040001, 64, 158},
        {"beside the door", 125, 0x20000001, 1, 256},
        {"no entity flag", 96, 0x1, 1, 256},
    };
    for (const auto& c : doorCases)
    {
        SCOPED_TRACE(c.name);
        tRayHitInfo info = Blank();
        // At z 96 the ray crosses the bound at x 140 and the door at x 158. At z 125 it is still
        // inside the bound but beside the door (72..120), so without 0x40000 it reaches the wall
        // at x 256.
        ASSERT_EQ(Cast(tVect3(100, 100, c.x), tVect3(300, 100, c.x), c.flags, info), 1);
        EXPECT_EQ(info.type, c.type);
        EXPECT_NEAR(info.point.x, c.y, 1e-3f);
        if (c.type == 64)
        {
            EXPECT_EQ(info.entity, &ent);
        }
    }
    // The entity is unlinked before its model is detached and deleted, so the world holds no
    // entity with a dead model. The emptied list keeps TearDown from unlinking it again.
    m_world.ClearEntity(&ent);
    m_linked.clear();
    ent.SetModel(nullptr);
    sdelete(door);

    // Across the arch (a half tube of radius 8 about x 96, y 112, z 72..120;
    // at detail level 2 a roof of two planes): in where the ray enters the
    // curve, out where it leaves, mirrored.
    tRayHitInfo in = Blank(), out = Blank();
    ASSERT_EQ(m_world.RayHit(tVect3(80, 116, 84), tVect3(1, 0, 0), 32.0f, in, out, 0x4083), 1);
    EXPECT_EQ(in.type, 256);
    EXPECT_EQ(out.type, 256);
    EXPECT_EQ(out.patch, 0);
    // The ray runs 4 units above the arch's base. On the two-plane roof, which rises 8 over a run
    // of 8, that is 4 units in from x 88, so 92, and 100 on the other side. A true circle would
    // have been met near x 89.1.
    EXPECT_NEAR(in.point.x, 92.0f, 1e-3f);
    EXPECT_NEAR(out.point.x, 100.0f, 1e-3f);
    EXPECT_NEAR(96.0f - in.point.x, out.point.x - 96.0f, 0.05f);
    EXPECT_NEAR(out.point.y, 116.0f, 1e-3f);
    EXPECT_NEAR(Dot(out.normal, out.normal), 1.0f, 1e-4f);
    EXPECT_EQ(out.leaf, in.leaf);
    // A ray that stops inside the tube has the exit of its own end, cast back.
    ASSERT_EQ(m_world.RayHit(tVect3(80, 116, 84), tVect3(1, 0, 0), 16.0f, in, out, 0x4083), 1);
    EXPECT_EQ(in.type, 256);
    EXPECT_EQ(out.type, -1) << "nothing between the end and the entry";

    // Air into the water cell just above the floor: the boundary point lies
    // on the last air leaf's floor, so both records carry that surface.
    const int airLeaf = m_world.GetLeaf(tVect3(96, 96, 160));
    // The start is 0.0005 above the floor, inside the 0.001 tolerance for planes. The same
    // crossing at y 96 finds no surface and gives 2 in the table of rays.
    ASSERT_EQ(m_world.RayHit(tVect3(96, 64.0005f, 160), tVect3(0, 0, 1), 80.0f, in, out, 0x4400), 1);
    EXPECT_EQ(in.type, 8);
    EXPECT_EQ(out.type, 8);
    EXPECT_TRUE(Near(in.point, tVect3(96, 64.0005f, 192)));
    EXPECT_TRUE(Near(out.point, in.point));
    // The normal is that of the floor found at the point; it does not face along the ray as a
    // normal of the water boundary would.
    EXPECT_TRUE(Near(in.normal, tVect3(0, 1, 0)));
    EXPECT_EQ(in.leaf, airLeaf);
    ASSERT_GE(in.surface, 0);
    EXPECT_EQ(m_world.m_pPlanes[m_world.m_pSurfs[in.surface].plane].type, 1);
    EXPECT_EQ(in.contents, 0);
    EXPECT_EQ(in.newContents, 1);
    EXPECT_EQ(in.material, -1);
}

TEST_F(cRayCastTest, TraversedLeavesAreRecordedInOrderWithinTheLeafCount)
{
    tRayHitInfo info = Blank();
    // Along room 0 and through the doorway into room 1.
    const tVect3 a(160, 96, 96), b(160, 96, 600);
    ASSERT_EQ(Cast(a, b, 0x4001 | RAY_RECORD_LEAFS, info), 1);
    std::vector<int> expect;
    // Predicts the list by looking up the leaf at the middle of each 64-unit cell (the loop
    // variable is a z coordinate). Neighbouring samples in one leaf are merged, and the sample at
    // 544, behind the wall at 512, is dropped by the test for a negative leaf.
    for (float x = 96; x < 600; x += 64)
    {
        const int l = m_world.GetLeaf(tVect3(160, 96, x));
        if (l >= 0 && (expect.empty() || expect.back() != l))
            expect.push_back(l);
    }
    const std::vector<int> got(m_world.GetHitLeafs(), m_world.GetHitLeafs() + m_world.GetNumHitLeafs());
    EXPECT_EQ(got, expect);
    ASSERT_EQ(Cast(a, b, 0x4001, info), 1);
    EXPECT_EQ(m_world.GetNumHitLeafs(), 0) << "reset by every cast, filled only with the flag";

    // The list form stops appending at the capacity it is given.
    int leafs[2] = {-7, -7}, count = 0;
    m_world.m_hitInfo.contents = -1;
    m_world.RayHitRec(a, b, RAY_RECORD_LEAFS, 0, leafs, count, 1);
    EXPECT_EQ(count, 1);
    // The one slot on offer gets the first leaf, and the marker in the second shows that nothing
    // was written past the capacity.
    EXPECT_EQ(leafs[0], expect[0]);
    EXPECT_EQ(leafs[1], -7);
}

TEST_F(cRayCastTest, BrushTestsAtThePlaneTolerance)
{
    tBspBrush& crate = m_world.m_pBrushes[m_crate];
    crate.flags = 0;
    tRayHitInfo info = Blank();
    // Start within 0.001 outside the face: inside.
    EXPECT_EQ(m_world.RayHitBrush(tVect3(88, 80, 71.9995f), tVect3(88, 80, 90), crate, &info), -1);
    // 0.01 in front of the face is beyond the tolerance, so this is an ordinary hit. The side
    // reported is an index into the world's side array, not a number within the brush.
    EXPECT_EQ(m_world.RayHitBrush(tVect3(88, 80, 71.99f), tVect3(88, 80, 90), crate, &info), 1);
    EXPECT_EQ(info.side, crate.firstSide);
    // A segment ending half a unit before the face misses, and the info pointer may be null.
    EXPECT_EQ(m_world.RayHitBrush(tVect3(88, 80, 60), tVect3(88, 80, 71.5f), crate, nullptr), 0);
    const tBspInvBrush& clip = m_world.m_pInvBrushes[0];
    EXPECT_EQ(m_world.RayHitInvBrush(tVect3(76, 150, 116), tVect3(76, 20, 116), clip, &info), 1);
    // For an invisible brush, side is a position in the brush's own plane list, unlike the
    // world-wide index a visible brush gives.
    EXPECT_EQ(m_world.m_pPlanes[clip.planes[info.side]].normal.y, 1.0f);
}

TEST_F(cRayCastTest, SegmentTestsPerFlagFamily)
{
    tBspBrush& crate = m_world.m_pBrushes[m_crate];
    crate.flags = 0;
    alignas(16) static char stand[64];
    for (int i = 0; i < m_world.m_nStaticModels; ++i)
        m_world.m_pStaticModels[i].instance = reinterpret_cast<cModelStatic*>(stand);
    const tBspModel& p0 = m_world.m_pStaticModels[m_world.m_pLeafs[0].modelList[0]];
    // The names do not follow the axes: mx is the middle of the bound along z and my the middle
    // along x, and the table below uses them in that sense.
    const float mx = (p0.bound.min.z + p0.bound.max.z) * 0.5f, my = (p0.bound.min.x + p0.bound.max.x) * 0.5f;
    cTestBox plain(tAABB(tVect3(140, 64, 140), tVect3(180, 120, 180)));
    plain.SetFlags(ENTITY_HIT_TESTABLE);
    m_world.UpdateEntity(&plain);
    m_linked = {&plain};
    // A value of 1 in clear means nothing stands between the points. Each blocked row has a
    // partner that differs in a flag or in the path, so a query that always gave one answer would
    // fail.
    struct
    {
        const char* name;
        tVect3 a, b;
        int flags, clear;
    } cases[] = {
        {"open room, world only", {160, 100, 100}, {240, 150, 240}, 0, 1},
        {"through a wall", {96, 96, 160}, {96, 96, 300}, 0, 0},
        {"through the doorway", {160, 96, 200}, {160, 96, 400}, 0, 1},
        {"crate ignored by the tree", {88, 80, 60 + 6}, {88, 80, 120}, 0, 1},
        {"crate blocks with 0x1", {88, 80, 66}, {88, 80, 106}, 0x1, 0},
        {"start inside the crate", {88, 80, 88}, {88, 150, 88}, 0x1, 0},
        {"clip brush needs 0x8", {76, 150, 116}, {76, 70, 116}, 0x1, 1},
        {"clip brush with 0x9", {76, 150, 116}, {76, 70, 116}, 0x9, 0},
        {"arch at level 3", {96, 130, 96}, {96, 100, 96}, 0x83, 0},
        {"arch needs its admission bit", {96, 130, 96}, {96, 100, 96}, 0x81, 1},
        {"model bound with 0x10000", {my, 68, mx - 12}, {my, 68, mx + 12}, 0x10000, 0},
        {"model bound ignored otherwise", {my, 68, mx - 12}, {my, 68, mx + 12}, 0x40001, 1},
        {"entity without a model never blocks", {160, 150, 160}, {160, 70, 160}, 0x40000, 1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(m_world.Point2Point(c.a, c.b, c.flags), c.clear) << c.name;
        // The overload without flags must agree with flags of 0, since both then test only the
        // tree.
        if (c.flags == 0)
        {
            EXPECT_EQ(m_world.Point2Point(c.a, c.b), c.clear) << c.name;
        }
    }
    // The two overloads count in separate slots for the current user. One call of each must raise
    // its own counter by exactly one, which also shows that neither is built on a counted call of
    // the other.
    const int flagsBefore = cBspTree::users[cBspTree::user].queries[BSP_QUERY_POINT2POINT_FLAGS];
    const int bspBefore = cBspTree::users[cBspTree::user].queries[BSP_QUERY_POINT2POINT_BSP];
    m_world.Point2Point(cases[0].a, cases[0].b, 0);
    m_world.Point2Point(cases[0].a, cases[0].b);
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_POINT2POINT_FLAGS], flagsBefore + 1);
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_POINT2POINT_BSP], bspBefore + 1);
}

TEST_F(cRayCastTest, SurfacesLeavesAndSkyAlongASegment)
{
    auto surfs = [&](const tVect3& a, const tVect3& b, int max) {
        // The list has one slot more than the query is told about. The marker in that slot must
        // survive, whatever the segment crosses.
        std::vector<int> list(size_t(max) + 1, -7);
        int count = -1;
        m_world.RayHitSurfs(a, b, list.data(), count, max);
        EXPECT_EQ(list[size_t(max)], -7) << "nothing past max";
        // Guards the resize: a count left at -1 would turn into a huge unsigned size.
        list.resize(size_t(std::max(count, 0)));
        return list;
    };
    // Despite its name this returns the lower z bound, which for a wall facing along z is the
    // position of its plane.
    auto planeX = [&](int s) { return m_world.m_pSurfs[s].bound.min.z; };
    // Across both rooms at x 96: room 0's far wall, room 1's near and far walls.
    const tVect3 a(96, 108, 96), b(96, 108, 600);
    std::vector<int> walls;
    // Plane type 2 picks the surfaces that face along z, so anything else the segment may cross
    // does not disturb the expected list of 256, 320 and 512.
    for (int s : surfs(a, b, 16))
        if (m_world.m_pPlanes[m_world.m_pSurfs[s].plane].type == 2)
            walls.push_back(int(planeX(s)));
    EXPECT_EQ(walls, (std::vector<int>{256, 320, 512}));
    EXPECT_EQ(surfs(a, b, 1).size(), 1u);
    // The crate's faces come through its brush.
    const tBspBrush& crate = m_world.m_pBrushes[m_crate];
    const std::vector<int> through = surfs(tVect3(88, 80, 66), tVect3(88, 80, 120), 16);
    // The segment runs along z, so it crosses the two crate sides that face along z: the near one
    // at 72 and the far one at 104.
    for (int k : {0, 3})
    {
        const int side = m_world.m_pBrushSides[crate.firstSide + k].surf;
        EXPECT_NE(std::find(through.begin(), through.end(), side), through.end()) << k;
    }
    // A segment ending short of the floor's plane by less than 0.001 crosses nothing.
    EXPECT_TRUE(surfs(tVect3(160, 100, 160), tVect3(160, 64.0005f, 160), 4).empty());

    // Leaves along the segment, front to back, capped by max.
    int leafs[8], count = -1;
    EXPECT_EQ(m_world.RayHitLeafs(tVect3(160, 96, 96), tVect3(160, 96, 500), leafs, count, 8), count);
    ASSERT_GE(count, 2);
    // The list begins with the leaf of the start and ends with the leaf of the end point, so both
    // ends of the segment are covered.
    EXPECT_EQ(leafs[0], m_world.GetLeaf(tVect3(160, 96, 96)));
    EXPECT_EQ(leafs[count - 1], m_world.GetLeaf(tVect3(160, 96, 500)));
    EXPECT_EQ(m_world.RayHitLeafs(tVect3(160, 96, 96), tVect3(160, 96, 500), leafs, count, 1), 1);

    // The sky: crossed by the segment, or met by the line in the last leaf.
    tVect3 point, normal;
    ASSERT_EQ(m_world.RayHitSky(tVect3(100, 150, 400), tVect3(0, 1, 0), 100, &point, &normal), 1);
    EXPECT_TRUE(Near(point, tVect3(100, 192, 400)));
    EXPECT_TRUE(Near(normal, tVect3(0, -1, 0)));
    // A length of 20 ends at y 170, short of the sky at 192.
    EXPECT_EQ(m_world.RayHitSky(tVect3(100, 150, 400), tVect3(0, 1, 0), 20, &point, &normal), 0);
    EXPECT_EQ(m_world.RayHitSky(tVect3(160, 150, 160), tVect3(0, 1, 0), 100, &point, &normal), 0);
    tRayHitInfo info = Blank();
    // The same short ray now succeeds, because the last leaf is searched along the whole line and
    // not just up to the ray's end. In room 0, which has a ceiling, there is still no sky to find.
    ASSERT_EQ(m_world.RayHitLastSky(tVect3(100, 150, 400), tVect3(0, 1, 0), 20, info), 1);
    EXPECT_TRUE(Near(info.point, tVect3(100, 192, 400)));
    EXPECT_EQ(m_world.RayHitLastSky(tVect3(160, 150, 160), tVect3(0, 1, 0), 100, info), 0);
    EXPECT_EQ(GetLastCollInfo(), nullptr);
}

TEST_F(cRayCastTest, PointsProjectOntoFlatAndPatchSurfaces)
{
    int floor = -1;
    // Stops at the first floor surface at y 64 whose bound covers x 170 and z 150, which is the
    // point projected below. How the generator cuts the floor into surfaces does not matter.
    for (int i = 0; i < m_world.m_nSurfs && floor < 0; ++i)
    {
        const tSurfaceBsp& s = m_world.m_pSurfs[i];
        if (m_world.m_pPlanes[s.plane].type == 1 && s.bound.min.y == 64 && s.bound.min.z <= 150 &&
            s.bound.max.z >= 150 && s.bound.min.x <= 170 && s.bound.max.x >= 170 && !(s.flags & SURF_NO_FILE_GEOMETRY))
            floor = i;
    }
    ASSERT_GE(floor, 0);
    tVect3 out(-1, -1, -1), normal;
    ASSERT_EQ(m_world.PointProjOnSurf(floor, tVect3(170, 100, 150), out, &normal, 0), 1);
    EXPECT_TRUE(Near(out, tVect3(170, 64, 150)));
    EXPECT_TRUE(Near(normal, tVect3(0, 1, 0)));

    // The arch's first row (x 72..96) as a surface without stored geometry.
    const tBezierPath& arch = m_world.m_pBeziers[0];
    const int row = arch.rows[0].surf;
    tSurfaceBsp& rowSurf = m_world.m_pSurfs[row];
    rowSurf.flags = (rowSurf.flags | SURF_NO_FILE_GEOMETRY) & ~uint32_t(SURF_ONE_SIDED);
    // Equal vertex normals interpolate to themselves.
    for (int i = 0; i < rowSurf.numVerts; ++i)
        rowSurf.verts[i].normal = tVect3(0.6f, 0.8f, 0);
    ASSERT_EQ(m_world.PointProjOnSurf(row, tVect3(96, 200, 80), out, &normal, 0), 1);
    EXPECT_FLOAT_EQ(out.z, 80.0f);
    EXPECT_FLOAT_EQ(out.x, 96.0f);
    EXPECT_NEAR(out.y, 120.0f, 1e-3f) << "moved along y only, onto the top of the arch";
    EXPECT_TRUE(Near(normal, tVect3(0.6f, 0.8f, 0)));
    // Beside the row: nothing without snapping, else the nearest edge's foot
    // or, past the row's corner, the nearest vertex.
    const tVect3 untouched(7, 7, 7);
    out = untouched;
    EXPECT_EQ(m_world.PointProjOnSurf(row, tVect3(120, 200, 80), out, &normal, 0), 0);
    EXPECT_TRUE(Near(out, untouched));
    // The row's edge nearest to x 120 is the one at x 104, y 112. The foot on it keeps z 80,
    // because the row runs from z 72 to 96 there.
    ASSERT_EQ(m_world.PointProjOnSurf(row, tVect3(120, 200, 80), out, &normal, 1), 1);
    EXPECT_NEAR(out.z, 80.0f, 1e-3f);
    EXPECT_NEAR(out.x, 104.0f, 1e-3f);
    EXPECT_NEAR(out.y, 112.0f, 1e-3f);
    // z 60 lies before the row's start at 72, so no edge has a foot for it and the corner (104,
    // 112, 72) is taken.
    ASSERT_EQ(m_world.PointProjOnSurf(row, tVect3(120, 200, 60), out, &normal, 1), 1);
    EXPECT_TRUE(Near(out, tVect3(104, 112, 72))) << out.z << "," << out.x << "," << out.y;
    EXPECT_NEAR(Dot(normal, normal), 1.0f, 1e-4f);
    // A negative surface index is refused with 0, even when snapping is on.
    EXPECT_EQ(m_world.PointProjOnSurf(-1, tVect3(), out, &normal, 1), 0);
}

TEST_F(cRayCastTest, ASurfaceShadowsAnotherFromAPoint)
{
    int floor = -1;
    // Finds the piece of floor that starts at the corner of leaf 0's cell and reaches z 128, so it
    // lies under the crate.
    for (int i = 0; i < m_world.m_nSurfs && floor < 0; ++i)
    {
        const tSurfaceBsp& s = m_world.m_pSurfs[i];
        if (m_world.m_pPlanes[s.plane].normal.y > 0.5f && s.bound.min.y == 64 && s.bound.min.z == 64 &&
            s.bound.min.x == 64 && s.bound.max.z == 128)
            floor = i;
    }
    ASSERT_GE(floor, 0);
    // The sixth side of the crate is its top; the assertion checks that before the table relies on
    // it.
    const int top = m_world.m_pBrushSides[m_world.m_pBrushes[m_crate].firstSide + 5].surf;
    ASSERT_EQ(m_world.m_pPlanes[m_world.m_pSurfs[top].plane].normal.y, 1.0f);
    // The question is whether a hides b from p. The top at y 96 is between a light at 150 and the
    // floor, but not for one at 90. From (88, 96.5, 400) a line over the top sinks 0.5 in about
    // 296 units, so it would reach the floor, 32 lower, some 19000 units on, far outside the
    // surface.
    struct
    {
        const char* name;
        tVect3 p;
        int a, b, shadows;
    } cases[] = {
        {"light above the crate", {88, 150, 88}, top, floor, 1},
        {"the floor does not shadow the crate", {88, 150, 88}, floor, top, 0},
        {"light below the crate's top", {88, 90, 88}, top, floor, 0},
        {"light on the top's plane", {88, 96, 88}, top, floor, 0},
        {"light far to the side", {88, 96.5f, 400}, top, floor, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_world.PointCastSurf(c.p, c.a, c.b), c.shadows) << c.name;
    EXPECT_EQ(m_world.DirCastSurf(tVect3(0, -1, 0), top, floor), 0);
}

TEST_F(cRayCastTest, SurfaceColourFromTheLightMapClampedIntoItsPage)
{
    unsigned int colour = 0;
    int sky = -1, lit = -1;
    for (int i = 0; i < m_world.m_nSurfs; ++i)
    {
        if ((m_world.m_pSurfs[i].flags & SURF_SKY) && sky < 0)
            sky = i;
        // A lightmap index of 0 or more marks a surface with light data. A wall facing along z is
        // taken so that the middle of its bound lies on the surface.
        if (m_world.m_pSurfInfo[i].lightmap.first >= 0 && lit < 0 && m_world.m_pPlanes[m_world.m_pSurfs[i].plane].type == 2)
            lit = i;
    }
    ASSERT_GE(sky, 0);
    m_world.GetSurfaceColor(sky, tVect3(400, 100, 192), colour);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    // A surface index below zero gives white, like the sky, instead of reading outside the arrays.
    m_world.GetSurfaceColor(-3, tVect3(), colour);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    ASSERT_GE(lit, 0);
    ASSERT_NE(m_world.m_pLightmapPixels, nullptr);
    const tLightmapInfo& lm = m_world.m_pSurfInfo[lit].lightmap;
    // A surface may have several lightmap placements; current selects one, counted from its first.
    const tBspLightmapPlacement& pl = m_world.m_pLightmapInfos[lm.first + lm.current];
    const int w = m_world.m_nLightmapWidth, h = m_world.m_nLightmapHeight;
    const tSurfaceBsp& surf = m_world.m_pSurfs[lit];
    const tVect3 mid = (surf.bound.min + surf.bound.max) * 0.5f;
    // The offset from the placement's origin, measured along s and t, gives a fraction of the
    // page, and the page size turns it into a pixel. A fraction of 0.25 on a page 128 wide is
    // column 32.
    const int ps = int(Dot(mid - pl.origin, pl.s) * float(w)), pt = int(Dot(mid - pl.origin, pl.t) * float(h));
    ASSERT_TRUE(ps >= 0 && ps < w && pt >= 0 && pt < h);
    // Plants a known pixel at the computed place. Its top byte 0xAB has to be missing from the
    // answer, which carries only the three colour bytes.
    m_world.m_pLightmapPixels[pl.page][pt * w + ps] = 0xAB123456u;
    m_world.GetSurfaceColor(lit, mid, colour);
    EXPECT_EQ(colour, 0x123456u);
    // The effects' form reads the same light map (alpha left to its caller).
    EXPECT_EQ(BspGetSurfaceColor(&m_world, lit, mid), 0x123456u);
    // Far outside the page: the nearest corner pixel, nothing read outside.
    const tVect3 far = pl.origin - (pl.s + pl.t) * 1e6f;
    // Marks the page's first pixel: so far back along both axes, both coordinates clamp to 0.
    m_world.m_pLightmapPixels[pl.page][0] = 0xFF00FF00u;
    m_world.GetSurfaceColor(lit, far, colour);
    EXPECT_EQ(colour, 0x00FF00u);
    m_world.GetSurfaceColor(lit, pl.origin + (pl.s + pl.t) * 1e6f, colour);
    // Far the other way they clamp to w - 1 and h - 1, which is the last pixel of the page.
    EXPECT_EQ(colour, m_world.m_pLightmapPixels[pl.page][w * h - 1] & 0xFFFFFFu);
}

TEST_F(cRayCastTest, SnappingLooksAtTheFirst256VerticesOnly)
{
    // A strip of 300 vertices whose far end lies nearest the point.
    std::vector<tVXBsp> verts(300);
    std::vector<uint16_t> indices;
    // Builds a zigzag along x from 72 to 101.9 with y alternating between 100 and 101. Each vertex
    // with two successors starts a triangle, which makes 298 triangles and 894 indices and so fits
    // the 16-bit index count.
    for (int i = 0; i < 300; ++i)
    {
        verts[size_t(i)].pos = tVect3(72 + 0.1f * float(i), 100 + float(i % 2), 112);
        verts[size_t(i)].normal = tVect3(0, 0, 1);
        if (i + 2 < 300)
            for (int k : {i, i + 1, i + 2})
                indices.push_back(uint16_t(k));
    }
    tSurfaceBsp& surf = m_world.m_pSurfs[m_world.m_pBeziers[0].rows[0].surf];
    // The surface borrows the memory of the local vectors below. The copy is put back straight
    // after the call and before the first assertion, which could leave the test early with the
    // world still pointing into them.
    const tSurfaceBsp saved = surf;
    surf.flags = (surf.flags | SURF_NO_FILE_GEOMETRY) & ~uint32_t(SURF_ONE_SIDED);
    surf.verts = verts.data();
    surf.numVerts = 300;
    surf.indices = indices.data();
    surf.numIndices = uint16_t(indices.size());
    tVect3 out, normal;
    const int r = m_world.PointProjOnSurf(int(&surf - m_world.m_pSurfs), tVect3(200, 100.5f, 150), out, &normal, 1);
    surf = saved;
    ASSERT_EQ(r, 1);
    // From x 200 the nearest vertex would be number 299 at x 101.9. The answer is number 255 at x
    // 97.5, the last of the 256 that are looked at.
    EXPECT_TRUE(Near(out, verts[255].pos)) << out.x << "," << out.y;
    EXPECT_TRUE(Near(normal, tVect3(0, 0, 1)));
}

// Nearest entry of the segment into a box (the start outside it): t, or 2.
float BoxEntry(const tVect3& a, const tVect3& b, const tAABB& box)
{
    // Narrows the range of t axis by axis: the latest entry and the earliest exit remain. From z
    // 66 to 120 against 72..104 the range is 6/54 to 38/54, so the entry is at about 0.111.
    float t0 = 0, t1 = 1;
    for (int k = 0; k < 3; ++k)
    {
        const float d = b[k] - a[k];
        // A segment parallel to this pair of faces cannot be divided by d. It either misses the
        // box outright or puts no limit on t.
        if (std::fabs(d) < 1e-9f)
        {
            if (a[k] <= box.min[k] || a[k] >= box.max[k])
                return 2;
            continue;
        }
        float u = (box.min[k] - a[k]) / d, v = (box.max[k] - a[k]) / d;
        if (u > v)
            std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
    }
    // The strict comparison makes a segment that merely touches an edge or corner a miss. 2 is
    // beyond any t on the segment, so it works as "none" in a minimum.
    return t0 < t1 ? t0 : 2;
}

TEST_F(cRayCastTest, RandomSegmentsAgreeWithABruteForceCast)
{
    m_world.m_pBrushes[m_crate].flags = 0;
    int dims[3];
    std::vector<uint8_t> empty;
    std::vector<std::vector<int>> rooms;
    ASSERT_EQ(WorldGenLayoutCells("tworooms", nullptr, dims, empty, rooms), 1);
    const float cell = WorldGenCellSize();
    std::vector<tAABB> solids;
    // Every cell that is not empty becomes a solid box. The cells are stored with x running
    // fastest, then y, then z.
    for (int z = 0; z < dims[2]; ++z)
        for (int y = 0; y < dims[1]; ++y)
            for (int x = 0; x < dims[0]; ++x)
                if (!empty[size_t((z * dims[1] + y) * dims[0] + x)])
                    solids.emplace_back(tVect3(x * cell, y * cell, z * cell),
                                        tVect3((x + 1) * cell, (y + 1) * cell, (z + 1) * cell));
    // Remembers where the cells end. The two brushes added after them count for the ray cast but
    // not for the tree-only Point2Point check.
    const size_t cells = solids.size();
    // The sky brush belongs here because flags 0x4001 hit it; the clip brush needs 0x8 and is
    // therefore left out.
    solids.push_back(m_world.m_pBrushes[m_crate].bound);
    solids.push_back(m_world.m_pInvBrushes[m_sky].bound);
    // Treats a point as inside when it is within half a unit of a solid or of the map's edge.
    // Starts that close could be judged differently by the cast's plane tolerance.
    auto inside = [&](const tVect3& p) {
        if (p.x < 0.5f || p.y < 0.5f || p.z < 0.5f || p.x > dims[0] * cell - 0.5f || p.y > dims[1] * cell - 0.5f ||
            p.z > dims[2] * cell - 0.5f)
            return true;
        for (const tAABB& s : solids)
            if (p.x > s.min.x - 0.5f && p.x < s.max.x + 0.5f && p.y > s.min.y - 0.5f && p.y < s.max.y + 0.5f &&
                p.z > s.min.z - 0.5f && p.z < s.max.z + 0.5f)
                return true;
        return false;
    };
    std::mt19937 rng(65);
    std::uniform_real_distribution<float> ux(0, dims[0] * cell), uy(0, dims[1] * cell), uz(0, dims[2] * cell);
    std::uniform_real_distribution<float> dir(-1, 1), len(1, 400);
    int hits = 0, tested = 0;
    // Rejected starts and directions do not count, so 2000 segments really are cast.
    while (tested < 2000)
    {
        const tVect3 a(ux(rng), uy(rng), uz(rng));
        if (inside(a))
            continue;
        tVect3 d(dir(rng), dir(rng), dir(rng));
        const float dl = std::sqrt(Dot(d, d));
        // A very short direction would make the division by its length below inexact, or
        // impossible at zero.
        if (dl < 0.1f)
            continue;
        const tVect3 b = a + d * (len(rng) / dl);
        ++tested;
        float best = 2, bestCells = 2;
        for (size_t i = 0; i < solids.size(); ++i)
        {
            const float t = BoxEntry(a, b, solids[i]);
            best = std::min(best, t);
            if (i < cells)
                bestCells = std::min(bestCells, t);
        }
        tRayHitInfo info = Blank();
        const int r = Cast(a, b, 0x4001, info);
        // A value above 1 is the 2 that BoxEntry gives for no entry, so the segment is open from
        // end to end.
        if (best > 1)
        {
            EXPECT_EQ(r, 0) << a.x << "," << a.y << "," << a.z << " -> " << b.x << "," << b.y << "," << b.z;
        }
        else
        {
            ++hits;
            EXPECT_EQ(r, 1) << a.x << "," << a.y << "," << a.z << " -> " << b.x << "," << b.y << "," << b.z;
            const tVect3 expect = a + (b - a) * best;
            EXPECT_TRUE(Near(info.point, expect, 2e-3f))
                << a.x << "," << a.y << "," << a.z << " -> " << b.x << "," << b.y << "," << b.z << " got "
                << info.point.x << "," << info.point.y << "," << info.point.z;
        }
        // With flags of 0 the crate and the sky brush do not block, so only the nearest cell
        // decides.
        EXPECT_EQ(m_world.Point2Point(a, b, 0), bestCells > 1 ? 1 : 0);
    }
    // Makes sure that a fair share of the segments hit something, so that the comparison of hit
    // points was really exercised.
    EXPECT_GT(hits, 200);
}
}   // namespace

namespace
{
// The generator's flat surfaces are polygons whose corners go around the
// edge at every tessellation: a ray just inside each corner meets the
// surface, one just past it misses, the first three points turn (texture
// axes come from them) and the triangles cover the polygon once.
TEST_F(cWorldTest, GeneratedSurfacesGoAroundTheEdge)
{
    const int two[2] = {2, 2};
    // Four generator set-ups, the last one the two-room map again with tessellation 4, so that
    // surfaces with extra vertices along their edges are covered too.
    const struct
    {
        const char* preset;
        const int* args;
        int tess;
    } maps[] = {{"tworooms", nullptr, 0}, {"demo", nullptr, 0}, {"grid", two, 0}, {"tworooms", nullptr, 4}};
    for (const auto& m : maps)
    {
        SCOPED_TRACE(std::string(m.preset) + " tess " + std::to_string(m.tess));
        cBspTree world;
        tWorldGenOptions options;
        options.tessellation = m.tess;
        ASSERT_EQ(WorldGenBuild(world, m.preset, m.args, options), 1);
        int checked = 0;
        for (int i = 0; i < world.m_nSurfs; ++i)
        {
            const tSurfaceBsp& s = world.m_pSurfs[i];
            if (!s.verts || s.numVerts < 4 || (s.flags & SURF_NO_FILE_GEOMETRY))
                continue;
            const _tPlane& plane = world.m_pPlanes[s.plane];
            bool flat = true;
            tVect3 centre(0, 0, 0);
            for (int k = 0; k < s.numVerts; ++k)
            {
                // A surface counts as flat when all its vertices lie within 0.001 of its plane.
                // The centre is the average of the corners and serves as the reference for
                // "inside" below.
                flat = flat && std::fabs(Dot(plane.normal, s.verts[k].pos) - plane.d) < 1e-3f;
                centre = centre + s.verts[k].pos * (1.0f / float(s.numVerts));
            }
            if (!flat)
                continue;   // a patch row
            ++checked;
            SCOPED_TRACE(i);
            const tVect3 e0 = s.verts[1].pos - s.verts[0].pos, e1 = s.verts[2].pos - s.verts[1].pos;
            // The length of the cross product is twice the area of the triangle the three points
            // span, so it is zero when they lie on one line.
            EXPECT_GT(VectLen(Cross(e0, e1)), 1e-3f) << "the first three points turn";
            float polygon = 0.0f, triangles = 0.0f;
            for (int k = 0; k < s.numVerts; ++k)
            {
                const tVect3& a = s.verts[k].pos;
                const tVect3& b = s.verts[(k + 1) % s.numVerts].pos;
                // Adds up signed triangles around the centre. The sign follows the direction of
                // the corners as seen along the plane normal, so going around the edge gives the
                // whole area, and jumping across it would not.
                polygon += Dot(Cross(a - centre, b - centre), plane.normal) * 0.5f;
                // Moves each corner 5 percent of the way towards the centre and as far away from
                // it. On a 64-unit square that is about 2.3 units, well above any tolerance.
                const tVect3 inside = a + (centre - a) * 0.05f, outside = a - (centre - a) * 0.05f;
                // Each test segment runs from one unit above the plane to one unit below, so only
                // the position across the surface decides between hit and miss.
                EXPECT_EQ(world.RayHitSurf(inside + plane.normal, inside - plane.normal, s, nullptr, nullptr), 1) << k;
                EXPECT_EQ(world.RayHitSurf(outside + plane.normal, outside - plane.normal, s, nullptr, nullptr), 0)
                    << k;
            }
            for (int t = 0; t + 2 < s.numIndices; t += 3)
            {
                const tVect3& a = s.verts[s.indices[t]].pos;
                const float area =
                    Dot(Cross(s.verts[s.indices[t + 1]].pos - a, s.verts[s.indices[t + 2]].pos - a), plane.normal) * 0.5f;
                EXPECT_GT(std::fabs(area), 1e-3f) << "no flat triangle";
                triangles += area;
            }
            // The triangles' signed areas must add up to the polygon's. A gap would make the sum
            // too small, an overlap too large, and a triangle wound the other way would subtract.
            EXPECT_NEAR(std::fabs(triangles), std::fabs(polygon), 1e-2f);
            // The sizes are compared without sign above, so this adds that both run in the same
            // direction.
            EXPECT_GT(triangles * polygon, 0.0f) << "triangles wound as the polygon";
        }
        // Requires a reasonable number of flat surfaces per map, so the skips above cannot empty
        // the test unnoticed.
        EXPECT_GT(checked, 20);
    }
}
}   // namespace
