// Script runs and protected calls: run results, the error reporter,
// closures with upvalues and engine exceptions thrown from scripts.
#include <utility>
#include <vector>

#include "test_lua_support.h"

namespace {

// Texts pile up here, each closed by "|", until a test clears the string, so clear it before the
// run under test.
std::string g_handled;   // texts "_ERRORMESSAGE" received

int RecordMessage(lua_State* L)
{
    const char* text = lua_tostring(L, 1);
    g_handled += text ? text : "(nil)";
    g_handled += "|";
    return 0;
}

// WithUpvalues overwrites these three on each call, so a test has to check them before it calls
// the closure again.
int g_seenTop = 0;
void* g_seenTopValue = nullptr;
double g_seenArgs[3] = {};

// Two upvalues: a number and a pointer; answers the sum of its arguments.
int WithUpvalues(lua_State* L)
{
    // Upvalues lie on the stack above the arguments. The tests push the pointer as the last
    // upvalue, so it is found in the top slot: f(1, 2) with two upvalues gives slots 1, 2, 7,
    // pointer and a top of 4.
    g_seenTop = lua_gettop(L);
    g_seenTopValue = lua_touserdata(L, g_seenTop);
    for (int i = 0; i < 3; ++i)
        g_seenArgs[i] = lua_tonumber(L, i + 1);
    lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
    return 1;
}

// The name given to the guard is what the back trace shows later. ENGINE_ERROR leaves by an
// exception, so there is no return value.
int RaisesEngineError(lua_State*)
{
    GUARD_BEGIN("ScriptFunction");
    ENGINE_ERROR(CH_SCRIPT, "bad call from a script\n");
    GUARD_END;
}

// The Lua error has to unwind through the guard without being taken for an engine exception, so
// this guard's name must stay out of the log.
int RaisesLuaError(lua_State* L)
{
    GUARD_BEGIN("ScriptFunctionLua");
    lua_error(L, "refused by the engine");
    GUARD_END;
}

// Calls the script function "inner" (which calls RaisesEngineError).
int CallsBack(lua_State* L)
{
    GUARD_BEGIN("CallsBack");
    lua_getglobal(L, "inner");
    lua_call(L, 0, 0);
    return 0;
    GUARD_END;
}

// Many distinct engine functions: more than the layer keeps trampolines for.
template <int I>
int Numbered(lua_State* L)
{
    // The tests call this without arguments, so the top slot is the last upvalue. With upvalue
    // 1000, instance 7 answers 1007, which tells the instances apart.
    lua_pushnumber(L, I + lua_tonumber(L, lua_gettop(L)));
    return 1;
}

// Expands the index sequence into one template instance per number, each a separate function, in
// index order.
template <size_t... I>
std::vector<lua_CFunction> NumberedFunctions(std::index_sequence<I...>)
{
    return {&Numbered<static_cast<int>(I)>...};
}

}   // namespace

using LuaCalls = cLuaTest;

TEST_F(LuaCalls, ARunningTextReturnsOneAndNullArgumentsReturnZero)
{
    EXPECT_EQ(EngLuaExecuteBuffer(L, "x = 1"), 1);
    EXPECT_EQ(Global("x"), 1.0);
    // A null text or a null state gives 0 and runs nothing, so x keeps the 1 from the first run.
    EXPECT_EQ(EngLuaExecuteBuffer(L, nullptr), 0);
    EXPECT_EQ(EngLuaExecuteBuffer(nullptr, "x = 2"), 0);
    EXPECT_EQ(Global("x"), 1.0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaCalls, SyntaxErrorIsLoggedHandedToTheHandlerAndRaised)
{
    // Replaces the core's own handler, so the message is collected in g_handled as well as being
    // logged.
    lua_register(L, "_ERRORMESSAGE", RecordMessage);
    g_handled.clear();
    std::string log = RaisedBy("x = = 1");
    size_t lua = log.find("LUA: '");
    size_t text = log.find("Syntax error during pre-compilation in script");
    ASSERT_NE(lua, std::string::npos) << log;
    ASSERT_NE(text, std::string::npos) << log;
    // The message from the core has to be logged before the engine error that is raised because of
    // it.
    EXPECT_LT(lua, text);
    EXPECT_NE(log.find("Caught in function ExecuteBuffer"), std::string::npos) << log;
    EXPECT_NE(log.find("unexpected symbol near '='"), std::string::npos) << log;
    EXPECT_NE(g_handled.find("unexpected symbol near '='"), std::string::npos) << g_handled;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaCalls, TheCoreHandlerWritesTheMessageToStandardError)
{
    // The handler a new state starts with writes to standard error, so the stream has to be
    // captured before the script runs and fails.
    testing::internal::CaptureStderr();
    EXPECT_EQ(lua_dostring(L, "nofunction()"), LUA_ERRRUN);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("error: "), 0u) << err;
    EXPECT_NE(err.find("nofunction"), std::string::npos) << err;
}

