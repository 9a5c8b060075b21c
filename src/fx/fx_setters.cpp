// The protocol every effect property function follows.
#include "fx/fx_setters.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/guard.h"
#include "fx/fx_manager.h"
#include "fx/fx_script_exec.h"
#include "fx/property_table.h"
#include "io/lua_layer.h"
#include "render/shader_manager.h"

// Turns one Lua call into an action chosen by the manager's mode, which the constructor reads
// once. Text mode makes the Describe functions write, define and unload modes make ShaderResource
// act, and create mode makes CurrentEffect and CurrentMod return a target. Those two record a
// refusal that Result later reports, so Result has to be called after them.
const uint32_t kFXPSClasses[2] = {CLASSID_CFXPS, CLASSID_CFXPST};
// Effect casts to the caller's type on the strength of these lists alone, so a list may name only
// classes that are or derive from that type.
const uint32_t kFXPSTClasses[1] = {CLASSID_CFXPST};
const uint32_t kFXGSClasses[1] = {CLASSID_CFXGS};

cFXSetter::cFXSetter(lua_State* L) : m_pL(L), m_pManager(nullptr), m_nArgs(0), m_nMode(-1), m_bRefused(0)
{
    // Three script arguments give top 4: the manager is at 4 and m_nArgs is 3. An empty stack or
    // null manager leaves the mode at -1, which keeps the mode-guarded methods from using the
    // pointer.
    const int top = lua_gettop(L);
    if (top < 1)
        return;
    m_pManager = static_cast<cFXManager*>(lua_touserdata(L, top));
    m_nArgs = top - 1;
    if (m_pManager)
        m_nMode = m_pManager->m_nMode;
}

float cFXSetter::Float(int i) const
{
    if (i < 1 || i > m_nArgs)
        return 0.0f;
    return static_cast<float>(lua_tonumber(m_pL, i));
}

int cFXSetter::Int(int i) const
{
    if (i < 1 || i > m_nArgs)
        return 0;
    // The range is settled before the cast, which is undefined for values an int cannot hold: -2.7
    // gives -2 and 3e9 gives INT_MAX. NaN is tested first because it fails both range comparisons.
    const double d = std::trunc(static_cast<double>(lua_tonumber(m_pL, i)));
    if (!(d == d))
        return 0;
    if (d <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (d >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(d);
}

const char* cFXSetter::Text(int i) const
{
    if (i < 1 || i > m_nArgs || !lua_isstring(m_pL, i))
        return "";
    const char* text = lua_tostring(m_pL, i);
    return text ? text : "";
}

cFXBase* cFXSetter::CurrentEffect(const uint32_t* classes, int n)
{
    // Outside create mode a null is no refusal, so Result then returns no values to the script.
    if (m_nMode != FXMODE_CREATE)
        return nullptr;
    cFXBase* fx = m_pManager->m_pCurFX;
    if (fx)
        for (int k = 0; k < n; ++k)
            if (fx->m_nClassID == classes[k])
                return fx;
    m_bRefused = 1;
    return nullptr;
}

cModBase* cFXSetter::CurrentMod(uint32_t classID)
{
    if (m_nMode != FXMODE_CREATE)
        return nullptr;
    cModBase* mod = m_pManager->m_pCurMod;
    if (mod && mod->m_nClassID == classID)
        return mod;
    m_bRefused = 1;
    return nullptr;
}

int cFXSetter::Result()
{
    return m_bRefused ? Refuse() : 0;
}

int cFXSetter::Refuse()
{
    lua_pushnumber(m_pL, -1);
    return 1;
}

void cFXSetter::Describe(const char* name, const char* format, ...)
{
    if (m_nMode != FXMODE_PT)
        return;
    char text[PT_VALUE_SIZE];
    va_list args;
    va_start(args, format);
    FXFormatValuesV(text, sizeof(text), format, args);
    va_end(args);
    cFXManager::SetCmdValues(m_pManager, name, text);
}

void cFXSetter::DescribeKeys(const char* name, int width)
{
    if (m_nMode != FXMODE_PT || width < 1)
        return;
    char text[PT_VALUE_SIZE];
    int used = 0;
    text[0] = 0;
    const int tuples = m_nArgs / width;
    for (int t = 0; t < tuples && used < PT_VALUE_SIZE - 1; ++t)
        for (int c = 0; c < width && used < PT_VALUE_SIZE - 1; ++c)
        {
            const char* gap = c ? ", " : (t ? ",  " : "");
            const int n = FXFormatValues(text + used, PT_VALUE_SIZE - used, "%s%f", gap, Float(1 + t * width + c));
            // n is the uncut length, so used is held at the last byte once a value no longer fits,
            // which ends both loops.
            used = n < 0 ? PT_VALUE_SIZE - 1 : (used + n < PT_VALUE_SIZE - 1 ? used + n : PT_VALUE_SIZE - 1);
        }
    cFXManager::SetCmdValues(m_pManager, name, text);
}

void cFXSetter::ShaderResource(const char* name) const
{
    GUARD_BEGIN("cFXSetter::ShaderResource");
    if (!shaderManager || !name || !name[0])
        return;
    if (m_nMode == FXMODE_DEFINE)
    {
        shaderManager->BeginShadersLoad();
        shaderManager->LoadShader(name);
        shaderManager->EndShadersLoad();
    }
    else if (m_nMode == FXMODE_UNLOAD)
    {
        const int index = shaderManager->GetShaderIndex(name);
        if (index >= 0)
            shaderManager->DeleteShader(index);
    }
    GUARD_END;
}

void cFXSetter::ShaderProperty(const char* function, char* name, int size)
{
    GUARD_BEGIN("cFXSetter::ShaderProperty");
    // IsString has to run before Text, because lua_tostring turns a number on the stack into a
    // string in place. A number thus names no shader, though its digits are still described.
    PTCopyText(name, size, IsString(1) ? Text(1) : "");
    Describe(function, "\"%s\"", Text(1));
    ShaderResource(name);
    GUARD_END;
}

int cFXSetter::IsString(int i) const
{
    return i >= 1 && i <= m_nArgs && lua_type(m_pL, i) == LUA_TSTRING;
}
