// The piece-scatter effect: brush-model pieces handed over by the host,
// radial and directional pushes, mass-scaled gravity, friction, the fade
// and the pieces' models; its property functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fx/fx_bs.h"
#include "fx/property_table.h"
#include "fx_gs_test_support.h"
#include "world/bsp_model.h"
#include "worldgen.h"

namespace {

class cFXBSTest : public cFXGSTest
{
protected:
    cFXBS* Scatter(const std::string& body)
    {
        const std::string name = "bs" + std::to_string(m_effects.size());
        cFXBS* fx = Make<cFXBS>(name, "FXInfo(1, \"" + name + "\", CLASSID_CFXBS)\n" + body);
        if (fx)
            fx->Init();
        return fx;
    }
    // A brush-model piece at pos with a bound of size (the source removes it).
    cModel* Piece(const tVect3& pos, const tVect3& size = tVect3(0.2f, 0.2f, 0.2f))
    {
        cBspModel* m = snew<cBspModel>();
        m->SetInitBound(tAABB(size * -0.5f, size * 0.5f));
        m->SetPos(pos);
        ++m_source.m_nLive;
        return m;
    }
};

}   // namespace

TEST_F(cFXBSTest, ScriptedPiecesPushFallFadeAndGoWithTheEffect)
{
    StartFX();
    cFXBS* fx = Scatter("FXLife(5, 5, 0, 1)\nBSFadeTime(2)\nBSPush(0, 10, 5)");
    ASSERT_NE(fx, nullptr);
    cModel* models[3] = {Piece(tVect3(2.5f, 0, 0)), Piece(tVect3(0, 6, 0)), nullptr};
    ASSERT_EQ(fx->SetParticles(3, models), 1);
    tParticleBS* p = fx->m_pParticles;
    EXPECT_TRUE(FXVectNear(p[0].pos, tVect3(2.5f, 0, 0)));
    EXPECT_NEAR(p[0].mass, 0.001f, 1e-7f);
    EXPECT_EQ(p[0].rest, 10);
    // The piece without a model starts at rest with zero vectors.
    EXPECT_EQ(p[2].rest, 0);
    EXPECT_EQ(p[2].model, nullptr);
    EXPECT_TRUE(FXVectNear(p[2].vel, tVect3(0, 0, 0)));

    fx->Push();
    EXPECT_TRUE(FXVectNear(p[0].vel, tVect3(5, 0, 0)));   // 2.5 of 5 away: half the force
    EXPECT_TRUE(FXVectNear(p[1].vel, tVect3(0, 0, 0)));   // outside: only spin
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(p[1].spin[c] == 0.0f || (p[1].spin[c] <= -2.5f && p[1].spin[c] >= -20.0f)) << p[1].spin[c];

    // Gravity by the mass factor: 0.001 x 1000 x 9.81.
    fx->Update(0.1f);
    EXPECT_NEAR(p[0].vel.y, -0.981f, 1e-4f);
    EXPECT_NEAR(p[0].pos.x, 3.0f, 1e-4f);
    EXPECT_NEAR(p[1].vel.y, -0.981f, 1e-4f);
    EXPECT_TRUE(FXVectNear(p[2].pos, tVect3(0, 0, 0)));   // at rest

    // Opaque until 3 s, one half at 4 s; the brush models get the alpha.
    for (int f = 0; f < 29; ++f)
        fx->Update(0.1f);
    EXPECT_EQ(p[0].color >> 24, 255u);
    for (int f = 0; f < 10; ++f)
        fx->Update(0.1f);
    EXPECT_NEAR(static_cast<float>(p[0].color >> 24), 127.0f, 1.0f);
    EXPECT_EQ(fx->Draw(), 0);
    EXPECT_NEAR(static_cast<cBspModel*>(p[0].model)->GetAlpha(), 0.5f, 0.01f);

    // Stopped: the next update answers 1 without moving a piece.
    fx->SendCmd(FXCMD_STOP);
    const tVect3 at = p[0].pos;
    EXPECT_EQ(fx->Update(0.1f), 1);
    EXPECT_TRUE(FXVectNear(p[0].pos, at));
    EXPECT_EQ(fx->Draw(), 1);
    // Destroy removes the two models (the null piece has none).
    m_effects.pop_back();
    cFXBase* gone = fx;
    cFXManager::DestroyFX(gone);
    EXPECT_EQ(m_source.m_removed.size(), 2u);
}

