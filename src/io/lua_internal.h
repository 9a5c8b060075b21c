#pragma once
// Inside the Lua layer: Lua 5.1's own API beside the layer's names. Only the
// layer's sources include this header.
#include <exception>

#include <lua.hpp>

#include "io/lua_layer_api.h"

#undef lua_open   // Lua 5.1's macro; the name is the layer's (lua_open with a stack size and a name)

// What the layer keeps beside each state; it is also the state's allocator
// argument, so lua_getallocf finds it from the state.
struct tLuaStateInfo
{
    lua_State* L = nullptr;           // null while the core builds the state
    int handlerRef = LUA_NOREF;       // registry slot of the error reporter (see CallProtected)
    int bHandlerFailed = 0;           // "_ERRORMESSAGE" failed during the current protected call
    std::exception_ptr pending;       // engine exception kept while the core unwinds
};

namespace LuaLayer {

inline tLuaStateInfo* InfoOf(lua_State* L)
{
    void* info = nullptr;
    lua_getallocf(L, &info);
    return static_cast<tLuaStateInfo*>(info);
}

// The core's allocator over the tracked heap: a failed allocation returns
// null to the core (a memory error there), it never throws through it.
void* Alloc(void* info, void* block, size_t oldSize, size_t size);

// Runs the function below nargs arguments with the error reporter as the
// message handler; returns the run result of the layer (0 .. 5) and
// rethrows an engine exception that a registered function raised.
int CallProtected(lua_State* L, int nargs, int nresults);

// An engine exception kept by a registered function goes on to the caller
// once the core has unwound.
void RethrowPending(tLuaStateInfo* info);

// Logs the text ("LUA: '%s'\n") and hands it to "_ERRORMESSAGE" (protected;
// a failure there marks the state's bHandlerFailed). For errors the core
// reports without calling the message handler (syntax errors, refusals).
void ReportError(lua_State* L, const char* text);

// The core's default "_ERRORMESSAGE": "error: %s\n" on standard error.
int DefaultErrorMessage(lua_State* L);
// The message handler of every protected call.
int ErrorReporter(lua_State* L);

}   // namespace LuaLayer
