// The fetch-and-dispatch loop, scope release, the dispatch table and the
// checks the instruction handlers share.
#include <cstdarg>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/script_tables.h"
#include "script/vm_ops.h"

ScriptCell<int> cVMachine::m_traceScript(0);
int64_t cVMachine::s_nBudget = 0;

namespace {

// Group 0 codes past its handlers: logged, then the run goes on.
void Unimplemented(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain");
    cDebugSystem::SendToLog(CH_SCRIPT, "Unimplemented instruction IP: %i\n", tScrOps::Cur(vm).m_nIP);
    GUARD_END;
}

tScrDispatch BuildDispatch()
{
    tScrDispatch table;
    for (int g = 0; g < SCR_DISPATCH_GROUPS; ++g)
        for (int op = 0; op < SCR_DISPATCH_OPS; ++op)
            table.ops[g][op] = g == SCR_GROUP_SYS ? &Unimplemented : &ScrNoOp;
    ScrFillGroup0(table.ops[0]);
    ScrFillGroup1(table.ops[1]);
    ScrFillGroup2(table.ops[2]);
    ScrFillGroup3(table.ops[3]);
    ScrFillGroup4(table.ops[4]);
    ScrFillGroup5(table.ops[5]);
    ScrFillGroup6(table.ops[6]);
    return table;
}

}   // namespace

void ScrNoOp(cVMachine&)
{
}

const tScrDispatch& ScrDispatch()
{
    GUARD_BEGIN("ScrDispatch");
    static const tScrDispatch table = BuildDispatch();
    return table;
    GUARD_END;
}

// ---- the loop -------------------------------------------------------------------

template <bool Counted>
int cVMachine::Loop(const tScrDispatch& table)
{
    GUARD_BEGIN("cVMachine::ExecuteFrom");
    for (;;)
    {
        // The current state is read again for every instruction: instructions switch states.
        cState* state = m_pCurrent;
        const uint32_t ip = static_cast<uint32_t>(state->m_nIP);
        if (ip >= static_cast<uint32_t>(m_nDecoded))
        {
            // Past the code, or the code changed since it was decoded (a
            // load inside a native call) and is decoded again.
            if (ip >= static_cast<uint32_t>(m_nCodeLen))
                break;
            Decode(table);
        }
        if (Counted && --s_nBudget < 0)
        {
            s_nBudget = 0;
            ENGINE_ERROR(CH_SCRIPT, "Script instruction budget used up at IP: %u\n", ip);
        }
        const _tScrCod& code = m_pCode[ip];
        m_nOperand = code.m_nOperand;
        memcpy(&m_nCodeWord, &code.m_nGroup, sizeof(m_nCodeWord));
        m_pDecoded[ip](*this);
        if (m_nSuspend)
        {
            // A native call left the running object in a latent wait: its
            // record keeps the resume point, the loop ends here.
            m_nSuspend = 0;
            const int id = m_pCurObject ? m_pCurObject->GetObjID() : -1;
            cObjRecord* record = m_pClassManager ? m_pClassManager->GetObjectA(id) : nullptr;
            if (record)
                record->SwitchToSec();
            if (!record || record->m_pState != m_pCurrent)
                m_pCurrent->m_nIP = static_cast<int>(static_cast<uint32_t>(m_pCurrent->m_nIP) + 1u);
            return 0;
        }
        state = m_pCurrent;
        state->m_nIP = static_cast<int>(static_cast<uint32_t>(state->m_nIP) + 1u);
    }
    if (m_nStop)
        m_pCurrent->m_nIP = m_nStopPos;
    return 1;
    GUARD_END;
}

void cVMachine::Decode(const tScrDispatch& table)
{
    GUARD_BEGIN("cVMachine::Decode");
    m_nDecoded = 0;
    m_pDecoded = static_cast<void (**)(cVMachine&)>(
        cDebugSystem::SafeRealloc(size_t(m_nCodeLen) * sizeof(*m_pDecoded), m_pDecoded));
    for (int i = 0; i < m_nCodeLen; ++i)
    {
        const _tScrCod& code = m_pCode[i];
        const unsigned group = code.m_nGroup < SCR_DISPATCH_GROUPS ? code.m_nGroup : SCR_DISPATCH_GROUPS - 1;
        m_pDecoded[i] = table.ops[group][code.m_nOp];
    }
    m_nDecoded = m_nCodeLen;
    GUARD_END;
}