TEST_F(cFXBSTest, PushesFrictionAndMass)
{
    StartFX();
    // Push(1, 4, 3) along +z: within 3 units exactly (0, 0, 4); beyond, 0 .. 1.
    cFXBS* dir = Scatter("");
    cModel* two[2] = {Piece(tVect3(1, 1, 0)), Piece(tVect3(0, 0, 9))};
    dir->SetParticles(2, two);
    dir->Push(1, 4, 3);
    EXPECT_TRUE(FXVectNear(dir->m_pParticles[0].vel, tVect3(0, 0, 4)));
    EXPECT_GE(dir->m_pParticles[1].vel.z, 0.0f);
    EXPECT_LE(dir->m_pParticles[1].vel.z, 1.0f);
    EXPECT_EQ(dir->m_nPushMode, 1);

    // BSPush(0, 10, 0): pushes without arguments do nothing.
    cFXBS* off = Scatter("BSPush(0, 10, 0)");
    cModel* one[1] = {Piece(tVect3(0.5f, 0, 0))};
    off->SetParticles(1, one);
    off->Push();
    EXPECT_TRUE(FXVectNear(off->m_pParticles[0].vel, tVect3(0, 0, 0)));
    EXPECT_TRUE(FXVectNear(off->m_pParticles[0].spin, tVect3(0, 0, 0)));

    // Friction: k by the mode, dt for a mode outside 0 .. 3 (no gravity here).
    const struct
    {
        const char* friction;
        float k;
    } drags[] = {{"BSFriction(1, 0.5)", 0.5f}, {"BSFriction(2, 0.5)", 0.25f}, {"BSFriction(3, 0.5)", 0.125f},
                 {"BSFriction(0, 0.5)", 0.0f}, {"BSFriction(7, 0.5)", 0.2f}};
    for (const auto& d : drags)
    {
        cFXBS* fx = Scatter(std::string(d.friction) + "\nBSUMass(0)");
        cModel* m[1] = {Piece(tVect3(0, 0, 0))};
        fx->SetParticles(1, m);
        fx->m_pParticles[0].vel = tVect3(10, 0, 0);
        fx->Update(0.2f);
        EXPECT_NEAR(fx->m_pParticles[0].vel.x, 10.0f * (1.0f - d.k * 0.2f), 1e-4f) << d.friction;
    }

    // Mass factors: small extents count as 0.01, the product at least 0.001.
    const struct
    {
        tVect3 size;
        float mass;
    } masses[] = {{tVect3(0.2f, 0.1f, 0.01f), 0.001f}, {tVect3(0.4f, 0.6f, 1.0f), 0.03f},
                  {tVect3(2, 2, 0.01f), 0.01f}};
    for (const auto& m : masses)
    {
        cFXBS* fx = Scatter("");
        cModel* pm[1] = {Piece(tVect3(0, 0, 0), m.size)};
        fx->SetParticles(1, pm);
        EXPECT_NEAR(fx->m_pParticles[0].mass, m.mass, 1e-6f);
    }
}

TEST_F(cFXBSTest, HandedPiecesAreCheckedAndReplaced)
{
    StartFX();
    cFXBS* fx = Scatter("");
    // Without pieces nothing updates or draws.
    EXPECT_EQ(fx->Update(0.1f), -1);
    EXPECT_EQ(fx->Draw(), -1);
    cModel* first[2] = {Piece(tVect3(1, 0, 0)), Piece(tVect3(2, 0, 0))};
    EXPECT_EQ(fx->SetParticles(0, first), 0);
    EXPECT_EQ(fx->SetParticles(-3, first), 0);
    EXPECT_EQ(fx->SetParticles(2, nullptr), 0);
    EXPECT_EQ(fx->m_pParticles, nullptr);
    EXPECT_EQ(fx->m_nParticles, 0);
    ASSERT_EQ(fx->SetParticles(2, first), 1);
    // A second hand-over removes the first pieces' models and replaces them.
    cModel* second[1] = {Piece(tVect3(3, 0, 0))};
    ASSERT_EQ(fx->SetParticles(1, second), 1);
    EXPECT_EQ(m_source.m_removed.size(), 2u);
    EXPECT_EQ(fx->m_nParticles, 1);
    EXPECT_TRUE(FXVectNear(fx->m_pParticles[0].pos, tVect3(3, 0, 0)));
}

