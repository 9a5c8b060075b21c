// The stand-in pair search (phys_pair_search.h): every active object
// against every other object of its manager.
#include "physics/phys_pair_search.h"

#include "core/guard.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"

void AskBsp(cPhysManager* manager, cBspTree*)
{
    GUARD_BEGIN("AskBsp");
    if (!manager || !manager->objects)
        return;
    cPhysManager& m = *manager;
    cPhysListBase* active = ListOf(m.activeList);
    for (int k = 0; active && k < active->count; ++k)
    {
        const int ia = active->indices[k];
        cPhysicsObject* a = ia >= 0 && ia < m.maxObjects ? m.objects[ia] : nullptr;
        if (!a)
            continue;
        for (int ib = 0; ib < m.objectSlots; ++ib)
        {
            cPhysicsObject* b = m.objects[ib];
            if (!b || b == a || InList(a->objList2, b))
                continue;
            JoinList(a->objList2, b);
            JoinList(b->objList2, a);
            ++m.nOverlappingPairs;
            if (!m.StillTestColision(a, b))
                continue;
            ++m.nTestedPairs;
            int swapped = 0;
            if (m.TestColision(a, b, swapped))
                m.AddPhysManagerColisionData(a, b, m.colision, swapped);
        }
    }
    GUARD_END;
}
