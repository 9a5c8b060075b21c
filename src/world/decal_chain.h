#pragma once
// The per-surface decal chains: the decals lying on one surface (a world
// surface or a brush model's side) are linked through their `prev` and
// `next` slot indices in the decal ring, the surface holding the first
// slot (-1 when none). Both decal rings keep their chains this way.
//
//   DecalChainAppend(m_pDecals, m_nCapacity, surf.decalHead, slot);   // newest at the end
//   DecalChainUnlink(m_pDecals, &surf.decalHead, slot);
//
// A walk along a chain stops after `capacity` steps, so a damaged chain
// cannot loop for ever.
#include "core/guard.h"

// Links `slot` at the end of the chain starting at `head`; a head outside
// 0 .. capacity - 1 counts as an empty chain and becomes `slot`.
template <class D, class H>
void DecalChainAppend(D* decals, int capacity, H& head, int slot)
{
    GUARD_BEGIN("DecalChainAppend");
    D& d = decals[slot];
    d.prev = d.next = -1;
    if (head < 0 || head >= capacity)
    {
        head = H(slot);
        return;
    }
    int last = head;
    for (int guard = 0; decals[last].next != -1 && guard < capacity; ++guard)
        last = decals[last].next;
    decals[last].next = slot;
    d.prev = last;
    GUARD_END;
}

// Takes `slot` out of its chain; `head` (may be null when the surface is
// gone) moves on to the next decal when `slot` was the first.
template <class D, class H>
void DecalChainUnlink(D* decals, H* head, int slot)
{
    GUARD_BEGIN("DecalChainUnlink");
    D& d = decals[slot];
    if (head && *head == slot)
        *head = H(d.next);
    if (d.prev != -1)
        decals[d.prev].next = d.next;
    if (d.next != -1)
        decals[d.next].prev = d.prev;
    d.prev = d.next = -1;
    GUARD_END;
}
