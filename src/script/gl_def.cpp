/*
 * Resolves names against definition records and tears those records down. Each single-list search
 * scans one member list, by identifier index or by text. The two wider searches repeat index scans
 * while walking from a record to its base class or enclosing scope, turning to text only for
 * native bases, whose keys carry strings. The class table, inf table and identifier texts come
 * from static members of cScrScaner, so results depend on the compile that is running.
 */
#include "script/gl_def.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/imp_tree.h"
#include "script/scr_scaner.h"
#include "script/str_table.h"

namespace {

// The text of identifier name in the running compile's table; null outside it.
const char* IdText(int name)
{
    return cScrScaner::m_pIdTable ? cScrScaner::m_pIdTable->GetName(name) : nullptr;
}

// Scans in list order, so of two members with the same identifier index the earlier one wins; null
// entries are skipped.
int FindByIndex(const cList<cGlDef*>* list, int name)
{
    if (!list)
        return -1;
    for (int i = 0; i < list->GetCount(); ++i)
        if ((*list)[i] && (*list)[i]->m_nName == name)
            return i;
    return -1;
}

// Needs the identifier table: outside a compile IdText gives null for each member and the result
// is -1, whereas FindByIndex still works.
int FindByText(const cList<cGlDef*>* list, const char* text)
{
    if (!list || !text)
        return -1;
    for (int i = 0; i < list->GetCount(); ++i)
    {
        const char* own = (*list)[i] ? IdText((*list)[i]->m_nName) : nullptr;
        if (own && CrtStrcmp(own, text) == 0)
            return i;
    }
    return -1;
}

// Definition at position index of a table; null outside it.
template <class T>
T* At(cList<T*>* list, int index)
{
    // The range check lets callers pass -1 for no base, or an index beyond the table, and get
    // null.
    return list && index >= 0 && index < list->GetCount() ? (*list)[index] : nullptr;
}

// Steps a name search may take through bases and enclosing scopes: every
// class once, and scopes nested deeper than any source writes.
int WalkBound()
{
    // With 10 classes the limit is 4106 steps; without a class table it is 4096.
    return (cScrScaner::m_pClassTable ? cScrScaner::m_pClassTable->GetCount() : 0) + 4096;
}

}   // namespace

cGlDef::cGlDef()
    : m_nName(0), m_nBase(-1), m_nKind(0), m_nSize(0), m_nBaseKind(BASE_NONE), m_nFlags(0), m_nType(-1),
      m_nParams(0), m_pParTypes(nullptr), m_nFile(-1), m_pStates(nullptr), m_pFncs(nullptr), m_pVars(nullptr),
      m_pFncTable(nullptr), m_pHooks(nullptr), m_pCode(nullptr), m_pParent(nullptr), m_pOwner(nullptr),
      m_pNode(nullptr), m_nClass(0), m_nOffset(0), m_nFrame(0), m_nParentPos(0), m_nBaseClass(-1)
{
}

cGlDef::~cGlDef()
{
    GUARD_BEGIN("cGlDef::~cGlDef");
    const bool full = cScrScaner::m_shortDelete == 0;
    if (full)
    {
        sdelete_array(m_pParTypes);
        m_pParTypes = nullptr;
        quietsdelete(m_pStates);
        quietsdelete(m_pFncs);
        quietsdelete(m_pVars);
    }
    if (m_pFncTable)
    {
        // Entries go before the table, because the table holds bare pointers to them.
        for (int i = 0; i < m_pFncTable->GetCount(); ++i)
            sdelete((*m_pFncTable)[i]);
        quietsdelete(m_pFncTable);
    }
    if (full)
    {
        sdelete_array(m_pHooks);
        m_pHooks = nullptr;
    }
    GUARD_END;
}

int cGlDef::SearchState(int name)
{
    GUARD_BEGIN("cGlDef::SearchState");
    return FindByIndex(m_pStates, name);
    GUARD_END;
}

int cGlDef::SearchState(const char* text)
{
    GUARD_BEGIN("cGlDef::SearchState");
    return FindByText(m_pStates, text);
    GUARD_END;
}

int cGlDef::SearchVar(int name)
{
    GUARD_BEGIN("cGlDef::SearchVar");
    return FindByIndex(m_pVars, name);
    GUARD_END;
}

