// The force and emission modifiers on particle systems made from scripts:
// the pulls, the random forces, births by camera distance and speed, the
// input mapping, and the refusal of particle-system modifiers elsewhere.
#include <cmath>

#include "fx/fx_mod_emit.h"
#include "fx/fx_mod_force.h"
#include "fx_bone_test_support.h"
#include "render/render_camera.h"

namespace {

// Fixture for the modifier tests. Most tests attach a modifier made in C++ through PS, set its
// fields directly, choose a particle with m_nIndex, call Do or Update by hand, and read the result
// from m_fExchange or from the effect's keys.
class cFXModTest : public cFXBoneTest
{
protected:
    // The pole stands 10 units along x, so a particle at x = 5 is pulled in +x and one at x = 9.95
    // is 0.05 away from it.
    void AddBones() override { AddSkeletonBone(m_skel, "pole", m_root, tVect3(10, 0, 0)); }
    // An initialised particle system with room for 8 particles and mod attached.
    cFXPS* PS(const char* name, cModBase* mod)
    {
        // PSDebit(0, 3) and PSLife(0, 9, 9) give one key each. The speeder and input tests start
        // from these values, a rate of 3 and a life of 9, so changing them here changes their
        // expected numbers.
        cFXPS* fx = Make(name, std::string("FXInfo(1, \"") + name +
                                   "\", CLASSID_CFXPS)\nPSParticles(8)\nPSDebit(0, 3)\nPSLife(0, 9, 9)");
        EXPECT_NE(fx, nullptr);
        // The modifier is attached before Init. The tests never free it themselves after this
        // call.
        EXPECT_EQ(fx->AddMod(mod), 1);
        fx->Init();
        return fx;
    }
    // The force a modifier left in its first three exchange slots, as a vector.
    static tVect3 Exchange(const cModBase* mod)
    {
        return tVect3(mod->m_fExchange[0], mod->m_fExchange[1], mod->m_fExchange[2]);
    }
};

TEST_F(cFXModTest, ParticleSystemModifiersAreRefusedOnOtherKinds)
{
    // Generator, lod debit, speeder and input need a particle system (CFXPS or CFXPST), while
    // magnets and perturbator also attach to CFXBASE and CFXGS.
    struct Case
    {
        uint32_t mod;
        uint32_t fx;
        int attached;
    } cases[] = {
        {CLASSID_CMODGENERATOR, CLASSID_CFXBASE, 0}, {CLASSID_CMODLODDEBIT, CLASSID_CFXONE, 0},
        {CLASSID_CMODSPEEDER, CLASSID_CFXGS, 0},     {CLASSID_CMODINPUT, CLASSID_CFXBASE, 0},
        {CLASSID_CMODGENERATOR, CLASSID_CFXPST, 1},  {CLASSID_CMODINPUT, CLASSID_CFXPS, 1},
        {CLASSID_CMODMAGNETS, CLASSID_CFXBASE, 1},   {CLASSID_CMODPERTURBATOR, CLASSID_CFXGS, 1},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Each case needs its own effect name, because the name is both the script function and
        // the FXInfo name.
        const std::string name = "k" + std::to_string(n++);
        cFXBase* fx = Make<cFXBase>(name, "FXInfo(1, \"" + name + "\", " + std::to_string(c.fx) + ")\nFXMod(" +
                                              std::to_string(c.mod) + ")");
        // A refused FXMod does not fail the script: the effect is still created, just with no
        // modifier on it.
        ASSERT_NE(fx, nullptr) << name;
        EXPECT_EQ(fx->m_nMods, c.attached) << name;
        if (c.attached)
        {
            EXPECT_EQ(fx->m_pMods[0]->m_nClassID, c.mod);
            EXPECT_EQ(fx->m_pMods[0]->m_nCallMask, ModCallMaskOf(c.mod));
            EXPECT_EQ(fx->m_pMods[0]->m_pFX, fx);
        }
    }
    // A modifier that reaches a non-particle effect anyway refuses to act on it.
    cFXBase plain;
    cModSpeeder speeder;
    // Setting m_pFX by hand goes around the check made when a modifier is attached, so Do and
    // Update must check the kind of effect themselves.
    speeder.m_pFX = &plain;
    EXPECT_EQ(speeder.Do(), -1);
    cModInput input;
    input.m_pFX = &plain;
    // 5 differs from the applied value of 1 and the flags are set, so Update has work waiting.
    // m_fApplied staying at 1 shows that it left before recording the input.
    input.m_fInput = 5.0f;
    input.m_nFlags = 0x3f;
    EXPECT_EQ(input.Update(0.1f), 0);
    EXPECT_EQ(input.m_fApplied, 1.0f);
}

// The point sits at the origin here, so a particle at +x gets a negative x pull. At half the
// radius, falloffs 1, 2 and 3 give 0.5, 0.25 and 0.125, the powers of one half, while 7 gives the
// full 1.0. At the point itself there is no direction, and the pull is 0.
TEST_F(cFXModTest, MagnetPointPullsInsideItsRadiusOnly)
{
    cModMagnetS* mod = snew<cModMagnetS>();
    cFXPS* fx = PS("ms", mod);
    ASSERT_NE(fx, nullptr);
    struct Case
    {
        float x;
        int falloff;
        float radius;
        int world;
        float pull;   // x component, toward the point
    } cases[] = {
        {0.5f, 1, 1.0f, 0, -0.5f},  {1.0f, 1, 1.0f, 0, 0.0f},  {3.0f, 1, 1.0f, 0, 0.0f},
        {0.5f, 2, 1.0f, 0, -0.25f}, {0.5f, 3, 1.0f, 0, -0.125f}, {0.5f, 7, 1.0f, 0, -1.0f},
        {0.5f, 1, 1.0f, 1, -0.5f},  {0.0f, 1, 1.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        mod->m_nFalloff = c.falloff;
        mod->m_fRadius = c.radius;
        mod->m_bWorld = c.world;
        // Do reads the position of this slot. The test writes the slot directly, so no particle
        // has to be born first.
        mod->m_nIndex = 3;
        *fx->GetPPos(3) = tVect3(c.x, 0, 0);
        // Being out of range is a success with a zero force, not an error. Do must overwrite the
        // exchange, or the second case would still read -0.5 from the first.
        EXPECT_EQ(mod->Do(), 0);
        EXPECT_NEAR(Exchange(mod).x, c.pull, 1e-5f) << c.x << " falloff " << c.falloff;
        EXPECT_EQ(Exchange(mod).y, 0.0f);
    }
    // Relative to the effect: the point moves with it; in world terms it stays.
    fx->m_vPos = tVect3(0, 5, 0);
    *fx->GetPPos(3) = tVect3(0, 5.5f, 0);
    // The radius is still 1 from the last case. Relative to the effect at y = 5 the particle is
    // 0.5 away and is pulled by -0.5; in world terms it is 5.5 from the point and out of reach.
    mod->m_bWorld = 0;
    mod->m_nFalloff = 1;
    EXPECT_EQ(mod->Do(), 0);
    EXPECT_NEAR(Exchange(mod).y, -0.5f, 1e-5f);
    mod->m_bWorld = 1;
    EXPECT_EQ(mod->Do(), 0);
    EXPECT_EQ(Exchange(mod).y, 0.0f);
    // A radius not above 0 is refused and leaves the old exchange.
    mod->m_fExchange[0] = 7.0f;
    mod->m_fRadius = 0.0f;
    EXPECT_EQ(mod->Do(), -1);
    EXPECT_EQ(mod->m_fExchange[0], 7.0f);
}

// Outside the radius each bone pulls with length 1 whatever the distance. Inside it the pull is
// the distance raised to the falloff, not divided by the radius: at 0.05 from the pole, falloff 1
// gives 0.05 and falloff 2 gives 0.0025.
TEST_F(cFXModTest, MagnetBonesPullWithUnitLengthOutsideTheRadius)
{
    cModMagnet* mod = snew<cModMagnet>();
    cFXPS* fx = PS("mb", mod);
    ASSERT_NE(fx, nullptr);
    mod->m_nIndex = 0;
    *fx->GetPPos(0) = tVect3(5, 0, 0);
    EXPECT_EQ(mod->Do(), -1);   // no effect bone: nothing found, nothing written
    EXPECT_EQ(Exchange(mod), tVect3(0, 0, 0));
    fx->m_pOwner = m_bone;
    // The magnet finds its bones through the magnetic names on the effect's owner, which is why
    // the owner is set first.
    m_bone->AddMagnetic("pole");
    m_bone->AddMagnetic("nothing");   // a name that finds nothing is skipped
    EXPECT_EQ(mod->Do(), 0);
    EXPECT_NEAR(Exchange(mod).x, 1.0f, 1e-5f);
    *fx->GetPPos(0) = tVect3(9.95f, 0, 0);
    EXPECT_EQ(mod->Do(), 0);
    EXPECT_NEAR(Exchange(mod).x, 0.05f, 1e-4f);
    mod->m_nFalloff = 2;
    EXPECT_EQ(mod->Do(), 0);
    EXPECT_NEAR(Exchange(mod).x, 0.0025f, 1e-5f);
    // The same pole twice pulls twice.
    m_bone->AddMagnetic("pole");
    mod->m_nFalloff = 1;
    *fx->GetPPos(0) = tVect3(5, 0, 0);
    EXPECT_EQ(mod->Do(), 0);
    EXPECT_NEAR(Exchange(mod).x, 2.0f, 1e-5f);
    // The bone belongs to the fixture, so the effect lets go of it before teardown.
    fx->m_pOwner = nullptr;
}

TEST_F(cFXModTest, PerturbatorDrawsWithinItsRangesAndRate)
{
    cModPerturbator* mod = snew<cModPerturbator>();
    cFXPS* fx = PS("pt", mod);
    ASSERT_NE(fx, nullptr);
    mod->m_fForceMin = 0.1f;
    mod->m_fForceMax = 0.2f;
    int negative = 0;
    // 300 calls draw 900 signs, about 450 of them negative. The limits of 350 and 550 lie more
    // than six standard deviations out, so a fair sign stays well inside them.
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ(mod->Do(), 0);
        for (int c = 0; c < 3; ++c)
        {
            const float m = std::fabs(mod->m_fExchange[c]);
            EXPECT_GE(m, 0.1f);
            EXPECT_LE(m, 0.2f);
            negative += mod->m_fExchange[c] < 0.0f;
        }
    }
    EXPECT_GT(negative, 350);
    EXPECT_LT(negative, 550);

    // Magnitude then sign, per component in x, y, z order.
    crt_srand(5);
    ASSERT_EQ(mod->Do(), 0);
    // Seeding again with the same value replays the sequence Do has just used. An extra draw
    // before or between the components would shift every later value.
    crt_srand(5);
    for (int c = 0; c < 3; ++c)
    {
        const float magnitude = 0.1f + FXRandUnit() * 0.1f;
        // An even number makes the component negative. The magnitude has to be drawn first, as
        // both draws come from the same stream.
        const float expected = crt_rand() % 2 == 0 ? -magnitude : magnitude;
        EXPECT_FLOAT_EQ(mod->m_fExchange[c], expected) << c;
    }

    // Negative multipliers 0: only positive components remain; jitter stays in range.
    mod->m_fForceMin = 0.0f;
    // Slots 0, 2 and 4 scale negative x, y and z, and the odd slots scale the positive side. With
    // zeros here a negative draw becomes 0 instead of changing sign.
    mod->m_fAxisMul[0] = mod->m_fAxisMul[2] = mod->m_fAxisMul[4] = 0.0f;
    mod->m_fJitter = 0.5f;
    mod->m_nIndex = 2;
    // Jitter moves the particle itself, so its position is put back to (1, 1, 1) on every pass.
    // Otherwise the offsets would add up and leave the 0.5 range.
    for (int i = 0; i < 100; ++i)
    {
        *fx->GetPPos(2) = tVect3(1, 1, 1);
        ASSERT_EQ(mod->Do(), 0);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_GE(mod->m_fExchange[c], 0.0f);
            EXPECT_LE(mod->m_fExchange[c], 0.2f);
        }
        const tVect3 p = *fx->GetPPos(2);
        EXPECT_LE(std::fabs(p.x - 1), 0.5f);
        EXPECT_LE(std::fabs(p.z - 1), 0.5f);
    }

