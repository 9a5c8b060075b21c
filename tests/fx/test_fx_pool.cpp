// The pool effect from effect scripts over a generated box room: growth by
// the square root of age, fade of every channel, the split modes, the
// resets that find no surface, and the POOL property functions.
#include <cmath>
#include <functional>

#include "fx/fx_pool.h"
#include "fx_ps_test_support.h"
#include "worldgen.h"

namespace {

// The room's floor for a cast straight down (the generator's y = 64 face).
const tVect3 kPoolAbove(160.0f, 100.0f, 160.0f);
constexpr float kPoolFloorY = 64.0f;

class cFXPoolTest : public cFXPSTest
{
protected:
    void SetUp() override
    {
        cFXPSTest::SetUp();
        StartFX();
        ASSERT_EQ(WorldGenBuild(m_room, "onebox", nullptr, tWorldGenOptions()), 1);
        fxManager->SetBsp(&m_room);
    }
    void TearDown() override
    {
        if (fxManager)
            fxManager->SetBsp(nullptr);
        quietsdelete(lightEngine);
        cFXPSTest::TearDown();
    }
    cFXPool* Pool(const std::string& calls, const tVect3& pos = kPoolAbove)
    {
        const std::string name = "pool" + std::to_string(m_nPools++);
        cFXPool* fx = Make<cFXPool>(name, "FXInfo(1, \"" + name + "\", CLASSID_CFXPOOL)\nPOOLShader(\"psSprite\")\n"
                                          "FXLife(10, 10, 0, 0, 0, 0)\n" + calls);
        EXPECT_NE(fx, nullptr) << calls;
        if (fx)
            fx->m_vPos = pos;
        return fx;
    }
    // Every piece vertex's largest distance from the hit point across the floor.
    static float Reach(const cFXPool* fx)
    {
        float reach = 0.0f;
        for (int p = 0; p < fx->m_nPieces; ++p)
            for (int i = 0; i < fx->m_pPieces[p].count; ++i)
            {
                const tVect3& v = fx->m_pVertices[fx->m_pPieces[p].first + i].pos;
                reach = std::max({reach, std::fabs(v.x - fx->m_Hit.point.x), std::fabs(v.z - fx->m_Hit.point.z)});
            }
        return reach;
    }
    static std::vector<uint32_t> Colours(const cFXPool* fx)
    {
        std::vector<uint32_t> out;
        for (int p = 0; p < fx->m_nPieces; ++p)
            for (int i = 0; i < fx->m_pPieces[p].count; ++i)
                out.push_back(fx->m_pVertices[fx->m_pPieces[p].first + i].color);
        return out;
    }
    // The triangles one Draw pushed with the sprite shader.
    int DrawnTriangles(cFXPool* fx, int* result)
    {
        m_pRender->m_flushes.clear();
        *result = fx->Draw();
        m_pRender->Flush();
        size_t indices = 0;
        for (const tFlushRecord& f : m_pRender->m_flushes)
            if (f.shader == m_nSprite && f.type == RENDER_VERTEX_COLOR)
                indices += f.indices.size();
        m_pRender->m_flushes.clear();
        return static_cast<int>(indices / 3);
    }

    cBspTree m_room;
    int m_nPools = 0;
};

TEST_F(cFXPoolTest, GrowsByTheSquareRootOfAgeThenFadesEveryChannel)
{
    cFXPool* fx = Pool("POOLSize(4, 4)\nPOOLGrow(0.5)\nPOOLFade(0.2)\nPOOLRotation(0)");
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->Init(), 0);
    // Init reset: the floor below, a decal of the starting size, waiting stopped.
    EXPECT_EQ(fx->m_nStatus, FXSTATUS_STOPPED);
    EXPECT_NEAR(fx->m_Hit.point.y, kPoolFloorY, 1e-3f);
    EXPECT_TRUE(FXVectNear(fx->m_Hit.normal, tVect3(0, 1, 0)));
    ASSERT_GT(fx->m_nPieces, 0);
    EXPECT_NEAR(Reach(fx), kFXPoolStartSize, 1e-4f);
    EXPECT_EQ(fx->m_fFinalSize, 4.0f);
    EXPECT_EQ(fx->m_fRotation, 0.0f);
    fx->SendCmd(FXCMD_PLAY);
    EXPECT_EQ(fx->m_fLife, 10.0f);