TEST_F(LuaCalls, RunResultsAndTheirTexts)
{
    // The results are written as plain numbers to pin the values themselves. The last script
    // starts with the escape byte that marks a precompiled chunk, which is refused and reported
    // like a syntax error.
    struct
    {
        const char* script;
        int result;
        const char* text;
    } cases[] = {
        {"y = 2", 0, "Unknown lua error"},
        {"nofunction()", 1, "Error while running the chunk in script"},
        {"y = = 2", 3, "Syntax error during pre-compilation in script"},
        {"\033Lua\x51\x00\x01\x04\x08\x04\x08\x00", 3, "Syntax error during pre-compilation in script"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(lua_dostring(L, c.script), c.result) << c.script;
        EXPECT_STREQ(EngLuaGetErrorMessage(c.result), c.text);
        EXPECT_EQ(lua_gettop(L), 0) << c.script;
    }
    EXPECT_NE(LogText().find("LUA: 'precompiled chunk refused'\n"), std::string::npos);
    EXPECT_STREQ(EngLuaGetErrorMessage(2), "Error opening file");
    EXPECT_STREQ(EngLuaGetErrorMessage(4), "Memory allocation error in script");
    EXPECT_STREQ(EngLuaGetErrorMessage(5), "Error while running _ERRORMESSAGE in script");
    // 6 is no known result, so it gets the same fallback text as 0.
    EXPECT_STREQ(EngLuaGetErrorMessage(6), "Unknown lua error");

    // A failing handler: result 5, its own failure logged once.
    ASSERT_EQ(lua_dostring(L, "_ERRORMESSAGE = function(m) handlerfails() end"), 0);
    // Marks the end of the log so far, since the cases above have already written "LUA: '" lines
    // that would spoil the count.
    size_t before = LogText().size();
    EXPECT_EQ(lua_dostring(L, "nofunction()"), 5);
    std::string log = LogText().substr(before);
    // One line is for the call to nofunction and one for the handler's own failure, which gives
    // two.
    EXPECT_EQ(CountOf(log, "LUA: '"), 2) << log;
    EXPECT_NE(log.find("handlerfails"), std::string::npos) << log;
    // A failing handler hides the kind of the first error: this syntax error would give 3 with a
    // working handler.
    EXPECT_EQ(lua_dostring(L, "y = = 2"), 5);
}

TEST_F(LuaCalls, ClosureFindsItsUpvaluesAboveItsArguments)
{
    int object = 0;
    // Push order sets upvalue order: the number becomes the first upvalue and the pointer the
    // second. lua_pushcclosure takes both off the stack.
    lua_pushnumber(L, 7);
    lua_pushusertag(L, &object, LUA_ANYTAG);
    lua_pushcclosure(L, WithUpvalues, 2);
    lua_setglobal(L, "f");
    ASSERT_EQ(EngLuaExecuteBuffer(L, "r = f(1, 2)"), 1);
    EXPECT_EQ(g_seenTop, 4);
    EXPECT_EQ(g_seenTopValue, &object);
    EXPECT_EQ(g_seenArgs[0], 1.0);
    EXPECT_EQ(g_seenArgs[1], 2.0);
    EXPECT_EQ(g_seenArgs[2], 7.0);
    EXPECT_EQ(Global("r"), 3.0);

    // Called with no arguments, the first upvalue is at 1.
    ASSERT_EQ(EngLuaExecuteBuffer(L, "f()"), 1);
    // Without arguments the upvalues move down to slots 1 and 2, so a function cannot rely on a
    // fixed index unless it knows its argument count.
    EXPECT_EQ(g_seenTop, 2);
    EXPECT_EQ(g_seenArgs[0], 7.0);

    // Many upvalues, in order.
    for (int i = 0; i < 19; ++i)
        lua_pushnumber(L, 10 + i);
    // The twentieth upvalue, above the numbers 10 to 28. With the single argument 5 the top is 21,
    // slot 2 holds 10 and slot 3 holds 11.
    lua_pushusertag(L, &object, LUA_ANYTAG);
    lua_pushcclosure(L, WithUpvalues, 20);
    lua_setglobal(L, "g");
    ASSERT_EQ(EngLuaExecuteBuffer(L, "g(5)"), 1);
    EXPECT_EQ(g_seenTop, 21);
    EXPECT_EQ(g_seenTopValue, &object);
    EXPECT_EQ(g_seenArgs[1], 10.0);
    EXPECT_EQ(g_seenArgs[2], 11.0);
}

TEST_F(LuaCalls, EveryOneOfManyRegisteredFunctionsCallsItself)
{
    std::vector<lua_CFunction> functions = NumberedFunctions(std::make_index_sequence<300>());
    for (size_t i = 0; i < functions.size(); ++i)
    {
        // Each closure gets its own upvalue 1000, so the result is 1000 plus the function's
        // number.
        lua_pushnumber(L, 1000);
        lua_pushcclosure(L, functions[i], 1);
        lua_setglobal(L, ("f" + std::to_string(i)).c_str());
    }
    // Calling starts only when all 300 are registered. If a later registration had taken over an
    // earlier one's trampoline, the earlier global would now answer with the wrong number.
    for (size_t i = 0; i < functions.size(); ++i)
    {
        lua_getglobal(L, ("f" + std::to_string(i)).c_str());
        ASSERT_EQ(lua_call(L, 0, 1), 0) << i;
        EXPECT_EQ(lua_tonumber(L, -1), 1000.0 + i);
        lua_pop(L, 1);
    }
    // The same function with another upvalue count is another closure kind.
    lua_pushnumber(L, 1);
    // Instance 0 adds the top slot to 0, and the top slot is now the second upvalue, so the result
    // is 2 and not 1.
    lua_pushnumber(L, 2);
    lua_pushcclosure(L, functions[0], 2);
    lua_setglobal(L, "two");
    ASSERT_EQ(lua_dostring(L, "r = two()"), 0);
    EXPECT_EQ(Global("r"), 2.0);
}

TEST_F(LuaCalls, CallIsProtectedAndReturnsTheRunResult)
{
    ASSERT_EQ(lua_dostring(L, "function twice(a) return a * 2 end function fails() nofunction() end"), 0);
    lua_pushnumber(L, 42);   // something below the call that must stay
    lua_getglobal(L, "twice");
    lua_pushnumber(L, 4);
    EXPECT_EQ(lua_call(L, 1, 1), 0);
    // The call replaces the function and its argument with one result, so the stack holds 42 and
    // 8.
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 2), 8.0);
    lua_pop(L, 1);

    lua_getglobal(L, "fails");
    lua_pushnumber(L, 1);
    // A failed call also takes the function and its argument off and leaves no error value behind,
    // so only the 42 remains.
    EXPECT_EQ(lua_call(L, 1, 0), LUA_ERRRUN);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tonumber(L, 1), 42.0);
    EXPECT_NE(LogText().find("LUA: '"), std::string::npos);
}

