/*
 * Supplies the neutral base behaviour of console variables, their change notification and their
 * creation from a type code. CreateVar picks the concrete class, whose overrides replace the empty
 * bodies here. NotifyChangedValue runs a command on the parent console, and one static flag shared
 * by all variables keeps such runs from nesting.
 */
#include "app/console_var.h"

#include "app/console.h"
#include "core/guard.h"
#include "core/memory.h"

int cConsoleVar::s_bNotifying = 0;

cConsoleVar::cConsoleVar(const char* name) : cConsoleSlot(name, SLOT_VAR) {}

void cConsoleVar::ScanRangeMin(const char*) {}
void cConsoleVar::ScanRangeMax(const char*) {}
void cConsoleVar::PrintRangeMin(char*, int) {}
void cConsoleVar::PrintRangeMax(char*, int) {}
void cConsoleVar::UpdateFromLatch() {}
void cConsoleVar::ScanLatch(const char*) {}
void cConsoleVar::PrintLatch(char*, int) {}
void cConsoleVar::ScanDefault(const char*) {}
void cConsoleVar::PrintDefault(char*, int) {}
void cConsoleVar::PrintType(char*, int) {}
void cConsoleVar::LinkWithVar(void*) {}

intptr_t cConsoleVar::GetStackValue()
{
    return 0;
}

void cConsoleVar::NotifyChangedValue()
{
    GUARD_BEGIN("cConsoleVar::NotifyChangedValue");
    // A variable outside any console has nobody to tell; and what the
    // handler itself changes must not start the handler again.
    if (!IsFlagSet(SLOT_NOTIFY) || !m_pParent || s_bNotifying)
        return;
    // The destructor clears the flag even if RealExec leaves by an exception; otherwise
    // notifications would stay off.
    struct tRunning
    {
        tRunning() { s_bNotifying = 1; }
        ~tRunning() { s_bNotifying = 0; }
    } running;
    char line[] = "sv_varchaged";
    m_pParent->RealExec(line);
    GUARD_END;
}

cConsoleVar* CreateVar(const char* name, int type)
{
    GUARD_BEGIN("CreateVar");
    switch (type)
    {
    case CVAR_BYTE: return snew<cCVarByte>(name);
    case CVAR_CHAR: return snew<cCVarChar>(name);
    case CVAR_WORD: return snew<cCVarWord>(name);
    case CVAR_INT: return snew<cCVarInt>(name);
    case CVAR_DWORD: return snew<cCVarDWord>(name);
    case CVAR_FLOAT: return snew<cCVarFloat>(name);
    case CVAR_STRING: return snew<cCVarString>(name, "");
    // Code 0, which ConsoleTypeCode gives for an unknown name, ends here.
    default: return nullptr;
    }
    GUARD_END;
}
