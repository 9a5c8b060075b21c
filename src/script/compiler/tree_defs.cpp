// The definition pass: a definition record for every class, state,
// function, parameter and variable, filed in its table, and the
// declarations of classes and blocks moved to the front of their lists.
#include "core/guard.h"
#include "core/memory.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/str_hash.h"

namespace {

// A record of kind for node, filed nowhere yet.
cGlDef* NewRecord(cTreeNod* node, int kind, int32_t type)
{
    cGlDef* record = snew<cGlDef>();
    record->m_nName = node->m_nIdx;
    record->m_nKind = kind;
    record->m_nType = type;
    record->m_nFile = node->m_nFile;
    record->m_pNode = node;
    record->m_pOwner = record;
    return record;
}

void AddTo(cList<cGlDef*>*& list, cGlDef* record)
{
    if (!list)
        list = snew<cList<cGlDef*>>(1, 1);
    list->Add(&record);
}

// A name a state, parameter or variable may not take: a class's or a
// global function's.
bool IsGlobalName(int name)
{
    cGlDef* def = nullptr;
    cImpTree* key = nullptr;
    return cTreeNod::SearchAll(ScrIdText(name), &def, &key) >= 0;
}

// A class record without node (a forward declaration), appended to the
// class table.
cGlDef* AppendClassRecord(cTreeNod* node)
{
    cGlDef* record = NewRecord(node, cGlDef::KIND_CLASS, node->m_nIdx);
    record->m_pNode = nullptr;
    record->m_pOwner = nullptr;
    record->m_nClass = cTreeNod::ClassTable()->Add(&record);
    return record;
}

// The record of the class named by name: a forward one is free to take.
bool NameFreeForClass(int name)
{
    const char* text = ScrIdText(name);
    return cTreeNod::SearchImp(text) < 0 && cTreeNod::SearchGl(text) < 0 && cTreeNod::SearchGlFnc(text) < 0;
}

// class Name; : a class record without node when the name is free.
void DeclareClass(cTreeNod* node)
{
    if (node->m_nFlags & NODEF_FORWARD || !NameFreeForClass(node->m_nIdx))
        return;
    node->m_pDef = AppendClassRecord(node);
    node->m_nFlags |= NODEF_FORWARD;
}

// Enters every class of the top-level list in the class table in list
// order, as a forward declaration would, so a base may be defined after
// the class that extends it; each class node takes its record over when
// its turn comes.
void EnterClasses(cTreeNod* list)
{
    for (cTreeNod* node = list; node; node = node->m_pNext)
    {
        if (node->m_nKind == NODE_CLASS_DECL)
            DeclareClass(node);
        else if (node->m_nKind == NODE_CLASS && NameFreeForClass(node->m_nIdx))
            AppendClassRecord(node);
    }
}

int DefineClass(cTreeNod* node)
{
    const char* text = ScrIdText(node->m_nIdx);
    if (cTreeNod::SearchImp(text) >= 0 || cTreeNod::SearchGlFnc(text) >= 0)
        return ScrReport(node, -5, node->m_nIdx);
    cGlDef* record = ScrClassAt(cTreeNod::SearchGl(text));
    if (record && record->m_pNode)
        return ScrReport(node, -5, node->m_nIdx);
    if (!record)
        record = AppendClassRecord(node);
    // The record the class table holds (a forward one) keeps its position.
    record->m_pNode = node;
    record->m_pOwner = nullptr;
    record->m_nFile = node->m_nFile;
    node->m_pDef = record;
    if (node->m_nBix >= 0)
    {
        const char* base = ScrIdText(node->m_nBix);
        const int native = cTreeNod::SearchImp(base);
        const int script = native < 0 ? cTreeNod::SearchGl(base) : -1;
        if (native >= 0)
        {
            record->m_nBaseKind = cGlDef::BASE_NATIVE;
            record->m_nFlags |= cGlDef::FLAG_NATIVE_BASE;
            record->m_nBase = record->m_nBaseClass = native;
        }
        else if (script >= 0)
        {
            record->m_nBaseKind = cGlDef::BASE_SCRIPT;
            record->m_nBase = record->m_nBaseClass = script;
        }
        else
        {
            return ScrReport(node, -2, node->m_nBix);
        }
    }
    node->ReorderDefinitions(0);
    return 1;
}

int DefineState(cTreeNod* node)
{
    cTreeNod* parent = node->m_pParent;
    if (!parent || parent->m_nKind != NODE_CLASS)
        return ScrReport(node, -3, node->m_nIdx);
    cGlDef* owner = parent->m_pDef;
    if (!owner)
        return ScrReport(node, -11, node->m_nIdx);
    if (IsGlobalName(node->m_nIdx))
        return ScrReport(node, -6, node->m_nIdx);
    cGlDef* record = NewRecord(node, cGlDef::KIND_STATE, node->m_nIdx);
    record->m_pParent = owner;
    node->m_pDef = record;
    // A state of the same name gives up its position to this one.
    const int at = owner->SearchState(node->m_nIdx);
    if (at >= 0)
        (*owner->m_pStates)[at] = record;
    else
        AddTo(owner->m_pStates, record);
    record->m_nParentPos = at >= 0 ? at : owner->m_pStates->GetCount() - 1;
    if (node->m_nBix >= 0)
    {
        record->m_nBase = owner->SearchState(node->m_nBix);
        if (record->m_nBase < 0)
            return ScrReport(node, -4, node->m_nBix);
    }
    return 1;
}

int DefineFunction(cTreeNod* node)
{
    cTreeNod* parent = node->m_pParent;
    if (parent && !parent->m_pDef)
        return ScrReport(node, -11, node->m_nIdx);
    cGlDef* record = NewRecord(node, cGlDef::KIND_FUNCTION, node->m_nBix);
    if (node->m_nKind == NODE_LATENT_FUNCTION)
        record->m_nFlags |= cGlDef::FLAG_LATENT;
    node->m_pDef = record;
    if (parent)
    {
        record->m_pParent = parent->m_pDef;
        AddTo(parent->m_pDef->m_pFncs, record);
    }
    else
    {
        record->m_nOffset = cTreeNod::m_pGlFncTable->Add(&record);
        cTreeNod::m_pGlFncHash->Add(ScrIdText(node->m_nIdx), record->m_nOffset);
    }
    return 1;
}

int DefineParameter(cTreeNod* node)
{
    cTreeNod* parent = node->m_pParent;
    if (!parent || !ScrIsFunctionKind(parent->m_nKind))
        return ScrReport(node, -8, node->m_nIdx);
    if (IsGlobalName(node->m_nIdx))
        return ScrReport(node, -7, node->m_nIdx);
    cGlDef* function = parent->m_pDef;
    if (!function)
        return ScrReport(node, -11, node->m_nIdx);
    const bool reference = node->m_nKind == NODE_REF_PARAM;
    cGlDef* record =
        NewRecord(node, reference ? cGlDef::KIND_REF_PARAMETER : cGlDef::KIND_PARAMETER, node->m_nBix);
    record->m_pParent = function;
    node->m_pDef = record;
    AddTo(function->m_pVars, record);
    int32_t* types = snew_array<int32_t>(static_cast<size_t>(function->m_nParams) + 1);
    for (int i = 0; i < function->m_nParams; ++i)
        types[i] = function->m_pParTypes[i];
    types[function->m_nParams] = reference ? -node->m_nBix : node->m_nBix;
    sdelete_array(function->m_pParTypes);
    function->m_pParTypes = types;
    ++function->m_nParams;
    return 1;
}

// The record of the nearest ancestor of node that has one; null when none.
cGlDef* EnclosingRecord(const cTreeNod* node)
{
    for (cTreeNod* up = node->m_pParent; up; up = up->m_pParent)
        if (up->m_pDef)
            return up->m_pDef;
    return nullptr;
}

int DefineVariable(cTreeNod* node)
{
    cTreeNod* parent = node->m_pParent;
    if (!parent)
        return ScrReport(node, -9, node->m_nIdx);
    if (!parent->m_pDef)
    {
        // A block (or any statement) that declares gets a local scope.
        cGlDef* scope = snew<cGlDef>();
        scope->m_nKind = cGlDef::KIND_SCOPE;
        scope->m_nFile = parent->m_nFile;
        scope->m_pNode = parent;
        scope->m_pParent = EnclosingRecord(parent);
        parent->m_pDef = scope;
    }
    if (IsGlobalName(node->m_nIdx))
        return ScrReport(node, -7, node->m_nIdx);
    cGlDef* scope = parent->m_pDef;
    const bool managed = node->m_nKind == NODE_MANAGED_VAR || node->m_nKind == NODE_INSTANCE_VAR;
    cGlDef* record = NewRecord(node, managed ? cGlDef::KIND_MANAGED : cGlDef::KIND_VARIABLE, node->m_nBix);
    record->m_pParent = scope;
    if (scope->m_nKind == cGlDef::KIND_CLASS || scope->m_nKind == cGlDef::KIND_STATE)
        record->m_nFlags |= cGlDef::FLAG_MEMBER;
    node->m_pDef = record;
    AddTo(scope->m_pVars, record);
    return 1;
}

bool IsDeclaration(int kind)
{
    return kind == NODE_VAR || kind == NODE_VAR_ARRAY || kind == NODE_MANAGED_VAR || kind == NODE_INSTANCE_VAR;
}

}   // namespace

