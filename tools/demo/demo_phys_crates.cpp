#include "demo_phys_crates.h"

#include <memory>
#include <vector>

#include "app/console.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "physics/phys_bridge.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "world/bsp_tree.h"

namespace {

constexpr float kCrateHalf = 0.3f;
constexpr float kCrateMass = 8.0f;
constexpr int kCrateSlots = 12;
// The water cell of the generated level's first room (x 64 .. 128,
// y 64 .. 128, z 256 .. 320).
const tVect3 kWaterCell(96.0f, 64.0f, 288.0f);

// An entity that only carries a physics object.
class cDemoPhysEntity : public cObjEntity
{
public:
    explicit cDemoPhysEntity(cPhysicsObject* o)
    {
        SetPhysObj(o);
        o->SetEntity(this);
    }
    void Destroy() override {}
};

std::vector<std::unique_ptr<cDemoPhysEntity>> g_entities;
cPhysManager* g_pCrates = nullptr;
int g_nResting = 0, g_nStack = 0, g_nFloating = 0, g_nSlider = 0, g_nThrown = 0;
int g_nUpdates = 0;
// The frame whose update reports how many crates sleep (6.7 s at 60 frames
// a second: the drop, the stack and the throw have settled, and half a
// second still has put them to sleep).
constexpr int kSleepReportFrame = 400;

// Crates held by the manager and not in its active list.
int Asleep(cPhysManager& m)
{
    int n = 0;
    for (int i = 0; i < kCrateSlots; i++)
        if (cPhysicsObject* o = m.GetObjectA(i))
            n += o->IsInActiveList() ? 0 : 1;
    return n;
}

void SetDebugDump(int value) { g_nPhysDebugDump = value; }

cPhysicsObject* Crate(const tVect3& at, int swims = 0)
{
    cPhysicsObject* o = snew<cPhysicsObject>(kCrateMass, kCrateHalf, kCrateHalf, kCrateHalf, 0);
    o->SetPosition(at);
    o->TestAllColisions();
    if (swims)
        o->physObj->flags |= PHYS_STATE_CAN_SWIM;
    DemoPhysCarry(o);
    g_pCrates->AddObject(o, kCrateHalf, kCrateHalf, kCrateHalf);
    return o;
}

tVect3 Rel(const cPhysicsObject* o) { return o->physObj->position - DemoPhysOrigin(); }

}

tVect3 DemoPhysOrigin()
{
    return tVect3(192.0f, 64.0f, 224.0f);
}

void DemoPhysCarry(cPhysicsObject* o)
{
    if (o)
        g_entities.push_back(std::make_unique<cDemoPhysEntity>(o));
}

void DemoPhysUncarry(const cPhysManager* manager)
{
    for (auto& e : g_entities)
        if (cPhysicsObject* o = e->GetPhysObj())
            if (o->GetPhysManager() == manager)
            {
                if (g_bsp)
                    g_bsp->ClearEntity(e.get());
                o->SetEntity(nullptr);
                e->SetPhysObj(nullptr);
            }
}

