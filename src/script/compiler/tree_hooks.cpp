// The hook table of a class or state: for every function key of
// cBaseClass (the engine's hooks), the script function that answers it or
// the native key that stays in force.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/scr_scaner.h"

namespace {

// The position in list of the first function named name with count
// parameters that the types fit; -1.
int FindScriptFunction(cTreeNod* node, const cList<cGlDef*>* list, const char* name, const int32_t* types,
                       int count, cGlDef** def)
{
    for (int i = 0; list && name && i < list->GetCount(); ++i)
    {
        cGlDef* function = (*list)[i];
        const char* own = function ? ScrIdText(function->m_nName) : nullptr;
        if (!own || CrtStrcmp(own, name) != 0 || function->m_nParams != count)
            continue;
        bool fits = true;
        for (int j = 0; j < count && fits; ++j)
            fits = node->CheckType(function->m_pParTypes[j], types[j], 0, 0) >= 0;
        if (fits)
        {
            *def = function;
            return i;
        }
    }
    return -1;
}

void DropHooks(cGlDef* record)
{
    sdelete_array(record->m_pHooks);
    record->m_pHooks = nullptr;
}

}   // namespace

int cTreeNod::SearchScrFnc(const char* name, const int32_t* types, int count, cGlDef** def, cImpTree** key)
{
    GUARD_BEGIN("cTreeNod::SearchScrFnc");
    for (cTreeNod* node = this; node; node = node->m_pParent)
    {
        if (node->m_pDef)
        {
            const int at = FindScriptFunction(this, node->m_pDef->m_pFncs, name, types, count, def);
            if (at >= 0)
                return at;
        }
        if (node->m_nKind != NODE_CLASS || !node->m_pDef)
            continue;
        // The class's script bases, then its native base and that one's bases.
        const int bound = ClassTable() ? ClassTable()->GetCount() : 0;
        const cGlDef* at = node->m_pDef;
        for (int steps = 0; at && steps <= bound; ++steps)
        {
            if (at->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
            {
                cImpTree* native = ScrInfAt(at->m_nBaseClass);
                const int infBound = InfTable() ? InfTable()->GetCount() : 0;
                for (int up = 0; native && up <= infBound; ++up)
                {
                    // Without replace the types are only read.
                    const int found =
                        Search_Fnc(native->m_pFncKeys, count, name, key, const_cast<int32_t*>(types), 0);
                    if (found >= 0)
                        return found;
                    SearchBaseImport(&native);
                }
                return -1;
            }
            if (at->m_nBaseKind != cGlDef::BASE_SCRIPT)
                return -1;
            at = ScrClassAt(at->m_nBaseClass);
            if (at)
            {
                const int found = FindScriptFunction(this, at->m_pFncs, name, types, count, def);
                if (found >= 0)
                    return found;
            }
        }
        return -1;
    }
    return -1;
    GUARD_END;
}

int cTreeNod::InitAutoTable()
{
    GUARD_BEGIN("cTreeNod::InitAutoTable");
    cGlDef* record = m_pDef;
    if (!record)
        return 0;
    const cImpTree* base = ScrInfAt(0);
    const cList<cImpTree*>* hooks = base ? base->m_pFncKeys : nullptr;
    if (!hooks || hooks->GetCount() == 0)
    {
        DropHooks(record);
        return 0;
    }
    const int entries = cScrScaner::m_nBaseHooks;
    if (entries <= 0)
    {
        record->m_nFlags |= cGlDef::FLAG_HOOKS_BUILT;
        return 1;
    }
    tGlHookEntry* table = snew_array<tGlHookEntry>(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        table[i] = tGlHookEntry{nullptr, 0, 0, -1};
    // Entry i answers the key at position i; a key beyond the table (a
    // damaged export file) has no entry to fill.
    for (int i = 0; i < hooks->GetCount() && i < entries; ++i)
    {
        const cImpTree* hook = (*hooks)[i];
        cGlDef* function = nullptr;
        cImpTree* native = nullptr;
        if (SearchScrFnc(hook->m_szName, hook->m_pArray, hook->m_nCount, &function, &native) < 0)
        {
            sdelete_array(table);
            DropHooks(record);
            return 0;
        }
        if (function)
            table[i] = tGlHookEntry{function->m_pCode, function->m_nFrame / 4, -1, function->m_nFile};
        else
            table[i] = tGlHookEntry{nullptr, native->m_nIndex, native->m_nClass, -1};
    }
    DropHooks(record);
    record->m_pHooks = table;
    record->m_nFlags |= cGlDef::FLAG_HOOKS_BUILT;
    return 1;
    GUARD_END;
}
