#pragma once
// cShader: the compiled, drawable form of one shader script function. The
// shader manager makes it (through m_pInstanceFunction, which backends
// replace with their own factory), runs its script into the description it
// owns, calls ProcessInterfaceStates and then, once, Compile; the backend
// then reads the fields when it applies the shader (SetStates, SetPass).
//
//   cShader* shader = cShader::m_pInstanceFunction();
//   ... the script fills shader->GetInterfaceScript() ...
//   shader->ProcessInterfaceStates();
//   cShader::m_bLoadTexture = 1;
//   shader->Compile();             // passes for the device, textures, pipeline
//   shader->SetParam(0.5f);
//   shader->ApplyParam();          // the functions of the parameters follow
//   for (int i = 0; i < shader->GetNumPasses(); ++i)
//       shader->SetPass(i);        // ... and one draw call per pass
//
// Compilation builds two pass lists: list 1 with the light-map stage the
// compiler adds to shaders drawn with a light map, list 0 without it; the
// drawing group picks the current one. Light-map slots are the addresses of
// every stage texture entry that stands for the light map; the backend
// writes the surface's light map there before drawing.
//
// Ownership: a shader owns its passes, description, vertex deformation,
// pipeline objects and lists; a pass its stages, colour generator and
// blend; a stage its texture and deformations. Every object holds one
// reference on each shader function it points to and gives it back to the
// function manager m_pFunctionManager when it goes. None of them is copied.
#include "core/list.h"
#include "math/color.h"
#include "math/vector.h"
#include "render/render_pipeline_param.h"
#include "render/shader_interface_types.h"
#include "render/shader_pass.h"

class cRenderPipeline;
class cRenderPipelineScriptParam;
class cRenderTarget;
class cShaderFunction;
class cShaderFunctionManager;
class cShaderInterfaceScript;
class cShaderInterfacePass;
class cShaderInterfaceVertexDeformation;
class cShaderVertexDeformation;

// What render pipelines and backends read of a shader per draw.
struct tShaderState
{
    float fParam;      // the first free parameter (SetParam)
    float fParam2;     // the second (SetParam2)
    int nLightMap;     // texture index of the light map to draw with; -1 none
    tColor matColor;   // material colour; its alpha is the shader alpha
};

// Shader flags (the script's state flags are kept as they are).
enum
{
    SHADER_FLAG_LIGHTMAP = 0x01,        // drawn with a light map: compilation adds its stage
    SHADER_FLAG_NOSHADOWS = 0x02,       // casts no shadow
    SHADER_FLAG_DUPLICATE_BSP = 0x08,   // the model duplicate of a world shader; not precached
    SHADER_FLAG_TARGET = 0x10,          // a stage draws a render-target texture
    SHADER_FLAG_CUBE = 0x20,            // a stage draws a cube map
};

class cShader
{
public:
    // Reference count 1, no duplicate (-1), an empty description, two empty
    // pass lists, drawing group 1, light map -1, material colour white,
    // geometry compile method 4; no pipeline, deformation or lists.
    cShader();
    // Frees the name; deletes the description and the vertex deformation;
    // writes TEXTURE_NO_INDEX into every light-map slot (the light maps the
    // backend wrote there are not the stages' to release); deletes the
    // parameter-function lists, every pass and the pass lists; releases the
    // pipeline and deletes its parameter objects.
    virtual ~cShader();
    cShader(const cShader&) = delete;
    cShader& operator=(const cShader&) = delete;

    // ---- virtual operations ----------------------------------------------------------
    // Applies the shader-wide device state; nothing here.
    virtual void SetStates();
    // Compiled := 1; the custom pipeline when the description names one,
    // then always the fixed pipeline (the pass lists). A second call does nothing.
    virtual void Compile();
    // Copies the description's shader-wide settings (flags, user flags,
    // material, buffer type, tessellation, geometry method; the blend bits
    // of pass 0; light-map texture entries mark their stage and the shader).
    virtual void ProcessInterfaceStates();
    // The snapshot of the user diffuse colours of the current pass list: a
    // record of its own byte size (32-bit), the number of passes it holds
    // (32-bit), then alpha, red, green and blue (floats) of each pass whose
    // colour generator has user diffuse state 1.
    virtual int GetPrecacheSize();
    virtual void Precache(unsigned char* block);
    // Reads such a record back into the counted passes of the current list,
    // as many as both have; never reads beyond the record's own size.
    virtual void Restore(unsigned char* block);
    // The byte size a record written by Precache starts with (to walk records).
    static int GetPrecacheRecordSize(const unsigned char* block);

