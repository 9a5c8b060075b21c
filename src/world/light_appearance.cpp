// Light appearance styles and their Lua definitions.
#include "world/light_appearance.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "io/lua_layer.h"

// Keeps a table of light styles, on/off step patterns and colour lists, that are defined by Lua
// scripts, and works out whether a light is on at a given time. The constructor opens a Lua state
// and registers the definition functions with this object as their owner. A load starts again at
// slot 0; CreateAppearance then picks the current slot and the other Appearance calls fill it, so
// they must follow it in the script. GetStyle sorts the finished styles into kinds, which
// UpdateParams uses to choose the step.
const char* const g_szLightAppearanceBuiltIn =
    "CreateAppearance(\"normal\")\n"
    "CreateAppearance(\"on\") AppearanceSwitch(1, \"1\")\n"
    "CreateAppearance(\"off\") AppearanceSwitch(1, \"0\")\n"
    "CreateAppearance(\"throb01\") AppearanceSwitch(7, \"10\") AppearanceType(APPEARANCE_REPEAT)\n"
    "CreateAppearance(\"throb02\") AppearanceSwitch(7, \"1010000\") AppearanceType(APPEARANCE_REPEAT)\n"
    "CreateAppearance(\"throb03\") AppearanceSwitch(7, \"0101111\") AppearanceType(APPEARANCE_REPEAT)\n"
    "CreateAppearance(\"fast_throb01\") AppearanceSwitch(14, \"10\") AppearanceType(APPEARANCE_REPEAT)\n"
    "CreateAppearance(\"fast_throb02\") AppearanceSwitch(14, \"10100000000000\") AppearanceType(APPEARANCE_REPEAT)\n"
    "CreateAppearance(\"fast_throb03\") AppearanceSwitch(14, \"01011111111111\") AppearanceType(APPEARANCE_REPEAT)\n"
    "CreateAppearance(\"throb_on01\") AppearanceSwitch(14, \"10100001\")\n"
    "CreateAppearance(\"throb_on02\") AppearanceSwitch(14, \"11101011110101\")\n"
    "CreateAppearance(\"throb_off01\") AppearanceSwitch(14, \"0101010\")\n"
    "CreateAppearance(\"throb_off02\") AppearanceSwitch(14, \"000100010\")\n"
    "CreateAppearance(\"fire_throb01\") AppearanceSwitch(14, \"001101001\") AppearanceType(APPEARANCE_REPEAT)\n"
    "CreateAppearance(\"fire_throb02\") AppearanceSwitch(14, \"011001001010011\") AppearanceType(APPEARANCE_REPEAT)\n"
    "CreateAppearance(\"fire_throb03\") AppearanceSwitch(14, \"1100110101000110001010100\") "
    "AppearanceType(APPEARANCE_REPEAT)\n";

namespace
{

// The copy belongs to the style slot and must be freed with Release. The text must not be null,
// which the callers check first.
char* CopyText(const char* text)
{
    const size_t n = strlen(text);
    char* copy = static_cast<char*>(cDebugSystem::SafeMalloc(n + 1));
    memcpy(copy, text, n + 1);
    return copy;
}

void Release(void* block)
{
    if (block)
        cDebugSystem::SafeFree(block);
}

}   // namespace

cLightAppearance::cLightAppearance() : m_nCount(0), m_pLua(nullptr), m_nCurrent(-1)
{
    GUARD_BEGIN("cLightAppearance::cLightAppearance");
    // This must come before the early return below: Release and the destructor rely on unused
    // slots holding null pointers.
    memset(static_cast<void*>(m_styles), 0, sizeof(m_styles));
    m_pLua = lua_open(256, "LightEngine");
    if (!m_pLua)
        return;
    static const tLuaConstant constants[] = {{"APPEARANCE_NORMAL", APPEARANCE_NORMAL},
                                             {"APPEARANCE_REPEAT", APPEARANCE_REPEAT}};
    LuaRegisterConstants(m_pLua, constants);
    static const tLuaFunction functions[] = {
        {"CreateAppearance", LuaCreateAppearance}, {"AppearanceSwitch", LuaAppearanceSwitch},
        {"AppearanceColor", LuaAppearanceColor},   {"AppearanceType", LuaAppearanceType},
        {"_ERRORMESSAGE", LuaErrorMessage},
    };
    // Lua keeps this pointer for its callbacks, so the object must stay at its address while the
    // state is open.
    LuaRegisterOwned(m_pLua, this, functions);
    GUARD_END;
}

