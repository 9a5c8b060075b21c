// The particle-system effect end to end and by rule: emission scheduling,
// the birth and step of a particle, the commands, drawing in world and
// local space, and particles meeting a generated world.
#include <algorithm>
#include <cmath>

#include "entity/obj_entity.h"
#include "fx_ps_test_support.h"
#include "model/model.h"
#include "render/font.h"
#include "world/ray_hit_info.h"
#include "worldgen.h"

namespace {

class cFXPSRunTest : public cFXPSTest
{
protected:
    void SetUp() override
    {
        cFXPSTest::SetUp();
        StartFX();
    }
    // A particle system from the body (its shader set), initialised at pos.
    cFXPS* PS(const std::string& body, const tVect3& pos = tVect3(0, 0, 0))
    {
        const std::string name = "ps" + std::to_string(m_effects.size());
        cFXPS* fx = Make(name, "FXInfo(1, \"" + name + "\", CLASSID_CFXPS)\nPSShader(\"psSprite\")\n" + body);
        if (fx)
        {
            fx->m_vPos = pos;
            fx->Init();
        }
        return fx;
    }
    // Times of the live particles.
    static std::vector<float> Times(cFXPS* fx)
    {
        std::vector<float> t;
        for (int i = 0; i < fx->m_nParticles; ++i)
            t.push_back(fx->m_pParticles[i].time);
        return t;
    }
};

// A model of the tests that only tells its type.
class cFXPSTestModel : public cModel
{
public:
    explicit cFXPSTestModel(int type) : m_nType(type) {}
    int GetModelType() override { return m_nType; }
    int m_nType;
};

class cFXPSTestEntity : public cObjEntity
{
public:
    void Destroy() override {}
    // The model pointer alone: SetModel would treat a model of mesh type as
    // a real mesh (its lights), which these type-only models are not.
    void HoldModel(cModel* model) { m_pModel = model; }
};

}   // namespace

TEST_F(cFXPSRunTest, ScriptRunsBurstsRatesRetiresRepeatsAndFinishes)
{
    WriteFX("puff", "FXInfo(3, \"puff\", CLASSID_CFXPS)\nPSParticles(64)\nPSBurst(3, 3, 0)\nPSDebit(0, 10)\n"
                    "PSLife(0, 0.5, 0.5)\nPSSize(0, 1)\nPSShader(\"psSprite\")\nFXLife(1, 1, 1, 1, 0, 0)");
    ASSERT_EQ(fxManager->LoadFX("puff"), 1) << Errors();
    cFXPS* fx = static_cast<cFXPS*>(fxManager->CreateFX("puff"));
    m_effects.push_back(fx);
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->m_nClassID, uint32_t(CLASSID_CFXPS));
    cFXPSTestForce* force = snew<cFXPSTestForce>(tVect3(2, 0, 0));
    ASSERT_EQ(fx->AddMod(force), 1);
    const tVect3 at(5, 2, -3);
    fx->m_vPos = at;
    EXPECT_EQ(fx->Update(0.15f), -1);   // before Init
    EXPECT_EQ(fx->Draw(), -1);
    ASSERT_EQ(fx->Init(), 0);
    EXPECT_EQ(fx->GetShader(), m_nSprite);

    // Burst of 3 at the first update plus one particle of the rate (1.5
    // due, the half dropped) each frame; life 0.5 s; two runs of 1 s.
    const int counts[] = {4, 5, 6, 4, 4, 4, 3, 6, 6, 6, 4, 4, 4, 3, 2, 1};
    for (int f = 0; f < 16; ++f)
    {
        ASSERT_EQ(fx->Update(0.15f), 0) << "frame " << f + 1;
        EXPECT_EQ(fx->m_nParticles, counts[f]) << "frame " << f + 1;
        if (f == 0)
        {
            // Burst particles stepped once under the force; the rate's newest not yet.
            const std::vector<tFXPSSprite> sprites = Sprites(fx);
            ASSERT_EQ(sprites.size(), 4u);
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(FXVectNear(sprites[size_t(i)].centre, at + tVect3(0.045f, 0, 0))) << i;
            EXPECT_TRUE(FXVectNear(sprites[3].centre, at));
            EXPECT_GT(force->m_nCalls, 0);
        }
    }
    EXPECT_EQ(fx->m_nStatus, FXSTATUS_STOPPED);
    EXPECT_EQ(fx->Update(0.15f), 1);
    EXPECT_EQ(fx->m_nStatus, FXSTATUS_REMOVE);
    EXPECT_EQ(fx->Update(0.15f), 1);
    int result = 0;
    EXPECT_TRUE(Sprites(fx, &result).empty());
    EXPECT_EQ(result, 1);
}

