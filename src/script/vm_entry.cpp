// Entry points: how native code starts script code (global functions,
// code positions in an object's state, constructors), the name lookups and
// handles native code keeps, and the host's formatting.
//
// Every entry point remembers the state stack's depth, the current state
// and the registers, tops and record count of the state it enters. When an
// error passes through it, all of that is put back before the error goes on
// to the caller; a latent wait puts back the state stack and the current
// state. While it runs, returns between states cannot pop below the depth
// it found (m_nStateFloor), so what it finds on return is what it left.
#include <cstdarg>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/class_walk.h"
#include "script/export.h"
#include "script/script_tables.h"
#include "script/str_hash.h"
#include "script/vm_ops.h"
#include "script/vm_values.h"

namespace {

using O = tScrOps;

// What an entry point puts back. It also counts the entry points running
// inside one another: past SCR_MAX_NESTING the call fails before anything
// changes (the host's stack is not endless).
struct tEntryMark
{
    tEntryMark(cVMachine& machine, cState* entered)
        : vm(machine), state(entered), depth(O::States(machine).GetTop()), floor(O::StateFloor(machine)),
          current(machine.GetCurrentState()), fp(entered->m_nFP), bp(entered->m_nBP), ip(entered->m_nIP),
          memoryTop(entered->Memory().GetTop()), stackTop(entered->CallStack().GetTop()),
          records(entered->GC()->GetCount())
    {
        if (O::Nesting(vm) >= SCR_MAX_NESTING)
            O::Fail("Script calls nested more than %d deep\n", static_cast<int>(SCR_MAX_NESTING));
        ++O::Nesting(vm);
    }
    ~tEntryMark() { --O::Nesting(vm); }
    tEntryMark(const tEntryMark&) = delete;
    tEntryMark& operator=(const tEntryMark&) = delete;

    // The registers as they were before the caller pushed a frame mark {frame
    // pointer, record count, memory top} (as ENTER does), when it did.
    void BeforeCallerMark()
    {
        const cVMStack& stack = state->CallStack();
        if (stack.GetTop() < 2)
            return;
        memoryTop = static_cast<int32_t>(stack.Peek(0));
        records = static_cast<int32_t>(stack.Peek(1));
        fp = stack.Peek(2);
        stackTop = stack.GetTop() - 3;
    }

    // The state stack back to its depth, the current state back.
    void Machine()
    {
        cStateStack& states = O::States(vm);
        while (states.GetTop() > depth)
            states.Pop();
        O::SetCur(vm, current);
        O::StateFloor(vm) = floor;
    }

    // After an error: the machine and the entered state as they were. Never
    // raises (the error on its way out is the one that counts).
    void All()
    {
        try
        {
            Machine();
            cVMStack& memory = state->Memory();
            if (memoryTop >= -1 && memoryTop < memory.GetCapacity())
                memory.SetTop(memoryTop);
            cVMStack& stack = state->CallStack();
            if (stackTop >= -1 && stackTop < stack.GetCapacity())
                stack.SetTop(stackTop);
            state->m_nFP = fp;
            state->m_nBP = bp;
            state->m_nIP = ip;
            vm.ReleaseScope(records, state);
        }
        catch (...)
        {
        }
    }

