// The thrown-model effect driven from scripts over a generated floor: the
// cone launch, gravity, friction and spin, bounces to rest, size and colour
// keys, the model's life; its property functions and XOColor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fx/fx_g.h"
#include "fx/fx_one.h"
#include "fx/property_table.h"
#include "fx_gs_test_support.h"
#include "model/model_manager.h"
#include "platform/crt.h"
#include "worldgen.h"

namespace {

class cFXGTest : public cFXGSTest
{
protected:
    cFXG* Body(const std::string& body, const tVect3& pos = tVect3(0, 0, 0), const tVect3& rot = tVect3(0, 0, 0))
    {
        const std::string name = "g" + std::to_string(m_effects.size());
        cFXG* fx = Make<cFXG>(name, "FXInfo(1, \"" + name + "\", CLASSID_CFXG)\n" + body);
        if (fx)
        {
            fx->m_vPos = pos;
            fx->m_vRot = rot;
            fx->Init();
        }
        return fx;
    }
};

}   // namespace

TEST_F(cFXGTest, ScriptedBodyLaunchesFallsBouncesToRestAndFollowsItsKeys)
{
    StartFX();
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&room);
    cFXG* fx = Body("FXLife(8, 8, 0, 1)\nGModel(\"wheelcap\")\nGVelCone(0, 5, 5)\nGGForce(0, -10, 0)\n"
                    "GColision(1, 0.5, 0)\nGScale(2, 2)\nGSize(0, 1, 1, 1)\nGColor(0, 1, 0, 0, 1,  1, 0, 0, 1, 1)\n"
                    "GAVel(0, 0, 0)",
                    tVect3(160, 65, 160));
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(fx->m_pModel, nullptr);
    ASSERT_EQ(m_source.m_gets.size(), 1u);
    // Along the effect's z axis at exactly 5 (the turn is still drawn).
    EXPECT_TRUE(FXVectNear(fx->m_vVel, tVect3(0, 0, 5)));
    EXPECT_FLOAT_EQ(fx->m_fSizeScale, 2.0f);

    int bounced = 0;
    float lowest = 1e9f;
    for (int f = 0; f < 120; ++f)   // 6 s at 20 updates per second
    {
        const float vy = fx->m_vVel.y;
        ASSERT_EQ(fx->Update(0.05f), 0) << f;
        bounced += vy < 0.0f && fx->m_vVel.y > 0.0f;
        lowest = std::min(lowest, fx->m_vPos.y);
    }
    EXPECT_GT(bounced, 0);
    EXPECT_GE(lowest, 64.0f);   // never through the floor
    EXPECT_EQ(fx->m_nRest, 0);
    EXPECT_NEAR(fx->m_vPos.y, 64.02f, 1e-3f);
    const tVect3 rest = fx->m_vPos;
    // At rest the body lies still while its size, colour and model go on.
    fx->Update(1.0f);   // 7 of 8 s
    EXPECT_TRUE(FXVectNear(fx->m_vPos, rest));
    EXPECT_TRUE(FXVectNear(fx->m_vSize, tVect3(2, 2, 2)));
    EXPECT_EQ(fx->m_nColor, FXPackColor(0.125f, 0.0f, 0.875f, 1.0f));
    cFXGSTestModel* model = static_cast<cFXGSTestModel*>(fx->m_pModel);
    EXPECT_EQ(model->m_nUpdates, 121);
    EXPECT_EQ(fx->Draw(), 0);
    ASSERT_EQ(model->m_drawTM.size(), 1u);
    EXPECT_TRUE(FXVectNear(model->m_drawTM[0].Row(3), rest));
    EXPECT_NEAR(VectLen(model->m_drawTM[0].Row(0)), 2.0f, 1e-4f);
    EXPECT_EQ(model->m_drawAmbient[0], 0u);   // drawn with the ambient off
    EXPECT_EQ(fx->Update(1.5f), 1);
    // Destroy hands the model back.
    m_effects.pop_back();
    cFXBase* gone = fx;
    cFXManager::DestroyFX(gone);
    EXPECT_EQ(m_source.m_removed.size(), 1u);
    fxManager->SetBsp(nullptr);
}

