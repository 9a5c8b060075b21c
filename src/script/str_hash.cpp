/*
 * Keeps named values in chains, one per bucket, each hanging off a sentinel node made with the
 * table. Since a predecessor is there even for the first real node, appending and unlinking need
 * no special case for an empty chain. GetKey picks the chain and SameName compares within it; both
 * stop at the same end of a name, so equal names share a bucket, which the lookups and deletions
 * rely on.
 */
#include "script/str_hash.h"

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "script/script_types.h"

namespace {

inline bool EndsName(char c)
{
    return c == 0 || c == ' ';
}

}   // namespace

cHNod::~cHNod()
{
    GUARD_BEGIN("cHNod::~cHNod");
    quietsfree(m_szName);
    GUARD_END;
}

cStrHash::cStrHash(int bucketCount) : m_pTable(nullptr), m_nDim(0)
{
    GUARD_BEGIN("cStrHash::cStrHash");
    const int dim = bucketCount > 0 ? bucketCount : 1;
    m_pTable = snew_array<cHNod*>(static_cast<size_t>(dim));
    // Null first, so that when a sentinel cannot be made the cleanup below meets null, not
    // uninitialised pointers, in the slots not yet reached.
    for (int i = 0; i < dim; ++i)
        m_pTable[i] = nullptr;
    try
    {
        for (int i = 0; i < dim; ++i)
            m_pTable[i] = snew<cHNod>();
    }
    catch (...)
    {
        for (int i = 0; i < dim; ++i)
            sdelete(m_pTable[i]);
        sdelete_array(m_pTable);
        m_pTable = nullptr;
        throw;
    }
    m_nDim = dim;
    GUARD_END;
}

cStrHash::~cStrHash()
{
    GUARD_BEGIN("cStrHash::~cStrHash");
    for (int i = 0; i < m_nDim; ++i)
    {
        cHNod* node = m_pTable[i];
        while (node)
        {
            cHNod* next = node->m_pNext;
            sdelete(node);
            node = next;
        }
    }
    sdelete_array(m_pTable);
    m_pTable = nullptr;
    m_nDim = 0;
    GUARD_END;
}

int cStrHash::SameName(const char* a, const char* b)
{
    GUARD_BEGIN("cStrHash::SameName");
    if (!a || !b)
        return 0;
    for (int i = 0;; ++i)
    {
        // The end test comes before the byte comparison because a space and a NUL differ as bytes
        // yet both end a name. For "Move 3" and "Move" both end at i = 4, giving 1; "Mov" ends at
        // i = 3 where "Move" goes on, giving 0.
        const bool endA = EndsName(a[i]), endB = EndsName(b[i]);
        if (endA || endB)
            return endA && endB ? 1 : 0;
        if (a[i] != b[i])
            return 0;
    }
    GUARD_END;
}

int cStrHash::GetKey(const char* name, int bucketCount)
{
    GUARD_BEGIN("cStrHash::GetKey");
    if (!name || bucketCount < 1)
        return 0;
    // A 32-bit sum that wraps as the 32-bit build's did.
    uint32_t sum = 0;
    for (const char* c = name; !EndsName(*c); ++c)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
    // With 39 buckets "AB" sums to 65 + 66 = 131, and 131 % 39 gives 14. A single byte of 0xFF
    // counts as -1, whose remainder -1 is moved to 38 below.
    int key = static_cast<int32_t>(sum) % bucketCount;
    // A byte sum below 0 (bytes of 0x80 or more) still names a bucket.
    if (key < 0)
        key += bucketCount;
    return key;
    GUARD_END;
}

cHNod* cStrHash::Add(const char* name, int value)
{
    GUARD_BEGIN("cStrHash::Add");
    cHNod* node = snew<cHNod>();
    try
    {
        node->m_szName = ScrStrDup(name);
    }
    catch (...)
    {
        sdelete(node);
        throw;
    }
    node->m_nValue = value;
    cHNod* last = m_pTable[Key(name)];
    while (last->m_pNext)
        last = last->m_pNext;
    last->m_pNext = node;
    return node;
    GUARD_END;
}

cHNod* cStrHash::Get(const char* name) const
{
    GUARD_BEGIN("cStrHash::Get");
    return Get(name, Key(name));
    GUARD_END;
}

cHNod* cStrHash::Get(const char* name, int bucket) const
{
    GUARD_BEGIN("cStrHash::Get");
    if (!name || bucket < 0 || bucket >= m_nDim)
        return nullptr;
    for (cHNod* node = m_pTable[bucket]->m_pNext; node; node = node->m_pNext)
        if (SameName(node->m_szName, name))
            return node;
    return nullptr;
    GUARD_END;
}

cHNod* cStrHash::GetNext(const char* name, const cHNod* node) const
{
    GUARD_BEGIN("cStrHash::GetNext");
    if (!name || !node)
        return nullptr;
    for (cHNod* next = node->m_pNext; next; next = next->m_pNext)
        if (SameName(next->m_szName, name))
            return next;
    return nullptr;
    GUARD_END;
}

void cStrHash::Delete(cHNod* node)
{
    GUARD_BEGIN("cStrHash::Delete");
    if (!node)
        return;
    // The bucket is worked out again from the node's name, so that name must not change while the
    // node is linked. Only successors are compared with node, so a sentinel is never unlinked.
    for (cHNod* prev = m_pTable[Key(node->m_szName)]; prev->m_pNext; prev = prev->m_pNext)
        if (prev->m_pNext == node)
        {
            prev->m_pNext = node->m_pNext;
            sdelete(node);
            return;
        }
    GUARD_END;
}

int cStrHash::DeleteValue(const char* name, int value)
{
    GUARD_BEGIN("cStrHash::DeleteValue");
    for (cHNod* prev = m_pTable[Key(name)]; prev->m_pNext; prev = prev->m_pNext)
    {
        cHNod* node = prev->m_pNext;
        // The value tells equal names apart: with "Foo" filed as 2 and 5, removing 5 leaves 2 in
        // place. SameName rejects null, hence the separate test for unnamed nodes.
        if (node->m_nValue == value && (name ? SameName(node->m_szName, name) != 0 : !node->m_szName))
        {
            prev->m_pNext = node->m_pNext;
            sdelete(node);
            return 1;
        }
    }
    return 0;
    GUARD_END;
}

int cStrHash::Zero() const
{
    GUARD_BEGIN("cStrHash::Zero");
    int empty = 0;
    for (int i = 0; i < m_nDim; ++i)
        if (!m_pTable[i]->m_pNext)
            ++empty;
    return empty;
    GUARD_END;
}

int cStrHash::ValueOf(const cStrHash* hash, const char* name)
{
    GUARD_BEGIN("cStrHash::ValueOf");
    const cHNod* node = hash && name ? hash->Get(name) : nullptr;
    return node ? node->m_nValue : -1;
    GUARD_END;
}
