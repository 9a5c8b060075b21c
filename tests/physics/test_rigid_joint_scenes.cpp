// Each joint kind under load, stepped through the world's Update for 10 s:
// the invariant it keeps, its stops and motors, the same bytes from two
// runs; then the exact group step on the same kind of scenes.
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/md5.h"
#include "log_fixture.h"
#include "physics/rigid_joint_frame.h"
#include "physics/rigid_vector.h"
#include "physics_test_block.h"
#include "physics_test_support.h"
#include "physics_test_world.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {

// Step length in seconds, shared by the scenes here; the free-fall check further down also uses it
// to predict a velocity.
constexpr float kStep = 0.03f;
// 334 steps of 0.03 s make 10.02 s, the first whole count that reaches ten seconds.
constexpr int kTenSeconds = 334;
// Radians in one degree: a limit in degrees is multiplied by it, a printed angle is divided by it.
constexpr float kDegree = 0.017453292f;

class cJointScenesTest : public cLogTest
{
protected:
    // The script is static and outlives a test. The one a car scene sets holds pointers to bodies
    // of that test's world, so it is dropped before the next test can run it.
    void TearDown() override
    {
        tScriptedTester::Script() = nullptr;
        cLogTest::TearDown();
    }
};

// Each box has a mass of 1, so forces are easy to predict: two of them hanging from one joint
// weigh 2 * 9.81 N.
cPhysObject* Box(cPhysWorld& world, const tVect3& sides, const tVect3& pos)
{
    return AddBox(world, 1.0f, sides, pos);
}

// Asks the joint for its anchor as placed by each of its two sides and returns their distance in
// metres. It is 0 while the joint holds exactly and grows as the bodies are pulled apart.
double AnchorGap(cPhysJointBS* joint)
{
    tVect3 a1, a2;
    joint->GetAnchors(a1, a2);
    return VectLen(a1 - a2);
}

// Angle between the hinge's two world axes.
double AxisError(cPhysJointHinge* hinge)
{
    tVect3 ax1;
    hinge->GetAxis(ax1);
    float w[3];
    ToWorld(hinge->GetBody2(), hinge->axis2, w);
    const double c = Dot(Unit(ax1), Unit(tVect3(w[0], w[1], w[2])));
    // Rounding can lift the product of two unit vectors just above 1, where acos gives NaN. The
    // callers' std::max(axis, NaN) would keep the old value, so the sample would be lost without a
    // trace.
    return std::acos(c > 1.0 ? 1.0 : c);
}

// The bodies are attached before the anchor and axis are given. These come in world coordinates,
// while the joint keeps axis2 in body 2's frame (AxisError turns it back), so the poses at this
// moment define the hinge. A null b ties a to the world.
cPhysJointHinge* AddHinge(cPhysWorld& world, cPhysObject* a, cPhysObject* b, const tVect3& anchor,
                          const tVect3& axis)
{
    auto* hinge = static_cast<cPhysJointHinge*>(world.CreatePhysJoint(PHYS_JOINT_HINGE, 1));
    hinge->SetBodies(a, b);
    hinge->SetAnchor(anchor);
    hinge->SetAxis(axis);
    return hinge;
}