TEST_F(cFXGTest, SizeKeysSpinFrictionLoopsAndPause)
{
    StartFX();
    // Without size keys the model is drawn collapsed.
    cFXG* flat = Body("GModel(\"cap\")");
    flat->Update(0.1f);
    EXPECT_TRUE(FXVectNear(flat->m_vSize, tVect3(0, 0, 0)));
    flat->Draw();
    EXPECT_NEAR(VectLen(static_cast<cFXGSTestModel*>(flat->m_pModel)->m_drawTM.at(0).Row(0)), 0.0f, 1e-6f);

    // GAVel(0, 0, 2): a spin of 5 stops after 2.5 s and stays stopped.
    cFXG* spin = Body("GAVel(0, 0, 2)");
    spin->m_vAVel = tVect3(5, -5, 0);
    float angle = 0.0f;
    for (int f = 0; f < 40; ++f)
    {
        spin->Update(0.1f);
        if (f == 23)
        {
            EXPECT_GT(spin->m_vAVel.x, 0.0f);
        }
        angle = spin->m_vRot.x;
    }
    EXPECT_EQ(spin->m_vAVel.x, 0.0f);
    EXPECT_EQ(spin->m_vAVel.y, 0.0f);
    EXPECT_NEAR(angle, 6.25f, 0.3f);   // the area under the falling spin

    // Friction without force: the speed falls by (1 - k dt) per update; k by
    // the mode (f, f², f³), none for a mode outside 0 .. 3.
    const struct
    {
        const char* friction;
        float k;
    } drags[] = {{"GFriction(1, 0.5)", 0.5f}, {"GFriction(2, 0.5)", 0.25f}, {"GFriction(3, 0.5)", 0.125f},
                 {"GFriction(0, 0.5)", 0.0f}, {"GFriction(7, 0.5)", 0.0f}, {"GFriction(-1, 0.5)", 0.0f}};
    for (const auto& d : drags)
    {
        cFXG* fx = Body(std::string(d.friction) + "\nGVelCone(0, 4, 4)");
        fx->Update(0.1f);
        EXPECT_NEAR(fx->m_vVel.z, 4.0f * (1.0f - d.k * 0.1f), 1e-5f) << d.friction;
    }

    // GRotation(0, 1) without rate keys keeps the angles whatever the spin.
    cFXG* keyed = Body("GRotation(0, 1)\nGAVel(90, 1, 0)\nGVelCone(0, 3, 3)", tVect3(), tVect3(10, 20, 30));
    keyed->Update(0.5f);
    EXPECT_TRUE(FXVectNear(keyed->m_vRot, tVect3(10, 20, 30)));
    cFXG* rated = Body("GRotation(0, 1)\nGRotAdd(0, 10, 0, 0,  1, 10, 0, 0)");
    rated->Update(0.5f);
    EXPECT_NEAR(rated->m_vRot.x, 5.0f, 1e-5f);

    // Three runs, one launch: the velocity goes on through the restarts; a
    // paused body keeps falling.
    cFXG* loops = Body("FXLife(1, 1, 2, 1)\nGGForce(0, -10, 0)");
    int gets = static_cast<int>(m_source.m_gets.size());
    float vy = 0.0f;
    for (int f = 0; f < 11; ++f)
    {
        EXPECT_EQ(loops->Update(0.25f), 0) << f;
        EXPECT_LT(loops->m_vVel.y, vy);
        vy = loops->m_vVel.y;
    }
    EXPECT_EQ(static_cast<int>(m_source.m_gets.size()), gets);
    loops->SendCmd(FXCMD_PAUSE);
    const float t = loops->m_fTime;
    loops->Update(0.25f);
    EXPECT_LT(loops->m_vVel.y, vy);
    EXPECT_FLOAT_EQ(loops->m_fTime, t);
    loops->SendCmd(FXCMD_PLAY);
    int f = 0;
    while (!loops->Update(0.25f) && f < 20)
        ++f;
    EXPECT_LT(f, 8);   // the third run ends
    EXPECT_EQ(loops->m_nStatus, FXSTATUS_REMOVE);
}

