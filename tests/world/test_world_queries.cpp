// Spatial queries on a generated two-room map with test entities: the plane
// and bound walks, the leaf-list queries, solid and water points, entity
// visibility, the select frame's wrap.
#include <algorithm>
#include <climits>
#include <set>
#include <vector>

#include "core/memory.h"
#include "entity/obj_entity.h"
#include "world_test_support.h"

namespace
{
const int kQueryLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;


// Loads the generated map afresh for each test, so a test may rewrite planes, brushes, links or
// visibility rows without touching the next one.
class cWorldQueryTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        ASSERT_EQ(m_world.Load(Write("two.bsp", Generate("two.bsp")).c_str(), kQueryLoad, 0), 1) << LogText();
    }
    void TearDown() override
    {
        for (cObjEntity* e : m_linked)
            m_world.ClearEntity(e);
        cWorldTest::TearDown();
    }

    void Link(cObjEntity& e)
    {
        // Links the entity into the leaves its box reaches. The entity queries work from these
        // links and do not find an entity that has none.
        m_world.UpdateEntity(&e);
        m_linked.push_back(&e);
    }

    std::vector<int> Leaves(const tAABB& box)
    {
        int list[1024];
        // The count goes in as the capacity of the list and comes back as the number of leaves
        // written.
        int count = 1024;
        m_world.LeafsInBound(box, list, count);
        return std::vector<int>(list, list + count);
    }
    std::vector<cObjEntity*> Ents(const tAABB& box, int ai = 0)
    {
        cObjEntity* list[64];
        int count = 64;
        if (ai)
            m_world.AIsInBound(box, list, count);
        else
            m_world.EntsInBound(box, list, count);
        return std::vector<cObjEntity*>(list, list + count);
    }
    std::vector<int> Surfs(const tAABB& box, int capacity = 1024, const tVect3* light = nullptr)
    {
        // The list has at least one element even for a capacity of 0, so the query gets a real
        // pointer. Unlike the leaf and entity queries, these take the capacity apart from the
        // count, which starts at -1 and must be written by the query.
        std::vector<int> list(size_t(std::max(capacity, 1)), -7);
        int count = -1;
        if (light)
            m_world.LightSurfsInBound(box, *light, list.data(), count, capacity);
        else
            m_world.SurfsInBound(box, list.data(), count, capacity);
        list.resize(size_t(std::max(count, 0)));
        return list;
    }

    cBspTree m_world;
    std::vector<cObjEntity*> m_linked;
};

