// The compiled shader: construction, ownership, parameters and its
// precache record.
#include "render/shader.h"

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "render/precache_block.h"
#include "render/render_pipeline_manager.h"
#include "render/shader_function.h"
#include "render/shader_function_manager.h"
#include "render/shader_interface.h"
#include "render/shader_vertex_deformation.h"
#include "render/texture_manager.h"

// Creates and destroys shaders, adds passes to their two lists, re-evaluates the functions tied to
// the two free parameters, and saves or restores pass colours as a byte record. SetDrawingGroup
// chooses the list m_pCurrentPasses points to, and the counting, Precache and Restore all walk
// that list. A block sized with GetPrecacheSize therefore fits only while the drawing group, its
// passes and their user diffuse states stay the same.
cShader* (*cShader::m_pInstanceFunction)() = cShader::InstanceShader;
int cShader::m_bLoadTexture = 1;
int cShader::m_bReverseCulling = 0;
cShaderFunctionManager* cShader::m_pFunctionManager = nullptr;

namespace {

// Record header: byte size and number of passes, 32 bits each.
const int kRecordHeader = 8;
// Alpha, red, green and blue of one pass.
const int kPassRecord = 16;

}   // namespace

cShader* cShader::InstanceShader()
{
    GUARD_BEGIN("cShader::InstanceShader");
    return snew<cShader>();
    GUARD_END;
}

void cShader::ReleaseFunction(cShaderFunction*& function)
{
    GUARD_BEGIN("cShader::ReleaseFunction");
    // The caller's pointer is cleared before the manager is called, so it never refers to a
    // function that may be gone, and a second call with it does nothing.
    cShaderFunction* old = function;
    function = nullptr;
    if (old && m_pFunctionManager)
        m_pFunctionManager->DeleteFunction(old);
    GUARD_END;
}

// The current list starts as list 1 to match drawing group 1. Last and current parameters both
// start at 0, so ApplyParam sees no change until a parameter is set to another value.
cShader::cShader()
    : m_szName(nullptr), m_nRef(1), m_nDuplicateModelShader(-1), m_pRenderPipeline(nullptr),
      m_pRenderPipelineScriptParam(nullptr), m_pRenderPipelineParam(nullptr), m_pInterfaceScript(nullptr),
      m_state{0.0f, 0.0f, -1, tColor(1.0f, 1.0f, 1.0f, 1.0f)}, m_nFlags(0), m_nBlend(0), m_nUserFlags(0),
      m_nMaterial(0), m_nBufferType(0), m_fTessSize(0.0f),
      m_nGeometryCompileMethod(RW_METHOD_PREPROCESS_IGNORE_WINDING_TRISTRIP), m_bCompiled(0),
      m_listPasses{{1, 1}, {1, 1}}, m_nDrawingGroup(1), m_pCurrentPasses(&m_listPasses[1]),
      m_pVertexDeformation(nullptr), m_pLightMapSlots(nullptr), m_pParamFunctions(nullptr),
      m_pParam2Functions(nullptr), m_fLastParam(0.0f), m_fLastParam2(0.0f), m_pRenderTarget(nullptr)
{
    GUARD_BEGIN("cShader::cShader");
    m_pInterfaceScript = snew<cShaderInterfaceScript>();
    GUARD_END;
}

cShader::~cShader()
{
    GUARD_BEGIN("cShader::~cShader");
    quietsfree(m_szName);
    quietsdelete(m_pInterfaceScript);
    quietsdelete(m_pVertexDeformation);
    // This has to come before the passes are deleted below, since the slots are addresses inside
    // the textures of their stages.
    if (m_pLightMapSlots)
    {
        // The backend wrote surfaces' light maps into these entries; the
        // stage textures hold no reference on them.
        for (int i = 0; i < m_pLightMapSlots->GetCount(); ++i)
            *(*m_pLightMapSlots)[i] = TEXTURE_NO_INDEX;
        quietsdelete(m_pLightMapSlots);
    }
    quietsdelete(m_pParamFunctions);
    quietsdelete(m_pParam2Functions);
    for (cList<cShaderPass*>& list : m_listPasses)
    {
        for (int i = 0; i < list.GetCount(); ++i)
            sdelete(list[i]);
        list.Reset();
    }
    if (m_pRenderPipeline && renderPipelineManager)
        renderPipelineManager->DeletePipeline(m_pRenderPipeline);
    m_pRenderPipeline = nullptr;
    quietsdelete(m_pRenderPipelineScriptParam);
    quietsdelete(m_pRenderPipelineParam);
    GUARD_END;
}

void cShader::SetStates() {}

void cShader::SetName(const char* name)
{
    GUARD_BEGIN("cShader::SetName");
    // The copy is made before the old name is freed, so passing the shader's own GetName() works.
    char* copy = sstrdup(name);
    quietsfree(m_szName);
    m_szName = copy;
    GUARD_END;
}

void cShader::SetVertexDeformation(cShaderVertexDeformation* deformation)
{
    GUARD_BEGIN("cShader::SetVertexDeformation");
    if (deformation != m_pVertexDeformation)
        quietsdelete(m_pVertexDeformation);
    m_pVertexDeformation = deformation;
    GUARD_END;
}

