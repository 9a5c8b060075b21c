// Code generation of calls, functions and declarations, with the object
// variables of class types.
#include <vector>

#include "core/guard.h"
#include "script/compiler/code_gen_util.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"

namespace {

// The object of a member call (null for a call by name).
const cTreeNod* CallObject(const cTreeNod* callee)
{
    return callee->m_nKind == NODE_MEMBER ? callee->m_pChild[0] : nullptr;
}

// A string result is copied out of the callee's frame for the caller's
// scope (KEEPS, operand 1 for a call into another object, before XRETV):
// otherwise the frame's release leaves the result naming a freed text,
// which the next call's strings overwrite while the first still waits.
void KeepResult(tScrChain& chain, const cTreeNod* node, const cGlDef* function, uint32_t other = 0)
{
    if (function->m_nType == SCR_CTYPE_STRING)
        chain.Add(ScrEmit(node, G0::KEEPS, other));
}

// The stack words of a value of the function's result type.
uint32_t ResultWords(const cGlDef* function)
{
    const int words = ScrTypeStackWords(function->m_nType);
    return words < 0 ? 1u : static_cast<uint32_t>(words);
}

int CodeNativeCall(cTreeNod* node, cTreeNod* callee, const cImpTree* key)
{
    const int bit = (node->m_nFlags & NODEF_FLOAT_CALL) ? 1 : 0;
    const cTreeNod* object = CallObject(callee);
    const int objectKind = object ? object->m_nElemKind : 0;
    const bool latent = key->m_nLatent != 0;
    tScrOp code{};
    if (callee->m_nElemKind == ELEM_INF_FNC)
        code = tScrOp{0, static_cast<uint8_t>(G0::NCALLST.op + bit)};
    else if (!object || objectKind == ELEM_NATIVE_CLASS || objectKind == ELEM_SCRIPT_CLASS)
        code = latent ? tScrOp{SCR_GROUP_NAT, static_cast<uint8_t>(G6::NATIVE.op + bit)}
                      : tScrOp{0, static_cast<uint8_t>(G0::NCALLS.op + bit)};
    else if (latent && (objectKind == ELEM_REF_PARAM || objectKind == ELEM_MANAGED))
        code = tScrOp{0, static_cast<uint8_t>(G0::NCALLL.op + bit)};
    else
        code = tScrOp{0, static_cast<uint8_t>(G0::NCALLR.op + bit)};
    tScrChain chain;
    chain.Add(node->m_pChild[1]).Add(callee).Add(ScrEmit(node, code, ScrOperand(key->m_nIndex))).Set(node);
    return 1;
}

int CodeGlobalCall(cTreeNod* node, cTreeNod* callee, cGlDef* function)
{
    tScrChain chain;
    chain.Add(ScrEmit(node, G0::ENTER)).Add(node->m_pChild[1]).Add(callee);
    chain.Add(ScrEmit(node, G0::FRAME, ScrWords(function->m_nFrame))).Add(ScrEmit(node, G0::PUSHRET));
    cIntCod* call = nullptr;
    if (function->m_nFile == node->m_nFile)
    {
        call = ScrEmit(node, G0::CALLG);
        call->m_pDef = function;
    }
    else
    {
        call = ScrEmit(node, G0::CALLG2, ScrOperand(function->m_nOffset));
    }
    chain.Add(call);
    KeepResult(chain, node, function);
    chain.Add(ScrEmit(node, G0::LEAVE)).Set(node);
    return 1;
}

}   // namespace

tScrCallee ScrSplitCallee(const cTreeNod* callee)
{
    tScrCallee parts;
    parts.save = callee->m_pCodeHead;
    if (callee->m_nKind == NODE_MEMBER && callee->m_pCodeHead != callee->m_pCodeTail)
    {
        parts.select = callee->m_pCodeHead->m_pNext;
        parts.selectLast = callee->m_pCodeTail;
    }
    return parts;
}

