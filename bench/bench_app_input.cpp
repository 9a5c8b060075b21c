// Per-frame costs of the input system and the console view.
#include <benchmark/benchmark.h>

#include "app/console_view.h"
#include "app/input_system.h"
#include "core/memory.h"

namespace {

// One frame of a buffered host: refresh, eight keys change level, sixteen
// values read, every event drained.
void BM_InputFrame(benchmark::State& state)
{
    cInputNULL* in = snew<cInputNULL>();
    in->Init(nullptr, nullptr);
    in->SetMode(1);
    const int keys[8] = {16, 17, 30, 31, 32, 57, 256, 270};
    int level = 0;
    for (auto _ : state)
    {
        in->Refresh();
        level ^= 1;
        for (int key : keys)
            in->PressKey(key, level);
        float sum = 0;
        for (int code = 260; code < 276; ++code)
            sum += in->GetAxeVal(code);
        benchmark::DoNotOptimize(sum);
        int key = 0, type = 0;
        while (in->GetKey(key, type))
            benchmark::DoNotOptimize(key);
    }
    in->Done();
    sdelete(in);
}
BENCHMARK(BM_InputFrame);

// The cursor integration with acceleration (one powf per axis).
void BM_InputCursor(benchmark::State& state)
{
    cInputNULL* in = snew<cInputNULL>();
    in->Init(nullptr, nullptr);
    int step = 0;
    for (auto _ : state)
    {
        in->m_nAxisDelta[0][0] = (step & 7) - 3;
        in->m_nAxisDelta[0][1] = 3 - (step & 3);
        ++step;
        in->Update();
        benchmark::DoNotOptimize(in->m_nAxis[0][0]);
    }
    in->Done();
    sdelete(in);
}
BENCHMARK(BM_InputCursor);

// A message printed on a full view: the oldest goes, the newest comes.
void BM_ConsoleViewPrintFull(benchmark::State& state)
{
    cConsoleView* view = snew<cConsoleView>();
    view->Init("Fonts/fontsmall.fnt", -1, 0, 0, 640, 240);
    for (int i = 0; i < CONSOLE_VIEW_MESSAGES; ++i)
        view->PrintMsg(0xFFFFFFFFu, "filler message");
    for (auto _ : state)
        benchmark::DoNotOptimize(view->PrintMsg(0xFFFFFFFFu, "a line of console output"));
    sdelete(view);
}
BENCHMARK(BM_ConsoleViewPrintFull);

}   // namespace

BENCHMARK_MAIN();
