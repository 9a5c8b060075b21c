#pragma once
// cLightAppearance: the appearance styles of switchable static lights, each
// defined by name in Lua and referred to by index: steadily on or off, a
// repeating on/off pattern, or a one-shot sequence that holds its last step.
//
// Lua functions of its state "LightEngine" (no Lua library opened):
//   CreateAppearance(name)               opens the next style (at most 31)
//   AppearanceSwitch(rate, "1010")       steps per second and the steps ('1' on)
//   AppearanceColor(rate, r, g, b, ...)  colour keys (two keys at least)
//   AppearanceType(APPEARANCE_NORMAL | APPEARANCE_REPEAT)
// A refused CreateAppearance makes the following three do nothing.
#include "math/color.h"

struct lua_State;

enum
{
    APPEARANCE_NORMAL = 0,   // one-shot: holds its last step
    APPEARANCE_REPEAT = 1,   // cyclic
    LIGHT_APPEARANCE_SLOTS = 32,
};

struct tLightStyle
{
    char* name;
    int type;
    char* steps;
    float rate;   // steps per second
    int numSteps;
    tColor* colours;
    float colourRate;
    int numColours;
};

class cLightAppearance
{
public:
    // Opens the Lua state and registers the functions; no styles yet.
    cLightAppearance();
    virtual ~cLightAppearance();
    cLightAppearance(const cLightAppearance&) = delete;
    cLightAppearance& operator=(const cLightAppearance&) = delete;

    // Restarts the definitions at index 0 and runs the script file (through
    // the file manager): 1 when it ran.
    int LoadScript(char* file);
    // Restarts the definitions at index 0 and runs text; a Lua error is
    // logged and raised as an engine error on channel 24.
    int LoadBuffer(char* text);

    // The style's kind: 2 with colour keys, 1 when its steps switch (a '1'
    // and another step), else 0. No range check.
    int GetStyle(int style);
    // How two styles compare (see the light engine's GetAppearanceStyle).
    int GetStyle(int a, int b);
    // Evaluates the style at time for a light whose style began at
    // startTime; writes only `on` (left alone where the style says nothing).
    void UpdateParams(int style, float time, float& startTime, tColor& colour, int& on);

    int GetCount() const { return m_nCount; }
    const tLightStyle& GetRecord(int style) const { return m_styles[style]; }
    lua_State* GetLua() const { return m_pLua; }

    // ---- the Lua functions (the object is their one upvalue) ----
    static int LuaCreateAppearance(lua_State* L);
    static int LuaAppearanceSwitch(lua_State* L);
    static int LuaAppearanceColor(lua_State* L);
    static int LuaAppearanceType(lua_State* L);
    static int LuaErrorMessage(lua_State* L);

private:
    int m_nCount;
    lua_State* m_pLua;
    tLightStyle m_styles[LIGHT_APPEARANCE_SLOTS];
    int m_nCurrent;

    static cLightAppearance* Self(lua_State* L, int& args);
    static int HasSwitch(const tLightStyle& s);
    static int HasOn(const tLightStyle& s);
};

// The sixteen styles the light engine defines at construction.
extern const char* const g_szLightAppearanceBuiltIn;
