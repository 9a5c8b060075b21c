/*
 * Checks that shutdown functions run in the reverse order of registration, once each, and that a
 * failing one does not keep the others from running. The functions append a letter to a shared
 * string, so their order can be read from it, while the log shows the calls as the engine reports
 * them. Module ids and the string helpers are tested here too, without the log fixture.
 */
#include <string>

#include "core/guard.h"
#include "core/strings.h"
#include "log_fixture.h"

namespace {

std::string g_order;

void FnA() { g_order += "A"; }
void FnB() { g_order += "B"; }
void FnC() { g_order += "C"; }

// The letter is added before the error is raised, so the order string proves that the function was
// reached.
void Failing()
{
    GUARD_BEGIN("Failing");
    g_order += "F";
    ENGINE_ERROR(CH_APP, "stop\n");
    GUARD_END;
}

// Registered by address, so the records live at namespace scope and outlast the tests that use
// them.
tTermInfo recA = {FnA, "A", nullptr};
tTermInfo recB = {FnB, "B", nullptr};
tTermInfo recC = {FnC, "C", nullptr};
tTermInfo recFail = {Failing, "Failing", nullptr};

}   // namespace

class Shutdown : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        // The string is shared by the tests, so it must start empty.
        g_order.clear();
    }
};

TEST_F(Shutdown, RunsLastRegisteredFirst)
{
    cDebugSystem::RegisterShutdownFunction(&recA);
    cDebugSystem::RegisterShutdownFunction(&recB);
    cDebugSystem::RegisterShutdownFunction(&recC);
    // A null record is ignored: it adds neither a call nor a log line.
    cDebugSystem::RegisterShutdownFunction(nullptr);
    cDebugSystem::CallShutdownFunctions();
    EXPECT_EQ(g_order, "CBA");
    EXPECT_EQ(LogText(), "[UNKNOWN ] > Shutting Down\n[UNKNOWN ] call 'C'\n[UNKNOWN ] call 'B'\n"
                         "[UNKNOWN ] call 'A'\n[UNKNOWN ] < Shutting Down\n");
    // The list is empty after the run, which is why recB can be registered again below.
    EXPECT_EQ(cDebugSystem::m_listShutdownFns, nullptr);

    cDebugSystem::Init();
    g_order.clear();
    cDebugSystem::ShutDown();   // empty list
    EXPECT_EQ(LogText(), "[UNKNOWN ] > Shutting Down\n[UNKNOWN ] < Shutting Down\n");

    cDebugSystem::RegisterShutdownFunction(&recB);   // registered again after a full shutdown
    cDebugSystem::ShutDown();
    EXPECT_EQ(g_order, "B");
}

TEST_F(Shutdown, SecondRegistrationIsRefused)
{
    // Another record and another name, but the same function: the function's address decides what
    // counts as a duplicate.
    tTermInfo sameFunction = {FnA, "other name", nullptr};
    cDebugSystem::RegisterShutdownFunction(&recA);
    cDebugSystem::RegisterShutdownFunction(&sameFunction);
    std::string log = LogText();
    EXPECT_EQ(log.rfind("[UNKNOWN ] The shutdown function with the address 0x", 0), 0u);
    EXPECT_NE(log.find(" is already registered.\n"), std::string::npos);
    // The address is logged as 16 hexadecimal digits with leading zeros.
    EXPECT_NE(log.find(std::string(sprint("%016llx", (unsigned long long)reinterpret_cast<uintptr_t>(FnA)))),
              std::string::npos);
    cDebugSystem::CallShutdownFunctions();
    EXPECT_EQ(g_order, "A");
}

TEST_F(Shutdown, FailingFunctionDoesNotStopTheRest)
{
    cDebugSystem::RegisterShutdownFunction(&recA);
    cDebugSystem::RegisterShutdownFunction(&recFail);
    cDebugSystem::RegisterShutdownFunction(&recC);
    EXPECT_NO_THROW(cDebugSystem::CallShutdownFunctions());
    EXPECT_EQ(g_order, "CFA");
    std::string log = LogText();
    // The newline after the trace comes before the report, so the report starts on a line of its
    // own.
    size_t trace = log.find("Caught in function Failing\n[UNKNOWN ] The shutdown procedure 'Failing' with address 0x");
    EXPECT_NE(trace, std::string::npos) << log;
    EXPECT_NE(log.find(" failed !\n[UNKNOWN ] call 'A'\n"), std::string::npos);
}

TEST(ModuleId, TakenOnce)
{
    int before = cDebugSystem::m_nLoadedModules;
    int id = cDebugSystem::GetModuleId();
    EXPECT_EQ(cDebugSystem::GetModuleId(), id);
    EXPECT_EQ(cDebugSystem::GetModuleId(), id);
    // Three calls raise the module count by one, provided nothing took this id earlier in the
    // process.
    EXPECT_EQ(cDebugSystem::m_nLoadedModules, before + 1);
}

TEST(Strings, DuplicateAndFree)
{
    EXPECT_EQ(sstrdup(nullptr), nullptr);
    char* empty = sstrdup("");
    ASSERT_NE(empty, nullptr);
    // An empty string gets a block of its own, so it can be told from null and has to be freed.
    EXPECT_EQ(empty[0], 0);
    char* copy = sstrdup("hello");
    EXPECT_STREQ(copy, "hello");
    quietsfree(empty);
    quietsfree(copy);
    // quietsfree also clears the caller's pointer, so freeing it a second time does nothing.
    EXPECT_EQ(copy, nullptr);
    quietsfree(copy);   // null: no report, nothing happens
}

TEST(Strings, FormattingIsBounded)
{
    std::string longArg(3000, 'q');
    char* text = sprint("<%s>", longArg.c_str());
    // The result holds 1023 characters: the opening bracket and 1022 letters, with the closing
    // bracket cut off.
    EXPECT_EQ(strlen(text), 1023u);
    EXPECT_EQ(text[0], '<');
    EXPECT_STREQ(sprint("%d-%s", 5, "x"), "5-x");

    char small[8];
    // Returns the 7 characters that fitted, where the C library's snprintf would return the full
    // length of 10.
    EXPECT_EQ(snprint(small, sizeof(small), "%s", "abcdefghij"), 7);
    EXPECT_STREQ(small, "abcdefg");
}
