// The pair search through the level's leaves: shared leaves, the partner
// lists and the counters, speed-widened bounds, and exact objects taken by
// their box or by the brushes of their collision model.
#include <gtest/gtest.h>

#include "phys_level_test_support.h"
#include "physics/phys_list.h"
#include "physics/phys_pair_search.h"
#include "physics/phys_vehicle.h"
#include "world/bsp_model.h"

namespace {

using namespace phys_level_test;

class cPhysPairSearch : public cPhysLevelTest
{
protected:
    // Leaves shared by the two objects' entities.
    int SharedLeaves(cPhysicsObject* a, cPhysicsObject* b)
    {
        std::vector<int> la;
        for (int l = m_bsp.FindFirstLeaf(a->entity); l != -1; l = m_bsp.FindNextLeaf())
            la.push_back(l);
        int shared = 0;
        for (int l = m_bsp.FindFirstLeaf(b->entity); l != -1; l = m_bsp.FindNextLeaf())
            shared += std::count(la.begin(), la.end(), l) ? 1 : 0;
        return shared;
    }
};

TEST_F(cPhysPairSearch, PairsMeetThroughSharedLeavesOnce)
{
    cPhysManager m(4, 0);
    // The cell corner x 192, y 128 (z 160): a reaches four leaves, b the two past x 192.
    cPhysicsObject* a = AddBox(m, tVect3(192.0f, 128.0f, 160.0f));
    cPhysicsObject* b = AddBox(m, tVect3(192.8f, 128.0f, 160.0f));
    m.TestColisions();
    ASSERT_EQ(SharedLeaves(a, b), 2);
    // Counted on every visit (two leaves from each side), tested once.
    EXPECT_EQ(m.nTestedPairs, 4);
    EXPECT_EQ(m.nOverlappingPairs, 4);
    ASSERT_EQ(m.nColisionData, 1);
    EXPECT_EQ(m.colisionData[0].kind, 0);
    EXPECT_NEAR(std::fabs(m.colisionData[0].colision.normal.x), 1.0f, 1e-4f);
    EXPECT_NEAR(m.colisionData[0].colision.depth, 0.2f, 1e-3f);
    EXPECT_TRUE(a->entity->GetAABB().min == tVect3(191.5f, 127.5f, 159.5f)) << "bound from the object's box";

    // A pair the manager refuses moves neither counter.
    a->objList1->impl->AddObject2List(b);
    m.TestColisions();
    EXPECT_EQ(m.nTestedPairs, 4);
    EXPECT_EQ(m.nOverlappingPairs, 4);
    EXPECT_EQ(m.nColisionData, 0);
}

TEST_F(cPhysPairSearch, BoxesInDifferentLeavesAreNeverPaired)
{
    cPhysManager m(4, 0);
    // Touching at x = 192, the cells' boundary: no shared leaf.
    AddBox(m, tVect3(191.5f, 100.0f, 160.0f));
    AddBox(m, tVect3(192.5f, 100.0f, 160.0f));
    m.TestColisions();
    EXPECT_EQ(m.nTestedPairs, 0);
    EXPECT_EQ(m.nColisionData, 0);
    // Objects of another manager are not partners, however close.
    cPhysManager other(4, 0);
    AddBox(other, tVect3(191.6f, 100.2f, 160.0f));
    m.TestColisions();
    EXPECT_EQ(m.nTestedPairs, 0);
    EXPECT_EQ(m.nColisionData, 0);
    // Objects without an entity take part in no pair.
    cPhysicsObject* loose = snew<cPhysicsObject>(10.0f, 0.5f, 0.5f, 0.5f, 0);
    loose->SetPosition(tVect3(191.6f, 100.0f, 160.0f));
    loose->TestAllColisions();
    ASSERT_EQ(m.AddObject(loose, 0.5f, 0.5f, 0.5f), 1);
    m.TestColisions();
    EXPECT_EQ(m.nTestedPairs, 0);
}

TEST_F(cPhysPairSearch, FastObjectsWidenTheirThinAxes)
{
    cPhysManager m(4, 0);
    cPhysManager::countManIndex = -1;
    // A 4 x 0.1 x 4 plate and a box 1.5 above it, apart.
    cPhysicsObject* plate = snew<cPhysicsObject>(10.0f, 2.0f, 0.05f, 2.0f, 0);
    plate->SetPosition(kOpenSpot + tVect3(0, 20, 0));
    plate->TestAllColisions();
    Carry(plate);
    ASSERT_EQ(m.AddObject(plate, 2.0f, 0.05f, 2.0f), 1);
    AddBox(m, kOpenSpot + tVect3(0, 21.6f, 0), 0.05f);
    const struct
    {
        float speed;
        int overlaps;
    } cases[] = {{1.0f, 0}, {50.0f, 2}};   // 0.04 x 50 = 2.0 added on y only
    for (const auto& c : cases)
    {
        m.nOverlappingPairs = 0;
        plate->physObj->linearSpeed = tVect3(0, c.speed, 0);
        m.TestColisions();
        EXPECT_EQ(m.nOverlappingPairs, c.overlaps) << c.speed;
        EXPECT_EQ(m.nColisionData, 0);
    }
}

TEST_F(cPhysPairSearch, ExactObjectsByBoxAndByBrushes)
{
    cPhysManager m(4, 0);
    cPhysicsObject* crate = AddBox(m, kOpenSpot + tVect3(0, 10.0f, 0));
    cPhysicsObject* hull = AddBox(m, kOpenSpot + tVect3(0.9f, 10.0f, 0));
    // Exact boxes: tested with BoxVsBox, reported once.
    crate->physObj->flags |= PHYS_STATE_HAS_COL_MODEL;
    hull->physObj->flags |= PHYS_STATE_HAS_COL_MODEL;
    crate->colLOD = hull->colLOD = 1;
    // The scratch record as another pair left it, with its support points:
    // the box test's record carries none of them.
    m.colision.nPoints = 4;
    m.TestColisions();
    ASSERT_EQ(m.nColisionData, 1);
    EXPECT_NEAR(m.colisionData[0].colision.depth, 0.1f, 1e-3f);
    EXPECT_EQ(m.colisionData[0].colision.nPoints, 0);

    // The hull as three brushes: one flagged 0x2, one whose bound misses the
    // crate, one touching it. Only the touching one is reported.
    tBspModelPart parts[3] = {};
    const float offsets[3] = {-0.3f, 3.0f, -0.3f};
    for (int k = 0; k < 3; ++k)
    {
        parts[k].axes[0] = xAxis;
        parts[k].axes[1] = yAxis;
        parts[k].axes[2] = zAxis;
        parts[k].half[0] = parts[k].half[1] = parts[k].half[2] = 0.5f;
        parts[k].centre = tVect3(offsets[k], 0, 0.1f * k);
        const tVect3 c = hull->physObj->position + parts[k].centre;
        parts[k].worldBound = tAABB(c, 0.5f);
    }
    parts[0].flags = 0x2;
    cBspModel model;
    model.m_pParts = parts;
    model.m_nParts = 3;
    model.m_bound = tAABB(hull->physObj->position, 4.0f);
    for (int k = 0; k < 3; ++k)
    {
        model.m_axes[k] = k == 0 ? xAxis : k == 1 ? yAxis : zAxis;
        model.m_extents[k] = 0.5f;
    }
    // The model does not own the parts: they go before it does.
    struct tRelease
    {
        cBspModel& model;
        ~tRelease()
        {
            model.m_pParts = nullptr;
            model.m_nParts = 0;
        }
    } release{model};
    m.SetColModel(1, &model);
    hull->colLOD = 2;
    m.TestColisions();
    ASSERT_EQ(m.nColisionData, 1);
    EXPECT_NEAR(m.colisionData[0].colision.depth, 0.4f, 1e-3f);
    // A crate that is not exact meets the brushes the same way.
    crate->physObj->flags &= ~uint32_t(PHYS_STATE_HAS_COL_MODEL);
    m.TestColisions();
    EXPECT_EQ(m.nColisionData, 1);
    // Every brush skipped: nothing.
    parts[2].flags = 0x2;
    m.TestColisions();
    EXPECT_EQ(m.nColisionData, 0);
}

// A vehicle whose hull is two boxes a little apart along x, as its
// collision model would give them.
class cTwoHullVehicle : public cPhysVehicle
{
public:
    void UpdateCollModel() override
    {
        ++updates;
        for (int k = 0; k < 2; ++k)
        {
            MakeBox(0.5f, 0.5f, 0.5f, hull[k]);
            hull[k].centre = physObj->position + tVect3(k ? 0.6f : -0.6f, 0, 0);
            TransformBox(hull[k]);
        }
        collBoxes = hull;
        nCollBoxes = 2;
    }
    _tBox hull[2];
    int updates = 0;
};

TEST_F(cPhysPairSearch, VehicleHullBoxesAgainstACrate)
{
    cPhysManager m(4, 0);
    cTwoHullVehicle* car = snew<cTwoHullVehicle>();
    car->SetPosition(kOpenSpot + tVect3(0, 10, 0));
    car->TestAllColisions();
    Carry(car);
    ASSERT_EQ(m.AddObject(car, 1.1f, 0.5f, 0.5f), 1);
    m.AddObject2ForceActivate(car);
    m.ActivateObjects();
    car->physObj->flags |= PHYS_STATE_HAS_COL_MODEL;
    car->colLOD = 1;
    const struct
    {
        float x;
        int contacts;
    } cases[] = {
        {1.5f, 1},    // only the +x hull box reaches the crate
        {3.0f, 0},    // the geometric boxes are apart: no hull box is tried
        {0.0f, 2},    // the crate sits across both hull boxes
    };
    cPhysicsObject* crate = AddBox(m, kOpenSpot + tVect3(cases[0].x, 10, 0));
    for (const auto& c : cases)
    {
        Place(m, crate, kOpenSpot + tVect3(c.x, 10, 0));
        crate->entity->SetAABBUpdated(0);
        car->updates = 0;
        m.TestColisions();
        EXPECT_EQ(m.nColisionData, c.contacts) << c.x;
        EXPECT_GE(car->updates, c.contacts ? 1 : 0) << "hull boxes refreshed before the refinement";
        for (int k = 0; k < m.nColisionData; ++k)
            EXPECT_EQ(m.colisionData[k].kind, 0);
    }
}

}
