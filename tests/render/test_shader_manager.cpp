// The shader manager end to end on the null renderer: script files and
// buffers, loads and batches, references, reloads, model duplicates, the
// precache, queries, calls into scripts and broken scripts.
#include <string>
#include <vector>

#include "null_render_support.h"
#include "render/shader.h"
#include "render/shader_function_manager.h"
#include "render/shader_interface.h"
#include "shader_manager_support.h"

namespace {

// Three textured shaders, one with a plain diffuse colour, and helpers.
const char kWorldScript[] =
    "ShaderTrace('world script ran')\n"
    "function S(name) BeginStage() Texture(name) EndStage() end\n"
    "function C() BeginShader() S('c.tga') EndShader() end\n"
    "function A()\n"
    "  BeginShader()\n"
    "  BeginStage() Texture('a.tga') ColorGen(SHADER_CUSTOM) MaterialDiffuse(1, 0.5, 0.25, 0.125) EndStage()\n"
    "  EndShader()\n"
    "end\n"
    "function B() BeginShader() S('b.tga') EndShader() end\n"
    "function Lit() BeginShader() LightMap() DontCastShadows() S('a.tga') EndShader() end\n"
    "function Half() BeginShader() S('a.tga') end\n";

// The fixture only puts files in place and runs no script. A test that needs the world shaders has
// to execute shaders/world.shd itself before it loads one.
class cShaderManagerTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        // The content is just the three letters "tga", so the tests can rely on texture names and
        // indices but not on image data.
        for (const char* name : {"a.tga", "b.tga", "c.tga"})
            WriteFile(name, "tga");
        WriteFile("shaders/world.shd", kWorldScript);
    }

    // The texture index of stage 0 of pass 0 (-1 without one).
    static int FirstTexture(const cShader* shader)
    {
        // The order of these checks matters: a pass is fetched only once the pass count is known
        // not to be zero, and a stage only once its pass has one. Null and empty shaders therefore
        // give -1 instead of an out-of-range access.
        if (!shader || shader->GetNumPasses(0) == 0 || shader->GetPass(0, 0)->GetNumStages() == 0)
            return -1;
        const cShaderStage* stage = shader->GetPass(0, 0)->GetStage(0);
        return stage->GetTextures() && stage->GetNumTextures() ? stage->GetTexture(0) : -1;
    }

    // Runs a call that must raise; the message store is switched off again.
    template <class F>
    void ExpectRaise(F call)
    {
        EXPECT_THROW(call(), cBackTraceException);
        // EXPECT_THROW records a failure without leaving the function, so this line is reached
        // even when the call does not raise, and later calls start with the store off.
        cDebugSystem::EnableMsgStorage(0);
    }
};

TEST_F(cShaderManagerTest, ScriptFilesRunOncePerNormalisedName)
{
    // Each count takes in only the lines logged since the previous one. The world script prints on
    // its first run and again after ResetScripts, yet both counts are 1 and not 1 and 2.
    size_t mark = 0;
    // The C++ literal holds a single backslash. This spelling, the upper-case one and the
    // mixed-case one below must all lead to the same entry, so slash direction and case are both
    // ignored.
    EXPECT_EQ(shaderManager->ExecuteScript("shaders\\world.shd"), 1);
    EXPECT_EQ(shaderManager->ExecuteScript("SHADERS/WORLD.SHD"), 1);
    EXPECT_EQ(LogLinesSince(mark, "OUTPUT FROM SHADER: world script ran\n"), 1);
    EXPECT_EQ(shaderManager->IsScriptLoaded("Shaders/World.shd"), 1);

    // A missing file gives 0 and is not tried again, even once it exists.
    EXPECT_EQ(shaderManager->ExecuteScript("late.shd"), 0);
    WriteFile("late.shd", "ShaderTrace('late ran')");
    // The result 1 means the name is already known, not that the file ran. The zero count on the
    // next line shows that its text was never executed.
    EXPECT_EQ(shaderManager->ExecuteScript("late.shd"), 1);
    EXPECT_EQ(LogLinesSince(mark, "late ran"), 0);

    // ResetScripts forgets which files ran; the shader-name list stays.
    const int names = shaderManager->GetNumShaderNames();
    EXPECT_EQ(names, 5);   // C, A, B, Lit, Half; S takes a parameter
    shaderManager->ResetScripts();
    EXPECT_EQ(Global("nCapsMaxStages"), 2) << "the capabilities are exported again";
    EXPECT_EQ(shaderManager->ExecuteScript("shaders/world.shd"), 1);
    EXPECT_EQ(LogLinesSince(mark, "world script ran"), 1);
    // The second run scans the same text again, but names already listed are not appended, so the
    // count stays at 5 instead of growing to 10.
    EXPECT_EQ(shaderManager->GetNumShaderNames(), names);
    // The list follows the order of the text. S comes first there but takes a parameter, which
    // leaves C at index 0.
    EXPECT_STREQ(shaderManager->GetShaderNameFromList(0), "C");
    // Valid indices run from 0 to names - 1, so this one is just past the end and gives null.
    EXPECT_EQ(shaderManager->GetShaderNameFromList(names), nullptr);
}

