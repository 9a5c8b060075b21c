// Code generation: the mechanism (lists, children, joining), the
// instruction pool and the statements. Values and names are in
// code_gen_values.cpp, calls and declarations in code_gen_calls.cpp, the
// classes' entry lists in code_gen_tables.cpp.
#include <new>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "script/compiler/code_gen_util.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"

namespace {

// Every instruction emitted since the last release, built in blocks of
// kBlockCodes: one allocation per block instead of one per instruction,
// and a compile's instructions lie together for the walks over them.
constexpr size_t kBlockCodes = 1024;
std::vector<cIntCod*> s_blocks;
size_t s_used = kBlockCodes;   // slots taken in the last block

// A break or continue whose target is made after it: the construct it
// leaves makes its end marker and continue point after its children.
struct tPendingLeave
{
    const cTreeNod* construct;
    cIntCod* jump;
    bool isContinue;
};
std::vector<tPendingLeave> s_pending;

// The loop (for continue) or the loop or switch (for break) the leave
// count walk of node ends at; null when the walk meets a function first.
const cTreeNod* LeftConstruct(const cTreeNod* node)
{
    for (const cTreeNod* up = node->m_pParent; up; up = up->m_pParent)
    {
        if (ScrIsFunctionKind(up->m_nKind))
            return nullptr;
        if (ScrIsLoopKind(up->m_nKind))
            return up;
        if (node->m_nKind == NODE_BREAK && ScrIsSwitchKind(up->m_nKind))
            return up;
    }
    return nullptr;
}

cTreeNod* Child(cTreeNod* node, int i)
{
    return node->m_pChild[i];
}

// The comparison of a case label with the selector of its switch.
tScrOp CaseCompare(const cTreeNod* switchNode, const cTreeNod* label)
{
    const int32_t selector = switchNode->m_aChildType[0];
    const int32_t type = label->m_nResType;
    int vc = 0;
    if (switchNode->m_nKind == NODE_SWITCH_STR || selector == SCR_CTYPE_STRING)
        vc = 4;
    else if (selector == SCR_CTYPE_FLOAT)
        vc = type == SCR_CTYPE_FLOAT ? 1 : 2;
    else if (type == SCR_CTYPE_FLOAT)
        vc = 3;
    else
        vc = ScrValueClass(selector);
    return tScrOp{SCR_GROUP_BIN, static_cast<uint8_t>(G2::EQI.op + vc)};
}

int CodeCase(cTreeNod* node)
{
    const cTreeNod* switchNode = node->m_pParent;
    if (!switchNode || !ScrIsSwitchKind(switchNode->m_nKind))
        return ScrReport(node, -52, -1);
    // Each label (left apart by CompileList): the selector's copy, the
    // label, one comparison of the selector's kind; the labels of one case
    // joined by LOR before the single test.
    tScrChain chain;
    int labels = 0;
    for (cTreeNod* label = node->m_pChild[0]; label; label = label->m_pNext, ++labels)
    {
        if (!label->m_pCodeHead)
            return ScrReport(node, -17, -1);
        chain.Add(ScrEmit(node, G0::CTOV));
        chain.Add(label);
        chain.Add(ScrEmit(node, CaseCompare(switchNode, label)));
        if (labels > 0)
            chain.Add(ScrEmit(node, G2::LOR));
    }
    cIntCod* after = ScrEmit(node, G0::LABEL);
    chain.Add(ScrEmit(node, G0::JZ, 0, after));
    chain.Add(node->m_pChild[1]);
    chain.Add(after);
    chain.Set(node);
    return 1;
}

// Whether node's code makes a string its scope owns (a joined string, a
// string result, left, mid, alloc), or the code of a node below it does;
// its children are compiled already.
bool MakesTemporary(const cTreeNod* node)
{
    for (int i = 0; i < cTreeNod::CHILDREN; ++i)
        for (const cTreeNod* child = node->m_pChild[i]; child; child = child->m_pNext)
            if (child->m_nFlags & NODEF_TEMPORARIES)
                return true;
    switch (node->m_nKind)
    {
    case NODE_ID:
    case NODE_MEMBER:
    case NODE_STRING_CONST:
    case NODE_CHAR_CONST:
    case NODE_ASSIGN:
    case NODE_ADD_ASSIGN:
    case NODE_VAR:
    case NODE_PARAM:
    case NODE_REF_PARAM: return false;
    default: return node->m_nResType == SCR_CTYPE_STRING;
    }
}

bool Makes(const cTreeNod* node)
{
    return node && (node->m_nFlags & NODEF_TEMPORARIES);
}

// The break, continue and return nodes below node (their leave counts),
// and whether a declaration lies below it outside a nested block.
struct tStatementScan
{
    std::vector<cTreeNod*> leaves;
    bool declares = false;
};

void ScanStatement(cTreeNod* node, bool inBlock, tStatementScan* scan)
{
    for (; node; node = node->m_pNext)
    {
        switch (node->m_nKind)
        {
        case NODE_BREAK:
        case NODE_CONTINUE:
        case NODE_RETURN: scan->leaves.push_back(node); break;
        case NODE_VAR:
        case NODE_VAR_ARRAY:
        case NODE_MANAGED_VAR:
        case NODE_INSTANCE_VAR: scan->declares |= !inBlock; break;
        default: break;
        }
        for (int i = 0; i < cTreeNod::CHILDREN; ++i)
            ScanStatement(node->m_pChild[i], inBlock || node->m_nKind == NODE_BLOCK, scan);
    }
}

bool Within(const cTreeNod* node, const cTreeNod* root)
{
    for (; node; node = node->m_pParent)
        if (node == root)
            return true;
    return false;
}

// A statement of a block, a function, a case or a default that makes
// strings its scope owns runs in a block of its own (BLKIN, [statement],
// BLKOUT), so what it made goes when it ends, braces or not, rather than
// when its scope does. None is needed by the last statement of a block or
// a function (the scope's end follows), by a block, a switch or a loop
// (each releases its own, a loop run by run: a for's initial part is the
// only one left to its statement), by a return (the frame goes) or by a
// statement that declares a variable of its scope. A break, continue or
// return inside that leaves the statement leaves its block too: its count
// grows by the block's words. 1 when node gets its block.
bool OwnBlock(cTreeNod* node)
{
    const cTreeNod* scope = node->m_pParent;
    if (!Makes(node) || !scope)
        return false;
    const bool blockLike = scope->m_nKind == NODE_BLOCK || ScrIsFunctionKind(scope->m_nKind);
    if (!blockLike && scope->m_nKind != NODE_CASE && scope->m_nKind != NODE_DEFAULT)
        return false;
    const cTreeNod* next = node->m_pNext;
    if (next && next->m_nKind == NODE_DISCARD)
        next = next->m_pNext;
    if (blockLike && !next)
        return false;
    switch (node->m_nKind)
    {
    case NODE_FOR:
        if (!Makes(Child(node, 0)))
            return false;
        break;
    case NODE_WHILE:
    case NODE_DO:
    case NODE_BLOCK:
    case NODE_SWITCH:
    case NODE_SWITCH_STR:
    case NODE_RETURN:
    case NODE_PARAM:
    case NODE_REF_PARAM: return false;
    default: break;
    }
    tStatementScan scan;
    ScanStatement(node, false, &scan);
    if (scan.declares)
        return false;
    for (cTreeNod* leave : scan.leaves)
    {
        const cTreeNod* target = leave->m_nKind == NODE_RETURN ? nullptr : LeftConstruct(leave);
        if (target && Within(target, node))
            continue;
        // The count is the operand of the PUSHK2 before a break's or
        // continue's jump, or of the RET or RETV of a return.
        for (cIntCod* code = leave->m_pCodeHead; code; code = code->m_pNext)
        {
            const bool count = code->m_nGroup == 0 &&
                               (leave->m_nKind == NODE_RETURN
                                    ? code->m_nOp == G0::RET.op || code->m_nOp == G0::RETV.op
                                    : code->m_nOp == G0::PUSHK2.op);
            if (count)
            {
                code->m_nOperand += kScrBlockWords;
                leave->m_nLeave += kScrBlockWords;
                break;
            }
            if (code == leave->m_pCodeTail)
                break;
        }
    }
    return true;
}

// node's code with an instruction before or after it.
void CodeBefore(cTreeNod* node, const tScrOp& op)
{
    tScrChain chain;
    chain.Add(ScrEmit(node, op)).Add(node->m_pCodeHead, node->m_pCodeTail).Set(node);
}

void CodeAfter(cTreeNod* node, const tScrOp& op)
{
    tScrChain chain;
    chain.Add(node->m_pCodeHead, node->m_pCodeTail).Add(ScrEmit(node, op)).Set(node);
}

// Whether a call runs only a global function that changes no string but
// its own locals' (a global call names exactly the function it runs; a
// member call may reach any override).
bool CallsLeafGlobal(const cTreeNod* call)
{
    const cTreeNod* callee = call->m_pChild[0];
    const cGlDef* function = call->m_pFoundDef;
    return callee && callee->m_nElemKind == ELEM_GLOBAL_FNC && function && ScrChangesOnlyItsLocals(function->m_pNode);
}

// A plain string variable or value parameter a name denotes (its own
// block, which only assigning that variable frees); null for anything
// else (a member access, a reference parameter, a managed variable).
const cGlDef* OwnString(const cTreeNod* name)
{
    const cGlDef* found = name && name->m_nKind == NODE_ID ? name->m_pFoundDef : nullptr;
    if (!found || name->m_nResType != SCR_CTYPE_STRING)
        return nullptr;
    return found->m_nKind == cGlDef::KIND_VARIABLE || found->m_nKind == cGlDef::KIND_PARAMETER ? found : nullptr;
}

// Whether an assignment leaves the string of spared (a statement's
// operand that must keep its block) alone: its target holds a number (an
// int, a float, a bool or a vector), or spared and the target are two
// different plain string variables. A null spared is left alone by none.
bool Spares(const cTreeNod* assignment, const cTreeNod* spared)
{
    const cTreeNod* target = assignment->m_pChild[0];
    if (!spared || !target)
        return false;
    switch (ScrTypeAbs(target->m_nResType))
    {
    case SCR_CTYPE_INT: case SCR_CTYPE_FLOAT: case SCR_CTYPE_BOOL: case SCR_CTYPE_VECT2: case SCR_CTYPE_VECT3: return true;
    default: break;
    }
    const cGlDef* kept = OwnString(spared);
    const cGlDef* written = OwnString(target);
    return kept && written && kept != written;
}

// Whether node's code (its children's included) can run other code or
// write a variable: a call of any kind (a script function, a native one
// or a latent one that waits, during which other objects run) but a
// global function that changes only its own locals, or an assignment of
// any kind but one that Spares spared.
bool RunsCode(const cTreeNod* node, const cTreeNod* spared = nullptr)
{
    std::vector<const cTreeNod*> pending{node};
    while (!pending.empty())
    {
        const cTreeNod* at = pending.back();
        pending.pop_back();
        switch (at->m_nKind)
        {
        case NODE_CALL:
            if (!CallsLeafGlobal(at))
                return true;
            break;
        case NODE_ASSIGN: case NODE_INC: case NODE_DEC: case NODE_ADD_ASSIGN:
        case NODE_SUB_ASSIGN: case NODE_MUL_ASSIGN: case NODE_DIV_ASSIGN: case NODE_MOD_ASSIGN:
        case NODE_AND_ASSIGN: case NODE_XOR_ASSIGN: case NODE_OR_ASSIGN: case NODE_SHL_ASSIGN:
        case NODE_SHR_ASSIGN:
            if (!Spares(at, spared))
                return true;
            break;
        case NODE_SSCANF: case NODE_SETIDX: case NODE_INVALIDATE: case NODE_SETSTATE:
        case NODE_SETTARGET: return true;
        default: break;
        }
        for (const cTreeNod* child : at->m_pChild)
            for (; child; child = child->m_pNext)
                pending.push_back(child);
    }
    return false;
}

// The caller's own string that a name denotes: a plain string local of
// the function the name is in, or one of its value parameters (its own
// copy, or a string its caller keeps for the whole call). Only the
// function's own code can assign it or free its block: nothing else
// reaches the words of a running frame (a wait parks them; a call runs
// above them). Null for anything else (a member, a reference parameter,
// an exported static, a member access).
const cGlDef* PrivateString(const cTreeNod* name)
{
    const cGlDef* found = name && name->m_nKind == NODE_ID ? name->m_pFoundDef : nullptr;
    if (!found || name->m_nResType != SCR_CTYPE_STRING || (found->m_nFlags & cGlDef::FLAG_MEMBER) ||
        (found->m_nKind != cGlDef::KIND_VARIABLE && found->m_nKind != cGlDef::KIND_PARAMETER) || !found->m_pNode)
        return nullptr;
    const cTreeNod* function = ScrEnclosingFunction(name);
    for (const cTreeNod* up = found->m_pNode->m_pParent; up && function; up = up->m_pParent)
        if (up == function)
            return found;
    return nullptr;
}

// Whether node is an operand whose string its parent reads only after the
// code of a later operand has run, and that code could free the block the
// operand's word names: the operand reads a string variable (a constant,
// a call's result and a joined string are owned by the scope and nobody
// else frees them; an operand passed by reference is an address), and a
// later operand of the same call, operator or built-in can run code (for
// the caller's own string: code that assigns that very variable, since
// nothing else reaches it). Its value is then copied for the scope as it
// is pushed (COPYS), so F(name, G()) passes the text name had, whatever G
// assigns to name.
bool ReadsStringBeforeCode(const cTreeNod* node)
{
    const cTreeNod* parent = node->m_pParent;
    if (!parent || node->m_nResType != SCR_CTYPE_STRING || (node->m_nFlags & NODEF_WRITTEN))
        return false;
    switch (node->m_nKind)
    {
    case NODE_ID: case NODE_ID_INDEX: case NODE_MEMBER: case NODE_MEMBER_INDEX: case NODE_COND:
    case NODE_ASSIGN: case NODE_ADD_ASSIGN: break;
    default: return false;
    }
    int slot = -1;
    for (int i = 0; i < cTreeNod::CHILDREN && slot < 0; ++i)
        for (const cTreeNod* child = parent->m_pChild[i]; child; child = child->m_pNext)
            if (child == node)
                slot = i;
    if (slot < 0)
        return false;
    // The parents that push every operand, in order, before they read any:
    // a call's arguments (its second child), the operators that take a
    // string and the string built-ins.
    int last = cTreeNod::CHILDREN - 1;
    switch (parent->m_nKind)
    {
    case NODE_CALL:
        if (slot != 1)
            return false;
        last = 1;
        break;
    case NODE_SPRINTF:
        // The destination goes as its block, which the statement writes
        // into: a copy would take the text instead.
        if (node == parent->m_pChild[0])
            return false;
        break;
    case NODE_SWITCH:
    case NODE_SWITCH_STR:
        // Every label is compared with the selector after the bodies before
        // it ran, and a body may assign the selector's variable (or call
        // what does). Bodies that write only numbers and other variables
        // leave it alone.
        if (slot != 0)
            return false;
        for (const cTreeNod* entry = parent->m_pChild[1]; entry; entry = entry->m_pNext)
            if (RunsCode(entry, node))
                return true;
        return false;
    case NODE_ADD: case NODE_EQ: case NODE_SIMILAR: case NODE_NE: case NODE_GE: case NODE_LE: case NODE_LT:
    case NODE_GT: case NODE_LEFT: case NODE_MID: case NODE_RIGHT: case NODE_STRIN: case NODE_TRACE: break;
    default: return false;
    }
    const cGlDef* own = PrivateString(node);
    const auto frees = [own](const cTreeNod* later) { return own ? ScrWritesString(later, own) : RunsCode(later); };
    for (const cTreeNod* later = node->m_pNext; later; later = later->m_pNext)
        if (frees(later))
            return true;
    for (int i = slot + 1; i <= last; ++i)
        for (const cTreeNod* later = parent->m_pChild[i]; later; later = later->m_pNext)
            if (frees(later))
                return true;
    return false;
}

// Whether child is in the list of parent's child slot.
bool InSlot(const cTreeNod* parent, const cTreeNod* child, int slot)
{
    for (const cTreeNod* at = parent->m_pChild[slot]; at; at = at->m_pNext)
        if (at == child)
            return true;
    return false;
}

// The call of a script function that takes node's string as an argument:
// node is the argument or a branch of a conditional that is. Null for
// anything else (a native call reads its arguments before anything else
// runs, or copies them).
const cTreeNod* ScriptCallTaking(const cTreeNod* node)
{
    for (const cTreeNod* at = node; at->m_pParent; at = at->m_pParent)
    {
        const cTreeNod* parent = at->m_pParent;
        switch (parent->m_nKind)
        {
        case NODE_CALL:
        {
            if (!InSlot(parent, at, 1))
                return nullptr;
            const int callee = parent->m_pChild[0] ? parent->m_pChild[0]->m_nElemKind : 0;
            return callee == ELEM_GLOBAL_FNC || callee == ELEM_SCRIPT_MEMBER_FNC ? parent : nullptr;
        }
        case NODE_COND:
            if (InSlot(parent, at, 0))
                return nullptr;
            break;
        default: return nullptr;
        }
    }
    return nullptr;
}

// Whether a call passes any string by reference (the callee may assign
// it, freeing the block another argument names when both are one
// variable).
bool PassesStringByReference(const cTreeNod* call)
{
    for (const cTreeNod* argument = call->m_pChild[1]; argument; argument = argument->m_pNext)
        if ((argument->m_nFlags & NODEF_WRITTEN) && argument->m_nResType == SCR_CTYPE_STRING)
            return true;
    return false;
}

// Whether node is a string that a script function it is passed to could
// lose while it runs: one the callee (or what it calls, or another object
// during its waits) can assign and so free: a member (its own object's or
// another's), a string reached through a reference or an exported static,
// an assignment's result (its target's string); or the caller's own
// string when the same call also passes a string by reference; or an
// address within another string (right, caps, mid), which a save during
// the callee's wait would not bring back (it restores blocks). The
// callee reads its arguments as they were passed, without a copy of its
// own (it copies only an argument it assigns itself), so such a string is
// copied for the caller's scope as it is pushed (COPYS), and the call's
// LEAVE, after the callee returns, releases the copy. A constant is
// nobody's to free, and a temporary the caller made (a joined string, a
// call's result, left, mid) lives in the caller's scope until that LEAVE:
// both are handed over as they are, as is the caller's own plain local or
// value parameter (nothing but the caller's code reaches it, and that code
// waits for the call); and so is any string passed to a global function
// that changes only its own locals.
bool CalleeCouldLose(const cTreeNod* node)
{
    if (node->m_nResType != SCR_CTYPE_STRING || (node->m_nFlags & NODEF_WRITTEN))
        return false;
    switch (node->m_nKind)
    {
    case NODE_ID: case NODE_ID_INDEX: case NODE_MEMBER: case NODE_MEMBER_INDEX: case NODE_ASSIGN:
    case NODE_ADD_ASSIGN: case NODE_CAPS: case NODE_RIGHT: case NODE_MID: break;
    default: return false;
    }
    // A global function that changes only its own locals can lose nothing
    // (a member function may run a derived class's override instead).
    const cTreeNod* call = ScriptCallTaking(node);
    if (!call || CallsLeafGlobal(call))
        return false;
    return !PrivateString(node) || PassesStringByReference(call);
}

// Whether a format statement's destination goes as the address of its
// string variable (SCR_SPRINTF_BY_ADDRESS): a value after it can run code,
// which may assign the variable and free the block it held when pushed
// (the statement would then write into whichever string took that block).
// Elsewhere it goes as its block, as before.
bool FormatsByAddress(const cTreeNod* node)
{
    const cTreeNod* destination = node->m_pChild[0];
    if (node->m_nKind != NODE_SPRINTF || !destination || destination->m_nResType != SCR_CTYPE_STRING)
        return false;
    if (destination->m_nKind != NODE_ID && destination->m_nKind != NODE_MEMBER)
        return false;
    switch (destination->m_nElemKind)
    {
    case ELEM_SCRIPT_VAR: case ELEM_PARAM: case ELEM_REF_PARAM: break;
    default: return false;
    }
    for (const cTreeNod* later = destination->m_pNext; later; later = later->m_pNext)
        if (RunsCode(later))
            return true;
    return false;
}

// while, do and for: the loop's block with its continue point and end.
// When a run makes strings its scope owns (in the condition, the body or
// the step, braces or not), the block is left and entered again between
// two runs, so what a run made goes with it (a continue skips the body's
// own block ends); break and continue leave the same words either way.
int CodeLoop(cTreeNod* node)
{
    const bool fresh = Makes(node);
    tScrChain chain;
    cIntCod* end = ScrEmit(node, G0::LOOPEND);
    cIntCod* run = ScrEmit(node, G0::BLKIN);
    cTreeNod* condition = nullptr;
    cTreeNod* body = nullptr;
    cIntCod* next = nullptr;   // where a continue goes
    switch (node->m_nKind)
    {
    case NODE_WHILE:
        // run: BLKIN, [condition], JZ end, [body], then JMP to the condition,
        // or next: BLKOUT, JMP to run.
        condition = Child(node, 0);
        body = Child(node, 1);
        chain.Add(ScrEmit(node, G0::CONTPOINT)).Add(run).Add(condition);
        chain.Add(ScrEmit(node, G0::JZ, 0, end)).Add(body);
        next = fresh ? ScrEmit(node, G0::BLKOUT) : condition->m_pCodeHead;
        if (fresh)
            chain.Add(next);
        chain.Add(ScrEmit(node, G0::JMP, 0, fresh ? run : condition->m_pCodeHead));
        break;
    case NODE_DO:
        // run: BLKIN, [body], [condition], then JNZ to the body, or JZ end,
        // BLKOUT, JMP to run.
        body = Child(node, 0);
        condition = Child(node, 1);
        next = condition->m_pCodeHead;
        chain.Add(ScrEmit(node, G0::CONTPOINT)).Add(run).Add(body).Add(condition);
        if (fresh)
            chain.Add(ScrEmit(node, G0::JZ, 0, end)).Add(ScrEmit(node, G0::BLKOUT)).Add(ScrEmit(node, G0::JMP, 0, run));
        else
            chain.Add(ScrEmit(node, G0::JNZ, 0, body->m_pCodeHead));
        break;
    default:
    {
        // for: the condition is tested before the first run of the body:
        // [initial], BLKIN, JMP to the condition, [body], (next: BLKOUT,
        // BLKIN), [step], [condition], JNZ to the body.
        condition = Child(node, 1);
        cTreeNod* step = Child(node, 2);
        body = Child(node, 3);
        next = fresh ? ScrEmit(node, G0::BLKOUT) : step->m_pCodeHead;
        chain.Add(Child(node, 0)).Add(ScrEmit(node, G0::CONTPOINT)).Add(run);
        chain.Add(ScrEmit(node, G0::JMP, 0, condition->m_pCodeHead)).Add(body);
        if (fresh)
            chain.Add(next).Add(ScrEmit(node, G0::BLKIN));
        chain.Add(step).Add(condition).Add(ScrEmit(node, G0::JNZ, 0, body->m_pCodeHead));
        break;
    }
    }
    chain.Add(end).Add(ScrEmit(node, G0::BLKOUT));
    chain.Set(node);
    ScrResolveLeaves(node, end, next);
    return 1;
}

int CodeSwitch(cTreeNod* node)
{
    tScrChain chain;
    cIntCod* end = ScrEmit(node, G0::LOOPEND);
    chain.Add(ScrEmit(node, G0::CONTPOINT)).Add(ScrEmit(node, G0::BLKIN)).Add(Child(node, 0));
    chain.Add(ScrEmit(node, G0::VTOC)).Add(Child(node, 1)).Add(end);
    chain.Add(ScrEmit(node, G0::CDROP)).Add(ScrEmit(node, G0::BLKOUT));
    chain.Set(node);
    ScrResolveLeaves(node, end, nullptr);
    return 1;
}

// if and the conditional operator: [condition], JZ, [then] (JMP, [else]).
int CodeBranch(cTreeNod* node)
{
    tScrChain chain;
    cIntCod* otherwise = ScrEmit(node, G0::LABEL);
    chain.Add(Child(node, 0)).Add(ScrEmit(node, G0::JZ, 0, otherwise)).Add(Child(node, 1));
    if (Child(node, 2))
    {
        cIntCod* after = ScrEmit(node, G0::LABEL);
        chain.Add(ScrEmit(node, G0::JMP, 0, after)).Add(otherwise).Add(Child(node, 2)).Add(after);
    }
    else
    {
        chain.Add(otherwise);
    }
    chain.Set(node);
    return 1;
}

int CodeLeave(cTreeNod* node)
{
    tScrChain chain;
    const bool isContinue = node->m_nKind == NODE_CONTINUE;
    cIntCod* jump = ScrEmit(node, isContinue ? G0::CONTINUE : G0::BREAKLOOP);
    chain.Add(ScrEmit(node, G0::PUSHK2, static_cast<uint32_t>(node->m_nLeave))).Add(jump);
    chain.Set(node);
    if (const cTreeNod* construct = LeftConstruct(node))
        s_pending.push_back(tPendingLeave{construct, jump, isContinue});
    return 1;
}

int CodeReturn(cTreeNod* node)
{
    const uint32_t leave = static_cast<uint32_t>(node->m_nLeave);
    if (!Child(node, 0))
        return node->CreateSingleOP(G0::RET.group, G0::RET.op, leave);
    tScrChain chain;
    chain.Add(ScrEmit(node, G0::BLKIN)).Add(Child(node, 0)).Add(ScrEmit(node, G0::RETV, leave));
    chain.Set(node);
    return 1;
}

}   // namespace


