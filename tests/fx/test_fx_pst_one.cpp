// Trail particle systems (ribbons on a shared timer, their fading and
// freeing) and the one-colour sphere.
#include "fx/fx_one.h"
#include "fx_ps_test_support.h"

namespace {

class cFXPSTTest : public cFXPSTest
{
protected:
    void SetUp() override
    {
        cFXPSTest::SetUp();
        StartFX();
    }
    cFXPST* PST(const std::string& body)
    {
        const std::string name = "pst" + std::to_string(m_effects.size());
        cFXPST* fx = Make<cFXPST>(name, "FXInfo(1, \"" + name + "\", CLASSID_CFXPST)\nPSShader(\"psSprite\")\n" +
                                            "PSTTrailDraw(0.2, \"psTrail\")\n" + body);
        if (fx)
            fx->Init();
        return fx;
    }
    // The ribbon quads of the last draw.
    std::vector<std::vector<tVXColor>> Ribbons(cFXBase* fx, int* result = nullptr)
    {
        m_pRender->m_flushes.clear();
        const int r = fx->Draw();
        if (result)
            *result = r;
        std::vector<std::vector<tVXColor>> quads;
        for (const tFlushRecord& f : m_pRender->m_flushes)
            if (f.shader == m_nTrail)
                for (int q = 0; q + 3 < f.vertexCount; q += 4)
                    quads.push_back({f.Vertex<tVXColor>(q), f.Vertex<tVXColor>(q + 1), f.Vertex<tVXColor>(q + 2),
                                     f.Vertex<tVXColor>(q + 3)});
        m_pRender->m_flushes.clear();
        return quads;
    }
};

}   // namespace

TEST_F(cFXPSTTest, PointsComeFromTheSharedTimerAndAgeOut)
{
    // One particle at 60 frames per second: a point every second or third
    // frame, each dropped at 0.2 s.
    cFXPST* one = PST("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nPSVelBox(0, 1, 0, 0, 0, 0)");
    std::vector<int> counts;
    for (int f = 0; f < 30; ++f)
    {
        one->Update(1.0f / 60.0f);
        counts.push_back(one->m_pParticles[0].trail->m_nCount);
    }
    EXPECT_EQ(counts[1], 0);
    EXPECT_EQ(counts[2], 1);   // the timer passed 0.04 at the third step
    EXPECT_EQ(counts[29], 5);  // 0.2 s of points at 0.04 s
    const cPSTOther* trail = one->m_pParticles[0].trail;
    for (int j = 0; j < trail->m_nCount; ++j)
    {
        EXPECT_LT(trail->m_pPoints[j].age, 0.2f);
        EXPECT_NEAR(trail->m_pPoints[j].right.x - trail->m_pPoints[j].left.x, 0.2f, 1e-6f);
        if (j)
        {
            EXPECT_LT(trail->m_pPoints[j].age, trail->m_pPoints[j - 1].age);   // oldest first
        }
    }

    // Ten particles share the timer: an interval's point goes to the
    // particle whose step crossed it, not to every particle.
    cFXPST* ten = PST("PSParticles(10)\nPSBurst(10, 10, 0)\nPSLife(0, 9, 9)");
    ten->Update(0.005f);
    ten->Update(0.005f);
    int points = 0;
    for (int i = 0; i < 10; ++i)
        points += ten->m_pParticles[i].trail->m_nCount;
    EXPECT_EQ(points, 2);   // 0.1 s of steps handed out in 0.04 s intervals
}

