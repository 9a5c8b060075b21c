// Group 0, control and frames: jumps, returns, calls inside one state and
// into another object's state, frame and block marks, the returns between
// states that the head of the code uses, and the small stack moves.
// unity build: alone, every instruction group declares its operand sources
// and handler families under the same names.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/script_tables.h"
#include "script/vm_ops.h"
#include "script/vm_values.h"

namespace {

using O = tScrOps;

void Jmp(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain JMP");
    O::GoTo(vm, O::Operand(vm));
    GUARD_END;
}

void Jz(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain JZ");
    if (O::Pop(vm) == 0)
        O::GoTo(vm, O::Operand(vm));
    GUARD_END;
}

void Jnz(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain JNZ");
    if (O::Pop(vm) != 0)
        O::GoTo(vm, O::Operand(vm));
    GUARD_END;
}

// Return with result words: the block mark of "return value" is taken, the
// open blocks' marks dropped; results above the mark move down to the
// frame's start, whose new end goes back on the call stack for LEAVE.
void Retv(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain RETV");
    cVMStack& d = O::D(vm);
    cVMStack& c = O::C(vm);
    const int64_t m = static_cast<int32_t>(c.Pop());
    c.Pop();
    O::Drop(c, O::Operand(vm));
    const int64_t n = int64_t(d.GetTop()) - m;
    if (n <= 0)
        return;
    O::SetIP(vm, c.Pop());
    const int64_t f = static_cast<int32_t>(c.Pop());
    if (m < -1 || f < -1 || f + n >= d.GetCapacity())
        O::Fail("Script return of %lld words from %lld to %lld outside the state's memory\n", static_cast<long long>(n),
                static_cast<long long>(m), static_cast<long long>(f));
    const int64_t records = c.GetTop() >= 0 ? int64_t(static_cast<int32_t>(c.Peek(0))) : 0;
    if (records < O::Cur(vm).GC()->GetCount())
        O::ReturnOver(O::Cur(vm), records, static_cast<uint32_t>(f + 1), n);
    uint32_t* words = d.GetData();
    CrtMemmove(words + f + 1, words + m + 1, size_t(n) * 4u);
    c.Push(static_cast<uint32_t>(f + n));
    GUARD_END;
}

void Ret(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain RET");
    cVMStack& c = O::C(vm);
    O::Drop(c, O::Operand(vm));
    O::SetIP(vm, c.Pop());
    GUARD_END;
}

void PushK(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain PUSHK");
    O::Push(vm, O::Operand(vm));
    GUARD_END;
}

void PopT(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain POPT");
    O::Temp(vm)[1] = O::Pop(vm);
    GUARD_END;
}

void DropWord(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain DROP");
    O::Pop(vm);
    GUARD_END;
}

void CallG(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain CALLG");
    O::GoTo(vm, O::Operand(vm));
    GUARD_END;
}

// A call of a global function in another source file: negative while the
// link found no function of that name.
void CallG2(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain CALLG2");
    const uint32_t position = O::Operand(vm);
    if (static_cast<int32_t>(position) < 0)
        O::Fail("Script call of a global function that was not linked (link %d)\n", static_cast<int32_t>(position));
    O::GoTo(vm, position);
    GUARD_END;
}

// Enters entry e of table: the frame starts after the mark f that ENTER
// left on the call stack, the return lands after this instruction.
void EnterEntry(cVMachine& vm, const tScrTableEntry* table, int count)
{
    int32_t frame = 0;
    const int32_t position = O::NeedEntry(vm, table, count, O::Operand(vm), &frame);
    O::CurTable(vm) = table;
    cState& state = O::Cur(vm);
    const uint32_t f = O::CPop(vm);
    O::Frame(state, f, frame);
    O::CPush(vm, f);
    O::CPush(vm, static_cast<uint32_t>(state.m_nIP));
    O::GoTo(vm, static_cast<uint32_t>(position));
}

// A member call through a class: the class index on top, the return word
// PUSHRET left under the frame mark is dropped.
void CallC(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain CALLC");
    const cScrClass* cls = O::NeedClass(vm, O::Pop(vm));
    O::CPop(vm);
    EnterEntry(vm, cls->m_pTable, cls->m_nTableCount);
    GUARD_END;
}

// A call through the table in force of the object at the base pointer.
void CallT(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain CALLT");
    int count = 0;
    const tScrTableEntry* table = O::NeedTable(vm, O::Word(O::Cur(vm).m_nBP, 1), &count);
    EnterEntry(vm, table, count);
    GUARD_END;
}

// Finishes a call into another object's state. The caller's layout:
// ENTER's mark m (its memory top before the arguments) is on top of this
// call stack, the frame it built for the other state lies above m. The w
// result words (the w words that end where the other state's return left
// the frame's end on its call stack, what RETV moved there) come over to
// this memory at m + 1 .., and the mark becomes m + w, so the LEAVE that
// follows leaves exactly the results above the caller's top. The other
// state's frame is taken down.
void XRetv(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain XRETV");
    cState& state = O::Cur(vm);
    cObjRecord* record = O::NeedRecord(vm, O::Word(state.m_nBP, 2), "XRETV");
    cState& target = *record->m_pState;
    O::Target(vm) = &target;
    const uint32_t w = O::Operand(vm);
    cVMStack& d = state.Memory();
    cVMStack& c = state.CallStack();
    cVMStack& td = target.Memory();
    cVMStack& tc = target.CallStack();
    // The other state's call stack ends with its BP, FP, record count and
    // the results' end (what XCALL left, the end rewritten by RETV).
    const int ct = tc.GetTop();
    if (ct < 3)
        O::Fail("Script cross-object return without its call marks\n");
    const uint32_t* marks = tc.GetData() + (ct - 3);
    const uint32_t savedBP = marks[0], savedFP = marks[1];
    const int32_t records = static_cast<int32_t>(marks[2]);
    const int64_t end = static_cast<int32_t>(marks[3]);
    const int64_t first = end + 1 - int64_t(w);
    const int64_t mark = static_cast<int32_t>(c.Peek(0));
    if (first < 0 || end >= td.GetCapacity() || mark < -1 || mark + w >= d.GetCapacity())
        O::Fail("Script cross-object return of %u words does not fit\n", w);
    uint32_t* to = d.GetData() + mark + 1;
    const uint32_t* from = td.GetData() + first;
    for (uint32_t i = 0; i < w; ++i)
        to[i] = from[i];
    c.GetData()[c.GetTop()] = static_cast<uint32_t>(mark + w);
    td.SetTop(static_cast<int>(first - 1));
    tc.SetTop(ct - 4);
    // Most calls leave nothing for the collector: no release to run.
    if (records < target.GC()->GetCount())
        vm.ReleaseScope(records, &target);
    target.m_nFP = savedFP;
    target.m_nBP = savedBP;
    GUARD_END;
}

// KEEPS: the string result of a script call outlives the call's frame,
// which still owns the text (a local's slot, a block of its scope, or a
// member the next call may change). A copy takes the result's place, owned
// by the scope the call was made in: its record goes in at the call's
// record mark, which moves up one, so the LEAVE that follows releases the
// frame and keeps the copy until the caller's scope ends. Operand 0: the
// result is the word whose index RETV left on top of the call stack; 1: a
// call into another object, before XRETV takes the result from that
// object's memory (its index on top of that object's call stack). Texts
// outside the heap (constants, null) are nobody's to release: left as
// they are.
void KeepString(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain KEEPS");
    cState& state = O::Cur(vm);
    cVMStack& c = state.CallStack();
    cVMStack* memory = &state.Memory();
    int64_t at = 0, index = 0;
    if (O::Operand(vm))
    {
        cObjRecord* record = O::NeedRecord(vm, O::Word(state.m_nBP, 2), "KEEPS");
        if (!record->m_pState)
            O::Fail("KEEPS: script object %d has no state\n", record->m_nIndex);
        memory = &record->m_pState->Memory();
        at = static_cast<int32_t>(record->m_pState->CallStack().Peek(0));
        index = int64_t(static_cast<int32_t>(c.Peek(0))) + 1;
    }
    else
    {
        at = index = static_cast<int32_t>(c.Peek(0));
    }
    cList<tGCLink>* gc = state.GC();
    const int64_t mark = static_cast<int32_t>(c.Peek(1));
    if (at < 0 || at >= memory->GetCapacity() || mark < 0 || mark > gc->GetCount())
        O::Fail("Script string result at %lld under the record mark %lld is outside the state\n",
                static_cast<long long>(at), static_cast<long long>(mark));
    uint32_t& word = memory->GetData()[at];
    if (!tScrValues::InHeap(word))
        return;
    uint32_t length;
    const char* text = tScrValues::Text(word, &length);
    const uint32_t copy = tScrValues::CopyText(text, length);
    const tGCLink link = {copy, nullptr, static_cast<int32_t>(index), SCR_GC_STRING_BLOCK};
    try
    {
        gc->InsertAt(static_cast<int>(mark), &link);
    }
    catch (...)
    {
        ScriptSpace::Get().Free(copy);
        throw;
    }
    word = copy;
    c.GetData()[c.GetTop() - 1] = static_cast<uint32_t>(mark + 1);
    GUARD_END;
}

// OWNS: string argument k of the running function becomes the frame's
// own, as a local string is: the word takes a copy of the text it was
// given, under a kind-1 record. Whatever the caller or another object then
// assigns to the string that was passed (freeing its block, which the next
// string may take), during the call and its waits, the argument keeps its
// text; a save brings it back with the frame. A constant or null is kept as
// it is (nobody frees it); the record still owns what the function assigns
// to the argument later.
void OwnString(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain OWNS");
    cState& state = O::Cur(vm);
    const uint32_t k = O::Operand(vm);
    // The argument is a word the caller wrote: from the frame's start up
    // to the memory's top (an offset past it, or one that wraps round to
    // the caller's words, is broken code).
    const int first = state.Memory().IndexOf(state.m_nFP);
    if (first < 0 || int64_t(k) > int64_t(state.Memory().GetTop()) - first)
        O::Fail("OWNS: word %u is not an argument of the running frame\n", k);
    const uint32_t slot = state.m_nFP + 4u * k;
    const int index = O::IndexIn(state, slot);
    const uint32_t given = O::Word(slot);
    const uint32_t copy = tScrValues::InHeap(given) ? ScriptSpace::Get().CopyString(given) : given;
    try
    {
        state.AddGCLink(slot, nullptr, index, SCR_GC_STRING_WORD);
    }
    catch (...)
    {
        if (copy != given)
            ScriptSpace::Get().Free(copy);
        throw;
    }
    O::SetWord(slot, 0, copy);
    GUARD_END;
}

// COPYS: the string on top of the stack becomes a copy its scope owns (a
// kind-2 record for that word, released with the scope, as a joined
// string is). The compiler puts it after an operand that reads a string
// variable when a later operand of the same call or operator can run
// code: that code may assign the variable, freeing the block the stack
// word still names (and the next string may take it) before the call or
// the operator reads it; a wait there may let another object do the same,
// and a save keeps the copy through its record. It also puts it after a
// string argument of a script function that the callee could lose (a
// member ...) or that points into another string (right, caps, mid: a
// save during the callee's wait brings blocks back, not addresses within
// them). A constant or null is left as it is; a heap word must lie in a
// live block, and the text is copied up to its end at most.
void CopyTop(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain COPYS");
    cState& state = O::Cur(vm);
    cVMStack& memory = state.Memory();
    const int top = memory.GetTop();
    if (top < 0)
        O::Fail("COPYS: the stack is empty\n");
    const uint32_t given = memory.GetData()[top];
    if (!tScrValues::InHeap(given))
        return;
    ScriptSpace& space = ScriptSpace::Get();
    // Every string the code pushes lies in a live block; anything else in
    // the heap is forged code, whose copy would read across blocks.
    const uint32_t copy = space.CopyBlockText(given);
    if (!copy)
        O::Fail("COPYS: 0x%08X is not a string of the script heap\n", given);
    try
    {
        state.AddGCLink(copy, nullptr, top, SCR_GC_STRING_BLOCK);
    }
    catch (...)
    {
        space.Free(copy);
        throw;
    }
    memory.GetData()[top] = copy;
    GUARD_END;
}

// Calls entry e of a managed object's table in the object's own state: the
// reference at the base pointer names the object (word 2); the top n words
// of this memory are the new frame's start. The table is the one in force
// in the object itself (word 1 of its own reference, which SETSTATE
// changes), not the copy the holder's reference took when it was made:
// after a state change that copy names the old state's table.
void XCall(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain XCALL");
    cState& state = O::Cur(vm);
    const uint32_t n = O::Pop(vm);
    cObjRecord* record = O::NeedRecord(vm, O::Word(state.m_nBP, 2), "XCALL");
    if (!record->m_pState)
        O::Fail("XCALL: script object %d has no state\n", record->m_nIndex);
    // The table in force: word 1 of the object's own memory (what its
    // reference's word 1 is made from).
    int count = 0;
    const tScrTableEntry* table = O::NeedTable(vm, record->m_pState->Memory().Word(1), &count);
    const int32_t position = O::NeedEntry(vm, table, count, O::Operand(vm), nullptr);
    O::CurRecord(vm) = record;
    O::CurTable(vm) = table;
    cState& target = *record->m_pState;
    O::Target(vm) = &target;
    // The running state would lose its own place to the call.
    if (&target == &state)
        O::Fail("Script cross-object call into the running object's own state\n");
    cVMStack& d = state.Memory();
    cVMStack& td = target.Memory();
    cVMStack& tc = target.CallStack();
    const int t0 = td.GetTop();
    const int top = d.GetTop();
    if (int64_t(n) > int64_t(top) + 1 || int64_t(t0) + n >= td.GetCapacity())
        O::Fail("Script cross-object call of %u words does not fit\n", n);
    // The other state's BP, FP, record count and memory top, then the
    // return position 2 of the head (its SRET comes back here); the frame
    // starts with the n words.
    const int ct = tc.GetTop();
    tc.SetTop(ct + 5);   // raises when the call stack is full
    uint32_t* marks = tc.GetData() + ct + 1;
    marks[0] = target.m_nBP;
    marks[1] = target.m_nFP;
    marks[2] = static_cast<uint32_t>(target.GC()->GetCount());
    marks[3] = static_cast<uint32_t>(t0);
    marks[4] = 2;
    uint32_t* to = td.GetData() + t0 + 1;
    const uint32_t* from = d.GetData() + (top + 1 - int(n));
    for (uint32_t i = 0; i < n; ++i)
        to[i] = from[i];
    target.m_nFP = td.AddrOf(t0 + 1);
    td.SetTop(t0 + static_cast<int>(n));
    O::States(vm).Push(&state);
    O::SetCur(vm, &target);
    target.m_nIP = position - 1;
    GUARD_END;
}

// Runs a base class's initialiser (entry 0) as a subroutine.
void CallInit(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain CALLINIT");
    const cScrClass* cls = O::NeedClass(vm, O::Operand(vm));
    const int32_t position = O::NeedEntry(vm, cls->m_pTable, cls->m_nTableCount, 0, nullptr);
    O::CPush(vm, static_cast<uint32_t>(O::Cur(vm).m_nIP));
    O::GoTo(vm, static_cast<uint32_t>(position));
    GUARD_END;
}

void Enter(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain ENTER");
    O::Cur(vm).PushFrameMark();
    GUARD_END;
}

void Leave(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain LEAVE");
    vm.PopFrameMark(&O::Cur(vm));
    GUARD_END;
}

// A block's mark: the record count and the memory top.
void BlkIn(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain BLKIN");
    cState& state = O::Cur(vm);
    O::CPush(vm, static_cast<uint32_t>(state.GC()->GetCount()));
    O::CPush(vm, static_cast<uint32_t>(state.Memory().GetTop()));
    GUARD_END;
}

void BlkOut(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain BLKOUT");
    cState& state = O::Cur(vm);
    state.Memory().SetTop(static_cast<int32_t>(O::CPop(vm)));
    vm.ReleaseScope(static_cast<int32_t>(O::CPop(vm)), &state);
    GUARD_END;
}

void PushLF(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain PUSHLF");
    O::CPush(vm, O::Cur(vm).m_nFP);
    GUARD_END;
}

void PopLF(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain POPLF");
    O::Cur(vm).m_nFP = O::CPop(vm);
    GUARD_END;
}

void FrameOp(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain FRAME");
    const uint32_t f = O::CPop(vm);
    O::Frame(O::Cur(vm), f, O::Operand(vm));
    O::CPush(vm, f);
    GUARD_END;
}

void PushRet(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain PUSHRET");
    O::CPush(vm, static_cast<uint32_t>(O::Cur(vm).m_nIP) + 1u);
    GUARD_END;
}

void PopJmp(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain POPJMP");
    O::SetIP(vm, O::CPop(vm));
    GUARD_END;
}

void PushOF(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain PUSHOF");
    O::CPush(vm, O::Cur(vm).m_nBP);
    GUARD_END;
}

void PopOF(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain POPOF");
    O::Cur(vm).m_nBP = O::CPop(vm);
    GUARD_END;
}

void SetOFL(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain SETOFL");
    cState& state = O::Cur(vm);
    state.m_nBP = state.m_nFP + 4u * O::Operand(vm);
    GUARD_END;
}

void AddOF(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain ADDOF");
    O::Cur(vm).m_nBP += 4u * O::Operand(vm);
    GUARD_END;
}

void LdOF(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain LDOF");
    cState& state = O::Cur(vm);
    state.m_nBP = O::Word(state.m_nFP, O::Operand(vm));
    GUARD_END;
}

// Leaves loops (break, continue): n block marks of two words each.
void JmpDrop(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain JMPDROP");
    O::Drop(O::C(vm), O::Pop(vm));
    O::GoTo(vm, O::Operand(vm));
    GUARD_END;
}

void PushStr(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain PUSHSTR");
    O::Push(vm, vm.GetString(static_cast<int>(O::Operand(vm))));
    GUARD_END;
}

void VToC(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain VTOC");
    O::CPush(vm, O::D(vm).Peek(0));
    GUARD_END;
}

void CToV(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain CTOV");
    O::Push(vm, O::C(vm).Peek(0));
    GUARD_END;
}

void CDrop(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain CDROP");
    O::CPop(vm);
    GUARD_END;
}

// The interrupted state again (position 3 of the head: the end of an
// object's initialiser or of a cross-object call).
cState& Resume(cVMachine& vm)
{
    cStateStack& states = O::States(vm);
    // States below the floor belong to the entry points further out.
    cState* state = states.GetTop() > O::StateFloor(vm) ? states.Pop() : nullptr;
    if (!state)
        O::Fail("Script return to an interrupted state, but none is waiting\n");
    O::SetCur(vm, state);
    return *state;
}

void SRet(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain SRET");
    cState& state = Resume(vm);
    if (state.m_nIP == 1)
        state.m_nIP = O::CodeLen(vm) + 1;
    GUARD_END;
}

// Position 1 of the head: the end of a call native code made. The loop
// ends; the interrupted state's position goes on one past where it was.
void SRetStop(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain SRETSTOP");
    cState& state = Resume(vm);
    O::StopPos(vm) = static_cast<int>(static_cast<uint32_t>(state.m_nIP) + 1u);
    state.m_nIP = O::CodeLen(vm) + 1;
    O::Stop(vm) = 1;
    GUARD_END;
}

// A float argument of a format, as the double a variadic call takes.
void FToD(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain FTOD");
    const double value = O::AsFloat(O::Pop(vm));
    uint32_t* words = O::Double(vm);
    memcpy(words, &value, sizeof(value));
    O::Push(vm, words[0]);
    O::Push(vm, words[1]);
    GUARD_END;
}

}   // namespace