cLightAppearance::~cLightAppearance()
{
    GUARD_BEGIN("cLightAppearance::~cLightAppearance");
    // Goes through every slot, not just the first m_nCount, because a reload sets the count to 0
    // while the old slots still own their blocks.
    for (tLightStyle& s : m_styles)
    {
        Release(s.name);
        Release(s.steps);
        Release(s.colours);
    }
    memset(static_cast<void*>(m_styles), 0, sizeof(m_styles));
    if (m_pLua)
        lua_close(m_pLua);
    m_pLua = nullptr;
    GUARD_END;
}

int cLightAppearance::LoadScript(char* file)
{
    GUARD_BEGIN("cLightAppearance::LoadScript");
    // Only the numbering restarts. Old blocks stay with their slots until a definition replaces
    // them or the destructor runs.
    m_nCount = 0;
    m_nCurrent = -1;
    return m_pLua && file ? EngLuaExecuteScript(m_pLua, file) : 0;
    GUARD_END;
}

int cLightAppearance::LoadBuffer(char* text)
{
    GUARD_BEGIN("cLightAppearance::LoadBuffer");
    m_nCount = 0;
    m_nCurrent = -1;
    if (!m_pLua || !text)
        return 0;
    // lua_dostring returns 0 on success. Styles defined before an error stay in the table, since
    // each call stores its data at once.
    const int result = lua_dostring(m_pLua, text);
    if (result)
    {
        cDebugSystem::SendPrefixToLog("Error", __FILE__, __LINE__, "cLightAppearance::LoadBuffer");
        cDebugSystem::SendToLogRaiseException(CH_LIGHTENGINE, "%s in buffer: '%s'\n", EngLuaGetErrorMessage(result),
                                              text);
    }
    return 1;
    GUARD_END;
}

// ---- style kinds and evaluation ----------------------------------------------------------------

int cLightAppearance::HasOn(const tLightStyle& s)
{
    for (int i = 0; i < s.numSteps; ++i)
        if (s.steps[i] == '1')
            return 1;
    return 0;
}

int cLightAppearance::HasSwitch(const tLightStyle& s)
{
    int on = 0, off = 0;
    // Any character but '1' counts as off. "10" switches, while "1", "000" and an empty pattern do
    // not.
    for (int i = 0; i < s.numSteps; ++i)
        (s.steps[i] == '1' ? on : off) = 1;
    return on && off;
}

int cLightAppearance::GetStyle(int style)
{
    // Returns 2 for a style with colours, whatever its steps, 1 for one that switches and 0 for a
    // steady one. The index is not checked, so it must be a valid slot.
    const tLightStyle& s = m_styles[style];
    if (s.numColours > 0)
        return 2;
    return HasSwitch(s) ? 1 : 0;
}

int cLightAppearance::GetStyle(int a, int b)
{
    GUARD_BEGIN("cLightAppearance::GetStyle");
    const tLightStyle& sa = m_styles[a];
    const tLightStyle& sb = m_styles[b];
    const int ka = GetStyle(a), kb = GetStyle(b);
    // A style without steps leaves the answer to the other one. After that the order of the
    // arguments counts: "10" with "1" gives 1, but "1" with "10" gives 0.
    if (sa.numSteps <= 0)
        return kb;
    if (sb.numSteps <= 0)
        return ka;
    if (ka == 1)
        return 1;
    if (ka == 2)
        return kb == 1 ? 2 : 0;
    if (kb != 0)
        return 0;
    // Two steady styles: they differ when one is on and the other off.
    const int onA = HasOn(sa), onB = HasOn(sb);
    // Both styles are steady here, so the first step speaks for the whole pattern: "1" with "0"
    // gives 1, "1" with "1" gives 0.
    const int offA = sa.numSteps > 0 && sa.steps[0] != '1';
    const int offB = sb.numSteps > 0 && sb.steps[0] != '1';
    return (onA && offB) || (onB && offA) ? 1 : 0;
    GUARD_END;
}

void cLightAppearance::UpdateParams(int style, float time, float& startTime, tColor&, int& on)
{
    const tLightStyle& s = m_styles[style];
    const float dt = time - startTime;
    if (GetStyle(style) == 0)
    {
        // A steady style does not depend on time. Without steps the caller's value of on is left
        // as it was.
        if (s.numSteps > 0)
            on = s.steps[0] == '1';
        return;
    }
    // A time before the start (a negative step), or a style with nothing to
    // step through, says nothing about the state.
    if (s.numSteps <= 0)
        return;
    double steps = 0.0;
    // rate is in steps per unit of time. The repeating "1010000" at rate 7 has a period of 1, so
    // 2.3 after the start leaves 0.3, or 2.1 steps: index 2, which is on. The one-shot "10100001"
    // at rate 14 has passed its 8 steps after 1 and stays on its last one, also on.
    if (s.type == APPEARANCE_NORMAL)
        steps = double(dt * s.rate);
    else if (s.type == APPEARANCE_REPEAT)
        steps = double(std::fmod(dt, float(s.numSteps) / s.rate) * s.rate);
    else
        return;
    // Written as a negated comparison so that NaN is turned away too; converting it to int would
    // be undefined.
    if (!(steps >= 0.0))
        return;
    int i;
    if (steps >= double(s.numSteps))
    {
        // The remainder is below one period, but rounding in the product can still reach numSteps.
        // on then keeps its value instead of being read past the last step.
        if (s.type != APPEARANCE_NORMAL)
            return;
        i = s.numSteps - 1;   // a one-shot sequence holds its last step
    }
    else
        i = int(steps);
    on = s.steps[i] == '1';
}

