// Per-frame driving of the class manager and the operations the host calls
// between frames: broadcast and single hooks, script functions by handle,
// variables by handle and the script states of objects.
//
// One rule everywhere: a script instance whose hook table in force (its
// class's, or its current state's) has a handler runs that script code in
// its own state; anything else runs the native object's operation. The
// per-frame passes walk the list by index, allocate nothing and log
// nothing; arguments travel through the manager's 10-word buffer.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/script_space.h"
#include "script/script_tables.h"
#include "script/script_words.h"
#include "script/state.h"
#include "script/str_hash.h"
#include "script/vm.h"

namespace {

enum
{
    HOOK_UPDATE = 0,
    HOOK_DRAW = 1,
    ARG_WORDS = 10,
};

// The native object a native operation runs on; *stop set when the record
// is a script instance without a base pointer (the pass ends there).
cBaseClass* NativeOf(cObjRecord* record, int* stop)
{
    *stop = 0;
    if (record->IsNative())
        return record->m_pObject;
    if (!record->m_pState->m_nBP)
    {
        *stop = 1;
        return nullptr;
    }
    return record->ResolveObject();
}

// The hook table entry in force for hook, or null when the record has no
// script handler for it.
const tScrTableEntry* ScriptHandler(const cObjRecord* record, int hook)
{
    if (record->IsNative() || !record->m_pScrClass)
        return nullptr;
    int count = 0;
    const tScrTableEntry* hooks = record->m_pScrClass->GetAtb(record->m_nCurState, &count);
    if (!hooks || hook < 0 || hook >= count || hooks[hook].m_nAddress < 0)
        return nullptr;
    return &hooks[hook];
}

}   // namespace

// ---- the argument buffer -----------------------------------------------------------

int cClassManager::Buffer(const ScrWord* args, int count)
{
    GUARD_BEGIN("cClassManager::Buffer");
    if (count < 0 || count > ARG_WORDS)
        return 0;
    for (int i = 0; i < ARG_WORDS; ++i)
    {
        m_args[i] = i < count ? args[i].word : 0u;
        m_argText[i] = i < count ? args[i].text : nullptr;
    }
    return 1;
    GUARD_END;
}

void cClassManager::RunBuffered(cObjRecord* record, int32_t address, int32_t frameWords, int count,
                                uint32_t retType, int takeResult)
{
    GUARD_BEGIN("cClassManager::RunBuffered");
    cState* state = record->m_pState;
    cVMStack& memory = state->Memory();
    cVMStack& stack = state->CallStack();
    const int memoryTop = memory.GetTop(), stackTop = stack.GetTop();
    const int records = state->GC() ? state->GC()->GetCount() : 0;
    try
    {
        state->PushFrameMark();
        for (int i = 0; i < count; ++i)
        {
            if (!m_argText[i])
            {
                memory.Push(m_args[i]);
                continue;
            }
            // A string argument belongs to the frame: released with it.
            const uint32_t text = ScriptSpace::Get().NewString(m_argText[i], static_cast<uint32_t>(CrtStrlen(m_argText[i])));
            memory.Push(text);
            state->AddGCLink(text, nullptr, memory.GetTop(), SCR_GC_STRING_BLOCK);
        }
    }
    catch (...)
    {
        if (m_pVM)
            m_pVM->ReleaseScope(records, state);
        memory.SetTop(memoryTop);
        stack.SetTop(stackTop);
        throw;
    }
    if (takeResult && retType == SCR_TYPE_STRING)
        m_pVM->KeepNextStringResult();
    const int returned = m_pVM->ExecuteDirect(address, frameWords, state, 0, 0);
    if (!takeResult)
        return;
    uint32_t words[3] = {0, 0, 0};
    const int size = returned ? ScrTypeWords(retType) : 0;
    for (int w = size; w > 0; --w)
        words[w - 1] = memory.Pop();
    m_pVM->SetReturn(retType, words, size);
    GUARD_END;
}

