// The shader-script API: the load context, the checks every API function
// starts with, the registration of the functions and constants, the error
// handler, and the shader-wide, pass and blend functions. None of them
// raises a Lua error: a fault is one line on channel 20 and the call does
// nothing.
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/lua_layer.h"
#include "render/shader_interface.h"
#include "render/shader_script_api_args.h"

// Turns the calls of a Lua shader script into description objects. The static pointers act as a
// cursor: SetLoadInstance sets the script object and clears the rest, BeginShader and BeginPass
// aim the cursor at the state, pass and blend, and the End functions clear it again. Script
// functions go through Prologue, which checks the cursor and the argument count, and then write
// their arguments through it. Because the cursor is static, only one script can load at a time,
// and a call made outside its block meets a null pointer and is logged.
cShaderInterfaceScript* cShaderInterfaceScript::m_pInstance = nullptr;
cShaderInterfaceState* cShaderInterfaceScript::m_pInstanceState = nullptr;
cShaderInterfacePass* cShaderInterfaceScript::m_pInstancePass = nullptr;
cShaderInterfaceStage* cShaderInterfaceScript::m_pInstanceStage = nullptr;
cShaderInterfaceColorGen* cShaderInterfaceScript::m_pInstanceColorGen = nullptr;
cShaderInterfaceTexture* cShaderInterfaceScript::m_pInstanceTexture = nullptr;
cShaderInterfaceVertexDeformation* cShaderInterfaceScript::m_pInstanceVertexDeformation = nullptr;
cShaderInterfaceBlend* cShaderInterfaceScript::m_pInstanceBlend = nullptr;
cShaderInterfacePipeline* cShaderInterfaceScript::m_pInstancePipeline = nullptr;
// Borrowed, not copied: the caller's string must outlive the load.
const char* cShaderInterfaceScript::m_pInstanceShaderName = nullptr;
char cShaderInterfaceScript::m_szInstanceFunction[128] = {};
// The name still waiting to be copied to the buffer; null once InstanceFunction has copied it.
const char* cShaderInterfaceScript::m_pInstanceFunction = nullptr;
int cShaderInterfaceScript::m_nVoidTextureCount = 0;

