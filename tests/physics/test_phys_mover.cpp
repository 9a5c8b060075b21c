// Movers, players and elevators: their forces, integration, rest test and
// damage, and the collision rules between the roles.
#include <gtest/gtest.h>

#include "phys_obj_test_support.h"
#include "physics/phys_obj_mover.h"
#include "physics/phys_obj_shapes.h"

using namespace phys_obj_test;

namespace {

class PhysMover : public cPhysWorldTest
{
};

// A contact with a plane through the origin, as the world test reports it
// for a body at p.
_tColision PlaneCol(const tVect3& n, const tVect3& p, float depth = 0.0f)
{
    _tColision col{};
    col.normal = n;
    col.point = p - 0.5f * n;
    col.reference = p;
    col.depth = depth;
    return col;
}

_tColision BodyCol(const tVect3& n, const tVect3& point)
{
    _tColision col{};
    col.normal = n;
    col.point = point;
    return col;
}

cPhysMover* Player(cPhysMover& m)
{
    m.flags |= PHYS_STATE_PLAYER;
    m.dt = 0.01f;
    return &m;
}

tVect3 InstTotal(cPhysObj& o)
{
    o.ComputeTotalResultantOfInstantaneousForces();
    return o.instForce;
}

} // namespace

TEST_F(PhysMover, WeightMassAndForces)
{
    cPhysMover player(80.0f);
    EXPECT_EQ(player.objType, PHYS_OBJ_MOVER);
    EXPECT_FLOAT_EQ(player.permForces[player.weightForceId].force.y, -784.8f);
    // The third permanent force is the mover's own; Init again replaces all three.
    EXPECT_EQ(player.nPermForces, 3);
    EXPECT_EQ(player.thirdForceId, 2);
    player.Init();
    EXPECT_EQ(player.nPermForces, 3);

    player.SetMass(40.0f);
    EXPECT_FLOAT_EQ(player.permForces[player.weightForceId].force.y, -392.4f);
    EXPECT_FLOAT_EQ(player.invMass, 1.0f / 40.0f);
    EXPECT_EQ(player.mass, 80.0f);

    // No mass makes an elevator on the ground; a mass later gives no weight back.
    player.levelFromGround = 1000;
    player.SetMass(0.0f);
    EXPECT_EQ(player.invMass, 0.0f);
    EXPECT_EQ(VectLen(player.permForces[player.weightForceId].force), 0.0f);
    EXPECT_EQ(player.levelFromGround, 0);
    player.SetMass(10.0f);
    EXPECT_EQ(VectLen(player.permForces[player.weightForceId].force), 0.0f);

    cPhysMover elevator(0.0f, tVect3(1, 2, 3), tVect3(0, 1, 0));
    EXPECT_EQ(elevator.invMass, 0.0f);
    EXPECT_EQ(VectLen(elevator.permForces[elevator.weightForceId].force), 0.0f);
    EXPECT_EQ(elevator.position.z, 3.0f);
    EXPECT_EQ(elevator.linearSpeed.y, 1.0f);
}

TEST_F(PhysMover, IntegratesOnlyLinearMotion)
{
    // Air drag of 61.3 x 0.12 x 0.01 = 7.356 % per step, only in the air.
    const struct
    {
        int level;
        float after;
    } drag[] = {{1000, 5.0f * (1.0f - 0.07356f)}, {0, 5.0f}, {999, 5.0f}};
    for (const auto& c : drag)
    {
        cPhysMover m(1.0f, nullVect, tVect3(5, 0, 0));
        m.levelFromGround = c.level;
        m.dt = 0.01f;
        m.ComputeForcesAndTorques();
        m.Integrate(0.01f);
        EXPECT_NEAR(m.linearSpeed.x, c.after, 1e-5f) << c.level;
        EXPECT_NEAR(m.linearSpeed.y, -0.0981f * (c.level == 1000 ? 1.0f - 0.07356f : 1.0f), 1e-5f);
    }

    // Frozen, pushed off its centre and spinning: it still moves, never turns,
    // and remembers where it was before the move.
    cPhysMover m(2.0f, tVect3(1, 1, 1));
    m.flags |= PHYS_STATE_FROZEN;
    m.levelFromGround = 0;
    m.angularSpeed = tVect3(1, 2, 3);
    m.AddInstForce(tVect3(200, 0, 0), tVect3(0, 1, 0));
    m.pendingSpeed = tVect3(0, 0, 1);
    m.ComputeForcesAndTorques();
    EXPECT_EQ(VectLen(m.torque), 0.0f);
    m.Integrate(0.01f);
    EXPECT_FLOAT_EQ(m.linearSpeed.x, 1.0f);
    EXPECT_FLOAT_EQ(m.linearSpeed.z, 1.0f);
    EXPECT_FLOAT_EQ(m.position.x, 1.01f);
    EXPECT_EQ(m.lastPosition.x, 1.0f);
    EXPECT_EQ(m.lastLinearSpeed.x, m.linearSpeed.x);
    EXPECT_EQ(VectLen(m.angularSpeed - tVect3(1, 2, 3)), 0.0f);
    for (int r = 0; r < 3; r++)
        EXPECT_EQ(VectLen(m.orientation.Row(r) - i3x3.Row(r)), 0.0f);
    EXPECT_EQ(m.nInstForces, 0);
    EXPECT_EQ(VectLen(m.pendingSpeed), 0.0f);
}