    // Grow 0.5 of a 10 s life: half size at 1.25 s, full from 5 s on.
    ASSERT_EQ(fx->Update(1.25f), 0);
    EXPECT_NEAR(fx->m_fSize, 2.0f, 1e-5f);
    EXPECT_NEAR(Reach(fx), 2.0f, 1e-3f);
    EXPECT_TRUE(fx->m_Bound.min.x <= 158.0f + 1e-3f && fx->m_Bound.max.x >= 162.0f - 1e-3f);
    for (uint32_t c : Colours(fx))
        ASSERT_EQ(c, 0xFFFFFFFFu);
    ASSERT_EQ(fx->Update(3.75f), 0);
    EXPECT_NEAR(fx->m_fSize, 4.0f, 1e-5f);
    ASSERT_EQ(fx->Update(1.0f), 0);
    EXPECT_EQ(fx->m_fSize, 4.0f);
    EXPECT_NEAR(Reach(fx), 4.0f, 1e-3f);

    // Fade 0.2: at 9 s the last 2 s are half gone, alpha included.
    ASSERT_EQ(fx->Update(3.0f), 0);
    for (uint32_t c : Colours(fx))
        ASSERT_EQ(c, 0x7F7F7F7Fu);
    int result = 0;
    EXPECT_EQ(DrawnTriangles(fx, &result), [&] {
        int t = 0;
        for (int p = 0; p < fx->m_nPieces; ++p)
            t += fx->m_pPieces[p].count - 2;
        return t;
    }());
    EXPECT_EQ(result, 0);

    // Past its life with no repeat left: finished, nothing drawn.
    EXPECT_EQ(fx->Update(1.5f), 1);
    EXPECT_EQ(fx->m_nStatus, FXSTATUS_REMOVE);
    EXPECT_EQ(DrawnTriangles(fx, &result), 0);
    EXPECT_EQ(result, 1);
}

TEST_F(cFXPoolTest, GrowthAndFadeCases)
{
    // (grow, fade, age): expected half size of a final 2 and colour channel.
    const struct
    {
        const char* calls;
        float age;
        float size;
        uint32_t channel;
    } cases[] = {
        {"POOLGrow(0)\nPOOLFade(0)", 0.1f, 2.0f, 0xFF},     // grow 0: full size at the first update
        {"", 2.5f, 1.0f, 191},                             // defaults: grow and fade over the whole life
        {"POOLGrow(-1)\nPOOLFade(0.5)", 6.0f, 2.0f, 204},  // 4 s left of a 5 s fade
    };
    for (const auto& c : cases)
    {
        cFXPool* fx = Pool(std::string("POOLSize(2, 2)\nPOOLRotation(0)\n") + c.calls);
        ASSERT_NE(fx, nullptr);
        ASSERT_EQ(fx->Init(), 0);
        fx->SendCmd(FXCMD_PLAY);
        ASSERT_EQ(fx->Update(c.age), 0) << c.calls;
        EXPECT_NEAR(fx->m_fSize, c.size, 1e-5f) << c.calls;
        EXPECT_NEAR(Reach(fx), c.size, 1e-3f) << c.calls;
        const uint32_t want = c.channel * 0x01010101u;
        for (uint32_t colour : Colours(fx))
            ASSERT_EQ(colour, want) << c.calls;
    }
    // A repeat starts growing again from nothing on the same surface.
    cFXPool* again = Pool("POOLGrow(0.5)\nFXLife(10, 10, 1, 0, 0, 0)");
    ASSERT_EQ(again->Init(), 0);
    again->SendCmd(FXCMD_PLAY);
    ASSERT_EQ(again->Update(10.5f), 0);
    EXPECT_EQ(again->m_nStatus, FXSTATUS_PLAYING);
    ASSERT_EQ(again->Update(1.25f), 0);
    EXPECT_NEAR(again->m_fSize, 0.5f, 1e-5f);
    // Paused: no growth in time, still drawn.
    again->SendCmd(FXCMD_PAUSE);
    ASSERT_EQ(again->Update(3.0f), 0);
    EXPECT_NEAR(again->m_fSize, 0.5f, 1e-5f);
    int result = -2;
    EXPECT_GT(DrawnTriangles(again, &result), 0);
    EXPECT_EQ(result, 0);
}

