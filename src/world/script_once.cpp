// Definition scripts run in a state of their own.
#include "world/script_once.h"

#include "core/guard.h"
#include "io/lua_layer.h"

// Opens a Lua state for one script, registers the owner's functions, runs the file and closes the
// state again; the two helpers let those functions find their owner and read their arguments.
int RunScriptOnce(const char* stateName, const char* file, void* owner, const tLuaFunction* functions, int count,
                  const char* failText)
{
    GUARD_BEGIN("RunScriptOnce");
    lua_State* L = lua_open(256, stateName);
    if (!L)
        return 0;
    if (scriptOnceOpened)
        scriptOnceOpened(L);
    LuaRegisterOwned(L, owner, functions, count > 0 ? size_t(count) : 0);
    int ok = 0;
    try
    {
        ok = EngLuaExecuteScript(L, file);
    }
    catch (cBackTraceException&)
    {
        // The layer has logged the script's own message; the run failed.
        cDebugSystem::EnableMsgStorage(0);
        ok = 0;
    }
    if (!ok)
        cDebugSystem::SendToLog(0, "%s", failText);
    lua_close(L);
    return ok ? 1 : 0;
    GUARD_END;
}

void* ScriptOwner(lua_State* L, int& args)
{
    const int top = lua_gettop(L);
    // The owner lies above the arguments: with two arguments top is 3, so args is 2.
    args = top - 1;
    return top > 0 ? lua_touserdata(L, top) : nullptr;
}

const char* ScriptText(lua_State* L, int i, int args)
{
    // The bound keeps the owner's index, args + 1, from being read as text.
    return i <= args && lua_isstring(L, i) ? lua_tostring(L, i) : nullptr;
}
