// The terrain's level of detail: crack-free meshes from a viewer, the
// update box and direction history, tolerance tables, codes of a flat
// terrain, hidden cells, enabling at the border and the terrain PVS.
#include "terrain_test_support.h"

namespace
{
// A clip volume that culls nothing.
tTFrustrum OpenFrustrum()
{
    tTFrustrum f;
    for (tTFrustrumPlane& p : f.planes)
        p = tTFrustrumPlane{0.0f, 0.0f, 0.0f, 1.0f, {0, 1, 2}, {3, 4, 5}};
    return f;
}

tVect3 Dir(float degrees)
{
    const float a = degrees * 3.14159265f / 180.0f;
    return tVect3(std::cos(a), -0.2f, std::sin(a)) * (1.0f / std::sqrt(1.04f));
}
}   // namespace

TEST_F(cTerrainTest, MarkFromAViewerLeavesNoCrack)
{
    // Gentle hills, so the detail falls off with distance.
    cTerrain* t = MakeTerrain(7, 42, 2.0f, -1, 0.002f);
    // A hole of 4 x 4 cells: the block (10, 12) of level 5.
    t->invisible = static_cast<uint32_t*>(cDebugSystem::SafeMalloc(4));
    t->invisible[0] = 5u << 28 | 10u << 14 | 12u;
    t->numInvisible = 1;
    Prepare(*t);
    const int n = t->size - 1;
    for (const auto& view : {std::make_pair(tVect3(30.0f, 0.0f, 70.0f), tVect3(120.0f, 0.0f, 10.0f)),
                             std::make_pair(tVect3(100.0f, 0.0f, 20.0f), tVect3(5.0f, 0.0f, 120.0f))})
    {
        tVect3 eye = World(*t, view.first.x, 0.0f, view.first.z);
        eye.y = t->GetHeight(eye.x, eye.z) + 12.0f;
        const tVect3 target = World(*t, view.second.x, 2000.0f, view.second.z);
        Look(eye, target);
        t->RequestFullUpdate();
        t->Mark(eye);
        // Facing away from a viewer box is its own test; here every
        // triangle is kept by a box reaching high above the terrain.
        t->updateGrid[4] = 1e7f;
        for (int i = 0; i < t->numNodes; ++i)
            t->nodes[i].flags = uint16_t((t->nodes[i].flags | TERRAIN_NODE_DRAWABLE) & ~TERRAIN_NODE_FACED);
        m_pRender->m_drawMeshes.clear();
        t->RenderBlocks(OpenFrustrum());
        const std::vector<tTri> tris = DrawnTriangles();
        ASSERT_GT(tris.size(), 200u);
        ASSERT_LT(tris.size(), size_t(n) * n * 2 / 2) << "distance reduces the detail";

        std::map<std::pair<int, int>, int> edges;
        auto key = [](int c, int r) { return c * 4096 + r; };
        for (const tTri& tri : tris)
        {
            // Nothing inside the hole (cells 40..43 by 48..51).
            const float cc = (tri.c[0] + tri.c[1] + tri.c[2]) / 3.0f, cr = (tri.r[0] + tri.r[1] + tri.r[2]) / 3.0f;
            EXPECT_FALSE(cc > 40.0f && cc < 44.0f && cr > 48.0f && cr < 52.0f) << cc << " " << cr;
            for (int k = 0; k < 3; ++k)
            {
                // Heights are the samples.
                EXPECT_EQ(tri.y[k], float(t->Sample(tri.c[k], tri.r[k])));
                const int a = key(tri.c[k], tri.r[k]), b = key(tri.c[(k + 1) % 3], tri.r[(k + 1) % 3]);
                edges[std::make_pair(std::min(a, b), std::max(a, b))]++;
            }
        }
        auto onLine = [](int c0, int r0, int c1, int r1, int lo, int hi, int fixed, bool alongC) {
            return alongC ? (r0 == fixed && r1 == fixed && c0 >= lo && c0 <= hi && c1 >= lo && c1 <= hi)
                          : (c0 == fixed && c1 == fixed && r0 >= lo && r0 <= hi && r1 >= lo && r1 <= hi);
        };
        int open = 0;
        for (const auto& e : edges)
        {
            const int c0 = e.first.first / 4096, r0 = e.first.first % 4096;
            const int c1 = e.first.second / 4096, r1 = e.first.second % 4096;
            ASSERT_LE(e.second, 2) << c0 << "," << r0 << " - " << c1 << "," << r1;
            if (e.second == 2)
                continue;
            const bool border = (c0 == c1 && (c0 == 0 || c0 == n)) || (r0 == r1 && (r0 == 0 || r0 == n));
            const bool hole = onLine(c0, r0, c1, r1, 40, 44, 48, true) || onLine(c0, r0, c1, r1, 40, 44, 52, true) ||
                              onLine(c0, r0, c1, r1, 48, 52, 40, false) || onLine(c0, r0, c1, r1, 48, 52, 44, false);
            EXPECT_TRUE(border || hole) << "crack at " << c0 << "," << r0 << " - " << c1 << "," << r1;
            open += hole;
        }
        EXPECT_GT(open, 0) << "the hole has its own border";
    }
    sdelete(t);
}