namespace {

// Set as number globals in this order.
const tLuaConstant s_constants[] = {
    {"SHADER_BSP", SHADER_BSP},
    {"SHADER_MESH", SHADER_MESH},
    {"SHADER_FX", SHADER_FX},
    {"SHADER_TMESH", SHADER_TMESH},
    {"SHADER_BMESH", SHADER_BMESH},
    {"PI", static_cast<double>(3.14159265358979f)},   // pi rounded to single precision
    {"SHADER_NONE", SHADER_NONE},
    {"SHADER_CW", SHADER_CW},
    {"SHADER_CCW", SHADER_CCW},
    {"SHADER_NEVER", SHADER_NEVER},
    {"SHADER_LESS", SHADER_LESS},
    {"SHADER_EQUAL", SHADER_EQUAL},
    {"SHADER_LESSEQUAL", SHADER_LESSEQUAL},
    {"SHADER_GREATER", SHADER_GREATER},
    {"SHADER_NOTEQUAL", SHADER_NOTEQUAL},
    {"SHADER_GREATEREQUAL", SHADER_GREATEREQUAL},
    {"SHADER_ALWAYS", SHADER_ALWAYS},
    {"SHADER_DISABLE", SHADER_DISABLE},
    {"SHADER_VERTEX_LIGHT", SHADER_VERTEX_LIGHT},
    {"SHADER_CUSTOM", SHADER_CUSTOM},
    {"SHADER_VERTEX_COLOR", SHADER_VERTEX_COLOR},
    {"SHADER_DEFAULT", SHADER_DEFAULT},
    {"SHADER_LIGHTMAP", SHADER_LIGHTMAP},
    {"SHADER_ENV", SHADER_ENV},
    {"SHADER_PLANAR_ENV", SHADER_PLANAR_ENV},
    {"SHADER_CAMERA_POS", SHADER_CAMERA_POS},
    {"SHADER_WORLD_POS", SHADER_WORLD_POS},
    {"SHADER_PROJECTIVE", SHADER_PROJECTIVE},
    {"SHADER_WORLD_PROJECTIVE", SHADER_WORLD_PROJECTIVE},
    {"SHADER_WORLD_ENV", SHADER_WORLD_ENV},
    {"SHADER_WORLD_PLANAR_ENV", SHADER_WORLD_PLANAR_ENV},
    {"SHADER_ALPHATEST", SHADER_ALPHATEST},
    {"SHADER_BLEND", SHADER_BLEND},
    {"SHADER_ZERO", SHADER_ZERO},
    {"SHADER_ONE", SHADER_ONE},
    {"SHADER_SRCCOLOR", SHADER_SRCCOLOR},
    {"SHADER_DESTCOLOR", SHADER_DESTCOLOR},
    {"SHADER_INVSRCCOLOR", SHADER_INVSRCCOLOR},
    {"SHADER_INVDESTCOLOR", SHADER_INVDESTCOLOR},
    {"SHADER_SRCALPHA", SHADER_SRCALPHA},
    {"SHADER_INVSRCALPHA", SHADER_INVSRCALPHA},
    {"SHADER_WRAP", SHADER_WRAP},
    {"SHADER_CLAMP", SHADER_CLAMP},
    {"SHADER_MIRROR", SHADER_MIRROR},
    {"SHADER_ADD", SHADER_ADD},
    {"SHADER_MODULATE", SHADER_MODULATE},
    {"SHADER_DETAILOP", SHADER_DETAILOP},
    {"SHADER_ALPHABLEND", SHADER_ALPHABLEND},
    {"SHADER_ENVBUMP", SHADER_ENVBUMP},
    {"SHADER_LUMENVBUMP", SHADER_LUMENVBUMP},
    {"SHADER_COMPONENT_X", SHADER_COMPONENT_X},
    {"SHADER_COMPONENT_Y", SHADER_COMPONENT_Y},
    {"SHADER_COMPONENT_Z", SHADER_COMPONENT_Z},
    {"SHADER_COMPONENT_NORMAL", SHADER_COMPONENT_NORMAL},
    {"SHADER_COMPONENT_NORMAL_X", SHADER_COMPONENT_NORMAL_X},
    {"SHADER_COMPONENT_NORMAL_Y", SHADER_COMPONENT_NORMAL_Y},
    {"SHADER_COMPONENT_NORMAL_Z", SHADER_COMPONENT_NORMAL_Z},
    {"SHADER_AXISX", SHADER_AXISX},
    {"SHADER_AXISY", SHADER_AXISY},
    {"SHADER_AXISZ", SHADER_AXISZ},
    {"SHADER_AXISU", SHADER_AXISU},
    {"SHADER_AXISV", SHADER_AXISV},
    {"RW_METHOD_DEFAULT_TRISTRIP", RW_METHOD_DEFAULT_TRISTRIP},
    {"RW_METHOD_DEFALUT_IGNORE_WINDING_TRISTRIP", RW_METHOD_DEFALUT_IGNORE_WINDING_TRISTRIP},
    {"RW_METHOD_TRIVIAL_TRISTRIP", RW_METHOD_TRIVIAL_TRISTRIP},
    {"RW_METHOD_PREPROCESS_TRISTRIP", RW_METHOD_PREPROCESS_TRISTRIP},
    {"RW_METHOD_PREPROCESS_IGNORE_WINDING_TRISTRIP", RW_METHOD_PREPROCESS_IGNORE_WINDING_TRISTRIP},
    {"RW_METHOD_EXHAUSTIVE_TRISTRIP", RW_METHOD_EXHAUSTIVE_TRISTRIP},
    {"RW_METHOD_EXHAUSTIVE_IGNORE_WINDING_TRISTRIP", RW_METHOD_EXHAUSTIVE_IGNORE_WINDING_TRISTRIP},
    {"RW_METHOD_TUNNELING_TRISTRIP", RW_METHOD_TUNNELING_TRISTRIP},
    {"RW_METHOD_TUNNELING_INGNORE_WINDING_TRISTRIP", RW_METHOD_TUNNELING_INGNORE_WINDING_TRISTRIP},
    {"RW_METHOD_TRILIST", RW_METHOD_TRILIST},
    {"SHADER_PIPELINE_FIXED", SHADER_PIPELINE_FIXED},
    {"SHADER_PIPELINE_PERT_REFL_VECTOR", SHADER_PIPELINE_PERT_REFL_VECTOR},
    {"SHADER_PIPELINE_OPTIMIZED", SHADER_PIPELINE_OPTIMIZED},
};
// Adding or removing a constant means changing this number too; a line lost by accident becomes a
// build error.
static_assert(sizeof(s_constants) / sizeof(s_constants[0]) == 75, "the scripts' constant table");

}   // namespace

