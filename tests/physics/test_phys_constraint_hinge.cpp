// The hinge stepped by hand in the frame's order: a door to the world, its
// limits, drag, set-up and record.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/guard.h"
#include "io/stream_endian.h"
#include "phys_constraint_test_support.h"
#include "physics/phys_constraint_hinge.h"

using namespace phys_constraint_test;
using phys_facade_test::ExpectVect;

namespace {

class cHingeTest : public cConstraintTest
{
protected:
    // A world hinge with a vertical axis at the origin and a 1 kg door
    // centre at (1, 0, 0).
    cHinge* Door(cJoint& joint, float minA, float maxA)
    {
        m_door = Ball(1.0f, tVect3(1, 0, 0));
        joint.SetBodies(nullptr, m_door);
        auto* hinge = static_cast<cHinge*>(joint.constraint);
        hinge->Init(tVect3(0, 1, 0), tVect3(0, 0, 0));
        hinge->SetAngleConstraint(minA, maxA);
        return hinge;
    }
    // The door put at angle degrees, moving at speed along its circle.
    void Place(float deg, float speed)
    {
        const float r = deg * DEG2RAD;
        m_door->physObj->position = tVect3(std::cos(r), 0, std::sin(r));
        m_door->physObj->linearSpeed = speed * tVect3(-std::sin(r), 0, std::cos(r));
    }

    cPhysicsObject* m_door = nullptr;
};

// Pushed open, the door swings to 90, bounces back at 0.95 of its speed,
// and slows down; its static body stays at the origin.
TEST_F(cHingeTest, DoorSwingsBouncesAndSlows)
{
    cJoint joint(PHYS_JOINT_HINGE);
    cHinge* hinge = Door(joint, 0.0f, 90.0f);
    ASSERT_NE(hinge->body1, nullptr);
    EXPECT_EQ(hinge->ownsBody1, 1);
    EXPECT_EQ(hinge->angle, 0.0f);   // no triple product at the start: 0
    EXPECT_FLOAT_EQ(hinge->armLength, 1.0f);
    EXPECT_EQ(hinge->restitution, 0.95f);
    m_door->AddInstForce(tVect3(0, 0, 3000));   // a kick: 300 N for one step
    int bounces = 0;
    bool reachedOpen = false;
    for (int i = 0; i < 1000; ++i)
    {
        cPhysObj* o = m_door->physObj;
        o->ComputeForcesAndTorques();
        hinge->ComputeConstraint();
        o->Integrate(0.01f);
        const tVect3 before = hinge->constraintForce * (Unit(hinge->constraintForce) | o->linearSpeed);
        hinge->ApplyConstraint();
        o->SetState();
        ASSERT_NEAR(VectLen(o->position), 1.0f, 1e-4f) << i;
        ASSERT_NEAR(o->position.y, 0.0f, 1e-4f) << i;
        const float at = std::atan2(o->position.z, o->position.x) / DEG2RAD;   // where the door is now
        if (hinge->limitHit)
        {
            // Back on the nearer limit (the angle was measured before),
            // speed reversed at 0.95.
            ++bounces;
            EXPECT_NEAR(at, hinge->angle < 180.0f ? 90.0f : 0.0f, 1e-3f) << i;
            ExpectVect(o->linearSpeed, -0.95f * before, 1e-4f);
            reachedOpen |= hinge->angle < 180.0f;
        }
        ASSERT_GE(at, -1e-3f) << i;
        ASSERT_LE(at, 90.0f + 1e-3f) << i;
    }
    EXPECT_TRUE(reachedOpen);
    EXPECT_GE(bounces, 2);   // it hit 90, came back and hit 0
    EXPECT_LT(VectLen(m_door->physObj->linearSpeed), 1.0f);   // the drag slowed it
    ExpectVect(hinge->body1->physObj->position, tVect3(0, 0, 0));
}

TEST_F(cHingeTest, DragFollowsTheSpeed)
{
    struct tCase
    {
        float speed, factor;
    } const cases[] = {{3.0f, 2.25f}, {1.0f, 1.5f}, {2.0f, 1.5f}, {4.0f, 3.0f}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.speed);
        cJoint joint(PHYS_JOINT_HINGE);
        cHinge* hinge = Door(joint, 0.0f, 90.0f);
        Place(45.0f, c.speed);
        hinge->ComputeConstraint();
        m_door->physObj->nInstForces = 0;
        hinge->ApplyConstraint();
        ASSERT_EQ(m_door->physObj->nInstForces, 1);
        // The facade scales instantaneous forces by 0.1.
        ExpectVect(m_door->physObj->instForces[0].force, -0.1f * c.factor * m_door->physObj->linearSpeed, 1e-5f);
    }
}

