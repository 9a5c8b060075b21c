// The world's debug drawing as the null renderer's batch receives it: the
// world axes, then each body, then each joint.
#include <map>

#include "null_render_support.h"
#include "physics/rigid_joint_angmot.h"
#include "physics/rigid_joint_hinge.h"
#include "physics_test_world.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {

class cRigidWorldDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cRender::SetLineShader(5);
        cRender::SetTriangleShader(6);
    }
    // Lines drawn since the last call, counted by colour.
    std::map<unsigned, int> LinesByColour()
    {
        std::map<unsigned, int> count;
        for (const tNullFlush& f : m_pRender->Take())
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                    count[f.vertices[f.indices[i]].color]++;
        return count;
    }
};

TEST_F(cRigidWorldDrawTest, AxesBodiesAndJoints)
{
    cPhysWorld world;
    cPhysObject* a = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(0, 1, 0));
    cPhysObject* b = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(2, 1, 0));
    AddBall(world, a, nullptr, tVect3(0, 2, 0));
    auto* contact = static_cast<cPhysJointContact*>(world.CreatePhysJoint(PHYS_JOINT_CONTACT, 1));
    PutContact(contact, tVect3(0, 0, 0), tVect3(0, 1, 0), 0.0f, a, nullptr);
    world.Draw();
    // Darts are five lines, boxes twelve. World and body axes: red, green,
    // blue darts; body boxes green; the ball joint: a white line to its
    // body, two blue anchor boxes and the red gap; the contact: a white box
    // and a white dart.
    const std::map<unsigned, int> expected = {
        {0xFFFF0000u, 5 * 3 + 1}, {0xFF00FF00u, 5 * 3 + 2 * 12}, {0xFF0000FFu, 5 * 3 + 2 * 12}, {0xFFFFFFFFu, 1 + 12 + 5}};
    EXPECT_EQ(LinesByColour(), expected);

    // The universal joint adds a parallelogram per axis (red, blue).
    auto* universal = static_cast<cPhysJointUniversal*>(world.CreatePhysJoint(PHYS_JOINT_UNIVERSAL, 0));
    universal->SetBodies(a, b);
    universal->SetAnchor(tVect3(1, 1, 0));
    universal->Draw();
    const std::map<unsigned, int> parallelograms = {
        {0xFFFF0000u, 1 + 4}, {0xFF0000FFu, 2 * 12 + 4}, {0xFFFFFFFFu, 2}};
    EXPECT_EQ(LinesByColour(), parallelograms);
    // Without body 2 only the ball-and-socket part is drawn.
    universal->RemoveReferences();
    universal->SetBodies(a, nullptr);
    universal->Draw();
    const std::map<unsigned, int> ballOnly = {{0xFFFF0000u, 1}, {0xFF0000FFu, 2 * 12}, {0xFFFFFFFFu, 1}};
    EXPECT_EQ(LinesByColour(), ballOnly);
    universal->RemoveReferences();
    sdelete(universal);
    world.Clear();
}

TEST_F(cRigidWorldDrawTest, HingeCarWheelAndAngularMotor)
{
    cPhysWorld world;
    cPhysObject* a = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(0, 1, 0));
    cPhysObject* b = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(2, 1, 0));
    LinesByColour();
    // The ball-and-socket drawing (white lines to the bodies, blue anchor
    // boxes, the red gap), then a blue axis line at each anchor and a small
    // blue box at anchor 1.
    struct
    {
        int kind;
        bool withBody2;
        std::map<unsigned, int> lines;
    } cases[] = {
        {PHYS_JOINT_HINGE, true, {{0xFFFF0000u, 1}, {0xFF0000FFu, 2 * 12 + 2 + 12}, {0xFFFFFFFFu, 2}}},
        {PHYS_JOINT_HINGE, false, {{0xFFFF0000u, 1}, {0xFF0000FFu, 2 * 12 + 1 + 12}, {0xFFFFFFFFu, 1}}},
        {PHYS_JOINT_CARWHEEL, true, {{0xFFFF0000u, 1}, {0xFF0000FFu, 2 * 12 + 2 + 12}, {0xFFFFFFFFu, 2}}},
        {PHYS_JOINT_CARWHEEL, false, {}},
        // Euler mode: a dart per axis from body 2 (red, green, blue).
        {PHYS_JOINT_ANGMOT, true, {{0xFFFF0000u, 5}, {0xFF00FF00u, 5}, {0xFF0000FFu, 5}}},
        {PHYS_JOINT_ANGMOT, false, {}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.kind << " " << k.withBody2);
        cPhysJoint* joint = world.CreatePhysJoint(k.kind, 0);
        joint->SetBodies(a, k.withBody2 ? b : nullptr);
        if (auto* hinge = dynamic_cast<cPhysJointHinge*>(joint))
            hinge->SetAnchor(tVect3(1, 1, 0));
        if (auto* motor = dynamic_cast<cPhysJointAngMot*>(joint))
        {
            motor->SetMode(PHYS_ANGMOT_EULER);
            motor->SetAxis(0, 1, 1, 0, 0);
            motor->SetAxis(2, 2, 0, 0, 1);
        }
        joint->Draw();
        EXPECT_EQ(LinesByColour(), k.lines);
        sdelete(joint);
    }
    world.Clear();
}

} // namespace