int cVMachine::ExecuteFrom(int position)
{
    GUARD_BEGIN("cVMachine::ExecuteFrom");
    if (!m_pCode || static_cast<uint32_t>(position) >= static_cast<uint32_t>(m_nCodeLen))
        return 1;
    if (!m_pCurrent)
        ENGINE_ERROR(CH_SCRIPT, "Script code run without a state\n");
    m_nStop = 0;
    m_nStopPos = 0;
    m_nSuspend = 0;
    m_pCurrent->m_nIP = position;
    const tScrDispatch& table = ScrDispatch();
    return s_nBudget > 0 ? Loop<true>(table) : Loop<false>(table);
    GUARD_END;
}

void cVMachine::SetInstructionBudget(int64_t instructions)
{
    GUARD_BEGIN("cVMachine::SetInstructionBudget");
    s_nBudget = instructions > 0 ? instructions : 0;
    GUARD_END;
}

void cVMachine::ReleaseScope(int first, cState* state)
{
    GUARD_BEGIN("cVMachine::ReleaseScope");
    cList<tGCLink>* list = state ? state->GC() : nullptr;
    if (!list)
        return;
    if (first < 0)
        first = 0;
    const int count = list->GetCount();
    // A mark past the list (popped from a damaged call stack) releases
    // nothing and never makes the list longer.
    if (first >= count)
        return;
    for (int i = first; i < count; ++i)
    {
        tGCLink& link = (*list)[i];
        m_gcBuild = link;
        ScrReleaseGCLink(link);
    }
    list->SetCount(first);
    GUARD_END;
}

void cVMachine::PopFrameMark(cState* state)
{
    GUARD_BEGIN("cVMachine::PopFrameMark");
    cVMStack& stack = state->CallStack();
    state->Memory().SetTop(static_cast<int32_t>(stack.Pop()));
    ReleaseScope(static_cast<int32_t>(stack.Pop()), state);
    state->m_nFP = stack.Pop();
    GUARD_END;
}

// ---- group interpreters (one instruction each) ----------------------------------

