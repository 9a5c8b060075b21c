// The shader-script API: stages, their colour generators, texture lists
// and texture-coordinate deformations.
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/lua_layer.h"
#include "render/shader_interface.h"
#include "render/shader_script_api_args.h"

namespace {

// Arguments that are strings or numbers (a number's text) become texture names.
void AddTextureNames(lua_State* L, cShaderInterfaceTexture* texture, int first)
{
    // The count is taken once: lua_tostring may turn a number's stack slot into a string, but it
    // adds or removes no slot. With first = 2 and the arguments 1.5, "a", "b", the loop adds "a"
    // and "b".
    const int top = lua_gettop(L);
    for (int i = first; i <= top; ++i)
    {
        // Values of other types, such as nil, booleans and tables, are skipped without a message,
        // so lua_tostring cannot return null below.
        const int type = lua_type(L, i);
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
            texture->AddTexture(lua_tostring(L, i));
    }
}

}   // namespace

// Opens a stage and makes it current, together with its colour generator and texture description;
// the calls that follow write into these three until EndStage.
int cShaderInterfaceScript::BeginStage(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::BeginStage");
    if (!Prologue(L, "BeginStage", CHECK_INSTANCE, -1, 0))
        return 0;
    // A stage belongs to the open pipeline description, else to the open pass.
    if (!m_pInstancePipeline && !m_pInstancePass)
    {
        // This is tested before the stage is made, so returning here leaves nothing to free.
        LogFault("Internal error creation instance pass not found");
        return 0;
    }
    cShaderInterfaceStage* stage = snew<cShaderInterfaceStage>();
    // The pipeline wins when both are open: a stage begun between BeginPipeline and EndPipeline
    // goes to the pipeline even inside a pass.
    if (m_pInstancePipeline)
        m_pInstancePipeline->AddStage(stage);
    else
        m_pInstancePass->AddStage(stage);
    m_pInstanceStage = stage;
    // Both pointers lead into the current stage, so they must change with m_pInstanceStage;
    // EndStage and BeginPipeline clear all three together.
    m_pInstanceColorGen = stage->m_pColorGen;
    m_pInstanceTexture = stage->m_pTexture;
    return 0;
    GUARD_END;
}

// Translates the stage's flags into texture flags, then closes the stage. Since this happens at
// the end, NoMipMap, Noresize and AlphaSource may come before or after the texture names in the
// script.
int cShaderInterfaceScript::EndStage(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::EndStage");
    if (!Prologue(L, "EndStage", CHECK_INSTANCE | CHECK_STAGE, -1, 0))
        return 0;
    const unsigned flags = m_pInstanceStage->m_nFlags;
    unsigned bits = 0;
    if (flags & SHADER_STAGE_ALPHASOURCE)
        bits |= TEXTURE_ALPHA;
    if (flags & SHADER_STAGE_NORESIZE)
        bits |= TEXTURE_NORESIZE;
    // Mipmaps are the default, so this test is inverted: a stage without flags yields
    // TEXTURE_MIPMAP alone, while one with AlphaSource and NoMipMap yields TEXTURE_ALPHA alone.
    if (!(flags & SHADER_STAGE_NOMIPMAP))
        bits |= TEXTURE_MIPMAP;
    if (m_pInstanceStage->m_pTexture)
        m_pInstanceStage->m_pTexture->AddFlags(bits);
    // Only the current pointers are dropped; the stage itself stays with the pipeline or pass that
    // received it in BeginStage.
    m_pInstanceStage = nullptr;
    m_pInstanceColorGen = nullptr;
    m_pInstanceTexture = nullptr;
    return 0;
    GUARD_END;
}

// ---- colour generator --------------------------------------------------------------------------
int cShaderInterfaceScript::ColorGen(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::ColorGen");
    // The mode is truncated toward zero, so 2.9 is stored as 2.
    if (Prologue(L, "ColorGen", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE | CHECK_COLORGEN, 1, 0))
        m_pInstanceColorGen->m_nMode = ScriptInt(lua_tonumber(L, 1));
    return 0;
    GUARD_END;
}

// Reads four function specs into consecutive slots of the generator's function array, beginning at
// the diffuse slot. The array pointer carries no length, so the count given to LoadSpecs must
// match the size of the group.
int cShaderInterfaceScript::MaterialDiffuse(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::MaterialDiffuse");
    if (Prologue(L, "MaterialDiffuse", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE | CHECK_COLORGEN, 4, 1))
        LoadSpecs(L, m_pInstanceColorGen->m_pFunctions + SHADER_COLORGEN_DIFFUSE, 4);
    return 0;
    GUARD_END;
}