// Outside the range the door goes back onto the violated limit and its
// speed turns round at the restitution.
TEST_F(cHingeTest, LimitsPutTheBodyBack)
{
    struct tCase
    {
        float minA, maxA, at, landsAt;
        int limitHit;
    } const cases[] = {
        {20.0f, 100.0f, 110.0f, 100.0f, 2},   // 10 past the maximum
        {20.0f, 100.0f, 15.0f, 20.0f, 1},     // below the minimum
        {0.0f, 90.0f, 350.0f, 0.0f, 2},       // minimum <= 5: the nearer way round, to 0
        {0.0f, 90.0f, 120.0f, 90.0f, 2},
        {20.0f, 100.0f, 60.0f, 60.0f, 0},     // inside: untouched
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.at);
        cJoint joint(PHYS_JOINT_HINGE);
        cHinge* hinge = Door(joint, c.minA, c.maxA);
        hinge->SetRestitution(0.5f);
        Place(c.at, 2.0f);
        const tVect3 speed = m_door->physObj->linearSpeed;
        hinge->ComputeConstraint();
        hinge->ApplyConstraint();
        EXPECT_EQ(hinge->LimitHit(), c.limitHit);
        const float r = c.landsAt * DEG2RAD;
        ExpectVect(m_door->physObj->position, tVect3(std::cos(r), 0, std::sin(r)), 1e-4f);
        ExpectVect(m_door->physObj->linearSpeed, (c.limitHit ? -0.5f : 1.0f) * speed, 1e-4f);
    }
}

TEST_F(cHingeTest, RangeSetters)
{
    struct tCase
    {
        bool rel;
        float a, b;
        float minA, maxA;
        int sense;
    } const cases[] = {
        {false, 10.0f, 90.0f, 10.0f, 90.0f, 0},   {false, 90.0f, 10.0f, 10.0f, 90.0f, 1},
        {true, 30.0f, 45.0f, 45.0f, 330.0f, 2},   {true, 0.0f, 45.0f, 0.0f, 45.0f, 0},
        {true, 50.0f, 0.0f, 0.0f, 50.0f, 1},      {true, 300.0f, 100.0f, 60.0f, 100.0f, 0},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rel << " " << c.a << " " << c.b);
        cHinge hinge;
        if (c.rel)
            hinge.SetAngleConstraintRel(c.a, c.b);
        else
            hinge.SetAngleConstraint(c.a, c.b);
        EXPECT_EQ(hinge.minAngle, c.minA);
        EXPECT_EQ(hinge.maxAngle, c.maxA);
        EXPECT_EQ(hinge.angleSense, c.sense);
    }
    // With the sense reversed the answers of LimitHit are exchanged.
    cHinge hinge;
    hinge.SetAngleConstraint(90.0f, 10.0f);
    EXPECT_EQ(hinge.LimitHit(), 0);
    hinge.limitHit = 1;
    hinge.angle = 5.0f;
    EXPECT_EQ(hinge.LimitHit(), 2);
    hinge.angle = 95.0f;
    EXPECT_EQ(hinge.LimitHit(), 1);
    hinge.angleSense = 0;
    EXPECT_EQ(hinge.LimitHit(), 2);
}

