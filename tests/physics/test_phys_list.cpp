// The index lists: order, growth, the manager test and reset.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "phys_facade_test_support.h"
#include "physics/phys_list.h"

using namespace phys_facade_test;

namespace {

// Runs the same calls on both kinds of list, large and small, and reads their arrays, count and
// capacity directly. A test makes objects with Obj, binds a list to m_manager, then adds, removes
// or resets through impl. Binding comes before adding, because a list without a manager refuses
// objects. The manager is built with 0, the number Obj uses by default.
class cPhysListTest : public cFacadeTest
{
protected:
    // An object of manager n in slot i.
    cPhysicsObject* Obj(int i, int n = 0)
    {
        m_objects.push_back(std::make_unique<cPhysicsObject>());
        Place(*m_objects.back(), i, n);
        return m_objects.back().get();
    }
    // Copies just the first count entries, in stored order, since entries behind the count may
    // hold old slots.
    static std::vector<int> Members(const cPhysListBase* l) { return std::vector<int>(l->indices, l->indices + l->count); }

    // Held by pointer so that the addresses Obj returned stay valid when the vector grows.
    std::vector<std::unique_ptr<cPhysicsObject>> m_objects;
    cIndexedManager m_manager{0};
};

TEST_F(cPhysListTest, OrderAndRemovalBothKinds)
{
    for (int large : {1, 0})
    {
        SCOPED_TRACE(large);
        cPhysList list(64, large);
        list.SetPhysManager(&m_manager);
        // The slots are out of order on purpose: 5, 2, 9 tells the order of adding apart from a
        // sorted one.
        cPhysicsObject *a = Obj(5), *b = Obj(2), *c = Obj(9);
        for (cPhysicsObject* o : {a, b, c, b})   // a member again changes nothing
            list.impl->AddObject2List(o);
        EXPECT_EQ(Members(list.impl), (std::vector<int>{5, 2, 9}));
        list.impl->RemoveObjectFromList(a);   // the last member takes its place
        EXPECT_EQ(Members(list.impl), (std::vector<int>{9, 2}));
        EXPECT_EQ(list.impl->IsObjectInList(a), 0);
        EXPECT_EQ(list.impl->IsObjectInList(c), 1);
        list.impl->RemoveObjectFromList(a);   // not a member
        list.impl->RemoveObjectFromList(nullptr);
        list.impl->AddObject2List(nullptr);
        EXPECT_EQ(list.impl->count, 2);
        // The large list's tables follow the move.
        if (large)
        {
            auto* l = static_cast<cPhysLargeList*>(list.impl);
            EXPECT_EQ(l->positions[9], 0);
            EXPECT_EQ(l->positions[5], -1);
            // Slot 9 now stands at place 0, so 2 moves from place 1 to 0. With a stale position
            // for 9 the wrong entry would be overwritten.
            list.impl->RemoveObjectFromList(c);
            EXPECT_EQ(l->positions[2], 0);
        }
    }
}

TEST_F(cPhysListTest, LargeListGrowsToTheMultipleOf64AboveTheSlot)
{
    const struct
    {
        // Slot 63 still fits a capacity of 64, while slot 64 is one past its end and needs 128.
        int slot, capacity;
    } cases[] = {{100, 128}, {64, 128}, {63, 64}, {200, 256}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.slot);
        cPhysList list(64, 1);
        list.SetPhysManager(&m_manager);
        cPhysicsObject* o = Obj(c.slot);
        list.impl->AddObject2List(o);
        auto* l = static_cast<cPhysLargeList*>(list.impl);
        EXPECT_EQ(l->capacity, c.capacity);
        EXPECT_EQ(l->IsObjectInList(o), 1);
        // The last entry shows that the grown part was filled with 0 here and -1 in positions. For
        // slot 63 it is the object's own entry, hence 1 and place 0.
        EXPECT_EQ(l->inList[c.capacity - 1], c.slot == c.capacity - 1 ? 1 : 0);
        EXPECT_EQ(l->positions[c.capacity - 1], c.slot == c.capacity - 1 ? 0 : -1);
    }
}