TEST_F(cFXPSRunTest, AJumpOfTheEffectEmitsNothingThatFrame)
{
    cFXPS* fx = PS("PSDebit(0, 10)\nPSLife(0, 9, 9)");
    fx->Update(0.15f);
    ASSERT_EQ(fx->m_nParticles, 1);
    fx->m_vPos = tVect3(2.4f, 0, 0);   // 5.76: not a jump
    fx->Update(0.15f);
    EXPECT_EQ(fx->m_nParticles, 2);
    fx->m_vPos = tVect3(4.9f, 0, 0);   // 6.25 from the last emission
    fx->Update(0.15f);
    EXPECT_EQ(fx->m_nParticles, 2);
    EXPECT_TRUE(FXVectNear(fx->m_vGenPos, tVect3(4.9f, 0, 0)));
    fx->Update(0.15f);
    EXPECT_EQ(fx->m_nParticles, 3);
}

TEST_F(cFXPSRunTest, EmissionEdgeCases)
{
    struct
    {
        const char* body;
        int frames;
        int expected;
        int born = -1;   // newborns of the last frame in a full container (-1: not counted)
    } const cases[] = {
        {"PSBurst(2, 2, 0)\nPSDebit(0, 10)", 1, 0},          // no life keys: retired when born
        {"PSBurst(5, 5, 0)\nPSLife(0, 9, 9)", 3, 5},         // no rate keys: bursts only
        {"PSBurst(5, 0, 0)\nPSLife(0, 9, 9)", 2, 0},         // burst maximum 0: no burst
        {"PSBurst(4, 2, 0)\nPSLife(0, 9, 9)", 1, 4},         // maximum below the minimum: the minimum
        {"PSDebit(0, 10)\nPSLife(0, 9, 9)", 4, 4},           // 10 per second at 0.15 s: one a frame
        {"PSParticles(3)\nPSBurst(5, 5, 0)\nPSLife(0, 9, 9)", 1, 3},
        {"PSParticles(0)\nPSGenerator(1)\nPSBurst(2, 2, 0)\nPSDebit(0, 10)\nPSLife(0, 9, 9)", 2, 0},
        {"PSParticles(0)\nPSGenerator(2)\nPSBurst(2, 2, 0)\nPSDebit(0, 10)\nPSLife(0, 9, 9)", 2, 0},
        {"PSDebit(0, 1e30)\nPSParticles(4)\nPSGenerator(2)\nPSLife(0, 9, 9)", 1, 4},   // a runaway rate
        // ... in the largest container, by every rule: a frame's million
        // births, at the cost of a container's worth, leave the newborns of
        // the rule: every place; the places a draw of 0 .. 32767 reaches and
        // the last; the first and the last (the others are never picked)
        {"PSDebit(0, 1e30)\nPSParticles(65535)\nPSGenerator(1)\nPSLife(0, 9, 9)", 2, 65535, 65535},
        {"PSDebit(0, 1e30)\nPSParticles(65535)\nPSGenerator(2)\nPSLife(0, 9, 9)", 2, 65535, 32769},
        {"PSDebit(0, 1e30)\nPSParticles(65535)\nPSGenerator(3)\nPSLife(0, 9, 9)", 2, 65535, 2},
    };
    for (const auto& c : cases)
    {
        cFXPS* fx = PS(c.body);
        for (int f = 0; f < c.frames; ++f)
            fx->Update(0.15f);
        EXPECT_EQ(fx->m_nParticles, c.expected) << c.body;
        if (c.born >= 0)
        {
            // Born in the last frame: time about 0 (the others have aged a frame).
            const std::vector<float> t = Times(fx);
            const long born = std::count_if(t.begin(), t.end(), [](float time) { return time < 0.075f; });
            EXPECT_EQ(born, c.born) << c.body;
        }
        if (c.expected == 0)
        {
            EXPECT_TRUE(Sprites(fx).empty()) << c.body;
        }
    }
}

