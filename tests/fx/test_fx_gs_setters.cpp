// The GS property functions: create-mode values, the class check, the
// property texts and define-mode precaching, and bad arguments from scripts.
#include <gtest/gtest.h>

#include <cstring>

#include "fx/property_table.h"
#include "fx_gs_test_support.h"

namespace {

// Runs GS property calls as small scripts against a cFXGS and checks the fields, texts and return
// values they leave. The first test calls setters on a directly built effect, the second loads a
// script file in define mode and reads its values back through a property table, and the third
// passes wrong types, NaN and huge numbers. RunSetter runs a script with the given effect as the
// current one and hands back its r: 0 for accepted, -1 for refused.
class cFXGSSetterTest : public cFXGSTest
{
};

}   // namespace

TEST_F(cFXGSSetterTest, CreateModeValuesAndRefusals)
{
    StartFX();
    cFXGS* fx = snew<cFXGS>();
    cFXPS* ps = snew<cFXPS>();
    m_effects = {fx, ps};
    struct
    {
        const char* call;
        // Packs several fields into one integer so that a row needs one comparison. GSBurst(3, 8,
        // 0.9) reads as 3 * 100 + 8 * 10 + int(time * 10); 380 holds only if the time was cut to
        // 0.
        int (*read)(const cFXGS&);
        int expected;
    } const cases[] = {
        {"GSParticles(12.9)", [](const cFXGS& f) { return f.m_nMaxParticles; }, 12},
        {"GSParticles(-7)", [](const cFXGS& f) { return f.m_nMaxParticles; }, 0},
        {"GSSizeLoop(2)", [](const cFXGS& f) { return int(f.m_nFlags & FXGS_SIZE_LOOP); }, 0},
        {"GSSizeLoop(3)", [](const cFXGS& f) { return int(f.m_nFlags & FXGS_SIZE_LOOP); }, 8},
        {"GSColorLoop(1)", [](const cFXGS& f) { return int(f.m_nFlags & FXGS_COLOR_LOOP); }, 16},
        {"GSGenerator(2, 3)", [](const cFXGS& f) { return f.m_nGenerator * 100 + int(f.m_nFlags & 0x6); }, 206},
        {"GSBurst(3, 8, 0.9)",
         [](const cFXGS& f) { return f.m_nBurstMin * 100 + f.m_nBurstMax * 10 + int(f.m_fBurstTime * 10); }, 380},
        {"GSSize(0, 1, 2, 3, 4, 5, 6)", [](const cFXGS& f) { return f.m_SizeKeys.GetCount(); }, 1},
        {"GSColor(0, 1, 1, 1, 1, 1, 0, 0, 0, 0)", [](const cFXGS& f) { return f.m_ColorKeys.GetCount(); }, 2},
        {"GSLighting(2)", [](const cFXGS& f) { return f.m_nLighting; }, 2},
        {"GSRotation(17)", [](const cFXGS& f) { return f.m_nRotation; }, 17},
        {"GSFriction(3, 0.5)", [](const cFXGS& f) { return f.m_nFrictionMode * 10 + int(f.m_fFriction * 2); }, 31},
        {"GSColision(1, 0.5, 0.25)", [](const cFXGS& f) { return int(f.m_fColisionK * 4 + f.m_fColisionJitter * 4); }, 3},
        {"GSVelCone(30, 2, 4, 1)", [](const cFXGS& f) { return int(f.m_fVelCone[0] + f.m_fVelCone[3]); }, 31},
        {"GSAVel(90, 0.5, 10)", [](const cFXGS& f) { return int(f.m_vAVelParams.x + f.m_vAVelParams.z); }, 100},
        {"GSSpace(1)", [](const cFXGS& f) { return f.m_nSpace; }, 1},
        {"GSModels(\"a\", \"\", \"b\")", [](const cFXGS& f) { return f.m_nModels; }, 2},
        {"GSModels(1, 2, \"c\")", [](const cFXGS& f) { return f.m_nModels * 100 + f.m_szModels[0][0]; }, 100 + 'c'},
        {"GSModels(\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\")",
         [](const cFXGS& f) { return f.m_nModels * 100 + f.m_szModels[7][0]; }, 800 + '8'},
        {"GSAnimation(\"walk\")", [](const cFXGS& f) { return int(strcmp(f.m_szAnim, "walk") == 0); }, 1},
        {"GSAnimation(\"\")", [](const cFXGS& f) { return int(strcmp(f.m_szAnim, "walk") == 0); }, 1},
        {"GSAnimation(5)", [](const cFXGS& f) { return int(strcmp(f.m_szAnim, "walk") == 0); }, 1},
    };
    // The rows share one effect and run in order. GSAnimation("walk") stores the name, and the two
    // rows after it pass only if an empty text and a number leave that name in place.
    for (const auto& c : cases)
    {
        EXPECT_EQ(RunSetter(std::string("r = ") + c.call, fx), 0.0) << c.call;
        EXPECT_EQ(c.read(*fx), c.expected) << c.call;
    }
    // A replaced name list frees the old copies (the memory balance of the run checks it).
    RunSetter("GSModels(\"x\")", fx);
    EXPECT_EQ(fx->m_nModels, 1);
    EXPECT_STREQ(fx->m_szModels[0], "x");
    // The previous list held eight names, so a null second slot shows that replacing clears the
    // old entries beyond the new count.
    EXPECT_EQ(fx->m_szModels[1], nullptr);

    // Without a current effect, or with one of another class: -1 and nothing changes.
    for (cFXBase* current : {static_cast<cFXBase*>(nullptr), static_cast<cFXBase*>(ps)})
        for (const char* call : {"r = GSParticles(4)", "r = GSModels(\"a\")", "r = GSSize(0, 1, 1, 1)",
                                 "r = GSLighting(1)", "r = GSAnimation(\"run\")"})
            EXPECT_EQ(RunSetter(call, current), -1.0) << call;
    // GSParticles(4) would have left 4 here if the class check had let it through.
    EXPECT_EQ(ps->m_nMaxParticles, 16);

    // A capacity above 65535 is refused and leaves the old one.
    RunSetter("GSParticles(100)", fx);
    EXPECT_EQ(RunSetter("r = GSParticles(65536)", fx), -1.0);
    EXPECT_EQ(fx->m_nMaxParticles, 100);
}