// ---- the load context -------------------------------------------------------------------
void cShaderInterfaceScript::SetLoadInstance(cShaderInterfaceScript* script, const char* shaderName)
{
    // Must run before the script does. Clearing every pointer keeps a script that stopped halfway,
    // without its EndShader, from leaving a target that the next one could write to. The state
    // stays null until BeginShader fetches it, so state calls made before that are refused.
    m_pInstance = script;
    m_pInstanceShaderName = shaderName;
    m_pInstanceState = nullptr;
    m_pInstancePass = nullptr;
    m_pInstanceStage = nullptr;
    m_pInstanceColorGen = nullptr;
    m_pInstanceTexture = nullptr;
    m_pInstanceVertexDeformation = nullptr;
    m_pInstanceBlend = nullptr;
    m_pInstancePipeline = nullptr;
}

const char* cShaderInterfaceScript::ShaderName()
{
    // The name is null between loads, and passing null for a %s is undefined, so messages get an
    // empty text instead.
    return m_pInstanceShaderName ? m_pInstanceShaderName : "";
}

void cShaderInterfaceScript::LogFault(const char* message)
{
    cDebugSystem::SendToLog(CH_SHADERMAN, "'%s' in function '%s'() from shader '%s'\n", message, InstanceFunction(),
                            ShaderName());
}

// Tests the objects named by mask and logs a line for each one missing; 1 only when all are there.
// It does not stop at the first: a Cull after EndShader logs both the missing instance and the
// missing pass.
int cShaderInterfaceScript::ShaderInterfaceCheckInstanceFunction(unsigned mask)
{
    GUARD_BEGIN("cShaderInterfaceScript::ShaderInterfaceCheckInstanceFunction");
    // This table must stay non-static: its entries copy the current pointers, which change from
    // call to call.
    const struct
    {
        unsigned bit;
        const void* current;
        const char* message;
    } checks[] = {
        {CHECK_INSTANCE, m_pInstance, "Internal error creation instance not found"},
        {CHECK_STATE, m_pInstanceState, "Internal error creation instance state not found"},
        {CHECK_PASS, m_pInstancePass, "Internal error creation instance pass not found"},
        {CHECK_STAGE, m_pInstanceStage, "Function was called outside a BeginStage()..EndStage()"},
        {CHECK_COLORGEN, m_pInstanceColorGen, "Internal error creation instance state colorgen not found"},
        {CHECK_TEXTURE, m_pInstanceTexture, "Internal error creation instance state texture not found"},
        {CHECK_VERTEXDEF, m_pInstanceVertexDeformation,
         "Function was not called inside BeginVertexDef()...EndVertexDef()"},
        {CHECK_BLEND, m_pInstanceBlend, "Function was not called inside BeginBlend()...EndBlend()"},
        {CHECK_PIPELINE, m_pInstancePipeline, "Function was not called inside BeginPipeline()...EndPipeline()"},
    };
    int found = 1;
    for (const auto& check : checks)
    {
        if ((mask & check.bit) && !check.current)
        {
            LogFault(check.message);
            found = 0;
        }
    }
    return found;
    GUARD_END;
}

inline void cShaderInterfaceScript::SetInstanceFunction(const char* function)
{
    // Runs at the start of every script call, so only the name's address is
    // kept; the buffer gets the text when a message needs it.
    m_pInstanceFunction = function;
}

const char* cShaderInterfaceScript::InstanceFunction()
{
    // The copy is made once per recorded name; a second message from the same call finds the
    // pointer null and reuses the buffer.
    if (m_pInstanceFunction)
    {
        size_t length = 0;
        // Stops at 127 characters so that the terminator fits; a longer name is cut.
        for (; length < sizeof(m_szInstanceFunction) - 1 && m_pInstanceFunction[length]; ++length)
            m_szInstanceFunction[length] = m_pInstanceFunction[length];
        m_szInstanceFunction[length] = 0;
        m_pInstanceFunction = nullptr;
    }
    return m_szInstanceFunction;
}

