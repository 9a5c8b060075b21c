// The world parameters set by name from the host's text.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log_fixture.h"
#include "phys_obj_test_support.h"

using namespace phys_obj_test;

namespace {

// Checks how text values set by name become float fields of the global world. PhysWorldInit fills
// in the defaults; PhysSetWorldParam then finds a field by name whatever the case, reads the
// number at the start of the text and stores it, turning the sign for gravity so that a positive
// value pulls down. The tests share that one world, so the table test rebuilds it before each row.
// The last test instead hangs an array of initial states on the world and resets the counted part.
class PhysWorldParams : public cPhysWorldTest
{
};

} // namespace

TEST_F(PhysWorldParams, DefaultsAndRelease)
{
    world = tWorld{};
    EXPECT_EQ(PhysWorldInit(12345), 1);
    EXPECT_FLOAT_EQ(world.gravity, -9.81f);
    EXPECT_FLOAT_EQ(world.airFriction, 0.12f);
    EXPECT_FLOAT_EQ(world.groundFriction, 0.5f);
    EXPECT_FLOAT_EQ(world.bodyRestitCoef, 0.3f);
    PhysWorldRelease();
    EXPECT_FLOAT_EQ(world.gravity, -9.81f);
}

TEST_F(PhysWorldParams, NamesAndValues)
{
    const std::string huge(10000, '7');
    // The 5 stands in the 9991st decimal place, far below the smallest float, so the long text
    // must read as 0, just as the ten thousand sevens must read as infinity.
    const std::string longZeros = "0." + std::string(9990, '0') + "5";
    struct tCase
    {
        const char* name;
        const char* value;
        int result;
        float tWorld::*member;
        float expected;
    };
    const tCase cases[] = {
        {"gravity", "9.81", 1, &tWorld::gravity, -9.81f},
        {"GRAVITY", "9.81", 1, &tWorld::gravity, -9.81f},
        {"gravity", "-3", 1, &tWorld::gravity, 3.0f},             // points up
        {"gravity", "-0", 1, &tWorld::gravity, 0.0f},
        {"airfriction", "abc", 1, &tWorld::airFriction, 0.0f},    // not a number: 0
        {"airFriction", "", 1, &tWorld::airFriction, 0.0f},
        {"airFriction", " \t 0.25", 1, &tWorld::airFriction, 0.25f},
        {"groundFriction", "9,81", 1, &tWorld::groundFriction, 9.0f},   // stops at the comma
        {"groundFriction", "2.5e-1x", 1, &tWorld::groundFriction, 0.25f},
        {"BodyRestitCoef", "1e40", 1, &tWorld::bodyRestitCoef, HUGE_VALF},
        {"bodyRestitCoef", huge.c_str(), 1, &tWorld::bodyRestitCoef, HUGE_VALF},
        {"bodyRestitCoef", longZeros.c_str(), 1, &tWorld::bodyRestitCoef, 0.0f},
        {"gravity ", "1", 0, &tWorld::gravity, -9.81f},           // unknown names change nothing
        {"", "1", 0, &tWorld::gravity, -9.81f},
        {"speed", "1", 0, &tWorld::gravity, -9.81f},
    };
    for (const tCase& c : cases)
    {
        world = tWorld{};
        PhysWorldInit(0);
        EXPECT_EQ(PhysSetWorldParam(c.name, c.value), c.result) << c.name << "=" << c.value;
        // An exact compare also works for infinity, where a difference would be NaN. It takes 0
        // and -0 as equal, so the sign of zero is checked after the loop.
        EXPECT_EQ(world.*c.member, c.expected) << c.name << "=" << std::string(c.value).substr(0, 20);
    }
    world = tWorld{};
    PhysWorldInit(0);
    EXPECT_EQ(PhysSetWorldParam("gravity", "-0"), 1);
    EXPECT_TRUE(std::signbit(-world.gravity));   // the negated zero of "-0"
    EXPECT_EQ(PhysSetWorldParam("airFriction", "nan"), 1);
    EXPECT_TRUE(std::isnan(world.airFriction));
    const tWorld before = world;
    EXPECT_EQ(PhysSetWorldParam(nullptr, "1"), 0);
    EXPECT_EQ(PhysSetWorldParam("gravity", nullptr), 0);
    EXPECT_EQ(PhysSetWorldParam(nullptr, nullptr), 0);
    // Gravity is compared and not airFriction, which is NaN by now and unequal even to itself.
    EXPECT_EQ(world.gravity, before.gravity);
}