    // A rate of 2 acts once the accumulated frame time reaches 0.5 s.
    mod->m_fJitter = 0.0f;
    mod->m_fRate = 2.0f;
    // Update gives the effect the 0.2 s frame time that Do adds up. The accumulator is cleared
    // afterwards so that the count starts from zero.
    fx->Update(0.2f);
    mod->m_fTimeAcc = 0.0f;
    ASSERT_EQ(mod->Do(), 0);
    EXPECT_EQ(Exchange(mod), tVect3(0, 0, 0));
    ASSERT_EQ(mod->Do(), 0);
    EXPECT_EQ(Exchange(mod), tVect3(0, 0, 0));
    EXPECT_NEAR(mod->m_fTimeAcc, 0.4f, 1e-6f);
    // The first two calls reach 0.2 s and 0.4 s, which times 2 is 0.4 and 0.8, both below 1. The
    // third acts and resets the accumulator to 0, so the extra 0.1 s is not carried over.
    ASSERT_EQ(mod->Do(), 0);   // 0.6 s x 2 >= 1
    EXPECT_EQ(mod->m_fTimeAcc, 0.0f);
}

TEST_F(cFXModTest, LodDebitThinsBirthsWithCameraDistance)
{
    cModLodDebit* mod = snew<cModLodDebit>();
    cFXPS* fx = PS("lod", mod);
    ASSERT_NE(fx, nullptr);
    // At the default near distance of 4 every birth passes, and at 20.5 none does. At 12 about
    // half of the 400 pass, and the band of 40 either side of 200 is four standard deviations
    // wide.
    struct Case
    {
        float distance;
        int low, high;   // births of 400
    } cases[] = {{4.0f, 400, 400}, {12.0f, 160, 240}, {20.5f, 0, 0}};
    for (const Case& c : cases)
    {
        cRenderCamera camera;
        camera.SetPosition(tVect3(0, 0, c.distance));
        render->SetCamera(camera);
        int born = 0;
        for (int i = 0; i < 400; ++i)
        {
            mod->m_nIndex = i % 8;
            // Do answers 0 to let the birth happen and another value to prevent it.
            born += mod->Do() == 0;
        }
        EXPECT_GE(born, c.low) << c.distance;
        EXPECT_LE(born, c.high) << c.distance;
    }
}

