#pragma once
// The engine's Lua layer under its own names. The engine runs Lua 5.1 (the
// C++ build of the core, whose errors are C++ exceptions) and keeps the
// behaviour its scripts and subsystems were written for:
//   - states opened by name with lua_open(stack size, name), listed in a
//     registry of named states, their memory taken from the tracked allocator;
//   - run results 1 run, 2 file, 3 syntax, 4 memory, 5 error handler;
//   - every error text logged as "LUA: '%s'\n" and handed to the global
//     "_ERRORMESSAGE" function of the state;
//   - C closures that find their upvalues on the stack above their arguments;
//   - a protected lua_call that returns the run result;
//   - no standard library in any state;
//   - an engine exception thrown by a registered function climbs out of the
//     script run to the caller with its back trace.
//
// Engine code includes "io/lua_layer.h", which adds the customary lua_*
// names on top of this header. This header alone may sit beside Lua 5.1's
// own lua.h (the layer's sources and the benchmark include both).
#include <cstddef>

struct lua_State;
typedef int (*lua_CFunction)(lua_State*);

// The globals a script state is given, each table registered in its order
// (LuaRegisterOwned and LuaRegisterConstants of "io/lua_layer.h").
struct tLuaFunction
{
    const char* name;
    lua_CFunction fn;
};
struct tLuaConstant
{
    const char* name;
    double value;
};

// Run results of the layer's protected calls.
enum
{
    ENGLUA_OK = 0,
    ENGLUA_ERR_RUN = 1,       // error while running
    ENGLUA_ERR_FILE = 2,      // error opening a file
    ENGLUA_ERR_SYNTAX = 3,    // syntax error (also: a precompiled chunk, which is refused)
    ENGLUA_ERR_MEMORY = 4,    // memory allocation error
    ENGLUA_ERR_HANDLER = 5,   // error while running "_ERRORMESSAGE"
};

enum
{
    ENGLUA_NAME_SIZE = 32,       // a state's name: at most 31 characters kept
    ENGLUA_MAX_UPVALUES = 32,    // upvalues one closure may carry
};

// Opens a state: no library, the core's "_ERRORMESSAGE" (it prints
// "error: %s\n" to standard error), room for stackSize values made at once
// (the stack still grows on demand). The state is listed under name
// ("unknown" when null or empty; cut to 31 characters). Null when the state
// cannot be built. (Parenthesised so that Lua 5.1's lua_open() macro, where
// it is visible, leaves the name alone.)
lua_State*(lua_open)(int stackSize, const char* name);
// Logs "LuaState[%d] '%s' uses %d blocks (GC = %dk)\n" for every listed
// state and "*** LUA uses %d bytes (GC = %dk)\n" with the sums.
void lua_dumpstates();

// Opens the file through fileManager and runs its text with
// EngLuaExecuteBuffer: 1 when it ran, 0 when the file is not found (or no
// file manager exists). A failing script raises like EngLuaExecuteBuffer.
int EngLuaExecuteScript(lua_State* L, const char* fileName);
// Runs a NUL-terminated text: 1 when it ran, 0 for a null state or text. A
// failing text is an engine error (back-trace exception) whose message is
// the text of EngLuaGetErrorMessage for the run result; the Lua message is
// already in the log by then.
int EngLuaExecuteBuffer(lua_State* L, const char* text);
// "Error while running the chunk in script" .. "Error while running
// _ERRORMESSAGE in script" for 1..5, "Unknown lua error" for anything else.
const char* EngLuaGetErrorMessage(int code);

// One level of a state's call stack, as the layer's lua_getstack and
// lua_getinfo describe it (the fields of the options asked for).
enum
{
    ENGLUA_SOURCE_SIZE = 60,
};
struct tLuaFrameInfo
{
    const char* name;           // 'n': the function's name, null when unknown
    const char* namewhat;       // 'n': "global", "local", "method", "field" or ""
    const char* what;           // 'S': "Lua", "C", "main" or "tail"
    const char* source;         // 'S'
    int currentline;            // 'l': -1 when the level has no line
    int nups;                   // 'u'
    int linedefined;            // 'S'
    char short_src[ENGLUA_SOURCE_SIZE];   // 'S'
    int level;                  // the core's level, set by GetStack
};

namespace LuaLayer {

// Unlists the state, logs "*** LUA '%s' USES FOR GC : %dk (nblocks = %d)\n"
// and closes it. The state must come from lua_open.
void Close(lua_State* L);

// Calls the function below nargs arguments on top of the stack, protected:
// the run result (0 success). On success nresults results (all of them for
// -1) replace function and arguments; on an error both are gone and nothing
// is left. An engine exception raised by a registered function is rethrown
// here after the core has unwound.
int Call(lua_State* L, int nargs, int nresults);
// Compiles and runs size bytes of Lua text named name (null: the text's own
// start names it); its results stay on the stack. Text that starts with
// the core's precompiled-chunk mark is refused as a syntax error, because a
// crafted precompiled chunk can crash the core. Errors as Call.
int DoBuffer(lua_State* L, const char* text, size_t size, const char* name);
// DoBuffer over a NUL-terminated text named by itself; 0 for null text.
int DoString(lua_State* L, const char* text);

// Pops n values and pushes a C closure of fn carrying them; when fn runs
// they lie on the stack above its arguments (first upvalue first). At most
// ENGLUA_MAX_UPVALUES.
void PushCClosure(lua_State* L, lua_CFunction fn, int n);
// Pushes the pointer as a light userdata; the tag (-1 in engine code) is
// not kept.
void PushUserTag(lua_State* L, void* pointer, int tag);
// Raises a Lua error with the text (nil for null); does not return. Outside
// a protected call it becomes an engine error.
[[noreturn]] void Error(lua_State* L, const char* text);

// The level-th function of the call stack (0 the running one): 1 and the
// level kept in info, 0 beyond the deepest. The layer's own error reporter
// is no level, so an "_ERRORMESSAGE" handler finds the failing function at
// level 1 and its caller at level 2, as scripts have always seen it.
int GetStack(lua_State* L, int level, tLuaFrameInfo* info);
// Fills the fields of the options in what ('n', 'S', 'l', 'u') for the
// level GetStack found: 1, or 0 when the level no longer exists. A function
// whose caller does not name it is named by the global that holds it.
int GetInfo(lua_State* L, const char* what, tLuaFrameInfo* info);

// Globals by name.
void SetGlobal(lua_State* L, const char* name);
void GetGlobal(lua_State* L, const char* name);
// The state's memory: kilobytes, and bytes.
int GetGCCount(lua_State* L);
int GetByteCount(lua_State* L);

}   // namespace LuaLayer