// Init's starting angle has the sign of the triple product; a negative one
// (or one above 150) turns body 2's speed round.
TEST_F(cHingeTest, InitialAngle)
{
    struct tCase
    {
        tVect3 body2;
        float angle;
        float speedSign;
    } const cases[] = {{tVect3(0, 1, 0), 135.0f, 1.0f}, {tVect3(0, -1, 0), -135.0f, -1.0f}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.angle);
        cPhysicsObject* frame = Ball(0.0f, tVect3(0, 0, 0));
        cPhysicsObject* b = Ball(1.0f, c.body2);
        b->physObj->linearSpeed = tVect3(1, 2, 3);
        cHinge hinge;
        hinge.SetBodies(frame, b);
        hinge.Init(tVect3(0, 0, 2), tVect3(-1, 0, 0));
        EXPECT_EQ(hinge.ownsBody1, 0);
        EXPECT_EQ(hinge.body1, frame);
        ExpectVect(hinge.axis, tVect3(0, 0, 1));
        EXPECT_NEAR(hinge.angle, c.angle, 1e-3f);
        ExpectVect(b->physObj->linearSpeed, c.speedSign * tVect3(1, 2, 3));
        ExpectVect(hinge.body2Start, c.body2);
    }
}

// A 10 kg body on a horizontal hinge axis swings under gravity on its arm.
TEST_F(cHingeTest, HeavyBodyKeepsItsArm)
{
    cPhysicsObject* heavy = Ball(10.0f, tVect3(1, 0, 0));
    cJoint joint(PHYS_JOINT_HINGE);
    joint.SetBodies(nullptr, heavy);
    auto* hinge = static_cast<cHinge*>(joint.constraint);
    hinge->Init(tVect3(0, 0, 1), tVect3(0, 0, 0));
    hinge->SetAngleConstraint(0.0f, 360.0f);
    float lowest = 0.0f;
    for (int i = 0; i < 1000; ++i)
    {
        Step({heavy}, {hinge});
        ASSERT_NEAR(VectLen(heavy->physObj->position), 1.0f, 1e-3f) << i;
        ASSERT_NEAR(heavy->physObj->position.z, 0.0f, 1e-4f) << i;
        lowest = std::min(lowest, heavy->physObj->position.y);
    }
    EXPECT_LT(lowest, -0.9f);
}

// ---- record -------------------------------------------------------------

TEST_F(cHingeTest, RecordRoundTripRecreatesTheStaticBody)
{
    cJoint joint(PHYS_JOINT_HINGE);
    cHinge* hinge = Door(joint, 10.0f, 80.0f);
    hinge->SetFriction(0.5f);
    hinge->refDir = tVect3(0, 0, 1);
    hinge->angleSense = 2;
    const std::string rec = StreamBytes(joint);
    ASSERT_EQ(rec.size(), 72u);
    EXPECT_EQ(FileBytes(joint), rec);
    EXPECT_EQ(LoadLE32(rec.data()), 1u);
    EXPECT_EQ(LoadLE32(rec.data() + 68), 2u);
    EXPECT_EQ(RecFloatAt(rec, 52), 1.0f);   // the arm

    for (bool file : {false, true})
    {
        SCOPED_TRACE(file);
        cJoint fresh(PHYS_JOINT_HINGE);
        fresh.SetBodies(nullptr, m_door);
        EXPECT_EQ(file ? LoadFromFile(fresh, rec) : LoadFromStream(fresh, rec), 1);
        auto* loaded = static_cast<cHinge*>(fresh.constraint);
        ASSERT_NE(loaded->body1, nullptr);
        ExpectVect(loaded->body1->physObj->position, tVect3(0, 0, 0));
        EXPECT_EQ(loaded->restitution, 0.95f);   // not saved: the Init value
        EXPECT_EQ(file ? FileBytes(fresh) : StreamBytes(fresh), rec);
        // Loading again keeps the one static body.
        cPhysicsObject* made = loaded->body1;
        LoadFromStream(fresh, rec);
        EXPECT_EQ(loaded->body1, made);
    }
    // Into a hinge on a host's body 1: the record's static body replaces
    // it, the host's body is neither taken nor freed; a record without one
    // then frees the static body.
    cPhysicsObject* host = Ball(0.0f, tVect3(5, 0, 0));
    cJoint onHost(PHYS_JOINT_HINGE);
    onHost.SetBodies(host, m_door);
    auto* h = static_cast<cHinge*>(onHost.constraint);
    LoadFromStream(onHost, rec);
    ASSERT_NE(h->body1, host);
    EXPECT_EQ(h->ownsBody1, 1);
    ExpectVect(h->body1->physObj->position, tVect3(0, 0, 0));
    std::string noBody = rec;
    StoreLE32(&noBody[0], 0u);
    LoadFromStream(onHost, noBody);
    EXPECT_EQ(h->ownsBody1, 0);
    EXPECT_EQ(h->body1, nullptr);
    Step({m_door}, {h});   // without a body 1 the hinge does nothing
    ExpectVect(host->physObj->position, tVect3(5, 0, 0));
}

