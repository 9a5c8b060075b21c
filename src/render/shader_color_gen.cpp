// The colour generator of a compiled pass.
#include "render/shader_color_gen.h"

#include "core/guard.h"
#include "render/shader.h"
#include "render/shader_function.h"
#include "render/shader_interface.h"

namespace {

// Stores function in slot, giving back the reference held there before
// (also when it is the same shared function: the caller brought a new one).
void Replace(cShaderFunction*& slot, cShaderFunction* function)
{
    cShader::ReleaseFunction(slot);
    slot = function;
}

}   // namespace

// Starts as a white diffuse colour with the user state at 1 and no functions; SetInterfaceColorGen
// decides the state anew.
cShaderColorGen::cShaderColorGen()
    : m_bUserDiffuse(1), m_nType(SHADER_DISABLE), m_fDiffuse{1.0f, 1.0f, 1.0f, 1.0f}, m_pDiffuse{}, m_pSpecular{},
      m_pEmissive{}, m_pShininess(nullptr)
{
}

cShaderColorGen::~cShaderColorGen()
{
    GUARD_BEGIN("cShaderColorGen::~cShaderColorGen");
    // Taken by reference so that ReleaseFunction clears the member itself; slots already emptied
    // for constant colours are null and need no special case.
    for (cShaderFunction*& f : m_pDiffuse)
        cShader::ReleaseFunction(f);
    for (cShaderFunction*& f : m_pSpecular)
        cShader::ReleaseFunction(f);
    for (cShaderFunction*& f : m_pEmissive)
        cShader::ReleaseFunction(f);
    cShader::ReleaseFunction(m_pShininess);
    GUARD_END;
}

// Takes over the caller's reference. The index is not checked, and neither the stored diffuse
// value nor the user state follows the new function.
void cShaderColorGen::SetDiffuse(int i, cShaderFunction* function)
{
    GUARD_BEGIN("cShaderColorGen::SetDiffuse");
    Replace(m_pDiffuse[i], function);
    GUARD_END;
}

void cShaderColorGen::SetSpecular(int i, cShaderFunction* function)
{
    GUARD_BEGIN("cShaderColorGen::SetSpecular");
    Replace(m_pSpecular[i], function);
    GUARD_END;
}

void cShaderColorGen::SetEmissive(int i, cShaderFunction* function)
{
    GUARD_BEGIN("cShaderColorGen::SetEmissive");
    Replace(m_pEmissive[i], function);
    GUARD_END;
}

void cShaderColorGen::SetShininess(cShaderFunction* function)
{
    GUARD_BEGIN("cShaderColorGen::SetShininess");
    Replace(m_pShininess, function);
    GUARD_END;
}

void cShaderColorGen::SetInterfaceColorGen(const cShaderInterfaceColorGen* description)
{
    GUARD_BEGIN("cShaderColorGen::SetInterfaceColorGen");
    // An empty description slot yields null, which makes the setter clear the function held
    // before.
    auto make = [description](int slot) -> cShaderFunction* {
        const cShaderInterfaceFunction* f = description->m_pFunctions[slot];
        return f ? f->GetShaderFunction() : nullptr;
    };
    m_nType = static_cast<unsigned>(description->m_nMode);
    for (int i = 0; i < 4; ++i)
        SetDiffuse(i, make(SHADER_COLORGEN_DIFFUSE + i));
    for (int i = 0; i < 3; ++i)
    {
        SetSpecular(i, make(SHADER_COLORGEN_SPECULAR + i));
        SetEmissive(i, make(SHADER_COLORGEN_EMISSIVE + i));
    }
    SetShininess(make(SHADER_COLORGEN_SHINE));

    int constant = 1;
    // One missing or non-constant component is enough to keep all four as functions.
    for (const cShaderFunction* f : m_pDiffuse)
        if (!f || f->GetType() != SHADER_FUNCTION_CONSTANT)
            constant = 0;
    m_bUserDiffuse = constant;
    // With constants 1, 0.5, 0.5 and 0 the numbers move into m_fDiffuse and the four functions are
    // given back, leaving null slots. Otherwise m_fDiffuse keeps its earlier values.
    if (constant)
        for (int i = 0; i < 4; ++i)
        {
            // The value is read before the release, which nulls the pointer.
            m_fDiffuse[i] = m_pDiffuse[i]->GetValue();
            cShader::ReleaseFunction(m_pDiffuse[i]);
        }
    GUARD_END;
}
