#pragma once
// The records of one drawing pass of the world: the clip volume, its
// culling form with precomputed box corners, and the draw record the
// marking fills and the flush turns into draw calls (bsp_draw.cpp,
// bsp_mark.cpp, bsp_flush.cpp).
#include <cstdint>

#include "core/sort.h"
#include "math/aabb.h"
#include "math/matrix.h"
#include "math/plane.h"
#include "math/vector.h"

class cObjEntity;

enum
{
    BSP_FRUSTUM_PLANES = 32,       // room in a clip volume
    BSP_FLUSH_ENTS = 1024,         // entities one pass lists
    BSP_FLUSH_MODELS = 2048,       // static placements one pass lists
    BSP_FLUSH_DECAL_SURFS = 512,   // surfaces with decals one FlushSurfs remembers
    BSP_PLANE_MASK_ALL = 0x06543210,   // six planes to test, indices 0..5
    BSP_MIRROR_LEAFS = 320,        // leaves a mirror pass takes
};

// A clip volume: outward planes (a point is inside a plane when
// normal . p < d). The camera's has 6; portal volumes one per edge.
struct tFrustrum
{
    int numPlanes;
    _tPlane planes[BSP_FRUSTUM_PLANES];
};

// One culling plane: the plane and the indices (into a box as six floats
// min.x, min.y, min.z, max.x, max.y, max.z) of the box corners with the
// smallest and the largest normal . p.
struct tCFrustrumPlane
{
    tVect3 normal;
    float d;
    int nearCorner[3];
    int farCorner[3];
};

// The first six planes of a clip volume, ready for box tests.
struct tCFrustrum
{
    tCFrustrumPlane planes[6];

    // From the first six planes of volume (a volume with fewer repeats its last).
    void Build(const tFrustrum& volume);
};

// A static placement listed by the marking.
struct tBspFlushModel
{
    int index;
    int flags;
};

// The draw record of a pass. The world holds one, for draw depth 0; its
// arrays are sized when a level is prepared and released with it.
struct tBspFlush
{
    tVect3 eye;
    int eyeTenths[3];          // eye x 10, truncated toward zero
    int drawFrame;
    uint32_t* surfBits;        // one bit per draw-order slot
    uint32_t* drawZoneBits;    // one bit per draw zone, cleared each marked pass
    int numLeafs;
    int* leafs;                // leaves the marking stamped, in marking order
    int numEnts;
    cObjEntity* ents[BSP_FLUSH_ENTS];
    // 0 opaque entities, 1 translucent by view depth, 2 translucent unsorted.
    cSort<cObjEntity*, BSP_FLUSH_ENTS> sorts[3];
    int numModels;
    int modelCapacity;         // min(placements, BSP_FLUSH_MODELS)
    tBspFlushModel* models;
    const uint8_t* leafPvs;
    const uint8_t* modelPvs;
    uint8_t* leafPvsBuf;       // merged rows of a leaf-list pass
    uint8_t* modelPvsBuf;
    int zone;
    int zoneGroup;
    float value;               // Draw's second argument, stored unchanged
};

// A bush placement (the vegetation fills them): what the flush reads to
// bend and sway it.
struct tBspBush
{
    tAABB touchBox;
    int placement;
    cObjEntity* owner;
    tVect3 ownerPos;
    tVect3 ownerMove;
    int frame;
    uint16_t state;            // bits 0-1: bent
    int16_t slot;
    tVect3 axis;
    float angle;
    m3x3 rest;                 // row 1 is the up vector
};

// The bend of a bent bush: the rotation by its angle about its axis (vegetation.cpp).
m3x3 BspBushRotation(const tBspBush& bush);

// Rounds to the nearest integer after subtracting 0.49999988: the floor of
// v for every v not within a rounding step of an integer. Values beyond the
// int range saturate.
int BspRoundDown(float v);
