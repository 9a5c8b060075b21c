// Native calls from word arrays: every kind of parameter and result goes
// through the function's own type.
#include <cstring>

#include "core/memory.h"
#include "test_script_classes.h"
#include "test_script_support.h"

using ScriptNativeCall = cScriptTest;

namespace {

uint32_t Bits(float f)
{
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}

// Calls native on object with words; the result word (0xAAAAAAAA when
// nothing was stored) and whether the function ran.
struct tCall
{
    int called;
    uint32_t result;
};

tCall Call(const tScrNative* native, cBaseClass* object, std::initializer_list<uint32_t> words)
{
    uint32_t args[16] = {};
    int n = 0;
    for (uint32_t w : words)
        args[n++] = w;
    uint32_t result = 0xAAAAAAAAu;
    const int called = native->call(object, args, &result);
    return tCall{called, result};
}

}   // namespace

TEST_F(ScriptNativeCall, ValuesStringsAndVectorsArriveThroughTheirTypes)
{
    cTestBase object;

    tCall mix = Call(SCR_FN(&cTestBase::Mix), &object, {7, 0xFFFFFFFFu, 5, Bits(2.5f)});
    EXPECT_EQ(mix.called, 1);
    EXPECT_EQ(object.m_strSeen, "7 4294967295 true 2.500000");
    EXPECT_EQ(mix.result, 14u);
    Call(SCR_FN(&cTestBase::Mix), &object, {0xFFFFFFFEu, 0, 0, 0});
    EXPECT_EQ(object.m_strSeen, "-2 0 false 0.000000");

    // A float result leaves its bits in return word 0.
    EXPECT_EQ(Call(SCR_FN(&cTestBase::Half), &object, {Bits(0.5f)}).result, 0x3E800000u);

    // Vectors as 2 and 3 words, x first.
    Call(SCR_FN(&cTestBase::Vectors), &object, {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5)});
    EXPECT_EQ(object.m_strSeen, "1.000000 2.000000 3.000000 4.000000 5.000000");
    EXPECT_EQ(SCR_FN(&cTestBase::Vectors)->words, 5);

    // A string in the arena reaches the function; a text result is copied
    // into the script heap for the caller.
    const uint32_t hello = Space().NewString("hello", 5);
    tCall echo = Call(SCR_FN(&cTestBase::Echo), &object, {hello});
    EXPECT_EQ(object.m_strSeen, "hello");
    EXPECT_NE(echo.result, hello);
    EXPECT_STREQ(Space().CStr(echo.result), "hello");
    EXPECT_GE(Space().BlockSize(echo.result), 6u);
    EXPECT_EQ(SCR_FN(&cTestBase::Echo)->newString, 1);
    // Word 0 gives a null pointer; a null result gives 0.
    EXPECT_EQ(Call(SCR_FN(&cTestBase::Echo), &object, {0}).result, 0u);
    EXPECT_EQ(object.m_strSeen, "(null)");

    // A string already in the arena is returned as it is.
    object.m_nName = hello;
    EXPECT_EQ(Call(SCR_FN(&cTestBase::Name), &object, {}).result, hello);
    EXPECT_EQ(SCR_FN(&cTestBase::Name)->newString, 0);

    // A static function needs no object.
    EXPECT_EQ(Call(SCR_FN(&cTestBase::Twice), nullptr, {21}).result, 42u);
    EXPECT_EQ(cTestBase::s_strStatic, "twice 21");
}

