#pragma once
// Flags of the world's ray casts and segment tests (cBspTree::RayHit,
// Point2Point and the surface ray queries).
#include <cstdint>

enum
{
    RAY_BRUSHES = 0x1,             // brushes of the leaves' groups and invisible brushes
    RAY_ALL_INV_BRUSHES = 0x8,     // every admitted invisible brush, not only sky ones
    RAY_PATCHES_COARSE = 0x80,     // Bezier patches at detail level 2
    RAY_PATCHES_FINE = 0x100,      // Bezier patches at level 0; wins over RAY_PATCHES_COARSE
    RAY_TERRAIN = 0x200,
    RAY_CONTENTS = 0x400,          // report a change of leaf contents (kind 8)
    RAY_SURFACE = 0x4000,          // find the world surface at a world hit
    RAY_MATERIAL = 0x8000,         // also the material; implies RAY_SURFACE
    RAY_MODEL_BOUNDS = 0x10000,    // static models by their bounds
    RAY_MODELS = 0x20000,          // static models exactly; wins over RAY_MODEL_BOUNDS
    RAY_ENTITIES = 0x40000,        // hit-testable entities by their bounds
    RAY_ENTITY_START = 0x80000,    // an entity whose bound holds the start is hit at the start
    RAY_BRUSH_MODELS = 0x20000000, // entities with a brush model against that model
    RAY_RECORD_LEAFS = int(0x80000000u),   // record the leaves entered
    // A brush or invisible brush is tested only when each of its flag bits
    // inside this mask is in the ray flags; patches by the second mask.
    RAY_BRUSH_ADMISSION = 0x10387e,
    RAY_PATCH_ADMISSION = 0x100016,
};

// 1 when every flag bit of the item inside mask is also in the ray flags.
inline int RayAdmits(uint32_t itemFlags, int rayFlags, uint32_t mask)
{
    return (itemFlags & mask & ~uint32_t(rayFlags)) == 0 ? 1 : 0;
}
