#pragma once
// The colour of a world surface at a point, as the effects tint what lies
// on or bounces off it (cFXManager::GetSurfaceColor): the light-map colour
// of cBspTree::GetSurfaceColor in the low 24 bits (plain white for a surface
// without a light map), black (0) for an index outside the tree's surfaces
// or without a tree; the alpha byte carries nothing (callers force it).
#include "math/vector.h"

class cBspTree;

unsigned int BspGetSurfaceColor(const cBspTree* tree, int surface, const tVect3& point);
