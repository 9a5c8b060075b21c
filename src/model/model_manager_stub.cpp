// Stand-in bodies of the model manager (model_manager.h).
#include "model/model_manager.h"

#include "core/guard.h"

cModelManager* modelManager = nullptr;

cModelManager::cModelManager()
{
    GUARD_BEGIN("cModelManager::cModelManager");
    GUARD_END;
}

cModelManager::~cModelManager()
{
    GUARD_BEGIN("cModelManager::~cModelManager");
    GUARD_END;
}
