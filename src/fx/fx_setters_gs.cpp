// The property functions of model particle systems (GS...). Each follows
// the protocol of cFXSetter: text first (text mode only), then the current
// effect of class cFXGS in create mode.
#include <string>

#include "core/guard.h"
#include "fx/fx_gs.h"
#include "fx/fx_manager.h"
#include "fx/fx_model_common.h"
#include "fx/fx_setters.h"

namespace {

// The current model particle system of a create-mode call (null otherwise).
cFXGS* FXSetterGS(cFXSetter& s)
{
    // Unlike the other effect families, the class list is not defined beside the helper, so a
    // change to kFXGSClasses can reach other users of it. Whatever it admits is handled as a cFXGS
    // by the methods below.
    return s.Effect<cFXGS>(kFXGSClasses);
}

}   // namespace

int cFXManager::s_GSParticles(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSParticles");
    cFXSetter s(L);
    // Read once, so that the text, the limit test and the store use the same number. The text
    // shows it as the script gave it, before any limit is applied.
    const int n = s.Int(1);
    s.Describe("GSParticles", "%i", n);
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    // The capacity becomes an allocation at Init: a script may not ask for more than 65535.
    if (n > FXGS_MAX_PARTICLES)
        return s.Refuse();
    // A negative count becomes 0: -5 stores 0 and 200 stores 200. A count above the limit has
    // already left through Refuse, so the earlier capacity stays in place.
    fx->m_nMaxParticles = n > 0 ? n : 0;
    return 0;
    GUARD_END;
}

// Takes a list of names of any length and handles each mode in a branch of its own. Text and
// define mode return early, and only the last part needs an effect.
int cFXManager::s_GSModels(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSModels");
    cFXSetter s(L);
    // Only string arguments are names (a number is not read as one).
    if (s.Mode() == FXMODE_PT)
    {
        // The list is gathered first because Describe takes a fixed set of arguments. Testing
        // text.empty() places the commas correctly even after skipped arguments: ("a", 5, "b")
        // becomes "a", "b". An empty name still adds its two quotes, so a name after it gets its
        // comma too.
        std::string text;
        for (int i = 1; i <= s.Count(); ++i)
            if (s.IsString(i))
                text += std::string(text.empty() ? "" : ", ") + "\"" + s.Text(i) + "\"";
        // The names go in as an argument of "%s" and not as the format itself, so a percent sign
        // in a model name is plain text.
        s.Describe("GSModels", "%s", text.c_str());
        return 0;
    }
    if (s.Mode() == FXMODE_DEFINE)
    {
        // Every non-empty name is precached, without the FXGS_MAX_MODELS limit that create mode
        // applies below.
        for (int i = 1; i <= s.Count(); ++i)
            if (s.IsString(i) && s.Text(i)[0])
                g_pFXModelSource->Precache(s.Text(i));
        return 0;
    }
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    // A call replaces the whole list and does not add to the earlier one. The loop below appends
    // at m_nModels, so it depends on this call having reset that count.
    fx->ClearModelNames();
    // The limit counts accepted names, not arguments. Numbers and empty strings are passed over
    // without leaving a gap: ("a", 5, "", "b") fills slots 0 and 1 and ends with m_nModels at 2.
    // Names beyond the limit are dropped silently.
    for (int i = 1; i <= s.Count() && fx->m_nModels < FXGS_MAX_MODELS; ++i)
        if (s.IsString(i) && s.Text(i)[0])
        {
            // The count is used as the index before it is raised, so the names occupy slots 0 to
            // m_nModels - 1.
            fx->SetModelName(fx->m_nModels, s.Text(i));
            ++fx->m_nModels;
        }
    return 0;
    GUARD_END;
}

int cFXManager::s_GSAnimation(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSAnimation");
    cFXSetter s(L);
    // Tested before Describe, so an argument that is not a string produces no text and changes no
    // effect.
    if (!s.IsString(1))
        return 0;
    s.Describe("GSAnimation", "\"%s\"", s.Text(1));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    // An empty string keeps the animation name set earlier, so this call cannot be used to clear
    // it. Text mode has still written the empty name.
    if (s.Text(1)[0])
        fx->SetAnimName(s.Text(1));
    return 0;
    GUARD_END;
}

