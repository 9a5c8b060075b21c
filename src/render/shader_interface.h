#pragma once
// The description of one shader as its Lua shader script states it, before
// anything is compiled: a cShaderInterfaceScript owned by its shader, with a
// state, passes (stages, blend), a vertex deformation and an optional render
// pipeline description. The script API below fills it while the shader's
// script function runs; the compiler prunes it with CheckValidation and
// builds from what is left, reading the fields directly.
//
// Every description owns its children: deleting one deletes everything
// below it. A child that validation dropped is deleted and its pointer
// null. Descriptions are not copied.
//
// Validation decides first and removes afterwards: each list's verdicts are
// all taken in list order before any element is removed, so a rule that
// looks at a neighbour sees the list as it was. Validation logs nothing.
//
// Loading a shader (the shader manager does this):
//
//   lua_State* L = lua_open(256, "ShaderManager");
//   cShaderInterfaceScript::ExportLoadingFuctions(L);     // the API and its constants
//   EngLuaExecuteBuffer(L, scriptText);                   // defines the shader functions
//   cShaderInterfaceScript::SetLoadInstance(description, "Wall");
//   lua_getglobal(L, "Wall");
//   lua_call(L, 0, 0);
//   bool complete = cShaderInterfaceScript::GetLoadInstance() == nullptr;   // EndShader ran
#include "core/list.h"
#include "render/shader_interface_function.h"
#include "render/shader_interface_texture.h"
#include "render/shader_interface_types.h"
#include "render/shader_pool.h"

struct lua_State;

// ---- shader-wide state ---------------------------------------------------------
class cShaderInterfaceState
{
public:
    SHADER_POOLED;

    // Everything 0.
    cShaderInterfaceState();
    virtual ~cShaderInterfaceState();

    unsigned m_nUserFlags;                                       // UserFlags
    unsigned m_nFlags;                                           // SHADER_STATE_*
    unsigned m_nBufferType;                                      // SHADER_BSP .. SHADER_BMESH
    int m_nMaterial;                                             // Material
    float m_fTessSize;                                           // TessSize
    _tShaderInterfaceGeometryCompileMethod m_nGeometryCompileMethod;
};

// ---- colour generator of a stage ------------------------------------------------
enum
{
    SHADER_COLORGEN_DIFFUSE = 0,    // slots 0 to 3, default 1.0
    SHADER_COLORGEN_EMISSIVE = 4,   // slots 4 to 6, default 0
    SHADER_COLORGEN_SPECULAR = 7,   // slots 7 to 9, default 0
    SHADER_COLORGEN_SHINE = 10,     // slot 10, default 0
    SHADER_COLORGEN_FUNCTIONS = 11,
};

class cShaderInterfaceColorGen
{
public:
    SHADER_POOLED;

    // Mode SHADER_DISABLE; the diffuse functions constant 1.0, the others constant 0.
    cShaderInterfaceColorGen();
    virtual ~cShaderInterfaceColorGen();
    cShaderInterfaceColorGen(const cShaderInterfaceColorGen&) = delete;
    cShaderInterfaceColorGen& operator=(const cShaderInterfaceColorGen&) = delete;

    // A failing diffuse function becomes constant 1.0, any other constant 0.
    // 1 when the mode is not SHADER_DISABLE.
    int CheckValidation();

    int m_nMode;                                                     // SHADER_DISABLE, _VERTEX_LIGHT, _CUSTOM, _VERTEX_COLOR
    cShaderInterfaceFunction* m_pFunctions[SHADER_COLORGEN_FUNCTIONS];   // owned; changed in place, never replaced

private:
    // Every stage has a generator: its eleven functions live inside it, one
    // block per generator instead of twelve (m_pFunctions[i] is slot i).
    alignas(cShaderInterfaceFunction)
            unsigned char m_slots[SHADER_COLORGEN_FUNCTIONS][sizeof(cShaderInterfaceFunction)];
};

// ---- texture-coordinate deformation of a stage ------------------------------------
class cShaderInterfaceTextureDeformation
{
public:
    SHADER_POOLED;