namespace {

// Switches LC_NUMERIC to a comma-decimal locale: one with only that
// category, compiled from a five-line source into dir; 0 when localedef or
// the switch fails.
int UseCommaLocale(const std::string& dir)
{
    const std::string source = dir + "/comma.src";
    FILE* f = fopen(source.c_str(), "w");
    if (!f)
        return 0;
    fputs("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n", f);
    fclose(f);
    const std::string command =
        "localedef -c -i '" + source + "' -f ANSI_X3.4-1968 '" + dir + "/comma' >/dev/null 2>&1";
    // Only a failure to start or wait for the command shows here; when localedef itself fails,
    // setlocale finds no locale and returns null.
    if (system(command.c_str()) == -1)
        return 0;
    // The C library needs LOCPATH only while setlocale loads the locale, so it is set just around
    // that call.
    setenv("LOCPATH", dir.c_str(), 1);
    const int ok = setlocale(LC_NUMERIC, "comma") != nullptr;
    unsetenv("LOCPATH");
    return ok && localeconv()->decimal_point[0] == ',';
}

} // namespace

TEST_F(PhysWorldParams, CommaLocaleStillReadsAPoint)
{
    // Copied to a string, since a later setlocale may overwrite the text it returned.
    const std::string old = setlocale(LC_NUMERIC, nullptr);
    if (!UseCommaLocale(MakeTestDir()))
        GTEST_SKIP() << "no comma-decimal locale";
    ASSERT_EQ(atof("9.81"), 9.0);   // what the C library reads here
    // The results wait in locals so that the old locale is back before they are checked. "0,5"
    // gives 0: the comma ends the number even where the locale makes it the decimal sign.
    const int a = PhysSetWorldParam("gravity", "9.81");
    const float g = world.gravity;
    const int b = PhysSetWorldParam("airFriction", "0,5");
    const float f = world.airFriction;
    setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(a, 1);
    EXPECT_FLOAT_EQ(g, -9.81f);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(f, 0.0f);
}

TEST_F(PhysWorldParams, InitialStatesResetKeepsTheTrailingWords)
{
    tPhysInitialState states[3];
    for (tPhysInitialState& s : states)
    {
        s.position = tVect3(1, 2, 3);
        s.orientation = o3x3;
        for (tVect3& v : s.vectors)
            v = tVect3(4, 5, 6);
        for (int i = 0; i < 6; i++)
            s.words[i] = 0xA0u + i;
    }
    world.initialStates = states;
    world.nInitialStates = 0;
    PhysInitInitialState();
    EXPECT_EQ(states[0].position.x, 1.0f);
    world.nInitialStates = 2;
    PhysInitInitialState();
    // The array lives on this stack frame, so the world must let go of it before the test ends.
    world.initialStates = nullptr;
    world.nInitialStates = 0;
    for (int k = 0; k < 2; k++)
    {
        EXPECT_EQ(VectLen(states[k].position), 0.0f);
        EXPECT_EQ(states[k].orientation.m[1][1], 1.0f);
        EXPECT_EQ(states[k].orientation.m[0][1], 0.0f);
        EXPECT_EQ(VectLen(states[k].vectors[3]), 0.0f);
        EXPECT_EQ(states[k].words[5], 0xA5u);
    }
    EXPECT_EQ(states[2].position.x, 1.0f);   // beyond the count
}
