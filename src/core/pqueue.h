#pragma once
// Growable binary-heap priority queues that hand out their smallest element
// first. The heap lives in an array with the root at index 1 (index 0 is
// unused); the children of i are 2i and 2i + 1. Both grow linearly by their
// step when the next index would not fit, and never shrink.
//
// cPQueue<T> holds values ordered by a comparison function; every operation
// is virtual so that a derived queue can replace the comparing ones (EnQ,
// DeQ, Delete) and append operations of its own.
// cNodePQueue<T> holds node pointers ordered by a float key inside each node,
// compared inline; it never owns the nodes.
//
// Tie rules differ and are relied on: an entering element that ranks equal
// with its parent stays below it in both. When the sinking element meets
// children, cPQueue keeps the left child on a tie and stops on a tie with the
// child; cNodePQueue takes the right child on a tie and sinks on a tie.
#include <cstddef>

#include "core/binary_heap.h"
#include "core/container_block.h"
#include "core/guard.h"

template <class T>
class cPQueue
{
public:
    // Negative when a comes out before b, 0 when they rank equal, positive
    // when b comes first.
    typedef int (*tCompare)(const T* a, const T* b);

    // compare may be null only for a derived queue that replaces EnQ, DeQ and
    // Delete. The array holds capacity slots, slot 0 included.
    cPQueue(tCompare compare, int capacity, int grow);
    virtual ~cPQueue();

    cPQueue(const cPQueue&) = delete;
    cPQueue& operator=(const cPQueue&) = delete;

    // Inserts a copy; the index where it came to rest.
    virtual int EnQ(const T& element);
    // Copies the smallest element into out and removes it; 1, or 0 on an
    // empty queue (which is left as it is, out untouched).
    virtual int DeQ(T& out);
    // Starts a walk in array order: out = the root; 0 when empty.
    virtual int LFirst(T& out);
    // The next element in array order (not sorted); 0 at the end, which
    // also ends the walk.
    virtual int LNext(T& out);
    // Access by heap index (1 .. count), unchecked.
    virtual T* GetPtr(int index) { return m_pData + index; }
    virtual void GetAt(int index, T& out) { out = m_pData[index]; }
    // Removes the element at heap index (1 .. count) and restores the order;
    // an index outside the contents changes nothing.
    virtual void Delete(int index);
    virtual void Reset() { m_nCount = 0; }
    virtual int GetCount() const { return m_nCount; }
    virtual int IsEmpty() const { return m_nCount < 1 ? 1 : 0; }

    tCompare m_pCompare;
    int m_nCount;     // elements, at indices 1 .. m_nCount
    int m_nMaxSize;   // slots of the array, slot 0 included
    int m_nGrow;      // slots added at each growth
    int m_nIter;      // walk position; -1 when no walk runs
    T* m_pData;       // the heap array

protected:
    // The heap tests through the comparison function. Ties keep the left
    // child and stop the sinking element.
    struct tOrder
    {
        tCompare compare;
        bool Before(const T& a, const T& b) const { return compare(&a, &b) < 0; }
        bool RightFirst(const T& l, const T& r) const { return compare(&l, &r) > 0; }
        bool SinksBelow(const T& x, const T& c) const { return compare(&x, &c) > 0; }
    };
};

// How cNodePQueue reads a node: its key (smaller comes out first) and the
// identity that Find compares. The default reads the members m_fKey and
// m_nId; a node type with other names specialises this or passes its own.
template <class T>
struct tNodePQueueTraits
{
    static float Key(const T* node) { return node->m_fKey; }
    static auto Id(const T* node) { return node->m_nId; }
};

template <class T, class Traits = tNodePQueueTraits<T>>
class cNodePQueue
{
public:
    // The array holds capacity node pointers, slot 0 included.
    cNodePQueue(int capacity, int grow);
    virtual ~cNodePQueue();

    cNodePQueue(const cNodePQueue&) = delete;
    cNodePQueue& operator=(const cNodePQueue&) = delete;

    // Inserts the node pointer; the index where it came to rest.
    virtual int EnQ(T* node);
    // node = the node with the smallest key, removed; 1. On an empty queue
    // node is set to null, the queue is left as it is and 0 comes back.
    virtual int DeQ(T*& node);
    // The node at heap index (1 .. count), unchecked.
    virtual T* GetAt(int index) { return m_pData[index]; }
    // Removes the node at heap index (1 .. count) and restores the order; an
    // index outside the contents changes nothing.
    virtual void Delete(int index);
    virtual void Reset() { m_nCount = 0; }
    virtual int GetCount() const { return m_nCount; }
    virtual int IsEmpty() const { return m_nCount < 1 ? 1 : 0; }
    // The first index (1 .. count) whose node has the same identity as node;
    // -1 when there is none.
    virtual int Find(T* node);

    int m_nCount;     // nodes, at indices 1 .. m_nCount
    int m_nMaxSize;   // slots of the array, slot 0 included
    int m_nGrow;      // slots added at each growth
    int m_nIter;      // -1; kept for derived queues
    T** m_pData;      // the heap array of node pointers

protected:
    // The heap tests on the keys, inline. Ties take the right child and let
    // the sinking node go on.
    struct tOrder
    {
        static bool Before(const T* a, const T* b) { return Traits::Key(a) < Traits::Key(b); }
        static bool RightFirst(const T* l, const T* r) { return !Before(l, r); }
        static bool SinksBelow(const T* x, const T* c) { return !Before(x, c); }
    };
};

// ---- cPQueue ----------------------------------------------------------------

