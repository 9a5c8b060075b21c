#include "core/block_pool.h"

#include "core/debug_system.h"
#include "core/guard.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARVIK_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIK_POOL_ASAN 1
#endif
#endif

#ifdef TARVIK_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define POOL_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define POOL_POISON(at, size) ((void)(at), (void)(size))
#define POOL_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace {

// A chunk starts with the link to the chunk made before it, padded so the
// blocks after it keep the strictest alignment.
constexpr size_t kHeader = alignof(std::max_align_t);

void*& Link(void* at)
{
    return *static_cast<void**>(at);
}

}   // namespace

void* cBlockPool::Alloc()
{
    GUARD_BEGIN("cBlockPool::Alloc");
    void* block = nullptr;
    if (m_pFree)
    {
        block = m_pFree;
        POOL_UNPOISON(block, m_nBlockSize);
        m_pFree = Link(block);
    }
    else
    {
        if (m_nFresh == 0)
        {
            const size_t bytes = kHeader + m_nBlockSize * static_cast<size_t>(m_nPerChunk);
            char* chunk = static_cast<char*>(cDebugSystem::SafeMalloc(bytes));
            Link(chunk) = m_pChunks;
            m_pChunks = chunk;
            ++m_nChunks;
            m_nFresh = m_nPerChunk;
            POOL_POISON(chunk + kHeader, bytes - kHeader);
        }
        // The fresh blocks are handed out front to back, so blocks made one
        // after another lie one after another.
        char* chunk = static_cast<char*>(m_pChunks);
        block = chunk + kHeader + m_nBlockSize * static_cast<size_t>(m_nPerChunk - m_nFresh);
        --m_nFresh;
        POOL_UNPOISON(block, m_nBlockSize);
    }
    ++m_nLive;
    return block;
    GUARD_END;
}

void cBlockPool::Free(void* block)
{
    GUARD_BEGIN("cBlockPool::Free");
    if (!block)
        return;
    Link(block) = m_pFree;
    m_pFree = block;
    POOL_POISON(block, m_nBlockSize);
    if (--m_nLive == 0)
        ReleaseChunks();
    GUARD_END;
}

void cBlockPool::ReleaseChunks()
{
    GUARD_BEGIN("cBlockPool::ReleaseChunks");
    const size_t bytes = kHeader + m_nBlockSize * static_cast<size_t>(m_nPerChunk);
    while (m_pChunks)
    {
        void* chunk = m_pChunks;
        m_pChunks = Link(chunk);
        POOL_UNPOISON(chunk, bytes);
        cDebugSystem::SafeFree(chunk);
    }
    m_nChunks = 0;
    m_nFresh = 0;
    m_pFree = nullptr;
    GUARD_END;
}
