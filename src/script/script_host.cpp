#include "script/script_host.h"

#include "app/cmd_line.h"
#include "core/guard.h"

// Defined by the application shell; weak so that a program without it
// links and sees null.
extern cCmdLine* command_line __attribute__((weak));

cCmdLine* ScrCommandLine()
{
    GUARD_BEGIN("ScrCommandLine");
    return &command_line ? command_line : nullptr;
    GUARD_END;
}

// The type check of the sanitizer build would need cCmdLine's type
// information, which only the shell's own objects carry.
__attribute__((no_sanitize("vptr"))) int ScrCommandLineHas(const char* token)
{
    GUARD_BEGIN("ScrCommandLineHas");
    cCmdLine* line = ScrCommandLine();
    return line && line->Search(token, 0) >= 0 ? 1 : 0;
    GUARD_END;
}