TEST_F(cFXPSRunTest, FullContainerRules)
{
    // Three frames fill three places (times 0.3, 0.15, 0); the fourth frame
    // ages them to 0.45, 0.3, 0.15 and needs a place.
    for (int rule = 0; rule <= 2; ++rule)
    {
        cFXPS* fx = PS("PSParticles(3)\nPSDebit(0, 10)\nPSLife(0, 9, 9)\nPSGenerator(" + std::to_string(rule) + ")");
        for (int f = 0; f < 4; ++f)
            fx->Update(0.15f);
        ASSERT_EQ(fx->m_nParticles, 3);
        std::vector<float> t = Times(fx);
        std::sort(t.begin(), t.end());
        if (rule == 0)
        {
            EXPECT_NEAR(t[0], 0.15f, 1e-5f);   // nothing new
            EXPECT_NEAR(t[2], 0.45f, 1e-5f);
        }
        else if (rule == 1)
        {
            EXPECT_EQ(t[0], 0.0f);             // the oldest gave its place
            EXPECT_NEAR(t[1], 0.15f, 1e-5f);
            EXPECT_NEAR(t[2], 0.3f, 1e-5f);
        }
        else
        {
            EXPECT_EQ(t[0], 0.0f);             // some particle gave its place
            EXPECT_EQ(std::count(t.begin(), t.end(), 0.0f), 1);
        }
    }
}

TEST_F(cFXPSRunTest, PauseFreezeAndStop)
{
    const char* body = "PSDebit(0, 10)\nPSLife(0, 0.5, 0.5)\nPSVelBox(1, 0, 0, 0, 0, 0)";
    cFXPS* paused = PS(body);
    cFXPS* frozen = PS(body);
    cFXPS* stopped = PS(body);
    for (cFXPS* fx : {paused, frozen, stopped})
        fx->Update(0.15f);
    paused->SendCmd(FXCMD_PAUSE);
    frozen->SendCmd(FXCMD_FREEZE);
    stopped->SendCmd(FXCMD_STOP);
    const float age = paused->m_fTime;
    paused->Update(0.15f);
    EXPECT_EQ(paused->m_nParticles, 1);   // moves, emits nothing, does not age
    EXPECT_NEAR(paused->m_pParticles[0].pos.x, 0.15f, 1e-5f);
    EXPECT_EQ(paused->m_fTime, age);
    for (int f = 0; f < 10; ++f)
        EXPECT_EQ(paused->Update(0.15f), 0);   // never finishes by itself

    frozen->Update(0.15f);
    EXPECT_EQ(frozen->m_pParticles[0].pos.x, 0.0f);
    EXPECT_EQ(Sprites(frozen).size(), 1u);

    int results[4];
    for (int& r : results)
        r = stopped->Update(0.15f);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(results[3], 1);   // the particle died at 0.6 s
    EXPECT_EQ(stopped->m_nStatus, FXSTATUS_REMOVE);
}

