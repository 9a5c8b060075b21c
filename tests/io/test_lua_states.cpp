// Named states: the registry, its log lines, tracked memory and what a new
// state holds.
#include <cstdint>

#include "core/debug_system.h"

#include "io/lua_layer.h"
#include "log_fixture.h"

using LuaStates = cLogTest;

// States are kept in a list without gaps. Closing A, the first, moves C, the last, into slot 0
// while B keeps slot 1, so the dump order is not the opening order.
TEST_F(LuaStates, DumpListsStatesInRegistryOrderAfterACloseMovesTheLastIntoTheGap)
{
    lua_State* a = lua_open(128, "A");
    lua_State* b = lua_open(128, "B");
    lua_State* c = lua_open(128, "C");
    ASSERT_TRUE(a && b && c);
    lua_close(a);
    EXPECT_NE(LogText().find("*** LUA 'A' USES FOR GC : "), std::string::npos);

    // The close has just logged A's name, so only what the dump adds may be searched for it.
    size_t before = LogText().size();
    lua_dumpstates();
    std::string dump = LogText().substr(before);
    size_t c0 = dump.find("LuaState[0] 'C' uses ");
    size_t b1 = dump.find("LuaState[1] 'B' uses ");
    size_t total = dump.find("*** LUA uses ");
    ASSERT_NE(c0, std::string::npos) << dump;
    ASSERT_NE(b1, std::string::npos) << dump;
    EXPECT_LT(c0, b1);
    EXPECT_LT(b1, total);
    EXPECT_EQ(dump.find("'A'"), std::string::npos);

    // The total is the sum of both states' bytes.
    int bytesB = 0, bytesC = 0, sum = 0;
    // The positions found above point at the start of each line, so sscanf can read the byte count
    // straight from there.
    ASSERT_EQ(sscanf(dump.c_str() + c0, "LuaState[0] 'C' uses %d", &bytesC), 1);
    ASSERT_EQ(sscanf(dump.c_str() + b1, "LuaState[1] 'B' uses %d", &bytesB), 1);
    ASSERT_EQ(sscanf(dump.c_str() + total, "*** LUA uses %d", &sum), 1);
    EXPECT_GT(bytesB, 0);
    EXPECT_EQ(sum, bytesB + bytesC);

    lua_close(b);
    lua_close(c);
    before = LogText().size();
    lua_dumpstates();
    // With no state left the dump is this one line, and it must not fail on an empty registry.
    EXPECT_EQ(LogText().substr(before), "[UNKNOWN ] *** LUA uses 0 bytes (GC = 0k)\n");

    // A new registry after the last one went.
    lua_State* d = lua_open(0, "D");
    before = LogText().size();
    lua_dumpstates();
    EXPECT_NE(LogText().find("LuaState[0] 'D'", before), std::string::npos);
    lua_close(d);
}

TEST_F(LuaStates, NamesDefaultToUnknownAndAreCutTo31Characters)
{
    // Forty characters, of which the first 31 are kept.
    const char* forty = "0123456789012345678901234567890123456789";
    struct
    {
        const char* name;
        std::string logged;
    } cases[] = {{nullptr, "unknown"}, {"", "unknown"}, {forty, std::string(forty, 31)}};
    for (const auto& c : cases)
    {
        lua_State* L = lua_open(64, c.name);
        ASSERT_NE(L, nullptr);
        size_t before = LogText().size();
        lua_close(L);
        // The prefix "[UNKNOWN ] " is 11 characters long, so finding the text at before + 11
        // proves it is the first thing the close logs.
        EXPECT_EQ(LogText().find("*** LUA '" + c.logged + "' USES FOR GC : ", before), before + 11) << c.logged;
    }
}

TEST_F(LuaStates, MemoryComesFromTheTrackedHeapAndGoesBackOnClose)
{
    // Tracking is switched on for this test only. The counters are read first, since other
    // allocations may already be counted.
    cDebugSystem::m_bInited = 1;
    int allocated = cDebugSystem::m_nAllocated;
    int mallocs = cDebugSystem::m_nMallocCount;
    lua_State* L = lua_open(256, "Counted");
    ASSERT_NE(L, nullptr);
    EXPECT_GT(cDebugSystem::m_nMallocCount, mallocs);
    // The core reports whole kilobytes, rounded down, and the tracked total also covers what is
    // allocated around the core, so it can only be equal or larger.
    EXPECT_GE(cDebugSystem::m_nAllocated - allocated, lua_getgccount(L) * 1024);
    ASSERT_EQ(lua_dostring(L, "t = {} for i = 1, 1000 do t[i] = i end"), 0);
    // The table grows its array by doubling, up to 1024 slots for 1000 entries. At 16 bytes a slot
    // that alone is 16 KB.
    EXPECT_GE(lua_getgccount(L), 16);
    lua_close(L);
    // Exact equality means that closing gives back every tracked byte, the table included.
    EXPECT_EQ(cDebugSystem::m_nAllocated, allocated);
    cDebugSystem::m_bInited = 0;
}

TEST_F(LuaStates, NoLibraryIsOpenOnlyTheCoreErrorHandler)
{
    lua_State* L = lua_open(128, "Bare");
    // An unset global reads as nil, so this list fails as soon as one of these libraries or base
    // functions is opened in a new state.
    for (const char* name : {"print", "string", "table", "math", "io", "os", "debug", "require", "pcall", "error",
                             "loadstring", "dofile", "setmetatable", "_G", "coroutine", "package"})
    {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
    // The error handler is the exception: errors are reported through this global, so it must be
    // there from the start.
    lua_getglobal(L, "_ERRORMESSAGE");
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
}
