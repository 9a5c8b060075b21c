// Decal styles and their script.
#include <cmath>

#include "core/debug_system.h"
#include "io/lua_layer.h"
#include "render/shader_manager.h"
#include "world/decal.h"
#include "world/script_once.h"

namespace
{
// A script number as an int by truncation; out of range and not-a-number give 0.
int DecalStyleInt(double v)
{
    return v > -2147483648.0 && v < 2147483648.0 ? int(v) : 0;
}
}   // namespace

int cDecalManager::LoadDecalStyles(const char* file)
{
    GUARD_BEGIN("cDecalManager::LoadDecalStyles");
    if (!file || !*file)
        return 0;
    static const tLuaFunction functions[] = {{"DefineDecal", LuaDefineDecal}, {"SetDecalLife", LuaSetDecalLife}};
    if (shaderManager)
        shaderManager->BeginShadersLoad();
    const int ok =
        RunScriptOnce("DecalManager", file, this, functions, 2, "DecalManager can't read decal styles\n");
    if (shaderManager)
        shaderManager->EndShadersLoad();
    return ok;
    GUARD_END;
}

int cDecalManager::LuaDefineDecal(lua_State* L)
{
    int args;
    cDecalManager* self = static_cast<cDecalManager*>(ScriptOwner(L, args));
    if (!self)
        return 0;
    // Shaders by name: a missing or unloadable name gives -1, and the style
    // is still made so that later styles keep the numbers the script counts.
    int shaders[2] = {-1, -1};
    for (int k = 0; k < 2; ++k)
    {
        const char* name = ScriptText(L, k + 1, args);
        if (!name)
        {
            if (k == 0)
                cDebugSystem::SendToLog(0, "DecalManager: DefineDecal needs a shader name\n");
            continue;
        }
        shaders[k] = shaderManager ? shaderManager->LoadShader(name) : -1;
        if (shaders[k] >= 0)
            self->m_loadedShaders.Add(&shaders[k]);
    }
    // Missing numbers read as 0.
    auto number = [&](int i) { return i <= args ? lua_tonumber(L, i) : 0.0; };
    tDecalStyle* style = snew<tDecalStyle>();
    style->nShader = shaders[0];
    style->nBrushShader = shaders[1];
    style->ua = float(number(3));
    style->va = float(number(4));
    style->ub = float(number(5));
    style->vb = float(number(6));
    style->fMinSize = float(number(7));
    style->fMaxSize = float(number(8));
    style->bRandomRotation = DecalStyleInt(number(9));
    style->nReserved = DecalStyleInt(number(10));
    style->fLife = -1.0f;
    self->m_styles.Add(&style);
    return 0;
}

int cDecalManager::LuaSetDecalLife(lua_State* L)
{
    int args;
    cDecalManager* self = static_cast<cDecalManager*>(ScriptOwner(L, args));
    const int n = self ? self->m_styles.GetCount() : 0;
    if (n <= 0 || !self->m_styles[n - 1])
        return 0;
    // Any negative life (and what is not a number) means the decal stays.
    const float life = args >= 1 ? float(lua_tonumber(L, 1)) : 0.0f;
    self->m_styles[n - 1]->fLife = life >= 0.0f ? life : -1.0f;
    return 0;
}
