/*
 * Manages one script object's record, from obtaining its execution state to releasing the native
 * object first and the state last. In between, the record idles, parks or aborts that state by
 * rewriting its pointers. For a script instance, the native object is found through the handle
 * table, and Object() checks the kept pointer against that table again.
 */
#include "script/obj_record.h"

#include "core/guard.h"
#include "core/memory.h"
#include "script/base_class.h"
#include "script/script_space.h"
#include "script/state.h"

cObjRecord::cObjRecord(int saved)
    : m_pScrClass(nullptr), m_pObject(nullptr), m_nCurState(-1), m_pState(nullptr), m_nIndex(-1), m_nScrClass(-1),
      m_nReserved(0), m_nMemStart(0), m_nSlot(-1), m_nFlags(saved ? static_cast<uint32_t>(FLAG_SAVED) : 0u), m_nMemSize(0),
      m_nObjHandle(0)
{
    GUARD_BEGIN("cObjRecord::cObjRecord");
    m_pState = cState::GetState(0, MEMORY_WORDS, STACK_WORDS, 4, 1);
    m_nMemStart = m_pState->Memory().GetAddr();
    m_nSlot = static_cast<int>((m_nMemStart - SCRIPT_SLOT_LOW) / SCRIPT_SLOT_BYTES);
    GUARD_END;
}

cObjRecord::~cObjRecord()
{
    GUARD_BEGIN("cObjRecord::~cObjRecord");
    if (IsNative() && m_pObject)
    {
        cBaseClass* object = m_pObject;
        // Cleared before DestroyClass, so Object() called on this record during the destruction
        // returns null instead of the dying object.
        m_pObject = nullptr;
        object->DestroyClass();
    }
    if (m_pState)
    {
        cState* state = m_pState;
        m_pState = nullptr;
        state->Destroy();
    }
    GUARD_END;
}

void cObjRecord::Destroy()
{
    GUARD_BEGIN("cObjRecord::Destroy");
    sdelete(this);
    GUARD_END;
}

cObjRecord* cObjRecord::GetObjRecord(int saved)
{
    GUARD_BEGIN("cObjRecord::GetObjRecord");
    return snew<cObjRecord>(saved);
    GUARD_END;
}

namespace {

// Back to the object's own words with nothing running. A native object's
// view may be larger than the state's memory (its fields live in the view),
// so the top stops at the memory's last word.
void Idle(cState* state, int memSize)
{
    cVMStack& memory = state->Memory();
    const uint32_t start = memory.GetAddr();
    state->m_nBP = start;
    state->m_nSavedBP = start;
    state->m_nSavedFP = start;
    // With a capacity of 128, an object of 10 words puts the top at 10, while one of 200, or of
    // exactly 128, puts it at 127.
    memory.SetTop(memSize < memory.GetCapacity() ? memSize : memory.GetCapacity() - 1);
    state->CallStack().SetTop(-1);
    state->m_nIP = SCR_IP_NONE;
    state->m_nSavedIP = SCR_IP_NONE;
}

}   // namespace

void cObjRecord::ForceReturn()
{
    GUARD_BEGIN("cObjRecord::ForceReturn");
    Idle(m_pState, m_nMemSize);
    // Idle leaves the frame pointer alone because SwitchToBack must keep it, so the full abort
    // resets it here.
    m_pState->m_nFP = m_pState->Memory().GetAddr();
    m_nCurState = -1;
    GUARD_END;
}

void cObjRecord::SwitchToBack()
{
    GUARD_BEGIN("cObjRecord::SwitchToBack");
    Idle(m_pState, m_nMemSize);
    GUARD_END;
}

void cObjRecord::SwitchToSec()
{
    GUARD_BEGIN("cObjRecord::SwitchToSec");
    cState* state = m_pState;
    // The saves must come before the base and instruction pointers are overwritten below. Unlike
    // Idle, this leaves memory top and call stack as they are.
    state->m_nSavedBP = state->m_nBP;
    state->m_nSavedFP = state->m_nFP;
    state->m_nSavedIP = static_cast<int>(static_cast<uint32_t>(state->m_nIP) + 1u);
    state->m_nBP = state->Memory().GetAddr();
    state->m_nIP = SCR_IP_NONE;
    GUARD_END;
}

cBaseClass* cObjRecord::Object()
{
    GUARD_BEGIN("cObjRecord::Object");
    // A script instance's native part belongs to its state's records, which
    // scripts release: the kept pointer counts only while its handle lives.
    if (!IsNative() && m_pObject && ScriptSpace::Get().Handles().Lookup(m_nObjHandle) != m_pObject)
        m_pObject = nullptr;
    return m_pObject;
    GUARD_END;
}

cBaseClass* cObjRecord::ResolveObject()
{
    GUARD_BEGIN("cObjRecord::ResolveObject");
    // For a script instance, Object() has already dropped a stale pointer, so the member returned
    // here is live or null.
    if (Object() || !m_pState->m_nBP)
        return m_pObject;
    const cVMStack& memory = m_pState->Memory();
    m_nObjHandle = memory.Word(0);
    m_pObject = ScriptSpace::Get().Handles().Lookup(m_nObjHandle);
    if (m_pObject && m_pObject->GetObjID() < 0)
        m_pObject->SetObjID(static_cast<int>(memory.Word(2)));
    return m_pObject;
    GUARD_END;
}

void cObjRecord::MakeRef(uint32_t words[3]) const
{
    GUARD_BEGIN("cObjRecord::MakeRef");
    words[0] = m_nMemStart;
    words[1] = m_pState->Memory().Word(1);
    // An index still at its initial -1 becomes 0xFFFFFFFF.
    words[2] = static_cast<uint32_t>(m_nIndex);
    GUARD_END;
}
