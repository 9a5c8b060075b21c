#include "app/console_func.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "app/console.h"
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/text_chars.h"
#include "core/memory.h"

char cConsoleFunc::s_szScratch[256];

namespace {

const char* SkipBlanks(const char* p)
{
    while (*p == ' ')
        ++p;
    return p;
}

// Past one token and the blanks after it: a token runs up to the next
// blank that is not inside single quotes (the quotes belong to it).
const char* SkipToken(const char* p)
{
    bool quoted = false;
    for (; *p && (quoted || *p != ' '); ++p)
        if (*p == '\'')
            quoted = !quoted;
    return SkipBlanks(p);
}

}   // namespace

cConsoleFunc::cConsoleFunc(const char* name)
    : cConsoleSlot(name, SLOT_FUNC),
      m_listParams(8, 8),
      m_tFunction(),
      m_pObject(nullptr),
      m_bAllFloat(1),
      m_bNoneFloat(1),
      m_bLiteralArgs(0)
{
}

cConsoleFunc::~cConsoleFunc()
{
    GUARD_BEGIN("cConsoleFunc::~cConsoleFunc");
    for (int i = 0; i < m_listParams.GetCount(); ++i)
    {
        quietsdelete(m_listParams[i]);
    }
    GUARD_END;
}

void cConsoleFunc::SetFunction(cClass* object, const tCallTarget& member)
{
    m_pObject = object;
    m_tFunction = member;
}

void cConsoleFunc::SetFunction(const tCallTarget& function)
{
    m_tFunction = function;
    m_pObject = nullptr;
}

void cConsoleFunc::AddParam(cConsoleVar* param)
{
    GUARD_BEGIN("cConsoleFunc::AddParam");
    char type[16];
    type[0] = 0;
    param->PrintType(type, sizeof(type));
    if (CrtStrcmp(type, "float") == 0)
        m_bNoneFloat = 0;
    else
        m_bAllFloat = 0;
    m_listParams.Insert(&param);
    GUARD_END;
}

void cConsoleFunc::SetParams(cConsoleVar* first, ...)
{
    GUARD_BEGIN("cConsoleFunc::SetParams");
    va_list list;
    va_start(list, first);
    for (cConsoleVar* param = first; param; param = va_arg(list, cConsoleVar*))
        AddParam(param);
    va_end(list);
    TestFunction();
    GUARD_END;
}

void cConsoleFunc::TestFunction()
{
    GUARD_BEGIN("cConsoleFunc::TestFunction");
    if (!m_bAllFloat && !m_bNoneFloat)
        ENGINE_ERROR(CH_CONSOLE, "Mixed function parameter types not alowed in console function: %s!\n",
                     m_szName ? m_szName : "");
    GUARD_END;
}

// For each parameter, while text is left: when the function belongs to a
// console, does not take its arguments literally and the next word names
// one of its variables, the parameter reads that variable's current value;
// otherwise it reads the remaining text by its own syntax (so a string
// takes a quoted text, blanks and all).
// Then the argument's token and the blanks after it are passed over. A
// word that does not fit the scratch buffer names no variable.
void cConsoleFunc::Scan(const char* args)
{
    GUARD_BEGIN("cConsoleFunc::Scan");
    if (!args)
        return;
    // Each argument starts at its first character, so a char parameter
    // reads the argument's character, not the blank before it.
    const char* position = SkipBlanks(args);
    for (int i = 0; i < m_listParams.GetCount() && *position; ++i)
    {
        const char* from = position;
        if (m_pParent && !m_bLiteralArgs)
        {
            const char* word = position;
            while (IsSpaceChar(*word))
                ++word;
            const char* end = word;
            while (*end && !IsSpaceChar(*end))
                ++end;
            size_t length = static_cast<size_t>(end - word);
            if (length < sizeof(s_szScratch))
            {
                CrtMemcpy(s_szScratch, word, length);
                s_szScratch[length] = 0;
                cConsoleSlot* slot = m_pParent->FindSlot(s_szScratch);
                if (slot && slot->GetType() == SLOT_VAR)
                {
                    slot->Print(s_szScratch, sizeof(s_szScratch));
                    from = s_szScratch;
                }
            }
        }
        m_listParams[i]->Scan(from);
        position = SkipToken(position);
    }
    GUARD_END;
}

void cConsoleFunc::Print(char* buffer, int size)
{
    snprint(buffer, size, "%s", m_szName ? m_szName : "");
}

void cConsoleFunc::PrintParamInfo(char* buffer, int size)
{
    GUARD_BEGIN("cConsoleFunc::PrintParamInfo");
    if (!buffer || size <= 0)
        return;
    if (m_listParams.IsEmpty())
    {
        snprint(buffer, size, "(no params)");
        return;
    }
    buffer[0] = 0;
    int used = 0;
    for (int i = 0; i < m_listParams.GetCount(); ++i)
    {
        if (i)
            used += snprint(buffer + used, size - used, ", ");
        m_listParams[i]->PrintType(buffer + used, size - used);
        used += static_cast<int>(CrtStrlen(buffer + used));
    }
    GUARD_END;
}
