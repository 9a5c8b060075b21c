// Shared helpers of the value groups: string words and scope-owned blocks.
#include "core/guard.h"
#include "script/vm_values.h"

const char* tScrValues::Text(uint32_t address, uint32_t* length)
{
    GUARD_BEGIN("tScrValues::Text");
    if (!address)
    {
        *length = 0;
        return "";
    }
    return ScriptSpace::Get().CStr(address, length);
    GUARD_END;
}

uint32_t tScrValues::ScopeBlock(cVMachine& vm, uint32_t size)
{
    GUARD_BEGIN("tScrValues::ScopeBlock");
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t block = space.Alloc(size);
    cState& state = tScrOps::Cur(vm);
    try
    {
        state.AddGCLink(block, nullptr, state.Memory().GetTop() + 1, SCR_GC_STRING_BLOCK);
    }
    catch (...)
    {
        space.Free(block);
        throw;
    }
    return block;
    GUARD_END;
}

void tScrValues::FreeString(uint32_t address)
{
    GUARD_BEGIN("tScrValues::FreeString");
    if (InHeap(address))
        ScriptSpace::Get().Free(address);
    GUARD_END;
}
