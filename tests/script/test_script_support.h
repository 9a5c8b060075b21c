#pragma once
// Shared pieces of the script tests: a fresh arena per test, and a check
// that an operation raised the engine error it should.
#include <cstdio>
#include <string>

#include "core/guard.h"
#include "log_fixture.h"
#include "script/script_space.h"

// Each case starts on a fresh arena (each test case is a process of its own;
// the reset also empties what earlier set-up code left).
class cScriptTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        ScriptSpace::ResetForTests(ScriptSpace::MODE_RESERVED);
    }
    ScriptSpace& Space() { return ScriptSpace::Get(); }
};

// "0x%08X" of a script word, as the log lines print it.
inline std::string Hex8(uint32_t word)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", word);
    return text;
}

// True when body raised the engine error (a back-trace exception).
template <class Body>
bool RaisesEngineError(Body body)
{
    try
    {
        body();
    }
    catch (cBackTraceException&)
    {
        return true;
    }
    return false;
}
