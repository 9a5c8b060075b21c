/*
 * Checks how an exception climbing through nested guards becomes one growing line in the log, and
 * how assertions and platform faults join the same path. The first guard to catch an error writes
 * its name, and the guards further out add theirs to that line while the exception is thrown on as
 * a cBackTraceException. The tests compare the log text letter for letter, so separators and
 * missing newlines count. The log and the stored message are static state of cDebugSystem, which
 * is why some tests call Init halfway to start again from an empty log.
 */
#include <stdexcept>
#include <string>

#include "core/guard.h"
#include "log_fixture.h"
#include "platform/message_box.h"

namespace {

// Line of the ENGINE_ERROR call in RaiseInA, recorded at run time because the expected log text
// contains it.
int g_line = 0;

void RaiseInA()
{
    GUARD_BEGIN("A");
    // The + 1 stands for the line directly below, so the error call has to stay right after this
    // statement.
    g_line = __LINE__ + 1;
    ENGINE_ERROR(CH_APP, "value %d is bad\n", 7);
    GUARD_END;
}

void CallsAFromB()
{
    GUARD_BEGIN("B");
    RaiseInA();
    GUARD_END;
}

void CallsBFromC()
{
    GUARD_BEGIN("C");
    CallsAFromB();
    GUARD_END;
}

// GuardHandler receives just the name, so it must run inside the catch block, where the exception
// is still the current one. It throws again, which is how nested calls build a trace.
template <class Body>
void Guarded(const char* name, Body body)
{
    // A stand-in for a guarded function whose name is given at run time.
    try
    {
        body();
    }
    catch (...)
    {
        cDebugSystem::GuardHandler(name);
    }
}

}   // namespace

using Guard = cLogTest;

TEST_F(Guard, EngineErrorClimbsThreeGuardsAsOneBackTraceLine)
{
    try
    {
        CallsBFromC();
        FAIL() << "no exception";
    }
    catch (cBackTraceException& e)
    {
        // The counter tells how many guards still write the full "Caught in function" text. A used
        // it up here, so B and C added the short "<-" form.
        EXPECT_EQ(e.m_nCounter, 0);
    }
    std::string expected = std::string("Error in file ") + __FILE__ + " at line " + std::to_string(g_line) +
                           " in function A:\n[UNKNOWN ] value 7 is bad\nCaught in function A<-B<-C";
    EXPECT_EQ(LogText(), expected);
    // The error path switched message storage on by itself, so the stored message holds the same
    // text as the file.
    EXPECT_EQ(cDebugSystem::m_strMsg, expected);
    EXPECT_EQ(cDebugSystem::m_bStoreMsg, 1);
}

TEST_F(Guard, CounterTwoNamesTwoCatchingFunctions)
{
    // Starting from 2, A and B both write the full form and bring the counter to 0, which leaves
    // "<-C" for the last guard.
    EXPECT_THROW(Guarded("C", [] { Guarded("B", [] { Guarded("A", [] { throw cBackTraceException(2); }); }); }),
                 cBackTraceException);
    EXPECT_EQ(LogText(), "Caught in function ACaught in function B<-C");
}

TEST_F(Guard, StructuredAndUnknownExceptions)
{
    // Inner logs the text of the structured exception and throws a cBackTraceException in its
    // place, so Outer just adds its name.
    EXPECT_THROW(Guarded("Outer", [] { Guarded("Inner", [] { throw cStructuredException("Fault text"); }); }),
                 cBackTraceException);
    EXPECT_EQ(LogText(), "[UNKNOWN ] Fault text caught in function Inner<-Outer");

    cDebugSystem::Init();
    try
    {
        Guarded("Outer", [] { Guarded("Inner", [] { throw std::runtime_error("x"); }); });
    }
    catch (cBackTraceException& e)
    {
        EXPECT_EQ(e.m_nCounter, 0);
    }
    // The line for an unknown exception ends in a newline, so the rest of the trace starts on the
    // next line.
    EXPECT_EQ(LogText(), "[UNKNOWN ] Unknown exception caught in function Inner\n<-Outer");
}

TEST_F(Guard, StructuredExceptionKeeps255Characters)
{
    std::string longText(400, 'z');
    cStructuredException e(longText.c_str());
    EXPECT_EQ(std::string(e.Msg()), std::string(255, 'z'));
    cStructuredException copy = e;
    EXPECT_STREQ(copy.Msg(), e.Msg());
}

