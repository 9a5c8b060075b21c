// Shared helpers of the value groups: string words and scope-owned blocks.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/vm_values.h"

const char* tScrValues::Text(uint32_t address, uint32_t* length)
{
    GUARD_BEGIN("tScrValues::Text");
    // Address 0 never reaches the script space: it gets a literal and a length of 0, so callers
    // can use the result without a null test.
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
    // Until AddGCLink returns, no record owns the block, so a throw there has to free it here. The
    // rethrow then lets the failure go on as if nothing had been allocated.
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

uint32_t tScrValues::CopyText(const char* text, uint32_t length)
{
    GUARD_BEGIN("tScrValues::CopyText");
    // Tested before length + 1 is formed: a length of 0xFFFFFFFF would wrap to 0 and the copy
    // would run far past the block.
    if (length >= SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW)
        tScrOps::Fail("Script string of %u bytes\n", length);
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t block = space.Alloc(length + 1u);
    uint8_t* out = static_cast<uint8_t*>(space.WritePtr(block, length + 1u));
    CrtMemmove(out, text, length);
    out[length] = 0;
    return block;
    GUARD_END;
}