TEST_F(cPhysListTest, SmallListGrowsBy64WhenFull)
{
    cPhysList list(64, 0);
    list.SetPhysManager(&m_manager);
    for (int i = 0; i < 65; i++)
        list.impl->AddObject2List(Obj(i));
    // 192 is 64 + 2 * 64, not the smallest multiple of 64 that holds 65 entries, which would be
    // 128.
    EXPECT_EQ(list.impl->capacity, 192);
    EXPECT_EQ(list.impl->count, 65);
    EXPECT_EQ(list.impl->indices[64], 64);
    EXPECT_EQ(list.impl->indices[65], -1);
}

TEST_F(cPhysListTest, RefusesOtherManagersUnboundListsAndObjectsWithoutSlot)
{
    for (int large : {1, 0})
    {
        SCOPED_TRACE(large);
        cPhysList unbound(64, large);
        cPhysicsObject* unmanaged = Obj(-1, -1);   // an unbound list has index -1 too
        // Comparing manager indices alone would accept this object, as -1 equals -1.
        unbound.impl->AddObject2List(unmanaged);
        EXPECT_EQ(unbound.impl->count, 0);
        EXPECT_EQ(unbound.impl->IsObjectInList(unmanaged), 0);
        cPhysList list(64, large);
        list.SetPhysManager(&m_manager);
        list.SetPhysManager(nullptr);   // ignored by both kinds
        EXPECT_EQ(list.impl->manager, &m_manager);
        // Slot 3 is valid in itself; only the manager number 1 speaks against this object.
        cPhysicsObject* other = Obj(3, 1);
        list.impl->AddObject2List(other);
        list.impl->AddObject2List(Obj(-1, 0));
        EXPECT_EQ(list.impl->count, 0);
        EXPECT_EQ(list.impl->IsObjectInList(other), 0);
    }
}

TEST_F(cPhysListTest, ResetEmptiesTheList)
{
    cPhysList small(64, 0), large(64, 1);
    small.SetPhysManager(&m_manager);
    large.SetPhysManager(&m_manager);
    cPhysicsObject *a = Obj(4), *b = Obj(7);
    for (cPhysList* l : {&small, &large})
    {
        l->impl->AddObject2List(a);
        l->impl->AddObject2List(b);
        l->ResetList();
        EXPECT_EQ(l->impl->count, 0);
        // For the small list this holds although indices[0] is still 4, so membership must be
        // judged within the count.
        EXPECT_EQ(l->impl->IsObjectInList(a), 0);
    }
    // The small list leaves the old indices behind its count.
    EXPECT_EQ(small.impl->indices[0], 4);
    EXPECT_EQ(large.impl->indices[0], -1);
    EXPECT_EQ(static_cast<cPhysLargeList*>(large.impl)->positions[7], -1);
    // A mark left in inList for slot 7 would make this look like a repeated add and leave the list
    // empty.
    large.impl->AddObject2List(b);
    EXPECT_EQ(Members(large.impl), (std::vector<int>{7}));
}

TEST_F(cPhysListTest, WrapperMakesTheAskedKind)
{
    cPhysList byDefault, zero(0, 0), large(10, 1);
    EXPECT_NE(dynamic_cast<cPhysLargeList*>(byDefault.impl), nullptr);
    EXPECT_EQ(byDefault.impl->capacity, 64);
    EXPECT_NE(dynamic_cast<cPhysSmallList*>(zero.impl), nullptr);
    EXPECT_EQ(zero.impl->capacity, 64);
    // A starting size of 10 is kept as given, not rounded up to 64.
    EXPECT_EQ(large.impl->capacity, 10);
    EXPECT_EQ(large.impl->managerIndex, -1);
    large.Destroy();
    EXPECT_EQ(large.impl, nullptr);
}

} // namespace
