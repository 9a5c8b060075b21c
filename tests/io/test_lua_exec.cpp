// Script files through the file manager.
#include <fstream>

#include "io/file_manager.h"
#include "test_lua_support.h"

namespace {

// Puts three small scripts into the test folder and makes it a home of the file manager. The
// manager goes before the base class closes the Lua state.
class cLuaFileTest : public cLuaTest
{
protected:
    void SetUp() override
    {
        cLuaTest::SetUp();
        Write("ok.lua", "y = 5\nz = y * 2\n");
        Write("bad.lua", "y = = 6\n");
        // The length 8 is given because the data holds a zero byte. Without it the string would
        // end after five bytes.
        Write("binary.lua", std::string("\033Lua\x51\x00\x01\x04", 8));
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
    }
    void TearDown() override
    {
        DonePakFileManager();
        cLuaTest::TearDown();
    }

    void Write(const char* name, const std::string& text)
    {
        // Binary mode writes the bytes unchanged, and the temporary stream closes the file at the
        // end of the statement.
        std::ofstream(m_dir + "/" + name, std::ios::binary) << text;
    }

    // Runs the file; the log text an engine error wrote, or "" when none.
    std::string ScriptRaises(const char* name)
    {
        return LogOfRaise([&] { EngLuaExecuteScript(L, name); });
    }
};

}   // namespace

using LuaExec = cLuaFileTest;

TEST_F(LuaExec, ScriptFileRunsByItsDataName)
{
    // The file was written as "ok.lua", so this also shows that letter case does not matter in the
    // lookup.
    EXPECT_EQ(EngLuaExecuteScript(L, "OK.LUA"), 1);
    EXPECT_EQ(Global("z"), 10.0);
    EXPECT_EQ(EngLuaExecuteScript(nullptr, "ok.lua"), 0);
    EXPECT_EQ(EngLuaExecuteScript(L, nullptr), 0);
}

TEST_F(LuaExec, MissingFileReturnsZeroWithOnlyTheManagersLine)
{
    size_t before = LogText().size();
    EXPECT_EQ(EngLuaExecuteScript(L, "missing.lua"), 0);
    // The comparison is exact: a further line from the script layer would fail it, and so would an
    // exception.
    EXPECT_EQ(LogText().substr(before), "[PAK     ] file 'missing.lua' not found\n");
}

TEST_F(LuaExec, FailingAndPrecompiledFilesRaiseASyntaxError)
{
    // (The sanitizer build's leak check covers the text and file released on the way out.)
    for (const char* name : {"bad.lua", "binary.lua"})
    {
        std::string log = ScriptRaises(name);
        EXPECT_NE(log.find("Syntax error during pre-compilation in script"), std::string::npos) << name << log;
        // Both functions in the trace show that a file's text goes through the same path as a text
        // in memory.
        EXPECT_NE(log.find("Caught in function ExecuteBuffer<-ExecuteScript"), std::string::npos) << name << log;
        EXPECT_EQ(lua_gettop(L), 0);
    }
    EXPECT_NE(LogText().find("LUA: 'precompiled chunk refused'"), std::string::npos);
}
