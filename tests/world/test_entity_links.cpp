// Entity-leaf links: relinking after moves, the leaf cache and its bound
// colours, water counts, the move-last free, the two sides, exact linking,
// the dropped server links of a level reset.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "entity/obj_entity.h"
#include "world_test_support.h"

namespace
{
const int kLinksLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;

// A small entity with a box the test sets.
class cLinkBox : public cObjEntity
{
public:
    explicit cLinkBox(const tVect3& centre, float half = 8.0f) { Place(centre, half); }
    void Place(const tVect3& centre, float half = 8.0f) { SetAABB(tAABB(centre, half)); }
    void Destroy() override {}
};

class cEntityLinkTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        ASSERT_EQ(m_world.Load(Write("two.bsp", Generate("two.bsp")).c_str(), kLinksLoad, 0), 1) << LogText();
    }
    void TearDown() override
    {
        cBspTree::useServer = 0;
        cWorldTest::TearDown();
    }

    // Centre of cell (x, y, z) of the generated grid (cells of 64 units).
    static tVect3 Cell(float x, float y, float z) { return tVect3(x * 64 + 32, y * 64 + 32, z * 64 + 32); }

    std::set<int> Leaves(cObjEntity* e)
    {
        std::set<int> out;
        for (int l = m_world.FindFirstLeaf(e); l != -1; l = m_world.FindNextLeaf())
            out.insert(l);
        return out;
    }
    std::set<cObjEntity*> Ents(int leaf)
    {
        std::set<cObjEntity*> out;
        for (cObjEntity* e = m_world.FindFirstEnt(leaf); e; e = m_world.FindNextEnt())
            out.insert(e);
        return out;
    }

    // Every list of the current side is well formed (prev/next agree, every
    // record reached exactly once) and the two views agree: an entity lists
    // a leaf exactly when the leaf lists the entity.
    void ExpectConsistent(const std::vector<cObjEntity*>& entities)
    {
        const int side = cBspTree::useServer;
        const auto& leafEnts = m_world.GetLeafEntPool(side);
        const auto& entLeafs = m_world.GetEntLeafPool(side);
        int reached = 0;
        std::map<int, std::set<cObjEntity*>> byLeaf;
        for (int l = 0; l < m_world.m_nLeafs; ++l)
        {
            int prev = -1;
            for (int i = m_world.m_pLeafs[l].entLink[side]; i != -1; i = leafEnts.links[i].next, ++reached)
            {
                ASSERT_LT(i, leafEnts.count);
                EXPECT_EQ(leafEnts.links[i].prev, prev);
                EXPECT_EQ(leafEnts.links[i].leaf, l);
                byLeaf[l].insert(leafEnts.links[i].entity);
                prev = i;
            }
        }
        EXPECT_EQ(reached, leafEnts.count);
        reached = 0;
        for (cObjEntity* e : entities)
        {
            int prev = -1;
            for (int i = e->m_nLeafHead; i != -1; i = entLeafs.links[i].next, ++reached)
            {
                ASSERT_LT(i, entLeafs.count);
                EXPECT_EQ(entLeafs.links[i].prev, prev);
                EXPECT_EQ(entLeafs.links[i].entity, e);
                EXPECT_EQ(byLeaf[entLeafs.links[i].leaf].count(e), 1u);
                prev = i;
            }
            for (const auto& kv : byLeaf)
                if (kv.second.count(e))
                {
                    EXPECT_EQ(Leaves(e).count(kv.first), 1u) << kv.first;
                }
        }
        EXPECT_EQ(reached, entLeafs.count);
    }

    cBspTree m_world;
};

