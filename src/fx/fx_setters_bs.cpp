// The property functions of piece-scatter effects (BS...). Each follows the
// protocol of cFXSetter: text first (text mode only), then the current
// effect in create mode when it is a piece-scatter effect.
#include "core/guard.h"
#include "fx/fx_bs.h"
#include "fx/fx_manager.h"
#include "fx/fx_setters.h"

namespace {

// The class list and the cFXBS template argument in the helper below have to agree: a further
// class id here would let an effect of another type come back as a cFXBS pointer.
const uint32_t kFXBSSetterClasses[1] = {CLASSID_CFXBS};

// Gives null whenever the calling method must not write a field. Each method therefore calls
// Describe first, tests this pointer and leaves through s.Result() before it stores anything. A
// Describe placed after that test would not be reached in text mode.
cFXBS* FXBSSetterEffect(cFXSetter& s)
{
    return s.Effect<cFXBS>(kFXBSSetterClasses);
}

}   // namespace

// Arguments are numbered from 1 and read a second time for the store, so a change of their order
// must be made both in Describe and in the assignments. BSPush(1, 20, 5) sets mode 1, force 20 and
// radius 5.
int cFXManager::s_BSPush(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_BSPush");
    cFXSetter s(L);
    s.Describe("BSPush", "%i, %f, %f", s.Int(1), s.Float(2), s.Float(3));
    cFXBS* fx = FXBSSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_nPushMode = s.Int(1);
    fx->m_fPushForce = s.Float(2);
    fx->m_fPushRadius = s.Float(3);
    return 0;
    GUARD_END;
}

int cFXManager::s_BSUMass(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_BSUMass");
    cFXSetter s(L);
    s.Describe("BSUMass", "%f", s.Float(1));
    cFXBS* fx = FXBSSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_fUMass = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_BSFadeTime(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_BSFadeTime");
    cFXSetter s(L);
    s.Describe("BSFadeTime", "%f", s.Float(1));
    cFXBS* fx = FXBSSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_fFadeTime = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_BSSpawn(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_BSSpawn");
    cFXSetter s(L);
    s.Describe("BSSpawn", "%f", s.Float(1));
    cFXBS* fx = FXBSSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_fSpawn = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_BSFriction(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_BSFriction");
    cFXSetter s(L);
    s.Describe("BSFriction", "%i, %f", s.Int(1), s.Float(2));
    cFXBS* fx = FXBSSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_nFrictionMode = s.Int(1);
    fx->m_fFriction = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_BSColision(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_BSColision");
    cFXSetter s(L);
    s.Describe("BSColision", "%i, %f, %f", s.Int(1), s.Float(2), s.Float(3));
    cFXBS* fx = FXBSSetterEffect(s);
    if (!fx)
        return s.Result();
    // The first argument goes through Int for the text and for the field alike, so both come from
    // the same reading. The two floats are stored even when it is 0.
    fx->m_bColision = s.Int(1);
    fx->m_fColisionK = s.Float(2);
    fx->m_fColisionJitter = s.Float(3);
    return 0;
    GUARD_END;
}

int cFXManager::s_BSLighting(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_BSLighting");
    cFXSetter s(L);
    s.Describe("BSLighting", "%i", s.Int(1));
    cFXBS* fx = FXBSSetterEffect(s);
    if (!fx)
        return s.Result();
    fx->m_nLighting = s.Int(1);
    return 0;
    GUARD_END;
}
