// The constraints' debug lines as the null renderer's batch receives them.
#include <utility>
#include <vector>

#include "null_render_support.h"
#include "phys_constraint_test_support.h"
#include "physics/phys_constraint_ball.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_world_params.h"

namespace {

// Collects what a joint's Draw sends to the null renderer, in a freshly initialised world. The
// global world is saved in SetUp and put back in TearDown, so other tests keep their settings.
class cConstraintDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cRender::SetLineShader(5);
        m_world = world;
        // Reset only after the copy above is taken; the other way round, TearDown would restore an
        // empty world.
        world = tWorld{};
        PhysWorldInit(0);
    }
    void TearDown() override
    {
        world = m_world;
        cNullRenderTest::TearDown();
    }
    // The lines of this colour drawn since the last call.
    std::vector<std::pair<tVect3, tVect3>> Lines(unsigned colour)
    {
        // In a line list two indices make one line, and the bound i + 1 leaves out an odd last
        // index. The colour is read from the first end only.
        std::vector<std::pair<tVect3, tVect3>> lines;
        for (const tNullFlush& f : m_pRender->Take())
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                    if (f.vertices[f.indices[i]].color == colour)
                        lines.push_back({f.vertices[f.indices[i]].pos, f.vertices[f.indices[i + 1]].pos});
        return lines;
    }

    tWorld m_world;
};

constexpr unsigned kJointColour = 0xFF4466FFu;

TEST_F(cConstraintDrawTest, JointLines)
{
    cPhysicsObject* a = phys_constraint_test::NewBall(1.0f, tVect3(0, 0, 0));
    cPhysicsObject* b = phys_constraint_test::NewBall(1.0f, tVect3(2, 0, 0));
    struct tCase
    {
        const char* name;
        cConstraint* joint;
        // Start and end of each line in drawing order, as the comparison goes index by index.
        std::vector<std::pair<tVect3, tVect3>> want;
    };
    cSpring spring;
    spring.SetBodies(a, b);
    // The ends are offsets from the bodies: 0 + 0.5 gives x = 0.5 on a, and 2 - 0.5 gives x = 1.5
    // on b.
    spring.Init(50.0f, 5.0f, tVect3(0.5f, 0, 0), tVect3(-0.5f, 0, 0));
    cPendulum pendulum;
    pendulum.SetBodies(a, nullptr);
    pendulum.Init(tVect3(0, 3, 0), tVect3(0, 1, 0));   // drawn from the anchor's own coordinates
    cBallAndSocket2 ball;
    ball.SetBodies(a, b);
    // The offset counts from a, which is at the origin, so both lines meet at (1, 1, 0).
    ball.SetJointParameters(tVect3(1, 1, 0), 0.0f, 360.0f);
    cHinge hinge;
    hinge.SetBodies(nullptr, b);
    // With no body 1 given, the hinge makes a static one at the origin. Its line has no length but
    // is still drawn, hence two expected lines.
    hinge.Init(tVect3(0, 1, 0), tVect3(0, 0, 0));
    cPrismatic rail;
    rail.SetBodies(a, nullptr);
    rail.Init(tVect3(0, 0, 0), tVect3(0, 0, 4));
    const tCase cases[] = {
        {"spring", &spring, {{tVect3(0.5f, 0, 0), tVect3(1.5f, 0, 0)}}},
        {"pendulum", &pendulum, {{tVect3(0, 1, 0), tVect3(0, 3, 0)}}},
        {"ball", &ball, {{tVect3(0, 0, 0), tVect3(1, 1, 0)}, {tVect3(2, 0, 0), tVect3(1, 1, 0)}}},
        {"hinge", &hinge, {{tVect3(0, 0, 0), tVect3(0, 0, 0)}, {tVect3(2, 0, 0), tVect3(0, 0, 0)}}},
        {"rail", &rail, {{tVect3(0, 0, 0), tVect3(0, 0, 4)}}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Throws away what is still waiting, so that only this joint's lines are counted.
        m_pRender->Take();
        c.joint->Draw();
        const auto lines = Lines(kJointColour);
        // Has to stop the test on a mismatch, or the loop could read past the end of want.
        ASSERT_EQ(lines.size(), c.want.size());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_NEAR(VectLen(lines[i].first - c.want[i].first), 0.0f, 1e-5f) << i;
            EXPECT_NEAR(VectLen(lines[i].second - c.want[i].second), 0.0f, 1e-5f) << i;
        }
    }
    delete a;
    delete b;
}

} // namespace
