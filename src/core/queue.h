#pragma once
// Fixed-capacity value containers: cQueue<T>, a first-in first-out ring that
// can also be walked oldest to newest, and cStack<T>, a last-in first-out
// stack. Each takes its whole block at construction and never grows; adding
// to a full one drops the new element without a word. Elements are copied
// with T's assignment (pointers and small plain records); neither container
// owns what a pointer element points to.
//
// A capacity of 0 is harmless: such a container holds no block, is both
// empty and full, and drops every element.
#include <cstddef>

#include "core/container_block.h"
#include "core/guard.h"

template <class T>
class cQueue
{
public:
    explicit cQueue(int capacity);
    virtual ~cQueue();

    cQueue(const cQueue&) = delete;
    cQueue& operator=(const cQueue&) = delete;

    // Appends a copy after the newest element; nothing when full.
    void EnQ(const T& element);
    // Removes the oldest element and returns its slot (which keeps the value
    // until a later EnQ reuses it). An empty queue is left as it is and the
    // first slot of the block comes back (null for a capacity of 0), so
    // callers test IsEmpty first.
    T* DeQ();
    // Copies the oldest element and starts a walk; 0 when empty (the walk
    // position is then left as it is).
    int LFirst(T& out);
    // Copies the next element of the walk; 0 past the newest element (and
    // for every later call until LFirst) or when empty. The walk counts
    // from the current oldest element, so EnQ extends it and DeQ skips one.
    int LNext(T& out);

    int IsEmpty() const { return m_nLast < 0 ? 1 : 0; }
    int IsFull() const { return m_nMaxSize - m_nLast < 2 ? 1 : 0; }

    int m_nMaxSize;   // slots in the ring
    int m_nHead;      // slot of the oldest element
    int m_nLast;      // number of elements - 1; -1 when empty
    int m_nIter;      // walk position counted from the oldest element
    T* m_pData;       // the ring block; element k lives in slot (head + k) % capacity
};

template <class T>
class cStack
{
public:
    explicit cStack(int capacity);
    virtual ~cStack();

    cStack(const cStack&) = delete;
    cStack& operator=(const cStack&) = delete;

    // Puts a copy on top; nothing when full.
    void Push(const T& element);
    // Removes the top element and returns its slot (which keeps the value
    // until the next Push). An empty stack is left as it is and the first
    // slot of the block comes back (null for a capacity of 0), so callers
    // test IsEmpty first.
    T* Pop();

    int IsEmpty() const { return m_nTop < 0 ? 1 : 0; }
    int IsFull() const { return m_nMaxSize - m_nTop < 2 ? 1 : 0; }

    int m_nMaxSize;   // slots
    int m_nTop;       // index of the top element; -1 when empty
    T* m_pData;       // the block; element 0 is the bottom
};

// ---- cQueue ---------------------------------------------------------------

template <class T>
cQueue<T>::cQueue(int capacity)
{
    GUARD_BEGIN("cQueue<T>::cQueue");
    m_pData = tarvik_detail::NewBlock<T>(capacity);
    m_nMaxSize = capacity;
    m_nHead = 0;
    m_nLast = -1;
    m_nIter = -1;
    GUARD_END;
}

template <class T>
cQueue<T>::~cQueue()
{
    GUARD_BEGIN("cQueue<T>::~cQueue");
    if (m_pData)
    {
        sdelete_array(m_pData);
        m_pData = nullptr;
    }
    m_nLast = -1;
    m_nMaxSize = 0;
    m_nHead = 0;
    GUARD_END;
}

template <class T>
void cQueue<T>::EnQ(const T& element)
{
    GUARD_BEGIN("cQueue<T>::EnQ");
    if (IsFull())
        return;
    ++m_nLast;
    m_pData[(m_nHead + m_nLast) % m_nMaxSize] = element;
    GUARD_END;
}

template <class T>
T* cQueue<T>::DeQ()
{
    GUARD_BEGIN("cQueue<T>::DeQ");
    if (IsEmpty())
        return m_pData;
    int slot = m_nHead;
    --m_nLast;
    m_nHead = (m_nHead + 1) % m_nMaxSize;
    return m_pData + slot;
    GUARD_END;
}

template <class T>
int cQueue<T>::LFirst(T& out)
{
    GUARD_BEGIN("cQueue<T>::LFirst");
    if (IsEmpty())
        return 0;
    out = m_pData[m_nHead];
    m_nIter = 0;
    return 1;
    GUARD_END;
}

template <class T>
int cQueue<T>::LNext(T& out)
{
    GUARD_BEGIN("cQueue<T>::LNext");
    if (IsEmpty())
        return 0;
    ++m_nIter;
    if (m_nIter > m_nLast)
        return 0;
    out = m_pData[(m_nHead + m_nIter) % m_nMaxSize];
    return 1;
    GUARD_END;
}

// ---- cStack ---------------------------------------------------------------

template <class T>
cStack<T>::cStack(int capacity)
{
    GUARD_BEGIN("cStack<T>::cStack");
    m_pData = tarvik_detail::NewBlock<T>(capacity);
    m_nMaxSize = capacity;
    m_nTop = -1;
    GUARD_END;
}

template <class T>
cStack<T>::~cStack()
{
    GUARD_BEGIN("cStack<T>::~cStack");
    if (m_pData)
    {
        sdelete_array(m_pData);
        m_pData = nullptr;
    }
    m_nTop = -1;
    GUARD_END;
}

template <class T>
void cStack<T>::Push(const T& element)
{
    GUARD_BEGIN("cStack<T>::Push");
    if (IsFull())
        return;
    ++m_nTop;
    m_pData[m_nTop] = element;
    GUARD_END;
}

template <class T>
T* cStack<T>::Pop()
{
    GUARD_BEGIN("cStack<T>::Pop");
    if (IsEmpty())
        return m_pData;
    T* top = m_pData + m_nTop;
    --m_nTop;
    return top;
    GUARD_END;
}
