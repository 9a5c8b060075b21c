#pragma once
// The Lua interface of engine code: the layer of "io/lua_layer_api.h" under
// the customary lua_* names, with the meaning engine code relies on. Never
// include it together with Lua 5.1's own lua.h: several names (lua_close,
// lua_call, lua_pushcclosure, lua_error) mean the layer's functions here.
//
//   lua_State* L = lua_open(256, "ShaderManager");
//   lua_pushusertag(L, this, -1);
//   lua_pushcclosure(L, s_Func, 1);     // s_Func finds `this` at lua_gettop(L)
//   lua_setglobal(L, "Func");
//   EngLuaExecuteBuffer(L, text);       // raises on a failing script
//   lua_close(L);
#include "io/lua_layer_api.h"

typedef double lua_Number;

// Value types (lua_type).
#define LUA_TNONE (-1)
#define LUA_TNIL 0
#define LUA_TBOOLEAN 1
#define LUA_TLIGHTUSERDATA 2
#define LUA_TNUMBER 3
#define LUA_TSTRING 4
#define LUA_TTABLE 5
#define LUA_TFUNCTION 6
#define LUA_TUSERDATA 7

#define LUA_MULTRET (-1)
#define LUA_ANYTAG (-1)

// Run results.
#define LUA_ERRRUN ENGLUA_ERR_RUN
#define LUA_ERRFILE ENGLUA_ERR_FILE
#define LUA_ERRSYNTAX ENGLUA_ERR_SYNTAX
#define LUA_ERRMEM ENGLUA_ERR_MEMORY
#define LUA_ERRERR ENGLUA_ERR_HANDLER

// Calls whose meaning the core keeps: straight to the core.
extern "C" {
int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int index);
void lua_pushvalue(lua_State* L, int index);
void lua_remove(lua_State* L, int index);
void lua_insert(lua_State* L, int index);
int lua_type(lua_State* L, int index);
const char* lua_typename(lua_State* L, int type);
int lua_isnumber(lua_State* L, int index);
int lua_isstring(lua_State* L, int index);
int lua_iscfunction(lua_State* L, int index);
lua_Number lua_tonumber(lua_State* L, int index);
const char* lua_tolstring(lua_State* L, int index, size_t* length);
size_t lua_objlen(lua_State* L, int index);
void* lua_touserdata(lua_State* L, int index);
void lua_pushnil(lua_State* L);
void lua_pushnumber(lua_State* L, lua_Number n);
void lua_pushlstring(lua_State* L, const char* s, size_t length);
void lua_pushstring(lua_State* L, const char* s);
void lua_createtable(lua_State* L, int arrayCount, int hashCount);
void lua_gettable(lua_State* L, int index);
void lua_rawget(lua_State* L, int index);
void lua_rawgeti(lua_State* L, int index, int n);
void lua_settable(lua_State* L, int index);
void lua_rawset(lua_State* L, int index);
void lua_rawseti(lua_State* L, int index, int n);
int lua_next(lua_State* L, int index);
}

// The layer's meaning of the remaining names.
inline void lua_close(lua_State* L) { LuaLayer::Close(L); }
inline int lua_call(lua_State* L, int nargs, int nresults) { return LuaLayer::Call(L, nargs, nresults); }
inline int lua_dobuffer(lua_State* L, const char* text, size_t size, const char* name)
{
    return LuaLayer::DoBuffer(L, text, size, name);
}
inline int lua_dostring(lua_State* L, const char* text) { return LuaLayer::DoString(L, text); }
inline void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) { LuaLayer::PushCClosure(L, fn, n); }
inline void lua_pushcfunction(lua_State* L, lua_CFunction fn) { LuaLayer::PushCClosure(L, fn, 0); }
inline void lua_pushusertag(lua_State* L, void* pointer, int tag) { LuaLayer::PushUserTag(L, pointer, tag); }
[[noreturn]] inline void lua_error(lua_State* L, const char* text) { LuaLayer::Error(L, text); }
inline void lua_setglobal(lua_State* L, const char* name) { LuaLayer::SetGlobal(L, name); }
inline void lua_getglobal(lua_State* L, const char* name) { LuaLayer::GetGlobal(L, name); }
inline void lua_register(lua_State* L, const char* name, lua_CFunction fn)
{
    lua_pushcfunction(L, fn);
    lua_setglobal(L, name);
}

// Sets each function as a global closure whose one upvalue is owner: the
// function finds it at lua_gettop(L), its arguments below it.
inline void LuaRegisterOwned(lua_State* L, void* owner, const tLuaFunction* functions, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        lua_pushusertag(L, owner, LUA_ANYTAG);
        lua_pushcclosure(L, functions[i].fn, 1);
        lua_setglobal(L, functions[i].name);
    }
}
template <size_t N>
void LuaRegisterOwned(lua_State* L, void* owner, const tLuaFunction (&functions)[N])
{
    LuaRegisterOwned(L, owner, functions, N);
}

// Sets each constant as a number global.
template <size_t N>
void LuaRegisterConstants(lua_State* L, const tLuaConstant (&constants)[N])
{
    for (const tLuaConstant& k : constants)
    {
        lua_pushnumber(L, k.value);
        lua_setglobal(L, k.name);
    }
}

typedef tLuaFrameInfo lua_Debug;
inline int lua_getstack(lua_State* L, int level, lua_Debug* info) { return LuaLayer::GetStack(L, level, info); }
inline int lua_getinfo(lua_State* L, const char* what, lua_Debug* info) { return LuaLayer::GetInfo(L, what, info); }
inline int lua_getgccount(lua_State* L) { return LuaLayer::GetGCCount(L); }
inline const char* lua_tostring(lua_State* L, int index) { return lua_tolstring(L, index, nullptr); }
inline size_t lua_strlen(lua_State* L, int index) { return lua_objlen(L, index); }
inline void lua_newtable(lua_State* L) { lua_createtable(L, 0, 0); }
inline void lua_pop(lua_State* L, int n) { lua_settop(L, -n - 1); }
inline int lua_isnil(lua_State* L, int index) { return lua_type(L, index) == LUA_TNIL; }
inline int lua_istable(lua_State* L, int index) { return lua_type(L, index) == LUA_TTABLE; }
inline int lua_isfunction(lua_State* L, int index) { return lua_type(L, index) == LUA_TFUNCTION; }
inline int lua_isuserdata(lua_State* L, int index)
{
    int type = lua_type(L, index);
    return type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA;
}