    // ---- compilation steps -------------------------------------------------------------
    void CompileFixedPipeline();
    void CompileCustomPipeline();
    // Packs the stages of a description pass (those sharing no flag with
    // exclude) into as many new passes of list `list` as the device needs.
    // A stage that fits no pass at all is the fatal error "Excetion when
    // adding the stage to pass\n".
    void AddInterfacePass(int list, cShaderInterfacePass* pass, unsigned exclude);
    // Lists the function once in the param (dependence SHADER_DEPEND_PARAM)
    // and / or param-2 list.
    void AddParamFunction(cShaderFunction* function);
    // Replaces the vertex deformation by one of the description's first
    // four components (X, Y, Z, NORMAL).
    void SetInterfaceVertexDeformation(const cShaderInterfaceVertexDeformation* description);

    // ---- fields ------------------------------------------------------------------------------
    const char* GetName() const { return m_szName; }
    // Keeps a tracked copy (null clears it).
    void SetName(const char* name);
    cShaderInterfaceScript* GetInterfaceScript() const { return m_pInterfaceScript; }
    int GetRef() const { return m_nRef; }
    // The new count; nothing is freed here.
    int AddRef() { return ++m_nRef; }
    int DecRef() { return --m_nRef; }
    float GetParam() const { return m_state.fParam; }
    float GetParam2() const { return m_state.fParam2; }
    void SetParam(float value) { m_state.fParam = value; }
    void SetParam2(float value) { m_state.fParam2 = value; }
    const tColor& GetMatColor() const { return m_state.matColor; }
    void SetMatColor(const tColor& colour) { m_state.matColor = colour; }
    void SetMatColorAlpha(float alpha) { m_state.matColor.a = alpha; }
    const tShaderState& GetState() const { return m_state; }
    int GetMaterial() const { return m_nMaterial; }
    void SetMaterial(int material) { m_nMaterial = material; }
    unsigned GetFlags() const { return m_nFlags; }
    void SetFlags(unsigned flags) { m_nFlags = flags; }
    int GetCompiled() const { return m_bCompiled; }
    // SHADER_BLEND: blends with what is drawn before it; SHADER_ALPHATEST: uses the alpha test.
    unsigned GetBlend() const { return m_nBlend; }
    unsigned GetUserFlags() const { return m_nUserFlags; }
    void SetUserFlags(unsigned flags) { m_nUserFlags = flags; }
    unsigned GetBufferType() const { return m_nBufferType; }
    void SetBufferType(unsigned type) { m_nBufferType = type; }
    float GetTessSize() const { return m_fTessSize; }
    void SetTessSize(float size) { m_fTessSize = size; }
    _tShaderInterfaceGeometryCompileMethod GetGeometryCompileMethod() const { return m_nGeometryCompileMethod; }
    void SetGeomtryCompileMethod(_tShaderInterfaceGeometryCompileMethod method) { m_nGeometryCompileMethod = method; }
    int GetDuplicateModelShader() const { return m_nDuplicateModelShader; }
    void SetDuplicateModelShader(int index) { m_nDuplicateModelShader = index; }
    cShaderVertexDeformation* GetVertexDeformation() const { return m_pVertexDeformation; }
    // Takes ownership; the deformation held before is deleted (unless it is this one).
    void SetVertexDeformation(cShaderVertexDeformation* deformation);
    cRenderPipeline* GetRenderPipeline() const { return m_pRenderPipeline; }
    cRenderPipelineScriptParam* GetRenderPipelineScriptParam() const { return m_pRenderPipelineScriptParam; }
    cRenderPipelineParam* GetRenderPipelineParam() const { return m_pRenderPipelineParam; }
    cRenderTarget* GetRenderTarget() const { return m_pRenderTarget; }
    int GetNumLightMap() const { return m_state.nLightMap; }
    void SetLightMap(int index) { m_state.nLightMap = index; }
    // SHADER_FLAG_LIGHTMAP as 0 or 1.
    int GetLightMap() const { return m_nFlags & SHADER_FLAG_LIGHTMAP ? 1 : 0; }

