// Calling a bound function with its parameters' values: one argument word
// per parameter, handed to the function's typed call thunk, which calls it
// through its own type.
#include "app/console_func.h"
#include "core/guard.h"

void cConsoleFunc::CallFunction(const char* args)
{
    GUARD_BEGIN("cConsoleFunc::CallFunction");
    Scan(args);
    int count = m_listParams.GetCount();
    if (count > MAX_CALL_PARAMS)
        return;
    if (!m_tFunction.IsBound() || (m_tFunction.IsMember() && !m_pObject))
        return;   // nothing bound
    tCallWord words[CALL_MAX_ARGS] = {};
    if (m_bAllFloat && !m_bNoneFloat)
    {
        for (int i = 0; i < count; ++i)
            words[i] = CallWordFromFloat(m_listParams[i]->GetNumber());
    }
    else if (m_bNoneFloat)
    {
        for (int i = 0; i < count; ++i)
            words[i] = m_listParams[i]->GetStackValue();
    }
    else
    {
        // Registration refused this mix already.
        cDebugSystem::SendToLog(CH_CONSOLE, "Mixed function parameter types not alowed in console function: %s!\n",
                                m_szName ? m_szName : "");
        return;
    }
    CallTarget(m_tFunction, m_pObject, words);
    GUARD_END;
}
