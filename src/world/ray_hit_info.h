#pragma once
// tRayHitInfo: the result record of ray casts through the world, its brush
// models and the models of entities. Callers allocate it and the test that
// hits fills the fields it knows; the caller sets the others.
//
// Only the fields the model code writes and reads are here so far; the
// world's own ray casts complete the record around them (and keep them).
#include <cstdint>

#include "math/vector.h"

class cObjEntity;

// Hit kinds (`type`).
enum
{
    RAYHIT_NONE = -1,
    RAYHIT_SURFACE = 1,
    RAYHIT_BRUSH = 2,
    RAYHIT_SKY = 4,
    RAYHIT_CONTENTS = 8,
    RAYHIT_STATIC_MODEL = 16,
    RAYHIT_ENTITY = 64,
    RAYHIT_TERRAIN = 128,
    RAYHIT_PATCH = 256,
};

struct tRayHitInfo
{
    int32_t type;         // RAYHIT_*; -1 no hit
    tVect3 point;         // hit point in world space
    tVect3 normal;        // unit surface normal at the hit point
    int32_t material;     // material index of the hit surface, -1 none
    cObjEntity* entity;   // the entity hit (kind 64)
    int32_t surface;      // world surface index, -1 none
    int32_t mesh;         // mesh hit (index in level of detail 0), -1 none
    int32_t contents;     // contents of the leaves before a contents change (kind 8)
};
