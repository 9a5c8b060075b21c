// cPQueue and cNodePQueue: random sequences against std::priority_queue,
// Delete against a multiset, the two templates' tie rules, growth, walks,
// empty queues and the guard names.
#include <functional>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "core/pqueue.h"
#include "log_fixture.h"
#include "platform/crt.h"
#include "test_containers_support.h"

namespace {

int CompareInts(const int* a, const int* b)
{
    return *a < *b ? -1 : *a > *b ? 1 : 0;
}

struct tNode
{
    int m_nId;
    int m_nMark;
    float m_fKey;
};

// A value ranked by its key alone; the name tells equal keys apart.
struct tRanked
{
    int key;
    char name;
};

int CompareRanked(const tRanked* a, const tRanked* b)
{
    return a->key - b->key;
}

int RankAllEqual(const tRanked*, const tRanked*)
{
    return 0;
}

std::string Names(cPQueue<tRanked>& queue)
{
    std::string text;
    for (int i = 1; i <= queue.GetCount(); ++i)
        text += queue.GetPtr(i)->name;
    return text;
}

template <class Queue>
std::string Ids(Queue& queue)
{
    std::string text;
    for (int i = 1; i <= queue.GetCount(); ++i)
        text += static_cast<char>(queue.GetAt(i)->m_nId);
    return text;
}

bool HeapOrdered(cPQueue<int>& queue)
{
    for (int i = 2; i <= queue.GetCount(); ++i)
        if (*queue.GetPtr(i >> 1) > *queue.GetPtr(i))
            return false;
    return true;
}

bool HeapOrdered(cNodePQueue<tNode>& queue)
{
    for (int i = 2; i <= queue.GetCount(); ++i)
        if (queue.GetAt(i >> 1)->m_fKey > queue.GetAt(i)->m_fKey)
            return false;
    return true;
}

// Node keys that read through a switch, to make the node queue's guarded
// operation fail.
struct tThrowingPriority
{
    static float Key(const tNode* node)
    {
        if (tThrowing::armed)
            throw std::runtime_error("key");
        return node->m_fKey;
    }
    static int Id(const tNode* node) { return node->m_nId; }
};

int CompareThrowing(const int* a, const int* b)
{
    if (tThrowing::armed)
        throw std::runtime_error("compare");
    return CompareInts(a, b);
}

}   // namespace

TEST(ContainersPQueue, RandomSequencesMatchAReferenceQueue)
{
    crt_srand(5);
    for (int grow : {1, 3, 16})
    {
        SCOPED_TRACE("grow " + std::to_string(grow));
        cPQueue<int> queue(CompareInts, 2, grow);
        std::priority_queue<int, std::vector<int>, std::greater<int>> reference;
        for (int step = 0; step < 5000; ++step)
        {
            if (crt_rand() % 3 != 0)
            {
                int value = crt_rand() % 200;   // plenty of equal values
                int at = queue.EnQ(value);
                ASSERT_EQ(*queue.GetPtr(at), value);
                reference.push(value);
            }
            else
            {
                int out = -1;
                ASSERT_EQ(queue.DeQ(out), reference.empty() ? 0 : 1);
                if (!reference.empty())
                {
                    ASSERT_EQ(out, reference.top());
                    reference.pop();
                }
            }
            ASSERT_EQ(queue.GetCount(), static_cast<int>(reference.size()));
            ASSERT_TRUE(HeapOrdered(queue));
        }
        ASSERT_GE(queue.m_nMaxSize, queue.GetCount() + 1);
    }
}

TEST(ContainersPQueue, DeleteAnywhereKeepsHeapAndContents)
{
    crt_srand(11);
    cPQueue<int> queue(CompareInts, 4, 4);
    std::multiset<int> reference;
    for (int step = 0; step < 3000; ++step)
    {
        if (queue.GetCount() < 3 || crt_rand() % 2)
        {
            int value = crt_rand() % 100;
            queue.EnQ(value);
            reference.insert(value);
        }
        else
        {
            int index = 1 + crt_rand() % queue.GetCount();
            int value = 0;
            queue.GetAt(index, value);
            queue.Delete(index);
            reference.erase(reference.find(value));
        }
        ASSERT_TRUE(HeapOrdered(queue));
        std::multiset<int> held;
        for (int i = 1; i <= queue.GetCount(); ++i)
            held.insert(*queue.GetPtr(i));
        ASSERT_EQ(held, reference);
    }
}

