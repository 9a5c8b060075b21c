// Box, cylinder and sphere bodies: mass properties, integration, rest tests
// and the cylinder's and sphere's collision rules.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "phys_obj_test_support.h"
#include "physics/phys_obj_mover.h"
#include "physics/phys_obj_shapes.h"

using namespace phys_obj_test;

namespace {

class PhysShapes : public cPhysWorldTest
{
};

tVect3 Diagonal(const m3x3& m)
{
    return tVect3(m.m[0][0], m.m[1][1], m.m[2][2]);
}

// A floor contact under a body at p, its lowest point half below.
_tColision FloorCol(const tVect3& p, float half, float depth = 0.0f)
{
    _tColision col{};
    col.normal = yAxis;
    col.point = p - tVect3(0, half, 0);
    col.reference = p;
    col.depth = depth;
    return col;
}

// Records the contact it is handed instead of answering it.
class cRecordingBody : public cPhysObj
{
public:
    void SolveColisions(cPhysObj* other, _tColision& col, const tVect3&) override
    {
        m_other = other;
        m_normal = col.normal;
    }
    cPhysObj* m_other = nullptr;
    tVect3 m_normal = nullVect;
};

} // namespace

TEST_F(PhysShapes, MassProperties)
{
    const struct
    {
        const char* what;
        cPhysObj* body;
        tVect3 inertia, invInertia;
        int type;
    } cases[] = {
        {"default box of 12", new cPhysParalelipiped(12.0f), tVect3(8, 8, 8), tVect3(0.125f, 0.125f, 0.125f), 4},
        {"box of 6, sides 1 2 3", new cPhysParalelipiped(6.0f, 1, 2, 3), tVect3(6.5f, 5, 2.5f),
         tVect3(1 / 6.5f, 0.2f, 0.4f), 4},
        {"sphere of 10, radius 0.5", new cPhysSphere(10.0f, 0.5f), tVect3(1, 1, 1), tVect3(1, 1, 1), 6},
        {"sphere of 10, radius 1", new cPhysSphere(10.0f), tVect3(4, 4, 4), tVect3(0.25f, 0.25f, 0.25f), 6},
        {"cylinder: none", new cPhysCilinder(10.0f, 0.5f, 2.0f), nullVect, nullVect, 5},
        {"immovable box", new cPhysParalelipiped(0.0f, 1, 2, 3), nullVect, nullVect, 4},
        {"flat box: no infinite inverse", new cPhysParalelipiped(3.0f, 0, 0, 2), tVect3(1, 1, 0), tVect3(1, 1, 0), 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const tVect3 i = Diagonal(c.body->inertia), inv = Diagonal(c.body->invInertiaWorld);
        EXPECT_NEAR(VectLen(i - c.inertia), 0.0f, 1e-5f);
        EXPECT_NEAR(VectLen(inv - c.invInertia), 0.0f, 1e-6f);
        EXPECT_EQ(c.body->objType, c.type);
        const float weight = c.body->permForces[c.body->weightForceId].force.y;
        EXPECT_FLOAT_EQ(weight, c.body->invMass != 0.0f ? -9.81f / c.body->invMass : 0.0f);
        EXPECT_TRUE(std::isfinite(c.body->mass));
        delete c.body;
    }
    cPhysParalelipiped still(0.0f);
    EXPECT_EQ(still.mass, 0.0f);
    cPhysSphere ball(2.0f, 0.5f, tVect3(1, 2, 3));
    EXPECT_EQ(ball.dimensions.x, 0.5f);
    EXPECT_EQ(ball.position.z, 3.0f);
    cPhysCilinder cyl;
    EXPECT_EQ(VectLen(cyl.dimensions - tVect3(1, 2, 0)), 0.0f);
    cPhysParalelipiped box;
    EXPECT_EQ(VectLen(box.dimensions - tVect3(2, 2, 2)), 0.0f);
}

TEST_F(PhysShapes, InitAgainReplacesTheWeight)
{
    // Box and sphere also reset the reserved force; the cylinder keeps it.
    cPhysParalelipiped box(2.0f);
    cPhysCilinder cyl(2.0f);
    cPhysSphere ball(2.0f);
    cPhysObj* bodies[] = {&box, &cyl, &ball};
    for (cPhysObj* b : bodies)
    {
        const int n = b->nPermForces;
        b->ModifyPermForce(b->reservedForceId, tVect3(1, 0, 0));
        b->invMass = 0.25f;
        b->Init();
        EXPECT_EQ(b->nPermForces, n) << b->objType;
        EXPECT_FLOAT_EQ(b->permForces[b->weightForceId].force.y, -39.24f) << b->objType;
        EXPECT_FLOAT_EQ(b->mass, 4.0f);
        EXPECT_EQ(b->permForces[b->reservedForceId].force.x, b == &cyl ? 1.0f : 0.0f) << b->objType;
    }
    // An immovable cylinder keeps the weight it had.
    cyl.invMass = 0.0f;
    cyl.Init();
    EXPECT_FLOAT_EQ(cyl.permForces[cyl.weightForceId].force.y, -39.24f);
}

TEST_F(PhysShapes, Integration)
{
    // Pushed off its centre and carried by a band: the box turns and takes
    // the carrying speed; the cylinder neither turns nor is carried; the
    // sphere turns but is not carried. The frozen flag stops none of them.
    cPhysParalelipiped box(1.0f, 1, 1, 1);
    cPhysCilinder cyl(1.0f, 0.5f, 1.0f);
    cPhysSphere ball(1.0f, 0.5f);
    cPhysObj* bodies[] = {&box, &cyl, &ball};
    for (cPhysObj* b : bodies)
    {
        b->flags |= PHYS_STATE_FROZEN;
        b->AddInstForce(tVect3(0, 0, 100), tVect3(0.5f, 0, 0));
        b->pendingSpeed = tVect3(2, 0, 0);
        b->ComputeForcesAndTorques();
        b->Integrate(0.01f);
        SCOPED_TRACE(b->objType);
        EXPECT_FLOAT_EQ(b->linearSpeed.z, 1.0f);
        EXPECT_FLOAT_EQ(b->linearSpeed.y, -0.0981f);
        EXPECT_EQ(b->linearSpeed.x, b == &box ? 2.0f : 0.0f);
        EXPECT_EQ(VectLen(b->pendingSpeed), 0.0f);
        EXPECT_EQ(b->nInstForces, 0);
        EXPECT_EQ(VectLen(b->lastPosition - b->position), 0.0f);
        const bool turns = b != &cyl;
        EXPECT_EQ(b->angularSpeed.y != 0.0f, turns);
        EXPECT_EQ(b->orientation.m[0][0] != 1.0f, turns);
    }
    EXPECT_EQ(VectLen(box.lastLinearSpeed - box.linearSpeed), 0.0f);
    EXPECT_EQ(VectLen(ball.lastLinearSpeed), 0.0f);
}

TEST_F(PhysShapes, StopTests)
{
    const struct
    {
        int type;
        uint32_t flags;
        float speed, spin;
        int level, contacts;
        int stops;
    } cases[] = {
        {5, 0x40, 9.0f, 0, 1000, 0, 0},    // a cylinder in the air, fast
        {5, 0x40, 0.0f, 0, 1000, 0, 0},    // let go in the air: it must fall
        {5, 0x00, 9.0f, 0, 1000, 0, 1},    // asleep and meeting nothing
        {5, 0x140, 0.4f, 0, 0, 0, 1},      // slow on the ground
        {5, 0x140, 0.4f, 0, 3, 0, 0},      // slow on something, no contact
        {5, 0x140, 0.4f, 0, 3, 1, 1},
        {5, 0x140, 0.6f, 0, 0, 1, 0},
        {6, 0x40, 0.4f, 0.4f, 0, 0, 1},    // a sphere on the ground, slow and barely turning
        {6, 0x40, 0.0f, 0.0f, 1000, 0, 0}, // let go in the air: it must fall
        {6, 0x40, 0.4f, 0.6f, 0, 0, 0},
        {6, 0x00, 9.0f, 9.0f, 1000, 0, 1}, // asleep and meeting nothing
    };
    for (const auto& c : cases)
    {
        cPhysCilinder cyl(1.0f);
        cPhysSphere ball(1.0f);
        cPhysObj& b = c.type == 5 ? static_cast<cPhysObj&>(cyl) : static_cast<cPhysObj&>(ball);
        b.flags = c.flags;
        b.linearSpeed = tVect3(c.speed, 0, 0);
        b.angularSpeed = tVect3(0, c.spin, 0);
        b.levelFromGround = c.level;
        b.nContacts = c.contacts;
        EXPECT_EQ(b.TestStop(), c.stops) << c.type << " " << c.flags << " " << c.speed << " " << c.level;
    }
}

TEST_F(PhysShapes, CylinderSlidesToAStop)
{
    // Resting on a level floor after a step of gravity: friction 0.7 x 9.81
    // stops a slide of 0.05 within the step (0.0073 s), and one of 0.02
    // sooner, and takes 0.0687 a step from a slide of 5. The step's move
    // goes at the speed the answer leaves: the slide that ended within the
    // step moved it nowhere.
    const struct
    {
        float slide, after;
    } cases[] = {{0.05f, 0.0f}, {5.0f, 5.0f - 0.06867f}, {0.02f, 0.0f}};
    for (const auto& c : cases)
    {
        cPhysCilinder cyl(1.0f, 0.5f, 1.0f, tVect3(0, 0.5f, 0));
        cyl.linearSpeed = tVect3(c.slide, -0.0981f, 0);
        cyl.dt = 0.01f;
        _tColision col = FloorCol(cyl.position, 0.5f);
        const float x = cyl.position.x;
        cyl.SolveColisions(nullptr, col, nullVect);
        EXPECT_NEAR(cyl.linearSpeed.x, c.after, 1e-4f) << c.slide;
        EXPECT_NEAR(cyl.position.x - x, 0.01f * (c.after - c.slide), 1e-6f) << c.slide;
        EXPECT_EQ(cyl.linearSpeed.y, 0.0f);
        EXPECT_EQ(cyl.levelFromGround, 0);
        EXPECT_EQ(cyl.orientation.m[0][0], 1.0f);
    }
}

TEST_F(PhysShapes, CylinderMeetingBodies)
{
    // A player hits it: pushed as by a plane moving at the player's speed;
    // the player is not changed.
    cPhysMover player(80.0f, nullVect, tVect3(2, 0, 0));
    player.flags |= PHYS_STATE_PLAYER;
    cPhysCilinder cyl(1.0f, 0.5f, 1.0f, tVect3(1, 0, 0));
    cyl.dt = 0.01f;
    _tColision col{};
    col.normal = -xAxis;   // from the cylinder towards the player
    col.point = tVect3(0.5f, 0, 0);
    cyl.SolveColisions(&player, col, nullVect);
    EXPECT_FLOAT_EQ(cyl.linearSpeed.x, 2.0f);
    EXPECT_EQ(player.linearSpeed.x, 2.0f);

    // Another cylinder: the body impulse with bodyRestitCoef 0.3, no turning.
    cPhysCilinder a(1.0f, 0.5f, 1.0f, nullVect), b(1.0f, 0.5f, 1.0f, tVect3(1, 0, 0));
    a.linearSpeed = tVect3(1, 0, 0);
    col = _tColision{};
    col.normal = xAxis;
    col.point = tVect3(0.5f, 0, 0);
    a.SolveColisions(&b, col, nullVect);
    EXPECT_NEAR(a.linearSpeed.x, 1.0f - 0.65f, 1e-5f);
    EXPECT_NEAR(b.linearSpeed.x, 0.65f, 1e-5f);
    EXPECT_NE(a.flags & PHYS_STATE_COLLIDED, 0u);
    EXPECT_NE(b.flags & PHYS_STATE_COLLIDED, 0u);

    // A cylinder on a light body that sinks away faster than it falls (a
    // hull on its springs), or that it rises from: the contact does not
    // pull the two together.
    const struct
    {
        float cylinderY, bodyY;
    } partings[] = {{-0.4f, -0.9f}, {0.2f, 0.0f}};
    for (const auto& c : partings)
    {
        cPhysCilinder load(17.0f, 0.5f, 1.0f, tVect3(0, 1, 0));
        cPhysObj hull(1.0f, nullVect);
        SetBoxInertia(hull, 2, 1, 4);
        load.linearSpeed = tVect3(0.1f, c.cylinderY, 0);
        hull.linearSpeed = tVect3(0, c.bodyY, 0);
        col = _tColision{};
        col.normal = -yAxis;   // from the cylinder down to the hull
        col.point = tVect3(0.3f, 0.5f, 0.2f);
        load.SolveColisions(&hull, col, nullVect);
        EXPECT_EQ(load.linearSpeed.y, c.cylinderY) << c.cylinderY;
        EXPECT_EQ(hull.linearSpeed.y, c.bodyY) << c.cylinderY;
        EXPECT_EQ(VectLen(hull.angularSpeed), 0.0f) << c.cylinderY;
    }

    // An immovable cylinder handed a player's contact keeps still.
    cPhysMover p(1.0f, nullVect, tVect3(2, 0, 0));
    p.flags |= PHYS_STATE_PLAYER;
    p.dt = 0.01f;
    cPhysCilinder post(0.0f, 0.5f, 1.0f, tVect3(1, 0, 0));
    col = _tColision{};
    col.normal = xAxis;
    col.point = tVect3(0.5f, 0, 0);
    p.SolveColisions(&post, col, nullVect);
    EXPECT_EQ(VectLen(post.linearSpeed), 0.0f);
    EXPECT_EQ(VectLen(post.position - tVect3(1, 0, 0)), 0.0f);
    EXPECT_TRUE(std::isfinite(p.linearSpeed.x));
}

TEST_F(PhysShapes, SpheresMeetingBodies)
{
    // Two balls meet with the impulse of their masses (bodyRestitCoef
    // 0.3): the momentum stays, the approach comes back at 0.3 of itself,
    // and no energy is gained, light or heavy.
    const struct
    {
        float m1, m2, v1, v2, after1, after2;
    } meets[] = {
        {1.0f, 1.0f, 1.0f, -1.0f, -0.3f, 0.3f},    // head on, 1 kg each
        {0.5f, 0.25f, 2.0f, 0.0f, 1.1333333f, 1.7333333f},   // light, on a still one
        {40.0f, 2.0f, 0.5f, -3.0f, 0.2833333f, 1.3333333f},  // heavy on light
    };
    for (const auto& c : meets)
    {
        cPhysSphere a(c.m1, 0.5f, nullVect), b(c.m2, 0.5f, tVect3(1, 0, 0));
        a.linearSpeed = tVect3(c.v1, 0, 0);
        b.linearSpeed = tVect3(c.v2, 0, 0);
        const float before = c.m1 * c.v1 * c.v1 + c.m2 * c.v2 * c.v2;
        _tColision col{};
        col.normal = xAxis;
        col.point = tVect3(0.5f, 0, 0);
        a.SolveColisions(&b, col, nullVect);
        EXPECT_NEAR(a.linearSpeed.x, c.after1, 1e-4f) << c.m1 << " on " << c.m2;
        EXPECT_NEAR(b.linearSpeed.x, c.after2, 1e-4f) << c.m1 << " on " << c.m2;
        EXPECT_LT(c.m1 * a.linearSpeed.x * a.linearSpeed.x + c.m2 * b.linearSpeed.x * b.linearSpeed.x, before)
            << c.m1 << " on " << c.m2;
        EXPECT_EQ(VectLen(a.angularSpeed) + VectLen(b.angularSpeed), 0.0f);
        // Moving apart now: a second contact changes nothing.
        const float x1 = a.linearSpeed.x, x2 = b.linearSpeed.x;
        col.normal = xAxis;
        a.SolveColisions(&b, col, nullVect);
        EXPECT_EQ(a.linearSpeed.x, x1);
        EXPECT_EQ(b.linearSpeed.x, x2);
    }
    cPhysSphere a(1.0f, 0.5f, nullVect);
    _tColision col{};
    col.point = tVect3(0.5f, 0, 0);

    // Any other body answers the contact itself, with the normal reversed.
    cRecordingBody box;
    col.normal = Unit(tVect3(1, 1, 0));
    a.SolveColisions(&box, col, nullVect);
    EXPECT_EQ(box.m_other, &a);
    EXPECT_EQ(VectLen(box.m_normal + Unit(tVect3(1, 1, 0))), 0.0f);

    // An elevator: a floor for the sphere. Its normal impulse treats the
    // plane as still, so the separation alone carries the sphere up.
    cPhysMover lift(0.0f, nullVect, tVect3(0, 1, 0));
    cPhysSphere rider(1.0f, 0.5f, tVect3(0, 1, 0));
    rider.dt = 0.01f;
    rider.linearSpeed = tVect3(0, -0.2f, 0);
    col = FloorCol(rider.position, 0.5f, 0.01f);
    col.normal = -yAxis;   // from the sphere towards the elevator
    rider.SolveColisions(&lift, col, nullVect);
    EXPECT_FLOAT_EQ(rider.position.y, 1.01f);
    EXPECT_FLOAT_EQ(rider.linearSpeed.y, -0.1f);
    EXPECT_EQ(rider.levelFromGround, 0);
    EXPECT_EQ(lift.linearSpeed.y, 1.0f);

    // An immovable sphere handed a player's contact keeps still.
    cPhysMover p(1.0f, nullVect, tVect3(2, 0, 0));
    p.flags |= PHYS_STATE_PLAYER;
    p.dt = 0.01f;
    cPhysSphere post(0.0f, 0.5f, tVect3(1, 0, 0));
    col = _tColision{};
    col.normal = xAxis;
    col.point = tVect3(0.5f, 0, 0);
    p.SolveColisions(&post, col, nullVect);
    EXPECT_EQ(VectLen(post.linearSpeed) + VectLen(post.angularSpeed), 0.0f);
    EXPECT_EQ(VectLen(post.position - tVect3(1, 0, 0)), 0.0f);
}

TEST_F(PhysShapes, SphereRollsOrSlides)
{
    // Sliding: friction 0.7 x 7 = 4.9 below a contact speed of 1.5, 0.7
    // above, acting as a force at the contact point.
    const struct
    {
        float slide, mu;
    } cases[] = {{1.0f, 4.9f}, {3.0f, 0.7f}};
    for (const auto& c : cases)
    {
        cPhysSphere ball(1.0f, 0.5f, tVect3(0, 0.5f, 0));
        ball.dt = 0.01f;
        ball.linearSpeed = tVect3(c.slide, -0.1f, 0);
        _tColision col = FloorCol(ball.position, 0.5f);
        ball.SolveColisions(nullptr, col, nullVect);
        ASSERT_EQ(ball.nInstForces, 1) << c.slide;
        const tPhysForce& f = ball.instForces[0];
        EXPECT_NEAR(-f.force.x, c.mu * ball.normalImpulse / 0.01f, 1e-3f) << c.slide;
        EXPECT_EQ(VectLen(f.applPoint - tVect3(0, -0.5f, 0)), 0.0f);
        EXPECT_EQ(ball.levelFromGround, 0);
    }

    // Rolling: only the normal impulse, through the centre; the spin stays.
    cPhysSphere ball(1.0f, 0.5f, tVect3(0, 0.5f, 0));
    ball.dt = 0.01f;
    ball.linearSpeed = tVect3(2, -0.1f, 0);
    ball.angularSpeed = tVect3(0, 0, -4);
    _tColision col = FloorCol(ball.position, 0.5f);
    ball.SolveColisions(nullptr, col, nullVect);
    EXPECT_EQ(ball.nInstForces, 0);
    EXPECT_EQ(ball.angularSpeed.z, -4.0f);
    EXPECT_EQ(ball.linearSpeed.x, 2.0f);
    EXPECT_GT(ball.linearSpeed.y, -0.1f);

    // A spin about the normal is still damped.
    ball.angularSpeed = tVect3(0, 1, -4);
    ball.linearSpeed = tVect3(2, -0.1f, 0);
    col = FloorCol(ball.position, 0.5f);
    ball.SolveColisions(nullptr, col, nullVect);
    EXPECT_FLOAT_EQ(ball.angularSpeed.y, 0.9f);
    EXPECT_EQ(ball.angularSpeed.z, -4.0f);
}

TEST_F(PhysShapes, ALandingBallsFrictionStopsNoMoreThanItsSlide)
{
    // A ball landing at over a metre a second on planes tilted a little
    // (another body's face met as a plane), sliding millimetres a second:
    // the friction it takes over the next step may at most stop the slide,
    // never throw it sideways at the full static friction of the landing.
    const struct
    {
        tVect3 normal, speed;
    } cases[] = {
        {tVect3(0.010f, 1.0f, -0.002f), tVect3(-0.011f, -1.283f, 0.002f)},
        {tVect3(-0.009f, 1.0f, 0.002f), tVect3(0.001f, -0.199f, 0.0f)},
        {tVect3(0.020f, 1.0f, 0.015f), tVect3(-0.03f, -2.5f, -0.036f)},
        {tVect3(0.0f, 1.0f, 0.0f), tVect3(0.002f, -1.5f, 0.0f)},
    };
    for (const auto& c : cases)
    {
        const tVect3 n = c.normal / VectLen(c.normal);
        cPhysSphere ball(12.0f, 0.5f, tVect3(0, 0.5f, 0));
        ball.dt = 0.01f;
        ball.linearSpeed = c.speed;
        _tColision col{};
        col.normal = n;
        col.point = ball.position - 0.5f * n;
        col.reference = ball.position;
        const tVect3 slide = c.speed - (c.speed | n) * n;
        ball.SolveColisions(nullptr, col, nullVect);
        tVect3 friction = nullVect;
        for (int i = 0; i < ball.nInstForces; ++i)
            friction += ball.instForces[i].force;
        EXPECT_LE(VectLen(friction) * ball.dt * ball.invMass, VectLen(slide) + 1e-4f) << c.speed.y;
    }
}

TEST_F(PhysShapes, ACylinderOnARampSlidesAsCoulombFrictionSays)
{
    // A cylinder let go on a plane tilted by a, each step its weight, then
    // the plane's answer. Friction 0.7 holds it below 35 degrees, where it
    // was let go; above, it slides at g (sin a - 0.7 cos a), its motion
    // never more than its drop.
    const struct
    {
        float degrees;
        bool holds;
    } cases[] = {{10.0f, true}, {25.0f, true}, {33.0f, true}, {40.0f, false}, {44.0f, false}};
    for (const auto& c : cases)
    {
        const float a = c.degrees * 3.14159265f / 180.0f;
        const tVect3 n(std::sin(a), std::cos(a), 0.0f);
        cPhysCilinder cyl(10.0f, 0.5f, 1.0f, 0.5f * n);
        const float top = cyl.position.y;
        const tVect3 start = cyl.position;
        for (int i = 0; i < 100; ++i)
        {
            cyl.ComputeForcesAndTorques();
            cyl.Integrate(0.01f);
            _tColision col{};
            col.normal = n;
            col.point = cyl.position - 0.5f * n;
            col.reference = 0.5f * n;
            cyl.SolveColisions(nullptr, col, nullVect);
        }
        SCOPED_TRACE(c.degrees);
        const float slide = VectLen(cyl.linearSpeed);
        if (c.holds)
        {
            EXPECT_LT(slide, 0.05f);
            EXPECT_LT(VectLen(cyl.position - start), 1e-3f);
        }
        else
            EXPECT_NEAR(slide, 9.81f * (std::sin(a) - 0.7f * std::cos(a)), 0.1f);
        const float motion = 0.5f * 10.0f * slide * slide, drop = 10.0f * 9.81f * (top - cyl.position.y);
        EXPECT_LE(motion, drop + 0.01f);
    }
}

TEST_F(PhysShapes, ACylinderOnAMovingPlatformIsCarriedByItsFriction)
{
    // A platform sliding along x at 1 m/s under a cylinder let go on it at
    // rest: its friction brings the cylinder up to the platform's speed,
    // never past it, and it then rides along.
    cPhysMover platform(0.0f, nullVect, tVect3(1, 0, 0));
    cPhysCilinder cyl(10.0f, 0.5f, 1.0f, tVect3(0, 0.5f, 0));
    float most = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        cyl.ComputeForcesAndTorques();
        cyl.Integrate(0.01f);
        _tColision col{};
        col.normal = -yAxis;   // from the cylinder towards the platform
        col.point = cyl.position - tVect3(0, 0.5f, 0);
        col.reference = cyl.position;
        cyl.SolveColisions(&platform, col, nullVect);
        most = std::fmax(most, cyl.linearSpeed.x);
    }
    EXPECT_NEAR(cyl.linearSpeed.x, 1.0f, 1e-3f);
    EXPECT_LE(most, 1.0f + 1e-4f);
    EXPECT_NEAR(cyl.linearSpeed.y, 0.0f, 0.01f);
}

