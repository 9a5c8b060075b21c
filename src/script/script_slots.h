#pragma once
// cScriptSlots: the allocator of state slots (SCRIPT_SLOT_LOW ..
// SCRIPT_SLOT_TOP). Part of ScriptSpace; reached through
// ScriptSpace::AllocSlots / FreeSlots.
//
// Slot s is SCRIPT_SLOT_BYTES bytes at SCRIPT_SLOT_LOW + SCRIPT_SLOT_BYTES * s.
// A state of more than SCRIPT_SLOT_WORDS words takes a run of consecutive
// slots. Object states come from the slots below the last
// SCRIPT_MACHINE_SLOTS, the machine's own states from those. A request takes
// the smallest free run that fits (the lowest of equal ones) and leaves its
// rest free; a freed run joins its free neighbours. Bookkeeping lives in
// host memory only.
#include <cstdint>
#include <map>
#include <set>
#include <utility>

class cScriptSlots
{
public:
    cScriptSlots();
    cScriptSlots(const cScriptSlots&) = delete;
    cScriptSlots& operator=(const cScriptSlots&) = delete;

    // Every slot free again.
    void Reset();
    // The address of a run of slots for words words (0 counts as 1), from
    // the machine's range when machine is non-zero. The contents are what
    // the previous owner left; the state fills them. No room is an engine
    // error on SCRIPT.
    uint32_t Alloc(uint32_t words, int machine);
    // Frees the live run starting at address: 1. Anything else logs "Invalid
    // script slot free" with the address on SCRIPT and gives 0.
    int Free(uint32_t address);
    // Words of the live run starting at address; 0 when none does.
    uint32_t RunWords(uint32_t address) const;
    // 1 when the object-range run of slots for words words starting at
    // slot is free (a loaded object goes back to the slot it was saved from).
    int IsFree(uint32_t slot, uint32_t words) const;
    // The next object-range Alloc takes the run at slot, which must be free
    // (IsFree; an engine error otherwise); -1 cancels.
    void PinNext(int64_t slot) { m_nPinned = slot; }

private:
    // Free runs of one range, by start and by (length, start).
    struct tPool
    {
        std::map<uint32_t, uint32_t> byStart;
        std::set<std::pair<uint32_t, uint32_t>> bySize;
        void Add(uint32_t start, uint32_t length);
        void Remove(std::map<uint32_t, uint32_t>::iterator run);
    };
    tPool& PoolOf(uint32_t slot) { return slot >= kMachineFirst ? m_machine : m_objects; }

    static const uint32_t kMachineFirst;
    tPool m_objects;
    tPool m_machine;
    std::map<uint32_t, uint32_t> m_live;   // first slot -> slots of every live run
    int64_t m_nPinned = -1;                // slot the next object run takes; -1 none
};
