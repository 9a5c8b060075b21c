// The model particle system driven as a script author would: from a script
// through the manager, with a seeded generator, over a generated floor.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "fx_frame_hash.h"
#include "fx_gs_test_support.h"
#include "render/font.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

class cFXGSRunTest : public cFXGSTest
{
protected:
    void SetUp() override
    {
        cFXGSTest::SetUp();
        StartFX();
    }
    // A hand-made particle at index 0 of fx with a model of the source.
    tParticleGS& Hand(cFXGS* fx, const tVect3& vel, const char* model = "crate")
    {
        tParticleGS& p = fx->m_pParticles[0];
        if (fx->m_nParticles > 0)
            fx->DeleteParticle(p);
        p = tParticleGS();
        p.vel = vel;
        p.life = 10.0f;
        p.scale = 1.0f;
        p.rest = 10;
        p.model = model ? fx->FXGetModel(model) : nullptr;
        fx->m_nParticles = 1;
        return p;
    }
};

}   // namespace

TEST_F(cFXGSRunTest, ScriptedSystemBurstsEmitsBouncesDrawsAndFinishes)
{
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&room);
    // Runs of 1 s, two further loops; bursts of exactly 3 and 2 per second
    // between; particles live 12 s under gravity over the floor (y 64).
    cFXGS* fx = GS("FXLife(1, 1, 2, 1)\nGSParticles(32)\nGSModels(\"crate\", 7, \"plank\")\nGSBurst(3, 3, 0)\n"
                   "GSDebit(0, 2, 1, 2)\nGSLife(0, 12, 12)\nGSSize(0, 1, 1, 1)\nGSColor(0, 1, 0.5, 0.25, 1)\n"
                   "GSGForce(0, -10, 0)\nGSColision(1, 1, 0)",
                   tVect3(160, 64.5f, 160));
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->m_nModels, 2);   // the number is no name

    // Births per 0.25 s update: the burst at the first update, the rate
    // accumulating fractional time (none, then one), a new burst after each
    // restart (the restart update itself emits nothing: the run starts at 0).
    const int births[] = {3, 1, 0, 1, 0, 3, 1, 0, 1, 0, 3, 1, 0, 1};
    int last = 0;
    for (size_t u = 0; u < sizeof(births) / sizeof(births[0]); ++u)
    {
        ASSERT_EQ(fx->Update(0.25f), 0) << u;
        EXPECT_EQ(fx->m_nParticles - last, births[u]) << "update " << u;
        last = fx->m_nParticles;
    }
    EXPECT_EQ(int(m_source.m_gets.size()), last);   // no deaths yet: every birth made its model
    for (const std::string& name : m_source.m_gets)
        EXPECT_TRUE(name == "crate" || name == "plank") << name;

    // Drawing: every model with the ambient colour 0, restored after, one flush each.
    std::vector<cFXGSTestModel*> drawn;
    cFXGSTestModel::s_pDrawLog = &drawn;
    m_pRender->SetAmbient(0x00112233u);
    const int flushes = m_pRender->m_nFlushCalls;
    EXPECT_EQ(fx->Draw(), 0);
    EXPECT_EQ(int(drawn.size()), fx->m_nParticles);
    EXPECT_EQ(m_pRender->m_nFlushCalls - flushes, fx->m_nParticles);
    EXPECT_EQ(m_pRender->GetAmbient(), 0x00112233u);
    for (cFXGSTestModel* m : drawn)
    {
        EXPECT_EQ(m->m_drawAmbient.back(), 0u);
        EXPECT_NEAR(m->m_color.g, 127 / 255.0f, 1e-6f);   // 0.5 packs to 127
    }
    cFXGSTestModel::s_pDrawLog = nullptr;

    // Stopped: the live particles keep updating and bounce until their tenth
    // slow bounce lays them 0.02 above the floor; 1 once the last has died.
    fx->SendCmd(FXCMD_STOP);
    int result = 0, frames = 0, rested = 0;
    while ((result = fx->Update(0.25f)) == 0 && frames < 200)
    {
        ++frames;
        for (int i = 0; i < fx->m_nParticles; ++i)
        {
            const tParticleGS& p = fx->m_pParticles[i];
            EXPECT_GT(p.pos.y, 63.99f);
            if (p.rest == 0)
            {
                EXPECT_NEAR(p.pos.y, 64.02f, 1e-3f);
                ++rested;
            }
        }
    }
    EXPECT_EQ(result, 1);
    EXPECT_GT(rested, 0);
    EXPECT_EQ(fx->m_nParticles, 0);
    EXPECT_EQ(fx->m_nPool, last < 32 ? last : 32);   // dead particles' models wait in the pool
    EXPECT_TRUE(m_source.m_removed.empty());
    EXPECT_EQ(fx->Draw(), 1);
    fxManager->SetBsp(nullptr);
}