TEST(ContainersPQueue, TiesKeepTheLeftChildAndStop)
{
    // Root a (1), children b and c (2), last l (2) below b.
    cPQueue<tRanked> queue(CompareRanked, 8, 8);
    for (tRanked r : {tRanked{1, 'a'}, tRanked{2, 'b'}, tRanked{2, 'c'}, tRanked{2, 'l'}})
        queue.EnQ(r);
    EXPECT_EQ(Names(queue), "abcl");   // an equal key stays below its parent
    tRanked out{};
    ASSERT_EQ(queue.DeQ(out), 1);
    EXPECT_EQ(out.name, 'a');
    EXPECT_EQ(Names(queue), "lbc");   // the last element stops at the root

    cPQueue<tRanked> flat(RankAllEqual, 4, 4);
    for (char c : std::string("pqrst"))
    {
        int at = flat.EnQ(tRanked{0, c});
        EXPECT_EQ(at, flat.GetCount());   // never moves up
    }
    ASSERT_EQ(flat.DeQ(out), 1);
    EXPECT_EQ(out.name, 'p');
    EXPECT_EQ(Names(flat), "tqrs");   // the last one goes straight to the root
}

TEST(ContainersPQueue, GrowsOneStepWhenTheNextIndexWouldNotFit)
{
    cPQueue<int> queue(CompareInts, 4, 4);
    for (int v : {5, 3, 4})
        queue.EnQ(v);
    EXPECT_EQ(queue.m_nMaxSize, 4);
    queue.EnQ(1);
    EXPECT_EQ(queue.m_nMaxSize, 8);

    cPQueue<int> fromZero(CompareInts, 0, 1);   // one step is too small for index 1
    for (int v : {3, 2, 1})
        fromZero.EnQ(v);
    int out = 0;
    fromZero.DeQ(out);
    EXPECT_EQ(out, 1);
}

TEST(ContainersPQueue, WalkEmptyQueueAndDelete)
{
    cPQueue<int> queue(CompareInts, 4, 4);
    int out = 77;
    EXPECT_EQ(queue.LNext(out), 0);   // before any LFirst
    queue.m_nIter = 3;
    EXPECT_EQ(queue.LFirst(out), 0);
    EXPECT_EQ(queue.m_nIter, -1);
    EXPECT_EQ(queue.DeQ(out), 0);
    EXPECT_EQ(out, 77);
    queue.Delete(1);   // nothing there: stays empty
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_EQ(queue.IsEmpty(), 1);

    for (int v : {4, 8, 6, 9})
        queue.EnQ(v);
    std::vector<int> walked;
    for (int ok = queue.LFirst(out); ok; ok = queue.LNext(out))
        walked.push_back(out);
    EXPECT_EQ(walked, (std::vector<int>{4, 8, 6, 9}));   // array order
    EXPECT_EQ(queue.m_nIter, -1);
    EXPECT_EQ(queue.LNext(out), 0);

    queue.Delete(4);   // the last only shortens
    EXPECT_EQ(queue.GetCount(), 3);
    EXPECT_EQ(*queue.GetPtr(3), 6);
    queue.Delete(1);   // like DeQ without the output
    EXPECT_EQ(*queue.GetPtr(1), 6);
    EXPECT_EQ(*queue.GetPtr(2), 8);
    queue.Reset();
    EXPECT_EQ(queue.IsEmpty(), 1);
}