// ---- Lua functions -----------------------------------------------------------------------------

cLightAppearance* cLightAppearance::Self(lua_State* L, int& args)
{
    // The owner lies on top of the stack, above the script's own arguments, so it is not counted
    // in args.
    const int top = lua_gettop(L);
    args = top - 1;
    return static_cast<cLightAppearance*>(lua_touserdata(L, top));
}

int cLightAppearance::LuaCreateAppearance(lua_State* L)
{
    int args;
    cLightAppearance* self = Self(L, args);
    // lua_error does not return, so self is valid below.
    if (args != 1 || !self)
        lua_error(L, "CreateAppearance need one parameter");
    const char* name = lua_tostring(L, 1);
    if (self->m_nCount + 1 < LIGHT_APPEARANCE_SLOTS)
    {
        self->m_nCurrent = self->m_nCount++;
        tLightStyle& s = self->m_styles[self->m_nCurrent];
        Release(s.name);
        s.name = CopyText(name ? name : "");
    }
    else
        self->m_nCurrent = -1;
    // With the table full m_nCurrent is -1, which makes the following Appearance calls do nothing
    // instead of changing the style before.
    return 0;
}

int cLightAppearance::LuaAppearanceSwitch(lua_State* L)
{
    int args;
    cLightAppearance* self = Self(L, args);
    if (args != 2 || !self || self->m_nCurrent < 0)
        return 0;
    const char* steps = lua_tostring(L, 2);
    if (!steps)
        return 0;
    tLightStyle& s = self->m_styles[self->m_nCurrent];
    s.rate = float(lua_tonumber(L, 1));
    Release(s.steps);
    // Copied because Lua owns its string and may collect it after the call. numSteps must always
    // match this text, as the evaluation uses it as the bound.
    s.steps = CopyText(steps);
    s.numSteps = int(strlen(steps));
    return 0;
}

int cLightAppearance::LuaAppearanceColor(lua_State* L)
{
    int args;
    cLightAppearance* self = Self(L, args);
    if (args < 7 || !self || self->m_nCurrent < 0)
        return 0;
    tLightStyle& s = self->m_styles[self->m_nCurrent];
    // The first argument is the rate, then come three numbers per colour, with at least two
    // colours. 7 arguments give 2 colours, the second read from 5, 6 and 7; with 9 arguments the
    // last two are ignored.
    const int n = (args - 1) / 3;
    s.colourRate = float(lua_tonumber(L, 1));
    Release(s.colours);
    s.colours = static_cast<tColor*>(cDebugSystem::SafeMalloc(sizeof(tColor) * size_t(n)));
    for (int k = 0; k < n; ++k)
        s.colours[k] = tColor(float(lua_tonumber(L, 2 + 3 * k)), float(lua_tonumber(L, 3 + 3 * k)),
                              float(lua_tonumber(L, 4 + 3 * k)), 0.0f);
    s.numColours = n;
    return 0;
}

int cLightAppearance::LuaAppearanceType(lua_State* L)
{
    int args;
    cLightAppearance* self = Self(L, args);
    if (args < 1 || !self || self->m_nCurrent < 0)
        return 0;
    const double type = lua_tonumber(L, 1);
    // Out-of-range numbers are stored as a type that does nothing.
    self->m_styles[self->m_nCurrent].type = type >= -1e9 && type <= 1e9 ? int(type) : -1;
    return 0;
}

int cLightAppearance::LuaErrorMessage(lua_State* L)
{
    // The layer has logged the message already; keep a bounded copy only.
    char buffer[512];
    // The owner takes one stack place, so a message is there only when the stack holds more than
    // one value.
    const char* text = lua_gettop(L) > 1 ? lua_tostring(L, 1) : nullptr;
    strncpy(buffer, text ? text : "", 510);
    // strncpy writes no terminator when the text has 510 characters or more.
    buffer[510] = 0;
    return 0;
}