void cClassManager::CallNative(const cExportKey* key, cBaseClass* object, int count)
{
    GUARD_BEGIN("cClassManager::CallNative");
    if (!key || !key->m_pNative || !object || key->m_nWords > SCR_MAX_CALL_WORDS)
        return;
    // String arguments live in the heap for the call only.
    uint32_t words[ARG_WORDS];
    uint32_t owned[ARG_WORDS];
    int nOwned = 0;
    for (int i = 0; i < ARG_WORDS; ++i)
    {
        words[i] = m_args[i];
        if (i < count && m_argText[i])
        {
            words[i] = ScriptSpace::Get().NewString(m_argText[i], static_cast<uint32_t>(CrtStrlen(m_argText[i])));
            owned[nOwned++] = words[i];
        }
    }
    uint32_t result = 0;
    try
    {
        key->m_pNative->call(object, words, &result);
    }
    catch (...)
    {
        for (int i = 0; i < nOwned; ++i)
            ScriptSpace::Get().Free(owned[i]);
        throw;
    }
    for (int i = 0; i < nOwned; ++i)
        ScriptSpace::Get().Free(owned[i]);
    // A text result copied into the heap for the caller: nobody takes it.
    if (key->m_pNative->newString && result)
        ScriptSpace::Get().Free(result);
    GUARD_END;
}

// ---- per-frame passes ------------------------------------------------------------------

int cClassManager::UpdateRecord(cObjRecord* record, float dt)
{
    GUARD_BEGIN("cClassManager::UpdateRecord");
    int stop = 0;
    cBaseClass* object = NativeOf(record, &stop);
    if (stop)
        return 0;
    if (!object)
        return 1;   // a native part that is gone: nothing to drive
    object->CoreUpdate(dt);
    if (object->IsLatent())
    {
        if (!object->LatentCare())
            return 1;
        // The suspended call's registers are taken once: a wait that ends
        // leaves none behind, so a later wait the host starts (its Pause
        // hook, a direct Pause, a latent static) resumes nothing and a save
        // made during it names no stale frame. A wait with no registers of
        // its own (never parked, or taken already) keeps the object's base
        // pointer: the object stays reachable for every pass.
        cState* state = record->m_pState;
        const int resume = state->m_nSavedIP;
        if (state->m_nSavedBP)
        {
            state->m_nBP = state->m_nSavedBP;
            state->m_nFP = state->m_nSavedFP;
        }
        state->m_nIP = resume;
        state->m_nSavedIP = SCR_IP_NONE;
        state->m_nSavedBP = 0;
        state->m_nSavedFP = 0;
        if (resume > 0)
        {
            if (m_pVM && resume < m_pVM->GetCodeLen())
                m_pVM->ExecuteDirect(resume, 0, state, 1, 0);
            else
                state->m_nIP = SCR_IP_NONE;
            return 1;
        }
    }
    const tScrTableEntry* handler = ScriptHandler(record, HOOK_UPDATE);
    if (!handler || !m_pVM)
    {
        object->Update(dt);
        return 1;
    }
    m_args[0] = ScrWord(dt).word;
    m_argText[0] = nullptr;
    RunBuffered(record, handler->m_nAddress, handler->m_nFrame, 1, SCR_TYPE_VOID, 0);
    return 1;
    GUARD_END;
}

int cClassManager::DrawRecord(cObjRecord* record)
{
    GUARD_BEGIN("cClassManager::DrawRecord");
    const tScrTableEntry* handler = ScriptHandler(record, HOOK_DRAW);
    if (handler && m_pVM)
    {
        RunBuffered(record, handler->m_nAddress, handler->m_nFrame, 0, SCR_TYPE_VOID, 0);
        return 1;
    }
    int stop = 0;
    cBaseClass* object = NativeOf(record, &stop);
    if (stop)
        return 0;
    if (object)
        object->Draw();
    return 1;
    GUARD_END;
}

namespace {

// Records and objects lie apart in memory: the pass asks for the record a
// few entries ahead and for the native object of the one after the next.
enum
{
    AHEAD_RECORD = 8,
    AHEAD_OBJECT = 4,
};

inline void Prefetch(cList<cObjRecord*>& list, int index, int count)
{
    if (index + AHEAD_RECORD < count)
        if (const cObjRecord* ahead = list[index + AHEAD_RECORD])
            __builtin_prefetch(ahead);
    if (index + AHEAD_OBJECT < count)
        if (const cObjRecord* next = list[index + AHEAD_OBJECT])
            if (next->m_pObject)
                __builtin_prefetch(next->m_pObject);
}

}   // namespace