TEST_F(cShaderManagerTest, LoadsCompileAtTheOutermostEndInSlotOrder)
{
    ASSERT_EQ(shaderManager->ExecuteScript("shaders/world.shd"), 1);
    shaderManager->BeginShadersLoad();
    // Batches nest. The depth is now 2, the first EndShadersLoad leaves it at 1 and compiles
    // nothing, and the second brings it to 0 and compiles all three shaders.
    shaderManager->BeginShadersLoad();
    const int c = shaderManager->LoadShader("C");
    const int a = shaderManager->LoadShader("A");
    const int b = shaderManager->LoadShader("B");
    EXPECT_EQ(c, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    shaderManager->EndShadersLoad();
    // The slots are handed out at load time, so the indices are already valid here although
    // nothing is compiled yet.
    for (int i : {a, b, c})
        EXPECT_EQ(ShaderCompiled(i), 0) << i;
    shaderManager->EndShadersLoad();
    // Compiled in slot order: each compilation loads its texture next.
    for (int i : {c, a, b})
    {
        EXPECT_EQ(ShaderCompiled(i), 1);
        // Textures are numbered as they are first loaded: slot 0 is C and brings c.tga as texture
        // 0, A brings a.tga as 1, and B brings b.tga as 2. Compiling in another order would break
        // the match between slot and texture index.
        EXPECT_EQ(FirstTexture(shaderManager->GetShader(i)), i);
    }
    EXPECT_STREQ(textureManager->GetTexture(0)->GetName(), "C.TGA");
    shaderManager->EndShadersLoad();   // without a begin: nothing
    // The surplus end must not push the depth below zero, because the load that follows relies on
    // being outside a batch.
    EXPECT_EQ(shaderManager->GetBatchDepth(), 0);

    // Outside a batch a load compiles at once.
    const int lit = shaderManager->LoadShader("Lit");
    EXPECT_EQ(ShaderCompiled(lit), 1);
    // Lit calls LightMap() and DontCastShadows() while A calls neither, so the four checks show
    // both the set values and the defaults: no light map, shadows cast.
    EXPECT_EQ(shaderManager->UseLightMap(lit), 1);
    EXPECT_EQ(shaderManager->CastShadows(lit), 0);
    EXPECT_EQ(shaderManager->UseLightMap(a), 0);
    EXPECT_EQ(shaderManager->CastShadows(a), 1);
    EXPECT_EQ(shaderManager->GetNumShaders(), 4);
    EXPECT_EQ(shaderManager->GetShader("B"), shaderManager->GetShader(b));
    EXPECT_EQ(shaderManager->GetShaderIndex("b"), -1) << "names are case-sensitive";
}

// Inside a batch a load lets its disabled colour generators go at once (the
// compilation would drop them); custom ones stay, and what is compiled is
// what a load outside a batch compiles.
TEST_F(cShaderManagerTest, BatchLoadsDropDisabledColourGeneratorsEarly)
{
    ASSERT_EQ(shaderManager->ExecuteScript("shaders/world.shd"), 1);
    // This reads the description the script built, not the compiled passes, so it can be used
    // while the batch is still open.
    auto description = [](int i) { return shaderManager->GetShader(i)->GetInterfaceScript()->GetPass(0)->GetStage(0); };
    shaderManager->BeginShadersLoad();
    const int a = shaderManager->LoadShader("A");
    const int c = shaderManager->LoadShader("C");
    ASSERT_NE(description(a)->m_pColorGen, nullptr);
    EXPECT_EQ(description(a)->m_pColorGen->m_nMode, SHADER_CUSTOM);
    // C never calls ColorGen, so its generator is a disabled one and is already gone before
    // compilation. The texture of the same stage has to survive.
    EXPECT_EQ(description(c)->m_pColorGen, nullptr);
    EXPECT_NE(description(c)->m_pTexture, nullptr);
    shaderManager->EndShadersLoad();
    // B and C are both built by S with one texture and differ only in the file name. Any
    // difference in their compiled form would therefore come from loading inside or outside a
    // batch.
    const int b = shaderManager->LoadShader("B");   // compiled at once, as C is in the batch
    for (int i : {a, b, c})
        ASSERT_EQ(ShaderCompiled(i), 1) << i;
    // A shader is compiled into two pass lists, and both have to agree between the batched and the
    // single load.
    for (int list = 0; list < 2; ++list)
    {
        const cShader* batched = shaderManager->GetShader(c);
        const cShader* alone = shaderManager->GetShader(b);
        ASSERT_EQ(batched->GetNumPasses(list), alone->GetNumPasses(list));
        ASSERT_EQ(batched->GetNumPasses(list), 1);
        EXPECT_EQ(batched->GetPass(list, 0)->GetNumStages(), alone->GetPass(list, 0)->GetNumStages());
        EXPECT_EQ(batched->GetPass(list, 0)->GetColorGen(), nullptr);
        EXPECT_EQ(alone->GetPass(list, 0)->GetColorGen(), nullptr);
        // A is the counterexample: its custom generator reaches the compiled pass, so the null
        // results above are not simply what every pass returns.
        EXPECT_NE(shaderManager->GetShader(a)->GetPass(list, 0)->GetColorGen(), nullptr);
    }
    // A holds slot 0 and compiles first with texture 0, so C gets 1. B was compiled after the
    // batch and cannot have taken that index.
    EXPECT_EQ(FirstTexture(shaderManager->GetShader(c)), 1);
}

TEST_F(cShaderManagerTest, ReferencesDuplicatesAndReloads)
{
    ASSERT_EQ(shaderManager->ExecuteScript("shaders/world.shd"), 1);
    const int a = shaderManager->LoadShader("A");
    const int c = shaderManager->LoadShader("C");
    // Loading a name that is already present returns its slot and adds a reference instead of
    // making a second shader.
    EXPECT_EQ(shaderManager->LoadShader("A"), a);
    EXPECT_EQ(ShaderRefs(a), 2);

    // The model duplicate: made once, lit per vertex, alpha blended, flags 0x08.
    const int dup = shaderManager->DuplicateBspShader(a);
    // A and C hold slots 0 and 1, so the duplicate lands in slot 2. It is a shader in its own
    // right and raises the shader count to 3.
    EXPECT_EQ(dup, 2);
    EXPECT_EQ(shaderManager->DuplicateBspShader(a), dup);
    const cShader* duplicate = shaderManager->GetShader(dup);
    EXPECT_STREQ(duplicate->GetName(), "A_duplicate_bsp");
    EXPECT_EQ(duplicate->GetFlags(), unsigned(SHADER_FLAG_DUPLICATE_BSP));
    ASSERT_EQ(duplicate->GetNumPasses(0), 1);
    EXPECT_EQ(duplicate->GetPass(0, 0)->GetColorGen()->GetType(), unsigned(SHADER_VERTEX_LIGHT));
    ASSERT_NE(duplicate->GetPass(0, 0)->GetBlend(), nullptr);
    EXPECT_EQ(duplicate->GetPass(0, 0)->GetBlend()->GetSrcBlend(), SHADER_SRCALPHA);
    EXPECT_EQ(duplicate->GetPass(0, 0)->GetBlend()->GetDstBlend(), SHADER_INVSRCALPHA);
    EXPECT_EQ(shaderManager->GetNumShaders(), 3);

    // A reload keeps slot, references, count and duplicate (made again).
    shaderManager->LoadShader("A");
    shaderManager->GetShader(a)->SetParam(0.75f);   // a mark on the old object
    shaderManager->ReloadShader(a);
    // The parameter was set to 0.75 on the old object, so reading 0 shows that the object was
    // replaced and not just compiled again.
    EXPECT_EQ(shaderManager->GetShader(a)->GetParam(), 0.0f) << "a new object";
    // Two loads at the start and one just before the reload make 3. Holders of the index keep
    // their claim although the object behind it is new.
    EXPECT_EQ(ShaderRefs(a), 3);
    EXPECT_STREQ(shaderManager->GetShaderName(a), "A");
    EXPECT_EQ(ShaderCompiled(a), 1);
    EXPECT_EQ(shaderManager->GetShader(a)->GetDuplicateModelShader(), dup);
    EXPECT_STREQ(shaderManager->GetShaderName(dup), "A_duplicate_bsp");
    EXPECT_EQ(ShaderCompiled(dup), 1);
    EXPECT_EQ(shaderManager->GetNumShaders(), 3);

    // The last reference removes the shader and its duplicate; the next new
    // shader takes the first freed slot.
    for (int i = 0; i < 2; ++i)
        shaderManager->DeleteShader(a);
    // Three references less two deletes leave one, so the shader must still be there. Only the
    // next delete removes it.
    EXPECT_EQ(ShaderRefs(a), 1);
    shaderManager->DeleteShader("A");
    EXPECT_EQ(shaderManager->GetShaderIndex("A"), -1);
    EXPECT_EQ(shaderManager->GetShaderIndex("A_duplicate_bsp"), -1);
    EXPECT_EQ(shaderManager->GetNumShaders(), 1);
    // Only C is left, but the list still spans three slots. Freed slots stay as holes, so the
    // index of C remains valid.
    EXPECT_EQ(shaderManager->GetNumShaderList(), 3);
    // Slots 0 and 2 are both free and the lower one is taken. From here on the variable a refers
    // to B.
    EXPECT_EQ(shaderManager->LoadShader("B"), a);
    shaderManager->DeleteShader("NoSuchShader");
    shaderManager->DeleteShader(c);
    shaderManager->DeleteShader(a);
    EXPECT_EQ(shaderManager->GetNumShaders(), 0);
    EXPECT_EQ(textureManager->GetNumTextures(), 0) << "every texture given back";
}

TEST_F(cShaderManagerTest, PrecacheDeleteAllAndRestore)
{
    ASSERT_EQ(shaderManager->ExecuteScript("shaders/world.shd"), 1);
    const int c = shaderManager->LoadShader("C");
    const int a = shaderManager->LoadShader("A");
    const int b = shaderManager->LoadShader("B");
    shaderManager->LoadShader("A");
    // The arguments are alpha, red, green, blue. The values differ from the script's 1, 0.5, 0.25,
    // 0.125, so finding them after Restore shows that they came from the block and not from
    // running the script function again.
    shaderManager->SetDiffuse(a, 0, 0.75f, 0.5f, 0.25f, 1.0f);
    // This frees slot 0 and leaves A in 1 and B in 2. Restore must bring them back to those slots
    // and not pack them from 0.
    shaderManager->DeleteShader(c);   // a hole before the records
    const int records = 2;

    // The second turn works on the shaders restored by the first, so it also checks that a
    // restored manager can be saved again with its references and colours intact.
    for (int withDuplicate = 0; withDuplicate < 2; ++withDuplicate)
    {
        const int dup = withDuplicate ? shaderManager->DuplicateBspShader(b) : -1;
        const int size = shaderManager->GetPrecacheSize();
        // The 16 extra bytes are a guard zone. If Precache writes more than GetPrecacheSize
        // promised, the 0xCD pattern behind the block changes.
        std::vector<unsigned char> block(size_t(size) + 16, 0xCD);
        shaderManager->Precache(block.data());
        for (size_t i = size_t(size); i < block.size(); ++i)
            ASSERT_EQ(block[i], 0xCD) << "written past the size";
        EXPECT_EQ(block[0], records) << "the duplicate is not recorded";

        // DeleteAll does not count references: A holds two here and still goes.
        shaderManager->DeleteAll();
        EXPECT_EQ(shaderManager->GetNumShaders(), 0);
        EXPECT_EQ(textureManager->GetNumTextures(), 0);
        shaderManager->Restore(block.data());
        // In the second turn two records give three shaders, because Restore makes the duplicate
        // of B again although the block does not record it.
        EXPECT_EQ(shaderManager->GetNumShaders(), records + withDuplicate);
        if (withDuplicate)
            EXPECT_EQ(dup, c) << "the duplicate took the free slot";
        else
            EXPECT_EQ(shaderManager->GetShader(c), nullptr);
        EXPECT_STREQ(shaderManager->GetShaderName(a), "A");
        EXPECT_STREQ(shaderManager->GetShaderName(b), "B");
        EXPECT_EQ(ShaderRefs(a), 2);
        EXPECT_EQ(ShaderRefs(b), 1);
        EXPECT_EQ(ShaderCompiled(a), 1);
        // The zeros differ from all four expected values, so the checks pass only if GetDiffuse
        // really writes each output.
        float alpha = 0, red = 0, green = 0, blue = 0;
        shaderManager->GetDiffuse(a, 0, alpha, red, green, blue);
        EXPECT_EQ(alpha, 0.75f);
        EXPECT_EQ(red, 0.5f);
        EXPECT_EQ(green, 0.25f);
        EXPECT_EQ(blue, 1.0f);
        if (withDuplicate)
        {
            EXPECT_EQ(shaderManager->GetShader(b)->GetDuplicateModelShader(), dup);
            EXPECT_STREQ(shaderManager->GetShaderName(dup), "B_duplicate_bsp");
        }
    }
}

TEST_F(cShaderManagerTest, QueriesCheckTheirIndices)
{
    ASSERT_EQ(shaderManager->ExecuteScript("shaders/world.shd"), 1);
    const int a = shaderManager->LoadShader("A");
    const int b = shaderManager->LoadShader("B");
    // Taken after the loads, so that anything they logged stays out of the counts below.
    size_t mark = LogText().size();

    // -1 is no shader, silently; another index that names none is logged.
    EXPECT_EQ(shaderManager->GetShader(-1), nullptr);
    EXPECT_EQ(shaderManager->GetShaderName(-1), nullptr);
    shaderManager->DeleteShader(-1);
    // Without a shader the alpha falls back to 1, the same answer as for a bad pass index or a
    // pass without a colour generator.
    EXPECT_EQ(shaderManager->GetAlpha(-1, 0), 1.0f);
    EXPECT_EQ(LogLinesSince(mark, "[SHADERMAN]"), 0);
    EXPECT_EQ(shaderManager->GetShader(99), nullptr);
    shaderManager->DeleteShader(-7);
    shaderManager->ReloadShader(5);
    EXPECT_EQ(shaderManager->GetBlend(42), 0u);
    EXPECT_EQ(shaderManager->DuplicateBspShader(3), -1);
    // One line for each of the five calls above: indices 99, -7, 5, 42 and 3. Negative indices
    // other than -1 are logged too.
    EXPECT_EQ(LogLinesSince(mark, "[SHADERMAN]"), 5);
    EXPECT_NE(LogText().find("cShaderManager::GetShader: no shader 99\n"), std::string::npos);

    // Pass indices: one pass each; pass 1 changes and reads nothing.
    shaderManager->SetDiffuse(a, 1, 0, 0, 0, 0);
    // The -1 values are marks: a bad pass index must leave the outputs untouched, so callers have
    // to initialise them.
    float alpha = -1, red = -1, green = -1, blue = -1;
    shaderManager->GetDiffuse(a, 1, alpha, red, green, blue);
    EXPECT_EQ(alpha, -1.0f);
    shaderManager->GetDiffuse(a, 0, alpha, red, green, blue);
    // Pass 0 still has the 1 and 0.125 of the script, so the SetDiffuse call for pass 1 did not
    // fall back to pass 0.
    EXPECT_EQ(alpha, 1.0f);
    EXPECT_EQ(blue, 0.125f);
    shaderManager->SetAlpha(a, 0.5f, 3);
    // A has no pass 3, yet the alpha shows up in the material colour of the shader itself, while
    // pass 0 keeps its 1.
    EXPECT_EQ(shaderManager->GetShader(a)->GetMatColor().a, 0.5f);
    EXPECT_EQ(shaderManager->GetAlpha(a, 0), 1.0f);
    shaderManager->SetAlpha(a, 0.25f, 0);
    EXPECT_EQ(shaderManager->GetAlpha(a, 0), 0.25f);
    EXPECT_EQ(shaderManager->GetAlpha(a, -2), 1.0f);
    EXPECT_EQ(shaderManager->GetAlpha(b, 0), 1.0f) << "a pass without colour generator";
    EXPECT_EQ(shaderManager->GetTexture(a, 0, 0), -1);

    const int culling = shaderManager->GetReverseCulling();
    shaderManager->ReverseCulling();
    EXPECT_EQ(shaderManager->GetReverseCulling(), 1 - culling);
    // Switches the culling back to the state found at the start.
    shaderManager->ReverseCulling();

    shaderManager->SetAnimateTime(2.0f);
    shaderManager->Animate(0.5f);
    // Animate adds to the time: 2.0 + 0.5 = 2.5, which is exact in binary, so comparing for
    // equality is sound. The function manager must see the same time.
    EXPECT_EQ(shaderManager->GetAnimateTime(), 2.5f);
    EXPECT_EQ(shaderManager->GetFunctionManager()->GetTime(), 2.5f);
    EXPECT_EQ(shaderManager->GetFunctionManager(), cShader::GetFunctionManager());

    shaderManager->FastReport();
    EXPECT_NE(LogText().find("Shader Name \"'A'\". Reference 1\n"), std::string::npos);
    EXPECT_NE(LogText().find("Shaders count 2\n"), std::string::npos);
}

TEST_F(cShaderManagerTest, FailedLoadsLeaveNoLoadInstance)
{
    ASSERT_EQ(shaderManager->ExecuteScript("shaders/world.shd"), 1);
    // Four ways to fail: Half opens a shader and never ends it, Missing names no function, S opens
    // a stage outside a shader, and the last name is empty.
    for (const char* name : {"Half", "Missing", "S", ""})
    {
        EXPECT_EQ(shaderManager->LoadShader(name), -1) << name;
        EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), nullptr) << name;
        EXPECT_NE(LogText().find("Couldn't load shader '" + std::string(name) + "'\n"), std::string::npos);
    }
    // Null is tested outside the loop because the loop builds a std::string from the name, which
    // must not be done with a null pointer.
    EXPECT_EQ(shaderManager->LoadShader(nullptr), -1);
    // API calls outside a load reach no discarded description.
    EXPECT_EQ(shaderManager->ExecuteBuffer("BeginPass() BeginStage() Texture('a.tga') EndShader()"), 1);
    // The buffer ran to its end and returned 1, so shader calls without a load in progress are
    // ignored instead of raising, and they create neither shader nor texture.
    EXPECT_EQ(shaderManager->GetNumShaders(), 0);
    EXPECT_EQ(textureManager->GetNumTextures(), 0);
}