void cShader::SetInterfaceVertexDeformation(const cShaderInterfaceVertexDeformation* description)
{
    GUARD_BEGIN("cShader::SetInterfaceVertexDeformation");
    quietsdelete(m_pVertexDeformation);
    m_pVertexDeformation = snew<cShaderVertexDeformation>();
    // The last component index plus one is the count: 3 + 1 = 4.
    m_pVertexDeformation->SetInterfaceVertexDeformation(description, SHADER_COMPONENT_NORMAL + 1);
    GUARD_END;
}

void cShader::SetDrawingGroup(unsigned group)
{
    m_nDrawingGroup = group;
    // Any nonzero group selects list 1, yet the group is stored as given: after group 5,
    // GetDrawingGroup returns 5.
    m_pCurrentPasses = &m_listPasses[group ? 1 : 0];
}

void cShader::AddPass(int group, cShaderPass* pass)
{
    GUARD_BEGIN("cShader::AddPass");
    try
    {
        // The shader owns the pass from the call on, so if Add throws, the pass is deleted here
        // and the exception goes on.
        m_listPasses[group].Add(&pass);
    }
    catch (...)
    {
        sdelete(pass);
        throw;
    }
    GUARD_END;
}

void cShader::ApplyParam()
{
    if (m_pParamFunctions && m_state.fParam != m_fLastParam)
    {
        m_fLastParam = m_state.fParam;
        for (int i = 0; i < m_pParamFunctions->GetCount(); ++i)
            (*m_pParamFunctions)[i]->Evaluate(m_fLastParam);
    }
    if (m_pParam2Functions && m_state.fParam2 != m_fLastParam2)
    {
        m_fLastParam2 = m_state.fParam2;
        for (int i = 0; i < m_pParam2Functions->GetCount(); ++i)
            (*m_pParam2Functions)[i]->Evaluate(m_fLastParam2);
    }
}

void cShader::Deform(const void* positions, const void* normals, const void* texcoords, void* outPositions,
                     void* outNormals, int stride, int count)
{
    if (m_pVertexDeformation)
        m_pVertexDeformation->Deform(static_cast<const tVect3*>(positions), static_cast<const tVect3*>(normals),
                                     static_cast<const tVect2*>(texcoords), static_cast<tVect3*>(outPositions),
                                     static_cast<tVect3*>(outNormals), stride, count);
}

// ---- precache -------------------------------------------------------------------------------------
int cShader::CountUserDiffusePasses() const
{
    int counted = 0;
    for (int i = 0; i < m_pCurrentPasses->GetCount(); ++i)
    {
        const cShaderColorGen* colorGen = (*m_pCurrentPasses)[i]->GetColorGen();
        // Precache and Restore repeat this test; all three must agree, or the size and count in
        // the record no longer match the colours that follow.
        if (colorGen && colorGen->GetUserDiffuseState() == 1)
            ++counted;
    }
    return counted;
}

int cShader::GetPrecacheSize()
{
    GUARD_BEGIN("cShader::GetPrecacheSize");
    // Two counted passes give 8 + 16 * 2 = 40 bytes.
    return kRecordHeader + kPassRecord * CountUserDiffusePasses();
    GUARD_END;
}

int cShader::GetPrecacheRecordSize(const unsigned char* block)
{
    GUARD_BEGIN("cShader::GetPrecacheRecordSize");
    return cPrecacheReader(block).Int();
    GUARD_END;
}

void cShader::Precache(unsigned char* block)
{
    GUARD_BEGIN("cShader::Precache");
    cPrecacheWriter out(block);
    const int counted = CountUserDiffusePasses();
    out.Int(kRecordHeader + kPassRecord * counted);
    out.Int(counted);
    for (int i = 0; i < m_pCurrentPasses->GetCount(); ++i)
    {
        const cShaderColorGen* colorGen = (*m_pCurrentPasses)[i]->GetColorGen();
        if (!colorGen || colorGen->GetUserDiffuseState() != 1)
            continue;
        for (int k = 0; k < 4; ++k)
            out.Float(colorGen->GetDiffuseValue(k));
    }
    GUARD_END;
}

void cShader::Restore(unsigned char* block)
{
    GUARD_BEGIN("cShader::Restore");
    cPrecacheReader in(block);
    const int size = in.Int();
    int stored = in.Int();
    // Only what the record holds, whatever its count says.
    const int room = size > kRecordHeader ? (size - kRecordHeader) / kPassRecord : 0;
    // A 40-byte record has room for (40 - 8) / 16 = 2 passes, so a stored count of 5 becomes 2 and
    // one of -1 becomes 0.
    stored = stored < 0 ? 0 : stored > room ? room : stored;
    int read = 0;
    for (int i = 0; i < m_pCurrentPasses->GetCount() && read < stored; ++i)
    {
        cShaderColorGen* colorGen = (*m_pCurrentPasses)[i]->GetColorGen();
        // Colours are matched by order among the counted passes, not by pass index: with states 1,
        // 0, 1 the second stored colour goes to pass 2. A skipped pass consumes nothing from the
        // record.
        if (!colorGen || colorGen->GetUserDiffuseState() != 1)
            continue;
        for (int k = 0; k < 4; ++k)
            colorGen->SetDiffuseValue(k, in.Float());
        ++read;
    }
    GUARD_END;
}
