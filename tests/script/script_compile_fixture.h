#pragma once
// The fixture of the compiler pass tests: a log of its own, the test
// module's export file imported, sources compiled as the file "x.scr".
#include <string>

#include "log_fixture.h"
#include "script_compile_support.h"
#include "script_export_writer.h"

class cCompileTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        m_pState = new cCompileState();
        ASSERT_EQ(m_pState->Import(ScrTestExportModule().Bytes()), 1);
    }
    void TearDown() override
    {
        delete m_pState;
        cLogTest::TearDown();
    }

    // Parses source as the next file ("x.scr" first) and runs the passes up
    // to last: how many passed. Logged() holds what they reported.
    int Compile(const std::string& source, int last = SCR_PASS_OFFSETS, const std::string& name = "x")
    {
        m_nLogStart = LogText().size();
        EXPECT_EQ(m_pState->AddSource(name, source), 0) << source;
        return m_pState->Run(last);
    }
    std::string Logged() const { return LogText().substr(m_nLogStart); }
    // A new compile with the test module imported.
    void Fresh()
    {
        delete m_pState;
        m_pState = new cCompileState();
        ASSERT_EQ(m_pState->Import(ScrTestExportModule().Bytes()), 1);
    }
    // The line of code as the log shows it.
    static std::string Line(const std::string& text) { return "[SCRIPT  ] " + text + "\n"; }

    cCompileState* m_pState = nullptr;
    size_t m_nLogStart = 0;
};
