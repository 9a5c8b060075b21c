// The console interpreter with a full slot table: name lookup, assignment,
// function calls, and a frame's worth of queued lines.
#include <benchmark/benchmark.h>

#include <string>

#include "app/console.h"
#include "core/debug_system.h"
#include "core/memory.h"

namespace {

int g_nSum = 0;

void Add(int a, int b)
{
    g_nSum += a + b;
}

// A console holding about as many slots as a running game registers.
struct tConsoleFixture
{
    tConsoleFixture()
    {
        console = snew<cConsole>();
        for (int i = 0; i < 700; ++i)
            console->AddVar(("var_" + std::to_string(i)).c_str(), CVAR_INT, "1", nullptr, nullptr, nullptr);
        console->AddVar("r_gamma", CVAR_FLOAT, "1", nullptr, "0.5", "3");
        console->AddStaticFunc("add", ConsoleStaticFunc(Add), CVAR_INT, CVAR_INT, -1);
    }
    ~tConsoleFixture() { ConsoleShutDown(); }
};

void BM_FindSlotLast(benchmark::State& state)
{
    tConsoleFixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(console->FindSlot("ADD"));
}
BENCHMARK(BM_FindSlotLast);

void BM_AssignFloat(benchmark::State& state)
{
    tConsoleFixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(console->RealExec("r_gamma = 1.5"));
}
BENCHMARK(BM_AssignFloat);

void BM_CallFunction(benchmark::State& state)
{
    tConsoleFixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(console->RealExec("add 2 3"));
}
BENCHMARK(BM_CallFunction);

void BM_QueueAndUpdate32(benchmark::State& state)
{
    tConsoleFixture fixture;
    for (auto _ : state)
    {
        for (int i = 0; i < 32; ++i)
            console->Exec("var_3 = 7; add 1 2", 0);
        console->Update();
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_QueueAndUpdate32);

}   // namespace

BENCHMARK_MAIN();