cIntCod* ScrEmit(const cTreeNod* node, int group, int op, uint32_t operand, cIntCod* target)
{
    GUARD_BEGIN("ScrEmit");
    if (s_used == kBlockCodes)
    {
        s_blocks.reserve(s_blocks.size() + 1);   // a failure here leaves nothing behind
        s_blocks.push_back(static_cast<cIntCod*>(cDebugSystem::SafeMalloc(kBlockCodes * sizeof(cIntCod))));
        s_used = 0;
    }
    cIntCod* code = new (s_blocks.back() + s_used)
        cIntCod(static_cast<uint8_t>(group), static_cast<uint8_t>(op), operand, nullptr, target);
    ++s_used;
    code->m_nFile = node ? node->m_nFile : 0;
    return code;
    GUARD_END;
}

void ScrFreeEmitted()
{
    GUARD_BEGIN("ScrFreeEmitted");
    for (size_t b = 0; b < s_blocks.size(); ++b)
    {
        const size_t built = b + 1 == s_blocks.size() ? s_used : kBlockCodes;
        for (size_t i = 0; i < built; ++i)
            s_blocks[b][i].~cIntCod();
        cDebugSystem::SafeFree(s_blocks[b]);
    }
    // The list's memory goes too: no compile holds it between compiles.
    std::vector<cIntCod*>().swap(s_blocks);
    s_used = kBlockCodes;
    s_pending.clear();
    GUARD_END;
}

