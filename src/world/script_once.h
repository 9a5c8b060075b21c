#pragma once
// Runs a definition script (materials, decal styles) in a Lua state of its
// own that lives only for the run: no library, the given functions
// registered as closures whose one upvalue is the owner, the file read
// through the file manager.

#include "io/lua_layer_api.h"

// Called with every such state right after it opens, when set (a host or a
// fuzzing harness puts run-time limits on the scripts with it).
inline void (*scriptOnceOpened)(lua_State* L) = nullptr;

// 1 when the script ran; 0 when the state cannot be opened (nothing is
// logged then), and 0 after failText on channel 0 when the file is missing
// or the script fails. count functions are registered.
int RunScriptOnce(const char* stateName, const char* file, void* owner, const tLuaFunction* functions, int count,
                  const char* failText);

// The owner upvalue of a registered function and the number of arguments below it.
void* ScriptOwner(lua_State* L, int& args);
// Argument i (of args) as text (numbers converted), or null when it is neither.
const char* ScriptText(lua_State* L, int i, int args);
