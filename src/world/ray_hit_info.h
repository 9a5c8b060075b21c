#pragma once
// tRayHitInfo: the result record of ray casts through the world, its brush
// models and the models of entities. Callers allocate it and the test that
// hits fills the fields it knows; the caller sets the others.
//
// The record holds a pointer (entity), so nothing may address its fields
// by word offset: callers use the fields.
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
    tVect3 localPoint;    // hit point in the hit object's own frame (brush models, entity bones)
    tVect3 normal;        // unit surface normal at the hit point
    tVect3 localNormal;   // normal in the hit object's own frame (brush models)
    int32_t leaf;         // leaf in which the hit was found
    int32_t material;     // material index of the hit surface, -1 none
    cObjEntity* entity;   // the entity hit (kind 64)
    int32_t surface;      // world surface index, -1 none
    int32_t brush;        // brush, invisible brush or brush-model part index, -1 none
    int32_t patch;        // Bezier patch index (kind 256)
    int32_t side;         // side or polygon through which the ray entered
    int32_t model;        // static model index (kind 16)
    int32_t mesh;         // mesh hit (index in level of detail 0), -1 none
    int32_t contents;     // contents of the leaves before a contents change (kind 8)
    int32_t newContents;  // contents of the leaf entered (kind 8)
    int32_t lastLeaf;     // working: last leaf with the starting contents
    int32_t changeLeaf;   // working: first leaf with the new contents
    int32_t spare0;
    int32_t reserved;     // passed on from the world's working record for kinds 1, 4 and 8
    int32_t spare1[7];
    tVect3 step;          // working: 0.001 times the cast direction
    int32_t dirCode;      // terrain walk: sign code of the direction
    int32_t dirCodeXZ;    // terrain walk: x and z part of dirCode
    int32_t spare2[6];
};
