// Scripted force-feedback effects: components, effects and the script
// state of the DirectInput input system that records them.
#include "app/force_feedback.h"

#include <cmath>

#include "app/input_dx.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/lua_layer.h"

namespace {
constexpr float kDegreesToRadians = 0.017453292f;
}

// Both outputs are cleared first, so each early return leaves a force of 0. The direction turns
// the magnitude into a two-part vector, and m_nAxis then picks which part goes to which output;
// with axes {1, 0} the two parts swap places.
void tFFComponent::GetForce(float t, float* first, float* second) const
{
    *first = 0.0f;
    *second = 0.0f;
    // c is the fraction of the component's time that has passed. It stays 0 for an endless
    // component, so an endless ramp holds its start magnitude.
    float c = 0.0f;
    if (m_fDuration >= 0.0f)
    {
        // With start 1, duration 2 and t 1.5, c is 0.25; a ramp from 100 to 50 then gives 87.5.
        // Times before the start make c negative and times past the end make it exceed 1, so one
        // range test covers both.
        c = (t - m_fStart) / m_fDuration;
        if (c < 0.0f || c > 1.0f)
            return;
    }
    else if (t < m_fStart)
        return;
    float m;
    if (m_nType == FORCE_CONSTANT)
        m = m_fStartMagnitude;
    else if (m_nType == FORCE_RAMP)
        m = m_fStartMagnitude + (m_fEndMagnitude - m_fStartMagnitude) * c;
    else
        return;
    float angle = m_fDirection * kDegreesToRadians;
    float v[2] = {m * cosf(angle), m * sinf(angle)};
    // The test also guards the index into v: an axis number other than 0 or 1 leaves that output
    // at 0.
    if (m_nAxis[0] == 0 || m_nAxis[0] == 1)
        *first = v[m_nAxis[0]];
    if (m_nAxis[1] == 0 || m_nAxis[1] == 1)
        *second = v[m_nAxis[1]];
}

cFFEffect::cFFEffect() : m_pComponents(nullptr), m_fDuration(0.0f)
{
    GUARD_BEGIN("cFFEffect::cFFEffect");
    m_pComponents = snew<cList<tFFComponent*>>(16, 16);
    GUARD_END;
}

// The effect owns its components. Each turn deletes entry 0 before dropping it from the list, so
// the loop does not depend on the order in which removal leaves the rest.
cFFEffect::~cFFEffect()
{
    GUARD_BEGIN("cFFEffect::~cFFEffect");
    while (!m_pComponents->IsEmpty())
    {
        sdelete((*m_pComponents)[0]);
        m_pComponents->RemoveFast(0);
    }
    quietsdelete(m_pComponents);
    GUARD_END;
}

tFFComponent* cFFEffect::LastComponent()
{
    return m_pComponents->IsEmpty() ? nullptr : (*m_pComponents)[m_pComponents->GetCount() - 1];
}

// The effect owns the new component until its destructor runs. The component does not count
// towards the effect's duration until EndComponent is called.
void cFFEffect::AddComponent()
{
    GUARD_BEGIN("cFFEffect::AddComponent");
    tFFComponent* component = snew<tFFComponent>();
    m_pComponents->Insert(&component);
    GUARD_END;
}

void cFFEffect::EndComponent()
{
    const tFFComponent* last = LastComponent();
    if (!last || m_fDuration < 0.0f)
        return;   // nothing to close, or already endless
    if (last->m_fDuration < 0.0f)
        m_fDuration = -1.0f;
    else if (last->m_fStart + last->m_fDuration > m_fDuration)
        m_fDuration = last->m_fStart + last->m_fDuration;
}

// ---- the script state -------------------------------------------------------

