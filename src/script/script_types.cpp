/*
 * Fills fixed-size channel records and makes the string copies that the script tables own.
 */
#include "script/script_types.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"

void _tChannel::Set(int channelId, const char* channelName)
{
    GUARD_BEGIN("_tChannel::Set");
    id = channelId;
    memset(name, 0, sizeof(name));
    // At most 10 of the 12 bytes are copied, so the zeros set above still end a longer name.
    if (channelName)
        CrtMemcpy(name, channelName, CrtStrnlen(channelName, 10));
    GUARD_END;
}

char* ScrStrDup(const char* text)
{
    GUARD_BEGIN("ScrStrDup");
    return sstrdup(text);
    GUARD_END;
}
