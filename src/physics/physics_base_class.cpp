/*
 * Supplies the do-nothing defaults that derived physics classes can override.
 */
#include "physics/physics_base_class.h"

cPhysicsBaseClass::~cPhysicsBaseClass() {}

int cPhysicsBaseClass::Load(cByteStream*)
{
    return 0;
}

int cPhysicsBaseClass::Save(cByteStream*)
{
    return 0;
}

void cPhysicsBaseClass::Draw() {}
