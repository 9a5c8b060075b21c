// A physics object's contact normals as the null renderer's batch receives
// them: one white dart at each contact point.
#include "null_render_support.h"
#include "physics/phys_obj.h"

namespace {

// Adds two contacts to an object, draws it and rebuilds the vertex pairs from the indexed line
// lists the null renderer recorded, so that each dart can be compared with the contact point and
// normal it came from.
class cPhysObjDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cRender::SetLineShader(5);
    }
};

TEST_F(cPhysObjDrawTest, OneWhiteDartPerContact)
{
    cPhysObj obj;
    obj.AddContact(nullptr, tVect3(0, 1, 0), tVect3(0, 0, 0), 0.0f, tVect3(1, 2, 3));
    obj.AddContact(nullptr, tVect3(1, 0, 0), tVect3(0, 0, 0), 0.0f, tVect3(-1, 0, 0));
    obj.Draw();
    std::vector<std::pair<tVXColor, tVXColor>> lines;
    for (const tNullFlush& f : m_pRender->Take())
        if (f.primitive == RENDER_PRIMITIVE_LINELIST)
            for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                lines.push_back({f.vertices[f.indices[i]], f.vertices[f.indices[i + 1]]});
    ASSERT_EQ(lines.size(), 10u);
    const tVect3 points[2] = {tVect3(1, 2, 3), tVect3(-1, 0, 0)};
    const tVect3 normals[2] = {tVect3(0, 1, 0), tVect3(1, 0, 0)};
    for (int d = 0; d < 2; d++)
    {
        // A dart is five lines with its shaft first, so the ten lines hold the shafts at 0 and 5,
        // in the order of the AddContact calls. The shaft starts at the contact point.
        const auto& shaft = lines[d * 5];
        EXPECT_EQ(shaft.first.color, 0xFFFFFFFFu);
        EXPECT_NEAR(VectLen(shaft.first.pos - points[d]), 0.0f, 1e-5f);
        EXPECT_GT(Dot(shaft.second.pos - shaft.first.pos, normals[d]), 0.0f);
    }
}

} // namespace