namespace {

int CodeMemberCall(cTreeNod* node, cTreeNod* callee, cGlDef* function)
{
    const cTreeNod* object = CallObject(callee);
    const int objectKind = object ? object->m_nElemKind : 0;
    if (objectKind != ELEM_SCRIPT_CLASS && objectKind != ELEM_MANAGED)
    {
        cIntCod* call = nullptr;
        return node->CallScriptVTable(&call);
    }
    // The object is selected after the arguments, which read the caller's
    // own members through the base pointer.
    const tScrCallee parts = ScrSplitCallee(callee);
    tScrChain chain;
    chain.Add(ScrEmit(node, G0::NOP0)).Add(parts.save).Add(ScrEmit(node, G0::ENTER)).Add(node->m_pChild[1]);
    chain.Add(parts.select, parts.selectLast);
    cIntCod* call = nullptr;
    if (objectKind == ELEM_SCRIPT_CLASS)
    {
        // The class the call names (its own record, not the function's).
        const cGlDef* named = object->m_pFoundDef;
        if (!named)
            return ScrReport(node, -11, object->m_nIdx);
        chain.Add(ScrEmit(node, G0::NOP0)).Add(ScrEmit(node, G0::PUSHRET)).Add(ScrEmit(node, G0::PUSHK, ScrOperand(named->m_nClass)));
        call = ScrEmit(node, G0::CALLC, ScrOperand(function->m_nOffset));
        chain.Add(call);
        KeepResult(chain, node, function);
    }
    else
    {
        // The whole frame goes over, the arguments at its start: FRAME
        // reserves the locals' words above them (the caller's frame pointer
        // is restored by LEAVE), and XRETV leaves the results above the
        // mark of ENTER.
        const uint32_t frame = ScrWords(function->m_nFrame);
        chain.Add(ScrEmit(node, G0::FRAME, frame)).Add(ScrEmit(node, G0::PUSHK2, frame));
        call = ScrEmit(node, G0::XCALL, ScrOperand(function->m_nOffset));
        chain.Add(call);
        KeepResult(chain, node, function, 1);
        chain.Add(ScrEmit(node, G0::XRETV, ResultWords(function)));
    }
    call->m_pDef = function;
    chain.Add(ScrEmit(node, G0::LEAVE)).Add(ScrEmit(node, G0::POPOF)).Set(node);
    return 1;
}

int CodeCallNode(cTreeNod* node)
{
    const int checked = node->CheckCH1();
    if (checked < 0)
        return checked;
    const int found = node->ChechCNF();
    if (found < 0)
        return found;
    cTreeNod* callee = node->m_pChild[0];
    switch (callee->m_nElemKind)
    {
    case ELEM_NATIVE_FNC:
    case ELEM_INF_FNC:
        if (!node->m_pFoundKey)
            return ScrReport(node, -112, callee->m_nIdx);
        return CodeNativeCall(node, callee, node->m_pFoundKey);
    case ELEM_GLOBAL_FNC:
        if (!node->m_pFoundDef)
            return ScrReport(node, -112, callee->m_nIdx);
        return CodeGlobalCall(node, callee, node->m_pFoundDef);
    case ELEM_SCRIPT_MEMBER_FNC:
        if (!node->m_pFoundDef)
            return ScrReport(node, -112, callee->m_nIdx);
        return CodeMemberCall(node, callee, node->m_pFoundDef);
    default: return ScrReport(node, -112, callee->m_nIdx);
    }
}

// The operand a declaration's NOP carries: its type.
uint32_t DeclaredType(const cTreeNod* node)
{
    return ScrOperand(node->m_pDef ? node->m_pDef->m_nType : node->m_nBix);
}

int CodeFunction(cTreeNod* node)
{
    tScrChain chain;
    chain.Add(ScrEmit(node, G0::NOP0)).Add(node->m_pChild[0]).Add(node->m_pChild[1]).Add(ScrEmit(node, G0::POPJMP));
    chain.Set(node);
    if (!node->m_pDef)
        return ScrReport(node, -11, node->m_nIdx);
    node->m_pDef->m_pCode = chain.head;
    return 1;
}

int CodeVariable(cTreeNod* node)
{
    const cGlDef* variable = node->m_pDef;
    if (node->m_nType == SCR_CTYPE_CLASS_TYPED)
        return node->DefineClassObj(G0::NEWNM.op, G0::NEWNL.op, G0::CTORM.op, G0::CTORL.op);
    if (node->m_nBix == SCR_CTYPE_STRING)
    {
        if (!variable)
            return ScrReport(node, -11, node->m_nIdx);
        const bool member = (variable->m_nFlags & cGlDef::FLAG_MEMBER) != 0;
        return node->CreateSingleOP(0, member ? G0::NEWSM.op : G0::NEWSL.op, ScrWords(variable->m_nOffset));
    }
    return node->CreateSingleOP(0, G0::NOP0.op, DeclaredType(node));
}

// Whether an assignment's target is a plain local of the function: a
// variable declared in its body (not a member, a parameter, a reference
// parameter, an exported static or anything declared outside).
bool LocalTarget(const cTreeNod* target, const cTreeNod* function)
{
    const cGlDef* found = target && target->m_nKind == NODE_ID ? target->m_pFoundDef : nullptr;
    if (!found || found->m_nKind != cGlDef::KIND_VARIABLE || (found->m_nFlags & cGlDef::FLAG_MEMBER) ||
        !found->m_pNode || found->m_pNode->m_nType == SCR_CTYPE_CLASS_TYPED)
        return false;
    for (const cTreeNod* up = found->m_pNode->m_pParent; up; up = up->m_pParent)
        if (up == function)
            return true;
    return false;
}

}   // namespace

