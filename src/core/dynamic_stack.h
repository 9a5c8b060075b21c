#pragma once
// cDynamicStack<T>: a stack of fixed capacity kept in a ring. Push on a full
// stack overwrites the oldest entry, so the newest Capacity entries are kept.
//
//   cDynamicStack<tState> recent(10);
//   recent.Push(s);                  // the eleventh push drops the first
//   if (!recent.IsEmpty()) { tState t = recent.Pop(); }
#include <cstddef>

#include "core/memory.h"

template <class T>
class cDynamicStack
{
public:
    // capacity 0 is raised to 1.
    explicit cDynamicStack(int capacity) : m_capacity(capacity > 0 ? capacity : 1)
    {
        m_items = snew_array<T>(static_cast<size_t>(m_capacity));
    }
    ~cDynamicStack() { sdelete_array(m_items); }
    cDynamicStack(const cDynamicStack&) = delete;
    cDynamicStack& operator=(const cDynamicStack&) = delete;

    // Adds v on top; when full the oldest entry gives way.
    void Push(const T& v)
    {
        m_top = (m_top + 1) % m_capacity;
        m_items[m_top] = v;
        if (m_count < m_capacity)
            ++m_count;
    }
    // Removes and returns the newest entry; on an empty stack a
    // default-made T.
    T Pop()
    {
        if (m_count == 0)
            return T();
        T v = m_items[m_top];
        m_top = (m_top + m_capacity - 1) % m_capacity;
        --m_count;
        return v;
    }
    // The newest entry (the stack must not be empty).
    T& Top() { return m_items[m_top]; }
    int IsEmpty() const { return m_count == 0 ? 1 : 0; }
    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    void Clear() { m_count = 0; }

private:
    T* m_items = nullptr;   // owned: m_capacity entries
    int m_capacity;
    int m_top = -1;         // index of the newest entry
    int m_count = 0;
};
