#pragma once
// The records that tie game entities to the leaves their boxes lie in.
//
// Each side (client, server) of a world has three pools: the leaves' entity
// lists, the entities' leaf lists and the entities' leaf caches. A pool is a
// flat array of records addressed by index; every list is doubly linked
// through one pool, newest link first. Freeing moves the pool's last record
// into the hole, so a pool never has holes and link indices change when
// records are freed.
#include <cstdint>

class cObjEntity;

// A leaf's link to one of its entities.
struct tLeafEntLink
{
    int32_t leaf;
    cObjEntity* entity;
    int32_t prev;   // -1 at the head
    int32_t next;   // -1 at the end
};

// An entity's link to one of its leaves (leaf lists and leaf caches). In a
// cache the leaf word holds the leaf in bits 0-15 and the touch mark
// (LEAF_LINK_TOUCHED) while the entity's box overlaps that leaf's bounds.
struct tEntLeafLink
{
    cObjEntity* entity;
    int32_t leaf;
    int32_t prev;
    int32_t next;
};

enum
{
    LEAF_LINK_LEAF_MASK = 0xFFFF,
    LEAF_LINK_TOUCHED = 0x10000,
    LINK_POOL_GROWTH = 2048,   // records added each time a pool grows
};

// BSP_ENTITY_BOUND_*: the bound colours UpdateEntity leaves (orange: the
// cache served the move; white: the cache was rebuilt from the tree).
enum : uint32_t
{
    BSP_ENTITY_BOUND_CACHED = 0xFFFF7F00u,
    BSP_ENTITY_BOUND_REBUILT = 0xFFFFFFFFu,
};

template <class T>
struct tBspLinkPool
{
    T* links = nullptr;
    int count = 0;       // records in use: always the first count slots
    int capacity = 0;
};
