#pragma once
// Shared pieces of the console tests: a fixture with a console of its own
// (an "sv_varchaged" handler counting its runs) and text helpers.
#include <cstring>
#include <string>

#include "app/console.h"
#include "core/memory.h"
#include "log_fixture.h"

// The text a print operation leaves in a generous buffer.
template <class Printer>
std::string PrintedBy(Printer print)
{
    char buffer[1024];
    strcpy(buffer, "<untouched>");
    print(buffer, static_cast<int>(sizeof(buffer)));
    return buffer;
}

inline std::string PrintOf(cConsoleSlot* slot)
{
    return PrintedBy([slot](char* b, int n) { slot->Print(b, n); });
}

class cConsoleTest : public cLogTest
{
public:
    // Runs of "sv_varchaged" so far, and what the handler does on each run.
    inline static int s_nNotified = 0;
    inline static void (*s_pOnNotify)() = nullptr;

protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        s_nNotified = 0;
        s_pOnNotify = nullptr;
        m_pConsole = snew<cConsole>();
        cConsoleFunc* handler = snew<cConsoleFunc>("sv_varchaged");
        handler->SetFunction(ConsoleStaticFunc(OnVarChanged));
        m_pConsole->AddSlot(handler);
    }

    void TearDown() override
    {
        sdelete(m_pConsole);
        cLogTest::TearDown();
    }

    // A variable of the type code, owned by the console.
    cConsoleVar* AddVar(const char* name, int type, unsigned flags = 0)
    {
        cConsoleVar* var = CreateVar(name, type);
        m_pConsole->AddSlot(var);
        var->SetFlag(flags);
        return var;
    }

    static void OnVarChanged()
    {
        ++s_nNotified;
        if (s_pOnNotify)
            s_pOnNotify();
    }

    cConsole* m_pConsole = nullptr;
};