TEST_F(cFXPSRunTest, ShapesAndVelocityTypes)
{
    // Box of size 0 and no velocity: motionless at the origin.
    cFXPS* still = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)", tVect3(3, 4, 5));
    still->Update(0.1f);
    EXPECT_TRUE(FXVectNear(*still->GetPPos(0), tVect3(3, 4, 5), 0.0f));
    EXPECT_TRUE(FXVectNear(*still->GetPVel(0), tVect3(0, 0, 0), 0.0f));

    // Cone 0 along the turned local z axis at exactly speed 5, started 2 units out.
    cFXPS* cone = Make("cone", "FXInfo(1, \"cone\", CLASSID_CFXPS)\nPSBurst(1, 1, 0)\nPSLife(0, 9, 9)\n"
                               "PSVelType(1)\nPSVelCone(0, 5, 5, 2)");
    cone->m_vRot = tVect3(0, 90, 0);
    cone->Init();
    cone->Update(0.1f);
    EXPECT_TRUE(FXVectNear(*cone->GetPVel(0), tVect3(5, 0, 0)));
    EXPECT_TRUE(FXVectNear(*cone->GetPPos(0), tVect3(2.5f, 0, 0)));

    // Radial from a sphere of radius 2: outward, its length the multiplier.
    cFXPS* radial = PS("PSBurst(8, 8, 0)\nPSLife(0, 9, 9)\nPSShapeType(1)\nPSShapeSphere(2, 0)\n"
                       "PSVelType(2)\nPSVelMul(0, 3)", tVect3(1, 1, 1));
    radial->Update(0.0f);
    ASSERT_EQ(radial->m_nParticles, 8);
    for (int i = 0; i < 8; ++i)
    {
        const tVect3 out = *radial->GetPPos(i) - tVect3(1, 1, 1);
        EXPECT_NEAR(VectLen(out), 2.0f, 1e-4f);
        EXPECT_TRUE(FXVectNear(*radial->GetPVel(i), out * 1.5f)) << i;
    }

    // The emitter's own motion, by the inheritance factor: 0.3 units in
    // 0.15 s is a velocity of 2, half of it inherited.
    cFXPS* inherit = PS("PSDebit(0, 10)\nPSLife(0, 9, 9)\nPSVelInherit(0.5)");
    inherit->Update(0.15f);
    EXPECT_TRUE(FXVectNear(*inherit->GetPVel(0), tVect3(0, 0, 0), 0.0f));   // the first frame has no motion
    inherit->m_vPos = tVect3(0.3f, 0, 0);
    inherit->Update(0.15f);
    ASSERT_EQ(inherit->m_nParticles, 2);
    EXPECT_TRUE(FXVectNear(*inherit->GetPVel(1), tVect3(1, 0, 0)));

    // Velocity types without a rule give none; a ring lies in the box's x-y ellipse.
    cFXPS* none = PS("PSBurst(4, 4, 0)\nPSLife(0, 9, 9)\nPSVelType(5)\nPSVelBox(1, 2, 3, 1, 1, 1)\n"
                     "PSShapeType(2)\nPSShapeBox(4, 2, 0)");
    none->Update(0.0f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(FXVectNear(*none->GetPVel(i), tVect3(0, 0, 0), 0.0f));
        const tVect3 p = *none->GetPPos(i);
        EXPECT_NEAR(p.x * p.x / 4.0f + p.y * p.y, 1.0f, 1e-4f);
        EXPECT_EQ(p.z, 0.0f);
    }
}

TEST_F(cFXPSRunTest, FrictionTypesAtLongSteps)
{
    struct
    {
        const char* friction;
        float expectedX;   // of a velocity of 10 after one step of 0.6 s
    } const cases[] = {
        {"PSFriction(0, 5)", 10.0f},
        {"PSFriction(1, 2)", 0.0f},    // k dt = 1.2: the whole velocity goes
        {"PSFriction(2, 0.5)", 8.5f},  // coefficient 0.25
        {"PSFriction(3, 2)", 0.0f},
        {"PSFriction(1, 0.5)", 7.0f},
    };
    for (const auto& c : cases)
    {
        cFXPS* fx = PS(std::string(c.friction) + "\nPSGForce(0, -10, 0)\nPSParticles(1)");
        fx->m_nParticles = 1;
        tParticlePS& p = fx->m_pParticles[0];
        p.vel = tVect3(10, 0, 0);
        p.life = 100.0f;
        fx->UpdateOneParticle(0, 0.6f);
        EXPECT_NEAR(p.vel.x, c.expectedX, 1e-4f) << c.friction;
        EXPECT_NEAR(p.vel.y, -6.0f, 1e-4f) << c.friction;   // gravity stays
    }
}