    // No functions yet.
    explicit cShaderInterfaceTextureDeformation(_tShaderInterfaceTextureDeformation type = SHADER_TEXDEF_ROTATE);
    virtual ~cShaderInterfaceTextureDeformation();
    cShaderInterfaceTextureDeformation(const cShaderInterfaceTextureDeformation&) = delete;
    cShaderInterfaceTextureDeformation& operator=(const cShaderInterfaceTextureDeformation&) = delete;

    // Functions a type needs: 3, 4, 2, 9, 4, 2 for types 0 to 5; 0 for others.
    static int GetNumFunctionsNeeded(int type);
    // Takes ownership.
    void AddFunction(cShaderInterfaceFunction* function);

    // Keeps function i when it passes its check and i is below the count
    // the type needs; 1 when that many are left.
    int CheckValidation();

    _tShaderInterfaceTextureDeformation m_nType;
    cList<cShaderInterfaceFunction*> m_listFunctions;   // owned
};

// ---- stage ----------------------------------------------------------------------------
class cShaderInterfaceStage
{
public:
    SHADER_POOLED;

    // An empty texture list, a default colour generator, no deformations,
    // replace, wrap, mip values -6.0 and 0.
    cShaderInterfaceStage();
    virtual ~cShaderInterfaceStage();
    cShaderInterfaceStage(const cShaderInterfaceStage&) = delete;
    cShaderInterfaceStage& operator=(const cShaderInterfaceStage&) = delete;

    // A failing texture list is deleted; then every deformation that fails
    // (all of them without a texture list); a failing colour generator is
    // deleted. 1 when a texture list or a colour generator is left.
    int CheckValidation();

    cShaderInterfaceTexture* m_pTexture;                                      // owned; null once dropped
    _tShaderInterfaceMappingSource m_nMappingSource;
    cList<cShaderInterfaceTextureDeformation*> m_listTextureDeformations;     // owned
    unsigned m_nFlags;                                                        // SHADER_STAGE_*
    _tRenderOperation m_nOperation;
    cShaderInterfaceColorGen* m_pColorGen;                                    // owned; null once dropped
    tRenderAddressMode m_nAddressMode;
    float m_fMipValue1;                                                       // PS2MipMapValues
    int m_nMipValue2;
};

// ---- blend of a pass -----------------------------------------------------------------
class cShaderInterfaceBlend
{
public:
    SHADER_POOLED;

    // Mode SHADER_BLEND, ONE, ZERO (which blends nothing), alpha reference constant 128.
    cShaderInterfaceBlend();
    virtual ~cShaderInterfaceBlend();
    cShaderInterfaceBlend(const cShaderInterfaceBlend&) = delete;
    cShaderInterfaceBlend& operator=(const cShaderInterfaceBlend&) = delete;

    // 0 for mode SHADER_BLEND with ONE and ZERO, else 1.
    int CheckValidation() const;

    unsigned m_nMode;                    // SHADER_BLEND | SHADER_ALPHATEST bits
    _tRenderBlend m_nSrc;
    _tRenderBlend m_nDest;
    cShaderInterfaceFunction* m_pAlphaRef;   // owned
};

// ---- pass ------------------------------------------------------------------------------
class cShaderInterfacePass
{
public:
    SHADER_POOLED;

    // Counter-clockwise culling, less-or-equal depth, pass number 0, no
    // stages, a default blend.
    cShaderInterfacePass();
    virtual ~cShaderInterfacePass();
    cShaderInterfacePass(const cShaderInterfacePass&) = delete;
    cShaderInterfacePass& operator=(const cShaderInterfacePass&) = delete;

    // Takes ownership and appends.
    void AddStage(cShaderInterfaceStage* stage);
    // Takes ownership and puts the stage at index (clamped to 0 .. count),
    // moving the later stages up.
    void InsertStage(int index, cShaderInterfaceStage* stage);
    int GetNumStages() const { return m_listStages.GetCount(); }
    cShaderInterfaceStage* GetStage(int i) const { return m_listStages[i]; }

    // With SHADER_PASS_NOMIPMAP every stage gets SHADER_STAGE_NOMIPMAP; each
    // stage is checked; a valid replace stage after a stage that is not a
    // bump stage drops every stage before it (it covers them); a failing
    // blend is deleted. 0 when the depth function is SHADER_NEVER or no
    // stage is left.
    int CheckValidation();

