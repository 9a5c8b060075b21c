// Model utilities: paths, the triangle test, clipping, barycentric mapping,
// inversion, boxes and their debug lines.
#include "core/memory.h"
#include "model/model_util.h"
#include "model_test_support.h"
#include "recording_render.h"

namespace {

class ModelUtil : public cModelTest
{
};

// Runs the in-place function on a copy. The input and its terminator must fit the buffer, as
// memcpy does not check; the longest case below is 255 characters.
std::string Normalized(const std::string& path)
{
    char buffer[MODEL_PATH_SIZE + 8] = {};
    memcpy(buffer, path.c_str(), path.size() + 1);
    NormalizeModelPath(buffer);
    return buffer;
}

// The output buffer has exactly the size callers are expected to provide. A refused path comes
// back as an empty string.
std::string Absolute(const char* base, const char* path)
{
    char out[MODEL_PATH_SIZE];
    GetAbsoluteModelPath(out, base, path);
    return out;
}

::testing::AssertionResult Near(const tVect3& a, const tVect3& b, float tol = 1e-5f)
{
    // Compares each component by absolute difference. A NaN fails every comparison with <=, so it
    // is reported as a mismatch.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// Makes a vertex in the plane z = 0. The x of the normal serves as a tag, so a test can tell which
// vertex a cut copied its normal from.
tVXMesh Vx(float x, float y, float u = 0, float v = 0, float nx = 0)
{
    tVXMesh m;
    m.pos = tVect3(x, y, 0);
    m.normal = tVect3(nx, 0, 1);
    m.u = u;
    m.v = v;
    return m;
}

}   // namespace

TEST_F(ModelUtil, NormalizeModelPath)
{
    struct
    {
        // Backslashes become slashes and letters are lowered. A bare name with an extension then
        // gets "./", while a name with a folder or without an extension gets "/". Paths already
        // starting with "/" or "./" keep their start.
        std::string in, out;
    } cases[] = {
        {"Models\\Hero\\Hero.SKIN", "/models/hero/hero.skin"},
        {"walk.pak", "./walk.pak"},
        {"hero", "/hero"},
        {"", "/"},
        {"./X.Pak", "./x.pak"},
        {"a\\b", "/a/b"},
        {"ab.cd", "./ab.cd"},
        {"/x", "/x"},
        {"\xC4Z.SKIN", "./\xC4z.skin"},   // only A-Z are lowered (the C locale)
        {std::string(252, 'a') + ".b", ""},                                     // 254 + 2 > 255: refused
        {std::string(251, 'a') + ".b", "./" + std::string(251, 'a') + ".b"},   // 253 + 2 = 255: fits
        {std::string(255, 'a'), ""},                                            // needs a '/': 256
        {"/" + std::string(254, 'a'), "/" + std::string(254, 'a')},
    };
    for (auto& c : cases)
        EXPECT_EQ(Normalized(c.in), c.out) << c.in.size() << " " << c.in.substr(0, 20);
    // The two refused cases are those that would reach 256 characters once the prefix is added;
    // the limit applies to the finished path, not to the input.
    EXPECT_EQ(CountOf(LogText(), "model path longer than 255 characters refused"), 2);
}

TEST_F(ModelUtil, GetAbsoluteModelPath)
{
    struct
    {
        // The path is taken relative to the folder of the base. For the first case the file name
        // is cut to leave /models/hero/, the ".." removes hero/, and anims/walk.pak is appended to
        // /models/.
        const char *base, *path, *out;
    } cases[] = {
        {"/models/hero/hero.skin", "../anims/walk.pak", "/models/anims/walk.pak"},
        {"/models/hero/hero.skin", "walk.pak", "/models/hero/walk.pak"},
        {"/models/hero/hero.skin", "/anims/walk.pak", "/anims/walk.pak"},
        {"/models/hero/hero.skin", "Anims\\Walk.PAK", "/anims/walk.pak"},   // a folder makes it rooted
        {"/models/hero/", "./a.pak", "/models/hero/a.pak"},
        {"/a/b/c/d.skin", "../../x.pak", "/a/x.pak"},
        {"/a/b/c/d.skin", ".//x.pak", "/a/b/c/x.pak"},
        {"/models/hero.skin", "./c:x.pak", "/models/x.pak"},
        {"hero.skin", "./a.pak", "/a.pak"},                 // a base without separator: "/"
        {"./a.skin", "../x.pak", "./../x.pak"},             // no folder before the step: it stays
        {"/a.skin", "../../x.pak", "/x.pak"},               // the second step drops the first as a folder
        {"Models\\Hero\\Hero.skin", "..\\Walk.pak", "/models/walk.pak"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Absolute(c.base, c.path), c.out) << c.base << " + " << c.path;

    // Source and destination overlap here, so the function may not write its output before it has
    // finished with the base.
    char same[MODEL_PATH_SIZE] = "/models/hero/hero.skin";
    GetAbsoluteModelPath(same, same, "../x.pak");
    EXPECT_STREQ(same, "/models/x.pak") << "out may be the base";

    // The base is 248 characters and fits by itself. Its folder part of 242 plus the 30 of the
    // file name makes 272, so the joined result is what gets refused.
    const std::string longBase = "/" + std::string(240, 'd') + "/h.skin";
    EXPECT_EQ(Absolute(longBase.c_str(), "./abcdefghijklmnopqrstuvwxyz.pak"), "");
    // Here the relative path alone is too long, and in the next line the base alone.
    EXPECT_EQ(Absolute("/a.skin", std::string(300, 'p').c_str()), "");
    EXPECT_EQ(Absolute(std::string(300, 'b').c_str(), "x.pak"), "");
    // One message for each of the three refusals, and none from the cases in the table.
    EXPECT_EQ(CountOf(LogText(), "GetAbsoluteModelPath: model path longer than"), 3);
}

TEST_F(ModelUtil, SplitModelNameAndAnimPaks)
{
    struct
    {
        // A name is a skin, an optional makeup after "$" and paks after commas. The skin ends at
        // the first "$" or ",", the makeup is found even behind a pak, and a missing or empty one
        // becomes Default. The skin is normalized as a path, but the makeup keeps its case.
        const char *name, *skin, *makeup;
    } names[] = {
        {"Hero.skin$Red,a.pak", "./hero.skin", "Red"},
        {"hero.skin", "./hero.skin", "Default"},
        {"Models\\H.skin$,a.pak", "/models/h.skin", "Default"},
        {"h.skin,a.pak$Blue", "./h.skin", "Blue"},
        {"", "", ""},
    };
    for (auto& c : names)
    {
        // Filled beforehand so that an output the function leaves alone shows up as "x" instead of
        // passing for empty.
        char skin[MODEL_PATH_SIZE] = "x", makeup[MODEL_PATH_SIZE] = "x";
        SplitModelName(c.name, skin, makeup);
        EXPECT_STREQ(skin, c.skin) << c.name;
        EXPECT_STREQ(makeup, c.makeup) << c.name;
    }
    char skin[MODEL_PATH_SIZE], makeup[MODEL_PATH_SIZE];
    // A skin that is too long empties both outputs, although the makeup "Red" would have fitted.
    SplitModelName((std::string(300, 's') + "$Red").c_str(), skin, makeup);
    EXPECT_STREQ(skin, "");
    EXPECT_STREQ(makeup, "");

    struct
    {
        const char* name;
        // Index 0 is the first entry after a comma and -1 the skin itself. An empty entry still
        // takes up an index and normalizes to "/", so found is 1 for it; an index past the last
        // entry gives 0 and an empty string.
        int index;
        int found;
        const char* pak;
    } paks[] = {
        {"hero.skin,a.pak,b.pak", 0, 1, "./a.pak"},  {"hero.skin,a.pak,b.pak", 1, 1, "./b.pak"},
        {"hero.skin,a.pak,b.pak", 2, 0, ""},         {"hero.skin$Red,a.pak", -1, 1, "./hero.skin"},
        {"hero.skin,,b.pak", 0, 1, "/"},             {"h.skin$Red,Anims\\A.pak$x", 0, 1, "/anims/a.pak"},
    };
    for (auto& c : paks)
    {
        char pak[MODEL_PATH_SIZE] = "x";
        EXPECT_EQ(SplitModelAnimPak(c.name, c.index, pak), c.found) << c.name << " " << c.index;
        EXPECT_STREQ(pak, c.pak) << c.name << " " << c.index;
    }
}

TEST_F(ModelUtil, GetModelFileType)
{
    EXPECT_EQ(GetModelFileType("a.model.skin"), MODEL_SIGNATURE_QZMF) << ".model is tested first";
    // The upper-case extension matches because the path is normalized before the comparison; the
    // "./x.pak" in the error text below shows the same.
    EXPECT_EQ(GetModelFileType("Models\\X.SKIN"), MODEL_SIGNATURE_QZSF);
    EXPECT_THROW(GetModelFileType("x.pak"), cBackTraceException);
    EXPECT_NE(LogText().find("Unknown file extension: ./x.pak\n"), std::string::npos);
}

TEST_F(ModelUtil, RayHitTriangle)
{
    // Counter-clockwise seen from +z: (B - A) x (C - A) = (0, 0, 1), so a segment must travel
    // towards -z to hit.
    const tVect3 A(0, 0, 0), B(1, 0, 0), C(0, 1, 0);   // front: +z
    struct
    {
        const char* what;
        tVect3 start, end;
        // The start point is excluded and the end point included. A path split in two at the plane
        // is therefore counted once: the first piece ends on the triangle and hits, the second
        // starts on it and misses. Edges and corners belong to the triangle.
        int hit;
    } cases[] = {
        {"through the middle", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 1},
        {"starting on the plane", {0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}, 0},
        {"ending on the plane", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, 1},
        {"from behind", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, 0},
        {"beside it", {0.8f, 0.8f, 1}, {0.8f, 0.8f, -1}, 0},
        {"on an edge", {0.5f, 0, 1}, {0.5f, 0, -1}, 1},
        {"on the long edge", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 1},
        {"on a corner", {0, 0, 1}, {0, 0, -1}, 1},
        {"above, parallel", {0.2f, 0.2f, 1}, {0.3f, 0.2f, 1}, 0},
        {"slanted", {-1, 0.25f, 2}, {1, 0.25f, -2}, 1},
    };
    for (auto& c : cases)
    {
        // The nines lie far from any real result, so a write on a miss would be noticed.
        tVect3 hit(9, 9, 9), normal(9, 9, 9);
        EXPECT_EQ(RayHitTriangle(c.start, c.end, A, B, C, &hit, &normal), c.hit) << c.what;
        // Leaving out the output pointers must not change the answer.
        EXPECT_EQ(RayHitTriangle(c.start, c.end, A, B, C), c.hit) << c.what;
        if (c.hit)
        {
            EXPECT_TRUE(Near(normal, tVect3(0, 0, 1))) << c.what;
            // All hits lie in the plane z = 0. The slanted segment, for instance, crosses halfway
            // at (0, 0.25, 0), which is on the edge from A to C.
            EXPECT_NEAR(hit.z, 0.0f, 1e-6f) << c.what;
        }
        else
            EXPECT_TRUE(Near(hit, tVect3(9, 9, 9))) << "untouched on a miss: " << c.what;
    }
    // A triangle facing -x (its dominant normal component is negative).
    const tVect3 P(0, 0, 0), Q(0, 0, 2), R(0, 2, 0);
    // The cross product of the edges P to Q and P to R is (-4, 0, 0), so the front is on the -x
    // side. The triangle covers y and z from 0 up to y + z = 2.
    tVect3 hit;
    // The two outputs are independent: the hit point is wanted here while the normal is passed as
    // null.
    EXPECT_EQ(RayHitTriangle(tVect3(-1, 0.5f, 0.5f), tVect3(1, 0.5f, 0.5f), P, Q, R, &hit, nullptr), 1);
    EXPECT_TRUE(Near(hit, tVect3(0, 0.5f, 0.5f)));
    // At y = z = 1.5 the sum is 3, beyond the long edge at 2. The line after it crosses inside the
    // triangle but comes from behind.
    EXPECT_EQ(RayHitTriangle(tVect3(-1, 1.5f, 1.5f), tVect3(1, 1.5f, 1.5f), P, Q, R), 0);
    EXPECT_EQ(RayHitTriangle(tVect3(1, 0.5f, 0.5f), tVect3(-1, 0.5f, 0.5f), P, Q, R), 0);
}

TEST_F(ModelUtil, ClipPolyKeepsInsidePolygonsAndCutsOthers)
{
    const tVect3 square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};   // counter-clockwise about +z
    tVXMesh result[MODEL_CLIP_MAX];
    // Starts at a value no result here can have, so a count that was not written is caught.
    unsigned short count = 99;

    const tVXMesh inside[3] = {Vx(1, 1, 0.1f), Vx(2, 1, 0.2f), Vx(1, 2, 0.3f)};
    // Returns 1 with the clipped polygon in result, or 0 when nothing is left or the vertex limit
    // is passed.
    ASSERT_EQ(ModelClipPoly(4, square, 3, inside, count, result), 1);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(Near(result[i].pos, inside[i].pos)) << i;
        EXPECT_EQ(result[i].u, inside[i].u) << "same vertices in the same order, first first";
    }
    // Corners 0, 1 and 3 keep the half x + y <= 10, which still holds all of the inside triangle,
    // so no vertex may be lost.
    const tVect3 triangle[3] = {square[0], square[1], square[3]};   // odd clip count: other buffer first
    ASSERT_EQ(ModelClipPoly(3, triangle, 3, inside, count, result), 1);
    EXPECT_EQ(count, 3);

