// Shader function descriptions: specs read from script arguments, their
// check against the kind table and the shared function they become.
#include "render/shader_interface_function.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "io/lua_layer.h"
#include "render/shader.h"
#include "render/shader_function_manager.h"
#include "render/shader_script_api_args.h"

namespace {
const char kConstantName[] = "Constant";
static_assert(sizeof(kConstantName) <= cShaderInterfaceFunction::SHORT_NAME, "the constant's name fits the object");
// A key count beyond this cannot be met by the arguments of one call;
// keeping it below makes doubling it safe.
const int kMostKeys = 0x3FFFFFFF;
}   // namespace

SHADER_POOL(cShaderInterfaceFunction, 512)
static_assert(sizeof(cShaderInterfaceFunction) <= 64, "description functions stay at 64 bytes");

cShaderInterfaceFunction::cShaderInterfaceFunction()
    : m_szName(nullptr), m_pParams(m_fShortParams), m_nType(SHADER_FUNCTION_UNKNOWN), m_nParams(0),
      m_nParamCapacity(SHORT_PARAMS)
{
}

cShaderInterfaceFunction::~cShaderInterfaceFunction()
{
    GUARD_BEGIN("cShaderInterfaceFunction::~cShaderInterfaceFunction");
    FreeName();
    if (m_pParams != m_fShortParams)
        cDebugSystem::SafeFree(m_pParams);
    m_pParams = m_fShortParams;
    GUARD_END;
}

void cShaderInterfaceFunction::FreeName()
{
    if (m_szName != m_szShortName)
        quietsfree(m_szName);
    m_szName = nullptr;
    m_nType = SHADER_FUNCTION_UNKNOWN;
}

void cShaderInterfaceFunction::SetName(const char* name)
{
    GUARD_BEGIN("cShaderInterfaceFunction::SetName");
    if (!name)
    {
        FreeName();
        return;
    }
    const size_t length = CrtStrlen(name);
    if (length < sizeof(m_szShortName))
    {
        // The name may be this function's own (or a part of it): moved, not copied.
        CrtMemmove(m_szShortName, name, length + 1);
        if (m_szName != m_szShortName)
            quietsfree(m_szName);
        m_szName = m_szShortName;
    }
    else
    {
        char* copy = sstrdup(name);
        FreeName();
        m_szName = copy;
    }
    m_nType = cShaderFunctionManager::GetFunctionType(m_szName);
    GUARD_END;
}

void cShaderInterfaceFunction::ClearName()
{
    FreeName();
}

void cShaderInterfaceFunction::AppendParam(float value)
{
    if (m_nParams == m_nParamCapacity)
    {
        // Beyond the short list: a tracked block that doubles.
        const int capacity = m_nParamCapacity * 2;
        float* grown = static_cast<float*>(cDebugSystem::SafeMalloc(sizeof(float) * static_cast<size_t>(capacity)));
        CrtMemcpy(grown, m_pParams, sizeof(float) * static_cast<size_t>(m_nParams));
        if (m_pParams != m_fShortParams)
            cDebugSystem::SafeFree(m_pParams);
        m_pParams = grown;
        m_nParamCapacity = capacity;
    }
    m_pParams[m_nParams++] = value;
}

void cShaderInterfaceFunction::SetParam(int index, float value)
{
    GUARD_BEGIN("cShaderInterfaceFunction::SetParam");
    if (index < 0)
        return;
    while (m_nParams <= index)
        AppendParam(0.0f);
    m_pParams[index] = value;
    GUARD_END;
}

void cShaderInterfaceFunction::Load(float value)
{
    GUARD_BEGIN("cShaderInterfaceFunction::Load");
    m_nParams = 0;
    // Every description function starts as a constant: the name goes in
    // without a look-up in the kind table.
    if (m_szName != m_szShortName)
        quietsfree(m_szName);
    memcpy(m_szShortName, kConstantName, sizeof(kConstantName));   // fixed size: moves
    m_szName = m_szShortName;
    m_nType = SHADER_FUNCTION_CONSTANT;
    AppendParam(value);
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

    m_nParams = 0;
    SetName(lua_tostring(L, index));
    int wanted = cShaderFunctionManager::GetFunctionNumParams(m_nType);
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
        AppendParam(ScriptFloat(number));
        ended = m_nParams >= wanted ? 1 : 0;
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
    if (m_nType == SHADER_FUNCTION_UNKNOWN)
        return 0;
    return m_nParams >= cShaderFunctionManager::GetFunctionNumParams(m_nType) ? 1 : 0;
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
    // The kind is kept with the name: no second look-up in the kind table.
    cShaderFunction* function = manager->CreateFunction(m_nType, m_szName, m_pParams, m_nParams);
    if (!function)
    {
        const float zero = 0.0f;
        function = manager->CreateFunction(SHADER_FUNCTION_CONSTANT, "CONSTANT", &zero, 1);
    }
    return function;
    GUARD_END;
}