TEST_F(cFXGSSetterTest, PropertyTextsAndDefineModePrecache)
{
    WriteGSClasses();
    // The empty list keeps the start from loading effects, so debris is loaded by the explicit
    // LoadFX call below.
    Write("Fx/Scripts/fx.ini", "");
    WriteFX("debris", "FXInfo(7, \"debris\", CLASSID_CFXGS)\nGSParticles(12.9)\nGSModels(\"a\", \"\", 4, \"b\")\n"
                      "GSAnimation(\"spin\")\nGSLighting(2)\nGSBurst(3, 8, 0.9)\nGSSize(0, 1, 2, 3, 4, 5, 6)\n"
                      "GSDebit(0, 10, 1, 20)\nGSGenerator(1, 1)\nGSVelBox(1, 2, 3, 0.5, 0, 0)");
    cFXManager* fx = StartFX(1);
    ASSERT_EQ(fx->LoadFX("debris"), 1) << Errors();
    // Define mode precaches the non-empty names.
    EXPECT_EQ(m_source.m_precached, (std::vector<std::string>{"a", "b"}));
    cPT table;
    ASSERT_EQ(fx->LoadFX2PT("debris", table), 1) << Errors();
    auto value = [&](const char* name) -> std::string {
        for (int i = 0; i < table.m_nProps; ++i)
            if (table.m_pProps[i]->IsCmd() && !strcmp(table.m_pProps[i]->m_szName, name))
                return static_cast<cPTPropCmd*>(table.m_pProps[i])->m_szValue;
        return "<none>";
    };
    EXPECT_EQ(value("GSParticles"), "12");
    // The text keeps the empty name that precaching skips; the number 4 is dropped in both places.
    EXPECT_EQ(value("GSModels"), "\"a\", \"\", \"b\"");
    EXPECT_EQ(value("GSAnimation"), "\"spin\"");
    // GSLighting files its text under the property name GSUseLight.
    EXPECT_EQ(value("GSUseLight"), "2");
    EXPECT_EQ(value("GSBurst"), "3, 8, 0");
    // A size key is a time and three values, so seven arguments make one key and the leftover 4,
    // 5, 6 are dropped.
    EXPECT_EQ(value("GSSize"), "0, 1, 2, 3");
    EXPECT_EQ(value("GSDebit"), "0, 10,  1, 20");
    EXPECT_EQ(value("GSGenerator"), "1, 1");
    EXPECT_EQ(value("GSVelBox"), "1, 2, 3, 0.5, 0, 0");
    EXPECT_TRUE(m_source.m_gets.empty());
}

