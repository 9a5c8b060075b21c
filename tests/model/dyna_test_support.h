#pragma once
// Shared piece of the ragdoll tests: a dyna control's typed record read
// back through the type registry and written again.
#include <string>

#include "model/dyna_control.h"
#include "model/model_typed_record.h"
#include "model_file_memory.h"

// The bytes a control read from record (under parent) writes; "" when the
// record names no dyna control.
inline std::string DynaControlRewrite(const std::string& record, cDynaSkeleton* parent)
{
    cModelFileLoadMem in(record, "control.bin");
    unsigned short id = 0;
    cDynaControl* back = CreateTypedRecord<cDynaControl>(&in, id);
    if (!back)
        return std::string();
    back->SetParent(parent);
    back->Load(&in);
    cModelFileSaveMem again;
    back->Save(&again);
    back->Destroy();
    return again.Bytes();
}
