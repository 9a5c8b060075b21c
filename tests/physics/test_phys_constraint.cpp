// The joint facade and the small constraint kinds, stepped by hand in the
// frame's order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/guard.h"
#include "io/stream_endian.h"

#include "phys_constraint_test_support.h"
#include "physics/phys_constraint_ball.h"
#include "physics/phys_constraint_car.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"

using namespace phys_constraint_test;
using phys_facade_test::ExpectVect;

namespace {

using cJointTable = cConstraintTest;

// Each joint's constraint is checked for its concrete class through dynamic_cast. Later tests
// static_cast the same pointer for the rod, the pendulum and the prismatic, so they are only valid
// while this mapping holds.
TEST_F(cJointTable, TypesBuildTheirKinds)
{
    cJoint spring(PHYS_JOINT_SPRING), planar(PHYS_JOINT_PLANAR), pendulum(PHYS_JOINT_PENDULUM),
        prismatic(PHYS_JOINT_PRISMATIC), ball(PHYS_JOINT_BALL_AND_SOCKET), hinge(PHYS_JOINT_HINGE),
        rod(PHYS_JOINT_ROD), wheel(PHYS_JOINT_CAR_WHEEL), picker(PHYS_JOINT_PICKER);
    EXPECT_NE(dynamic_cast<cSpring*>(spring.constraint), nullptr);
    EXPECT_NE(dynamic_cast<cPlanar*>(planar.constraint), nullptr);
    EXPECT_NE(dynamic_cast<cPendulum*>(pendulum.constraint), nullptr);
    EXPECT_NE(dynamic_cast<cPrismatic*>(prismatic.constraint), nullptr);
    EXPECT_NE(dynamic_cast<cBallAndSocket2*>(ball.constraint), nullptr);
    EXPECT_NE(dynamic_cast<cHinge*>(hinge.constraint), nullptr);
    EXPECT_NE(dynamic_cast<cUniversalJoint*>(rod.constraint), nullptr);
    EXPECT_NE(dynamic_cast<cCarWheel*>(wheel.constraint), nullptr);
    EXPECT_NE(dynamic_cast<cPhysPicker*>(picker.constraint), nullptr);
    EXPECT_EQ(rod.type, PHYS_JOINT_ROD);
    EXPECT_EQ(rod.GetPhysManager(), nullptr);
    EXPECT_EQ(rod.GetIndex(), -1);   // in no manager yet
    // A fresh constraint already has its first-step mark set, before Init or any step has run.
    EXPECT_EQ(rod.constraint->firstStep, 1);
}

TEST_F(cJointTable, UnknownTypesRaise)
{
    for (int type : {9, -1, 100})
    {
        // The constructor throws, so no joint exists afterwards. That is why the save test has to
        // turn a valid joint into an unknown one.
        SCOPED_TRACE(type);
        EXPECT_THROW(cJoint bad{PhysJointType(type)}, cBackTraceException);
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("This type of joint is not yet implemented"), std::string::npos);
    EXPECT_NE(log.find("cJoint::cJoint"), std::string::npos);
}

// Only the prismatic and the hinge write a record; the picker and a joint
// of an unknown type write nothing, the latter answering 0.
TEST_F(cJointTable, WhichTypesSaveData)
{
    struct tCase
    {
        PhysJointType type;
        size_t bytes;
    } const cases[] = {{PHYS_JOINT_SPRING, 0},  {PHYS_JOINT_PLANAR, 0},          {PHYS_JOINT_PENDULUM, 0},
                       {PHYS_JOINT_PRISMATIC, 72}, {PHYS_JOINT_BALL_AND_SOCKET, 0}, {PHYS_JOINT_HINGE, 72},
                       {PHYS_JOINT_ROD, 0},     {PHYS_JOINT_CAR_WHEEL, 0},      {PHYS_JOINT_PICKER, 0}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        cJoint joint(c.type);
        cByteStream s;
        // The answer 1 means that the type is known, not that bytes were written: a spring answers
        // 1 and leaves the stream empty.
        EXPECT_EQ(joint.Save(&s), 1);
        EXPECT_EQ(s.GetSize(), c.bytes);
        EXPECT_EQ(FileBytes(joint).size(), c.bytes);
        // Load has to start where Save started. The kinds that write nothing then load from an
        // empty stream and must still answer 1.
        s.Rewind();
        EXPECT_EQ(joint.Load(&s), 1);
    }
    // The constructor refuses type 9, so a spring is built and its type overwritten. The
    // constraint behind it stays a valid spring, so the 0 answers show that Save and Load go by
    // the type field and not by the object they hold.
    cJoint odd(PHYS_JOINT_SPRING);
    odd.type = 9;
    cByteStream s;
    EXPECT_EQ(odd.Save(&s), 0);
    EXPECT_EQ(odd.Load(&s), 0);
    FILE* f = tmpfile();
    EXPECT_EQ(odd.Save(f), 0);
    EXPECT_EQ(odd.Load(f), 0);
    fclose(f);
}

TEST_F(cJointTable, SetBodiesMarksTheBodiesGiven)
{
    cPhysicsObject* a = Ball(1.0f, tVect3(0, 0, 0));
    cPhysicsObject* b = Ball(1.0f, tVect3(1, 0, 0));
    // The mark is cleared on both bodies first, so that whatever Ball leaves in the flags can't
    // decide the checks below.
    a->physObj->flags &= ~PHYS_CONSTRAINED;
    b->physObj->flags &= ~PHYS_CONSTRAINED;
    cJoint spring(PHYS_JOINT_SPRING);
    spring.SetBodies(a, nullptr);
    EXPECT_EQ(spring.constraint->body1, a);
    EXPECT_EQ(spring.constraint->body2, nullptr);
    EXPECT_TRUE(a->physObj->flags & PHYS_CONSTRAINED);
    EXPECT_FALSE(b->physObj->flags & PHYS_CONSTRAINED);
    // The planar's own one-body form does not mark it.
    cPlanar planar;
    planar.SetBodies(b);
    EXPECT_EQ(planar.body1, b);
    EXPECT_FALSE(b->physObj->flags & PHYS_CONSTRAINED);
}

TEST_F(cJointTable, PickerStandInLeavesItsBodyAlone)
{
    cPhysicsObject* a = Ball(1.0f, tVect3(0, 2, 0));
    cJoint picker(PHYS_JOINT_PICKER);
    picker.SetBodies(a, nullptr);
    picker.constraint->Init();
    // Ten steps with the picker in the list: any force or correction from it would show in the
    // fall or in constraintForce.
    for (int i = 0; i < 10; ++i)
        Step({a}, {picker.constraint});
    EXPECT_LT(a->physObj->position.y, 2.0f);   // falls freely
    ExpectVect(picker.constraint->constraintForce, tVect3(0, 0, 0));
}

// ---- spring -------------------------------------------------------------

using cSpringTest = cConstraintTest;

TEST_F(cSpringTest, RestLengthStretchAndCoincidingAnchors)
{
    cPhysicsObject* a = Ball(1.0f, tVect3(0, 0, 0));
    cPhysicsObject* b = Ball(1.0f, tVect3(2, 0, 0));
    cSpring spring;
    spring.SetBodies(a, b);
    // The anchors are offsets from their bodies: 0 + 0.5 = 0.5 and 2 - 0.5 = 1.5, so the rest
    // length measured here is 1. The bodies must be set and in place before Init, since it takes
    // the length from where they stand.
    spring.Init(50.0f, 5.0f, tVect3(0.5f, 0, 0), tVect3(-0.5f, 0, 0));
    EXPECT_FLOAT_EQ(spring.restLength, 1.0f);
    spring.ComputeConstraint();
    ExpectVect(spring.constraintForce, tVect3(0, 0, 0));

    // Stretched by 0.5 and separating at 1 m/s: 50 * 0.5 + 5 * 1 along b -> a.
    b->physObj->position = tVect3(2.5f, 0, 0);
    b->physObj->linearSpeed = tVect3(1, 0, 0);
    spring.ComputeConstraint();
    ExpectVect(spring.constraintForce, tVect3(-30.0f, 0, 0), 1e-4f);
    // The counts of queued forces are emptied so that the resultants below hold what
    // ApplyConstraint adds and nothing queued before it.
    a->physObj->nInstForces = b->physObj->nInstForces = 0;
    spring.ApplyConstraint();   // pulls a towards b and b towards a
    a->physObj->ComputeTotalResultantOfInstantaneousForces();
    b->physObj->ComputeTotalResultantOfInstantaneousForces();
    EXPECT_GT(a->physObj->instForce.x, 0.0f);
    EXPECT_LT(b->physObj->instForce.x, 0.0f);

    // Anchor points on top of each other: no direction, no force.
    b->physObj->position = tVect3(1, 0, 0);
    spring.ComputeConstraint();
    ExpectVect(spring.constraintForce, tVect3(0, 0, 0));
    EXPECT_FALSE(std::isnan(spring.constraintForce.x));
}

TEST_F(cSpringTest, WorldAnchorAndUnboundSpring)
{
    cPhysicsObject* a = Ball(2.0f, tVect3(0, -1, 0));
    cSpring toWorld;
    toWorld.SetBodies(a, nullptr);
    // With no second body the second anchor is a point of the world, here the origin, and the body
    // at y = -1 gives the rest length of 1.
    toWorld.Init(200.0f, 4.0f, tVect3(0, 0, 0), tVect3(0, 0, 0));
    EXPECT_FLOAT_EQ(toWorld.restLength, 1.0f);
    for (int i = 0; i < 500; ++i)
        Step({a}, {&toWorld});
    // Hangs below the anchor, stretched by its weight (m g / k, the facade
    // scaling the spring's force by 0.1 here).
    EXPECT_LT(a->physObj->position.y, -1.0f);
    // With g about 9.81 the stretch is 2 * 9.81 / (0.1 * 200), about 0.98 m, so the body rests
    // near y = -1.98. Even an undamped bounce from the rest length would reach only twice that
    // stretch, about -2.96, which stays inside the bound.
    EXPECT_GT(a->physObj->position.y, -3.0f);
    EXPECT_NEAR(a->physObj->position.x, 0.0f, 1e-4f);

    // A spring without bodies (as a car builds them) measures nothing and
    // steps without touching anything.
    cSpring unbound;
    unbound.Init(50.0f, 5.0f, tVect3(1, 0, 0), tVect3(0, 0, 0));
    // The two anchors given are 1 apart, yet the rest length is 0: without bodies Init does not
    // fall back on the bare offsets.
    EXPECT_EQ(unbound.restLength, 0.0f);
    unbound.ComputeConstraint();
    unbound.ApplyConstraint();
    unbound.Draw();
}

// ---- planar -------------------------------------------------------------

TEST_F(cConstraintTest, PlanarKeepsTheBodyOnItsPlane)
{
    cPhysicsObject* a = Ball(1.0f, tVect3(1, 3, -2));
    a->physObj->linearSpeed = tVect3(2, 1, 3);
    cPlanar planar;
    planar.SetBodies(a);
    _tPlane given{};
    given.normal = tVect3(0, 2, 2);
    given.d = 123.0f;   // any distance: the plane goes through the body
    // Init scales the normal to unit length, (0, 0.707, 0.707), and replaces the given distance by
    // the body's own: 0.707 * (3 - 2) = 0.707.
    planar.Init(given);
    const tVect3 n = Unit(tVect3(0, 1, 1));
    ExpectVect(planar.plane.normal, n);
    EXPECT_NEAR(planar.plane.d, n | tVect3(1, 3, -2), 1e-5f);
    for (int i = 0; i < 200; ++i)
    {
        // Most of this push is across the plane: (0, 5, 7) splits into (0, 6, 6) along the normal
        // and (0, -1, 1) within the plane. Both the position and the speed must lose the normal
        // part at every step, or the error would build up over the 200 steps.
        a->physObj->AddInstForce(tVect3(0, 5, 7));
        Step({a}, {&planar});
        ASSERT_NEAR(n | a->physObj->position, planar.plane.d, 1e-4f) << i;
        ASSERT_NEAR(n | a->physObj->linearSpeed, 0.0f, 1e-4f) << i;
    }
    EXPECT_GT(VectLen(a->physObj->position - tVect3(1, 3, -2)), 1.0f);   // it still moves in the plane
}

// ---- prismatic ----------------------------------------------------------

using cPrismaticTest = cConstraintTest;

TEST_F(cPrismaticTest, BoundedRailStopsAtBothEnds)
{
    cPhysicsObject* a = Ball(1.0f, tVect3(0, 0, 0));
    world.gravity = 0.0f;
    a->physObj->Init();
    cPrismatic rail;
    rail.SetBodies(a, nullptr);
    rail.Init(tVect3(0, 0, 0), tVect3(2, 0, 0));
    EXPECT_FLOAT_EQ(rail.length, 2.0f);
    ExpectVect(rail.axis, tVect3(1, 0, 0));

    // Pushed along and across the rail: only the axial part acts.
    a->physObj->linearSpeed = tVect3(3, 2, 0);
    for (int i = 0; i < 150; ++i)
        Step({a}, {&rail});
    ExpectVect(a->physObj->position, tVect3(2, 0, 0));
    ExpectVect(a->physObj->linearSpeed, tVect3(0, 0, 0));
    EXPECT_EQ(rail.state, PRISMATIC_AT_END);
    EXPECT_EQ(rail.onTarget(2), 1);
    EXPECT_EQ(rail.onTarget(1), 0);

    // Drifting back: between the ends, then snapped to start.
    a->physObj->linearSpeed = tVect3(-1, 0, 0);
    // A single step back must already count as leaving the end; a rail that snapped the body back
    // here would never let it go.
    Step({a}, {&rail});
    EXPECT_EQ(rail.state, PRISMATIC_BETWEEN);
    // The loop ends on the step that reports the start, so the checks see the body as it was
    // snapped. The cap of 300 makes a rail that never gets there fail instead of hanging.
    for (int i = 0; i < 300 && rail.state != PRISMATIC_AT_START; ++i)
        Step({a}, {&rail});
    EXPECT_EQ(rail.state, PRISMATIC_AT_START);
    ExpectVect(a->physObj->position, tVect3(0, 0, 0));
    ExpectVect(a->physObj->linearSpeed, tVect3(0, 0, 0));
    EXPECT_EQ(rail.onTarget(1), 1);
    EXPECT_EQ(rail.onTarget(0), 0);   // any other argument tests the end
}

TEST_F(cPrismaticTest, UnboundedRailAndDegenerateAxis)
{
    cPhysicsObject* a = Ball(1.0f, tVect3(1, 1, 1));
    cPrismatic rail;
    rail.SetBodies(a, nullptr);
    // The form with one vector takes a direction of any length, scaled here from 3 to 1, and runs
    // the rail through the body's present position. The body must therefore be placed before Init.
    rail.Init(tVect3(0, 0, 3));
    ExpectVect(rail.axis, tVect3(0, 0, 1));
    ExpectVect(rail.origin, tVect3(1, 1, 1));
    a->physObj->linearSpeed = tVect3(4, 0, 2);
    for (int i = 0; i < 100; ++i)
        Step({a}, {&rail});
    EXPECT_NEAR(a->physObj->position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(a->physObj->position.y, 1.0f, 1e-5f);   // gravity is taken out too
    EXPECT_GT(a->physObj->position.z, 2.0f);
    // This rail has no ends, so the state stays between them however far the body slides.
    EXPECT_EQ(rail.state, PRISMATIC_BETWEEN);

    cPrismatic point;   // start = end: a zero axis, the body pinned to start
    point.SetBodies(a, nullptr);
    point.Init(tVect3(5, 5, 5), tVect3(5, 5, 5));
    ExpectVect(point.axis, tVect3(0, 0, 0));
    Step({a}, {&point});
    // Scaling a zero axis by its length would give NaN, and the step's projection would carry it
    // into the body's position.
    EXPECT_FALSE(std::isnan(a->physObj->position.x));
}

// ---- rod ----------------------------------------------------------------

TEST_F(cConstraintTest, RodKeepsItsLengthSymmetrically)
{
    cPhysicsObject* light = Ball(1.0f, tVect3(0, 2, 0));
    cPhysicsObject* heavy = Ball(20.0f, tVect3(1.5f, 2, 0));
    cJoint rod(PHYS_JOINT_ROD);
    rod.SetBodies(light, heavy);
    // Init takes the length from where the bodies stand, 1.5 m apart, and keeps half of it.
    // Setting the bodies or moving them afterwards would not change the length held.
    rod.constraint->Init();
    EXPECT_FLOAT_EQ(static_cast<cUniversalJoint*>(rod.constraint)->halfLength, 0.75f);

    // A projection alone moves both bodies by the same amount, whatever
    // their masses: the midpoint stays.
    light->physObj->position = tVect3(-1, 2, 0);
    const tVect3 mid = (light->physObj->position + heavy->physObj->position) * 0.5f;
    rod.constraint->ApplyConstraint();
    ExpectVect((light->physObj->position + heavy->physObj->position) * 0.5f, mid);
    EXPECT_NEAR(VectLen(light->physObj->position - heavy->physObj->position), 1.5f, 1e-5f);
    ExpectVect(light->physObj->position, tVect3(-0.5f, 2, 0));   // each moved 0.25 m

    light->physObj->linearSpeed = tVect3(0, 0, 3);
    // The heavy body closes in along the rod at 1 m/s while the others of these speeds turn and
    // carry the pair, so the rod has to resist being shortened as well as keep up with a spin.
    heavy->physObj->linearSpeed = tVect3(-1, 2, 0);
    for (int i = 0; i < 300; ++i)
    {
        Step({light, heavy}, {rod.constraint});
        ASSERT_NEAR(VectLen(light->physObj->position - heavy->physObj->position), 1.5f, 1e-4f) << i;
    }
}

// ---- pendulum -----------------------------------------------------------

// 1 kg on a 1 m rod released horizontally swings for 30 s: the projection may
// take energy out, never put it in, and the rod keeps its length.
TEST_F(cConstraintTest, PendulumSwingsStably)
{
    cPhysicsObject* bob = Ball(1.0f, tVect3(1, 0, 0));
    cJoint joint(PHYS_JOINT_PENDULUM);
    joint.SetBodies(bob, nullptr);
    auto* pendulum = static_cast<cPendulum*>(joint.constraint);
    // The length is measured from the pivot at the origin to the bob, so the bob must be bound and
    // placed first.
    pendulum->Init(tVect3(0, 0, 0), tVect3(0, 0, 0));
    EXPECT_FLOAT_EQ(pendulum->length, 1.0f);
    const float e0 = Energy(bob);
    // The allowance is 1% of m g L, about 0.1 J for 1 kg on 1 m. Gravity is negative in the world,
    // hence the minus sign; without it the bound would lie below the starting energy.
    const float allowed = 0.01f * 1.0f * -world.gravity * 1.0f;
    float lowest = 0.0f;
    for (int i = 0; i < 3000; ++i)
    {
        Step({bob}, {pendulum});
        ASSERT_LE(Energy(bob), e0 + allowed) << i;
        ASSERT_NEAR(VectLen(bob->physObj->position), 1.0f, 1e-3f) << i;
        // A bob stuck at its release point would pass both the energy and the length checks.
        // Keeping the lowest height is what proves that it swung.
        lowest = std::min(lowest, bob->physObj->position.y);
    }
    EXPECT_LT(lowest, -0.99f);   // it did swing through the bottom
    // Its local y points at the pivot.
    ExpectVect(bob->physObj->auxBasis.Row(1), Unit(-bob->physObj->position), 1e-4f);
}

// ---- prismatic record ---------------------------------------------------

using cPrismaticRecord = cConstraintTest;

// A bounded rail with every field set apart.
void DressRail(cPrismatic& rail)
{
    // The values agree with one another: start to end is (3, 4, 0), which is 5 long along (0.6,
    // 0.8, 0). The origin differs from the start, so swapping the two in a record would show.
    rail.axis = tVect3(0.6f, 0.8f, 0);
    rail.start = tVect3(1, 2, 3);
    rail.end = tVect3(4, 6, 3);
    rail.origin = tVect3(-1, -2, -3);
    rail.length = 5.0f;
    rail.tolerance = 0.25f;
    rail.state = PRISMATIC_AT_END;
    rail.stepFlag = 7;
}

TEST_F(cPrismaticRecord, LayoutAndRoundTripOnBothMedia)
{
    cJoint source(PHYS_JOINT_PRISMATIC);
    DressRail(*static_cast<cPrismatic*>(source.constraint));
    const std::string rec = StreamBytes(source);
    ASSERT_EQ(rec.size(), 72u);
    EXPECT_EQ(FileBytes(source), rec);
    // The record holds axis at 0, start at 12, end at 24, origin at 36, length at 48, tolerance at
    // 52, state at 56 and again at 60, stepFlag at 64 and tolerance again at 68, which makes 72
    // bytes. Saved games depend on this order and on both repeated fields.
    auto word = [&rec](int at) { return LoadLE32(rec.data() + at); };
    auto real = [&rec](int at) { return RecFloatAt(rec, at); };
    EXPECT_EQ(real(4), 0.8f);
    EXPECT_EQ(real(12), 1.0f);
    EXPECT_EQ(real(44), -3.0f);
    EXPECT_EQ(real(48), 5.0f);
    EXPECT_EQ(real(52), 0.25f);
    EXPECT_EQ(word(56), 2u);
    EXPECT_EQ(word(60), 2u);
    EXPECT_EQ(word(64), 7u);
    EXPECT_EQ(real(68), 0.25f);

    cJoint fromStream(PHYS_JOINT_PRISMATIC), fromFile(PHYS_JOINT_PRISMATIC);
    EXPECT_EQ(LoadFromStream(fromStream, rec), 1);
    EXPECT_EQ(LoadFromFile(fromFile, rec), 1);
    // Saving the loaded joints again compares all 72 bytes, including the fields that the offsets
    // above don't look at.
    EXPECT_EQ(StreamBytes(fromStream), rec);
    EXPECT_EQ(FileBytes(fromFile), rec);
}

TEST_F(cPrismaticRecord, LastCopiesWin)
{
    cPrismatic source;
    DressRail(source);
    std::string rec = StreamBytes(source);
    // Only the first copies are changed, to state 1 and tolerance 0.5. The second ones at 60 and
    // 68 still hold 2 and 0.25, and being read later they overwrite the first.
    StoreLE32(&rec[56], 1u);     // first state copy
    const float tol = 0.5f;
    uint32_t bits;
    // The float's bits are copied unchanged into an integer, so that StoreLE32 can write them in
    // the record's byte order on any host.
    memcpy(&bits, &tol, 4);
    StoreLE32(&rec[52], bits);   // first tolerance copy
    cPrismatic loaded;
    LoadFromStream(loaded, rec);
    EXPECT_EQ(loaded.state, PRISMATIC_AT_END);
    EXPECT_EQ(loaded.tolerance, 0.25f);
}

// Cut at every field boundary: a cut inside the first five reads raises on
// LOADSAVE; a cut in the last three keeps their presets (-1, -1, 0).
TEST_F(cPrismaticRecord, ShortRecordsOnBothMedia)
{
    cPrismatic source;
    DressRail(source);
    const std::string rec = StreamBytes(source);
    for (bool file : {false, true})
        for (size_t cut : {0u, 5u, 12u, 24u, 36u, 48u, 59u, 60u, 64u, 68u, 71u})
        {
            SCOPED_TRACE(std::to_string(cut) + (file ? " file" : " stream"));
            cPrismatic target;
            const std::string part = rec.substr(0, cut);
            auto load = [&] { return file ? LoadFromFile(target, part) : LoadFromStream(target, part); };
            if (cut < 60)
            {
                EXPECT_THROW(load(), cBackTraceException);
                continue;
            }
            EXPECT_EQ(load(), 1);
            EXPECT_EQ(target.length, 5.0f);
            // At a cut of 60 the first state copy has been read as 2, yet the result is -1: the
            // preset of the missing second copy replaces it. From 64 on, the second copy is whole
            // and wins.
            EXPECT_EQ(target.state, cut >= 64 ? PRISMATIC_AT_END : -1);
            EXPECT_EQ(target.stepFlag, cut >= 68 ? 7 : -1);
            // Every cut here ends before byte 72, so the last read always fails and its preset 0
            // replaces the 0.25 already read at 52. At 71 three of its four bytes are there, and
            // they must not leak into the value.
            EXPECT_EQ(target.tolerance, 0.0f);
        }
    const std::string log = LogText();
    EXPECT_NE(log.find("Couldn't load structure 0x"), std::string::npos);
    EXPECT_NE(log.find("with size 12 from Stream 0x"), std::string::npos);
    EXPECT_NE(log.find("cPrismatic::Load"), std::string::npos);
}

// Saved games may hold anything: such rails load and step without a crash.
TEST_F(cPrismaticRecord, WildValuesLoadAndStep)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Besides NaN and the infinities there are two finite values whose squares overflow a float,
    // so lengths and dot products turn infinite during the steps.
    for (float wild : {nan, inf, -inf, 3e38f, -1e30f})
    {
        SCOPED_TRACE(wild);
        cPrismatic source;
        DressRail(source);
        source.axis = tVect3(wild, 0, wild);
        source.start = tVect3(0, wild, 0);
        source.length = wild;
        source.tolerance = wild;
        const std::string rec = StreamBytes(source);
        cPhysicsObject* a = Ball(1.0f, tVect3(0, 0, 0));
        cPrismatic loaded;
        // The body is bound apart from the record, which holds none, and the steps need it for the
        // wild values to reach the projection.
        loaded.SetBodies(a, nullptr);
        EXPECT_EQ(LoadFromStream(loaded, rec), 1);
        for (int i = 0; i < 100; ++i)
            Step({a}, {&loaded});
        // The answer is dropped: comparisons with NaN come out false, so no one answer is right
        // for all five values, and the call only has to return.
        loaded.onTarget(1);
    }
}

} // namespace
