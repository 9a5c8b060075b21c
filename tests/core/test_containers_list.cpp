// cList<T>: linear growth, the early-growing InsertAt, both removals, the
// accessors' edge values, class-type slots and the guard names.
#include <string>
#include <vector>

#include "core/list.h"
#include "log_fixture.h"
#include "test_containers_support.h"

namespace {

// The list's contents as a vector.
std::vector<int> Contents(cList<int>& list)
{
    // The range constructor copies the values out, so the result stays usable after the list
    // changes. With a count of 0 both pointers are equal and the vector comes out empty.
    return std::vector<int>(list.GetData(), list.GetData() + list.GetCount());
}

// Passes the address of the loop's own copy, which is gone after each pass, so the tests depend on
// Add copying the value before it returns.
void Fill(cList<int>& list, const std::vector<int>& values)
{
    for (int v : values)
        list.Add(&v);
}

struct tGrowthCase
{
    int capacity, grow, adds;
    int expectCapacity;
    int expectGrowths;
};

// Only the default constructor and the destructor count. The implicit copy constructor would raise
// neither counter, so built and destroyed balance only while elements reach their slots by
// assignment.
struct tCounted
{
    tCounted() { ++built; }
    ~tCounted() { ++destroyed; }
    static int built, destroyed;
    int value = 7;
};
int tCounted::built = 0;
int tCounted::destroyed = 0;


}   // namespace

TEST(ContainersList, GrowsLinearlyByItsStep)
{
    // Each growth adds one step to the capacity: 5 with step 3 goes 8, 11, 14 for 12 adds, which
    // makes three growths. A list filled exactly to its capacity, as in the first case, has not
    // grown yet.
    const tGrowthCase cases[] = {
        {4, 4, 4, 4, 0},     {4, 4, 5, 8, 1},    {0, 16, 1, 16, 1}, {1, 1, 3, 3, 2},
        {16, 16, 33, 48, 2}, {5, 3, 12, 14, 3},  {0, 1, 1, 1, 1},
    };
    for (const tGrowthCase& c : cases)
    {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + " grow " + std::to_string(c.grow) + " adds " +
                     std::to_string(c.adds));
        cList<int> list(c.capacity, c.grow);
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(list.IsEmpty(), 1);
        int growths = 0;
        for (int i = 0; i < c.adds; ++i)
        {
            int* before = list.GetData();
            int value = i * 10;
            // Add and Insert take turns so that both paths cross the growth points. Add reports
            // the index of the new element, Insert the address of its slot.
            if (i % 2)
                EXPECT_EQ(list.Add(&value), i);
            else
            {
                int* stored = list.Insert(&value);
                EXPECT_EQ(stored, list.GetPtr(i));
            }
            // A growth shows as a changed block address, which is why the address is read again
            // before every insertion.
            growths += list.GetData() != before;
        }
        EXPECT_EQ(list.m_nMaxSize, c.expectCapacity);
        EXPECT_EQ(growths, c.expectGrowths);
        ASSERT_EQ(list.GetCount(), c.adds);
        for (int i = 0; i < c.adds; ++i)
            EXPECT_EQ(list[i], i * 10);
    }
}

TEST(ContainersList, InsertAtShiftsOrExtendsAndGrowsOneStepEarly)
{
    struct tCase
    {
        std::vector<int> start;
        int capacity, grow, index;
        std::vector<int> expect;   // contents after the insert of 99; -1 = slot left as it was
        int expectCapacity;
    };
    // At or past the end, these cases grow once index + 1 reaches the capacity: index 3 in 4 slots
    // goes to 8, while index 5 in 8 slots stays. A shifting insert may still use the last free
    // slot.
    const tCase cases[] = {
        {{1, 2, 3}, 8, 4, 0, {99, 1, 2, 3}, 8},
        {{1, 2, 3}, 8, 4, 1, {1, 99, 2, 3}, 8},
        {{1, 2, 3}, 8, 4, 3, {1, 2, 3, 99}, 8},
        {{1, 2}, 8, 4, 5, {1, 2, -1, -1, -1, 99}, 8},
        {{1, 2}, 4, 4, 3, {1, 2, -1, 99}, 8},   // slot 3 existed, still grows
        {{1, 2, 3}, 4, 4, 1, {1, 99, 2, 3}, 4},  // fills the last slot without growing
        {{1, 2, 3}, 4, 4, 3, {1, 2, 3, 99}, 8},
        {{}, 0, 2, 0, {99}, 2},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE("index " + std::to_string(c.index) + " capacity " + std::to_string(c.capacity));
        cList<int> list(c.capacity, c.grow);
        // Must run before Fill, which then overwrites the first slots with the real contents. In
        // the case that leaves a gap and grows, slot 2 has to read -7 in the new block too, so
        // growth carries over slots beyond the count as well.
        for (int i = 0; i < c.capacity; ++i)
            list.GetData()[i] = -7;   // marks the slots beyond the contents
        Fill(list, c.start);
        int x = 99;
        int* stored = list.InsertAt(c.index, &x);
        EXPECT_EQ(stored, list.GetPtr(c.index));
        EXPECT_EQ(list.m_nMaxSize, c.expectCapacity);
        ASSERT_EQ(list.GetCount(), static_cast<int>(c.expect.size()));
        for (size_t i = 0; i < c.expect.size(); ++i)
            if (c.expect[i] != -1)
                EXPECT_EQ(list[static_cast<int>(i)], c.expect[i]) << "slot " << i;
            else
                EXPECT_EQ(list[static_cast<int>(i)], -7) << "slot " << i;
    }
}