TEST_F(cEntityLinkTest, MovesRelinkThroughTheCacheOrTheTree)
{
    cLinkBox e(Cell(1, 1, 1));
    m_world.UpdateEntity(&e);
    EXPECT_EQ(e.m_nBoundColor, BSP_ENTITY_BOUND_REBUILT);
    const int home = m_world.GetLeaf(Cell(1, 1, 1));
    EXPECT_EQ(Leaves(&e), std::set<int>{home});
    EXPECT_EQ(Ents(home), std::set<cObjEntity*>{&e});

    // An unchanged box keeps everything; a small move is served by the
    // cache (orange) and, touching no other leaf, leaves the lists alone.
    const int head = e.m_nLeafHead, links = m_world.GetLeafEntPool(0).count;
    m_world.UpdateEntity(&e);
    EXPECT_EQ(e.m_nBoundColor, BSP_ENTITY_BOUND_CACHED);
    e.Place(Cell(1, 1, 1) + tVect3(4, -3, 5));
    m_world.UpdateEntity(&e);
    EXPECT_EQ(e.m_nBoundColor, BSP_ENTITY_BOUND_CACHED);
    EXPECT_EQ(e.m_nLeafHead, head);
    EXPECT_EQ(m_world.GetLeafEntPool(0).count, links);

    // Across a cell face: beyond the cache box, rebuilt (white), two leaves.
    e.Place(tVect3(128, 96, 96));
    m_world.UpdateEntity(&e);
    EXPECT_EQ(e.m_nBoundColor, BSP_ENTITY_BOUND_REBUILT);
    const int next = m_world.GetLeaf(Cell(2, 1, 1));
    EXPECT_EQ(Leaves(&e), (std::set<int>{home, next}));
    // Back inside one cell within 5 units: the cache serves, the marks change.
    e.Place(tVect3(124 - 8 + 4, 96, 96), 4);   // box 116..124: touches only home
    m_world.UpdateEntity(&e);
    EXPECT_EQ(e.m_nBoundColor, BSP_ENTITY_BOUND_CACHED);
    EXPECT_EQ(Leaves(&e), std::set<int>{home});
    EXPECT_TRUE(Ents(next).empty());
    // A box whose face only touches the next cell is not in it.
    e.Place(tVect3(120, 96, 96));   // 112..128
    m_world.UpdateEntity(&e);
    EXPECT_EQ(Leaves(&e), std::set<int>{home});
    ExpectConsistent({&e});

    m_world.ClearEntity(&e);
    EXPECT_EQ(e.m_nLeafHead, -1);
    EXPECT_EQ(e.m_nCacheHead, -1);
    EXPECT_TRUE(Ents(home).empty());
    EXPECT_EQ(m_world.GetLeafEntPool(0).count, 0);
    EXPECT_EQ(m_world.GetEntCachePool(0).count, 0);
}

TEST_F(cEntityLinkTest, WaterCountsAndExactLinking)
{
    // A water volume across three cells of a row.
    cLinkBox water(Cell(2, 1, 1));
    water.SetAABB(tAABB(tVect3(80, 80, 80), tVect3(240, 112, 112)));
    water.SetKind(ENTITY_KIND_WATER);
    m_world.UpdateEntity(&water);
    const int cells[3] = {m_world.GetLeaf(Cell(1, 1, 1)), m_world.GetLeaf(Cell(2, 1, 1)), m_world.GetLeaf(Cell(3, 1, 1))};
    EXPECT_EQ(Leaves(&water), std::set<int>(cells, cells + 3));
    for (int l : cells)
        EXPECT_EQ(m_world.m_pLeafs[l].numWaterEnts, 1) << l;
    m_world.ClearEntity(&water);
    for (int l : cells)
        EXPECT_EQ(m_world.m_pLeafs[l].numWaterEnts, 0) << l;

    // Exact linking: no cache after the update, and the cells the box's
    // faces touch count too (no bounds test).
    cLinkBox exact(tVect3(120, 96, 96));   // 112..128 touches cell 2 at x = 128
    exact.SetProps(ENTITY_PROP_EXACT_LINK);
    m_world.UpdateEntity(&exact);
    EXPECT_EQ(exact.m_nCacheHead, -1);
    EXPECT_EQ(m_world.GetEntCachePool(0).count, 0);
    EXPECT_EQ(Leaves(&exact), (std::set<int>{cells[0], cells[1]}));
    exact.Place(Cell(1, 1, 1));
    m_world.UpdateEntity(&exact);
    EXPECT_EQ(Leaves(&exact), std::set<int>{cells[0]});
    m_world.ClearEntity(&exact);
}