// Whether running the function can free or change no string but its own
// locals':
//  - it calls nothing (no script, latent or native function, constructor or
//    built-in outside the list below), so no other code runs before it
//    returns, and it cannot wait (a latent function never qualifies);
//  - it makes no object (no local of a class type);
//  - the only words it assigns are its own plain locals: a string local
//    takes a copy of the text assigned (SETS) and frees only its own
//    previous block, so no other string is ever freed nor written.
// Every node kind outside the list (members, indexes, switch, trace,
// sprintf ...) makes the answer no: the rule only ever answers yes for a
// function in which none of the ways a text could change exists.
bool ScrChangesOnlyItsLocals(const cTreeNod* function)
{
    if (!function || function->m_nKind != NODE_FUNCTION)
        return false;
    std::vector<const cTreeNod*> pending;
    if (function->m_pChild[1])
        pending.push_back(function->m_pChild[1]);
    while (!pending.empty())
    {
        const cTreeNod* list = pending.back();
        pending.pop_back();
        for (const cTreeNod* node = list; node; node = node->m_pNext)
        {
            switch (node->m_nKind)
            {
            case NODE_ASSIGN:
            case NODE_INC:
            case NODE_DEC:
            case NODE_ADD_ASSIGN:
            case NODE_SUB_ASSIGN:
            case NODE_MUL_ASSIGN:
            case NODE_DIV_ASSIGN:
            case NODE_MOD_ASSIGN:
            case NODE_AND_ASSIGN:
            case NODE_XOR_ASSIGN:
            case NODE_OR_ASSIGN:
            case NODE_SHL_ASSIGN:
            case NODE_SHR_ASSIGN:
                if (!LocalTarget(node->m_pChild[0], function))
                    return false;
                break;
            case NODE_VAR:
                if (node->m_nType == SCR_CTYPE_CLASS_TYPED)
                    return false;
                break;
            case NODE_IF: case NODE_BREAK: case NODE_CONTINUE: case NODE_RETURN: case NODE_DO: case NODE_FOR:
            case NODE_WHILE: case NODE_EMPTY: case NODE_BLOCK: case NODE_ID: case NODE_EQ: case NODE_SIMILAR:
            case NODE_NE: case NODE_GE: case NODE_LE: case NODE_BIT_AND: case NODE_BIT_OR: case NODE_SHL:
            case NODE_SHR: case NODE_ADD: case NODE_SUB: case NODE_NEG: case NODE_MUL: case NODE_DIV:
            case NODE_MOD: case NODE_LT: case NODE_GT: case NODE_NOT: case NODE_AND: case NODE_OR:
            case NODE_BIT_XOR: case NODE_BIT_NOT: case NODE_COND: case NODE_INT_CONST: case NODE_FLOAT_CONST:
            case NODE_STRING_CONST: case NODE_CHAR_CONST: case NODE_LEN:
                break;
            default: return false;
            }
            for (const cTreeNod* child : node->m_pChild)
                if (child)
                    pending.push_back(child);
        }
    }
    return true;
}

