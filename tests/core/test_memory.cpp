/*
 * Checks the bookkeeping around heap blocks: the malloc family and the new and delete helpers must
 * bring the byte totals back to where they began, whatever path a block took. Most tests take a
 * snapshot of the counters, allocate and free, and compare the differences. Counting depends on
 * m_bInited, which the fixture sets after zeroing the counters. Failures and null blocks are
 * checked through the log text, and the statistics by setting the counters by hand.
 */
#include <sys/mman.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/guard.h"
#include "core/memory.h"
#include "log_fixture.h"
#include "platform/crt.h"

namespace {

// The counters at one moment, so that a test can compare differences instead of absolute values.
struct tCounters
{
    int allocated, malloced, newed, mallocCount, freeCount, newCount, deleteCount;
};

tCounters Snapshot()
{
    // The values are matched to the fields by position, so this order must follow the declaration
    // in tCounters.
    return {cDebugSystem::m_nAllocated,  cDebugSystem::m_nMallocAllocated, cDebugSystem::m_nNewAllocated,
            cDebugSystem::m_nMallocCount, cDebugSystem::m_nFreeCount,      cDebugSystem::m_nNewCount,
            cDebugSystem::m_nDeleteCount};
}

// The argument decides whether construction fails, so one type covers both the failing and the
// normal path.
class cThrowsInConstructor
{
public:
    explicit cThrowsInConstructor(int fail)
    {
        if (fail)
            throw std::runtime_error("no");
    }
};

class cBase
{
public:
    // Virtual, so that deleting through a cBase pointer destroys the whole derived object.
    virtual ~cBase() {}
    int m_nBase = 1;
};

int g_destroyed = 0;

class cSecond
{
public:
    virtual ~cSecond() {}
    double m_fPad[4] = {};
};

// cSecond comes first and has data, so in the usual object layouts the cBase part lies some way
// into the block. A cBase pointer then differs from the address the allocator handed out, and
// deletion has to find the start again.
class cDerived : public cSecond, public cBase
{
public:
    ~cDerived() override { ++g_destroyed; }
    char m_szData[200] = {};
};

// Counts constructions and destructions, which shows whether the array helpers visit each element.
struct tTrackedCounted
{
    tTrackedCounted() { ++built; }
    ~tTrackedCounted() { ++destroyed; }
    static int built, destroyed;
};
int tTrackedCounted::built = 0;
int tTrackedCounted::destroyed = 0;

class TrackedMemory : public cLogTest
{
protected:
    // The counters are process-wide: every case starts from zero, whatever
    // ran before it in the same process.
    void SetUp() override
    {
        cLogTest::SetUp();
        for (int* counter : {&cDebugSystem::m_nAllocated, &cDebugSystem::m_nMaxAllocated,
                             &cDebugSystem::m_nMallocAllocated, &cDebugSystem::m_nNewAllocated,
                             &cDebugSystem::m_nMallocCount, &cDebugSystem::m_nFreeCount, &cDebugSystem::m_nNewCount,
                             &cDebugSystem::m_nDeleteCount, &tTrackedCounted::built, &tTrackedCounted::destroyed, &g_destroyed})
            *counter = 0;
        // Counting starts after the counters are zeroed, so what the base SetUp allocates is left
        // out.
        cDebugSystem::m_bInited = 1;
    }
    void TearDown() override
    {
        // Switched off before the base class cleans up, so its work is not counted.
        cDebugSystem::m_bInited = 0;
        cLogTest::TearDown();
    }
};

}   // namespace

TEST_F(TrackedMemory, NothingCountedBeforeStart)
{
    // With counting off the block is real, but neither the allocation nor the release touches a
    // counter.
    cDebugSystem::m_bInited = 0;
    void* block = cDebugSystem::SafeMalloc(100);
    ASSERT_NE(block, nullptr);
    cDebugSystem::SafeFree(block);
    EXPECT_EQ(cDebugSystem::m_nMallocCount, 0);
    EXPECT_EQ(cDebugSystem::m_nFreeCount, 0);
    EXPECT_EQ(cDebugSystem::m_nAllocated, 0);
}