TEST_F(cWorldQueryTest, PlaneWalkTakesBothSidesOfAnAxialPlaneAndOnlyTheTouchedSideOfASlopedOne)
{
    const tBspNode& root = m_world.m_pNodes[0];
    // A reference, not a copy: the edits further down change the plane the world itself walks by.
    _tPlane& plane = m_world.m_pPlanes[root.plane];
    ASSERT_LT(plane.type, PLANE_GENERAL);
    // For an axial plane the type is also the index of its axis, so k picks the matching component
    // of the box.
    const int k = plane.type;
    // A box whose minimum lies on the root's axial plane reaches leaves on both sides.
    tAABB box = m_world.GetBound();
    // The box starts exactly on the plane and extends 10 to its front. Touching is enough here for
    // the walk to go down the back side as well.
    box.min[k] = plane.d;
    box.max[k] = plane.d + 10.0f;
    int front = 0, back = 0;
    for (int leaf : Leaves(box))
    {
        // A leaf belongs to the front if its bound starts at or beyond the plane, and to the back
        // if it ends at or before it.
        front += m_world.m_pLeafs[leaf].bound.min[k] >= plane.d;
        back += m_world.m_pLeafs[leaf].bound.max[k] <= plane.d;
    }
    EXPECT_GT(front, 0);
    EXPECT_GT(back, 0);

    // The root made sloped: a box touching it from the front reaches only the front side.
    const _tPlane saved = plane;
    // The normal has length 1, as 0.64 + 0.36 = 1. With no negative component, the box's minimum
    // is the corner farthest to the back.
    plane.normal = tVect3(0.8f, 0.0f, 0.6f);
    plane.type = PLANE_GENERAL;
    plane.octant = 0;
    tAABB touch(tVect3(200, 80, 200), tVect3(220, 100, 220));
    // This makes the distance 0.8 * 200 + 0.6 * 200 = 280.
    plane.d = Dot(plane.normal, touch.min);   // the near corner lies on the plane
    tAABB ahead = touch, across = touch;
    // Moving by 1 in x and z shifts the box 1.4 along the normal, clear of the plane. Moving only
    // the minimum back by 1 puts that corner 1.4 behind it, so the third box reaches both sides.
    ahead.min += tVect3(1, 0, 1);
    ahead.max += tVect3(1, 0, 1);
    across.min -= tVect3(1, 0, 1);
    const std::vector<int> touched = Leaves(touch);
    EXPECT_EQ(touched, Leaves(ahead));
    EXPECT_GT(Leaves(across).size(), touched.size());
    // The queries below go through the root again and need its true plane.
    plane = saved;

    // Full lists drop further leaves; a null list is logged and counted.
    int one[1] = {-1};
    int count = 1;
    m_world.LeafsInBound(m_world.GetBound(), one, count);
    EXPECT_EQ(count, 1);
    // With room for one leaf, the first one found is kept and the later ones are dropped.
    EXPECT_EQ(one[0], Leaves(m_world.GetBound())[0]);
    count = 0;
    m_world.LeafsInBound(m_world.GetBound(), one, count);
    EXPECT_EQ(count, 0);
    // No user is logged in here, so the query is charged to the anonymous one.
    const int before = cBspTree::users[BSP_USER_ANONYMOUS].queries[BSP_QUERY_LEAFS_IN_BOUND];
    count = 5;
    m_world.LeafsInBound(box, nullptr, count);
    // A null list leaves the count as it was, whereas EntsInBound sets it to 0.
    EXPECT_EQ(count, 5);
    EXPECT_NE(LogText().find("LeafsInBound: passed null pointer as list!!!\n"), std::string::npos);
    EXPECT_EQ(cBspTree::users[BSP_USER_ANONYMOUS].queries[BSP_QUERY_LEAFS_IN_BOUND], before + 1);
}

// Records each leaf after the first entry; entry 0 non-zero stops the walk.
int CountLeaves(int leaf, void* data)
{
    // Entry 0 is the control value and must be there before the walk starts, as front() needs a
    // non-empty vector.
    auto* seen = static_cast<std::vector<int>*>(data);
    seen->push_back(leaf);
    return seen->front() ? 0 : 1;
}

TEST_F(cWorldQueryTest, UserWalkPassesItsDataAndStopsWhenTheCallbackSaysSo)
{
    // The non-zero control stops the walk at the first leaf, which leaves two entries: the control
    // and that leaf. The walk reports the stop by returning 0.
    std::vector<int> seen = {1};
    EXPECT_EQ(m_world.UserLeafsInBound(m_world.GetBound(), CountLeaves, &seen), 0);
    EXPECT_EQ(seen.size(), 2u);
    // A box inside one cell calls only for the leaves whose bounds it overlaps.
    seen.assign(1, 0);
    EXPECT_EQ(m_world.UserLeafsInBound(tAABB(tVect3(96, 96, 96), 4.0f), CountLeaves, &seen), 1);
    // The first 0 is the control, the second is leaf 0. The box spans 92 to 100 on each axis,
    // inside the cell from 64 to 128.
    EXPECT_EQ(seen, (std::vector<int>{0, 0}));
    seen.assign(1, 0);
    EXPECT_EQ(m_world.UserLeafsInBound(m_world.GetBound(), CountLeaves, &seen), 1);
    // The world's own bound reaches every leaf, and the one added is the control entry.
    EXPECT_EQ(seen.size(), size_t(m_world.m_nLeafs) + 1);
}