namespace {

// The input system a script function works for: its closure's one upvalue,
// on top of the stack.
cInputDX* Owner(lua_State* L)
{
    // This reads whatever is on top of the stack, so it must run before the function pushes
    // anything.
    return static_cast<cInputDX*>(lua_touserdata(L, lua_gettop(L)));
}

float Argument(lua_State* L, int index)
{
    return static_cast<float>(lua_tonumber(L, index));
}

// A script number as an integer, truncated toward zero (0 beyond the int range).
int32_t IntArgument(lua_State* L, int index)
{
    // The range test comes before the cast because converting a double that does not fit is
    // undefined in C++. A NaN fails both comparisons and gives 0; -2.7 gives -2.
    double value = lua_tonumber(L, index);
    return value > -2147483648.0 && value < 2147483648.0 ? static_cast<int32_t>(value) : 0;
}

}   // namespace

// Creates the script state and binds the script functions to this object, which Owner later gets
// back from the closure. When the state cannot be opened, m_pFFScript stays null and nothing is
// registered.
void cInputDX::InitScript()
{
    GUARD_BEGIN("cInputDX::InitScript");
    m_pFFScript = lua_open(128, nullptr);
    if (!m_pFFScript)
        return;
    // Lua calls the global _ERRORMESSAGE with the text of a script error, so registering it here
    // sends those errors to the input log.
    static const tLuaFunction kFunctions[] = {{"NewForce", s_NewForce},       {"Component", s_Component},
                      {"Timing", s_Timing},           {"Type", s_Type},
                      {"Axes", s_Axes},               {"Direction", s_Direction},
                      {"Envelope", s_Envelope},       {"Magnitude", s_Magnitude},
                      {"EndComponent", s_EndComponent}, {"_ERRORMESSAGE", s_Lua_Error_Processing}};
    LuaRegisterOwned(m_pFFScript, this, kFunctions);
    static const tLuaConstant kConstants[] = {{"FORCE_CONSTANT", FORCE_CONSTANT}, {"FORCE_RAMP", FORCE_RAMP}};
    LuaRegisterConstants(m_pFFScript, kConstants);
    GUARD_END;
}

void cInputDX::ReleaseEffects()
{
    for (int i = 0; i < m_effects.GetCount(); ++i)
    {
        quietsdelete(m_effects[i]);
    }
    m_effects.Reset();
    // With -1 CurrentEffect finds nothing, so script calls made after the release do nothing until
    // NewForce starts another effect.
    m_nCurrentEffect = -1;
}

