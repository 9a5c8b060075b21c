// A box body driven as the physics manager drives it: gravity, integration
// and the world contacts of src/math's box test, step after step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "phys_obj_test_support.h"
#include "physics/phys_obj_shapes.h"

using namespace phys_obj_test;

namespace {

class PhysObjScene : public cPhysWorldTest
{
};

// The four corners under a unit box at the origin, shifted by (dx, dz).
void AddFootprint(cPhysObj& box, float dx, float dz)
{
    const float c[4][2] = {{0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}};
    for (const auto& p : c)
        box.AddColisionPoint(tVect3(box.position.x + p[0] + dx, 0.0f, box.position.z + p[1] + dz));
}

// Two unit boxes of one manager as a pair's answer meets them: a first in
// the pair (index 0), b second (index 1).
void UnitPair(cPhysObj& a, cPhysObj& b)
{
    a.objIndex = 0;
    b.objIndex = 1;
    a.managerId = b.managerId = 0;
    SetBoxInertia(a, 1, 1, 1);
    SetBoxInertia(b, 1, 1, 1);
}

// A pair's contact at point along +y (from the first body into the
// second), depth deep.
_tColision UpContact(const tVect3& point, float depth)
{
    _tColision col{};
    col.point = point;
    col.normal = yAxis;
    col.depth = depth;
    return col;
}

} // namespace

TEST_F(PhysObjScene, BoxFallsLandsAndRests)
{
    cPhysObj box(1.0f);
    SetBoxInertia(box, 1, 1, 1);
    // First step in free fall: the speed is truncated before the position moves.
    box.ComputeForcesAndTorques();
    box.Integrate(0.01f);
    EXPECT_FLOAT_EQ(box.linearSpeed.y, -0.0981f);
    EXPECT_FLOAT_EQ(box.position.y, -0.000981f);
    EXPECT_EQ(box.linearSpeed.x, 0.0f);
    EXPECT_EQ(box.position.z, 0.0f);

    // Dropped from 0.2 above the ground, it lands and stays.
    box.position = tVect3(0, 0.7f, 0);
    box.linearSpeed = nullVect;
    const _tPlane ground = Plane(yAxis, 0.0f);
    for (int i = 0; i < 150; i++)
        StepOverPlane(box, 0.5f, ground);
    EXPECT_EQ(box.levelFromGround, 0);
    EXPECT_EQ(box.touchedPlane, 1);
    EXPECT_NEAR(box.position.y, 0.5f, 1e-4f);
    EXPECT_EQ(VectLen(box.linearSpeed), 0.0f);
    EXPECT_EQ(VectLen(box.angularSpeed), 0.0f);
    EXPECT_EQ(box.nContacts, 1);
    EXPECT_EQ(box.contacts[0].otherIndex, -1);
    EXPECT_EQ(box.damage, 0.0f);
}

TEST_F(PhysObjScene, RestTestNeedsTheCentreOverItsSupport)
{
    struct tCase
    {
        float speed, spin, dx;
        int level, stops;
    };
    const tCase cases[] = {
        {0.0f, 0.0f, 0.0f, 0, 1},     // resting on four corners around the centre
        {0.49f, 1.4f, 0.0f, 0, 1},    // slow enough
        {0.5f, 0.0f, 0.0f, 0, 0},     // 0.5 m/s is not
        {0.0f, 1.5f, 0.0f, 0, 0},     // spinning at 1.5 rad/s
        {0.0f, 0.0f, 0.6f, 0, 0},     // all four corners on one side
        {0.0f, 0.0f, 0.0f, 1000, 0},  // supported by nothing
    };
    for (const tCase& c : cases)
    {
        cPhysObj box(1.0f, tVect3(2, 0.5f, -1));
        box.levelFromGround = c.level;
        box.linearSpeed = tVect3(c.speed, 0, 0);
        box.angularSpeed = tVect3(0, c.spin, 0);
        AddFootprint(box, c.dx, 0.0f);
        EXPECT_EQ(box.TestStop(), c.stops) << c.speed << " " << c.spin << " " << c.dx << " " << c.level;
    }
    // An immovable object stops once slow; a sleeping one that met nothing always.
    cPhysObj wall(0.0f);
    wall.levelFromGround = 1000;
    EXPECT_EQ(wall.TestStop(), 1);
    cPhysObj sleeper(1.0f);
    sleeper.linearSpeed = tVect3(5, 0, 0);
    sleeper.DeactivateObject(0);
    EXPECT_EQ(sleeper.TestStop(), 1);
    sleeper.flags |= PHYS_STATE_MET_OBJECT;
    EXPECT_EQ(sleeper.TestStop(), 0);
}

