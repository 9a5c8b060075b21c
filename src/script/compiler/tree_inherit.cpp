// The inheritance pass: each class's script function table and state table
// from its base class's, each state's function table from its class's or
// its base state's.
#include "core/guard.h"
#include "core/memory.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"

namespace {

// Same name and parameter count, and every parameter of a fitting the
// matching one of b.
bool SameSignature(cTreeNod* node, const cGlDef* a, const cGlDef* b)
{
    if (!a || !b || a->m_nName != b->m_nName || a->m_nParams != b->m_nParams)
        return false;
    for (int i = 0; i < a->m_nParams; ++i)
        if (node->CheckType(b->m_pParTypes[i], a->m_pParTypes[i], 0, 0) < 0)
            return false;
    return true;
}

void DeleteTable(cList<tGlFncEntry*>*& table)
{
    if (!table)
        return;
    for (int i = 0; i < table->GetCount(); ++i)
        sdelete((*table)[i]);
    quietsdelete(table);
}

// The class's state table: a copy of its base's, each own state replacing
// the base state of its name at that position or appended.
void InheritStates(cGlDef* scriptClass, const cGlDef* base)
{
    if (!base->m_pStates)
        return;
    cList<cGlDef*>* merged = snew<cList<cGlDef*>>(base->m_pStates->GetCount() + 1, 4);
    for (int i = 0; i < base->m_pStates->GetCount(); ++i)
        merged->Add(base->m_pStates->GetPtr(i));
    const cList<cGlDef*>* own = scriptClass->m_pStates;
    for (int i = 0; own && i < own->GetCount(); ++i)
    {
        cGlDef* state = (*own)[i];
        int at = -1;
        for (int j = 0; j < merged->GetCount() && at < 0; ++j)
            if ((*merged)[j]->m_nName == state->m_nName)
                at = j;
        if (at >= 0)
            (*merged)[at] = state;
        else
            at = merged->Add(&state);
        state->m_nParentPos = at;
    }
    quietsdelete(scriptClass->m_pStates);
    scriptClass->m_pStates = merged;
}

int InheritClass(cTreeNod* node)
{
    cGlDef* scriptClass = node->m_pDef;
    if (!scriptClass)
        return ScrReport(node, -11, node->m_nIdx);
    cGlDef* base = scriptClass->m_nBaseKind == cGlDef::BASE_SCRIPT ? ScrClassAt(scriptClass->m_nBaseClass) : nullptr;
    if (!base)
        return node->LocalCompare(nullptr);   // no base or a native one: its own tables
    // The base's tables must be complete first, wherever it stands in the
    // list; a circle of bases meets a class in progress (-44).
    if (base->m_pNode)
    {
        const int done = base->m_pNode->GetInheritanceRec();
        if (done < 0)
            return done;
    }
    if (base->m_nFile != scriptClass->m_nFile)
        scriptClass->m_nFlags |= cGlDef::FLAG_OTHER_FILE;
    InheritStates(scriptClass, base);
    return node->LocalCompare(base);
}

int InheritState(cTreeNod* node)
{
    cGlDef* state = node->m_pDef;
    cGlDef* owner = state ? state->m_pParent : nullptr;
    if (!owner)
        return ScrReport(node, -11, node->m_nIdx);
    if (node->m_nBix < 0)
    {
        state->m_nBase = owner->m_nClass;
        return node->LocalCompare(owner);
    }
    const int at = owner->SearchState(node->m_nBix);
    if (at < 0)
        return ScrReport(node, -4, node->m_nBix);
    state->m_nBase = at;
    cGlDef* base = (*owner->m_pStates)[at];
    if (base->m_pNode)
    {
        const int done = base->m_pNode->GetInheritanceRec();   // a state extending itself: -44
        if (done < 0)
            return done;
    }
    return node->LocalCompare(base);
}

}   // namespace

int cTreeNod::GetInheritance(cTreeNod* list)
{
    GUARD_BEGIN("cTreeNod::GetInheritance");
    int result = 1;
    for (cTreeNod* node = list; node; node = node->m_pNext)
    {
        const int done = node->GetInheritanceRec();
        if (done < result)
            result = done;
    }
    return result;
    GUARD_END;
}

int cTreeNod::GetInheritanceRec()
{
    GUARD_BEGIN("cTreeNod::GetInheritanceRec");
    if (m_nFlags & NODEF_INHERITED)
        return 1;
    int result = 1;
    if (m_nKind == NODE_CLASS || m_nKind == NODE_STATE)
    {
        if (m_nFlags & NODEF_INHERITING)
            return ScrReport(this, -44, m_nIdx);
        m_nFlags |= NODEF_INHERITING;
        result = m_nKind == NODE_CLASS ? InheritClass(this) : InheritState(this);
    }
    // Done either way, so a failure is reported once.
    m_nFlags = static_cast<uint16_t>((m_nFlags | NODEF_INHERITED) & ~NODEF_INHERITING);
    if (result < 0)
        return result;
    for (int i = 0; i < CHILDREN; ++i)
    {
        const int done = GetInheritance(m_pChild[i]);
        if (done < result)
            result = done;
    }
    return result;
    GUARD_END;
}

int cTreeNod::LocalCompare(cGlDef* base)
{
    GUARD_BEGIN("cTreeNod::LocalCompare");
    cGlDef* own = m_pDef;
    if (!own)
        return ScrReport(this, -11, m_nIdx);
    const cList<tGlFncEntry*>* inherited = base ? base->m_pFncTable : nullptr;
    const int baseCount = inherited ? inherited->GetCount() : 0;
    const int ownCount = own->m_pFncs ? own->m_pFncs->GetCount() : 0;
    cList<tGlFncEntry*>* table = snew<cList<tGlFncEntry*>>(baseCount + ownCount + 1, 4);
    for (int i = 0; i < baseCount; ++i)
    {
        tGlFncEntry* entry = snew<tGlFncEntry>(*(*inherited)[i]);
        table->Add(&entry);
    }
    for (int i = 0; i < ownCount; ++i)
    {
        cGlDef* function = (*own->m_pFncs)[i];
        int at = -1;
        for (int j = 0; j < baseCount && at < 0; ++j)
            if (SameSignature(this, function, (*table)[j]->m_pDef))
                at = j;
        if (at >= 0)
        {
            *(*table)[at] = tGlFncEntry{nullptr, 0, 0, function};   // an override keeps the base's position
        }
        else
        {
            tGlFncEntry* entry = snew<tGlFncEntry>(tGlFncEntry{nullptr, 0, 0, function});
            at = table->Add(&entry);
        }
        function->m_nOffset = at;
    }
    DeleteTable(own->m_pFncTable);
    own->m_pFncTable = table;
    return 1;
    GUARD_END;
}

int cTreeNod::FunctionInherited(cGlDef* function)
{
    GUARD_BEGIN("cTreeNod::FunctionInherited");
    const cList<cGlDef*>* own = m_pDef ? m_pDef->m_pFncs : nullptr;
    for (int i = 0; own && i < own->GetCount(); ++i)
        if (SameSignature(this, (*own)[i], function))
            return (*own)[i]->m_nOffset;
    return -1;
    GUARD_END;
}