TEST_F(PhysMover, StopTest)
{
    const struct
    {
        float invMass;
        uint32_t flags;
        int level;
        float speed;
        int stops;
    } cases[] = {
        {0.0f, 0x41, 0, 0.099f, 1},    // elevator holding its speed: below 0.01 squared
        {0.0f, 0x41, 0, 0.101f, 0},
        {0.0f, 0x41, 1000, 0.099f, 1}, // wherever it is
        {1.0f, 0x40, 0, 0.49f, 1},     // a player on the ground: below 0.25
        {1.0f, 0x40, 0, 0.51f, 0},
        {1.0f, 0x40, 1000, 0.1f, 0},   // never in the air
        {0.0f, 0x40, 0, 0.49f, 1},     // a plain elevator as any mover
        {1.0f, 0x00, 1000, 9.0f, 1},   // neither active nor meeting objects
        {1.0f, 0x100, 1000, 9.0f, 0},
    };
    for (const auto& c : cases)
    {
        cPhysMover m(1.0f);
        m.invMass = c.invMass;
        m.flags = c.flags;
        m.levelFromGround = c.level;
        m.linearSpeed = tVect3(c.speed, 0, 0);
        EXPECT_EQ(m.TestStop(), c.stops) << c.invMass << " " << c.flags << " " << c.level << " " << c.speed;
    }
}

TEST_F(PhysMover, BodyImpactsCountThreeTimesTowardsDamage)
{
    const struct
    {
        int kind, asForce;
        uint32_t armed;
        float damage;
    } cases[] = {
        {0, 0, PHYS_STATE_DAMAGE_ARMED, 9.0f},   // 3 x 3 >= 7.75
        {1, 0, PHYS_STATE_DAMAGE_ARMED, 0.0f},   // 3 < 7.75
        {0, 1, PHYS_STATE_DAMAGE_ARMED, 0.0f},   // friction never hurts
        {0, 0, 0, 0.0f},                         // not armed
    };
    for (const auto& c : cases)
    {
        cPhysMover m(1.0f);
        m.dt = 0.01f;
        m.flags = (m.flags & ~PHYS_STATE_DAMAGE_ARMED) | c.armed;
        m.ApplyColisionImpulse(tVect3(0, 3, 0), c.asForce, nullVect, c.kind);
        EXPECT_FLOAT_EQ(m.damage, c.damage) << c.kind << c.asForce << c.armed;
        EXPECT_FLOAT_EQ(c.asForce ? m.frictionImpulse : m.normalImpulse, 3.0f);
    }
}