// A door on a vertical hinge at its edge, driven past its stops, and a
// hanging double pendulum of two hinges set swinging.
struct tHingeScene
{
    cPhysJointHinge *door, *upper, *lower;
    explicit tHingeScene(cPhysWorld& world)
    {
        // The panel is 0.8 wide and centred at x = 0.4, so its edge lies at x = 0, on the hinge
        // line set next.
        cPhysObject* panel = Box(world, tVect3(0.8f, 1.6f, 0.05f), tVect3(0.4f, 1.0f, 0.0f));
        door = AddHinge(world, panel, nullptr, tVect3(0.0f, 1.0f, 0.0f), tVect3(0, 1, 0));
        // The motor wants 1 rad/s and the high stop is 0.2 rad away, so the door gets there early
        // in the run and then pushes against the stop with the motor still on.
        door->SetLimitParam(PHYS_PARAM_LO_STOP, -0.2f);
        door->SetLimitParam(PHYS_PARAM_HI_STOP, 0.2f);
        door->SetLimitParam(PHYS_PARAM_VEL, 1.0f);
        door->SetLimitParam(PHYS_PARAM_FMAX, 5.0f);
        // The arm spans y 1.5 to 2.0 and the forearm 1.0 to 1.5, so the hinges at 2.0 and 1.5 sit
        // on the box ends and both start with no gap.
        cPhysObject* arm = Box(world, tVect3(0.1f, 0.5f, 0.1f), tVect3(3.0f, 1.75f, 0.0f));
        cPhysObject* forearm = Box(world, tVect3(0.1f, 0.5f, 0.1f), tVect3(3.0f, 1.25f, 0.0f));
        // The step solves the newest joint first: the supporting joint is
        // made last, so the lower one sees its support already held.
        lower = AddHinge(world, forearm, arm, tVect3(3.0f, 1.5f, 0.0f), tVect3(0, 0, 1));
        upper = AddHinge(world, arm, nullptr, tVect3(3.0f, 2.0f, 0.0f), tVect3(0, 0, 1));
        // Hanging straight down, the pendulum would start in balance; this spin of the lower box
        // sets it swinging and loads both hinges from changing directions.
        forearm->SetAngularSpeed(tVect3(0, 0, 1.0f));
    }
};

// A carriage on a horizontal slider to the world (its weight is the side
// force), driven into its stop.
struct tSliderScene
{
    cPhysJointLinear* slider;
    cPhysObject* carriage;
    explicit tSliderScene(cPhysWorld& world)
    {
        carriage = Box(world, tVect3(0.2f, 0.2f, 0.2f), tVect3(0.0f, 1.0f, 0.0f));
        slider = static_cast<cPhysJointLinear*>(world.CreatePhysJoint(PHYS_JOINT_LINEAR, 1));
        // With no second body the slider runs against the world. The carriage starts at x = 0 and
        // the axis is world x, so the joint's position should equal the carriage's x, which the
        // test checks after each step.
        slider->SetBodies(carriage, nullptr);
        slider->SetAxis(tVect3(1, 0, 0));
        slider->SetLimitParam(PHYS_PARAM_LO_STOP, -0.2f);
        slider->SetLimitParam(PHYS_PARAM_HI_STOP, 0.5f);
        // At the wanted 1 m/s the stop 0.5 m away is reached early in the ten seconds; for the
        // rest the motor leans on it.
        slider->SetLimitParam(PHYS_PARAM_VEL, 1.0f);
        slider->SetLimitParam(PHYS_PARAM_FMAX, 5.0f);
    }
};