TEST(ContainersList, RemoveKeepsOrderRemoveFastMovesTheLast)
{
    struct tCase
    {
        bool fast;
        int index;
        std::vector<int> expect;
    };
    const tCase cases[] = {
        {true, 0, {3, 2}},  {false, 0, {2, 3}},  {true, 1, {1, 3}},
        {false, 1, {1, 3}}, {true, 2, {1, 2}},   {false, 2, {1, 2}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.fast ? "RemoveFast " : "Remove ") + std::to_string(c.index));
        cList<int> list(4, 4);
        Fill(list, {1, 2, 3});
        // Both removals return the index of the element that is last afterwards, so taking one out
        // of three gives 1 whichever slot was named.
        int last = c.fast ? list.RemoveFast(c.index) : list.Remove(c.index);
        EXPECT_EQ(last, 1);
        EXPECT_EQ(Contents(list), c.expect);
        EXPECT_EQ(list.m_nMaxSize, 4);
    }

    // Removing everything, front first, in a longer list.
    cList<int> list(2, 3);
    Fill(list, {5, 6, 7, 8, 9});
    // Five elements give 3, 2, 1, 0 and finally -1, the value that stands for a list that has just
    // become empty.
    for (int expectLast = 3; expectLast >= -1; --expectLast)
        EXPECT_EQ(list.Remove(0), expectLast);
    EXPECT_EQ(list.IsEmpty(), 1);
}

TEST(ContainersList, RemovingFromAnEmptyListChangesNothing)
{
    cList<int> list(2, 2);
    EXPECT_EQ(list.RemoveFast(0), -1);
    EXPECT_EQ(list.Remove(0), -1);
    EXPECT_EQ(list.GetCount(), 0);
    int v = 4;
    // Landing in slot 0 shows that the two refused removals did not push the count below zero.
    int* stored = list.Insert(&v);
    EXPECT_EQ(stored, list.GetPtr(0));
    EXPECT_EQ(Contents(list), std::vector<int>{4});
}

TEST(ContainersList, ResetGetSetAndSetCount)
{
    cList<int> list(4, 4);
    Fill(list, {1, 2, 3, 4});
    int* block = list.GetData();
    list.Reset();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.m_nMaxSize, 4);
    int v = 9;
    EXPECT_EQ(list.Insert(&v), block);   // slot 0 again, no growth
    EXPECT_EQ(list.GetData(), block);

    // Slots 1 and 2 still hold 2 and 3 from the first fill, because Reset only sets the count back
    // and leaves the block and its values alone.
    list.SetCount(3);   // raises the count over slots that still hold values
    EXPECT_EQ(Contents(list), (std::vector<int>{9, 2, 3}));

    // Starts at a value that is neither 0 nor 1, so the check notices if Get fails to write the
    // flag.
    int valid = -5;
    list.Get(-1, &valid);
    EXPECT_EQ(valid, 0);
    // An index equal to the count is reported as not valid, yet the slot's address is still
    // returned. Callers have to look at the flag, not at the pointer.
    EXPECT_EQ(list.Get(3, &valid), list.GetPtr(3));
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(list.Get(2, &valid), list.GetPtr(2));
    EXPECT_EQ(valid, 1);

    int w = 42;
    list.Set(&w, 3);   // index == count: ignored
    // Reads one past the count but inside the 4 allocated slots, where the 4 of the first fill
    // must have survived the ignored Set.
    EXPECT_EQ(list[3], 4);
    list.Set(&w, 1);
    EXPECT_EQ(list[1], 42);
}

TEST(ContainersList, StepZeroStillMakesRoomForTheSlotWritten)
{
    cList<int> list(2, 0);
    Fill(list, {1, 2, 3});
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3}));
    // With a step of 0 only a lower bound is checked: the capacity has to cover the highest slot
    // written, whatever its exact size.
    EXPECT_GE(list.m_nMaxSize, 3);
    int x = 5;
    list.InsertAt(10, &x);   // far beyond one step
    EXPECT_GE(list.m_nMaxSize, 11);
    EXPECT_EQ(list[10], 5);
}

