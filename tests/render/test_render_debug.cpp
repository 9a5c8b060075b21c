// Debug lines and shapes as the batch receives them on the null renderer:
// the two basic pushes, every shape's counts and points, face colours.
#include <cmath>
#include <vector>

#include "math/box.h"
#include "math/constants.h"
#include "math/shapes.h"
#include "null_render_support.h"
#include "render_test_support.h"

namespace {

// The two numbers differ so that Take can tell a line drawn with the triangle shader from a
// correct one, and neither is -1, which turns triangles off.
const int kLineShader = 5;
const int kTriangleShader = 6;

struct tLine
{
    tVect3 a, b;
    unsigned colour;
};
// colour is read from the first corner only; for tLine, Take also checks that both ends agree.
struct tTriangle
{
    tVect3 a, b, c;
    unsigned colour;
};

// Draw calls go to the null renderer, which records each batch instead of showing it. A test
// draws, calls Take, and then reads m_lines, m_triangles and m_batches, which describe only what
// was drawn since the Take before; forgetting a Take mixes two shapes.
class cRenderDebugTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        // Both shaders are set through cRender itself and BasicPushesAndTheirWorldForms leaves
        // them at -1, so every test has to start by setting them again.
        cRender::SetLineShader(kLineShader);
        cRender::SetTriangleShader(kTriangleShader);
        cRenderCamera camera;   // at the origin looking along +z
        camera.SetPosition(nullVect);
        render->SetCamera(camera);
    }

    // Splits what was drawn since the last call into lines and triangles,
    // checking each batch's shader, primitive and flags on the way.
    void Take(int flags = RENDER_FLAG_VIEW)
    {
        m_lines.clear();
        m_triangles.clear();
        m_batches = 0;
        for (const tNullFlush& f : m_pRender->Take())
        {
            ++m_batches;
            EXPECT_EQ(f.flags, flags);
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
            {
                EXPECT_EQ(f.shader, kLineShader);
                // Written as i + 1 < size rather than i < size - 1, since the size is unsigned and
                // an empty batch would wrap around.
                for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                {
                    const tVXColor& a = f.vertices[f.indices[i]];
                    const tVXColor& b = f.vertices[f.indices[i + 1]];
                    // A line's texture coordinates start at u = 0 and end at (1, 1); a triangle's
                    // second corner has (1, 0).
                    EXPECT_EQ(a.color, b.color);
                    EXPECT_EQ(a.u, 0.0f);
                    EXPECT_EQ(b.u, 1.0f);
                    EXPECT_EQ(b.v, 1.0f);
                    m_lines.push_back({a.pos, b.pos, a.color});
                }
            }
            else
            {
                EXPECT_EQ(f.primitive, RENDER_PRIMITIVE_TRIANGLELIST);
                EXPECT_EQ(f.shader, kTriangleShader);
                for (size_t i = 0; i + 2 < f.indices.size(); i += 3)
                {
                    const tVXColor& a = f.vertices[f.indices[i]];
                    EXPECT_EQ(f.vertices[f.indices[i + 1]].u, 1.0f);
                    EXPECT_EQ(f.vertices[f.indices[i + 1]].v, 0.0f);
                    m_triangles.push_back({a.pos, f.vertices[f.indices[i + 1]].pos, f.vertices[f.indices[i + 2]].pos, a.color});
                }
            }
        }
    }

    std::vector<tLine> m_lines;
    std::vector<tTriangle> m_triangles;
    int m_batches = 0;
};