// A box chassis on four car wheels over a ground plane (contacts from the
// scripted tester: the collision shapes come later). Front wheels steer
// against their stops; the rear axle motors drive.
constexpr float kWheelRadius = 0.15f;
// The constructor also sets the static contact script and hooks the tester into the world. Whoever
// builds a car must clear the script once the world's bodies are gone, as TearDown and RunScenes
// do.
struct tCarScene
{
    cPhysObject* chassis;
    cPhysObject* wheels[4];
    cPhysJointCarWheel* joints[4];
    explicit tCarScene(cPhysWorld& world)
    {
        // The wheel centres start at kWheelRadius, so the wheels just touch the ground at y = 0;
        // the chassis underside starts at 0.35 - 0.1 = 0.25.
        chassis = Box(world, tVect3(1.0f, 0.2f, 0.6f), tVect3(0.0f, 0.35f, 0.0f));
        // Wheels 0 and 1 are the front pair at x = 0.4, wheels 2 and 3 the rear pair. The 0.1 wide
        // wheels at z = 0.35 span 0.30 to 0.40, just outside the chassis side at 0.30. The tests
        // rely on this numbering.
        const float xs[4] = {0.4f, 0.4f, -0.4f, -0.4f}, zs[4] = {0.35f, -0.35f, 0.35f, -0.35f};
        for (int i = 0; i < 4; i++)
        {
            const tVect3 at(xs[i], kWheelRadius, zs[i]);
            wheels[i] = Box(world, tVect3(0.3f, 0.3f, 0.1f), at);
            cPhysJointCarWheel* j = static_cast<cPhysJointCarWheel*>(world.CreatePhysJoint(PHYS_JOINT_CARWHEEL, 1));
            j->SetBodies(chassis, wheels[i]);
            // The anchor is the wheel's centre, so spinning or steering the wheel does not move it
            // away from the anchor.
            j->SetAnchor(at);
            // Axis 1 is the vertical steering axis and is kept with the chassis; axis 2 is the
            // axle and is kept with the wheel. Compression and Spin turn each one by the matching
            // body.
            j->SetAxis1(tVect3(0, 1, 0));
            j->SetAxis2(tVect3(0, 0, 1));
            // The suspension lets the anchors part along the steering axis under load, so the car
            // tests bound that travel by 50 mm and do not expect a closed joint.
            j->SetLimitParam(PHYS_PARAM_SUSPENSION_ERP, 0.2f);
            j->SetLimitParam(PHYS_PARAM_SUSPENSION_CFM, 0.01f);
            if (i < 2)
            {
                j->SetLimitParam(PHYS_PARAM_LO_STOP, -0.3f);
                j->SetLimitParam(PHYS_PARAM_HI_STOP, 0.3f);
                j->SetLimitParam(PHYS_PARAM_VEL, 1.0f);
                j->SetLimitParam(PHYS_PARAM_FMAX, 2.0f);
            }
            else
            {
                // Equal stops at 0 lock the steering of the rear wheels, which leaves the axle as
                // their driven motion.
                j->SetLimitParam(PHYS_PARAM_LO_STOP, 0.0f);
                j->SetLimitParam(PHYS_PARAM_HI_STOP, 0.0f);
                // PHYS_PARAM_AXIS2 sends a parameter to the axle; without it the value goes to the
                // steering axis. The speed is w1 - w2, so -3 means the wheel turns 3 rad/s faster
                // than the chassis, about 3 * 0.15 = 0.45 m/s when rolling without slip.
                j->SetLimitParam(PHYS_PARAM_AXIS2 | PHYS_PARAM_VEL, -3.0f);
                j->SetLimitParam(PHYS_PARAM_AXIS2 | PHYS_PARAM_FMAX, 2.0f);
            }
            joints[i] = j;
        }
        // The tester outlives the scene object: it keeps the wheels by value.
        const std::array<cPhysObject*, 4> w = {wheels[0], wheels[1], wheels[2], wheels[3]};
        // Called for contacts during a step: fills the pool from the front and returns how many
        // entries it used, stopping at capacity.
        tScriptedTester::Script() = [w](cPhysJointContact** pool, int capacity) {
            int count = 0;
            for (int i = 0; i < 4 && count < capacity; i++)
            {
                // The wheel is a box body, but its contact is that of a round wheel: the point
                // straight below its centre, however the box is turned. A centre at 0.14 gives a
                // depth of 0.01.
                const float depth = kWheelRadius - w[i]->pos[1];
                // A wheel that just touches, as at the start, has depth 0 and gets no contact
                // until gravity has pulled it in.
                if (depth > 0.0f)
                    PutContact(pool[count++], tVect3(w[i]->pos[0], 0.0f, w[i]->pos[2]), tVect3(0, 1, 0), depth, w[i],
                               nullptr);
            }
            return count;
        };
        world.InitContactList();
        world.SetCollisionTester(tScriptedTester::Test);
    }
    // The anchor's travel along the steering axis (the suspension's compression).
    static float Compression(cPhysJointCarWheel* j)
    {
        // The gap between the anchors is projected on the steering axis as the chassis now holds
        // it, so a sideways gap does not count. The absolute value treats stretching like
        // compressing.
        tVect3 a1, a2;
        j->GetAnchors(a1, a2);
        float ax1[3];
        RotateToWorld(j->GetBody1()->R, j->axis1, ax1);
        return std::fabs(Dot(a1 - a2, tVect3(ax1[0], ax1[1], ax1[2])));
    }
    // The wheel's spin about its axle relative to the chassis (w1 - w2 along axis 2).
    static float Spin(cPhysJointCarWheel* j)
    {
        // The axle direction is taken from the wheel, then the difference of both angular
        // velocities is projected on it, so a turn the whole car makes cancels out.
        float ax2[3];
        RotateToWorld(j->GetBody2()->R, j->axis2, ax2);
        float rel[3];
        for (int k = 0; k < 3; k++)
            rel[k] = j->GetBody1()->avel[k] - j->GetBody2()->avel[k];
        return Dot3(rel, ax2);
    }
};

