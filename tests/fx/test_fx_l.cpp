// The line effect end to end through its script properties, its colour and
// texture-rectangle keys, and the ray against an oriented box with the
// normal of the face hit.
#include <algorithm>
#include <cstring>

#include "fx/fx_l.h"
#include "fx/fx_ray_box.h"
#include "fx/property_table.h"
#include "fx_ps_test_support.h"
#include "platform/crt.h"

namespace {

// The band of one draw: start and end (middles of the quad's ends), the
// half-widths there, colour and texture corners.
struct tFXLBand
{
    tVect3 from, to;
    float w0, w1;
    uint32_t color;
    float u0, v0, u2, v2;
};

class cFXLTest : public cFXPSTest
{
protected:
    cFXL* Line(const std::string& body, const char* shader = "LShader(\"psSprite\")\n")
    {
        const std::string name = "line" + std::to_string(m_effects.size());
        cFXL* fx = Make<cFXL>(name, "FXInfo(3, \"" + name + "\", CLASSID_CFXL)\n" + std::string(shader) + body);
        if (fx)
            fx->Init();
        return fx;
    }
    // The bands one Draw pushed.
    std::vector<tFXLBand> Bands(cFXBase* fx, int* result = nullptr)
    {
        m_pRender->m_flushes.clear();
        const int r = fx->Draw();
        if (result)
            *result = r;
        m_pRender->Flush();
        std::vector<tFXLBand> out;
        for (const tFlushRecord& f : m_pRender->m_flushes)
            for (int q = 0; f.shader == m_nSprite && q + 3 < f.vertexCount; q += 4)
            {
                const tVXColor c[4] = {f.Vertex<tVXColor>(q), f.Vertex<tVXColor>(q + 1), f.Vertex<tVXColor>(q + 2),
                                       f.Vertex<tVXColor>(q + 3)};
                tFXLBand b;
                b.from = (c[0].pos + c[3].pos) * 0.5f;
                b.to = (c[1].pos + c[2].pos) * 0.5f;
                b.w0 = VectLen(c[0].pos - c[3].pos) * 0.5f;
                b.w1 = VectLen(c[1].pos - c[2].pos) * 0.5f;
                b.color = c[0].color;
                b.u0 = c[0].u;
                b.v0 = c[0].v;
                b.u2 = c[2].u;
                b.v2 = c[2].v;
                out.push_back(b);
            }
        m_pRender->m_flushes.clear();
        return out;
    }
};

}   // namespace

TEST_F(cFXLTest, ScriptedBandRunsFromThePositionAlongItsAnglesWithKeysAndRectangles)
{
    StartFX();
    // The texture strip of two halves: the left half for the first half of
    // the run, the right half after it (no looping, life fraction).
    cFXL* fx = Line("FXLife(2, 2, 0, 1)\nLLength(2, 2)\nLScale(1, 1)\n"
                    "LColor(0, 1, 0, 0, 1,  1, 0, 0, 1, 0)\n"
                    "LAnimation(0, 0)\nLRect(0, 0, 0, 0.5, 1,  0.5, 0.5, 0, 1, 1,  1, 0, 0, 1, 1)");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->m_nShader, m_nSprite);
    EXPECT_FLOAT_EQ(fx->m_fLength, 2.0f);
    EXPECT_FLOAT_EQ(fx->m_fSize0, 0.2f);
    EXPECT_FLOAT_EQ(fx->m_fSize1, 0.2f);

    struct
    {
        tVect3 rot, dir;
    } cases[] = {{tVect3(90, 0, 0), tVect3(0, -1, 0)}, {tVect3(0, 90, 0), tVect3(1, 0, 0)},
                 {tVect3(0, 0, 45), tVect3(0, 0, 1)}};
    for (const auto& c : cases)
    {
        fx->m_vPos = tVect3(1, 2, 3);
        fx->m_vRot = c.rot;
        ASSERT_EQ(fx->Update(0.0f), 0);
        const std::vector<tFXLBand> bands = Bands(fx);
        ASSERT_EQ(bands.size(), 1u);
        EXPECT_TRUE(FXVectNear(bands[0].from, tVect3(1, 2, 3)));
        EXPECT_TRUE(FXVectNear(bands[0].to, tVect3(1, 2, 3) + c.dir * 2.0f));
        EXPECT_NEAR(bands[0].w0, 0.2f, 1e-5f);
        EXPECT_NEAR(bands[0].w1, 0.2f, 1e-5f);
        // The box holds both ends widened by the half-widths.
        const tVect3 end = tVect3(1, 2, 3) + c.dir * 2.0f;
        const tVect3 low(std::min(1.0f, end.x), std::min(2.0f, end.y), std::min(3.0f, end.z));
        EXPECT_TRUE(FXVectNear(fx->m_Bound.min, low - tVect3(0.2f, 0.2f, 0.2f)));
    }

    // Half of the run: the colour halfway between the keys; a key's
    // rectangle takes over just after its time, so the first still shows.
    fx->m_vRot = tVect3(0, 0, 0);
    fx->Update(1.0f);
    std::vector<tFXLBand> bands = Bands(fx);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].color, 0x7F7F007Fu);   // (0.5, 0, 0.5, 0.5) truncated
    EXPECT_FLOAT_EQ(bands[0].u0, 0.0f);
    EXPECT_FLOAT_EQ(bands[0].u2, 0.5f);
    // Just after half: the right half of the strip.
    fx->Update(0.01f);
    bands = Bands(fx);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_FLOAT_EQ(bands[0].u0, 0.5f);
    EXPECT_FLOAT_EQ(bands[0].u2, 1.0f);
    // A new run from the start: the left half again.
    fx->SendCmd(FXCMD_RESET);
    fx->SendCmd(FXCMD_PLAY);
    fx->Update(0.99f);
    bands = Bands(fx);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_FLOAT_EQ(bands[0].u0, 0.0f);

    // Paused: nothing drawn, the time kept; play goes on from it.
    fx->SendCmd(FXCMD_PAUSE);
    fx->Update(0.5f);
    EXPECT_TRUE(Bands(fx).empty());
    EXPECT_FLOAT_EQ(fx->m_fTime, 0.99f);
    fx->SendCmd(FXCMD_PLAY);
    fx->Update(0.5f);
    EXPECT_FLOAT_EQ(fx->m_fTime, 1.49f);
    // Past the run's end it is removed.
    EXPECT_EQ(fx->Update(1.0f), 1);
    EXPECT_EQ(fx->m_nStatus, FXSTATUS_REMOVE);
}