TEST_F(cFXGSRunTest, PoolServesBirthsAndTakesBackDeaths)
{
    // Capacity 4, one model name: four particles die in one update and fill
    // the pool; the next four births take them back without new models.
    cFXGS* fx = GS("GSParticles(4)\nGSModels(\"crate\")\nGSBurst(4, 4, 0)\nGSLife(0, 0.5, 0.5)\nFXLife(5, 5, 0, 1)");
    fx->Update(0.1f);
    ASSERT_EQ(fx->m_nParticles, 4);
    ASSERT_EQ(m_source.m_gets.size(), 4u);
    std::vector<cModel*> models;
    for (int i = 0; i < 4; ++i)
        models.push_back(fx->m_pParticles[i].model);
    fx->Update(0.5f);
    EXPECT_EQ(fx->m_nParticles, 0);
    EXPECT_EQ(fx->m_nPool, 4);
    fx->GenerateParticles(4, 0.0f);
    EXPECT_EQ(m_source.m_gets.size(), 4u);   // the pool served every birth
    EXPECT_EQ(fx->m_nPool, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fx->m_pParticles[i].model, models[i]) << i;   // in the order they came back

    // A fifth model (another name) dies while the pool is full: the source removes it.
    fx->m_fLife = 100.0f;
    fx->Update(0.5f);   // the four die again: the pool is full
    ASSERT_EQ(fx->m_nPool, 4);
    cModel* other = fx->FXGetModel("plank");
    EXPECT_EQ(m_source.m_gets.back(), "plank");
    fx->FXRemoveModel(other);
    ASSERT_EQ(m_source.m_removed.size(), 1u);
    EXPECT_EQ(m_source.m_removed[0], other);

    // A name differing only in letter case is another model.
    cModel* upper = fx->FXGetModel("Crate");
    EXPECT_EQ(m_source.m_gets.back(), "Crate");
    EXPECT_EQ(fx->m_nPool, 4);
    m_source.Remove(upper);

    // Destroying takes every pooled model to the source.
    fx->m_nPool = 3;
    cModel* fourth = fx->m_pPool[3];
    fx->m_pPool[3] = nullptr;
    const size_t removed = m_source.m_removed.size();
    fx->Destroy();
    EXPECT_EQ(m_source.m_removed.size(), removed + 3);
    m_source.Remove(fourth);
}

