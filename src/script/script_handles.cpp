/*
 * Hands out and takes back the slots behind script handles. Acquire takes a slot from the front of
 * the free queue and Release puts it at the back; advancing the generation is what makes old
 * copies of a handle fail in Entry.
 */
#include "script/script_handles.h"

#include "core/guard.h"

void cScriptHandleTable::Reset()
{
    GUARD_BEGIN("cScriptHandleTable::Reset");
    // This forgets the generations too, so no handle may be kept across a Reset: slot 0 with
    // generation 0 is given out again.
    m_entries.clear();
    m_free.clear();
    GUARD_END;
}

uint32_t cScriptHandleTable::Acquire(cBaseClass* object, int classIndex, uint32_t view)
{
    GUARD_BEGIN("cScriptHandleTable::Acquire");
    if (!object)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Script handle for a null object refused\n");
        return 0;
    }
    uint32_t slot;
    if (!m_free.empty())
    {
        slot = m_free.front();
        m_free.pop_front();
    }
    else
    {
        if (m_entries.size() >= SCRIPT_HANDLE_SLOTS)
            ENGINE_ERROR(CH_SCRIPT, "Too many native script objects: %u handles live\n", Count());
        slot = static_cast<uint32_t>(m_entries.size());
        m_entries.push_back(tScriptHandleEntry{nullptr, 0, -1, 0});
    }
    tScriptHandleEntry& entry = m_entries[slot];
    entry.object = object;
    entry.view = view;
    entry.classIndex = classIndex;
    return ScriptHandleMake(slot, entry.generation);
    GUARD_END;
}

int cScriptHandleTable::Release(uint32_t handle)
{
    GUARD_BEGIN("cScriptHandleTable::Release");
    if (!Entry(handle))
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Invalid script handle release: 0x%08X\n", handle);
        return 0;
    }
    // Entry has proved the word live, so the masked slot is in range.
    const uint32_t slot = (handle - SCRIPT_HANDLE_LOW) & SCRIPT_HANDLE_SLOT_MASK;
    tScriptHandleEntry& entry = m_entries[slot];
    entry.object = nullptr;
    entry.view = 0;
    entry.classIndex = -1;
    entry.generation = static_cast<uint16_t>((entry.generation + 1) % SCRIPT_HANDLE_GENERATIONS);
    m_free.push_back(slot);
    return 1;
    GUARD_END;
}