TEST_F(PhysMover, PlayerOnPlanes)
{
    // A landing player: zero speed along the normal, on the ground, hurt only
    // when it fell from high enough; its slide is gone after the next step.
    const struct
    {
        int savedLevel;
        float damage;
    } landing[] = {{100, 10.0f}, {1000, 10.0f}, {99, 0.0f}};
    for (const auto& c : landing)
    {
        cPhysMover m(1.0f, tVect3(0, 0.5f, 0), tVect3(2, -10, 0));
        Player(m);
        m.savedState->levelFromGround = c.savedLevel;
        _tColision col = PlaneCol(yAxis, m.position, 0.02f);
        m.SolveColisions(nullptr, col, nullVect);
        EXPECT_EQ(m.linearSpeed.y, 0.0f);
        EXPECT_FLOAT_EQ(m.position.y, 0.52f);
        EXPECT_EQ(m.levelFromGround, 0);
        EXPECT_EQ(m.touchedPlane, 1);
        EXPECT_FLOAT_EQ(m.damage, c.damage) << c.savedLevel;
        EXPECT_EQ(m.flags & PHYS_STATE_HIT_WALL, 0u);
        m.ModifyPermForce(m.weightForceId, nullVect);
        m.ComputeForcesAndTorques();
        m.Integrate(0.01f);
        EXPECT_EQ(m.linearSpeed.x, 0.0f);
    }

    // Walking into a wall: flagged, stopped along the normal, no friction.
    cPhysMover w(1.0f, tVect3(0, 0.5f, 0), tVect3(2, 0, 1));
    Player(w);
    _tColision wall = PlaneCol(-xAxis, w.position);
    w.SolveColisions(nullptr, wall, nullVect);
    EXPECT_NE(w.flags & PHYS_STATE_HIT_WALL, 0u);
    EXPECT_EQ(w.linearSpeed.x, 0.0f);
    EXPECT_EQ(w.linearSpeed.z, 1.0f);
    EXPECT_EQ(w.nInstForces, 0);

    // A jump pushed by this step's force: swimming (0x8) keeps it, else the
    // floor cancels it.
    for (uint32_t swim : {0u, (uint32_t)PHYS_STATE_IN_WATER})
    {
        cPhysMover j(1.0f, tVect3(0, 0.5f, 0));
        Player(j);
        j.flags |= swim;
        j.AddInstForce(tVect3(0, 500, 0));
        _tColision col = PlaneCol(yAxis, j.position);
        j.SolveColisions(nullptr, col, nullVect);
        EXPECT_FLOAT_EQ(j.linearSpeed.y, swim ? 0.0f : -5.0f) << swim;
    }

    // A crushed, armed player takes 100 and nothing else happens.
    cPhysMover c(1.0f, tVect3(0, 0.5f, 0), tVect3(0, -1, 0));
    Player(c);
    c.AddContact(nullptr, -yAxis, tVect3(0, 0.2f, 0), 0.0f, nullVect);
    c.AddContact(nullptr, yAxis, tVect3(0, 0.6f, 0), 0.0f, nullVect);
    _tColision floor = PlaneCol(yAxis, c.position);
    c.SolveColisions(nullptr, floor, nullVect);
    EXPECT_EQ(c.damage, 100.0f);
    EXPECT_EQ(c.linearSpeed.y, -1.0f);
}

TEST_F(PhysMover, MoverOnPlanes)
{
    // Friction 0.7 x 7 = 4.9 below a slide of 2, 0.7 above, never reversing
    // the slide; the landing impulse is j = 0.5 for a mass of 1 here.
    const struct
    {
        float slide, after;
    } cases[] = {
        {1.9f, 1.9f - 4.9f * 0.5f > 0.0f ? 1.9f - 4.9f * 0.5f : 0.0f},
        {3.0f, 3.0f - 0.7f * 0.5f},
        {0.1f, 0.0f},
    };
    for (const auto& c : cases)
    {
        cPhysMover m(1.0f, tVect3(0, 0.5f, 0), tVect3(c.slide, -0.5f, 0));
        m.dt = 0.01f;
        _tColision col = PlaneCol(yAxis, m.position, 0.1f);
        m.SolveColisions(nullptr, col, nullVect);
        EXPECT_EQ(m.linearSpeed.y, 0.0f);
        EXPECT_FLOAT_EQ(m.position.y, 0.6f);
        EXPECT_EQ(m.levelFromGround, 0);
        EXPECT_NEAR(c.slide + InstTotal(m).x * 0.01f, c.after, 1e-5f) << c.slide;
        // Body and plane impacts alike count three times for a mover: 3 x 0.5 < 7.75.
        EXPECT_EQ(m.damage, 0.0f);
    }

    // An elevator is lifted straight up out of a slope and keeps its speed.
    cPhysMover e(0.0f, tVect3(1, 0.5f, 1), tVect3(0, -1, 0));
    const tVect3 slope = Unit(tVect3(0.3f, 1, 0));
    _tColision col = PlaneCol(slope, e.position, 0.1f);
    e.SolveColisions(nullptr, col, nullVect);
    EXPECT_FLOAT_EQ(e.position.y, 0.5f + 0.1f * slope.y);
    EXPECT_EQ(e.position.x, 1.0f);
    EXPECT_EQ(e.linearSpeed.y, -1.0f);
}