TEST_F(cFXGSRunTest, ParticleStepFrictionOrientationAndMissingModel)
{
    cFXGS* fx = GS("GSParticles(2)\nGSModels(\"crate\")\nGSFriction(1, 100)\nGSSize(0, 1, 1, 1)\nGSRotation(16)");
    // k × dt = 2 > 1: k becomes 1 / dt and the velocity goes to exactly zero.
    tParticleGS& p = Hand(fx, tVect3(3, 0, -4));
    fx->UpdateOneParticle(0, 0.02f);
    EXPECT_EQ(p.vel, tVect3(0, 0, 0));
    // Friction modes outside 0..3: no drag.
    fx->m_nFrictionMode = 4;
    p.vel = tVect3(1, 0, 0);
    fx->UpdateOneParticle(0, 0.02f);
    EXPECT_EQ(p.vel, tVect3(1, 0, 0));

    // Orientation along the motion: +x gives (0, 90, 0), straight down (90, 0, 0).
    struct
    {
        tVect3 vel;
        tVect3 angles;
    } const cases[] = {{{5, 0, 0}, {0, 90, 0}}, {{0, -5, 0}, {90, 0, 0}}, {{0, 0, 5}, {0, 0, 0}}};
    fx->m_nFrictionMode = 0;
    for (const auto& c : cases)
    {
        p.angles = tVect3(0, 0, 0);
        p.vel = c.vel;
        fx->UpdateOneParticle(0, 0.1f);
        EXPECT_TRUE(FXVectNear(p.angles, c.angles, 1e-3f)) << c.vel.x << " " << c.vel.y << " " << c.vel.z;
    }
    // The orientation is kept when the turned frame is turned again.
    const tVect3 d = Unit(tVect3(1, 2, 3));
    m3x3 once;
    const tVect3 a1 = FXGSOrientAlong(FXEulerRot(tVect3(10, 20, 30)), d, &once);
    EXPECT_NEAR(once[2][0], d.x, 1e-5f);
    EXPECT_NEAR(once[2][2], d.z, 1e-5f);
    EXPECT_TRUE(FXVectNear(FXGSOrientAlong(FXEulerRot(a1), d, nullptr), a1, 1e-2f));

    // Size keys × scale give the model's transform; without keys it collapses.
    p.scale = 2.0f;
    p.vel = tVect3(0, 0, 1);
    fx->UpdateOneParticle(0, 0.1f);
    cFXGSTestModel* m = static_cast<cFXGSTestModel*>(p.model);
    EXPECT_NEAR(VectLen(tVect3(m->m_tm[2][0], m->m_tm[2][1], m->m_tm[2][2])), 2.0f, 1e-5f);
    EXPECT_GT(m->m_nUpdates, 0);
    fx->m_SizeKeys.Init(0);
    fx->UpdateOneParticle(0, 0.1f);
    EXPECT_EQ(p.size, tVect3(0, 0, 0));

    // A particle without a model still moves, ages and dies; its box is the effect's point.
    tParticleGS& bare = Hand(fx, tVect3(1, 0, 0), nullptr);
    bare.life = 0.15f;
    fx->m_Bound = tAABB(fx->m_vPos, 0.01f);
    fx->UpdateOneParticle(0, 0.1f);
    EXPECT_NEAR(bare.pos.x, 0.1f, 1e-6f);
    EXPECT_EQ(fx->m_Bound.max.x, 0.01f);
    EXPECT_EQ(fx->Update(0.1f), 0);
    EXPECT_EQ(fx->m_nParticles, 0);
}

TEST_F(cFXGSRunTest, LocalSpaceParticlesFollowTheEffect)
{
    cFXGS* fx = GS("GSSpace(1)\nGSModels(\"crate\")\nGSBurst(1, 1, 0)\nGSLife(0, 9, 9)\nGSSize(0, 1, 1, 1)\n"
                   "GSVelBox(1, 0, 0, 0, 0, 0)",
                   tVect3(10, 0, 0));
    fx->Update(0.5f);
    ASSERT_EQ(fx->m_nParticles, 1);
    EXPECT_TRUE(FXVectNear(fx->m_pParticles[0].pos, tVect3(0.5f, 0, 0)));   // from the origin of its frame
    cFXGSTestModel* m = static_cast<cFXGSTestModel*>(fx->m_pParticles[0].model);
    fx->Draw();
    EXPECT_NEAR(m->m_drawTM.back()[3][0], 10.5f, 1e-5f);
    fx->m_vPos = tVect3(20, 5, 0);
    fx->m_vRot = tVect3(0, 90, 0);
    fx->Draw();
    EXPECT_TRUE(FXVectNear(tVect3(m->m_drawTM.back()[3][0], m->m_drawTM.back()[3][1], m->m_drawTM.back()[3][2]),
                           tVect3(20, 5, -0.5f)));
    fx->Update(0.1f);   // the box moves with the effect
    EXPECT_GT(fx->m_Bound.min.x, 15.0f);
}

