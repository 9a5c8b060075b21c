// cModelManager: model path processing.
#include "core/guard.h"
#include "core/strings.h"
#include "model/model_file.h"
#include "model/model_manager.h"

// Fills result through the installed path callback, or without one copies path unchanged, up to
// MODEL_PATH_SIZE and with null as empty.
void cModelManager::ProcessModelPath(const char* path, char* result, unsigned int signature)
{
    GUARD_BEGIN("cModelManager::ProcessModelPath");
    if (m_pfnProcessPath)
        m_pfnProcessPath(path, result, signature);
    else
        snprint(result, MODEL_PATH_SIZE, "%s", path ? path : "");
    GUARD_END;
}