TEST(ContainersNodePQueue, RandomSequencesMatchAReferenceQueue)
{
    crt_srand(9);
    std::vector<tNode> pool(4000);
    for (size_t i = 0; i < pool.size(); ++i)
        pool[i] = tNode{static_cast<int>(i), 0, static_cast<float>(crt_rand() % 300) * 0.5f};
    auto later = [](const tNode* a, const tNode* b) { return a->m_fKey > b->m_fKey; };
    std::priority_queue<tNode*, std::vector<tNode*>, decltype(later)> reference(later);
    cNodePQueue<tNode> queue(256, 128);
    size_t next = 0;
    while (next < pool.size() || !reference.empty())
    {
        if (next < pool.size() && crt_rand() % 3 != 0)
        {
            queue.EnQ(&pool[next]);
            reference.push(&pool[next]);
            ++next;
        }
        else if (!reference.empty())
        {
            tNode* node = nullptr;
            ASSERT_EQ(queue.DeQ(node), 1);
            ASSERT_EQ(node->m_fKey, reference.top()->m_fKey);   // equal keys may come in another order
            reference.pop();
        }
        ASSERT_EQ(queue.GetCount(), static_cast<int>(reference.size()));
        ASSERT_TRUE(HeapOrdered(queue));
    }
}

TEST(ContainersNodePQueue, OrderGrowthTiesFindAndDelete)
{
    tNode n5{'e', 0, 5}, n3{'c', 0, 3}, n4{'d', 0, 4}, n1{'a', 0, 1};
    cNodePQueue<tNode> queue(4, 4);
    EXPECT_EQ(queue.EnQ(&n5), 1);
    EXPECT_EQ(queue.EnQ(&n3), 1);
    EXPECT_EQ(queue.EnQ(&n4), 3);
    EXPECT_EQ(queue.m_nMaxSize, 4);
    EXPECT_EQ(queue.Find(&n4), 3);
    EXPECT_EQ(queue.EnQ(&n1), 1);   // index 4 does not exist in 4 slots: grows first
    EXPECT_EQ(queue.m_nMaxSize, 8);
    tNode* node = nullptr;
    std::string order;
    while (queue.DeQ(node))
        order += static_cast<char>(node->m_nId);
    EXPECT_EQ(order, "acde");
    EXPECT_EQ(node, nullptr);   // the empty queue hands out nothing
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_EQ(queue.Find(&n1), -1);
    queue.Delete(1);
    EXPECT_EQ(queue.GetCount(), 0);

    // Root a (1), children b and c (2), last l (2) below b: the right child
    // rises on the tie and the last node sinks into its place.
    tNode a{'a', 0, 1}, b{'b', 0, 2}, c{'c', 0, 2}, l{'l', 0, 2};
    for (tNode* n : {&a, &b, &c, &l})
        queue.EnQ(n);
    EXPECT_EQ(Ids(queue), "abcl");
    queue.DeQ(node);
    EXPECT_EQ(node, &a);
    EXPECT_EQ(Ids(queue), "cbl");

    tNode twin{'b', 0, 9};   // same identity as b
    EXPECT_EQ(queue.Find(&twin), 2);
    queue.Delete(3);
    EXPECT_EQ(Ids(queue), "cb");
    queue.EnQ(&a);
    queue.Delete(2);   // a rose to the root; b leaves, c moves into its place
    EXPECT_EQ(Ids(queue), "ac");
    queue.Reset();
    EXPECT_EQ(queue.IsEmpty(), 1);
}

using ContainersPQueueLog = cLogTest;

TEST_F(ContainersPQueueLog, GuardsNameTheTemplateOperation)
{
    cPQueue<int> queue(CompareThrowing, 8, 8);
    for (int v : {3, 1, 2})
        queue.EnQ(v);
    cNodePQueue<tNode, tThrowingPriority> nodes(4, 4);
    tNode n{1, 0, 1.0f};
    nodes.EnQ(&n);
    tThrowing::armed = true;
    int out = 0;
    EXPECT_THROW(queue.EnQ(0), cBackTraceException);
    EXPECT_THROW(queue.DeQ(out), cBackTraceException);
    EXPECT_THROW(queue.Delete(1), cBackTraceException);
    EXPECT_THROW(nodes.EnQ(&n), cBackTraceException);
    tThrowing::armed = false;
    EXPECT_EQ(LogText(), GuardLine("cPQueue<T>::EnQ") + GuardLine("cPQueue<T>::DeQ") + GuardLine("cPQueue<T>::Delete") +
                             GuardLine("cNodePQueue<T>::EnQ"));
}