TEST_F(cWorldQueryTest, EntitiesAreListedOnceAndTouchingIsNotOverlapping)
{
    cTestBox wide(tAABB(tVect3(80, 80, 80), tVect3(100, 100, 200)));   // across three cells
    cTestBox toucher(tAABB(tVect3(150, 80, 150), tVect3(170, 100, 170)));
    cTestBox ai(tAABB(tVect3(150, 80, 90), tVect3(170, 100, 110)));
    ai.SetAIFlags(ENTITY_AI_MARK);
    Link(wide);
    Link(toucher);
    Link(ai);
    std::set<int> leavesOfWide;
    // The world keeps the place in the list between the two calls, and -1 marks its end. The box
    // runs from z = 80 to 200 and so crosses the cell borders at 128 and 192.
    for (int l = m_world.FindFirstLeaf(&wide); l != -1; l = m_world.FindNextLeaf())
        leavesOfWide.insert(l);
    ASSERT_EQ(leavesOfWide.size(), 3u);

    // The query ends at z = 150, just where the toucher begins, so the two share a face and no
    // volume.
    const tAABB query(tVect3(70, 70, 70), tVect3(180, 110, 150));   // max x touches the toucher
    const std::vector<cObjEntity*> all = Ents(query);
    EXPECT_EQ(std::set<cObjEntity*>(all.begin(), all.end()), (std::set<cObjEntity*>{&wide, &ai}));
    // The set above would hide a repeat; the size shows that the wide entity, linked in three
    // leaves, is listed once.
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(Ents(query, 1), std::vector<cObjEntity*>{&ai});

    // Capacity: further entities are dropped; none, null or 0 write nothing.
    cObjEntity* one[1] = {nullptr};
    int count = 1;
    m_world.EntsInBound(query, one, count);
    EXPECT_EQ(count, 1);
    count = 0;
    // Cleared again, because the query before wrote an entity here and a stray write must show.
    one[0] = nullptr;
    m_world.AIsInBound(query, one, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(one[0], nullptr);
    count = 4;
    m_world.EntsInBound(query, nullptr, count);
    // A null list gives a count of 0 whatever capacity was passed in.
    EXPECT_EQ(count, 0);

    // Server-side queries see only server links.
    cBspTree::UseServer(1);
    EXPECT_TRUE(Ents(query).empty());
    cBspTree::UseServer(0);
}

TEST_F(cWorldQueryTest, SelectFrameWrapStillListsEveryItem)
{
    cTestBox e(tAABB(tVect3(80, 80, 80), tVect3(90, 90, 90)));
    Link(e);
    const tAABB box(tVect3(66, 66, 66), tVect3(126, 126, 126));
    int models[16];
    int n = 16;
    // The counts taken before the wrap are the reference for those after it.
    m_world.ModelsInBound(box, models, n);
    const int numModels = n;
    ASSERT_GT(numModels, 0);
    const size_t numSurfs = Surfs(box).size();
    // Stamps left at what the restarted counter will be, the counter at its end.
    e.m_nSelectFrame = 1;
    for (int i = 0; i < m_world.m_nStaticModels; ++i)
        m_world.m_pStaticModels[i].selectFrame = 1;
    for (int i = 0; i < m_world.m_nBeziers; ++i)
        m_world.m_pBeziers[i].selectFrame = 1;
    m_world.m_nSelectFrame = INT_MAX;
    EXPECT_EQ(Ents(box), std::vector<cObjEntity*>{&e});
    // The counter goes on from 1 and not from 0 or a negative number.
    EXPECT_EQ(m_world.GetSelectFrame(), 1);
    // Put back to its end before each kind of query, so that each one goes through the restart
    // itself.
    m_world.m_nSelectFrame = INT_MAX;
    n = 16;
    m_world.ModelsInBound(box, models, n);
    EXPECT_EQ(n, numModels);
    m_world.m_nSelectFrame = INT_MAX;
    EXPECT_EQ(Surfs(box).size(), numSurfs);
}

TEST_F(cWorldQueryTest, BreakableBrushesOncePerLeafAndNeverInvalidated)
{
    // The crate made breakable, its group shared with the neighbouring leaf 1.
    tBspLeaf& l0 = m_world.m_pLeafs[0];
    ASSERT_EQ(l0.numBrushGroups, 1);
    const int brush = m_world.m_pBrushGroups[l0.firstBrushGroup].firstBrush;
    m_world.m_pBrushes[brush].flags = BRUSH_BREAKABLE;
    // Both leaves now refer to the same group, so the walk meets one brush twice.
    m_world.m_pLeafs[1].firstBrushGroup = l0.firstBrushGroup;
    m_world.m_pLeafs[1].numBrushGroups = 1;
    const tAABB both(tVect3(70, 70, 70), tVect3(100, 100, 150));
    int list[8];
    int count = 8;
    m_world.BreakableInBound(both, list, count);
    // Brushes carry no stamp that marks them as listed: one entry comes from each leaf the box
    // reaches.
    EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{brush, brush}));
    count = 8;
    // This box ends at z = 100, inside leaf 0, so the brush is met once.
    m_world.BreakableInBound(tAABB(tVect3(70, 70, 70), tVect3(100, 100, 100)), list, count);
    EXPECT_EQ(count, 1);
    // An invalidated brush is left out in both leaves, although its breakable flag is still set.
    m_world.BrushValidate(brush, 0);
    count = 8;
    m_world.BreakableInBound(both, list, count);
    EXPECT_EQ(count, 0);
}