TEST_F(cFXPSRunTest, BirthDrawsInItsFixedOrderAndColourRules)
{
    // Nothing else draws: the burst's draw, then sixteen for the colour
    // (alpha, red, green, blue from calls 1, 8, 11 and 14).
    crt_srand(77);
    cFXPS* fx = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSColorUse(0, 0, 0, 0, 0, 0)");
    crt_srand(77);
    crt_rand();
    uint32_t ch[17];
    for (int k = 1; k <= 16; ++k)
        ch[k] = uint32_t(float(crt_rand()) / 32767.0f * 255.0f);
    crt_srand(77);
    fx->Update(0.1f);
    EXPECT_EQ(*fx->GetPColor(0), ch[1] << 24 | ch[8] << 16 | ch[11] << 8 | ch[14]);

    // Bits 2 and 4: bit 2 wins; bit 3 sets alpha from the keys.
    cFXPS* keyed = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSColor(0, 0.5, 0.5, 0.5, 0.5)\nPSColorUse(0, 0, 1, 1, 1, 0)");
    keyed->Update(0.1f);
    EXPECT_EQ(*keyed->GetPColor(0), 0x7F7F7F7Fu);

    // Over life: the keys at the life fraction times the base colour.
    cFXPS* life = PS("PSBurst(1, 1, 0)\nPSLife(0, 1, 1)\nPSColor(0, 1, 0, 0, 1, 1, 0, 0, 1, 0)\n"
                     "PSBaseColor(1, 1, 0.5, 1)");
    life->Update(0.5f);
    EXPECT_EQ(*life->GetPColor(0), 0x7F7F003Fu);
    // A step that ends the life keeps the old colour, size and rotation.
    life->UpdateOneParticle(0, 0.6f);
    EXPECT_EQ(*life->GetPColor(0), 0x7F7F003Fu);

    // Channels beyond 0 .. 1 are held at the byte's ends.
    cFXPS* bright = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSBaseColor(3, -2, 0.5, 9)");
    bright->Update(0.1f);
    EXPECT_EQ(*bright->GetPColor(0), 0xFFFF007Fu);

    // A random alpha around base 0.9 by key 0.5 stays in 0.4 .. 1.0.
    cFXPS* around = PS("PSParticles(300)\nPSBurst(300, 300, 0)\nPSLife(0, 9, 9)\nPSColor(0, 1, 1, 1, 0.5)\n"
                       "PSBaseColor(1, 1, 1, 0.9)\nPSColorUse(0, 0, 0, 0, 0, 1)");
    around->Update(0.1f);
    int top = 0;
    for (int i = 0; i < 300; ++i)
    {
        const uint32_t a = *around->GetPColor(i) >> 24;
        EXPECT_GE(a, 102u);
        top += a == 255;
    }
    EXPECT_GT(top, 0);
}

TEST_F(cFXPSRunTest, DrawTypesFlipsAndLighting)
{
    // Line from the effect: nothing for a particle at the effect; a streak:
    // nothing for a particle that has not moved.
    cFXPS* line = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSType(1)\nPSSize(0, 1)");
    line->Update(0.1f);
    EXPECT_TRUE(Sprites(line).empty());
    line->m_pParticles[0].pos = tVect3(0, 1, 0);
    EXPECT_EQ(Sprites(line).size(), 1u);
    cFXPS* streak = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSType(2)\nPSSize(0, 1)");
    streak->Update(0.1f);
    EXPECT_TRUE(Sprites(streak).empty());
    streak->m_pParticles[0].oldPos = tVect3(0, 0, 1);
    EXPECT_EQ(Sprites(streak).size(), 1u);

    // Flips mirror the rectangle; the rectangle keys step.
    cFXPS* flip = PS("PSBurst(1, 1, 0)\nPSLife(0, 1, 1)\nPSSize(0, 1)\n"
                     "PSRect(0, 0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 1, 1)");
    flip->Update(0.2f);
    struct
    {
        uint8_t bits;
        float u0, v0;
    } const flips[] = {{0, 0.0f, 0.0f}, {1, 0.5f, 0.0f}, {2, 0.0f, 0.5f}, {3, 0.5f, 0.5f}};
    for (const auto& c : flips)
    {
        flip->m_pParticles[0].flip = c.bits;
        const std::vector<tFXPSSprite> s = Sprites(flip);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].u0, c.u0) << int(c.bits);
        EXPECT_EQ(s[0].v0, c.v0) << int(c.bits);
    }

    // Without a known shader the effect runs and draws nothing.
    cFXPS* blind = Make("blind", "FXInfo(1, \"blind\", CLASSID_CFXPS)\nPSShader(\"nowhere\")\nPSBurst(1, 1, 0)");
    blind->Init();
    EXPECT_EQ(blind->Update(0.1f), 0);
    int result = 0;
    EXPECT_TRUE(Sprites(blind, &result).empty());
    EXPECT_EQ(result, -1);

    // Lighting: none 1; ambient without a world from the light engine; the
    // surface 100 units below when there is one (white while the manager's
    // surface colours are off).
    cFXPS* lit = PS("PSLighting(2)", tVect3(160, 100, 160));
    EXPECT_EQ(lit->GetLightFactor(), 1.0f);   // no light engine
    lightEngine = snew<cLightEngine>();
    lit->SendCmd(FXCMD_RESET);
    const tColor ambient = lightEngine->GetAmbientColour();
    const float level = std::max(0.2f, (ambient.r + ambient.g + ambient.b) / 3.0f);
    ASSERT_LT(level, 1.0f);
    EXPECT_NEAR(lit->GetLightFactor(), level, 1e-6f);
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&room);
    fxManager->UseSurfaceColor(0);
    lit->SendCmd(FXCMD_RESET);
    EXPECT_EQ(lit->GetLightFactor(), 1.0f);   // the floor 36 units below
    lit->m_vPos = tVect3(160, 180, 160);      // nothing within 100 units below
    lit->SendCmd(FXCMD_RESET);
    EXPECT_NEAR(lit->GetLightFactor(), level, 1e-6f);
    cFXPS* ambientOnly = PS("PSLighting(1)", tVect3(160, 100, 160));
    EXPECT_NEAR(ambientOnly->GetLightFactor(), level, 1e-6f);
    fxManager->SetBsp(nullptr);
    quietsdelete(lightEngine);
}