TEST_F(cFXGSRunTest, EmissionEdgeCases)
{
    // Full system of 16: mode 0 emits nothing more, 1 replaces the oldest, 2 a random one.
    for (int mode = 0; mode < 3; ++mode)
    {
        cFXGS* fx = GS("GSParticles(16)\nGSModels(\"crate\")\nGSDebit(0, 16)\nGSLife(0, 99, 99)\nGSGenerator(" +
                       std::to_string(mode) + ", 0)");
        fx->Update(1.0f);
        ASSERT_EQ(fx->m_nParticles, 16) << mode;
        int oldest = 0;
        for (int i = 1; i < 16; ++i)
            if (fx->m_pParticles[i].age > fx->m_pParticles[oldest].age)
                oldest = i;
        ASSERT_EQ(oldest, 15);   // the end of the batch is spread furthest back
        const float oldestAge = fx->m_pParticles[oldest].age;
        cModel* first = fx->m_pParticles[oldest].model;
        fx->GenerateParticles(1, 0.0f);
        EXPECT_EQ(fx->m_nParticles, 16);
        if (mode == 0)
        {
            EXPECT_EQ(fx->m_pParticles[15].model, first);
        }
        if (mode == 1)
        {
            EXPECT_LT(fx->m_pParticles[15].age, oldestAge);    // the oldest went
            EXPECT_EQ(fx->m_pParticles[15].model, first);      // its model was reused
        }
        cFont font;
        fx->DrawDebugInfo(0, 0, &font);
        EXPECT_EQ(font.m_nColor, 0xFFFF0000u);
    }

    // A 6-unit jump emits nothing and restarts emission at the new place.
    cFXGS* jump = GS("GSModels(\"crate\")\nGSDebit(0, 10)\nGSLife(0, 9, 9)");
    jump->Update(0.5f);
    const int before = jump->m_nParticles;
    jump->m_vPos = tVect3(6, 0, 0);
    jump->Update(0.5f);
    EXPECT_EQ(jump->m_nParticles, before);
    EXPECT_EQ(jump->m_vEmitPos, tVect3(6, 0, 0));
    jump->Update(0.5f);
    EXPECT_EQ(jump->m_nParticles, before + 5);

    struct
    {
        const char* body;
        int count;
        bool replacing = false;   // full: a second frame replaces every particle
    } const cases[] = {
        {"GSBurst(3, 3, 0)\nGSLife(0, 9, 9)", 0},                          // no model names: nothing
        {"GSModels(\"crate\")\nGSBurst(5, 2, 0)\nGSLife(0, 9, 9)", 5},     // maximum below minimum: the minimum
        {"GSModels(\"crate\")\nGSBurst(3, 3, 0)", 0},                      // no life keys: dead at once
        {"GSModels(\"crate\")\nGSParticles(0)\nGSGenerator(2, 0)\nGSBurst(3, 3, 0)\nGSLife(0, 9, 9)", 0},
        {"GSModels(\"crate\")\nGSParticles(-3)\nGSGenerator(1, 0)\nGSDebit(0, 50)\nGSLife(0, 9, 9)", 0},
        // A runaway rate in the largest system, by every rule: the frame's
        // million births leave only newborns, at the cost of a container's worth
        {"GSModels(\"crate\")\nGSParticles(65535)\nGSGenerator(1, 0)\nGSDebit(0, 1e30)\nGSLife(0, 9, 9)",
         65535, true},
        {"GSModels(\"crate\")\nGSParticles(65535)\nGSGenerator(2, 0)\nGSDebit(0, 1e30)\nGSLife(0, 9, 9)",
         65535, true},
        {"GSModels(\"crate\")\nGSParticles(65535)\nGSGenerator(3, 0)\nGSDebit(0, 1e30)\nGSLife(0, 9, 9)",
         65535, true},
        {"GSModels(\"crate\")\nGSGenerator(0, 1)\nGSBurst(2, 2, 0)\nGSLife(0, 9, 9)", 2},   // no-model switch
    };
    for (const auto& c : cases)
    {
        cFXGS* fx = GS(c.body);
        fx->Update(0.5f);
        EXPECT_EQ(fx->m_nParticles, c.count) << c.body;
        if (c.replacing)
        {
            fx->Update(0.5f);
            ASSERT_EQ(fx->m_nParticles, c.count) << c.body;
            // Born in that frame: age about 0 (the others have aged a frame).
            int born = 0;
            for (int i = 0; i < fx->m_nParticles; ++i)
                born += fx->m_pParticles[i].age < 0.25f;
            EXPECT_EQ(born, c.count) << c.body;
        }
    }
    EXPECT_EQ(static_cast<cFXGS*>(m_effects.back())->m_pParticles[0].model, nullptr);

    // Velocity: the cone along +z at speed 2; types other than 0 and 1 the null vector.
    cFXGS* cone = GS("GSModels(\"crate\")\nGSVelType(1)\nGSVelCone(0, 2, 2, 0)\nGSBurst(4, 4, 0)\nGSLife(0, 9, 9)");
    cone->Update(0.0f);
    for (int i = 0; i < cone->m_nParticles; ++i)
        EXPECT_TRUE(FXVectNear(cone->m_pParticles[i].vel, tVect3(0, 0, 2))) << i;
    cFXGS* still = GS("GSModels(\"crate\")\nGSVelType(5)\nGSVelBox(1, 1, 1, 0, 0, 0)\nGSBurst(1, 1, 0)\nGSLife(0, 9, 9)");
    still->Update(0.0f);
    EXPECT_EQ(still->m_pParticles[0].vel, tVect3(0, 0, 0));
    // The run's factor (3) scales the drawn velocity; then half the
    // emitter's motion, its move over the time it had run before (1 unit
    // up over 0.5 s), is added.
    cFXGS* carried = GS("GSModels(\"crate\")\nGSVelBox(1, 0, 0, 0, 0, 0)\nGSVelMul(0, 3)\nGSVelInherit(0.5)\n"
                        "GSDebit(0, 10)\nGSLife(0, 9, 9)");
    carried->Update(0.5f);
    const int first = carried->m_nParticles;
    ASSERT_GT(first, 0);
    EXPECT_TRUE(FXVectNear(carried->m_pParticles[0].vel, tVect3(3, 0, 0)));
    carried->m_vPos = tVect3(0, 1, 0);
    carried->Update(0.5f);
    ASSERT_GT(carried->m_nParticles, first);
    for (int i = first; i < carried->m_nParticles; ++i)
        EXPECT_TRUE(FXVectNear(carried->m_pParticles[i].vel, tVect3(3, 1, 0))) << i;
}