TEST_F(cWorldQueryTest, SurfacesInABoxAndLitByALight)
{
    const tAABB room(tVect3(65, 60, 65), tVect3(255, 191, 255));
    const std::vector<int> all = Surfs(room);
    ASSERT_GT(all.size(), 6u);
    // A full list keeps the surfaces found first, so a capacity of 1 gives the head of the longer
    // list.
    EXPECT_EQ(Surfs(room, 1), std::vector<int>{all[0]});
    EXPECT_TRUE(Surfs(room, 0).empty());
    // Every surface listed overlaps the box.
    for (int s : all)
        EXPECT_TRUE(room.Touch(m_world.m_pSurfs[s].bound)) << s;

    // A light above the crate: its top face lit, its bottom face never.
    const tVect3 light(88, 150, 88);
    const std::vector<int> lit = Surfs(room, 1024, &light);
    ASSERT_FALSE(lit.empty());
    const tBspBrush& crate = m_world.m_pBrushes[m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup].firstBrush];
    int top = -1, bottom = -1;
    // Finds the crate's upper and lower faces by the sign of the normal's y; the brush side leads
    // to the surface index.
    for (int k = 0; k < crate.numSides; ++k)
    {
        const tBspBrushSide& side = m_world.m_pBrushSides[crate.firstSide + k];
        const _tPlane& p = m_world.m_pPlanes[side.plane];
        if (p.normal.y > 0.5f)
            top = side.surf;
        if (p.normal.y < -0.5f)
            bottom = side.surf;
    }
    EXPECT_NE(std::find(lit.begin(), lit.end(), top), lit.end());
    EXPECT_EQ(std::find(lit.begin(), lit.end(), bottom), lit.end());
    // The lower face does lie in the box, so the light alone removed it from the other list. An
    // index still at -1 would fail here too.
    EXPECT_NE(std::find(all.begin(), all.end(), bottom), all.end());
    for (int s : lit)
    {
        const _tPlane& p = m_world.m_pPlanes[m_world.m_pSurfs[s].plane];
        // Curved patches have no single plane that decides their side, so the surfaces of the
        // first patch are exempt from the plane check.
        const int patch = s >= m_world.m_pBeziers[0].firstSurf &&
                          s < m_world.m_pBeziers[0].firstSurf + m_world.m_pBeziers[0].surfCount;
        // The light must be on or in front of the surface's plane.
        EXPECT_TRUE(patch || Dot(p.normal, light) >= p.d) << s;
        EXPECT_EQ(m_world.m_pSurfs[s].flags & 0x33u, 0u) << s;
    }
    // A light outside the world lights nothing.
    const tVect3 outside(88, 150, -500);
    EXPECT_TRUE(Surfs(room, 1024, &outside).empty());
}

