// Loading 2,000 distinct shaders from one script in one batch: every
// shader has two passes of two textured stages over 300 TGA files of the
// home folder; textures come from the null renderer's factory. The batch is
// also timed in its two halves, the scripts describing the shaders and the
// compilation at the end. Beside it,
// the same script functions run against an API whose functions do nothing
// (the script alone), and the name lookups a load makes, each on its own:
// GetShaderIndex of every name among the loaded shaders and GetTextureIndex
// of every stage's texture among the loaded textures.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_temp_folder.h"
#include "core/debug_system.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "io/lua_layer.h"
#include "render/render_null.h"
#include "render/shader_interface.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"

namespace {

constexpr int kShaders = 2000;
constexpr int kTextures = 300;

std::string TextureName(int i)
{
    char name[32];
    snprintf(name, sizeof(name), "Tex\\t%03d.tga", i);
    return name;
}

// The four textures of shader i.
int StageTexture(int shader, int stage)
{
    static const int steps[4][2] = {{7, 0}, {13, 1}, {17, 2}, {29, 3}};
    return (shader * steps[stage][0] + steps[stage][1]) % kTextures;
}

std::string Script()
{
    std::string text = "function Stage(name, op) BeginStage() Texture(name) StageOp(op) EndStage() end\n";
    for (int i = 0; i < kShaders; ++i)
    {
        text += "function Shader" + std::to_string(i) + "()\nBeginShader()\n";
        for (int pass = 0; pass < 2; ++pass)
        {
            text += "BeginPass()\n";
            text += "Stage('" + TextureName(StageTexture(i, 2 * pass)) + "', 0)\n";
            text += "Stage('" + TextureName(StageTexture(i, 2 * pass + 1)) + "', SHADER_MODULATE)\n";
            text += "EndPass()\n";
        }
        text += "EndShader()\nend\n";
    }
    // Lua's backslash escapes: the names keep one backslash.
    std::string escaped;
    for (char c : text)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

// The engine around the loads: a folder with the textures as the home,
// the null renderer, a texture manager and a shader manager that ran the script.
struct tWorld
{
    tWorld()
    {
        dir = BenchTempFolder();
        cDebugSystem::SetLogFile((dir + "/debug.log").c_str());
        mkdir((dir + "/Tex").c_str(), 0755);
        const unsigned int pixels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
        for (int i = 0; i < kTextures; ++i)
        {
            std::string path = TextureName(i);
            path[3] = '/';
            cTexture::SaveTga((dir + "/" + path).c_str(), 2, 2, pixels);
        }
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(dir.c_str(), 0);
        nullRender = snew<cRenderNULL>();
        render = nullRender;
        tRenderParam params = {};
        params.bWindowed = 1;
        params.pfTexture = params.pfTextureAlpha = PF_A8R8G8B8;
        nullRender->Init(nullptr, params);
        textureManager = snew<cTextureManager>();
        shaderManager = snew<cShaderManager>();
        script = Script();
        shaderManager->ExecuteBuffer(script.c_str());
        for (int i = 0; i < kShaders; ++i)
            names.push_back("Shader" + std::to_string(i));
    }
    ~tWorld()
    {
        quietsdelete(shaderManager);
        quietsdelete(textureManager);
        render = nullptr;
        quietsdelete(nullRender);
        DonePakFileManager();
    }

    void LoadAll()
    {
        shaderManager->BeginShadersLoad();
        for (const std::string& name : names)
            shaderManager->LoadShader(name.c_str());
        shaderManager->EndShadersLoad();
    }

    std::string dir;
    std::string script;
    std::vector<std::string> names;
    cRenderNULL* nullRender = nullptr;
};

tWorld& World()
{
    static tWorld world;
    return world;
}

void BM_LoadShaders(benchmark::State& state)
{
    tWorld& world = World();
    for (auto _ : state)
    {
        world.LoadAll();
        state.PauseTiming();
        if (shaderManager->GetNumShaders() != kShaders || textureManager->GetNumTextures() != kTextures)
            state.SkipWithError("not every shader or texture loaded");
        shaderManager->DeleteAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kShaders);
}
BENCHMARK(BM_LoadShaders)->Unit(benchmark::kMillisecond);

// The two halves of a batch on their own: the scripts filling the
// descriptions (the loads inside an open batch) and the compilation at its
// end; the other half runs untimed.
void TimeHalf(benchmark::State& state, bool compile)
{
    tWorld& world = World();
    for (auto _ : state)
    {
        if (compile)
            state.PauseTiming();
        shaderManager->BeginShadersLoad();
        for (const std::string& name : world.names)
            shaderManager->LoadShader(name.c_str());
        if (compile)
            state.ResumeTiming();
        else
            state.PauseTiming();
        shaderManager->EndShadersLoad();
        if (compile)
            state.PauseTiming();
        shaderManager->DeleteAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kShaders);
}

void BM_LoadShadersDescribe(benchmark::State& state)
{
    TimeHalf(state, false);
}
BENCHMARK(BM_LoadShadersDescribe)->Unit(benchmark::kMillisecond);

void BM_LoadShadersCompile(benchmark::State& state)
{
    TimeHalf(state, true);
}
BENCHMARK(BM_LoadShadersCompile)->Unit(benchmark::kMillisecond);

int Nothing(lua_State*)
{
    return 0;
}

// The same functions called the same way in a state whose API functions do nothing.
void BM_ScriptAlone(benchmark::State& state)
{
    tWorld& world = World();
    lua_State* L = lua_open(256, "ScriptAlone");
    cShaderInterfaceScript::ExportLoadingFuctions(L);   // the constants
    for (const char* name : {"BeginShader", "BeginPass", "BeginStage", "Texture", "StageOp", "EndStage", "EndPass",
                             "EndShader"})
        lua_register(L, name, Nothing);
    lua_dostring(L, world.script.c_str());
    for (auto _ : state)
        for (const std::string& name : world.names)
        {
            lua_getglobal(L, name.c_str());
            lua_call(L, 0, 0);
        }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kShaders);
}
BENCHMARK(BM_ScriptAlone)->Unit(benchmark::kMillisecond);

// The lookups of one load: each shader's name before it is made (among those made before it).
void BM_LookupShaderNames(benchmark::State& state)
{
    tWorld& world = World();
    world.LoadAll();
    int found = 0;
    for (auto _ : state)
        for (int i = 0; i < kShaders; ++i)
            found += shaderManager->GetShaderIndex(world.names[i].c_str()) == i;
    benchmark::DoNotOptimize(found);
    shaderManager->DeleteAll();
    state.SetItemsProcessed(state.iterations() * kShaders);
}
BENCHMARK(BM_LookupShaderNames)->Unit(benchmark::kMillisecond);

// Every stage's texture among the loaded textures (four per shader).
void BM_LookupTextureNames(benchmark::State& state)
{
    tWorld& world = World();
    world.LoadAll();
    std::vector<std::string> names;
    for (int i = 0; i < kShaders; ++i)
        for (int stage = 0; stage < 4; ++stage)
            names.push_back(textureManager->GetTexture(StageTexture(i, stage)) ? TextureName(StageTexture(i, stage)) : "");
    int found = 0;
    for (auto _ : state)
        for (const std::string& name : names)
            found += textureManager->GetTextureIndex(name.c_str()) >= 0;
    benchmark::DoNotOptimize(found);
    shaderManager->DeleteAll();
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}
BENCHMARK(BM_LookupTextureNames)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