    cVMachine& vm;
    cState* state;
    int depth;
    int floor;
    cState* current;
    uint32_t fp, bp;
    int ip;
    int memoryTop, stackTop, records;
};

// The export table of a registry index (-1: cBaseClass's); null when none.
cExportInf* NativeTable(int registry)
{
    if (registry == -1)
        return cBaseClass::m_replicator.m_pExportInf;
    const cReplicatorList* list = cClassManager::m_replicators;
    if (!list || registry < 0 || registry >= list->GetCount() || !list->m_pData[registry])
        return nullptr;
    return list->m_pData[registry]->m_pExportInf;
}

// Where a member name was found: position at in a script class's list or
// in a native export table's list.
struct tMember
{
    cScrClass* script = nullptr;
    const cExportInf* native = nullptr;
    int at = -1;
};

// Searches script class classIndex, its script bases, then the export
// tables of its native bases up to cBaseClass's, for a function (or a
// variable) of that name. Both walks are bounded by their table sizes.
tMember FindMember(cVMachine& vm, int classIndex, const char* name, bool function)
{
    tMember found;
    if (!name)
        return found;
    int nativeBase = -1;
    found.script = ScrFindInScriptBases(vm, classIndex, name, function, &found.at, &nativeBase);
    if (found.script || nativeBase < 0 || nativeBase >= cClassManager::m_nImCl)
        return found;
    int registry = cClassManager::m_coreC[nativeBase];
    const int registered = cClassManager::m_replicators ? cClassManager::m_replicators->GetCount() : 0;
    for (int steps = 0; steps <= registered + 1; ++steps)
    {
        cExportInf* table = NativeTable(registry);
        if (!table)
            break;
        found.at = function ? table->SearchFnc(name) : table->SearchVar(name);
        if (found.at >= 0)
        {
            found.native = table;
            return found;
        }
        if (registry == -1)
            break;
        registry = table->m_nBaseIndex;
    }
    found.at = -1;
    return found;
}

}   // namespace

cScrClass* ScrFindInScriptBases(cVMachine& vm, int classIndex, const char* name, bool function, int* at,
                                int* nativeBase)
{
    GUARD_BEGIN("ScrFindInScriptBases");
    *at = -1;
    if (nativeBase)
        *nativeBase = -1;
    cScrClass* walk = vm.GetClass(classIndex);
    for (int steps = 0; walk && name && steps <= vm.GetNrClasses(); ++steps)
    {
        *at = function ? walk->SearchFnc(name) : walk->SearchVar(name);
        if (*at >= 0)
            return walk;
        if (walk->m_nNativeBaseFlag)
        {
            if (nativeBase)
                *nativeBase = walk->m_nNativeBase;
            break;
        }
        walk = walk->m_szBaseName ? vm.GetClass(vm.GetClassID(walk->m_szBaseName)) : nullptr;
    }
    return nullptr;
    GUARD_END;
}

// ---- running code ----------------------------------------------------------------

