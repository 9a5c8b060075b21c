#pragma once
// The sleep tests' fixture: physics objects in the generated level driven
// only through Update as a game drives them, stepped until they sleep or
// for a time; scenes saved and loaded into another manager; supports taken
// away; boxes of any size and mass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/byte_stream.h"
#include "phys_kept_awake.h"
#include "phys_level_test_support.h"

namespace phys_sleep_test {

using namespace phys_manager_test;
using phys_level_test::kFloorY;
using phys_level_test::kOpenSpot;

constexpr float kStep = 0.01f;

// How a support is taken away: removed or moved, as its scene settled or
// after a save and its load (whose records hold no contacts).
struct tSupportCase
{
    const char* how;
    bool remove;
    bool reload;
};

// The loaded body starts its next step from each plane the unsaved one
// starts from (its normal within 1e-3), a world plane placed where the
// unsaved one's lies.
inline void ExpectPlanesAsUnsaved(const cPhysObj& u, const cPhysObj& l)
{
    for (int c = 0; c < u.nContacts; ++c)
    {
        if (u.contacts[c].otherIndex != -1)
            continue;
        const tPhysContact& p = u.contacts[c];
        const tPhysContact* found = nullptr;
        for (int k = 0; k < l.nContacts && !found; ++k)
            if (l.contacts[k].otherIndex == -1 && VectLen(l.contacts[k].normal - p.normal) < 1e-3f)
                found = &l.contacts[k];
        EXPECT_TRUE(found) << "the plane " << p.normal.x << " " << p.normal.y << " " << p.normal.z;
        // A world plane the box was pushed out of, where it lies: the next
        // step drops it once the box rises off it.
        if (!found)
            continue;
        EXPECT_EQ(found->placed, p.placed) << "the plane " << p.normal.x << " " << p.normal.y << " " << p.normal.z;
        if (p.placed && found->placed)
        {
            EXPECT_NEAR(found->planeAt, p.planeAt, 2e-5f);
        }
    }
}

// The planes a body carries into its next step.
inline int PlaneCount(const cPhysObj& b)
{
    int planes = 0;
    for (int k = 0; k < b.nContacts; ++k)
        planes += b.contacts[k].otherIndex == -1 ? 1 : 0;
    return planes;
}

// A body's energy of motion (J): its speed's, and its turn's about its own
// axes.
inline double MotionEnergy(const cPhysObj& b)
{
    double e = 0.5 / double(b.invMass) * double(VectLenSquared(b.linearSpeed));
    for (int k = 0; k < 3; ++k)
    {
        const double w = Dot(b.angularSpeed, b.orientation.Row(k));
        e += 0.5 * double(b.inertia.m[k][k]) * w * w;
    }
    return e;
}

class cPhysSleep : public phys_level_test::cPhysLevelTest
{
protected:
    // A mover of mass 0 that keeps its speed and passes through the level.
    cPhysicsObject* AddLift(cPhysManager& m, const tVect3& p, const tVect3& h)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(0.0f, 1);
        o->SetPosition(p);
        o->TestAllColisions();
        o->DontTestBspColisions();
        o->IgnoreBspColisions();
        o->physObj->flags |= PHYS_STATE_KEEP_SPEEDS;
        Carry(o);
        EXPECT_EQ(m.AddObject(o, h.x, h.y, h.z), 1);
        return o;
    }
    // Steps until no object is active or the time runs out: the seconds
    // taken, or a negative number when some object is still awake.
    static float SettleWithin(cPhysManager& m, float seconds)
    {
        for (int i = 0; i * kStep < seconds; ++i)
        {
            if (ActiveCount(m) == 0)
                return i * kStep;
            m.Update(kStep);
        }
        return ActiveCount(m) == 0 ? seconds : -1.0f;
    }
    static int ActiveCount(cPhysManager& m) { return m.activeList->impl->count; }
    static void Run(cPhysManager& m, float seconds)
    {
        for (int i = 0; i * kStep < seconds; ++i)
            m.Update(kStep);
    }
    // A column of n unit boxes on the floor at the open spot, each resting
    // on the one below.
    std::vector<cPhysicsObject*> Column(cPhysManager& m, int n, const tVect3& at = kOpenSpot)
    {
        std::vector<cPhysicsObject*> boxes;
        for (int i = 0; i < n; ++i)
            boxes.push_back(AddBox(m, at + tVect3(0, 0.5f + 0.995f * i, 0)));
        return boxes;
    }
    static std::string SaveBlock(cPhysManager& m)
    {
        cByteStream s(1 << 16, 0);
        EXPECT_EQ(m.Save(&s), 1);
        return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
    }
    // Saves m, loads it into a fresh manager of four slots, and expects
    // each of the two boxes (a lower and an upper) to start there from the
    // planes it held unsaved.
    void ExpectLoadedPlanesAsUnsaved(cPhysManager& m, const cPhysicsObject* under, const cPhysicsObject* top)
    {
        cPhysManager fresh(4, 0);
        LoadBlock(fresh, SaveBlock(m));
        for (const cPhysicsObject* o : {under, top})
        {
            const cPhysObj& u = *o->physObj;
            const cPhysObj& l = *fresh.objects[u.objIndex]->physObj;
            ExpectPlanesAsUnsaved(u, l);
            EXPECT_EQ(PlaneCount(l), PlaneCount(u)) << (o == top ? "upper box" : "lower box");
        }
    }
    // For each count of steps up to most: a scene set up by `scene` (its
    // lower and upper box, set going), run that many steps and saved, its
    // two boxes' loaded planes compared with the unsaved ones while the
    // upper box is awake. Returns how many saves were compared.
    template <class Scene>
    int LoadsOfEachStepStartAsUnsaved(int most, const Scene& scene)
    {
        int compared = 0;
        for (int steps = 1; steps <= most; ++steps)
        {
            SCOPED_TRACE(::testing::Message() << "saved after " << steps << " steps");
            {
                cPhysManager m(4, 0);
                const std::pair<cPhysicsObject*, cPhysicsObject*> boxes = scene(m);
                for (int i = 0; i < steps; ++i)
                    m.Update(kStep);
                if (boxes.second->IsInActiveList())
                {
                    ++compared;
                    ExpectLoadedPlanesAsUnsaved(m, boxes.first, boxes.second);
                }
            }
            DropEntities();
        }
        return compared;
    }
    // Loads a saved block into m and gives its objects entities in the
    // world, as a host's entities take their objects back after a load.
    void LoadBlock(cPhysManager& m, const std::string& saved)
    {
        std::vector<unsigned char> copy(saved.begin(), saved.end());
        cByteStream in(1 << 16, 0);
        in.SetBuf(copy.data(), int(copy.size()), 0);
        ASSERT_EQ(m.Load(&in), 1);
        for (int i = 0; i < m.objectSlots; ++i)
            if (cPhysicsObject* o = m.objects[i])
            {
                Carry(o);
                // A ball or a barrel has no box: its bound is its extents'.
                const tVect3 e = o->GetBBox();
                _tBox* box = o->GetBoundingBox();
                o->entity->SetAABB(box ? BoxToAABB(*box) : tAABB(o->physObj->position, e.x, e.y, e.z));
                m_bsp.UpdateEntity(o->entity);
            }
    }
    // A box of half extents h and mass kg at p, turned by the rotation
    // vector turn, awake, with its entity.
    cPhysicsObject* AddSlab(cPhysManager& m, const tVect3& p, const tVect3& h, float kg, const tVect3& turn = nullVect)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(kg, h.x, h.y, h.z, 0);
        o->SetPosition(p);
        if (VectLen(turn) > 0.0f)
            o->SetOrientation(turn);
        o->TestAllColisions();
        Carry(o);
        EXPECT_EQ(m.AddObject(o, h.x, h.y, h.z), 1);
        m.AddObject2ForceActivate(o);
        m.ActivateObjects();
        return o;
    }
    // Builds a scene in m (build settles it), or for a reload in a manager
    // of its own whose saved block m then loads.
    template <class F>
    void Scene(cPhysManager& m, int slots, bool reload, F build)
    {
        if (!reload)
        {
            build(m);
            return;
        }
        std::string saved;
        {
        cPhysManager first(slots, 0);
        build(first);
        if (HasFatalFailure())
            return;
        saved = SaveBlock(first);
        }
        DropEntities();
        LoadBlock(m, saved);
    }
    // Removes the support (the host lets go of its entity first) or moves
    // it to another spot, then steps once.
    void TakeAway(cPhysManager& m, cPhysicsObject* support, const tSupportCase& c, const tVect3& to)
    {
        if (c.remove)
        {
            cObjEntity* e = support->entity;
            m_bsp.ClearEntity(e);
            e->SetPhysObj(nullptr);
            support->SetEntity(nullptr);
            m.RemoveObject(support, 1, 1);
        }
        else
            support->SetPosition(to);
        m.Update(kStep);
    }
};

} // namespace phys_sleep_test