namespace {

// Whether node's list (children included) names the variable.
bool Mentions(const cTreeNod* list, const cGlDef* variable)
{
    std::vector<const cTreeNod*> pending;
    if (list)
        pending.push_back(list);
    while (!pending.empty())
    {
        const cTreeNod* at = pending.back();
        pending.pop_back();
        for (; at; at = at->m_pNext)
        {
            if (at->m_nKind == NODE_ID && at->m_pFoundDef == variable)
                return true;
            for (const cTreeNod* child : at->m_pChild)
                if (child)
                    pending.push_back(child);
        }
    }
    return false;
}

// A string argument is read as the caller passed it: the caller keeps its
// text for the whole call, copying at the call what the callee could lose
// (a member, a string reached through a reference; code_gen.cpp). Only a
// parameter the function assigns (or writes into) is made the frame's own
// copy from the function's start (OWNS): its record owns what the
// assignment stores and frees, never the caller's block, and a save
// brings it back with the frame.
int CodeParameter(cTreeNod* node)
{
    const cGlDef* parameter = node->m_pDef;
    const cTreeNod* function = node->m_pParent;
    if (node->m_nBix != SCR_CTYPE_STRING || node->m_nType == SCR_CTYPE_CLASS_TYPED || !parameter || !function ||
        !function->m_pChild[1] || !ScrWritesString(function->m_pChild[1], parameter))
        return node->CreateSingleOP(0, G0::NOP0.op, DeclaredType(node));
    tScrChain chain;
    chain.Add(ScrEmit(node, G0::NOP0, DeclaredType(node))).Add(ScrEmit(node, G0::OWNS, ScrWords(parameter->m_nOffset)));
    chain.Set(node);
    return 1;
}

}   // namespace

bool ScrWritesString(const cTreeNod* node, const cGlDef* variable)
{
    std::vector<const cTreeNod*> pending{node};
    while (!pending.empty())
    {
        const cTreeNod* at = pending.back();
        pending.pop_back();
        for (; at; at = at->m_pNext)
        {
            const cTreeNod* target = at->m_pChild[0];
            if (at->m_nKind == NODE_ID && at->m_pFoundDef == variable && (at->m_nFlags & NODEF_WRITTEN))
                return true;
            switch (at->m_nKind)
            {
            case NODE_ASSIGN: case NODE_ADD_ASSIGN: case NODE_SPRINTF: case NODE_SSCANF:
                if (target && target->m_nKind == NODE_ID && target->m_pFoundDef == variable)
                    return true;
                break;
            case NODE_CAPS:
                if (Mentions(target, variable))
                    return true;
                break;
            default: break;
            }
            for (const cTreeNod* child : at->m_pChild)
                if (child)
                    pending.push_back(child);
        }
    }
    return false;
}

int ScrCodeCall(cTreeNod* node)
{
    GUARD_BEGIN("ScrCodeCall");
    return node->m_nKind == NODE_CALL ? CodeCallNode(node) : 0;
    GUARD_END;
}