// The check table's test without its messages: each bit of mask requires its pointer, and mask 0
// is satisfied at once. A new CHECK_ bit has to go both here and into the table; left out here, a
// missing object would go unnoticed, since Prologue asks this function first.
inline int cShaderInterfaceScript::AllPresent(unsigned mask)
{
    return !((mask & CHECK_INSTANCE) && !m_pInstance) && !((mask & CHECK_STATE) && !m_pInstanceState) &&
           !((mask & CHECK_PASS) && !m_pInstancePass) && !((mask & CHECK_STAGE) && !m_pInstanceStage) &&
           !((mask & CHECK_COLORGEN) && !m_pInstanceColorGen) && !((mask & CHECK_TEXTURE) && !m_pInstanceTexture) &&
           !((mask & CHECK_VERTEXDEF) && !m_pInstanceVertexDeformation) &&
           !((mask & CHECK_BLEND) && !m_pInstanceBlend) && !((mask & CHECK_PIPELINE) && !m_pInstancePipeline);
}

// Returns 1 when the caller may go on. The mask names the objects that must be current; count is
// the number of arguments, exact when atLeast is 0, a minimum otherwise, and unchecked when
// negative. Argument types are not looked at; lua_tonumber gives 0 for a value it cannot convert.
int cShaderInterfaceScript::Prologue(lua_State* L, const char* function, unsigned mask, int count, int atLeast)
{
    // Every API call starts here: the usual case (everything present, the
    // count right) returns at once, the rest is looked at again with its
    // messages.
    SetInstanceFunction(function);
    // With count 1 and atLeast 0, two arguments fail here and go on to PrologueFault; with atLeast
    // 1 they would pass.
    if ((!mask || AllPresent(mask)) &&
        (count < 0 || (atLeast ? lua_gettop(L) >= count : lua_gettop(L) == count)))
        return 1;
    return PrologueFault(L, mask, count, atLeast);
}

// Finds out which condition failed and logs it. Missing objects are tested first, so a call
// outside its block is not also reported for its argument count.
int cShaderInterfaceScript::PrologueFault(lua_State* L, unsigned mask, int count, int atLeast)
{
    GUARD_BEGIN("cShaderInterfaceScript::Prologue");
    // The table of the full check (and its messages) only when something is missing.
    if (mask && !AllPresent(mask) && !ShaderInterfaceCheckInstanceFunction(mask))
        return 0;
    if (count < 0)
        return 1;
    const int received = lua_gettop(L);
    if (atLeast ? received >= count : received == count)
        return 1;
    cDebugSystem::SendToLog(CH_SHADERMAN,
                            "Invalid parameters in function '%s' (%d(expected) '%s' %d(recived)) from shader '%s'\n",
                            InstanceFunction(), count, atLeast ? ">=" : "==", received, ShaderName());
    return 0;
    GUARD_END;
}

// Feeds the script's arguments to the function objects in turn, from stack index 1. Load returns
// the index where the next object starts, or 0 when too few arguments are left, so one object may
// take several. The result is how many loaded: if the second of three fails it is 1, and the third
// is not tried.
int cShaderInterfaceScript::LoadSpecs(lua_State* L, cShaderInterfaceFunction** functions, int count)
{
    GUARD_BEGIN("cShaderInterfaceScript::LoadSpecs");
    int index = 1;
    for (int i = 0; i < count; ++i)
    {
        const int next = functions[i]->Load(L, index);
        if (next == 0)
        {
            LogFault("Less parameters");
            return i;
        }
        index = next;
    }
    return count;
    GUARD_END;
}

