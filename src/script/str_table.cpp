/*
 * Numbers strings by their place in a list and can mirror those numbers in a hash, whose node
 * values are list positions. Once a hash exists, Add files a name in both, and Reset and Cut drop
 * entries from both, so that a number found by Search keeps naming its entry.
 */
#include "script/str_table.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "script/script_types.h"
#include "script/str_hash.h"

cIDName::~cIDName()
{
    GUARD_BEGIN("cIDName::~cIDName");
    quietsfree(m_szName);
    GUARD_END;
}

cStrTable::cStrTable() : cList<cIDName*>(16, 16), m_pHash(nullptr)
{
}

cStrTable::~cStrTable()
{
    GUARD_BEGIN("cStrTable::~cStrTable");
    for (int i = 0; i < GetCount(); ++i)
        sdelete((*this)[i]);
    cList<cIDName*>::Reset();
    quietsdelete(m_pHash);
    GUARD_END;
}

int cStrTable::Add(const char* name)
{
    GUARD_BEGIN("cStrTable::Add");
    cIDName* entry = snew<cIDName>();
    try
    {
        entry->m_szName = ScrStrDup(name ? name : "");
    }
    catch (...)
    {
        sdelete(entry);
        throw;
    }
    const int index = cList<cIDName*>::Add(&entry);
    if (m_pHash)
        m_pHash->Add(entry->m_szName, index);
    return index;
    GUARD_END;
}

int cStrTable::Search(const char* name)
{
    GUARD_BEGIN("cStrTable::Search");
    if (!name)
        return -1;
    // The two ways can disagree: for an entry "Move fast", searching "Move" finds it through the
    // hash but gives -1 in the plain list.
    if (m_pHash)
    {
        const cHNod* node = m_pHash->Get(name);
        return node ? node->m_nValue : -1;
    }
    for (int i = 0; i < GetCount(); ++i)
        if (CrtStrcmp((*this)[i]->m_szName, name) == 0)
            return i;
    return -1;
    GUARD_END;
}

void cStrTable::Reset()
{
    GUARD_BEGIN("cStrTable::Reset");
    for (int i = 0; i < GetCount(); ++i)
        sdelete((*this)[i]);
    cList<cIDName*>::Reset();
    if (m_pHash)
    {
        quietsdelete(m_pHash);
        m_pHash = snew<cStrHash>(cStrHash::DEFAULT_BUCKETS);
    }
    GUARD_END;
}

cStrHash* cStrTable::AddHash()
{
    GUARD_BEGIN("cStrTable::AddHash");
    quietsdelete(m_pHash);
    m_pHash = snew<cStrHash>(64);
    return m_pHash;
    GUARD_END;
}

void cStrTable::Cut(int count)
{
    GUARD_BEGIN("cStrTable::Cut");
    if (count < 0)
        count = 0;
    // Runs from the end so that shrinking the count to i drops just the entry deleted. With five
    // entries and count 3, entries 4 and 3 go; the hash node goes first, as its lookup reads the
    // entry's name.
    for (int i = GetCount() - 1; i >= count; --i)
    {
        if (m_pHash)
            m_pHash->DeleteValue((*this)[i]->m_szName, i);
        sdelete((*this)[i]);
        SetCount(i);
    }
    GUARD_END;
}
