#pragma once
// The save-and-replay property of the console, shared by the tests and the
// console fuzzing harness: every saved variable that a line can address
// comes back from Save then Load into a fresh console with its type and its
// printed text.
#include <string>

#include "app/console.h"
#include "core/memory.h"

// Whether a configuration line can address the variable: a name Save can
// write (no blank, control byte, "=", ";" or quote; not starting with "%";
// shorter than a line's name) and the first slot of that name, so that no
// function or earlier variable hides it.
inline bool IsReplayableVariable(cConsole* console, cConsoleVar* var)
{
    const char* name = var->GetName();
    if (!name || !*name || name[0] == '%' || std::string(name).size() >= CONSOLE_NAME)
        return false;
    for (const char* p = name; *p; ++p)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 127 || c == '=' || c == ';' || c == '\'' || c == '"')
            return false;
    }
    return console->FindSlot(name) == var;
}

inline std::string ReplayTypeOf(cConsoleVar* var)
{
    char buffer[32] = "";
    var->PrintType(buffer, sizeof(buffer));
    return buffer;
}

inline std::string ReplayPrintOf(cConsoleSlot* slot)
{
    static char buffer[CONSOLE_CFG_LINE * 2];
    buffer[0] = 0;
    slot->Print(buffer, sizeof(buffer));
    return buffer;
}

// Saves console's SLOT_SAVE variables to path, replays the file into a
// fresh console and compares. "" when every replayable variable came back;
// otherwise what differs. Needs the file manager to find path.
inline std::string SaveReplayMismatch(cConsole* console, const char* path)
{
    console->Save(path);
    cConsole* fresh = snew<cConsole>();
    std::string mismatch;
    try
    {
        fresh->Load(path);
        for (int i = 0; i < console->GetSlotCount() && mismatch.empty(); ++i)
        {
            cConsoleSlot* slot = console->GetSlot(i);
            if (slot->GetType() != SLOT_VAR || !slot->IsFlagSet(SLOT_SAVE))
                continue;
            cConsoleVar* var = static_cast<cConsoleVar*>(slot);
            if (!IsReplayableVariable(console, var))
                continue;
            cConsoleSlot* back = fresh->FindSlot(var->GetName());
            std::string name = var->GetName();
            if (!back || back->GetType() != SLOT_VAR)
                mismatch = "'" + name + "' did not come back";
            else if (ReplayTypeOf(static_cast<cConsoleVar*>(back)) != ReplayTypeOf(var))
                mismatch = "'" + name + "' came back as " + ReplayTypeOf(static_cast<cConsoleVar*>(back));
            else if (ReplayPrintOf(back) != ReplayPrintOf(var))
                mismatch = "'" + name + "' was [" + ReplayPrintOf(var) + "], came back as [" + ReplayPrintOf(back) + "]";
            else if (var->GetString() && std::string(var->GetString()) != (back->GetString() ? back->GetString() : ""))
                mismatch = "'" + name + "' text differs";
        }
    }
    catch (...)
    {
        sdelete(fresh);
        throw;
    }
    sdelete(fresh);
    return mismatch;
}
