// cModelSkin: name and lifetime.
#include "model/model_skin.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "model/model_file.h"
#include "model/model_util.h"

cModelSkin::~cModelSkin()
{
    GUARD_BEGIN("cModelSkin::~cModelSkin");
    quietsfree(m_szName);
    GUARD_END;
}

void cModelSkin::SetName(const char* path)
{
    GUARD_BEGIN("cModelSkin::SetName");
    quietsfree(m_szName);
    if (!path || !*path)
        return;
    // The path form may add two characters in front; a longer path is cut
    // to what the model path rules hold.
    char buffer[MODEL_PATH_SIZE + 2];
    snprint(buffer, MODEL_PATH_SIZE, "%s", path);
    NormalizeModelPath(buffer);
    m_szName = sstrdup(buffer);
    GUARD_END;
}
