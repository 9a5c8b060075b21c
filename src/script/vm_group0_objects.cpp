// Group 0, objects and text: embedded, native and managed objects, object
// references, string variables, state changes, targets, the trace and
// format statements and the breakpoint.
// unity build: alone, every instruction group declares its operand sources
// and handler families under the same names.
#include <vector>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "platform/seh.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/script_format.h"
#include "script/script_tables.h"
#include "script/vm_ops.h"

namespace {

using O = tScrOps;

// The slot k words after the frame pointer (local) or the base pointer.
uint32_t SlotOf(cState& state, bool local, uint32_t k)
{
    return (local ? state.m_nFP : state.m_nBP) + 4u * k;
}

// A reference's three words at address must be words of the running state
// (its third is registered there) before anything is created for it.
void NeedReferenceSlot(cState& state, uint32_t address)
{
    O::IndexIn(state, address);
    O::IndexIn(state, address + 8u);
}

// CTORL, CTORM: the initialiser of a script object embedded at slot k runs
// with the base pointer on it; word 1 takes the class's table.
template <bool Local>
void Ctor(cVMachine& vm)
{
    GUARD_BEGIN(Local ? "cVMachine::SysMain CTORL" : "cVMachine::SysMain CTORM");
    cState& state = O::Cur(vm);
    const uint32_t c = O::Operand(vm);
    const uint32_t base = SlotOf(state, Local, O::Pop(vm));
    const cScrClass* cls = O::NeedClass(vm, c);
    const int32_t position = O::NeedEntry(vm, cls->m_pTable, cls->m_nTableCount, 0, nullptr);
    O::SetWord(base, 1, ScriptTableId(static_cast<int>(c), -1));
    state.m_nBP = base;
    O::CPush(vm, static_cast<uint32_t>(state.m_nIP));
    O::GoTo(vm, static_cast<uint32_t>(position));
    GUARD_END;
}

// NEWNL, NEWNM: a native object owned by the running state (a kind-3
// record); the slot takes its handle.
template <bool Local>
void NewNative(cVMachine& vm)
{
    GUARD_BEGIN(Local ? "cVMachine::SysMain NEWNL" : "cVMachine::SysMain NEWNM");
    cState& state = O::Cur(vm);
    const uint32_t slot = SlotOf(state, Local, O::Pop(vm));
    const int index = O::IndexIn(state, slot);
    cBaseClass* object = O::Manager(vm).CreateClass(cClassManager::m_coreC[O::Operand(vm)]);
    if (!object)
    {
        O::SetWord(slot, 0, 0);
        return;
    }
    try
    {
        state.AddGCLink(0, object, index, SCR_GC_OBJECT);
    }
    catch (...)
    {
        object->DestroyClass();
        throw;
    }
    O::SetWord(slot, 0, object->GetHandle());
    GUARD_END;
}

// The null reference {0, word 1 unchanged, -1} at ref.
void NullReference(uint32_t ref)
{
    O::SetWord(ref, 0, 0);
    O::SetWord(ref, 2, 0xFFFFFFFFu);
}

// NEWOL, NEWOM: a managed script object; the slot takes the canonical
// reference, then its initialiser runs in its own state and returns through
// position 2 of the head, whose SRET resumes this state.
template <bool Local>
void NewScriptObject(cVMachine& vm)
{
    GUARD_BEGIN(Local ? "cVMachine::SysMain NEWOL" : "cVMachine::SysMain NEWOM");
    cState& state = O::Cur(vm);
    const uint32_t c = O::Operand(vm);
    const uint32_t ref = SlotOf(state, Local, O::Pop(vm));
    NeedReferenceSlot(state, ref);
    const cScrClass* cls = O::NeedClass(vm, c);
    const int32_t position = O::NeedEntry(vm, cls->m_pTable, cls->m_nTableCount, 0, nullptr);
    if (O::Manager(vm).IsLoading())
    {
        // A saved game brings the member back from its own block; the
        // reference is bound when every object is loaded.
        NullReference(ref);
        O::Register(vm, ref + 8u);
        return;
    }
    cObjRecord* record = O::Manager(vm).CreateManaged(static_cast<int>(c), 1, 1, nullptr);
    if (!record)
        O::Fail("Script object of class %s cannot be created\n", cls->m_szName ? cls->m_szName : "");
    O::CurRecord(vm) = record;
    uint32_t words[3];
    record->MakeRef(words);
    for (uint32_t k = 0; k < 3; ++k)
        O::SetWord(ref, k, words[k]);
    cState& created = *record->m_pState;
    O::SetWord(created.m_nBP, 4, words[2]);
    O::Register(vm, ref + 8u);
    O::States(vm).Push(&state);
    O::SetCur(vm, &created);
    cVMStack& memory = created.Memory();
    memory.SetTop(memory.GetTop() + cls->m_nObjSize / 4);
    created.CallStack().Push(2);
    created.m_nIP = position - 1;
    GUARD_END;
}

// NEWCL, NEWCM: a managed native object. The reference's word 0 is the
// arena address of the object's memory word 0, which holds its handle;
// word 4 of that memory holds its id. No host record is written.
template <bool Local>
void NewManagedNative(cVMachine& vm)
{
    GUARD_BEGIN(Local ? "cVMachine::SysMain NEWCL" : "cVMachine::SysMain NEWCM");
    cState& state = O::Cur(vm);
    const uint32_t ref = SlotOf(state, Local, O::Pop(vm));
    NeedReferenceSlot(state, ref);
    const int registry = cClassManager::m_coreC[O::Operand(vm)];
    if (O::Manager(vm).IsLoading())
    {
        NullReference(ref);
        O::Register(vm, ref + 8u);
        return;
    }
    cObjRecord* record = O::Manager(vm).CreateManaged(registry, 0, 1, nullptr);
    if (!record)
        O::Fail("Script object of native class %d cannot be created\n", registry);
    O::CurRecord(vm) = record;
    // As an instance the host creates: words 0 to 2 in use, the object's id set.
    cVMStack& memory = record->m_pState->Memory();
    memory.SetTop(memory.GetTop() + 3);
    record->m_pObject->SetObjID(record->m_nIndex);
    const uint32_t id = static_cast<uint32_t>(record->m_nIndex);
    memory.SetWord(4, id);
    O::SetWord(ref, 0, record->m_nMemStart);
    O::SetWord(ref, 2, id);
    O::Register(vm, ref + 8u);
    GUARD_END;
}

// CLRREFL, CLRREFM: the null reference {0, word 1 unchanged, -1}, registered.
template <bool Local>
void ClearRef(cVMachine& vm)
{
    GUARD_BEGIN(Local ? "cVMachine::SysMain CLRREFL" : "cVMachine::SysMain CLRREFM");
    cState& state = O::Cur(vm);
    const uint32_t ref = SlotOf(state, Local, O::Pop(vm));
    NullReference(ref);
    O::Register(vm, ref + 8u);
    GUARD_END;
}

// NEWSL, NEWSM: a string variable holds its own copy of " " (kind 1).
template <bool Local>
void NewString(cVMachine& vm)
{
    GUARD_BEGIN(Local ? "cVMachine::SysMain NEWSL" : "cVMachine::SysMain NEWSM");
    cState& state = O::Cur(vm);
    const uint32_t slot = SlotOf(state, Local, O::Operand(vm));
    const int index = O::IndexIn(state, slot);
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t text = space.NewString(" ", 1);
    try
    {
        state.AddGCLink(slot, nullptr, index, SCR_GC_STRING_WORD);
    }
    catch (...)
    {
        space.Free(text);
        throw;
    }
    O::SetWord(slot, 0, text);
    GUARD_END;
}

// Pops words n down to first into argument area A (those past word 9 are
// dropped): the value pushed first lands in word first.
uint32_t* PopIntoArea(cVMachine& vm, uint32_t n, uint32_t first)
{
    uint32_t* area = O::ArgsA(vm);
    for (uint32_t i = n; i >= first; --i)
    {
        const uint32_t word = O::Pop(vm);
        if (i <= 9)
            area[i] = word;
    }
    return area;
}

// The trace statement: the values go to argument area A, the format first;
// logged on INSCRIPT when the host switched tracing on.
void Trace(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain TRACE");
    const uint32_t n = O::Operand(vm);
    uint32_t* area = PopIntoArea(vm, n, 1);
    area[0] = CH_INSCRIPT;
    if (!cVMachine::m_traceScript.Get() || n < 1 || n > 8)
        return;
    char text[1024];
    ScrFormatWords(text, sizeof(text), ScriptSpace::Get().CStr(area[1]), area + 2, static_cast<int>(n) - 1);
    cDebugSystem::SendToLog(CH_INSCRIPT, "%s", text);
    GUARD_END;
}

// The format statement: the destination is popped after the values; it is
// written only when it is a live block of the string heap, at most its
// length (the text it holds). With SCR_SPRINTF_BY_ADDRESS the popped word
// is the address of the string variable, whose block is read now, after
// the values ran.
void SPrintF(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain SPRINTF");
    const uint32_t n = O::Operand(vm) & ~uint32_t(SCR_SPRINTF_BY_ADDRESS);
    uint32_t* area = PopIntoArea(vm, n, 2);
    uint32_t destination = O::Pop(vm);
    if (O::Operand(vm) & SCR_SPRINTF_BY_ADDRESS)
    {
        // A variable's address names a word; an unaligned one would read a
        // block address out of two neighbouring words.
        if (destination & 3u)
            O::Fail("SPRINTF: 0x%08X is not the address of a word\n", destination);
        destination = O::Word(destination);
    }
    area[0] = destination;
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t block = space.BlockSize(destination);
    const char* bytes = block ? static_cast<const char*>(space.ReadPtr(destination, block)) : nullptr;
    const char* end = bytes ? static_cast<const char*>(CrtMemchr(bytes, 0, block)) : nullptr;
    const uint32_t length = bytes ? (end ? uint32_t(end - bytes) : block - 1) : 0;
    area[1] = length;
    if (n > 8 || n < 2)
        return;
    if (!bytes)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Script format into 0x%08X refused: not a string of the script heap\n",
                                destination);
        return;
    }
    // Formatted aside first: the format or a %s value may be the destination itself.
    char local[512];
    std::vector<char> large;
    char* text = local;
    if (length + 1 > sizeof(local))
    {
        large.resize(length + 1);
        text = large.data();
    }
    const int written = ScrFormatWords(text, static_cast<int>(length + 1), space.CStr(area[2]), area + 3,
                                       static_cast<int>(n) - 2);
    CrtMemcpy(space.WritePtr(destination, uint32_t(written) + 1u), text, size_t(written) + 1);
    GUARD_END;
}