    // Beyond x = 10 altogether, so one edge of the square removes all three vertices.
    const tVXMesh outside[3] = {Vx(11, 1), Vx(12, 1), Vx(11, 2)};
    EXPECT_EQ(ModelClipPoly(4, square, 3, outside, count, result), 0);

    // A quad sticking out to the left: cut at x = 0; the crossing takes the
    // normal of the vertex before it and interpolates u.
    const tVXMesh quad[4] = {Vx(-5, 2, 0, 0, 1), Vx(5, 2, 1, 0, 2), Vx(5, 8, 1, 1, 3), Vx(-5, 8, 0, 1, 4)};
    ASSERT_EQ(ModelClipPoly(4, square, 4, quad, count, result), 1);
    ASSERT_EQ(count, 4);
    int crossings = 0;
    for (int i = 0; i < count; ++i)
    {
        EXPECT_GE(result[i].pos.x, 0.0f);
        // An exact comparison is possible here: the cut from -5 to 5 has t = 0.5, and -5 + 0.5 *
        // 10 is exactly 0 in floating point.
        if (result[i].pos.x == 0.0f)
        {
            ++crossings;
            EXPECT_NEAR(result[i].u, 0.5f, 1e-6f);
            // The edge from vertex 0 to 1 enters the square and passes on normal 1; the edge from
            // vertex 2 to 3 leaves it and passes on normal 3. Both are halfway, so u is 0.5 on
            // each.
            EXPECT_TRUE(result[i].normal.x == 1.0f || result[i].normal.x == 3.0f) << result[i].normal.x;
        }
    }
    EXPECT_EQ(crossings, 2);

