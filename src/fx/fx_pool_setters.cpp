// The pool effect's property functions (POOL...), protocol of cFXSetter.
#include <cstring>

#include "core/guard.h"
#include "fx/fx_manager.h"
#include "fx/fx_pool.h"
#include "fx/fx_setters.h"

// Lets a Lua script set the growth, fade, size, turn, lighting, split mode and shader of a pool
// effect. Each function describes its call through a cFXSetter, asks it for the effect using this
// class list, and writes the fields; when no effect comes back it returns the setter's Result and
// changes nothing. Numbers are stored as read, without a range check. Growth, fade and split mode
// act from the next Update or Draw, while size, turn and lighting wait for a reset and the shader
// for Init.
static const uint32_t kFXPoolClasses[1] = {CLASSID_CFXPOOL};

int cFXManager::s_POOLGrow(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_POOLGrow");
    cFXSetter s(L);
    s.Describe("POOLGrow", "%f", s.Float(1));
    cFXPool* fx = s.Effect<cFXPool>(kFXPoolClasses);
    if (!fx)
        return s.Result();
    // A fraction of the life; 0 or less shows the final size from the first update.
    fx->m_fGrow = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_POOLFade(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_POOLFade");
    cFXSetter s(L);
    s.Describe("POOLFade", "%f", s.Float(1));
    cFXPool* fx = s.Effect<cFXPool>(kFXPoolClasses);
    if (!fx)
        return s.Result();
    // A fraction of the life counted back from its end; 0 or less never fades.
    fx->m_fFade = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_POOLSize(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_POOLSize");
    cFXSetter s(L);
    s.Describe("POOLSize", "%f, %f", s.Float(1), s.Float(2));
    cFXPool* fx = s.Effect<cFXPool>(kFXPoolClasses);
    if (!fx)
        return s.Result();
    // The two need no order: a minimum above the maximum only reverses the range the reset draws
    // from.
    fx->m_fSizeMin = s.Float(1);
    fx->m_fSizeMax = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_POOLRotation(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_POOLRotation");
    cFXSetter s(L);
    s.Describe("POOLRotation", "%i", s.Int(1));
    cFXPool* fx = s.Effect<cFXPool>(kFXPoolClasses);
    if (!fx)
        return s.Result();
    fx->m_bRandomRotation = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_POOLLighting(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_POOLLighting");
    cFXSetter s(L);
    s.Describe("POOLLighting", "%i", s.Int(1));
    cFXPool* fx = s.Effect<cFXPool>(kFXPoolClasses);
    if (!fx)
        return s.Result();
    // Values other than 1 and 2 leave the decal white.
    fx->m_nLighting = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_POOLSplitMode(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_POOLSplitMode");
    cFXSetter s(L);
    s.Describe("POOLSplitMode", "%i", s.Int(1));
    cFXPool* fx = s.Effect<cFXPool>(kFXPoolClasses);
    if (!fx)
        return s.Result();
    fx->m_nSplitMode = s.Int(1);
    return 0;
    GUARD_END;
}

// The name is kept (cut at 31 characters, a non-string as none); Init
// looks it up, so a pool made before its shader loads still finds it.
int cFXManager::s_POOLShader(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_POOLShader");
    cFXSetter s(L);
    char name[FXPS_SHADER_NAME_SIZE];
    s.ShaderProperty("POOLShader", name, sizeof(name));
    cFXPool* fx = s.Effect<cFXPool>(kFXPoolClasses);
    if (!fx)
        return s.Result();
    // Copies the full buffer, which has the same size constant as the member.
    memcpy(fx->m_szShader, name, sizeof(name));
    return 0;
    GUARD_END;
}
