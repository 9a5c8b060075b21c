#pragma once
// An entity that carries a physics object through a loaded level's leaves:
// the manager's pair search finds partners by entity. It owns neither the
// object nor a place in any entity list; for the physics checks in tools/.
#include "entity/obj_entity.h"
#include "physics/physics_object.h"

namespace phys_sleep_test {

class cLevelEntity : public cObjEntity
{
public:
    explicit cLevelEntity(cPhysicsObject* o)
    {
        SetPhysObj(o);
        o->SetEntity(this);
    }
    ~cLevelEntity() override { m_pPhysObj = nullptr; }
    void Destroy() override {}
};

} // namespace phys_sleep_test
