/*
 * Hands a native function's text result to the script by copying it into a new script heap string;
 * null text gives 0.
 */
#include "script/native_call.h"

#include "core/crt_calls.h"

uint32_t tarvik_detail::ScrNewResultString(const char* text)
{
    GUARD_BEGIN("ScrNewResultString");
    if (!text)
        return 0;
    const size_t length = CrtStrlen(text);
    if (length >= SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW)
        ENGINE_ERROR(CH_SCRIPT, "Native string result of %zu bytes is too long for script memory\n", length);
    return ScriptSpace::Get().NewString(text, static_cast<uint32_t>(length));
    GUARD_END;
}
