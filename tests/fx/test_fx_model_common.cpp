// The mechanics the model effect kinds share: Euler matrices, colour
// packing, drawing one model, the lighting factor and the world bounce.
#include <gtest/gtest.h>

#include <cmath>

#include "fx_gs_test_support.h"
#include "model/bone_static.h"
#include "world/light_engine.h"
#include "worldgen.h"

namespace {

class cFXModelCommonTest : public cFXGSTest
{
};

::testing::AssertionResult FXModelMatNear(const m4x4& a, const m4x4& b, float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a[r][c] - b[r][c]) > tol)
                return ::testing::AssertionFailure() << "element " << r << "," << c << ": " << a[r][c] << " vs "
                                                     << b[r][c];
    return ::testing::AssertionSuccess();
}

m4x4 FXModelFrom3x3(const m3x3& r)
{
    return m4x4(r[0][0], r[0][1], r[0][2], 0, r[1][0], r[1][1], r[1][2], 0, r[2][0], r[2][1], r[2][2], 0, 0, 0, 0, 1);
}

// A light block holding only the ambient colour of the given byte.
void FXModelLoadAmbient(float byte)
{
    unsigned char payload[LIGHT_PAYLOAD_HEADER] = {};
    const float v = (byte + 0.25f) / 255.0f;
    for (int c = 0; c < 4; ++c)
        memcpy(payload + 4 * c, &v, 4);
    ASSERT_EQ(lightEngine->Load(payload, sizeof(payload)), 1);
}

}   // namespace

TEST(FXModelEuler, AllFormsAgree)
{
    // (0, 0, 0) is the identity; a pitch of 90 turns z to (0, -1, 0).
    EXPECT_TRUE(FXModelMatNear(MatFromEuler(0, 0, 0), m4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)));
    const m4x4 pitched = MatFromEuler(0, 90, 0);
    EXPECT_NEAR(pitched[2][0], 0.0f, 1e-6f);
    EXPECT_NEAR(pitched[2][1], -1.0f, 1e-6f);
    EXPECT_NEAR(pitched[2][2], 0.0f, 1e-6f);
    EXPECT_NEAR(pitched[1][2], 1.0f, 1e-6f);

    const tVect3 cases[] = {{0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {0, 0, 90}, {30, -45, 60}, {-170, 200, 12.5f},
                            {89, 1, -1}};
    for (const tVect3& a : cases)
    {
        const m4x4 ref = MatFromEuler(a.z, a.x, a.y);
        // The angle-vector form, the effect matrix and the bone rotation.
        EXPECT_TRUE(FXModelMatNear(FXModelFrom3x3(FXEulerRot(a)), ref)) << a.x << " " << a.y << " " << a.z;
        EXPECT_TRUE(FXModelMatNear(FXEffectMatrix(a, tVect3(0, 0, 0)), ref));
        EXPECT_TRUE(FXModelMatNear(FXModelFrom3x3(BoneAnglesToRot(a)), ref));
        // The written-out rows.
        const float d = 0.017453292f;
        const float sp = std::sin(a.x * d), cp = std::cos(a.x * d), sy = std::sin(a.y * d), cy = std::cos(a.y * d),
                    sr = std::sin(a.z * d), cr = std::cos(a.z * d);
        const m4x4 rows(cr * cy + sr * sp * sy, sr * cp, sr * sp * cy - cr * sy, 0, cr * sp * sy - sr * cy, cr * cp,
                        cr * sp * cy + sr * sy, 0, cp * sy, -sp, cp * cy, 0, 0, 0, 0, 1);
        EXPECT_TRUE(FXModelMatNear(rows, ref));
        // The model transform: rows scaled by the size, the position as translation.
        const m4x4 tm = FXModelTransform(tVect3(2, 3, 4), a, tVect3(5, 6, 7));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(tm[r][c], ref[r][c] * (r + 2.0f), 1e-5f);
        EXPECT_EQ(tm[3][0], 5.0f);
        EXPECT_EQ(tm[3][2], 7.0f);
    }
    // Local space: the model transform then the effect's matrix.
    const m4x4 local = FXModelTransform(tVect3(1, 1, 1), tVect3(0, 0, 0), tVect3(1, 0, 0),
                                        FXEffectMatrix(tVect3(0, 90, 0), tVect3(10, 0, 0)));
    EXPECT_NEAR(local[3][0], 10.0f, 1e-5f);
    EXPECT_NEAR(local[3][2], -1.0f, 1e-5f);
}