TEST_F(cTerrainTest, TurnsInsideTheUpdateBoxAndTheDirectionHistory)
{
    cTerrain* t = MakeTerrain(6, 9);
    Prepare(*t);
    const tVect3 eye = World(*t, 20.0f, 9000.0f, 30.0f);
    // A field of view of 170 degrees: a turn of less than 5 degrees is not new.
    t->UpdateBlocks(eye, Dir(0.0f), 170.0f, 500.0f);
    EXPECT_EQ(t->numDirs, 1);
    EXPECT_EQ(t->firstUpdate, 0);
    t->nodes[0].codes = 0xBEEF;
    t->UpdateBlocks(eye + tVect3(1.0f, 0.0f, 0.0f), Dir(3.0f), 170.0f, 500.0f);
    EXPECT_EQ(t->numDirs, 1) << "a small turn inside the box adds nothing";
    EXPECT_EQ(t->nodes[0].codes, 0xBEEF) << "nor rebuilds the node cache";
    for (int i = 1; i <= 16; ++i)
        t->UpdateBlocks(eye, Dir(10.0f * float(i)), 170.0f, 500.0f);
    EXPECT_EQ(t->numDirs, 16);
    EXPECT_NE(t->nodes[0].codes, 0xBEEF);
    const tVect3 newest = Dir(160.0f);
    EXPECT_EQ(t->dirHistory[0].x, newest.x) << "the 17th direction replaced the oldest";
    EXPECT_EQ(t->dirHistory[1].x, Dir(10.0f).x);

    // A viewer exactly on a face of the box starts a new period.
    const tAABB box = t->updateBox;
    t->UpdateBlocks(tVect3(box.max.x, eye.y, eye.z), Dir(160.0f), 170.0f, 500.0f);
    EXPECT_EQ(t->numDirs, 1);
    EXPECT_FLOAT_EQ(t->updateBox.min.x, box.max.x - 10.0f);

    // Within 5 units of the clip box the update box snaps to it, also outward.
    const tAABB clip(eye.x - 13.0f, -1e6f, -1e6f, 1e6f, 1e6f, eye.z + 14.0f);
    t->SetUpdateBoundClip(&clip);
    t->RequestFullUpdate();
    t->UpdateBlocks(eye, Dir(0.0f), 170.0f, 500.0f);
    EXPECT_FLOAT_EQ(t->updateBox.min.x, clip.min.x - 0.01f);
    EXPECT_FLOAT_EQ(t->updateBox.max.z, clip.max.z + 0.01f);
    EXPECT_FLOAT_EQ(t->updateBox.max.x, eye.x + 10.0f);
    sdelete(t);
}

TEST_F(cTerrainTest, DetailClampsAndForcesAFullUpdate)
{
    struct
    {
        int detail;
        float error;
    } cases[] = {{-3, 1.0f / 120}, {0, 1.0f / 120}, {1, 1.0f / 180}, {2, 1.0f / 240}, {4, 1.0f / 480}, {9, 1.0f / 480}};
    for (const auto& c : cases)
    {
        cTerrain::updateLodError = 0;
        cTerrain::SetDetail(c.detail);
        EXPECT_FLOAT_EQ(cTerrain::GetLodError(), c.error) << c.detail;
        EXPECT_EQ(cTerrain::updateLodError, 1);
    }
    // A finer tolerance reaches farther: every non-zero error's distance grows.
    cTerrain* t = MakeTerrain(5, 4);
    Prepare(*t);
    cTerrain::SetDetail(0);
    t->UpdateLodError();
    std::vector<int32_t> coarse(t->distTable, t->distTable + 256);
    cTerrain::SetDetail(4);
    t->UpdateLodError();
    EXPECT_EQ(cTerrain::updateLodError, 0);
    for (int j = 1; j < 256; ++j)
        EXPECT_GE(t->distTable[j], coarse[size_t(j)]);
    EXPECT_GT(t->distTable[255], coarse[255]);
    sdelete(t);
}

