// The shader description classes: construction with their defaults,
// ownership of their children and the small list operations.
#include "render/shader_interface.h"

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "render/shader_component_lists.h"

namespace {

// Deletes every element of a list of owned pointers and empties it.
template <class T>
void DeleteAll(cList<T*>& list)
{
    // Null entries reach sdelete too: the function list of a pipeline has them for indexes that
    // were never set.
    for (int i = 0; i < list.GetCount(); ++i)
        sdelete(list[i]);
    list.Reset();
}

// Appends an owned pointer; the object is deleted when the list cannot take it.
template <class T>
void AddOwned(cList<T*>& list, T* object)
{
    // The object belongs to the list from the moment of the call, whether or not it succeeds. A
    // caller must therefore not delete it again when an exception comes out.
    try
    {
        list.Add(&object);
    }
    catch (...)
    {
        sdelete(object);
        throw;
    }
}

// First sizes of the lists every description has: a shader's passes and
// a pass's stages hold two without growing (most shaders have one or two),
// and a stage keeps room for one texture deformation (most have none; the
// list then grows by 16). A script may call BeginShader in a loop: the
// passes then grow by kScriptPassesGrowth, so thousands cost a few copies
// of the list rather than one per pass.
const int kScriptPasses = 2;
// The capacity goes from 2 to 66, then to 130, and so on.
const int kScriptPassesGrowth = 64;
const int kPassStages = 2;
const int kStageDeformations = 1;

}   // namespace

void ShaderPoolTooSmall(const char* name, size_t size)
{
    GUARD_BEGIN("ShaderPoolTooSmall");
    // The cast is needed because %d reads an int, while size_t can be wider.
    ENGINE_ERROR(CH_SHADERMAN, "A %s of %d bytes does not fit its pool\n", name, static_cast<int>(size));
    GUARD_END;
}

SHADER_POOL(cShaderInterfaceState, 512)
SHADER_POOL(cShaderInterfaceColorGen, 64)
SHADER_POOL(cShaderInterfaceTextureDeformation, 64)
SHADER_POOL(cShaderInterfaceStage, 256)
SHADER_POOL(cShaderInterfaceBlend, 512)
SHADER_POOL(cShaderInterfacePass, 256)
SHADER_POOL(cShaderInterfaceVertexDeformation, 256)
SHADER_POOL(cShaderInterfacePipeline, 16)
SHADER_POOL(cShaderInterfaceScript, 256)

// ---- state -------------------------------------------------------------------------
cShaderInterfaceState::cShaderInterfaceState()
    : m_nUserFlags(0), m_nFlags(0), m_nBufferType(0), m_nMaterial(0), m_fTessSize(0.0f),
      m_nGeometryCompileMethod(RW_METHOD_DEFAULT_TRISTRIP)
{
}

cShaderInterfaceState::~cShaderInterfaceState() {}

// ---- colour generator ------------------------------------------------------------------
cShaderInterfaceColorGen::cShaderInterfaceColorGen() : m_nMode(SHADER_DISABLE), m_pFunctions{}
{
    // A constant function is made without anything that could throw.
    for (int i = 0; i < SHADER_COLORGEN_FUNCTIONS; ++i)
        m_pFunctions[i] = ::new (static_cast<void*>(m_slots[i]))
                cShaderInterfaceFunction(i < SHADER_COLORGEN_EMISSIVE ? 1.0f : 0.0f);
}

cShaderInterfaceColorGen::~cShaderInterfaceColorGen()
{
    GUARD_BEGIN("cShaderInterfaceColorGen::~cShaderInterfaceColorGen");
    // The functions were built by placement new in m_slots, inside the generator itself. They have
    // no memory block of their own to free, so the destructor is called directly and sdelete must
    // not be used on them.
    for (cShaderInterfaceFunction*& function : m_pFunctions)
    {
        // Most generators are dropped as their stage made them: constants
        // that own no block, whose destructor would release nothing.
        if (function && !function->OwnsNothing())
            function->~cShaderInterfaceFunction();
        function = nullptr;
    }
    GUARD_END;
}

// ---- texture deformation ------------------------------------------------------------------
cShaderInterfaceTextureDeformation::cShaderInterfaceTextureDeformation(_tShaderInterfaceTextureDeformation type)
    : m_nType(type), m_listFunctions(3, 1)
{
}

cShaderInterfaceTextureDeformation::~cShaderInterfaceTextureDeformation()
{
    GUARD_BEGIN("cShaderInterfaceTextureDeformation::~cShaderInterfaceTextureDeformation");
    // The list holds the only owning pointers, so the functions end with their deformation.
    DeleteAll(m_listFunctions);
    GUARD_END;
}