    _tRenderCulling m_nCulling;
    _tRenderDepthFunction m_nDepthFunction;
    int m_nPassNumber;
    unsigned m_nFlags;                                 // SHADER_PASS_*
    cList<cShaderInterfaceStage*> m_listStages;        // owned
    cShaderInterfaceBlend* m_pBlend;                   // owned; null once dropped
};

// ---- vertex deformation -------------------------------------------------------------------
// Per component a list of functions and a list of operations: operation i
// joins function i and function i + 1.
class cShaderInterfaceVertexDeformation
{
public:
    SHADER_POOLED;

    // No functions or operations (a component's lists are made when its
    // first function or operation arrives: most shaders deform nothing).
    cShaderInterfaceVertexDeformation();
    virtual ~cShaderInterfaceVertexDeformation();
    cShaderInterfaceVertexDeformation(const cShaderInterfaceVertexDeformation&) = delete;
    cShaderInterfaceVertexDeformation& operator=(const cShaderInterfaceVertexDeformation&) = delete;

    // Take ownership and append to component c (0 to 6; others: the
    // function is deleted, nothing is added).
    void AddFunction(int c, cShaderInterfaceFunction* function);
    void AddOperation(int c, _tRenderOperation operation);
    int GetNumFunctions(int c) const { return m_pFunctions[c] ? m_pFunctions[c]->GetCount() : 0; }
    cShaderInterfaceFunction* GetFunction(int c, int i) const { return (*m_pFunctions[c])[i]; }
    int GetNumOperations(int c) const { return m_pOperations[c] ? m_pOperations[c]->GetCount() : 0; }
    _tRenderOperation GetOperation(int c, int i) const { return (*m_pOperations[c])[i]; }

    // Per component: function i stays when it passes its check and i is at
    // most the operation count; then operations beyond the function count
    // minus one go. 1 when a component has a function left.
    int CheckValidation();

    cList<cShaderInterfaceFunction*>* m_pFunctions[SHADER_COMPONENTS];   // owned, with the functions; null: none yet
    cList<_tRenderOperation>* m_pOperations[SHADER_COMPONENTS];          // owned; null: none yet
};

// ---- render pipeline description --------------------------------------------------------------
class cShaderInterfacePipeline
{
public:
    SHADER_POOLED;

    // No name, stages, states or functions.
    cShaderInterfacePipeline();
    virtual ~cShaderInterfacePipeline();
    cShaderInterfacePipeline(const cShaderInterfacePipeline&) = delete;
    cShaderInterfacePipeline& operator=(const cShaderInterfacePipeline&) = delete;

    // Keeps a copy (the name of a registered pipeline class).
    void SetName(const char* name);
    const char* GetName() const { return m_szName; }
    // Takes ownership and appends.
    void AddStage(cShaderInterfaceStage* stage);
    // Appends -1 until index exists and stores value; a negative index does nothing.
    void AddState(int index, int value);
    // Appends empty slots until index exists and stores the function there,
    // deleting one that was there; takes ownership. A negative index deletes the function.
    void AddFunction(int index, cShaderInterfaceFunction* function);

    int GetNumStages() const { return m_listStages.GetCount(); }
    cShaderInterfaceStage* GetStage(int i) const { return m_listStages[i]; }
    // Entries of stage's texture list; 0 without such a stage or list.
    int GetNumTextures(int stage) const;
    // A copy of the entry (its name still belongs to the list).
    tShaderInterfaceTextureEntry GetTexture(int stage, int entry) const;
    int GetNumStates() const { return m_listStates.GetCount(); }
    // -1 for a state not set.
    int GetState(int i) const;
    int GetNumFunctions() const { return m_listFunctions.GetCount(); }
    // Null for a slot not set.
    cShaderInterfaceFunction* GetFunction(int i) const;

    // Deletes the stages that fail their check and the functions that fail
    // theirs (their slots become empty). Always 1.
    int CheckValidation();

    char* m_szName;                                        // owned
    cList<cShaderInterfaceStage*> m_listStages;            // owned
    cList<int> m_listStates;                               // -1: not set
    cList<cShaderInterfaceFunction*> m_listFunctions;      // owned; null: not set
};

