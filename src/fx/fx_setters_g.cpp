// The property functions of thrown-model effects (G...) and the colour of
// the one-colour sphere (XOColor). Each follows the protocol of cFXSetter:
// text first (text mode only), then the current effect of the family's
// class in create mode.
#include "core/guard.h"
#include "fx/fx_g.h"
#include "fx/fx_manager.h"
#include "fx/fx_model_common.h"
#include "fx/fx_one.h"
#include "fx/fx_setters.h"

namespace {

// Each list is tied to one C++ type: this one to cFXG in the helper below, the next one to cFXOne
// in s_XOColor. Changing a list without its template argument would hand out a pointer of the
// wrong type.
const uint32_t kFXGSetterClasses[1] = {CLASSID_CFXG};
const uint32_t kFXGSetterOneClasses[1] = {CLASSID_CFXONE};

// The G methods reach their effect through this one test, so the rule for which effects they may
// change lives here. Null means that nothing may be stored and that the method ends with
// s.Result().
cFXG* FXGSetterEffect(cFXSetter& s)
{
    return s.Effect<cFXG>(kFXGSetterClasses);
}

}   // namespace

// Does different work by mode: text mode writes the quoted name, define mode precaches the model,
// and create mode gives the name to the effect. The string test stands before Describe so that a
// wrong argument leaves no text either.
int cFXManager::s_GModel(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GModel");
    cFXSetter s(L);
    // A name that is not a string changes nothing in any mode.
    if (!s.IsString(1))
        return 0;
    const char* name = s.Text(1);
    s.Describe("GModel", "\"%s\"", name);
    // Define mode has no effect to hold the name, so this has to run before the effect test ends
    // the call. An empty name is not precached, yet create mode still passes it on to
    // SetModelName.
    if (s.Mode() == FXMODE_DEFINE && name[0])
        g_pFXModelSource->Precache(name);
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->SetModelName(name);
    return 0;
    GUARD_END;
}

int cFXManager::s_GGForce(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GGForce");
    cFXSetter s(L);
    s.Describe("GGForce", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    // Vect(1) takes the three arguments starting at 1, the same ones the text lists as separate
    // floats.
    fx->m_vGForce = s.Vect(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GFriction(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GFriction");
    cFXSetter s(L);
    s.Describe("GFriction", "%i, %f", s.Int(1), s.Float(2));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_nFrictionMode = s.Int(1);
    fx->m_fFriction = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_GColision(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GColision");
    cFXSetter s(L);
    s.Describe("GColision", "%i, %f, %f", s.Int(1), s.Float(2), s.Float(3));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_bColision = s.Int(1);
    fx->m_fColisionK = s.Float(2);
    fx->m_fColisionJitter = s.Float(3);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSize(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSize");
    cFXSetter s(L);
    // The key setters pass no argument values themselves: DescribeKeys here and FillKeys below
    // both read the call's arguments through s.
    s.DescribeKeys("GSize", 4);
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_SizeKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_GColor(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GColor");
    cFXSetter s(L);
    s.DescribeKeys("GColor", 5);
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_ColorKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSizeLoop(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSizeLoop");
    cFXSetter s(L);
    s.Describe("GSizeLoop", "%i", s.Int(1));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_bSizeLoop = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GColorLoop(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GColorLoop");
    cFXSetter s(L);
    s.Describe("GColorLoop", "%i", s.Int(1));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_bColorLoop = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GLighting(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GLighting");
    cFXSetter s(L);
    // The text carries the name GUseLight, not the name of this method. Whoever reads or searches
    // the written text has to look for that spelling.
    s.Describe("GUseLight", "%i", s.Int(1));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_nLighting = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GRotAdd(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GRotAdd");
    cFXSetter s(L);
    s.DescribeKeys("GRotAdd", 4);
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    // Only the keys change here. The switch m_bRotAdd is set by the second argument of
    // s_GRotation, so the two calls do not overwrite each other.
    s.FillKeys(fx->m_RotAddKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_GVelCone(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GVelCone");
    cFXSetter s(L);
    s.Describe("GVelCone", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_vVelCone = s.Vect(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GAVel(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GAVel");
    cFXSetter s(L);
    s.Describe("GAVel", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_vAVelParams = s.Vect(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GScale(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GScale");
    cFXSetter s(L);
    s.Describe("GScale", "%f, %f", s.Float(1), s.Float(2));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    // The two bounds are stored in argument order and are not compared or swapped: GScale(0.5, 2)
    // gives a minimum of 0.5 and a maximum of 2.
    fx->m_fScaleMin = s.Float(1);
    fx->m_fScaleMax = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_GRotation(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GRotation");
    cFXSetter s(L);
    s.Describe("GRotation", "%i, %i", s.Int(1), s.Int(2));
    cFXG* fx = FXGSetterEffect(s);
    if (!fx)
        return s.Result();
    // One call sets both fields, so a script that wants to change only the rotation mode must
    // repeat the value for m_bRotAdd.
    fx->m_nRotation = s.Int(1);
    fx->m_bRotAdd = s.Int(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_XOColor(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_XOColor");
    cFXSetter s(L);
    s.Describe("XOColor", "%f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    // This is the one method here that does not work on a cFXG, so it skips FXGSetterEffect and
    // asks for the one-colour sphere with its own class list. With a thrown model as the current
    // effect it stores nothing.
    cFXOne* fx = s.Effect<cFXOne>(kFXGSetterOneClasses);
    if (!fx)
        return s.Result();
    fx->m_Color = tColor(s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    return 0;
    GUARD_END;
}
