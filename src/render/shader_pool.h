#pragma once
// Class-wide block pools for the shader classes made by the thousand: the
// description classes and the stages and textures they compile into.
// Loading a level's shaders makes about a hundred description objects per
// shader (a colour generator alone holds eleven functions) and validation
// drops most of them again at the end of the batch; from a pool each costs a
// free-list pop instead of a heap allocation. Every pool gives its chunks back when its
// last object goes, so nothing stays behind in the tracked-memory statistics.
//
//   class cShaderInterfaceStage
//   {
//   public:
//       SHADER_POOLED;          // in the class body
//       ...
//   };
//   SHADER_POOL(cShaderInterfaceStage, 64)   // in one source file
//
// snew and sdelete use the pair (core/memory.h); objects on the stack or
// inside other objects do not touch the pool. A class derived from a pooled
// class needs a pair of its own: a larger object is an engine error here.
#include <cstddef>

#include "core/block_pool.h"

// Declares the class's operator new and operator delete.
#define SHADER_POOLED                       \
    static void* operator new(size_t size);  \
    static void operator delete(void* block)

// Defines them over a pool of perChunk blocks of the class's size.
#define SHADER_POOL(cClass, perChunk)                             \
    namespace {                                                     \
    cBlockPool s_pool##cClass(sizeof(cClass), (perChunk));          \
    }                                                               \
    void* cClass::operator new(size_t size)                         \
    {                                                               \
        return ShaderPoolAlloc(s_pool##cClass, size, #cClass);      \
    }                                                               \
    void cClass::operator delete(void* block)                       \
    {                                                               \
        s_pool##cClass.Free(block);                                 \
    }

// Raises the engine error for an object of size bytes that its class's pool cannot hold.
[[noreturn]] void ShaderPoolTooSmall(const char* name, size_t size);

// A block of pool for an object of size bytes of the class named name.
inline void* ShaderPoolAlloc(cBlockPool& pool, size_t size, const char* name)
{
    if (size > pool.GetBlockSize())
        ShaderPoolTooSmall(name, size);
    return pool.Alloc();
}