    // A return of 1 is thus no promise of vertices; a caller has to look at the count as well.
    EXPECT_EQ(ModelClipPoly(0, square, 4, quad, count, result), 1);
    EXPECT_EQ(count, 0) << "no clip polygon: 1 and nothing";
}

TEST_F(ModelUtil, ClipPolyNeverHoldsMoreThan32Vertices)
{
    const tVect3 square[4] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    // Forty points on a circle of radius 5, which lies wholly inside the square. A refusal can
    // then come from the number of vertices alone, not from cutting.
    tVXMesh circle[40];
    for (int i = 0; i < 40; ++i)
        circle[i] = Vx(std::cos(i * 0.15707963f) * 5, std::sin(i * 0.15707963f) * 5);
    tVXMesh result[MODEL_CLIP_MAX + 1];
    // A marker one place beyond the size the function may fill; the last check of the test reads
    // it back.
    result[MODEL_CLIP_MAX] = Vx(77, 77);
    unsigned short count = 0;
    EXPECT_EQ(ModelClipPoly(4, square, 40, circle, count, result), 0);
    // The first 32 points of the circle, none of which is cut away, so the polygon exactly fills
    // the array.
    EXPECT_EQ(ModelClipPoly(4, square, 32, circle, count, result), 1) << "32 fit";
    EXPECT_EQ(count, 32);
    // 31 vertices whose cuts add more than they remove.
    tVXMesh star[31];
    // Radii alternate between 9 and 14 around a square reaching to 10. A tip cut off by a side
    // gives way to two crossings, one vertex more than before, so a few tips are enough to take 31
    // past 32.
    for (int i = 0; i < 31; ++i)
        star[i] = Vx(std::cos(i * 0.2026834f) * (i % 2 ? 14.0f : 9.0f), std::sin(i * 0.2026834f) * (i % 2 ? 14.0f : 9.0f));
    EXPECT_EQ(ModelClipPoly(4, square, 31, star, count, result), 0);
    EXPECT_EQ(result[MODEL_CLIP_MAX].pos.x, 77.0f) << "nothing written past the array";
}