TEST_F(PhysObjScene, LandingSpeedDampsAndDamages)
{
    struct tCase
    {
        float speed, impulse, damage;
    };
    const tCase cases[] = {{5.0f, 4.9f, 0.0f}, {8.0f, 7.84f, 7.84f}};
    const _tPlane ground = Plane(yAxis, 0.0f);
    for (const tCase& c : cases)
    {
        cPhysObj box(1.0f, tVect3(0, 0.49f, 0), tVect3(0, -c.speed, 0));
        SetBoxInertia(box, 1, 1, 1);
        _tColision col;
        ASSERT_TRUE(GroundContact(box, 0.5f, ground, col));
        box.SolveColisions(nullptr, col, nullVect);
        EXPECT_NEAR(box.normalImpulse, c.impulse, 1e-5f);
        EXPECT_NEAR(box.damage, c.damage, 1e-5f);
        EXPECT_EQ(box.linearSpeed.y, 0.0f);
        EXPECT_FLOAT_EQ(box.position.y, 0.5f);
        EXPECT_EQ(col.depth, 0.0f);
        EXPECT_TRUE(box.flags & PHYS_STATE_COLLIDED);
    }
}

TEST_F(PhysObjScene, TwoBoxesShareOrTakeThePush)
{
    struct tCase
    {
        float massB, speedA, speedB, moveA, moveB, afterA, afterB;
        bool aOnBox;
    };
    // A (1 kg) at the origin, B above it overlapping by 0.1; n points from A
    // to B. Both speeds are damped by 0.95 before the impulse cancels the
    // approach measured before the damping. The push-out parts them by
    // inverse mass, as the answer weighs them, and their centre of mass
    // stays: meeting, one still, or both moving the same way (B falling
    // onto A falling), and with A lying on a third box, which holds it no
    // more in the answer. (Handed to the faster, or to B over A lying on a
    // box, B rose by the overlap while the answer left it falling.)
    const tCase cases[] = {{1.0f, 1.0f, -1.0f, -0.05f, 0.05f, -0.05f, 0.05f, false},
                           {1.0f, 1.0f, 0.0f, -0.05f, 0.05f, 0.45f, 0.5f, false},
                           {3.0f, -1.0f, -2.0f, -0.075f, 0.025f, -1.7f, -1.65f, false},
                           {3.0f, -1.0f, -2.0f, -0.075f, 0.025f, -1.7f, -1.65f, true}};
    for (const tCase& c : cases)
    {
        world.gravity = 0.0f;
        cPhysObj a(1.0f, tVect3(0, 0, 0), tVect3(0, c.speedA, 0));
        cPhysObj b(c.massB, tVect3(0, 0.9f, 0), tVect3(0, c.speedB, 0));
        cPhysObj under(1.0f, tVect3(0, -0.9f, 0));
        a.objIndex = 0;
        b.objIndex = 1;
        under.objIndex = 2;
        a.managerId = b.managerId = under.managerId = 0;
        if (c.aOnBox)
            a.AddContact(&under, yAxis, nullVect, 0.0f, tVect3(0, -0.45f, 0));
        SetBoxInertia(a, 1, 1, 1);
        SetBoxInertia(b, 1, 1, 1);
        _tColision col = UpContact(tVect3(0, 0.45f, 0), 0.1f);
        a.SolveColisions(&b, col, nullVect);
        EXPECT_NEAR(a.position.y, c.moveA, 1e-6f);
        EXPECT_NEAR(b.position.y - 0.9f, c.moveB, 1e-6f);
        EXPECT_NEAR(a.linearSpeed.y, c.afterA, 1e-6f);
        EXPECT_NEAR(b.linearSpeed.y, c.afterB, 1e-6f);
        // Body impulses are not recorded, so they do no damage.
        EXPECT_EQ(a.damage + b.damage, 0.0f);
        EXPECT_TRUE(a.IsInContact(&b));
        EXPECT_TRUE(b.IsInContact(&a));
    }
}

