#pragma once
// cEmptyHeap: a growable min-heap of free integer indices. The class
// manager keeps its free object indices and the registry its free class
// indices in one; path finding keeps its free blocker indices in one. The
// smallest stored index always comes out first.
//
// The heap is an array tree: the root at position 1, the children of
// position i at 2i and 2i + 1 (position 0 is unused). The block is a
// tracked allocation that grows by the growth step and never shrinks.
#include <cstdint>

class cEmptyHeap
{
public:
    // A block of capacity slots (position 0 included); growth steps of grow.
    cEmptyHeap(int capacity, int grow);
    // Frees the block; count and capacity become 0.
    virtual ~cEmptyHeap();

    cEmptyHeap(const cEmptyHeap&) = delete;
    cEmptyHeap& operator=(const cEmptyHeap&) = delete;

    // Removes the smallest element into *out: 1; 0 when empty (*out untouched).
    virtual int DeQ(int* out);
    // Inserts *value (growing first when fewer than two slots are left); the
    // position where it came to rest.
    virtual int EnQ(int* value);
    virtual void Reset() { m_nCount = 0; }
    virtual int GetCount() const { return m_nCount; }
    virtual int IsEmpty() const { return m_nCount < 1 ? 1 : 0; }

    int m_nCount;      // elements, at positions 1 .. m_nCount
    int m_nMaxSize;    // slots of the block, position 0 included
    int m_nGrow;       // slots added at each growth
    int m_nUnused;     // -1
    int* m_pData;      // the heap array
};
