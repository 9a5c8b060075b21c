#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/block_pool.h"
#include "core/memory.h"
#include "log_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif

namespace {

class BlockPool : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        cDebugSystem::m_bInited = 1;
    }
    void TearDown() override
    {
        cDebugSystem::m_bInited = 0;
        cLogTest::TearDown();
    }
};

// A class that takes its blocks from a pool, made through snew.
cBlockPool s_pool(40, 3);

class cPooled
{
public:
    explicit cPooled(int value, int fail = 0) : m_nValue(value)
    {
        if (fail)
            throw std::runtime_error("no");
    }
    static void* operator new(size_t) { return s_pool.Alloc(); }
    static void operator delete(void* block) { s_pool.Free(block); }
    int m_nValue;
    char m_aPad[30];
};

}   // namespace

TEST_F(BlockPool, BlocksAreDistinctAlignedAndChunksGoWithTheLastOne)
{
    cBlockPool pool(20, 4);   // 20 bytes: rounded up to the strictest alignment
    EXPECT_EQ(pool.GetBlockSize() % alignof(std::max_align_t), 0u);
    EXPECT_GE(pool.GetBlockSize(), 20u);
    const int before = cDebugSystem::m_nAllocated;

    std::vector<char*> blocks;
    for (int i = 0; i < 9; ++i)
    {
        char* block = static_cast<char*>(pool.Alloc());
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        for (size_t b = 0; b < pool.GetBlockSize(); ++b)
            block[b] = static_cast<char>(i);   // the whole block is writable (ASan checks)
        blocks.push_back(block);
    }
    EXPECT_EQ(pool.GetLive(), 9);
    EXPECT_EQ(pool.GetChunks(), 3);
    EXPECT_GT(cDebugSystem::m_nAllocated, before);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(blocks[i][pool.GetBlockSize() - 1], static_cast<char>(i)) << "blocks overlap at " << i;
    // Blocks of one chunk come front to back.
    EXPECT_EQ(blocks[1] - blocks[0], static_cast<ptrdiff_t>(pool.GetBlockSize()));

    // A freed block is reused before any fresh one, and no chunk is added.
    pool.Free(blocks[4]);
    pool.Free(blocks[7]);
    EXPECT_EQ(pool.Alloc(), blocks[7]);
    EXPECT_EQ(pool.Alloc(), blocks[4]);
    EXPECT_EQ(pool.GetChunks(), 3);

    pool.Free(nullptr);
    EXPECT_EQ(pool.GetLive(), 9);
    for (char* block : blocks)
        pool.Free(block);
    EXPECT_EQ(pool.GetLive(), 0);
    EXPECT_EQ(pool.GetChunks(), 0);
    EXPECT_EQ(cDebugSystem::m_nAllocated, before);

    // An emptied pool starts over.
    void* again = pool.Alloc();
    EXPECT_EQ(pool.GetChunks(), 1);
    pool.Free(again);
    EXPECT_EQ(cDebugSystem::m_nAllocated, before);
}

TEST_F(BlockPool, SnewAndSdeleteUseTheClassesOwnOperators)
{
    const int allocated = cDebugSystem::m_nAllocated;
    const int newCount = cDebugSystem::m_nNewCount;
    const int deleteCount = cDebugSystem::m_nDeleteCount;
    cPooled* a = snew<cPooled>(1);
    cPooled* b = snew<cPooled>(2);
    EXPECT_EQ(s_pool.GetLive(), 2);
    EXPECT_EQ(a->m_nValue + b->m_nValue, 3);
    // The pool accounts for its chunks; the objects are not counted one by one.
    EXPECT_EQ(cDebugSystem::m_nNewCount, newCount);

    // A throwing constructor gives its block back to the pool.
    EXPECT_THROW(snew<cPooled>(3, 1), std::runtime_error);
    EXPECT_EQ(s_pool.GetLive(), 2);

    sdelete(a);
    quietsdelete(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(s_pool.GetLive(), 0);
    EXPECT_EQ(cDebugSystem::m_nDeleteCount, deleteCount);
    EXPECT_EQ(cDebugSystem::m_nAllocated, allocated);
}

#ifdef POOL_TEST_ASAN
TEST_F(BlockPool, UseOfAFreedBlockIsReportedBySanitizer)
{
    cBlockPool pool(32, 4);
    void* keep = pool.Alloc();
    volatile char* freed = static_cast<char*>(pool.Alloc());
    pool.Free(const_cast<char*>(freed));
    EXPECT_DEATH(freed[8] = 1, "use-after-poison");
    pool.Free(keep);
}
#endif