void ScrResolveLeaves(const cTreeNod* construct, cIntCod* end, cIntCod* next)
{
    GUARD_BEGIN("ScrResolveLeaves");
    size_t kept = 0;
    for (size_t i = 0; i < s_pending.size(); ++i)
    {
        tPendingLeave& leave = s_pending[i];
        if (leave.construct != construct)
        {
            s_pending[kept++] = leave;
            continue;
        }
        leave.jump->m_pTarget = leave.isContinue ? next : end;
    }
    s_pending.resize(kept);
    GUARD_END;
}

void ScrClearLeaves()
{
    s_pending.clear();
}

int ScrCodeStatement(cTreeNod* node)
{
    GUARD_BEGIN("ScrCodeStatement");
    switch (node->m_nKind)
    {
    case NODE_BLOCK:
        if (!Child(node, 0))
            return node->CreateSingleOP(0, G0::NOP0.op, 0);
        {
            tScrChain chain;
            chain.Add(ScrEmit(node, G0::BLKIN)).Add(Child(node, 0)).Add(ScrEmit(node, G0::BLKOUT));
            chain.Set(node);
        }
        return 1;
    case NODE_EMPTY:
    case NODE_PROGRAM:
    case NODE_PRIVATE:
    case NODE_PUBLIC:
    case NODE_CLASS_DECL:
    case NODE_SSCANF: return node->CreateSingleOP(0, G0::NOP0.op, 0);
    case NODE_INCLUDE:
        if (cTreeNod::m_pIncludes)
        {
            tScrInclude include{node->m_nIdx, node->m_nFile};
            cTreeNod::m_pIncludes->Add(&include);
        }
        return node->CreateSingleOP(0, G0::NOP0.op, 0);
    case NODE_IF:
    {
        const int checked = Child(node, 2) ? node->CheckCH123() : node->CheckCH12();
        return checked < 0 ? checked : CodeBranch(node);
    }
    case NODE_WHILE:
    case NODE_DO:
    {
        const int checked = node->CheckCH12();
        return checked < 0 ? checked : CodeLoop(node);
    }
    case NODE_FOR:
    {
        const int checked = node->CheckCH1234();
        return checked < 0 ? checked : CodeLoop(node);
    }
    case NODE_SWITCH:
    case NODE_SWITCH_STR:
    {
        const int checked = node->CheckCH12();
        return checked < 0 ? checked : CodeSwitch(node);
    }
    case NODE_CASE:
    {
        const int checked = node->CheckCH12();
        return checked < 0 ? checked : CodeCase(node);
    }
    case NODE_DEFAULT:
    {
        const int checked = node->CheckCH1();
        if (checked < 0)
            return checked;
        tScrChain().Add(Child(node, 0)).Set(node);
        return 1;
    }
    case NODE_BREAK:
    case NODE_CONTINUE: return CodeLeave(node);
    case NODE_RETURN: return CodeReturn(node);
    case NODE_DISCARD: return node->CreateSingleOP(0, G0::DROP.op, 0);
    case NODE_TRACE: return node->CreateOneOP(0, G0::TRACE.op, static_cast<uint32_t>(node->m_nIdx), 1);
    case NODE_SPRINTF:
    {
        const uint32_t byAddress = FormatsByAddress(node) ? uint32_t(SCR_SPRINTF_BY_ADDRESS) : 0u;
        return node->CreateOneOP(0, G0::SPRINTF.op, static_cast<uint32_t>(node->m_nIdx) | byAddress, 1);
    }
    case NODE_SETSTATE:
    {
        const cGlDef* state = node->m_pFoundDef;
        if (!state)
            return ScrReport(node, -11, node->m_nIdx);
        return node->CreateSingleOP(0, G0::SETSTATE.op, static_cast<uint32_t>(state->m_nParentPos));
    }
    case NODE_INVALIDATE: return node->CreateOneOP(0, G0::REFNULL.op, 0, 1);
    case NODE_ISVALID:
    {
        const int checked = node->CheckCH1();
        if (checked < 0)
            return checked;
        tScrChain chain;
        chain.Add(ScrEmit(node, G0::PUSHK2, 0)).Add(Child(node, 0)).Add(ScrEmit(node, G2::LTI));
        chain.Set(node);
        return 1;
    }
    case NODE_GETIDX: return node->CreateOneOP(0, G0::REFID.op, 0, 1);
    case NODE_SETIDX: return node->JoinCH12OP(0, G0::REFSET.op, 0);
    case NODE_SETTARGET: return node->CreateOneOP(0, G0::SETTARGET.op, 0, 1);
    case NODE_BREAKPOINT: return node->CreateSingleOP(0, G0::BREAK.op, 0);
    default: return 0;
    }
    GUARD_END;
}