int ScrCodeDeclaration(cTreeNod* node)
{
    GUARD_BEGIN("ScrCodeDeclaration");
    switch (node->m_nKind)
    {
    case NODE_FUNCTION:
    case NODE_LATENT_FUNCTION: return CodeFunction(node);
    case NODE_PARAM: return CodeParameter(node);
    case NODE_REF_PARAM: return node->CreateSingleOP(0, G0::NOP0.op, DeclaredType(node));
    case NODE_VAR: return CodeVariable(node);
    case NODE_VAR_ARRAY:
        // Refused by the checks: arrays have no code of their own.
        if (node->m_nType == SCR_CTYPE_CLASS_TYPED)
            return node->DefineClassObj(32, 30, 31, 29);
        return node->CreateOneOP(0, 28, DeclaredType(node), 1);
    case NODE_MANAGED_VAR: return node->DefineClassObj(G0::NEWCM.op, G0::NEWCL.op, G0::NEWOM.op, G0::NEWOL.op);
    case NODE_INSTANCE_VAR:
        return node->DefineClassObj(G0::CLRREFM2.op, G0::CLRREFL2.op, G0::CLRREFM.op, G0::CLRREFL.op);
    default: return 0;
    }
    GUARD_END;
}

int cTreeNod::ChechCNF()
{
    GUARD_BEGIN("cTreeNod::ChechCNF");
    if (m_pFoundDef || m_pFoundKey)
        return 1;
    return ScrReport(this, -112, m_pChild[0] ? m_pChild[0]->m_nIdx : -1);
    GUARD_END;
}

int cTreeNod::DefineClassObj(int nativeMember, int nativeLocal, int scriptMember, int scriptLocal)
{
    GUARD_BEGIN("cTreeNod::DefineClassObj");
    const cGlDef* variable = m_pDef;
    if (!variable)
        return ScrReport(this, -11, m_nIdx);
    const bool member = (variable->m_nFlags & cGlDef::FLAG_MEMBER) != 0;
    const uint32_t words = ScrWords(variable->m_nOffset);
    tScrChain chain;
    if (variable->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
    {
        chain.Add(ScrEmit(this, G0::PUSHK2, words));
        chain.Add(ScrEmit(this, 0, member ? nativeMember : nativeLocal, ScrOperand(variable->m_nBaseClass)));
    }
    else
    {
        const cGlDef* scriptClass = ScrClassAt(variable->m_nBaseClass);
        if (m_nKind == NODE_MANAGED_VAR)
        {
            if (!scriptClass || scriptClass->m_nBaseKind == cGlDef::BASE_NONE)
                return ScrReport(this, -40, m_nIdx);
            if (!scriptClass->m_pNode)
                return ScrReport(this, -11, m_nIdx);
        }
        chain.Add(ScrEmit(this, G0::PUSHOF)).Add(ScrEmit(this, G0::PUSHK2, words));
        chain.Add(ScrEmit(this, 0, member ? scriptMember : scriptLocal, ScrOperand(variable->m_nBaseClass)));
        chain.Add(ScrEmit(this, G0::POPOF));
    }
    chain.Set(this);
    return 1;
    GUARD_END;
}

int cTreeNod::CallScriptVTable(cIntCod** out)
{
    GUARD_BEGIN("cTreeNod::CallScriptVTable");
    cGlDef* function = m_pFoundDef;
    if (!function || !m_pChild[0])
        return ScrReport(this, -112, -1);
    const tScrCallee parts = ScrSplitCallee(m_pChild[0]);
    tScrChain chain;
    chain.Add(ScrEmit(this, G0::NOP0)).Add(parts.save).Add(ScrEmit(this, G0::ENTER)).Add(m_pChild[1]);
    chain.Add(parts.select, parts.selectLast);
    cIntCod* call = ScrEmit(this, G0::CALLT, ScrOperand(function->m_nOffset));
    call->m_pDef = function;
    chain.Add(call);
    KeepResult(chain, this, function);
    chain.Add(ScrEmit(this, G0::LEAVE)).Add(ScrEmit(this, G0::POPOF)).Set(this);
    if (out)
        *out = call;
    return 1;
    GUARD_END;
}