TEST_F(cFXModTest, SpeederScalesNewParticlesAndTheRate)
{
    cModSpeeder* mod = snew<cModSpeeder>();
    cFXPS* fx = PS("sp", mod);
    ASSERT_NE(fx, nullptr);
    mod->m_fLifeFactor = 2.0f;
    mod->m_fScaleFactor = 4.0f;
    mod->m_fVelFactor = 6.0f;
    // Speed is the distance from m_vOldPos to m_vPos divided by m_fFrameTime. All three are set by
    // hand because no Update runs here.
    fx->m_vOldPos = fx->m_vPos = tVect3(0, 0, 0);
    fx->m_fFrameTime = 0.1f;
    mod->m_nIndex = 1;
    ASSERT_EQ(mod->Do(), 0);   // at rest: k = 0
    const tParticlePS rest = fx->GetParticles()[1];
    EXPECT_FLOAT_EQ(rest.life, 9.0f);
    // The rate is replaced, not scaled: the script's 3 becomes the minimum rate of 0 when the
    // effect is at rest.
    EXPECT_FLOAT_EQ(fx->m_kDebit.GetValue(0)[0], 0.0f);

    fx->m_vPos = tVect3(0.5f, 0, 0);   // 5 units per second: k = 0.5
    fx->m_kVelMul.Init(1);
    ASSERT_EQ(mod->Do(), 0);
    const tParticlePS moved = fx->GetParticles()[1];
    EXPECT_FLOAT_EQ(mod->m_fSpeed, 5.0f);
    // The life factor is added in proportion to k: 9 + 2 x 0.5 = 10. The rate runs from 0 to 10,
    // so k = 0.5 gives 5.
    EXPECT_FLOAT_EQ(moved.life, 10.0f);
    EXPECT_FLOAT_EQ(fx->m_kDebit.GetValue(0)[0], 5.0f);

    // Refused ranges: an empty speed range, which would leave nothing to divide by, a negative
    // minimum speed, a maximum speed below the minimum, a maximum rate below the minimum, and a
    // negative minimum rate.
    struct Case
    {
        float smin, smax, rmin, rmax;
    } rejected[] = {{3, 3, 0, 10}, {-1, 10, 0, 10}, {0, -1, 0, 10}, {0, 10, 5, 4}, {0, 10, -1, 10}};
    for (const Case& c : rejected)
    {
        mod->m_fSpeedMin = c.smin;
        mod->m_fSpeedMax = c.smax;
        mod->m_fRateMin = c.rmin;
        mod->m_fRateMax = c.rmax;
        EXPECT_EQ(mod->Do(), -1);
    }
}