int cTreeNod::Compile(cTreeNod* list)
{
    GUARD_BEGIN("cTreeNod::Compile");
    ScrClearLeaves();
    int result = CompileList(list);
    if (result >= 0)
    {
        const int tables = ScrBuildTables(list);
        if (tables < result)
            result = tables;
    }
    ScrClearLeaves();
    return result;
    GUARD_END;
}

int cTreeNod::CompileList(cTreeNod* list)
{
    GUARD_BEGIN("cTreeNod::CompileList");
    if (!list)
        return 1;
    // A class's members and a case's labels keep their own code: the class
    // and the case put them together themselves.
    const cTreeNod* parent = list->m_pParent;
    const bool join = !(parent && (parent->m_nKind == NODE_CLASS ||
                                   (parent->m_nKind == NODE_CASE && parent->m_pChild[0] == list)));
    int result = 1;
    tScrChain chain;
    bool closing = false;
    for (cTreeNod* node = list; node; node = node->m_pNext)
    {
        const int done = node->CompileRec();
        if (done < result)
            result = done;
        if (done < 0)
            continue;
        if (!node->m_pCodeHead || !node->m_pCodeTail)
        {
            result = ScrReport(node, -100, -1);
            continue;
        }
        if (!join)
            continue;
        // A call's statement drops its result after it: its block ends
        // after the drop.
        if (closing && node->m_nKind == NODE_DISCARD)
        {
            CodeAfter(node, G0::BLKOUT);
            closing = false;
        }
        else if (OwnBlock(node))
        {
            CodeBefore(node, G0::BLKIN);
            if (node->m_pNext && node->m_pNext->m_nKind == NODE_DISCARD)
                closing = true;
            else
                CodeAfter(node, G0::BLKOUT);
        }
        if (node->m_nKind == NODE_PARAM || node->m_nKind == NODE_REF_PARAM)
        {
            node->m_pCodeTail->m_pNext = chain.head;
            chain.head = node->m_pCodeHead;
            if (!chain.tail)
                chain.tail = node->m_pCodeTail;
        }
        else
        {
            chain.Add(node->m_pCodeHead, node->m_pCodeTail);
        }
    }
    if (join && result >= 0)
        chain.Set(list);
    return result;
    GUARD_END;
}

