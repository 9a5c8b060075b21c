// The physics manager's collisions: which pairs are tested and solved, the
// shape tests and their swapped rule, the step's records (growth,
// callbacks, separation), solving with its skips; and in a generated level
// the switches, boxes landing and stacking, a mover put back and the world
// buffer of a brush model's contacts.
#include <gtest/gtest.h>

#include <functional>

#include "phys_level_test_support.h"
#include "phys_manager_test_support.h"
#include "world/bsp_model.h"
#include "world/ray_flags.h"
#include "world/ray_hit_info.h"

using namespace phys_manager_test;

namespace {

const int kBrushes = 65;

class cPhysManagerCollisions : public cManagerTest
{
};

cPhysicsObject* Mover()
{
    return snew<cPhysicsObject>(50.0f, 1);
}

TEST_F(cPhysManagerCollisions, PairRulesOfTesting)
{
    cPhysManager m(4, 0);
    cPhysicsObject* a = NewBox();
    cPhysicsObject* b = NewBox();
    cPhysicsObject* mover = Mover();
    ASSERT_EQ(m.AddObject(a, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(b, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(mover, 0.4f, 0.9f, 0.4f), 1);
    struct tCase
    {
        const char* name;
        cPhysicsObject* other;
        int32_t testA, ignoreA, testOther, ignoreOther;
        int want;
    };
    const tCase cases[] = {
        {"boxes, one tests objects", b, PHYS_COL_OBJ, PHYS_COL_NONE, PHYS_COL_NONE, PHYS_COL_NONE, 1},
        {"boxes, neither tests", b, PHYS_COL_NONE, PHYS_COL_NONE, PHYS_COL_NONE, PHYS_COL_NONE, 0},
        {"boxes, only movers tested", b, PHYS_COL_MOV, PHYS_COL_NONE, PHYS_COL_MOV, PHYS_COL_NONE, 0},
        {"ignore union 7", b, PHYS_COL_ALL, 2, PHYS_COL_ALL, 5, 0},
        {"the other ignores objects", b, PHYS_COL_ALL, PHYS_COL_NONE, PHYS_COL_ALL, PHYS_COL_OBJ, 0},
        {"box tests movers", mover, PHYS_COL_MOV, PHYS_COL_NONE, PHYS_COL_NONE, PHYS_COL_NONE, 1},
        {"mover tests objects", mover, PHYS_COL_NONE, PHYS_COL_NONE, PHYS_COL_OBJ, PHYS_COL_NONE, 1},
        {"box tests objects only", mover, PHYS_COL_OBJ, PHYS_COL_NONE, PHYS_COL_MOV, PHYS_COL_NONE, 0},
        {"box ignores movers", mover, PHYS_COL_ALL, PHYS_COL_MOV, PHYS_COL_ALL, PHYS_COL_NONE, 0},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        a->testFlags = c.testA;
        a->ignoreFlags = c.ignoreA;
        c.other->testFlags = c.testOther;
        c.other->ignoreFlags = c.ignoreOther;
        EXPECT_EQ(m.StillTestColision(a, c.other), c.want);
        EXPECT_EQ(m.StillTestColision(c.other, a), c.want);
    }
    // Objects that must not collide.
    a->testFlags = b->testFlags = PHYS_COL_ALL;
    a->ignoreFlags = b->ignoreFlags = PHYS_COL_NONE;
    a->objList1->impl->AddObject2List(b);
    EXPECT_EQ(m.StillTestColision(a, b), 0);
    EXPECT_EQ(m.StillTestColision(b, a), 0);
}

TEST_F(cPhysManagerCollisions, ShapeTestsAndTheSwappedRule)
{
    cPhysManager m(8, 0);
    cPhysicsObject* box = NewBox();
    cPhysicsObject* ball = NewBox();
    cPhysicsObject* can = NewBox();
    box->SetPosition(tVect3(0, 2, 0));
    ball->SetPosition(tVect3(0.8f, 2, 0));
    can->SetPosition(tVect3(-0.8f, 2, 0));
    ASSERT_EQ(m.AddObject(box, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(ball, 0.5f, 0.0f, 0.0f), 1);
    ASSERT_EQ(m.AddObject(can, 0.5f, 0.5f, 0.0f), 1);
    struct tCase
    {
        const char* name;
        cPhysicsObject *a, *b;
        int hit, swapped;
    };
    const tCase cases[] = {
        {"box, sphere", box, ball, 1, 1},   {"sphere, box", ball, box, 1, 0},
        {"box, cylinder", box, can, 1, 1},  {"cylinder, box", can, box, 1, 0},
        {"sphere, cylinder", ball, can, 0, 0}, {"cylinder, sphere", can, ball, 0, 0},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        int swapped = 0;
        EXPECT_EQ(m.TestColision(c.a, c.b, swapped), c.hit);
        EXPECT_EQ(swapped, c.swapped);
        swapped = 7;   // never cleared by the test
        m.TestColision(c.a, c.b, swapped);
        EXPECT_EQ(swapped, c.swapped ? 1 : 7);
    }
    // An object without a geometric object has no contact.
    cPhysicsObject* bare = NewBox();
    ASSERT_EQ(m.AddObject(bare, 0), 1);
    int swapped = 0;
    EXPECT_EQ(m.TestColision(box, bare, swapped), 0);
}

struct tCalls
{
    int count = 0;
    void* first = nullptr;
    void* second = nullptr;
};

void Record(void* data, void* other)
{
    tCalls* calls = static_cast<tCalls*>(data);
    ++calls->count;
    calls->first = data;
    calls->second = other;
}

TEST_F(cPhysManagerCollisions, RecordsGrowAndCallBack)
{
    cPhysManager m(4, 0);
    cPhysicsObject* a = NewBox();
    cPhysicsObject* b = NewBox();
    a->SetPosition(tVect3(0, 1, 0));
    b->SetPosition(tVect3(0, 2, 0));
    ASSERT_EQ(m.AddObject(a, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(b, 0.5f, 0.5f, 0.5f), 1);
    tCalls ca, cb;
    a->SetCallBack(Record, &ca, 3);
    b->SetCallBack(Record, &cb, 1);
    EXPECT_EQ(m.GetLastCollisionData(), nullptr);

    _tColision c{};
    c.normal = yAxis;
    c.depth = 0.1f;
    c.point = tVect3(0, 1.5f, 0);
    m.AddPhysManagerColisionData(a, b, c, 1);
    EXPECT_TRUE(c.normal == -yAxis);   // swapped: negated in the record passed in
    tPhysManagerColisionData* d = m.GetLastCollisionData();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, 0);
    EXPECT_EQ(d->pairTag, -1);
    EXPECT_EQ(d->indexA, 0);
    EXPECT_EQ(d->indexB, 1);
    EXPECT_NEAR(d->separation, 1.1f, 1e-6f);
    EXPECT_TRUE(d->colision.reference == nullVect);
    EXPECT_EQ(d->sourceKind, -1);
    EXPECT_EQ(d->sourceIndex, -1);
    EXPECT_TRUE(a->physObj->flags & PHYS_STATE_MET_OBJECT);
    EXPECT_TRUE(b->physObj->flags & PHYS_STATE_MET_OBJECT);
    EXPECT_EQ(ca.count, 1);
    EXPECT_EQ(ca.second, &cb);
    EXPECT_EQ(cb.count, 1);
    EXPECT_EQ(cb.second, &ca);

    // A world record: separation along the normal plus the depth; only bit 2 calls back.
    c.normal = yAxis;
    c.point = tVect3(0.3f, 0.5f, 0);
    m.AddPhysManagerColisionData(a, nullptr, c, 0);
    d = m.GetLastCollisionData();
    EXPECT_EQ(d->kind, 1);
    EXPECT_NEAR(d->separation, 0.6f, 1e-6f);
    EXPECT_TRUE(d->colision.reference == a->physObj->position);
    EXPECT_EQ(ca.count, 2);
    EXPECT_EQ(ca.second, nullptr);
    m.AddPhysManagerColisionData(b, nullptr, c, 0);
    EXPECT_EQ(cb.count, 1);

    // The 64th record of a step doubles the array, keeping what it held.
    while (m.nColisionData < 63)
        m.AddPhysManagerColisionData(a, nullptr, c, 0);
    EXPECT_EQ(m.colisionDataCapacity, 64);
    m.AddPhysManagerColisionData(b, nullptr, c, 0);
    EXPECT_EQ(m.colisionDataCapacity, 128);
    EXPECT_EQ(m.nColisionData, 64);
    EXPECT_EQ(m.colisionData[0].indexB, 1);
    EXPECT_EQ(m.GetLastCollisionData()->indexA, 1);
}

TEST_F(cPhysManagerCollisions, PairRulesOfSolving)
{
    cPhysManager m(4, 0);
    cPhysicsObject* box = NewBox();
    cPhysicsObject* mover = Mover();
    ASSERT_EQ(m.AddObject(box, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(mover, 0.4f, 0.9f, 0.4f), 1);
    struct tCase
    {
        int32_t boxSolve, moverSolve;
        int want;
    };
    const tCase cases[] = {
        {PHYS_COL_ALL, PHYS_COL_ALL, 1},
        {PHYS_COL_MOV, PHYS_COL_OBJ, 1},
        {PHYS_COL_OBJ, PHYS_COL_ALL, 0},
        {PHYS_COL_ALL, PHYS_COL_MOV, 0},
    };
    for (const tCase& c : cases)
    {
        box->solveFlags = c.boxSolve;
        mover->solveFlags = c.moverSolve;
        EXPECT_EQ(m.StillSolveColision(box, mover), c.want) << c.boxSolve << " " << c.moverSolve;
        EXPECT_EQ(m.StillSolveColision(mover, box), c.want);
    }
}

TEST_F(cPhysManagerCollisions, SolvingSkipsAndEmptiesTheStep)
{
    cPhysManager m(6, 0);
    cPhysicsObject* a = NewBox();
    cPhysicsObject* b = NewBox();
    cPhysicsObject* other = NewBox();
    a->SetPosition(tVect3(0, 0.5f, 0));
    b->SetPosition(tVect3(0, 1.4f, 0));
    other->SetPosition(tVect3(3, 0.5f, 0));
    for (cPhysicsObject* o : {a, b, other})
        ASSERT_EQ(m.AddObject(o, 0.5f, 0.5f, 0.5f), 1);
    other->objType = PhysObjType(PHYS_OBJ_OTHER_MOVER);

    _tColision c{};
    c.normal = yAxis;
    c.depth = 0.1f;
    c.point = tVect3(0, 0.95f, 0);
    m.AddPhysManagerColisionData(a, b, c, 0);
    m.AddPhysManagerColisionData(a, other, c, 0);   // type 8: never solved
    const float separation = m.colisionData[0].separation;
    // Moved apart beyond the separation: solved with depth 0.
    b->physObj->position = tVect3(0, 0.5f + separation + 0.2f, 0);
    m.SolveColisions();
    EXPECT_EQ(m.colisionData[0].colision.depth, 0.0f);
    EXPECT_EQ(m.colisionData[1].colision.depth, 0.1f);
    EXPECT_EQ(m.nColisionData, 0);
    EXPECT_EQ(m.GetLastCollisionData(), nullptr);

    // A stuck object's records are skipped; the step empties the stuck list.
    m.AddPhysManagerColisionData(a, b, c, 0);
    m.stuckList->impl->AddObject2List(a);
    m.SolveColisions();
    EXPECT_EQ(m.colisionData[0].colision.depth, 0.1f);
    EXPECT_TRUE(Members(m.stuckList).empty());

    // The impulse received over the step; none for an immovable object.
    a->physObj->savedState->linearSpeed = nullVect;
    a->physObj->linearSpeed = tVect3(0, 2, 0);
    m.ComputeTotaImpulseReceived();
    EXPECT_NEAR(a->physObj->impulseReceived.y, 2.0f / a->physObj->invMass, 1e-3f);
    a->physObj->invMass = 0.0f;
    m.ComputeTotaImpulseReceived();
    EXPECT_TRUE(a->physObj->impulseReceived == nullVect);
}

// ---------------------------------------------------------------- in a level

using phys_level_test::kFloorY;
using phys_level_test::kOpenSpot;

class cPhysManagerLevel : public phys_level_test::cPhysLevelTest
{
};

TEST_F(cPhysManagerLevel, SwitchesTurnTheSearchOff)
{
    cPhysManager m(4, 0);
    cPhysicsObject* a = AddBox(m, kOpenSpot + tVect3(0, 3.0f, 0));
    AddBox(m, kOpenSpot + tVect3(0, 3.9f, 0));
    m.TestColisions();
    EXPECT_EQ(m.nColisionData, 1);
    EXPECT_EQ(m.colisionData[0].kind, 0);
    // Accepted once from each side in the one leaf they share, tested once.
    EXPECT_EQ(m.nTestedPairs, 2);
    EXPECT_TRUE(Has(a->objList2, m.objects[1]));
    m.DoNotTestObjectToObjectColisions();
    m.TestColisions();
    EXPECT_EQ(m.nColisionData, 0);
    EXPECT_EQ(m.nTestedPairs, 2);
}

TEST_F(cPhysManagerLevel, TwoBoxesStackAndSleep)
{
    cPhysManager m(4, 0);
    cPhysicsObject* low = AddBox(m, kOpenSpot + tVect3(0, 0.6f, 0));
    cPhysicsObject* high = AddBox(m, kOpenSpot + tVect3(0.1f, 1.8f, 0));
    for (int i = 0; i < 500 && m.activeList->impl->count; ++i)
        m.Update(0.01f);
    EXPECT_NEAR(low->physObj->position.y, kFloorY + 0.5f, 0.02f);
    EXPECT_NEAR(high->physObj->position.y, kFloorY + 1.5f, 0.03f);
    // The upper box bounced off the sleeping lower one as off a floor: one
    // level up, held by the corners of the face they share.
    EXPECT_EQ(low->physObj->levelFromGround, 0);
    EXPECT_EQ(high->physObj->levelFromGround, 1);
    EXPECT_FALSE(high->IsInActiveList());
    EXPECT_FALSE(low->IsInActiveList());
    EXPECT_TRUE(low->physObj->IsInBodyContact(high->physObj));
    EXPECT_TRUE(high->physObj->IsInBodyContact(low->physObj));
}

// Counts the world contacts of each step before solving them.
class cContactCountingManager : public cPhysManager
{
public:
    using cPhysManager::cPhysManager;
    std::function<void(cPhysManager&)> check;
    void SolveColisions() override
    {
        if (check)
            check(*this);
        cPhysManager::SolveColisions();
    }
};

TEST_F(cPhysManagerLevel, BoxesLandOnTheWorld)
{
    cContactCountingManager m(8, 0);
    cPhysicsObject* boxes[3];
    for (int i = 0; i < 3; ++i)
        boxes[i] = AddBox(m, kOpenSpot + tVect3(-3.0f + 3.0f * i, 1.0f + 0.5f * i, 0.0f));
    int floorContacts = 0, steps = 0, lastContact = 0;
    m.check = [&](cPhysManager& man) {
        ++steps;
        if (man.nColisionData)
            lastContact = steps;
        // At most one floor contact per box and step: the four lower
        // corners merged.
        for (int k = 0; k < man.nColisionData; ++k, ++floorContacts)
        {
            const tPhysManagerColisionData& d = man.colisionData[k];
            EXPECT_EQ(d.kind, 1);
            EXPECT_NEAR(d.colision.normal.y, 1.0f, 1e-6f);
            const float lift = man.objects[d.indexA]->physObj->position.y - kFloorY;
            EXPECT_NEAR(d.colision.depth, 0.5f - lift, 1e-4f);
            EXPECT_EQ(d.colision.nPoints, 4);
        }
    };
    for (int i = 0; i < 500; ++i)
        m.Update(0.01f);
    EXPECT_GE(floorContacts, 3);
    // Once landed each box sleeps, half a second after it comes to rest:
    // no step tests it against the floor again.
    EXPECT_EQ(steps, 500);
    EXPECT_LT(lastContact, 150);
    EXPECT_EQ(m.activeList->impl->count, 0);
    // What they rest on is the map's floor, not one of its walls.
    tRayHitInfo under = {};
    ASSERT_EQ(m_bsp.RayHit(kOpenSpot + tVect3(0, 1, 0), tVect3(0, -1, 0), 2.0f, under, RAY_SURFACE), 1);
    ASSERT_GE(under.surface, 0);
    EXPECT_STREQ(m_bsp.m_pShaders[m_bsp.m_pSurfInfo[under.surface].shader].name, "FloorTile");
    for (cPhysicsObject* b : boxes)
    {
        EXPECT_NEAR(b->physObj->position.y, kFloorY + 0.5f, 0.02f);
        EXPECT_TRUE(b->physObj->linearSpeed == nullVect);
        EXPECT_EQ(b->physObj->IsOnGround(), 1);
    }
}

TEST_F(cPhysManagerLevel, ABoxOutsideTheWorldIsPutBack)
{
    cPhysManager m(4, 0);
    cPhysicsObject* mover = Mover();
    mover->SetPosition(kOpenSpot + tVect3(0, 0.8f, 0));
    mover->TestAllColisions();
    Carry(mover);
    ASSERT_EQ(m.AddObject(mover, 0.4f, 0.9f, 0.4f), 1);
    const tVect3 before = mover->physObj->savedState->position;
    // Its centre in the solid under the floor: the world answers 2.
    Place(m, mover, tVect3(kOpenSpot.x, kFloorY - 5.0f, kOpenSpot.z));
    mover->physObj->linearSpeed = tVect3(1, -2, 0);
    m.TestColisions();
    EXPECT_TRUE(mover->physObj->position == before);
    EXPECT_TRUE(mover->physObj->linearSpeed == nullVect);
    EXPECT_TRUE(Has(m.stuckList, mover));
    EXPECT_TRUE(Has(m.toForceActivateList, mover));
    EXPECT_EQ(m.nColisionData, 0);
    m.SolveColisions();
    EXPECT_TRUE(Members(m.stuckList).empty());

    // Back in the room it touches the floor; with the world switch off it does not.
    Place(m, mover, kOpenSpot + tVect3(0, 0.8f, 0));
    m.TestColisions();
    ASSERT_GE(m.nColisionData, 1);
    EXPECT_EQ(m.colisionData[0].kind, 1);
    m.DoNotTestObjectToPlaneColisions();
    m.TestColisions();
    EXPECT_EQ(m.nColisionData, 0);
}

TEST_F(cPhysManagerLevel, ABoxOutsideTheWorldIsPutBackThroughItsStep)
{
    cPhysManager m(4, 0);
    cPhysicsObject* box = AddBox(m, kOpenSpot + tVect3(0, 0.45f, 0));
    for (int i = 0; i < 100 && box->IsInActiveList(); ++i)
        m.Update(0.01f);
    // Landed, it sleeps; pushed into the solid under the floor (woken, as
    // moving it through the object would): its oriented test answers 2,
    // no contact is recorded and the box goes back into the room.
    EXPECT_FALSE(box->IsInActiveList());
    Place(m, box, tVect3(kOpenSpot.x, kFloorY - 3.0f, kOpenSpot.z));
    box->ForceActivate();
    m.ActivateObjects();
    m.TestColisions();
    EXPECT_EQ(m.nColisionData, 0);
    EXPECT_GT(box->physObj->position.y, kFloorY);
    EXPECT_GE(m_bsp.GetLeaf(box->physObj->position), 0);
    EXPECT_TRUE(Has(m.stuckList, box));
    m.SolveColisions();
    for (int i = 0; i < 50; ++i)
        m.Update(0.01f);
    EXPECT_NEAR(box->physObj->position.y, kFloorY + 0.5f, 0.02f);
}

TEST_F(cPhysManagerLevel, BrushContactsStayWithinTheWorldBuffer)
{
    cBspModel model;
    tBspModelPart parts[kBrushes];
    for (int k = 0; k < kBrushes; ++k)
    {
        parts[k] = tBspModelPart{};
        parts[k].centre = tVect3(0.2f * k - 2.0f, 0, 0);
        parts[k].axes[0] = xAxis;
        parts[k].axes[1] = yAxis;
        parts[k].axes[2] = zAxis;
        parts[k].half[0] = parts[k].half[1] = parts[k].half[2] = 0.5f;
    }
    model.m_axes[0] = xAxis;
    model.m_axes[1] = yAxis;
    model.m_axes[2] = zAxis;
    model.m_extents[0] = model.m_extents[1] = model.m_extents[2] = 0.5f;
    model.m_pParts = parts;
    // The model does not own the parts: they go before it does.
    struct tRelease
    {
        cBspModel& model;
        ~tRelease()
        {
            model.m_nParts = 0;
            model.m_pParts = nullptr;
        }
    } release{model};

    cPhysManager m(4, 0);
    // Every brush's four lower corners 0.05 under the floor.
    cPhysicsObject* box = AddBox(m, kOpenSpot + tVect3(0, 0.45f, 0));
    m.SetColModel(0, &model);
    box->colLOD = 2;   // take the brushes, unmerged
    m.DoNotTestObjectToObjectColisions();

    model.m_nParts = 20;   // 20 brushes x 4 corners: 80 contacts, 64 kept
    m.TestColisions();
    EXPECT_EQ(m.nColisionData, 64);
    EXPECT_EQ(m.colisionDataCapacity, 128);

    model.m_nParts = kBrushes;   // more than 64 brushes is fatal
    EXPECT_ANY_THROW(m.TestColisions());
    EXPECT_NE(LogText().find("collision buffer overflow: too many brushes"), std::string::npos);
}

}
