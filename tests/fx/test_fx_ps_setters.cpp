// The particle-system property functions: the common protocol in its four
// modes, truncation and bit widths, key tuples, the class check and the
// bad arguments scripts can pass.
#include <climits>
#include <cmath>
#include <cstring>

#include "fx/property_table.h"
#include "fx_ps_test_support.h"

namespace {

// Runs script calls through RunSetter and reads back what they leave behind: fields and key arrays
// of an effect, text in a property table, or reference counts in the shader manager. Most tests
// make an effect directly and pass it as the current one. The text and define tests write a script
// file and load it through the manager instead. StartFX comes first in each test, and effects made
// here go into m_effects. Calls on one effect build on each other, so several checks depend on the
// order of the calls before them.
class cFXPSSetterTest : public cFXPSTest
{
};

}   // namespace

TEST_F(cFXPSSetterTest, CreateModeTruncatesKeepsBitWidthsAndBuildsKeys)
{
    StartFX();
    cFXPS* fx = snew<cFXPS>();
    m_effects.push_back(fx);
    struct
    {
        const char* call;
        // Reduces the fields under test to one int, so that fields of different types fit one
        // table. Two fields can share it: PSBurst(3, 8, 0.5) reads 8 * 100 + 0 = 800 because the
        // span 0.5 is truncated to 0.
        int (*read)(const cFXPS&);
        // The value after truncation and the cut to the field's width. Lighting 6 is binary 110
        // and its two low bits give 2; friction type -1 fills three bits and reads 7. For key
        // functions it is the number of complete tuples: eleven colour arguments make two keys of
        // five and the last one is dropped.
        int expected;
    } const cases[] = {
        {"PSParticles(12.9)", [](const cFXPS& f) { return f.m_nMaxParticles; }, 12},
        {"PSParticles(-0.5)", [](const cFXPS& f) { return f.m_nMaxParticles; }, 0},
        {"PSParticles(-7)", [](const cFXPS& f) { return f.m_nMaxParticles; }, 0},
        {"PSFlip(9)", [](const cFXPS& f) { return int(f.m_nFlip); }, 1},
        {"PSLighting(6)", [](const cFXPS& f) { return int(f.m_nLighting); }, 2},
        {"PSFriction(-1, 0.5)", [](const cFXPS& f) { return int(f.m_nFrictionType); }, 7},
        {"PSSpace(5)", [](const cFXPS& f) { return int(f.m_nSpace); }, 1},
        {"PSSizeLoop(3)", [](const cFXPS& f) { return int(f.m_bSizeLoop); }, 1},
        {"PSColorUse(1, 0, 1, 0, 0, 3)", [](const cFXPS& f) { return int(f.m_nColorUse); }, 0x25},
        {"PSColorUse(1, 1, 1, 1, 1, 3)", [](const cFXPS& f) { return int(f.m_nColorUse); }, 0x3F},
        {"PSBurst(3, 8, 0.5)", [](const cFXPS& f) { return f.m_nBurstMax * 100 + int(f.m_fBurstSpan * 10); }, 800},
        {"PSBurst(1e300, -1e300, 0/0)", [](const cFXPS& f) { return int(f.m_fBurstSpan); }, 0},
        {"PSAnimation(0, 3)", [](const cFXPS& f) { return f.m_bAnimLoop * 10 + f.m_bAnimByAge; }, 1},
        {"PSType(\"x\")", [](const cFXPS& f) { return int(f.m_nDrawType); }, 0},
        {"PSColor(0, 1, 0, 0, 1, 1, 1, 1, 1, 0)", [](const cFXPS& f) { return f.m_kColor.GetCount(); }, 2},
        {"PSColor(0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 7)", [](const cFXPS& f) { return f.m_kColor.GetCount(); }, 2},
        {"PSColor(0, 1, 0, 0)", [](const cFXPS& f) { return f.m_kColor.GetCount(); }, 0},
        {"PSLife(0, 1, 2, 0.5)", [](const cFXPS& f) { return f.m_kLife.GetCount(); }, 1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(RunSetter(c.call, fx), 0.0) << c.call;
        EXPECT_EQ(c.read(*fx), c.expected) << c.call;
    }
    // The cases share one effect, so these limits are what the last PSBurst case, with 1e300 and
    // -1e300, left behind.
    EXPECT_EQ(fx->m_nBurstMin, INT_MAX);   // huge values are held in the int range
    EXPECT_EQ(fx->m_nBurstMax, INT_MIN);

    // Keys beyond the 64th are dropped; values land per tuple.
    std::string call = "PSDebit(";
    // Tuple t holds time t and value 10 t, so key 63 must read 63 and 630; any shift between
    // tuples would show in either number.
    for (int t = 0; t < 70; ++t)
        call += std::string(t ? ", " : "") + std::to_string(t) + ", " + std::to_string(t * 10);
    RunSetter(call + ")", fx);
    ASSERT_EQ(fx->m_kDebit.GetCount(), 64);
    EXPECT_EQ(fx->m_kDebit.GetTime(63), 63.0f);
    EXPECT_EQ(fx->m_kDebit.GetValue(63)[0], 630.0f);
    RunSetter("PSColor(0, 1, 0, 0, 1, 1, 1, 1, 1, 0)", fx);
    EXPECT_EQ(fx->m_kColor.GetTime(1), 1.0f);
    EXPECT_EQ(fx->m_kColor.GetValue(1)[3], 0.0f);
    // A second call replaces the keys.
    RunSetter("PSDebit(0, 5)", fx);
    // The array was full with 64 keys, so a count of 1 shows that the old keys went and were not
    // added to.
    EXPECT_EQ(fx->m_kDebit.GetCount(), 1);

    // Vectors and reals.
    RunSetter("PSVelBox(1, 2, 3, 4, 5, 6)\nPSGForce(0, -9.5)\nPSColision(1, 0.25, 0.5)", fx);
    EXPECT_TRUE(FXVectNear(fx->m_vVelBoxSpread, tVect3(4, 5, 6)));
    EXPECT_TRUE(FXVectNear(fx->m_vGForce, tVect3(0, -9.5f, 0)));   // a missing argument reads 0
    EXPECT_EQ(fx->m_fColisionK, 0.25f);
}

// Each refusal is checked twice where it matters: by the answer -1 and by a field that must still
// hold its earlier value.
TEST_F(cFXPSSetterTest, RefusalsChangeNothing)
{
    StartFX();
    cFXPS* ps = snew<cFXPS>();
    cFXPST* pst = snew<cFXPST>();
    cFXBase* base = snew<cFXBase>();
    m_effects = {ps, pst, base};

    // Without a current effect, and with one of another class, every function answers -1.
    for (cFXBase* current : {static_cast<cFXBase*>(nullptr), base})
        for (const char* call : {"r = PSParticles(4)", "r = PSColor(0, 1, 1, 1, 1)", "r = PSShader(\"psSprite\")",
                                 "r = PSTTrailInit(1, 1, 1)"})
            EXPECT_EQ(RunSetter(call, current), -1.0) << call;
    EXPECT_EQ(base->m_nClassID, uint32_t(CLASSID_CFXBASE));

    // The PS functions take a trail particle system too; the trail functions only that.
    EXPECT_EQ(RunSetter("r = PSParticles(5)", pst), 0.0);
    EXPECT_EQ(pst->m_nMaxParticles, 5);
    EXPECT_EQ(RunSetter("r = PSTTrailInit(0.5, 0.1, 3)", ps), -1.0);
    EXPECT_EQ(RunSetter("r = PSTTrailDraw(0.5, \"psTrail\")", ps), -1.0);

    // A capacity above 65535 is refused and leaves the old one.
    RunSetter("PSParticles(100)", ps);
    // 65536 is the first capacity refused and 65535 the last accepted. The 100 set beforehand
    // tells a refusal apart from a value held at the limit.
    EXPECT_EQ(RunSetter("r = PSParticles(65536)", ps), -1.0);
    EXPECT_EQ(RunSetter("r = PSParticles(1e12)", ps), -1.0);
    EXPECT_EQ(ps->m_nMaxParticles, 100);
    EXPECT_EQ(RunSetter("r = PSParticles(65535)", ps), 0.0);
    EXPECT_EQ(ps->m_nMaxParticles, 65535);

    // The trail's point count is a byte.
    for (const auto& c : {std::make_pair("PSTTrailInit(1, 1, 300)", 255), std::make_pair("PSTTrailInit(1, 1, -4)", 0),
                          std::make_pair("PSTTrailInit(1, 1, 12.7)", 12)})
    {
        RunSetter(c.first, pst);
        // Out-of-range counts stop at the ends of the byte and do not wrap: 300 gives 255, where
        // wrapping would give 44.
        EXPECT_EQ(pst->m_nTrailMaxPoints, c.second) << c.first;
    }
    RunSetter("PSTTrailDraw(0.5, \"psTrail\")", pst);
    EXPECT_EQ(pst->m_nTrailShader, m_nTrail);
    RunSetter("PSTTrailDraw(0.5, \"unknown\")", pst);
    // An unknown name replaces the index found by the previous call with -1; the old trail shader
    // does not stay.
    EXPECT_EQ(pst->m_nTrailShader, -1);

    // Shader names are cut to 31 characters.
    RunSetter("PSShader(\"" + std::string(40, 'q') + "\")", ps);
    EXPECT_EQ(std::string(ps->m_szShader), std::string(31, 'q'));
    RunSetter("PSShader()", ps);
    EXPECT_STREQ(ps->m_szShader, "");
}

TEST_F(cFXPSSetterTest, TextModeWritesShortenedValuesAndCutsLongOnes)
{
    WriteFX("sparks", "FXInfo(7, \"sparks\", CLASSID_CFXPS)\nPSParticles(12.9)\nPSDebit(0, 10, 1, 20)\n"
                      "PSBurst(3, 8, 0.5)\nPSShader(\"psSprite\")\nPSFlip(9)\nPSGForce(0, -9.81, 0)");
    cFXManager* fx = StartFX(1);
    ASSERT_EQ(fx->LoadFX("sparks"), 1) << Errors();
    cPT table;
    ASSERT_EQ(fx->LoadFX2PT("sparks", table), 1) << Errors();
    auto value = [&](const char* name) -> std::string {
        for (int i = 0; i < table.m_nProps; ++i)
            if (table.m_pProps[i]->IsCmd() && !strcmp(table.m_pProps[i]->m_szName, name))
                return static_cast<cPTPropCmd*>(table.m_pProps[i])->m_szValue;
        return "<none>";
    };
    EXPECT_EQ(value("PSParticles"), "12");
    // Two spaces separate tuples and one separates values within a tuple; the count of joins
    // further down relies on this.
    EXPECT_EQ(value("PSDebit"), "0, 10,  1, 20");
    EXPECT_EQ(value("PSBurst"), "3, 8, 0");
    EXPECT_EQ(value("PSShader"), "\"psSprite\"");
    // Text mode truncates but does not cut to the bit width: 9 stays 9 here, while create mode
    // stores 1.
    EXPECT_EQ(value("PSFlip"), "9");
    EXPECT_EQ(value("PSGForce"), "0, -9.81, 0");

    // A key list longer than the value holds is cut at 2047 characters.
    std::string call = "PSColor(";
    for (int t = 0; t < 40; ++t)   // 200 arguments: about 2200 characters of text
        call += std::string(t ? ", " : "") + std::to_string(100000 + t) + ".125, 0.111111, 0.222222, 0.333333, 0.444444";
    // In this mode the call writes to the table, so no current effect is needed. The table is
    // local to the test, hence the pointer is cleared right after the call.
    fx->m_pPT = &table;
    RunSetter(call + ")", nullptr, FXMODE_PT);
    fx->m_pPT = nullptr;
    const std::string colour = value("PSColor");
    // Cut at 2047 characters, then every number shortened: the last tuples are gone.
    size_t joins = 0;
    // Forty whole tuples would have 39 joins, so fewer than 39 proves that the end was lost.
    for (size_t at = colour.find(",  "); at != std::string::npos; at = colour.find(",  ", at + 1))
        ++joins;
    EXPECT_GT(colour.size(), 1800u);
    EXPECT_LT(joins, 39u);
    // These 40 characters are the first tuple's time and three of its values, showing that the cut
    // leaves the front intact.
    EXPECT_EQ(colour.substr(0, 40), "100000.125, 0.111111, 0.222222, 0.333333");
}

TEST_F(cFXPSSetterTest, DefineModeLoadsShadersInABatchAndUnloadReleasesThem)
{
    Write("Fx/Scripts/fx.ini", "");
    WriteFX("ribbon", "FXInfo(8, \"ribbon\", CLASSID_CFXPST)\nPSShader(\"psOther\")\nPSTTrailDraw(0.3, \"psTrail\")");
    cFXManager* fx = StartFX();
    // psTrail is already loaded, so only the change in its count is meaningful; psOther is still
    // unknown and must be loaded by the script.
    const int before = ShaderRefs(m_nTrail);
    ASSERT_EQ(shaderManager->GetShaderIndex("psOther"), -1);
    ASSERT_EQ(fx->LoadFX("ribbon"), 1) << Errors();
    const int other = shaderManager->GetShaderIndex("psOther");
    ASSERT_GE(other, 0);
    EXPECT_EQ(ShaderCompiled(other), 1);
    EXPECT_EQ(ShaderRefs(m_nTrail), before + 1);
    // Depth 0 means that every batch opened during the load was closed again.
    EXPECT_EQ(shaderManager->GetBatchDepth(), 0);

    // The instance looks both up.
    cFXPST* inst = static_cast<cFXPST*>(fx->CreateFX("ribbon"));
    m_effects.push_back(inst);
    ASSERT_NE(inst, nullptr);
    // The trail shader is known as soon as the effect is created, whereas the main shader is read
    // after Init.
    EXPECT_EQ(inst->m_nTrailShader, m_nTrail);
    inst->Init();
    EXPECT_EQ(inst->GetShader(), other);

    ASSERT_EQ(fx->UnloadFX("ribbon"), 1);
    EXPECT_EQ(shaderManager->GetShaderIndex("psOther"), -1);
    // Both counts are back although the instance is still listed in m_effects: creating it left no
    // extra reference, and psOther, held by the definition alone, is gone.
    EXPECT_EQ(ShaderRefs(m_nTrail), before);
}

TEST_F(cFXPSSetterTest, BadArgumentsStayInsideTheEffect)
{
    StartFX();
    // A trail particle system passes the class check of both function families, so every call
    // below reaches the argument handling.
    cFXPST* fx = snew<cFXPST>();
    m_effects.push_back(fx);
    const char* const calls[] = {
        "PSColor()", "PSColor(nil, {}, \"a\")", "PSDebit(0/0, 0/0, 1, -1e39)", "PSRect(1, 2, 3, 4, 5, 6, 7, 8, 9)",
        "PSParticles(0/0)", "PSParticles(-1e300)", "PSBurst(-5)", "PSShapeType(-2147483649)",
        "PSColorUse(1e20, -1e20, 0/0, 2, 3, 4, 5, 6, 7)", "PSShader(12345)", "PSTTrailDraw()",
        "PSTTrailInit(0/0, -1, 1e40)", "PSScale(0, 1)", "PSVelCone(\"cone\")",
    };
    for (const char* call : calls)
        RunSetter(call, fx);
    // A last value of every key array, then the effect runs.
    EXPECT_EQ(fx->m_kColor.GetCount(), 0);
    // Nine arguments hold one complete rectangle key of five; the four left over are dropped.
    EXPECT_EQ(fx->m_kRect.GetCount(), 1);
    EXPECT_EQ(fx->m_nMaxParticles, 0);
    // The count 1e40 is held at the top of the byte.
    EXPECT_EQ(fx->m_nTrailMaxPoints, 255);
    EXPECT_STREQ(fx->m_szShader, "12345");
    fx->Init();
    for (int i = 0; i < 5; ++i)
        fx->Update(0.1f);
    // The capacity ended at 0, so five updates with the damaged keys must not give birth to a
    // particle.
    EXPECT_EQ(fx->m_nParticles, 0);
}
