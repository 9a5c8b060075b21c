#pragma once
// The heap moves shared by the priority queues: slots 1 .. count of an array
// hold a binary heap (root at 1, children 2i and 2i + 1). Each queue passes
// an order object whose three tests carry its tie rules:
//   Before(a, b)       a comes out strictly before b (an entering element rises past its parent)
//   RightFirst(l, r)   the sinking element looks at the right child r
//   SinksBelow(x, c)   the sinking element x goes below child c
// The "hole" technique writes each moved element once and the placed one once.
namespace tarvik_detail {

// Moves the parents of hole down while x comes before them; the slot where x
// belongs (not written).
template <class E, class Order>
int HeapRise(E* data, int hole, const E& x, const Order& order)
{
    while (hole > 1)
    {
        int parent = hole >> 1;
        if (!order.Before(x, data[parent]))
            break;
        data[hole] = data[parent];
        hole = parent;
    }
    return hole;
}

// Fills the hole with the last element (slot count), sinking it as far as it
// goes; the heap then holds count - 1 elements.
template <class E, class Order>
void HeapSinkLast(E* data, int hole, int count, const Order& order)
{
    const int remaining = count - 1;
    const E& last = data[count];   // below every slot the hole can reach
    int child = 2 * hole;
    while (child < count)
    {
        // Picked without a branch: for mixed data the outcome is a coin toss.
        if (child < remaining)
            child += order.RightFirst(data[child], data[child + 1]) ? 1 : 0;
        if (!order.SinksBelow(last, data[child]))
            break;
        data[hole] = data[child];
        hole = child;
        child *= 2;
    }
    data[hole] = last;
}

// Removes the element at index (1 .. count): the last element fills the hole,
// rising or sinking; the heap then holds count - 1 elements.
template <class E, class Order>
void HeapDelete(E* data, int index, int count, const Order& order)
{
    const E last = data[count];   // its slot may be the hole itself
    int hole = HeapRise(data, index, last, order);
    if (hole != index)
        data[hole] = last;
    else
        HeapSinkLast(data, index, count, order);
}

}   // namespace tarvik_detail
