// cSort: largest key first on fixed and random keys, ties, empty ranges,
// a full sorter and the guard names.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/sort.h"
#include "log_fixture.h"
#include "platform/crt.h"
#include "test_containers_support.h"

namespace {

template <class Sorter>
std::string Items(Sorter& sorter)
{
    // Reads the items in the sorter's current order through its index operator, so the same helper
    // shows insertion order before Sort and key order after it.
    std::string text;
    for (int i = 0; i < sorter.GetCount(); ++i)
        text += sorter[i]->item;
    return text;
}

// A key whose comparisons throw once armed.
struct tThrowingKey
{
    float v;
    // Only this comparison can throw, so the guard test depends on the sort using operator> on its
    // keys.
    bool operator>(const tThrowingKey& o) const
    {
        if (tThrowing::armed)
            throw std::runtime_error("compare");
        return v > o.v;
    }
    bool operator<(const tThrowingKey& o) const { return v < o.v; }
};

}   // namespace

TEST(ContainersSort, FixedCases)
{
    struct tCase
    {
        std::vector<float> keys;   // items are 'a', 'b', ... in this order
        std::string expect;
    };
    const tCase cases[] = {
        {{1, 3, 2}, "bca"},
        {{5, 5}, "ba"},   // equal keys are exchanged
        {{}, ""},
        {{7}, "a"},
        {{1, 2, 3, 4, 5}, "edcba"},
        {{5, 4, 3, 2, 1}, "abcde"},
        {{-1, 0.5f, -3, 0.25f}, "bdac"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.expect);
        cSort<char, 8> sorter;
        for (size_t i = 0; i < c.keys.size(); ++i)
            sorter.Add(static_cast<char>('a' + i), c.keys[i]);
        // Both bounds are inclusive. The empty case therefore calls Sort(0, -1), which has to
        // return without touching an entry.
        sorter.Sort(0, sorter.GetCount() - 1);
        EXPECT_EQ(Items(sorter), c.expect);
    }

    cSort<char, 8> sorter;
    for (char c : std::string("abc"))
        sorter.Add(c, 1.0f);
    // A range of one entry and a reversed range must do nothing. The equal keys make this visible,
    // since a real sort would exchange items, as the pair of fives above turns into "ba".
    sorter.Sort(1, 1);
    sorter.Sort(2, 0);
    EXPECT_EQ(Items(sorter), "abc");
    sorter.Sort(0, 2);   // all equal: terminates, keys stay, items move
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sorter[i]->key, 1.0f);
    sorter.Clear();
    EXPECT_EQ(sorter.GetCount(), 0);
    sorter.Add('z', 2.0f);
    EXPECT_EQ(sorter[0]->item, 'z');
}

TEST(ContainersSort, RandomKeysComeOutLargestFirst)
{
    crt_srand(3);
    static cSort<const int*, 1024> sorter;   // pointer items, pointer-sized entries
    // Only the addresses serve as items, to tell entries apart; the numbers stored here are not
    // read.
    static int targets[1024];
    for (int round = 0; round < 20; ++round)
    {
        sorter.Clear();
        // The first round fills all 1024 entries, later ones use a random count from 1 to 1024.
        int count = round == 0 ? 1024 : 1 + crt_rand() % 1024;
        std::vector<std::pair<float, const int*>> reference;
        for (int i = 0; i < count; ++i)
        {
            // Odd rounds draw from just 50 different keys, 0 to 12.25, to force many ties; even
            // rounds spread over up to 30000. Steps of 0.25 are exact in a float, so keys compare
            // without rounding trouble.
            float key = static_cast<float>(crt_rand() % (round % 2 ? 50 : 30000)) * 0.25f;
            sorter.Add(targets + i, key);
            reference.emplace_back(key, targets + i);
        }
        sorter.Sort(0, sorter.GetCount() - 1);
        std::vector<std::pair<float, const int*>> sorted;
        for (int i = 0; i < sorter.GetCount(); ++i)
        {
            if (i > 0)
            {
                ASSERT_GE(sorter[i - 1]->key, sorter[i]->key);
            }
            sorted.emplace_back(sorter[i]->key, sorter[i]->item);
        }
        // The order among equal keys is not fixed, so both sides are brought into one order, by
        // key and then by address, before they are compared.
        std::sort(reference.begin(), reference.end());
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, reference);   // every (item, key) pair kept together
    }

    cSort<int, 64> grass;   // increasing keys into a full sorter of 64
    for (int i = 0; i < 64; ++i)
        grass.Add(i, static_cast<float>(i));
    grass.Sort(0, 63);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(grass[i]->item, 63 - i);
}

TEST(ContainersSort, UnorderedKeysStillTerminate)
{
    cSort<char, 8> sorter;
    // Any comparison with NAN is false, so no particular order can be expected. The test only asks
    // that Sort returns and that each letter is still there exactly once.
    const float keys[] = {2, NAN, 5, NAN, 1, 3};
    for (int i = 0; i < 6; ++i)
        sorter.Add(static_cast<char>('a' + i), keys[i]);
    sorter.Sort(0, 5);
    std::string items = Items(sorter);
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, "abcdef");
}

using ContainersSortLog = cLogTest;

TEST_F(ContainersSortLog, FullSorterDropsAndLogsOnce)
{
    cSort<int, 4> sorter;
    // Two entries are dropped in every frame, six in all, yet the log holds a single line: Clear
    // empties the sorter but does not bring the message back.
    for (int frame = 0; frame < 3; ++frame)
    {
        sorter.Clear();
        for (int i = 0; i < 6; ++i)
            sorter.Add(i, static_cast<float>(i));
        EXPECT_EQ(sorter.GetCount(), 4);
        EXPECT_EQ(sorter[3]->item, 3);
    }
    EXPECT_EQ(LogText(), "[UNKNOWN ] cSort: more than 4 entries added, the rest are dropped\n");
}

TEST_F(ContainersSortLog, GuardsNameSortAndQSort)
{
    cSort<int, 4, tThrowingKey> sorter;
    for (int i = 0; i < 4; ++i)
        sorter.Add(i, tThrowingKey{static_cast<float>(i)});
    tThrowing::armed = true;
    EXPECT_THROW(sorter.Sort(0, 3), cBackTraceException);
    tThrowing::armed = false;
    // The inner guard writes its line first and the outer one appends its name as the exception
    // passes. The very first comparison throws, so qSort appears once.
    EXPECT_EQ(LogText(), GuardLine("cSort::qSort") + "<-cSort::Sort");
}