// Cut at every field boundary: the eight checked fields raise; the two
// unchecked ints keep -1. A static body made for the preset ownsBody1 is
// owned and freed by the hinge (the sanitizer build sees no leak).
TEST_F(cHingeTest, ShortRecordsOnBothMedia)
{
    cJoint source(PHYS_JOINT_HINGE);
    Door(source, 10.0f, 80.0f);
    const std::string rec = StreamBytes(source);
    for (bool file : {false, true})
        for (size_t cut : {0u, 2u, 4u, 16u, 28u, 40u, 52u, 56u, 60u, 64u, 67u, 68u, 70u})
        {
            SCOPED_TRACE(std::to_string(cut) + (file ? " file" : " stream"));
            cHinge target;
            target.angleSense = 5;
            const std::string part = rec.substr(0, cut);
            auto load = [&] { return file ? LoadFromFile(target, part) : LoadFromStream(target, part); };
            if (cut < 68)
            {
                EXPECT_THROW(load(), cBackTraceException);
                EXPECT_NE(target.ownsBody1, 0);
                EXPECT_NE(target.body1, nullptr);
                EXPECT_EQ(target.angleSense, 5);   // never reached
                continue;
            }
            EXPECT_EQ(load(), 1);
            EXPECT_EQ(target.friction, 0.75f);
            EXPECT_EQ(target.maxAngle, 80.0f);
            EXPECT_EQ(target.angleSense, -1);
        }
    const std::string log = LogText();
    EXPECT_NE(log.find("cHinge::Load"), std::string::npos);
    EXPECT_NE(log.find("with size 4 from Stream 0x"), std::string::npos);
    EXPECT_NE(log.find("with size 12 from Stream 0x"), std::string::npos);
}

TEST_F(cHingeTest, WildValuesLoadAndStep)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float wild : {nan, inf, -inf, 3e38f})
    {
        SCOPED_TRACE(wild);
        cHinge source;
        source.ownsBody1 = 0;
        source.axis = tVect3(wild, 1, 0);
        source.anchor = tVect3(0, wild, 0);
        source.body2Start = tVect3(wild, wild, wild);
        source.armLength = wild;
        source.minAngle = wild;
        source.maxAngle = -wild;
        source.friction = wild;
        source.angleSense = 1;
        const std::string rec = StreamBytes(source);
        cPhysicsObject* a = Ball(0.0f, tVect3(0, 0, 0));
        cPhysicsObject* b = Ball(1.0f, tVect3(1, 0, 0));
        cJoint loaded(PHYS_JOINT_HINGE);
        loaded.SetBodies(a, b);
        EXPECT_EQ(LoadFromStream(loaded, rec), 1);
        for (int i = 0; i < 100; ++i)
            Step({a, b}, {loaded.constraint});
        loaded.Draw();
    }
}

} // namespace