TEST_F(cWorldQueryTest, PointInSolidAdmitsBrushesByFlagsAndInvisibleOnesOnlyWithFlag8)
{
    tBspBrush& crate = m_world.m_pBrushes[m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup].firstBrush];
    const tVect3 inCrate(88, 80, 88), onFace(88, 96, 88), inClip(76, 80, 116);
    // The same point counts as solid in the table below once the brush's flags are cleared.
    EXPECT_EQ(m_world.PointInSolid(inCrate, 0), 0);   // the crate is a face brush (flag 1)
    // Cleared so that the table starts from a plain brush; each row then sets its own value.
    crate.flags = 0;
    struct
    {
        uint32_t brushFlags;
        tVect3 p;
        int flags, solid;
    } cases[] = {
        {0, inCrate, 0, 1},        {0, onFace, 0, 0},       {0x2, inCrate, 0, 0},   {0x2, inCrate, 0x2, 1},
        {0x100000, inCrate, 0x2, 0}, {0x80, inCrate, 0, 1}, {0, inClip, 0, 0},      {0, inClip, 0x8, 1},
        {0, tVect3(0, 0, -500), 0, 1},
    };
    for (const auto& c : cases)
    {
        crate.flags = c.brushFlags;
        EXPECT_EQ(m_world.PointInSolid(c.p, c.flags), c.solid)
            << std::hex << c.brushFlags << " " << c.flags << " " << c.p.x << "," << c.p.z;
    }
}

// A water volume: one box part with world planes, linked as a kind-8 entity.
struct tWaterVolume
{
    tModelSide sides[6] = {};
    tBspModelPart part = {};
    cBspModel model;
    explicit tWaterVolume(const tAABB& box)
    {
        // Sides 0 to 2 close the box at its minimum, 3 to 5 at its maximum, with normals pointing
        // outwards. For x from 72 to 120, side 0 is (-1, 0, 0) at -72 and side 3 is (1, 0, 0) at
        // 120, so x = 96 is behind both.
        for (int k = 0; k < 6; ++k)
        {
            const int axis = k % 3;
            const float sign = k < 3 ? -1.0f : 1.0f;
            sides[k].worldNormal = nullVect;
            sides[k].worldNormal[axis] = sign;
            sides[k].worldDist = sign * (k < 3 ? box.min[axis] : box.max[axis]);
        }
        part.numSides = 6;
        // The part points at this object's own array and the model at its own part, so the object
        // must stay where it was built and not be copied.
        part.sides = sides;
        part.worldBound = box;
        model.m_nParts = 1;
        model.m_pParts = &part;
    }
    ~tWaterVolume()
    {
        // The part is the fixture's, not the model's.
        model.m_nParts = 0;
        model.m_pParts = nullptr;
    }
};