TEST_F(cFXModTest, InputAppliesOnlyAChangedValueToSingleKeys)
{
    cModInput* mod = snew<cModInput>();
    cFXPS* fx = PS("inp", mod);
    ASSERT_NE(fx, nullptr);
    mod->m_nFlags = MODINPUT_DEBIT | MODINPUT_LIFE | MODINPUT_ALPHA;
    mod->m_fDebit[0] = 0.0f;
    mod->m_fDebit[1] = 20.0f;
    mod->m_fLifeMin[0] = 1.0f;
    mod->m_fLifeMax[0] = 3.0f;
    mod->m_ColorMin.a = 0.0f;
    // PSLife(0, 9, 9) is a single key; PSDebit too. An input equal to the applied one costs nothing.
    mod->m_fInput = 1.0f;
    EXPECT_EQ(mod->Update(0.1f), 0);
    EXPECT_FLOAT_EQ(fx->m_kDebit.GetValue(0)[0], 3.0f);
    mod->m_fInput = 0.25f;
    EXPECT_EQ(mod->Update(0.1f), 0);
    // With t = 0.25 the rate is 0 + 0.25 x 20 = 5 and the first life value is 1 + 0.25 x (3 - 1) =
    // 1.5. The second life value comes from defaults the test left alone.
    EXPECT_FLOAT_EQ(fx->m_kDebit.GetValue(0)[0], 5.0f);
    EXPECT_FLOAT_EQ(fx->m_kLife.GetValue(0)[0], 1.5f);
    EXPECT_FLOAT_EQ(fx->m_kLife.GetValue(0)[1], 10.0f);
    EXPECT_FLOAT_EQ(fx->m_BaseColor.a, 0.25f);
    EXPECT_EQ(mod->m_fApplied, 0.25f);
    // Written since: an unchanged input does not override it.
    fx->m_BaseColor.a = 0.9f;
    EXPECT_EQ(mod->Update(0.1f), 0);
    EXPECT_EQ(fx->m_BaseColor.a, 0.9f);
    // Two keys: left alone; beyond the maximum t is 1.
    const float k1[1] = {5.0f}, k2[1] = {7.0f};
    fx->m_kDebit.Init(2);
    fx->m_kDebit.AddKey(0.0f, k1);
    fx->m_kDebit.AddKey(1.0f, k2);
    mod->m_fInput = 4.0f;
    EXPECT_EQ(mod->Update(0.1f), 0);
    EXPECT_FLOAT_EQ(fx->m_kDebit.GetValue(0)[0], 5.0f);
    // The skip applies to the one property with two keys; alpha still follows the input in the
    // same update.
    EXPECT_FLOAT_EQ(fx->m_BaseColor.a, 1.0f);
}

