// Running script files and texts in a state, with the texts of the run results.
#include "core/guard.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/lua_layer_api.h"

const char* EngLuaGetErrorMessage(int code)
{
    switch (code)
    {
    case ENGLUA_ERR_RUN:
        return "Error while running the chunk in script";
    case ENGLUA_ERR_FILE:
        return "Error opening file";
    case ENGLUA_ERR_SYNTAX:
        return "Syntax error during pre-compilation in script";
    case ENGLUA_ERR_MEMORY:
        return "Memory allocation error in script";
    case ENGLUA_ERR_HANDLER:
        return "Error while running _ERRORMESSAGE in script";
    default:
        return "Unknown lua error";
    }
}

int EngLuaExecuteBuffer(lua_State* L, const char* text)
{
    GUARD_BEGIN("ExecuteBuffer");
    if (!L || !text)
        return 0;
    int result = ENGLUA_OK;
    try
    {
        result = LuaLayer::DoString(L, text);
    }
    catch (...)
    {
        // Whatever escaped the run (an engine function's failure, a fault)
        // is reported with the script it happened in.
        cDebugSystem::EnableMsgStorage(1);
        cDebugSystem::SendToLog(LOG_ERROR, "lua crash in script :\n%s\n", text);
        cDebugSystem::GuardHandler("lua_dostring");
    }
    if (result != ENGLUA_OK)
        ENGINE_ERROR(CH_SCRIPT, "%s", EngLuaGetErrorMessage(result));
    return 1;
    GUARD_END;
}

int EngLuaExecuteScript(lua_State* L, const char* fileName)
{
    GUARD_BEGIN("ExecuteScript");
    if (!L || !fileName || !fileManager)
        return 0;
    char* text = fileManager->LoadText(fileName);
    if (!text)
        return 0;
    int ran = 0;
    try
    {
        ran = EngLuaExecuteBuffer(L, text);
    }
    catch (...)
    {
        // A failing script raises; its text goes back all the same.
        cDebugSystem::SafeFree(text);
        throw;
    }
    cDebugSystem::SafeFree(text);
    return ran;
    GUARD_END;
}
