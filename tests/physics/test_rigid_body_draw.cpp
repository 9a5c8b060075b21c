// A body's debug drawing as the null renderer's batch receives it: three
// darts along the body axes, then the box of its dimensions.
#include "null_render_support.h"
#include "physics/rigid_body.h"

namespace {

class cRigidBodyDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cRender::SetLineShader(5);
        cRender::SetTriangleShader(6);
    }
};

TEST_F(cRigidBodyDrawTest, DartsAlongTheAxesAndTheBox)
{
    PHYSICS::cPhysObject body;
    const float turn[4] = {0.70710677f, 0.0f, 0.0f, 0.70710677f};   // x axis along world y
    body.SetRotation(turn);
    body.SetPosition(tVect3(1.0f, 2.0f, 3.0f));
    body.GetDims() = tVect3(0.5f, 1.0f, 1.5f);
    body.Draw();

    std::vector<std::pair<tVXColor, tVXColor>> lines;
    std::vector<tVXColor> triangles;
    for (const tNullFlush& f : m_pRender->Take())
    {
        if (f.primitive == RENDER_PRIMITIVE_LINELIST)
            for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                lines.push_back({f.vertices[f.indices[i]], f.vertices[f.indices[i + 1]]});
        else
            for (unsigned short index : f.indices)
                triangles.push_back(f.vertices[index]);
    }
    // Three darts of five lines each, then the box's twelve edges.
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(triangles.size(), 36u);
    const unsigned colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    const tVect3 axes[3] = {tVect3(0, 1, 0), tVect3(-1, 0, 0), tVect3(0, 0, 1)};
    for (int d = 0; d < 3; d++)
    {
        const auto& shaft = lines[d * 5];
        EXPECT_EQ(shaft.first.color, colours[d]);
        EXPECT_NEAR(VectLen(shaft.first.pos - tVect3(1, 2, 3)), 0.0f, 1e-5f);
        const tVect3 along = shaft.second.pos - shaft.first.pos;
        EXPECT_NEAR(VectLen(along), 0.1f, 1e-5f);
        EXPECT_NEAR(Dot(along, axes[d]), 0.1f, 1e-5f);
    }
    // The box: centre at pos, half extents turned with the body.
    tVect3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (size_t i = 15; i < lines.size(); i++)
    {
        EXPECT_EQ(lines[i].first.color, 0xFF00FF00u);
        for (const tVect3& p : {lines[i].first.pos, lines[i].second.pos})
            for (int k = 0; k < 3; k++)
            {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
    }
    EXPECT_NEAR(lo.x, 0.0f, 1e-5f);   // the body's y half extent lies along world x
    EXPECT_NEAR(hi.x, 2.0f, 1e-5f);
    EXPECT_NEAR(lo.y, 1.5f, 1e-5f);
    EXPECT_NEAR(hi.y, 2.5f, 1e-5f);
    EXPECT_NEAR(lo.z, 1.5f, 1e-5f);
    EXPECT_NEAR(hi.z, 4.5f, 1e-5f);
}

TEST_F(cRigidBodyDrawTest, NothingWithoutARenderer)
{
    cRender* saved = render;
    render = nullptr;
    PHYSICS::cPhysObject body;
    body.Draw();
    render = saved;
    EXPECT_TRUE(m_pRender->Take().empty());
}

} // namespace