template <class T>
cPQueue<T>::cPQueue(tCompare compare, int capacity, int grow)
{
    GUARD_BEGIN("cPQueue<T>::cPQueue");
    m_pData = tarvik_detail::NewBlock<T>(capacity);
    m_pCompare = compare;
    m_nMaxSize = capacity;
    m_nGrow = grow;
    m_nCount = 0;
    m_nIter = -1;
    GUARD_END;
}

template <class T>
cPQueue<T>::~cPQueue()
{
    GUARD_BEGIN("cPQueue<T>::~cPQueue");
    if (m_pData)
    {
        sdelete_array(m_pData);
        m_pData = nullptr;
        m_nMaxSize = 0;
        m_nCount = 0;
        m_nIter = -1;
    }
    GUARD_END;
}

template <class T>
int cPQueue<T>::EnQ(const T& element)
{
    GUARD_BEGIN("cPQueue<T>::EnQ");
    T x = element;   // element may live in the array that moves below
    if (m_nMaxSize - m_nCount < 2)
    {
        int size = tarvik_detail::GrownCapacity(m_nMaxSize, m_nGrow, m_nCount + 2);
        m_pData = tarvik_detail::GrowBlock(m_pData, m_nMaxSize, size);
        m_nMaxSize = size;
    }
    int h = tarvik_detail::HeapRise(m_pData, ++m_nCount, x, tOrder{m_pCompare});
    m_pData[h] = x;
    return h;
    GUARD_END;
}

template <class T>
int cPQueue<T>::DeQ(T& out)
{
    GUARD_BEGIN("cPQueue<T>::DeQ");
    if (IsEmpty())
        return 0;
    out = m_pData[1];
    tarvik_detail::HeapSinkLast(m_pData, 1, m_nCount, tOrder{m_pCompare});
    --m_nCount;
    return 1;
    GUARD_END;
}

template <class T>
int cPQueue<T>::LFirst(T& out)
{
    GUARD_BEGIN("cPQueue<T>::LFirst");
    if (IsEmpty())
    {
        m_nIter = -1;
        return 0;
    }
    m_nIter = 1;
    out = m_pData[1];
    return 1;
    GUARD_END;
}

template <class T>
int cPQueue<T>::LNext(T& out)
{
    if (m_nIter < 0 || m_nIter >= m_nCount)
    {
        m_nIter = -1;
        return 0;
    }
    ++m_nIter;
    out = m_pData[m_nIter];
    return 1;
}

template <class T>
void cPQueue<T>::Delete(int index)
{
    GUARD_BEGIN("cPQueue<T>::Delete");
    if (index < 1 || index > m_nCount)   // nothing there: an empty queue stays intact
        return;
    tarvik_detail::HeapDelete(m_pData, index, m_nCount, tOrder{m_pCompare});
    --m_nCount;
    GUARD_END;
}

// ---- cNodePQueue ------------------------------------------------------------

template <class T, class Traits>
cNodePQueue<T, Traits>::cNodePQueue(int capacity, int grow)
{
    GUARD_BEGIN("cNodePQueue<T>::cNodePQueue");
    m_pData = capacity > 0
                  ? static_cast<T**>(cDebugSystem::SafeMalloc(static_cast<size_t>(capacity) * sizeof(T*)))
                  : nullptr;
    m_nMaxSize = capacity;
    m_nGrow = grow;
    m_nCount = 0;
    m_nIter = -1;
    GUARD_END;
}

template <class T, class Traits>
cNodePQueue<T, Traits>::~cNodePQueue()
{
    GUARD_BEGIN("cNodePQueue<T>::~cNodePQueue");
    if (m_pData)
    {
        cDebugSystem::SafeFree(m_pData);
        m_pData = nullptr;
        m_nMaxSize = 0;
        m_nCount = 0;
        m_nIter = -1;
    }
    GUARD_END;
}

template <class T, class Traits>
int cNodePQueue<T, Traits>::EnQ(T* node)
{
    GUARD_BEGIN("cNodePQueue<T>::EnQ");
    if (m_nMaxSize - m_nCount < 2)
    {
        // A failed growth leaves the old array and capacity.
        int size = tarvik_detail::GrownCapacity(m_nMaxSize, m_nGrow, m_nCount + 2);
        m_pData = static_cast<T**>(cDebugSystem::SafeRealloc(static_cast<size_t>(size) * sizeof(T*), m_pData));
        m_nMaxSize = size;
    }
    int h = tarvik_detail::HeapRise(m_pData, ++m_nCount, node, tOrder());
    m_pData[h] = node;
    return h;
    GUARD_END;
}

template <class T, class Traits>
int cNodePQueue<T, Traits>::DeQ(T*& node)
{
    if (m_nCount < 1)   // nothing to hand out: an empty queue stays intact
    {
        node = nullptr;
        return 0;
    }
    node = m_pData[1];
    tarvik_detail::HeapSinkLast(m_pData, 1, m_nCount, tOrder());
    --m_nCount;
    return 1;
}

template <class T, class Traits>
void cNodePQueue<T, Traits>::Delete(int index)
{
    if (index < 1 || index > m_nCount)   // nothing there: an empty queue stays intact
        return;
    tarvik_detail::HeapDelete(m_pData, index, m_nCount, tOrder());
    --m_nCount;
}

template <class T, class Traits>
int cNodePQueue<T, Traits>::Find(T* node)
{
    for (int i = 1; i <= m_nCount; ++i)
        if (Traits::Id(m_pData[i]) == Traits::Id(node))
            return i;
    return -1;
}
