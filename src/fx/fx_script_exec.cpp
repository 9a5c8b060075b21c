// Effect scripts from files and texts, and C-locale value formatting.
#include "fx/fx_script_exec.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>

#include "core/guard.h"
#include "core/text_chars.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/lua_layer.h"

// Runs a script in three layers: the path is opened, the opened file is read into memory, and the
// text is handed to Lua. The two outer layers each own one resource, the file or the text block,
// and release it on return and on an exception alike before passing the exception on. The
// formatting pair is separate and switches the locale around one print.
int FXExecuteScript(lua_State* L, const char* path, char* error)
{
    GUARD_BEGIN("FXExecuteScript");
    cFile* file = fileManager && path ? fileManager->Open(path, FILE_MODE_DEFAULT) : nullptr;
    if (!file)
    {
        if (error)
            snprint(error, FX_ERROR_BUFFER_SIZE, "FX Error while opening script file : '%s'\n", path ? path : "");
        return 0;
    }
    int result = 0;
    try
    {
        result = FXExecuteScriptFile(file, L, error);
    }
    catch (...)
    {
        cFileManager::Close(file);
        throw;
    }
    cFileManager::Close(file);
    return result;
    GUARD_END;
}

int FXExecuteScriptFile(cFile* file, lua_State* L, char* error)
{
    GUARD_BEGIN("FXExecuteScriptFile");
    if (!file)
        return 0;
    const int64_t size = file->GetSize();
    // The upper bound keeps the length within the int FXExecuteBuffer takes, with room for the
    // closing zero.
    if (size < 0 || size > 0x7FFFFFF0)
    {
        if (error)
            snprint(error, FX_ERROR_BUFFER_SIZE, "FX script file too large\n");
        return 0;
    }
    char* text = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(size) + 1));
    int result = 0;
    try
    {
        // A short read runs only what arrived: 7 bytes of 10 put the zero at text[7]. A failed
        // read becomes an empty script.
        const int64_t read = file->Read(text, size);
        const int length = read > 0 ? static_cast<int>(read) : 0;
        text[length] = 0;
        result = FXExecuteBuffer(L, text, length, error);
    }
    catch (...)
    {
        cDebugSystem::SafeFree(text);
        throw;
    }
    cDebugSystem::SafeFree(text);
    return result;
    GUARD_END;
}

int FXExecuteBuffer(lua_State* L, const char* text, int length, char* error)
{
    GUARD_BEGIN("FXExecuteBuffer");
    if (!L || !text || length < 0)
        return 0;
    int code = 0;
    try
    {
        code = lua_dobuffer(L, text, static_cast<size_t>(length), nullptr);
    }
    catch (...)
    {
        cDebugSystem::EnableMsgStorage(1);
        // This prints up to a zero byte and ignores length, so text must be terminated even though
        // Lua goes by the length.
        cDebugSystem::SendToLog(LOG_ERROR, "lua crash in script :\n%s\n", text);
        cDebugSystem::GuardHandler("lua_buffer");
    }
    if (code == 0)
        return 1;
    if (error)
        snprint(error, FX_ERROR_BUFFER_SIZE, "%s\n", EngLuaGetErrorMessage(code));
    return 0;
    GUARD_END;
}

int FXFormatValues(char* dest, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FXFormatValuesV(dest, size, format, args);
    va_end(args);
    return n;
}

int FXFormatValuesV(char* dest, int size, const char* format, va_list args)
{
    locale_t previous = uselocale(CLocale());
    // The return value is the uncut length: 12 characters into size 8 store 7 and a zero, yet
    // return 12.
    const int n = vsnprintf(dest, static_cast<size_t>(size), format, args);
    uselocale(previous);
    return n;
}
