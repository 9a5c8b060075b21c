// The object kinds end to end: small scenes of movers, players, elevators,
// boxes, spheres, vehicle hulls, walls and bands stepped as the physics
// manager steps them, each row checking what a game would see.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "phys_kinds_test_scene.h"
#include "physics/phys_obj_mover.h"
#include "physics/phys_obj_shapes.h"
#include "physics/phys_obj_vehicle.h"
#include "physics/phys_obj_wall.h"

using namespace phys_obj_test;

namespace {

// These tests build small worlds, step them 0.01 s at a time and check speeds, positions and
// contacts. Most scenes are table rows: RunRows gives each row a fresh scene, lets its build
// function add bodies and return checks, then runs those checks after each step and at the end.
// The checks hold plain pointers to bodies in the scene, so the scene must outlive them. Longer
// runs look for drift and energy gain, and a mixed scene is run twice to show that results repeat
// exactly.
class PhysKindScenes : public cPhysWorldTest
{
};

// What a row checks: after every step (optional), and at the end.
struct tChecks
{
    // Either function may be left empty; RunRows tests each before calling it. The step number
    // counts from 0, so step 0 is the state after the first step.
    std::function<void(int step)> each;
    std::function<void()> end;
};

struct tRow
{
    const char* name;
    int steps;
    // Called once, before the first step. The checks it returns run after it has finished, so they
    // must capture pointers by value, not references to its locals.
    std::function<tChecks(cKindScene&)> build;
};

// Half sizes of a unit cube: a body with these rests on a floor at height 0 with its centre at
// 0.5.
const tVect3 kHalf(0.5f, 0.5f, 0.5f);

cPhysMover* AddPlayer(cKindScene& s, float mass, const tVect3& p, const tVect3& v = nullVect)
{
    cPhysMover* m = s.Add(std::make_unique<cPhysMover>(mass, p, v), kHalf);
    // The flag is set after the body joins the scene but before any step, so the first contact
    // already treats it as a player.
    m->flags |= PHYS_STATE_PLAYER;
    return m;
}

// The horizontal speed of a ball's lowest point.
float ContactSlide(const cPhysObj& ball, float radius, const tVect3& n)
{
    // Here ^ is the cross product and | the dot product; both bind looser than + and * in C++,
    // hence the brackets. For a ball of radius 0.5 moving at 2 along x with spin -4 about z, the
    // spin gives the lowest point -2, so the slide is 0.
    const tVect3 v = ball.linearSpeed + (ball.angularSpeed ^ (-radius * n));
    return VectLen(v - (v | n) * n);
}

void RunRows(const tRow* rows, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        const tRow& row = rows[i];
        SCOPED_TRACE(row.name);
        // Declared before the checks, so it is destroyed after them, and no row inherits bodies or
        // contacts from the one before.
        cKindScene scene;
        tChecks checks = row.build(scene);
        for (int k = 0; k < row.steps; k++)
        {
            scene.Step();
            if (checks.each)
                checks.each(k);
        }
        if (checks.end)
            checks.end();
    }
}

} // namespace