namespace {

// A modifier of the tests on every hook: it takes over emission (births
// placed at (7, 7, 7)), adds a force and counts its calls.
class cFXGSTestMod : public cModBase
{
public:
    cFXGSTestMod()
        : cModBase(CLASSID_CMODGENERATOR,
                   MODCALL_INIT | MODCALL_UPDATE | MODCALL_FORCE | MODCALL_GENERATOR | MODCALL_DRAW)
    {
    }
    int Init() override { return ++m_nInits, 0; }
    int Update(float) override { return ++m_nUpdates, 0; }
    int Draw() override { return ++m_nDraws, 0; }
    int Do() override
    {
        cFXGS* fx = static_cast<cFXGS*>(m_pFX);
        if (m_pAccel)
        {
            // A force call: the acceleration so far is readable; add one upward.
            m_seenAccel = *m_pAccel;
            m_pAccel = nullptr;
            m_fExchange[0] = 0, m_fExchange[1] = 1, m_fExchange[2] = 0;
            ++m_nForces;
            return 0;
        }
        // Births come while the burst is being emitted; otherwise the call is the rate emission's.
        if (fx->m_nFlags & FXGS_BURST_DUE)
        {
            tParticleGS& p = fx->m_pParticles[m_nIndex];
            p = tParticleGS();
            p.pos = tVect3(7, 7, 7);
            p.life = 9.0f;
            p.scale = 1.0f;
            p.rest = 10;
            m_fractions.push_back(m_fExchange[0]);
            return 0;
        }
        m_emits.push_back(m_nIndex);
        return 0;
    }
    int m_nInits = 0, m_nUpdates = 0, m_nDraws = 0, m_nForces = 0;
    tVect3 m_seenAccel;
    std::vector<float> m_fractions;
    std::vector<int> m_emits;
};

}   // namespace

