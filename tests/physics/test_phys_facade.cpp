// The physics object: construction of every kind, forwarding and scaling,
// the switch words, collisions by priority, placement, shape, fly.
#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <string>
#include <typeinfo>

#include "core/debug_system.h"
#include "core/memory.h"
#include "core/guard.h"
#include "physics/phys_list.h"
#include "phys_facade_test_support.h"
#include "physics/phys_obj_mover.h"
#include "physics/phys_obj_shapes.h"
#include "physics/phys_obj_vehicle.h"
#include "physics/phys_obj_wall.h"

using namespace phys_facade_test;

namespace {

class cFacade : public cFacadeTest
{
};

struct tBuilt
{
    const char* name;
    std::function<cPhysicsObject*()> make;
    const std::type_info& kind;
    int objType, geometricType, priority;
    float volume;
};

TEST_F(cFacade, EveryConstructorBuildsItsKind)
{
    const tBuilt cases[] = {
        {"default", [] { return new cPhysicsObject(); }, typeid(cPhysParalelipiped), 4, 4, 4, 0.0f},
        {"type 0", [] { return new cPhysicsObject(PhysObjType(0), 0); }, typeid(cPhysWall), 0, 4, 0, 0.0f},
        {"type 1", [] { return new cPhysicsObject(PhysObjType(1), 0); }, typeid(cPhysRollingBand), 1, 4, 1, 0.0f},
        {"type 2", [] { return new cPhysicsObject(PhysObjType(2), 1); }, typeid(cPhysMover), 2, 0, 2, 0.0f},
        {"type 3", [] { return new cPhysicsObject(PhysObjType(3), 1); }, typeid(cPhysMover), 3, 0, 3, 0.0f},
        {"type 4", [] { return new cPhysicsObject(PhysObjType(4), 0); }, typeid(cPhysParalelipiped), 4, 4, 4, 0.0f},
        {"type 5", [] { return new cPhysicsObject(PhysObjType(5), 0); }, typeid(cPhysCilinder), 5, 5, 5, 0.0f},
        {"type 6", [] { return new cPhysicsObject(PhysObjType(6), 0); }, typeid(cPhysSphere), 6, 6, 6, 0.0f},
        {"type 10", [] { return new cPhysicsObject(PhysObjType(10), 0); }, typeid(cPhysObjVehicle), 10, 4, 10, 0.0f},
        {"mover by mass", [] { return new cPhysicsObject(50.0f, 1); }, typeid(cPhysMover), 2, 0, 2, 0.0f},
        {"sphere", [] { return new cPhysicsObject(2.0f, 1.0f, 0); }, typeid(cPhysSphere), 6, 6, 6, 33.510323f},
        {"cylinder", [] { return new cPhysicsObject(2.0f, 1.0f, 2.0f, 0); }, typeid(cPhysCilinder), 5, 5, 5,
         25.132742f * 2.0f},
        {"box", [] { return new cPhysicsObject(2.0f, 1.0f, 2.0f, 3.0f, 0); }, typeid(cPhysParalelipiped), 4, 4, 4,
         48.0f},
        {"sphere of mass 0", [] { return new cPhysicsObject(0.0f, 1.0f, 0); }, typeid(cPhysWall), 0, 6, 0, 33.510323f},
        {"cylinder of mass 0", [] { return new cPhysicsObject(0.0f, 1.0f, 2.0f, 0); }, typeid(cPhysWall), 0, 5, 0,
         50.265484f},
        {"box of mass 0", [] { return new cPhysicsObject(0.0f, 1.0f, 2.0f, 3.0f, 0); }, typeid(cPhysWall), 0, 4, 0,
         48.0f},
    };
    for (const tBuilt& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<cPhysicsObject> o(c.make());
        ASSERT_NE(o->physObj, nullptr);
        const cPhysObj& body = *o->physObj;
        EXPECT_EQ(typeid(body), c.kind);
        EXPECT_EQ(o->objType, c.objType);
        EXPECT_EQ(o->physObj->objType, c.objType);   // handed over by Init
        EXPECT_EQ(o->geometricType, c.geometricType);
        EXPECT_EQ(o->GetColisionSolvePriority(), c.priority);
        EXPECT_NEAR(o->volume, c.volume, 1e-4f);
        // Init's state: tests nothing, solves everything, no manager, no path.
        EXPECT_EQ(o->testFlags, -8);
        EXPECT_EQ(o->solveFlags, 7);
        EXPECT_EQ(o->ignoreFlags, -8);
        EXPECT_EQ(o->GetPhysManagerIndex(), -1);
        EXPECT_EQ(o->IsInActiveList(), 0);
        EXPECT_EQ(o->maxPoints, 32);
        EXPECT_EQ(o->curPoint, -1);
        EXPECT_EQ(o->moveType, 0);
        EXPECT_EQ(o->positionPtr, &o->physObj->position);
        EXPECT_EQ(o->GetStateFlags() & 0x45000u, 0x45000u);   // reached, stopped, commands taken
        EXPECT_EQ(o->IsPlayer(), 0);   // type 3 too: only movers of type 2 become players
        // MakePlayer acts on type 2 alone: no inertia left to turn it.
        o->MakePlayer(1);
        EXPECT_EQ(o->IsPlayer(), c.objType == 2 ? 1 : 0);
        if (c.objType == 2)
        {
            EXPECT_EQ(o->physObj->inertia.m[1][1], 0.0f);
        }
        o->MakePlayer(0);
        EXPECT_EQ(o->IsPlayer(), 0);
        // Movable bodies get their mass unscaled.
        if (std::string(c.name) == "mover by mass")
        {
            EXPECT_FLOAT_EQ(o->physObj->invMass, 0.02f);
        }
    }
}

TEST_F(cFacade, TypesItCannotBuildRaiseAnError)
{
    for (int type : {7, 8, 9, 11, -1})
    {
        SCOPED_TRACE(type);
        EXPECT_THROW(cPhysicsObject bad(PhysObjType(type), 0), cBackTraceException);
        EXPECT_NE(LogText().find("cannot build a physics object of type " + std::to_string(type)), std::string::npos);
    }
}

TEST_F(cFacade, ForcesAndMassesAreScaled)
{
    cPhysicsObject box;
    cPhysObj& b = *box.physObj;
    box.SetMass(50.0f);
    EXPECT_FLOAT_EQ(1.0f / b.invMass, 5.0f);
    // A short force is dropped before it is scaled, and nothing wakes.
    b.flags &= ~PHYS_STATE_ACTIVE;
    const int before = b.nInstForces;
    box.AddInstForce(tVect3(0.01f, 0, 0));
    EXPECT_EQ(b.nInstForces, before);
    EXPECT_EQ(b.flags & PHYS_STATE_ACTIVE, 0u);
    // The activate form wakes; the body gets 0.001, which is at its own
    // threshold and dropped there.
    box.AddInstForce(tVect3(0.01f, 0, 0), 1);
    EXPECT_NE(b.flags & PHYS_STATE_ACTIVE, 0u);
    EXPECT_EQ(b.nInstForces, before);
    b.flags &= ~PHYS_STATE_ACTIVE;
    // A longer one passes on scaled.
    box.AddInstForce(tVect3(0.02f, 0, 0), 1);
    ASSERT_EQ(b.nInstForces, before + 1);
    EXPECT_FLOAT_EQ(b.instForces[before].force.x, 0.002f);
    EXPECT_NE(b.flags & PHYS_STATE_ACTIVE, 0u);
    b.flags &= ~PHYS_STATE_ACTIVE;
    box.AddInstForce(tVect3(0.03f, 0, 0), 0);
    EXPECT_EQ(b.nInstForces, before + 2);
    EXPECT_EQ(b.flags & PHYS_STATE_ACTIVE, 0u);
    // Permanent forces: scaled, their id returned; modified ones unscaled.
    const int id = box.AddPermForce(tVect3(0, 10, 0));
    ASSERT_GE(id, 0);
    ExpectVect(box.GetForce(id), tVect3(0, 1, 0));
    box.ModifyPermForce(id, tVect3(0, 10, 0));
    ExpectVect(box.GetForce(id), tVect3(0, 10, 0));
    for (int i : {4, -1, 100})
        ExpectVect(box.GetForce(i), tVect3(0, 0, 0));
    // Integrate drops the instantaneous forces, also when frozen.
    box.Freeze();
    const tVect3 at = b.position;
    box.Integrate(0.01f);
    EXPECT_EQ(b.nInstForces, 0);
    ExpectVect(b.position, at);
    box.Unfreeze();
    EXPECT_EQ(b.flags & PHYS_STATE_FROZEN, 0u);
}

TEST_F(cFacade, SupplementaryMassAndImpulse)
{
    cPhysicsObject box(2.0f, 1.0f, 1.0f, 1.0f, 0);
    cPhysObj& b = *box.physObj;
    box.AddSupplMass(10.0f);   // in at 0.1 x 10 facade units: 0.1 kg
    EXPECT_NEAR(1.0f / b.invMass, 2.1f, 1e-5f);
    b.linearSpeed = b.angularSpeed = tVect3(0, 0, 0);
    box.AddImpulse(tVect3(0, 0, 21), tVect3(1, 0, 0));
    ExpectVect(b.linearSpeed, tVect3(0, 0, 1));
    EXPECT_LT(b.angularSpeed.y, 0.0f);   // x cross z turns about -y
    cPhysicsObject wall(PhysObjType(0), 0);
    const float inv = wall.physObj->invMass;
    wall.AddSupplMass(5.0f);   // immovable: nothing
    EXPECT_EQ(wall.physObj->invMass, inv);
}

TEST_F(cFacade, SwitchWords)
{
    cPhysicsObject o;
    o.TestAllColisions();
    o.DontTestBspColisions();
    EXPECT_EQ(o.testFlags, 6);
    o.DontTestAllColisions();
    o.TestBspColisions();
    EXPECT_EQ(o.testFlags, -7);
    o.IgnoreMovColisions();
    EXPECT_EQ(o.ignoreFlags, -4);
    o.DontIgnoreMovColisions();
    EXPECT_EQ(o.ignoreFlags, -8);
    // Solve word 7: the body decides; none: stopped at once.
    o.physObj->flags |= PHYS_STATE_ACTIVE | PHYS_STATE_MET_OBJECT;
    o.physObj->linearSpeed = tVect3(0, 5, 0);
    EXPECT_EQ(o.TestStop(), o.physObj->TestStop());
    o.DontSolveAllColisions();
    EXPECT_EQ(o.solveFlags, -8);
    EXPECT_EQ(o.TestStop(), 1);
    // Init again starts the words, lists and points afresh (nothing leaks).
    o.Init();
    EXPECT_EQ(o.solveFlags, 7);
    EXPECT_EQ(o.testFlags, -8);
    EXPECT_EQ(o.maxPoints, 32);
    // No-clip: tests nothing, ignores all, flies; off again restores the words.
    cPhysicsObject mover(PhysObjType(2), 0);
    mover.NoClip(1);
    EXPECT_EQ(mover.testFlags, -8);
    EXPECT_EQ(mover.ignoreFlags, 7);
    EXPECT_NE(mover.GetStateFlags() & PHYS_STATE_FLYING, 0u);
    mover.NoClip(0);
    EXPECT_EQ(mover.testFlags, 7);
    EXPECT_EQ(mover.ignoreFlags, -8);
    EXPECT_EQ(mover.solveFlags, 7);
    EXPECT_EQ(mover.GetStateFlags() & PHYS_STATE_FLYING, 0u);
}

// A body that records who solved a collision and with which normal.
struct tSolved
{
    cPhysObj* solver = nullptr;
    cPhysObj* other = nullptr;
    tVect3 normal;
    int calls = 0;
};

template <class Base>
class cRecordingBody : public Base
{
public:
    explicit cRecordingBody(tSolved* log) : m_log(log) {}
    void SolveColisions(cPhysObj* other, _tColision& col, const tVect3&) override
    {
        m_log->solver = this;
        m_log->other = other;
        m_log->normal = col.normal;
        m_log->calls++;
    }

private:
    tSolved* m_log;
};

// Swaps the body of o for a recording one of the same kind.
template <class Body>
void Record(cPhysicsObject& o, tSolved* log)
{
    sdelete(o.physObj);
    o.physObj = snew<cRecordingBody<Body>>(log);
    o.positionPtr = &o.physObj->position;
}

TEST_F(cFacade, TheLowerPriorityBodySolvesThePair)
{
    tSolved log;
    cPhysicsObject box(PhysObjType(4), 0), wall(PhysObjType(0), 0);
    Record<cPhysParalelipiped>(box, &log);
    Record<cPhysWall>(wall, &log);
    _tColision col = {};
    col.normal = tVect3(0, 1, 0);
    col.depth = 0.5f;
    // The box calls: the wall's body solves against the box's, normal turned.
    tVect3 r = box.SolveColisions(&wall, col, tVect3(0, 0, 0));
    EXPECT_EQ(log.solver, wall.physObj);
    EXPECT_EQ(log.other, box.physObj);
    ExpectVect(log.normal, tVect3(0, -1, 0));
    ExpectVect(r, tVect3(0, -0.5f, 0));
    // The wall calls: it solves itself, normal kept.
    col.normal = tVect3(0, 1, 0);
    r = wall.SolveColisions(&box, col, tVect3(0, 0, 0));
    EXPECT_EQ(log.solver, wall.physObj);
    EXPECT_EQ(log.other, box.physObj);
    ExpectVect(log.normal, tVect3(0, 1, 0));
    ExpectVect(r, tVect3(0, 0.5f, 0));
    // Cylinder (5) against sphere (6): the cylinder solves from either side.
    cPhysicsObject cyl(PhysObjType(5), 0), ball(PhysObjType(6), 0);
    Record<cPhysCilinder>(cyl, &log);
    Record<cPhysSphere>(ball, &log);
    ball.SolveColisions(&cyl, col, tVect3(0, 0, 0));
    EXPECT_EQ(log.solver, cyl.physObj);
    // Without another object the body answers the world.
    box.SolveColisions(nullptr, col, tVect3(0, 0, 0));
    EXPECT_EQ(log.solver, box.physObj);
    EXPECT_EQ(log.other, nullptr);
    // A negative depth or a normal shorter than 0.2 solves nothing.
    const int calls = log.calls;
    _tColision bad = col;
    bad.depth = -0.1f;
    ExpectVect(box.SolveColisions(&wall, bad, tVect3(0, 0, 0)), tVect3(0, 0, 0));
    bad = col;
    bad.normal = tVect3(0, 0.1f, 0);
    ExpectVect(box.SolveColisions(&wall, bad, tVect3(0, 0, 0)), tVect3(0, 0, 0));
    EXPECT_EQ(log.calls, calls);
}

TEST_F(cFacade, PlacementAndOrientation)
{
    cPhysicsObject box;
    cPhysObj& b = *box.physObj;
    box.SetPosition(1, 2, 3);
    ExpectVect(b.savedState->position, tVect3(1, 2, 3));
    ExpectVect(b.prevState->position, tVect3(1, 2, 3));
    box.SetPosition(4, 5, 6);   // a second one moves only the position
    ExpectVect(b.position, tVect3(4, 5, 6));
    ExpectVect(b.prevState->position, tVect3(1, 2, 3));
    box.SetOrientation(0, 1.0f, 0);
    EXPECT_NE(b.orientation.m[0][0], 1.0f);
    EXPECT_EQ(b.prevState->orientation.m[0][0], b.orientation.m[0][0]);
    // Movers and cylinders stay unturned; the matrix form does not even wake them.
    for (int type : {2, 5})
    {
        SCOPED_TRACE(type);
        cPhysicsObject o(PhysObjType(type), 0);
        o.SetOrientation(0, 1.0f, 0);
        EXPECT_EQ(o.physObj->orientation.m[0][0], 1.0f);
        o.physObj->flags &= ~PHYS_STATE_ACTIVE;
        const m3x3 turned(0, 0, 1, 0, 1, 0, -1, 0, 0);
        o.SetOrientation(turned);
        EXPECT_EQ(o.physObj->orientation.m[0][0], 1.0f);
        EXPECT_EQ(o.physObj->flags & PHYS_STATE_ACTIVE, 0u);
    }
}

TEST_F(cFacade, DimensionsPickTheShapeAndVolume)
{
    const struct
    {
        int type;
        tVect3 size;
        int geometricType;
        float volume;
    } cases[] = {
        {2, {1, 0, 2}, 6, 33.510323f}, {2, {1, 2, 0}, 5, 50.265484f}, {2, {1, 2, 3}, 4, 48.0f},
        {4, {1, 2, 3}, 4, 48.0f},      {5, {1, 2, 3}, 5, 50.265484f}, {6, {1, 2, 3}, 6, 33.510323f},
        {0, {1, 2, 3}, 4, 48.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        cPhysicsObject o(PhysObjType(c.type), 0);
        o.SetDimensions(c.size.x, c.size.y, c.size.z);
        EXPECT_EQ(o.geometricType, c.geometricType);
        EXPECT_NEAR(o.volume, c.volume, 1e-4f);
        ExpectVect(o.dimensions, c.size);
    }
    // The bodies take their sizes; zero sizes and tiny boxes change nothing.
    cPhysicsObject box(PhysObjType(4), 0), ball(PhysObjType(6), 0);
    box.SetDimensions(tVect3(1, 2, 3));
    ExpectVect(box.physObj->dimensions, tVect3(1, 2, 3));
    ExpectVect(box.GetBBox(), tVect3(1, 2, 3));
    ball.SetDimensions(tVect3(0.5f, 9, 9));
    EXPECT_FLOAT_EQ(ball.physObj->dimensions.x, 0.5f);
    ExpectVect(ball.GetBBox(), tVect3(0.5f, 0.5f, 0.5f));
    box.SetDimensions(tVect3(0, 0, 0));
    ExpectVect(box.dimensions, tVect3(1, 2, 3));
    tVect3 tiny(0.01f, 0.01f, 0.01f);
    box.ModifyBBox(tiny);
    EXPECT_FLOAT_EQ(box.volume, 48.0f);
    EXPECT_EQ(box.GetBoundingBox(), nullptr);   // no manager's geometric object
}

TEST_F(cFacade, InertiaOfAMoverBox)
{
    cPhysicsObject mover(12.0f, 1);
    mover.SetDimensions(tVect3(1, 2, 3));
    mover.SetInertia();
    EXPECT_FLOAT_EQ(mover.physObj->inertia.m[0][0], 13.0f);
    EXPECT_FLOAT_EQ(mover.physObj->inertia.m[1][1], 10.0f);
    EXPECT_FLOAT_EQ(mover.physObj->inertia.m[2][2], 5.0f);
    EXPECT_FLOAT_EQ(mover.physObj->invInertiaWorld.m[2][2], 0.2f);
    // An immovable mover has none to compute.
    cPhysicsObject elevator(0.0f, 1);
    elevator.SetDimensions(tVect3(1, 2, 3));
    const m3x3 before = elevator.physObj->inertia;
    elevator.SetInertia();
    EXPECT_EQ(elevator.physObj->inertia.m[0][0], before.m[0][0]);
}

TEST_F(cFacade, FlyRegistersOneCounterForce)
{
    cPhysicsObject mover(80.0f, 1);
    cPhysObj& b = *mover.physObj;
    const tVect3 weight = mover.GetForce(b.weightForceId);
    ASSERT_LT(weight.y, 0.0f);
    mover.Fly(0);   // not flying: nothing
    ExpectVect(mover.GetForce(b.thirdForceId), tVect3(0, 0, 0));
    mover.Fly(1);
    mover.Fly(1);
    ExpectVect(mover.GetForce(b.thirdForceId), -weight);
    b.ComputeForcesAndTorques();
    ExpectVect(b.force, tVect3(0, 0, 0));
    mover.Fly(0);
    ExpectVect(mover.GetForce(b.thirdForceId), tVect3(0, 0, 0));
    EXPECT_EQ(b.flags & PHYS_STATE_FLYING, 0u);
}

TEST_F(cFacade, WithoutAManagerTheManagerOperationsDoNothing)
{
    cPhysicsObject box;
    box.SetPhysManager(nullptr);
    EXPECT_EQ(box.GetPhysManager(), nullptr);
    box.ActivateObject();
    box.DeactivateObject(0);
    box.Start();
    box.Stop();
    box.Draw();
    EXPECT_NE(box.GetStateFlags() & PHYS_STATE_STOPPED, 0u);
    EXPECT_EQ(box.IsInActiveList(), 0);
    // A manager of index 3 binds the body and both lists.
    cIndexedManager m(3);
    box.SetPhysManager(&m);
    EXPECT_EQ(box.GetPhysManagerIndex(), 3);
    EXPECT_EQ(box.physObj->managerId, 3);
    EXPECT_EQ(box.objList1->impl->managerIndex, 3);
    box.SetPhysManager(nullptr);
    EXPECT_EQ(box.GetPhysManager(), &m);
    box.ForceActivate();   // the inert manager has no lists yet
    box.Stop();
    EXPECT_EQ(box.IsInActiveList(), 0);
}

TEST_F(cFacade, OnGroundStateCountsStepsOffTheGround)
{
    cPhysicsObject ball(2.0f, 0.5f, 0);
    ball.SetPosition(0, 10, 0);
    ball.physObj->levelFromGround = PHYS_LEVEL_UNSUPPORTED;
    const unsigned start = ball.stepsOffGround;
    for (int i = 0; i < 3; i++)
        ball.SetState();
    EXPECT_EQ(ball.stepsOffGround, start + 3);
    EXPECT_EQ(ball.OnGroundState(start + 3), 1);
    EXPECT_EQ(ball.OnGroundState(start + 2), 0);
    ball.physObj->levelFromGround = 0;
    ball.SetState();
    EXPECT_EQ(ball.stepsOffGround, 0u);
}

} // namespace

namespace {

// A manager of index 0 with the lists the object reaches (its operations
// stay the inert ones).
// A manager with its own lists; the object is bound to it without a slot.
using cListedManager = cPhysManager;

TEST_F(cFacade, TheObjectMovesBetweenItsManagersLists)
{
    cListedManager m;
    cPhysicsObject box;
    box.SetPhysManager(&m);
    box.physObj->objIndex = 1;
    m.toActivateList->impl->AddObject2List(&box);
    box.SetLinearSpeed(1, 0, 0);   // every change wakes: queued to be kept awake
    EXPECT_EQ(m.toActivateList->impl->IsObjectInList(&box), 0);
    EXPECT_EQ(m.toForceActivateList->impl->IsObjectInList(&box), 1);
    box.Move(tVect3(1, 0, 0));
    EXPECT_EQ(m.userList->impl->IsObjectInList(&box), 1);
    m.playerList->impl->AddObject2List(&box);
    box.physObj->flags |= PHYS_STATE_COMMANDS_TAKEN;
    box.Idle();
    EXPECT_EQ(m.playerList->impl->IsObjectInList(&box), 0);
    m.activeList->impl->AddObject2List(&box);
    EXPECT_EQ(box.IsInActiveList(), 1);
    m.toActivateList->impl->AddObject2List(&box);
    box.Stop();
    EXPECT_EQ(m.userList->impl->IsObjectInList(&box), 0);
    EXPECT_EQ(m.toActivateList->impl->IsObjectInList(&box), 0);
    EXPECT_NE(box.GetStateFlags() & PHYS_STATE_STOPPED, 0u);
    m.playerList->impl->AddObject2List(&box);
    m.userList->impl->AddObject2List(&box);
    box.ForceStop();
    EXPECT_EQ(m.playerList->impl->count + m.userList->impl->count, 0);
}

} // namespace