// User mode: one axis of a weightless body against the world, motor
// velocity 1. Euler mode: two bodies on a ball joint, axis 0 driven
// against stops.
struct tMotorScene
{
    cPhysJointAngMot *user, *euler;
    cPhysObject* spinner;
    explicit tMotorScene(cPhysWorld& world)
    {
        spinner = Box(world, tVect3(0.3f, 0.2f, 0.1f), tVect3(0, 3, 0));
        // An angular motor constrains rotation and nothing else, so under gravity this body would
        // fall for the whole run.
        spinner->SetFlag(PHYS_BODY_NO_GRAVITY);
        user = static_cast<cPhysJointAngMot*>(world.CreatePhysJoint(PHYS_JOINT_ANGMOT, 1));
        user->SetBodies(spinner, nullptr);
        user->SetNumAxes(1);
        // One axis along y, driven at 1 rad/s: the test expects avel[1] to reach 1 and avel[0] to
        // stay 0.
        user->SetAxis(0, 1, 0, 1, 0);
        user->SetLimitParam(PHYS_PARAM_VEL, 1.0f);
        user->SetLimitParam(PHYS_PARAM_FMAX, 10.0f);

        // This pair stands 5 m from the spinner and shares no joint with it, so the two motors do
        // not disturb each other.
        cPhysObject* base = Box(world, tVect3(0.2f, 0.2f, 0.2f), tVect3(5, 1, 0));
        cPhysObject* tip = Box(world, tVect3(0.2f, 0.2f, 0.2f), tVect3(5, 1.3f, 0));
        base->SetFlag(PHYS_BODY_NO_GRAVITY);
        tip->SetFlag(PHYS_BODY_NO_GRAVITY);
        // The ball, halfway between the centres at 1.0 and 1.3, keeps the two boxes together and
        // leaves their relative rotation to the motor.
        AddBall(world, base, tip, tVect3(5, 1.15f, 0));
        euler = static_cast<cPhysJointAngMot*>(world.CreatePhysJoint(PHYS_JOINT_ANGMOT, 1));
        euler->SetBodies(base, tip);
        euler->SetMode(PHYS_ANGMOT_EULER);
        // Euler mode is given axes 0 and 2, at right angles to each other; axis 1 is not set here.
        // The parameters below carry no axis flag, so they act on axis 0, the one the test reads
        // with GetAngle(0).
        euler->SetAxis(0, 1, 1, 0, 0);
        euler->SetAxis(2, 2, 0, 0, 1);
        euler->SetLimitParam(PHYS_PARAM_LO_STOP, -0.3f);
        euler->SetLimitParam(PHYS_PARAM_HI_STOP, 0.3f);
        euler->SetLimitParam(PHYS_PARAM_VEL, 1.0f);
        euler->SetLimitParam(PHYS_PARAM_FMAX, 1.0f);
    }
};

TEST_F(cJointScenesTest, HingesHoldUnderLoadAndStops)
{
    cPhysWorld world;
    tHingeScene scene(world);
    // The door starts at angle 0, so zero is the right start for both extremes. Gaps are kept per
    // hinge, while the axis error is the worst of the three.
    double gap[3] = {0, 0, 0}, axis = 0, angleLo = 0, angleHi = 0;
    for (int i = 0; i < kTenSeconds; i++)
    {
        world.Update(kStep);
        cPhysJointHinge* hinges[3] = {scene.door, scene.upper, scene.lower};
        for (int h = 0; h < 3; h++)
        {
            gap[h] = std::max(gap[h], AnchorGap(hinges[h]));
            axis = std::max(axis, AxisError(hinges[h]));
        }
        angleLo = std::min(angleLo, static_cast<double>(scene.door->GetAngle()));
        angleHi = std::max(angleHi, static_cast<double>(scene.door->GetAngle()));
    }
    printf("hinges: largest gaps %.2f, %.2f and %.2f mm, axis error %.3f degrees, door angle %.3f .. %.3f\n",
           gap[0] * 1000, gap[1] * 1000, gap[2] * 1000, axis / kDegree, angleLo, angleHi);
    for (double g : gap)
        EXPECT_LT(g, 0.01);
    EXPECT_LT(axis, kDegree);
    // The stop may give by 0.05 rad around 0.2. The lower bound on angleHi matters as much: a door
    // that never moved would pass the upper one.
    EXPECT_LT(angleHi, 0.25);            // the motor drives past the high stop
    EXPECT_GT(angleHi, 0.15);
    EXPECT_GT(angleLo, -0.05);
    EXPECT_NEAR(scene.door->GetAngle(), 0.2f, 0.05f);
    world.Clear();
}

