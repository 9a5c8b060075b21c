// The Direct3D renderer's state cache: one frame of a small scene (light-
// mapped checker quads through the batch, a mesh, a device buffer, a
// particle tank, each with its own shader) drawn through cRenderDX on the
// stand-in's recording backend, with the cache and with every state set
// sent to the device. The counter "states" is the state calls (render
// states, stage states, textures, vertex shaders) reaching the device per
// frame.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/console.h"
#include "bench_temp_folder.h"
#include "io/file_manager.h"
#include "platform/d3d8/sim_config.h"
#include "render/render_dx.h"
#include "render/render_interface.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"

namespace {

// Draws a small fixed scene with the state cache on and off, and counts the state calls that get
// through. tScene writes its own textures with the function below, starts the renderer on the
// recording backend and makes the shaders and buffers, setting ready only at the end. Run() picks
// the cache mode, draws one frame uncounted and then times the rest. Both benchmarks share one
// scene, so Run() resets the renderer's state first and turns the cache back on afterwards.
void WriteTga(const std::string& path, int w, int h, unsigned seed)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    // An uncompressed true-colour header with 32 bits per pixel and the first row at the top. Only
    // the low bytes of width and height are filled, so each must be at most 255.
    unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)w, 0, (unsigned char)h, 0, 32, 0x28};
    fwrite(header, 1, sizeof(header), f);
    for (int i = 0; i < w * h; ++i)
    {
        // The parity is that of the running index. At width 8 it is the same in every row, giving
        // columns of black and white; an odd seed swaps them.
        const unsigned p = ((i + int(seed)) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
        fwrite(&p, 4, 1, f);
    }
    fclose(f);
}

// Owns the whole engine setup for the process. The handles start at -1, meaning not created, and
// the constructor may return early, so users must check ready.
struct tScene
{
    std::string dir;
    int shaders[4] = {-1, -1, -1, -1};
    int lightMap = -1, vb = -1, ib = -1, tank = -1;
    std::vector<tVXMesh> mesh;
    std::vector<unsigned short> indices;
    bool ready = false;

    tScene()
    {
        dir = BenchTempFolder();
        // The scripts name their textures without a folder, so the process moves to where they
        // were written.
        if (chdir(dir.c_str()) != 0)
            return;
        for (int i = 0; i < 4; ++i)
            WriteTga(dir + "/t" + std::to_string(i) + ".tga", 8, 8, unsigned(i));
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(dir.c_str(), 0);
        ConsoleRestart();
        // The backend is chosen before the interface is set up, and the console variables are
        // registered before the command line below sets them. CreateRender comes last, once the
        // display settings are in place.
        sim::SetBackend("record");
        InitRenderInterface();
        renderInterface->RegisterConsole(console);
        console->RealExec("r_api 1; r_windowed 1; r_width 640; r_height 480; r_displaybpp 32; r_zbufferbpp 32");
        // The window handle is a made-up number, as the recording backend shows nothing.
        if (!renderInterface->CreateRender(reinterpret_cast<HWND>(0x1000)) || !shaderManager)
            return;
        // Q adds a light map to its texture, M draws a second pass with both blend factors at one,
        // B is a single stage, and P is blended like M's second pass. The differences make the
        // renderer change states between draws.
        shaderManager->ExecuteBuffer(
            "function Q() BeginShader() LightMap() BeginStage() Texture('t0.tga') EndStage() EndShader() end\n"
            "function M() BeginShader() BeginStage() Texture('t1.tga') EndStage() EndPass() BeginPass() BeginStage() "
            "Texture('t2.tga') EndStage() BeginBlend(SHADER_BLEND) SrcBlend(SHADER_ONE) DestBlend(SHADER_ONE) "
            "EndBlend() EndShader() end\n"
            "function B() BeginShader() BeginStage() Texture('t3.tga') EndStage() EndShader() end\n"
            "function P() BeginShader() BeginStage() Texture('t2.tga') EndStage() BeginBlend(SHADER_BLEND) "
            "SrcBlend(SHADER_ONE) DestBlend(SHADER_ONE) EndBlend() EndShader() end\n");
        // The order fixes the indices used in Frame(): 0 for the quads, 1 for the mesh, 2 for the
        // buffer, 3 for the particles.
        const char* names[4] = {"Q", "M", "B", "P"};
        for (int i = 0; i < 4; ++i)
            if ((shaders[i] = shaderManager->LoadShader(names[i])) < 0)
                return;
        std::vector<unsigned> white(16, 0xFFFFFFFFu);
        lightMap = textureManager->LoadLightMap(white.data(), 4, 4);
        // A zigzag band: y alternates between 0 and 1 as x grows. Triangle t uses vertices t, t +
        // 1 and t + 2, so 66 vertices give 64 triangles, the last being 63, 64, 65, and 192
        // indices.
        for (int i = 0; i < 66; ++i)
            mesh.push_back({tVect3(float(i), float(i % 2), 5.0f), tVect3(0, 0, -1), 0.0f, 0.0f});
        for (int t = 0; t < 64; ++t)
            for (int k = 0; k < 3; ++k)
                indices.push_back(static_cast<unsigned short>(t + k));
        vb = render->CreateVertexBuffer(RENDER_VERTEX_MESH, mesh.data(), int(mesh.size()));
        ib = render->CreateIndexBuffer(indices.data(), int(indices.size()));
        tank = render->CreateParticleTank(64);
        render->GetParticleTank(tank)->SetDrawingParticleCount(64);
        ready = true;
    }
    // Tears down in reverse: the tank, shaders and textures go while the renderer still exists,
    // then the renderer, the interface, the console and the file manager. The null checks cover a
    // constructor that stopped early.
    ~tScene()
    {
        cRenderDX::SetStateCacheEnabled(1);
        if (render && tank >= 0)
            render->DeleteParticleTank(tank);
        if (shaderManager)
            shaderManager->DeleteAll();
        if (textureManager)
            textureManager->DeleteAll();
        if (renderInterface)
            renderInterface->DestroyRender();
        DoneRenderInterface();
        ConsoleShutDown();
        DonePakFileManager();
        // Out of the folder before it goes at exit (BenchTempFolder).
        if (chdir("/") != 0)
            fprintf(stderr, "could not leave %s\n", dir.c_str());
    }