int cVMachine::CallScriptGlobal(int index, const uint32_t* words, int count)
{
    GUARD_BEGIN("cVMachine::CallScriptGlobal");
    ScrWord args[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int n = count < 0 ? 0 : (count > 10 ? 10 : count);
    for (int i = 0; i < n; ++i)
        args[i].word = words[i];
    return CallScriptGlobal(index, args, n);
    GUARD_END;
}

int cVMachine::CallScriptGlobal(int index, const ScrWord* args, int count)
{
    GUARD_BEGIN("cVMachine::CallScriptGlobal");
    const cFncClass* function = GetGlFnc(index);
    if (!function || function->m_nParams > 10)
        return 0;
    cState* state = m_pCurrent;
    if (!state)
        ENGINE_ERROR(CH_SCRIPT, "Script function called without a state\n");
    tEntryMark mark(*this, state);
    m_bReturnText = false;
    try
    {
        m_nStateFloor = mark.depth;
        cVMStack& memory = state->Memory();
        cVMStack& stack = state->CallStack();
        state->PushFrameMark();
        ScriptSpace& space = ScriptSpace::Get();
        for (int i = 0; i < function->m_nParams; ++i)
        {
            const ScrWord arg = i < count ? args[i] : ScrWord(0);
            if (!arg.text)
            {
                memory.Push(arg.word);
                continue;
            }
            // A string argument belongs to the frame: released with it.
            const uint32_t text = space.NewString(arg.text, static_cast<uint32_t>(CrtStrlen(arg.text)));
            memory.Push(text);
            state->AddGCLink(text, nullptr, memory.GetTop(), SCR_GC_STRING_BLOCK);
        }
        const uint32_t f = stack.Pop();
        O::Frame(*state, f, int64_t(function->m_nArgSize / 4) + 1);
        stack.Push(f);
        stack.Push(static_cast<uint32_t>(m_nCodeLen));
        const int running = stack.GetTop();
        const int returned = ExecuteFrom(function->m_nSlot);
        if (returned && (m_pStates->GetTop() != mark.depth || m_pCurrent != state || stack.GetTop() != running - 1))
            ENGINE_ERROR(CH_SCRIPT, "Script function %s did not return to its caller\n",
                         function->m_szName ? function->m_szName : "");
        mark.Machine();
        // A latent wait inside the function: its frame is taken down as after
        // a return (what the waiting call left above it goes too), and no
        // result is taken.
        if (!returned)
            stack.SetTop(running - 1);
        else if (function->m_nRetType == SCR_TYPE_STRING)
            KeepResultText(state);
        PopFrameMark(state);
        m_nLastRetType = function->m_nRetType;
        for (int w = returned ? ScrTypeWords(function->m_nRetType) : 0; w > 0; --w)
            m_aReturn[w - 1] = memory.Pop();
        return 1;
    }
    catch (...)
    {
        mark.All();
        throw;
    }
    GUARD_END;
}

int cVMachine::ExecuteDirect(int position, int frameWords, cState* state, int frameReady, int)
{
    GUARD_BEGIN("cVMachine::ExecuteDirect");
    // The request to keep a string result is this call's, whatever becomes
    // of it: left set, a later call would read its own result word as text.
    const bool keepText = m_bHoldNext;
    m_bHoldNext = false;
    if (!state)
        ENGINE_ERROR(CH_SCRIPT, "Script code run without a state\n");
    cVMStack& stack = state->CallStack();
    if (!m_pCode || static_cast<uint32_t>(position) >= static_cast<uint32_t>(m_nCodeLen))
    {
        // Nothing to run: the code returns at once.
        if (!frameReady)
            PopFrameMark(state);
        return 1;
    }
    tEntryMark mark(*this, state);
    if (!frameReady)
        mark.BeforeCallerMark();
    try
    {
        m_pStates->Push(m_pCurrent);
        m_nStateFloor = mark.depth;
        m_pCurrent = state;
        int running = -1;
        if (!frameReady)
        {
            // Return position 0: the head's SRETSTOP brings the caller's state back.
            const uint32_t f = stack.Pop();
            O::Frame(*state, f, frameWords);
            stack.Push(f);
            stack.Push(0);
            running = stack.GetTop();
        }
        if (!ExecuteFrom(position))
        {
            mark.Machine();
            return 0;
        }
        if (m_pStates->GetTop() != mark.depth || m_pCurrent != mark.current ||
            (running >= 0 && stack.GetTop() != running - 1))
            ENGINE_ERROR(CH_SCRIPT, "Script code at %d did not return to its caller\n", position);
        m_nStateFloor = mark.floor;
        if (keepText && running >= 0)
            KeepResultText(state);
        PopFrameMark(state);
        return 1;
    }
    catch (...)
    {
        mark.All();
        throw;
    }
    GUARD_END;
}

int cVMachine::ConstructClass(int position, cState* state)
{
    GUARD_BEGIN("cVMachine::ConstructClass");
    if (!state)
        ENGINE_ERROR(CH_SCRIPT, "Script constructor run without a state\n");
    if (!m_pCode || static_cast<uint32_t>(position) >= static_cast<uint32_t>(m_nCodeLen))
        return 1;   // nothing to run
    tEntryMark mark(*this, state);
    try
    {
        m_pStates->Push(m_pCurrent);
        m_nStateFloor = mark.depth;
        m_pCurrent = state;
        if (!ExecuteFrom(position))
        {
            mark.Machine();
            return 0;
        }
        if (m_pStates->GetTop() != mark.depth || m_pCurrent != mark.current)
            ENGINE_ERROR(CH_SCRIPT, "Script constructor at %d did not return to its caller\n", position);
        m_nStateFloor = mark.floor;
        state->m_nIP = mark.ip;
        return 1;
    }
    catch (...)
    {
        mark.All();
        throw;
    }
    GUARD_END;
}

// ---- return words ------------------------------------------------------------------

float cVMachine::ReturnFloat() const
{
    GUARD_BEGIN("cVMachine::ReturnFloat");
    return O::AsFloat(m_aReturn[0]);
    GUARD_END;
}

const char* cVMachine::ReturnString() const
{
    GUARD_BEGIN("cVMachine::ReturnString");
    if (m_bReturnText)
        return m_sReturnText.c_str();
    return m_aReturn[0] ? ScriptSpace::Get().CStr(m_aReturn[0]) : nullptr;
    GUARD_END;
}

void cVMachine::KeepResultText(cState* state)
{
    GUARD_BEGIN("cVMachine::KeepResultText");
    const cVMStack& stack = state->CallStack();
    const cVMStack& memory = state->Memory();
    m_bReturnText = false;
    if (stack.GetTop() < 0)
        return;
    const int at = static_cast<int32_t>(stack.Peek(0));
    if (at < 0 || at >= memory.GetCapacity())
        return;
    const uint32_t word = memory.GetData()[at];
    if (!word)
        return;
    uint32_t length = 0;
    const char* text = tScrValues::Text(word, &length);
    m_sReturnText.assign(text, length);
    m_bReturnText = true;
    GUARD_END;
}

// ---- names and handles -----------------------------------------------------------

int cVMachine::GetFunctionIndex(const char* name)
{
    GUARD_BEGIN("cVMachine::GetFunctionIndex");
    return cStrHash::ValueOf(m_pGlFncHash, name);
    GUARD_END;
}

cFncHandle* cVMachine::GetFncHandle(int classIndex, const char* name)
{
    GUARD_BEGIN("cVMachine::GetFncHandle");
    const tMember found = FindMember(*this, classIndex, name, true);
    if (found.script)
    {
        const cFncClass* function = (*found.script->m_pFncs)[found.at];
        // The slot of the class's own virtual table: what a call dispatches to.
        const cScrClass* cls = GetClass(classIndex);
        const int slot = function->m_nSlot;
        const tScrTableEntry* table = slot >= 0 && slot < cls->m_nTableCount ? cls->m_pTable : nullptr;
        if (!table && slot >= 0 && slot < found.script->m_nTableCount)
            table = found.script->m_pTable;
        if (!table)
            return nullptr;
        cFncHandle* handle = cFncHandle::Create();
        handle->m_szName = ScrStrDup(name);
        handle->m_nKey = cStrHash::GetKey(name, 4);
        handle->m_nEntry = table[slot].m_nAddress;
        handle->m_nFrame = function->m_nArgSize;
        handle->m_nParams = function->m_nParams;
        handle->m_nRetType = function->m_nRetType;
        handle->m_nNative = 0;
        handle->m_nClass = classIndex;
        return handle;
    }
    if (!found.native)
        return nullptr;
    const cExportKey* key = (*found.native->m_pFunctions)[found.at];
    cFncHandle* handle = cFncHandle::Create();
    handle->m_nKey = cStrHash::GetKey(name, 4);
    handle->m_pKey = key;
    handle->m_nParams = key->m_nCount;
    handle->m_nRetType = key->m_nType;
    handle->m_nNative = 1;
    handle->m_nClass = classIndex;
    return handle;
    GUARD_END;
}

tVarHandle* cVMachine::GetVarHandle(int classIndex, const char* name)
{
    GUARD_BEGIN("cVMachine::GetVarHandle");
    const tMember found = FindMember(*this, classIndex, name, false);
    if (!found.script && !found.native)
        return nullptr;
    tVarHandle* handle = snew<tVarHandle>();
    handle->m_nOffset = found.script ? (*found.script->m_pVars)[found.at]->m_nOffset
                                     : (*found.native->m_pVariables)[found.at]->m_nIndex;
    handle->m_nNative = found.script ? 0 : 1;
    return handle;
    GUARD_END;
}

int cVMachine::SPrintF(char* buffer, int size, const char* format, ...)
{
    GUARD_BEGIN("cVMachine::SPrintF");
    if (!buffer || size <= 0)
        return -1;
    va_list args;
    va_start(args, format);
    const int n = CrtVsnprintf(buffer, size_t(size), format ? format : "", args);
    va_end(args);
    buffer[size - 1] = 0;
    return n;
    GUARD_END;
}