int cGlDef::SearchVar(const char* text)
{
    GUARD_BEGIN("cGlDef::SearchVar");
    return FindByText(m_pVars, text);
    GUARD_END;
}

int cGlDef::SearchFnc(int name)
{
    GUARD_BEGIN("cGlDef::SearchFnc");
    return FindByIndex(m_pFncs, name);
    GUARD_END;
}

int cGlDef::SearchFnc(const char* text)
{
    GUARD_BEGIN("cGlDef::SearchFnc");
    return FindByText(m_pFncs, text);
    GUARD_END;
}

// Take a state with no base inside a class with a native base: a name missing from both records'
// lists is looked up as text in the class's inf entry, and a hit there sets *key and *native = 2
// while *definition stays as the caller left it.
int cGlDef::FindLocal(int name, int* native, cGlDef** definition, cImpTree** key)
{
    GUARD_BEGIN("cGlDef::FindLocal");
    cGlDef* scope = this;
    for (int steps = WalkBound(); scope && steps > 0; --steps)
    {
        // 1. A member of this record: variables, then functions, then states.
        cList<cGlDef*>* lists[] = {scope->m_pVars, scope->m_pFncs, scope->m_pStates};
        for (cList<cGlDef*>* list : lists)
        {
            const int at = FindByIndex(list, name);
            if (at >= 0)
            {
                // *native and *key are not written for a member hit, so a caller that tests them
                // must preset them.
                if (definition)
                    *definition = (*list)[at];
                return 1;
            }
        }
        // 2. Its base class.
        const int nativeFlag = static_cast<int>(scope->m_nFlags & FLAG_NATIVE_BASE);
        if (scope->m_nBaseClass >= 0)
        {
            if (!nativeFlag)
            {
                cGlDef* base = At(cScrScaner::m_pClassTable, scope->m_nBaseClass);
                if (base && base->m_nName == name)
                {
                    if (definition)
                        *definition = base;
                    if (native)
                        *native = nativeFlag;
                    return 1;
                }
                if (base)
                {
                    // From here the base's own lists, base and parent take over; the derived
                    // record's parent is no longer visited.
                    scope = base;
                    continue;
                }
            }
            else if (cImpTree* inf = At(cScrScaner::m_pInfTable, scope->m_nBaseClass))
            {
                const char* text = IdText(name);
                cImpTree* found = nullptr;
                if (text && inf->m_szName && CrtStrcmp(inf->m_szName, text) == 0)
                    found = inf;
                else if (text && inf->SearchAll(text, &found) < 0)
                    found = nullptr;
                if (found)
                {
                    if (key)
                        *key = found;
                    if (native)
                        *native = nativeFlag;
                    return 1;
                }
            }
        }
        // 3. The enclosing scope; a parent class answers by its own name.
        cGlDef* parent = scope->m_pParent;
        if (!parent)
            return 0;
        // The kind test keeps a state or plain scope from answering by its own name; only its
        // members are searched.
        if (parent->m_nName == name && parent->m_nKind == KIND_CLASS)
        {
            if (definition)
                *definition = parent;
            return 1;
        }
        scope = parent;
    }
    // Reached when the step budget runs out; a chain that ends normally returns at the null parent
    // above.
    return 0;
    GUARD_END;
}

int cGlDef::FindState(int name, cGlDef** state)
{
    GUARD_BEGIN("cGlDef::FindState");
    cGlDef* scope = this;
    for (int steps = WalkBound(); scope && steps > 0; --steps)
    {
        const int at = FindByIndex(scope->m_pStates, name);
        if (at >= 0)
        {
            if (state)
                *state = (*scope->m_pStates)[at];
            return 1;
        }
        // Native bases are passed over in favour of the parent, since inf entries carry only
        // function and variable keys. A script base index outside the class table makes scope null
        // and ends the search with 0.
        if (scope->m_nBaseClass >= 0 && !(scope->m_nFlags & FLAG_NATIVE_BASE))
            scope = At(cScrScaner::m_pClassTable, scope->m_nBaseClass);
        else
            scope = scope->m_pParent;
    }
    return 0;
    GUARD_END;
}
