#include <cmath>

#include "math/constants.h"
#include "render_test_support.h"

namespace {

class cRender2dTest : public cRenderTest
{
protected:
    void SetUp() override
    {
        cRenderTest::SetUp();
        cRenderTarget target;   // 640 x 480
        render->SetTarget(&target, 0);
        render->SetCamera(cRenderCamera());
    }

    // Vertex i of a flushed tVXColor batch back in screen pixels.
    tVect2 Screen(const tFlushRecord& record, int i)
    {
        tVect2 out;
        render->Transform3dTo2dCameraSpace(record.Vertex<tVXColor>(i).pos, out);
        return out;
    }
};

TEST_F(cRender2dTest, SpritesClipWithTheirTextureCoordinates)
{
    struct
    {
        tRect<float> rect, tex, clip;
        bool drawn;
        tRect<float> outRect, outTex;
    } cases[] = {
        {{0, 0, 100, 100}, {0, 0, 1, 1}, {50, 0, 200, 200}, true, {50, 0, 100, 100}, {0.5f, 0, 1, 1}},
        {{0, 0, 100, 100}, {0, 0, 1, 1}, {150, 0, 200, 200}, false, {}, {}},
        {{0, 0, 100, 100}, {0, 0, 1, 1}, {0, 0, 100, 100}, true, {0, 0, 100, 100}, {0, 0, 1, 1}},
        {{10, 10, 110, 60}, {0.2f, 0.4f, 0.6f, 0.8f}, {0, 20, 60, 50}, true, {10, 20, 60, 50}, {0.2f, 0.48f, 0.4f, 0.72f}},
        {{0, 300, 640, 600}, {0, 0, 1, 1}, {0, 0, 640, 480}, true, {0, 300, 640, 480}, {0, 0, 1, 0.6f}},
        {{0, 500, 50, 550}, {0, 0, 1, 1}, {0, 0, 640, 480}, false, {}, {}},
    };
    for (const auto& c : cases)
    {
        tRect<float> clip = c.clip, rect = c.rect, tex = c.tex;
        render->SetClippingRect(&clip);
        render->DrawSprite(rect, tex, 4, 0xFF00FF00u);
        EXPECT_EQ(rect.left, c.rect.left);   // the caller's rectangles stay
        EXPECT_EQ(tex.right, c.tex.right);
        std::vector<tFlushRecord> records = TakeFlushes();
        ASSERT_EQ(records.size(), c.drawn ? 1u : 0u) << c.rect.left << " " << c.clip.left;
        if (!c.drawn)
            continue;
        const tFlushRecord& r = records[0];
        EXPECT_EQ(r.shader, 4);
        EXPECT_EQ(r.flags, 0);
        EXPECT_EQ(r.primitives, 2);
        EXPECT_EQ(r.indices, (std::vector<unsigned short>{0, 2, 3, 0, 1, 2}));
        const tVect2 corners[4] = {tVect2(c.outRect.left, c.outRect.top), tVect2(c.outRect.right, c.outRect.top),
                                   tVect2(c.outRect.right, c.outRect.bottom), tVect2(c.outRect.left, c.outRect.bottom)};
        const float uv[4][2] = {{c.outTex.left, c.outTex.top},
                                {c.outTex.right, c.outTex.top},
                                {c.outTex.right, c.outTex.bottom},
                                {c.outTex.left, c.outTex.bottom}};
        for (int i = 0; i < 4; ++i)
        {
            const tVect2 at = Screen(r, i);
            EXPECT_NEAR(at.x, corners[i].x, 1e-3f) << i;
            EXPECT_NEAR(at.y, corners[i].y, 1e-3f) << i;
            const tVXColor v = r.Vertex<tVXColor>(i);
            EXPECT_NEAR(v.u, uv[i][0], 1e-6f) << i;
            EXPECT_NEAR(v.v, uv[i][1], 1e-6f) << i;
            EXPECT_EQ(v.color, 0xFF00FF00u);
            EXPECT_FLOAT_EQ(v.pos.z, 0.51f);   // z near + 0.5
        }
    }
    tRect<float> rect(0, 0, 10, 10), tex(0, 0, 1, 1);
    render->DrawSprite(rect, tex, -1, 0);
    EXPECT_TRUE(TakeFlushes().empty());
}

TEST_F(cRender2dTest, BarsLinesAndTriangles)
{
    tRect<float> rect(20, 30, 220, 130);
    render->DrawBar(rect, 0x80FFFFFFu);   // no triangle shader: nothing
    tVect2 a(-50, 100), b(100, 100), c(100, 600);
    render->DrawLine2D(a, b, 1);          // no line shader: nothing
    EXPECT_TRUE(TakeFlushes().empty());

    cRender::SetTriangleShader(2);
    cRender::SetLineShader(3);
    render->DrawBar(rect, 0x80FFFFFFu);
    render->DrawLine2D(a, b, 0xFF0000FFu, 0xFFFF0000u);
    tVect2 outsideA(-10, -10), outsideB(900, -5), outsideC(900, 900);
    render->DrawTriangle2D(outsideA, outsideB, outsideC, 0xFFFFFFFFu);   // not clipped
    tVect2 uv(0.25f, 0.75f);
    render->DrawTriangle2D(a, b, c, uv, uv, uv, -1, 0xFFFFFFFFu);       // sets shader -1 all the same
    const std::vector<tFlushRecord> records = TakeFlushes();
    ASSERT_EQ(records.size(), 4u);
    // The bar: triangle shader, the corner (0, 0, 0.5, 0.5) of its texture.
    EXPECT_EQ(records[0].shader, 2);
    EXPECT_NEAR(Screen(records[0], 0).x, 20.0f, 1e-3f);
    EXPECT_NEAR(Screen(records[0], 2).y, 130.0f, 1e-3f);
    EXPECT_EQ(records[0].Vertex<tVXColor>(2).u, 0.5f);
    EXPECT_EQ(records[0].Vertex<tVXColor>(2).v, 0.5f);
    EXPECT_EQ(records[0].Vertex<tVXColor>(0).color, 0x80FFFFFFu);
    // The line: clipped at the left edge, one colour per end.
    EXPECT_EQ(records[1].shader, 3);
    EXPECT_EQ(records[1].primitive, RENDER_PRIMITIVE_LINELIST);
    EXPECT_EQ(records[1].primitives, 1);
    EXPECT_NEAR(Screen(records[1], 0).x, 0.0f, 1e-3f);
    EXPECT_EQ(records[1].Vertex<tVXColor>(0).color, 0xFF0000FFu);
    EXPECT_EQ(records[1].Vertex<tVXColor>(1).color, 0xFFFF0000u);
    // The triangles keep their points and texture coordinates.
    EXPECT_EQ(records[2].shader, 2);
    EXPECT_NEAR(Screen(records[2], 2).x, 900.0f, 1e-2f);
    EXPECT_EQ(records[2].Vertex<tVXColor>(1).u, 1.0f);
    EXPECT_EQ(records[3].shader, -1);
    EXPECT_EQ(records[3].Vertex<tVXColor>(2).v, 0.75f);
    // A line wholly outside draws nothing.
    tVect2 far1(700, 10), far2(800, 20);
    render->DrawLine2D(far1, far2, 1);
    EXPECT_TRUE(TakeFlushes().empty());
}

TEST_F(cRender2dTest, WorldSpriteShapes)
{
    tRect<float> tex(0, 0, 1, 1);
    // A point sprite at angle 0 and radius sqrt(2) spans one unit each way.
    const tVect3 ahead(0, 0, 10);
    render->DrawPointSprite(ahead, std::sqrt(2.0f), 0.0f, 0xFFFFFFFFu, tex, 5);
    render->DrawPointSprite(ahead, 1.0f, 0.0f, 0xFFFFFFFFu, tex, -1);   // nothing
    std::vector<tFlushRecord> records = TakeFlushes();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].flags, 1);
    EXPECT_EQ(records[0].indices, (std::vector<unsigned short>{0, 1, 2, 0, 2, 3}));
    const tVect3 corners[4] = {tVect3(-1, 1, 10), tVect3(1, 1, 10), tVect3(1, -1, 10), tVect3(-1, -1, 10)};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(i).pos, corners[i])) << i;
    // A positive angle turns from the camera x axis toward y: at 90 degrees corner 0 is at the bottom left.
    render->DrawPointSprite(ahead, std::sqrt(2.0f), 90.0f, 0xFFFFFFFFu, tex, 5);
    records = TakeFlushes();
    EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(0).pos, tVect3(-1, -1, 10)));

    // Look-at sprite from the origin onto +z: A = (-1, 0, 0), B = (0, -1, 0);
    // the plain sprite uses the camera's axes.
    tVect3 centre(0, 0, 5);
    tVect2 size(2, 4);
    render->DrawLookAtSprite(centre, size, tex, 6, 0xFFFFFFFFu);
    render->DrawSprite(centre, size, tex, 6, 0xFFFFFFFFu);
    records = TakeFlushes();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].vertexCount, 12);   // four triangles
    EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(0).pos, tVect3(1, -2, 5)));    // look-at top left
    EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(1).pos, tVect3(-1, -2, 5)));   // look-at top right
    EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(6).pos, tVect3(-1, 2, 5)));    // sprite top left
    EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(9).pos, tVect3(1, -2, 5)));    // sprite bottom right
    EXPECT_EQ(records[0].Vertex<tVXColor>(9).u, 1.0f);
    EXPECT_EQ(records[0].Vertex<tVXColor>(9).v, 1.0f);

    // A line sprite of zero widths is a quad of zero area along its segment.
    const tVect3 from(1, 0, 5), to(1, 3, 8);
    render->DrawLineSprite(from, to, 0.0f, 0.0f, 0xFFFFFFFFu, tex, 7);
    render->DrawLineSprite(from, to, 0.5f, 0.25f, 0xFFFFFFFFu, tex, 7);
    records = TakeFlushes();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(0).pos, from));
    EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(3).pos, from));
    EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(1).pos, to));
    EXPECT_TRUE(VectNear(records[0].Vertex<tVXColor>(2).pos, to));
    EXPECT_EQ(records[0].indices[8], 6);   // the second quad's indices are raised by 4
    // The wide one: perpendicular to the segment and to the line of sight, half widths at each end.
    const tVect3 side = records[0].Vertex<tVXColor>(4).pos - from;
    EXPECT_NEAR(VectLen(side), 0.5f, 1e-4f);
    EXPECT_NEAR(Dot(side, to - from), 0.0f, 1e-4f);
    EXPECT_NEAR(Dot(side, from), 0.0f, 1e-4f);
    EXPECT_NEAR(VectLen(records[0].Vertex<tVXColor>(5).pos - to), 0.25f, 1e-4f);
}

}   // namespace