TEST_F(cFXGSRunTest, ModifiersTakeEmissionAddForcesAndRunOnEveryHook)
{
    cFXGS* fx = Make<cFXGS>("modded", "FXInfo(1, \"modded\", CLASSID_CFXGS)\nGSModels(\"crate\")\nGSBurst(2, 2, 0)\n"
                                      "GSDebit(0, 100)\nGSGForce(0, -10, 0)");
    cFXGSTestMod* mod = snew<cFXGSTestMod>();
    ASSERT_EQ(fx->AddMod(mod), 1);
    fx->Init();
    EXPECT_EQ(mod->m_nInits, 1);
    fx->Update(0.5f);
    // The burst's births went to the modifier (index, fraction), the rate emission too (live count).
    EXPECT_EQ(mod->m_fractions, (std::vector<float>{0.0f, 0.5f}));
    ASSERT_EQ(fx->m_nParticles, 2);
    EXPECT_TRUE(FXVectNear(fx->m_pParticles[0].pos, tVect3(7, 7 - 4.5f * 0.5f, 7)));   // placed, then one step
    EXPECT_EQ(mod->m_emits, (std::vector<int>{2}));
    EXPECT_TRUE(m_source.m_gets.empty());   // the modifier made the births: no models
    EXPECT_EQ(mod->m_nUpdates, 1);
    // The force: the gravity is what it sees, its result is added.
    const int forces = mod->m_nForces;
    fx->Update(0.5f);
    EXPECT_EQ(mod->m_nForces, forces + 2);
    EXPECT_TRUE(FXVectNear(mod->m_seenAccel, tVect3(0, -10, 0)));
    EXPECT_NEAR(fx->m_pParticles[0].vel.y, (-10.0f + 1.0f) * 0.5f * 2, 1e-4f);
    fx->Draw();
    EXPECT_EQ(mod->m_nDraws, 1);
}

