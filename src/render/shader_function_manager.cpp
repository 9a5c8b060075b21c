// The shader function manager: the kind-name table, sharing of equal
// functions, release by reference count and the per-step evaluation.
#include "render/shader_function_manager.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"

namespace {

// Turns a kind name and a parameter list into a function object that equal requests share. A name
// is looked up in the table to get a type, the type gives the parameter count, and the list is
// searched for an equal function before a new one is built, filled and listed. Creation, release
// and time evaluation all work on that one list, so it must exist before CreateFunction is called.
// Since holders share objects, changing a function's parameters through one pointer changes it for
// every other holder.
struct tFunctionName
{
    // The longest name, INVSAWTOOTHPARAM2, takes 17 characters and its terminator.
    char name[32];
    int params;   // -1: the creator gives the count
};

// The position in the table is the type, so the order must stay that of _tShaderFunctionType. The
// PARAM2 names repeat the PARAM names in the same order, which lets InstanceNewFunction get from
// one to the other by a single subtraction. CONSTANT, at 0, has no PARAM form.
const tFunctionName s_functionNames[SHADER_FUNCTION_TYPES] = {
    {"CONSTANT", 1},          {"TIME", 2},
    {"SIN", 4},               {"TRIANGLE", 4},
    {"SQUARE", 4},            {"SAWTOOTH", 4},
    {"INVSAWTOOTH", 4},       {"DOUBLESIN", 6},
    {"KEYFRAME", -1},         {"TABLE", -1},
    {"WAVE", 6},              {"DIST", 7},
    {"WAVEUV", 5},            {"DISTUV", 5},
    {"PARAM", 2},             {"SINPARAM", 4},
    {"TRIANGLEPARAM", 4},     {"SQUAREPARAM", 4},
    {"SAWTOOTHPARAM", 4},     {"INVSAWTOOTHPARAM", 4},
    {"DOUBLESINPARAM", 6},    {"KEYFRAMEPARAM", -1},
    {"TABLEPARAM", -1},       {"WAVEPARAM", 6},
    {"DISTPARAM", 7},         {"WAVEUVPARAM", 5},
    {"DISTUVPARAM", 5},       {"PARAM2", 2},
    {"SINPARAM2", 4},         {"TRIANGLEPARAM2", 4},
    {"SQUAREPARAM2", 4},      {"SAWTOOTHPARAM2", 4},
    {"INVSAWTOOTHPARAM2", 4}, {"DOUBLESINPARAM2", 6},
    {"KEYFRAMEPARAM2", -1},   {"TABLEPARAM2", -1},
    {"WAVEPARAM2", 6},        {"DISTPARAM2", 7},
    {"WAVEUVPARAM2", 5},      {"DISTUVPARAM2", 5},
};

// The object of a type 0 to 26.
cShaderFunction* NewKind(_tShaderFunctionType type)
{
    // PARAM2 types have no case here and would give null; InstanceNewFunction brings them down to
    // their PARAM type before calling.
    switch (type)
    {
    case SHADER_FUNCTION_CONSTANT: return snew<cShaderFunctionConstant>();
    case SHADER_FUNCTION_TIME: return snew<cShaderFunctionTime>();
    case SHADER_FUNCTION_SIN: return snew<cShaderFunctionSin>();
    case SHADER_FUNCTION_TRIANGLE: return snew<cShaderFunctionTriangle>();
    case SHADER_FUNCTION_SQUARE: return snew<cShaderFunctionSquare>();
    case SHADER_FUNCTION_SAWTOOTH: return snew<cShaderFunctionSawTooth>();
    case SHADER_FUNCTION_INVSAWTOOTH: return snew<cShaderFunctionInvSawTooth>();
    case SHADER_FUNCTION_DOUBLESIN: return snew<cShaderFunctionDoubleSin>();
    case SHADER_FUNCTION_KEYFRAME: return snew<cShaderFunctionKeyFrame>();
    case SHADER_FUNCTION_TABLE: return snew<cShaderFunctionTable>();
    case SHADER_FUNCTION_WAVE: return snew<cShaderFunctionWave>();
    case SHADER_FUNCTION_DIST: return snew<cShaderFunctionDist>();
    case SHADER_FUNCTION_WAVEUV: return snew<cShaderFunctionWaveUV>();
    case SHADER_FUNCTION_DISTUV: return snew<cShaderFunctionDistUV>();
    case SHADER_FUNCTION_PARAM: return snew<cShaderFunctionParam>();
    case SHADER_FUNCTION_SINPARAM: return snew<cShaderFunctionSinParam>();
    case SHADER_FUNCTION_TRIANGLEPARAM: return snew<cShaderFunctionTriangleParam>();
    case SHADER_FUNCTION_SQUAREPARAM: return snew<cShaderFunctionSquareParam>();
    case SHADER_FUNCTION_SAWTOOTHPARAM: return snew<cShaderFunctionSawToothParam>();
    case SHADER_FUNCTION_INVSAWTOOTHPARAM: return snew<cShaderFunctionInvSawToothParam>();
    case SHADER_FUNCTION_DOUBLESINPARAM: return snew<cShaderFunctionDoubleSinParam>();
    case SHADER_FUNCTION_KEYFRAMEPARAM: return snew<cShaderFunctionKeyFrameParam>();
    case SHADER_FUNCTION_TABLEPARAM: return snew<cShaderFunctionTableParam>();
    case SHADER_FUNCTION_WAVEPARAM: return snew<cShaderFunctionWaveParam>();
    case SHADER_FUNCTION_DISTPARAM: return snew<cShaderFunctionDistParam>();
    case SHADER_FUNCTION_WAVEUVPARAM: return snew<cShaderFunctionWaveUVParam>();
    case SHADER_FUNCTION_DISTUVPARAM: return snew<cShaderFunctionDistUVParam>();
    default: return nullptr;
    }
}

// 1 when listed equals the function of that type that n parameters from
// params[0 .. count - 1] (the rest 0) would make, by cShaderFunction::Compare's rules.
int Matches(const cShaderFunction* listed, _tShaderFunctionType type, int n, const float* params, int count)
{
    // The count is compared before any parameter, so the loop below reads only parameters that the
    // listed function has.
    if (listed->GetType() != type || listed->GetNumParams() != n)
        return 0;
    // Missing values compare as 0: SIN with the two values 1, 2 matches a listed 1, 2, 0, 0.
    // Values past n are ignored. A NaN is equal to nothing, so a function holding one is never
    // shared.
    for (int i = 0; i < n; ++i)
        if (!(listed->GetParam(i) == (i < count ? params[i] : 0.0f)))
            return 0;
    return 1;
}

}   // namespace

