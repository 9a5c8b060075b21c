#pragma once
// Lua layer tests: a fresh log and one open state "Test".
#include <string>

#include "core/guard.h"
#include "io/lua_layer.h"
#include "log_fixture.h"

class cLuaTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        L = lua_open(128, "Test");
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        if (L)
            lua_close(L);
        cLogTest::TearDown();
    }

    // The number value of a global (NaN-free: 0 for non-numbers).
    double Global(const char* name)
    {
        lua_getglobal(L, name);
        double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    // Runs the text and returns the engine error's log text, or "" when
    // nothing was raised.
    std::string RaisedBy(const char* text)
    {
        return LogOfRaise([&] { EngLuaExecuteBuffer(L, text); });
    }

    // What the log gained while run raised an engine error; "" when it did not raise.
    template <class Run>
    std::string LogOfRaise(Run run)
    {
        size_t before = LogText().size();
        try
        {
            run();
        }
        catch (cBackTraceException&)
        {
            return LogText().substr(before);
        }
        return "";
    }

    lua_State* L = nullptr;
};
