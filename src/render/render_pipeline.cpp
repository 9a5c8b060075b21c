// The base render pipeline ("GenericPipeline") and the script parameters a
// shader keeps for its pipeline.
#include "render/render_pipeline.h"

#include "core/guard.h"
#include "render/shader.h"
#include "render/shader_function.h"
#include "render/shader_texture.h"

// ---- cRenderPipeline --------------------------------------------------------------
cRenderPipeline::cRenderPipeline() : m_nRef(1), m_pSupportedTypes(nullptr), m_nNumSupportedTypes(0) {}

cRenderPipeline::~cRenderPipeline()
{
    // Frees only the array of name pointers. The strings are static literals and are not the
    // pipeline's to free.
    GUARD_BEGIN("cRenderPipeline::~cRenderPipeline");
    sdelete_array(m_pSupportedTypes);
    GUARD_END;
}

// GetClassNameA is static, so this call is bound to the base version. A derived class that does
// not override GetName reports "GenericPipeline", and the manager's lookup by name would not find
// its instance under the registered name.
const char* cRenderPipeline::GetName() const
{
    return GetClassNameA();
}

void cRenderPipeline::Process(cRSD*, const tShaderState*, const cRenderPipelineScriptParam*,
                              const cRenderPipelineParam*, const m4x4&)
{
}

int cRenderPipeline::GetParamSize() const
{
    return 0;
}

int cRenderPipeline::GetNumMinScriptTextures() const
{
    return 0;
}

int cRenderPipeline::GetNumMaxScriptTextures() const
{
    return 0;
}

int cRenderPipeline::GetNumScriptStates() const
{
    return 0;
}

int cRenderPipeline::GetNumScriptFunctions() const
{
    return 0;
}

// Empty to match the zero counts above: a script parameter object sized from them has no state or
// function entry to fill. A class that returns larger counts has to override these as well.
void cRenderPipeline::SetDefaultScriptStates(cRenderPipelineScriptParam*) const {}

void cRenderPipeline::SetDefaultScriptFunctions(cRenderPipelineScriptParam*) const {}

void cRenderPipeline::SetDefaultPipelineParam(cRenderPipelineParam*) const {}

void* cRenderPipeline::InstanceFunction()
{
    GUARD_BEGIN("cRenderPipeline::InstanceFunction");
    return snew<cRenderPipeline>();
    GUARD_END;
}

void cRenderPipeline::RegisterLuaInterface(const lua_State*) {}

void cRenderPipeline::SetSupportedStreamDataTypes(const char* const* names, int count)
{
    GUARD_BEGIN("cRenderPipeline::SetSupportedStreamDataTypes");
    // A negative count is treated as 0, which leaves a null array and a count of 0.
    const int n = count > 0 ? count : 0;
    const char** types = n ? snew_array<const char*>(static_cast<size_t>(n)) : nullptr;
    // The new array is filled before the old one is freed, so names may point into the current
    // list.
    for (int i = 0; i < n; ++i)
        types[i] = names[i];
    sdelete_array(m_pSupportedTypes);
    m_pSupportedTypes = types;
    m_nNumSupportedTypes = n;
    GUARD_END;
}

// ---- cRenderPipelineScriptParam ---------------------------------------------------------
namespace {

// A tracked array of n zeroed entries (null for n <= 0), replacing *array.
template <class T>
void Realloc(T*& array, int& count, int n)
{
    // Pointer and count are cleared before the allocation, so an allocation that throws leaves an
    // empty array with count 0 instead of a freed pointer. The old entries are not carried over,
    // even when n equals the old count.
    sdelete_array(array);
    array = nullptr;
    count = 0;
    if (n <= 0)
        return;
    array = snew_array<T>(static_cast<size_t>(n));
    // T() gives null pointers and zero states. SetFunction and DeleteFunction rely on this when
    // they test an entry for null.
    for (int i = 0; i < n; ++i)
        array[i] = T();
    count = n;
}

}   // namespace

cRenderPipelineScriptParam::cRenderPipelineScriptParam()
    : m_pTextures(nullptr), m_pFunctions(nullptr), m_pParam1(nullptr), m_pParam2(nullptr), m_pStates(nullptr),
      m_nNumTextures(0), m_nNumFunctions(0), m_nNumParam1(0), m_nNumParam2(0), m_nNumStates(0)
{
}

cRenderPipelineScriptParam::~cRenderPipelineScriptParam()
{
    GUARD_BEGIN("cRenderPipelineScriptParam::~cRenderPipelineScriptParam");
    // The entries go before the arrays, because freeing an array of pointers does not touch what
    // they point to. The index lists must also outlive DeleteAllFunctions, which removes each
    // function's index from them.
    DeleteAllTextures();
    DeleteAllFunctions();
    sdelete_array(m_pTextures);
    sdelete_array(m_pFunctions);
    quietsdelete(m_pParam1);
    quietsdelete(m_pParam2);
    sdelete_array(m_pStates);
    GUARD_END;
}