namespace {

// A generator modifier of the tests: makes every other particle itself
// (at a place of its own) and refuses the rest.
class cFXPSTestGenerator : public cModBase
{
public:
    cFXPSTestGenerator() : cModBase(CLASSID_CMODGENERATOR, MODCALL_GENERATOR) {}
    int Do() override
    {
        if (m_nCalls++ % 2)
            return -1;
        cFXPS* fx = static_cast<cFXPS*>(m_pFX);
        tParticlePS& p = fx->GetParticles()[m_nIndex];
        p = tParticlePS();
        p.pos = tVect3(7, 7, 7);
        p.life = 5.0f;
        p.scale = 1.0f;
        m_fractions.push_back(m_fExchange[0]);
        return 0;
    }
    int m_nCalls = 0;
    std::vector<float> m_fractions;
};

}   // namespace

TEST_F(cFXPSRunTest, AGeneratorModifierTakesOverBirths)
{
    cFXPS* fx = Make("gen", "FXInfo(1, \"gen\", CLASSID_CFXPS)\nPSShader(\"psSprite\")\nPSBurst(4, 4, 0)");
    cFXPSTestGenerator* gen = snew<cFXPSTestGenerator>();
    fx->AddMod(gen);
    fx->Init();
    fx->Update(0.1f);
    EXPECT_EQ(gen->m_nCalls, 4);
    ASSERT_EQ(fx->m_nParticles, 2);   // only the births it made count
    EXPECT_TRUE(FXVectNear(*fx->GetPPos(0), tVect3(7, 7, 7)));
    ASSERT_EQ(gen->m_fractions.size(), 2u);
    EXPECT_EQ(gen->m_fractions[0], 0.0f);
    EXPECT_EQ(gen->m_fractions[1], 0.5f);   // k / count of the batch
}

TEST_F(cFXPSRunTest, DebugTextTurnsRedWhenTheContainerIsFull)
{
    cFXPS* fx = PS("PSParticles(3)\nPSDebit(0, 10)\nPSLife(0, 9, 9)");
    cFont font;
    fx->DrawDebugInfo(0, 0, nullptr);
    for (int f = 0; f < 4; ++f)
    {
        fx->Update(0.15f);
        fx->DrawDebugInfo(10, 20, &font);
        EXPECT_EQ(font.m_nColor, fx->m_nParticles == 3 ? 0xFFFF0000u : 0xFFFFFFFFu) << f;
        EXPECT_EQ(font.m_fScaleX, 0.7f);
    }
}

TEST_F(cFXPSRunTest, LocalSpaceFollowsTheEffectWorldSpaceStays)
{
    const char* body = "PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSSize(0, 1)\nPSVelBox(1, 0, 0, 0, 0, 0)\nPSSpace(";
    cFXPS* local = PS(std::string(body) + "1)");
    cFXPS* world = PS(std::string(body) + "0)");
    for (cFXPS* fx : {local, world})
    {
        fx->Update(0.5f);
        fx->m_vPos = tVect3(10, 0, 0);
        fx->m_vRot = tVect3(0, 90, 0);
    }
    // Local (0.5, 0, 0) turned by 90 degrees about y, then moved.
    const std::vector<tFXPSSprite> a = Sprites(local);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(FXVectNear(a[0].centre, tVect3(10, 0, -0.5f)));
    const std::vector<tFXPSSprite> b = Sprites(world);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(FXVectNear(b[0].centre, tVect3(0.5f, 0, 0)));
    // The local bound is the effect's turned box.
    local->Update(0.0f);
    EXPECT_NEAR(local->m_Bound.max.x, 11.0f, 1e-4f);
    EXPECT_NEAR(local->m_Bound.min.z, -1.5f, 1e-4f);
}