// A crate riding down on a vehicle's hull sinking under it, clear of its
// bump stops: the pair's answer weighs the hull at its 1 kg, so the
// push-out shares the overlap as the answer does. Handed wholly to the
// faster crate, it rose by the overlap while the answer, almost all of it
// taken by the light hull, left the crate falling; at every step the
// crate's weight refilled that fall and the push-out turned it into height
// (a crate on a parked car gained joules a second).
TEST_F(PhysObjScene, ACrateRidingDownOnASinkingHullGainsNoHeight)
{
    const auto energy = [](const cPhysObj& b) {
        return 0.5 / double(b.invMass) * double(VectLenSquared(b.linearSpeed)) -
               double(world.gravity) / double(b.invMass) * double(b.position.y);
    };
    for (const float sink : {-0.1f, -0.3f})
    {
        cPhysObj hull(1.0f, tVect3(0, 0, 0), tVect3(0, sink, 0));
        cPhysObj crate(35.0f, tVect3(0, 0.9f, 0), tVect3(0, -0.5f, 0));
        hull.objType = PHYS_OBJ_VEHICLE;
        UnitPair(hull, crate);
        _tColision col = UpContact(tVect3(0, 0.45f, 0), 0.02f);
        const double before = energy(hull) + energy(crate);
        hull.SolveColisions(&crate, col, nullVect);
        // Apart by the overlap, the centre of mass where it was.
        EXPECT_NEAR(crate.position.y - hull.position.y, 0.92f, 1e-5f) << sink;
        EXPECT_NEAR(35.0f * crate.position.y + hull.position.y, 35.0f * 0.9f, 1e-4f) << sink;
        EXPECT_LT(energy(hull) + energy(crate), before) << sink;
    }
}

// A box falling onto a box that lies on a third one: the answer weighs the
// box under it as free (no plane holds it), so the push-out shares the
// overlap as the answer does. Handed wholly to the falling box because the
// third box held the one under it, it rose by the overlap while the answer
// left it falling, and its weight refilled that fall at every step.
TEST_F(PhysObjScene, ABoxFallingOntoABoxLyingOnAnotherGainsNoHeight)
{
    const auto energy = [](const cPhysObj& b) {
        return 0.5 / double(b.invMass) * double(VectLenSquared(b.linearSpeed)) -
               double(world.gravity) / double(b.invMass) * double(b.position.y);
    };
    for (const float fall : {-0.5f, -1.5f})
    {
        cPhysObj under(10.0f, tVect3(0, 0, 0));
        cPhysObj top(30.0f, tVect3(0, 0.9f, 0), tVect3(0, fall, 0));
        cPhysObj third(10.0f, tVect3(0, -0.9f, 0));
        under.objIndex = 0;
        top.objIndex = 1;
        third.objIndex = 2;
        under.managerId = top.managerId = third.managerId = 0;
        under.AddContact(&third, yAxis, nullVect, 0.0f, tVect3(0, -0.45f, 0));
        SetBoxInertia(under, 1, 1, 1);
        SetBoxInertia(top, 1, 1, 1);
        _tColision col = UpContact(tVect3(0, 0.45f, 0), 0.02f);
        const double before = energy(under) + energy(top);
        under.SolveColisions(&top, col, nullVect);
        EXPECT_NEAR(top.position.y - under.position.y, 0.92f, 1e-5f) << fall;
        EXPECT_NEAR(30.0f * top.position.y + 10.0f * under.position.y, 30.0f * 0.9f, 1e-4f) << fall;
        EXPECT_LT(energy(under) + energy(top), before) << fall;
    }
}