TEST_F(cShaderManagerTest, BrokenScriptsRaiseAndTheManagerGoesOn)
{
    // This file fails while it is parsed, whereas crash.shd parses and fails only when it indexes
    // nil. Both kinds of error have to raise.
    WriteFile("bad.shd", "function Broken( BeginShader()");
    WriteFile("crash.shd", "local t = nil\nt.x = 1");
    ExpectRaise([] { shaderManager->ExecuteScript("bad.shd"); });
    EXPECT_NE(LogText().find(" in script: 'bad.shd'\n"), std::string::npos);
    EXPECT_NE(LogText().find("function cShaderManager::ExecuteScript:\n"), std::string::npos);
    ExpectRaise([] { shaderManager->ExecuteScript("crash.shd"); });
    ExpectRaise([] { shaderManager->ExecuteBuffer("this is not lua"); });
    // A buffer has no file name, so the message quotes its text instead.
    EXPECT_NE(LogText().find(" in buffer: 'this is not lua'\n"), std::string::npos);
    EXPECT_NE(LogText().find("function cShaderManager::ExecuteBuffer:\n"), std::string::npos);

    // The next script runs and its shaders load.
    EXPECT_EQ(shaderManager->ExecuteScript("shaders/world.shd"), 1);
    // Slot 0 shows that the failed scripts left no shader behind.
    EXPECT_EQ(shaderManager->LoadShader("B"), 0);
    EXPECT_EQ(shaderManager->ExecuteBuffer(nullptr), 0);
}

