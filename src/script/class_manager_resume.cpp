// Whether a loaded script object can go on in the code now loaded. A saved
// state holds code positions (where a suspended call resumes, return
// positions on its call stack) and a memory laid out by the compiler, but
// nothing that names the code it was made with: a save made before a
// recompile would resume at another instruction. What the block can tell
// is checked, and a save that cannot have been made with this code is
// refused:
//   - the object's size in words is its class's now;
//   - a suspended call resumes right after a native call on the running
//     object (the only instruction a script waits in), inside the code;
//   - the function that holds that position has a frame that fits between
//     the saved frame pointer and the saved memory top.
// What it cannot tell: a change that keeps the class's size and leaves a
// native call at the resume position inside a function of no larger frame
// (a changed constant or expression of the same length, code moved by a
// multiple that lands on another native call); nor the call stack's words
// (return positions, block marks), which carry no kind.
#include <vector>

#include "core/guard.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/opcodes.h"
#include "script/script_tables.h"
#include "script/state.h"
#include "script/vm.h"

namespace {

// A function's first instruction and its frame words.
struct tStart
{
    int32_t position;
    int32_t frame;
};

void AddEntries(std::vector<tStart>& starts, const tScrTableEntry* table, int count)
{
    for (int i = 0; table && i < count; ++i)
        if (table[i].m_nAddress >= 0)
            starts.push_back({table[i].m_nAddress, table[i].m_nFrame});
}

// The function holding position: the nearest start at or before it (the
// smallest frame among starts at the same place); frame -1 for none.
tStart FunctionAt(const cVMachine& vm, int position)
{
    std::vector<tStart> starts;
    for (int c = 0; c < vm.GetNrClasses(); ++c)
    {
        const cScrClass* cls = vm.GetClass(c);
        if (!cls)
            continue;
        AddEntries(starts, cls->m_pTable, cls->m_nTableCount);
        AddEntries(starts, cls->m_pHooks, cls->m_nHookCount);
        for (int s = 0; cls->m_pStates && s < cls->m_pStates->GetCount(); ++s)
            if (const cStaClass* state = (*cls->m_pStates)[s])
            {
                AddEntries(starts, state->m_pTable, state->m_nTableCount);
                AddEntries(starts, state->m_pHooks, state->m_nHookCount);
            }
    }
    for (int g = 0; g < vm.GetNrGlFncs(); ++g)
        if (const cFncClass* function = vm.GetGlFnc(g))
            if (function->m_nSlot >= 0)
                starts.push_back({function->m_nSlot, function->m_nArgSize / 4});
    tStart found = {-1, -1};
    for (const tStart& start : starts)
        if (start.position <= position && start.frame >= 0 &&
            (start.position > found.position || (start.position == found.position && start.frame < found.frame)))
            found = start;
    return found;
}

int Changed(const cObjRecord* record, const char* what, int a, int b)
{
    const char* name = record->m_pScrClass && record->m_pScrClass->m_szName ? record->m_pScrClass->m_szName : "";
    cDebugSystem::SendToLog(CH_SCRIPT, "Saved script state: %s of %s (%d, %d): the code changed since the save\n", what,
                            name, a, b);
    return 0;
}

}   // namespace

int cClassManager::ResumeFits(cObjRecord* record, int savedWords)
{
    GUARD_BEGIN("cClassManager::ResumeFits");
    if (!record || record->IsNative() || !m_pVM)
        return 1;
    if (savedWords != record->m_nMemSize)
        return Changed(record, "object size in words", savedWords, record->m_nMemSize);
    // The saved registers count only while the object waits: a call that
    // went on and returned leaves them as they were.
    cBaseClass* object = record->ResolveObject();
    if (!object || !object->IsLatent())
        return 1;
    const cState* state = record->m_pState;
    const int position = state->m_nSavedIP;
    // Parked by a latent call on another object: it resumes nowhere.
    if (position == SCR_IP_NONE || position <= 0)
        return 1;
    const int length = m_pVM->GetCodeLen();
    if (position >= length)
        return Changed(record, "resume position past the code", position, length);
    if (m_pVM->GetCode()[position - 1].m_nGroup != G6::NATIVE.group)
        return Changed(record, "resume position after no native call", position, m_pVM->GetCode()[position - 1].m_nGroup);
    const tStart function = FunctionAt(*m_pVM, position);
    if (function.frame < 0)
        return Changed(record, "resume position in no function", position, length);
    // The frame's words lie after the word before the frame pointer.
    const cVMStack& memory = state->Memory();
    const int64_t frameStart = state->m_nSavedFP ? (int64_t(state->m_nSavedFP) - memory.GetAddr()) / 4 : -1;
    if (frameStart < 0 || frameStart - 1 + function.frame > memory.GetTop())
        return Changed(record, "frame that does not fit its function", static_cast<int>(frameStart), function.frame);
    return 1;
    GUARD_END;
}
