#pragma once
// The colour of a world surface at a point, as the effects tint what lies
// on or bounces off it (cFXManager::GetSurfaceColor). This is the narrow
// form of cBspTree::GetSurfaceColor: until the world samples its light
// maps here, a surface of the tree answers plain white (0x00FFFFFF) and an
// index outside the tree's surfaces black (0); the alpha byte carries
// nothing (callers force it). The member, when the world builds it, keeps
// this contract and this function forwards to it.
#include "math/vector.h"

class cBspTree;

unsigned int BspGetSurfaceColor(const cBspTree* tree, int surface, const tVect3& point);