TEST_F(cShaderManagerTest, LoadHeaderRunsAFileOnceInTheCallingState)
{
    WriteFile("shaders/common.shd", "ShaderTrace('common ran')\nfunction Common() BeginShader() EndShader() end\n");
    WriteFile("broken.shd", "x = = 1");
    size_t mark = 0;
    // The four backslashes become two in the Lua text and one in the Lua string. A missing file, a
    // number and an absent argument must not stop the buffer, which goes on to define Main and
    // returns 1.
    EXPECT_EQ(shaderManager->ExecuteBuffer("LoadHeader('Shaders\\\\common.shd')\nLoadHeader('missing.shd')\n"
                                           "LoadHeader(7)\nLoadHeader()\n"
                                           "function Main() BeginShader() EndShader() end\n"),
              1);
    EXPECT_EQ(shaderManager->ExecuteBuffer("LoadHeader('SHADERS/COMMON.SHD')"), 1);
    EXPECT_EQ(shaderManager->ExecuteScript("shaders/common.shd"), 1);
    // Three requests under three spellings, two through LoadHeader and one through ExecuteScript,
    // give one run, so both ways share one record of executed files.
    EXPECT_EQ(LogLinesSince(mark, "OUTPUT FROM SHADER: common ran\n"), 1);
    // Loading goes by the Lua function and not by the name list: Common loads although the list
    // below holds only Main.
    EXPECT_GE(shaderManager->LoadShader("Common"), 0);
    // Headers are not scanned for shader names; the text that loads them is.
    ASSERT_EQ(shaderManager->GetNumShaderNames(), 1);
    EXPECT_STREQ(shaderManager->GetShaderNameFromList(0), "Main");

    // The error inside the header passes through the calling buffer and reaches the C++ caller as
    // an exception.
    ExpectRaise([] { shaderManager->ExecuteBuffer("LoadHeader('broken.shd')"); });
    EXPECT_NE(LogText().find(" in script: 'broken.shd'\n"), std::string::npos);
    EXPECT_NE(LogText().find("function cShaderManager::LoadHeader:\n"), std::string::npos);
    EXPECT_EQ(shaderManager->ExecuteBuffer("ShaderTrace('still here')"), 1);
    EXPECT_EQ(LogLinesSince(mark, "OUTPUT FROM SHADER: still here\n"), 1);
}

