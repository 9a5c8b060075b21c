// cPhysVehicle stand-in (phys_vehicle.h).
#include "physics/phys_vehicle.h"

#include "core/guard.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"

cPhysVehicle::cPhysVehicle() : cPhysicsObject(PhysObjType(PHYS_OBJ_VEHICLE), 0)
{}

cPhysVehicle::~cPhysVehicle() = default;

void cPhysVehicle::UpdateCollModel()
{
    GUARD_BEGIN("cPhysVehicle::UpdateCollModel");
    nCollBoxes = 0;
    collBoxes = nullptr;
    cPhysManager* m = physManager;
    const int slot = physObj ? physObj->objIndex : -1;
    if (!m || slot < 0 || slot >= m->maxObjects || m->objects[slot] != this)
        return;
    const tGeometricObject* g = m->geomObjects[slot];
    if (g && g->type == PHYS_OBJ_BOX && g->shape)
    {
        collBoxes = static_cast<_tBox*>(g->shape);
        nCollBoxes = 1;
    }
    GUARD_END;
}
