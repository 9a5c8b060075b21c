/*
 * Builds an empty skeleton container with snew, the allocation form the world pairs with sdelete.
 */
#include "physics/rigid_skel_ctrl.h"

#include "core/guard.h"
#include "core/memory.h"

namespace PHYSICS {

cPhysSkelCtrl* CreatePhysSkelCtrl()
{
    GUARD_BEGIN("PHYSICS::CreatePhysSkelCtrl");
    return snew<cPhysSkelCtrl>();
    GUARD_END;
}

} // namespace PHYSICS
