// Native calls from script code: member functions of native objects (the
// running object's own, or another object named by a handle word) and
// static functions, through their export entries' typed thunks.
//
// Stack before a member call, deeper first: the arguments (parameter 1
// first, vectors x first), the object word (forms that pop it), the native
// class number. The entry's word count of arguments is popped into argument
// area A or B (word k is argument word k); the result, when the function
// has one, goes to return word 0 and is pushed.
#include "core/guard.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/vm_ops.h"

namespace {

using O = tScrOps;

enum tObjectFrom
{
    FROM_ADDRESS,   // NCALLR: the word at a popped address
    FROM_WORD,      // NCALL, NCALLL: a popped word
    FROM_SELF,      // NCALLS, group 6: the running object's word 0
};

enum tAfter
{
    AFTER_NOTHING,
    AFTER_PARK,      // NCALLL: a latent object's own script is parked
    AFTER_SUSPEND,   // group 6: a latent running object ends the loop
};

// Pops the entry's argument words into area words 1 .. n (the last on top);
// the words of an entry the machine does not call (more than 9) are popped
// and dropped.
void PopArguments(cVMachine& vm, const cExportKey* key, uint32_t* area)
{
    if (!key)
        return;
    const int words = key->m_nWords;
    for (int k = words; k >= 1; --k)
    {
        const uint32_t word = O::Pop(vm);
        if (k <= SCR_MAX_CALL_WORDS)
            area[k] = word;
    }
}

// The record of an object a latent call on another object left waiting:
// the one its id names; for a managed script member whose native part no
// pass has reached yet (its id still unset), the record that holds it.
cObjRecord* LatentRecord(cVMachine& vm, cBaseClass* object)
{
    if (object->GetObjID() < 0)
    {
        cClassManager& manager = O::Manager(vm);
        const int count = manager.GetObjectCount();
        for (int i = 0; i < count; ++i)
        {
            cObjRecord* record = manager.GetObjectA(i);
            if (record && !record->IsNative() && record->ResolveObject() == object)
                return record;
        }
    }
    return O::NeedRecord(vm, static_cast<uint32_t>(object->GetObjID()), "NCALLL");
}

template <tObjectFrom From, bool AreaB, tAfter After>
void MemberCall(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain native call");
    cState& state = O::Cur(vm);
    const int ip = state.m_nIP;
    const uint32_t operand = O::OperandRef(vm), code = O::CodeWord(vm);
    cExportKey* key = vm.GetClassReference();
    uint32_t handle = 0;
    switch (From)
    {
    case FROM_ADDRESS: handle = O::Word(O::Pop(vm)); break;
    case FROM_WORD: handle = O::Pop(vm); break;
    default: handle = O::Word(state.m_nBP); break;
    }
    cScriptHandleTable& handles = ScriptSpace::Get().Handles();
    uint32_t* area = AreaB ? O::ArgsB(vm) : O::ArgsA(vm);
    PopArguments(vm, key, area);
    if (AreaB)
        vm.FunctionCallF(key, handles.Lookup(handle));
    else
        vm.FunctionCall(key, handles.Lookup(handle));
    // The function may have run other script code (and may have ended its
    // object: the handle says what is left).
    state.m_nIP = ip;
    O::OperandRef(vm) = operand;
    O::CodeWord(vm) = code;
    if (After == AFTER_NOTHING)
        return;
    cBaseClass* object = handles.Lookup(handle);
    O::CurObject(vm) = object;
    if (!object || !object->IsLatent())
        return;
    if (After == AFTER_SUSPEND)
    {
        O::Suspend(vm) = 1;
        return;
    }
    // The object's own script waits from its start again (saved position 0).
    cObjRecord* record = LatentRecord(vm, object);
    O::CurRecord(vm) = record;
    record->m_pState->m_nIP = -1;
    record->SwitchToSec();
    GUARD_END;
}

// NCALLST, NCALLSTF: static function s of the imported list.
template <bool AreaB>
void StaticCall(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain NCALLST");
    cState& state = O::Cur(vm);
    const int ip = state.m_nIP;
    const int at = cClassManager::m_coreF[O::Operand(vm)];
    const cList<cExportKey*>* list = cClassManager::m_stFnc;
    cExportKey* key = list && at >= 0 && at < list->GetCount() ? (*list)[at] : nullptr;
    uint32_t* area = AreaB ? O::ArgsB(vm) : O::ArgsA(vm);
    PopArguments(vm, key, area);
    if (!key || !key->m_pNative)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Invalid function call\n");
        return;
    }
    const bool result = key->m_nType != SCR_TYPE_VOID;
    if (key->m_nWords > SCR_MAX_CALL_WORDS)
    {
        // Not called: a function of more words than the areas hold.
        if (result)
            O::Push(vm, 0);
        return;
    }
    uint32_t word = 0;
    const int called = key->m_pNative->call(nullptr, area + 1, &word);
    state.m_nIP = ip;
    if (!called)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Invalid function call\n");
        return;
    }
    if (!result)
        return;
    O::Return(vm)[0] = word;
    O::Push(vm, word);
    if (key->m_pNative->newString && word)
        state.AddGCLink(word, nullptr, state.Memory().GetTop(), SCR_GC_STRING_BLOCK);
    GUARD_END;
}

}   // namespace