// ---- the shader ---------------------------------------------------------------------------------
class cShaderInterfaceScript
{
public:
    SHADER_POOLED;

    // A new state and vertex deformation, no passes, no pipeline.
    cShaderInterfaceScript();
    virtual ~cShaderInterfaceScript();
    cShaderInterfaceScript(const cShaderInterfaceScript&) = delete;
    cShaderInterfaceScript& operator=(const cShaderInterfaceScript&) = delete;

    // Takes ownership and appends.
    void AddPass(cShaderInterfacePass* pass);
    int GetNumPasses() const { return m_listPasses.GetCount(); }
    cShaderInterfacePass* GetPass(int i) const { return m_listPasses[i]; }
    cShaderInterfaceState* GetState() const { return m_pState; }
    cShaderInterfaceVertexDeformation* GetVertexDeformation() const { return m_pVertexDeformation; }
    cShaderInterfacePipeline* GetRenderPipeline() const { return m_pPipeline; }
    // Takes ownership, deleting the description held before.
    void SetRenderPipeline(cShaderInterfacePipeline* pipeline);

    // Checks every pass; the last valid pass without a blend covers, so
    // every pass before it goes; the dropped passes are deleted; a failing
    // vertex deformation is deleted. 1 when a pass is left or a pipeline
    // description exists. (The pipeline description has its own check.)
    int CheckValidation();
    // Deletes the colour generator of every pass stage whose mode is
    // SHADER_DISABLE. Validation drops those whatever else the description
    // holds, so a loader that compiles later (a load batch) lets them go as
    // soon as the shader's script has run instead of keeping every stage's
    // generator of the batch until its end.
    void DropDisabledColorGens();

    cShaderInterfaceState* m_pState;                         // owned
    cList<cShaderInterfacePass*> m_listPasses;               // owned
    cShaderInterfacePipeline* m_pPipeline;                   // owned; null until BeginPipeline
    cShaderInterfaceVertexDeformation* m_pVertexDeformation; // owned; null once dropped

    // ---- the script API (shader_script_api*.cpp) ------------------------------------------
    // Registers "_ERRORMESSAGE" and the 58 API functions as globals of L,
    // then the constants as number globals.
    static void ExportLoadingFuctions(lua_State* L);
    // Makes script the description the API fills, for the shader name
    // (kept as given, not copied, for messages); every other current object
    // is cleared.
    static void SetLoadInstance(cShaderInterfaceScript* script, const char* shaderName);
    // The description being filled; null once EndShader ran.
    static cShaderInterfaceScript* GetLoadInstance() { return m_pInstance; }

protected:
    // Bits of the instance check, in test order.
    enum
    {
        CHECK_INSTANCE = 0x001,
        CHECK_STATE = 0x002,
        CHECK_PASS = 0x004,
        CHECK_STAGE = 0x008,
        CHECK_COLORGEN = 0x010,
        CHECK_TEXTURE = 0x020,
        CHECK_VERTEXDEF = 0x040,
        CHECK_BLEND = 0x080,
        CHECK_PIPELINE = 0x100,
    };

    // One channel-20 line "'%s' in function '%s'() from shader '%s'\n" per
    // current object the mask asks for and is missing; 1 when none is.
    static int ShaderInterfaceCheckInstanceFunction(unsigned mask);
    // Makes function (a name that lasts, as the API's literals do) the
    // running function's name.
    static void SetInstanceFunction(const char* function);
    // The running function's name, cut to fit m_szInstanceFunction.
    static const char* InstanceFunction();
    // 1 when every current object the mask asks for is there (the check's
    // quiet fast path).
    static int AllPresent(unsigned mask);
    // The start of every API function: its name (SetInstanceFunction),
    // the instance check, then the argument count (count < 0: not counted;
    // atLeast: a minimum, else exact). 1 when the call goes on.
    static int Prologue(lua_State* L, const char* function, unsigned mask, int count, int atLeast);
    // Prologue's way when something is missing or the count is wrong: the
    // messages, and 0 (1 should the check pass after all).
    static int PrologueFault(lua_State* L, unsigned mask, int count, int atLeast);
    // One channel-20 line in the format of the instance check.
    static void LogFault(const char* message);
    // The shader name for messages ("" once cleared).
    static const char* ShaderName();
    // Reads specs into functions[0 .. count - 1] from argument 1 on; logs
    // "Less parameters" when the arguments run out first. The number read.
    static int LoadSpecs(lua_State* L, cShaderInterfaceFunction** functions, int count);
    // Rotate .. TextureProjMatrixCurrentCamera after their prologue.
    static void AddTextureDeformation(lua_State* L, _tShaderInterfaceTextureDeformation type);
    // TextureAnim and TextureAnimMirror after their prologue.
    static void AddTextureAnimation(lua_State* L, const char* function);

