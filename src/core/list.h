#pragma once
// cList<T>: the engine's growable array. A block of elements that grows by
// a fixed step when it is full and never shrinks; a negative step -k makes
// it double instead (by k slots at least), for lists that grow without
// bound one element at a time.
//
// Elements handed in are stored with T's assignment; growth, the shifting
// InsertAt and Remove move elements bitwise. T is therefore a pointer, an
// integer, a plain record or a class whose destructor releases nothing.
// A list never owns what a pointer element points to. An element handed in
// may be one of the list's own slots (list.Add(list.GetPtr(0))): it is read
// where growth or the shift has put it.
//
// Indices are not tested: callers keep 0 <= i < capacity for the accessors
// and 0 <= i <= last for the removals. Addresses handed out are valid until
// the next growth.
//
// The field order and the order of the virtual operations are part of the
// module's interface (derived lists replace Insert and RemoveFast).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/container_block.h"
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"

template <class T>
class cList
{
public:
    // Allocates the block for capacity elements (0 is allowed: the first
    // insertion grows); grow is the number of slots added at each growth
    // (-k: the capacity doubles, by k slots at least).
    cList(int capacity, int grow);
    // Releases the block (destroying every slot's element for class types).
    virtual ~cList();

    cList(const cList&) = delete;              // two lists must never share one block
    cList& operator=(const cList&) = delete;

    // Appends a copy of *element; the address of the stored element.
    virtual T* Insert(const T* element);
    // Stores a copy at index, moving index.. up one place when index is
    // within the contents; beyond the contents the slots in between become
    // contents as they are. The address of the stored element.
    virtual T* InsertAt(int index, const T* element);
    // Appends as Insert does; the index of the stored element.
    virtual int Add(const T* element);
    // Moves the last element into the hole (order is lost); the new last
    // index. An empty list stays as it is.
    virtual int RemoveFast(int index);
    // Moves the later elements down one place (order kept); the new last
    // index. An empty list stays as it is.
    virtual int Remove(int index);

    T& operator[](int i) { return m_pData[i]; }
    const T& operator[](int i) const { return m_pData[i]; }
    T* GetPtr(int i) { return m_pData + i; }
    const T* GetPtr(int i) const { return m_pData + i; }
    int GetCount() const { return m_nLast + 1; }
    int IsEmpty() const { return m_nLast < 0 ? 1 : 0; }
    // Forgets the contents; block, capacity and slots stay as they are.
    void Reset() { m_nLast = -1; }
    // Sets the count only (0 <= n <= capacity); slots keep what they hold.
    void SetCount(int n) { m_nLast = n - 1; }
    void SetGrow(int n) { m_nGrow = n; }
    // Assigns *element to element index when index <= last; otherwise nothing.
    void Set(const T* element, int index)
    {
        if (index <= m_nLast)
            m_pData[index] = *element;
    }
    // *valid = 1 when 0 <= index <= last, else 0; the slot's address either way.
    T* Get(int index, int* valid)
    {
        *valid = (index >= 0 && index <= m_nLast) ? 1 : 0;
        return m_pData + index;
    }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }

    int m_nLast;      // index of the last element, -1 when empty
    int m_nGrow;      // slots added at each growth (-k: doubling, by k at least)
    int m_nMaxSize;   // capacity in slots
    T* m_pData;       // the element block

protected:
    // Replaces the block with one of capacity + step slots (at least
    // `slots`, so a step of 0 cannot leave a write outside the block),
    // copying every old slot bitwise. For derived lists' own insertions.
    __attribute__((noinline)) void Grow(int slots);   // rare: kept out of the appends
    // Grow for an insertion of element, which may be a slot of this very
    // list: the address of the same value afterwards (growth copies every
    // slot, so it is read from the new block, not the released one).
    __attribute__((noinline)) const T* GrowKeeping(int slots, const T* element);
    // The slot of this list that element points to; -1 when it points elsewhere.
    int SlotOf(const T* element) const
    {
        uintptr_t at = reinterpret_cast<uintptr_t>(element);
        uintptr_t begin = reinterpret_cast<uintptr_t>(m_pData);
        if (!m_pData || m_nMaxSize <= 0 || at < begin || at >= begin + static_cast<size_t>(m_nMaxSize) * sizeof(T))
            return -1;
        return static_cast<int>((at - begin) / sizeof(T));
    }
    // Insert and Add: grows when full, stores a copy after the last element
    // and returns its index.
    int Append(const T* element);
    __attribute__((noinline)) int AppendGrowing(const T* element);   // Append when full
};

