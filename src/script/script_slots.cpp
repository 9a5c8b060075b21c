/*
 * Hands out runs of consecutive slots from two pools, one for object states and one for the
 * machine's, and takes them back. Outside the middle of a call, each slot lies either in a free
 * run of its pool or in a run of m_live. Alloc moves a run from the pool to m_live; Free moves it
 * back, joined with its neighbours. Each free run is stored twice, by start to find neighbours and
 * by length to find a fit, and changes only through Add and Remove so that both stay in step.
 */
#include "script/script_slots.h"

#include "core/guard.h"
#include "script/script_words.h"

const uint32_t cScriptSlots::kMachineFirst = SCRIPT_SLOT_COUNT - SCRIPT_MACHINE_SLOTS;

void cScriptSlots::tPool::Add(uint32_t start, uint32_t length)
{
    byStart[start] = length;
    bySize.insert({length, start});
}

// The bySize entry goes first because its key is read through run, which the byStart erase
// invalidates.
void cScriptSlots::tPool::Remove(std::map<uint32_t, uint32_t>::iterator run)
{
    bySize.erase({run->second, run->first});
    byStart.erase(run);
}

// Module-lifetime bookkeeping (see ScriptSpace) on the process heap.
cScriptSlots::cScriptSlots()
{
    GUARD_BEGIN("cScriptSlots::cScriptSlots");
    Reset();
    GUARD_END;
}

void cScriptSlots::Reset()
{
    GUARD_BEGIN("cScriptSlots::Reset");
    m_objects = tPool();
    m_machine = tPool();
    m_live.clear();
    m_objects.Add(0, kMachineFirst);
    m_machine.Add(kMachineFirst, SCRIPT_MACHINE_SLOTS);
    GUARD_END;
}

uint32_t cScriptSlots::Alloc(uint32_t words, int machine)
{
    GUARD_BEGIN("cScriptSlots::Alloc");
    // Rounds up in 64 bits, since the sum could wrap for a huge words: SCRIPT_SLOT_WORDS + 1 words
    // give 2 slots.
    const uint64_t slots = words ? (uint64_t(words) + SCRIPT_SLOT_WORDS - 1) / SCRIPT_SLOT_WORDS : 1;
    tPool& pool = machine ? m_machine : m_objects;
    if (!machine && m_nPinned >= 0)
    {
        const uint32_t want = static_cast<uint32_t>(m_nPinned);
        // Cleared before the check, so a pin that fails does not carry over to the next request.
        m_nPinned = -1;
        if (!IsFree(want, words))
            ENGINE_ERROR(CH_SCRIPT, "Script state slot %u is not free\n", want);
        // The free run holding the wanted one is cut around it.
        auto run = pool.byStart.upper_bound(want);
        // upper_bound gives the first run starting after want, so the one before it holds want;
        // IsFree has proved that it exists.
        --run;
        const uint32_t start = run->first, length = run->second;
        pool.Remove(run);
        // With a free run of 10 slots from 10, want 13 and 2 slots, this leaves 10 to 12 and 15 to
        // 19 free.
        if (want > start)
            pool.Add(start, want - start);
        const uint32_t end = want + static_cast<uint32_t>(slots);
        if (start + length > end)
            pool.Add(end, start + length - end);
        m_live[want] = static_cast<uint32_t>(slots);
        return SCRIPT_SLOT_LOW + want * SCRIPT_SLOT_BYTES;
    }
    auto fit = slots <= SCRIPT_SLOT_COUNT ? pool.bySize.lower_bound({static_cast<uint32_t>(slots), 0})
                                          : pool.bySize.end();
    if (fit == pool.bySize.end())
        ENGINE_ERROR(CH_SCRIPT, "Script state memory exhausted: %u words requested\n", words);
    const uint32_t start = fit->second;
    const uint32_t length = fit->first;
    pool.Remove(pool.byStart.find(start));
    if (length > slots)
        pool.Add(start + static_cast<uint32_t>(slots), length - static_cast<uint32_t>(slots));
    m_live[start] = static_cast<uint32_t>(slots);
    return SCRIPT_SLOT_LOW + start * SCRIPT_SLOT_BYTES;
    GUARD_END;
}

int cScriptSlots::Free(uint32_t address)
{
    GUARD_BEGIN("cScriptSlots::Free");
    // An address below SCRIPT_SLOT_LOW wraps to a large offset, so one compare rejects both sides.
    const uint32_t offset = address - SCRIPT_SLOT_LOW;
    auto run = (offset < SCRIPT_SLOT_TOP - SCRIPT_SLOT_LOW && offset % SCRIPT_SLOT_BYTES == 0)
                   ? m_live.find(offset / SCRIPT_SLOT_BYTES)
                   : m_live.end();
    if (run == m_live.end())
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Invalid script slot free: 0x%08X\n", address);
        return 0;
    }
    uint32_t start = run->first;
    uint32_t length = run->second;
    m_live.erase(run);
    tPool& pool = PoolOf(start);
    // Join the free neighbours on either side (never across the two ranges:
    // a run lies in one pool and so does every neighbour found there).
    auto next = pool.byStart.find(start + length);
    if (next != pool.byStart.end())
    {
        length += next->second;
        pool.Remove(next);
    }
    // Example: freeing 2 slots at 5 with 7 to 9 free makes 5 slots from 5; a free run 2 to 4 ends
    // at 5, so the result is 8 slots from 2.
    auto prev = pool.byStart.lower_bound(start);
    if (prev != pool.byStart.begin())
    {
        --prev;
        if (prev->first + prev->second == start)
        {
            start = prev->first;
            length += prev->second;
            pool.Remove(prev);
        }
    }
    pool.Add(start, length);
    return 1;
    GUARD_END;
}

// Gives the run's whole capacity, not the words asked for: a one-word request reports
// SCRIPT_SLOT_WORDS.
uint32_t cScriptSlots::RunWords(uint32_t address) const
{
    GUARD_BEGIN("cScriptSlots::RunWords");
    const uint32_t offset = address - SCRIPT_SLOT_LOW;
    if (offset >= SCRIPT_SLOT_TOP - SCRIPT_SLOT_LOW || offset % SCRIPT_SLOT_BYTES)
        return 0;
    auto run = m_live.find(offset / SCRIPT_SLOT_BYTES);
    return run == m_live.end() ? 0 : run->second * SCRIPT_SLOT_WORDS;
    GUARD_END;
}

int cScriptSlots::IsFree(uint32_t slot, uint32_t words) const
{
    GUARD_BEGIN("cScriptSlots::IsFree");
    const uint64_t slots = words ? (uint64_t(words) + SCRIPT_SLOT_WORDS - 1) / SCRIPT_SLOT_WORDS : 1;
    if (uint64_t(slot) + slots > kMachineFirst)
        return 0;
    auto run = m_objects.byStart.upper_bound(slot);
    if (run == m_objects.byStart.begin())
        return 0;
    --run;
    // Looking at one run is enough, because Free leaves no two free runs side by side.
    return uint64_t(run->first) + run->second >= uint64_t(slot) + slots ? 1 : 0;
    GUARD_END;
}
