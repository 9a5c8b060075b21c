// The textures of a compiled stage.
#include "render/shader_texture.h"

#include <cstring>

#include "core/guard.h"
#include "math/scalar.h"
#include "render/shader.h"
#include "render/shader_function.h"
#include "render/shader_interface_function.h"
#include "render/shader_interface_texture.h"
#include "render/texture_manager.h"

namespace {
// Holds the texture indices of a stage and picks the one to use from the value of an index
// function. SetInterfaceTexture fills the list from a description and then installs the function;
// GetCurrentTexture scales the function's value by the number of entries and remembers the result
// until the value changes. The destructor gives the textures back to the texture manager and
// releases the function.
const float kNoIndexValue = 777.0f;   // no value picked yet
}   // namespace

SHADER_POOL(cShaderTexture, 512)

cShaderTexture::cShaderTexture()
    : m_listTextures(1, 1), m_pIndexFunction(nullptr), m_fLastIndexValue(kNoIndexValue), m_nCurrentEntry(0)
{
}

cShaderTexture::~cShaderTexture()
{
    GUARD_BEGIN("cShaderTexture::~cShaderTexture");
    if (textureManager)
        for (int i = 0; i < m_listTextures.GetCount(); ++i)
            if (m_listTextures[i] >= 0)
                textureManager->DeleteTexture(m_listTextures[i]);   // ignores TEXTURE_NO_INDEX
    m_listTextures.Reset();
    cShader::ReleaseFunction(m_pIndexFunction);
    GUARD_END;
}

void cShaderTexture::AddTexture(int index)
{
    GUARD_BEGIN("cShaderTexture::AddTexture");
    m_listTextures.Add(&index);
    GUARD_END;
}

// The function held before is released through cShader rather than deleted directly.
void cShaderTexture::SetIndexFunction(cShaderFunction* function)
{
    GUARD_BEGIN("cShaderTexture::SetIndexFunction");
    cShader::ReleaseFunction(m_pIndexFunction);
    m_pIndexFunction = function;
    GUARD_END;
}

int cShaderTexture::GetCurrentTexture()
{
    const int count = m_listTextures.GetCount();
    if (count == 0)
        return -1;
    const float value = m_pIndexFunction ? m_pIndexFunction->GetValue() : 0.0f;
    // The comparison is by bits, so a NaN that repeats unchanged counts as the same value and
    // causes no new pick.
    if (memcmp(&value, &m_fLastIndexValue, sizeof(float)) != 0)
    {
        m_fLastIndexValue = value;
        const int entry = TruncToInt(static_cast<double>(count) * value);
        // With four entries, 0.6 gives 2.4 and so entry 2; 1.0 gives 4, which is limited to entry
        // 3, and negative results become entry 0.
        m_nCurrentEntry = entry < 0 ? 0 : entry >= count ? count - 1 : entry;
    }
    // An entry added since the pick cannot have moved it out of the list.
    return m_listTextures[m_nCurrentEntry < count ? m_nCurrentEntry : count - 1];
}

void cShaderTexture::SetInterfaceTexture(const cShaderInterfaceTexture* description)
{
    GUARD_BEGIN("cShaderTexture::SetInterfaceTexture");
    for (int i = 0; i < description->GetNumEntries(); ++i)
    {
        const tShaderInterfaceTextureEntry& entry = description->GetEntry(i);
        // An entry that is not loaded is still added, as -1, so list positions keep matching the
        // description's entries.
        int index = -1;
        if (entry.flags & TEXTURE_LIGHTMAP)
            index = TEXTURE_NO_INDEX;
        else if (cShader::m_bLoadTexture && textureManager)
            index = textureManager->LoadTexture(entry.source, entry.flags, entry.name, nullptr, entry.width,
                                                entry.height);
        AddTexture(index);
    }
    SetIndexFunction(description->m_pAnimationIndex ? description->m_pAnimationIndex->GetShaderFunction() : nullptr);
    GUARD_END;
}