TEST_F(cShaderManagerTest, ShaderNameListTable)
{
    // The rows build on one another because the name list is kept between them. Sky is added by
    // the first row, so its second appearance must add nothing; moving rows can change the
    // expected results.
    struct
    {
        const char* text;
        const char* added;   // names appended, space-separated
    } cases[] = {
        {"function Sky()\n  BeginShader() EndShader()\nend", "Sky"},
        {"function Tint(x) end", ""},
        {"FUNCTION Glow ( )\nend", "Glow"},
        {"local function Wall()end function Floor ()", "Wall Floor"},
        {"function Sky() end", ""},   // already listed
        {"function Late\n", "Late"},  // at the end of the text
        {"function Arg( a )", ""},
        {"function Spaced(\n)", ""},  // only blanks and ( may come before the )
        {"functions X() function", ""},
        {"-- function Commented()", "Commented"},   // the scan knows no Lua comments
    };
    std::string listed;
    for (const auto& c : cases)
    {
        const int before = shaderManager->GetNumShaderNames();
        // The text goes straight to the scan and is not run, so rows need not be valid Lua.
        shaderManager->UpdateShaderNameList(c.text);
        std::string added;
        for (int i = before; i < shaderManager->GetNumShaderNames(); ++i)
            added += (added.empty() ? "" : " ") + std::string(shaderManager->GetShaderNameFromList(i));
        EXPECT_EQ(added, c.added) << c.text;
    }
    // With this switch on, neither a direct scan nor the one made by ExecuteBuffer adds names,
    // though the buffer itself still runs and returns 1.
    shaderManager->SetAppGame(1);
    EXPECT_EQ(shaderManager->GetAppGame(), 1);
    const int before = shaderManager->GetNumShaderNames();
    shaderManager->UpdateShaderNameList("function Other() end");
    EXPECT_EQ(shaderManager->ExecuteBuffer("function Other2() end"), 1);
    EXPECT_EQ(shaderManager->GetNumShaderNames(), before);
}

