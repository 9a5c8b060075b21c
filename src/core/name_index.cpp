// The name index: open addressing with linear probing over entries that
// each hold one (name, slot) pair; removed entries leave tombstones that
// the next growth drops.
#include "core/name_index.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"

namespace {
// Both are negative so that no recorded slot equals them; a probe ends at kFree but passes over
// kRemoved.
const int kFree = -1;
const int kRemoved = -2;
}   // namespace

cNameIndex::~cNameIndex()
{
    GUARD_BEGIN("cNameIndex::~cNameIndex");
    Clear();
    quietsfree(m_pEntries);
    GUARD_END;
}

uint32_t cNameIndex::Hash(const char* name)
{
    // FNV-1a.
    uint32_t hash = 2166136261u;
    // Unsigned bytes keep characters above 127 from being sign-extended into the hash.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        hash = (hash ^ *p) * 16777619u;
    return hash;
}

void cNameIndex::Grow()
{
    GUARD_BEGIN("cNameIndex::Grow");
    // Doubles only when live entries fill more than a quarter; otherwise a rebuild at the same
    // size sheds the tombstones. With 32 of 64 occupied, 20 live give 128, 10 live stay at 64.
    const size_t size = m_nSize ? (m_nUsed * 4 > m_nSize ? m_nSize * 2 : m_nSize) : 64;
    tEntry* entries = static_cast<tEntry*>(cDebugSystem::SafeMalloc(size * sizeof(tEntry)));
    for (size_t i = 0; i < size; ++i)
        entries[i] = tEntry{nullptr, 0, kFree};
    for (size_t i = 0; i < m_nSize; ++i)
    {
        const tEntry& e = m_pEntries[i];
        if (!e.name)
            continue;
        size_t at = e.hash & (size - 1);
        while (entries[at].name)
            at = (at + 1) & (size - 1);
        // The copy takes over the name pointer, so only the old array is freed below, not the
        // names.
        entries[at] = e;
    }
    quietsfree(m_pEntries);
    m_pEntries = entries;
    m_nSize = size;
    m_nOccupied = m_nUsed;
    GUARD_END;
}

void cNameIndex::Add(const char* name, int slot)
{
    GUARD_BEGIN("cNameIndex::Add");
    if (!name || slot < 0)
        return;
    // Must come before the probe: holding live entries and tombstones to half the table guarantees
    // a free entry, without which probing would never end.
    if ((m_nOccupied + 1) * 2 > m_nSize)
        Grow();
    const uint32_t hash = Hash(name);
    size_t at = hash & (m_nSize - 1);
    while (m_pEntries[at].name || m_pEntries[at].slot == kRemoved)
    {
        if (!m_pEntries[at].name)
            break;   // a tombstone is reused
        at = (at + 1) & (m_nSize - 1);
    }
    if (m_pEntries[at].slot != kRemoved)
        ++m_nOccupied;
    // An existing pair is not looked for, so one added twice takes two Removes to forget.
    m_pEntries[at] = tEntry{sstrdup(name), hash, slot};
    ++m_nUsed;
    GUARD_END;
}

void cNameIndex::Remove(const char* name, int slot)
{
    GUARD_BEGIN("cNameIndex::Remove");
    if (!name || !m_nSize)
        return;
    const uint32_t hash = Hash(name);
    for (size_t at = hash & (m_nSize - 1); m_pEntries[at].name || m_pEntries[at].slot == kRemoved;
         at = (at + 1) & (m_nSize - 1))
    {
        tEntry& e = m_pEntries[at];
        if (e.name && e.slot == slot && e.hash == hash && CrtStrcmp(e.name, name) == 0)
        {
            quietsfree(e.name);
            // kFree here would end probes early and hide entries stored further along the chain.
            e.slot = kRemoved;
            --m_nUsed;
            return;
        }
    }
    GUARD_END;
}

int cNameIndex::First(const char* name) const
{
    GUARD_BEGIN("cNameIndex::First");
    if (!name || !m_nSize)
        return -1;
    const uint32_t hash = Hash(name);
    int first = -1;
    // Walks the whole chain, since probe order is not slot order: with slot 5 added before slot 3
    // for one name, 5 can be met first, yet 3 is returned.
    for (size_t at = hash & (m_nSize - 1); m_pEntries[at].name || m_pEntries[at].slot == kRemoved;
         at = (at + 1) & (m_nSize - 1))
    {
        const tEntry& e = m_pEntries[at];
        if (e.name && e.hash == hash && (first == -1 || e.slot < first) && CrtStrcmp(e.name, name) == 0)
            first = e.slot;
    }
    return first;
    GUARD_END;
}

void cNameIndex::Clear()
{
    GUARD_BEGIN("cNameIndex::Clear");
    // Every entry becomes free, so no chain remains that would need tombstones.
    for (size_t i = 0; i < m_nSize; ++i)
    {
        quietsfree(m_pEntries[i].name);
        m_pEntries[i].slot = kFree;
    }
    m_nUsed = m_nOccupied = 0;
    GUARD_END;
}