TEST_F(PhysMover, PlayersMeetingPlayers)
{
    // Moving apart: untouched.
    cPhysMover a(1.0f, nullVect, tVect3(-1, 0, 0)), b(1.0f, tVect3(1, 0, 0), tVect3(1, 0, 0));
    Player(a);
    Player(b);
    _tColision col = BodyCol(xAxis, tVect3(0.5f, 0, 0));
    a.SolveColisions(&b, col, nullVect);
    EXPECT_EQ(a.linearSpeed.x, -1.0f);
    EXPECT_EQ(b.linearSpeed.x, 1.0f);
    EXPECT_NE(a.flags & PHYS_STATE_HIT_WALL, 0u);   // met a player's side

    // Head on: both lose their normal speeds.
    a.linearSpeed = tVect3(1, 0, 0.5f);
    b.linearSpeed = tVect3(-2, 0, 0);
    col = BodyCol(xAxis, tVect3(0.5f, 0, 0));
    a.SolvePlayerVSPlayer(col, &b);
    EXPECT_EQ(VectLen(a.linearSpeed - tVect3(0, 0, 0.5f)), 0.0f);
    EXPECT_EQ(VectLen(b.linearSpeed), 0.0f);
    EXPECT_EQ(a.nInstForces, 0);   // side by side: no friction

    // Falling onto a standing one: takes its normal speed, 0, and is held by
    // friction (mu 50 x the normal impulse 2 exceeds the slide's need 0.5).
    cPhysMover top(1.0f, tVect3(0, 2, 0), tVect3(1, -2, 0)), bottom(1.0f, tVect3(0, 1, 0));
    Player(top);
    Player(bottom);
    col = BodyCol(-yAxis, tVect3(0, 1.5f, 0));
    top.SolvePlayerVSPlayer(col, &bottom);
    EXPECT_EQ(VectLen(top.linearSpeed - tVect3(1, 0, 0)), 0.0f);
    EXPECT_EQ(VectLen(bottom.linearSpeed), 0.0f);
    EXPECT_FLOAT_EQ(InstTotal(top).x * 0.01f, -0.5f);
    EXPECT_FLOAT_EQ(InstTotal(bottom).x * 0.01f, 0.5f);
}

TEST_F(PhysMover, PlayersMoversAndElevators)
{
    // A player keeps a fifth of its approach against a mover: u = 0.8.
    cPhysMover p(1.0f, nullVect, tVect3(1, 0, 0)), m(1.0f, tVect3(1, 0, 0));
    Player(p);
    m.dt = 0.01f;
    m.flags &= ~PHYS_STATE_ACTIVE;
    _tColision col = BodyCol(-xAxis, tVect3(0.5f, 0, 0));
    // The mover's collision with a player is handed to the player.
    m.SolveColisions(&p, col, nullVect);
    EXPECT_FLOAT_EQ(p.linearSpeed.x, 0.6f);
    EXPECT_FLOAT_EQ(m.linearSpeed.x, 0.4f);
    EXPECT_NE(m.flags & PHYS_STATE_ACTIVE, 0u);

    // Two movers: the normal speeds meet, friction takes up to 0.7 |j|.
    cPhysMover a(1.0f, nullVect, tVect3(1, 0, 2)), b(1.0f, tVect3(1, 0, 0));
    a.dt = b.dt = 0.01f;
    col = BodyCol(xAxis, tVect3(0.5f, 0, 0));
    a.SolveColisions(&b, col, nullVect);
    EXPECT_FLOAT_EQ(a.linearSpeed.x, 0.5f);
    EXPECT_FLOAT_EQ(b.linearSpeed.x, 0.5f);
    EXPECT_FLOAT_EQ(InstTotal(a).z * 0.01f, -0.35f);
    EXPECT_FLOAT_EQ(InstTotal(b).z * 0.01f, 0.35f);

    // An elevator meeting a player or a mover from either side: the rider
    // answers as against a plane moving at the elevator's speed, the
    // elevator never changes.
    for (bool elevatorFirst : {true, false})
        for (bool player : {true, false})
        {
            cPhysMover lift(0.0f, nullVect, tVect3(0, 1, 0)), rider(1.0f, tVect3(0, 1, 0), tVect3(0.5f, -1, 0));
            rider.dt = 0.01f;
            if (player)
                Player(rider);
            _tColision c = BodyCol(elevatorFirst ? yAxis : -yAxis, tVect3(0, 0.5f, 0));
            if (elevatorFirst)
                lift.SolveColisions(&rider, c, nullVect);
            else
                rider.SolveColisions(&lift, c, nullVect);
            EXPECT_FLOAT_EQ(rider.linearSpeed.y, 1.0f) << elevatorFirst << player;
            EXPECT_EQ(rider.levelFromGround, 0);
            EXPECT_EQ(VectLen(lift.linearSpeed - tVect3(0, 1, 0)), 0.0f);
            EXPECT_EQ(VectLen(lift.position), 0.0f);
        }

    // Only a mover plays a role: a box carrying the player flag meets an
    // elevator as an object, answering as against a moving plane.
    cPhysMover carrier(0.0f, nullVect, tVect3(0, 1, 0));
    cPhysParalelipiped box(1.0f, 1, 1, 1, tVect3(0, 1, 0));
    box.flags |= PHYS_STATE_PLAYER;
    box.dt = 0.01f;
    box.linearSpeed = tVect3(0, -1, 0);
    col = BodyCol(yAxis, tVect3(0, 0.5f, 0));
    carrier.SolveColisions(&box, col, nullVect);
    EXPECT_GE(box.linearSpeed.y, 0.0f);
    EXPECT_EQ(box.levelFromGround, 0);
    EXPECT_EQ(carrier.linearSpeed.y, 1.0f);

    // Two elevators leave each other alone.
    cPhysMover l1(0.0f, nullVect, tVect3(0, 1, 0)), l2(0.0f, tVect3(0, 1, 0), tVect3(0, -1, 0));
    col = BodyCol(yAxis, tVect3(0, 0.5f, 0));
    l1.SolveColisions(&l2, col, nullVect);
    EXPECT_EQ(l1.linearSpeed.y, 1.0f);
    EXPECT_EQ(l2.linearSpeed.y, -1.0f);
}

