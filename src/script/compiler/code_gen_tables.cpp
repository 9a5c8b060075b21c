// Code generation of classes and states: the class initialiser, the code
// of the members, and the function-entry lists (entry 0 the initialiser,
// entry i + 1 the function at position i of the function table) with the
// state copies and hook tables built after every function has its code.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/compiler/code_gen_util.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/scr_scaner.h"

namespace {

bool IsCodeMember(const cTreeNod* member)
{
    return ScrIsFunctionKind(member->m_nKind) || member->m_nKind == NODE_STATE;
}

int CodeClassNode(cTreeNod* node)
{
    cGlDef* scriptClass = node->m_pDef;
    if (!scriptClass)
        return ScrReport(node, -11, node->m_nIdx);
    if (ScrClassReachesBase(scriptClass))
        scriptClass->m_nFlags |= cGlDef::FLAG_MANAGED;
    // The initialiser: the base's, the members that are not functions or
    // states in member order, then the return.
    tScrChain init;
    if (scriptClass->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
        init.Add(ScrEmit(node, G0::PUSHK2, 0)).Add(ScrEmit(node, G0::NEWNM, ScrOperand(scriptClass->m_nBaseClass)));
    else if (scriptClass->m_nBaseKind == cGlDef::BASE_SCRIPT)
        init.Add(ScrEmit(node, G0::CALLINIT, ScrOperand(scriptClass->m_nBaseClass)));
    else
        init.Add(ScrEmit(node, G0::NOP0));
    for (cTreeNod* member = node->m_pChild[0]; member; member = member->m_pNext)
        if (!IsCodeMember(member))
            init.Add(member);
    init.Add(ScrEmit(node, G0::POPJMP));
    scriptClass->m_pCode = init.head;
    tScrChain chain = init;
    for (cTreeNod* member = node->m_pChild[0]; member; member = member->m_pNext)
        if (IsCodeMember(member))
            chain.Add(member);
    chain.Set(node);
    return 1;
}

tGlFncEntry* NewEntry(cIntCod* code, cGlDef* function)
{
    return snew<tGlFncEntry>(tGlFncEntry{code, 0, 0, function});
}

void DeleteEntries(cList<tGlFncEntry*>* table)
{
    for (int i = 0; table && i < table->GetCount(); ++i)
        sdelete((*table)[i]);
    sdelete(table);
}

// The entry list of record from its function table: entry 0 init, then
// each function's entry point; the functions record defines take their
// entry's position. 1, or -52 for a function without code.
int BuildEntries(cTreeNod* node, cGlDef* record, cIntCod* init)
{
    const cList<tGlFncEntry*>* table = record->m_pFncTable;
    const int count = table ? table->GetCount() : 0;
    cList<tGlFncEntry*>* entries = snew<cList<tGlFncEntry*>>(count + 1, 4);
    tGlFncEntry* first = NewEntry(init, nullptr);
    entries->Add(&first);
    for (int i = 0; i < count; ++i)
    {
        cGlDef* function = (*table)[i]->m_pDef;
        if (!function || !function->m_pCode)
        {
            DeleteEntries(entries);
            return ScrReport(node, -52, function ? function->m_nName : -1);
        }
        tGlFncEntry* entry = NewEntry(function->m_pCode, function);
        entries->Add(&entry);
        if (function->m_pParent == record)
            function->m_nOffset = i + 1;
    }
    DeleteEntries(record->m_pFncTable);
    record->m_pFncTable = entries;
    return 1;
}

// Whether function answers the hook key (same name, count and fitting types).
bool Answers(cTreeNod* node, const cGlDef* function, const cImpTree* hook)
{
    const char* name = function ? ScrIdText(function->m_nName) : nullptr;
    if (!name || !hook->m_szName || CrtStrcmp(name, hook->m_szName) != 0 || function->m_nParams != hook->m_nCount)
        return false;
    for (int i = 0; i < hook->m_nCount; ++i)
        if (node->CheckType(function->m_pParTypes[i], hook->m_pArray[i], 0, 0) < 0)
            return false;
    return true;
}

// A state copy's own hook table: the inherited state's, with each hook
// that a function of the copy's entry list answers taking that entry, so
// a class override of a hook reaches the hook too.
void CopyHooks(cTreeNod* classNode, cGlDef* copy, const tGlHookEntry* inherited)
{
    const int count = cScrScaner::m_nBaseHooks;
    if (!inherited || count <= 0)
        return;
    tGlHookEntry* table = snew_array<tGlHookEntry>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        table[i] = inherited[i];
    copy->m_pHooks = table;
    const cImpTree* base = ScrInfAt(0);
    const cList<cImpTree*>* hooks = base ? base->m_pFncKeys : nullptr;
    const cList<tGlFncEntry*>* entries = copy->m_pFncTable;
    for (int i = 0; hooks && i < hooks->GetCount() && i < count; ++i)
    {
        for (int e = 1; entries && e < entries->GetCount(); ++e)
        {
            const cGlDef* function = (*entries)[e]->m_pDef;
            if (!Answers(classNode, function, (*hooks)[i]))
                continue;
            table[i] = tGlHookEntry{(*entries)[e]->m_pCode, function->m_nFrame / 4, -1, function->m_nFile};
            break;
        }
    }
}

// A copy of an inherited state for this class: the state's entries with
// this class's overrides in place of the functions it redefines.
cGlDef* CopyState(cTreeNod* classNode, const cGlDef* inherited, int position)
{
    cGlDef* scriptClass = classNode->m_pDef;
    cGlDef* copy = snew<cGlDef>();
    copy->m_nName = inherited->m_nName;
    copy->m_nBase = inherited->m_nBase;
    copy->m_nKind = inherited->m_nKind;
    copy->m_nSize = inherited->m_nSize;
    copy->m_nBaseKind = inherited->m_nBaseKind;
    copy->m_nFlags = inherited->m_nFlags;
    copy->m_nType = inherited->m_nType;
    copy->m_nParams = inherited->m_nParams;
    copy->m_pParTypes = inherited->m_pParTypes;
    copy->m_nFile = scriptClass->m_nFile;
    copy->m_pStates = inherited->m_pStates;
    copy->m_pFncs = inherited->m_pFncs;
    copy->m_pVars = inherited->m_pVars;
    copy->m_pHooks = nullptr;   // its own, made below
    copy->m_pCode = inherited->m_pCode;
    copy->m_pParent = scriptClass;
    copy->m_pOwner = copy;
    copy->m_pNode = nullptr;
    copy->m_nClass = inherited->m_nClass;
    copy->m_nOffset = inherited->m_nOffset;
    copy->m_nFrame = inherited->m_nFrame;
    copy->m_nParentPos = position;
    copy->m_nBaseClass = inherited->m_nBaseClass;
    // Filed first, so the driver's reset deletes it whatever happens next.
    if (!cScrScaner::m_extraVtb)
        cScrScaner::m_extraVtb = snew<cList<cGlDef*>>(32, 32);
    cScrScaner::m_extraVtb->Add(&copy);

    const cList<tGlFncEntry*>* own = scriptClass->m_pFncTable;
    const cList<tGlFncEntry*>* table = inherited->m_pFncTable;
    const int count = table ? table->GetCount() : 0;
    copy->m_pFncTable = snew<cList<tGlFncEntry*>>(count + 1, 4);
    for (int i = 0; i < count; ++i)
    {
        const tGlFncEntry* entry = (*table)[i];
        tGlFncEntry* made = NewEntry(entry->m_pCode, entry->m_pDef);
        if (i == 0)
            made->m_pCode = scriptClass->m_pCode;   // this class's initialiser
        else if (entry->m_pDef)
        {
            const int at = classNode->FunctionInherited(entry->m_pDef);
            if (own && at > 0 && at < own->GetCount())
                *made = *(*own)[at];
        }
        copy->m_pFncTable->Add(&made);
    }
    CopyHooks(classNode, copy, inherited->m_pHooks);
    return copy;
}

int BuildClass(cTreeNod* node)
{
    if (node->m_nFlags & NODEF_TABLES_BUILT)
        return 1;
    node->m_nFlags |= NODEF_TABLES_BUILT;
    cGlDef* scriptClass = node->m_pDef;
    if (!scriptClass)
        return ScrReport(node, -11, node->m_nIdx);
    // A base's entries and states first: the copies below read them.
    const cGlDef* base = nullptr;
    if (scriptClass->m_nBaseKind == cGlDef::BASE_SCRIPT && !(scriptClass->m_nFlags & cGlDef::FLAG_NATIVE_BASE))
    {
        base = ScrClassAt(scriptClass->m_nBaseClass);
        if (base && base->m_pNode)
        {
            const int done = BuildClass(base->m_pNode);
            if (done < 0)
                return done;
        }
    }
    int result = BuildEntries(node, scriptClass, scriptClass->m_pCode);
    if (result < 0)
        return result;
    cList<cGlDef*>* states = scriptClass->m_pStates;
    for (int i = 0; states && i < states->GetCount(); ++i)
    {
        cGlDef* state = (*states)[i];
        if (state->m_pParent == scriptClass && state->m_pNode)
        {
            const int done = BuildEntries(state->m_pNode, state, scriptClass->m_pCode);
            if (done < 0)
                return done;
            state->m_pNode->InitAutoTable();
        }
        else
        {
            // The base's own copy of the state (same position) carries the
            // base's overrides already.
            const cGlDef* source = state;
            const cList<cGlDef*>* baseStates = base ? base->m_pStates : nullptr;
            if (baseStates && i < baseStates->GetCount() && (*baseStates)[i]->m_nName == state->m_nName)
                source = (*baseStates)[i];
            (*states)[i] = CopyState(node, source, i);
        }
    }
    node->InitAutoTable();
    return result;
}

}   // namespace

int ScrCodeClass(cTreeNod* node)
{
    GUARD_BEGIN("ScrCodeClass");
    switch (node->m_nKind)
    {
    case NODE_CLASS: return CodeClassNode(node);
    case NODE_STATE:
        // Its functions' code; the entry list comes with its class's.
        if (node->m_pChild[0])
            tScrChain().Add(node->m_pChild[0]).Set(node);
        else
            node->CreateSingleOP(0, G0::NOP0.op, 0);
        return 1;
    default: return 0;
    }
    GUARD_END;
}

int ScrBuildTables(cTreeNod* list)
{
    GUARD_BEGIN("ScrBuildTables");
    int result = 1;
    for (cTreeNod* node = list; node; node = node->m_pNext)
    {
        if (node->m_nKind != NODE_CLASS)
            continue;
        const int done = BuildClass(node);
        if (done < result)
            result = done;
    }
    return result;
    GUARD_END;
}

void cScrScaner::ResetExtraVtb()
{
    GUARD_BEGIN("cScrScaner::ResetExtraVtb");
    if (!m_extraVtb)
        return;
    m_shortDelete = 1;
    for (int i = 0; i < m_extraVtb->GetCount(); ++i)
    {
        // A copy owns its hook table (everything else it shares).
        cGlDef* copy = (*m_extraVtb)[i];
        sdelete_array(copy->m_pHooks);
        copy->m_pHooks = nullptr;
        sdelete(copy);
    }
    m_shortDelete = 0;
    quietsdelete(m_extraVtb);
    GUARD_END;
}
