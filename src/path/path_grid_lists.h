#pragma once
// The search lists of the waypoint grid: open lists (binary min-heaps on
// the estimated total cost), closed lists and the store that owns the
// search records. Every list writes where it holds a record into the
// record's node (openIndex, closeIndex), so a search finds a node's entry
// without scanning. Records of the beacon searches stand for beacons; their
// positions go to the node the beacon stands on.
#include <cstdint>

struct _tPathNod;
struct _tBalize;

// One search record, owned by the store; everything else holds pointers.
struct _tAsNod
{
    double f;          // estimated total cost (the heap key)
    double g;          // cost so far
    int32_t index;     // node index, or beacon index in the beacon searches
    int32_t slot;      // position in the store; -1 before it is stored
    _tAsNod* parent;   // the record this one was reached from; null for a seed
};

// What a list needs to find a record's node: the node array, and the
// beacon array for lists of beacon records (null for node records).
class cNodeBackRef
{
public:
    void SetNodes(_tPathNod* nodes) { m_nodes = nodes; }
    void SetPointers(_tBalize* beacons, _tPathNod* nodes)
    {
        m_beacons = beacons;
        m_nodes = nodes;
    }
    inline int NodeIndex(int recordIndex) const;
    inline _tPathNod& NodeOf(const _tAsNod* record) const;

protected:
    cNodeBackRef(_tPathNod* nodes, int beaconRecords) : m_nodes(nodes), m_beaconRecords(beaconRecords) {}
    _tPathNod* m_nodes = nullptr;
    _tBalize* m_beacons = nullptr;
    int m_beaconRecords;
};

// Open list: heap positions 1..count; the node's openIndex follows its record.
class cPathQueue final : public cNodeBackRef
{
public:
    // beaconRecords: the records are beacon records (cPPathQueue's role).
    cPathQueue(_tPathNod* nodes, int capacity, int beaconRecords = 0);
    virtual ~cPathQueue();
    cPathQueue(const cPathQueue&) = delete;
    cPathQueue& operator=(const cPathQueue&) = delete;

    // Inserts; the heap position where the record came to rest. An equal
    // key never rises above its equal parent. The key is read here: it may
    // not change while the record is queued.
    virtual int EnQ(_tAsNod* record);
    // The record of smallest f: 1, or 0 when empty.
    virtual int DeQ(_tAsNod*& out);
    // Removes the record at a heap position (nothing when empty).
    virtual void Delete(int position);
    _tAsNod* GetAt(int position) const { return m_heap[position].record; }
    // The key of the record at a heap position (its f when it went in).
    double KeyAt(int position) const { return m_heap[position].f; }
    void Reset() { m_count = 0; }
    int GetCount() const { return m_count; }
    int IsEmpty() const { return m_count < 1; }

private:
    // A heap entry keeps its record's key and node beside the record, so
    // sifting compares and re-indexes without visiting the records.
    struct tItem
    {
        double f;
        _tAsNod* record;
        _tPathNod* node;
    };
    inline void Place(int position, const tItem& item);
    void SiftDown(int p, int n, const tItem& last);
    void Grow(int capacity);
    tItem* m_heap;
    int m_count;
    int m_capacity;
};

// Closed list: entries in insertion order; removal moves the last entry
// into the hole. The node's closeIndex follows its record.
class cCloseList : public cNodeBackRef
{
public:
    cCloseList(_tPathNod* nodes, int capacity, int beaconRecords = 0);
    virtual ~cCloseList();
    cCloseList(const cCloseList&) = delete;
    cCloseList& operator=(const cCloseList&) = delete;

    // Appends; the entry's index.
    inline int Add(_tAsNod* record);
    // Removes the entry at index (ignored past the end).
    void Delete(int index);
    _tAsNod* operator[](int i) const { return m_items[i]; }
    int GetCount() const { return m_count; }
    void Reset() { m_count = 0; }

private:
    void Grow();
    _tAsNod** m_items;
    int m_count;
    int m_capacity;
};

// The record store: blocks of records that never move, so record pointers
// stay valid for the whole search however many records it stores.
class cBufList
{
public:
    enum { BLOCK = 1000 };
    explicit cBufList(int capacity);
    ~cBufList();
    cBufList(const cBufList&) = delete;
    cBufList& operator=(const cBufList&) = delete;

    // A record with a slot replaces the stored one there; otherwise it is
    // appended and gets its slot. The stored record's address.
    inline _tAsNod* Insert(const _tAsNod& record);
    _tAsNod* At(int slot) const { return m_blocks[slot / BLOCK] + slot % BLOCK; }
    int GetCount() const { return m_count; }
    // Forgets every record; the blocks stay for the next search.
    void Reset() { m_count = 0; }

private:
    void AddBlock();
    _tAsNod** m_blocks;
    int m_blockCount;
    int m_count;
};
