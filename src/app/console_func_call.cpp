// Calling a bound function with its parameters' values. The function is
// stored without parameters; a call restores a signature from the kind of
// its parameters and their count: all float (each passed as float), or
// none float (each passed as one pointer-sized word, which carries the
// integer types extended as their C type would be, and the address of a
// string). The calling convention puts such words and floats exactly where
// a function declared with the parameters' real types reads them.
#include <cstdint>
#include <utility>

#include "app/console_func.h"
#include "core/guard.h"

namespace {

template <class A, size_t>
using tArg = A;

// One call with N arguments of kind A, on the object when one is bound.
// The member pointer's adjustment takes the object from its cClass part to
// the class that declares the function, where no cClass need start: the
// sanitizer's check for a cClass at the called object does not apply.
template <class A, size_t... I>
__attribute__((no_sanitize("vptr"))) void CallWith(cClass* object, tClassMethod method, tConsoleStaticFunc function, const A* args,
              std::index_sequence<I...>)
{
    if (object)
        (object->*MethodCast<void (cClass::*)(tArg<A, I>...)>(method))(args[I]...);
    else
        reinterpret_cast<void (*)(tArg<A, I>...)>(function)(args[I]...);
}

template <class A, size_t N>
void CallAdapter(cClass* object, tClassMethod method, tConsoleStaticFunc function, const A* args)
{
    CallWith(object, method, function, args, std::make_index_sequence<N>());
}

// The adapter for count arguments of kind A (count <= MAX_CALL_PARAMS).
template <class A, size_t... N>
void Dispatch(int count, cClass* object, tClassMethod method, tConsoleStaticFunc function, const A* args,
              std::index_sequence<N...>)
{
    typedef void (*tAdapter)(cClass*, tClassMethod, tConsoleStaticFunc, const A*);
    static const tAdapter s_adapters[] = {&CallAdapter<A, N>...};
    s_adapters[count](object, method, function, args);
}

}   // namespace

void cConsoleFunc::CallFunction(const char* args)
{
    GUARD_BEGIN("cConsoleFunc::CallFunction");
    Scan(args);
    int count = m_listParams.GetCount();
    if (count > MAX_CALL_PARAMS)
        return;
    if (m_pObject ? !m_pMemberFunc : !m_pStaticFunc)
        return;   // nothing bound
    auto all = std::make_index_sequence<MAX_CALL_PARAMS + 1>();
    if (m_bAllFloat && !m_bNoneFloat)
    {
        float values[MAX_CALL_PARAMS];
        for (int i = 0; i < count; ++i)
            values[i] = m_listParams[i]->GetNumber();
        Dispatch(count, m_pObject, m_pMemberFunc, m_pStaticFunc, values, all);
    }
    else if (m_bNoneFloat)
    {
        intptr_t words[MAX_CALL_PARAMS];
        for (int i = 0; i < count; ++i)
            words[i] = m_listParams[i]->GetStackValue();
        Dispatch(count, m_pObject, m_pMemberFunc, m_pStaticFunc, words, all);
    }
    else
    {
        // Registration refused this mix already; no signature can carry it.
        cDebugSystem::SendToLog(CH_CONSOLE, "Mixed function parameter types not alowed in console function: %s!\n",
                                m_szName ? m_szName : "");
    }
    GUARD_END;
}
