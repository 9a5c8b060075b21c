#include <string>

#include "app/tarvik.h"
#include "core/class.h"
#include "core/guard.h"
#include "log_fixture.h"
#include "platform/seh.h"

namespace {

volatile int g_sink = 0;
int* volatile g_null = nullptr;
volatile int g_zero = 0;

__attribute__((noinline, no_sanitize("address", "undefined"))) void ReadNull()
{
    GUARD_BEGIN("cFault::ReadNull");
    g_sink = *g_null;
    GUARD_END;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void DivideByZero()
{
    GUARD_BEGIN("cFault::DivideByZero");
    g_sink = 10 / g_zero;
    GUARD_END;
}

// Called through a pointer, so the compiler cannot prove the recursion
// below never throws and drop the guard around it.
void TouchFrame(volatile char* frame)
{
    frame[0] = 1;
}
void (*volatile g_touch)(volatile char*) = TouchFrame;

__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(int depth)
{
    volatile char frame[256];
    g_touch(frame);
    if (depth < 0)   // never: keeps the compiler from calling the recursion infinite
        return 0;
    return Recurse(depth + 1) + frame[0];
}

__attribute__((noinline)) void OverflowStack()
{
    GUARD_BEGIN("cFault::OverflowStack");
    g_sink = Recurse(0);
    GUARD_END;
}

template <void (*Fault)()>
void Caller()
{
    GUARD_BEGIN("cFault::Caller");
    Fault();
    GUARD_END;
}

void HostTranslator(unsigned int, EXCEPTION_POINTERS*)
{
    throw 42;
}

int g_destroyed = 0;
class cDerivedClass : public cClass
{
public:
    ~cDerivedClass() override { ++g_destroyed; }
};

}   // namespace

using ModuleStart = cLogTest;

TEST_F(ModuleStart, NullReadBecomesAccessViolation)
{
    InitTarvik();
    try
    {
        Caller<ReadNull>();
        FAIL() << "no exception";
    }
    catch (cBackTraceException& e)
    {
        EXPECT_EQ(e.m_nCounter, 0);
    }
    std::string log = LogText();
    EXPECT_NE(log.find("InitTarvik Ok\n"), std::string::npos);
    EXPECT_NE(log.find("[UNKNOWN ] Access violation exception while reading from address 0x0000000000000000 at "
                       "address 0x"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" caught in function cFault::ReadNull<-cFault::Caller"), std::string::npos) << log;
    EXPECT_NE(cDebugSystem::m_strMsg.find("caught in function cFault::ReadNull"), std::string::npos);
    cDebugSystem::ShutDown();
}

TEST_F(ModuleStart, IntegerDivisionByZero)
{
    InitTarvik();
    EXPECT_THROW(Caller<DivideByZero>(), cBackTraceException);
    std::string log = LogText();
    EXPECT_NE(log.find("[UNKNOWN ] Divide by zero exception (EXCEPTION_INT_DIVIDE_BY_ZERO) at adress 0x"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" caught in function cFault::DivideByZero<-cFault::Caller"), std::string::npos);
    // A second fault after the first is translated the same way.
    EXPECT_THROW(Caller<DivideByZero>(), cBackTraceException);
    cDebugSystem::ShutDown();
}

TEST_F(ModuleStart, StackOverflowIsReportedFromTheAlternateStack)
{
    InitTarvik();
    EXPECT_THROW(Caller<OverflowStack>(), cBackTraceException);
    EXPECT_NE(LogText().find("[UNKNOWN ] Stack overflow exception (EXCEPTION_STACK_OVERFLOW) at adress 0x"),
              std::string::npos)
        << LogText();
    cDebugSystem::ShutDown();
}

TEST_F(ModuleStart, ShutdownPutsThePreviousTranslatorBack)
{
    _set_se_translator(HostTranslator);
    InitTarvik();
    InitTarvik();   // second call: refused registration, engine translator kept as previous
    EXPECT_NE(LogText().find("is already registered.\n"), std::string::npos);
    InitCOM();
    cDebugSystem::ShutDown();
    std::string log = LogText();
    size_t com = log.find("call 'DoneCOM'\n");
    size_t done = log.find("call 'DoneTarvik'\n[UNKNOWN ] DoneTarvik Ok\n");
    ASSERT_NE(com, std::string::npos);
    ASSERT_NE(done, std::string::npos);
    EXPECT_LT(com, done);
    // The engine's translator was kept as "previous" by the second call.
    EXPECT_EQ(_set_se_translator(nullptr), cDebugSystem::SETranslator);
}

TEST_F(ModuleStart, HostTranslatorBackAfterShutdown)
{
    _set_se_translator(HostTranslator);
    InitTarvik();
    cDebugSystem::ShutDown();
    EXPECT_EQ(_set_se_translator(nullptr), HostTranslator);
}

TEST(RootClass, VirtualDestructorDestroysDerived)
{
    cClass* object = new cDerivedClass;
    delete object;
    EXPECT_EQ(g_destroyed, 1);
}