TEST_F(PhysMover, PlayersMeetingObjects)
{
    // Carried when lighter than twice the player and pushable; pushed by an
    // impulse otherwise.
    const struct
    {
        float crate;
        uint32_t pushable;
        bool carried;
    } cases[] = {{100, PHYS_STATE_KEEP_SPEEDS, true}, {200, PHYS_STATE_KEEP_SPEEDS, false}, {100, 0, false}};
    for (const auto& c : cases)
    {
        cPhysMover p(80.0f, nullVect, tVect3(1, 0, 0));
        Player(p);
        cPhysParalelipiped crate(c.crate, 1, 1, 1, tVect3(1, 0, 0));
        crate.flags |= c.pushable;
        crate.angularSpeed = tVect3(0, 0.5f, 0);
        _tColision col = BodyCol(xAxis, tVect3(0.5f, 0, 0));
        p.SolveColisions(&crate, col, nullVect);
        EXPECT_EQ(p.flags & PHYS_STATE_DAMAGE_ARMED, 0u);
        if (c.carried)
        {
            EXPECT_EQ(crate.linearSpeed.x, 1.0f);
            EXPECT_EQ(VectLen(crate.angularSpeed), 0.0f);
            EXPECT_EQ(p.linearSpeed.x, 1.0f);
            continue;
        }
        // j = 0.8 / (1/80 + 1/crate) along the normal, through no lever.
        const float j = 0.8f / (1.0f / 80 + 1.0f / c.crate);
        EXPECT_FLOAT_EQ(crate.linearSpeed.x, j / c.crate) << c.crate;
        EXPECT_FLOAT_EQ(p.linearSpeed.x, 1.0f - j / 80) << c.crate;
        EXPECT_EQ(crate.angularSpeed.y, 0.5f);
        EXPECT_FLOAT_EQ(p.position.x, -0.19999999f * 0.01f);   // backed off a fifth of a step
    }

    // Already separating: nothing.
    cPhysMover p(80.0f, nullVect, tVect3(1, 0, 0));
    Player(p);
    cPhysParalelipiped fast(10.0f, 1, 1, 1, tVect3(1, 0, 0));
    fast.linearSpeed = tVect3(2, 0, 0);
    _tColision col = BodyCol(xAxis, tVect3(0.5f, 0, 0));
    p.SolveColisions(&fast, col, nullVect);
    EXPECT_EQ(fast.linearSpeed.x, 2.0f);
    EXPECT_EQ(p.linearSpeed.x, 1.0f);

    // An immovable object answers the player itself: the player is pushed
    // out and stopped against it as against a plane.
    cPhysMover q(80.0f, nullVect, tVect3(1, 0, 0));
    Player(q);
    cPhysParalelipiped pillar(0.0f, 1, 1, 1, tVect3(1, 0, 0));
    col = BodyCol(xAxis, tVect3(0.5f, 0, 0));
    col.depth = 0.05f;
    q.SolveColisions(&pillar, col, nullVect);
    EXPECT_FLOAT_EQ(q.position.x, -0.05f);
    EXPECT_EQ(q.linearSpeed.x, 0.0f);
    EXPECT_EQ(VectLen(pillar.position - tVect3(1, 0, 0)), 0.0f);
}