cShaderFunctionManager::cShaderFunctionManager() : m_pFunctions(nullptr), m_fTime(0.0f)
{
    GUARD_BEGIN("cShaderFunctionManager::cShaderFunctionManager");
    AllocFunctionsList();
    GUARD_END;
}

cShaderFunctionManager::~cShaderFunctionManager()
{
    GUARD_BEGIN("cShaderFunctionManager::~cShaderFunctionManager");
    // The functions go first, because DeleteFunctionsList drops only the pointers. Holders must
    // have finished with their functions by now, whatever references they still count.
    if (m_pFunctions)
        for (int i = 0; i < m_pFunctions->GetCount(); ++i)
            sdelete((*m_pFunctions)[i]);
    DeleteFunctionsList();
    GUARD_END;
}

void cShaderFunctionManager::AllocFunctionsList()
{
    GUARD_BEGIN("cShaderFunctionManager::AllocFunctionsList");
    // Expects that no list is present, since the pointer is simply overwritten.
    m_pFunctions = snew<cList<cShaderFunction*>>(64, 16);
    GUARD_END;
}

void cShaderFunctionManager::DeleteFunctionsList()
{
    GUARD_BEGIN("cShaderFunctionManager::DeleteFunctionsList");
    if (m_pFunctions)
        m_pFunctions->Reset();
    quietsdelete(m_pFunctions);
    GUARD_END;
}

_tShaderFunctionType cShaderFunctionManager::GetFunctionType(const char* name)
{
    GUARD_BEGIN("cShaderFunctionManager::GetFunctionType");
    // A null name skips the search and ends as unknown. Otherwise the index of the match is the
    // type: "sin" stops at entry 2.
    if (name)
        for (int i = 0; i < SHADER_FUNCTION_TYPES; ++i)
            if (CrtStrcasecmp(s_functionNames[i].name, name) == 0)
                return static_cast<_tShaderFunctionType>(i);
    return SHADER_FUNCTION_UNKNOWN;
    GUARD_END;
}

int cShaderFunctionManager::GetFunctionNumParams(_tShaderFunctionType type)
{
    // The range test comes first so that an unlisted type never indexes the table.
    return type >= 0 && type < SHADER_FUNCTION_TYPES ? s_functionNames[type].params : -1;
}

cShaderFunction* cShaderFunctionManager::InstanceNewFunction(_tShaderFunctionType type, int count)
{
    GUARD_BEGIN("cShaderFunctionManager::InstanceNewFunction");
    if (type < 0 || type >= SHADER_FUNCTION_TYPES)
        return nullptr;
    const int second = type >= SHADER_FUNCTION_PARAM2 ? 1 : 0;
    cShaderFunction* function =
            NewKind(second ? static_cast<_tShaderFunctionType>(type - SHADER_FUNCTION_PARAM2_SHIFT) : type);
    // The type must be changed as well as the dependence: Matches compares types, and without this
    // a SINPARAM2 request could be given a SINPARAM function.
    if (second)
    {
        // The Param class, moved to the shader's second parameter.
        function->SetType(type);
        // Only the parameter bit is exchanged. Other bits stay, so a class that also depends on
        // time is still picked up by EvaluateTimeFunction.
        function->SetDependence((function->GetDependence() & ~static_cast<unsigned>(SHADER_DEPEND_PARAM)) |
                                SHADER_DEPEND_PARAM2);
    }
    // Nothing else points to the object yet, so a failed allocation has to delete it here before
    // the exception goes on.
    try
    {
        function->Allocate(count);
    }
    catch (...)
    {
        sdelete(function);
        throw;
    }
    return function;
    GUARD_END;
}

