// The waypoint grid's debug drawing and the handle's, as the null
// renderer's batch receives them.
#include <map>

#include "null_render_support.h"
#include "path_grid_support.h"
#include "render/render_camera.h"

namespace {

class cGridDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cRender::SetLineShader(5);
        cRender::SetTriangleShader(6);
        cRenderCamera camera;
        camera.SetPosition(nullVect);
        render->SetCamera(camera);
        cPathGrid::m_called = 0;
        cPathGrid::m_stDeb = 4406;
        cPathGrid::m_edDeb = 4385;
        m_level = WaypointRooms(4, 3, 1.0f);
        MatchRooms(m_world, m_level);
        m_grid = snew<cPathGrid>();
        ASSERT_EQ(LoadGrid(*m_grid, WaypointWrite(m_level)), 1);
        m_grid->SetWorld(&m_world);
    }
    void TearDown() override
    {
        quietsdelete(m_grid);
        cPathGrid::m_called = 0;
        cNullRenderTest::TearDown();
    }
    std::map<unsigned, int> Lines()
    {
        render->Flush();
        std::map<unsigned, int> count;
        for (const tNullFlush& f : m_pRender->Take())
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                    ++count[f.vertices[f.indices[i]].color];
        return count;
    }

    tWaypointLevel m_level;
    cFakePathWorld m_world;
    cPathGrid* m_grid = nullptr;
};

TEST_F(cGridDrawTest, TheViewpointsLeafDecidesWhichNodesAreDrawn)
{
    Lines();
    m_grid->DrawGrid(tVect3(0, 0, 0), 0x02);
    std::map<unsigned, int> lines = Lines();
    EXPECT_EQ(lines[0xffffffff], 36);   // every node's white mark
    EXPECT_EQ(lines[0xff00ffff], 2);    // both debug markers (on node 0: their indices are past the nodes)

    // Leaf 1 sees itself and leaf 2 only.
    m_world.rows = {0x01, 0x06, 0x04, 0x08};
    m_grid->DrawGrid(tVect3(5.0f, 10.0f, 1.0f), 0x02);
    EXPECT_EQ(Lines()[0xffffffff], 18);
    // No ground below the viewpoint: leaf 0's row.
    m_grid->DrawGrid(tVect3(-50.0f, 10.0f, 1.0f), 0x02);
    EXPECT_EQ(Lines()[0xffffffff], 9);

    // Links, the beacon graph, blocked and marked nodes.
    m_grid->BlockNode(4);
    m_grid->GetNode(7)->flags |= PATHNOD_MARKED;
    m_grid->DrawGrid(tVect3(0, 0, 0), 0);
    std::map<unsigned, int> markers = Lines();   // the debug markers alone
    m_grid->DrawGrid(tVect3(0, 0, 0), 0x04 | 0x08 | 0x10 | 0x20);
    lines = Lines();
    EXPECT_EQ(lines[0xfff00000], m_grid->m_linkCount);
    EXPECT_EQ(lines[0xffffffff], 1);                         // the blocked node
    EXPECT_EQ(lines[0xff0000ff] - markers[0xff0000ff], 1);   // the marked node
    // Each beacon to every beacon of both its sectors: 1 + 2, 2 + 2, 2 + 1.
    EXPECT_EQ(lines[0xff00ff00] - markers[0xff00ff00], 10);
}

TEST_F(cGridDrawTest, AHandleDrawsItsBeaconAndNodePaths)
{
    cPathSolInterface* sol = m_grid->CreateSolution(-1);
    Lines();
    sol->Draw();
    EXPECT_TRUE(Lines().empty());
    const _tPathNod& a = m_grid->GetNodes()[WaypointRoomNode(m_level, 0, 1, 1)];
    const _tPathNod& b = m_grid->GetNodes()[WaypointRoomNode(m_level, 3, 1, 1)];
    ASSERT_EQ(m_grid->FindSolution(tVect3(a.pos[0], 2, a.pos[2]), tVect3(b.pos[0], 2, b.pos[2]), sol), 1);
    sol->Draw();
    const std::map<unsigned, int> lines = Lines();
    EXPECT_GT(lines.count(0xffffffff) + lines.count(0xff00ffff), 0u);   // the boxes' edges
    m_grid->DestroySolution(sol);
}

}   // namespace