    // _ERRORMESSAGE: "Shader error '%s' from shader '%s'\n" on channel 20.
    static int LuaErrorMessage(lua_State* L);

    static int BeginShader(lua_State* L);
    static int UserFlags(lua_State* L);
    static int BufferType(lua_State* L);
    static int Line(lua_State* L);
    static int PolygonOffset(lua_State* L);
    static int BackShader(lua_State* L);
    static int Mirror(lua_State* L);
    static int LightMap(lua_State* L);
    static int Material(lua_State* L);
    static int TessSize(lua_State* L);
    static int DontCastShadows(lua_State* L);
    static int GeometryCompileMethod(lua_State* L);
    static int SkyShader(lua_State* L);
    static int BeginPass(lua_State* L);
    static int Cull(lua_State* L);
    static int ZFunc(lua_State* L);
    static int ZWriteDisable(lua_State* L);
    static int FogDisable(lua_State* L);
    static int BeginStage(lua_State* L);
    static int ColorGen(lua_State* L);
    static int MaterialDiffuse(lua_State* L);
    static int MaterialSpecular(lua_State* L);
    static int MaterialEmissive(lua_State* L);
    static int MaterialShines(lua_State* L);
    static int Texture(lua_State* L);
    static int TextureAnimationIndex(lua_State* L);
    static int VoidTexture(lua_State* L);
    static int TextureAnim(lua_State* L);
    static int TextureAnimMirror(lua_State* L);
    static int PS2MipMapValues(lua_State* L);
    static int MappingSource(lua_State* L);
    static int NoMipMap(lua_State* L);
    static int Noresize(lua_State* L);
    static int AlphaSource(lua_State* L);
    static int Rotate(lua_State* L);
    static int Scale(lua_State* L);
    static int Translate(lua_State* L);
    static int TextureMatrix(lua_State* L);
    static int TextureProjMatrix(lua_State* L);
    static int TextureProjMatrixCurrentCamera(lua_State* L);
    static int AddressMode(lua_State* L);
    static int StageOp(lua_State* L);
    static int EndStage(lua_State* L);
    static int BeginBlend(lua_State* L);
    static int SrcBlend(lua_State* L);
    static int DestBlend(lua_State* L);
    static int AlphaCompare(lua_State* L);
    static int EndBlend(lua_State* L);
    static int EndPass(lua_State* L);
    static int BeginPipeline(lua_State* L);
    static int DrawingState(lua_State* L);
    static int SetParam(lua_State* L);
    static int EndPipeline(lua_State* L);
    static int BeginVertexDef(lua_State* L);
    static int DefFunc(lua_State* L);
    static int DefOp(lua_State* L);
    static int EndVertexDef(lua_State* L);
    static int EndShader(lua_State* L);

    // ---- the load context: what the API functions act on; owns nothing ----
    static cShaderInterfaceScript* m_pInstance;
    static cShaderInterfaceState* m_pInstanceState;
    static cShaderInterfacePass* m_pInstancePass;
    static cShaderInterfaceStage* m_pInstanceStage;
    static cShaderInterfaceColorGen* m_pInstanceColorGen;
    static cShaderInterfaceTexture* m_pInstanceTexture;
    static cShaderInterfaceVertexDeformation* m_pInstanceVertexDeformation;
    static cShaderInterfaceBlend* m_pInstanceBlend;
    static cShaderInterfacePipeline* m_pInstancePipeline;
    static const char* m_pInstanceShaderName;
    static char m_szInstanceFunction[128];   // the API function that runs (see InstanceFunction)
    static const char* m_pInstanceFunction;   // its name while not yet copied into the buffer
    static int m_nVoidTextureCount;           // numbers VoidTexture's names; never reset
};
