// Lua text chunks through the layer: the bytes compiled and run in a fresh
// state (no library, as every engine state), a count hook ending scripts
// that run too long; precompiled chunks are refused by the layer.
#include "fuzz_support.h"
#include "io/lua_internal.h"
#include "fuzz_lua_limits.h"

namespace {

int Quiet(lua_State*)
{
    return 0;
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
    LimitLuaState(L);
    LuaLayer::DoBuffer(L, reinterpret_cast<const char*>(data), size, "fuzz");
    LuaLayer::Close(L);
    FuzzEndInput();
    return 0;
}
