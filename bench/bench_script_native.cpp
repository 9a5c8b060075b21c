// What a native call through its typed thunk costs beside the same call
// made directly and through the console's one-word thunk: the decoding of
// script words (ints, a float, a vector, an object handle) and the result.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/call_thunk.h"
#include "core/memory.h"
#include "script/class_register.h"
#include "script/native_call.h"

namespace {

// Times several routes into the same small methods, each benchmark on an object of its own. The
// call target or native descriptor and the argument words are built before the loop, so an
// iteration holds just the call and the sink that keeps its result alive. Script calls read their
// arguments from an array of 32-bit words and write the result through a pointer. The methods are
// noinline, so the direct call stays a real call to compare with.
class cBenchObject : public cBaseClass
{
    SCR_CLASS(cBenchObject)
public:
    __attribute__((noinline)) int Add(int a, int b) { return m_nSum += a + b; }
    __attribute__((noinline)) float Scale(float f, const tVect3& v) { return f * (v.x + v.y + v.z); }
    __attribute__((noinline)) int Peer(cBenchObject* other) { return other ? 1 : 0; }
    int m_nSum = 0;
};

SCR_REGISTER(cBenchObject, cBaseClass, tBaseClassView);

// Copies the bit pattern, where a cast would convert the value: 0.5f becomes 0x3F000000, not 0.
uint32_t Bits(float f)
{
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}

void BM_DirectCall(benchmark::State& state)
{
    cBenchObject object;
    int a = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(object.Add(a, 2));
}
BENCHMARK(BM_DirectCall);

void BM_ConsoleThunk(benchmark::State& state)
{
    cBenchObject object;
    const tCallTarget target = MemberCall(&cBenchObject::Add);
    // The same 1 and 2 as the direct call; the remaining words are zero.
    tCallWord args[CALL_MAX_ARGS] = {1, 2};
    for (auto _ : state)
        benchmark::DoNotOptimize(CallTarget(target, &object, args));
}
BENCHMARK(BM_ConsoleThunk);

void BM_ScriptThunkInts(benchmark::State& state)
{
    cBenchObject object;
    const tScrNative* native = SCR_FN(&cBenchObject::Add);
    const uint32_t words[2] = {1, 2};
    uint32_t result = 0;
    for (auto _ : state)
    {
        native->call(&object, words, &result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ScriptThunkInts);

void BM_ScriptThunkFloatVector(benchmark::State& state)
{
    cBenchObject object;
    const tScrNative* native = SCR_FN(&cBenchObject::Scale);
    // One word for f, then three for v, so Scale computes 0.5 * (1 + 2 + 3) = 3.
    const uint32_t words[4] = {Bits(0.5f), Bits(1), Bits(2), Bits(3)};
    uint32_t result = 0;
    for (auto _ : state)
    {
        native->call(&object, words, &result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ScriptThunkFloatVector);

void BM_ScriptThunkObjectHandle(benchmark::State& state)
{
    cBenchObject object, other;
    const tScrNative* native = SCR_FN(&cBenchObject::Peer);
    // An object travels as its 32-bit handle, so other has to outlive the loop.
    const uint32_t words[1] = {other.GetHandle()};
    uint32_t result = 0;
    for (auto _ : state)
    {
        native->call(&object, words, &result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ScriptThunkObjectHandle);

}   // namespace

BENCHMARK_MAIN();
