// The force and emission modifier properties from effect scripts: each
// writes its modifier, and misuse (no modifier, another class, a ninth
// FXMod) answers -1 and changes nothing.
#include <functional>

#include "fx/fx_mod_emit.h"
#include "fx/fx_mod_force.h"
#include "fx_ps_test_support.h"

namespace {

// Fixture for setters called from scripts. ModOf runs them while an effect is being created and
// returns the modifier they wrote to, and Global reads back what a setter answered.
class cFXModSetterTest : public cFXPSTest
{
protected:
    void SetUp() override
    {
        cFXPSTest::SetUp();
        StartFX();
    }
    // A missing or non-numeric global reads as 0, so it cannot be mistaken for the -1 of a refused
    // setter. The pop keeps the Lua stack level.
    double Global(const char* name)
    {
        lua_State* L = fxManager->GetLua();
        lua_getglobal(L, name);
        const double r = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
        lua_pop(L, 1);
        return r;
    }
    // A particle system with one modifier of class id set up by calls.
    cModBase* ModOf(const std::string& name, uint32_t id, const std::string& calls)
    {
        // FXMod and the calls run in the same script function, so the calls reach the modifier
        // just attached. The class id is written as a decimal number.
        cFXBase* fx = Make<cFXBase>(name, "FXInfo(1, \"" + name + "\", CLASSID_CFXPS)\nFXMod(" +
                                              std::to_string(id) + ")\n" + calls);
        EXPECT_NE(fx, nullptr);
        // Null unless exactly one modifier was attached, so callers must check before they cast.
        return fx && fx->m_nMods == 1 ? fx->m_pMods[0] : nullptr;
    }
};

TEST_F(cFXModSetterTest, EachSetterWritesItsModifier)
{
    // Each check casts without a test at run time, so the class it casts to must be the one its id
    // creates. In the first case the falloff of 3.9 is cut to 3, not rounded.
    struct Case
    {
        uint32_t id;
        const char* calls;
        std::function<bool(cModBase*)> check;
    } cases[] = {
        {CLASSID_CMODMAGNET, "MODMAGNETInit(2.5, 3.9, 1)",
         [](cModBase* b) { auto m = static_cast<cModMagnet*>(b); return m->m_fRadius == 2.5f && m->m_nFalloff == 3 && m->m_bScaleByBone == 1; }},
        {CLASSID_CMODMAGNETS, "MODMAGNETSInit(1, 2, 3, 4, 5, 2, 1)",
         [](cModBase* b) {
             auto m = static_cast<cModMagnetS*>(b);
             return m->m_vPos == tVect3(1, 2, 3) && m->m_fRadius == 4 && m->m_fStrength == 5 && m->m_nFalloff == 2 &&
                    m->m_bWorld == 1;
         }},
        {CLASSID_CMODGENERATOR, "MODGENERATORUseTris(1)",
         [](cModBase* b) { return static_cast<cModGenerator*>(b)->m_bUseTriangles == 1; }},
        {CLASSID_CMODPERTURBATOR, "MODPERTURBATORInit(0.5, 0.1)\nMODPERTURBATORDebit(3)\nMODPERTURBATORJitter(0.25)\n"
                                  "MODPERTURBATORFmul(1, 2, 3, 4, 5, 6)",
         [](cModBase* b) {
             // MODPERTURBATORInit takes the maximum force first and the minimum second, so (0.5,
             // 0.1) is the right way round.
             auto m = static_cast<cModPerturbator*>(b);
             return m->m_fForceMax == 0.5f && m->m_fForceMin == 0.1f && m->m_fRate == 3 && m->m_fJitter == 0.25f &&
                    m->m_fAxisMul[0] == 1 && m->m_fAxisMul[5] == 6;
         }},
        {CLASSID_CMODLODDEBIT, "MODLODDEBITInit(2, 8)",
         [](cModBase* b) { auto m = static_cast<cModLodDebit*>(b); return m->m_fNear == 2 && m->m_fFar == 8; }},
        {CLASSID_CMODSPEEDER, "MODSPEEDERspeed(1, 2)\nMODSPEEDERdebit(3, 4)\nMODSPEEDERfactors(5, 6, 7)",
         [](cModBase* b) {
             auto m = static_cast<cModSpeeder*>(b);
             return m->m_fSpeedMin == 1 && m->m_fSpeedMax == 2 && m->m_fRateMin == 3 && m->m_fRateMax == 4 &&
                    m->m_fLifeFactor == 5 && m->m_fScaleFactor == 6 && m->m_fVelFactor == 7;
         }},
        {CLASSID_CMODINPUT, "MODINPUTflags(1, 0, 0, 0, 3)\nMODINPUTrange(2, 4)\nMODINPUTdebit(1, 9)\n"
                            "MODINPUTvelmul(2, 3)\nMODINPUTscalemul(1, 2, 3, 4)\nMODINPUTplife(5, 6, 7, 8)\n"
                            "MODINPUTbasecolor(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8)\nMODINPUTcustom(0)",
         [](cModBase* b) {
             // The first four flags are bits 0 to 3 and the fifth argument starts at bit 4: (1, 0,
             // 0, 0, 3) gives 1 + 3 x 16 = 0x31. In the last case (0, 1, 1, 1, 2) gives 2 + 4 + 8
             // + 32 = 0x2e.
             auto m = static_cast<cModInput*>(b);
             // Scale, life and colour take all their minimum values first and then the maximum
             // ones, so scale (1, 2, 3, 4) puts 2 in m_fScaleMin[1] and 3 in m_fScaleMax[0]. The
             // applied value of 1 differs from the input of 0, so the next Update has something to
             // apply.
             return m->m_nFlags == 0x31u && m->m_fInMin == 2 && m->m_fInMax == 4 && m->m_fDebit[1] == 9 &&
                    m->m_fVelMul[0] == 2 && m->m_fScaleMin[1] == 2 && m->m_fScaleMax[0] == 3 && m->m_fLifeMax[1] == 8 &&
                    m->m_ColorMin.a == 0.4f && m->m_ColorMax.r == 0.5f && m->m_fInput == 0 && m->m_fApplied == 1;
         }},
        {CLASSID_CMODINPUT, "MODINPUTflags(0, 1, 1, 1, 2)",
         [](cModBase* b) { return static_cast<cModInput*>(b)->m_nFlags == 0x2eu; }},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string name = "set" + std::to_string(n++);
        cModBase* mod = ModOf(name, c.id, c.calls);
        ASSERT_NE(mod, nullptr) << c.calls;
        EXPECT_TRUE(c.check(mod)) << c.calls;
    }
}

TEST_F(cFXModSetterTest, MisuseAnswersMinusOneAndChangesNothing)
{
    // After an FXMod that attached nothing (unknown class, no particle
    // system for a generator, a ninth modifier) and on another class.
    const struct
    {
        const char* fxClass;
        const char* before;
        const char* call;
    } cases[] = {
        {"CLASSID_CFXPS", "FXMod(12345)", "MODPERTURBATORDebit(2)"},
        {"CLASSID_CFXBASE", "FXMod(CLASSID_CMODSPEEDER)", "MODSPEEDERspeed(1, 2)"},
        {"CLASSID_CFXPS", "FXMod(CLASSID_CMODMAGNET)", "MODMAGNETSInit(1, 2, 3, 4, 5, 6, 7)"},
        {"CLASSID_CFXPS", "FXMod(CLASSID_CMODINPUT)", "MODSPEEDERfactors(1, 2, 3)"},
        {"CLASSID_CFXPS",
         "for i = 1, 8 do FXMod(CLASSID_CMODPERTURBATOR) MODPERTURBATORJitter(1) end\nFXMod(CLASSID_CMODPERTURBATOR)",
         "MODPERTURBATORJitter(2)"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string name = "bad" + std::to_string(n++);
        // The answer goes into the global r because the setter runs inside the script. The effect
        // must still be created after the refusal.
        cFXBase* fx = Make<cFXBase>(name, "FXInfo(1, \"" + name + "\", " + c.fxClass + ")\n" + c.before +
                                              "\nr = " + c.call);
        ASSERT_NE(fx, nullptr) << c.call;
        EXPECT_EQ(Global("r"), -1.0) << c.call;
        EXPECT_LE(fx->m_nMods, 8);
        // The fields should still hold their defaults, or the jitter of 1 the loop gave them.
        // Where nothing was attached, the loop has nothing to check.
        for (int i = 0; i < fx->m_nMods; ++i)
        {
            cModBase* m = fx->m_pMods[i];
            if (m->m_nClassID == CLASSID_CMODMAGNET)
            {
                EXPECT_EQ(static_cast<cModMagnet*>(m)->m_fRadius, 0.1f);
            }
            if (m->m_nClassID == CLASSID_CMODINPUT)
            {
                EXPECT_EQ(static_cast<cModInput*>(m)->m_fLifeMin[0], 10.0f);
            }
            if (m->m_nClassID == CLASSID_CMODPERTURBATOR)
            {
                EXPECT_EQ(static_cast<cModPerturbator*>(m)->m_fJitter, 1.0f);
            }
        }
    }
    // Outside create mode nothing is written either.
    cModBase* mod = ModOf("quiet", CLASSID_CMODLODDEBIT, "");
    ASSERT_NE(mod, nullptr);
    // Creation is over, so the current modifier is set by hand. The class matches, which leaves
    // the mode as the one reason to refuse.
    fxManager->m_pCurMod = mod;
    RunSetter("MODLODDEBITInit(1, 2)", nullptr, FXMODE_DEFINE);
    fxManager->m_pCurMod = nullptr;
    // 4 is the default near distance; a setter that ignored the mode would have written 1.
    EXPECT_EQ(static_cast<cModLodDebit*>(mod)->m_fNear, 4.0f);
}

TEST_F(cFXModSetterTest, CustomInputIsAppliedAtTheNextUpdateEvenWhenUnchanged)
{
    // The script gives a rate of 3, and the input maps 0 to 1 onto rates of 0 to 10.
    cFXPS* fx = Make("cust", "FXInfo(1, \"cust\", CLASSID_CFXPS)\nPSDebit(0, 3)\nFXMod(CLASSID_CMODINPUT)\n"
                             "MODINPUTflags(1, 0, 0, 0, 0)\nMODINPUTdebit(0, 10)\nMODINPUTcustom(0)");
    ASSERT_NE(fx, nullptr);
    fx->Init();
    fx->Update(0.05f);
    // The input of 0 replaced the script's rate of 3 at the first Update, because it differed from
    // the applied value.
    EXPECT_FLOAT_EQ(fx->m_kDebit.GetValue(0)[0], 0.0f);
    fxManager->m_pCurMod = fx->m_pMods[0];
    // The setter stores the value and the rate changes at the next Update: 0 + 0.5 x 10 = 5. The
    // current modifier is set around the call because the effect already exists.
    RunSetter("MODINPUTcustom(0.5)", nullptr);
    fxManager->m_pCurMod = nullptr;
    fx->Update(0.05f);
    EXPECT_FLOAT_EQ(fx->m_kDebit.GetValue(0)[0], 5.0f);
}

}   // namespace
