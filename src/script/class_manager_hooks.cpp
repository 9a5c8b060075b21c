// Hook dispatch of the class manager: a script instance whose hook table
// in force has a handler for a hook runs it in its own state; any other
// object runs the native object's operation.
#include "core/guard.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/script_tables.h"
#include "script/state.h"
#include "script/vm.h"

// These values are positions in a state's hook table as well as cases of the native switch in
// RunHook, so they must agree with the order of the table's entries.
enum
{
    SCR_HOOK_BEGIN = 2,
    SCR_HOOK_END = 3,
};

int cClassManager::RunEntry(cObjRecord* record, int32_t address, int32_t frameWords, const uint32_t* args, int count)
{
    GUARD_BEGIN("cClassManager::RunEntry");
    cState* state = record->m_pState;
    cVMStack& memory = state->Memory();
    cVMStack& stack = state->CallStack();
    // Both tops are remembered so that a push that throws halfway leaves neither a frame mark nor
    // some of the arguments behind.
    const int memoryTop = memory.GetTop(), stackTop = stack.GetTop();
    try
    {
        state->PushFrameMark();
        // Arguments are pushed with args[0] first. With a count of 0 args is not read and may be
        // null.
        for (int i = 0; i < count; ++i)
            memory.Push(args[i]);
    }
    catch (...)
    {
        memory.SetTop(memoryTop);
        stack.SetTop(stackTop);
        throw;
    }
    return m_pVM->ExecuteDirect(address, frameWords, state, 0, 0);
    GUARD_END;
}

void cClassManager::RunHook(cObjRecord* record, int hook)
{
    GUARD_BEGIN("cClassManager::RunHook");
    if (!record)
        return;
    if (!record->IsNative() && record->m_pScrClass && m_pVM)
    {
        int count = 0;
        // The table is looked up by the record's current state, so the same hook can have
        // different handlers as the state changes.
        const tScrTableEntry* hooks = record->m_pScrClass->GetAtb(record->m_nCurState, &count);
        // A negative address means no handler. Such an entry, or a table too short for the hook,
        // sends a script instance on to the native operation below.
        if (hooks && hook < count && hooks[hook].m_nAddress >= 0)
        {
            RunEntry(record, hooks[hook].m_nAddress, hooks[hook].m_nFrame, nullptr, 0);
            return;
        }
    }
    cBaseClass* object = record->ResolveObject();
    if (!object)
        return;
    switch (hook)
    {
    case SCR_HOOK_BEGIN: object->Begin(); break;
    case SCR_HOOK_END: object->End(); break;
    default: break;
    }
    GUARD_END;
}

void cClassManager::BeginOne(cObjRecord* record)
{
    GUARD_BEGIN("cClassManager::BeginOne");
    RunHook(record, SCR_HOOK_BEGIN);
    GUARD_END;
}

void cClassManager::EndOne(cObjRecord* record)
{
    GUARD_BEGIN("cClassManager::EndOne");
    RunHook(record, SCR_HOOK_END);
    GUARD_END;
}