TEST_F(LuaCalls, EngineExceptionFromAScriptFunctionReachesTheCallerWithItsBackTrace)
{
    lua_register(L, "raise", RaisesEngineError);
    lua_register(L, "_ERRORMESSAGE", RecordMessage);
    g_handled.clear();
    // The text has three lines so that the effect of the first and the absence of the third can
    // both be seen in x.
    std::string log = RaisedBy("x = 1\nraise()\nx = 2");
    ASSERT_NE(log, "");
    // The back trace grows as the exception climbs, so the innermost function comes first and the
    // functions that ran the text follow.
    EXPECT_NE(log.find("bad call from a script\nCaught in function ScriptFunction"), std::string::npos) << log;
    EXPECT_NE(log.find("<-lua_dobuffer<-lua_dostring"), std::string::npos) << log;
    EXPECT_NE(log.find("lua crash in script :\nx = 1\nraise()\nx = 2\n"), std::string::npos) << log;
    // An engine exception is not a Lua error: it gives no "LUA: '" line and the handler is not
    // called.
    EXPECT_EQ(log.find("LUA: '"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unknown exception"), std::string::npos) << log;
    EXPECT_EQ(g_handled, "");
    EXPECT_EQ(Global("x"), 1.0);

    // The state is whole afterwards.
    EXPECT_EQ(lua_gettop(L), 0);
    // A state left inside the broken call would fail here, so the next run has to work as usual.
    EXPECT_EQ(EngLuaExecuteBuffer(L, "x = 3"), 1);
    EXPECT_EQ(Global("x"), 3.0);
}

TEST_F(LuaCalls, EngineExceptionClimbsThroughANestedCall)
{
    lua_register(L, "raise", RaisesEngineError);
    lua_register(L, "callsback", CallsBack);
    ASSERT_EQ(lua_dostring(L, "function inner() raise() end"), 0);
    lua_getglobal(L, "callsback");
    try
    {
        // The exception passes two protected calls: the inner one made by CallsBack and this one.
        // Each has to pass it on, so lua_call appears twice in the trace, on both sides of
        // CallsBack.
        lua_call(L, 0, 0);
        FAIL() << "no exception";
    }
    catch (cBackTraceException&)
    {
    }
    EXPECT_NE(LogText().find("Caught in function ScriptFunction<-lua_call<-CallsBack<-lua_call"), std::string::npos)
        << LogText();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaCalls, LuaErrorFromAnEngineFunctionPassesItsGuard)
{
    lua_register(L, "refuse", RaisesLuaError);
    // The Lua error stays inside the core and comes back as a run result. An engine exception
    // would leave this call and fail the test.
    EXPECT_EQ(lua_dostring(L, "refuse()"), LUA_ERRRUN);
    EXPECT_NE(LogText().find("LUA: 'refused by the engine'\n"), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("ScriptFunctionLua"), std::string::npos) << LogText();
}

TEST_F(LuaCalls, LuaErrorOutsideAProtectedCallIsAnEngineError)
{
    // No call is running that could take the error, so it goes to the panic function, which turns
    // it into an engine exception instead of ending the process.
    try
    {
        lua_error(L, "outside");
        FAIL() << "no exception";
    }
    catch (cBackTraceException&)
    {
    }
    EXPECT_NE(LogText().find("LUA: 'outside'\nCaught in function lua_panic"), std::string::npos) << LogText();
    EXPECT_EQ(EngLuaExecuteBuffer(L, "x = 4"), 1);
    EXPECT_EQ(Global("x"), 4.0);
}

TEST_F(LuaCalls, ValueTypesMatchTheCore)
{
    ASSERT_EQ(lua_dostring(L, "n = 1 s = 'a' t = {} f = function() end b = true"), 0);
    struct
    {
        // "none" is never assigned, and reading an unset global gives nil.
        const char* name;
        int type;
    } cases[] = {{"n", LUA_TNUMBER}, {"s", LUA_TSTRING}, {"t", LUA_TTABLE},
                 {"f", LUA_TFUNCTION}, {"b", LUA_TBOOLEAN}, {"none", LUA_TNIL}};
    for (const auto& c : cases)
    {
        lua_getglobal(L, c.name);
        EXPECT_EQ(lua_type(L, -1), c.type) << c.name;
        lua_pop(L, 1);
    }
    // The fixture's own address serves as a non-null pointer. It is only compared by type and
    // never read through.
    lua_pushusertag(L, this, LUA_ANYTAG);
    EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
    EXPECT_TRUE(lua_isuserdata(L, -1));
    lua_pop(L, 1);
}

namespace {
std::vector<std::string> g_frames;   // what "_ERRORMESSAGE" saw, level by level

int RecordFrames(lua_State* L)
{
    g_frames.clear();
    lua_Debug info = {};
    // Level 0 is the handler itself and higher levels are its callers. The loop ends when
    // lua_getstack answers 0 for a level that does not exist.
    for (int level = 0; lua_getstack(L, level, &info); ++level)
    {
        // lua_getinfo fills a copy, so the record passed to lua_getstack is not mixed with one
        // level's answers.
        lua_Debug frame = info;
        EXPECT_EQ(lua_getinfo(L, "lnuS", &frame), 1);
        // A function without a known name has a null name, which must not reach std::string, so
        // "-" stands in.
        g_frames.push_back(std::string(frame.name ? frame.name : "-") + " " + frame.what + " " +
                           std::to_string(frame.currentline));
    }
    return 0;
}

// lua_error does not come back, so no return follows it.
int Refuses(lua_State* L)
{
    lua_error(L, "refused");
}
}   // namespace

TEST_F(LuaCalls, HandlerSeesTheFailingFunctionAndItsCallersByLevel)
{
    lua_register(L, "_ERRORMESSAGE", RecordFrames);
    lua_register(L, "Refuse", Refuses);
    // Outer is called from the engine, not from a script: its global names it.
    ASSERT_EQ(lua_dostring(L, "function Outer()\n  local x = 1\n  Refuse(x)\nend"), 0);
    lua_getglobal(L, "Outer");
    EXPECT_EQ(lua_call(L, 0, 0), LUA_ERRRUN);
    // C functions have no current line and report -1. Outer reports 3 because the call to Refuse
    // is on the third line of its text.
    const std::vector<std::string> expected = {"_ERRORMESSAGE C -1", "Refuse C -1", "Outer Lua 3"};
    EXPECT_EQ(g_frames, expected);
    // A syntax error has no running function below the handler.
    EXPECT_EQ(lua_dostring(L, "x = = 1"), LUA_ERRSYNTAX);
    // The handler clears the list on each run, so nothing is left over from the first error.
    EXPECT_EQ(g_frames, std::vector<std::string>{"_ERRORMESSAGE C -1"});
    lua_Debug none = {};
    EXPECT_EQ(lua_getstack(L, 0, &none), 0);   // nothing runs now
    EXPECT_EQ(lua_getstack(L, -1, &none), 0);
}