TEST(FXModelColor, PackingTruncatesSpillsAndTreatsNegativeAsZero)
{
    struct
    {
        float r, g, b, a;
        uint32_t argb;
    } const cases[] = {
        {0.5f, 0.5f, 0.5f, 0.5f, 0x7F7F7F7Fu},
        {1, 1, 1, 1, 0xFFFFFFFFu},
        {0, 0, 1.2f, 1, 0xFF000132u},        // 306 spills into the green byte
        {-0.1f, 0.5f, 0, 1, 0xFF007F00u},    // negative: 0
        {NAN, 0, 0, 1, 0xFF000000u},         // NaN: 0
        {0, 0, 0, 1.2f, 0x32000000u},        // the alpha's spill leaves the word
    };
    for (const auto& c : cases)
        EXPECT_EQ(FXPackColor(c.r, c.g, c.b, c.a), c.argb) << c.r << " " << c.g << " " << c.b << " " << c.a;
    // Lighting scales red, green and blue only.
    const float rgba[4] = {1, 1, 1, 1};
    EXPECT_EQ(FXPackColor(rgba, 0, 0.5f), 0xFFFFFFFFu);
    EXPECT_EQ(FXPackColor(rgba, 2, 0.5f), 0xFF7F7F7Fu);
    const tColor c = FXUnpackColor(0x80FF0040u);
    EXPECT_NEAR(c.a, 128 / 255.0f, 1e-6f);
    EXPECT_NEAR(c.r, 1.0f, 1e-6f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_NEAR(c.b, 64 / 255.0f, 1e-6f);
    EXPECT_NEAR(FXColorLevel(0xFFFF0000u), 1.0f / 3.0f, 1e-6f);
}

TEST_F(cFXModelCommonTest, DrawingOneModelTurnsTheAmbientOffAroundIt)
{
    cFXGSTestModel model;
    m_pRender->SetAmbient(0x00405060u);
    const int flushes = m_pRender->m_nFlushCalls;
    const m4x4 tm = FXModelTransform(tVect3(2, 2, 2), tVect3(0, 0, 0), tVect3(1, 2, 3));
    FXDrawModel(&model, 0xFF804020u, tm);
    ASSERT_EQ(model.m_drawAmbient.size(), 1u);
    EXPECT_EQ(model.m_drawAmbient[0], 0u);
    EXPECT_EQ(m_pRender->GetAmbient(), 0x00405060u);
    EXPECT_EQ(m_pRender->m_nFlushCalls, flushes + 1);
    EXPECT_TRUE(FXModelMatNear(model.m_drawTM[0], tm));
    EXPECT_NEAR(model.m_color.r, 128 / 255.0f, 1e-6f);
    EXPECT_NEAR(model.m_color.b, 32 / 255.0f, 1e-6f);
    FXDrawModel(nullptr, 0, tm);   // nothing to draw: no flush
    EXPECT_EQ(m_pRender->m_nFlushCalls, flushes + 1);
}

TEST_F(cFXModelCommonTest, LightingFactorTable)
{
    StartFX();
    EXPECT_EQ(FXLightFactor(2, tVect3(0, 0, 0)), 1.0f);   // no light engine, no world
    lightEngine = snew<cLightEngine>();
    struct
    {
        int mode;
        float byte;
        float factor;
    } const cases[] = {
        {0, 32, 1.0f}, {1, 32, 0.2f}, {1, 128, 128 / 255.0f}, {2, 128, 128 / 255.0f}, {3, 128, 1.0f},
    };
    for (const auto& c : cases)
    {
        FXModelLoadAmbient(c.byte);
        EXPECT_NEAR(FXLightFactor(c.mode, tVect3(0, 0, 0)), c.factor, 1e-5f) << c.mode << " " << c.byte;
    }
    // Mode 2 over a world surface: its colour (white while surface colours are off) replaces the ambient.
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&room);
    fxManager->UseSurfaceColor(0);
    EXPECT_NEAR(FXLightFactor(2, tVect3(160, 100, 160)), 1.0f, 1e-6f);
    EXPECT_NEAR(FXLightFactor(1, tVect3(160, 100, 160)), 128 / 255.0f, 1e-5f);
    EXPECT_NEAR(FXLightFactor(2, tVect3(160, 180, 160)), 128 / 255.0f, 1e-5f);   // nothing within 100 below
    fxManager->SetBsp(nullptr);
    quietsdelete(lightEngine);
}

