#pragma once
// The fixture of the scanner, parser and tree tests: a log of its own and
// a compile state (identifier and string-constant tables) for each case.
#include "log_fixture.h"
#include "script_parse_support.h"

class cParseTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        m_pState = new cParseState();
    }
    void TearDown() override
    {
        delete m_pState;
        cLogTest::TearDown();
    }

    cParseState* m_pState = nullptr;
};