TEST_F(cWorldQueryTest, ContentAndWaterInTheWaterCellAndAWaterVolume)
{
    const tAABB volume(tVect3(72, 72, 136), tVect3(120, 100, 184));   // in cell (1, 1, 2), 28 deep
    tWaterVolume water(volume);
    cTestBox pool(volume);
    pool.SetKind(ENTITY_KIND_WATER);
    pool.SetWaterModel(&water.model);
    Link(pool);

    EXPECT_EQ(m_world.GetContent(tVect3(96, 96, 224)), 1);   // the water cell
    EXPECT_EQ(m_world.GetContent(tVect3(96, 90, 160)), 1);   // inside the volume
    EXPECT_EQ(m_world.GetContent(tVect3(96, 110, 160)), 0);  // above it
    EXPECT_EQ(m_world.GetContent(tVect3(0, 0, -500)), 0);
    EXPECT_EQ(m_world.GetWaterEntity(tVect3(96, 90, 160)), &pool);
    // The water cell gets its content from the leaf, so no entity stands behind it.
    EXPECT_EQ(m_world.GetWaterEntity(tVect3(96, 96, 224)), nullptr);

    struct
    {
        tAABB box;
        int result;
        float level;
    } cases[] = {
        {tAABB(tVect3(90, 100, 210), tVect3(100, 140, 230)), 2, 128.0f},   // wading in the water cell
        {tAABB(tVect3(90, 80, 210), tVect3(100, 120, 230)), 1, -1.0f},     // under its surface
        {tAABB(tVect3(90, 90, 150), tVect3(100, 110, 170)), 2, 100.0f},    // wading in the volume
        {tAABB(tVect3(90, 74, 150), tVect3(100, 90, 170)), 1, -1.0f},
        {tAABB(tVect3(150, 150, 80), tVect3(160, 160, 90)), 0, -1.0f},      // dry
    };
    for (const auto& c : cases)
    {
        cTestBox e(c.box);
        // The box is linked for the length of one case only and unlinked before it goes out of
        // scope.
        m_world.UpdateEntity(&e);
        // Set anew for each case: the level is written only when the box crosses the surface, so
        // -1 must survive the other results.
        float level = -1.0f;
        EXPECT_EQ(m_world.EntInWater(&e, c.box, level), c.result) << c.box.min.x << "," << c.box.min.y;
        EXPECT_EQ(level, c.level);
        m_world.ClearEntity(&e);
    }
    cTestBox unlinked(cases[0].box);
    float level = -1.0f;
    // The same box gave 2 when it was linked; without links no water is found.
    EXPECT_EQ(m_world.EntInWater(&unlinked, unlinked.GetAABB(), level), 0);
}

TEST_F(cWorldQueryTest, TheMapsWaterVolumeMadeThroughItsNameHoldsWater)
{
    char name[] = "~Water";
    cBspModel* model = m_world.GetModel(name);
    ASSERT_NE(model, nullptr);
    cTestBox pool(tAABB(tVect3(0, 0, 0), 1.0f));
    tAABB box;
    model->GetAABB(box);
    // The small box given at construction is replaced by the model's own bound before the entity
    // is linked.
    pool.SetAABB(box);
    pool.SetKind(ENTITY_KIND_WATER);
    pool.SetWaterModel(model);
    Link(pool);
    const tVect3 inside = (box.min + box.max) * 0.5f;
    // The leaf itself is dry, so the water found at this point can come only from the volume.
    EXPECT_EQ(m_world.GetLeafContent(m_world.GetLeaf(inside)), 0);
    EXPECT_EQ(m_world.GetContent(inside), 1);
    EXPECT_EQ(m_world.GetWaterEntity(inside), &pool);
    EXPECT_EQ(m_world.GetContent(tVect3(inside.x, inside.y, box.max.z + 1)), 0);
    // Moved away, the volume no longer holds the point.
    model->SetPos(model->GetPos() + tVect3(0, 200, 0));
    model->Update();
    EXPECT_EQ(m_world.GetContent(inside), 0);
    // Unlinked before the model is deleted, as the entity still refers to it.
    m_world.ClearEntity(&pool);
    m_linked.clear();
    sdelete(model);
}

