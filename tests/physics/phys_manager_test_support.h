#pragma once
// Helpers of the physics manager tests: a fixture that resets the manager
// counter, the bridge and the speeds around each test, objects made the
// way a host makes them, and a manager whose collision steps give every
// object a floor at y = 0 (and, when asked, boxes touching side by side a
// pair contact), solved through the facade.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/memory.h"
#include "math/constants.h"
#include "phys_obj_test_support.h"
#include "physics/phys_bridge.h"
#include "physics/phys_list.h"
#include "physics/phys_manager.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "platform/message_box.h"

namespace phys_manager_test {

// No bridge (the one a manager made is deleted) and the manager counter back.
inline void ResetManagerStatics()
{
    if (g_pPhysBridge)
    {
        cPhysBridge* bridge = g_pPhysBridge;
        g_pPhysBridge = nullptr;
        sdelete(bridge);
    }
    cPhysManager::countManIndex = -1;
    PhysBridgeResetClocks();
}

class cManagerTest : public phys_obj_test::cPhysWorldLogTest
{
protected:
    void SetUp() override
    {
        phys_obj_test::cPhysWorldLogTest::SetUp();
        Reset();
        m_speeds = cPhysicsObject::speed;
        cPhysicsObject::speed = PHYS_DEFAULT_SPEEDS;
    }
    void TearDown() override
    {
        Reset();
        cPhysicsObject::speed = m_speeds;
        phys_obj_test::cPhysWorldLogTest::TearDown();
    }

private:
    static void Reset() { ResetManagerStatics(); }
    tSpeeds m_speeds;
};

// A box of mass m and half size h (kg, m).
inline cPhysicsObject* NewBox(float m = 10.0f, float h = 0.5f)
{
    return snew<cPhysicsObject>(m, h, h, h, 0);
}

// A mover made a player.
inline cPhysicsObject* NewPlayer()
{
    cPhysicsObject* o = snew<cPhysicsObject>(80.0f, 1);
    o->MakePlayer(1);
    return o;
}

// The member slots of a manager list.
inline std::vector<int> Members(cPhysList* l)
{
    std::vector<int> v;
    for (int k = 0; l && l->impl && k < l->impl->count; ++k)
        v.push_back(l->impl->indices[k]);
    return v;
}

inline bool Has(cPhysList* l, cPhysicsObject* o)
{
    return l && l->impl && l->impl->IsObjectInList(o);
}

// Floors at y = 0 for every active object (its extents from its
// dimensions; a sphere by its radius), and with pairs on, axis-aligned
// pair contacts solved by the lower slot. Counts the frame's calls.
class cFloorManager : public cPhysManager
{
public:
    cFloorManager(int objects, int joints) : cPhysManager(objects, joints) {}

    bool pairs = false;
    int steps = 0;
    std::string order;   // one letter per frame operation while recording
    bool record = false;

    void ActivateUserObjects() override { Note('a'); cPhysManager::ActivateUserObjects(); }
    void ActivateObjects() override { Note('b'); cPhysManager::ActivateObjects(); }
    void ComputeForcesAndTorques() override { Note('c'); cPhysManager::ComputeForcesAndTorques(); }
    void ComputeConstraints() override { Note('d'); cPhysManager::ComputeConstraints(); }
    void Integrate(float step) override { Note('e'); cPhysManager::Integrate(step); }
    void Flush() override { Note('f'); cPhysManager::Flush(); }
    void TestColisions() override { Note('g'); ++steps; cPhysManager::TestColisions(); }
    void ApplyConstraints() override { Note('i'); cPhysManager::ApplyConstraints(); }
    void DeactivateObjects() override { Note('j'); cPhysManager::DeactivateObjects(); }
    void SetState() override { Note('l'); cPhysManager::SetState(); }

    void SolveColisions() override
    {
        Note('h');
        std::vector<cPhysicsObject*> act;
        for (int i : Members(activeList))
            act.push_back(objects[i]);
        for (cPhysicsObject* o : act)
        {
            o->physObj->touchedPlane = 0;
            o->physObj->nRestingPoints = 0;
        }
        if (pairs)
            for (size_t i = 0; i < act.size(); ++i)
                for (size_t k = i + 1; k < act.size(); ++k)
                {
                    _tColision col;
                    if (!PairContact(*act[i], *act[k], col))
                        continue;
                    cPhysicsObject* a = act[i];
                    cPhysicsObject* b = act[k];
                    if (b->physObj->objIndex < a->physObj->objIndex)
                        std::swap(a, b), col.normal = -col.normal;
                    a->physObj->ResetColisionImpulses();
                    b->physObj->ResetColisionImpulses();
                    a->SolveColisions(b, col, nullVect);
                }
        for (cPhysicsObject* o : act)
            o->physObj->ResetPlaneContacts();
        for (cPhysicsObject* o : act)
        {
            _tColision col;
            if (!FloorContact(*o, col))
                continue;
            o->physObj->ResetColisionImpulses();
            o->SolveColisions(nullptr, col, nullVect);
            // The footprint the object rests on.
            const tVect3 e = Extents(*o), c = o->physObj->position;
            const float corner[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
            for (const auto& k : corner)
                o->physObj->AddColisionPoint(tVect3(c.x + k[0] * e.x, 0.0f, c.z + k[1] * e.z));
        }
        for (cPhysicsObject* o : act)
            o->physObj->ResetLevelFromGround();
    }

    static tVect3 Extents(const cPhysicsObject& o)
    {
        const tVect3 d = o.dimensions;
        if (o.geometricType == PHYS_OBJ_SPHERE)
            return tVect3(d.x, d.x, d.x);
        if (o.geometricType == PHYS_OBJ_CYLINDER)
            return tVect3(d.x, d.y, d.x);
        return d;
    }

    static int FloorContact(const cPhysicsObject& o, _tColision& col)
    {
        const tVect3 c = o.physObj->position;
        const float s = Extents(o).y;
        if (c.y >= s)
            return 0;
        col = _tColision{};
        col.normal = yAxis;
        col.depth = s - c.y;
        col.point = tVect3(c.x, 0.0f, c.z);
        col.points[0] = col.point;
        col.nPoints = 1;
        col.reference = c;
        return 1;
    }

    // Boxes within 1 mm along the axis of least overlap; the normal from a to b.
    static int PairContact(const cPhysicsObject& a, const cPhysicsObject& b, _tColision& col)
    {
        const tVect3 pa = a.physObj->position, pb = b.physObj->position;
        const tVect3 ea = Extents(a), eb = Extents(b);
        int axis = -1;
        float least = 0.0f;
        float mid[3];
        for (int k = 0; k < 3; ++k)
        {
            const float lo = std::fmax(pa[k] - ea[k], pb[k] - eb[k]);
            const float hi = std::fmin(pa[k] + ea[k], pb[k] + eb[k]);
            if (hi <= lo - 0.001f)
                return 0;
            mid[k] = 0.5f * (lo + hi);
            if (axis < 0 || hi - lo < least)
            {
                axis = k;
                least = hi - lo;
            }
        }
        col = _tColision{};
        float n[3] = {0.0f, 0.0f, 0.0f};
        n[axis] = pb[axis] >= pa[axis] ? 1.0f : -1.0f;
        col.normal = tVect3(n[0], n[1], n[2]);
        col.depth = std::fmax(least, 0.0f);
        col.point = tVect3(mid[0], mid[1], mid[2]);
        col.points[0] = col.point;
        col.nPoints = 1;
        col.reference = pa;
        return 1;
    }

private:
    void Note(char c)
    {
        if (record)
            order += c;
    }
};

} // namespace phys_manager_test