int cTreeNod::GetDef(cTreeNod* list, int depth)
{
    GUARD_BEGIN("cTreeNod::GetDef");
    if (depth == 0)
        EnterClasses(list);
    int result = 1;
    for (cTreeNod* node = list; node; node = node->m_pNext)
    {
        const int done = node->GetDefRec(depth);
        if (done < result)
            result = done;
        if (done < 0)
            break;   // the rest of the list stays without definitions
    }
    return result;
    GUARD_END;
}

int cTreeNod::GetDefRec(int depth)
{
    GUARD_BEGIN("cTreeNod::GetDefRec");
    if (depth > SCR_MAX_TREE_DEPTH)
        return ScrReport(this, SCR_ERR_DEPTH, -1, "Nesting too deep");
    int result = 1;
    switch (m_nKind)
    {
    case NODE_CLASS: result = DefineClass(this); break;
    case NODE_CLASS_DECL: DeclareClass(this); break;
    case NODE_STATE: result = DefineState(this); break;
    case NODE_FUNCTION:
    case NODE_LATENT_FUNCTION: result = DefineFunction(this); break;
    case NODE_PARAM:
    case NODE_REF_PARAM: result = DefineParameter(this); break;
    case NODE_VAR:
    case NODE_VAR_ARRAY:
    case NODE_MANAGED_VAR:
    case NODE_INSTANCE_VAR: result = DefineVariable(this); break;
    case NODE_BLOCK: ReorderDefinitions(0); break;
    default: break;
    }
    if (result < 0)
        return result;
    for (int i = 0; i < CHILDREN; ++i)
    {
        const int done = GetDef(m_pChild[i], depth + 1);
        if (done < result)
            result = done;
    }
    return result;
    GUARD_END;
}

void cTreeNod::ReorderDefinitions(int child)
{
    GUARD_BEGIN("cTreeNod::ReorderDefinitions");
    if (child < 0 || child >= CHILDREN || !m_pChild[child])
        return;
    cTreeNod* head = nullptr;
    cTreeNod* tail = nullptr;
    cList<cTreeNod*> others(16, 64);
    cList<cTreeNod*> states(4, 16);
    auto link = [&](cTreeNod* node) {
        node->m_pPrev = tail;
        node->m_pNext = nullptr;
        node->m_pLast = nullptr;
        if (tail)
            tail->m_pNext = node;
        else
            head = node;
        tail = node;
    };
    for (cTreeNod* node = m_pChild[child]; node;)
    {
        cTreeNod* next = node->m_pNext;
        if (IsDeclaration(node->m_nKind))
            link(node);
        else if (node->m_nKind == NODE_STATE)
            states.Add(&node);
        else
            others.Add(&node);
        node = next;
    }
    for (int i = 0; i < others.GetCount(); ++i)
        link(others[i]);
    for (int i = 0; i < states.GetCount(); ++i)
        link(states[i]);
    head->m_pLast = tail;
    m_pChild[child] = head;
    GUARD_END;
}