// ---- registration -----------------------------------------------------------------------------
void cShaderInterfaceScript::ExportLoadingFuctions(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::ExportLoadingFuctions");
    if (!L)
    {
        cDebugSystem::SendToLog(CH_SHADERMAN, "ExportLoadingFuctions: no Lua state\n");
        return;
    }
    const struct
    {
        const char* name;
        lua_CFunction function;
    } functions[] = {
        {"_ERRORMESSAGE", LuaErrorMessage},
        {"BeginShader", BeginShader},
        {"UserFlags", UserFlags},
        {"BufferType", BufferType},
        {"Line", Line},
        {"PolygonOffset", PolygonOffset},
        {"BackShader", BackShader},
        {"Mirror", Mirror},
        {"LightMap", LightMap},
        {"Material", Material},
        {"TessSize", TessSize},
        {"DontCastShadows", DontCastShadows},
        {"GeometryCompileMethod", GeometryCompileMethod},
        {"SkyShader", SkyShader},
        {"BeginPass", BeginPass},
        {"Cull", Cull},
        {"ZFunc", ZFunc},
        {"ZWriteDisable", ZWriteDisable},
        {"FogDisable", FogDisable},
        {"BeginStage", BeginStage},
        {"ColorGen", ColorGen},
        {"MaterialDiffuse", MaterialDiffuse},
        {"MaterialSpecular", MaterialSpecular},
        {"MaterialEmissive", MaterialEmissive},
        {"MaterialShines", MaterialShines},
        {"Texture", Texture},
        {"TextureAnimationIndex", TextureAnimationIndex},
        {"VoidTexture", VoidTexture},
        {"TextureAnim", TextureAnim},
        {"TextureAnimMirror", TextureAnimMirror},
        {"PS2MipMapValues", PS2MipMapValues},
        {"MappingSource", MappingSource},
        {"NoMipMap", NoMipMap},
        {"Noresize", Noresize},
        {"AlphaSource", AlphaSource},
        {"Rotate", Rotate},
        {"Scale", Scale},
        {"Translate", Translate},
        {"TextureMatrix", TextureMatrix},
        {"TextureProjMatrix", TextureProjMatrix},
        {"TextureProjMatrixCurrentCamera", TextureProjMatrixCurrentCamera},
        {"AddressMode", AddressMode},
        {"StageOp", StageOp},
        {"EndStage", EndStage},
        {"BeginBlend", BeginBlend},
        {"SrcBlend", SrcBlend},
        {"DestBlend", DestBlend},
        {"AlphaCompare", AlphaCompare},
        {"EndBlend", EndBlend},
        {"EndPass", EndPass},
        {"BeginPipeline", BeginPipeline},
        {"DrawingState", DrawingState},
        {"SetParam", SetParam},
        {"EndPipeline", EndPipeline},
        {"BeginVertexDef", BeginVertexDef},
        {"DefFunc", DefFunc},
        {"DefOp", DefOp},
        {"EndVertexDef", EndVertexDef},
        {"EndShader", EndShader},
    };
    // A function dropped from the table would be nil in the scripts and calling it a script error;
    // the count catches that at build time.
    static_assert(sizeof(functions) / sizeof(functions[0]) == 59, "the scripts' function table");
    for (const auto& entry : functions)
    {
        // No upvalues: the functions find their target through the static pointers, so they can be
        // registered before any script object exists.
        lua_pushcclosure(L, entry.function, 0);
        lua_setglobal(L, entry.name);
    }
    LuaRegisterConstants(L, s_constants);
    GUARD_END;
}

// Receives script errors through the global _ERRORMESSAGE. It does not go through Prologue, so it
// needs no open load and still logs after EndShader.
int cShaderInterfaceScript::LuaErrorMessage(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::LuaErrorMessage");
    SetInstanceFunction("LuaErrorMessage");
    // The count is tested first because the message may be absent. lua_isstring also accepts a
    // number, which lua_tostring turns into text.
    const char* message = lua_gettop(L) >= 1 && lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    cDebugSystem::SendToLog(CH_SHADERMAN, "Shader error '%s' from shader '%s'\n", message ? message : "(no message)",
                            ShaderName());
    // Zero tells Lua that the call returns no values; the script functions below do the same.
    return 0;
    GUARD_END;
}

// ---- shader-wide functions ----------------------------------------------------------------------
int cShaderInterfaceScript::BeginShader(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::BeginShader");
    if (!Prologue(L, "BeginShader", CHECK_INSTANCE, -1, 0))
        return 0;
    // State and vertex deformation belong to the script object, so they are fetched once here and
    // stay current across passes.
    m_pInstanceState = m_pInstance->m_pState;
    m_pInstanceVertexDeformation = m_pInstance->m_pVertexDeformation;
    // A pass is opened right away, so pass and blend functions already work before any BeginPass.
    cShaderInterfacePass* pass = snew<cShaderInterfacePass>();
    m_pInstance->AddPass(pass);
    m_pInstancePass = pass;
    // The blend object comes with the pass; aiming at it here is what lets BeginBlend meet its
    // CHECK_BLEND test.
    m_pInstanceBlend = pass->m_pBlend;
    return 0;
    GUARD_END;
}