int cTreeNod::CompileRec()
{
    GUARD_BEGIN("cTreeNod::CompileRec");
    int result = 1;
    if (FormatsByAddress(this))
        m_pChild[0]->m_nFlags |= NODEF_WRITTEN;
    for (int i = 0; i < CHILDREN; ++i)
    {
        cTreeNod* child = m_pChild[i];
        if (!child)
            continue;
        int done = CompileList(child);
        if (done >= 0 && !child->m_pCodeHead)
            done = ScrReport(this, -101 - i, -1);
        else if (done >= 0 && !child->m_pCodeTail)
            done = ScrReport(this, -106 - i, -1);
        if (done < result)
            result = done;
    }
    if (result < 0)
        return result;
    // Objects handed to an assignment or an object operation go by address.
    if (ScrIsObjectType(m_nResType) && m_pParent)
    {
        const int parent = m_pParent->m_nKind;
        if (parent == NODE_ASSIGN || parent == NODE_INVALIDATE || parent == NODE_GETIDX || parent == NODE_SETIDX)
        {
            m_nFlags |= NODEF_WRITTEN;
            if (m_nElemKind == ELEM_MANAGED || m_nElemKind == ELEM_REF_PARAM)
                m_nFlags |= NODEF_HELD_REF;
        }
    }
    if (MakesTemporary(this))
        m_nFlags |= NODEF_TEMPORARIES;
    m_pCodeHead = m_pCodeTail = nullptr;
    int done = ScrCodeStatement(this);
    if (done == 0)
        done = ScrCodeValue(this);
    if (done == 0)
        done = ScrCodeName(this);
    if (done == 0)
        done = ScrCodeCall(this);
    if (done == 0)
        done = ScrCodeDeclaration(this);
    if (done == 0)
        done = ScrCodeClass(this);
    if (done == 0)
        done = ScrReport(this, -52, -1);   // a kind without code
    if (done > 0)
        done = ScrConvertValue(this);
    if (done > 0 && (ReadsStringBeforeCode(this) || CalleeCouldLose(this)))
    {
        CodeAfter(this, G0::COPYS);
        // The copy is the scope's: a script call's LEAVE releases it; under
        // an operator, a built-in or a native call the statement's block
        // (or its loop's run) does.
        const int callee = m_pParent->m_nKind == NODE_CALL && m_pParent->m_pChild[0]
                               ? m_pParent->m_pChild[0]->m_nElemKind
                               : 0;
        if (callee != ELEM_GLOBAL_FNC && callee != ELEM_SCRIPT_MEMBER_FNC)
            m_nFlags |= NODEF_TEMPORARIES;
    }
    return done < 0 ? done : 1;
    GUARD_END;
}