int cShaderInterfaceTextureDeformation::GetNumFunctionsNeeded(int type)
{
    // Indexed by deformation type: type 3 needs nine functions, type 2 needs two. AddFunction does
    // not check against these counts, so the code that fills a deformation has to compare them
    // itself.
    static const int s_needed[SHADER_TEXDEF_TYPES] = {3, 4, 2, 9, 4, 2};
    return type >= 0 && type < SHADER_TEXDEF_TYPES ? s_needed[type] : 0;
}

void cShaderInterfaceTextureDeformation::AddFunction(cShaderInterfaceFunction* function)
{
    GUARD_BEGIN("cShaderInterfaceTextureDeformation::AddFunction");
    // Functions keep the order in which they are added, and the deformation owns each from here
    // on.
    AddOwned(m_listFunctions, function);
    GUARD_END;
}

// ---- stage ------------------------------------------------------------------------------------
cShaderInterfaceStage::cShaderInterfaceStage()
    : m_pTexture(nullptr), m_nMappingSource(SHADER_DEFAULT), m_listTextureDeformations(kStageDeformations, 16),
      m_nFlags(0), m_nOperation(SHADER_REPLACE), m_pColorGen(nullptr), m_nAddressMode(SHADER_WRAP), m_fMipValue1(-6.0f),
      m_nMipValue2(0)
{
    GUARD_BEGIN("cShaderInterfaceStage::cShaderInterfaceStage");
    // This first allocation stands outside the try block because there is nothing yet to release
    // if it fails.
    m_pTexture = snew<cShaderInterfaceTexture>();
    try
    {
        // When a constructor throws, the destructor of its class does not run. The texture must
        // then be released by hand, while the list member is destroyed by the language.
        m_pColorGen = snew<cShaderInterfaceColorGen>();
    }
    catch (...)
    {
        quietsdelete(m_pTexture);
        throw;
    }
    GUARD_END;
}

cShaderInterfaceStage::~cShaderInterfaceStage()
{
    GUARD_BEGIN("cShaderInterfaceStage::~cShaderInterfaceStage");
    quietsdelete(m_pTexture);
    // Each deformation deletes its own functions in turn, so nothing below this level needs
    // handling here.
    DeleteAll(m_listTextureDeformations);
    quietsdelete(m_pColorGen);
    GUARD_END;
}

// ---- blend ---------------------------------------------------------------------------------------
cShaderInterfaceBlend::cShaderInterfaceBlend()
    : m_nMode(SHADER_BLEND), m_nSrc(SHADER_ONE), m_nDest(SHADER_ZERO), m_pAlphaRef(nullptr)
{
    GUARD_BEGIN("cShaderInterfaceBlend::cShaderInterfaceBlend");
    // The reference is a function object rather than a plain number, starting as the constant 128.
    // It is the only allocation here, so no cleanup is needed if it throws.
    m_pAlphaRef = snew<cShaderInterfaceFunction>(128.0f);
    GUARD_END;
}

cShaderInterfaceBlend::~cShaderInterfaceBlend()
{
    GUARD_BEGIN("cShaderInterfaceBlend::~cShaderInterfaceBlend");
    quietsdelete(m_pAlphaRef);
    GUARD_END;
}

// ---- pass -----------------------------------------------------------------------------------------
cShaderInterfacePass::cShaderInterfacePass()
    : m_nCulling(SHADER_CCW), m_nDepthFunction(SHADER_LESSEQUAL), m_nPassNumber(0), m_nFlags(0),
      m_listStages(kPassStages, 1), m_pBlend(nullptr)
{
    GUARD_BEGIN("cShaderInterfacePass::cShaderInterfacePass");
    // A pass has a blend from the start, and the destructor deletes it along with the stages.
    m_pBlend = snew<cShaderInterfaceBlend>();
    GUARD_END;
}

cShaderInterfacePass::~cShaderInterfacePass()
{
    GUARD_BEGIN("cShaderInterfacePass::~cShaderInterfacePass");
    // Deleting a stage also takes its texture, deformations and colour generator.
    DeleteAll(m_listStages);
    quietsdelete(m_pBlend);
    GUARD_END;
}

void cShaderInterfacePass::AddStage(cShaderInterfaceStage* stage)
{
    GUARD_BEGIN("cShaderInterfacePass::AddStage");
    AddOwned(m_listStages, stage);
    GUARD_END;
}

