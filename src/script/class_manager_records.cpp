// The record paths of the class manager that cBaseClass's latent waits and
// the exported "GetInstance" use.
//
// Stand-in: the manager has no object list yet, so no index names an
// entry: GetRecordObject answers 0, SwitchRecordToBack does nothing and
// GetInstance fills {0, -1, -1}. The object list replaces this file with
// the real paths and keeps these contracts (class_manager.h).
#include "core/guard.h"
#include "script/class_manager.h"
#include "script/native_call.h"

int cClassManager::GetRecordObject(int index, cBaseClass** object)
{
    GUARD_BEGIN("cClassManager::GetRecordObject");
    (void)index;
    (void)object;
    return 0;
    GUARD_END;
}

void cClassManager::SwitchRecordToBack(int index)
{
    GUARD_BEGIN("cClassManager::SwitchRecordToBack");
    (void)index;
    GUARD_END;
}

void cClassManager::GetInstance(int index, ScrRef* ref, int classFilter)
{
    GUARD_BEGIN("cClassManager::GetInstance");
    (void)index;
    (void)classFilter;
    if (ref)
        ref->Set(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    GUARD_END;
}