TEST_F(PhysKindScenes, PlayersMoversAndElevators)
{
    const tRow rows[] = {
        {"a landing player sticks and stops sliding", 2,
         [](cKindScene& s) {
             s.AddPlane(yAxis, 0.0f);
             // The feet start 0.01 above the floor, and at speed 10 a step covers 0.1, so the
             // landing falls within the first step.
             cPhysMover* p = AddPlayer(s, 1.0f, tVect3(0, 0.51f, 0), tVect3(1.5f, -10.0f, 0));
             return tChecks{[p](int step) {
                                EXPECT_EQ(p->linearSpeed.y, 0.0f) << step;
                                EXPECT_EQ(p->levelFromGround, 0) << step;
                                EXPECT_NEAR(p->position.y, 0.5f, 1e-6f) << step;
                                // The sideways 1.5 may survive the landing step, so it is required
                                // to be gone only from the second step on.
                                if (step > 0)
                                {
                                    EXPECT_EQ(p->linearSpeed.x, 0.0f);
                                }
                            },
                            [p] {
                                // From 1000 above the impact hurts: the landing speed after
                                // a step of gravity and of air drag, once.
                                EXPECT_NEAR(p->damage, (10.0f + 0.0981f) * (1.0f - 61.3f * 0.12f * 0.01f), 1e-4f);
                            }};
         }},
        {"a mover on a rising elevator is carried as by a moving plane", 100,
         [](cKindScene& s) {
             // A mover of mass 0 acts as an elevator: it keeps its own speed and is not slowed by
             // what it carries. Its half height 0.25 plus the passenger's 0.5 gives the 0.75
             // between centres checked below.
             cPhysMover* lift = s.Add(std::make_unique<cPhysMover>(0.0f, nullVect, yAxis), tVect3(2, 0.25f, 2));
             cPhysMover* m = s.Add(std::make_unique<cPhysMover>(1.0f, tVect3(0.3f, 0.75f, 0)), kHalf);
             return tChecks{[lift, m](int step) {
                                EXPECT_NEAR(m->linearSpeed.y, 1.0f, 1e-5f) << step;
                                EXPECT_NEAR(m->position.y - lift->position.y, 0.75f, 1e-3f) << step;
                            },
                            [lift, m] {
                                EXPECT_NEAR(lift->position.y, 1.0f, 1e-4f);
                                EXPECT_EQ(VectLen(lift->linearSpeed - yAxis), 0.0f);
                                EXPECT_EQ(m->levelFromGround, 0);
                                EXPECT_EQ(m->position.x, 0.3f);
                            }};
         }},
        {"an elevator meeting the floor is lifted out and keeps going", 3,
         [](cKindScene& s) {
             s.AddPlane(yAxis, 0.0f);
             // The elevator starts 0.05 deep in the floor and moving down. The contact corrects
             // its position to 0.5 but leaves its speed at -1, unlike the player-flagged one in
             // the next row.
             cPhysMover* lift = s.Add(std::make_unique<cPhysMover>(0.0f, tVect3(0, 0.45f, 0), -yAxis), kHalf);
             return tChecks{nullptr, [lift] {
                                EXPECT_EQ(lift->linearSpeed.y, -1.0f);
                                EXPECT_FLOAT_EQ(lift->position.y, 0.5f);
                            }};
         }},
        {"an elevator flagged as a player stops on the floor", 3,
         [](cKindScene& s) {
             s.AddPlane(yAxis, 0.0f);
             cPhysMover* lift = s.Add(std::make_unique<cPhysMover>(0.0f, tVect3(0, 0.45f, 0), -yAxis), kHalf);
             lift->flags |= PHYS_STATE_PLAYER;
             return tChecks{nullptr, [lift] {
                                EXPECT_EQ(VectLen(lift->linearSpeed), 0.0f);
                                EXPECT_FLOAT_EQ(lift->position.y, 0.5f);
                            }};
         }},
        {"a player of 80 carries a pushable crate of 100 at its speed", 1,
         [](cKindScene& s) {
             cPhysMover* p = AddPlayer(s, 80.0f, tVect3(0, 5, 0), tVect3(1, 0, 0));
             // Centres 0.995 apart with half sizes of 0.5 overlap by 0.005, so the pair is in
             // contact in the only step run. Both hang at height 5, where no floor can disturb the
             // result.
             auto crate = std::make_unique<cPhysParalelipiped>(100.0f, 1.0f, 1.0f, 1.0f, tVect3(0.995f, 5, 0));
             crate->flags |= PHYS_STATE_KEEP_SPEEDS;
             // The crate starts with a spin so that the zero checked below shows the carrying
             // removed it.
             crate->angularSpeed = tVect3(0, 1, 0);
             cPhysParalelipiped* c = s.Add(std::move(crate), kHalf);
             return tChecks{nullptr, [p, c] {
                                EXPECT_GT(p->linearSpeed.x, 0.9f);
                                EXPECT_EQ(VectLen(c->linearSpeed - p->linearSpeed), 0.0f);
                                EXPECT_EQ(VectLen(c->angularSpeed), 0.0f);
                                EXPECT_EQ(p->flags & PHYS_STATE_DAMAGE_ARMED, 0u);
                            }};
         }},
        {"a player of 80 pushes a crate of 200 by an impulse", 1,
         [](cKindScene& s) {
             cPhysMover* p = AddPlayer(s, 80.0f, tVect3(0, 5, 0), tVect3(1, 0, 0));
             auto crate = std::make_unique<cPhysParalelipiped>(200.0f, 1.0f, 1.0f, 1.0f, tVect3(0.995f, 5, 0));
             crate->flags |= PHYS_STATE_KEEP_SPEEDS;
             cPhysParalelipiped* c = s.Add(std::move(crate), kHalf);
             return tChecks{nullptr, [p, c] {
                                // u = 0.8 v, D = 1/80 + 1/200: the crate gains 0.8 v / (D 200).
                                const float v = c->linearSpeed.x / (0.8f / ((1.0f / 80 + 1.0f / 200) * 200));
                                EXPECT_GT(v, 0.9f);
                                EXPECT_LT(v, 1.0f);
                                // The player loses what the crate gains, in momentum.
                                EXPECT_NEAR(80.0f * (v - p->linearSpeed.x), 200.0f * c->linearSpeed.x, 1e-3f);
                                EXPECT_LT(c->linearSpeed.x, p->linearSpeed.x);
                            }};
         }},
    };
    RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PhysKindScenes, BandsAndWalls)
{
    const tRow rows[] = {
        {"a box resting on a band is carried", 3,
         [](cKindScene& s) {
             s.AddPlane(yAxis, 0.0f);
             auto band = std::make_unique<cPhysRollingBand>();
             band->SetLinearSpeed(tVect3(2, 0, 0));
             band->position = tVect3(0, 0.0f, 0);
             s.Add(std::move(band), tVect3(3, 0.02f, 3));
             // The box's bottom is at 0 and the band's top at 0.02, so the box touches floor and
             // band together; being carried depends on the floor contact.
             cPhysParalelipiped* box = s.Add(std::make_unique<cPhysParalelipiped>(1.0f, 1, 1, 1, tVect3(0, 0.5f, 0)),
                                             kHalf);
             return tChecks{[box](int step) {
                                // Resting from the first step's floor contact on.
                                if (step >= 1)
                                {
                                    EXPECT_EQ(VectLen(box->pendingSpeed - tVect3(2, 0, 0)), 0.0f) << step;
                                }
                            },
                            [box] { EXPECT_GT(box->position.x, 0.015f); }};
         }},
        {"an airborne box and a sphere on a band are not carried", 5,
         [](cKindScene& s) {
             auto band = std::make_unique<cPhysRollingBand>();
             band->SetLinearSpeed(tVect3(2, 0, 0));
             // The band is tall enough to enclose both bodies, so they overlap it throughout; what
             // keeps them from being carried is not a lack of contact.
             s.Add(std::move(band), tVect3(3, 3, 3));
             cPhysParalelipiped* box = s.Add(std::make_unique<cPhysParalelipiped>(1.0f, 1, 1, 1, tVect3(0, 2, 0)),
                                             kHalf);
             cPhysSphere* ball = s.Add(std::make_unique<cPhysSphere>(1.0f, 0.5f, tVect3(2, 0, 0)), kHalf, true);
             // Zero is the value a standing body has, so the ball is not spared for being
             // airborne: a sphere is not carried even when it counts as grounded.
             ball->levelFromGround = 0;
             return tChecks{[box, ball](int step) {
                                EXPECT_EQ(VectLen(box->pendingSpeed), 0.0f) << step;
                                EXPECT_EQ(box->linearSpeed.x, 0.0f) << step;
                                EXPECT_EQ(ball->linearSpeed.x, 0.0f) << step;
                            },
                            nullptr};
         }},
        {"a rising wall lifts a crate standing on it", 50,
         [](cKindScene& s) {
             auto wall = std::make_unique<cPhysWall>();
             wall->SetLinearSpeed(yAxis);
             cPhysWall* w = s.Add(std::move(wall), tVect3(2, 0.5f, 2));
             cPhysParalelipiped* crate =
                 s.Add(std::make_unique<cPhysParalelipiped>(1.0f, 1, 1, 1, tVect3(0, 1.0f, 0)), kHalf);
             return tChecks{[w, crate](int step) {
                                EXPECT_NEAR(w->position.y, 0.01f * (step + 1), 1e-5f) << step;
                                // Wall and crate each have half height 0.5, so their centres stay
                                // 1.0 apart while the crate rides.
                                EXPECT_NEAR(crate->position.y - w->position.y, 1.0f, 2e-3f) << step;
                            },
                            [crate] { EXPECT_EQ(crate->levelFromGround, 0); }};
         }},
    };
    RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PhysKindScenes, SpheresAndVehicleHulls)
{
    const tRow rows[] = {
        {"a sphere sliding on a floor ends up rolling", 300,
         [](cKindScene& s) {
             s.AddPlane(yAxis, 0.0f);
             cPhysSphere* ball =
                 s.Add(std::make_unique<cPhysSphere>(1.0f, 0.5f, tVect3(0, 0.5f, 0)), kHalf, true);
             ball->linearSpeed = tVect3(3, 0, 0);
             // The two checks are separate closures with their own captures. A shared counter lets
             // the final check see the step that the other one recorded; a plain int would be
             // copied into each.
             auto rolledAt = std::make_shared<int>(-1);
             return tChecks{[ball, rolledAt](int step) {
                                const bool rolling = ContactSlide(*ball, 0.5f, yAxis) < 0.0005f;
                                if (*rolledAt < 0 && rolling)
                                    *rolledAt = step;
                                // Once rolling has been seen, every later step must show it too,
                                // so a ball that slips back into sliding fails.
                                if (*rolledAt >= 0)
                                {
                                    EXPECT_TRUE(rolling) << step;
                                    // Spinning with its speed, about the axis across its path.
                                    EXPECT_NEAR(ball->angularSpeed.z * -0.5f, ball->linearSpeed.x, 1e-3f);
                                }
                            },
                            [ball, rolledAt] {
                                EXPECT_GE(*rolledAt, 0);
                                // Friction alone would bring a uniform sphere from sliding at 3 to
                                // rolling at 5/7 of that, about 2.14; the limit of 1 leaves room
                                // for other losses.
                                EXPECT_GT(ball->linearSpeed.x, 1.0f);
                            }};
         }},
        {"a hull sliding on level ground takes no friction", 20,
         [](cKindScene& s) {
             s.AddPlane(yAxis, 0.0f);
             cPhysObjVehicle* hull = s.Add(std::make_unique<cPhysObjVehicle>(), tVect3(1, 1, 1));
             hull->position = tVect3(0, 1.0f, 0);
             hull->linearSpeed = tVect3(3, -1, 0);
             // A restitution of 0.5 would normally send the falling hull back up at 0.5, so the
             // zero vertical speed below shows that ground contact ignores it.
             hull->restitution = 0.5f;
             return tChecks{[hull](int step) {
                                EXPECT_NEAR(hull->linearSpeed.y, 0.0f, 1e-6f) << step;   // no rebound under the hull
                                EXPECT_EQ(hull->linearSpeed.x, 3.0f) << step;
                                EXPECT_GT(hull->normalImpulse, 0.0f) << step;
                            },
                            nullptr};
         }},
        {"a hull rebounds from a wall at half its approach speed", 1,
         [](cKindScene& s) {
             s.AddPlane(xAxis, 0.0f);
             cPhysObjVehicle* hull = s.Add(std::make_unique<cPhysObjVehicle>(), tVect3(1, 1, 1));
             // The side is 0.01 from the wall and a step covers 0.04, so the hull hits within the
             // single step run.
             hull->position = tVect3(1.01f, 0, 0);
             hull->linearSpeed = tVect3(-4, 0, 1);
             hull->restitution = 0.5f;
             return tChecks{nullptr, [hull] {
                                // The hull is upright against a wall: the side contact cut applies.
                                EXPECT_NEAR(hull->linearSpeed.x, 2.0f * 0.987f, 1e-5f);
                            }};
         }},
    };
    RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PhysKindScenes, StaysStable)
{
    // A ball on a 20 degree slope rolls without sliding after a second (each
    // step's contact holds no slide but the one gravity just added) and never
    // gains energy once its contact has settled.
    {
        cKindScene s;
        const float a = 20.0f * 3.14159265f / 180.0f;
        const tVect3 n(-std::sin(a), std::cos(a), 0);
        s.AddPlane(n, 0.0f);
        const float r = 2.0f, m = 2.0f;
        // The centre starts one radius along the normal from a plane through the origin, so the
        // ball touches the slope without overlapping it.
        cPhysSphere* ball = s.Add(std::make_unique<cPhysSphere>(m, r, r * n), tVect3(r, r, r), true);
        // Gravity is negative, hence the sign. With 0.0981 gained per step, the share along a 20
        // degree slope is about 0.0336, the largest slide one step can add before the contact
        // removes it.
        const float gravityStep = -world.gravity * std::sin(a) * 0.01f;
        float last = 1e30f;
        for (int step = 0; step < 200; step++)
        {
            s.Step();
            // The sum is energy of motion, of spin with inertia 0.4 * m * r * r = 3.2, and of
            // height. The height term is subtracted because gravity is negative, so climbing
            // raises the total.
            const float energy = 0.5f * m * VectLenSquared(ball->linearSpeed) +
                                 0.5f * 0.4f * m * r * r * VectLenSquared(ball->angularSpeed) -
                                 m * world.gravity * ball->position.y;
            if (step >= 2)
            {
                EXPECT_LE(energy, last + 1e-3f) << step;
            }
            last = energy;
            if (step >= 100)
            {
                ASSERT_LT(ContactSlide(*ball, r, n), gravityStep + 1e-4f) << step;
            }
        }
        // The normal leans towards negative x, so downhill is that way. The centre starts at about
        // -0.68, and passing -2 shows that the ball really rolled rather than stuck.
        EXPECT_LT(ball->position.x, -2.0f);
    }
    // A player standing on a floor stays put for ten seconds.
    {
        cKindScene s;
        s.AddPlane(yAxis, 0.0f);
        cPhysMover* p = AddPlayer(s, 80.0f, tVect3(1, 0.5f, 2));
        for (int step = 0; step < 1000; step++)
        {
            s.Step();
            // The distance is measured from the starting point, not from the previous step, so a
            // slow creep adds up and fails.
            ASSERT_LT(VectLen(p->position - tVect3(1, 0.5f, 2)), 0.001f) << step;
        }
        EXPECT_EQ(p->levelFromGround, 0);
    }
}

