// The geometries' debug drawing as the null renderer's batch receives it:
// the box's oriented box in the body's colour, the sphere within its
// radius, the capsule's sixteen lines along its axis; the manager draws
// every geometry.
#include "coll_test_support.h"
#include "null_render_support.h"

namespace coll_draw_test {

using namespace coll_test;

class cCollDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cRender::SetLineShader(5);
        cRender::SetTriangleShader(6);
    }
    // Lines and triangle corners flushed since the last call, in world space.
    void Take(std::vector<std::pair<tVXColor, tVXColor>>& lines, std::vector<tVXColor>& corners)
    {
        lines.clear();
        corners.clear();
        for (tNullFlush& f : m_pRender->Take())
        {
            // Only the World forms (flag 2 beside the view's 1) carry a world matrix.
            for (tVXColor& v : f.vertices)
            {
                if (!(f.flags & 2))
                    break;
                const tVect3 p = v.pos;
                for (int k = 0; k < 3; k++)
                    v.pos[k] = p.x * f.world.m[0][k] + p.y * f.world.m[1][k] + p.z * f.world.m[2][k] + f.world.m[3][k];
            }
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                    lines.push_back({f.vertices[f.indices[i]], f.vertices[f.indices[i + 1]]});
            else
                for (unsigned short index : f.indices)
                    corners.push_back(f.vertices[index]);
        }
    }
};

TEST_F(cCollDrawTest, ShapesInTheirBodysColour)
{
    std::vector<std::pair<tVXColor, tVXColor>> lines;
    std::vector<tVXColor> corners;
    PHYSICS::cPhysObject body;
    body.SetFlag(PHYSICS::PHYS_BODY_DISABLED);
    cCollMan man;
    auto* box = static_cast<cCollBox*>(man.CreateCollBox());
    tPlacement at(tVect3(1, 2, 3));
    Place(*box, at);
    box->SetDims(tVect3(1, 2, 3));
    box->SetPhysModel(&body);
    box->Draw();
    Take(lines, corners);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(box->GetColour(), 0xFFAAAAAAu);
    tVect3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (const auto& l : lines)
    {
        EXPECT_EQ(l.first.color, 0xFFAAAAAAu);
        for (int k = 0; k < 3; k++)
        {
            lo[k] = std::min(lo[k], std::min(l.first.pos[k], l.second.pos[k]));
            hi[k] = std::max(hi[k], std::max(l.first.pos[k], l.second.pos[k]));
        }
    }
    EXPECT_TRUE(Near(lo, tVect3(0.5f, 1, 1.5f), 1e-5f));
    EXPECT_TRUE(Near(hi, tVect3(1.5f, 3, 4.5f), 1e-5f));

    auto* sphere = static_cast<cCollSphere*>(man.CreateCollSphere());
    Place(*sphere, at);
    sphere->SetRadius(0.5f);
    sphere->Draw();
    Take(lines, corners);
    EXPECT_EQ(sphere->GetColour(), 0xFFFFFFFFu);
    ASSERT_FALSE(lines.empty() && corners.empty());
    for (const auto& l : lines)
        EXPECT_LE(VectLen(l.first.pos - tVect3(1, 2, 3)), 0.5f + 1e-4f);
    for (const tVXColor& v : corners)
        EXPECT_LE(VectLen(v.pos - tVect3(1, 2, 3)), 0.5f + 1e-4f);

    auto* capsule = static_cast<cCollCylinder*>(man.CreateCollCylinder());
    Place(*capsule, at);
    capsule->SetRadius(0.5f), capsule->SetLength(2), capsule->SetAxis(1);
    capsule->Draw();
    Take(lines, corners);
    int along = 0;
    for (const auto& l : lines)
    {
        const tVect3 d = l.second.pos - l.first.pos;
        if (std::fabs(d.y - 2.0f) < 1e-4f && std::fabs(d.x) < 1e-4f && std::fabs(d.z) < 1e-4f)
        {
            ++along;
            EXPECT_NEAR(std::hypot(l.first.pos.x - 1, l.first.pos.z - 3), 0.5f, 1e-4f);
        }
    }
    EXPECT_EQ(along, 16);

    // The manager draws every geometry; a plane draws nothing.
    man.Draw();
    Take(lines, corners);
    EXPECT_GE(lines.size(), 12u + 16u);
    cCollPlane plane;
    plane.Draw();
    Take(lines, corners);
    EXPECT_TRUE(lines.empty() && corners.empty());
}
} // namespace coll_draw_test