int cTreeNod::CreateSingleOP(int group, int op, uint32_t operand)
{
    GUARD_BEGIN("cTreeNod::CreateSingleOP");
    m_pCodeHead = m_pCodeTail = ScrEmit(this, group, op, operand);
    return 1;
    GUARD_END;
}

int cTreeNod::CreateOneOP(int group, int op, uint32_t operand, int test)
{
    GUARD_BEGIN("cTreeNod::CreateOneOP");
    if (test == 1 || test == 2 || test == 3)
    {
        const int checked = CheckCH1();
        if (checked < 0)
            return checked;
    }
    if (test == 2 && m_nConv >= 3)
        return ScrReport(this, -30, -1);
    return JoinCH1OP(group, op, operand);
    GUARD_END;
}

int cTreeNod::JoinCH1OP(int group, int op, uint32_t operand)
{
    GUARD_BEGIN("cTreeNod::JoinCH1OP");
    const int checked = CheckCH1();
    if (checked < 0)
        return checked;
    tScrChain chain;
    chain.Add(m_pChild[0]).Add(ScrEmit(this, group, op, operand)).Set(this);
    return 1;
    GUARD_END;
}

int cTreeNod::JoinCH12OP(int group, int op, uint32_t operand)
{
    GUARD_BEGIN("cTreeNod::JoinCH12OP");
    const int checked = CheckCH12();
    if (checked < 0)
        return checked;
    tScrChain chain;
    chain.Add(m_pChild[0]).Add(m_pChild[1]).Add(ScrEmit(this, group, op, operand)).Set(this);
    return 1;
    GUARD_END;
}

int cTreeNod::CheckCH(int n)
{
    GUARD_BEGIN("cTreeNod::CheckCH");
    const cTreeNod* child = n >= 1 && n <= CHILDREN ? m_pChild[n - 1] : nullptr;
    if (child && child->m_pCodeHead && child->m_pCodeTail)
        return 1;
    return ScrReport(this, -16 - n, -1);
    GUARD_END;
}

int cTreeNod::CheckCH12()
{
    const int first = CheckCH(1);
    return first < 0 ? first : CheckCH(2);
}

int cTreeNod::CheckCH123()
{
    const int first = CheckCH12();
    return first < 0 ? first : CheckCH(3);
}

int cTreeNod::CheckCH1234()
{
    const int first = CheckCH123();
    return first < 0 ? first : CheckCH(4);
}