#define SCR_GROUP_MAIN(name, group)                                                   \
    void cVMachine::name()                                                            \
    {                                                                                 \
        GUARD_BEGIN("cVMachine::" #name);                                             \
        ScrDispatch().ops[group][(m_nCodeWord >> 8) & 0xFFu](*this);                  \
        GUARD_END;                                                                    \
    }
SCR_GROUP_MAIN(SysMain, 0)
SCR_GROUP_MAIN(MatMain, 1)
SCR_GROUP_MAIN(BinMain, 2)
SCR_GROUP_MAIN(AssMain, 3)
SCR_GROUP_MAIN(SltMain, 4)
SCR_GROUP_MAIN(FncMain, 5)
#undef SCR_GROUP_MAIN

// ---- shared checks ----------------------------------------------------------------

void tScrOps::Fail(const char* format, ...)
{
    GUARD_BEGIN("tScrOps::Fail");
    char text[256];
    va_list args;
    va_start(args, format);
    CrtVsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ENGINE_ERROR(CH_SCRIPT, "%s", text);
    GUARD_END;
}

void tScrOps::Drop(cVMStack& stack, uint32_t n)
{
    GUARD_BEGIN("tScrOps::Drop");
    const int64_t top = int64_t(stack.GetTop()) - int64_t(n);
    if (top < -1)
        Fail("Script stack dropped %u words below its bottom\n", n);
    stack.SetTop(static_cast<int>(top));
    GUARD_END;
}

void tScrOps::Frame(cState& state, uint32_t f, int64_t words)
{
    GUARD_BEGIN("tScrOps::Frame");
    cVMStack& memory = state.Memory();
    const int64_t start = int64_t(static_cast<int32_t>(f)) + 1;
    const int64_t top = start - 1 + words;
    if (start < 0 || start > memory.GetCapacity() || top < -1 || top >= memory.GetCapacity())
        Fail("Script frame at %d of %lld words outside the state's memory\n", static_cast<int32_t>(f),
             static_cast<long long>(words));
    state.m_nFP = memory.AddrOf(static_cast<int>(start));
    memory.SetTop(static_cast<int>(top));
    GUARD_END;
}

cClassManager& tScrOps::Manager(cVMachine& vm)
{
    GUARD_BEGIN("tScrOps::Manager");
    if (!vm.m_pClassManager)
        Fail("Script objects need a class manager\n");
    return *vm.m_pClassManager;
    GUARD_END;
}

int tScrOps::IndexIn(cState& state, uint32_t address)
{
    GUARD_BEGIN("tScrOps::IndexIn");
    const int index = state.Memory().IndexOf(address);
    if (index < 0)
        Fail("Script slot 0x%08X is not a word of the running state\n", address);
    return index;
    GUARD_END;
}

cObjRecord* tScrOps::Record(cVMachine& vm, uint32_t id)
{
    GUARD_BEGIN("tScrOps::Record");
    return vm.m_pClassManager ? vm.m_pClassManager->GetObjectA(static_cast<int>(id)) : nullptr;
    GUARD_END;
}

cObjRecord* tScrOps::NeedRecord(cVMachine& vm, uint32_t id, const char* what)
{
    GUARD_BEGIN("tScrOps::NeedRecord");
    cObjRecord* record = Record(vm, id);
    if (!record)
        Fail("%s: no script object %d\n", what, static_cast<int>(id));
    return record;
    GUARD_END;
}

cScrClass* tScrOps::NeedClass(cVMachine& vm, uint32_t index)
{
    GUARD_BEGIN("tScrOps::NeedClass");
    cScrClass* cls = vm.GetClass(static_cast<int>(index));
    if (!cls)
        Fail("Script class %d is not loaded\n", static_cast<int>(index));
    return cls;
    GUARD_END;
}

const tScrTableEntry* tScrOps::NeedTable(cVMachine& vm, uint32_t tableId, int* count)
{
    GUARD_BEGIN("tScrOps::NeedTable");
    int classIndex = -1, stateIndex = -1;
    const cScrClass* cls = nullptr;
    if (ScriptTableIdDecode(tableId, &classIndex, &stateIndex))
        cls = vm.GetClass(classIndex);
    if (cls && stateIndex < 0)
    {
        *count = cls->m_nTableCount;
        return cls->m_pTable;
    }
    if (cls && cls->m_pStates && stateIndex < cls->m_pStates->GetCount())
    {
        const cStaClass* state = (*cls->m_pStates)[stateIndex];
        *count = state->m_nTableCount;
        return state->m_pTable;
    }
    Fail("Script word 0x%08X names no function table\n", tableId);
    GUARD_END;
}

int32_t tScrOps::NeedEntry(cVMachine& vm, const tScrTableEntry* table, int count, uint32_t e, int32_t* frame)
{
    GUARD_BEGIN("tScrOps::NeedEntry");
    if (!table || e >= static_cast<uint32_t>(count))
        Fail("Script function entry %u is not in its table\n", e);
    const tScrTableEntry& entry = table[e];
    // Addresses were verified at load; an entry left unresolved is negative.
    if (entry.m_nAddress < 0 || entry.m_nAddress >= vm.m_nCodeLen)
        Fail("Script function entry %u was not linked\n", e);
    if (frame)
        *frame = entry.m_nFrame;
    return entry.m_nAddress;
    GUARD_END;
}

uint32_t tScrOps::NeedView(uint32_t handle)
{
    GUARD_BEGIN("tScrOps::NeedView");
    const tScriptHandleEntry* entry = ScriptSpace::Get().Handles().Entry(handle);
    if (!entry || !entry->view)
        Fail("Script word 0x%08X is not a native object\n", handle);
    return entry->view;
    GUARD_END;
}