TEST_F(cFXGTest, ConeLaunchesWithinHalfItsAngleAndDrawsInOrder)
{
    StartFX();
    for (int seed = 1; seed < 40; ++seed)
    {
        crt_srand(seed);
        cFXG* fx = Body("GVelCone(90, 5, 5)", tVect3(), tVect3(0, 90, 0));   // the axis is +x
        const tVect3 d = fx->m_vVel * (1.0f / VectLen(fx->m_vVel));
        EXPECT_NEAR(VectLen(fx->m_vVel), 5.0f, 1e-4f);
        EXPECT_GE(d.x, std::cos(45.0f * DEG2RAD) - 1e-4f) << seed;
    }
    // The launch draws: tilt (none for a cone of 0), turn, speed, spin,
    // three divisors, three dropped with GRotation set, scale, then twelve
    // for the colour.
    cFXG* fx = Body("GRotation(1, 0)\nGScale(1, 3)\nGVelCone(0, 1, 2)\nGAVel(10, 0, 0)");
    crt_srand(5);
    int r[24];
    for (int& v : r)
        v = crt_rand();
    crt_srand(5);
    fx->Generate();
    EXPECT_NEAR(fx->m_vVel.z, 1.0f + r[1] / 32767.0f, 1e-5f);
    const float s = -10.0f + r[2] / 32767.0f * 20.0f;
    EXPECT_NEAR(fx->m_vAVel.x, s / (r[3] % 3 + 1), 1e-4f);
    EXPECT_NEAR(fx->m_vAVel.z, s / (r[5] % 3 + 1), 1e-4f);
    EXPECT_NEAR(fx->m_fSizeScale, 1.0f + r[9] / 32767.0f * 2.0f, 1e-5f);
    const auto ch = [&](int i) { return static_cast<uint32_t>(r[i] / 32767.0f * 255.0f); };
    EXPECT_EQ(fx->m_nColor, 0xFF000000u | ch(10 + 5) << 16 | ch(10 + 7) << 8 | ch(10 + 9));
    EXPECT_EQ(fx->m_nRest, 10);
}

TEST_F(cFXGTest, ModelStaysWhileTheCacheIsClearedAndMissingModelsDrawNothing)
{
    StartFX();
    cModelManager* saved = modelManager;
    cModelManager manager;
    modelManager = &manager;
    manager.SetFlag(MODELMAN_IN_CLEAR_CACHE, 1);
    cFXG* fx = Body("GModel(\"cap\")");
    cModel* model = fx->m_pModel;
    ASSERT_NE(model, nullptr);
    m_effects.pop_back();
    cFXBase* gone = fx;
    cFXManager::DestroyFX(gone);
    EXPECT_TRUE(m_source.m_removed.empty());   // the cache clear removes it
    manager.SetFlag(MODELMAN_IN_CLEAR_CACHE, 0);
    modelManager = saved;
    m_source.Remove(model);

    cFXG* missing = Body("GModel(\"missing\")\nGGForce(0, -1, 0)");
    EXPECT_EQ(missing->m_pModel, nullptr);
    missing->Update(1.0f);
    EXPECT_LT(missing->m_vPos.y, 0.0f);   // it still moves
    EXPECT_EQ(missing->Draw(), -1);
}