TEST_F(cFXPoolTest, SplitModeOneDrawsOnlyThePiecesOnTheFloor)
{
    cFXPool* fx = Pool("POOLSize(1, 1)");
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->Init(), 0);
    fx->SendCmd(FXCMD_PLAY);
    ASSERT_EQ(fx->Update(0.5f), 0);
    // Three pieces as a corner against a wall gives them: one on the floor,
    // one up the wall from the floor, one wholly high on the wall.
    const float h = fx->m_Hit.point.y;
    const float ys[3][4] = {{h + 0.008f, h + 0.008f, h + 0.008f, h + 0.008f},
                            {h + 0.008f, h + 0.008f, h + 1.0f, h + 1.0f},
                            {h + 0.3f, h + 0.3f, h + 1.0f, h + 1.0f}};
    fx->m_nPieces = 3;
    for (int p = 0; p < 3; ++p)
    {
        fx->m_pPieces[p] = tSplitRectPoly{fx->m_Hit.leaf, fx->m_Hit.surface, p * DECAL_SPLIT_PIECE_VERTS, 4};
        for (int i = 0; i < 4; ++i)
            SetVertex(fx->m_pVertices[p * DECAL_SPLIT_PIECE_VERTS + i], tVect3(float(i & 1), ys[p][i], float(i >> 1)),
                      0xFFFFFFFFu, 0.0f, 0.0f);
    }
    int result = 0;
    fx->m_nSplitMode = FXPOOL_SPLIT_FLOOR;
    EXPECT_EQ(DrawnTriangles(fx, &result), 2);
    fx->m_nSplitMode = 0;
    EXPECT_EQ(DrawnTriangles(fx, &result), 4);
    // A piece's fan: (0, j + 2, j + 1).
    m_pRender->m_flushes.clear();
    fx->m_nPieces = 1;
    fx->Draw();
    m_pRender->Flush();
    ASSERT_EQ(m_pRender->m_flushes.size(), 1u);
    EXPECT_EQ(m_pRender->m_flushes[0].indices, (std::vector<unsigned short>{0, 2, 1, 0, 3, 2}));
    m_pRender->m_flushes.clear();
}

TEST_F(cFXPoolTest, NoWorldNoSurfaceOrNoShaderBuildsNothing)
{
    // No surface within 300 units below: nothing built, ever, from the
    // hit record (leaf and surface stay -1).
    cFXPool* high = Pool("POOLGrow(0)", tVect3(160.0f, 1000.0f, 160.0f));
    ASSERT_EQ(high->Init(), 0);
    EXPECT_EQ(high->m_Hit.leaf, -1);
    EXPECT_EQ(high->m_Hit.surface, -1);
    high->SendCmd(FXCMD_PLAY);
    ASSERT_EQ(high->Update(1.0f), 0);
    EXPECT_EQ(high->m_fSize, 1.0f);
    EXPECT_EQ(high->m_nPieces, 0);
    int result = 0;
    EXPECT_EQ(DrawnTriangles(high, &result), 0);
    EXPECT_EQ(result, -1);

    // A shader the manager does not know: no piece, nothing drawn.
    cFXPool* unknown = Pool("POOLShader(\"noSuchShader\")");
    ASSERT_EQ(unknown->Init(), 0);
    EXPECT_EQ(unknown->m_nShader, -1);
    EXPECT_EQ(unknown->m_nPieces, 0);
    EXPECT_EQ(unknown->Draw(), -1);

    // Updates and draws before Init keep nothing and draw nothing; a pool
    // still stopped at an update finishes there.
    cFXPool* early = Pool("POOLGrow(0)");
    early->SendCmd(FXCMD_PLAY);
    EXPECT_EQ(early->Update(0.5f), 0);
    EXPECT_EQ(early->m_nPieces, 0);
    EXPECT_EQ(early->Draw(), -1);
    early->SendCmd(FXCMD_STOP);
    EXPECT_EQ(early->Update(0.5f), 1);
    EXPECT_EQ(early->Draw(), 1);

    // No world: Init refuses and allocates nothing.
    fxManager->SetBsp(nullptr);
    cFXPool* lost = Pool("");
    EXPECT_EQ(lost->Init(), -1);
    EXPECT_EQ(lost->m_pPieces, nullptr);
    EXPECT_EQ(lost->m_pVertices, nullptr);
}

