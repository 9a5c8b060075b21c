#pragma once
// Typed object records from file data. CreateInstance<T>(file) shows the
// family assertion box for an id of another family; file data must never
// do that, so loaders of records whose class the file chooses use this
// form and refuse the file themselves when it gives null.
#include "core/guard.h"
#include "model/model_replicator.h"

// Reads the u16 type id (into id) and makes its class when that class is T
// or derives from it; null for an unregistered id, an id of another family
// or a record the file cuts short (the reader is then marked).
template <class T>
T* CreateTypedRecord(cModelFileLoad* file, unsigned short& id)
{
    GUARD_BEGIN("CreateTypedRecord");
    id = ReadModelTypeId(file);
    const cModelReplicator* type = cModelReplicator::Find(id);
    if (!type || !type->IsKindOf(MODEL_REPLICATOR(T)))
        return nullptr;
    return CreateInstance<T>(type);
    GUARD_END;
}
