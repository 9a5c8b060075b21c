#pragma once
// The world's ray hit cache: the few primitives inside one small box (a
// body's box), gathered once so the many short probe rays of that body are
// tested against them alone (cBspTree::SetHitCache, cBspTree::HitCache).
#include <cstdint>

#include "math/aabb.h"

enum
{
    HIT_CACHE_BRUSHES = 64,
    HIT_CACHE_INV_BRUSHES = 64,
    HIT_CACHE_SURFS = 64,
    HIT_CACHE_PATCHES = 16,
    HIT_CACHE_LEAFS = 256,   // leaves the gathering looks at; a box reaching this many is not cached
};

// The cache record of one box. Indices are the world's brush, invisible
// brush, surface and patch indices.
struct tBspHitCache
{
    int nBrushes;
    int brushes[HIT_CACHE_BRUSHES];
    int nInvBrushes;
    int invBrushes[HIT_CACHE_INV_BRUSHES];
    int nSurfs;
    int surfs[HIT_CACHE_SURFS];
    int nPatches;
    int patches[HIT_CACHE_PATCHES];
    tAABB box;    // the box given, widened by 0.01 on every side
    int flags;    // the ray flags given
    int valid;    // 1 when every list held all it gathered
};