// A box lying on the floor under a box or a car's hull that something holds
// down from above, the two met along a normal a little off the planes': the
// planes take nearly all of each push, and what is left of it runs along
// them. Shared by what the planes let through, the overlap of a few
// millimetres slid the two apart along the floor by a metre and more in one
// step (a car went 100 m). Jammed, neither moves further than the overlap.
TEST_F(PhysObjScene, APairHeldOnBothSidesIsNotSlidApartAlongItsPlanes)
{
    struct tCase
    {
        float massTop;
        bool hull;
        tVect3 normal;
    };
    const tCase cases[] = {{1.0f, true, tVect3(0.0037f, 1.0f, -0.0088f)},
                           {1.0f, true, tVect3(-0.00002f, 1.0f, -0.00013f)},
                           {30.0f, false, tVect3(0.0037f, 1.0f, -0.0088f)}};
    for (const tCase& c : cases)
    {
        world.gravity = 0.0f;
        cPhysObj under(5.3f, tVect3(0, 0, 0));
        cPhysObj top(c.massTop, tVect3(0, 0.9f, 0));
        if (c.hull)
            top.objType = PHYS_OBJ_VEHICLE;
        UnitPair(under, top);
        under.AddContact(nullptr, yAxis, nullVect, 0.0f, tVect3(0, -0.45f, 0));
        top.AddContact(nullptr, -yAxis, nullVect, 0.0f, tVect3(0, 1.35f, 0));
        const float depth = 0.012f;
        _tColision col = UpContact(tVect3(0, 0.45f, 0), depth);
        col.normal = Unit(c.normal);
        under.SolveColisions(&top, col, nullVect);
        EXPECT_LE(VectLen(under.position - tVect3(0, 0, 0)), depth) << c.massTop << " " << c.normal.x;
        EXPECT_LE(VectLen(top.position - tVect3(0, 0.9f, 0)), depth) << c.massTop << " " << c.normal.x;
    }
}

// A cylinder lying on a plank that turns slowly where it lies on the
// floor: the floor holds the plank, so the push-out lifts the cylinder by
// the whole overlap, and the answer must then stop its fall. Met as two
// free bodies, the plank took part of that fall into the floor, which took
// it away, and the cylinder kept the rest, growing step by step while it
// stood still (27 kg on a 2 kg plank came to fall at 1.7 m/s, 28 J past
// its height).
TEST_F(PhysObjScene, ACylinderLyingOnATurningPlankTheFloorHoldsIsLeftNotFalling)
{
    for (const float fall : {-0.1f, -0.9f})
    {
        cPhysObj plank(2.0f, tVect3(0, 0, 0));
        cPhysCilinder cylinder(27.0f, 0.5f, 1.0f, tVect3(0, 0.54f, 0));
        plank.dimensions = tVect3(2.0f, 0.1f, 0.4f);
        SetBoxInertia(plank, 2.0f, 0.1f, 0.4f);
        plank.angularSpeed = tVect3(0, -0.08f, 0);
        plank.objIndex = 0;
        cylinder.objIndex = 1;
        plank.managerId = cylinder.managerId = 0;
        plank.AddContact(nullptr, yAxis, nullVect, 0.0f, tVect3(0, -0.05f, 0));
        cylinder.linearSpeed = tVect3(0, fall, 0);
        ASSERT_EQ(plank.TurnsFree(), 1);
        _tColision col = UpContact(tVect3(0, 0.05f, 0), 0.01f);
        plank.SolveColisions(&cylinder, col, nullVect);
        EXPECT_GT(cylinder.position.y, 0.54f) << fall;
        EXPECT_GE(cylinder.linearSpeed.y, 0.0f) << fall;
    }
}

namespace {

// A body of a kind (0 a unit box, 1 a cylinder, 2 a ball of radius 0.5)
// of mass m at p.
std::unique_ptr<cPhysObj> MakeBody(int kind, float m, const tVect3& p)
{
    if (kind == 1)
        return std::make_unique<cPhysCilinder>(m, 0.5f, 1.0f, p);
    if (kind == 2)
        return std::make_unique<cPhysSphere>(m, 0.5f, p);
    auto box = std::make_unique<cPhysObj>(m, p);
    SetBoxInertia(*box, 1, 1, 1);
    return box;
}

} // namespace

