#pragma once
// The light payload of a generated map: an ambient colour, a directional sun
// as light 0, one radial light per room switching that room's floor light
// maps (surface links on bit 0), and one spot light.
#include <cstdint>
#include <vector>

#include "math/aabb.h"

// A room of the map and the floor surfaces its light switches.
struct tWorldGenLightRoom
{
    tAABB box;
    std::vector<int> surfaces;
};

// Styles the generated lights use (indices of the built-in styles).
enum
{
    WORLDGEN_STYLE_ON = 1,
    WORLDGEN_STYLE_THROB = 3,   // "throb01": the first room's light
};

// The payload bytes for the rooms inside world (the map's bound).
std::vector<uint8_t> WorldGenLightPayload(const std::vector<tWorldGenLightRoom>& rooms, const tAABB& world);
