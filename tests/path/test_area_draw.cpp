// The debug drawing of the area grid per level (cells, moves and jump
// links, obstacles, deflectors) and of a solution, as the null renderer's
// batch receives it.
#include <map>

#include "null_render_support.h"
#include "path_test_support.h"
#include "render/render_camera.h"

namespace {

class cAreaDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cRender::SetLineShader(5);
        cRender::SetTriangleShader(6);
        cRenderCamera camera;   // at the origin looking along +z: the grid lies ahead
        camera.SetPosition(nullVect);
        render->SetCamera(camera);
        cAreaPathFinder::m_nodeSearchRadius = 20;
        m_pFinder = snew<cAreaPathProbe>();
    }
    void TearDown() override
    {
        quietsdelete(m_pFinder);
        cNullRenderTest::TearDown();
    }

    // Lines drawn since the last call, counted by colour.
    std::map<unsigned, int> Lines()
    {
        std::map<unsigned, int> count;
        for (const tNullFlush& f : m_pRender->Take())
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                    ++count[f.vertices[f.indices[i]].color];
        return count;
    }

    cAreaPathProbe* m_pFinder = nullptr;
};

TEST_F(cAreaDrawTest, GridLevelsDrawCellsMovesLinksObstaclesAndDeflectors)
{
    // Layer 0: 3 x 2 cells; layer 1: one cell two high, reached from (1, 0)
    // moving +x; the move +x out of (0, 1) is forbidden; a jump link of kind
    // 4 leaves (0, 0) and one of kind 1 leaves (0, 1).
    tAreaPathLevel level = AreaPathFromAscii({{"...", "..."}, {"  2"}}, 4, 1.0f);
    level.minZ = 5.0f;
    AreaPathAddEdge(level, 1, 0, 0, 1 << 4, 1);
    AreaPathAddEdge(level, 0, 1, 0, 1 << 4, 0);
    AreaPathAddLink(level, 0, 0, 0, 2, 1, 0, 4);
    AreaPathAddLink(level, 0, 1, 0, 1, 1, 0, 1);
    ASSERT_EQ(m_pFinder->LoadBlock(AreaPathWrite(level)), 1);
    tAABB on(0.6f, -0.5f, 4.6f, 1.4f, 1.0f, 5.4f), off(1.6f, -0.5f, 5.6f, 2.4f, 1.0f, 6.4f);
    m_pFinder->AddBlocker(on);
    m_pFinder->DisableBlocker(m_pFinder->AddBlocker(off));
    m_pFinder->AddDeflector(tVect3(1.0f, 0.0f, 6.0f), 1.0f, 1.0f);
    tAABB box(-1.0f, -1.0f, 4.0f, 3.0f, 4.0f, 7.0f);

    // Level 1: a marker per cell in its layer's colour, the centre's dart
    // once per layer, the blockers' boxes (red enabled, black disabled).
    m_pFinder->Draw(box, nullVect, DRAW_GRID_CELLS);
    std::map<unsigned, int> lines = Lines();
    EXPECT_EQ(lines[0xFF00FF00], 6);
    EXPECT_EQ(lines[0xFFFFFF00], 1);
    EXPECT_EQ(lines[0xFFFF0000], 2 * 5 + 12);
    EXPECT_EQ(lines[0xFF000000], 12);
    EXPECT_EQ(lines.size(), 4u);

    // Level 2: also a line per move to a walkable neighbour (black when
    // forbidden, the layer move included) and a dart per kind-4 link.
    m_pFinder->Draw(box, nullVect, DRAW_GRID_MOVES);
    lines = Lines();
    EXPECT_EQ(lines[0xFF00FF00], 6);
    EXPECT_EQ(lines[0xFFFFFF00], 1 + 21);
    EXPECT_EQ(lines[0xFF000000], 12 + 1);
    EXPECT_EQ(lines[0xFFFF00FF], 5);

    // Level 3: also the deflector's sphere.
    m_pFinder->Draw(box, nullVect, DRAW_GRID_DEFLECTORS);
    lines = Lines();
    EXPECT_EQ(lines[0xFFFFFF00], 1 + 21 + 288);

    // A box that holds no cell draws the centre's darts and nothing else.
    tAABB away(50.0f, -1.0f, 50.0f, 60.0f, 4.0f, 60.0f);
    m_pFinder->Draw(away, nullVect, DRAW_GRID_MOVES);
    lines = Lines();
    EXPECT_EQ(lines[0xFFFF0000], 2 * 5);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(cAreaDrawTest, SolutionDrawsItsPointsLinksAndEnds)
{
    ASSERT_EQ(m_pFinder->LoadBlock(AreaPathWrite(AreaPathFromAscii({{"...."}}, 4, 1.0f))), 1);
    cPathSolInterface* sol = m_pFinder->CreateSolution(-1);
    cAreaPathSol* s = static_cast<cAreaPathSol*>(sol);
    s->m_vFrom = tVect3(0, 0, 5);
    s->m_vTo = tVect3(3, 0, 5);
    s->m_nState = AREA_SOL_QUEUED;
    sol->Draw();
    std::map<unsigned, int> lines = Lines();
    EXPECT_EQ(lines[0xFFFF0000], 5);   // the goal's dart
    EXPECT_EQ(lines[0xFF0000FF], 5);   // the start's dart
    EXPECT_EQ(lines.size(), 2u);

    // A finished path of three points, the last reached by a jump.
    s->m_nState = AREA_SOL_DONE;
    s->m_nReached = 1;
    s->m_nCount = 3;
    s->m_pPoints = static_cast<tVect3*>(cDebugSystem::SafeMalloc(3 * sizeof(tVect3)));
    s->m_pLinkTypes = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(3));
    const uint8_t types[3] = {1, 1, 2};
    for (int i = 0; i < 3; ++i)
    {
        s->m_pPoints[i] = tVect3(float(i), 0.0f, 5.0f);
        s->m_pLinkTypes[i] = types[i];
    }
    sol->Draw();
    lines = Lines();
    // Red: two point darts, the two walked segments, the line to the start, the goal's dart.
    EXPECT_EQ(lines[0xFFFF0000], 5 + 5 + 2 + 1 + 5);
    // Yellow: the jumped point's dart and its line to the goal.
    EXPECT_EQ(lines[0xFFFFFF00], 5 + 1);
    EXPECT_EQ(lines[0xFF0000FF], 5);
    m_pFinder->DestroySolution(sol);
}

}   // namespace