TEST_F(cRenderDebugTest, FaceColourTable)
{
    // A face gets a quarter of the alpha and half of each colour channel, rounded down. In
    // 0x7F80FE02 alpha 127 becomes 31 (1F), and 128, 254 and 2 become 64, 127 and 1. Shifting the
    // whole word without masking would turn 0x03010101 into 0x01808080, hence the carry case.
    struct
    {
        unsigned colour, face;
    } cases[] = {
        {0xFFFFFFFFu, 0x3F7F7F7Fu},   // alpha 63, red, green, blue 127
        {0x80FF0000u, 0x207F0000u},   // half-transparent red: alpha 32, red 127
        {0x00000000u, 0x00000000u},
        {0x03010101u, 0x00000000u},   // no carry between channels
        {0x7F80FE02u, 0x1F407F01u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cRender::DebugFaceColour(c.colour), c.face) << std::hex << c.colour;
}

TEST_F(cRenderDebugTest, BasicPushesAndTheirWorldForms)
{
    render->DrawLine3D(tVect3(1, 2, 3), tVect3(4, 5, 6), 0xFF112233u);
    render->DrawTriangle3D(tVect3(0, 0, 0), tVect3(1, 0, 0), tVect3(0, 1, 0), 0xFF445566u);
    std::vector<tNullFlush> flushes = m_pRender->Take();
    // Lines and triangles cannot share a batch, so two pushes give two flushes, in the order
    // drawn.
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_EQ(flushes[0].primitive, RENDER_PRIMITIVE_LINELIST);
    EXPECT_EQ(flushes[0].primitives, 1);
    EXPECT_EQ(flushes[0].shader, kLineShader);
    EXPECT_EQ(flushes[0].flags, 1);
    EXPECT_EQ(flushes[1].primitives, 1);
    EXPECT_EQ(flushes[1].shader, kTriangleShader);
    EXPECT_TRUE(VectNear(flushes[1].vertices[2].pos, tVect3(0, 1, 0)));
    EXPECT_EQ(flushes[1].vertices[2].u, 1.0f);
    EXPECT_EQ(flushes[1].vertices[2].v, 1.0f);

    // World forms: the matrix as batch world, flags 3.
    m4x4 m = i4x4;
    // Row 3 holds the translation, so this moves by 10 along x. The vertices are passed
    // untransformed and the matrix travels with the batch.
    m.m[3][0] = 10.0f;
    render->DrawLine3DWorld(m, nullVect, xAxis, 1);
    render->DrawTriangle3DWorld(m, nullVect, xAxis, yAxis, 2);
    flushes = m_pRender->Take();
    ASSERT_EQ(flushes.size(), 2u);
    for (const tNullFlush& f : flushes)
    {
        EXPECT_EQ(f.flags, 3);
        EXPECT_EQ(f.world.m[3][0], 10.0f);
    }

    // Triangle shader -1: triangles push nothing; lines still go with the
    // line shader as it is, -1 included.
    cRender::SetTriangleShader(-1);
    cRender::SetLineShader(-1);
    render->DrawTriangle3D(nullVect, xAxis, yAxis, 3);
    render->DrawTriangle3DWorld(m, nullVect, xAxis, yAxis, 3);
    render->DrawLine3D(nullVect, xAxis, 4);
    flushes = m_pRender->Take();
    // A single flush shows that neither triangle call left even an empty batch behind.
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].shader, -1);
    EXPECT_EQ(flushes[0].primitive, RENDER_PRIMITIVE_LINELIST);
}

TEST_F(cRenderDebugTest, LinesOfPointsRaysSegmentsBoxesAndDarts)
{
    render->DrawPoint(nullVect, 7);
    Take();
    ASSERT_EQ(m_lines.size(), 3u);
    const tVect3 axes[3] = {xAxis, yAxis, zAxis};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(VectNear(m_lines[i].a, -1.0f * axes[i]));
        EXPECT_TRUE(VectNear(m_lines[i].b, axes[i]));
    }
    EXPECT_EQ(m_batches, 1) << "one shape, one batch";

    _tRay ray;
    ray.origin = tVect3(1, 1, 1);
    ray.dir = yAxis;
    render->DrawRay(ray, 8, 2.0f);
    _tSegment seg;
    seg.start = tVect3(1, 2, 3);
    seg.end = tVect3(-1, -2, -3);
    render->DrawSeg(seg, 9);
    Take();
    ASSERT_EQ(m_lines.size(), 2u);
    // The ray is drawn to both sides of its origin, starting at the far end: (1, 1, 1) with length
    // 2 along y runs from y = 3 down to y = -1.
    EXPECT_TRUE(VectNear(m_lines[0].a, tVect3(1, 3, 1)));
    EXPECT_TRUE(VectNear(m_lines[0].b, tVect3(1, -1, 1)));
    EXPECT_TRUE(VectNear(m_lines[1].b, seg.end));

    tAABB box(tVect3(0, 0, 0), 1.0f);
    render->DrawAABB(box, 10);
    Take();
    // The order of the edges is fixed too; the samples below are one from the bottom, one from the
    // top and one upright.
    ASSERT_EQ(m_lines.size(), 12u);
    EXPECT_TRUE(VectNear(m_lines[0].a, tVect3(-1, -1, -1)));
    EXPECT_TRUE(VectNear(m_lines[0].b, tVect3(1, -1, -1)));
    EXPECT_TRUE(VectNear(m_lines[5].a, tVect3(1, 1, -1)));   // P5 P6
    EXPECT_TRUE(VectNear(m_lines[5].b, tVect3(1, 1, 1)));
    EXPECT_TRUE(VectNear(m_lines[11].a, tVect3(-1, -1, 1)));   // P3 P7
    EXPECT_TRUE(VectNear(m_lines[11].b, tVect3(-1, 1, 1)));

    render->DrawDart(nullVect, tVect3(0, 0, 5), 11, 1.0f);
    Take();
    // The direction's length of 5 is ignored and the tip lies at the given length, 1. The four
    // barbs start at the tip and run back to 0.8 of the length, 0.1 out to each side.
    const tVect3 ends[5] = {tVect3(0, 0, 1), tVect3(-0.1f, 0, 0.8f), tVect3(0, 0.1f, 0.8f), tVect3(0.1f, 0, 0.8f),
                            tVect3(0, -0.1f, 0.8f)};
    ASSERT_EQ(m_lines.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(VectNear(m_lines[i].b, ends[i])) << i;
        EXPECT_TRUE(VectNear(m_lines[i].a, i ? ends[0] : nullVect)) << i;
    }
    // A zero direction points the dart along z.
    render->DrawDart(tVect3(1, 1, 1), nullVect, 11, 2.0f);
    Take();
    EXPECT_TRUE(VectNear(m_lines[0].b, tVect3(1, 1, 3)));
}

