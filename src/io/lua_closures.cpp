// Engine functions in Lua: closures whose upvalues arrive on the stack, the
// trampoline that keeps engine exceptions out of the core, and the small
// calls whose meaning differs from the core's.
// unity build: alone, it includes Lua's own headers, whose lua_* macros the
// engine's Lua layer header declares as functions.
#include <cxxabi.h>

#include <array>
#include <cstring>
#include <utility>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/lua_internal.h"

namespace {

// Free slots an engine function may count on above its upvalues.
constexpr int kEngineMinStack = 16;

// The core's own error object (a pointer to its incomplete unwinding
// record) must reach the core's protected call untouched.
bool IsCoreError()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type && CrtStrcmp(type->name(), "P11lua_longjmp") == 0;
}

// Runs an engine function. The core's protected calls catch every
// exception and would swallow an engine exception; it is kept beside the
// state instead, a Lua error unwinds the core, and the layer's protected
// call rethrows it afterwards.
__attribute__((always_inline)) inline int CallEngine(lua_State* L, lua_CFunction fn)
{
    try
    {
        return fn(L);
    }
    catch (abi::__forced_unwind&)
    {
        throw;
    }
    catch (...)
    {
        if (IsCoreError())
            throw;
        LuaLayer::InfoOf(L)->pending = std::current_exception();
    }
    lua_pushliteral(L, "engine exception");
    return lua_error(L);
}

// Pushes upvalues first..last of the running closure. An engine function
// finds at least 16 free slots above them, as it always has: the core
// leaves 20 free on entry, so only more than four upvalues need room.
__attribute__((always_inline)) inline void PushUpvalues(lua_State* L, int first, int last)
{
    int count = last - first + 1;
    if (count > LUA_MINSTACK - kEngineMinStack && !lua_checkstack(L, count + kEngineMinStack))
        luaL_error(L, "stack overflow");
    for (int i = first; i <= last; ++i)
        lua_pushvalue(L, lua_upvalueindex(i));
}

// Registered engine functions, each with its upvalue count: the closures of
// an entry run through a trampoline of their own, so a call finds its
// function without asking the core. Entries live as long as the process
// (engine functions are code); registration looks them up, calls index them.
struct tEngineFunction
{
    lua_CFunction fn;
    int upvalues;
};
constexpr int kEngineSlots = 256;
tEngineFunction g_engineFunctions[kEngineSlots];
int g_nEngineFunctions = 0;

template <int I>
int SlotTrampoline(lua_State* L)
{
    const tEngineFunction& entry = g_engineFunctions[I];
    PushUpvalues(L, 1, entry.upvalues);
    return CallEngine(L, entry.fn);
}

// When every entry is taken: the function rides as upvalue 1, its upvalue
// count as upvalue 2, and its own upvalues follow.
int UpvalueTrampoline(lua_State* L)
{
    lua_CFunction fn = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    PushUpvalues(L, 3, static_cast<int>(lua_tonumber(L, lua_upvalueindex(2))) + 2);
    return CallEngine(L, fn);
}

template <size_t... I>
constexpr std::array<lua_CFunction, sizeof...(I)> MakeSlotTrampolines(std::index_sequence<I...>)
{
    return {{&SlotTrampoline<static_cast<int>(I)>...}};
}

constexpr std::array<lua_CFunction, kEngineSlots> kSlotTrampolines =
    MakeSlotTrampolines(std::make_index_sequence<kEngineSlots>());

// The trampoline of (fn, n); null when no entry is left.
lua_CFunction SlotTrampolineOf(lua_CFunction fn, int n)
{
    for (int i = 0; i < g_nEngineFunctions; ++i)
        if (g_engineFunctions[i].fn == fn && g_engineFunctions[i].upvalues == n)
            return kSlotTrampolines[static_cast<size_t>(i)];
    if (g_nEngineFunctions == kEngineSlots)
        return nullptr;
    g_engineFunctions[g_nEngineFunctions] = {fn, n};
    return kSlotTrampolines[static_cast<size_t>(g_nEngineFunctions++)];
}

}   // namespace

void LuaLayer::PushCClosure(lua_State* L, lua_CFunction fn, int n)
{
    GUARD_BEGIN("lua_pushcclosure");
    if (n < 0 || n > ENGLUA_MAX_UPVALUES)
        ENGINE_ERROR(LOG_ERROR, "%d upvalues for a C closure (at most %d)\n", n, ENGLUA_MAX_UPVALUES);
    if (lua_CFunction trampoline = SlotTrampolineOf(fn, n))
    {
        lua_pushcclosure(L, trampoline, n);
        return;
    }
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_insert(L, -(n + 1));
    lua_pushnumber(L, n);
    lua_insert(L, -(n + 1));
    lua_pushcclosure(L, UpvalueTrampoline, n + 2);
    GUARD_END;
}

void LuaLayer::PushUserTag(lua_State* L, void* pointer, int)
{
    lua_pushlightuserdata(L, pointer);
}

void LuaLayer::Error(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    lua_error(L);
    __builtin_unreachable();   // the core unwinds; outside a protected call the panic raises
}

void LuaLayer::SetGlobal(lua_State* L, const char* name)
{
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

void LuaLayer::GetGlobal(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_GLOBALSINDEX, name);
}