TEST_F(cEntityLinkTest, FreesMoveTheLastRecordAndKeepEveryListIntact)
{
    // Entities spread over the first room, some across cell faces; then
    // entities in the middle of the pools are cleared one by one.
    std::vector<cLinkBox*> boxes;
    std::vector<cObjEntity*> all;
    for (int i = 0; i < 24; ++i)
    {
        const float x = 72 + float(i % 6) * 31, y = 72 + float(i / 6) * 37;
        boxes.push_back(new cLinkBox(tVect3(x, y, 100), 6 + float(i % 3) * 5));
        all.push_back(boxes.back());
        m_world.UpdateEntity(boxes.back());
    }
    ExpectConsistent(all);
    for (int k : {5, 0, 17, 11, 23, 2})
    {
        m_world.ClearEntity(boxes[size_t(k)]);
        all.erase(std::find(all.begin(), all.end(), boxes[size_t(k)]));
        ExpectConsistent(all);
    }
    // Moves of the others relink them in place of the freed records.
    for (cObjEntity* e : all)
    {
        cLinkBox* b = static_cast<cLinkBox*>(e);
        const tAABB& box = b->GetAABB();
        b->SetAABB(tAABB(box.min + tVect3(20, 0, 0), box.max + tVect3(20, 0, 0)));
        m_world.UpdateEntity(b);
    }
    ExpectConsistent(all);
    for (cLinkBox* b : boxes)
    {
        m_world.ClearEntity(b);
        delete b;
    }
    EXPECT_EQ(m_world.GetLeafEntPool(0).count, 0);
    EXPECT_EQ(m_world.GetEntLeafPool(0).count, 0);
    EXPECT_EQ(m_world.GetEntCachePool(0).count, 0);
}

TEST_F(cEntityLinkTest, PoolsGrowAndFindCursorsEnd)
{
    // More links than a pool starts with: it grows by 2048 records.
    std::vector<std::unique_ptr<cLinkBox>> crowd;
    for (int i = 0; i < 2100; ++i)
    {
        crowd.push_back(std::make_unique<cLinkBox>(Cell(2, 2, 1), 4.0f));
        m_world.UpdateEntity(crowd.back().get());
    }
    EXPECT_EQ(m_world.GetLeafEntPool(0).capacity, 2 * LINK_POOL_GROWTH);
    EXPECT_EQ(Ents(m_world.GetLeaf(Cell(2, 2, 1))).size(), crowd.size());
    for (auto& b : crowd)
        m_world.ClearEntity(b.get());

    EXPECT_EQ(m_world.FindFirstEnt(-1), nullptr);
    EXPECT_EQ(m_world.FindFirstLeaf(nullptr), -1);
    cLinkBox one(Cell(1, 1, 1));
    m_world.UpdateEntity(&one);
    EXPECT_NE(m_world.FindFirstLeaf(&one), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_world.FindNextLeaf(), -1);
    EXPECT_EQ(m_world.FindFirstEnt(m_world.GetLeaf(Cell(1, 1, 1))), &one);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_world.FindNextEnt(), nullptr);
    m_world.ClearEntity(&one);
}

TEST_F(cEntityLinkTest, SidesDoNotSeeEachOthersLinks)
{
    cLinkBox client(Cell(1, 1, 1)), server(Cell(1, 1, 1));
    const int leaf = m_world.GetLeaf(Cell(1, 1, 1));
    cBspTree::UseServer(0);
    m_world.UpdateEntity(&client);
    cBspTree::UseServer(3);
    EXPECT_EQ(m_world.IsServer(), 1);
    EXPECT_EQ(m_world.FindFirstEnt(leaf), nullptr);
    m_world.UpdateEntity(&server);
    EXPECT_EQ(Ents(leaf), std::set<cObjEntity*>{&server});
    cBspTree::UseServer(0);
    EXPECT_EQ(Ents(leaf), std::set<cObjEntity*>{&client});
    m_world.ClearEntity(&client);
    cBspTree::UseServer(1);
    m_world.ClearEntity(&server);
}

