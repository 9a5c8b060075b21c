#include <sys/mman.h>

#include <fstream>
#include <functional>
#include <string>

#include "app/console_var.h"
#include "app/tarvik.h"
#include "core/class.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/byte_stream.h"
#include "io/disk_file.h"
#include "io/md5.h"
#include "io/mem_buffer.h"
#include "log_fixture.h"
#include "platform/seh.h"

namespace {

volatile int g_sink = 0;
int* volatile g_null = nullptr;
volatile int g_zero = 0;

#if defined(__clang__)
// clang has no non-call exceptions: a guard whose body makes no call is
// dropped, so there the faulting instruction sits in a helper the guarded
// function calls through a pointer (a call that may throw). g++ builds keep
// the fault in the guarded function itself.
__attribute__((noinline, no_sanitize("address", "undefined"))) void LoadNull()
{
    g_sink = *g_null;
}
__attribute__((noinline, no_sanitize("address", "undefined"))) void DivideZero()
{
    g_sink = 10 / g_zero;
}
void (*volatile g_loadNull)() = LoadNull;
void (*volatile g_divideZero)() = DivideZero;
#define TARVIK_FAULT(statement, helper) helper()
#else
#define TARVIK_FAULT(statement, helper) statement
#endif

__attribute__((noinline, no_sanitize("address", "undefined"))) void ReadNull()
{
    GUARD_BEGIN("cFault::ReadNull");
    TARVIK_FAULT(g_sink = *g_null, g_loadNull);
    GUARD_END;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void DivideByZero()
{
    GUARD_BEGIN("cFault::DivideByZero");
    TARVIK_FAULT(g_sink = 10 / g_zero, g_divideZero);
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

// A page the process may not read (PROT_NONE) or not write (PROT_READ).
class cGuardedPage
{
public:
    explicit cGuardedPage(int protection)
    {
        m_pPage = static_cast<char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        strcpy(m_pPage, "page text");
        mprotect(m_pPage, 4096, protection);
    }
    ~cGuardedPage() { munmap(m_pPage, 4096); }
    char* Get() const { return m_pPage; }

private:
    char* m_pPage;
};

// An engine function that hands a caller's pointer to the C library, called
// once with a bad pointer (inside a C library function the fault happens)
// and once with a good one.
struct tBadPointerCall
{
    const char* function;   // the innermost guard the fault passes
    std::function<void(const cGuardedPage& unreadable, const cGuardedPage& unwritable, int good)> call;
};

TEST_F(ModuleStart, FaultsInsideCLibraryCallsReachTheGuard)
{
    std::string dataPath = m_dir + "/data.bin";
    std::ofstream(dataPath) << "file bytes for the read";
    const tBadPointerCall calls[] = {
        {"MD5Update",
         [](const cGuardedPage&, const cGuardedPage&, int good) {
             tMD5_CTX context;
             MD5Init(&context);
             unsigned char bytes[64] = {};
             MD5Update(&context, good ? bytes : nullptr, 64);
         }},
        {"cMemBuffer::Add",
         [](const cGuardedPage&, const cGuardedPage&, int good) {
             cMemBuffer buffer;
             EXPECT_EQ(buffer.Add(good ? "12345678" : nullptr, 8), 0);
         }},
        {"sstrdup",
         [](const cGuardedPage& unreadable, const cGuardedPage&, int good) {
             char* copy = sstrdup(good ? "text" : unreadable.Get());
             EXPECT_STREQ(copy, "text");
             quietsfree(copy);
         }},
        {"cByteStream::WriteBits",
         [](const cGuardedPage&, const cGuardedPage&, int good) {
             cByteStream stream;
             unsigned char bytes[64] = {};
             EXPECT_EQ(stream.WriteBits(64 * 8, good ? bytes : nullptr), 1);
         }},
        {"cFileCache::Read",
         [dataPath](const cGuardedPage&, const cGuardedPage& unwritable, int good) {
             cDiskFile file;
             ASSERT_EQ(file.Open(dataPath.c_str(), 0), 1);
             char bytes[16];
             EXPECT_EQ(file.Read(good ? bytes : unwritable.Get(), 10), 10);
         }},
        {"cVarFloat::Scan",
         [](const cGuardedPage& unreadable, const cGuardedPage&, int good) {
             cConsoleVar* var = CreateVar("r_gamma", CVAR_FLOAT);
             struct tDelete
             {
                 cConsoleVar* var;
                 ~tDelete() { sdelete(var); }
             } owner{var};
             var->Scan(good ? "1.5" : unreadable.Get());
             EXPECT_EQ(var->GetNumber(), 1.5f);
         }},
    };
    InitTarvik();
    cGuardedPage unreadable(PROT_NONE);
    cGuardedPage unwritable(PROT_READ);
    for (const tBadPointerCall& call : calls)
    {
        SCOPED_TRACE(call.function);
        size_t before = LogText().size();
        EXPECT_THROW(call.call(unreadable, unwritable, 0), cBackTraceException);
        std::string log = LogText().substr(before);
        EXPECT_NE(log.find("Access violation exception while "), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(" caught in function ") + call.function), std::string::npos) << log;
        // The process goes on: the same call with good pointers works.
        EXPECT_NO_THROW(call.call(unreadable, unwritable, 1));
    }
    cDebugSystem::ShutDown();
}

TEST(RootClass, VirtualDestructorDestroysDerived)
{
    cClass* object = new cDerivedClass;
    delete object;
    EXPECT_EQ(g_destroyed, 1);
}