void cVMachine::CallArea(cExportKey* key, cBaseClass* object, const uint32_t* area)
{
    GUARD_BEGIN("cVMachine::FunctionCall");
    if (!key || !object || !key->m_pNative)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Invalid function call\n");
        return;
    }
    const bool result = key->m_nType != SCR_TYPE_VOID;
    if (key->m_nWords > SCR_MAX_CALL_WORDS)
    {
        // Not called: the object's handle stands in for the result.
        if (result)
        {
            m_aReturn[0] = object->GetHandle();
            m_pCurrent->Memory().Push(m_aReturn[0]);
        }
        return;
    }
    uint32_t word = 0;
    if (!key->m_pNative->call(object, area + 1, &word))
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Invalid function call\n");
        return;
    }
    if (!result)
        return;
    m_aReturn[0] = word;
    cState* state = m_pCurrent;
    state->Memory().Push(word);
    // A native text copied into the heap belongs to the running scope.
    if (key->m_pNative->newString && word)
        state->AddGCLink(word, nullptr, state->Memory().GetTop(), SCR_GC_STRING_BLOCK);
    GUARD_END;
}

void cVMachine::FunctionCall(cExportKey* key, cBaseClass* object)
{
    GUARD_BEGIN("cVMachine::FunctionCall");
    CallArea(key, object, m_aArgsA);
    GUARD_END;
}

void cVMachine::FunctionCallF(cExportKey* key, cBaseClass* object)
{
    GUARD_BEGIN("cVMachine::FunctionCallF");
    CallArea(key, object, m_aArgsB);
    GUARD_END;
}

void ScrFillGroup6(tScrHandler* ops)
{
    GUARD_BEGIN("ScrFillGroup6");
    ops[G6::NATIVE.op] = &MemberCall<FROM_SELF, false, AFTER_SUSPEND>;
    ops[G6::NATIVEF.op] = &MemberCall<FROM_SELF, true, AFTER_SUSPEND>;
    GUARD_END;
}

// Group 0's native calls (codes 40 to 49), filled with the rest of group 0.
void ScrFillGroup0Native(tScrHandler* ops)
{
    GUARD_BEGIN("ScrFillGroup0Native");
    ops[G0::NCALLR.op] = &MemberCall<FROM_ADDRESS, false, AFTER_NOTHING>;
    ops[G0::NCALLRF.op] = &MemberCall<FROM_ADDRESS, true, AFTER_NOTHING>;
    ops[G0::NCALL.op] = &MemberCall<FROM_WORD, false, AFTER_NOTHING>;
    ops[G0::NCALLF.op] = &MemberCall<FROM_WORD, true, AFTER_NOTHING>;
    ops[G0::NCALLL.op] = &MemberCall<FROM_WORD, false, AFTER_PARK>;
    ops[G0::NCALLLF.op] = &MemberCall<FROM_WORD, true, AFTER_PARK>;
    ops[G0::NCALLS.op] = &MemberCall<FROM_SELF, false, AFTER_NOTHING>;
    ops[G0::NCALLSF.op] = &MemberCall<FROM_SELF, true, AFTER_NOTHING>;
    ops[G0::NCALLST.op] = &StaticCall<false>;
    ops[G0::NCALLSTF.op] = &StaticCall<true>;
    GUARD_END;
}
