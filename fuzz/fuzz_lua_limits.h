#pragma once
// Limits of the Lua states the harnesses run input in: a count hook ends
// scripts that run too long, and the layer's allocator gets a ceiling so
// that a few instructions doubling a string cannot take the machine's
// memory (growth past it is refused, which the core reports as a memory
// error). Include after io/lua_internal.h.
#include <cstddef>
#include <cstdint>

namespace fuzz_lua_limits {

const size_t kMemoryCeiling = 64 << 20;
inline int64_t g_nBytes = 0;

inline void StopLongScripts(lua_State* L, lua_Debug*)
{
    lua_pushstring(L, "instruction limit");
    lua_error(L);
}

inline void* CappedAlloc(void* info, void* block, size_t oldSize, size_t size)
{
    if (size > oldSize && g_nBytes + static_cast<int64_t>(size - oldSize) > static_cast<int64_t>(kMemoryCeiling))
        return nullptr;
    void* result = LuaLayer::Alloc(info, block, oldSize, size);
    if (result || size == 0)
        g_nBytes += static_cast<int64_t>(size) - static_cast<int64_t>(oldSize);
    return result;
}

}   // namespace fuzz_lua_limits

// Puts both limits on a state just opened.
inline void LimitLuaState(lua_State* L, int instructions = 100000)
{
    lua_sethook(L, fuzz_lua_limits::StopLongScripts, LUA_MASKCOUNT, instructions);
    void* info = nullptr;
    lua_getallocf(L, &info);
    fuzz_lua_limits::g_nBytes = LuaLayer::GetByteCount(L);
    lua_setallocf(L, fuzz_lua_limits::CappedAlloc, info);
}
