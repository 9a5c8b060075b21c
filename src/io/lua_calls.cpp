// Protected calls and script runs: the run results of the layer, the error
// reporter ("LUA: '%s'" and "_ERRORMESSAGE") and engine exceptions carried
// across the core.
// unity build: alone, it includes Lua's own headers, whose lua_* macros the
// engine's Lua layer header declares as functions.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/lua_internal.h"

namespace {

const char kRefusedChunk[] = "precompiled chunk refused";

// The layer's result for a result of the core.
int LayerResult(const tLuaStateInfo* info, int status)
{
    switch (status)
    {
    case 0:
        return ENGLUA_OK;
    case LUA_ERRSYNTAX:
        return ENGLUA_ERR_SYNTAX;
    case LUA_ERRMEM:
        return ENGLUA_ERR_MEMORY;
    case LUA_ERRERR:
        return ENGLUA_ERR_HANDLER;
    case LUA_ERRFILE:
        return ENGLUA_ERR_FILE;
    default:   // LUA_ERRRUN, or a foreign exception the core caught (-1)
        return info->bHandlerFailed ? ENGLUA_ERR_HANDLER : ENGLUA_ERR_RUN;
    }
}

// Reports the error message on top of the stack through the error reporter
// (protected) and pops it; the layer's result for the core's status.
int ReportLoadError(lua_State* L, tLuaStateInfo* info, int status)
{
    int savedFailed = info->bHandlerFailed;
    info->bHandlerFailed = 0;
    if (status == LUA_ERRSYNTAX)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, info->handlerRef);
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 1, 0) != 0)
            info->bHandlerFailed = 1;
    }
    lua_pop(L, 1);
    int result = info->bHandlerFailed ? ENGLUA_ERR_HANDLER : LayerResult(info, status);
    info->bHandlerFailed = savedFailed;
    LuaLayer::RethrowPending(info);
    return result;
}

}   // namespace

void LuaLayer::RethrowPending(tLuaStateInfo* info)
{
    if (!info->pending)
        return;
    std::exception_ptr pending = info->pending;
    info->pending = nullptr;
    std::rethrow_exception(pending);
}

void LuaLayer::ReportError(lua_State* L, const char* text)
{
    if (!text)
        return;   // an error without a message is not reported
    cDebugSystem::SendToLog(LOG_ERROR, "LUA: '%s'\n", text);
    lua_getfield(L, LUA_GLOBALSINDEX, "_ERRORMESSAGE");
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, text);
    if (lua_pcall(L, 1, 0, 0) != 0)
    {
        // Reported once, without calling the failing handler again.
        if (const char* failure = lua_tostring(L, -1))
            cDebugSystem::SendToLog(LOG_ERROR, "LUA: '%s'\n", failure);
        lua_pop(L, 1);
        InfoOf(L)->bHandlerFailed = 1;
    }
}

int LuaLayer::ErrorReporter(lua_State* L)
{
    // An engine exception on its way out is reported by the guards instead.
    if (!InfoOf(L)->pending)
        ReportError(L, lua_tostring(L, 1));
    return 1;
}

int LuaLayer::CallProtected(lua_State* L, int nargs, int nresults)
{
    tLuaStateInfo* info = InfoOf(L);
    int base = lua_gettop(L) - nargs;   // the function's slot, where the reporter goes
    lua_rawgeti(L, LUA_REGISTRYINDEX, info->handlerRef);
    lua_insert(L, base);
    int savedFailed = info->bHandlerFailed;
    info->bHandlerFailed = 0;
    int status = lua_pcall(L, nargs, nresults, base);
    int result = LayerResult(info, status);
    info->bHandlerFailed = savedFailed;
    if (status != 0)
        lua_pop(L, 1);   // the error object
    lua_remove(L, base);
    RethrowPending(info);
    return result;
}

int LuaLayer::Call(lua_State* L, int nargs, int nresults)
{
    GUARD_BEGIN("lua_call");
    ENG_ASSERT(nargs >= 0 && nargs < lua_gettop(L));
    return CallProtected(L, nargs, nresults);
    GUARD_END;
}

int LuaLayer::DoBuffer(lua_State* L, const char* text, size_t size, const char* name)
{
    GUARD_BEGIN("lua_dobuffer");
    tLuaStateInfo* info = InfoOf(L);
    if (size > 0 && text[0] == LUA_SIGNATURE[0])
    {
        // The core would take it as a precompiled chunk, which it does not
        // check: a crafted one can crash it. Scripts run as text only.
        lua_pushstring(L, kRefusedChunk);
        return ReportLoadError(L, info, LUA_ERRSYNTAX);
    }
    int status = luaL_loadbuffer(L, text, size, name);
    if (status != 0)
        return ReportLoadError(L, info, status);
    return CallProtected(L, 0, LUA_MULTRET);
    GUARD_END;
}

int LuaLayer::DoString(lua_State* L, const char* text)
{
    GUARD_BEGIN("lua_dostring");
    if (!text)
        return ENGLUA_OK;   // nothing to run
    return DoBuffer(L, text, CrtStrlen(text), text);
    GUARD_END;
}