TEST_F(cFXLTest, WidthsColoursAndRectanglesByTheirSwitches)
{
    StartFX();
    // LSize(0.2, 0) narrows to a point; LScale(2, 2) doubles the widths.
    cFXL* point = Line("LSize(0.2, 0)");
    point->m_vPos = tVect3(0, 5, 0);   // the band faces a camera at the origin
    point->Update(0.1f);
    std::vector<tFXLBand> b = Bands(point);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].w0, 0.2f, 1e-5f);
    EXPECT_NEAR(b[0].w1, 0.0f, 1e-5f);
    EXPECT_EQ(b[0].color, 0xFFFFFFFFu);   // no colour keys: white
    EXPECT_FLOAT_EQ(b[0].u0, 0.0f);       // no rectangle keys: the whole texture
    EXPECT_FLOAT_EQ(b[0].u2, 1.0f);
    cFXL* wide = Line("LScale(2, 2)");
    EXPECT_FLOAT_EQ(wide->m_fSize0, 0.4f);
    EXPECT_FLOAT_EQ(wide->m_fSize1, 0.4f);

    // One colour key holds for the whole run.
    cFXL* one = Line("FXLife(4, 4, 0, 1)\nLColor(0.5, 0, 1, 0, 0.5)");
    for (float dt : {0.1f, 1.9f, 1.9f})
    {
        one->Update(dt);
        EXPECT_EQ(one->m_nColor, 0x7F00FF00u);
    }
    // LColorLoop(5) wraps the keys: at 0.75 of the run the time folds to 0.25.
    cFXL* loop = Line("FXLife(4, 4, 0, 1)\nLColorLoop(5)\nLColor(0, 0, 0, 0, 1,  0.5, 1, 1, 1, 1)");
    EXPECT_EQ(loop->m_ColorKeys.m_nClamp, 0);
    loop->Update(3.0f);
    EXPECT_EQ(loop->m_nColor, 0xFF7F7F7Fu);

    // LAnimation(1, 1) with keys at 0, 0.1 and 0.2 s: the first rectangle
    // for 0.1 s, the second for 0.1 s, again; at exactly 0.1 the first.
    cFXL* anim = Line("FXLife(9, 9, 0, 1)\nLAnimation(1, 1)\nLRect(0, 0, 0, 0.5, 1,  0.1, 0.5, 0, 1, 1,  0.2, 0, 0, 0, 0)");
    anim->Update(0.0f);
    const struct
    {
        float t, u0;
    } steps[] = {{0.05f, 0.0f}, {0.1f, 0.0f}, {0.15f, 0.5f}, {0.25f, 0.0f}, {0.35f, 0.5f}};
    for (const auto& s : steps)
    {
        anim->m_fTime = s.t;
        const std::vector<tFXLBand> r = Bands(anim);
        ASSERT_EQ(r.size(), 1u) << s.t;
        EXPECT_FLOAT_EQ(r[0].u0, s.u0) << s.t;
    }
    // The default loop with the life-fraction keys of the strip: the last
    // key only ends the loop, so 0.9 of the run still shows the right half.
    cFXL* strip = Line("FXLife(1, 1, 0, 1)\nLRect(0, 0, 0, 0.5, 1,  0.5, 0.5, 0, 1, 1,  1, 0, 0, 1, 1)");
    strip->Update(0.2f);
    strip->Update(0.7f);
    ASSERT_EQ(Bands(strip).size(), 1u);
    EXPECT_FLOAT_EQ(Bands(strip)[0].u0, 0.5f);

    // Without a shader (none named, or not loaded) nothing is drawn and Draw answers -1.
    for (const char* shader : {"", "LShader(\"notLoaded\")\n"})
    {
        cFXL* none = Line("", shader);
        none->Update(0.1f);
        int r = 0;
        EXPECT_TRUE(Bands(none, &r).empty());
        EXPECT_EQ(r, -1);
    }
}