TEST_F(cJointScenesTest, SliderHoldsItsLineAndStop)
{
    cPhysWorld world;
    tSliderScene scene(world);
    // The highest position starts at -1, below the low stop of -0.2, so the first reading replaces
    // it.
    double side = 0, hi = -1;
    for (int i = 0; i < kTenSeconds; i++)
    {
        world.Update(kStep);
        const float* p = scene.carriage->pos;
        // Distance from the line y = 1, z = 0 on which the carriage must stay; its weight pulls it
        // off along y. At y = 0.997 and z = 0.004 this gives 5 mm.
        side = std::max(side, std::sqrt(static_cast<double>((p[1] - 1.0f) * (p[1] - 1.0f) + p[2] * p[2])));
        hi = std::max(hi, static_cast<double>(scene.slider->GetPosition()));
        EXPECT_NEAR(scene.slider->GetPosition(), p[0], 1e-5f);
    }
    printf("slider: largest side error %.2f mm, largest position %.3f\n", side * 1000, hi);
    EXPECT_LT(side, 0.01);
    EXPECT_LT(hi, 0.55);
    EXPECT_NEAR(scene.slider->GetPosition(), 0.5f, 0.05f);
    world.Clear();
}

TEST_F(cJointScenesTest, CarRestsOnItsSuspensionsAndDrives)
{
    cPhysWorld world;
    tCarScene car(world);
    double compression = 0, steer = 0, spin = 0;
    for (int i = 0; i < kTenSeconds; i++)
    {
        world.Update(kStep);
        for (cPhysJointCarWheel* j : car.joints)
            compression = std::max(compression, static_cast<double>(tCarScene::Compression(j)));
        // The two front wheels alone, since the rear ones are locked at angle 0.
        for (int w = 0; w < 2; w++)
            steer = std::max(steer, static_cast<double>(std::fabs(car.joints[w]->ComputeJointAngle())));
        // The first half of the run is left for the drive to settle. After step 167 this keeps the
        // largest distance of the axle speed from the wanted -3 rad/s, so 0 would be a perfect
        // hold and the limit of 0.3 is a tenth of the speed.
        if (i > kTenSeconds / 2)
            spin = std::max(spin, static_cast<double>(std::fabs(tCarScene::Spin(car.joints[2]) + 3.0f)));
    }
    printf("car: largest compression %.2f mm, steering %.3f rad, axle speed off by %.3f rad/s, chassis at "
           "(%.2f, %.2f, %.2f)\n",
           compression * 1000, steer, spin, car.chassis->pos[0], car.chassis->pos[1], car.chassis->pos[2]);
    EXPECT_LT(compression, 0.05);
    EXPECT_LT(steer, 0.35);
    EXPECT_GT(steer, 0.25);
    EXPECT_LT(spin, 0.3);
    // The chassis centre starts at 0.35, so it may sink by less than 0.1 through suspension and
    // contacts together.
    EXPECT_GT(car.chassis->pos[1], 0.25f);   // resting, not fallen through
    EXPECT_GT(std::fabs(car.chassis->pos[0]), 0.5f);   // driven
    world.Clear();
}

TEST_F(cJointScenesTest, AngularMotorsDriveAndStop)
{
    cPhysWorld world;
    tMotorScene scene(world);
    double eulerLo = 0, eulerHi = 0;
    for (int i = 0; i < kTenSeconds; i++)
    {
        world.Update(kStep);
        eulerLo = std::min(eulerLo, static_cast<double>(scene.euler->GetAngle(0)));
        eulerHi = std::max(eulerHi, static_cast<double>(scene.euler->GetAngle(0)));
    }
    printf("angular motor: spin %.4f rad/s, Euler angle 0 within %.3f .. %.3f\n", scene.spinner->avel[1], eulerLo,
           eulerHi);
    EXPECT_NEAR(scene.spinner->avel[1], 1.0f, 0.01f);
    EXPECT_NEAR(scene.spinner->avel[0], 0.0f, 0.01f);
    // Between 0.25 and 0.35 the motor has both reached its stop at 0.3 and been held there.
    EXPECT_LT(eulerHi, 0.35);
    EXPECT_GT(eulerHi, 0.25);
    EXPECT_GT(eulerLo, -0.05);
    world.Clear();
}

