// The name index against a plain scan of a table of names in slot order:
// a fixed-seed run of adds, removes and clears over few names (so names
// repeat across slots and removals leave tombstones), checking every
// name's first slot after each step.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/name_index.h"

namespace {

int Scan(const std::vector<std::string>& slots, const std::string& name)
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] == name)
            return int(i);
    return -1;
}

TEST(NameIndex, AgreesWithAScanInSlotOrder)
{
    const std::vector<std::string> names = {"Wall", "wall", "WALL", "Floor", "", "Sky_duplicate_bsp", "a", "b"};
    std::vector<std::string> slots(300, std::string(1, '\0'));   // "\0": an empty slot
    cNameIndex index;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step)
    {
        const int slot = int(random() % slots.size());
        const bool empty = slots[slot][0] == '\0' && slots[slot].size() == 1;
        if (step % 7919 == 7918)
        {
            index.Clear();
            std::fill(slots.begin(), slots.end(), std::string(1, '\0'));
        }
        else if (empty)
        {
            slots[slot] = names[random() % names.size()];
            index.Add(slots[slot].c_str(), slot);
        }
        else
        {
            index.Remove(slots[slot].c_str(), slot);
            slots[slot] = std::string(1, '\0');
        }
        for (const std::string& name : names)
            ASSERT_EQ(index.First(name.c_str()), Scan(slots, name)) << "step " << step << " '" << name << "'";
    }
}

TEST(NameIndex, EdgeCases)
{
    cNameIndex index;
    EXPECT_EQ(index.First("x"), -1);
    index.Remove("x", 0);   // nothing recorded yet
    index.Add(nullptr, 1);
    index.Add("x", -1);
    EXPECT_EQ(index.GetCount(), 0);
    EXPECT_EQ(index.First(nullptr), -1);

    std::string name = "Shader";
    index.Add(name.c_str(), 5);
    index.Add(name.c_str(), 2);
    name = "Changed";   // the index keeps its own copy
    EXPECT_EQ(index.First("Shader"), 2);
    EXPECT_EQ(index.First("shader"), -1) << "case counts";
    index.Remove("Shader", 9);   // a slot it does not hold
    index.Remove("Shader", 2);
    EXPECT_EQ(index.First("Shader"), 5);
    for (int i = 0; i < 5000; ++i)
        index.Add(("n" + std::to_string(i)).c_str(), 10 + i);
    EXPECT_EQ(index.GetCount(), 5001);
    EXPECT_EQ(index.First("n4999"), 5009);
    EXPECT_EQ(index.First("Shader"), 5);
}

}   // namespace
