// The vehicle hull's plane contacts, walls and rolling bands.
#include <gtest/gtest.h>

#include <cmath>

#include "log_fixture.h"
#include "phys_obj_test_support.h"
#include "physics/phys_obj_mover.h"
#include "physics/phys_obj_shapes.h"
#include "physics/phys_obj_vehicle.h"
#include "physics/phys_obj_wall.h"

using namespace phys_obj_test;

namespace {

class PhysVehicleWall : public cPhysWorldLogTest
{
};

_tColision Contact(const tVect3& n, const tVect3& point, const tVect3& reference, int edge)
{
    _tColision col{};
    col.normal = n;
    col.point = point;
    col.reference = reference;
    col.edgeContact = edge;
    return col;
}

} // namespace

TEST_F(PhysVehicleWall, HullContacts)
{
    cPhysObjVehicle hull;
    EXPECT_EQ(hull.objType, PHYS_OBJ_BOX);
    EXPECT_EQ(VectLen(hull.dimensions - tVect3(2, 2, 2)), 0.0f);
    hull.Build(PHYS_OBJ_VEHICLE);
    EXPECT_EQ(hull.objType, PHYS_OBJ_VEHICLE);

    // Sliding on level ground with the arm straight below: the normal
    // impulse cancels the approach; no spin damping. Upright, no friction:
    // the wheels carry the hull. On its side or roof no wheel does: the
    // hull takes friction against its slide, as any body.
    const struct
    {
        const char* what;
        tVect3 arm, speed;
        int edge;
        float upDot;       // the hull's up axis against the normal
        tVect3 after;      // linear speed after the contact
        float spinKeep;    // of a spin of (0, 1, 0)
        int friction;      // a friction force queued against the slide
    } cases[] = {
        {"ground under the hull", tVect3(0, -1, 0), tVect3(3, -1, 0), 0, 1.0f, tVect3(3, 0, 0), 1.0f, 0},
        {"sliding edge contact", tVect3(0, -1, 0), tVect3(3, -1, 0), 1, 1.0f, tVect3(2.1f, 0, 0), 0.8f, 0},
        {"on its side", tVect3(0, -1, 0), tVect3(3, -1, 0), 0, 0.0f, tVect3(3 * 0.987f, 0, 0), 1.0f, 1},
        {"on its roof", tVect3(0, -1, 0), tVect3(3, -1, 0), 0, -1.0f, tVect3(3 * 0.987f, 0, 0), 1.0f, 1},
        {"another edge value", tVect3(0, -1, 0), tVect3(3, -1, 0), 2, 0.0f, tVect3(3, 0, 0), 1.0f, 1},
        {"not sliding: no scaling", tVect3(0, -1, 0), tVect3(0, -1, 0), 1, 0.0f, tVect3(0, 0, 0), 1.0f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cPhysObjVehicle h;
        h.dt = 0.01f;
        h.restitution = 0.5f;
        h.position = tVect3(0, 1, 0);
        h.linearSpeed = c.speed;
        h.angularSpeed = tVect3(0, 1, 0);
        // The hull's up axis (second row) turned to make the dot product.
        h.auxBasis = m3x3(1, 0, 0, 0, c.upDot, std::sqrt(1 - c.upDot * c.upDot), 0, 0, 1);
        _tColision col = Contact(yAxis, h.position + c.arm, h.position, c.edge);
        h.SolveColisions(nullptr, col, nullVect);
        EXPECT_NEAR(VectLen(h.linearSpeed - c.after), 0.0f, 1e-5f);
        EXPECT_NEAR(h.angularSpeed.y, c.spinKeep, 1e-6f);
        ASSERT_EQ(h.nInstForces, c.friction);
        if (c.friction)
        {
            EXPECT_LT(h.instForces[0].force.x, 0.0f);
        }
        EXPECT_GT(h.normalImpulse, 0.0f);
        EXPECT_EQ(h.levelFromGround, 0);
    }

    // A side-on wall with restitution 0.5: back at half the approach speed
    // (then the upright hull's side contact cut), with friction along the
    // wall; the ground under it gives no rebound (above).
    cPhysObjVehicle w;
    w.dt = 0.01f;
    w.restitution = 0.5f;
    w.position = tVect3(1, 0, 0);
    w.linearSpeed = tVect3(-4, 0, 1);
    _tColision col = Contact(xAxis, tVect3(0, 0, 0), w.position, 0);
    w.SolveColisions(nullptr, col, nullVect);
    EXPECT_NEAR(w.linearSpeed.x, 2.0f * 0.987f, 1e-5f);
    EXPECT_FLOAT_EQ(w.linearSpeed.z, 0.987f);
    ASSERT_EQ(w.nInstForces, 1);
    EXPECT_LT(w.instForces[0].force.z, 0.0f);
    EXPECT_EQ(w.levelFromGround, 1000);
}

TEST_F(PhysVehicleWall, RollingBand)
{
    cPhysRollingBand band;
    EXPECT_EQ(band.objType, PHYS_OBJ_ROLLING_BAND);
    EXPECT_EQ(band.invMass, 0.0f);
    band.position = tVect3(1, 0, 1);
    band.SetLinearSpeed(tVect3(3, 0, 4));
    EXPECT_FLOAT_EQ(band.bandSpeed, 5.0f);
    EXPECT_EQ(VectLen(band.linearSpeed - tVect3(3, 0, 4)), 0.0f);
    band.SetLinearSpeed(1, 0, 0);
    EXPECT_FLOAT_EQ(band.bandSpeed, 1.0f);
    band.SetLinearSpeed(tVect3(3, 0, 4));
    for (int i = 0; i < 3; i++)
        band.Update(0.01f);
    EXPECT_EQ(VectLen(band.position - tVect3(1, 0, 1)), 0.0f);

    // Forces, masses and levels change nothing.
    band.AddInstForce(tVect3(100, 0, 0));
    band.SetMass(5.0f);
    band.SetLevelFromGround(7);
    band.Update(0.01f);
    EXPECT_EQ(band.invMass, 0.0f);
    EXPECT_EQ(band.levelFromGround, 0);
    EXPECT_EQ(band.GetLevelFromGround(), 0);
    EXPECT_EQ(VectLen(band.position - tVect3(1, 0, 1)), 0.0f);

    // Resting bodies are carried, from the direction they had towards the band's.
    cPhysParalelipiped box(1.0f, 1, 1, 1, tVect3(1, 1, 1));
    box.objIndex = 3;
    box.levelFromGround = 100;
    box.pendingSpeed = tVect3(0, 0, -7);
    _tColision col{};
    band.SolveColisions(&box, col, nullVect);
    const tVect3 expected = Unit(tVect3(0, 0, -1) + tVect3(3, 0, 4)) * 5.0f;
    EXPECT_NEAR(VectLen(box.pendingSpeed - expected), 0.0f, 1e-5f);
    EXPECT_EQ(box.nContacts, 1);
    EXPECT_EQ(VectLen(box.position - tVect3(1, 1, 1)), 0.0f);

    // Not resting, a wall or another band: nothing.
    box.levelFromGround = 101;
    box.pendingSpeed = nullVect;
    band.SolveColisions(&box, col, nullVect);
    EXPECT_EQ(VectLen(box.pendingSpeed), 0.0f);
    cPhysRollingBand other;
    cPhysWall wall;
    for (cPhysObj* o : {static_cast<cPhysObj*>(&other), static_cast<cPhysObj*>(&wall)})
    {
        band.SolveColisions(o, col, nullVect);
        EXPECT_EQ(VectLen(o->pendingSpeed), 0.0f);
        EXPECT_EQ(o->nContacts, 0);
    }
    band.SolveColisions(nullptr, col, nullVect);

    // It may sleep unless it meets objects; asleep it keeps its speed.
    band.flags = PHYS_STATE_ACTIVE;
    EXPECT_EQ(band.TestStop(), 1);
    band.flags |= PHYS_STATE_MET_OBJECT;
    EXPECT_EQ(band.TestStop(), 0);
    band.DeactivateObject(1);
    EXPECT_EQ(band.flags & PHYS_STATE_ACTIVE, 0u);
    EXPECT_EQ(VectLen(band.linearSpeed - tVect3(3, 0, 4)), 0.0f);
    band.ForceActivate();
    EXPECT_NE(band.flags & PHYS_STATE_ACTIVE, 0u);
    band.Init();
    EXPECT_EQ(band.bandSpeed, 0.0f);
}

TEST_F(PhysVehicleWall, Wall)
{
    cPhysWall wall;
    EXPECT_EQ(wall.objType, PHYS_OBJ_WALL);
    wall.objIndex = 7;
    wall.SetLinearSpeed(tVect3(0, 1, 0));
    wall.SetAngularSpeed(tVect3(0, 0.5f, 0));
    wall.SetMass(3.0f);
    wall.AddInstForce(tVect3(0, 50, 0));
    for (int i = 0; i < 10; i++)
        wall.Update(0.01f);
    EXPECT_NEAR(wall.position.y, 0.1f, 1e-6f);
    EXPECT_EQ(wall.invMass, 0.0f);
    EXPECT_EQ(wall.linearSpeed.y, 1.0f);
    EXPECT_NEAR(wall.orientation.m[0][0], std::cos(0.05f), 1e-5f);
    EXPECT_EQ(wall.levelFromGround, 0);

    // It pushes a crate out and lets it answer as against a plane moving at
    // its speed.
    cPhysParalelipiped crate(1.0f, 1, 1, 1, tVect3(0, 0.55f, 0));
    crate.objIndex = 2;
    crate.linearSpeed = tVect3(0, -0.5f, 0);
    _tColision col = Contact(yAxis, tVect3(0, 0.1f, 0), nullVect, 0);
    col.depth = 0.05f;
    wall.SolveColisions(&crate, col, nullVect);
    EXPECT_FLOAT_EQ(crate.position.y, 0.6f);
    EXPECT_EQ(crate.levelFromGround, 0);
    EXPECT_GE(crate.linearSpeed.y, 0.0f);
    EXPECT_EQ(VectLen(col.reference - crate.position), 0.0f);

    // Walls and bands leave each other alone.
    cPhysWall other;
    cPhysRollingBand band;
    other.position = band.position = tVect3(5, 5, 5);
    for (cPhysObj* o : {static_cast<cPhysObj*>(&other), static_cast<cPhysObj*>(&band)})
    {
        col = Contact(yAxis, nullVect, nullVect, 0);
        col.depth = 0.5f;
        wall.SolveColisions(o, col, nullVect);
        EXPECT_EQ(VectLen(o->position - tVect3(5, 5, 5)), 0.0f);
        EXPECT_EQ(o->nContacts, 0);
    }

    // It sleeps only when (nearly) still.
    EXPECT_EQ(wall.TestStop(), 0);
    wall.linearSpeed = tVect3(0, 0.09f, 0);
    EXPECT_EQ(wall.TestStop(), 0);
    wall.angularSpeed = nullVect;
    EXPECT_EQ(wall.TestStop(), 1);

    // Every Init adds a zero force: construction fills the third record,
    // a second run the fourth, a third run finds the list full.
    cPhysWall w;
    w.objIndex = 9;
    EXPECT_EQ(w.nPermForces, 3);
    EXPECT_EQ(w.weightForceId, 2);
    const size_t at = LogSize();
    w.Init();
    EXPECT_EQ(w.weightForceId, 3);
    EXPECT_EQ(LogTextFrom(at), "");
    w.Init();
    EXPECT_EQ(w.weightForceId, -1);
    EXPECT_NE(LogTextFrom(at).find("[WARNING] countPforce = 4\n"), std::string::npos);
    EXPECT_NE(LogTextFrom(at).find("[WARNING] objIndex = 9\n"), std::string::npos);
}