void cShaderInterfacePass::InsertStage(int index, cShaderInterfaceStage* stage)
{
    GUARD_BEGIN("cShaderInterfacePass::InsertStage");
    // The count from before the append is both the upper limit for index and the place where the
    // shifting starts.
    const int count = m_listStages.GetCount();
    // Positions outside the list are moved to its ends: with three stages, -5 becomes 0 and 9
    // becomes 3, which appends.
    index = index < 0 ? 0 : index > count ? count : index;
    // The append comes first because it is the only step that can fail. If it throws, the stage is
    // deleted and the existing order is untouched.
    AddOwned(m_listStages, stage);
    // Runs from the end down so that each pointer is copied before its place is overwritten.
    // Inserting X at 1 into A B C gives A B C X, then A B C C, then A B B C, and the line after
    // the loop makes it A X B C.
    for (int i = count; i > index; --i)
        m_listStages[i] = m_listStages[i - 1];
    m_listStages[index] = stage;
    GUARD_END;
}

// ---- vertex deformation ------------------------------------------------------------------------------
cShaderInterfaceVertexDeformation::cShaderInterfaceVertexDeformation() : m_pFunctions{}, m_pOperations{} {}

cShaderInterfaceVertexDeformation::~cShaderInterfaceVertexDeformation()
{
    GUARD_BEGIN("cShaderInterfaceVertexDeformation::~cShaderInterfaceVertexDeformation");
    // A component that never received a function has no list. The functions are deleted here,
    // before DeleteComponentLists is handed the lists; operations are plain values and need no
    // such step.
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
        if (m_pFunctions[c])
            DeleteAll(*m_pFunctions[c]);
    DeleteComponentLists(m_pFunctions, m_pOperations);
    GUARD_END;
}

void cShaderInterfaceVertexDeformation::AddFunction(int c, cShaderInterfaceFunction* function)
{
    GUARD_BEGIN("cShaderInterfaceVertexDeformation::AddFunction");
    // The function was handed over with the call, so it is deleted even when the component does
    // not exist. The caller gets no sign of this.
    if (c < 0 || c >= SHADER_COMPONENTS)
    {
        sdelete(function);
        return;
    }
    // Lists are made on first use, so an unused component costs only a null pointer.
    if (!m_pFunctions[c])
    {
        try
        {
            m_pFunctions[c] = snew<cList<cShaderInterfaceFunction*>>(1, 1);
        }
        catch (...)
        {
            sdelete(function);
            throw;
        }
    }
    // Stays outside the try block above: AddOwned deletes the function on failure itself, and a
    // second delete must not follow.
    AddOwned(*m_pFunctions[c], function);
    GUARD_END;
}

void cShaderInterfaceVertexDeformation::AddOperation(int c, _tRenderOperation operation)
{
    GUARD_BEGIN("cShaderInterfaceVertexDeformation::AddOperation");
    // An operation is passed by value, so a wrong component leaves nothing to release.
    if (c < 0 || c >= SHADER_COMPONENTS)
        return;
    if (!m_pOperations[c])
        m_pOperations[c] = snew<cList<_tRenderOperation>>(1, 1);
    // If this throws, a list made just above stays in the member, empty, and is released by the
    // destructor.
    m_pOperations[c]->Add(&operation);
    GUARD_END;
}

// ---- pipeline ------------------------------------------------------------------------------------------
cShaderInterfacePipeline::cShaderInterfacePipeline()
    : m_szName(nullptr), m_listStages(2, 4), m_listStates(6, 16), m_listFunctions(4, 4)
{
}

cShaderInterfacePipeline::~cShaderInterfacePipeline()
{
    GUARD_BEGIN("cShaderInterfacePipeline::~cShaderInterfacePipeline");
    // The name is a string block made by sstrdup, so it is freed rather than deleted as an object.
    // The states are plain integers and need nothing.
    quietsfree(m_szName);
    DeleteAll(m_listStages);
    DeleteAll(m_listFunctions);
    GUARD_END;
}

void cShaderInterfacePipeline::SetName(const char* name)
{
    GUARD_BEGIN("cShaderInterfacePipeline::SetName");
    // The copy is made before the old name is freed. This keeps the old name if copying throws,
    // and lets name point into the current one.
    char* copy = sstrdup(name);
    quietsfree(m_szName);
    m_szName = copy;
    GUARD_END;
}

void cShaderInterfacePipeline::AddStage(cShaderInterfaceStage* stage)
{
    GUARD_BEGIN("cShaderInterfacePipeline::AddStage");
    // The position in this list is the stage number that GetNumTextures and GetTexture take.
    AddOwned(m_listStages, stage);
    GUARD_END;
}

void cShaderInterfacePipeline::AddState(int index, int value)
{
    GUARD_BEGIN("cShaderInterfacePipeline::AddState");
    if (index < 0)
        return;
    const int unset = -1;
    // Gaps are filled with -1, the same value GetState gives for an index past the end. On an
    // empty list, index 3 with value 7 first adds four entries of -1 and then gives -1, -1, -1, 7.
    while (m_listStates.GetCount() <= index)
        m_listStates.Add(&unset);
    // A later call for the same index overwrites the value. Storing -1 looks the same to GetState
    // as never having set it.
    m_listStates[index] = value;
    GUARD_END;
}

