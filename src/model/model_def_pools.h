#pragma once
// The animation data pools of a model definition, for the animation canvas
// (cModelAnim::GetCanvasPool32/16): a definition owns a 32-bit and a 16-bit
// pool like an animation pak, read from its MCT_POOLS chunk, and its
// parts' animations keep their keys there.
//
// The model definition's own code defines these two functions
// (model_def.cpp): the definition's pools, null for a null definition.
#include <cstdint>

#include "model/data_pool.h"

class cModelDef;

cDataPool<uint32_t>* GetModelDefPool32(const cModelDef* def);
cDataPool<uint16_t>* GetModelDefPool16(const cModelDef* def);