TEST_F(cShaderManagerTest, CallScriptFunctionPassesDoublesFloatsAndStrings)
{
    // Take copies its arguments into globals, where the test can read them after the call.
    ASSERT_EQ(shaderManager->ExecuteBuffer("function Take(a, b, c) got1, got2, got3 = a, b, c end\n"
                                           "function Fail() local t = nil; t.x = 1 end\n"),
              1);
    lua_State* L = shaderManager->GetLuaState();
    // Clearing the globals between cases keeps a value left by one call from passing as the result
    // of the next.
    auto reset = [&] { EXPECT_EQ(shaderManager->ExecuteBuffer("got1, got2, got3 = nil, nil, nil"), 1); };
    // The value pushed for the test is popped again, otherwise the check for an empty stack at the
    // end would fail.
    auto isNil = [&](const char* name) {
        lua_getglobal(L, name);
        const bool nil = lua_isnil(L, -1);
        lua_pop(L, 1);
        return nil;
    };

    // Values that differ between float and double reach Lua as given.
    EXPECT_EQ(shaderManager->CallScriptFunction("Take", 3, 0.1, 0.2f, 1e300), 1);
    EXPECT_EQ(Global("got1"), 0.1);
    // 0.2f is widened to double but keeps its float value, about 0.200000003, so it differs from
    // 0.2. The 1e300 below lies outside the float range and would not survive a detour through
    // float.
    EXPECT_EQ(Global("got2"), double(0.2f));
    EXPECT_NE(Global("got2"), 0.2);
    EXPECT_EQ(Global("got3"), 1e300);
    reset();
    EXPECT_EQ(shaderManager->CallScriptFunction("Take", 1, 16777217.0, 2.0), 1);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; passed through float it
    // would arrive as 16777216.
    EXPECT_EQ(Global("got1"), 16777217.0);
    EXPECT_TRUE(isNil("got2")) << "only count values";
    reset();
    EXPECT_EQ(shaderManager->CallScriptFunction("Take", 5, 1.0, 2.0), 1) << "no more than given";
    EXPECT_EQ(Global("got2"), 2.0);
    EXPECT_TRUE(isNil("got3"));
    reset();

    const float x = 0.1f, y = -3.5f;
    // In the pointer form the list ends at the first null, so the last &x is not passed on and
    // got3 stays nil.
    EXPECT_EQ(shaderManager->CallScriptFunction("Take", &x, &y, nullptr, &x), 1);
    EXPECT_EQ(Global("got1"), double(0.1f));
    EXPECT_EQ(Global("got2"), -3.5);
    EXPECT_TRUE(isNil("got3")) << "up to the first null";
    reset();
    EXPECT_EQ(shaderManager->CallScriptFunction("Take", "one", "two", nullptr), 1);
    lua_getglobal(L, "got2");
    EXPECT_STREQ(lua_tostring(L, -1), "two");
    lua_pop(L, 1);
    EXPECT_TRUE(isNil("got3"));

    EXPECT_EQ(shaderManager->CallScriptFunction("Missing", 1, 1.0), 0);
    // An error inside the called function comes back as 0, unlike ExecuteBuffer, which raises for
    // a broken script.
    EXPECT_EQ(shaderManager->CallScriptFunction("Fail", "x", nullptr), 0);
    // After the string call above, got1 holds "one": the global exists but cannot be called.
    EXPECT_EQ(shaderManager->CallScriptFunction("got1", 0, 0.0), 0) << "not a function";
    // This covers the failed calls as well, which must also remove their arguments and any error
    // message.
    EXPECT_EQ(lua_gettop(L), 0) << "nothing left on the stack";
}

}   // namespace