void DemoPhysCratesInit()
{
    GUARD_BEGIN("cDemo::DemoPhysCratesInit");
    if (!g_bsp || g_pCrates)
        return;
    g_pCrates = snew<cPhysManager>(kCrateSlots, 0);
    g_nUpdates = 0;
    const tVect3 o = DemoPhysOrigin();
    const float h = kCrateHalf;
    // Two crates dropped onto the floor.
    g_nResting = 0;
    Crate(o + tVect3(6.0f, 1.0f, -4.0f));
    Crate(o + tVect3(7.0f, 2.0f, -4.0f));
    // A stack of three, and one thrown into it from the side.
    g_nStack = 2;
    for (int k = 0; k < 3; ++k)
        Crate(o + tVect3(-6.0f, h + 2.0f * h * float(k) + 0.01f * float(k), -4.0f));
    g_nThrown = 5;
    Crate(o + tVect3(-7.2f, 5.0f * h + 0.1f, -4.0f))->SetLinearSpeed(tVect3(9.0f, 1.0f, 0.0f));
    // Thrown at the room's far wall (z 320), along it.
    g_nSlider = 6;
    Crate(o + tVect3(0.0f, 0.5f, 93.0f))->SetLinearSpeed(tVect3(3.0f, 0.0f, 6.0f));
    // Two swimming crates in the water cell (its top at y 128): one let go
    // under the surface, one dropped into it from half a metre above.
    g_nFloating = 7;
    Crate(kWaterCell + tVect3(-10.0f, 63.0f, 0.0f), 1);
    Crate(kWaterCell + tVect3(10.0f, 64.8f, 10.0f), 1);
    if (console)
        console->AddStaticFunc("demo_phys_debug_dump", ConsoleStaticFunc(SetDebugDump), CVAR_INT, -1);
    cDebugSystem::SendToLog(CH_APP, "demo: physics crates: %d in the level, 2 of them swimming\n", g_pCrates->nObjects);
    GUARD_END;
}

void DemoPhysCratesUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoPhysCratesUpdate");
    if (!g_pCrates)
        return;
    struct tHideBridge
    {
        cPhysBridge* bridge = g_pPhysBridge;
        tHideBridge() { g_pPhysBridge = nullptr; }
        ~tHideBridge() { g_pPhysBridge = bridge; }
    } hidden;
    g_pCrates->Update(dt);
    if (++g_nUpdates == kSleepReportFrame)
        cDebugSystem::SendToLog(CH_APP, "demo: physics crates: %d of %d asleep at frame %d\n", Asleep(*g_pCrates),
                                g_pCrates->nObjects, g_nUpdates);
    GUARD_END;
}

void DemoPhysCratesFrame(int)
{
    GUARD_BEGIN("cDemo::DemoPhysCratesFrame");
    for (int i = 0; g_pCrates && i < kCrateSlots; i++)
        if (cPhysicsObject* o = g_pCrates->GetObjectA(i))
            o->Draw();
    GUARD_END;
}

void DemoPhysCratesDone()
{
    GUARD_BEGIN("cDemo::DemoPhysCratesDone");
    if (g_pCrates)
    {
        cPhysManager& m = *g_pCrates;
        auto at = [&](int i) { return Rel(m.GetObjectA(i)); };
        cDebugSystem::SendToLog(CH_APP, "demo: crates dropped rest at y %.3f, %.3f\n", at(g_nResting).y,
                                at(g_nResting + 1).y);
        float top = 0.0f;
        for (int k = 0; k < 3; ++k)
            top = at(g_nStack + k).y > top ? at(g_nStack + k).y : top;
        cDebugSystem::SendToLog(CH_APP, "demo: crate stack top at y %.3f, the thrown crate at (%.3f, %.3f, %.3f)\n", top,
                                at(g_nThrown).x, at(g_nThrown).y, at(g_nThrown).z);
        cDebugSystem::SendToLog(CH_APP, "demo: crate thrown at the wall at (%.3f, %.3f, %.3f)\n", at(g_nSlider).x,
                                at(g_nSlider).y, at(g_nSlider).z);
        const tVect3 f0 = m.GetObjectA(g_nFloating)->physObj->position, f1 = m.GetObjectA(g_nFloating + 1)->physObj->position;
        cDebugSystem::SendToLog(CH_APP, "demo: swimming crates at y %.3f, %.3f (water top y 128), in water %d, %d\n", f0.y,
                                f1.y, (m.GetObjectA(g_nFloating)->physObj->flags & PHYS_STATE_IN_WATER) ? 1 : 0,
                                (m.GetObjectA(g_nFloating + 1)->physObj->flags & PHYS_STATE_IN_WATER) ? 1 : 0);
    }
    DemoPhysUncarry(g_pCrates);
    quietsdelete(g_pCrates);
    if (g_bsp)
        for (auto& e : g_entities)
            g_bsp->ClearEntity(e.get());
    g_entities.clear();
    g_nPhysDebugDump = 0;
    GUARD_END;
}
