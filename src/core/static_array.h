#pragma once
// cStaticArray<T, N>: a fixed-capacity array whose N slots live inside the
// object, followed by the count. It allocates nothing; elements are small
// values (pointers, integers, small plain records) copied slot to slot.
//
// Callers keep the count below N before Add, Push and InsertAt (compare
// GetCount with GetMaxSize) and indices below the count for the removals.
// A call that would write past the last slot (or beyond the contents), or
// remove from an empty array, raises an assertion and changes nothing; the
// array never touches memory outside itself. operator[] tests nothing.
#include "core/guard.h"

template <class T, int N>
class cStaticArray
{
public:
    cStaticArray() : m_nCount(0) {}   // the slots are left unset

    T& operator[](unsigned i) { return m_data[i]; }
    const T& operator[](unsigned i) const { return m_data[i]; }
    unsigned GetCount() const { return m_nCount; }
    int GetMaxSize() const { return N; }
    int IsEmpty() const { return m_nCount == 0 ? 1 : 0; }

    // Slot count = value, then count += 1.
    void Add(T value)
    {
        if (m_nCount >= static_cast<unsigned>(N))
            return Refuse("GetCount() < GetMaxSize()", __LINE__);
        m_data[m_nCount++] = value;
    }

    // Stores value above the last element (InsertAt at the count).
    void Push(T value)
    {
        GUARD_BEGIN("cStaticArray::Push");
        InsertAt(m_nCount, value);
        GUARD_END;
    }

    // Removes and returns the last element. Popping an empty array raises the
    // "!IsEmpty()" assertion; when that is answered so that execution goes
    // on, a default T comes back and the array is unchanged.
    T Pop()
    {
        GUARD_BEGIN("cStaticArray::Pop");
        if (IsEmpty())
        {
            cDebugSystem::AssertHelper("!IsEmpty()", ".\\..\\Common\\StaticArray", 175);
            return T();
        }
        RemoveAt(m_nCount - 1);
        return m_data[m_nCount];
        GUARD_END;
    }

    // Stores value at index (index <= count), moving index.. up one place.
    void InsertAt(unsigned index, T value)
    {
        if (m_nCount >= static_cast<unsigned>(N))
            return Refuse("GetCount() < GetMaxSize()", __LINE__);
        if (index > m_nCount)
            return Refuse("index <= GetCount()", __LINE__);
        for (unsigned i = m_nCount; i > index; --i)
            m_data[i] = m_data[i - 1];
        m_data[index] = value;
        ++m_nCount;
    }

    // Moves the last element into the hole; the order is not kept.
    void RemoveAt(unsigned index)
    {
        if (IsEmpty())
            return Refuse("!IsEmpty()", __LINE__);
        if (index < m_nCount - 1)
            m_data[index] = m_data[m_nCount - 1];
        --m_nCount;
    }

    // Moves the later elements down one place; the order is kept.
    void Remove(unsigned index)
    {
        if (IsEmpty())
            return Refuse("!IsEmpty()", __LINE__);
        for (unsigned i = index; i + 1 < m_nCount; ++i)
            m_data[i] = m_data[i + 1];
        --m_nCount;
    }

    T m_data[N];
    unsigned m_nCount;   // elements 0 .. m_nCount - 1 are the contents

private:
    // A refused call: the assertion box (No raises an engine error).
    static void Refuse(const char* condition, int line) { cDebugSystem::AssertHelper(condition, __FILE__, line); }
};