TEST_F(cFXGTest, PropertyTextsModelNamesRefusalsAndBadArguments)
{
    WriteFX("cap", "FXInfo(5, \"cap\", CLASSID_CFXG)\nGModel(\"wheelcap\")\nGLighting(1.9)\nGFriction(2.5, 0.5)\n"
                   "GSize(0, 1, 2, 3)\nGVelCone(30, 4, 6)");
    Write("Fx/Scripts/fxclasses.ini", ClassFile() + "DefineClass(CLASSID_CFXG, CLASSID_CFXBASE, \"cFXG\", \"Body\", 2)\n"
                                      "DefineProp(\"GModel\", \"\", \"\", PBROWSER_NONE, \"\")\n"
                                      "DefineProp(\"GUseLight\", \"\", \"\", PBROWSER_NONE, \"\")\n"
                                      "DefineProp(\"GFriction\", \"\", \"\", PBROWSER_NONE, \"\")\n"
                                      "DefineProp(\"GSize\", \"\", \"\", PBROWSER_NONE, \"\")\n");
    m_bClasses = 1;
    cFXManager* mgr = StartFX(1);
    ASSERT_EQ(mgr->LoadFX("cap"), 1) << Errors();
    EXPECT_EQ(m_source.m_precached, std::vector<std::string>{"wheelcap"});   // define mode
    cPT table;
    ASSERT_EQ(mgr->LoadFX2PT("cap", table), 1) << Errors();
    auto value = [&](const char* name) -> std::string {
        for (int i = 0; i < table.m_nProps; ++i)
            if (table.m_pProps[i]->IsCmd() && !strcmp(table.m_pProps[i]->m_szName, name))
                return static_cast<cPTPropCmd*>(table.m_pProps[i])->m_szValue;
        return "<none>";
    };
    EXPECT_EQ(value("GModel"), "\"wheelcap\"");
    EXPECT_EQ(value("GUseLight"), "1");
    EXPECT_EQ(value("GFriction"), "2, 0.5");
    EXPECT_EQ(value("GSize"), "0, 1, 2, 3");

    // XOColor on the one-colour sphere; refused elsewhere.
    cFXOne* one = snew<cFXOne>();
    m_effects.push_back(one);
    RunSetter("XOColor(1, 0, 0, 0.5)", one);
    EXPECT_EQ(one->GetARGB(), 0x7FFF0000u);
    cFXG* g = snew<cFXG>();
    m_effects.push_back(g);
    EXPECT_EQ(RunSetter("r = XOColor(1, 1, 1, 1)", g), -1);
    EXPECT_EQ(RunSetter("r = GGForce(1, 1, 1)", one), -1);
    EXPECT_EQ(RunSetter("r = GModel(\"x\")", nullptr), -1);

    // Model names: a second replaces the first, non-strings are ignored, an
    // empty name makes no instance.
    RunSetter("GModel(\"first\")", g);
    RunSetter("GModel(\"" + std::string(300, 'm') + "\")", g);
    EXPECT_EQ(strlen(g->m_szModel), 300u);
    for (const char* call : {"GModel(12)", "GModel({})", "GModel()", "GModel(nil)"})
        RunSetter(call, g);
    EXPECT_EQ(strlen(g->m_szModel), 300u);
    RunSetter("GModel(\"\")", g);
    EXPECT_EQ(g->m_szModel, nullptr);
    const size_t gets = m_source.m_gets.size();
    g->Init();
    EXPECT_EQ(m_source.m_gets.size(), gets);
    EXPECT_EQ(g->m_pModel, nullptr);

    for (const char* call : {"GSize(1, 2)", "GColor()", "GFriction(0/0, 1e39)", "GVelCone(\"a\", {}, nil)",
                             "GAVel(0/0, 1e39, -1e39)", "GRotation(1e20, -1e20)", "GSizeLoop(2)", "GColorLoop(-3)",
                             "GRotAdd(0, 1, 2, 3, 4)", "GScale(-1e38, 1e38)", "GColision(1, 0/0, 1e30)"})
        RunSetter(call, g);
    EXPECT_EQ(g->m_SizeKeys.GetCount(), 0);
    EXPECT_EQ(g->m_RotAddKeys.GetCount(), 1);
    EXPECT_EQ(g->m_bSizeLoop, 2);
    g->Init();
    EXPECT_EQ(g->m_SizeKeys.m_nClamp, 0);   // any non-zero loop value wraps
    EXPECT_EQ(g->m_ColorKeys.m_nClamp, 0);
    for (int i = 0; i < 4; ++i)
        g->Update(0.1f);
    EXPECT_EQ(g->Draw(), -1);
}
