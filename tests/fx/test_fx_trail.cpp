// The trail effect from a script: cross-sections by interval, expiry,
// the ribbon's vertex and index streams, pause, and a trail without Init.
#include "fx/fx_trail.h"
#include "fx_ps_test_support.h"

namespace {

class cFXTrailTest : public cFXPSTest
{
protected:
    void SetUp() override
    {
        cFXPSTest::SetUp();
        StartFX();
    }
    cFXTrail* Trail(const std::string& name, const std::string& calls)
    {
        return Make<cFXTrail>(name, "FXInfo(1, \"" + name + "\", CLASSID_CFXTRAIL)\n" + calls);
    }
    // The ribbon vertices of one draw and each quad's indices relative to its first vertex.
    struct tFXTrailStreams
    {
        std::vector<tVXColor> vertices;
        std::vector<unsigned short> indices;
        int result;
    };
    tFXTrailStreams Streams(cFXBase* fx)
    {
        tFXTrailStreams out;
        m_pRender->m_flushes.clear();
        out.result = fx->Draw();
        m_pRender->Flush();
        for (const tFlushRecord& f : m_pRender->m_flushes)
        {
            if (f.shader != m_nTrail)
                continue;
            EXPECT_EQ(f.type, RENDER_VERTEX_COLOR);
            for (int i = 0; i < f.vertexCount; ++i)
                out.vertices.push_back(f.Vertex<tVXColor>(i));
            for (size_t i = 0; i < f.indices.size(); ++i)
                out.indices.push_back(static_cast<unsigned short>(f.indices[i] - (i / 6) * 4));
        }
        m_pRender->m_flushes.clear();
        return out;
    }
};

TEST_F(cFXTrailTest, RibbonFadesToTheOldEndWithQuadIndices)
{
    cFXTrail* fx = Trail("rib", "FXTRAILInit(1, 0.1, 8)\nFXTRAILDraw(2, 1, 0.5, 0, \"psTrail\")");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->m_nLifeArg5, 0);
    EXPECT_EQ(fx->m_Ribbon.m_nShader, m_nTrail);
    fx->Init();
    EXPECT_EQ(fx->m_nStatus, FXSTATUS_PLAYING);
    for (int f = 0; f < 3; ++f)
    {
        fx->m_vPos = tVect3(float(f), 0, 0);
        EXPECT_EQ(fx->Update(0.15f), 0);
    }
    ASSERT_EQ(fx->m_Ribbon.m_nPoints, 3);
    tFXTrailStreams s = Streams(fx);
    EXPECT_EQ(s.result, 0);
    ASSERT_EQ(s.vertices.size(), 8u);   // two quads
    const unsigned short quad[6] = {2, 1, 0, 2, 3, 1};
    ASSERT_EQ(s.indices.size(), 12u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(s.indices[i], quad[i % 6]) << i;
    // The oldest pair is transparent black at u 0; the cross-section runs across x.
    EXPECT_EQ(s.vertices[0].color, 0u);
    EXPECT_EQ(s.vertices[0].v, 1.0f);
    EXPECT_TRUE(FXVectNear(s.vertices[0].pos, tVect3(-1, 0, 0)));
    EXPECT_TRUE(FXVectNear(s.vertices[1].pos, tVect3(1, 0, 0)));
    // Point 1 (age 0.3 of life 1): alpha 178, u 0.5; point 2 (age 0.15): alpha 216, u 1.
    EXPECT_EQ(s.vertices[2].color, 178u << 24 | 0xFF7F00u);
    EXPECT_FLOAT_EQ(s.vertices[2].u, 0.5f);
    EXPECT_EQ(s.vertices[7].color >> 24, 216u);
    EXPECT_FLOAT_EQ(s.vertices[7].u, 1.0f);
    EXPECT_EQ(s.vertices[7].v, 0.0f);
    EXPECT_TRUE(FXVectNear(s.vertices[6].pos, tVect3(1, 0, 0)));
    // The bound takes the ends.
    EXPECT_LE(fx->m_Bound.min.x, -1.0f);
    EXPECT_GE(fx->m_Bound.max.x, 3.0f);
}

TEST_F(cFXTrailTest, CrossSectionTimingExpiryAndPause)
{
    struct Case
    {
        float dt;
        int frames;
        int points;
    } cases[] = {
        {0.02f, 6, 3},   // exactly one interval: every second frame
        {0.1f, 1, 1},    // a long frame adds one, not five
        {0.01f, 1, 0},
        {0.021f, 12, 10},  // full after about 0.2 s: no more until one expires
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string name = "tm" + std::to_string(n++);
        cFXTrail* fx = Trail(name, "FXTRAILDraw(0.2, 1, 1, 1, \"psTrail\")");
        ASSERT_NE(fx, nullptr);
        fx->Init();
        for (int f = 0; f < c.frames; ++f)
            fx->Update(c.dt);
        EXPECT_EQ(fx->m_Ribbon.m_nPoints, c.points) << c.dt;
    }
    // Expiry: every point gone after a life without new ones (paused would keep them).
    cFXTrail* fx = Trail("ex", "FXTRAILInit(0.5, 0.05, 4)\nFXTRAILDraw(0.2, 1, 1, 1, \"psTrail\")");
    fx->Init();
    fx->Update(0.06f);
    fx->Update(0.06f);
    ASSERT_EQ(fx->m_Ribbon.m_nPoints, 2);
    fx->SendCmd(3);
    fx->Update(5.0f);
    EXPECT_EQ(fx->m_Ribbon.m_nPoints, 2);
    EXPECT_EQ(Streams(fx).vertices.size(), 4u);   // a paused trail still draws
    fx->SendCmd(2);                                // stop does nothing
    EXPECT_EQ(fx->m_nStatus, FXSTATUS_PAUSED);
    fx->SendCmd(1);
    fx->Update(0.49f);
    EXPECT_EQ(fx->m_Ribbon.m_nPoints, 1);          // the two old ones expired, one new
}

TEST_F(cFXTrailTest, MissingShaderInitAndNegativeCapacity)
{
    cFXTrail* blind = Trail("bl", "FXTRAILDraw(0.2, 1, 1, 1, \"nowhere\")");
    ASSERT_NE(blind, nullptr);
    // Before Init: nothing kept, nothing drawn.
    EXPECT_EQ(blind->Update(0.1f), 0);
    blind->SendCmd(1);
    EXPECT_EQ(blind->Update(0.1f), 0);
    EXPECT_EQ(blind->m_Ribbon.m_nPoints, 0);
    EXPECT_EQ(blind->Draw(), 0);
    blind->Init();
    EXPECT_EQ(blind->Draw(), 0);   // no points
    blind->Update(0.1f);
    EXPECT_EQ(blind->Draw(), -1);  // points without a shader

    cFXTrail* none = Trail("neg", "FXTRAILInit(1, 0.01, -5)\nFXTRAILDraw(0.2, 1, 1, 1, \"psTrail\")");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->m_Ribbon.m_nMaxPoints, 0);
    none->Init();
    none->Update(0.1f);
    EXPECT_EQ(none->m_Ribbon.m_nPoints, 0);
    EXPECT_EQ(Streams(none).vertices.size(), 0u);

