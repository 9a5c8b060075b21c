/*
 * Implements what variables and functions share: owned copies of name and comment, and value
 * operations that do nothing unless a derived class overrides them. Constructor, setters and
 * destructor all change the texts through ReplaceString.
 */
#include "app/console_slot.h"

#include "core/guard.h"

char* ConsoleStrDup(const char* text)
{
    GUARD_BEGIN("ConsoleStrDup");
    return sstrdup(text);
    GUARD_END;
}

char* MakeString(const char* text)
{
    GUARD_BEGIN("MakeString");
    return sstrdup(text);
    GUARD_END;
}

void ReleaseString(char** text)
{
    GUARD_BEGIN("ReleaseString");
    quietsfree(*text);
    GUARD_END;
}

void ReplaceString(char** field, const char* text)
{
    GUARD_BEGIN("ReplaceString");
    // Copied before the release, because text may point into the old string; freeing first would
    // make the copy read freed memory.
    char* copy = MakeString(text);
    ReleaseString(field);
    *field = copy;
    GUARD_END;
}

cConsoleSlot::cConsoleSlot(const char* name, unsigned type)
    : m_pParent(nullptr), m_szName(nullptr), m_szComment(nullptr), m_nFlags(0), m_nType(type)
{
    GUARD_BEGIN("cConsoleSlot::cConsoleSlot");
    // Needs m_szName already null, since ReplaceString releases the old pointer.
    SetName(name);
    GUARD_END;
}

cConsoleSlot::~cConsoleSlot()
{
    GUARD_BEGIN("cConsoleSlot::~cConsoleSlot");
    cConsoleSlot::SetName(nullptr);
    cConsoleSlot::SetComment(nullptr);
    GUARD_END;
}

void cConsoleSlot::SetName(const char* name)
{
    GUARD_BEGIN("cConsoleSlot::SetName");
    ReplaceString(&m_szName, name);
    GUARD_END;
}

void cConsoleSlot::SetComment(const char* comment)
{
    GUARD_BEGIN("cConsoleSlot::SetComment");
    ReplaceString(&m_szComment, comment);
    GUARD_END;
}

void cConsoleSlot::Scan(const char*) {}
void cConsoleSlot::Print(char*, int) {}
// cConsoleFunc does not override this, so resetting a function slot does nothing.
void cConsoleSlot::ResetToDefault() {}
void cConsoleSlot::SetNumber(float) {}
void cConsoleSlot::SetString(const char*) {}

float cConsoleSlot::GetNumber()
{
    return 0.0f;
}

const char* cConsoleSlot::GetString()
{
    return nullptr;
}