TEST_F(Guard, AssertionAnswers)
{
    SetMessageBoxAnswer(IDYES);
    EXPECT_NO_THROW(cDebugSystem::AssertHelper("x > 0", "file.cpp", 12));
    EXPECT_NE(LogText().find("[UNKNOWN ] x > 0\n\nIn file 'file.cpp'\nAt line 12\n\nContinue anyway?\n"),
              std::string::npos);

    SetMessageBoxAnswer(IDCANCEL);   // no debugger attached: carries on
    EXPECT_NO_THROW(cDebugSystem::AssertHelper("y", "f.cpp", 1));

    cDebugSystem::Init();
    SetMessageBoxAnswer(IDNO);
    try
    {
        cDebugSystem::AssertHelper("z", "g.cpp", 3);
        FAIL() << "No must throw";
    }
    catch (cBackTraceException& e)
    {
        // No guard stands between AssertHelper and this catch, so the counter still has its
        // starting value of 1.
        EXPECT_EQ(e.m_nCounter, 1);
    }
    std::string log = LogText();
    EXPECT_NE(log.find("in function cDebugSystem::AssertHelper:\n[UNKNOWN ] Assertion Failed\n"), std::string::npos);
    // The answer is set through a free function and outlasts this test, so it goes back to 0.
    SetMessageBoxAnswer(0);
}

TEST_F(Guard, AssertionWithoutDisplayDefaultsToNo)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // With the answer at 0 and no display to show a box on, the failed assertion is taken as No
    // and throws.
    SetMessageBoxAnswer(0);
    EXPECT_THROW(ENG_ASSERT(1 == 2), cBackTraceException);
    EXPECT_NO_THROW(ENG_ASSERT(1 == 1));
}

namespace {

// The pointers refer to the members of the same object, so a copy would still point into the
// original.
struct tFakeFault
{
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
};

}   // namespace

TEST_F(Guard, ExceptionDescriptions)
{
    tFakeFault f;
    f.record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    f.record.ExceptionAddress = reinterpret_cast<void*>(0x401000);
    // For an access violation, element 0 tells the kind of access, 1 being a write, and element 1
    // holds the address that was touched.
    f.record.ExceptionInformation[0] = 1;
    f.record.ExceptionInformation[1] = 0x10;
    char text[16384];
    ASSERT_EQ(cDebugSystem::GetExceptionDescription(text, sizeof(text), &f.pointers), 1);
    EXPECT_STREQ(text, "Access violation exception while writting to address 0x0000000000000010 at address "
                       "0x0000000000401000");

    // Setting the context flags is what adds the register dump; the text above ended at the
    // address.
    f.context.ContextFlags = CONTEXT_FULL_SIGNAL;
    f.context.Eip = 0x1234;
    ASSERT_EQ(cDebugSystem::GetExceptionDescription(text, sizeof(text), &f.pointers), 1);
    std::string full = text;
    EXPECT_NE(full.find("\nDr0 = 0x0000000000000000"), std::string::npos);
    EXPECT_LT(full.find("Dr0"), full.find("SegGs"));
    EXPECT_LT(full.find("SegGs"), full.find("Edi"));
    EXPECT_NE(full.find("Eip = 0x0000000000001234"), std::string::npos);

    // Twenty bytes hold 19 characters and the terminator. A cut text still counts as success.
    char small[20];
    ASSERT_EQ(cDebugSystem::GetExceptionDescription(small, sizeof(small), &f.pointers), 1);
    EXPECT_EQ(std::string(small), std::string("Access violation ex"));

    // The context flags are still set, yet no registers follow: this code gets the short
    // description.
    f.record.ExceptionCode = EXCEPTION_INT_OVERFLOW;
    ASSERT_EQ(cDebugSystem::GetExceptionDescription(text, sizeof(text), &f.pointers), 1);
    EXPECT_STREQ(text, "Owerflow exception (EXCEPTION_INT_OVERFLOW) at adress 0x0000000000401000");

    // A code without a description gives 0 and leaves the log empty, while the exception from
    // SETranslator carries a general text.
    f.record.ExceptionCode = EXCEPTION_INVALID_HANDLE;
    EXPECT_EQ(cDebugSystem::GetExceptionDescription(text, sizeof(text), &f.pointers), 0);
    EXPECT_EQ(cDebugSystem::HandleUnknownException("F", &f.pointers), 0);
    EXPECT_EQ(LogText(), "");
    try
    {
        cDebugSystem::SETranslator(EXCEPTION_INVALID_HANDLE, &f.pointers);
    }
    catch (cStructuredException& e)
    {
        EXPECT_STREQ(e.Msg(), "Unknown structured exception");
    }

    f.record.ExceptionCode = EXCEPTION_BREAKPOINT;
    EXPECT_EQ(cDebugSystem::HandleUnknownException("Host::Filter", &f.pointers), 1);
    EXPECT_EQ(LogText(),
              "[UNKNOWN ] Breakpoint exception (EXCEPTION_BREAKPOINT) at adress 0x0000000000401000 in function "
              "Host::Filter");
}
