// cTab: Init makes null (zero) or default-built slots and frees the slots
// it held before; the pointees are the owner's.
#include <gtest/gtest.h>

#include "core/tab.h"

namespace {
struct tTabCounted
{
    static inline int live = 0;
    int value = 7;
    tTabCounted() { ++live; }
    ~tTabCounted() { --live; }
};
}   // namespace

TEST(ContainersTab, InitMakesFreshSlotsAndFreesTheOldOnes)
{
    cTab<int*> pointers;
    EXPECT_EQ(pointers.GetSize(), 0);
    int x = 1;
    pointers.Init(5);
    ASSERT_EQ(pointers.GetSize(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pointers[i], nullptr);
    pointers[2] = &x;
    pointers.Init(3);   // new slots, null again; x is not touched
    ASSERT_EQ(pointers.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pointers[i], nullptr);
    EXPECT_EQ(x, 1);
    pointers.Init(0);
    EXPECT_EQ(pointers.GetSize(), 0);
    pointers.Init(-4);
    EXPECT_EQ(pointers.GetSize(), 0);

    {
        cTab<tTabCounted> objects(4);
        EXPECT_EQ(tTabCounted::live, 4);
        EXPECT_EQ(objects[3].value, 7);
        objects.Init(2);
        EXPECT_EQ(tTabCounted::live, 2);
    }
    EXPECT_EQ(tTabCounted::live, 0);
}
