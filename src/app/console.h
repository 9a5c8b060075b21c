#pragma once
// cConsole: the engine's command and settings registry, reached through the
// global `console`. This is the part of it that console slots rely on: the
// slot table with adding and lookup by name, and the immediate execution of
// a command line (which variables use to run "sv_varchaged").
#include <strings.h>

#include <cstring>

#include "app/console_func.h"
#include "app/console_slot.h"
#include "app/console_var.h"
#include "core/class.h"
#include "core/guard.h"
#include "core/list.h"
#include "core/memory.h"

class cConsole : public cClass
{
public:
    // Empty slot table (room for 768 slots, growing by 256).
    cConsole() : m_listSlots(768, 256) {}
    // Deletes every slot.
    ~cConsole() override
    {
        GUARD_BEGIN("cConsole::~cConsole");
        for (int i = 0; i < m_listSlots.GetCount(); ++i)
            sdelete(m_listSlots[i]);
        m_listSlots.Reset();
        GUARD_END;
    }

    // Appends slot to the table (no duplicate check) and becomes its
    // parent; the console owns it from now on.
    void AddSlot(cConsoleSlot* slot)
    {
        GUARD_BEGIN("cConsole::AddSlot");
        m_listSlots.Insert(&slot);
        slot->SetParent(this);
        GUARD_END;
    }

    // The first slot in table order whose name equals name, ignoring case;
    // null when none. Visibility plays no part.
    cConsoleSlot* FindSlot(const char* name)
    {
        GUARD_BEGIN("cConsole::FindSlot");
        if (!name)
            return nullptr;
        for (int i = 0; i < m_listSlots.GetCount(); ++i)
        {
            const char* slotName = m_listSlots[i]->GetName();
            if (slotName && strcasecmp(slotName, name) == 0)
                return m_listSlots[i];
        }
        return nullptr;
        GUARD_END;
    }

    // Executes line at once. The name runs from the first non-blank up to
    // a blank, "=" or the end; the blanks and "=" after it are skipped and
    // the rest is the argument text. A function is called with the argument
    // text; a variable reads a non-empty argument text. 1 on success, 0
    // when no slot has the name.
    int RealExec(char* line)
    {
        GUARD_BEGIN("cConsole::RealExec");
        if (!line)
            return 0;
        const char* p = line;
        while (*p == ' ')
            ++p;
        size_t length = strcspn(p, " =");
        char name[128];
        if (length >= sizeof(name))
            return 0;   // no slot has a name that long
        memcpy(name, p, length);
        name[length] = 0;
        const char* args = p + length;
        while (*args == ' ' || *args == '=')
            ++args;
        cConsoleSlot* slot = FindSlot(name);
        if (!slot)
            return 0;
        if (slot->GetType() == SLOT_FUNC)
            static_cast<cConsoleFunc*>(slot)->CallFunction(args);
        else if (slot->GetType() == SLOT_VAR && *args)
            slot->Scan(args);
        return 1;
        GUARD_END;
    }

protected:
    cList<cConsoleSlot*> m_listSlots;   // every variable and function, in the order added
};

// The console in use; null until the host creates it.
extern cConsole* console;
