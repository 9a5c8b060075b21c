#pragma once
// cNameIndex: a hash index from names to the slots of a table that holds
// them, for managers that look things up by name (shaders, textures). A
// name may sit in several slots; First gives the lowest, which is what a
// scan of the table in slot order finds first. Names compare exactly
// (case-sensitive). The index keeps its own copies of the names, so the
// table's objects may rename or free theirs; the manager tells the index
// of every slot it fills, empties or renames.
//
//   index.Add("Wall", 3);
//   index.First("Wall");      // 3
//   index.Remove("Wall", 3);  // -1 afterwards
//
// Lookups allocate nothing; Add grows the table when it is half full.
#include <cstddef>
#include <cstdint>

class cNameIndex
{
public:
    cNameIndex() = default;
    ~cNameIndex();
    cNameIndex(const cNameIndex&) = delete;
    cNameIndex& operator=(const cNameIndex&) = delete;

    // Records that slot holds name; nothing for a null name or a negative slot.
    void Add(const char* name, int slot);
    // Forgets that slot holds name (nothing when it was not recorded).
    void Remove(const char* name, int slot);
    // The lowest slot recorded for name; -1 when none (or null).
    int First(const char* name) const;
    // Forgets everything (keeps the table's room).
    void Clear();
    int GetCount() const { return static_cast<int>(m_nUsed); }

private:
    struct tEntry
    {
        char* name;      // owned copy; null: free (tombstone when slot is -2)
        uint32_t hash;
        int slot;
    };
    static uint32_t Hash(const char* name);
    void Grow();

    tEntry* m_pEntries = nullptr;   // tracked; a power of two entries
    size_t m_nSize = 0;
    size_t m_nUsed = 0;       // live entries
    size_t m_nOccupied = 0;   // live entries and tombstones
};