TEST_F(PhysShapes, ARoundBodyOnABallOnTheFloorIsPushedOutAsItIsAnswered)
{
    // A 14 kg cylinder or ball lying off-centre on a 2 kg ball the floor
    // holds, falling onto it at 0.2 m/s, 3 mm into it. The push-out and
    // the answer move each body the same way, by the same shares: the
    // floor takes what would drive the ball into it, in both. Lifted off
    // the ball by the whole overlap while its answer drove the light ball
    // down, the upper body's middle kept falling and its height was held:
    // energy at every step.
    const float c = 0.94f, s = std::sqrt(1.0f - c * c);
    const tVect3 n(-s, -c, 0.0f);   // from the upper body down to the ball
    for (const bool cylinder : {true, false})
    {
        SCOPED_TRACE(cylinder ? "cylinder" : "ball");
        cPhysSphere ball(2.0f, 0.5f, tVect3(0, 0.5f, 0));
        std::unique_ptr<cPhysObj> upper;
        if (cylinder)
            upper = std::make_unique<cPhysCilinder>(14.0f, 0.5f, 1.0f, ball.position - 0.997f * n);
        else
            upper = std::make_unique<cPhysSphere>(14.0f, 0.5f, ball.position - 0.997f * n);
        ball.objIndex = 0;
        upper->objIndex = 1;
        ball.managerId = upper->managerId = 0;
        ball.dt = upper->dt = 0.01f;
        ball.AddContact(nullptr, yAxis, nullVect, 0.0f, tVect3(0, 0, 0));
        upper->linearSpeed = tVect3(0, -0.2f, 0);
        const tVect3 x1 = upper->position, x2 = ball.position;
        const tVect3 v1 = upper->linearSpeed, v2 = ball.linearSpeed;
        _tColision col{};
        col.normal = n;
        col.point = ball.position - 0.5f * n;
        col.depth = 0.003f;
        upper->SolveColisions(&ball, col, nullVect);
        const tVect3 dx1 = upper->position - x1, dx2 = ball.position - x2;
        const tVect3 dv1 = upper->linearSpeed - v1, dv2 = ball.linearSpeed - v2;
        ASSERT_GT(VectLen(dv1), 0.0f);
        ASSERT_GT(VectLen(dv2), 0.0f);
        // Apart by the overlap along the normal.
        EXPECT_NEAR((dx2 - dx1) | n, 0.003f, 1e-5f);
        // Each moved along its answer, in the answer's proportion.
        EXPECT_NEAR(VectLen(dx1 ^ dv1) / (VectLen(dx1) * VectLen(dv1)), 0.0f, 1e-3f);
        EXPECT_NEAR(VectLen(dx2 ^ dv2) / (VectLen(dx2) * VectLen(dv2)), 0.0f, 1e-3f);
        EXPECT_NEAR(VectLen(dx1) / VectLen(dx2), VectLen(dv1) / VectLen(dv2), 0.02f * VectLen(dv1) / VectLen(dv2));
        // The ball is not driven into its floor, and the floor takes only
        // what is along its normal: the pair's middle stays where it was
        // across the floor.
        EXPECT_GE(dx2.y, 0.0f);
        EXPECT_GE(dv2.y, -1e-6f);
        EXPECT_NEAR(14.0f * dx1.x + 2.0f * dx2.x, 0.0f, 1e-5f);
    }
}