void cClassManager::UpdateAll(float dt)
{
    GUARD_BEGIN("cClassManager::UpdateAll");
    const int count = m_pObjects->GetCount();
    for (int index = 0; index < count; ++index)
    {
        Prefetch(*m_pObjects, index, count);
        cObjRecord* record = (*m_pObjects)[index];
        if (record && !UpdateRecord(record, dt))
            return;
    }
    GUARD_END;
}

void cClassManager::UpdateOne(int index, float dt)
{
    GUARD_BEGIN("cClassManager::UpdateOne");
    if (cObjRecord* record = GetObjectA(index))
        UpdateRecord(record, dt);
    GUARD_END;
}

void cClassManager::DrawAll()
{
    GUARD_BEGIN("cClassManager::DrawAll");
    const int count = m_pObjects->GetCount();
    for (int index = 0; index < count; ++index)
    {
        cObjRecord* record = (*m_pObjects)[index];
        if (record && !DrawRecord(record))
            return;
    }
    GUARD_END;
}

void cClassManager::DrawOne(int index)
{
    GUARD_BEGIN("cClassManager::DrawOne");
    if (cObjRecord* record = GetObjectA(index))
        DrawRecord(record);
    GUARD_END;
}

// ---- hooks and functions ---------------------------------------------------------------

int cClassManager::ExecuteRecord(cObjRecord* record, int hook, const cExportKey* key, int count)
{
    GUARD_BEGIN("cClassManager::ExecuteRecord");
    const tScrTableEntry* handler = ScriptHandler(record, hook);
    if (handler && m_pVM)
    {
        RunBuffered(record, handler->m_nAddress, handler->m_nFrame, count, key->m_nType, 1);
        return 1;
    }
    int stop = 0;
    cBaseClass* object = NativeOf(record, &stop);
    if (stop)
        return 0;
    if (object)
        CallNative(key, object, count);
    return 1;
    GUARD_END;
}

namespace {

// The base table's entry of hook with its argument words; null when the
// hook is out of range or takes more than the buffer.
const cExportKey* HookKey(int hook)
{
    if (hook < 0 || hook > cBaseClass::m_maxID)
        return nullptr;
    const cExportInf* base = cBaseClass::m_replicator.m_pExportInf;
    if (!base || !base->m_pFunctions || hook >= base->m_pFunctions->GetCount())
        return nullptr;
    const cExportKey* key = (*base->m_pFunctions)[hook];
    if (!key || key->m_nCount > ARG_WORDS)
        return nullptr;
    return key;
}

}   // namespace

void cClassManager::ExecuteAllWords(int hook, const ScrWord* args, int count)
{
    GUARD_BEGIN("cClassManager::ExecuteAll");
    const cExportKey* key = HookKey(hook);
    if (!key || count > ARG_WORDS)
        return;
    // The hook's own parameter count of words (missing ones are 0).
    const int words = key->m_nCount;
    if (!Buffer(args, count < words ? count : words))
        return;
    const int length = m_pObjects->GetCount();
    for (int index = 0; index < length; ++index)
    {
        cObjRecord* record = (*m_pObjects)[index];
        if (record && !ExecuteRecord(record, hook, key, words))
            return;
    }
    GUARD_END;
}

void cClassManager::ExecuteOneWords(int index, int hook, const ScrWord* args, int count)
{
    GUARD_BEGIN("cClassManager::ExecuteOne");
    const cExportKey* key = HookKey(hook);
    cObjRecord* record = GetObjectA(index);
    if (!key || !record || count > ARG_WORDS)
        return;
    const int words = key->m_nCount;
    if (Buffer(args, count < words ? count : words))
        ExecuteRecord(record, hook, key, words);
    GUARD_END;
}

