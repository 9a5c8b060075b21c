// The core's allocator: refusals come back to the core as null, with the
// request logged, never as an exception.
// unity build: alone, it includes Lua's own headers, whose lua_* macros the
// engine's Lua layer header declares as functions.
#include "io/lua_internal.h"
#include "log_fixture.h"

using LuaAlloc = cLogTest;

TEST_F(LuaAlloc, RefusedRequestsReturnNullAndKeepTheOldBlock)
{
    tLuaStateInfo info;
    void* block = LuaLayer::Alloc(&info, nullptr, 0, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LuaLayer::Alloc(&info, block, 64, 0xFFFFFFFDu), nullptr);
    EXPECT_NE(LogText().find("L = 0x0000000000000000\n[UNKNOWN ] block = 0x"), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("size = 4294967293\n"), std::string::npos) << LogText();
    static_cast<char*>(block)[63] = 1;   // still ours
    EXPECT_EQ(LuaLayer::Alloc(&info, block, 64, 0), nullptr);
}