TEST_F(TrackedMemory, MixedAllocationsBalance)
{
    tCounters before = Snapshot();
    void* raw = cDebugSystem::SafeMalloc(100);
    int afterMalloc = cDebugSystem::m_nAllocated;
    // At least 100, because the heap may hand out a larger block and its real size is what gets
    // counted.
    EXPECT_GE(afterMalloc - before.allocated, 100);
    // The fixture set the peak to 0 and this is the first counted block, so the peak equals the
    // current total.
    EXPECT_EQ(cDebugSystem::m_nMaxAllocated, afterMalloc);

    raw = cDebugSystem::SafeRealloc(5000, raw);
    // The old size leaves the total and the new one enters it, so the single live block accounts
    // for the whole difference.
    EXPECT_EQ(cDebugSystem::m_nAllocated - before.allocated, static_cast<int>(_msize(raw)));
    raw = cDebugSystem::SafeRealloc(10, raw);
    void* fresh = cDebugSystem::SafeRealloc(64, nullptr);   // counts as a malloc
    // One from SafeMalloc and one from the resize of a null pointer; the two resizes of an
    // existing block add nothing.
    EXPECT_EQ(cDebugSystem::m_nMallocCount - before.mallocCount, 2);

    cDerived* derived = snew<cDerived>();
    cBase* asBase = derived;
    int* numbers = snew_array<int>(50);
    tTrackedCounted* counted = snew_array<tTrackedCounted>(3);
    EXPECT_EQ(tTrackedCounted::built, 3);
    // Counted per call, not per element: one object and two arrays make 3, although 54 elements
    // were built.
    EXPECT_EQ(cDebugSystem::m_nNewCount - before.newCount, 3);
    EXPECT_GT(cDebugSystem::m_nNewAllocated, before.newed);

    sdelete(asBase);   // through a second base: the whole object goes
    EXPECT_EQ(g_destroyed, 1);
    sdelete_array(numbers);
    sdelete_array(counted);
    EXPECT_EQ(tTrackedCounted::destroyed, 3);
    cDebugSystem::SafeFree(raw);
    cDebugSystem::SafeFree(fresh);

    tCounters after = Snapshot();
    EXPECT_EQ(after.allocated, before.allocated);
    EXPECT_EQ(after.malloced, before.malloced);
    EXPECT_EQ(after.newed, before.newed);
    EXPECT_EQ(after.freeCount - before.freeCount, 2);
    EXPECT_EQ(after.deleteCount - before.deleteCount, 3);
}

TEST_F(TrackedMemory, ResizeToZeroKeepsABlock)
{
    // The runtime's realloc frees the block for 0 bytes and returns null: that
    // must not read as an exhausted heap while the caller keeps a freed pointer.
    tCounters before = Snapshot();
    void* block = cDebugSystem::SafeMalloc(40);
    block = cDebugSystem::SafeRealloc(0, block);
    ASSERT_NE(block, nullptr);
    // Zero bytes with no old block must give a block too. The empty log at the end shows that
    // neither request was reported as a failure.
    void* fresh = cDebugSystem::SafeRealloc(0, nullptr);
    ASSERT_NE(fresh, nullptr);
    cDebugSystem::SafeFree(block);
    cDebugSystem::SafeFree(fresh);
    tCounters after = Snapshot();
    EXPECT_EQ(after.allocated, before.allocated);
    EXPECT_EQ(after.malloced, before.malloced);
    EXPECT_EQ(LogText(), "");
}

TEST_F(TrackedMemory, ThrowingConstructorGivesTheBlockBack)
{
    tCounters before = Snapshot();
    // The block is counted as one new and, once the constructor throws, as one delete. The
    // constructor's own exception reaches the caller unchanged.
    EXPECT_THROW(snew<cThrowsInConstructor>(1), std::runtime_error);
    tCounters after = Snapshot();
    EXPECT_EQ(after.allocated, before.allocated);
    EXPECT_EQ(after.newCount - before.newCount, 1);
    EXPECT_EQ(after.deleteCount - before.deleteCount, 1);
    sdelete(snew<cThrowsInConstructor>(0));
}

TEST_F(TrackedMemory, FailedAllocationIsAnEngineError)
{
    try
    {
        // Half the address range is more than the heap can supply, so the request fails without
        // using up memory.
        cDebugSystem::SafeMalloc(SIZE_MAX / 2);
        FAIL() << "no exception";
    }
    catch (cBackTraceException& e)
    {
        EXPECT_EQ(e.m_nCounter, 1);
    }
    std::string log = LogText();
    // rfind with position 0 looks at the start of the text alone, so this is a prefix test.
    EXPECT_EQ(log.rfind("Error in file ", 0), 0u);
    EXPECT_NE(log.find("core/debug_memory.cpp at line "), std::string::npos);
    // A call that passes no source position is logged with line -1.
    EXPECT_NE(log.find(" in function safe_malloc:\n[UNKNOWN ] Out of memory at line -1 in file "), std::string::npos);
    EXPECT_NE(log.find("core/debug_memory.cpp in function safe_malloc\n"), std::string::npos);
    EXPECT_EQ(cDebugSystem::m_strMsg, log);

    // A null block given to NewHelper is treated as a failed allocation, so it throws as well.
    EXPECT_THROW(NewHelper(nullptr), cBackTraceException);
    EXPECT_NE(LogText().find("in function NewHelper !\n"), std::string::npos);
}