TEST_F(ScriptNativeCall, ObjectsArriveByHandleAndOnlyWhenAliveAndOfTheClass)
{
    cTestBase object;
    cTestDerived* derived = snew<cTestDerived>();
    derived->SetObjID(6);
    cBaseClass plain;

    EXPECT_EQ(Call(SCR_FN(&cTestBase::Peer), &object, {derived->GetHandle()}).result, 6u);
    EXPECT_EQ(object.m_pPeer, derived);   // a derived class's object is one of the base class

    struct tCase
    {
        const char* what;
        uint32_t word;
    };
    const uint32_t stale = derived->GetHandle();
    sdelete(derived);
    const tCase refused[] = {
        {"stale handle", stale},
        {"object of another class", plain.GetHandle()},
        {"null", 0},
        {"arena address", SCRIPT_HEAP_LOW},
        {"handle of a slot never used", stale + 1000},
    };
    for (const tCase& c : refused)
    {
        object.m_pPeer = &object;
        tCall call = Call(SCR_FN(&cTestBase::Peer), &object, {c.word});
        EXPECT_EQ(call.called, 1) << c.what;
        EXPECT_EQ(object.m_pPeer, nullptr) << c.what;   // the function ran with nullptr
        EXPECT_EQ(call.result, 0xFFFFFFFFu) << c.what;
    }

    // An object result is its handle.
    EXPECT_EQ(Call(SCR_FN(&cTestBase::Self), &object, {}).result, object.GetHandle());

    // A member function runs only on an object of its class.
    EXPECT_EQ(Call(SCR_FN(&cTestBase::Mix), nullptr, {1, 2, 3, 4}).called, 0);
    tCall wrong = Call(SCR_FN(&cTestBase::Half), &plain, {Bits(1.0f)});
    EXPECT_EQ(wrong.called, 0);
    EXPECT_EQ(wrong.result, 0xAAAAAAAAu);
}

TEST_F(ScriptNativeCall, ReferencesAreFilledThroughTheirWords)
{
    cTestBase object;
    const uint32_t ref = Space().Alloc(12);
    Space().Write32(ref + 4, 40);
    tCall fill = Call(SCR_FN(&cTestBase::Fill), &object, {ref, 0x7FFFFFD5u});
    EXPECT_EQ(fill.called, 1);
    EXPECT_EQ(Space().Read32(ref), 0x7FFFFFD5u);   // the class word the compiler pushed
    EXPECT_EQ(Space().Read32(ref + 4), 41u);
    EXPECT_EQ(Space().Read32(ref + 8), object.GetHandle());
    EXPECT_EQ(SCR_FN(&cTestBase::Fill)->words, 2);
    EXPECT_EQ(SCR_FN(&cTestBase::Fill)->count, 1);

    // A reference must be 12 writable bytes: anything else is the engine
    // error of a failed check, and the function does not run.
    const uint32_t constant = Space().AddConstant("abc", 3);
    const uint32_t bad[] = {0, constant, SCRIPT_ARENA_TOP - 8, object.GetHandle()};
    for (uint32_t word : bad)
    {
        object.m_strSeen.clear();
        EXPECT_TRUE(RaisesEngineError([&] { Call(SCR_FN(&cTestBase::Fill), &object, {word, 0}); })) << Hex8(word);
        EXPECT_NE(LogText().find("Script write of 12 bytes at " + Hex8(word)), std::string::npos) << Hex8(word);
    }

    // A string argument without a terminator before the arena's top fails the same way.
    Space().Write32(SCRIPT_ARENA_TOP - 4, 0x41414141u);
    EXPECT_TRUE(RaisesEngineError([&] { Call(SCR_FN(&cTestBase::Echo), &object, {SCRIPT_ARENA_TOP - 4}); }));
    EXPECT_NE(LogText().find("has no terminator"), std::string::npos);
}

TEST_F(ScriptNativeCall, BaseHooksRunTheObjectsOwnOverride)
{
    cBaseClass plain;
    cTestBase base;
    cTestDerived derived;
    const tScrNative* update = SCR_FN(&cBaseClass::Update);
    EXPECT_EQ(Call(update, &derived, {Bits(0.5f)}).called, 1);
    EXPECT_EQ(derived.m_strSeen, "derived update 0.500000");
    Call(update, &base, {Bits(0.25f)});
    EXPECT_EQ(base.m_strSeen, "base update 0.250000");
    EXPECT_EQ(Call(update, &plain, {Bits(1.0f)}).called, 1);   // cBaseClass's own: nothing

    // The latent hooks reach the object's wait.
    Call(SCR_FN(&cBaseClass::PauseFix), &derived, {250});
    EXPECT_EQ(derived.IsLatent(), 1);
    EXPECT_EQ(derived.GetLatentKind(), SCR_LATENT_TIME);
}
