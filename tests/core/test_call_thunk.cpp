// Typed call thunks: every kind of parameter and result arrives through the
// function's own type, statics and members alike.
#include <gtest/gtest.h>

#include <string>

#include "core/call_thunk.h"

namespace {

enum eMode
{
    MODE_A = 1,
    MODE_B = 7,
};

std::string g_strSeen;

void Nothing()
{
    g_strSeen = "nothing";
}

// One parameter of every kind a word carries; nine in all, so three travel
// on the stack.
int EveryKind(char c, unsigned char b, short s, unsigned short w, int i, unsigned d, bool flag, eMode mode,
              const char* text)
{
    g_strSeen = std::string(1, c) + " " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(w) +
                " " + std::to_string(i) + " " + std::to_string(d) + " " + (flag ? "true" : "false") + " " +
                std::to_string(mode) + " " + text;
    return -3;
}

float Scale(float a, float b) noexcept
{
    return a * b;
}

// cClass is not the first base, so the class's part lies elsewhere in the object.
class cPadding
{
public:
    virtual ~cPadding() {}
    double m_fPad[2] = {};
};

class cMonster : public cPadding, public cClass
{
public:
    int m_nHealth = 100;
    int Hit(int damage)
    {
        m_nHealth -= damage;
        return m_nHealth;
    }
    const cMonster* Self() const { return this; }
    virtual float Speed(float factor) { return 2.0f * factor; }
};

class cFastMonster : public cMonster
{
public:
    float Speed(float factor) override { return 10.0f * factor; }
};

// A member declared in a class that is not a cClass, bound through the
// derived class.
class cCounter
{
public:
    void Count(int n) { m_nCount += n; }
    int m_nCount = 0;
};

class cCountedThing : public cClass, public cCounter
{
};

TEST(CallThunk, StaticFunctionsGetEveryKindOfWord)
{
    tCallWord args[CALL_MAX_ARGS] = {};
    tCallTarget nothing = StaticCall(Nothing);
    ASSERT_TRUE(nothing.IsBound());
    EXPECT_FALSE(nothing.IsMember());
    EXPECT_EQ(nothing.params, 0);
    EXPECT_EQ(CallTarget(nothing, nullptr, args), 0);
    EXPECT_EQ(g_strSeen, "nothing");

    tCallTarget every = StaticCall(EveryKind);
    EXPECT_EQ(every.params, 9);
    tCallWord words[CALL_MAX_ARGS] = {'x', 300, -5, 70000, -123456, static_cast<tCallWord>(4294967295u), 2, MODE_B,
                                      CallWordFromPointer("text")};
    EXPECT_EQ(CallTarget(every, nullptr, words), -3);
    // Each word keeps only its parameter type's bits.
    EXPECT_EQ(g_strSeen, "x 44 -5 4464 -123456 4294967295 true 7 text");

    tCallTarget scale = StaticCall(Scale);
    tCallWord floats[CALL_MAX_ARGS] = {CallWordFromFloat(1.5f), CallWordFromFloat(-0.25f)};
    EXPECT_EQ(FloatFromCallWord(CallTarget(scale, nullptr, floats)), -0.375f);

    EXPECT_FALSE(StaticCall(static_cast<void (*)(int)>(nullptr)).IsBound());
    EXPECT_FALSE(tCallTarget().IsBound());
}

TEST(CallThunk, MembersRunOnTheirObject)
{
    cFastMonster monster;
    cClass* object = &monster;
    tCallWord args[CALL_MAX_ARGS] = {30};

    tCallTarget hit = MemberCall(&cMonster::Hit);
    ASSERT_TRUE(hit.IsMember());
    EXPECT_EQ(hit.params, 1);
    EXPECT_EQ(CallTarget(hit, object, args), 70);
    EXPECT_EQ(monster.m_nHealth, 70);

    tCallTarget self = MemberCall(&cMonster::Self);
    EXPECT_EQ(CallTarget(self, object, args), CallWordFromPointer(static_cast<cMonster*>(&monster)));

    // A virtual member reaches the object's own override.
    tCallTarget speed = MemberCall(&cMonster::Speed);
    tCallWord factor[CALL_MAX_ARGS] = {CallWordFromFloat(0.5f)};
    EXPECT_EQ(FloatFromCallWord(CallTarget(speed, object, factor)), 5.0f);

    cCountedThing thing;
    tCallTarget count = MemberCall<cCountedThing>(&cCounter::Count);
    tCallWord three[CALL_MAX_ARGS] = {3};
    CallTarget(count, &thing, three);
    CallTarget(count, &thing, three);
    EXPECT_EQ(thing.m_nCount, 6);

    EXPECT_FALSE(MemberCall(static_cast<int (cMonster::*)(int)>(nullptr)).IsBound());
}

}   // namespace
