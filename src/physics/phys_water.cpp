// Water, buoyancy and leaf activation (phys_world_tests.h).
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/entity_replicator.h"
#include "entity/obj_entity.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "world/bsp_tree.h"

// Decides whether a physics object is in water and applies the effects. GetMediumProps probes the
// world, swaps the object's air friction for its water friction, marks it as in water and calls
// AddArchimedicForce for the lift; once the object is out, it puts the saved friction back. A
// separate function activates the physics objects in one leaf. The switch below logs the outcome
// at 1 and draws the probe box at 2.
int g_nPhysDebugDump = 0;

namespace {

// The level while the world reports none: far above any object.
const float kWaterNoLevel = 9.0e18f;
const uint32_t kWaterProbeColour = 0xFF77FF55;

const char* WaterEntityName(cObjEntity* e)
{
    cEntityReplicator* r = e->GetReplicator();
    return r && r->m_szEntityType ? r->m_szEntityType : "";
}

// The probe box's twelve edges on the world's debug lines.
void WaterDrawProbe(cBspTree* world, const tAABB& b)
{
    tVect3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = tVect3((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
    // Each edge is drawn only from the corner whose bit is clear, so the 24 pairs of corner and
    // axis give 12 lines and none twice.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                world->AddDebugLine(c[i], c[i | bit], kWaterProbeColour);
}

}

void AddArchimedicForce(cPhysicsObject* o, float level)
{
    GUARD_BEGIN("AddArchimedicForce");
    if (!o || !o->physObj)
        return;
    cPhysObj& b = *o->physObj;
    const float h = o->dimensions.y;
    // Depth of the underside below the surface, position.y being the middle. With h 1, position.y
    // 5.5 and level 5, d is 0.5 and a quarter of the lift applies.
    const float d = level - (b.position.y - h);
    tVect3 gravity(0.0f, 0.0f, 0.0f);
    if (b.weightForceId >= 0 && b.weightForceId < PHYS_MAX_PERM_FORCES)
        gravity = b.permForces[b.weightForceId].force;
    // The lift opposes the object's own weight force, so an archimedicCoef of 0.1 balances it when
    // wholly under. Without a valid weight slot it is zero.
    tVect3 f = (-10.0f * b.archimedicCoef) * gravity;
    // Partly under: the immersed share of the height (a flat object, half
    // height 0, counts as wholly under).
    if (h > 0.0f && d > 0.0f && d < 2.0f * h)
        f = f * (d * 0.5f / h);
    // The water's lift is not the host's push, whoever asks for it.
    const cPhysManager::tForcesFromWithin within(o->physManager);
    o->AddInstForce(f);
    GUARD_END;
}

int GetMediumProps(cPhysicsObject* o)
{
    GUARD_BEGIN("GetMediumProps");
    if (!o || !o->entity || !o->physObj)
        return 0;
    cPhysObj& b = *o->physObj;
    if (!(b.flags & PHYS_STATE_CAN_SWIM))
    {
        if (g_nPhysDebugDump == 1)
            cDebugSystem::SendToLog(0, "Object %s can't sweem\n", WaterEntityName(o->entity));
        return 0;
    }
    if (!g_bsp)
        return 0;
    float level = kWaterNoLevel;
    // A thin column through the middle, 0.02 wide and as tall as the object, so its width plays no
    // part.
    const tVect3 reach(0.01f, o->dimensions.y, 0.01f);
    const tAABB probe(b.position - reach, b.position + reach);
    if (g_nPhysDebugDump == 2)
        WaterDrawProbe(g_bsp, probe);
    const int r = g_bsp->EntInWater(o->entity, probe, level);
    if (r == 1 || r == 2)
    {
        b.waterLevel = level;
        // Saved on entry only: a second save while still in water would store the water friction
        // and lose the original.
        if (!(b.flags & PHYS_STATE_AIR_DRAG_SAVED))
        {
            b.airFriction2 = b.airFriction;
            b.flags |= PHYS_STATE_AIR_DRAG_SAVED;
        }
        b.airFriction = b.waterFrictionCoef;
        b.flags |= PHYS_STATE_IN_WATER;
        AddArchimedicForce(o, level);
        if (g_nPhysDebugDump == 1)
            cDebugSystem::SendToLog(0, "Object %s in water\n", WaterEntityName(o->entity));
        return 1;
    }
    b.flags &= ~uint32_t(PHYS_STATE_IN_WATER);
    if (b.flags & PHYS_STATE_AIR_DRAG_SAVED)
    {
        b.airFriction = b.airFriction2;
        b.flags &= ~uint32_t(PHYS_STATE_AIR_DRAG_SAVED);
    }
    if (g_nPhysDebugDump == 1)
        cDebugSystem::SendToLog(0, "Object %s NOT in water\n", WaterEntityName(o->entity));
    return 0;
    GUARD_END;
    return 0;
}

void ActivatePhysObjectsInLeaf(cBspTree* world, int leaf)
{
    GUARD_BEGIN("ActivatePhysObjectsInLeaf");
    if (!world || leaf < 0 || leaf >= world->m_nLeafs)
        return;
    // FindNextEnt takes no leaf, so the world itself holds the place in the walk; do not start
    // another walk inside this loop.
    for (cObjEntity* e = world->FindFirstEnt(leaf); e; e = world->FindNextEnt())
        if (cPhysicsObject* o = e->GetPhysObj())
            o->ForceActivate();
    GUARD_END;
}
