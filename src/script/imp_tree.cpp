/*
 * Looks up the function and variable keys of imported entries by exact name and deletes the key
 * trees. The public searches share one list scan; the widest one repeats it over variable and
 * function keys while following base indices through cScrScaner's inf table. An entry owns its
 * keys, so deleting it deletes whatever hangs below.
 */
#include "script/imp_tree.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "script/scr_scaner.h"

namespace {

// Position of the first key named name (with that parameter count unless -1).
int FindKey(const cList<cImpTree*>* keys, const char* name, int parameters)
{
    if (!keys || !name)
        return -1;
    // With keys Move taking 1 parameter and Move taking 2, in that order, asking for 2 gives
    // position 1, while -1 gives position 0.
    for (int i = 0; i < keys->GetCount(); ++i)
    {
        const cImpTree* key = (*keys)[i];
        if (key && key->m_szName && CrtStrcmp(key->m_szName, name) == 0 &&
            (parameters == -1 || key->m_nCount == parameters))
            return i;
    }
    return -1;
}

void DeleteKeys(cList<cImpTree*>*& keys)
{
    if (!keys)
        return;
    // Deleting a key runs its own destructor, which clears any keys below it in the same way.
    for (int i = 0; i < keys->GetCount(); ++i)
        sdelete((*keys)[i]);
    quietsdelete(keys);
}

}   // namespace

cImpTree::cImpTree()
    : m_nType(-1), m_nCount(0), m_szName(nullptr), m_pArray(nullptr), m_nClass(0), m_nIndex(0), m_nKind(0),
      m_nHookId(-1), m_nObjSize(0), m_nBase(-1), m_nChannel(0), m_nLatent(0), m_nFlags(0), m_pOwner(nullptr),
      m_pFncKeys(nullptr), m_pVarKeys(nullptr)
{
}

cImpTree::~cImpTree()
{
    GUARD_BEGIN("cImpTree::~cImpTree");
    quietsfree(m_szName);
    sdelete_array(m_pArray);
    m_pArray = nullptr;
    DeleteKeys(m_pFncKeys);
    DeleteKeys(m_pVarKeys);
    GUARD_END;
}

int cImpTree::SearchVar(const char* name)
{
    GUARD_BEGIN("cImpTree::SearchVar");
    return FindKey(m_pVarKeys, name, -1);
    GUARD_END;
}

int cImpTree::SearchFnc(const char* name, int parameters)
{
    GUARD_BEGIN("cImpTree::SearchFnc");
    return FindKey(m_pFncKeys, name, parameters);
    GUARD_END;
}

int cImpTree::SearchAll(const char* name, cImpTree** key)
{
    GUARD_BEGIN("cImpTree::SearchAll");
    const cList<cImpTree*>* inf = cScrScaner::m_pInfTable;
    // Without an inf table the bound is 0, and the base index test below then confines the search
    // to this entry.
    const int bound = inf ? inf->GetCount() : 0;
    cImpTree* entry = this;
    // The base indices come from the export file: a damaged one may name
    // its own class again, so no walk is longer than the inf table.
    for (int steps = 0; entry && steps <= bound; ++steps)
    {
        int at = FindKey(entry->m_pVarKeys, name, -1);
        cList<cImpTree*>* list = entry->m_pVarKeys;
        if (at < 0)
        {
            at = FindKey(entry->m_pFncKeys, name, -1);
            list = entry->m_pFncKeys;
        }
        if (at >= 0)
        {
            // The position alone does not tell which list or which base it belongs to; *key does.
            if (key)
                *key = (*list)[at];
            return at;
        }
        entry = entry->m_nBase >= 0 && entry->m_nBase < bound ? (*inf)[entry->m_nBase] : nullptr;
    }
    return -1;
    GUARD_END;
}
