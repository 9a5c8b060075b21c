#pragma once
// Model definitions written to and read from memory, for the definition,
// level and makeup tests and the model-file fuzzing harness.
#include <string>

#include "core/memory.h"
#include "model/model_def.h"
#include "model_file_memory.h"

// The bytes def->Save writes.
inline std::string SaveDefBytes(cModelDef* def)
{
    cModelFileSaveMem out;
    def->Save(&out);
    return out.Bytes();
}

// A definition named name loaded from bytes; errors pass on (the half-read
// definition deleted first). Nothing past the file is ever asked for.
inline cModelDef* LoadDefBytes(const std::string& bytes, const char* name = "test.model",
                               unsigned* overreads = nullptr)
{
    cModelDef* def = snew<cModelDef>();
    def->SetName(name);
    cModelFileLoadMem file(bytes, name);
    try
    {
        def->Load(&file);
    }
    catch (...)
    {
        if (overreads)
            *overreads = file.m_nOverreads;
        sdelete(def);
        throw;
    }
    if (overreads)
        *overreads = file.m_nOverreads;
    return def;
}