TEST_F(TrackedMemory, NullBlocksAreReported)
{
    // Freeing or deleting null is logged but does not throw, so both calls return.
    cDebugSystem::SafeFree(nullptr);
    DeleteHelper(nullptr);
    std::string log = LogText();
    EXPECT_EQ(log.rfind("[UNKNOWN ] Passed NULL pointer for freeing in function safe_free file ", 0), 0u);
    EXPECT_NE(log.find("core/debug_memory.cpp line -1 !\n[UNKNOWN ] Passed NULL pointer for delete in "),
              std::string::npos);
    EXPECT_NE(log.find("core/debug_memory.cpp at line -1 in function DeleteHelper !\n"), std::string::npos);

    cDebugSystem::Init();
    // Once this flag is set, DeleteHelper neither reports a null block nor counts a real one.
    cDebugSystem::m_bDebugFinished = 1;
    DeleteHelper(nullptr);
    int* block = static_cast<int*>(malloc(16));
    int deletes = cDebugSystem::m_nDeleteCount;
    // DeleteHelper only does the bookkeeping, so the block is still valid here and free releases
    // it afterwards.
    DeleteHelper(block);
    free(block);
    EXPECT_EQ(cDebugSystem::m_nDeleteCount, deletes);
    EXPECT_EQ(LogText(), "");
    cDebugSystem::m_bDebugFinished = 0;
}

TEST_F(TrackedMemory, StatisticsAndDump)
{
    // The units are cut, not rounded: 3000000 / 1024 is 2929.7 and gives 2929Kb, and 3000000 /
    // 1048576 is 2.86 and gives 2Mb.
    cDebugSystem::m_nAllocated = 3000000;
    cDebugSystem::m_nMaxAllocated = 3100000;
    cDebugSystem::DumpStatistics();
    std::string log = LogText();
    EXPECT_EQ(log.rfind("[UNKNOWN ] ------------------ Allocation Statistics ------------------\n"
                        "[UNKNOWN ] Total allocated memory 3000000 (2929Kb) (2Mb) peek: 3100000\n",
                        0),
              0u);
    // The api lines appear only when their counter is not zero, as the api_free line further down
    // shows.
    EXPECT_EQ(log.find("api_alloc"), std::string::npos);
    EXPECT_NE(s_console.find("2929Kb"), std::string::npos);

    cDebugSystem::Init();
    s_console.clear();
    // More bytes freed than allocated would give such a total; it gets a message of its own.
    cDebugSystem::m_nAllocated = -5;
    cDebugSystem::m_nApiCountFree = 1;
    cDebugSystem::DumpStatistics();
    log = LogText();
    EXPECT_NE(log.find("Total allocated memory is negative (-5)."), std::string::npos);
    EXPECT_NE(log.find("api_free called 1 times\n"), std::string::npos);

    cDebugSystem::Init();
    s_console.clear();
    cDebugSystem::DumpMemoryState("ignored");
    log = LogText();
    EXPECT_EQ(CountOf(log, std::string(55, '=') + "\n"), 2);
    EXPECT_NE(log.find("new mem = "), std::string::npos);
    EXPECT_EQ(s_console, "");   // the dump never reaches the console
    // Undoes the value set by hand above.
    cDebugSystem::m_nAllocated = 0;
}

TEST_F(TrackedMemory, CreateDumpPicturesBytes)
{
    char dest[128];
    const unsigned char bytes[] = {65, 0, 66, 10};
    cDebugSystem::CreateDump(dest, bytes, 4);
    // Bytes that cannot be printed, here 0 and 10, become dots. The picture is filled up to 48
    // characters: 4 for the bytes and 44 spaces.
    EXPECT_EQ(std::string(dest), "Dump [A.B." + std::string(44, ' ') + "]");

    // The page is mapped but may not be read, so CreateDump has to find that out without crashing.
    // Its notice of 23 characters is filled up to the same 48.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    cDebugSystem::CreateDump(dest, page, 8);
    EXPECT_EQ(std::string(dest), "Dump [ <<< Not accessible >>>" + std::string(25, ' ') + "]");
    munmap(page, 4096);
}
