// A script access that escaped its check lands in the reservation's
// inaccessible memory and becomes the access-violation exception.
#include <cinttypes>
#include <cstdio>

#include "platform/seh.h"
#include "test_script_support.h"

namespace {

#if defined(__clang__)
// clang has no non-call exceptions: a guard whose body makes no call is
// dropped, so there the read sits in a helper called through a pointer.
__attribute__((noinline)) uint32_t Load(uint8_t* address)
{
    return *reinterpret_cast<volatile uint32_t*>(address);
}
uint32_t (*volatile g_load)(uint8_t*) = Load;
#endif

uint32_t UncheckedRead(uint8_t* address)
{
    GUARD_BEGIN("UncheckedRead");
#if defined(__clang__)
    return g_load(address);
#else
    return *reinterpret_cast<volatile uint32_t*>(address);
#endif
    GUARD_END;
}

}   // namespace

using ScriptBackstop = cScriptTest;

TEST_F(ScriptBackstop, UncheckedAccessFarPastTheArenaIsAnAccessViolation)
{
    ASSERT_EQ(Space().Mode(), ScriptSpace::MODE_RESERVED);
    _se_translator_function previous = _set_se_translator(cDebugSystem::SETranslator);
    uint8_t* target = Space().Base() + 0xF0000000u;
    EXPECT_THROW(UncheckedRead(target), cBackTraceException);
    EXPECT_THROW(UncheckedRead(Space().Base() + SCRIPT_ARENA_TOP), cBackTraceException);
    EXPECT_THROW(UncheckedRead(Space().Base() + 16), cBackTraceException);   // the null guard
    _set_se_translator(previous);

    char expected[96];
    snprintf(expected, sizeof(expected), "Access violation exception while reading from address 0x%016" PRIxPTR,
             reinterpret_cast<uintptr_t>(target));
    EXPECT_NE(LogText().find(expected), std::string::npos) << LogText();
}
