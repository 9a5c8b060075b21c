#pragma once
// Potentially visible sets: per leaf a bit row over the leaves and one over
// the static models with a visibility bit. The map stores the leaf rows run
// length packed; cPvsCache keeps the rows of the most recently used leaves
// (at most 256) unpacked and evicts the least recently used one.
#include <cstdint>

class cBspTree;

// A leaf's PVS: two row pointers, copied by value. The rows belong to the
// cache, the world's default rows or the caller.
struct tLeafPvs
{
    uint8_t* leafRow = nullptr;    // (leafs + 7) / 8 bytes, bit j: leaf j visible
    uint8_t* modelRow = nullptr;   // (maxModel + 7) / 8 bytes, bit m: placement m visible

    // Placements with a visibility bit (static models - vegetation); set after every load.
    static inline int maxModel = 0;

    // Non-zero (the masked byte) when the leaf's bit is set.
    int TestLeaf(int leaf) const { return leafRow[leaf >> 3] & (1 << (leaf & 7)); }
    // 1 for a placement without a bit (vegetation, m >= maxModel); else non-zero when its bit is set.
    int TestModel(int m) const { return m >= maxModel ? 1 : modelRow[m >> 3] & (1 << (m & 7)); }
};

// Unpacks one packed row into row (rowBytes bytes). Items: a literal byte
// (neither 0x00 nor 0xFF), {0x00, c} for c + 1 zero bytes, {0xFF, c} for
// c + 1 bytes 0xFF. Reads at most packedLen bytes and writes at most
// rowBytes: 1 when the items fill the row exactly; 0 when they describe
// fewer or more bytes or end inside a pair, with the row then all 0xFF
// (everything visible).
int PvsDecodeRow(const uint8_t* packed, int packedLen, uint8_t* row, int rowBytes);

class cPvsCache
{
public:
    struct tListNode;
    struct tSlot
    {
        int leaf;            // -1: free
        tListNode* node;
        tLeafPvs pvs;
    };
    struct tListNode
    {
        int slot;
        tListNode* prev;
        tListNode* next;
    };

    // Builds the cache of the world's current map (Init).
    explicit cPvsCache(cBspTree* bsp);
    ~cPvsCache();
    cPvsCache(const cPvsCache&) = delete;
    cPvsCache& operator=(const cPvsCache&) = delete;

    // Slots for min(leafs, 256) leaves, all free, rows all 0xFF, model rows
    // the world's default row. A world without leaves gets no slots (and
    // must not be asked).
    void Init();
    void Free();
    // Puts the leaf into the least recently used slot, unpacking its packed
    // row when the map holds packed rows; model rows are pointed at.
    void Cache(int leaf);
    // The leaf's PVS (0 <= leaf < leafs), counting a hit or a miss; its slot
    // becomes the most recently used.
    tLeafPvs& GetPvs(int leaf);
    int GetHits() const { return m_nHits; }
    int GetMisses() const { return m_nMisses; }

    cBspTree* m_pBsp;
    int m_nHits;
    int m_nMisses;
    int m_nSlots;
    int m_nRowBytes;
    tSlot** m_pLeafSlot;
    tSlot* m_pSlots;
    tListNode* m_pListNodes;
    tListNode* m_pHead;   // least recently used
    tListNode* m_pTail;   // most recently used
    uint8_t* m_pRows;
};