    // A capacity that would be a huge allocation is refused and changes nothing.
    EXPECT_EQ(RunSetter("r = FXTRAILInit(2, 0.5, 65536)", none), -1.0);
    EXPECT_EQ(none->m_Ribbon.m_fLife, 1.0f);
    EXPECT_EQ(RunSetter("r = FXTRAILInit(2, 0.5, 65535)", none), 0.0);
    // A shader given as a number is no shader; a name is cut at 31 characters.
    EXPECT_EQ(RunSetter("FXTRAILDraw(0.2, 1, 1, 1, \"psTrail\")\nr = FXTRAILDraw(0.2, 1, 1, 1, 5)", none), 0.0);
    EXPECT_EQ(none->m_Ribbon.m_nShader, -1);
    ASSERT_EQ(shaderManager->ExecuteBuffer(EmptyShaders({"abcdefghijklmnopqrstuvwxyz01234"}).c_str()), 1);
    ASSERT_GE(shaderManager->LoadShader("abcdefghijklmnopqrstuvwxyz01234"), 0);
    RunSetter("FXTRAILDraw(0.2, 1, 1, 1, \"abcdefghijklmnopqrstuvwxyz0123456789\")", none);
    EXPECT_EQ(none->m_Ribbon.m_nShader, shaderManager->GetShaderIndex("abcdefghijklmnopqrstuvwxyz01234"));
    // The setters refuse other effects.
    cFXPS* ps = Make("notrail", "FXInfo(1, \"notrail\", CLASSID_CFXPS)");
    EXPECT_EQ(RunSetter("r = FXTRAILInit(1, 1, 1)", ps), -1.0);
    EXPECT_EQ(RunSetter("r = FXTRAILDraw(1, 1, 1, 1, 5)", ps), -1.0);
}

