// The string variable: every field an owned copy.
#include "app/console_var.h"
#include "core/guard.h"

cCVarString::cCVarString(const char* name, const char* defaultText) : cVarString(name, nullptr)
{
    GUARD_BEGIN("cCVarString::cCVarString");
    m_tDefault = MakeString(defaultText);
    // The base constructor left the fields null, so nothing old is released. No parent is set yet,
    // so the notification inside SetString stays silent.
    ResetToDefault();
    GUARD_END;
}

cCVarString::~cCVarString()
{
    GUARD_BEGIN("cCVarString::~cCVarString");
    ReleaseString(&m_tValue);
    ReleaseString(&m_tDefault);
    ReleaseString(&m_tLatch);
    ReleaseString(&m_tMin);
    ReleaseString(&m_tMax);
    GUARD_END;
}

void cCVarString::ResetToDefault()
{
    GUARD_BEGIN("cCVarString::ResetToDefault");
    SetString(m_tDefault);
    GUARD_END;
}

void cCVarString::SetString(const char* text)
{
    GUARD_BEGIN("cCVarString::SetString");
    // Both copies first: text may be the own copy or the C variable's text.
    char* value = MakeString(text);
    // The C variable gets its own copy, so each owner can release its text without touching the
    // other's.
    char* linked = m_pLink ? MakeString(text) : nullptr;
    ReleaseString(&m_tValue);
    m_tValue = value;
    if (m_pLink)
    {
        ReleaseString(m_pLink);
        *m_pLink = linked;
    }
    NotifyChangedValue();
    GUARD_END;
}

void cCVarString::PrintType(char* buffer, int size)
{
    snprint(buffer, size, "%s", "string");
}

intptr_t cCVarString::GetStackValue()
{
    // The address holds only until the next change of the own copy, which releases this text.
    return reinterpret_cast<intptr_t>(m_tValue);
}

void cCVarString::LinkWithVar(void* storage)
{
    GUARD_BEGIN("cCVarString::LinkWithVar");
    m_pLink = static_cast<char**>(storage);
    if (!m_pLink)
        return;
    // Source and target are the same text, so this relies on ReplaceString copying before it
    // releases. The own copy is not touched.
    ReplaceString(m_pLink, *m_pLink);
    NotifyChangedValue();
    GUARD_END;
}

// Unlike SetString, this leaves the linked text alone and does not notify.
void cCVarString::SetValue(char* value)
{
    GUARD_BEGIN("cCVarString::SetValue");
    ReplaceString(&m_tValue, value);
    GUARD_END;
}

void cCVarString::SetLatch(char* value)
{
    GUARD_BEGIN("cCVarString::SetLatch");
    ReplaceString(&m_tLatch, value);
    // Marks the text as waiting; the own copy stays as it is until UpdateFromLatch.
    SetFlag(SLOT_LATCH_PENDING);
    GUARD_END;
}

void cCVarString::SetDefault(char* value)
{
    GUARD_BEGIN("cCVarString::SetDefault");
    ReplaceString(&m_tDefault, value);
    GUARD_END;
}