void cClassManager::ExecuteByClassWords(cFncHandle* handle, int index, const ScrWord* args, int count)
{
    GUARD_BEGIN("cClassManager::ExecuteByClass");
    cObjRecord* record = GetObjectA(index);
    if (!handle || !record || count > ARG_WORDS || handle->m_nParams > ARG_WORDS || handle->m_nParams < 0)
        return;
    const int words = handle->m_nParams;
    if (!Buffer(args, count < words ? count : words))
        return;
    int32_t address = handle->m_nEntry;
    uint32_t retType = handle->m_nRetType;
    int32_t frameWords = handle->m_nFrame / 4;

    // The current state's override of the function.
    const cScrClass* cls = record->m_pScrClass;
    if (!record->IsNative() && cls && record->m_nCurState >= 0 && cls->m_pStates && handle->m_szName &&
        record->m_nCurState < cls->m_pStates->GetCount() && m_pVM)
    {
        const cStaClass* state = (*cls->m_pStates)[record->m_nCurState];
        const cHNod* node = state && state->m_pFncHash ? state->m_pFncHash->Get(handle->m_szName, handle->m_nKey) : nullptr;
        if (node && state->m_pFunctions && node->m_nValue >= 0 && node->m_nValue < state->m_pFunctions->GetCount())
        {
            const cFncClass* function = (*state->m_pFunctions)[node->m_nValue];
            if (function && state->m_pTable && function->m_nSlot >= 0 && function->m_nSlot < state->m_nTableCount)
            {
                address = state->m_pTable[function->m_nSlot].m_nAddress;
                frameWords = function->m_nArgSize / 4;
                retType = function->m_nRetType;
                RunBuffered(record, address, frameWords, words, retType, 1);
                return;
            }
        }
    }
    if (!handle->m_nNative)
    {
        if (m_pVM)
            RunBuffered(record, address, frameWords, words, retType, 1);
        return;
    }
    int stop = 0;
    cBaseClass* object = NativeOf(record, &stop);
    if (object)
        CallNative(handle->m_pKey, object, words);
    GUARD_END;
}

cFncHandle* cClassManager::GetFunctionHandle(int index, const char* name)
{
    GUARD_BEGIN("cClassManager::GetFunctionHandle");
    cObjRecord* record = GetObjectA(index);
    if (!record || record->IsNative() || !m_pVM)
        return nullptr;
    int stop = 0;
    NativeOf(record, &stop);
    if (stop)
        return nullptr;
    return m_pVM->GetFncHandle(record->m_nScrClass, name);
    GUARD_END;
}

cFncHandle* cClassManager::GetFunctionHandle(const char* name, int classIndex)
{
    GUARD_BEGIN("cClassManager::GetFunctionHandle");
    return m_pVM ? m_pVM->GetFncHandle(classIndex, name) : nullptr;
    GUARD_END;
}

// ---- values ----------------------------------------------------------------------------

namespace {

// The arena address of count words of the variable in the object at
// record; 0 when they do not lie inside the object's memory (script
// variable) or its native object's view (native variable).
uint32_t VariableAddress(cObjRecord* record, const tVarHandle* handle, int count)
{
    if (!handle || handle->m_nOffset < 0 || count < 0)
        return 0;
    const int64_t bytes = int64_t(count > 0 ? count : 1) * 4;
    if (handle->m_nNative || record->IsNative())
    {
        cBaseClass* object = record->IsNative() ? record->m_pObject : record->Object();
        if (!object)
            return 0;
        const uint32_t view = object->GetViewAddr();
        const uint32_t size = ScriptSpace::Get().ViewSize(view);
        if (!view || int64_t(handle->m_nOffset) + bytes > int64_t(size))
            return 0;
        return view + static_cast<uint32_t>(handle->m_nOffset);
    }
    const cVMStack& memory = record->m_pState->Memory();
    if (handle->m_nOffset % 4 || int64_t(handle->m_nOffset) + bytes > int64_t(memory.GetCapacity()) * 4)
        return 0;
    return memory.GetAddr() + static_cast<uint32_t>(handle->m_nOffset);
}

}   // namespace

void* cClassManager::GetValue(int index, const tVarHandle* handle)
{
    GUARD_BEGIN("cClassManager::GetValue");
    cObjRecord* record = GetObjectA(index);
    if (!record)
        return nullptr;
    const uint32_t address = VariableAddress(record, handle, 1);
    return address ? ScriptSpace::Get().Base() + address : nullptr;
    GUARD_END;
}

