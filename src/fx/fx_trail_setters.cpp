// The trail effect's property functions (FXTRAIL...), protocol of cFXSetter.
#include "core/guard.h"
#include "fx/fx_manager.h"
#include "fx/fx_ps.h"
#include "fx/fx_setters.h"
#include "fx/fx_trail.h"
#include "fx/property_table.h"
#include "render/shader_manager.h"

static const uint32_t kFXTrailClasses[1] = {CLASSID_CFXTRAIL};

int cFXManager::s_FXTRAILInit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_FXTRAILInit");
    cFXSetter s(L);
    s.Describe("FXTRAILInit", "%f, %f, %i", s.Float(1), s.Float(2), s.Int(3));
    cFXTrail* fx = s.Effect<cFXTrail>(kFXTrailClasses);
    if (!fx)
        return s.Result();
    // The capacity becomes an allocation at Init: no more than 65535 points.
    if (s.Int(3) > FXTRAIL_MAX_POINTS)
        return s.Refuse();
    fx->m_Ribbon.m_fLife = s.Float(1);
    fx->m_Ribbon.m_fInterval = s.Float(2);
    fx->m_Ribbon.m_nMaxPoints = s.Int(3) > 0 ? s.Int(3) : 0;
    return 0;
    GUARD_END;
}

int cFXManager::s_FXTRAILDraw(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_FXTRAILDraw");
    cFXSetter s(L);
    char name[FXPS_SHADER_NAME_SIZE];
    PTCopyText(name, sizeof(name), s.IsString(5) ? s.Text(5) : "");
    s.Describe("FXTRAILDraw", "%f, %f, %f, %f, \"%s\"", s.Float(1), s.Float(2), s.Float(3), s.Float(4), s.Text(5));
    s.ShaderResource(name);
    cFXTrail* fx = s.Effect<cFXTrail>(kFXTrailClasses);
    if (!fx)
        return s.Result();
    fx->m_Ribbon.m_fWidth = s.Float(1);
    fx->m_Ribbon.m_Color = tColor(s.Float(2), s.Float(3), s.Float(4), 1.0f);
    fx->m_Ribbon.m_nShader = shaderManager && name[0] ? shaderManager->GetShaderIndex(name) : -1;
    return 0;
    GUARD_END;
}

int cFXManager::s_MODTRAILInit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODTRAILInit");
    cFXSetter s(L);
    s.Describe("MODTRAILInit", "%f, %f, %i", s.Float(1), s.Float(2), s.Int(3));
    cModTrail* m = s.Mod<cModTrail>(CLASSID_CMODTRAIL);
    if (!m)
        return s.Result();
    // The capacity becomes an allocation at Init: no more than 65535 points.
    if (s.Int(3) > FXTRAIL_MAX_POINTS)
        return s.Refuse();
    m->m_Ribbon.m_fLife = s.Float(1);
    m->m_Ribbon.m_fInterval = s.Float(2);
    m->m_Ribbon.m_nMaxPoints = s.Int(3) > 0 ? s.Int(3) : 0;
    return 0;
    GUARD_END;
}

int cFXManager::s_MODTRAILDraw(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODTRAILDraw");
    cFXSetter s(L);
    char name[FXPS_SHADER_NAME_SIZE];
    PTCopyText(name, sizeof(name), s.IsString(5) ? s.Text(5) : "");
    s.Describe("MODTRAILDraw", "%f, %f, %f, %f, \"%s\"", s.Float(1), s.Float(2), s.Float(3), s.Float(4), s.Text(5));
    s.ShaderResource(name);
    cModTrail* m = s.Mod<cModTrail>(CLASSID_CMODTRAIL);
    if (!m)
        return s.Result();
    m->m_Ribbon.m_fWidth = s.Float(1);
    m->m_Ribbon.m_Color = tColor(s.Float(2), s.Float(3), s.Float(4), 1.0f);
    m->m_Ribbon.m_nShader = shaderManager && name[0] ? shaderManager->GetShaderIndex(name) : -1;
    return 0;
    GUARD_END;
}