// Works like MaterialDiffuse but fills three slots, beginning at the emissive one.
int cShaderInterfaceScript::MaterialEmissive(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::MaterialEmissive");
    if (Prologue(L, "MaterialEmissive", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE | CHECK_COLORGEN, 3, 1))
        LoadSpecs(L, m_pInstanceColorGen->m_pFunctions + SHADER_COLORGEN_EMISSIVE, 3);
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::MaterialSpecular(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::MaterialSpecular");
    if (Prologue(L, "MaterialSpecular", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE | CHECK_COLORGEN, 3, 1))
        LoadSpecs(L, m_pInstanceColorGen->m_pFunctions + SHADER_COLORGEN_SPECULAR, 3);
    return 0;
    GUARD_END;
}

// The shine is a single function, so just one slot is filled.
int cShaderInterfaceScript::MaterialShines(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::MaterialShines");
    if (Prologue(L, "MaterialShines", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE | CHECK_COLORGEN, 1, 1))
        LoadSpecs(L, m_pInstanceColorGen->m_pFunctions + SHADER_COLORGEN_SHINE, 1);
    return 0;
    GUARD_END;
}

// ---- texture list -------------------------------------------------------------------------------
int cShaderInterfaceScript::Texture(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::Texture");
    if (Prologue(L, "Texture", CHECK_INSTANCE | CHECK_STAGE | CHECK_TEXTURE, 1, 1))
        AddTextureNames(L, m_pInstanceTexture, 1);
    return 0;
    GUARD_END;
}

// Lets the script give the index function itself. LoadSpecs expects an array of function pointers,
// so the address of the single pointer serves as an array of one. TextureAnim and
// TextureAnimMirror write to the same function.
int cShaderInterfaceScript::TextureAnimationIndex(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::TextureAnimationIndex");
    if (Prologue(L, "TextureAnimationIndex", CHECK_INSTANCE | CHECK_STAGE | CHECK_TEXTURE, 1, 1))
        LoadSpecs(L, &m_pInstanceTexture->m_pAnimationIndex, 1);
    return 0;
    GUARD_END;
}

// Adds an entry whose name is a textual description with a width and a height. With the counter at
// 2 and the arguments 64 and 32, it reads "* Name: DefaultVoidTexture2 Type: VoidTexture Format:
// Texture Width: 64 Height: 32".
int cShaderInterfaceScript::VoidTexture(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::VoidTexture");
    if (!Prologue(L, "VoidTexture", CHECK_INSTANCE | CHECK_STAGE | CHECK_TEXTURE, 2, 0))
        return 0;
    // The fixed text has 77 characters and a 32-bit integer prints as at most 11, so the longest
    // result is 77 + 33 + 1 = 111 bytes with its terminator. Recount when the format changes.
    char name[160];   // the text and three integers always fit
    snprint(name, sizeof(name), "* Name: DefaultVoidTexture%d Type: VoidTexture Format: Texture Width: %d Height: %d",
            m_nVoidTextureCount, ScriptInt(lua_tonumber(L, 1)), ScriptInt(lua_tonumber(L, 2)));
    m_pInstanceTexture->AddTexture(name);
    // The counter keeps the generated names distinct, and advances only after the entry has been
    // added.
    ++m_nVoidTextureCount;
    return 0;
    GUARD_END;
}

// Shared by TextureAnim and TextureAnimMirror, which check the arguments first: argument 1 is the
// period, and the texture names start at argument 2.
void cShaderInterfaceScript::AddTextureAnimation(lua_State* L, const char* function)
{
    GUARD_BEGIN("cShaderInterfaceScript::AddTextureAnimation");
    const float period = ScriptFloat(lua_tonumber(L, 1));
    AddTextureNames(L, m_pInstanceTexture, 2);
    // The index runs over the names once per period.
    cShaderInterfaceFunction* index = m_pInstanceTexture->m_pAnimationIndex;
    // The existing index function is rewritten in place. Clearing its parameters first keeps
    // values from an earlier TextureAnimationIndex or animation call out of the new wave.
    index->SetName(function);
    index->ClearParams();
    index->SetParam(0, 0.0f);
    index->SetParam(1, 1.0f);
    // The compiled cShaderTexture multiplies the function's value by the number of textures and
    // truncates: with four names, a value of 0.5 selects entry 2.
    index->SetParam(2, period);
    index->SetParam(3, 0.0f);
    GUARD_END;
}

// Differs from TextureAnimMirror in the wave it names and in the argument count it gives to
// Prologue, 3 instead of 2.
int cShaderInterfaceScript::TextureAnim(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::TextureAnim");
    if (Prologue(L, "TextureAnim", CHECK_INSTANCE | CHECK_STAGE | CHECK_TEXTURE, 3, 1))
        AddTextureAnimation(L, "SawTooth");
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::TextureAnimMirror(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::TextureAnimMirror");
    if (Prologue(L, "TextureAnimMirror", CHECK_INSTANCE | CHECK_STAGE | CHECK_TEXTURE, 2, 1))
        AddTextureAnimation(L, "Triangle");
    return 0;
    GUARD_END;
}

// ---- stage settings -------------------------------------------------------------------------------
int cShaderInterfaceScript::MappingSource(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::MappingSource");
    if (!Prologue(L, "MappingSource", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE | CHECK_TEXTURE, 1, 0))
        return 0;
    const int source = ScriptInt(lua_tonumber(L, 1));
    m_pInstanceStage->m_nMappingSource = static_cast<_tShaderInterfaceMappingSource>(source);
    // The four environment sources also mark the stage with SHADER_STAGE_ENVMAP; for other sources
    // the flags are left as they are.
    if (source == SHADER_ENV || source == SHADER_PLANAR_ENV || source == SHADER_WORLD_ENV ||
        source == SHADER_WORLD_PLANAR_ENV)
        m_pInstanceStage->m_nFlags |= SHADER_STAGE_ENVMAP;
    return 0;
    GUARD_END;
}

// Serves stages and passes alike, which is why Prologue is asked to check only the instance. An
// open stage takes the flag, and the pass gets it only when no stage is open.
int cShaderInterfaceScript::NoMipMap(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::NoMipMap");
    if (!Prologue(L, "NoMipMap", CHECK_INSTANCE, -1, 0))
        return 0;
    if (m_pInstanceStage)
        m_pInstanceStage->m_nFlags |= SHADER_STAGE_NOMIPMAP;
    else if (m_pInstancePass)
        m_pInstancePass->m_nFlags |= SHADER_PASS_NOMIPMAP;
    else
        LogFault("Internal error creation instance pass not found");
    return 0;
    GUARD_END;
}

// Only records the wish on the stage; EndStage passes it on to the texture as TEXTURE_NORESIZE.
int cShaderInterfaceScript::Noresize(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::Noresize");
    if (Prologue(L, "Noresize", CHECK_INSTANCE | CHECK_STAGE, -1, 0))
        m_pInstanceStage->m_nFlags |= SHADER_STAGE_NORESIZE;
    return 0;
    GUARD_END;
}

// EndStage turns this stage flag into TEXTURE_ALPHA.
int cShaderInterfaceScript::AlphaSource(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::AlphaSource");
    if (Prologue(L, "AlphaSource", CHECK_INSTANCE | CHECK_STAGE, -1, 0))
        m_pInstanceStage->m_nFlags |= SHADER_STAGE_ALPHASOURCE;
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::PS2MipMapValues(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::PS2MipMapValues");
    if (!Prologue(L, "PS2MipMapValues", CHECK_INSTANCE | CHECK_STATE | CHECK_STAGE, 2, 0))
        return 0;
    // The first value stays a float and the second is truncated to an integer: the arguments 1.5
    // and 2.9 are stored as 1.5 and 2.
    m_pInstanceStage->m_fMipValue1 = ScriptFloat(lua_tonumber(L, 1));
    m_pInstanceStage->m_nMipValue2 = ScriptInt(lua_tonumber(L, 2));
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::AddressMode(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::AddressMode");
    if (!Prologue(L, "AddressMode", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE, 1, 0))
        return 0;
    const int mode = ScriptInt(lua_tonumber(L, 1));
    m_pInstanceStage->m_nAddressMode = static_cast<tRenderAddressMode>(mode);
    // A mode other than wrap marks the whole state as deforming. CHECK_STATE is not among the
    // checks above, so the state may be null here and is tested first.
    if (mode != SHADER_WRAP && m_pInstanceState)
        m_pInstanceState->m_nFlags |= SHADER_STATE_DEFORMS;
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::StageOp(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::StageOp");
    if (!Prologue(L, "StageOp", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE, 1, 0))
        return 0;
    const int operation = ScriptInt(lua_tonumber(L, 1));
    m_pInstanceStage->m_nOperation = static_cast<_tRenderOperation>(operation);
    // The detail operation is recorded twice, as the stage's operation and as a flag.
    if (operation == SHADER_DETAILOP)
        m_pInstanceStage->m_nFlags |= SHADER_STAGE_DETAIL;
    return 0;
    GUARD_END;
}

// ---- texture-coordinate deformations -----------------------------------------------------------------
void cShaderInterfaceScript::AddTextureDeformation(lua_State* L, _tShaderInterfaceTextureDeformation type)
{
    GUARD_BEGIN("cShaderInterfaceScript::AddTextureDeformation");
    // The type alone decides how many function specs the script must supply.
    const int needed = cShaderInterfaceTextureDeformation::GetNumFunctionsNeeded(type);
    // Until the stage's list has accepted it, the deformation belongs to this method, so each exit
    // before that point has to delete it.
    cShaderInterfaceTextureDeformation* deformation = snew<cShaderInterfaceTextureDeformation>(type);
    try
    {
        // The functions must exist before LoadSpecs runs, because it fills objects reached through
        // the list's pointer array.
        for (int i = 0; i < needed; ++i)
            deformation->AddFunction(snew<cShaderInterfaceFunction>());
        // The deformation is added whole or not at all: if four functions are needed and three are
        // read, it is deleted and the stage's list stays unchanged.
        if (LoadSpecs(L, deformation->m_listFunctions.GetData(), needed) < needed)
        {
            sdelete(deformation);
            return;
        }
        m_pInstanceStage->m_listTextureDeformations.Add(&deformation);
    }
    catch (...)
    {
        // Reached when making a function, loading the specs or adding to the list throws; the
        // exception goes on after the cleanup.
        sdelete(deformation);
        throw;
    }
    GUARD_END;
}

// Marks the state as deforming and then adds the rotation. The flag is set before the specs are
// read, so it stays set even if too few are found.
int cShaderInterfaceScript::Rotate(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::Rotate");
    if (!Prologue(L, "Rotate", CHECK_INSTANCE | CHECK_STATE | CHECK_PASS | CHECK_STAGE, 3, 1))
        return 0;
    m_pInstanceState->m_nFlags |= SHADER_STATE_DEFORMS;
    AddTextureDeformation(L, SHADER_TEXDEF_ROTATE);
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::Scale(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::Scale");
    if (!Prologue(L, "Scale", CHECK_INSTANCE | CHECK_STATE | CHECK_PASS | CHECK_STAGE, 4, 1))
        return 0;
    m_pInstanceState->m_nFlags |= SHADER_STATE_DEFORMS;
    AddTextureDeformation(L, SHADER_TEXDEF_SCALE);
    return 0;
    GUARD_END;
}

// Unlike Rotate and Scale, this does not touch the state's flags, so it does not ask for
// CHECK_STATE.
int cShaderInterfaceScript::Translate(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::Translate");
    if (Prologue(L, "Translate", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE, 2, 1))
        AddTextureDeformation(L, SHADER_TEXDEF_TRANSLATE);
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::TextureMatrix(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::TextureMatrix");
    if (Prologue(L, "TextureMatrix", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE, 9, 1))
        AddTextureDeformation(L, SHADER_TEXDEF_MATRIX);
    return 0;
    GUARD_END;
}

int cShaderInterfaceScript::TextureProjMatrix(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::TextureProjMatrix");
    if (Prologue(L, "TextureProjMatrix", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE, 4, 1))
        AddTextureDeformation(L, SHADER_TEXDEF_PROJECTIVE);
    return 0;
    GUARD_END;
}

// Follows the same path as TextureProjMatrix with another type, for which cShaderStage creates a
// different deformation class.
int cShaderInterfaceScript::TextureProjMatrixCurrentCamera(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::TextureProjMatrixCurrentCamera");
    if (Prologue(L, "TextureProjMatrixCurrentCamera", CHECK_INSTANCE | CHECK_PASS | CHECK_STAGE, 2, 0))
        AddTextureDeformation(L, SHADER_TEXDEF_PROJECTIVE_CAMERA);
    return 0;
    GUARD_END;
}