TEST_F(cFXPSRunTest, ParticlesBounceOffTheFloorAndPassMeshEntities)
{
    // A generated room: its floor is the plane y = 64.
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&room);
    for (const auto& c : {std::make_pair(1.0f, tVect3(3, 20, 0)), std::make_pair(0.0f, tVect3(3, 0, 0))})
    {
        cFXPS* fx = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSColision(1, " + std::to_string(c.first) +
                           ", 0)\nPSVelBox(3, -20, 0, 0, 0, 0)",
                       tVect3(160, 80, 160));
        fx->Update(0.5f);   // y 70
        ASSERT_NEAR(fx->GetPPos(0)->y, 70.0f, 1e-3f);
        fx->Update(0.5f);   // through the floor: back to 70 with the velocity reflected
        EXPECT_NEAR(fx->GetPPos(0)->y, 70.0f, 1e-3f) << c.first;
        EXPECT_TRUE(FXVectNear(*fx->GetPVel(0), c.second, 1e-3f)) << c.first;
    }
    // Jitter turns the bounced direction and keeps the speed; a step that
    // starts inside solid space only reverses the velocity.
    cFXPS* jitter = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSColision(1, 1, 0.5)\nPSVelBox(0, -20, 0, 0, 0, 0)",
                       tVect3(160, 80, 160));
    jitter->Update(0.5f);
    jitter->Update(0.5f);
    EXPECT_NEAR(VectLen(*jitter->GetPVel(0)), 20.0f, 1e-3f);
    EXPECT_GT(std::fabs(jitter->GetPVel(0)->x) + std::fabs(jitter->GetPVel(0)->z), 0.0f);
    cFXPS* inside = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSColision(1, 1, 0)\nPSVelBox(0, -20, 0, 0, 0, 0)",
                       tVect3(160, 30, 160));
    inside->Update(0.1f);
    const tVect3 before = *inside->GetPVel(0);
    ASSERT_NEAR(std::fabs(before.y), 20.0f, 1e-4f);
    inside->UpdateOneParticle(0, 0.01f);
    EXPECT_TRUE(FXVectNear(*inside->GetPVel(0), -before));

    // Unbounded motion from a script is not cast through the world.
    cFXPS* wild = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSColision(1, 1, 0)\nPSVelBox(0, -1e38, 0, 0, 0, 0)",
                     tVect3(160, 80, 160));
    wild->Update(1e10f);
    wild->Update(0.1f);
    EXPECT_EQ(wild->m_nParticles, 1);

    // A collision modifier replaces the world test: the particle passes the floor.
    cFXPS* modded = PS("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSColision(1, 1, 0)\nPSVelBox(0, -20, 0, 0, 0, 0)",
                       tVect3(160, 80, 160));
    cFXPSTestForce* colider = snew<cFXPSTestForce>(tVect3(0, 0, 0));
    colider->m_nCallMask = MODCALL_COLISION;
    modded->AddMod(colider);
    modded->Update(0.5f);
    modded->Update(0.5f);
    EXPECT_NEAR(modded->GetPPos(0)->y, 60.0f, 1e-3f);
    EXPECT_EQ(colider->m_nCalls, 3);   // birth step, then two frames
    fxManager->SetBsp(nullptr);

    // The entity rule: a mesh model lets the particle pass; a brush model or none does not.
    cFXPSTestEntity entity;
    tRayHitInfo hit = {};
    hit.type = RAYHIT_ENTITY;
    hit.entity = &entity;
    EXPECT_EQ(FXPSHitPasses(hit), 0);
    cFXPSTestModel mesh(MODEL_TYPE_MESH), brush(MODEL_TYPE_BRUSH);
    entity.HoldModel(&mesh);
    EXPECT_EQ(FXPSHitPasses(hit), 1);
    entity.HoldModel(&brush);
    EXPECT_EQ(FXPSHitPasses(hit), 0);
    hit.type = RAYHIT_SURFACE;
    entity.HoldModel(&mesh);
    EXPECT_EQ(FXPSHitPasses(hit), 0);
    entity.HoldModel(nullptr);
}
