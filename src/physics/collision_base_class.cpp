/*
 * Gives the virtual methods do-nothing defaults, with -1 as the answer of load and save.
 */
#include "physics/collision_base_class.h"

cCollisionBaseClass::~cCollisionBaseClass() {}

int cCollisionBaseClass::Load(cByteStream*)
{
    return -1;
}

int cCollisionBaseClass::Save(cByteStream*)
{
    return -1;
}

void cCollisionBaseClass::GetAABB(tAABB&) {}

void cCollisionBaseClass::Draw() {}
