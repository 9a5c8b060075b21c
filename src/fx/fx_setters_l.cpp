// The property functions of line effects (L...). Each follows the protocol
// of cFXSetter: text first (text mode only), then the current effect in
// create mode when it is a line effect.
#include <cstring>

#include "core/guard.h"
#include "fx/fx_l.h"
#include "fx/fx_manager.h"
#include "fx/fx_setters.h"
#include "fx/property_table.h"

namespace {

// Must name the same class as the template argument in the helper below, since the pointer that
// comes back is used as a cFXL without another check.
const uint32_t kFXLSetterClasses[1] = {CLASSID_CFXL};

// Null sends the caller out through s.Result() with the effect unchanged. Work meant for text or
// define mode therefore has to stand before this call.
cFXL* FXLSetterEffect(cFXSetter& s)
{
    return s.Effect<cFXL>(kFXLSetterClasses);
}

}   // namespace

int cFXManager::s_LLength(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_LLength");
    cFXSetter s(L);
    s.Describe("LLength", "%f, %f", s.Float(1), s.Float(2));
    cFXL* fx = FXLSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_fLengthMin = s.Float(1);
    fx->m_fLengthMax = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_LSize(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_LSize");
    cFXSetter s(L);
    s.Describe("LSize", "%f, %f", s.Float(1), s.Float(2));
    cFXL* fx = FXLSetterEffect(s);
    if (!fx)
        return s.Result();
    // These are start and end values, not a range, unlike the minimum and maximum pairs that
    // s_LLength and s_LScale store.
    fx->m_fSizeStart = s.Float(1);
    fx->m_fSizeEnd = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_LScale(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_LScale");
    cFXSetter s(L);
    s.Describe("LScale", "%f, %f", s.Float(1), s.Float(2));
    cFXL* fx = FXLSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_fScaleMin = s.Float(1);
    fx->m_fScaleMax = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_LColor(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_LColor");
    cFXSetter s(L);
    s.DescribeKeys("LColor", 5);
    cFXL* fx = FXLSetterEffect(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_ColorKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_LColorLoop(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_LColorLoop");
    cFXSetter s(L);
    s.Describe("LColorLoop", "%i", s.Int(1));
    cFXL* fx = FXLSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_bColorLoop = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_LShader(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_LShader");
    cFXSetter s(L);
    // A name that is not a string changes nothing in any mode.
    if (!s.IsString(1))
        return 0;
    // A local array, so sizeof gives its full size and bounds the copy. A longer name is cut to
    // fit, while the text below is written from the uncut argument.
    char name[FXL_SHADER_NAME_SIZE];
    PTCopyText(name, sizeof(name), s.Text(1));
    s.Describe("LShader", "\"%s\"", s.Text(1));
    // Gets the shortened copy, so the resource named here is the one the effect stores. It comes
    // before the effect test because that test ends the call outside create mode.
    s.ShaderResource(name);
    cFXL* fx = FXLSetterEffect(s);
    if (!fx)
        return s.Result();
    // Copies the whole fixed-size buffer and not just the string, so m_szShader must hold at least
    // FXL_SHADER_NAME_SIZE bytes. Change the two sizes together.
    memcpy(fx->m_szShader, name, sizeof(name));
    return 0;
    GUARD_END;
}

int cFXManager::s_LAnimation(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_LAnimation");
    cFXSetter s(L);
    s.Describe("LAnimation", "%i, %i", s.Int(1), s.Int(2));
    cFXL* fx = FXLSetterEffect(s);
    if (!fx)
        return s.Result();
    // Both switches are written by each call; a script that changes one must repeat the other.
    fx->m_bAnimLoop = s.Int(1);
    fx->m_bAnimAbsTime = s.Int(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_LRect(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_LRect");
    cFXSetter s(L);
    s.DescribeKeys("LRect", 5);
    cFXL* fx = FXLSetterEffect(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_RectKeys);
    return 0;
    GUARD_END;
}