TEST_F(cFXGSRunTest, PlannedBatchesBouncingWithJitterLeaveTheParticlesOfTheBirthByBirthBuild)
{
    // A birth that a later one of its batch replaces is not moved when the
    // world's cells answer its whole first step from the place its draws
    // give it. Births here start on, just over and beside the room's floor
    // (y 64) and walls (x and z 64), moving fast and turned by what bounds
    // a step (a cone's offset, drag either way, the emitter's speed, the
    // run's factor), so that a step longer than its bound draws otherwise
    // than the birth-by-birth build. Every frame's records, the pool and
    // the generator must agree.
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&room);
    auto drag = [](int mode, float friction) {
        return [mode, friction](cFXGS& fx) {
            fx.m_nFrictionMode = mode;
            fx.m_fFriction = friction;
        };
    };
    struct
    {
        const char* what;
        std::function<void(cFXGS&)> set;
        tVect3 move;   // the emitter's move each frame
    } const cases[] = {
        {"box", [](cFXGS&) {}, tVect3(0.01f, 0.0f, 0.02f)},
        {"a side not drawn", [](cFXGS& fx) { fx.m_vShapeBox.y = 0.0f; }, tVect3(0.01f, 0.0f, 0.02f)},
        {"cone with offset",
         [](cFXGS& fx) {
             fx.m_nVelType = 1;
             const float cone[4] = {120.0f, 3.0f, 6.0f, 0.3f};
             memcpy(fx.m_fVelCone, cone, sizeof(cone));
             fx.m_vRot = tVect3(80.0f, 0.0f, 0.0f);
             fx.m_vEmitRot = fx.m_vRot;
         },
         tVect3(0.0f, 0.0f, 0.0f)},
        {"drag that speeds up", drag(1, -60.0f), tVect3(0.01f, 0.0f, 0.02f)},
        {"cubed drag", drag(3, 1.5f), tVect3(0.01f, 0.0f, 0.02f)},
        {"inherited speed",
         [](cFXGS& fx) {
             fx.m_vVelBoxRand = tVect3(0.5f, 0.5f, 0.5f);
             fx.m_vVelBox = tVect3(0.0f, 0.0f, 0.0f);
             fx.m_fVelInherit = 1.0f;
         },
         tVect3(0.0f, -0.15f, 0.0f)},
        {"run's factor",
         [](cFXGS& fx) {
             const float mul = 3.0f;
             FXHashTrack(fx.m_VelMulKeys, &mul, &mul);
         },
         tVect3(0.01f, 0.0f, 0.02f)},
        {"turning emitter", [](cFXGS& fx) { fx.m_vRot = tVect3(0.0f, 10.0f, 0.0f); }, tVect3(0.01f, 0.0f, 0.02f)},
        {"sphere",
         [](cFXGS& fx) {
             fx.m_nShape = 1;
             fx.m_fShapeRadius = 0.2f;
             fx.m_fShapeRadiusRand = 0.1f;
         },
         tVect3(0.01f, 0.0f, 0.02f)},
        {"corner",
         [](cFXGS& fx) {
             fx.m_vPos = tVect3(64.3f, 64.3f, 64.3f);
             fx.m_vVelBoxRand = tVect3(4.0f, 4.0f, 4.0f);
         },
         tVect3(0.0f, 0.0f, 0.0f)},
        {"local space", [](cFXGS& fx) { fx.m_nSpace = 1; }, tVect3(0.01f, 0.0f, 0.02f)},
    };
    const float frames[] = {1.0f / 60.0f, 0.5f, 1.0f / 60.0f, 2.0f, 0.0f, 1.0f / 60.0f, 0.3f};
    for (const auto& c : cases)
        for (int rule = 1; rule <= 3; ++rule)
        {
            cFXGS* fx[2];
            uint32_t state[2] = {3, 3};
            tFXFrameHash hash[2];
            for (cFXGS*& e : fx)
            {
                e = snew<cFXGS>();
                e->m_nMaxParticles = 40;
                e->m_nGenerator = rule;
                e->SetModelName(0, "crate");
                e->SetModelName(1, "plank");
                e->m_nModels = 2;
                e->m_vShapeBox = tVect3(4.0f, 0.4f, 4.0f);
                e->m_vVelBox = tVect3(0.0f, -4.0f, 0.0f);
                e->m_vVelBoxRand = tVect3(2.0f, 1.0f, 2.0f);
                e->m_vGForce = tVect3(0.0f, -3.0f, 0.0f);
                e->m_nRotation = FXGS_ROT_ALL;
                e->m_vAVelParams = tVect3(90.0f, 1.0f, 5.0f);
                const float life[2] = {9.0f, 9.0f}, rate = 6000.0f;
                FXHashTrack(e->m_LifeKeys, life, life);
                FXHashTrack(e->m_DebitKeys, &rate, &rate);
                e->m_bColision = 1;
                e->m_fColisionK = 0.6f;
                e->m_fColisionJitter = 0.3f;
                e->m_vPos = tVect3(160.0f, 64.3f, 160.0f);
                c.set(*e);
                e->Init();
            }
            for (size_t f = 0; f < sizeof(frames) / sizeof(frames[0]); ++f)
            {
                for (int plain = 0; plain < 2; ++plain)
                {
                    fx[plain]->m_vPos += c.move;
                    if (!strcmp(c.what, "turning emitter"))
                        fx[plain]->m_vRot += tVect3(0.0f, 20.0f, 0.0f);
                    FXHashFrame(fx[plain], plain, state[plain], frames[f], hash[plain]);
                }
                ASSERT_EQ(hash[0].h, hash[1].h) << c.what << ", rule " << rule << ", frame " << f;
            }
            for (cFXGS* e : fx)
                sdelete(e);
        }
    fxManager->SetBsp(nullptr);
}