TEST_F(cEntityLinkTest, ResetDropsServerLinksWithoutTouchingEntities)
{
    cBspTree::UseServer(1);
    cLinkBox* gone = new cLinkBox(Cell(1, 1, 1));
    cLinkBox kept(tVect3(128, 96, 96));
    m_world.UpdateEntity(gone);
    m_world.UpdateEntity(&kept);
    cBspTree::UseServer(0);
    cLinkBox client(Cell(1, 1, 1));
    m_world.UpdateEntity(&client);

    const int generation = m_world.GetLinkGeneration(1), clientGeneration = m_world.GetLinkGeneration(0);
    m_world.Reset();
    EXPECT_EQ(CountOf(LogText(), "[!] bsp->Reset(): unlinked entity on server. forced unlink...\n"), 2);
    EXPECT_NE(m_world.GetLinkGeneration(1), generation);
    EXPECT_EQ(m_world.GetLinkGeneration(0), clientGeneration);
    EXPECT_EQ(m_world.GetLeafEntPool(1).count, 0);
    EXPECT_EQ(m_world.GetEntLeafPool(1).count, 0);
    EXPECT_EQ(m_world.GetEntCachePool(1).count, 0);
    // The client side is untouched.
    EXPECT_EQ(Ents(m_world.GetLeaf(Cell(1, 1, 1))), std::set<cObjEntity*>{&client});

    // The entity that was never cleared is gone; the one kept relinks as a
    // new entity and frees records without reaching the gone one.
    delete gone;
    cBspTree::UseServer(1);
    EXPECT_EQ(m_world.FindFirstLeaf(&kept), -1);
    m_world.UpdateEntity(&kept);
    EXPECT_EQ(kept.m_nBoundColor, BSP_ENTITY_BOUND_REBUILT);
    EXPECT_EQ(Leaves(&kept).size(), 2u);
    cLinkBox other(Cell(1, 1, 1));
    m_world.UpdateEntity(&other);
    m_world.ClearEntity(&kept);
    ExpectConsistent({&other});
    m_world.ClearEntity(&other);
    cBspTree::UseServer(0);
    m_world.ClearEntity(&client);
}
}   // namespace

namespace
{
TEST_F(cEntityLinkTest, AFreedWorldForgetsTheLinksOfEntitiesNotCleared)
{
    // The entity is not cleared before the level goes: its heads point
    // into pools that no longer exist and count as no links in the next level.
    cLinkBox e(Cell(1, 1, 1));
    cLinkBox other(Cell(2, 1, 1));
    m_world.UpdateEntity(&e);
    m_world.UpdateEntity(&other);
    m_world.Free();
    ASSERT_EQ(m_world.Load(Path("two.bsp").c_str(), kLinksLoad, 0), 1);
    EXPECT_EQ(m_world.FindFirstLeaf(&e), -1);
    cLinkBox fresh(Cell(1, 1, 1));
    m_world.UpdateEntity(&fresh);
    m_world.UpdateEntity(&e);
    EXPECT_EQ(e.m_nBoundColor, BSP_ENTITY_BOUND_REBUILT);
    ExpectConsistent({&fresh, &e});
    m_world.ClearEntity(&fresh);
    m_world.ClearEntity(&e);
    m_world.ClearEntity(&other);
    EXPECT_EQ(m_world.GetLeafEntPool(0).count, 0);
}

TEST_F(cEntityLinkTest, SelectFramesWrapByClearingTheStamps)
{
    m_world.Reset();
    EXPECT_EQ(m_world.GetSelectFrame(), 0);
    m_world.IncSelectFrame();
    EXPECT_EQ(m_world.GetSelectFrame(), 1);
    m_world.m_pStaticModels[0].selectFrame = 5;
    m_world.m_pBeziers[0].selectFrame = 5;
    m_world.m_nSelectFrame = 0x7FFFFFFF;
    m_world.IncSelectFrame();
    EXPECT_EQ(m_world.GetSelectFrame(), 1);
    EXPECT_EQ(m_world.m_pStaticModels[0].selectFrame, 0);
    EXPECT_EQ(m_world.m_pBeziers[0].selectFrame, 0);
}
}   // namespace