// The exact step on the hinge and car scenes: tighter joints, the same stops.
TEST_F(cJointScenesTest, ExactStepHoldsTheScenes)
{
    cTestWorld world;
    tHingeScene hinges(world);
    double gap = 0, angleHi = 0;
    for (int i = 0; i < kTenSeconds; i++)
    {
        // The group step is called directly instead of through Update, so this loop exercises the
        // exact solver on the same scene.
        world.FormGroups(kStep);
        for (cPhysJointHinge* h : {hinges.door, hinges.upper, hinges.lower})
            gap = std::max(gap, AnchorGap(h));
        angleHi = std::max(angleHi, static_cast<double>(hinges.door->GetAngle()));
    }
    // Clearing lets the car use the same world; the hinge pointers in the first scene must not be
    // used after this.
    world.Clear();
    tCarScene car(world);
    double compression = 0, steer = 0;
    for (int i = 0; i < kTenSeconds; i++)
    {
        // This loop asks for contacts itself before each step, so they match the wheels' present
        // heights. Without them nothing would carry the car.
        world.TestCollisions();
        world.FormGroups(kStep);
        for (cPhysJointCarWheel* j : car.joints)
            compression = std::max(compression, static_cast<double>(tCarScene::Compression(j)));
        steer = std::max(steer, static_cast<double>(std::fabs(car.joints[0]->ComputeJointAngle())));
    }
    printf("exact step: hinge gap %.2f mm, door angle up to %.3f; car compression %.2f mm, steering %.3f, chassis at "
           "(%.2f, %.2f, %.2f)\n",
           gap * 1000, angleHi, compression * 1000, steer, car.chassis->pos[0], car.chassis->pos[1],
           car.chassis->pos[2]);
    // Half the 10 mm allowed when the same scene runs through Update.
    EXPECT_LT(gap, 0.005);
    EXPECT_LT(angleHi, 0.25);
    EXPECT_GT(angleHi, 0.15);
    EXPECT_LT(compression, 0.05);
    EXPECT_LT(steer, 0.35);
    EXPECT_GT(car.chassis->pos[1], 0.25f);
    EXPECT_GT(std::fabs(car.chassis->pos[0]), 0.5f);
    world.Clear();
}