TEST_F(cWorldQueryTest, EntitiesSeeThroughTheVisibilityRowsAndALeafOutsideTheWorldIsNeverSeen)
{
    cTestBox a(tAABB(tVect3(90, 90, 90), tVect3(100, 100, 100)));
    cTestBox near(tAABB(tVect3(150, 90, 150), tVect3(160, 100, 160)));
    Link(a);
    Link(near);
    EXPECT_EQ(m_world.EntSeeEnt(&a, &near), 1);
    cTestBox unlinked(near.GetAABB());
    // The box is the same as that of the visible entity, but without links there are no leaves to
    // compare, in either direction.
    EXPECT_EQ(m_world.EntSeeEnt(&a, &unlinked), 0);
    EXPECT_EQ(m_world.EntSeeEnt(&unlinked, &a), 0);

    // A leaf of the other room hidden from a's leaf (its bit cleared in the
    // cached row): b there is not seen.
    const int la = m_world.FindFirstLeaf(&a);
    cTestBox far(tAABB(tVect3(90, 90, 410), tVect3(100, 100, 420)));
    Link(far);
    const int hidden = m_world.FindFirstLeaf(&far);
    ASSERT_NE(hidden, la);
    const tLeafPvs pvs = m_world.GetLeafPvs(la);
    EXPECT_EQ(m_world.EntSeeEnt(&a, &far), 1);
    // The row holds one bit per leaf, eight to a byte: leaf 13 is bit 5 of byte 1. The struct is a
    // copy, but its pointer leads to the cached row, so the next query sees the change.
    pvs.leafRow[hidden >> 3] &= uint8_t(~(1 << (hidden & 7)));
    EXPECT_EQ(m_world.EntSeeEnt(&a, &far), 0);

    // b's leaf rewritten to -1: never visible; a's: the default row sees everything.
    tBspLinkPool<tEntLeafLink>& pool = const_cast<tBspLinkPool<tEntLeafLink>&>(m_world.GetEntLeafPool(0));
    const int linkB = near.m_nLeafHead;
    // A single link means that changing it changes all the entity's leaves.
    ASSERT_EQ(pool.links[linkB].next, -1);
    const int leafB = pool.links[linkB].leaf;
    pool.links[linkB].leaf = -1;
    EXPECT_EQ(m_world.EntSeeEnt(&a, &near), 0);
    pool.links[linkB].leaf = leafB;
    const int linkA = a.m_nLeafHead;
    pool.links[linkA].leaf = -1;
    // The other entity's bit is still cleared in the row of a's real leaf, so seeing it now shows
    // that another row was used.
    EXPECT_EQ(m_world.EntSeeEnt(&a, &far), 1);
    pool.links[linkA].leaf = la;
}