TEST_F(cFXTrailTest, TrailModifierRibbonOnAThrownModelOnly)
{
    // A script sets the modifier up; a thrown model stands in by its class.
    cFXPS* ps = Make("modtrail", "FXInfo(1, \"modtrail\", CLASSID_CFXPS)\nFXMod(CLASSID_CMODTRAIL)\n"
                                 "MODTRAILInit(1, 0.1, 4)\nMODTRAILDraw(2, 0, 1, 0, \"psTrail\")\nr = MODTRAILInit(1, 1, 1)");
    ASSERT_NE(ps, nullptr);
    ASSERT_EQ(ps->m_nMods, 1);
    cModTrail* mod = static_cast<cModTrail*>(ps->m_pMods[0]);
    EXPECT_EQ(mod->m_nCallMask, 0x23u);
    EXPECT_EQ(mod->m_Ribbon.m_nMaxPoints, 1);
    EXPECT_EQ(mod->m_Ribbon.m_nShader, m_nTrail);
    // Before Init: nothing kept or drawn.
    EXPECT_EQ(mod->Draw(), 0);
    ps->Init();
    ps->Update(0.2f);
    EXPECT_EQ(mod->m_Ribbon.m_nPoints, 0);   // not a thrown model: -1, nothing kept
    EXPECT_EQ(mod->Update(0.2f), -1);

    cFXBase thrown;
    thrown.m_nClassID = CLASSID_CFXG;
    cModTrail ribbon;
    ribbon.m_pFX = &thrown;
    ribbon.m_Ribbon.m_nMaxPoints = 4;
    ribbon.m_Ribbon.m_fInterval = 0.1f;
    ribbon.m_Ribbon.m_fLife = 1.0f;
    ribbon.m_Ribbon.m_fWidth = 2.0f;
    ribbon.m_Ribbon.m_nShader = m_nTrail;
    EXPECT_EQ(ribbon.Update(0.2f), 0);   // no point array yet
    EXPECT_EQ(ribbon.m_Ribbon.m_nPoints, 0);
    ribbon.Init();
    thrown.m_Bound = tAABB(tVect3(0, 0, 0), 0.01f);
    thrown.m_vRot = tVect3(0, 90, 0);
    for (int f = 0; f < 2; ++f)
    {
        thrown.m_vPos = tVect3(0, 0, float(f));
        EXPECT_EQ(ribbon.Update(0.15f), 0);
    }
    ASSERT_EQ(ribbon.m_Ribbon.m_nPoints, 2);
    m_pRender->m_flushes.clear();
    EXPECT_EQ(ribbon.Draw(), 0);   // flushes itself
    int vertices = 0;
    for (const tFlushRecord& f : m_pRender->m_flushes)
        if (f.shader == m_nTrail)
        {
            vertices += f.vertexCount;
            EXPECT_EQ(f.Vertex<tVXColor>(0).color, 0u);
            EXPECT_EQ(f.Vertex<tVXColor>(2).color & 0xFFFFFFu, 0xFFFFFFu);   // the default white
            EXPECT_NEAR(double(f.Vertex<tVXColor>(2).color >> 24), 216.0, 1.0);
            EXPECT_FLOAT_EQ(f.Vertex<tVXColor>(3).u, 1.0f);
        }
    EXPECT_EQ(vertices, 4);
    // The box grows by the ends without a reset.
    EXPECT_GT(thrown.m_Bound.max.x - thrown.m_Bound.min.x + thrown.m_Bound.max.z - thrown.m_Bound.min.z, 1.9f);
    m_pRender->m_flushes.clear();
}

}   // namespace