int cFXManager::s_GSGForce(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSGForce");
    cFXSetter s(L);
    s.Describe("GSGForce", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_vGForce = s.Vect(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSFriction(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSFriction");
    cFXSetter s(L);
    s.Describe("GSFriction", "%i, %f", s.Int(1), s.Float(2));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_nFrictionMode = s.Int(1);
    fx->m_fFriction = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSColision(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSColision");
    cFXSetter s(L);
    s.Describe("GSColision", "%i, %f, %f", s.Int(1), s.Float(2), s.Float(3));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_bColision = s.Int(1);
    fx->m_fColisionK = s.Float(2);
    fx->m_fColisionJitter = s.Float(3);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSSize(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSSize");
    cFXSetter s(L);
    s.DescribeKeys("GSSize", 4);
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_SizeKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSColor(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSColor");
    cFXSetter s(L);
    s.DescribeKeys("GSColor", 5);
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_ColorKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSSizeLoop(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSSizeLoop");
    cFXSetter s(L);
    s.Describe("GSSizeLoop", "%i", s.Int(1));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    // The flag follows Bits, while the text shows the whole integer from Int. The loop switches
    // share m_nFlags with the model switch of s_GSGenerator, so each branch sets or clears its own
    // bit and leaves the rest alone.
    if (s.Bits(1, 1))
        fx->m_nFlags |= FXGS_SIZE_LOOP;
    else
        fx->m_nFlags &= ~static_cast<uint32_t>(FXGS_SIZE_LOOP);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSColorLoop(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSColorLoop");
    cFXSetter s(L);
    s.Describe("GSColorLoop", "%i", s.Int(1));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    // Both directions are needed: without the clearing branch a script could turn the loop on but
    // never off again. The cast makes the complement an unsigned 32-bit mask, which keeps the
    // other flags.
    if (s.Bits(1, 1))
        fx->m_nFlags |= FXGS_COLOR_LOOP;
    else
        fx->m_nFlags &= ~static_cast<uint32_t>(FXGS_COLOR_LOOP);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSLighting(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSLighting");
    cFXSetter s(L);
    // The written name is GSUseLight, which differs from the method's name, as it does for thrown
    // models.
    s.Describe("GSUseLight", "%i", s.Int(1));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_nLighting = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSGenerator(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSGenerator");
    cFXSetter s(L);
    s.Describe("GSGenerator", "%i, %i", s.Int(1), s.Int(2));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_nGenerator = s.Int(1);
    // The second argument lands in the shared flag word and not in a field of its own. Leaving
    // m_nGenerator and this flag to one call means that both are replaced together.
    if (s.Bits(2, 1))
        fx->m_nFlags |= FXGS_NO_MODEL;
    else
        fx->m_nFlags &= ~static_cast<uint32_t>(FXGS_NO_MODEL);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSBurst(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSBurst");
    cFXSetter s(L);
    // The spread is a whole number of seconds.
    const float spread = static_cast<float>(s.Int(3));
    // The text prints the converted spread, so it shows the same whole number that create mode
    // stores.
    s.Describe("GSBurst", "%i, %i, %f", s.Int(1), s.Int(2), spread);
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_nBurstMin = s.Int(1);
    fx->m_nBurstMax = s.Int(2);
    fx->m_fBurstTime = spread;
    return 0;
    GUARD_END;
}

int cFXManager::s_GSDebit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSDebit");
    cFXSetter s(L);
    s.DescribeKeys("GSDebit", 2);
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_DebitKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSLife(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSLife");
    cFXSetter s(L);
    s.DescribeKeys("GSLife", 3);
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_LifeKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSShapeType(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSShapeType");
    cFXSetter s(L);
    s.Describe("GSShapeType", "%i", s.Int(1));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_nShape = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSShapeBox(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSShapeBox");
    cFXSetter s(L);
    s.Describe("GSShapeBox", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_vShapeBox = s.Vect(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSShapeSphere(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSShapeSphere");
    cFXSetter s(L);
    s.Describe("GSShapeSphere", "%f, %f", s.Float(1), s.Float(2));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_fShapeRadius = s.Float(1);
    fx->m_fShapeRadiusRand = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSVelType(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSVelType");
    cFXSetter s(L);
    s.Describe("GSVelType", "%i", s.Int(1));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_nVelType = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSVelBox(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSVelBox");
    cFXSetter s(L);
    s.Describe("GSVelBox", "%f, %f, %f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4), s.Float(5), s.Float(6));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_vVelBox = s.Vect(1);
    // The second vector starts at argument 4: GSVelBox(1, 2, 3, 4, 5, 6) gives the box (1, 2, 3)
    // and the random part (4, 5, 6).
    fx->m_vVelBoxRand = s.Vect(4);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSVelCone(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSVelCone");
    cFXSetter s(L);
    s.Describe("GSVelCone", "%f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    // Script arguments count from 1 and the array from 0, hence the i + 1: argument 4 goes to
    // m_fVelCone[3]. The bound 4 must match the array and the four values in the text.
    for (int i = 0; i < 4; ++i)
        fx->m_fVelCone[i] = s.Float(i + 1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSVelMul(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSVelMul");
    cFXSetter s(L);
    s.DescribeKeys("GSVelMul", 2);
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_VelMulKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSVelInherit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSVelInherit");
    cFXSetter s(L);
    s.Describe("GSVelInherit", "%f", s.Float(1));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_fVelInherit = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSAVel(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSAVel");
    cFXSetter s(L);
    s.Describe("GSAVel", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_vAVelParams = s.Vect(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSScale(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSScale");
    cFXSetter s(L);
    s.DescribeKeys("GSScale", 3);
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    // Scale is a key list here, whereas thrown models take a plain minimum and maximum, so the two
    // scale calls are not interchangeable.
    s.FillKeys(fx->m_ScaleKeys);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSRotation(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSRotation");
    cFXSetter s(L);
    s.Describe("GSRotation", "%i", s.Int(1));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    // One value only: the thrown-model counterpart has a second argument, which has no equivalent
    // here.
    fx->m_nRotation = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_GSSpace(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_GSSpace");
    cFXSetter s(L);
    s.Describe("GSSpace", "%i", s.Int(1));
    cFXGS* fx = FXSetterGS(s);
    if (!fx)
        return s.Result();
    fx->m_nSpace = s.Int(1);
    return 0;
    GUARD_END;
}