TEST_F(cFXPoolTest, LightingChoosesTheColourAtTheReset)
{
    fxManager->UseSurfaceColor(0);
    cFXPool* white = Pool("POOLLighting(1)");
    ASSERT_EQ(white->Init(), 0);
    EXPECT_EQ(white->m_nColor, 0xFFFFFFFFu) << "no light engine";
    lightEngine = snew<cLightEngine>();
    const uint32_t ambient = lightEngine->GetAmbient();
    ASSERT_NE(ambient, 0xFFFFFFFFu);
    for (const char* calls : {"POOLLighting(1)", "POOLLighting(0)", "POOLLighting(2)"})
    {
        cFXPool* fx = Pool(calls);
        ASSERT_EQ(fx->Init(), 0);
        // Mode 2 takes the surface colour, white while surface colours are off.
        const uint32_t want = std::string(calls) == "POOLLighting(1)" ? ambient : 0xFFFFFFFFu;
        EXPECT_EQ(fx->m_nColor, want) << calls;
        for (uint32_t c : Colours(fx))
            ASSERT_EQ(c, want) << calls;
    }
}

TEST_F(cFXPoolTest, PropertyFunctionsWriteOnlyAPool)
{
    cFXPool* fx = Pool("POOLGrow(0.25)\nPOOLFade(0.75)\nPOOLSize(2, 3)\nPOOLRotation(0.9)\nPOOLLighting(2.7)\n"
                       "POOLSplitMode(1)\nPOOLShader(\"psTrail\")");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->m_fGrow, 0.25f);
    EXPECT_EQ(fx->m_fFade, 0.75f);
    EXPECT_EQ(fx->m_fSizeMin, 2.0f);
    EXPECT_EQ(fx->m_fSizeMax, 3.0f);
    EXPECT_EQ(fx->m_bRandomRotation, 0);
    EXPECT_EQ(fx->m_nLighting, 2);
    EXPECT_EQ(fx->m_nSplitMode, 1);
    EXPECT_STREQ(fx->m_szShader, "psTrail");
    EXPECT_EQ(fx->m_nShader, -1) << "looked up by Init";
    ASSERT_EQ(fx->Init(), 0);
    EXPECT_EQ(fx->m_nShader, m_nTrail);
    EXPECT_GE(fx->m_fFinalSize, 2.0f);
    EXPECT_LE(fx->m_fFinalSize, 3.0f);

    // Names are cut at 31 characters; a non-string names no shader.
    EXPECT_EQ(RunSetter("r = POOLShader(\"" + std::string(40, 'x') + "\")", fx), 0.0);
    EXPECT_EQ(std::string(fx->m_szShader), std::string(31, 'x'));
    RunSetter("POOLShader(12)", fx);
    EXPECT_STREQ(fx->m_szShader, "");

    // On another kind, or with no effect: -1 and nothing written.
    cFXBase* other = Make<cFXBase>("notpool", "FXInfo(1, \"notpool\", CLASSID_CFXPS)\nr = POOLSize(5, 6)");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(RunSetter("r = POOLGrow(0.5)", other), -1.0);
    EXPECT_EQ(RunSetter("r = POOLSplitMode(1)", nullptr), -1.0);
}

}   // namespace
