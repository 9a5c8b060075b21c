/*
 * Makes the map's door model, wraps it in an entity and turns it between two fixed rotations. Each
 * turn is followed by a relink, because the world tracks the entity by its box. Without a door,
 * the update does nothing.
 */
#include "demo_door.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "model/model_manager.h"
#include "world/bsp_tree.h"

namespace
{
cModel* g_pDoor = nullptr;
cObjEntity* g_pDoorEntity = nullptr;
const int kSwingFrames = 180;
const m3x3 kShut(1, 0, 0, 0, 1, 0, 0, 0, 1);
const m3x3 kOpen(0, 1, 0, -1, 0, 0, 0, 0, 1);   // a quarter turn about the hinge axis

// Needs the model, the entity and g_bsp to be non-null; callers check first.
void Relink()
{
    tAABB box;
    g_pDoor->GetAABB(box);
    g_pDoorEntity->SetAABB(box);
    g_bsp->UpdateEntity(g_pDoorEntity);
}
}   // namespace

void DemoDoorInit()
{
    GUARD_BEGIN("DemoDoorInit");
    if (!g_bsp || !modelManager)
        return;
    g_pDoor = modelManager->GetModel("~door", 0);
    if (!g_pDoor)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: the map has no door\n");
        return;
    }
    g_pDoorEntity = snew<cObjEntity>();
    g_pDoorEntity->SetModel(g_pDoor);
    Relink();
    cDebugSystem::SendToLog(CH_APP, "demo: door made through the model manager\n");
    GUARD_END;
}

cModel* DemoDoorModel() { return g_pDoor; }

void DemoDoorUpdate(int frame)
{
    GUARD_BEGIN("DemoDoorUpdate");
    if (!g_pDoor || !g_bsp || frame % kSwingFrames)
        return;
    // Odd multiples of 180 open it: frame 180 gives 1 (open), frame 360 gives 0 (shut). It turns
    // in one step.
    const int open = (frame / kSwingFrames) & 1;
    g_pDoor->SetRot(open ? kOpen : kShut);
    Relink();
    GUARD_END;
}

void DemoDoorDone()
{
    GUARD_BEGIN("DemoDoorDone");
    if (g_pDoorEntity)
    {
        // The entity leaves the world and lets go of the model before its release; only then is
        // the model removed.
        if (g_bsp)
            g_bsp->ClearEntity(g_pDoorEntity);
        g_pDoorEntity->SetModel(nullptr);
        g_pDoorEntity->InternalRelease();
        g_pDoorEntity = nullptr;
    }
    if (g_pDoor && modelManager)
        modelManager->RemoveModel(g_pDoor, 1);
    g_pDoor = nullptr;
    GUARD_END;
}