    // One frame is 20 rounds of quad, mesh and buffer, then the particle tank. Needs a scene whose
    // ready flag is set.
    void Frame()
    {
        render->BeginFrame(0xFF000000u);
        for (int q = 0; q < 20; ++q)
        {
            tVXBsp quad[4] = {
                tVXBsp(tVect3(float(q), 0, 10), tVect3(0, 0, -1), 0, 0, 0, 0),
                tVXBsp(tVect3(float(q) + 1, 0, 10), tVect3(0, 0, -1), 1, 0, 1, 0),
                tVXBsp(tVect3(float(q), 1, 10), tVect3(0, 0, -1), 0, 1, 0, 1),
                tVXBsp(tVect3(float(q) + 1, 1, 10), tVect3(0, 0, -1), 1, 1, 1, 1)};
            // Two triangles sharing the diagonal from corner 1 to corner 2.
            unsigned short idx[6] = {0, 1, 2, 1, 3, 2};
            render->SetShader(shaders[0], lightMap);
            render->PushDynamicElements(quad, 4, idx, 6, RENDER_VERTEX_BSP, 1);
            // Each quad alternates with a mesh, so every shader is set again.
            render->Flush();
            render->DrawMesh(mesh.data(), int(mesh.size()), indices.data(), int(indices.size()), 64, i4x4, shaders[1],
                             RENDER_VERTEX_MESH, RENDER_PRIMITIVE_TRIANGLELIST);
            // The same band as the mesh above, this time from the vertex and index buffers made in
            // the constructor.
            render->DrawBuffer(vb, ib, i4x4, shaders[2], 64, RENDER_PRIMITIVE_TRIANGLELIST);
        }
        render->DrawParticleTank(tank, shaders[3]);
        render->EndFrame(1);
    }
};

// Built by whichever benchmark runs first and destroyed at exit, so the setup is done once and
// outside the timing.
tScene& Scene()
{
    static tScene scene;
    return scene;
}

// Running totals since the backend started, so a caller has to take the difference between two
// readings.
uint64_t StateCalls()
{
    return sim::CallCount("SetRenderState") + sim::CallCount("SetTextureStageState") + sim::CallCount("SetTexture") +
           sim::CallCount("SetVertexShader");
}

void Run(benchmark::State& state, int cached)
{
    tScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError("no Direct3D renderer on the recording stand-in");
        return;
    }
    cRenderDX::SetStateCacheEnabled(cached);
    // Forgets the state left by the other mode. The frame drawn next absorbs the one-time state
    // setting, and the starting count is read only after it, so neither reaches the counter.
    cRenderDX::ResetState();
    scene.Frame();
    const uint64_t before = StateCalls();
    for (auto _ : state)
        scene.Frame();
    // Calls per frame: 50,000 calls over 1000 frames would show as 50.
    state.counters["states"] = double(StateCalls() - before) / double(state.iterations());
    cRenderDX::SetStateCacheEnabled(1);
}

void BM_DXSceneFrameCached(benchmark::State& state)
{
    Run(state, 1);
}
// A fixed number of frames, the same in both modes, in place of one chosen from the running time.
BENCHMARK(BM_DXSceneFrameCached)->Iterations(1000);

void BM_DXSceneFrameUncached(benchmark::State& state)
{
    Run(state, 0);
}
BENCHMARK(BM_DXSceneFrameUncached)->Iterations(1000);

}   // namespace

BENCHMARK_MAIN();
