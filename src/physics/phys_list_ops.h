#pragma once
// Null-tolerant access to a manager's index lists: a manager that was
// destroyed (or an object without one) has no lists, and every caller
// treats that as an empty list.
#include "physics/phys_list.h"

inline cPhysListBase* ListOf(cPhysList* list)
{
    return list ? list->impl : nullptr;
}

inline int ListCount(cPhysList* list)
{
    cPhysListBase* l = ListOf(list);
    return l ? l->count : 0;
}

inline void JoinList(cPhysList* list, cPhysicsObject* o)
{
    if (cPhysListBase* l = ListOf(list))
        l->AddObject2List(o);
}

inline void LeaveList(cPhysList* list, cPhysicsObject* o)
{
    if (cPhysListBase* l = ListOf(list))
        l->RemoveObjectFromList(o);
}

inline int InList(cPhysList* list, cPhysicsObject* o)
{
    cPhysListBase* l = ListOf(list);
    return l ? l->IsObjectInList(o) : 0;
}

inline void EmptyList(cPhysList* list)
{
    if (cPhysListBase* l = ListOf(list))
        l->ResetList();
}