TEST_F(ModelUtil, ClipPolyWithSeparatePositions)
{
    const tVect3 square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    // The records lie far away; the positions clipped by are the quad.
    const tVXMesh records[4] = {Vx(100, 0), Vx(110, 0), Vx(110, 10), Vx(100, 10)};
    // The first edge runs from x = -5 to 5 in the positions, giving t = 0.5 at the side x = 0.
    // Applied to the records, which run from 100 to 110, that yields 105. Clipping by the records'
    // own positions would leave nothing.
    const tVect3 positions[4] = {{-5, 2, 0}, {5, 2, 0}, {5, 8, 0}, {-5, 8, 0}};
    tVXMesh result[MODEL_CLIP_MAX];
    unsigned short count = 0;
    ASSERT_EQ(ModelClipPoly(4, square, 4, records, positions, count, result), 1);
    ASSERT_EQ(count, 4);
    int crossings = 0;
    for (int i = 0; i < count; ++i)
        if (result[i].pos.x == 105.0f)
            ++crossings;   // the records' positions are interpolated with the same t
    EXPECT_EQ(crossings, 2);
}

TEST_F(ModelUtil, BarycentricMorphAndInverse)
{
    // With one axis per corner the weights can be checked by hand: 0.2 * (2, 0, 0) + 0.3 * (0, 3,
    // 0) + 0.5 * (0, 0, 4) = (0.4, 0.9, 2), and the determinant is 2 * 3 * 4 = 24.
    const tVect3 tri[3] = {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}};
    const float det = 24.0f;
    tVect3 k;
    EXPECT_EQ(ModelComputeBarycentric(tri, det, tVect3(0.4f, 0.9f, 2.0f), k), 1);
    EXPECT_TRUE(Near(k, tVect3(0.2f, 0.3f, 0.5f)));
    // The return value does not report a zero determinant; the zero weights are the sign of it.
    EXPECT_EQ(ModelComputeBarycentric(tri, 0.0f, tVect3(1, 1, 1), k), 1);
    EXPECT_TRUE(Near(k, tVect3(0, 0, 0))) << "a zero determinant gives (0, 0, 0)";

    // With the unit vectors as target, the morphed point equals the weights themselves.
    const tVect3 to[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    tVect3 out(7, 7, 7);
    EXPECT_EQ(ModelMorphPoint(tri, to, tVect3(0.4f, 0.9f, 2.0f), out), 1);
    EXPECT_TRUE(Near(out, tVect3(0.2f, 0.3f, 0.5f)));
    // All three corners have z = 0, so the determinant is 0. Unlike ModelComputeBarycentric, the
    // morph returns 0 here and leaves the output alone.
    const tVect3 flat[3] = {{1, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    out = tVect3(7, 7, 7);
    EXPECT_EQ(ModelMorphPoint(flat, to, tVect3(1, 1, 1), out), 0);
    EXPECT_TRUE(Near(out, tVect3(7, 7, 7)));

    // A quarter turn with a different scale per axis, so that returning a mere transpose would not
    // pass as the inverse.
    const m3x3 r(0, 2, 0, -1, 0, 0, 0, 0, 0.5f);
    const m3x3 ri = ModelMatInv(r);
    m3x3 product;
    Mul3x31(r, ri, product);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(product[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    // The second row is twice the first, which makes the determinant 0.
    const m3x3 singular(1, 2, 3, 2, 4, 6, 0, 0, 1);
    const m3x3 si = ModelMatInv(singular);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(si[i][j], i == j ? 1.0f : 0.0f) << "a singular matrix gives the identity";

    m4x4 t = i4x4;
    // Row 3 holds the translation, so the product below is the identity only if the inverse undoes
    // the offset as well as the turn and scale.
    t.SetRow(0, tVect3(0, 2, 0));
    t.SetRow(1, tVect3(-1, 0, 0));
    t.SetRow(3, tVect3(5, 6, 7));
    const m4x4 both = t * ModelMatInv(t);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(both[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
}

TEST_F(ModelUtil, BoxCornersAndBounds)
{
    tAABB box(-1, -2, -3, 4, 5, 6);
    tVect3 c[8];
    AABB2OOBB(box, c);
    // Corners 0 to 3 lie at the largest y and 4 to 7 at the smallest, and corner i + 4 is directly
    // below corner i. The line order in the drawing test builds on this numbering.
    const tVect3 want[8] = {{4, 5, 6}, {-1, 5, 6}, {-1, 5, -3}, {4, 5, -3},
                            {4, -2, 6}, {-1, -2, 6}, {-1, -2, -3}, {4, -2, -3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Near(c[i], want[i])) << i;

    m4x4 m = i4x4;
    m.SetRow(0, tVect3(0, 1, 0));   // x to y, y to -x
    m.SetRow(1, tVect3(-1, 0, 0));
    m.SetRow(3, tVect3(10, 20, 30));
    AABB2OOBB(box, c, m);
    // Corner 0 is (4, 5, 6). Its x of 4 moves to y, its y of 5 moves to -x, and the translation
    // (10, 20, 30) is added.
    EXPECT_TRUE(Near(c[0], tVect3(10 - 5, 20 + 4, 36)));
    tAABB back;
    OOBB2AABB(c, back);
    // Turned, the box spans x from 10 - 5 to 10 + 2, y from 20 - 1 to 20 + 4 and z from 30 - 3 to
    // 30 + 6.
    EXPECT_TRUE(Near(back.min, tVect3(5, 19, 27)));
    EXPECT_TRUE(Near(back.max, tVect3(12, 24, 36)));
    // The same matrix is now applied while the bounds are taken instead of while the corners are
    // made; the result must agree.
    AABB2OOBB(box, c);
    OOBB2AABB(c, back, m);
    EXPECT_TRUE(Near(back.min, tVect3(5, 19, 27)));

    // x and z are given the wrong way round and y in order, so each axis has to be sorted by
    // itself.
    tAABB inverted(4, -2, 6, -1, 5, -3);
    NormalizeAABB(inverted);
    EXPECT_TRUE(Near(inverted.min, box.min));
    EXPECT_TRUE(Near(inverted.max, box.max));
}

TEST_F(ModelUtil, DrawBoxDrawsTwelveLinesThroughTheRenderer)
{
    DrawBox(tAABB(0, 0, 0, 1, 1, 1), 0xFF00FF00u);   // no renderer: nothing, no fault

    // DrawBox works through the global renderer, so the recorder has to be in place and
    // initialized before the first box.
    cRecordingRender* recorder = snew<cRecordingRender>();
    render = recorder;
    recorder->Init(nullptr, tRenderParam());
    cRender::SetLineShader(3);

    // Flushes, turns each pair of indices back into a line and empties the record, so each call
    // returns just the lines drawn since the one before.
    auto linesOf = [&]() {
        recorder->Flush();
        std::vector<std::pair<tVect3, tVect3>> lines;
        for (const tFlushRecord& r : recorder->m_flushes)
        {
            EXPECT_EQ(r.shader, 3);
            EXPECT_EQ(r.primitive, RENDER_PRIMITIVE_LINELIST);
            EXPECT_EQ(r.flags, 1);
            for (size_t i = 0; i + 1 < r.indices.size(); i += 2)
            {
                const tVXColor a = r.Vertex<tVXColor>(r.indices[i]);
                const tVXColor b = r.Vertex<tVXColor>(r.indices[i + 1]);
                EXPECT_EQ(a.color, 0xFF00FF00u);
                lines.push_back({a.pos, b.pos});
            }
        }
        recorder->m_flushes.clear();
        return lines;
    };

    const tAABB box(-1, -2, -3, 4, 5, 6);
    DrawBox(box, 0xFF00FF00u);
    const auto plain = linesOf();
    ASSERT_EQ(plain.size(), 12u);
    tVect3 c[8];
    AABB2OOBB(box, c);
    // In groups of three, for corner i of the upper face: the upper edge to the next corner, the
    // lower edge beneath it, and the upright joining the two. The last group wraps round to corner
    // 0.
    const int order[12][2] = {{0, 1}, {4, 5}, {0, 4}, {1, 2}, {5, 6}, {1, 5},
                              {2, 3}, {6, 7}, {2, 6}, {3, 0}, {7, 4}, {3, 7}};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_TRUE(Near(plain[size_t(i)].first, c[order[i][0]])) << i;
        EXPECT_TRUE(Near(plain[size_t(i)].second, c[order[i][1]])) << i;
    }
    // The x and y limits are exchanged; DrawBox has to order them before it builds the corners.
    DrawBox(tAABB(4, 5, -3, -1, -2, 6), 0xFF00FF00u);
    const auto swapped = linesOf();
    ASSERT_EQ(swapped.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(Near(swapped[size_t(i)].first, plain[size_t(i)].first)) << "the swapped box draws the same lines";

    m4x4 move = i4x4;
    move.SetRow(3, tVect3(100, 0, 0));
    DrawBox(box, move, 0xFF00FF00u);
    const auto moved = linesOf();
    ASSERT_EQ(moved.size(), 12u);
    // c still holds the corners of the unmoved box, so the line must differ by the translation
    // alone.
    EXPECT_TRUE(Near(moved[0].first, c[0] + tVect3(100, 0, 0)));

    // The global is cleared before the recorder is deleted so that nothing can draw through a dead
    // pointer, and the shared line shader is reset for later tests.
    render = nullptr;
    cRender::SetLineShader(-1);
    sdelete(recorder);
}