TEST_F(cFXPSTTest, RibbonsFadeByTheRunAndOnePointDrawsNothing)
{
    cFXPST* fx = PST("PSBurst(1, 1, 0)\nPSLife(0, 9, 9)\nFXLife(1, 1, 0, 1, 0, 0)");
    fx->Update(0.0f);
    fx->m_nParticles = 1;
    cPSTOther* trail = fx->m_pParticles[0].trail;
    ASSERT_NE(trail, nullptr);
    ASSERT_EQ(trail->m_nCapacity, 10);
    trail->m_nCount = 1;
    trail->m_pPoints[0] = {tVect3(-0.1f, 0, 0), tVect3(0.1f, 0, 0), 0.3f};
    EXPECT_TRUE(Ribbons(fx).empty());

    trail->m_nCount = 2;
    trail->m_pPoints[1] = {tVect3(-0.1f, 1, 0), tVect3(0.1f, 1, 0), 0.2f};
    int result = 0;
    const std::vector<std::vector<tVXColor>> quads = Ribbons(fx, &result);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0][0].color, 0u);   // the oldest edge is transparent black
    EXPECT_EQ(quads[0][1].color, 0u);
    EXPECT_EQ(quads[0][2].color, 0xCCFFFFFFu);   // alpha 204 at 0.2 s of a 1 s run
    EXPECT_EQ(quads[0][2].u, 1.0f);
    EXPECT_EQ(quads[0][2].v, 1.0f);
    EXPECT_EQ(quads[0][3].v, 0.0f);

    // The alpha is held inside 0 .. 255, and a run without length keeps it opaque.
    EXPECT_EQ(cFXPST::TrailAlpha(2.0f, 1.0f), 0u);
    EXPECT_EQ(cFXPST::TrailAlpha(0.5f, 0.0f), 255u);
    EXPECT_EQ(cFXPST::TrailAlpha(0.5f, -1.0f), 255u);
    EXPECT_EQ(cFXPST::TrailAlpha(-1.0f, 1.0f), 255u);

    // Without a ribbon shader the particles draw and the ribbons do not.
    fx->m_nTrailShader = -1;
    EXPECT_TRUE(Ribbons(fx, &result).empty());
    EXPECT_EQ(result, -1);
}

TEST_F(cFXPSTTest, ResetRetireAndDestroyFreeEveryTrail)
{
    const int before = cDebugSystem::m_nAllocated;
    cFXPST* fx = PST("PSParticles(4)\nPSGenerator(1)\nPSDebit(0, 50)\nPSLife(0, 0.2, 0.3)");
    for (int f = 0; f < 20; ++f)
        fx->Update(0.05f);   // retirements and replacements
    EXPECT_GT(fx->m_nParticles, 0);
    fx->SendCmd(FXCMD_RESET);
    EXPECT_EQ(fx->m_nParticles, 0);
    for (int f = 0; f < 5; ++f)
        fx->Update(0.05f);
    m_effects.pop_back();
    cFXBase* gone = fx;
    cFXManager::DestroyFX(gone);
    EXPECT_EQ(cDebugSystem::m_nAllocated, before);
}

TEST_F(cFXPSTTest, OneColourSphereAnswersAtItsLifeAndStillDraws)
{
    cFXOne* fx = Make<cFXOne>("marker", "FXInfo(2, \"marker\", CLASSID_CFXONE)\nFXLife(2, 2, 0, 1, 0, 0)");
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->m_nClassID, uint32_t(CLASSID_CFXONE));
    fx->m_Color = tColor(1, 0, 0, 0.5f);
    EXPECT_EQ(fx->GetARGB(), 0x7FFF0000u);
    fx->m_vPos = tVect3(0, 0, 10);   // in front of the default camera
    fx->Init();
    EXPECT_EQ(fx->Update(1.0f), 0);
    EXPECT_EQ(fx->Update(1.0f), 1);   // age 2 of 2
    cRender::SetTriangleShader(m_nSprite);
    cRender::SetLineShader(m_nSprite);
    m_pRender->m_flushes.clear();
    EXPECT_EQ(fx->Draw(), 0);
    m_pRender->Flush();
    cRender::SetTriangleShader(-1);
    cRender::SetLineShader(-1);
    size_t vertices = 0;
    bool red = false;
    for (const tFlushRecord& f : m_pRender->m_flushes)
    {
        vertices += size_t(f.vertexCount);
        for (int i = 0; i < f.vertexCount; ++i)
            red |= f.Vertex<tVXColor>(i).color == 0x7FFF0000u;
    }
    EXPECT_GT(vertices, 0u);
    EXPECT_TRUE(red);
    fx->SendCmd(FXCMD_STOP);   // ignored
    EXPECT_EQ(fx->Update(0.1f), 1);
}
