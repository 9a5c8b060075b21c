// Lua text chunks through the layer: the bytes compiled and run in a fresh
// state (no library, as every engine state), a count hook ending scripts
// that run too long; precompiled chunks are refused by the layer.
#include "fuzz_support.h"
#include "io/lua_internal.h"

namespace {

void StopLongScripts(lua_State* L, lua_Debug*)
{
    lua_pushstring(L, "instruction limit");
    lua_error(L);
}

int Quiet(lua_State*)
{
    return 0;
}

// The layer's allocator with a ceiling, so that a few instructions doubling
// a string cannot take the machine's memory: growth past it is refused,
// which the core reports as a memory error.
const size_t kMemoryCeiling = 64 << 20;
int64_t g_nBytes = 0;

void* CappedAlloc(void* info, void* block, size_t oldSize, size_t size)
{
    if (size > oldSize && g_nBytes + static_cast<int64_t>(size - oldSize) > static_cast<int64_t>(kMemoryCeiling))
        return nullptr;
    void* result = LuaLayer::Alloc(info, block, oldSize, size);
    if (result || size == 0)
        g_nBytes += static_cast<int64_t>(size) - static_cast<int64_t>(oldSize);
    return result;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    return {"x = 1 + 2 * 3\nfunction f(a, b) return a .. b end\ny = f('a', 'b')\n",
            "local t = {1, 2, n = 3}\nfor i = 1, 10 do t[i] = i * 0.5 end\nwhile t[1] > 100 do end\n",
            "BeginShader('x')\nlocal s = \"unterminated\nerror('boom')\n",
            "\x1bLua\x51\x00 precompiled"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = lua_open(256, "Fuzz");
    if (!L)
        FuzzFail("no state");
    // The core's error reporter would print every error to standard error.
    lua_pushcfunction(L, Quiet);
    LuaLayer::SetGlobal(L, "_ERRORMESSAGE");
    lua_sethook(L, StopLongScripts, LUA_MASKCOUNT, 100000);
    void* info = nullptr;
    lua_getallocf(L, &info);
    g_nBytes = LuaLayer::GetByteCount(L);
    lua_setallocf(L, CappedAlloc, info);
    LuaLayer::DoBuffer(L, reinterpret_cast<const char*>(data), size, "fuzz");
    LuaLayer::Close(L);
    FuzzEndInput();
    return 0;
}