void cShaderInterfacePipeline::AddFunction(int index, cShaderInterfaceFunction* function)
{
    GUARD_BEGIN("cShaderInterfacePipeline::AddFunction");
    if (index < 0)
    {
        sdelete(function);
        return;
    }
    // Growing the list is the only part that can throw. It may leave extra null entries behind,
    // which GetFunction reports as it would an index past the end.
    try
    {
        cShaderInterfaceFunction* const empty = nullptr;
        while (m_listFunctions.GetCount() <= index)
            m_listFunctions.Add(&empty);
    }
    catch (...)
    {
        sdelete(function);
        throw;
    }
    // The slot may hold a function from an earlier call, which is replaced and deleted, or the
    // null put there by the loop.
    sdelete(m_listFunctions[index]);
    m_listFunctions[index] = function;
    GUARD_END;
}

int cShaderInterfacePipeline::GetNumTextures(int stage) const
{
    // The tests run from left to right, each making the next one valid: the range before the
    // entry, the stage before its texture.
    if (stage < 0 || stage >= m_listStages.GetCount() || !m_listStages[stage] || !m_listStages[stage]->m_pTexture)
        return 0;
    return m_listStages[stage]->m_pTexture->GetNumEntries();
}

tShaderInterfaceTextureEntry cShaderInterfacePipeline::GetTexture(int stage, int entry) const
{
    // Nothing is checked here. The stage must exist and have a texture, and entry should lie below
    // GetNumTextures(stage), which does make those checks.
    return m_listStages[stage]->m_pTexture->GetEntry(entry);
}

int cShaderInterfacePipeline::GetState(int i) const
{
    return i >= 0 && i < m_listStates.GetCount() ? m_listStates[i] : -1;
}

cShaderInterfaceFunction* cShaderInterfacePipeline::GetFunction(int i) const
{
    // Null means either an unset slot or an index outside the list. The pipeline keeps ownership
    // of what it returns.
    return i >= 0 && i < m_listFunctions.GetCount() ? m_listFunctions[i] : nullptr;
}

// ---- the shader ------------------------------------------------------------------------------------------
cShaderInterfaceScript::cShaderInterfaceScript()
    : m_pState(nullptr), m_listPasses(kScriptPasses, kScriptPassesGrowth), m_pPipeline(nullptr), m_pVertexDeformation(nullptr)
{
    GUARD_BEGIN("cShaderInterfaceScript::cShaderInterfaceScript");
    // State and vertex deformation always exist in a finished description, while the pipeline
    // stays null until SetRenderPipeline is called. The state is released by hand below because
    // the destructor does not run for a half-built object.
    m_pState = snew<cShaderInterfaceState>();
    try
    {
        m_pVertexDeformation = snew<cShaderInterfaceVertexDeformation>();
    }
    catch (...)
    {
        quietsdelete(m_pState);
        throw;
    }
    GUARD_END;
}

cShaderInterfaceScript::~cShaderInterfaceScript()
{
    GUARD_BEGIN("cShaderInterfaceScript::~cShaderInterfaceScript");
    // A description deleted while scripts still fill it must not stay
    // reachable from the API.
    if (m_pInstance == this)
        SetLoadInstance(nullptr, nullptr);
    quietsdelete(m_pState);
    // Each pass takes its stages and blend with it, so this ends the whole tree below the
    // description.
    DeleteAll(m_listPasses);
    quietsdelete(m_pPipeline);
    quietsdelete(m_pVertexDeformation);
    GUARD_END;
}

void cShaderInterfaceScript::AddPass(cShaderInterfacePass* pass)
{
    GUARD_BEGIN("cShaderInterfaceScript::AddPass");
    // Ownership passes here, and passes keep the order of the calls.
    AddOwned(m_listPasses, pass);
    GUARD_END;
}

void cShaderInterfaceScript::SetRenderPipeline(cShaderInterfacePipeline* pipeline)
{
    GUARD_BEGIN("cShaderInterfaceScript::SetRenderPipeline");
    // Setting the same pipeline again must stop here, or the deletion below would destroy the one
    // still in use.
    if (pipeline == m_pPipeline)
        return;
    // The new pointer is stored before the old object is deleted, so the member never refers to a
    // dead pipeline. Passing null just drops the current one.
    cShaderInterfacePipeline* old = m_pPipeline;
    m_pPipeline = pipeline;
    sdelete(old);
    GUARD_END;
}
