#pragma once
// Runs a definition script (materials, decal styles) in a Lua state of its
// own that lives only for the run: no library, the given functions
// registered as closures whose one upvalue is the owner, the file read
// through the file manager.
#include "io/lua_layer.h"

struct tScriptFunction
{
    const char* name;
    lua_CFunction fn;
};

// 1 when the script ran; 0 when the state cannot be opened (nothing is
// logged then), and 0 after failText on channel 0 when the file is missing
// or the script fails. count functions are registered.
int RunScriptOnce(const char* stateName, const char* file, void* owner, const tScriptFunction* functions, int count,
                  const char* failText);

// The owner upvalue of a registered function and the number of arguments below it.
inline void* ScriptOwner(lua_State* L, int& args)
{
    const int top = lua_gettop(L);
    args = top - 1;
    return top > 0 ? lua_touserdata(L, top) : nullptr;
}

// Argument i as text (numbers converted) or null when it is neither.
inline const char* ScriptText(lua_State* L, int i, int args)
{
    return i <= args && lua_isstring(L, i) ? lua_tostring(L, i) : nullptr;
}