cShaderFunction* cShaderFunctionManager::CreateFunction(const char* name, const float* params, int count)
{
    GUARD_BEGIN("cShaderFunctionManager::CreateFunction");
    return CreateFunction(GetFunctionType(name), name, params, count);
    GUARD_END;
}

cShaderFunction* cShaderFunctionManager::CreateFunction(_tShaderFunctionType type, const char* name,
                                                        const float* params, int count)
{
    GUARD_BEGIN("cShaderFunctionManager::CreateFunction");
    if (type == SHADER_FUNCTION_UNKNOWN)
    {
        cDebugSystem::SendToLog(CH_SHADERMAN, "Unknown shader function '%s'\n", name ? name : "");
        return nullptr;
    }
    // From here count alone decides how much of params is read. A null array becomes an empty one:
    // fixed kinds then get all zeros and key lists take the fallback below.
    if (!params || count < 0)
        count = 0;
    int n = GetFunctionNumParams(type);
    if (n < 0)
    {
        // A key list needs two whole keys: one for the start, one for the period.
        if (count < 4 || (count & 1))
        {
            // Two values are a single key and five leave half a key over, so both end here; six
            // make three keys.
            cDebugSystem::SendToLog(CH_SHADERMAN,
                                    "Shader function '%s' needs two keys or more (an even count of at least 4 "
                                    "values), %d given: constant 0 used\n",
                                    name, count);
            const float zero = 0.0f;
            // This goes one level deep only, because CONSTANT has a fixed count of 1. The result
            // is listed and counted like any other, so the caller gives it back in the same way.
            return CreateFunction(SHADER_FUNCTION_CONSTANT, "CONSTANT", &zero, 1);
        }
        n = count;
    }
    else if (count < n)
    {
        // This is a warning only: SIN given 1, 2 goes on as 1, 2, 0, 0. Surplus values are dropped
        // without a message.
        cDebugSystem::SendToLog(CH_SHADERMAN, "Shader function '%s' takes %d parameters, %d given: the rest are 0\n",
                                name, n, count);
    }

    // An equal function is looked for before a new one is made: loading
    // shaders asks for the same few functions over and over.
    for (int i = 0; i < m_pFunctions->GetCount(); ++i)
    {
        cShaderFunction* listed = (*m_pFunctions)[i];
        if (Matches(listed, type, n, params, count))
        {
            // Only a hit adds a reference. A new function is listed below without AddRef, its
            // first holder being counted already.
            listed->AddRef();
            return listed;
        }
    }
    cShaderFunction* function = InstanceNewFunction(type, n);
    // Allocate leaves the contents undefined, so all n parameters are written, including those not
    // given.
    for (int i = 0; i < n; ++i)
        function->SetParam(i, i < count ? params[i] : 0.0f);
    // The value is ready at once, so a constant can be read before any evaluation.
    if (type == SHADER_FUNCTION_CONSTANT)
        function->SetValue(function->GetParam(0));
    // Until the list has taken it, the new function belongs to this call alone and is deleted if
    // the list cannot grow.
    try
    {
        m_pFunctions->Add(&function);
    }
    catch (...)
    {
        sdelete(function);
        throw;
    }
    return function;
    GUARD_END;
}

void cShaderFunctionManager::DeleteFunction(cShaderFunction* function)
{
    GUARD_BEGIN("cShaderFunctionManager::DeleteFunction");
    if (!function || !m_pFunctions)
        return;
    for (int i = 0; i < m_pFunctions->GetCount(); ++i)
    {
        // Only addresses are compared until the function is found, so a pointer that is not listed
        // is never read through.
        if ((*m_pFunctions)[i] != function)
            continue;
        if (function->DecRef() <= 0)
        {
            // The entry leaves the list before the object dies. The last entry fills the gap: A B
            // C D without B becomes A D C, so indexes used with GetFunction do not survive a
            // deletion.
            m_pFunctions->RemoveFast(i);
            sdelete(function);
        }
        return;
    }
    GUARD_END;
}

void cShaderFunctionManager::EvaluateTimeFunction(float time)
{
    GUARD_BEGIN("cShaderFunctionManager::EvaluateTimeFunction");
    m_fTime = time;
    // The count is read once, so Evaluate must not add or remove functions. Without a list only
    // the time is stored.
    const int count = m_pFunctions ? m_pFunctions->GetCount() : 0;
    for (int i = 0; i < count; ++i)
    {
        cShaderFunction* function = (*m_pFunctions)[i];
        // A function shared by many holders stands in the list once and is evaluated once per
        // call.
        if (function->GetDependence() & SHADER_DEPEND_TIME)
            function->Evaluate(time);
    }
    GUARD_END;
}