TEST_F(cRenderDebugTest, CirclesAndCones)
{
    render->DrawCircle3D(tVect3(1, 2, 3), tVect3(0, 5, 0), 1.0f, 12);
    Take();
    ASSERT_EQ(m_lines.size(), 16u);
    EXPECT_TRUE(VectNear(m_lines[0].a, tVect3(1, 2, 2))) << "the centre plus (0, 0, -1)";
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(m_lines[i].a.y, 2.0f, 1e-5f) << "horizontal";
        EXPECT_NEAR(VectLen(m_lines[i].a - tVect3(1, 2, 3)), 1.0f, 1e-5f);
        EXPECT_TRUE(VectNear(m_lines[i].b, m_lines[(i + 1) % 16].a));
    }

    render->DrawCone3D(tVect3(0, 0, 0), tVect3(0, 0, 4), 1.0f, 2.0f, 13);
    Take();
    // One line comes first, then the ring of radius 1 at indexes 1 to 16, the ring of radius 2 at
    // 17 to 32, and at 33 to 40 eight lines from the apex to the outer ring.
    ASSERT_EQ(m_lines.size(), 1u + 16u + 16u + 8u);
    EXPECT_TRUE(VectNear(m_lines[1].a, tVect3(0, 1, 4)));
    EXPECT_TRUE(VectNear(m_lines[17].a, tVect3(0, 2, 4)));
    for (int i = 33; i < 41; ++i)
    {
        EXPECT_TRUE(VectNear(m_lines[i].a, nullVect));
        EXPECT_NEAR(m_lines[i].b.z, 4.0f, 1e-5f);
        EXPECT_NEAR(VectLen(m_lines[i].b - tVect3(0, 0, 4)), 2.0f, 1e-5f);
    }
}

TEST_F(cRenderDebugTest, ShapeCounts)
{
    const unsigned colour = 0xFFFFFFFFu;
    const unsigned face = cRender::DebugFaceColour(colour);
    // A box has 6 faces of 2 triangles and 12 edges. Each cylinder side adds 2 wall triangles, 1
    // bottom and 1 top, and 3 lines, so 4 sides give 16 and 12. Plane grid lines are 4 apart from
    // minus the half size: 10 gives 5 each way, 2 gives 1 each way. Spheres draw 3 lines for each
    // of 96 triangles.
    struct
    {
        const char* what;
        size_t triangles, lines;
    } expected[] = {
        {"box", 12, 12},          {"cylinder 4", 16, 12}, {"cylinder 0", 0, 0}, {"plane 10", 2, 10},
        {"plane 2", 2, 2},        {"sphere in view", 96, 288}, {"sphere behind", 0, 0}, {"ellipsoid", 96, 288},
        {"box without triangle shader", 0, 12},
    };
    for (const auto& e : expected)
    {
        const std::string what = e.what;
        int flags = RENDER_FLAG_VIEW;
        if (what == "box" || what == "box without triangle shader")
        {
            if (what != "box")
                cRender::SetTriangleShader(-1);
            _tBox box;
            MakeBox(1, 2, 3, box);
            // Half sizes 1, 2, 3 round (0, 0, 10) put corner 6 at (-1, -2, 7).
            box.centre = tVect3(0, 0, 10);
            render->DrawBox(box, colour);
            EXPECT_TRUE(VectNear(box.corners[6], tVect3(-1, -2, 7))) << "the corners are written back";
        }
        else if (what == "cylinder 4" || what == "cylinder 0")
        {
            _tCylinder cyl;
            MakeCylinder(2.0f, 1.0f, cyl);
            cyl.axis = xAxis;   // ignored
            render->DrawCylinder(cyl, what == "cylinder 4" ? 4 : 0, colour);
        }
        else if (what == "plane 10" || what == "plane 2")
        {
            _tPlane plane;
            plane.normal = yAxis;
            plane.d = 3.0f;
            render->DrawPlane(plane, colour, what == "plane 10" ? 10.0f : 2.0f);
        }
        else if (what == "sphere in view" || what == "sphere behind")
        {
            _tSphere sphere;
            sphere.centre = tVect3(0, 0, what == "sphere in view" ? 10.0f : -10.0f);
            sphere.radius = 2.0f;
            render->DrawSphere(sphere, colour);
        }
        else
        {
            m4x4 m = i4x4;
            m.m[0][0] = 3.0f;
            m.m[3][2] = -50.0f;   // behind the camera: never culled
            render->DrawElipsoid(m, colour);
            flags = RENDER_FLAG_VIEW | RENDER_FLAG_WORLD;
        }
        // Taken in every pass, even where nothing is expected, so that one case's batches cannot
        // be counted in the next. The ellipsoid alone goes out with a world matrix and thus other
        // flags.
        Take(flags);
        EXPECT_EQ(m_triangles.size(), e.triangles) << what;
        EXPECT_EQ(m_lines.size(), e.lines) << what;
        EXPECT_LE(m_batches, 2) << what << ": faces first, edges after";
        // Faces carry the dimmed colour and edges the full one.
        for (const tTriangle& t : m_triangles)
            EXPECT_EQ(t.colour, face) << what;
        for (const tLine& l : m_lines)
            EXPECT_EQ(l.colour, colour) << what;
        // Undoes the -1 set by the case without a triangle shader, which would otherwise remove
        // the faces of whatever is drawn later.
        cRender::SetTriangleShader(kTriangleShader);
    }
}

