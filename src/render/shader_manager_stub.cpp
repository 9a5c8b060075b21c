// The shader manager's stand-in: names, shared indices and reference
// counts, no scripts.
#include <strings.h>

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "render/shader_manager.h"

// Hands out list indices for shader names and keeps an index usable while references to it remain.
// LoadShader shares a live entry, reuses a freed slot or appends, and DeleteShader undoes one
// load. A slot without a name is free, and slots leave the list only at destruction, so indices do
// not shift. BeginShadersLoad and EndShadersLoad nest, and entries created between them stay
// uncompiled until the outermost end.
cShaderManager* shaderManager = nullptr;

namespace {
const size_t kMaxShaderName = 255;
}

cShaderManager::cShaderManager() : m_listShaders(64, 64), m_nBatchDepth(0) {}

cShaderManager::~cShaderManager()
{
    GUARD_BEGIN("cShaderManager::~cShaderManager");
    for (int i = 0; i < m_listShaders.GetCount(); ++i)
        quietsfree(m_listShaders[i].name);
    m_listShaders.Reset();
    GUARD_END;
}

void cShaderManager::BeginShadersLoad()
{
    ++m_nBatchDepth;
}

void cShaderManager::EndShadersLoad()
{
    if (m_nBatchDepth <= 0)
        return;
    // Only the outermost end marks entries: after two begins the first end takes the depth from 2
    // to 1 and returns.
    if (--m_nBatchDepth > 0)
        return;
    for (int i = 0; i < m_listShaders.GetCount(); ++i)
        if (m_listShaders[i].name)
            m_listShaders[i].compiled = 1;
}

int cShaderManager::LoadShader(const char* name)
{
    GUARD_BEGIN("cShaderManager::LoadShader");
    // The scan stops after 256 characters: a name of 255 is accepted, a longer one refused.
    if (!name || !*name || CrtStrnlen(name, kMaxShaderName + 1) > kMaxShaderName)
    {
        cDebugSystem::SendToLog(CH_SHADERMAN, "Couldn't load shader '%s'\n", name ? name : "");
        return -1;
    }
    int free = -1;
    for (int i = 0; i < m_listShaders.GetCount(); ++i)
    {
        tShader& shader = m_listShaders[i];
        if (!shader.name)
        {
            // The search goes on past a free slot, since the name may still be live further along.
            if (free < 0)
                free = i;
            continue;
        }
        if (CrtStrcasecmp(shader.name, name) == 0)
        {
            ++shader.refs;
            return i;
        }
    }
    tShader shader = {sstrdup(name), 1, m_nBatchDepth == 0 ? 1 : 0};
    if (free >= 0)
    {
        m_listShaders[free] = shader;
        return free;
    }
    return m_listShaders.Add(&shader);
    GUARD_END;
}

void cShaderManager::DeleteShader(int index)
{
    GUARD_BEGIN("cShaderManager::DeleteShader");
    if (!IsValid(index))
        return;
    tShader& shader = m_listShaders[index];
    // Two loads need two deletes: the first takes refs from 2 to 1 and the entry stays.
    if (--shader.refs > 0)
        return;
    quietsfree(shader.name);
    shader.refs = 0;
    shader.compiled = 0;
    GUARD_END;
}

int cShaderManager::IsValid(int index) const
{
    return index >= 0 && index < m_listShaders.GetCount() && m_listShaders[index].name ? 1 : 0;
}

int cShaderManager::GetRefCount(int index) const
{
    return IsValid(index) ? m_listShaders[index].refs : 0;
}

int cShaderManager::IsCompiled(int index) const
{
    return IsValid(index) ? m_listShaders[index].compiled : 0;
}

int cShaderManager::GetShaderCount() const
{
    // Freed slots stay in the list, so its length can exceed this count.
    int count = 0;
    for (int i = 0; i < m_listShaders.GetCount(); ++i)
        if (m_listShaders[i].name)
            ++count;
    return count;
}
