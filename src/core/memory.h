#pragma once
// Tracked allocation of objects and arrays. Memory comes from the C
// runtime heap and is announced to the statistics with NewHelper before the
// object is built and with DeleteHelper before it is released:
//
//   cFoo* foo = snew<cFoo>(a, b);      sdelete(foo);
//   int* arr = snew_array<int>(n);     sdelete_array(arr);
//
// Raw buffers use cDebugSystem::SafeMalloc / SafeCalloc / SafeRealloc / SafeFree.
//
// A class that declares its own operator new and operator delete (a pool
// of its blocks, say) gets them from snew and sdelete instead of the heap;
// it then accounts for its storage itself, so such blocks are not
// announced one by one.
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "core/debug_system.h"

namespace tarvik_detail {
// Arrays keep their element count in a header in front of the elements,
// large enough to keep any element type aligned.
constexpr size_t kArrayHeader = alignof(std::max_align_t);

// Whether T (or a base) declares operator new / operator delete of its own.
template <class T, class = void>
struct tOwnNew : std::false_type
{
};
template <class T>
struct tOwnNew<T, std::void_t<decltype(T::operator new(sizeof(T)))>> : std::true_type
{
};
template <class T, class = void>
struct tOwnDelete : std::false_type
{
};
template <class T>
struct tOwnDelete<T, std::void_t<decltype(T::operator delete(static_cast<void*>(nullptr)))>> : std::true_type
{
};

template <class T>
void* BlockOf(T* object)
{
    if constexpr (std::is_polymorphic<T>::value)
        return dynamic_cast<void*>(object);   // the most-derived object owns the block
    else
        return static_cast<void*>(object);
}
}   // namespace tarvik_detail

// Allocates and builds one T; when the constructor throws, the block is
// announced back and released before the exception goes on.
template <class T, class... Args>
T* snew(Args&&... args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned types need their own allocator");
    static_assert(tarvik_detail::tOwnNew<T>::value == tarvik_detail::tOwnDelete<T>::value,
                  "a class with its own operator new needs its own operator delete too");
    if constexpr (tarvik_detail::tOwnNew<T>::value)
    {
        void* block = T::operator new(sizeof(T));
        try
        {
            return ::new (block) T(std::forward<Args>(args)...);
        }
        catch (...)
        {
            T::operator delete(block);
            throw;
        }
    }
    else
    {
        void* block = malloc(sizeof(T));
        NewHelper(block);
        try
        {
            return ::new (block) T(std::forward<Args>(args)...);
        }
        catch (...)
        {
            DeleteHelper(block);
            free(block);
            throw;
        }
    }
}

// Destroys and releases an object made by snew (through its most-derived
// type for polymorphic classes). Null does nothing.
template <class T>
void sdelete(T* object)
{
    if (!object)
        return;
    void* block = tarvik_detail::BlockOf(object);
    if constexpr (tarvik_detail::tOwnDelete<T>::value)
    {
        object->~T();
        T::operator delete(block);
    }
    else
    {
        DeleteHelper(block);
        object->~T();
        free(block);
    }
}

// Destroys an object made by snew and nulls the pointer first, so the
// destructor never reaches the object through it (a global service, an
// owner's member). Null is left alone.
template <class T>
void quietsdelete(T*& object)
{
    T* old = object;
    object = nullptr;
    sdelete(old);
}

// Allocates count default-initialised elements.
template <class T>
T* snew_array(size_t count)
{
    static_assert(alignof(T) <= tarvik_detail::kArrayHeader, "over-aligned types need their own allocator");
    char* block = static_cast<char*>(malloc(tarvik_detail::kArrayHeader + count * sizeof(T)));
    NewHelper(block);
    *reinterpret_cast<size_t*>(block) = count;
    T* elements = reinterpret_cast<T*>(block + tarvik_detail::kArrayHeader);
    size_t built = 0;
    try
    {
        for (; built < count; ++built)
            ::new (elements + built) T;
    }
    catch (...)
    {
        while (built > 0)
            elements[--built].~T();
        DeleteHelper(block);
        free(block);
        throw;
    }
    return elements;
}

// Destroys the elements last to first and releases the block. Null does nothing.
template <class T>
void sdelete_array(T* elements)
{
    if (!elements)
        return;
    char* block = reinterpret_cast<char*>(elements) - tarvik_detail::kArrayHeader;
    size_t count = *reinterpret_cast<size_t*>(block);
    if constexpr (!std::is_trivially_destructible<T>::value)
        while (count > 0)
            elements[--count].~T();
    DeleteHelper(block);
    free(block);
}