TEST_F(cFXBSTest, PropertyTextsRefusalsAndBadArguments)
{
    WriteFX("crate", "FXInfo(6, \"crate\", CLASSID_CFXBS)\nBSPush(1.7, 10, 5)\nBSFriction(2, 0.5)\nBSLighting(1)");
    Write("Fx/Scripts/fxclasses.ini", ClassFile() + "DefineClass(CLASSID_CFXBS, CLASSID_CFXBASE, \"cFXBS\", \"Pieces\", 2)\n"
                                      "DefineProp(\"BSPush\", \"\", \"\", PBROWSER_NONE, \"\")\n"
                                      "DefineProp(\"BSFriction\", \"\", \"\", PBROWSER_NONE, \"\")\n"
                                      "DefineProp(\"BSLighting\", \"\", \"\", PBROWSER_NONE, \"\")\n");
    m_bClasses = 1;
    cFXManager* mgr = StartFX(1);
    ASSERT_EQ(mgr->LoadFX("crate"), 1) << Errors();
    cPT table;
    ASSERT_EQ(mgr->LoadFX2PT("crate", table), 1) << Errors();
    auto value = [&](const char* name) -> std::string {
        for (int i = 0; i < table.m_nProps; ++i)
            if (table.m_pProps[i]->IsCmd() && !strcmp(table.m_pProps[i]->m_szName, name))
                return static_cast<cPTPropCmd*>(table.m_pProps[i])->m_szValue;
        return "<none>";
    };
    EXPECT_EQ(value("BSPush"), "1, 10, 5");
    EXPECT_EQ(value("BSFriction"), "2, 0.5");
    EXPECT_EQ(value("BSLighting"), "1");

    cFXPS* ps = snew<cFXPS>();
    m_effects.push_back(ps);
    EXPECT_EQ(RunSetter("r = BSPush(1, 2, 3)", ps), -1);
    EXPECT_EQ(RunSetter("r = BSUMass(2)", nullptr), -1);

    cFXBS* fx = snew<cFXBS>();
    m_effects.push_back(fx);
    for (const char* call : {"BSPush()", "BSPush(\"a\", {}, nil)", "BSUMass(0/0)", "BSFadeTime(-1e39)",
                             "BSSpawn(1e30)", "BSFriction(1e20, 0/0)", "BSColision(-5)", "BSLighting(\"x\")"})
        RunSetter(call, fx);
    EXPECT_EQ(fx->m_fPushRadius, 0.0f);
    cModel* m[1] = {Piece(tVect3(0, 0, 0))};
    fx->SetParticles(1, m);
    fx->Init();
    fx->Push();
    for (int i = 0; i < 4; ++i)
        fx->Update(0.1f);
    EXPECT_EQ(fx->Draw(), 0);
}

TEST_F(cFXBSTest, PiecesBounceOnAGeneratedFloorAndComeToRest)
{
    StartFX();
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&room);
    cFXBS* fx = Scatter("FXLife(20, 20, 0, 1)\nBSColision(1, 0.5, 0)\nBSFriction(1, 0.5)\nBSPush(0, 10, 5)");
    fx->m_vPos = tVect3(160, 65, 160);
    cModel* pieces[3] = {Piece(tVect3(162, 66, 160)), Piece(tVect3(160, 66, 158)), Piece(tVect3(158, 67, 161))};
    ASSERT_EQ(fx->SetParticles(3, pieces), 1);
    fx->Push();
    for (int f = 0; f < 600; ++f)
        ASSERT_EQ(fx->Update(1.0f / 60.0f), 0);
    for (int i = 0; i < 3; ++i)
    {
        const tParticleBS& p = fx->m_pParticles[i];
        EXPECT_EQ(p.rest, 0) << i;
        // On the floor: a slow bounce lays a piece 0.02 above it; a step of
        // about 0.01 across the floor plane is not reported by the world's
        // ray, so the next starts inside and stops the piece just below.
        EXPECT_NEAR(p.pos.y, 64.0f, 0.05f) << i;
        EXPECT_GT(std::fabs(p.pos.x - 160.0f) + std::fabs(p.pos.z - 160.0f), 2.0f) << i;   // pushed away
    }
    fxManager->SetBsp(nullptr);
}