// SETSTATE s: the running object goes to state s of its class, running the
// old state's End and the new state's Begin; nothing when it has no record,
// waits in a latent call or is in that state already.
void SetState(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain SETSTATE");
    cState& state = O::Cur(vm);
    const uint32_t s = O::Operand(vm);
    const uint32_t base = state.m_nBP;
    cObjRecord* record = O::Record(vm, O::Word(base, 2));
    if (!record)
        return;
    cBaseClass* object = record->ResolveObject();
    if (object && object->IsLatent())
        return;
    if (record->m_nCurState == static_cast<int>(s))
        return;
    const cScrClass* cls = record->m_pScrClass;
    if (!cls || !cls->m_pStates || s >= static_cast<uint32_t>(cls->m_pStates->GetCount()))
        O::Fail("Script state %d is not a state of the object's class\n", static_cast<int>(s));
    cClassManager& manager = O::Manager(vm);
    const int ip = state.m_nIP;
    const uint32_t operand = O::OperandRef(vm), code = O::CodeWord(vm);
    manager.EndOne(record);
    O::OperandRef(vm) = operand;
    O::CodeWord(vm) = code;
    record->m_nCurState = static_cast<int>(s);
    O::SetWord(base, 1, ScriptTableId(record->m_nScrClass, static_cast<int>(s)));
    manager.BeginOne(record);
    O::OperandRef(vm) = operand;
    O::CodeWord(vm) = code;
    state.m_nIP = ip;
    GUARD_END;
}

