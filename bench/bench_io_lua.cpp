// A C function called 1,000,000 times from a Lua loop: registered through
// the engine's layer (trampoline, upvalues on the stack, exception keeping,
// tracked allocator) and registered directly in a plain Lua 5.1 state.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "io/lua_layer_api.h"

namespace {

constexpr int kCalls = 1000000;
const char kLoop[] = "function run() for i = 1, 1000000 do f(i) end end";

double g_sum = 0.0;

struct tTarget
{
    double sum = 0.0;
};

// The plain function: its argument is added to a sum.
int Accumulate(lua_State* L)
{
    g_sum += lua_tonumber(L, 1);
    return 0;
}

// The same work on an object the closure carries: found on top of the stack
// through the layer, as an upvalue in plain Lua.
int AccumulateLayer(lua_State* L)
{
    static_cast<tTarget*>(lua_touserdata(L, lua_gettop(L)))->sum += lua_tonumber(L, 1);
    return 0;
}

int AccumulateDirect(lua_State* L)
{
    static_cast<tTarget*>(lua_touserdata(L, lua_upvalueindex(1)))->sum += lua_tonumber(L, 1);
    return 0;
}

void RunLoop(benchmark::State& state, lua_State* L, int (*call)(lua_State*))
{
    for (auto _ : state)
    {
        lua_getfield(L, LUA_GLOBALSINDEX, "run");
        if (call(L) != 0)
        {
            state.SkipWithError("the loop failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

int CallLayer(lua_State* L)
{
    return LuaLayer::Call(L, 0, 0);
}

int CallDirect(lua_State* L)
{
    return lua_pcall(L, 0, 0, 0);
}

void BM_LuaCallThroughLayer(benchmark::State& state)
{
    lua_State* L = (lua_open)(128, "Bench");   // the layer's (lua.h has a macro of that name)
    tTarget target;
    if (state.range(0))
    {
        LuaLayer::PushUserTag(L, &target, -1);
        LuaLayer::PushCClosure(L, AccumulateLayer, 1);
    }
    else
        LuaLayer::PushCClosure(L, Accumulate, 0);
    LuaLayer::SetGlobal(L, "f");
    LuaLayer::DoString(L, kLoop);
    RunLoop(state, L, CallLayer);
    LuaLayer::Close(L);
    benchmark::DoNotOptimize(g_sum + target.sum);
}
BENCHMARK(BM_LuaCallThroughLayer)->ArgName("upvalue")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LuaCallDirect(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    tTarget target;
    if (state.range(0))
    {
        lua_pushlightuserdata(L, &target);
        lua_pushcclosure(L, AccumulateDirect, 1);
    }
    else
        lua_pushcfunction(L, Accumulate);
    lua_setglobal(L, "f");
    luaL_dostring(L, kLoop);
    RunLoop(state, L, CallDirect);
    lua_close(L);
    benchmark::DoNotOptimize(g_sum + target.sum);
}
BENCHMARK(BM_LuaCallDirect)->ArgName("upvalue")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
