#pragma once
// Element blocks of the container templates: tracked arrays that are copied
// bitwise when a container grows.
#include <cstddef>
#include <cstring>

#include "core/crt_calls.h"
#include "core/memory.h"

namespace tarvik_detail {

// A tracked block of capacity elements; none (null) for a capacity of 0, so
// an empty fixed container never hands out a slot that does not exist.
template <class T>
T* NewBlock(int capacity)
{
    return capacity > 0 ? snew_array<T>(static_cast<size_t>(capacity)) : nullptr;
}

// Replaces block (oldSize slots, may be null) with a new one of newSize
// slots whose first oldSize slots are bitwise copies of the old ones, then
// releases the old block. When the allocation fails nothing has changed.
template <class T>
T* GrowBlock(T* block, int oldSize, int newSize)
{
    T* grown = snew_array<T>(static_cast<size_t>(newSize));
    if (block && oldSize > 0)
        CrtMemcpy(static_cast<void*>(grown), static_cast<const void*>(block), static_cast<size_t>(oldSize) * sizeof(T));
    sdelete_array(block);
    return grown;
}

// The capacity after one growth step: capacity + step, or more when that is
// too small for the slots the caller is about to use (a step of 0, an index
// far beyond the end). A negative step -k grows geometrically: the capacity
// doubles, by k slots at least, so n appends copy O(n) slots in all.
inline int GrownCapacity(int capacity, int step, int needed)
{
    int size = step >= 0 ? capacity + step : capacity + (capacity > -step ? capacity : -step);
    return size < needed ? needed : size;
}

}   // namespace tarvik_detail