TEST_F(cTerrainTest, FlatTerrainCodesAndDistances)
{
    // Flat at 300 (code 1.17) with one sample of 40000 (code 155.6).
    cTerrain* t = MakeTerrain(4, 0, 2.0f, 300);
    t->heights[6 * t->size + 5] = 40000;
    t->OnChangeHeights();
    EXPECT_EQ(t->Block(3, 2, 3).minCode, 1);
    EXPECT_EQ(t->Block(3, 2, 3).maxCode, 156);
    EXPECT_EQ(t->Block(3, 2, 2).maxCode, 156) << "a shared sample row";
    EXPECT_EQ(t->Block(3, 0, 0).maxCode, 2);
    EXPECT_EQ(t->Block(0, 0, 0).minCode, 1);
    EXPECT_EQ(t->Block(0, 0, 0).maxCode, 156);
    sdelete(t);

    // Without any error every code is the first bisection's and every distance 1.
    t = MakeTerrain(4, 0, 2.0f, 300);
    EXPECT_EQ(t->GetMaxError(), 0.0f);
    for (int l = 0; l < t->levels; ++l)
        for (int i = 0; i < (1 << (2 * l)); ++i)
        {
            const tTerrainBlock& b = t->blockMaps[l][i];
            EXPECT_EQ(b.centreError, 127);
            EXPECT_EQ(b.rightError, 127);
            EXPECT_EQ(b.bottomError, 127);
            EXPECT_EQ(b.maxError, 127);
        }
    t->UpdateLodError();
    for (int j = 0; j < 256; ++j)
        EXPECT_EQ(t->distTable[j], 1);
    sdelete(t);
}

TEST_F(cTerrainTest, HiddenCellAndBorderEnabling)
{
    // A hidden entry at the cell level marks one cell and no block, and the
    // reset still enables its parent chain.
    cTerrain* t = MakeTerrain(3, 5);
    t->invisible = static_cast<uint32_t*>(cDebugSystem::SafeMalloc(4));
    t->invisible[0] = 3u << 28 | 5u << 14 | 2u;
    t->numInvisible = 1;
    t->SetSplits(1);
    t->AfterLoad(0);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(t->IsCellHidden(c, r), c == 5 && r == 2) << c << "," << r;
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < (1 << (2 * l)); ++i)
            EXPECT_FALSE(t->blockMaps[l][i].flags & TERRAIN_BLOCK_HIDDEN);
    EXPECT_TRUE(t->Block(2, 2, 1).flags & 0x40) << "quadrant 1 of its last-level block";
    EXPECT_TRUE(t->Block(2, 2, 1).flags & TERRAIN_BLOCK_ENABLED);
    EXPECT_TRUE(t->Block(1, 1, 0).flags & 0x80);
    EXPECT_TRUE(t->Block(0, 0, 0).flags & 0x40);
    // The cell is not drawn: its quadrant of the last-level node is left out.
    t->CacheBlocks();
    int cellNodes = 0;
    for (int i = 0; i < t->numNodes; ++i)
        cellNodes += (t->nodes[i].flags & 0x1E0) == 0x40 && t->nodes[i].child[1] == TERRAIN_NODE_NONE;
    EXPECT_EQ(cellNodes, 1);
    sdelete(t);

    // The right midpoint of a block on the right edge has no neighbour to
    // change; inside the grid the neighbour gets its left midpoint.
    struct
    {
        int x, neighbourX;
    } cases[] = {{3, -1}, {1, 2}};
    for (const auto& c : cases)
    {
        t = MakeTerrain(3, 5);
        std::vector<uint16_t> before;
        for (int i = 0; i < 16; ++i)
            before.push_back(t->blockMaps[2][i].flags);
        t->EnableVertex(2, c.x, 1, 3);
        for (int z = 0; z < 4; ++z)
            for (int x = 0; x < 4; ++x)
            {
                const uint16_t now = t->Block(2, x, z).flags, was = before[size_t(x + 4 * z)];
                if (x == c.x && z == 1)
                    EXPECT_EQ(now & 0x209, 0x209);
                else if (x == c.neighbourX && z == 1)
                    EXPECT_EQ(now & 0x205, 0x205);
                else
                    EXPECT_EQ(now, was) << x << "," << z;
            }
        sdelete(t);
    }
}