// The pattern of the setters: exactly one argument, written straight to the current object if
// Prologue agrees. A refused call leaves the former value.
int cShaderInterfaceScript::UserFlags(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::UserFlags");
    if (Prologue(L, "UserFlags", CHECK_INSTANCE | CHECK_STATE, 1, 0))
        m_pInstanceState->m_nUserFlags = ScriptUnsigned(lua_tonumber(L, 1));
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::BufferType(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::BufferType");
    if (Prologue(L, "BufferType", CHECK_INSTANCE | CHECK_STATE, 1, 0))
        m_pInstanceState->m_nBufferType = ScriptUnsigned(lua_tonumber(L, 1));
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::Material(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::Material");
    if (Prologue(L, "Material", CHECK_INSTANCE | CHECK_STATE, 1, 0))
        m_pInstanceState->m_nMaterial = ScriptInt(lua_tonumber(L, 1));
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::TessSize(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::TessSize");
    if (Prologue(L, "TessSize", CHECK_INSTANCE | CHECK_STATE, 1, 0))
        m_pInstanceState->m_fTessSize = ScriptFloat(lua_tonumber(L, 1));
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::GeometryCompileMethod(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::GeometryCompileMethod");
    // Enum constants reach the script as number globals, so the value comes back through an
    // integer and a cast.
    if (Prologue(L, "GeometryCompileMethod", CHECK_INSTANCE | CHECK_STATE, 1, 0))
        m_pInstanceState->m_nGeometryCompileMethod =
                static_cast<_tShaderInterfaceGeometryCompileMethod>(ScriptInt(lua_tonumber(L, 1)));
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::LightMap(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::LightMap");
    // Count -1 skips the argument check, so LightMap() and LightMap(1) both set the flag. The OR
    // leaves the other state flags alone, and a repeated call changes nothing.
    if (Prologue(L, "LightMap", CHECK_INSTANCE | CHECK_STATE, -1, 0))
        m_pInstanceState->m_nFlags |= SHADER_STATE_LIGHTMAP;
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::DontCastShadows(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::DontCastShadows");
    if (Prologue(L, "DontCastShadows", CHECK_INSTANCE | CHECK_STATE, -1, 0))
        m_pInstanceState->m_nFlags |= SHADER_STATE_NOSHADOWS;
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::SkyShader(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::SkyShader");
    // Checks the context and the single argument, so a wrong call is still logged; the value
    // itself is not stored.
    Prologue(L, "SkyShader", CHECK_INSTANCE | CHECK_STATE, 1, 0);
    return 0;
    GUARD_END;
}

// With mask 0 and count -1 Prologue cannot refuse, so Line is accepted anywhere with any arguments
// and only records its name. PolygonOffset, BackShader and Mirror work alike.
int cShaderInterfaceScript::Line(lua_State* L)
{
    Prologue(L, "Line", 0, -1, 0);
    return 0;
}

int cShaderInterfaceScript::PolygonOffset(lua_State* L)
{
    Prologue(L, "PolygonOffset", 0, -1, 0);
    return 0;
}

int cShaderInterfaceScript::BackShader(lua_State* L)
{
    Prologue(L, "BackShader", 0, -1, 0);
    return 0;
}

int cShaderInterfaceScript::Mirror(lua_State* L)
{
    Prologue(L, "Mirror", 0, -1, 0);
    return 0;
}

int cShaderInterfaceScript::EndShader(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::EndShader");
    // Clears every pointer and the shader name. Later calls that need the instance are refused and
    // logged until SetLoadInstance runs with a new script.
    if (Prologue(L, "EndShader", CHECK_INSTANCE, -1, 0))
        SetLoadInstance(nullptr, nullptr);
    return 0;
    GUARD_END;
}

// ---- passes and blends ----------------------------------------------------------------------------
int cShaderInterfaceScript::BeginPass(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::BeginPass");
    if (!Prologue(L, "BeginPass", CHECK_INSTANCE, -1, 0))
        return 0;
    // The first BeginPass continues the pass BeginShader opened.
    if (!(m_pInstance->GetNumPasses() == 1 && m_pInstancePass))
    {
        // EndPass cleared the current pass, so the next BeginPass fails the test above and gets a
        // pass of its own. The EndPass matters: without it, a BeginPass after the first pass would
        // continue that same pass.
        cShaderInterfacePass* pass = snew<cShaderInterfacePass>();
        m_pInstance->AddPass(pass);
        m_pInstancePass = pass;
        m_pInstanceBlend = pass->m_pBlend;
    }
    // The pass number is optional; without an argument it stays as it was.
    if (lua_gettop(L) >= 1)
        m_pInstancePass->m_nPassNumber = ScriptInt(lua_tonumber(L, 1));
    return 0;
    GUARD_END;
}

// Writes to the current pass, so it is refused after EndPass; a second Cull in the same pass
// replaces the first.
int cShaderInterfaceScript::Cull(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::Cull");
    if (Prologue(L, "Cull", CHECK_INSTANCE | CHECK_PASS, 1, 0))
        m_pInstancePass->m_nCulling = static_cast<_tRenderCulling>(ScriptInt(lua_tonumber(L, 1)));
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::ZFunc(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::ZFunc");
    if (Prologue(L, "ZFunc", CHECK_INSTANCE | CHECK_PASS, 1, 0))
        m_pInstancePass->m_nDepthFunction = static_cast<_tRenderDepthFunction>(ScriptInt(lua_tonumber(L, 1)));
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::ZWriteDisable(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::ZWriteDisable");
    // The bit is added to the pass's other flags, so ZWriteDisable and FogDisable combine in
    // either order.
    if (Prologue(L, "ZWriteDisable", CHECK_INSTANCE | CHECK_PASS, -1, 0))
        m_pInstancePass->m_nFlags |= SHADER_PASS_NOZWRITE;
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::FogDisable(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::FogDisable");
    if (Prologue(L, "FogDisable", CHECK_INSTANCE | CHECK_PASS, -1, 0))
        m_pInstancePass->m_nFlags |= SHADER_PASS_NOFOG;
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::EndPass(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::EndPass");
    if (!Prologue(L, "EndPass", CHECK_INSTANCE | CHECK_PASS, -1, 0))
        return 0;
    // What hangs below the pass goes with it; the stage, colour generator, texture and blend
    // pointers would otherwise still aim at the finished pass, and a stray call would change it.
    // State and vertex deformation stay, being shader-wide.
    m_pInstancePass = nullptr;
    m_pInstanceStage = nullptr;
    m_pInstanceColorGen = nullptr;
    m_pInstanceTexture = nullptr;
    m_pInstanceBlend = nullptr;
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::BeginBlend(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::BeginBlend");
    if (!Prologue(L, "BeginBlend", CHECK_INSTANCE | CHECK_PASS | CHECK_BLEND, 1, 0))
        return 0;
    // The script gives the mode, and the factors start as ordinary alpha blending: an alpha of
    // 0.25 takes a quarter of the source and three quarters of the destination. Both factors are
    // reset here, so SrcBlend and DestBlend have to come after BeginBlend.
    m_pInstanceBlend->m_nMode = ScriptUnsigned(lua_tonumber(L, 1));
    m_pInstanceBlend->m_nSrc = SHADER_SRCALPHA;
    m_pInstanceBlend->m_nDest = SHADER_INVSRCALPHA;
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::SrcBlend(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::SrcBlend");
    if (Prologue(L, "SrcBlend", CHECK_INSTANCE | CHECK_PASS | CHECK_BLEND, 1, 0))
        m_pInstanceBlend->m_nSrc = static_cast<_tRenderBlend>(ScriptInt(lua_tonumber(L, 1)));
    return 0;
    GUARD_END;
}

// Independent of SrcBlend: SHADER_ONE given to both makes the blend additive, whichever is called
// first, and a factor not given keeps BeginBlend's choice.
int cShaderInterfaceScript::DestBlend(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::DestBlend");
    if (Prologue(L, "DestBlend", CHECK_INSTANCE | CHECK_PASS | CHECK_BLEND, 1, 0))
        m_pInstanceBlend->m_nDest = static_cast<_tRenderBlend>(ScriptInt(lua_tonumber(L, 1)));
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::AlphaCompare(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::AlphaCompare");
    // The alpha reference is a function object, loaded as a list of one; LoadSpecs takes an array
    // of pointers, hence the address. A failed load is logged there, so the result is not needed.
    if (Prologue(L, "AlphaCompare", CHECK_INSTANCE | CHECK_PASS | CHECK_BLEND, 1, 0))
        LoadSpecs(L, &m_pInstanceBlend->m_pAlphaRef, 1);
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::EndBlend(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::EndBlend");
    // Unlike EndPass and EndShader it insists on no arguments: EndBlend(1) is logged and the blend
    // stays current. Once the pointer is cleared BeginBlend does not restore it; a new pass brings
    // its own.
    if (Prologue(L, "EndBlend", CHECK_INSTANCE | CHECK_PASS | CHECK_BLEND, 0, 0))
        m_pInstanceBlend = nullptr;
    return 0;
    GUARD_END;
}