void ScrFillGroup0(tScrHandler* ops)
{
    GUARD_BEGIN("ScrFillGroup0");
    for (int op = 0; op < SCR_G0_HANDLERS; ++op)
        ops[op] = &ScrNoOp;
    ops[G0::JMP.op] = &Jmp;
    ops[G0::JZ.op] = &Jz;
    ops[G0::JNZ.op] = &Jnz;
    ops[G0::RETV.op] = &Retv;
    ops[G0::RET.op] = &Ret;
    ops[G0::PUSHK.op] = &PushK;
    ops[G0::PUSHK2.op] = &PushK;
    ops[G0::POPT.op] = &PopT;
    ops[G0::DROP.op] = &DropWord;
    ops[G0::CALLG.op] = &CallG;
    ops[G0::CALLG2.op] = &CallG2;
    ops[G0::CALLC.op] = &CallC;
    ops[G0::CALLT.op] = &CallT;
    ops[G0::XRETV.op] = &XRetv;
    ops[G0::KEEPS.op] = &KeepString;
    ops[G0::OWNS.op] = &OwnString;
    ops[G0::COPYS.op] = &CopyTop;
    ops[G0::XCALL.op] = &XCall;
    ops[G0::CALLINIT.op] = &CallInit;
    ops[G0::ENTER.op] = &Enter;
    ops[G0::LEAVE.op] = &Leave;
    ops[G0::BLKIN.op] = &BlkIn;
    ops[G0::BLKOUT.op] = &BlkOut;
    ops[G0::PUSHLF.op] = &PushLF;
    ops[G0::POPLF.op] = &PopLF;
    ops[G0::FRAME.op] = &FrameOp;
    ops[G0::PUSHRET.op] = &PushRet;
    ops[G0::POPJMP.op] = &PopJmp;
    ops[G0::PUSHOF.op] = &PushOF;
    ops[G0::POPOF.op] = &PopOF;
    ops[G0::SETOFL.op] = &SetOFL;
    ops[G0::ADDOF.op] = &AddOF;
    ops[G0::LDOF.op] = &LdOF;
    ops[G0::JMPDROP.op] = &JmpDrop;
    ops[G0::JMPDROP2.op] = &JmpDrop;
    ops[G0::PUSHSTR.op] = &PushStr;
    ops[G0::VTOC.op] = &VToC;
    ops[G0::CTOV.op] = &CToV;
    ops[G0::CDROP.op] = &CDrop;
    ops[G0::SRET.op] = &SRet;
    ops[G0::SRETSTOP.op] = &SRetStop;
    ops[G0::FTOD.op] = &FToD;
    ScrFillGroup0Objects(ops);
    ScrFillGroup0Native(ops);
    GUARD_END;
}