// A body under a still plate and the body under it on the floor are each
// held along the normal by a plane, and the push-out moves them apart: what
// either brings toward the other must be stopped. Answered on the lower
// body alone, the upper one's fall was left to grow under its weight while
// the push-out lifted it back at every step (a cylinder pressed on a ball
// in a stack fell at 1.6 m/s standing still, 13 J past its height).
TEST_F(PhysObjScene, TwoBodiesHeldAlongTheNormalFromBothSidesStopEachOthersApproach)
{
    struct tCase
    {
        int lower, upper;
        bool upperFirst;       // the pair answered from the upper body
        float lowerVy, upperVy;
    };
    const tCase cases[] = {
        {2, 1, false, 0.0f, -0.5f},   // a cylinder falling on a ball (the ball hands it the answer)
        {2, 1, false, 0.0f, -1.6f},
        {0, 0, true, 0.0f, -0.5f},    // a box falling on a box
        {0, 1, true, 0.0f, -0.5f},    // a cylinder falling on a box
        {0, 0, false, 0.4f, 0.0f},    // a box rising into the box above it
    };
    for (const tCase& c : cases)
    {
        const std::string what = std::to_string(c.lower) + " under " + std::to_string(c.upper) +
                                 (c.upperFirst ? " upper first at " : " lower first at ") +
                                 std::to_string(c.lowerVy) + ", " + std::to_string(c.upperVy);
        auto lower = MakeBody(c.lower, 10.0f, tVect3(0, 0, 0));
        auto upper = MakeBody(c.upper, 20.0f, tVect3(0, 0.99f, 0));
        lower->objIndex = 0;
        upper->objIndex = 1;
        lower->managerId = upper->managerId = 0;
        lower->AddContact(nullptr, yAxis, nullVect, 0.0f, tVect3(0, -0.5f, 0));    // the floor
        upper->AddContact(nullptr, -yAxis, nullVect, 0.0f, tVect3(0, 1.49f, 0));  // the plate
        lower->linearSpeed = tVect3(0, c.lowerVy, 0);
        upper->linearSpeed = tVect3(0, c.upperVy, 0);
        _tColision col = UpContact(tVect3(0, 0.495f, 0), 0.01f);
        if (c.upperFirst)
        {
            col.normal = -col.normal;
            upper->SolveColisions(lower.get(), col, nullVect);
        }
        else
            lower->SolveColisions(upper.get(), col, nullVect);
        EXPECT_GE(upper->linearSpeed.y, -1e-4f) << what;
        EXPECT_LE(lower->linearSpeed.y, 1e-4f) << what;
        // Each plane only stops what comes at it: nothing is sent back
        // faster than it came.
        EXPECT_LE(upper->linearSpeed.y, -c.upperVy + 1e-4f) << what;
        EXPECT_GE(lower->linearSpeed.y, -c.lowerVy - 1e-4f) << what;
    }
}

// A ball pressed down in a notch between two ramps, and on one ramp alone.
// A pair answer weighs it by the part of the push its planes let through,
// none in the notch; it is then given the push as those planes steer it.
// Taken off the two ramps in turn, the push on the ball in the notch came
// out pointing up and sideways, and the ball, weighed as held, was thrown
// off by the whole impulse (107 J in one answer). On one ramp it still
// slides down along it by what the ramp lets through.
TEST_F(PhysObjScene, ABallPressedIntoANotchIsNotThrownOutOfIt)
{
    const tVect3 left(0.6f, 0.8f, 0.0f), right(-0.6f, 0.8f, 0.0f), press(0.0f, -30.0f, 0.0f);
    for (const bool notch : {true, false})
    {
        cPhysObj ball(5.0f, tVect3(0, 0, 0));
        ball.AddContact(nullptr, left, nullVect, 0.0f, tVect3(-0.3f, -0.4f, 0));
        if (notch)
            ball.AddContact(nullptr, right, nullVect, 0.0f, tVect3(0.3f, -0.4f, 0));
        ball.ApplyPairImpulse(press, nullVect);
        // Never against the press, and in the notch not at all.
        EXPECT_GE(ball.linearSpeed | press, 0.0f) << notch;
        if (notch)
            EXPECT_EQ(VectLen(ball.linearSpeed), 0.0f);
        else
            EXPECT_NEAR(VectLen(ball.linearSpeed - (press - (press | left) * left) / 5.0f), 0.0f, 1e-5f);
    }
}