    // ---- passes --------------------------------------------------------------------------------
    unsigned GetDrawingGroup() const { return m_nDrawingGroup; }
    // Stores the group and makes its pass list current (0: list 0, any other value: list 1).
    void SetDrawingGroup(unsigned group);
    // The current list / list `group` (0 or 1); indices are not checked.
    int GetNumPasses() const { return m_pCurrentPasses->GetCount(); }
    cShaderPass* GetPass(int i) const { return (*m_pCurrentPasses)[i]; }
    int GetNumPasses(int group) const { return m_listPasses[group].GetCount(); }
    cShaderPass* GetPass(int group, int i) const { return m_listPasses[group][i]; }
    // Takes ownership and appends to list `group`.
    void AddPass(int group, cShaderPass* pass);
    // The virtual SetStates of pass i of the current list.
    void SetPass(int i) { GetPass(i)->SetStates(); }

    // ---- light-map slots and parameter functions -------------------------------------------------
    int GetNumLightMapTextures() const { return m_pLightMapSlots ? m_pLightMapSlots->GetCount() : 0; }
    // Slot i: the address of a stage texture entry (0 <= i < count, not checked).
    int* GetLightMapTexture(int i) const { return (*m_pLightMapSlots)[i]; }
    int GetParamFunctions() const { return m_pParamFunctions ? 1 : 0; }
    int GetParam2Functions() const { return m_pParam2Functions ? 1 : 0; }
    int GetNumParamFunctions() const { return m_pParamFunctions ? m_pParamFunctions->GetCount() : 0; }
    int GetNumParam2Functions() const { return m_pParam2Functions ? m_pParam2Functions->GetCount() : 0; }
    cShaderFunction* GetParamFunction(int i) const { return (*m_pParamFunctions)[i]; }
    cShaderFunction* GetParam2Function(int i) const { return (*m_pParam2Functions)[i]; }
    // Evaluates the parameter functions with param when it changed since
    // the last time, then the param-2 functions likewise. Per draw: no
    // allocation, no log.
    void ApplyParam();

    // The vertex deformation's Deform (shader_vertex_deformation.h) on
    // untyped interleaved vertex data; nothing without a deformation.
    void Deform(const void* positions, const void* normals, const void* texcoords, void* outPositions,
                void* outNormals, int stride, int count);