TEST_F(cFXModTest, GeneratorWithoutABonePreventsEveryBirth)
{
    // The burst asks for 4 births, so a count of 0 can only come from the generator refusing them.
    cFXPS* fx = Make("gb", "FXInfo(1, \"gb\", CLASSID_CFXPS)\nPSParticles(8)\nPSBurst(4, 4, 0)\nPSLife(0, 9, 9)\n"
                           "FXMod(CLASSID_CMODGENERATOR)");
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->m_nMods, 1);
    fx->Init();
    fx->Update(0.1f);
    EXPECT_EQ(*fx->GetNParticles(), 0);
    // With a bone but no generator names the particle stays as the effect made it.
    cFXPS* owned = Make("gb2", "FXInfo(1, \"gb2\", CLASSID_CFXPS)\nPSParticles(8)\nPSBurst(4, 4, 0)\n"
                               "PSLife(0, 9, 9)\nFXMod(CLASSID_CMODGENERATOR)");
    ASSERT_NE(owned, nullptr);
    ASSERT_EQ(owned->m_nMods, 1);
    // The owner must be set before Update, because that is where the births happen and the
    // generator asks for its bone.
    owned->m_pOwner = m_bone;
    owned->Init();
    owned->Update(0.1f);
    EXPECT_EQ(*owned->GetNParticles(), 4);
    m_bone->AddGenerator("nomesh");
    cModBase* gen = owned->m_pMods[0];
    // Slot 5 lies past the 4 living particles. The position of 99 is a marker that shows whether
    // Do wrote the slot.
    gen->m_nIndex = 5;
    *owned->GetPPos(5) = tVect3(99, 99, 99);
    EXPECT_EQ(gen->Do(), 0);   // born by the effect, no mesh to place it on
    EXPECT_NE(*owned->GetPPos(5), tVect3(99, 99, 99));
    owned->m_pOwner = nullptr;
}

}   // namespace
