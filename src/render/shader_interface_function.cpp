// Shader function descriptions: specs read from script arguments, their
// check against the kind table and the shared function they become.
#include "render/shader_interface_function.h"

#include "core/guard.h"
#include "core/strings.h"
#include "io/lua_layer.h"
#include "render/shader.h"
#include "render/shader_function_manager.h"
#include "render/shader_script_api_args.h"

namespace {
// A key count beyond this cannot be met by the arguments of one call;
// keeping it below makes doubling it safe.
const int kMostKeys = 0x3FFFFFFF;
}   // namespace

cShaderInterfaceFunction::cShaderInterfaceFunction() : m_szName(nullptr), m_listParams(1, 1) {}

cShaderInterfaceFunction::cShaderInterfaceFunction(float value) : m_szName(nullptr), m_listParams(1, 1)
{
    GUARD_BEGIN("cShaderInterfaceFunction::cShaderInterfaceFunction");
    Load(value);
    GUARD_END;
}

cShaderInterfaceFunction::~cShaderInterfaceFunction()
{
    GUARD_BEGIN("cShaderInterfaceFunction::~cShaderInterfaceFunction");
    quietsfree(m_szName);
    GUARD_END;
}

void cShaderInterfaceFunction::SetName(const char* name)
{
    GUARD_BEGIN("cShaderInterfaceFunction::SetName");
    char* copy = sstrdup(name);
    quietsfree(m_szName);
    m_szName = copy;
    GUARD_END;
}

void cShaderInterfaceFunction::ClearName()
{
    quietsfree(m_szName);
}

void cShaderInterfaceFunction::SetParam(int index, float value)
{
    GUARD_BEGIN("cShaderInterfaceFunction::SetParam");
    if (index < 0)
        return;
    const float zero = 0.0f;
    while (m_listParams.GetCount() <= index)
        m_listParams.Add(&zero);
    m_listParams[index] = value;
    GUARD_END;
}

void cShaderInterfaceFunction::Load(float value)
{
    GUARD_BEGIN("cShaderInterfaceFunction::Load");
    m_listParams.Reset();
    SetName("Constant");
    m_listParams.Add(&value);
    GUARD_END;
}

int cShaderInterfaceFunction::Load(lua_State* L, int index)
{
    GUARD_BEGIN("cShaderInterfaceFunction::Load");
    const int top = lua_gettop(L);
    if (index < 1 || index > top)
        return 0;
    if (lua_isnumber(L, index))
    {
        Load(ScriptFloat(lua_tonumber(L, index)));
        return index + 1;
    }
    if (lua_type(L, index) != LUA_TSTRING)
        return 0;

    m_listParams.Reset();
    SetName(lua_tostring(L, index));
    int wanted = GetNumParams(m_szName);
    int next = index + 1;
    int ended = 0;
    while (!ended && next <= top && lua_isnumber(L, next))
    {
        const double number = lua_tonumber(L, next++);
        if (wanted == -1)
        {
            // A key count: two numbers per key follow.
            int keys = ScriptInt(number);
            keys = keys < 0 ? 0 : keys > kMostKeys ? kMostKeys : keys;
            wanted = keys * 2;
            ended = wanted == 0 ? 1 : 0;
            continue;
        }
        const float value = ScriptFloat(number);
        m_listParams.Add(&value);
        ended = m_listParams.GetCount() >= wanted ? 1 : 0;
    }
    return next;
    GUARD_END;
}

int cShaderInterfaceFunction::GetNumParams(const char* name)
{
    return cShaderFunctionManager::GetFunctionNumParams(cShaderFunctionManager::GetFunctionType(name));
}

int cShaderInterfaceFunction::CheckValidation() const
{
    GUARD_BEGIN("cShaderInterfaceFunction::CheckValidation");
    const _tShaderFunctionType type = cShaderFunctionManager::GetFunctionType(m_szName);
    if (type == SHADER_FUNCTION_UNKNOWN)
        return 0;
    return m_listParams.GetCount() >= cShaderFunctionManager::GetFunctionNumParams(type) ? 1 : 0;
    GUARD_END;
}

cShaderFunction* cShaderInterfaceFunction::GetShaderFunction() const
{
    GUARD_BEGIN("cShaderInterfaceFunction::GetShaderFunction");
    cShaderFunctionManager* manager = cShader::GetFunctionManager();
    if (!manager)
    {
        cDebugSystem::SendToLog(CH_SHADERMAN, "No shader function manager for the function '%s'\n",
                                m_szName ? m_szName : "");
        return nullptr;
    }
    cShaderFunction* function = manager->CreateFunction(m_szName, m_listParams.GetData(), m_listParams.GetCount());
    if (!function)
    {
        const float zero = 0.0f;
        function = manager->CreateFunction("CONSTANT", &zero, 1);
    }
    return function;
    GUARD_END;
}
