#pragma once
// cStrTable: a list of strings numbered by position, with an optional
// cStrHash index. The compiler's identifier and string-constant tables and
// the machine's string and dependency tables are ones.
//
// An entry (cIDName) owns a tracked copy of its text (an empty string for
// a null or empty name). The machine's string table also keeps each
// constant's address in the script arena (ScriptSpace constants region),
// which PUSHSTR pushes; other tables leave that address 0. Entries are
// never removed one by one in normal use: Reset empties the table, Cut
// drops the entries a failed load appended.
#include <cstdint>

#include "core/list.h"

class cStrHash;

class cIDName
{
public:
    cIDName() : m_szName(nullptr), m_nAddress(0) {}
    // Frees the name.
    virtual ~cIDName();

    cIDName(const cIDName&) = delete;
    cIDName& operator=(const cIDName&) = delete;

    char* m_szName;        // owned; never null once added
    uint32_t m_nAddress;   // string constants: the arena copy; 0 otherwise
};

class cStrTable : public cList<cIDName*>
{
public:
    // Capacity 16, growth 16, no index.
    cStrTable();
    // Resets the table, deletes the index and frees the block.
    ~cStrTable() override;

    // The list's own append of an entry pointer stays reachable.
    using cList<cIDName*>::Add;
    // Appends an entry holding a copy of name (an empty string for null) and
    // returns its index; with an index hash the name is filed there too.
    // Equal names are appended again.
    virtual int Add(const char* name);
    // The index of name or -1 (also for null). Without an index: the first
    // entry whose whole text equals name (exact, case-sensitive). With one:
    // the hash lookup (a space or NUL ends a name; the earliest equal name wins).
    virtual int Search(const char* name);
    // Deletes every entry and empties the list (the block stays); an
    // existing index is replaced by an empty one of 39 buckets.
    virtual void Reset();
    // Replaces any index by an empty one of 64 buckets and returns it;
    // entries already in the table are not entered (make it on an empty table).
    virtual cStrHash* AddHash();

    // Deletes the entries from count on (and their index nodes); the list
    // keeps its block. Nothing for a count at or above the entry count.
    void Cut(int count);

    const char* GetName(int index) const
    {
        return index >= 0 && index < GetCount() ? (*this)[index]->m_szName : nullptr;
    }
    cStrHash* GetHash() const { return m_pHash; }

private:
    cStrHash* m_pHash;   // null unless an index was made
};