TEST_F(cRenderDebugTest, ShapePoints)
{
    // Cylinder of 4 sides round (0, 1, 0), radius 2, half height 1: the rim
    // starts at angle 0 and the first side closes on the quarter turn.
    _tCylinder cyl;
    MakeCylinder(2.0f, 1.0f, cyl);
    cyl.centre = tVect3(0, 1, 0);
    render->DrawCylinder(cyl, 4, 1);
    Take();
    // Stops the test before the fixed indexes below read past the end. Each side takes four
    // triangles: 0 and 1 are the wall, 2 the bottom, 3 the top.
    ASSERT_EQ(m_triangles.size(), 16u);
    EXPECT_TRUE(VectNear(m_triangles[0].a, tVect3(0, 0, 2)));   // B at 90 degrees
    EXPECT_TRUE(VectNear(m_triangles[0].b, tVect3(0, 2, 2)));   // T
    EXPECT_TRUE(VectNear(m_triangles[0].c, tVect3(2, 2, 0)));   // previous top
    EXPECT_TRUE(VectNear(m_triangles[2].b, tVect3(0, 0, 0)));   // bottom centre
    EXPECT_TRUE(VectNear(m_triangles[3].b, tVect3(0, 2, 0)));   // top centre
    EXPECT_TRUE(VectNear(m_lines[0].a, tVect3(0, 0, 2)));
    EXPECT_TRUE(VectNear(m_lines[0].b, tVect3(0, 2, 2)));

    // Plane y = 3 of half size 10: grid lines at t = -10, -6, -2, 2, 6 in both directions.
    _tPlane plane;
    plane.normal = yAxis;
    plane.d = 3.0f;
    render->DrawPlane(plane, 2, 10.0f);
    Take();
    ASSERT_EQ(m_lines.size(), 10u);
    for (const tLine& l : m_lines)
    {
        // Each line spans the whole square, twice the half size of 10, and stays on the plane at
        // height d.
        EXPECT_NEAR(l.a.y, 3.0f, 1e-5f);
        EXPECT_NEAR(VectLen(l.b - l.a), 20.0f, 1e-4f);
    }
    for (const tTriangle& t : m_triangles)
        for (const tVect3& p : {t.a, t.b, t.c})
        {
            EXPECT_NEAR(p.y, 3.0f, 1e-5f);
            // The two triangles use only the corners of the square, so x and z are both 10 in size
            // at each point.
            EXPECT_NEAR(std::fabs(p.x), 10.0f, 1e-4f);
            EXPECT_NEAR(std::fabs(p.z), 10.0f, 1e-4f);
        }

    // Sphere: every point on the sphere.
    _tSphere sphere;
    sphere.centre = tVect3(1, 0, 10);
    sphere.radius = 2.0f;
    render->DrawSphere(sphere, 3);
    Take();
    // Measured from the centre (1, 0, 10), so a sphere built round the origin or scaled wrongly
    // fails.
    for (const tTriangle& t : m_triangles)
        for (const tVect3& p : {t.a, t.b, t.c})
            EXPECT_NEAR(VectLen(p - sphere.centre), 2.0f, 1e-4f);
}

}   // namespace