template <class T>
cList<T>::cList(int capacity, int grow)
{
    GUARD_BEGIN("cList<T>::cList");
    m_pData = snew_array<T>(capacity > 0 ? static_cast<size_t>(capacity) : 0);
    m_nMaxSize = capacity;
    m_nLast = -1;
    m_nGrow = grow;
    GUARD_END;
}

template <class T>
cList<T>::~cList()
{
    GUARD_BEGIN("cList<T>::~cList");
    if (m_pData)
    {
        sdelete_array(m_pData);
        m_pData = nullptr;
        m_nMaxSize = 0;
        m_nLast = -1;
    }
    GUARD_END;
}

template <class T>
void cList<T>::Grow(int slots)
{
    int size = tarvik_detail::GrownCapacity(m_nMaxSize, m_nGrow, slots);
    m_pData = tarvik_detail::GrowBlock(m_pData, m_nMaxSize, size);
    m_nMaxSize = size;
}

template <class T>
const T* cList<T>::GrowKeeping(int slots, const T* element)
{
    int slot = SlotOf(element);
    Grow(slots);
    return slot < 0 ? element : m_pData + slot;
}

template <class T>
int cList<T>::AppendGrowing(const T* element)
{
    element = GrowKeeping(m_nLast + 2, element);
    const int last = m_nLast + 1;
    m_pData[last] = *element;
    m_nLast = last;
    return last;
}

template <class T>
inline int cList<T>::Append(const T* element)
{
    if (m_nMaxSize - m_nLast < 2)
        return AppendGrowing(element);
    // The count is stored after the element: an int element may alias the
    // count, and this order lets an appending loop keep it in a register.
    const int last = m_nLast + 1;
    m_pData[last] = *element;
    m_nLast = last;
    return last;
}

template <class T>
T* cList<T>::Insert(const T* element)
{
    GUARD_BEGIN("cList<T>::Insert");
    const int index = Append(element);   // may grow: read the block afterwards
    return m_pData + index;
    GUARD_END;
}

template <class T>
int cList<T>::Add(const T* element)
{
    GUARD_BEGIN("cList<T>::Add");
    return Append(element);
    GUARD_END;
}

template <class T>
T* cList<T>::InsertAt(int index, const T* element)
{
    GUARD_BEGIN("cList<T>::InsertAt");
    // Tests the larger of the last index and the target, so an index beyond
    // the contents grows one step earlier than strictly needed.
    int top = index > m_nLast ? index : m_nLast;
    if (m_nMaxSize - top < 2)
        element = GrowKeeping((index > m_nLast ? index : m_nLast + 1) + 1, element);
    if (index <= m_nLast)
    {
        int slot = SlotOf(element);
        ++m_nLast;
        CrtMemmove(static_cast<void*>(m_pData + index + 1), static_cast<const void*>(m_pData + index),
                static_cast<size_t>(m_nLast - index) * sizeof(T));
        if (slot >= index && slot < m_nLast)   // an element of the list moved up with the others
            ++element;
    }
    else
    {
        m_nLast = index;
    }
    m_pData[index] = *element;
    return m_pData + index;
    GUARD_END;
}

template <class T>
int cList<T>::RemoveFast(int index)
{
    if (m_nLast < 0)   // nothing to remove: an empty list stays empty
        return m_nLast;
    if (index < m_nLast)
        m_pData[index] = m_pData[m_nLast];
    return --m_nLast;
}

template <class T>
int cList<T>::Remove(int index)
{
    if (m_nLast < 0)   // nothing to remove: an empty list stays empty
        return m_nLast;
    if (index < m_nLast)
        CrtMemmove(static_cast<void*>(m_pData + index), static_cast<const void*>(m_pData + index + 1),
                static_cast<size_t>(m_nLast - index) * sizeof(T));
    return --m_nLast;
}
