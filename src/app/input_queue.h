#pragma once
// cStaticQueue<T>: the input system's event ring. A block of n slots holds
// at most n - 1 elements (head = tail means empty); a full ring refuses new
// elements with a log line. Elements are copied by assignment.
#include "core/guard.h"
#include "core/memory.h"

template <class T>
class cStaticQueue
{
public:
    // 16 slots.
    cStaticQueue();
    // A copy with its own block holding the same elements.
    cStaticQueue(const cStaticQueue& other);
    cStaticQueue& operator=(const cStaticQueue& other);
    ~cStaticQueue();

    // Replaces the block by one of slots elements (at least 1, which holds
    // nothing), empty; 1.
    int Init(int slots);
    // Appends a copy; when full logs "Queue full. Values will be lost\n" on
    // the INPUT channel and returns 0.
    int Put(const T& element);
    // Takes the oldest element; 0 when empty.
    int Get(T& out);
    // The oldest element's slot (meaningless when empty).
    T* Front() { return &m_pData[m_nHead]; }
    int GetCount() const
    {
        int count = m_nTail - m_nHead;
        return count < 0 ? count + m_nMaxSize : count;
    }
    int IsEmpty() const { return m_nHead == m_nTail ? 1 : 0; }
    int IsFull() const { return (m_nHead == m_nTail + 1 || (m_nHead == 0 && m_nTail == m_nMaxSize - 1)) ? 1 : 0; }
    void Clear() { m_nHead = m_nTail = 0; }

    T* m_pData;
    int m_nMaxSize;   // slots
    int m_nHead;      // slot of the oldest element
    int m_nTail;      // slot the next element goes to

private:
    void CopyFrom(const cStaticQueue& other);
};

template <class T>
cStaticQueue<T>::cStaticQueue() : m_pData(nullptr), m_nMaxSize(16), m_nHead(0), m_nTail(0)
{
    GUARD_BEGIN("cStaticQueue::cStaticQueue");
    m_pData = snew_array<T>(static_cast<size_t>(m_nMaxSize));
    GUARD_END;
}

template <class T>
cStaticQueue<T>::cStaticQueue(const cStaticQueue& other) : m_pData(nullptr), m_nMaxSize(0), m_nHead(0), m_nTail(0)
{
    GUARD_BEGIN("cStaticQueue::cStaticQueue");
    CopyFrom(other);
    GUARD_END;
}

template <class T>
cStaticQueue<T>& cStaticQueue<T>::operator=(const cStaticQueue& other)
{
    GUARD_BEGIN("cStaticQueue::operator=");
    if (this != &other)
    {
        T* old = m_pData;
        CopyFrom(other);
        sdelete_array(old);
    }
    return *this;
    GUARD_END;
}

template <class T>
void cStaticQueue<T>::CopyFrom(const cStaticQueue& other)
{
    T* block = snew_array<T>(static_cast<size_t>(other.m_nMaxSize));
    for (int i = 0; i < other.m_nMaxSize; ++i)
        block[i] = other.m_pData[i];
    m_pData = block;
    m_nMaxSize = other.m_nMaxSize;
    m_nHead = other.m_nHead;
    m_nTail = other.m_nTail;
}

template <class T>
cStaticQueue<T>::~cStaticQueue()
{
    GUARD_BEGIN("cStaticQueue::~cStaticQueue");
    sdelete_array(m_pData);
    m_pData = nullptr;
    GUARD_END;
}

template <class T>
int cStaticQueue<T>::Init(int slots)
{
    GUARD_BEGIN("cStaticQueue::Init");
    if (slots < 1)
        slots = 1;   // a ring needs its one free slot: no block would be written past its end
    sdelete_array(m_pData);
    m_pData = nullptr;
    m_nMaxSize = slots;
    m_nHead = m_nTail = 0;
    m_pData = snew_array<T>(static_cast<size_t>(slots));
    return 1;
    GUARD_END;
}

template <class T>
int cStaticQueue<T>::Put(const T& element)
{
    GUARD_BEGIN("cStaticQueue::Put");
    if (IsFull())
    {
        cDebugSystem::SendToLog(CH_INPUT, "Queue full. Values will be lost\n");
        return 0;
    }
    m_pData[m_nTail] = element;
    if (++m_nTail == m_nMaxSize)
        m_nTail = 0;
    return 1;
    GUARD_END;
}

template <class T>
int cStaticQueue<T>::Get(T& out)
{
    if (IsEmpty())
        return 0;
    out = m_pData[m_nHead];
    if (++m_nHead == m_nMaxSize)
        m_nHead = 0;
    return 1;
}