// A ball lying where a ramp starts on the floor, or in a notch, falls by a
// step's weight into its planes under a box lying still on it. What the
// planes let through of the fall is none, so the pair has no approach and
// the box is given nothing; pushed across, the ball keeps the nearest
// motion its planes allow. Taken off each plane in turn, the fall came out
// as a rise off both, read as the ball's point coming up under the box,
// and the box was kicked up every step.
TEST_F(PhysObjScene, ABallFallingIntoTwoPlanesAtOnceIsNotReadAsRising)
{
    const tVect3 floor = yAxis, ramp(-0.342f, 0.94f, 0.0f), left(0.6f, 0.8f, 0.0f), right(-0.6f, 0.8f, 0.0f);
    struct
    {
        const char* what;
        tVect3 a, b, push, allowed;
    } const cases[] = {
        {"where a ramp starts, pushed down", floor, ramp, tVect3(0, -1, 0), nullVect},
        {"in a notch, pushed down", left, right, tVect3(0, -1, 0), nullVect},
        {"where a ramp starts, pushed away from it", floor, ramp, tVect3(-1, -1, 0), tVect3(-1, 0, 0)},
        {"where a ramp starts, pushed up it", floor, ramp, tVect3(1, -1, 0), tVect3(1, -1, 0) - (tVect3(1, -1, 0) | ramp) * ramp},
    };
    for (const auto& c : cases)
    {
        cPhysObj ball(5.0f, tVect3(0, 0, 0), tVect3(0, -0.098f, 0));
        ball.AddContact(nullptr, c.a, nullVect, 0.0f, tVect3(0, -0.25f, 0));
        ball.AddContact(nullptr, c.b, tVect3(1, 0, 0), 0.0f, tVect3(0.1f, -0.2f, 0));
        EXPECT_NEAR(VectLen(ball.SteeredOffPlanes(c.push) - c.allowed), 0.0f, 1e-4f) << c.what;
        cPhysObj box(10.0f, tVect3(0, 0.75f, 0));
        SetBoxInertia(box, 1, 1, 1);
        tVect3 j;
        ball.ComputeB2BColisionImpulse(yAxis, tVect3(0, 0.25f, 0), j, &box);
        EXPECT_EQ(VectLen(j), 0.0f) << c.what;
    }
}

TEST_F(PhysObjScene, BoxHitFromAboveIsBlockedByTheGround)
{
    cPhysObj lower(1.0f, tVect3(0, 0.5f, 0));
    cPhysObj upper(1.0f, tVect3(0, 1.45f, 0), tVect3(0, -3.0f, 0));
    UnitPair(lower, upper);
    _tColision col;
    ASSERT_TRUE(GroundContact(lower, 0.5f, Plane(yAxis, 0.001f), col));
    lower.SolveColisions(nullptr, col, nullVect);
    ASSERT_EQ(lower.levelFromGround, 0);

    _tColision hit = UpContact(tVect3(0, 0.975f, 0), 0.05f);
    lower.SolveColisions(&upper, hit, nullVect);
    // The resting box does not move; the falling one bounces off it as off a floor.
    EXPECT_FLOAT_EQ(lower.position.y, 0.501f);
    EXPECT_EQ(lower.linearSpeed.y, 0.0f);
    EXPECT_NEAR(upper.position.y, 1.5f, 1e-6f);
    EXPECT_EQ(upper.linearSpeed.y, 0.0f);
    EXPECT_EQ(upper.levelFromGround, 1);
    EXPECT_NEAR(upper.normalImpulse, 2.94f, 1e-5f);
}

namespace {

tDigest SpinningBoxOnSlope(cPhysObj* last = nullptr)
{
    cPhysObj box(1.0f, tVect3(0, 1.5f, 0));
    SetBoxInertia(box, 1, 1, 1);
    box.SetAngularSpeed(1.0f, 2.0f, 0.5f);
    const _tPlane slope = Plane(tVect3(0.2f, 1.0f, 0.1f), 0.0f);
    tDigest d;
    for (int i = 0; i < 500; i++)
    {
        StepOverPlane(box, 0.5f, slope);
        d.Add(box.position);
        for (int r = 0; r < 3; r++)
            d.Add(box.orientation.Row(r));
        d.Add(box.linearSpeed);
        d.Add(box.angularSpeed);
        const int32_t level = box.levelFromGround;
        d.Add(&level, 4);
    }
    if (last)
    {
        last->position = box.position;
        last->levelFromGround = box.levelFromGround;
        last->linearSpeed = box.linearSpeed;
    }
    return d;
}

} // namespace

TEST_F(PhysObjScene, SpinningBoxOnSlopeIsDeterministic)
{
    cPhysObj last;
    const tDigest first = SpinningBoxOnSlope(&last);
    const tDigest second = SpinningBoxOnSlope();
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_EQ(first.h, 0xc345bec9269bde23ull) << std::hex << first.h;
    // It ends on the slope, its centre between a face's and an edge's height.
    const float height = Dot(last.position, Unit(tVect3(0.2f, 1.0f, 0.1f)));
    EXPECT_EQ(last.levelFromGround, 0);
    EXPECT_GT(height, 0.49f);
    EXPECT_LT(height, 0.72f);
    EXPECT_LT(VectLen(last.linearSpeed), 0.5f);
}
