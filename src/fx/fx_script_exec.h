#pragma once
// Running effect scripts: a file through the file manager, an opened file,
// or a text, each as one chunk in a Lua state of the effect manager. Error
// buffers hold at least FX_ERROR_BUFFER_SIZE bytes; what is written there
// is cut to fit. Exported functions of the module.
#include <cstdarg>

#include "fx/fx_constants.h"

class cFile;
struct lua_State;

// Opens path through fileManager and runs it (FXExecuteScriptFile): its
// result, or 0 with "FX Error while opening script file : '%s'\n" in the
// buffer (when given) when it cannot be opened.
int FXExecuteScript(lua_State* L, const char* path, char* error);
// Reads the whole file into a tracked buffer (with a terminating zero) and
// runs it: 1 when it ran, 0 for a null file or a failed run.
int FXExecuteScriptFile(cFile* file, lua_State* L, char* error);
// Runs length bytes of text as one chunk without a chunk name: 1 on
// success; 0 for a null state or text, or on a Lua error, whose text
// (EngLuaGetErrorMessage) and "\n" go into the buffer when given. An
// exception out of the interpreter is logged as "lua crash in script :\n%s\n"
// with the script and passed on with the back trace of "lua_buffer".
int FXExecuteBuffer(lua_State* L, const char* text, int length, char* error);

// Bounded formatting of setter values in the C locale (numbers always with
// a point, whatever the process's locale); the result is cut to size - 1.
int FXFormatValues(char* dest, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same over a va_list (the setters' shared text step).
int FXFormatValuesV(char* dest, int size, const char* format, va_list args);