TEST_F(cFXLTest, RandomLengthScaleAndColourComeFromTheGeneratorInOrder)
{
    StartFX();
    cFXL* fx = Line("");
    fx->m_fLengthMin = 1.0f;
    fx->m_fLengthMax = 3.0f;
    fx->m_fScaleMin = 0.5f;
    fx->m_fScaleMax = 1.5f;
    crt_srand(17);
    int draws[14];
    for (int& d : draws)
        d = crt_rand();
    crt_srand(17);
    fx->Init();
    EXPECT_FLOAT_EQ(fx->m_fLength, 1.0f + draws[0] / 32767.0f * 2.0f);
    EXPECT_FLOAT_EQ(fx->m_fSize0, (0.5f + draws[1] / 32767.0f) * 0.2f);
    const auto ch = [&](int i) { return static_cast<uint32_t>(draws[i] / 32767.0f * 255.0f); };
    EXPECT_EQ(fx->m_nColor, 0xFF000000u | ch(2 + 5) << 16 | ch(2 + 7) << 8 | ch(2 + 9));
}

TEST_F(cFXLTest, PropertyTextsRefusalsAndBadArguments)
{
    WriteFX("beam", "FXInfo(4, \"beam\", CLASSID_CFXL)\nLLength(2, 3.5)\nLSize(0.2, 0)\nLScale(1, 2)\n"
                    "LColor(0, 1, 0.5, 0, 1)\nLColorLoop(5.7)\nLShader(\"psSprite\")\nLAnimation(1, 0)\n"
                    "LRect(0, 0, 0, 0.5, 1,  0.5, 0.5, 0, 1, 1)");
    Write("Fx/Scripts/fxclasses.ini", ClassFile() + "DefineClass(CLASSID_CFXL, CLASSID_CFXBASE, \"cFXL\", \"Line\", 2)\n"
                                      "DefineProp(\"LLength\", \"\", \"\", PBROWSER_NONE, \"\")\n"
                                      "DefineProp(\"LColorLoop\", \"\", \"\", PBROWSER_NONE, \"\")\n"
                                      "DefineProp(\"LShader\", \"\", \"\", PBROWSER_NONE, \"\")\n"
                                      "DefineProp(\"LRect\", \"\", \"\", PBROWSER_NONE, \"\")\n");
    m_bClasses = 1;
    cFXManager* mgr = StartFX(1);
    ASSERT_EQ(mgr->LoadFX("beam"), 1) << Errors();
    cPT table;
    ASSERT_EQ(mgr->LoadFX2PT("beam", table), 1) << Errors();
    auto value = [&](const char* name) -> std::string {
        for (int i = 0; i < table.m_nProps; ++i)
            if (table.m_pProps[i]->IsCmd() && !strcmp(table.m_pProps[i]->m_szName, name))
                return static_cast<cPTPropCmd*>(table.m_pProps[i])->m_szValue;
        return "<none>";
    };
    EXPECT_EQ(value("LLength"), "2, 3.5");
    EXPECT_EQ(value("LColorLoop"), "5");
    EXPECT_EQ(value("LShader"), "\"psSprite\"");
    EXPECT_EQ(value("LRect"), "0, 0, 0, 0.5, 1,  0.5, 0.5, 0, 1, 1");

    // Another kind is refused with -1 and keeps its values.
    cFXPS* ps = snew<cFXPS>();
    m_effects.push_back(ps);
    EXPECT_EQ(RunSetter("r = LLength(5, 5)", ps), -1);
    EXPECT_EQ(RunSetter("r = LShader(\"psSprite\")", ps), -1);
    EXPECT_EQ(ps->m_szShader[0], 0);
    EXPECT_EQ(RunSetter("r = LLength(5, 5)", nullptr), -1);

    // Bad arguments stay inside the line effect.
    cFXL* fx = snew<cFXL>();
    m_effects.push_back(fx);
    RunSetter("LShader(\"psSprite\")", fx);
    // As many rectangle keys as one script call can pass (a call takes at
    // most about 250 arguments; the 64-key cap is the shared key filler's).
    std::string rect = "LRect(";
    for (int k = 0; k < 49; ++k)
        rect += std::string(k ? ", " : "") + std::to_string(k) + ", 0, 0, 1, 1";
    RunSetter(rect + ", 50, 1)", fx);
    const std::string calls[] = {
        "LShader(12345)", "LShader({})", "LShader(nil)", "LShader()", "LLength()", "LLength(\"a\", {})",
        "LSize(0/0, 1e39)", "LColor(1, 2, 3)", "LAnimation(1e20, -1e20)", "LColorLoop(0/0)",
    };
    for (const std::string& call : calls)
        RunSetter(call, fx);
    EXPECT_STREQ(fx->m_szShader, "psSprite");   // non-strings ignored
    EXPECT_EQ(fx->m_RectKeys.GetCount(), 49);   // the incomplete last key ignored
    EXPECT_EQ(fx->m_ColorKeys.GetCount(), 0);
    RunSetter("LShader(\"" + std::string(80, 'x') + "\")", fx);
    EXPECT_EQ(strlen(fx->m_szShader), 31u);
    fx->Init();
    for (int i = 0; i < 4; ++i)
        fx->Update(0.1f);
    EXPECT_EQ(fx->Draw(), -1);
}