TEST_F(cTerrainTest, PvsMipsAndTheSameRowTwice)
{
    const int offsets[15] = {1, 2, 4, 12, 44, 172, 684, 2732, 10924, 43692, 174764, 699052, 2796204, 11184812, 44739244};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(cTerrain::PvsOffset(i), offsets[i]) << i;
    EXPECT_EQ(cTerrain::PvsOffset(-1), 0);

    cTerrain* t = MakeTerrain(6, 2);
    t->SetPvsLevel(3);
    ASSERT_EQ(t->pvsLevel, 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(t->pvsBuffer[i], 0xFF);
    unsigned char row[8] = {};
    row[53 >> 3] = uint8_t(1 << (53 & 7));   // block (5, 6) of level 3
    t->SetPvs(row);
    EXPECT_EQ(0, memcmp(t->pvsRows[3], row, 8));
    for (int l = 0; l <= 3; ++l)
        for (int z = 0; z < (1 << l); ++z)
            for (int x = 0; x < (1 << l); ++x)
                EXPECT_EQ(t->PvsVisible(l, x, z), x == (5 >> (3 - l)) && z == (6 >> (3 - l))) << l << x << z;
    EXPECT_EQ(t->PvsVisible(4, 0, 0), 1) << "finer levels have no bits";
    // The same row again is not copied again.
    row[0] = 0xFF;
    t->SetPvs(row);
    EXPECT_EQ(t->pvsRows[3][0], 0);
    t->SetPvs(nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(t->pvsBuffer[i], 0xFF);
    // Caching skips invisible blocks.
    t->SetPvs(row);
    row[0] = 0;
    unsigned char none[8] = {};
    t->SetPvs(none);
    t->CacheBlocks();
    EXPECT_EQ(t->GetRootNode(), TERRAIN_NODE_NONE);
    // A shift beyond the levels leaves no terrain PVS.
    t->SetPvsLevel(7);
    EXPECT_EQ(t->pvsLevel, -1);
    EXPECT_EQ(t->pvsBuffer, nullptr);
    sdelete(t);
}

TEST_F(cTerrainTest, TwoTerrainsEachFollowAToleranceChange)
{
    // The tolerance is shared; each terrain's tables are its own, so the
    // second terrain remakes its distances although the first cleared the flag.
    cTerrain* a = MakeTerrain(5, 1);
    cTerrain* b = MakeTerrain(5, 1);
    Prepare(*a);
    Prepare(*b);
    const tVect3 eye = World(*a, 10.0f, 30000.0f, 10.0f);
    a->UpdateBlocks(eye, Dir(0.0f), 90.0f, 500.0f);
    b->UpdateBlocks(eye, Dir(0.0f), 90.0f, 500.0f);
    const int32_t before = b->distTable[255];
    cTerrain::SetDetail(4);
    a->UpdateBlocks(eye + tVect3(0.5f, 0.0f, 0.0f), Dir(0.0f), 90.0f, 500.0f);
    EXPECT_EQ(cTerrain::updateLodError, 0);
    b->UpdateBlocks(eye + tVect3(0.5f, 0.0f, 0.0f), Dir(0.0f), 90.0f, 500.0f);
    EXPECT_GT(b->distTable[255], before);
    EXPECT_EQ(b->distTable[255], a->distTable[255]);
    EXPECT_EQ(b->numDirs, 1) << "a full update";
    sdelete(b);
    sdelete(a);
}

TEST_F(cTerrainTest, AFullUpdateDoesNotDependOnThePeriodBefore)
{
    // Blocks found wholly in front of the viewer are finished for their
    // period, also when nothing of them was enabled; the next period must
    // refine them again. The same full update on a terrain that saw other
    // periods first gives the same blocks as on a fresh one.
    cTerrain* a = MakeTerrain(6, 77, 2.0f, -1, 0.004f);
    cTerrain* b = MakeTerrain(6, 77, 2.0f, -1, 0.004f);
    Prepare(*a);
    Prepare(*b);
    const tVect3 second = World(*a, 50.0f, 9000.0f, 50.0f);
    b->UpdateBlocks(second, Dir(200.0f), 90.0f, 400.0f);
    srand(99);
    int finishedOnly = 0;
    for (int i = 0; i < 40; ++i)
    {
        const float c = float(rand() % 64), r = float(rand() % 64), h = float(rand() % 30000);
        a->UpdateBlocks(World(*a, c, h, r), Dir(float(rand() % 360)), 90.0f, 400.0f);
        for (int l = 0; l < a->levels; ++l)
            for (int k = 0; k < (1 << (2 * l)); ++k)
                finishedOnly += (a->blockMaps[l][k].flags & (TERRAIN_BLOCK_FINISHED | TERRAIN_BLOCK_ENABLED)) ==
                                TERRAIN_BLOCK_FINISHED;
        a->UpdateBlocks(second, Dir(200.0f), 90.0f, 400.0f);
        for (int l = 0; l < a->levels; ++l)
            for (int k = 0; k < (1 << (2 * l)); ++k)
                ASSERT_EQ(a->blockMaps[l][k].flags, b->blockMaps[l][k].flags) << i << ": " << l << " " << k;
    }
    EXPECT_GT(finishedOnly, 0) << "some periods finished blocks without enabling them";
    sdelete(b);
    sdelete(a);
}
