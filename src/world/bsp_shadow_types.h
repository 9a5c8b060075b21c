#pragma once
// Run-time records of the projected surfaces and the fake shadows: the
// polygons handed to the decals, the triangle buffers of the shadows and
// of the terrain's triangle queries, and the placement of a projected
// shadow. Pointers are the machine's own size; fields keep this order.
#include <cstdint>

#include "math/box.h"
#include "math/color.h"
#include "math/vector.h"
#include "render/render_types.h"

// One world polygon in a box, its positions in the world's projection pool.
struct tProjSurf
{
    tVect3* verts;   // first position, consecutive
    int count;       // vertex count
    tVect3 normal;   // unit normal; the vertices turn counter-clockwise about it
    int surface;     // the tSurfaceBsp it lies on
};

// Triangle output of the shadows (a triangle list of COLOR vertices). Note
// the capacities come first, unlike tTerBuffer.
struct tTriBuffer
{
    int vertexCapacity;
    int indexCapacity;
    int vertexCount;
    int indexCount;
    tVXColor* verts;
    uint16_t* indices;
};

// Triangle output of the terrain's triangle queries, sized by the caller.
struct tTerBuffer
{
    int vertexCount;
    int vertexCapacity;
    int indexCount;
    int indexCapacity;
    tVect3* verts;
    uint16_t* indices;
};

// A projected shadow: its triangles and where the light engine places
// its shadow camera.
struct tShadowData
{
    tTriBuffer tris;
    tVect3 centre;   // the caster's middle moved along the light onto its top plane
    tVect3 uAxis;    // horizontal, across the light
    tVect3 vAxis;
    tVect3 dir;      // the light direction used
    float uSize;     // full extent of the caster's bound along uAxis
    float vSize;     // full extent along vAxis
};

enum
{
    BSP_PROJ_POOL = 1024,         // positions of the projection pool
    BSP_SHADOW_VERTS = 512,       // vertices of the shared shadow buffer
    BSP_SHADOW_INDICES = 1024,    // indices of the shared shadow buffer
    BSP_PROJ_FINE_PATCHES = 0x100,   // ProjSurfsInBound: patches at full detail (else level 2)
    BSP_PROJ_WATER = 0x400,          // ProjSurfsInBound: also surfaces flagged 0x02 or water
};