void RefNull(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain REFNULL");
    const uint32_t ref = O::Pop(vm);
    // The null reference: no object (id -1), word 1 left as it is.
    O::SetWord(ref, 0, 0);
    O::SetWord(ref, 2, 0xFFFFFFFFu);
    GUARD_END;
}

void RefId(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain REFID");
    O::Push(vm, O::Word(O::Pop(vm), 2));
    GUARD_END;
}

// The reference at a takes the canonical reference of object i (the null
// reference when there is none).
void RefSet(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain REFSET");
    const uint32_t id = O::Pop(vm);
    const uint32_t ref = O::Pop(vm);
    cObjRecord* record = O::Record(vm, id);
    O::CurRecord(vm) = record;
    uint32_t words[3] = {0, O::Word(ref, 1), 0xFFFFFFFFu};
    if (record)
        record->MakeRef(words);
    for (uint32_t k = 0; k < 3; ++k)
        O::SetWord(ref, k, words[k]);
    GUARD_END;
}

// The running object's native object watches object i (a link; nothing
// when i names no object).
void SetTarget(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain SETTARGET");
    const uint32_t id = O::Pop(vm);
    cObjRecord* record = O::Record(vm, id);
    O::CurRecord(vm) = record;
    cBaseClass* self = ScriptSpace::Get().Handles().Lookup(O::Word(O::Cur(vm).m_nBP, 0));
    if (self)
        self->SetTarget(record ? record->ResolveObject() : nullptr);
    GUARD_END;
}

