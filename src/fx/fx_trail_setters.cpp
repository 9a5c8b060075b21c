// The trail effect's property functions (FXTRAIL...), protocol of cFXSetter.
#include "core/guard.h"
#include "fx/fx_manager.h"
#include "fx/fx_ps.h"
#include "fx/fx_setters.h"
#include "fx/fx_trail.h"
#include "fx/property_table.h"
#include "render/shader_manager.h"

static const uint32_t kFXTrailClasses[1] = {CLASSID_CFXTRAIL};

namespace {

// Init's three values (life, interval, maximum points) into a ribbon; a null
// ribbon is the refusal the protocol already noted.
int TrailSetTiming(cFXSetter& s, cFXTrailRibbon* ribbon)
{
    if (!ribbon)
        return s.Result();
    // The capacity becomes an allocation at Init: no more than 65535 points.
    if (s.Int(3) > FXTRAIL_MAX_POINTS)
        return s.Refuse();
    ribbon->m_fLife = s.Float(1);
    ribbon->m_fInterval = s.Float(2);
    ribbon->m_nMaxPoints = s.Int(3) > 0 ? s.Int(3) : 0;
    return 0;
}

// Draw's width, colour and shader (argument 5, cut at 31 characters; a
// non-string means none): described, the shader handed to the load batch.
struct tTrailLook
{
    char name[FXPS_SHADER_NAME_SIZE];
    tTrailLook(cFXSetter& s, const char* function)
    {
        PTCopyText(name, sizeof(name), s.IsString(5) ? s.Text(5) : "");
        s.Describe(function, "%f, %f, %f, %f, \"%s\"", s.Float(1), s.Float(2), s.Float(3), s.Float(4), s.Text(5));
        s.ShaderResource(name);
    }
    int Apply(cFXSetter& s, cFXTrailRibbon* ribbon) const
    {
        if (!ribbon)
            return s.Result();
        ribbon->m_fWidth = s.Float(1);
        ribbon->m_Color = tColor(s.Float(2), s.Float(3), s.Float(4), 1.0f);
        ribbon->m_nShader = shaderManager && name[0] ? shaderManager->GetShaderIndex(name) : -1;
        return 0;
    }
};

}   // namespace

int cFXManager::s_FXTRAILInit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_FXTRAILInit");
    cFXSetter s(L);
    s.Describe("FXTRAILInit", "%f, %f, %i", s.Float(1), s.Float(2), s.Int(3));
    cFXTrail* fx = s.Effect<cFXTrail>(kFXTrailClasses);
    return TrailSetTiming(s, fx ? &fx->m_Ribbon : nullptr);
    GUARD_END;
}

int cFXManager::s_FXTRAILDraw(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_FXTRAILDraw");
    cFXSetter s(L);
    const tTrailLook look(s, "FXTRAILDraw");
    cFXTrail* fx = s.Effect<cFXTrail>(kFXTrailClasses);
    return look.Apply(s, fx ? &fx->m_Ribbon : nullptr);
    GUARD_END;
}

int cFXManager::s_MODTRAILInit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODTRAILInit");
    cFXSetter s(L);
    s.Describe("MODTRAILInit", "%f, %f, %i", s.Float(1), s.Float(2), s.Int(3));
    cModTrail* m = s.Mod<cModTrail>(CLASSID_CMODTRAIL);
    return TrailSetTiming(s, m ? &m->m_Ribbon : nullptr);
    GUARD_END;
}

int cFXManager::s_MODTRAILDraw(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODTRAILDraw");
    cFXSetter s(L);
    const tTrailLook look(s, "MODTRAILDraw");
    cModTrail* m = s.Mod<cModTrail>(CLASSID_CMODTRAIL);
    return look.Apply(s, m ? &m->m_Ribbon : nullptr);
    GUARD_END;
}
