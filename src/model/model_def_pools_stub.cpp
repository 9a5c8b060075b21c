// Stand-in until the model definition is built (see model_def_pools.h):
// no definition holds animation data pools yet.
#include "model/model_def_pools.h"

cDataPool<uint32_t>* GetModelDefPool32(const cModelDef*)
{
    return nullptr;
}

cDataPool<uint16_t>* GetModelDefPool16(const cModelDef*)
{
    return nullptr;
}
