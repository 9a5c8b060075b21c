#pragma once
// cScriptHandleTable: native objects as script words. A native object that
// scripts can see is named in script memory (object word 0, reference word
// 0, arguments) by a 32-bit handle, never by its address:
//
//   handle = 0x40000000 + (generation << 20) + slot      (ScriptHandleMake)
//
// The table's entry for the slot holds the object pointer, the slot's
// generation, the object's class index in the script class registry and
// the address of its view block in the arena (0 when it has none).
// Releasing a handle empties the slot and advances its generation, so every
// copy of the old handle stops resolving; slots are reused oldest-freed
// first, so one slot's generation (10 bits, wrapping after 1024 reuses)
// turns over as slowly as the table allows.
//
// Lookup is O(1) and total: any word at all gives either the live object of
// exactly that handle or null, never a stale or wild pointer. The table
// lives in ScriptSpace (ScriptSpace::Get().Handles()): module-wide, host
// memory only, single thread, not locked.
#include <cstdint>
#include <deque>
#include <vector>

#include "script/script_words.h"

class cBaseClass;   // the script base class of native objects

struct tScriptHandleEntry
{
    cBaseClass* object;   // null while the slot is free
    uint32_t view;        // arena address of the object's view block, 0 for none
    int32_t classIndex;   // class index in the script class registry
    uint16_t generation;  // 0 .. SCRIPT_HANDLE_GENERATIONS - 1
};

class cScriptHandleTable
{
public:
    cScriptHandleTable() = default;
    cScriptHandleTable(const cScriptHandleTable&) = delete;
    cScriptHandleTable& operator=(const cScriptHandleTable&) = delete;

    // Every handle released; generations start again at 0.
    void Reset();
    // A new handle for object. A null object is refused with a log line on
    // SCRIPT (result 0, never a handle); a full table
    // (SCRIPT_HANDLE_SLOTS live handles) is an engine error on SCRIPT.
    uint32_t Acquire(cBaseClass* object, int classIndex, uint32_t view);
    // Frees the handle's slot: 1. A word that is not a live handle logs
    // "Invalid script handle release" with the word on SCRIPT and gives 0.
    int Release(uint32_t handle);
    // Records the registry class of a live handle's object (known only once
    // the class's create function has made it): 1, or 0 for any other word.
    int SetClassIndex(uint32_t handle, int classIndex)
    {
        const tScriptHandleEntry* entry = Entry(handle);
        if (!entry)
            return 0;
        m_entries[(handle - SCRIPT_HANDLE_LOW) & SCRIPT_HANDLE_SLOT_MASK].classIndex = classIndex;
        return 1;
    }
    // The live object of handle, or null (any word, any kind).
    cBaseClass* Lookup(uint32_t handle) const
    {
        const tScriptHandleEntry* entry = Entry(handle);
        return entry ? entry->object : nullptr;
    }
    // The live entry of handle (object, class index, view), or null.
    const tScriptHandleEntry* Entry(uint32_t handle) const
    {
        const uint32_t x = handle - SCRIPT_HANDLE_LOW;
        if (x >= SCRIPT_HANDLE_TOP - SCRIPT_HANDLE_LOW)
            return nullptr;
        const uint32_t slot = x & SCRIPT_HANDLE_SLOT_MASK;
        if (slot >= m_entries.size())
            return nullptr;
        const tScriptHandleEntry& entry = m_entries[slot];
        if (entry.generation != (x >> SCRIPT_HANDLE_SLOT_BITS) || !entry.object)
            return nullptr;
        return &entry;
    }
    // Live handles.
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size() - m_free.size()); }

private:
    std::vector<tScriptHandleEntry> m_entries;
    std::deque<uint32_t> m_free;   // free slots, oldest first
};