TEST(ContainersList, ClassSlotsAreBuiltAndDestroyedAcrossTheWholeBlock)
{
    // The counters are static and outlive any one list, so they start from zero here.
    tCounted::built = tCounted::destroyed = 0;
    {
        cList<tCounted> list(4, 2);
        // The whole capacity is constructed up front, before anything is inserted. Inserting then
        // assigns into a ready slot, so the next check finds 5 built: 4 slots and item.
        EXPECT_EQ(tCounted::built, 4);
        tCounted item;
        item.value = 3;
        list.Insert(&item);
        EXPECT_EQ(tCounted::built, 5);
        for (int i = 0; i < 4; ++i)
            list.Insert(&item);   // the fifth grows: 6 new slots, 4 old ones destroyed
        EXPECT_EQ(tCounted::built, 11);
        EXPECT_EQ(tCounted::destroyed, 4);
        EXPECT_EQ(list[4].value, 3);
    }
    EXPECT_EQ(tCounted::destroyed, 4 + 6 + 1);   // every slot of the last block, and item
}

using ContainersListLog = cLogTest;

TEST_F(ContainersListLog, GrowsOnlyThroughTrackedAllocationAndOnlyWhenFull)
{
    cDebugSystem::m_bInited = 1;
    // New blocks are counted relative to this value, while deletions are compared with plain 1 and
    // 2, so the test needs m_nDeleteCount to be 0 when it begins.
    int news = cDebugSystem::m_nNewCount;
    {
        cList<int> list(8, 8);
        EXPECT_EQ(cDebugSystem::m_nNewCount, news + 1);
        // Refilling exactly 8 slots after each Reset must not allocate. Only the ninth element,
        // added after the loop, brings a second block and releases the first.
        for (int frame = 0; frame < 3; ++frame)
        {
            list.Reset();
            for (int i = 0; i < 8; ++i)
                list.Add(&i);
        }
        EXPECT_EQ(cDebugSystem::m_nNewCount, news + 1);
        int v = 1;
        list.Add(&v);
        EXPECT_EQ(cDebugSystem::m_nNewCount, news + 2);
        EXPECT_EQ(cDebugSystem::m_nDeleteCount, 1);
    }
    EXPECT_EQ(cDebugSystem::m_nDeleteCount, 2);
    cDebugSystem::m_bInited = 0;
    EXPECT_EQ(LogText(), "");
}

TEST_F(ContainersListLog, GuardsNameTheTemplateOperation)
{
    const char* names[] = {"cList<T>::Insert", "cList<T>::Add", "cList<T>::InsertAt"};
    for (int op = 0; op < 3; ++op)
    {
        cDebugSystem::Init();
        cList<tThrowing> list(2, 2);
        tThrowing item;
        // Armed only after the list and the item exist, so that the exception comes from inside
        // the list operation and its guard is the one that logs.
        tThrowing::armed = true;
        // The casts to void give all three branches one type, since the operations return
        // different ones.
        EXPECT_THROW(op == 0 ? (void)list.Insert(&item) : op == 1 ? (void)list.Add(&item) : (void)list.InsertAt(0, &item),
                     cBackTraceException);
        tThrowing::armed = false;
        EXPECT_EQ(LogText(), GuardLine(names[op]));
    }
}

TEST(ContainersList, ElementTakenFromTheListItself)
{
    // Growth releases the old block and a shifting insert moves the slots:
    // an element handed in from the list's own block is still the one stored.
    cList<int> full(2, 2);
    Fill(full, {1, 2});
    EXPECT_EQ(full.Add(full.GetPtr(0)), 2);   // grows
    EXPECT_EQ(*full.Insert(full.GetPtr(1)), 2);
    EXPECT_EQ(Contents(full), (std::vector<int>{1, 2, 1, 2}));

    struct tCase
    {
        int capacity, index, from;
        std::vector<int> expect;
    };
    // Capacity 3 with step 4 becomes 7, enough for index 5. The source pointer is taken before the
    // call, so in the growing cases it points into the block that is about to be released.
    const tCase cases[] = {
        {8, 0, 1, {2, 1, 2, 3}},   // shifted up under the insert
        {8, 1, 0, {1, 1, 2, 3}},   // below the insert: stays
        {8, 0, 2, {3, 1, 2, 3}},
        {3, 0, 1, {2, 1, 2, 3}},   // grows, then shifts
        {3, 5, 2, {1, 2, 3, -7, -7, 3}},   // grows, beyond the contents
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + " index " + std::to_string(c.index) + " from " +
                     std::to_string(c.from));
        cList<int> list(c.capacity, 4);
        Fill(list, {1, 2, 3});
        int* stored = list.InsertAt(c.index, list.GetPtr(c.from));
        EXPECT_EQ(stored, list.GetPtr(c.index));
        ASSERT_EQ(list.GetCount(), static_cast<int>(c.expect.size()));
        for (size_t i = 0; i < c.expect.size(); ++i)
        {
            // Here -7 only marks slots to skip. Unlike in the InsertAt test nothing was written to
            // them beforehand, so their value is not defined.
            if (c.expect[i] != -7)
            {
                EXPECT_EQ(list[static_cast<int>(i)], c.expect[i]) << "slot " << i;
            }
        }
    }
}