TEST_F(cWorldQueryTest, EyesSeeEachOtherOnlyThroughVisibleLeavesAndAClearLine)
{
    // Room 0 and room 1 share a wall at z 256..320 with a door in cell (2, 1, 4).
    cTestBox a(tAABB(tVect3(90, 90, 90), tVect3(170, 100, 210)));
    cTestBox b(tAABB(tVect3(90, 90, 395), tVect3(170, 100, 420)));
    Link(a);
    Link(b);
    // The line between these eyes stays at x = 160 and y = 96, inside the door's cell, which spans
    // 128 to 192 in x and 64 to 128 in y. The other pair runs near x = 96, where the wall is
    // closed.
    const tVect3 throughDoorA(160, 96, 200), throughDoorB(160, 96, 400);
    const tVect3 wallA(96, 96, 96), wallB(95, 95, 415);
    ASSERT_EQ(m_world.EntSeeEnt(&a, &b), 1);
    struct
    {
        tVect3 eyeA, eyeB;
        int seen;
    } const cases[] = {
        {throughDoorA, throughDoorB, 1},
        {throughDoorB, throughDoorA, 1},
        {wallA, wallB, 0},              // the leaves see each other, the wall blocks the eyes
        {wallA, throughDoorA, 1},       // both eyes in room 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_world.EntSeeEnt(&a, c.eyeA, &b, c.eyeB, 0), c.seen) << c.eyeA.z << " " << c.eyeB.z;

    cTestBox unlinked(b.GetAABB());
    EXPECT_EQ(m_world.EntSeeEnt(&a, throughDoorA, &unlinked, throughDoorB, 0), 0);

    // Every row of a's leaves hides b's leaves: a clear line is not enough.
    tBspLinkPool<tEntLeafLink>& pool = const_cast<tBspLinkPool<tEntLeafLink>&>(m_world.GetEntLeafPool(0));
    // Every pair has to be cleared, as one visible pair of leaves would be enough for the entities
    // to see each other.
    for (int i = a.m_nLeafHead; i != -1; i = pool.links[i].next)
    {
        const tLeafPvs pvs = m_world.GetLeafPvs(pool.links[i].leaf);
        for (int k = b.m_nLeafHead; k != -1; k = pool.links[k].next)
        {
            const int leaf = pool.links[k].leaf;
            pvs.leafRow[leaf >> 3] &= uint8_t(~(1 << (leaf & 7)));
        }
    }
    // The same eyes gave 1 in the table, so only the rows have changed the answer.
    EXPECT_EQ(m_world.EntSeeEnt(&a, throughDoorA, &b, throughDoorB, 0), 0);

    cBspTree::LogIn(BSP_USER_PHYSICS);
    // A copy taken before the query; the later one is a reference to the live counters, so their
    // difference is what this query added.
    const tBspUser before = cBspTree::users[BSP_USER_PHYSICS];
    m_world.EntSeeEnt(&a, throughDoorA, &b, throughDoorB, 0);
    const tBspUser& after = cBspTree::users[BSP_USER_PHYSICS];
    cBspTree::LogOut(BSP_USER_PHYSICS);
    EXPECT_EQ(after.queries[BSP_QUERY_ENT_SEE_ENT_EYES] - before.queries[BSP_QUERY_ENT_SEE_ENT_EYES], 1);
    // The version with eyes counts under its own kind and adds nothing to the plain one.
    EXPECT_EQ(after.queries[BSP_QUERY_ENT_SEE_ENT] - before.queries[BSP_QUERY_ENT_SEE_ENT], 0);
}

TEST_F(cWorldQueryTest, QueriesCountThemselvesAndGetLeaf)
{
    cBspTree::LogIn(BSP_USER_PHYSICS);
    const tBspUser before = cBspTree::users[BSP_USER_PHYSICS];
    int n = 0;
    m_world.PointInSolid(tVect3(96, 96, 96), 0);
    m_world.GetContent(tVect3(96, 96, 96));
    // A null list with a count of 0 returns nothing but is still counted.
    m_world.EntsInBound(m_world.GetBound(), nullptr, n);
    m_world.SurfsInBound(m_world.GetBound(), nullptr, n, 0);
    m_world.GetWaterEntity(tVect3(96, 96, 96));
    const tBspUser& after = cBspTree::users[BSP_USER_PHYSICS];
    cBspTree::LogOut(BSP_USER_PHYSICS);
    EXPECT_EQ(after.queries[BSP_QUERY_POINT_IN_SOLID] - before.queries[BSP_QUERY_POINT_IN_SOLID], 1);
    EXPECT_EQ(after.queries[BSP_QUERY_GET_CONTENT] - before.queries[BSP_QUERY_GET_CONTENT], 1);
    // Nothing here calls GetLeaf directly: lookups made inside the point queries count as queries
    // of their own. The same holds for the single leaf walk checked last.
    EXPECT_EQ(after.queries[BSP_QUERY_GET_LEAF] - before.queries[BSP_QUERY_GET_LEAF], 2);
    EXPECT_EQ(after.queries[BSP_QUERY_ENTS_IN_BOUND] - before.queries[BSP_QUERY_ENTS_IN_BOUND], 1);
    EXPECT_EQ(after.queries[BSP_QUERY_SURFS_IN_BOUND] - before.queries[BSP_QUERY_SURFS_IN_BOUND], 1);
    EXPECT_EQ(after.queries[BSP_QUERY_LEAFS_IN_BOUND] - before.queries[BSP_QUERY_LEAFS_IN_BOUND], 1);
}
}   // namespace
