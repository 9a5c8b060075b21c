// Movement commands, the shared speeds and path following.
#include <gtest/gtest.h>

#include <vector>

#include "phys_facade_test_support.h"

using namespace phys_facade_test;

namespace {

// Checks how a bare physics object with no manager takes movement commands, mostly through the
// global USER_ functions and the matching methods. A command writes levels, a move type and a
// direction into the object; the tests then set or clear bits in the body's flags by hand to stand
// for the step that would consume them, and look at what a further command does. The speeds are
// one static struct shared by all objects, so the setter tests put the defaults back before each
// case. The path tests feed point arrays and play the integrator themselves, calling
// UpdateMovement and moving the body along commandDir.
class cCommands : public cFacadeTest
{
};

// Snapshot of the six command levels. The member order matters, since the tables below fill it
// with plain braces: {1, 0, 0, 0, 1, 0} reads as forward plus run. Crouch is left out because it
// is a factor that rests at 1, not a level that rests at 0.
struct tLevels
{
    float forward, backward, strafeLeft, strafeRight, run, jump;
};

tLevels LevelsOf(const cPhysicsObject& o)
{
    return {o.forward, o.backward, o.strafeLeft, o.strafeRight, o.run, o.jump};
}

// Compares exactly, without a tolerance, because levels are assigned as 0 or 1 and not computed.
// Checking all six also catches a command that sets a level it should leave alone.
void ExpectLevels(const cPhysicsObject& o, const tLevels& want)
{
    const tLevels got = LevelsOf(o);
    EXPECT_EQ(got.forward, want.forward);
    EXPECT_EQ(got.backward, want.backward);
    EXPECT_EQ(got.strafeLeft, want.strafeLeft);
    EXPECT_EQ(got.strafeRight, want.strafeRight);
    EXPECT_EQ(got.run, want.run);
    EXPECT_EQ(got.jump, want.jump);
}

// Each command runs twice on a fresh object with different directions. A direction still equal to
// d1 after the second call proves that the call was dropped whole, not just that the levels were
// already 1.
TEST_F(cCommands, EachCommandSetsItsLevelsOnce)
{
    typedef void (*tCommand)(cPhysicsObject*, const tVect3&, float);
    const struct
    {
        const char* name;
        tCommand command;
        tLevels levels;
        int moveType;
    } cases[] = {
        {"walk forward", USER_WALK_FORWARD, {1, 0, 0, 0, 0, 0}, 2},
        {"walk backward", USER_WALK_BACKWARD, {0, 1, 0, 0, 0, 0}, 4},
        {"walk left", USER_WALK_STRAFE_LEFT, {0, 0, 1, 0, 0, 0}, 8},
        {"walk right", USER_WALK_STRAFE_RIGHT, {0, 0, 0, 1, 0, 0}, 16},
        {"run forward", USER_RUN_FORWARD, {1, 0, 0, 0, 1, 0}, 2},
        {"run backward", USER_RUN_BACKWARD, {0, 1, 0, 0, 1, 0}, 4},
        {"run left", USER_RUN_STRAFE_LEFT, {0, 0, 1, 0, 1, 0}, 8},
        {"run right", USER_RUN_STRAFE_RIGHT, {0, 0, 0, 1, 1, 0}, 16},
        {"jump", USER_JUMP, {0, 0, 0, 0, 0, 1}, 0},
    };
    const tVect3 d1(1, 0, 0), d2(0, 0, 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysicsObject o(PhysObjType(2), 0);   // no manager: the registration is skipped
        c.command(&o, d1, 7.0f);
        ExpectLevels(o, c.levels);
        EXPECT_EQ(o.moveType, c.moveType);
        ExpectVect(o.commandDir, d1);
        // An accepted command clears this bit, which a new object starts with.
        EXPECT_EQ(o.GetStateFlags() & PHYS_STATE_COMMANDS_TAKEN, 0u);
        // Until the levels are cleared the same command is ignored.
        o.physObj->flags |= PHYS_STATE_COMMANDS_TAKEN;
        // The bit was set by hand just before, so it staying set shows that a refused command
        // leaves the flags alone. It also shows that the held level does the blocking, not the
        // bit.
        c.command(&o, d2, 7.0f);
        ExpectVect(o.commandDir, d1);
        EXPECT_NE(o.GetStateFlags() & PHYS_STATE_COMMANDS_TAKEN, 0u);
    }
}

TEST_F(cCommands, OppositeAndCombinedCommands)
{
    cPhysicsObject o(PhysObjType(2), 0);
    o.WalkForward(tVect3(1, 0, 0));
    o.RunForward(tVect3(0, 0, 1));   // ignored: forward is held
    o.RunBackward(tVect3(0, 0, 1));  // so is its opposite
    EXPECT_EQ(o.run, 0.0f);
    EXPECT_EQ(o.backward, 0.0f);
    ExpectVect(o.commandDir, tVect3(1, 0, 0));
    // A strafe is on the other axis, so it is accepted while forward is held and adds its bit to
    // the move type: 2 | 8 = 10.
    o.WalkStrafeLeft(tVect3(0, 0, -1));
    ExpectLevels(o, {1, 0, 1, 0, 0, 0});
    EXPECT_EQ(o.moveType, 2 | 8);
    // Crouch once, stand up once.
    o.StandUp();
    EXPECT_EQ(o.crouch, 1.0f);
    o.Crouch();
    EXPECT_FLOAT_EQ(o.crouch, 0.3f);
    // Changing the shared coefficient between two Crouch calls tells a skipped call from a
    // repeated one: a second crouch that took effect would give 0.4 and not 0.3.
    cPhysicsObject::speed.crouchCoef = 0.4f;
    o.Crouch();
    EXPECT_FLOAT_EQ(o.crouch, 0.3f);
    o.StandUp();
    EXPECT_EQ(o.crouch, 1.0f);
    // ForceStop clears every level, run included, and marks the move taken.
    o.ForceStop();
    ExpectLevels(o, {0, 0, 0, 0, 0, 0});
    ExpectVect(o.commandDir, tVect3(0, 0, 0));
    // Compares with the whole mask because both bits must be set; a test for nonzero would pass
    // with only one of them.
    EXPECT_EQ(o.GetStateFlags() & 0x5000u, 0x5000u);
}

TEST_F(cCommands, MoveIsTakenOncePerStep)
{
    cPhysicsObject o(PhysObjType(2), 0);
    // A plain move also raises jump to 1 and clears the stopped bit. While that bit is clear the
    // move counts as pending and a further Move is refused.
    USER_MOVE(&o, tVect3(1, 0, 0));
    ExpectVect(o.moveVector, tVect3(1, 0, 0));
    EXPECT_EQ(o.jump, 1.0f);
    EXPECT_EQ(o.GetStateFlags() & PHYS_STATE_STOPPED, 0u);
    o.Move(tVect3(0, 0, 5));   // before the manager took the first: ignored
    ExpectVect(o.moveVector, tVect3(1, 0, 0));
    // UserStop while a move is pending and commands were taken: levels cleared.
    o.WalkForward(tVect3(1, 0, 0));
    o.physObj->flags |= PHYS_STATE_COMMANDS_TAKEN;
    USER_STOP(&o);
    ExpectLevels(o, {0, 0, 0, 0, 0, 0});
    // Once the move was taken, UserStop drops the move vector instead.
    o.physObj->flags |= PHYS_STATE_STOPPED;
    o.UserStop();
    ExpectVect(o.moveVector, tVect3(0, 0, 0));
    // With the projection flag the move slides along plane contacts.
    o.physObj->flags |= PHYS_STATE_PROJECT_MOVES;
    o.jump = 0.0f;
    // Contact 0, with otherIndex -1, is a plane. The move (1, -2, 0) has -2 along its normal (0,
    // 1, 0), and taking that part out leaves (1, 0, 0). Projecting on the second normal as well
    // would take away x, so the result shows that the body contact was passed over. Jump stays 0
    // here, unlike after the plain move above.
    o.physObj->nContacts = 2;
    o.physObj->contacts[0].otherIndex = -1;
    o.physObj->contacts[0].normal = tVect3(0, 1, 0);
    o.physObj->contacts[1].otherIndex = 4;   // a body: not projected
    o.physObj->contacts[1].normal = tVect3(1, 0, 0);
    o.Move(tVect3(1, -2, 0));
    ExpectVect(o.moveVector, tVect3(1, 0, 0));
    EXPECT_EQ(o.jump, 0.0f);
}

TEST_F(cCommands, IdleEndsTheSpeedsWhenCommandsWereTaken)
{
    cPhysicsObject o(PhysObjType(2), 0);
    o.curForwardSpeed = 2.0f;
    // Both bits are set on a new object, so they are cleared first; otherwise the first idle would
    // already end the speed, and the reached state at the end would prove nothing.
    o.physObj->flags &= ~(PHYS_STATE_COMMANDS_TAKEN | PHYS_STATE_DESTINATION_REACHED);
    USER_IDLE(&o, tVect3(0, 0, 0), 0.0f);
    EXPECT_EQ(o.curForwardSpeed, 2.0f);
    o.physObj->flags |= PHYS_STATE_COMMANDS_TAKEN;
    o.Idle();
    EXPECT_EQ(o.curForwardSpeed, 0.0f);
    EXPECT_EQ(o.ReachedDestination(), 1);
}

TEST_F(cCommands, SpeedSetters)
{
    typedef void (*tSetter)(float);
    // The field pointers in the table point into this static struct. Assigning the defaults to it
    // changes the values in place, so the pointers stay valid.
    tSpeeds& s = cPhysicsObject::speed;
    const struct
    {
        const char* name;
        tSetter set;
        float* field;
        float value;
        bool taken;
    } cases[] = {
        {"forward", cPhysicsObject::SetForwardSpeed, &s.forwardSpeed, 4.0f, true},
        {"forward 0", cPhysicsObject::SetForwardSpeed, &s.forwardSpeed, 0.0f, false},
        {"backward", cPhysicsObject::SetBackwardSpeed, &s.backwardSpeed, -1.0f, false},
        {"strafe", cPhysicsObject::SetStrafeSpeed, &s.strafeSpeed, 2.0f, true},
        {"jump", cPhysicsObject::SetJumpSpeed, &s.jumpSpeed, 5.0f, true},
        {"run 1", cPhysicsObject::SetRunCoef, &s.runCoef, 1.0f, false},
        {"run", cPhysicsObject::SetRunCoef, &s.runCoef, 1.5f, true},
        {"crouch run below crouch", cPhysicsObject::SetCrouchRunCoef, &s.crouchRunCoef, 0.2f, false},
        {"crouch run", cPhysicsObject::SetCrouchRunCoef, &s.crouchRunCoef, 0.6f, true},
        {"crouch run 1", cPhysicsObject::SetCrouchRunCoef, &s.crouchRunCoef, 1.0f, false},
        {"strafe run", cPhysicsObject::SetStrafeRunCoef, &s.strafeRunCoef, 0.9f, false},
        {"on air 0.5", cPhysicsObject::SetOnAirCoef, &s.onAirCoef, 0.5f, false},
        {"on air", cPhysicsObject::SetOnAirCoef, &s.onAirCoef, 0.2f, true},
        {"crouch", cPhysicsObject::SetCrouchCoef, &s.crouchCoef, 0.5f, true},
        {"crouch 1", cPhysicsObject::SetCrouchCoef, &s.crouchCoef, 1.0f, false},
        {"strafe acceleration", cPhysicsObject::SetStrafeAcceleration, &s.strafeAcceleration, 1.5f, true},
        {"strafe acceleration above", cPhysicsObject::SetStrafeAcceleration, &s.strafeAcceleration, 1.6f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Needed for every case because limits depend on other fields: a crouch run of 0.2 is
        // refused against the default crouch coefficient, and an earlier accepted value would
        // shift that limit.
        cPhysicsObject::speed = PHYS_DEFAULT_SPEEDS;
        const float before = *c.field;
        c.set(c.value);
        // A refused value must leave the old one in place; it is not clamped to the limit.
        EXPECT_EQ(*c.field, c.taken ? c.value : before);
    }
    // The acceleration above either speed becomes the larger one.
    const struct
    {
        float a, want;
    } accel[] = {{5.0f, 3.0f}, {2.5f, 3.0f}, {1.0f, 1.0f}, {0.0f, 0.2f}, {-1.0f, 0.2f}};
    for (const auto& c : accel)
    {
        SCOPED_TRACE(c.a);
        cPhysicsObject::speed = PHYS_DEFAULT_SPEEDS;
        // Makes the two speeds differ, 2 backward against 3 forward. An acceleration of 2.5 is
        // above only one of them and still becomes 3, while 1 is below both and is kept.
        cPhysicsObject::SetBackwardSpeed(2.0f);
        cPhysicsObject::SetAcceleration(c.a);
        EXPECT_EQ(s.acceleration, c.want);
    }
}

// ---------------------------------------------------------------- paths

// Walks o by its command velocity for up to n steps of dt; returns, per
// point, the closest horizontal distance it came.
std::vector<float> Walk(cPhysicsObject& o, const std::vector<tVect3>& pts, int n, float dt)
{
    std::vector<float> closest(pts.size(), 1e9f);
    // Finishing the path sets numPoints to 0 and ends the loop early; n only bounds a walk that
    // never arrives.
    for (int step = 0; step < n && o.numPoints > 0; step++)
    {
        // Must come before the position changes, as it refreshes commandDir for the current point.
        // The body is moved by hand because nothing integrates it here.
        o.UpdateMovement();
        o.physObj->position += (cPhysicsObject::speed.forwardSpeed * dt) * o.commandDir;
        for (size_t i = 0; i < pts.size(); i++)
        {
            tVect3 d = pts[i] - o.physObj->position;
            // Height is dropped, so a point 5 units up, as in the path below, can still be met by
            // a walker on the ground.
            d.y = 0.0f;
            closest[i] = std::min(closest[i], VectLen(d));
        }
    }
    return closest;
}

TEST_F(cCommands, AMoverFollowsAPathToItsEnd)
{
    cPhysicsObject o(60.0f, 1);
    std::vector<tVect3> pts = {{2, 0, 0}, {2, 5, 3}, {-1, 0, 3}};
    USER_WALK_FORWARD_TO(&o, pts.data(), 3);
    EXPECT_EQ(o.numPoints, 3);
    EXPECT_EQ(o.curPoint, 0);
    EXPECT_EQ(o.moveType, 2);
    EXPECT_EQ(o.forward, 1.0f);
    ExpectVect(o.moveDir, tVect3(1, 0, 0));
    EXPECT_FLOAT_EQ(o.GetAIOrientation(), 90.0f);
    // The path is 2 + 3 + 3 = 8 units long on the ground. At speed 3 and steps of 0.01 that is
    // about 267 steps, so 2000 leave ample room.
    const std::vector<float> closest = Walk(o, pts, 2000, 0.01f);
    for (float d : closest)
        EXPECT_LT(d, 0.3f);
    EXPECT_EQ(o.numPoints, 0);
    EXPECT_EQ(o.ReachedDestination(), 1);
    // Starts with values that are not zero, so an output left unwritten would show.
    tVect3 dir(7, 7, 7);
    o.GetForwardDir(dir);   // no path: zero, nothing read past the points
    ExpectVect(dir, tVect3(0, 0, 0));
}

// The first point gives the heading (1, 0, 0). Backward negates it, while the strafes turn it a
// quarter to either side, to -z for left and +z for right.
TEST_F(cCommands, PathCommandsOfEveryDirection)
{
    typedef void (*tPath)(cPhysicsObject*, tVect3*, int);
    const struct
    {
        tPath path;
        int moveType;
        tVect3 dir;   // the direction of motion towards a point ahead on +x
        float run;
    } cases[] = {
        {USER_WALK_FORWARD_TO, 2, {1, 0, 0}, 0},    {USER_RUN_FORWARD_TO, 2, {1, 0, 0}, 1},
        {USER_WALK_BACKWARD_TO, 4, {-1, 0, 0}, 0},  {USER_RUN_BACKWARD_TO, 4, {-1, 0, 0}, 1},
        {USER_WALK_STRAFE_LEFT_TO, 8, {0, 0, -1}, 0}, {USER_RUN_STRAFE_LEFT_TO, 8, {0, 0, -1}, 1},
        {USER_WALK_STRAFE_RIGHT_TO, 16, {0, 0, 1}, 0}, {USER_RUN_STRAFE_RIGHT_TO, 16, {0, 0, 1}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.moveType);
        cPhysicsObject o(PhysObjType(2), 0);
        tVect3 ahead[] = {{5, 0, 0}, {9, 0, 0}};
        c.path(&o, ahead, 2);
        EXPECT_EQ(o.moveType, c.moveType);
        EXPECT_EQ(o.run, c.run);
        ExpectVect(o.moveDir, c.dir);
    }
    // n of 0: nothing changes.
    cPhysicsObject o(PhysObjType(2), 0);
    tVect3 p(1, 0, 0);
    o.WalkForward2(&p, 0);
    EXPECT_EQ(o.curPoint, -1);
    EXPECT_EQ(o.moveType, 0);
}

TEST_F(cCommands, PointArrayGrowsInBlocksOf32)
{
    const struct
    {
        // 32 points fit the initial array, 40 need a second block, and 64 end at 96: once the
        // array grows, an exact multiple of 32 still gets one block more.
        int n, capacity;
    } cases[] = {{1, 32}, {32, 32}, {40, 64}, {64, 96}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.n);
        cPhysicsObject o(PhysObjType(2), 0);
        std::vector<tVect3> pts;
        for (int i = 0; i < c.n; i++)
            pts.push_back(tVect3(float(i + 1), 0, 0));
        o.WalkForward2(pts.data(), c.n);
        EXPECT_EQ(o.maxPoints, c.capacity);
        EXPECT_EQ(o.numPoints, c.n);
        ExpectVect(o.points[c.n - 1], pts.back());
    }
}

TEST_F(cCommands, ReachedPointsAndHeadings)
{
    // A one-point path already reached ends at once.
    cPhysicsObject o(PhysObjType(2), 0);
    o.SetPosition(1, 0, 1);
    // About 0.22 away on the ground, from offsets of 0.2 and 0.1, which is near enough to count as
    // reached.
    tVect3 near(1.2f, 0, 1.1f);
    o.WalkForward2(&near, 1);
    EXPECT_EQ(o.numPoints, 0);
    EXPECT_EQ(o.ReachedDestination(), 1);
    EXPECT_EQ(o.forward, 0.0f);
    // A point straight above counts as reached; its direction is zero.
    tVect3 above[] = {{1, 10, 1}, {1, 0, 5}};
    o.WalkForward2(above, 2);
    EXPECT_EQ(o.curPoint, 1);   // moved on to the next point
    // Put back by hand to ask for the direction to the point overhead. Its horizontal offset has
    // length 0 and cannot be normalised, so zero must come back.
    o.curPoint = 0;
    tVect3 dir;
    o.GetForwardDir(dir);
    ExpectVect(dir, tVect3(0, 0, 0));
    // Headings in degrees.
    const struct
    {
        tVect3 dir;
        float heading;
    } headings[] = {{{1, 0, 0}, 90}, {{-1, 0, 0}, 270}, {{0, 0, 1}, 0}, {{0, 0, -1}, 180}};
    for (const auto& h : headings)
    {
        o.moveDir = h.dir;
        EXPECT_NEAR(o.GetAIOrientation(), h.heading, 1e-3f);
    }
    o.moveDir = tVect3(0.1234567f, 0, 0.5f);
    // Called for its side effect: the getter writes the direction back cut to five decimals, so
    // 0.1234567 becomes 0.12345.
    o.GetAIOrientation();
    EXPECT_FLOAT_EQ(o.moveDir.x, 0.12345f);   // kept truncated
    // SetMoveType takes the listed combinations and clears all but run.
    o.run = 1.0f;
    // 6 is 2 | 4, forward with backward, which is not a listed combination and gives 0. 18 is 2 |
    // 16, forward with strafe right, and raises those two levels.
    o.SetMoveType(6);
    EXPECT_EQ(o.moveType, 0);
    ExpectLevels(o, {0, 0, 0, 0, 1, 0});
    o.SetMoveType(18);
    EXPECT_EQ(o.GetMoveType(), 18);
    ExpectLevels(o, {1, 0, 0, 1, 1, 0});
}

} // namespace