    // ---- render pipeline values (forwarded to the pipeline parameters, which must exist) ----------
    void SetRenderPipelineValue(int slot, float value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    void SetRenderPipelineValue(int slot, int value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    void SetRenderPipelineValue(int slot, tVect3 value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    void SetRenderPipelineValue(int slot, tColor value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    void SetRenderPipelineValue(int slot, m3x3 value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    void SetRenderPipelineValue(int slot, m4x4 value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    void SetRenderPipelineValue(int slot, void* value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    void SetRenderPipelineValue(int slot, tAABB* value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    void SetRenderPipelineValue(int slot, m3x3* value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    void SetRenderPipelineValue(int slot, m4x4* value) { m_pRenderPipelineParam->SetValue(unsigned(slot), value); }
    float GetRenderPipelineValueFloat(int slot) const { return m_pRenderPipelineParam->GetValueFloat(unsigned(slot)); }
    int GetRenderPipelineValueInt(int slot) const { return m_pRenderPipelineParam->GetValueInt(unsigned(slot)); }
    const tVect3& GetRenderPipelineValueTVect3(int slot) const
    {
        return m_pRenderPipelineParam->GetValueTVect3(unsigned(slot));
    }
    const tColor& GetRenderPipelineValueTColor(int slot) const
    {
        return m_pRenderPipelineParam->GetValueTColor(unsigned(slot));
    }
    const m3x3& GetRenderPipelineValueM3x3(int slot) const { return m_pRenderPipelineParam->GetValueM3x3(unsigned(slot)); }
    const m4x4& GetRenderPipelineValueM4x4(int slot) const { return m_pRenderPipelineParam->GetValueM4x4(unsigned(slot)); }
    void* GetRenderPipelineValuePVOID(int slot) const { return m_pRenderPipelineParam->GetValuePVOID(unsigned(slot)); }
    tAABB* GetRenderPipelineValuePTAABB(int slot) const
    {
        return m_pRenderPipelineParam->GetValuePTAABB(unsigned(slot));
    }
    m3x3* GetRenderPipelineValuePM3x3(int slot) const { return m_pRenderPipelineParam->GetValuePM3x3(unsigned(slot)); }
    m4x4* GetRenderPipelineValuePM4x4(int slot) const { return m_pRenderPipelineParam->GetValuePM4x4(unsigned(slot)); }
    // The parameter memory plus offset bytes (null beyond it).
    unsigned char* GetRenderPipelineMemZone(int offset) { return m_pRenderPipelineParam->GetMemZone(unsigned(offset)); }

    // ---- statics -------------------------------------------------------------------------------------
    static cShaderFunctionManager* GetFunctionManager() { return m_pFunctionManager; }
    static void SetFunctionManager(cShaderFunctionManager* manager) { m_pFunctionManager = manager; }
    // Gives one reference of the function back to m_pFunctionManager and
    // nulls the pointer; nothing for null (or without a manager).
    static void ReleaseFunction(cShaderFunction*& function);

    // A new base shader (tracked allocation).
    static cShader* InstanceShader();
    // How every shader is made; backends install their own.
    static cShader* (*m_pInstanceFunction)();
    // 1: compilation loads textures and builds passes (the shader manager sets it).
    static int m_bLoadTexture;
    // Toggled by the shader manager and the world draw; read by backends for culling.
    static int m_bReverseCulling;
    // The manager every shader object releases its functions through; null until set.
    static cShaderFunctionManager* m_pFunctionManager;

private:
    // The passes that the precache records: those of the current list
    // whose colour generator has user diffuse state 1.
    int CountUserDiffusePasses() const;
    // The shader's name for messages ("" without one).
    const char* NameForLog() const { return m_szName ? m_szName : ""; }
    // Appends the function to *list unless it is there (list made on first use).
    static void AddOnce(cList<cShaderFunction*>*& list, cShaderFunction* function);
    // Step of the texture survey and the parameter-function collection.
    void SurveyTextures();
    void CollectParamFunctions();

    char* m_szName;
    int m_nRef;
    int m_nDuplicateModelShader;
    cRenderPipeline* m_pRenderPipeline;
    cRenderPipelineScriptParam* m_pRenderPipelineScriptParam;
    cRenderPipelineParam* m_pRenderPipelineParam;
    cShaderInterfaceScript* m_pInterfaceScript;
    tShaderState m_state;
    unsigned m_nFlags;
    unsigned m_nBlend;
    unsigned m_nUserFlags;
    int m_nMaterial;
    unsigned m_nBufferType;
    float m_fTessSize;
    _tShaderInterfaceGeometryCompileMethod m_nGeometryCompileMethod;
    int m_bCompiled;
    cList<cShaderPass*> m_listPasses[2];       // owned with their passes
    unsigned m_nDrawingGroup;
    cList<cShaderPass*>* m_pCurrentPasses;
    cShaderVertexDeformation* m_pVertexDeformation;
    cList<int*>* m_pLightMapSlots;
    cList<cShaderFunction*>* m_pParamFunctions;
    cList<cShaderFunction*>* m_pParam2Functions;
    float m_fLastParam;
    float m_fLastParam2;
    cRenderTarget* m_pRenderTarget;
};