namespace {

// One scene with a body of every kind, its state after each step.
tDigest EveryKind()
{
    cKindScene s;
    s.AddPlane(yAxis, 0.0f);
    s.AddPlane(tVect3(-1, 0, 0), -6.0f);
    auto wall = std::make_unique<cPhysWall>();
    wall->position = tVect3(-3, 0.2f, 0);
    wall->SetLinearSpeed(tVect3(0, 0.5f, 0));
    s.Add(std::move(wall), tVect3(1, 0.5f, 1));
    auto band = std::make_unique<cPhysRollingBand>();
    band->SetLinearSpeed(tVect3(1, 0, 0.5f));
    band->position = tVect3(3, 0, 0);
    s.Add(std::move(band), tVect3(1.5f, 0.05f, 1.5f));
    // This elevator's top is at 0.5, exactly where the feet of the player added next are, so the
    // player rides from the start.
    s.Add(std::make_unique<cPhysMover>(0.0f, tVect3(0, 0.25f, -3), tVect3(0, 0.3f, 0)), tVect3(1, 0.25f, 1));
    AddPlayer(s, 80.0f, tVect3(0, 1.0f, -3), tVect3(0.5f, 0, 0.2f));
    s.Add(std::make_unique<cPhysMover>(50.0f, tVect3(2, 2, -3), tVect3(-1, 0, 0)), kHalf);
    s.Add(std::make_unique<cPhysParalelipiped>(10.0f, 1, 1, 1, tVect3(-3, 2, 0.2f)), kHalf);
    s.Add(std::make_unique<cPhysParalelipiped>(5.0f, 1, 1, 1, tVect3(3, 1, 0.3f)), kHalf);
    s.Add(std::make_unique<cPhysCilinder>(4.0f, 0.5f, 1.0f, tVect3(0, 3, 3)), kHalf)->linearSpeed = tVect3(2, 0, -1);
    s.Add(std::make_unique<cPhysSphere>(3.0f, 0.5f, tVect3(1, 0.6f, 3)), kHalf, true)->linearSpeed = tVect3(1, 0, 0);
    // The two balls start with 0.5 between their surfaces and close at 2, so they collide after
    // roughly 25 steps.
    s.Add(std::make_unique<cPhysSphere>(3.0f, 0.5f, tVect3(2.5f, 0.6f, 3)), kHalf, true)->linearSpeed =
        tVect3(-1, 0, 0);
    cPhysObjVehicle* hull = s.Add(std::make_unique<cPhysObjVehicle>(), tVect3(1, 1, 1));
    hull->position = tVect3(4, 1.5f, -3);
    hull->linearSpeed = tVect3(2, 0, 0.5f);
    tDigest d;
    for (int i = 0; i < 300; i++)
    {
        s.Step();
        // The state is added after every step, so two runs that differ for a while and end alike
        // still give different digests.
        s.DumpInto(d);
    }
    // EXPECT is used because a googletest ASSERT returns without a value and cannot stand in a
    // function that returns a digest.
    EXPECT_TRUE(s.AllWithin(20.0f));
    return d;
}

} // namespace

TEST_F(PhysKindScenes, EveryKindIsDeterministic)
{
    const tDigest first = EveryKind();
    const tDigest second = EveryKind();
    // The bytes compare two runs within one process and catch state left over from the first. The
    // fixed hash below compares with earlier builds, so a change in the scene, or in the
    // arithmetic that alters a single bit of the dumped state, calls for a new value.
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_EQ(first.h, 0xa1123154219d4a67ull) << std::hex << first.h;
}
