// "help": the lists of functions and variables on the view.
#include "app/console.h"
#include "app/console_view.h"
#include "core/guard.h"

namespace {
// Width of a packed line of variable names.
const int kHelpWidth = 80;
}   // namespace

void cConsole::Help()
{
    GUARD_BEGIN("cConsole::Help");
    if (!m_pView)
        return;
    Printc(CONSOLE_GREEN, "Help :");
    Printc(CONSOLE_GREEN, "*********************************");
    Print("FUNCTIONS:\n");
    char info[CONSOLE_MESSAGE];
    char message[CONSOLE_MESSAGE];
    for (int i = 0; i < m_listSlots.GetCount(); ++i)
    {
        cConsoleSlot* slot = m_listSlots[i];
        if (slot->GetType() != SLOT_FUNC || slot->IsFlagSet(SLOT_UNLISTED) || !IsSlotVisible(slot))
            continue;
        info[0] = 0;
        static_cast<cConsoleFunc*>(slot)->PrintParamInfo(info, sizeof(info));
        snprint(message, sizeof(message), " %s - %s", slot->GetName() ? slot->GetName() : "", info);
        Printc(CONSOLE_GREEN, "%s\n", message);
    }

    Print("VARIABLES:\n");
    // A packed line never grows past the width; an entry that does not fit
    // starts the next one, so the line holds at most one entry's length.
    char line[CONSOLE_MESSAGE] = "";
    char entry[CONSOLE_NAME];
    for (int i = 0; i < m_listSlots.GetCount(); ++i)
    {
        cConsoleSlot* slot = m_listSlots[i];
        if (slot->GetType() != SLOT_VAR || slot->IsFlagSet(SLOT_UNLISTED) || !IsSlotVisible(slot))
            continue;
        snprint(entry, sizeof(entry), " %s", slot->GetName() ? slot->GetName() : "");
        m_pView->AddStr2Str2Display(line, entry, kHelpWidth);
    }
    if (line[0])
        Printc(CONSOLE_GREEN, "%s", line);
    GUARD_END;
}
