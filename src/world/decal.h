#pragma once
// tDecalStyle: one decal style as the decal script's DefineDecal makes it.
// Styles are numbered in definition order from 0 and kept by the decal
// manager; world decals and the decals of model meshes read them.
#include <cstdint>

struct tDecalStyle
{
    int32_t nShader;          // shader index of decals on world surfaces and meshes; -1 when it did not load
    int32_t nBrushShader;     // shader index of decals on brush models
    float ua, va, ub, vb;     // texture rectangle: left u, top v, right u, bottom v
    float fMinSize;           // smallest size; the edge length of a decal square on a mesh
    float fMaxSize;           // largest size of world decals
    int32_t bRandomRotation;  // non-zero: every new decal is turned by a random angle
    int32_t nReserved;        // stored, read by nothing
    float fLife;              // seconds; -1 stays until the ring retires it
};
static_assert(sizeof(tDecalStyle) == 44, "a decal style is eleven 4-byte fields");
