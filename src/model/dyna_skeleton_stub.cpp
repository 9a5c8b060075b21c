// Stand-in of the dyna skeleton (dyna_skeleton.h).
#include "model/dyna_skeleton.h"

#include "core/guard.h"
#include "core/memory.h"

// Gives the base skeleton type a minimal form that can be registered, created and destroyed but
// holds no physics: Load consumes nothing and Save writes just the type id, so both agree on a
// record without payload.
cModelReplicator cDynaSkeleton::m_replModel("DynaSkeletonBase", cDynaSkeleton::CreateModel, nullptr);

void* cDynaSkeleton::CreateModel()
{
    return ModelCreate<cDynaSkeleton>();
}

void cDynaSkeleton::Destroy()
{
    GUARD_BEGIN("cDynaSkeleton::Destroy");
    sdelete(this);
    GUARD_END;
}

void cDynaSkeleton::Load(cModelFileLoad*)
{
}

void cDynaSkeleton::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cDynaSkeleton::Save");
    GetReplicator().WriteType(file);
    GUARD_END;
}

cDynaSkeleton* cDynaSkeleton::Clone() const
{
    GUARD_BEGIN("cDynaSkeleton::Clone");
    return CreateInstance<cDynaSkeleton>(this);
    GUARD_END;
}
