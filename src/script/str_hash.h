#pragma once
// cStrHash: the chained string hash every name-to-index table of the script
// side goes through (the machine's class and function names, the compiler's
// identifiers, the registry's class names, state and function names).
//
// Names: a name ends at its first NUL or its first space. Two names are
// equal when their bytes agree (case-sensitively) up to the end of both and
// both end at the same position, so "Move 3" finds "Move", and a node named
// "Move fast" is found by "Move".
//
// Buckets: the key of a name is the sum of its bytes as signed 8-bit values
// (up to its end) by signed remainder over the bucket count, brought into
// [0, bucket count) when it is negative (a name with bytes of 0x80 or more);
// ASCII names keep the plain remainder. A null name has key 0.
//
// Every bucket starts with a sentinel node (no name, value -1); Add appends
// at the end of the chain, so among equal names Get finds the one added
// first and GetNext the later ones in the order they were added. The hash
// owns its nodes; a node owns its name (a tracked copy).
#include <cstdint>

class cHNod
{
public:
    cHNod() : m_pNext(nullptr), m_szName(nullptr), m_nValue(-1) {}
    // Frees the name.
    virtual ~cHNod();

    cHNod(const cHNod&) = delete;
    cHNod& operator=(const cHNod&) = delete;

    cHNod* m_pNext;    // null at the end of the chain
    char* m_szName;    // owned; null in sentinels and for a null name
    int m_nValue;      // an index in every use
};

class cStrHash
{
public:
    enum
    {
        DEFAULT_BUCKETS = 39,
    };

    // bucketCount buckets (at least 1), each holding its sentinel.
    explicit cStrHash(int bucketCount = DEFAULT_BUCKETS);
    // Deletes every node, sentinels included, and the bucket array.
    virtual ~cStrHash();

    cStrHash(const cStrHash&) = delete;
    cStrHash& operator=(const cStrHash&) = delete;

    // Appends a node {copy of name, value} at the end of bucket Key(name);
    // no duplicate check. The new node.
    cHNod* Add(const char* name, int value);
    // The first node of bucket Key(name) whose name equals name; null when
    // none or for a null name.
    cHNod* Get(const char* name) const;
    // The same search in a bucket the caller computed (Key or GetKey); null
    // for a bucket outside the table.
    cHNod* Get(const char* name, int bucket) const;
    // The next node after node in its chain whose name equals name; null
    // when none or when either argument is null.
    cHNod* GetNext(const char* name, const cHNod* node) const;
    // Unlinks node from its chain and deletes it; a node that is not in the
    // table (a sentinel included) is left alone.
    void Delete(cHNod* node);
    // Deletes the first node of name's bucket that holds value and whose
    // name equals name (or, for a null name, has none): 1, or 0 when there
    // is none. How a table drops the entries it appended last.
    int DeleteValue(const char* name, int value);
    // Buckets without a node after their sentinel.
    int Zero() const;

    int Key(const char* name) const { return GetKey(name, m_nDim); }
    // The value of name's first node in hash; -1 without a hash, for a null
    // name or when absent.
    static int ValueOf(const cStrHash* hash, const char* name);
    // The bucket of name among bucketCount buckets (0 for a count below 1).
    static int GetKey(const char* name, int bucketCount);
    // Name equality of the hash (each name ends at NUL or space); a null
    // name equals nothing.
    static int SameName(const char* a, const char* b);

    // The bucket's sentinel; null for a bucket outside the table.
    cHNod* GetTableEntry(int bucket) const { return bucket >= 0 && bucket < m_nDim ? m_pTable[bucket] : nullptr; }
    int GetDim() const { return m_nDim; }

private:
    cHNod** m_pTable;   // one sentinel per bucket
    int m_nDim;
};