TEST(FXRayInBoxEx, FacesNormalsAndMisses)
{
    _tBox box;
    MakeBox(1, 1, 1, box);
    // A box turned 90 degrees about y: its first axis is world -z.
    _tBox turned;
    MakeBox(1, 2, 3, turned);
    turned.axes = m3x3(0, 0, -1, 0, 1, 0, 1, 0, 0);
    turned.centre = tVect3(10, 0, 0);
    TransformBox(turned);
    const struct
    {
        const _tBox* box;
        tVect3 origin, dir;
        int hit;
        tVect3 point, normal;
    } cases[] = {
        {&box, tVect3(-5, 0, 0), tVect3(1, 0, 0), 1, tVect3(-1, 0, 0), tVect3(-1, 0, 0)},
        {&box, tVect3(0, 5, 0.5f), tVect3(0, -3, 0), 1, tVect3(0, 1, 0.5f), tVect3(0, 1, 0)},   // direction normalised
        // From inside: the face behind the origin (the smaller parameter) is reported.
        {&box, tVect3(0, 0, 0), tVect3(0, 0, 1), 1, tVect3(0, 0, -1), tVect3(0, 0, -1)},
        // Parallel to the x and z faces (within 0.001): only y faces count.
        {&box, tVect3(0.5f, -4, 0.5f), tVect3(0.0005f, 1, 0), 1, tVect3(0.5015f, -1, 0.5f), tVect3(0, -1, 0)},
        {&box, tVect3(-5, 3, 0), tVect3(1, 0, 0), 0, tVect3(), tVect3()},
        {&box, tVect3(-5, 0.5f, 0), tVect3(0, 0, 0), 0, tVect3(), tVect3()},
        // The turned box: from +x the world +x face is its local +z face.
        {&turned, tVect3(20, 0, 0), tVect3(-1, 0, 0), 1, tVect3(13, 0, 0), tVect3(1, 0, 0)},
        {&turned, tVect3(10, 0, 9), tVect3(0, 0, -1), 1, tVect3(10, 0, 1), tVect3(0, 0, 1)},
    };
    for (const auto& c : cases)
    {
        _tRay ray{c.origin, c.dir};
        tVect3 point(7, 7, 7), normal(8, 8, 8);
        ASSERT_EQ(RayInBoxEx(ray, *c.box, point, normal), c.hit) << c.origin.x << " " << c.origin.y;
        if (c.hit)
        {
            EXPECT_TRUE(FXVectNear(point, c.point));
            EXPECT_TRUE(FXVectNear(normal, c.normal));
        }
        else
        {
            EXPECT_TRUE(FXVectNear(point, tVect3(7, 7, 7)));
            EXPECT_TRUE(FXVectNear(normal, tVect3(8, 8, 8)));
        }
    }
}