TEST_F(cFXModelCommonTest, WorldBounceTable)
{
    StartFX();
    tFXMovingPiece none = {tVect3(160, 70, 160), tVect3(160, 60, 160), tVect3(0, -5, 0), tVect3(0, 0, 0), 10};
    EXPECT_EQ(FXWorldBounce(FXBOUNCE_PARTICLE, none, 1, 0), 0);   // no world: nothing
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&room);

    // Speed 5, restitution 1, no jitter: the speed stays, the counter drops,
    // the tenth slow bounce lays the piece 0.02 above the floor.
    tFXMovingPiece p = {tVect3(160, 64.05f, 160), tVect3(160, 63.95f, 160), tVect3(0, -5, 0), tVect3(10, 0, 0), 10};
    const tVect3 start = p.oldPos;
    crt_srand(7);
    const int before = crt_rand();
    crt_srand(7);
    for (int bounce = 1; bounce <= 10; ++bounce)
    {
        p.oldPos = start;
        p.pos = start + tVect3(0, -0.1f, 0);
        p.vel = tVect3(0, -5, 0);
        ASSERT_EQ(FXWorldBounce(FXBOUNCE_PARTICLE, p, 1.0f, 0.0f), 1) << bounce;
        EXPECT_NEAR(p.vel.y, 5.0f, 1e-4f);
        EXPECT_EQ(p.rest, 10 - bounce);
        if (bounce < 10)
        {
            EXPECT_TRUE(FXVectNear(p.pos, start));
        }
    }
    EXPECT_NEAR(p.pos.y, 64.02f, 1e-3f);
    EXPECT_EQ(crt_rand(), before);   // a jitter of 0 drew nothing

    // A restitution of 0.5 halves the spin; a fast bounce keeps the counter.
    tFXMovingPiece fast = {start, start + tVect3(0, -0.2f, 0), tVect3(0, -20, 0), tVect3(8, 0, 0), 10};
    ASSERT_EQ(FXWorldBounce(FXBOUNCE_PARTICLE, fast, 0.5f, 0.0f), 1);
    EXPECT_NEAR(fast.vel.y, 10.0f, 1e-4f);
    EXPECT_EQ(fast.spin.x, 4.0f);
    EXPECT_EQ(fast.rest, 10);

    // Inside solid space (the ray answers -1): speed 10 reverses, speed 7 stops.
    struct
    {
        float speed;
        float vy;
        int rest;
    } const solid[] = {{10, 10, 10}, {7, -7, 0}};
    for (const auto& c : solid)
    {
        tFXMovingPiece s = {tVect3(160, 40, 160), tVect3(160, 39, 160), tVect3(0, -c.speed, 0), tVect3(0, 0, 0), 10};
        EXPECT_EQ(FXWorldBounce(FXBOUNCE_PARTICLE, s, 1, 0), -1) << c.speed;
        EXPECT_EQ(s.vel.y, c.vy);
        EXPECT_EQ(s.rest, c.rest);
    }

    // A jitter turns the direction and keeps the speed.
    tFXMovingPiece j = {start, start + tVect3(0, -0.2f, 0), tVect3(3, -4, 0), tVect3(0, 0, 0), 10};
    ASSERT_EQ(FXWorldBounce(FXBOUNCE_PARTICLE, j, 1.0f, 0.5f), 1);
    EXPECT_NEAR(VectLen(j.vel), 5.0f, 1e-4f);
    EXPECT_NE(j.vel.x, 3.0f);
    fxManager->SetBsp(nullptr);
}