void cRenderPipelineScriptParam::AllocTextures(int n)
{
    GUARD_BEGIN("cRenderPipelineScriptParam::AllocTextures");
    Realloc(m_pTextures, m_nNumTextures, n);
    GUARD_END;
}

// Call DeleteAllFunctions first when functions are stored. Realloc drops the pointers without
// releasing their references, and the param-1 and param-2 lists would keep indices into the old
// array.
void cRenderPipelineScriptParam::AllocFunctions(int n)
{
    GUARD_BEGIN("cRenderPipelineScriptParam::AllocFunctions");
    Realloc(m_pFunctions, m_nNumFunctions, n);
    GUARD_END;
}

void cRenderPipelineScriptParam::AllocStates(int n)
{
    GUARD_BEGIN("cRenderPipelineScriptParam::AllocStates");
    Realloc(m_pStates, m_nNumStates, n);
    GUARD_END;
}

void cRenderPipelineScriptParam::SetTexture(int i, cShaderTexture* texture)
{
    m_pTextures[i] = texture;
}

void cRenderPipelineScriptParam::DeleteTexture(int i)
{
    GUARD_BEGIN("cRenderPipelineScriptParam::DeleteTexture");
    quietsdelete(m_pTextures[i]);
    GUARD_END;
}

// The array and m_nNumTextures stay as they are; only the texture objects are deleted.
void cRenderPipelineScriptParam::DeleteAllTextures()
{
    GUARD_BEGIN("cRenderPipelineScriptParam::DeleteAllTextures");
    for (int i = 0; i < m_nNumTextures; ++i)
        DeleteTexture(i);
    GUARD_END;
}

void cRenderPipelineScriptParam::AddIndex(cList<int>*& list, int i)
{
    if (!list)
        list = snew<cList<int>>(4, 4);
    list->Add(&i);
}

void cRenderPipelineScriptParam::RemoveIndex(cList<int>* list, int i)
{
    if (!list)
        return;
    // Stops at the first match, which is enough because SetFunction enters an index at most once
    // per list. Order is not kept: removing 0 from [0, 2, 5] gives [5, 2], so the k that
    // GetParam1Function takes may name another function after a removal.
    for (int k = 0; k < list->GetCount(); ++k)
        if ((*list)[k] == i)
        {
            list->RemoveFast(k);
            return;
        }
}

void cRenderPipelineScriptParam::SetFunction(int i, cShaderFunction* function)
{
    GUARD_BEGIN("cRenderPipelineScriptParam::SetFunction");
    // The old function must leave first, while its own dependence still tells which lists hold i.
    // Storing null therefore just empties the entry.
    if (m_pFunctions[i])
        DeleteFunction(i);
    m_pFunctions[i] = function;
    if (!function)
        return;
    // The two flags are tested independently. A function with both, stored at index 2, puts 2 into
    // both lists and is reached through either parameter.
    if (function->GetDependence() & SHADER_DEPEND_PARAM)
    {
        AddIndex(m_pParam1, i);
        // The count is kept beside the list so that GetNumParam1Functions can answer 0 while the
        // list is still null.
        m_nNumParam1 = m_pParam1->GetCount();
    }
    if (function->GetDependence() & SHADER_DEPEND_PARAM2)
    {
        AddIndex(m_pParam2, i);
        m_nNumParam2 = m_pParam2->GetCount();
    }
    GUARD_END;
}

void cRenderPipelineScriptParam::DeleteFunction(int i)
{
    GUARD_BEGIN("cRenderPipelineScriptParam::DeleteFunction");
    cShaderFunction* function = m_pFunctions[i];
    if (!function)
        return;
    // The dependence must be the same as when SetFunction stored the function. If a flag were lost
    // in between, the index would stay in its list and lead to an empty entry.
    if (function->GetDependence() & SHADER_DEPEND_PARAM)
    {
        RemoveIndex(m_pParam1, i);
        m_nNumParam1 = m_pParam1 ? m_pParam1->GetCount() : 0;
    }
    if (function->GetDependence() & SHADER_DEPEND_PARAM2)
    {
        RemoveIndex(m_pParam2, i);
        m_nNumParam2 = m_pParam2 ? m_pParam2->GetCount() : 0;
    }
    // Released last, since the function may be gone afterwards and its dependence is read above.
    cShader::ReleaseFunction(m_pFunctions[i]);
    GUARD_END;
}

void cRenderPipelineScriptParam::DeleteAllFunctions()
{
    GUARD_BEGIN("cRenderPipelineScriptParam::DeleteAllFunctions");
    for (int i = 0; i < m_nNumFunctions; ++i)
        DeleteFunction(i);
    GUARD_END;
}