TEST_F(cJointScenesTest, ExactStepGroupsAndFeedback)
{
    cTestWorld world;
    // The bodies form four groups: a alone, b alone, asleep alone, and hanging with woken, which
    // are joined. Each shows a different outcome of the same FormGroups call.
    cPhysObject* a = Box(world, tVect3(0.1f, 0.1f, 0.1f), tVect3(0, 1, 0));
    cPhysObject* b = Box(world, tVect3(0.1f, 0.1f, 0.1f), tVect3(1, 1, 0));
    cPhysObject* asleep = Box(world, tVect3(0.1f, 0.1f, 0.1f), tVect3(2, 1, 0));
    asleep->Deactivate();
    cPhysObject* hanging = Box(world, tVect3(0.1f, 0.1f, 0.1f), tVect3(3, 1, 0));
    cPhysObject* woken = Box(world, tVect3(0.1f, 0.1f, 0.1f), tVect3(3, 0.8f, 0));
    // Disabled like the one before, but jointed to an active body, so the step must wake it.
    woken->Deactivate();
    cPhysJointBS* support = AddBall(world, hanging, nullptr, tVect3(3, 1.1f, 0));
    AddBall(world, woken, hanging, tVect3(3, 0.9f, 0));
    cPhysJointFeedback feedback = {};
    // The joint writes its forces to this address during later steps, so feedback has to live
    // until the last of them.
    support->SetFeedback(&feedback);

    // The same body stepped alone in a world of its own.
    cTestWorld alone;
    cPhysObject* single = Box(alone, tVect3(0.1f, 0.1f, 0.1f), tVect3(0, 1, 0));
    single->SetAngularSpeed(tVect3(0.5f, 1, 0));
    a->SetAngularSpeed(tVect3(0.5f, 1, 0));
    alone.ProcessGroup(&single, 1, nullptr, 0, kStep);

    world.FormGroups(kStep);
    // The comparison is exact: stepping a among other groups must do the same arithmetic as
    // stepping it alone, down to the last bit.
    for (int k = 0; k < 4; k++)
    {
        EXPECT_EQ(a->pos[k], single->pos[k]);
        EXPECT_EQ(a->lvel[k], single->lvel[k]);
        EXPECT_EQ(a->avel[k], single->avel[k]);
        EXPECT_EQ(a->q[k], single->q[k]);
    }
    // One step of free fall from rest: -9.81 * 0.03 = -0.2943 m/s.
    EXPECT_NEAR(b->lvel[1], -9.81f * kStep, 1e-5f);
    // A sleeping body with no active neighbour is left out of the step: gravity gives it no speed,
    // it stays in place and keeps its flag.
    EXPECT_EQ(asleep->lvel[1], 0.0f);
    EXPECT_EQ(asleep->pos[1], 1.0f);
    EXPECT_TRUE(asleep->IsFlagSet(PHYS_BODY_DISABLED));
    EXPECT_FALSE(woken->IsFlagSet(PHYS_BODY_DISABLED));
    // Once the joints have settled to their mixing, the support carries
    // both hanging bodies.
    for (int i = 0; i < 100; i++)
        world.FormGroups(kStep);
    // The force on hanging points up and equals the weight of both boxes, 19.62 N, although the
    // support touches only the upper one.
    EXPECT_NEAR(feedback.f1[1], 2 * 9.81f, 0.02f);
    EXPECT_NEAR(feedback.f1[0], 0.0f, 1e-3f);
    EXPECT_NEAR(hanging->lvel[1], 0.0f, 1e-3f);
    EXPECT_NEAR(feedback.f2[1], 0.0f, 0.0f);   // no body 2: not written

    // A step below 0.0001 s does nothing.
    const std::vector<unsigned char> before = BodyState(world);
    // Half the smallest accepted step: body b would otherwise keep falling, so an unchanged state
    // shows the call returned early.
    world.ProcessGroup(&b, 1, nullptr, 0, 0.00005f);
    EXPECT_TRUE(BodyState(world) == before);
    world.Clear();
    alone.Clear();
}

// Every scene's world block after 300 steps.
std::vector<unsigned char> RunScenes()
{
    std::vector<unsigned char> all;
    // Each scene object dies when its lambda returns, while its bodies and joints stay in the
    // world. This is why the car's script must hold the wheel pointers by value.
    const std::function<void(cPhysWorld&)> scenes[] = {
        [](cPhysWorld& w) { tHingeScene s(w); },
        [](cPhysWorld& w) { tSliderScene s(w); },
        [](cPhysWorld& w) { tCarScene s(w); },
        [](cPhysWorld& w) { tMotorScene s(w); },
    };
    for (const auto& make : scenes)
    {
        cPhysWorld world;
        make(world);
        for (int i = 0; i < 300; i++)
            world.Update(kStep);
        world.SetCollisionTester(nullptr);
        cByteStream out;
        world.Save(&out);
        // The four blocks are joined in the order of the table, so reordering, adding or removing
        // a scene changes the hash in the test below.
        const std::vector<unsigned char> block = Bytes(out);
        all.insert(all.end(), block.begin(), block.end());
        world.Clear();
        // Dropped after Clear, as the captured wheels are gone and the next scene must not be
        // asked about them.
        tScriptedTester::Script() = nullptr;
    }
    return all;
}

TEST_F(cJointScenesTest, TwoRunsGiveTheSameBlocks)
{
    const std::vector<unsigned char> first = RunScenes();
    const std::vector<unsigned char> second = RunScenes();
    // Running twice in one process reveals state that leaks from one world to the next, or bytes
    // saved without being set.
    EXPECT_TRUE(first == second);
    // This ties the result to a recorded one: a change to the arithmetic, the saved layout, a
    // scene or the step count alters it, so it has to be recorded anew when such a change is
    // intended.
    EXPECT_EQ(Md5Hex(first), "d59836198dbd1f9da854ce1d2382f6e2");
}

} // namespace