TEST_F(cFXGSSetterTest, BadArgumentsStayInsideTheEffect)
{
    StartFX();
    cFXGS* fx = snew<cFXGS>();
    m_effects.push_back(fx);
    // 70 key tuples (the script language takes a few hundred arguments at most).
    std::string seventy = "GSVelMul(";
    // Appends a time and the value 2 per round: 0, 2, 1, 2 and so on to 69, 2, which is 140
    // arguments.
    for (int k = 0; k < 70; ++k)
        seventy += std::string(k ? ", " : "") + std::to_string(k) + ", 2";
    seventy += ")";
    std::string debit = "GSDebit(";
    for (int k = 0; k < 70; ++k)
        debit += std::string(k ? ", " : "") + std::to_string(k) + ", 1";
    debit += ")";
    const std::string calls[] = {
        "GSColor()", "GSColor(nil, {}, \"a\")", "GSDebit(0/0, 0/0, 1, -1e39)", "GSParticles(0/0)",
        "GSParticles(-1e300)", "GSParticles(1e300)", "GSBurst(-5)", "GSBurst(1e300, -1e300, 0/0)",
        "GSShapeType(-2147483649)", "GSModels()", "GSModels({}, nil, 3.5)", "GSModels(\"\", \"\")",
        "GSAnimation()", "GSAnimation({})", "GSGForce(\"x\", {}, nil)", "GSVelBox(1)", "GSLife(1, 2)",
        "GSScale(0, 1, 2, 3, 4)", "GSRotation(\"17\")", seventy, debit, "GSSize(0, 1, 1)",
    };
    // Only 1e300 is refused, being above the capacity limit. Missing, mistyped, NaN and negative
    // arguments still answer 0.
    for (const std::string& call : calls)
        EXPECT_EQ(RunSetter("r = " + call, fx), call == "GSParticles(1e300)" ? -1.0 : 0.0) << call;
    EXPECT_EQ(fx->m_VelMulKeys.GetCount(), 64);   // 70 key tuples: the first 64
    EXPECT_EQ(fx->m_DebitKeys.GetCount(), 64);
    EXPECT_EQ(fx->m_nModels, 0);
    // GSParticles(-1e300) was held at 0, and the refused 1e300 after it changed nothing.
    EXPECT_EQ(fx->m_nMaxParticles, 0);
    EXPECT_EQ(fx->m_nRotation, 17);   // a numeric text is a number to Lua
    // The system still runs after all of that.
    RunSetter("GSModels(\"crate\")\nGSBurst(2, 2, 0)\nGSLife(0, 1, 1)\nGSParticles(4)", fx);
    fx->Init();
    EXPECT_EQ(fx->Update(0.1f), 0);
    // A burst range of 2 to 2 fixes the count, and it fits the capacity of 4.
    EXPECT_EQ(fx->m_nParticles, 2);
    EXPECT_EQ(fx->Draw(), 0);
}
