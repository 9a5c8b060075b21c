// Per-frame cost of the application's message loop: peeking an empty queue
// (which takes in SDL's events) and calling MainLoop, and the cost of a
// posted message on its way to the window's handler.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "app/application.h"
#include "core/debug_system.h"

namespace {

class cBenchApp : public cApplication
{
public:
    int MainLoop() override { return --m_nLeft > 0; }
    long OnActivate(unsigned short state, int minimized) override
    {
        ++m_nHandled;
        return 0;
    }
    int m_nLeft = 0;
    int m_nHandled = 0;
};

struct tWindowScope
{
    tWindowScope()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        OpenDebugChannels();
        cDebugSystem::OpenChannel(CH_APP, 0);   // the loop's log lines are not measured
        app.Init(nullptr, nullptr, nullptr, SW_SHOW, 1, nullptr);
    }
    ~tWindowScope() { app.Done(); }
    cBenchApp app;
};

// Empty frames: every Run iteration peeks the queue and calls MainLoop.
void BM_RunEmptyFrames(benchmark::State& state)
{
    tWindowScope scope;
    const int frames = 1000;
    for (auto _ : state)
    {
        scope.app.m_nLeft = frames;
        scope.app.Run();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_RunEmptyFrames);

// Sixteen posted messages taken and dispatched to a handler, then one frame.
void BM_PostAndDispatch(benchmark::State& state)
{
    tWindowScope scope;
    const int messages = 16;
    for (auto _ : state)
    {
        for (int i = 0; i < messages; ++i)
            PostMessageA(cApplication::m_hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
        scope.app.m_nLeft = 1;
        scope.app.Run();
    }
    benchmark::DoNotOptimize(scope.app.m_nHandled);
    state.SetItemsProcessed(state.iterations() * messages);
}
BENCHMARK(BM_PostAndDispatch);

}   // namespace

BENCHMARK_MAIN();