// The breakpoint statement: a log line, and a break only under a debugger.
void Break(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain BREAK");
    cDebugSystem::SendToLog(CH_SCRIPT, "Script breakpoint at IP: %i\n", O::Cur(vm).m_nIP);
    DebugBreak();
    GUARD_END;
}

}   // namespace

void ScrFillGroup0Objects(tScrHandler* ops)
{
    GUARD_BEGIN("ScrFillGroup0Objects");
    ops[G0::CTORL.op] = &Ctor<true>;
    ops[G0::CTORM.op] = &Ctor<false>;
    ops[G0::NEWNL.op] = &NewNative<true>;
    ops[G0::NEWNM.op] = &NewNative<false>;
    ops[G0::NEWOL.op] = &NewScriptObject<true>;
    ops[G0::NEWOM.op] = &NewScriptObject<false>;
    ops[G0::NEWCL.op] = &NewManagedNative<true>;
    ops[G0::NEWCM.op] = &NewManagedNative<false>;
    ops[G0::CLRREFL.op] = &ClearRef<true>;
    ops[G0::CLRREFL2.op] = &ClearRef<true>;
    ops[G0::CLRREFM.op] = &ClearRef<false>;
    ops[G0::CLRREFM2.op] = &ClearRef<false>;
    ops[G0::NEWSL.op] = &NewString<true>;
    ops[G0::NEWSM.op] = &NewString<false>;
    ops[G0::TRACE.op] = &Trace;
    ops[G0::SPRINTF.op] = &SPrintF;
    ops[G0::SETSTATE.op] = &SetState;
    ops[G0::REFNULL.op] = &RefNull;
    ops[G0::REFID.op] = &RefId;
    ops[G0::REFSET.op] = &RefSet;
    ops[G0::SETTARGET.op] = &SetTarget;
    ops[G0::BREAK.op] = &Break;
    GUARD_END;
}
