// cQueue and cStack: the ring's wrap-around, walks, bounded-memory use,
// empty and zero-capacity containers and the guard names.
#include <deque>
#include <string>
#include <vector>

#include "core/queue.h"
#include "log_fixture.h"
#include "test_containers_support.h"
#include "platform/crt.h"

namespace {

// A walk over the whole queue, oldest first.
std::vector<char> Walk(cQueue<char>& queue)
{
    // Walks with the queue's own iterator, so a call disturbs any walk already under way on the
    // same queue. LFirst and LNext return 0 once there is nothing more to hand out, and c is then
    // not appended.
    std::vector<char> seen;
    char c = 0;
    for (int ok = queue.LFirst(c); ok; ok = queue.LNext(c))
        seen.push_back(c);
    return seen;
}


}   // namespace

TEST(ContainersQueue, FullQueueDropsAndTheRingWraps)
{
    cQueue<char> queue(3);
    queue.EnQ('a');
    queue.EnQ('b');
    queue.EnQ('c');
    EXPECT_EQ(queue.IsFull(), 1);
    queue.EnQ('d');   // dropped
    EXPECT_EQ(Walk(queue), (std::vector<char>{'a', 'b', 'c'}));

    // DeQ hands out the address of the slot and not a copy. The value must be read before the next
    // EnQ, which here reuses this very slot.
    char* slot = queue.DeQ();
    EXPECT_EQ(slot, queue.m_pData);
    EXPECT_EQ(*slot, 'a');
    queue.EnQ('d');   // wraps into slot 0
    EXPECT_EQ(queue.m_pData[0], 'd');

    char c = 0;
    // The block now holds d, b, c, but the walk starts at the head in slot 1 and wraps from slot 2
    // to slot 0, giving b, c, d.
    ASSERT_EQ(queue.LFirst(c), 1);
    EXPECT_EQ(c, 'b');
    ASSERT_EQ(queue.LNext(c), 1);
    EXPECT_EQ(c, 'c');
    ASSERT_EQ(queue.LNext(c), 1);
    EXPECT_EQ(c, 'd');
    EXPECT_EQ(queue.LNext(c), 0);
    EXPECT_EQ(queue.LNext(c), 0);   // stays over until LFirst starts again
    EXPECT_EQ(queue.LFirst(c), 1);
    EXPECT_EQ(c, 'b');
}

TEST(ContainersQueue, EmptyQueueWalksNothingAndDeQChangesNothing)
{
    cQueue<char> queue(2);
    char c = 'z';
    // A planted value shows that LFirst on an empty queue returns before it touches the iterator.
    queue.m_nIter = 5;
    EXPECT_EQ(queue.LFirst(c), 0);
    EXPECT_EQ(queue.m_nIter, 5);
    EXPECT_EQ(queue.LNext(c), 0);
    EXPECT_EQ(c, 'z');

    queue.EnQ('a');
    queue.DeQ();
    int head = queue.m_nHead;
    EXPECT_EQ(queue.DeQ(), queue.m_pData);   // the block's first slot, not null
    EXPECT_EQ(queue.m_nHead, head);
    EXPECT_EQ(queue.IsEmpty(), 1);
    EXPECT_EQ(queue.m_nLast, -1);
}

TEST(ContainersQueue, BoundedMemoryKeepsTheNewestElements)
{
    crt_srand(17);
    for (int capacity : {1, 2, 5, 50})
    {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        cQueue<char> queue(capacity);
        std::deque<char> model;
        for (int step = 0; step < 400; ++step)
        {
            // One random number picks both the operation and the letter. About one step in five
            // removes, and that happens on an empty queue too, where the returned slot is not
            // compared.
            int r = crt_rand();
            if (r % 5 == 0)
            {
                char* slot = queue.DeQ();
                if (!model.empty())
                {
                    EXPECT_EQ(*slot, model.front());
                    model.pop_front();
                }
                continue;
            }
            char value = static_cast<char>('A' + r % 26);
            // A full queue drops the new element, so the caller removes the oldest one first.
            // Without this step the queue would keep the oldest elements and part from the model.
            if (queue.IsFull())
            {
                queue.DeQ();
                model.pop_front();
            }
            queue.EnQ(value);
            model.push_back(value);
            ASSERT_EQ(Walk(queue), std::vector<char>(model.begin(), model.end()));
        }
    }
}

TEST(ContainersStack, FullStackDropsAndEmptyPopChangesNothing)
{
    cStack<char> stack(2);
    stack.Push('a');
    stack.Push('b');
    stack.Push('c');   // dropped
    EXPECT_EQ(stack.IsFull(), 1);
    char* slot = stack.Pop();
    EXPECT_EQ(slot, stack.m_pData + 1);
    EXPECT_EQ(*slot, 'b');
    slot = stack.Pop();
    EXPECT_EQ(slot, stack.m_pData);
    EXPECT_EQ(*slot, 'a');
    EXPECT_EQ(stack.Pop(), stack.m_pData);
    EXPECT_EQ(stack.IsEmpty(), 1);
    EXPECT_EQ(stack.m_nTop, -1);
    // Pushing and popping once more shows that the Pop on the empty stack left the top at -1 and
    // did not move it lower.
    stack.Push('d');
    EXPECT_EQ(*stack.Pop(), 'd');
}

TEST(ContainersQueue, CapacityZeroHoldsNoBlockAndDropsEverything)
{
    cQueue<int> queue(0);
    cStack<int> stack(0);
    EXPECT_EQ(queue.m_pData, nullptr);
    EXPECT_EQ(stack.m_pData, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        queue.EnQ(i);
        stack.Push(i);
    }
    // With no slots the containers count as empty and full at once, so code that waits for IsFull
    // to clear after a removal would never finish.
    EXPECT_EQ(queue.IsEmpty(), 1);
    EXPECT_EQ(queue.IsFull(), 1);
    EXPECT_EQ(stack.IsEmpty(), 1);
    EXPECT_EQ(stack.IsFull(), 1);
    EXPECT_EQ(queue.DeQ(), nullptr);
    EXPECT_EQ(stack.Pop(), nullptr);
    int out = 0;
    EXPECT_EQ(queue.LFirst(out), 0);
    EXPECT_EQ(queue.LNext(out), 0);
}

using ContainersQueueLog = cLogTest;

TEST_F(ContainersQueueLog, GuardsNameTheTemplateOperation)
{
    cQueue<tThrowing> queue(4);
    cStack<tThrowing> stack(4);
    tThrowing item;
    // One element has to be queued before arming, because LFirst copies an element out and can
    // only throw when there is one.
    queue.EnQ(item);
    tThrowing::armed = true;
    EXPECT_THROW(queue.EnQ(item), cBackTraceException);
    EXPECT_THROW(queue.LFirst(item), cBackTraceException);
    EXPECT_THROW(stack.Push(item), cBackTraceException);
    tThrowing::armed = false;
    // The log is never cleared between the three failures, so the guard lines are expected in call
    // order.
    EXPECT_EQ(LogText(), GuardLine("cQueue<T>::EnQ") + GuardLine("cQueue<T>::LFirst") + GuardLine("cStack<T>::Push"));
}