// Each script function: the guard under its own name, then the work on the owner.
#define FF_SCRIPT_FUNCTION(name)                   \
    int cInputDX::s_##name(lua_State* L)           \
    {                                              \
        GUARD_BEGIN("cInputDX::s_" #name);         \
        Owner(L)->func_##name(L);                  \
        return 0;                                  \
        GUARD_END;                                 \
    }
// The first line defines s_NewForce, which calls func_NewForce on the owner. The 0 returned to Lua
// is the number of results. A further script function needs a line here, an entry in kFunctions
// and its func_ body.
FF_SCRIPT_FUNCTION(NewForce)
FF_SCRIPT_FUNCTION(Component)
FF_SCRIPT_FUNCTION(Timing)
FF_SCRIPT_FUNCTION(Type)
FF_SCRIPT_FUNCTION(Axes)
FF_SCRIPT_FUNCTION(Direction)
FF_SCRIPT_FUNCTION(Envelope)
FF_SCRIPT_FUNCTION(Magnitude)
FF_SCRIPT_FUNCTION(EndComponent)
#undef FF_SCRIPT_FUNCTION

int cInputDX::s_Lua_Error_Processing(lua_State* L)
{
    GUARD_BEGIN("cInputDX::s_Lua_Error_Processing");
    const char* text = lua_tostring(L, 1);
    // The message is passed as an argument and not as the format, so percent signs in it are
    // printed as they are. lua_tostring gives null for a value that is neither a string nor a
    // number.
    cDebugSystem::SendToLog(CH_INPUT, "%s\n", text ? text : "");
    return 0;
    GUARD_END;
}

namespace {

// The effect the script describes, null while there is none.
cFFEffect* CurrentEffect(cList<cFFEffect*>& effects, int current)
{
    return current >= 0 && current < effects.GetCount() ? effects[current] : nullptr;
}

// Its last component, which the field setters work on; null while there is
// none (the setter then does nothing).
tFFComponent* CurrentComponent(cList<cFFEffect*>& effects, int current)
{
    cFFEffect* effect = CurrentEffect(effects, current);
    return effect ? effect->LastComponent() : nullptr;
}

}   // namespace

// Earlier effects stay in m_effects until ReleaseEffects; only the index of the current one moves
// on, so the script can no longer change them.
void cInputDX::func_NewForce(lua_State*)
{
    GUARD_BEGIN("cInputDX::func_NewForce");
    cFFEffect* effect = snew<cFFEffect>();
    m_nCurrentEffect = m_effects.Add(&effect);
    GUARD_END;
}

void cInputDX::func_Component(lua_State*)
{
    GUARD_BEGIN("cInputDX::func_Component");
    if (cFFEffect* effect = CurrentEffect(m_effects, m_nCurrentEffect))
        effect->AddComponent();
    GUARD_END;
}

// Timing(2, 0.5) makes the component act from 0.5 to 2.5. It has to come before EndComponent,
// which reads both values to work out the effect's duration.
void cInputDX::func_Timing(lua_State* L)
{
    GUARD_BEGIN("cInputDX::func_Timing");
    tFFComponent* component = CurrentComponent(m_effects, m_nCurrentEffect);
    if (!component)
        return;
    component->m_fDuration = Argument(L, 1);
    component->m_fStart = Argument(L, 2);
    GUARD_END;
}

void cInputDX::func_Type(lua_State* L)
{
    GUARD_BEGIN("cInputDX::func_Type");
    tFFComponent* component = CurrentComponent(m_effects, m_nCurrentEffect);
    if (!component)
        return;
    // The number is stored unchecked; GetForce gives no force for a type it does not know.
    component->m_nType = IntArgument(L, 1);
    GUARD_END;
}

void cInputDX::func_Axes(lua_State* L)
{
    GUARD_BEGIN("cInputDX::func_Axes");
    tFFComponent* component = CurrentComponent(m_effects, m_nCurrentEffect);
    if (!component)
        return;
    component->m_nAxis[0] = IntArgument(L, 1);
    component->m_nAxis[1] = IntArgument(L, 2);
    GUARD_END;
}

void cInputDX::func_Direction(lua_State* L)
{
    GUARD_BEGIN("cInputDX::func_Direction");
    tFFComponent* component = CurrentComponent(m_effects, m_nCurrentEffect);
    if (!component)
        return;
    component->m_fDirection = Argument(L, 1);
    GUARD_END;
}

void cInputDX::func_Envelope(lua_State* L)
{
    GUARD_BEGIN("cInputDX::func_Envelope");
    tFFComponent* component = CurrentComponent(m_effects, m_nCurrentEffect);
    if (!component)
        return;
    for (int i = 0; i < 4; ++i)
        component->m_fEnvelope[i] = Argument(L, i + 1);
    GUARD_END;
}

// A constant force uses only the start magnitude; the end magnitude matters to a ramp alone.
void cInputDX::func_Magnitude(lua_State* L)
{
    GUARD_BEGIN("cInputDX::func_Magnitude");
    tFFComponent* component = CurrentComponent(m_effects, m_nCurrentEffect);
    if (!component)
        return;
    component->m_fStartMagnitude = Argument(L, 1);
    component->m_fEndMagnitude = Argument(L, 2);
    GUARD_END;
}

// The component stays the last one, so setters called afterwards still change it, but the effect's
// duration follows only when EndComponent runs again.
void cInputDX::func_EndComponent(lua_State*)
{
    GUARD_BEGIN("cInputDX::func_EndComponent");
    if (cFFEffect* effect = CurrentEffect(m_effects, m_nCurrentEffect))
        effect->EndComponent();
    GUARD_END;
}
