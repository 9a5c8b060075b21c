// The spark modifier's property functions (MODSPARK...), protocol of cFXSetter.
#include "core/guard.h"
#include "fx/fx_manager.h"
#include "fx/fx_mod_spark.h"
#include "fx/fx_ps.h"
#include "fx/fx_setters.h"
#include "render/shader_manager.h"

// Stores script-supplied streak settings (time and width, colour, shader, texture rectangle) in a
// spark modifier. Each function wraps the Lua state in a cFXSetter, describes the call with its
// arguments, and only then asks for the cModSpark. A null modifier ends the call with the setter's
// own result and nothing stored; otherwise the fields are written and 0 is returned.
int cFXManager::s_MODSPARKSize(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODSPARKSize");
    cFXSetter s(L);
    s.Describe("MODSPARKSize", "%f, %f", s.Float(1), s.Float(2));
    cModSpark* m = s.Mod<cModSpark>(CLASSID_CMODSPARK);
    if (!m)
        return s.Result();
    m->m_fMaxTime = s.Float(1);
    m->m_fWidth = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODSPARKColor(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODSPARKColor");
    cFXSetter s(L);
    s.Describe("MODSPARKColor", "%i, %f, %f, %f, %f", s.Int(1), s.Float(2), s.Float(3), s.Float(4), s.Float(5));
    cModSpark* m = s.Mod<cModSpark>(CLASSID_CMODSPARK);
    if (!m)
        return s.Result();
    // The colour is stored even when the flag is 0; it then has no effect on the streaks.
    m->m_bOwnColor = s.Int(1);
    m->m_Color = tColor(s.Float(2), s.Float(3), s.Float(4), s.Float(5));
    return 0;
    GUARD_END;
}

int cFXManager::s_MODSPARKShader(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODSPARKShader");
    cFXSetter s(L);
    char name[FXPS_SHADER_NAME_SIZE];
    s.ShaderProperty("MODSPARKShader", name, sizeof(name));
    cModSpark* m = s.Mod<cModSpark>(CLASSID_CMODSPARK);
    if (!m)
        return s.Result();
    // An empty name or an absent shader manager gives -1 without a lookup, and Draw adds no
    // sprites then.
    m->m_nShader = shaderManager && name[0] ? shaderManager->GetShaderIndex(name) : -1;
    return 0;
    GUARD_END;
}

int cFXManager::s_MODSPARKMapping(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODSPARKMapping");
    cFXSetter s(L);
    s.Describe("MODSPARKMapping", "%f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    cModSpark* m = s.Mod<cModSpark>(CLASSID_CMODSPARK);
    if (!m)
        return s.Result();
    m->m_TexRect = tRect<float>(s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    return 0;
    GUARD_END;
}