int cClassManager::SetValueWords(int index, const tVarHandle* handle, const uint32_t* words, int count)
{
    GUARD_BEGIN("cClassManager::SetValue");
    cObjRecord* record = GetObjectA(index);
    if (!record || count < 0 || count > ARG_WORDS || (count > 0 && !words))
        return 0;
    const uint32_t address = VariableAddress(record, handle, count);
    if (!address)
        return 0;
    for (int i = 0; i < count; ++i)
        m_args[i] = words[i];
    for (int i = 0; i < count; ++i)
        ScriptSpace::Get().Write32(address + 4u * static_cast<uint32_t>(i), m_args[i]);
    return 1;
    GUARD_END;
}

// ---- script states ---------------------------------------------------------------------

int cClassManager::GetCurrentState(int index)
{
    GUARD_BEGIN("cClassManager::GetCurrentState");
    const cObjRecord* record = GetObjectA(index);
    return record ? record->m_nCurState : -2;
    GUARD_END;
}

const char* cClassManager::GetCurrentStateName(int index)
{
    GUARD_BEGIN("cClassManager::GetCurrentStateName");
    const cObjRecord* record = GetObjectA(index);
    if (!record)
        return nullptr;
    if (record->m_nCurState < 0)
        return "Default State";
    return GetStateName(record->m_nCurState, record->m_nScrClass);
    GUARD_END;
}

const char* cClassManager::GetStateName(int stateIndex, int classIndex)
{
    GUARD_BEGIN("cClassManager::GetStateName");
    const cScrClass* cls = m_pVM ? m_pVM->GetClass(classIndex) : nullptr;
    if (!cls || !cls->m_pStates || stateIndex < 0 || stateIndex >= cls->m_pStates->GetCount())
        return nullptr;
    const cStaClass* state = (*cls->m_pStates)[stateIndex];
    return state ? state->m_szName : nullptr;
    GUARD_END;
}

int cClassManager::GetStateID(const char* name, int classIndex)
{
    GUARD_BEGIN("cClassManager::GetStateID");
    const cScrClass* cls = m_pVM ? m_pVM->GetClass(classIndex) : nullptr;
    if (!cls || !cls->m_pStateHash || !name)
        return -2;
    const cHNod* node = cls->m_pStateHash->Get(name);
    return node ? node->m_nValue : -2;
    GUARD_END;
}

int cClassManager::GetStateID(int index, const char* name)
{
    GUARD_BEGIN("cClassManager::GetStateID");
    const cObjRecord* record = GetObjectA(index);
    if (!record || record->IsNative() || !name)
        return -2;
    return GetStateID(name, record->m_nScrClass);
    GUARD_END;
}

int cClassManager::SetState(int index, int stateIndex)
{
    GUARD_BEGIN("cClassManager::SetState");
    cObjRecord* record = GetObjectA(index);
    if (!record)
        return 0;
    if (stateIndex == record->m_nCurState)
        return 1;
    int stop = 0;
    cBaseClass* object = NativeOf(record, &stop);
    if (!object || object->IsLatent() || record->IsNative() || !record->m_pScrClass)
        return 0;
    const cScrClass* cls = record->m_pScrClass;
    if (stateIndex < 0 || !cls->m_pStates || stateIndex >= cls->m_pStates->GetCount())
        return 0;
    EndOne(record);
    record->m_nCurState = stateIndex;
    record->m_pState->Memory().SetWord(1, ScriptTableId(record->m_nScrClass, stateIndex));
    BeginOne(record);
    return 1;
    GUARD_END;
}

int cClassManager::SetState(int index, const char* name)
{
    GUARD_BEGIN("cClassManager::SetState");
    cObjRecord* record = GetObjectA(index);
    if (!record || record->IsNative())
        return 0;
    int stop = 0;
    cBaseClass* object = NativeOf(record, &stop);
    if (!object || object->IsLatent())
        return 0;
    const int stateIndex = GetStateID(name, record->m_nScrClass);
    if (stateIndex == record->m_nCurState)
        return 1;
    if (stateIndex < 0)
        return 0;
    return SetState(index, stateIndex);
    GUARD_END;
}
