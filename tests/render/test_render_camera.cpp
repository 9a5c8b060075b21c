/*
 * Tests cRenderCamera: its projection numbers, rotations, culling planes, box tests and the packed
 * record that moves a camera's state to another one. Simple cases compare with values worked out
 * by hand. Culling is checked independently: ClipOf sends box corners through the camera's own
 * view and projection matrices, Beyond measures how far each lies past the clip volume, and
 * CheckCulling holds the verdicts of BoxInView and BoxInViewUCF against that. Each test builds its
 * own cameras, and the random ones start from fixed seeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "math/constants.h"
#include "math/matrix.h"
#include "render/render_camera.h"

namespace {

constexpr float kTol = 1e-4f;

::testing::AssertionResult ViewNear(const tVect3& a, const tVect3& b, float tol)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

::testing::AssertionResult ViewNear(const m4x4& a, const m4x4& b, float tol)
{
    // The slack grows with the expected element b: with tol 1e-4, an expected 0 allows 0.0001 and
    // an expected 9 allows 0.001. Tolerance 0 asks for equal elements.
    for (int k = 0; k < 16; ++k)
        if (std::fabs(a.Elem(k) - b.Elem(k)) > tol * (1.0f + std::fabs(b.Elem(k))))
            return ::testing::AssertionFailure() << "element " << k << ": " << a.Elem(k) << " vs " << b.Elem(k);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PlanesNear(const _tPlane* a, const _tPlane* b, float tol)
{
    for (int i = 0; i < RENDER_PLANES; ++i)
    {
        if (!ViewNear(a[i].normal, b[i].normal, tol) || std::fabs(a[i].d - b[i].d) > tol * (1.0f + std::fabs(b[i].d)) ||
            a[i].octant != b[i].octant || a[i].type != 0)
            return ::testing::AssertionFailure() << "plane " << i;
    }
    return ::testing::AssertionSuccess();
}

// ---- the clip-space oracle ---------------------------------------------------------------

struct tClip
{
    // Left undivided by w, so that distances taken from it stay linear in the position and points
    // behind a perspective camera, where w is negative, still count as outside.
    float x, y, z, w;
};

// p through the camera's own view matrix, then its projection (a full 4 x 4 row product).
tClip ClipOf(const cRenderCamera& camera, const tVect3& p)
{
    // Points are row vectors, so each clip component uses one column and row 3 holds the
    // translation. A perspective matrix gives w = view z, a parallel one w = 1.
    tVect3 c;
    VectMul4x4(p, camera.GetViewMatrix(), c);
    const m4x4& m = camera.GetProjMatrix();
    tClip r;
    r.x = c.x * m.m[0][0] + c.y * m.m[1][0] + c.z * m.m[2][0] + m.m[3][0];
    r.y = c.x * m.m[0][1] + c.y * m.m[1][1] + c.z * m.m[2][1] + m.m[3][1];
    r.z = c.x * m.m[0][2] + c.y * m.m[1][2] + c.z * m.m[2][2] + m.m[3][2];
    r.w = c.x * m.m[0][3] + c.y * m.m[1][3] + c.z * m.m[2][3] + m.m[3][3];
    return r;
}

// How far the clip point lies beyond each plane of the clip volume
// (|x| <= w, |y| <= w, 0 <= z <= w), in the camera's plane order: positive outside.
void Beyond(const tClip& c, float s[RENDER_PLANES])
{
    // For example, x = 3, y = 0, z = 1, w = 2 gives +1 for the right plane, -5 for the left and -1
    // for the far one: outside the right plane only.
    s[RENDER_PLANE_NEAR] = -c.z;
    s[RENDER_PLANE_FAR] = c.z - c.w;
    s[RENDER_PLANE_LEFT] = -c.x - c.w;
    s[RENDER_PLANE_RIGHT] = c.x - c.w;
    s[RENDER_PLANE_BOTTOM] = -c.y - c.w;
    s[RENDER_PLANE_TOP] = c.y - c.w;
}

// Bits 0, 1 and 2 of i pick the maximum on x, y and z; corner 5, binary 101, is max x, min y, max
// z.
tVect3 Corner(const tAABB& box, int i)
{
    return tVect3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
}

struct tCullCounts
{
    int kept = 0, rejected = 0, cleared = 0;
};

// Checks BoxInView and BoxInViewUCF against the projection on many boxes around the camera.
tCullCounts CheckCulling(const cRenderCamera& camera, std::mt19937& gen, float spread)
{
    // The camera's culling planes must stand on z near and z far, because the expected verdicts
    // come from the projection; a separate near or far culling distance would make the two
    // disagree.
    tCullCounts counts;
    std::uniform_real_distribution<float> offset(-spread, spread), half(0.2f, spread * 0.08f);
    const tVect3 centre = camera.GetPosition() + camera.GetZAxis() * (spread * 0.5f);
    for (int n = 0; n < 3000; ++n)
    {
        const tVect3 c = centre + tVect3(offset(gen), offset(gen), offset(gen));
        const tVect3 h(half(gen), half(gen), half(gen));
        const tAABB box(c - h, c + h);
        float lo[RENDER_PLANES], hi[RENDER_PLANES], tol[RENDER_PLANES];
        bool cornerInside = false;
        for (int i = 0; i < RENDER_PLANES; ++i)
            lo[i] = 1e30f, hi[i] = -1e30f, tol[i] = 0.0f;
        for (int k = 0; k < 8; ++k)
        {
            const tClip clip = ClipOf(camera, Corner(box, k));
            // Rounding error grows with the size of the clip coordinates, so the margin does too.
            // Corners within it count as neither in nor out, which keeps borderline boxes from
            // failing the test.
            const float scale = 1e-3f * (1.0f + std::fabs(clip.x) + std::fabs(clip.y) + std::fabs(clip.z) + std::fabs(clip.w));
            float s[RENDER_PLANES];
            Beyond(clip, s);
            bool inside = true;
            for (int i = 0; i < RENDER_PLANES; ++i)
            {
                // The distances are linear in position, so their extremes over the whole box lie
                // at its corners.
                lo[i] = std::min(lo[i], s[i]);
                hi[i] = std::max(hi[i], s[i]);
                tol[i] = std::max(tol[i], scale);
                inside = inside && s[i] < -scale;
            }
            cornerInside = cornerInside || inside;
        }
        // One plane with even the nearest corner beyond it proves the box invisible. A box can
        // also miss the view near a frustum edge without such a plane, and then no particular
        // verdict is demanded.
        bool wholeOutside = false;
        for (int i = 0; i < RENDER_PLANES; ++i)
            wholeOutside = wholeOutside || lo[i] > tol[i];

        const int kept = camera.BoxInView(box, RENDER_PLANES_ALL);
        int mask = RENDER_PLANES_ALL;
        // mask goes in as the planes to test and comes back changed for a kept box, so it is set
        // afresh for each one.
        const int keptUCF = camera.BoxInViewUCF(box, mask);
        EXPECT_EQ(kept, keptUCF) << n;
        if (cornerInside)
        {
            EXPECT_EQ(kept, 1) << "box " << n << " has a corner in view";
        }
        if (wholeOutside)
        {
            EXPECT_EQ(kept, 0) << "box " << n << " lies outside a plane";
        }
        if (!keptUCF)
        {
            EXPECT_EQ(mask, RENDER_PLANES_ALL) << n;
            counts.rejected++;
            continue;
        }
        counts.kept++;
        for (int i = 0; i < RENDER_PLANES; ++i)
        {
            const int bit = 1 << i;
            // The bit must be clear when even the outermost corner is inside the plane by more
            // than the margin, and set when that corner is beyond it by more; in between either
            // answer passes.
            if (hi[i] < -tol[i])
            {
                EXPECT_EQ(mask & bit, 0) << "box " << n << " wholly inside plane " << i;
            }
            else if (hi[i] > tol[i])
            {
                EXPECT_EQ(mask & bit, bit) << "box " << n << " reaches beyond plane " << i;
            }
        }
        if (mask == 0)
            counts.cleared++;
    }
    return counts;
}

// ---- tests ---------------------------------------------------------------------------------

TEST(RenderCamera, DefaultsAndProjectionNumbers)
{
    cRenderCamera camera;
    EXPECT_EQ(camera.GetProjectionType(), RENDER_CAMERA_PERSPECTIVE);
    EXPECT_EQ(camera.GetFov(), 90.0f);
    EXPECT_EQ(camera.GetAspect(), 1.0f);
    EXPECT_EQ(camera.GetRatio(), 1.0f);
    EXPECT_EQ(camera.GetZNear(), 0.01f);
    EXPECT_EQ(camera.GetZFar(), 300.0f);
    EXPECT_EQ(camera.GetPlaneNear(), 0.0f);
    EXPECT_EQ(camera.GetPlaneFar(), 0.0f);
    EXPECT_EQ(camera.GetWidth(), 0.0f);
    EXPECT_NEAR(camera.GetZMullX(), 1.0f, kTol);
    EXPECT_NEAR(camera.GetZMullY(), 1.0f, kTol);
    EXPECT_TRUE(ViewNear(camera.GetPosition(), nullVect, 0));
    EXPECT_TRUE(ViewNear(camera.GetZAxis(), zAxis, 0));
    EXPECT_TRUE(ViewNear(camera.GetViewMatrix(), i4x4, 0));
    // Depth runs from 0 at z near to w at z far. With q = 300 / 299.99, z = 0.01 gives 0.01q -
    // 0.01q = 0, and z = 300 gives 300q - 0.01q = 300, which equals w.
    const m4x4 expected(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 300.0f / 299.99f, 1, 0, 0, -0.01f * 300.0f / 299.99f, 0);
    EXPECT_TRUE(ViewNear(camera.GetProjMatrix(), expected, kTol));
    // The near plane faces the camera at z near; the far plane lies at z far.
    const _tPlane* planes = camera.GetPlanes();
    EXPECT_TRUE(ViewNear(planes[RENDER_PLANE_NEAR].normal, tVect3(0, 0, -1), kTol));
    EXPECT_NEAR(planes[RENDER_PLANE_NEAR].d, -0.01f, kTol);
    EXPECT_EQ(planes[RENDER_PLANE_NEAR].octant, 4);
    EXPECT_TRUE(ViewNear(planes[RENDER_PLANE_FAR].normal, zAxis, kTol));
    EXPECT_NEAR(planes[RENDER_PLANE_FAR].d, 300.0f, 1e-2f);
    EXPECT_EQ(camera.GetPreCacheSize(), RENDER_CAMERA_PRECACHE_SIZE);

    // A parallel projection.
    camera.SetParallel(20.0f, 10.0f);
    // The scales are 2 / 20 and 2 / 10; depth is (z - 0.01) / 299.99, so it runs from 0 to 1 while
    // w stays 1.
    const m4x4 parallel(0.1f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 1.0f / 299.99f, 0, 0, 0, 0.01f / -299.99f, 1);
    EXPECT_TRUE(ViewNear(camera.GetProjMatrix(), parallel, kTol));
}

// Each projection kind keeps its own inputs: field of view and aspect for perspective, width and
// height for parallel. Setting one of the inactive kind stores it but leaves matrix and planes
// alone until SetProjectionType switches over.
TEST(RenderCamera, SettersKeepTheOtherKindsValues)
{
    cRenderCamera camera;
    camera.SetParallel(10.0f, 8.0f);
    const m4x4 proj = camera.GetProjMatrix();
    _tPlane planes[RENDER_PLANES];
    memcpy(planes, camera.GetPlanes(), sizeof(planes));
    camera.SetFov(60.0f);
    camera.SetAspect(0.75f);
    EXPECT_EQ(camera.GetFov(), 60.0f);
    EXPECT_EQ(memcmp(planes, camera.GetPlanes(), sizeof(planes)), 0);
    EXPECT_EQ(memcmp(&proj, &camera.GetProjMatrix(), sizeof(proj)), 0);
    camera.SetProjectionType(RENDER_CAMERA_PERSPECTIVE);
    // Half of 60 degrees: tan 30 = 0.577 across, times aspect 0.75 = 0.433 upwards; the matrix
    // scale is the inverse, 1.732.
    EXPECT_NEAR(camera.GetZMullX(), std::tan(30.0 * M_PI / 180.0), kTol);
    EXPECT_NEAR(camera.GetZMullY(), camera.GetZMullX() * 0.75f, kTol);
    EXPECT_NEAR(camera.GetProjMatrix().m[0][0], 1.0 / std::tan(30.0 * M_PI / 180.0), kTol);
    // Width and height wait on a perspective camera likewise.
    camera.SetWidth(40.0f);
    EXPECT_EQ(camera.GetProjectionType(), RENDER_CAMERA_PERSPECTIVE);
    camera.SetProjectionType(RENDER_CAMERA_PARALLEL);
    EXPECT_NEAR(camera.GetProjMatrix().m[0][0], 2.0f / 40.0f, kTol);
}

// SetPlaneFar shortens the culling range without touching depth: the projection matrix must stay
// the same byte for byte while the far plane moves from 300 to 50 units.
TEST(RenderCamera, PlaneFarMovesOnlyTheFarPlane)
{
    cRenderCamera camera;
    camera.SetProjection(70.0f, 0.75f, 1.0f, 1.0f, 300.0f);
    camera.SetPosRot(tVect3(5, 2, -3), tVect3(20, -4, 30), 15.0f);
    const m4x4 proj = camera.GetProjMatrix();
    _tPlane before[RENDER_PLANES];
    memcpy(before, camera.GetPlanes(), sizeof(before));
    camera.SetPlaneFar(50.0f);
    const _tPlane* after = camera.GetPlanes();
    for (int i = 0; i < RENDER_PLANES; ++i)
    {
        if (i != RENDER_PLANE_FAR)
        {
            // The side planes are built from far corners too: the same planes up to rounding.
            EXPECT_TRUE(ViewNear(after[i].normal, before[i].normal, 1e-5f)) << i;
            EXPECT_NEAR(after[i].d, before[i].d, 1e-4f) << i;
            EXPECT_EQ(after[i].octant, before[i].octant) << i;
        }
    }
    EXPECT_TRUE(ViewNear(after[RENDER_PLANE_FAR].normal, before[RENDER_PLANE_FAR].normal, kTol));
    const tVect3 at50 = camera.GetPosition() + camera.GetZAxis() * 50.0f;
    EXPECT_NEAR(Dot(after[RENDER_PLANE_FAR].normal, at50) - after[RENDER_PLANE_FAR].d, 0.0f, 1e-3f);
    EXPECT_EQ(memcmp(&proj, &camera.GetProjMatrix(), sizeof(proj)), 0);
    // SetProjection puts the culling planes back on z near and z far.
    camera.SetProjection(70.0f, 0.75f, 1.0f, 1.0f, 300.0f);
    EXPECT_EQ(camera.GetPlaneFar(), 0.0f);
    // after points into the camera's own array, so it now shows the planes SetProjection has just
    // rebuilt, while before is a copy taken at distance 300.
    EXPECT_NEAR(after[RENDER_PLANE_FAR].d, before[RENDER_PLANE_FAR].d, 1e-3f);
}

TEST(RenderCamera, AnglesRoundTripAndLookingStraightUp)
{
    std::mt19937 gen(17);
    // Pitch stops short of 90 degrees, where the other two angles turn about the same axis and
    // cannot be told apart. The turns start above -180 because that is the same angle as 180.
    std::uniform_real_distribution<float> pitch(-89.0f, 89.0f), turn(-179.5f, 180.0f);
    cRenderCamera camera;
    for (int n = 0; n < 500; ++n)
    {
        const tVect3 angles(pitch(gen), turn(gen), turn(gen));
        camera.SetRotation(angles);
        tVect3 back;
        camera.GetRotation(back);
        EXPECT_TRUE(ViewNear(back, angles, 2e-3f)) << n;
        // The axes stay orthonormal and the view matrix is their inverse.
        EXPECT_NEAR(Dot(camera.GetXAxis(), camera.GetYAxis()), 0.0f, kTol);
        EXPECT_NEAR(VectLen(camera.GetZAxis()), 1.0f, kTol);
        EXPECT_TRUE(ViewNear(camera.GetViewMatrix() * camera.GetInvViewMatrix(), i4x4, kTol));
    }
    // The pitch axis: positive pitch looks down.
    camera.SetRotation(tVect3(30, 0, 0));
    EXPECT_TRUE(ViewNear(camera.GetZAxis(), tVect3(0, -0.5f, 0.8660254f), kTol));

    // Straight up leaves no horizontal heading to derive a side axis from, so the result is
    // pinned: x stays world x and the camera's y axis becomes -z.
    camera.SetRotation(tVect3(0, 1, 0), 0.0f);
    EXPECT_TRUE(ViewNear(camera.GetXAxis(), xAxis, kTol));
    EXPECT_TRUE(ViewNear(camera.GetYAxis(), tVect3(0, 0, -1), kTol));
    EXPECT_TRUE(ViewNear(camera.GetZAxis(), yAxis, kTol));
    // A zero direction gives the identity rotation; the 3 x 3 getters copy the axes.
    camera.SetRotation(nullVect, 0.0f);
    m3x3 rotation;
    camera.GetRotation(rotation);
    EXPECT_TRUE(ViewNear(rotation.Row(1), yAxis, 0));
}

TEST(RenderCamera, PrecacheOntoAnotherCamera)
{
    cRenderCamera source;
    source.SetProjection(75.0f, 0.6f, 1.3f, 0.5f, 120.0f);
    source.SetPlaneNear(2.0f);
    source.SetPosRot(tVect3(3, 4, 5), tVect3(-7, 1, 9), 25.0f);
    unsigned char record[RENDER_CAMERA_PRECACHE_SIZE + 4];
    memset(record, 0xCD, sizeof(record));
    source.Precache(record);
    EXPECT_EQ(record[RENDER_CAMERA_PRECACHE_SIZE], 0xCD);   // nothing past the record
    float zFar;
    // The offsets 72 and 96 fix the record's layout: moving a field fails here even if Precache
    // and Restore still agree with each other.
    memcpy(&zFar, record + 72, 4);
    EXPECT_EQ(zFar, 120.0f);
    float planeNear;
    memcpy(&planeNear, record + 96, 4);
    EXPECT_EQ(planeNear, 2.0f);

    cRenderCamera copy;
    copy.Restore(record);
    EXPECT_EQ(copy.GetFov(), 75.0f);
    EXPECT_EQ(copy.GetPlaneNear(), 2.0f);
    EXPECT_TRUE(ViewNear(copy.GetViewMatrix(), source.GetViewMatrix(), 0));
    EXPECT_TRUE(ViewNear(copy.GetInvViewMatrix(), source.GetInvViewMatrix(), kTol));
    EXPECT_TRUE(ViewNear(copy.GetProjMatrix(), source.GetProjMatrix(), kTol));
    EXPECT_TRUE(PlanesNear(copy.GetPlanes(), source.GetPlanes(), 1e-3f));
    EXPECT_TRUE(ViewNear(copy.GetPosition(), tVect3(3, 4, 5), 1e-3f));

    // A parallel camera's record carries its volume.
    source.SetParallelPosAndRot(30.0f, 20.0f, tVect3(1, 2, 3), zAxis, yAxis);
    source.Precache(record);
    copy.Restore(record);
    EXPECT_EQ(copy.GetProjectionType(), RENDER_CAMERA_PARALLEL);
    EXPECT_TRUE(ViewNear(copy.GetProjMatrix(), source.GetProjMatrix(), kTol));
    EXPECT_TRUE(PlanesNear(copy.GetPlanes(), source.GetPlanes(), 1e-3f));
}

TEST(RenderCamera, BoxTestsBasics)
{
    cRenderCamera camera;
    camera.SetPosRot(tVect3(0, 0, 0), tVect3(0, 0, 10), 0.0f);
    const tAABB behind(tVect3(-1, -1, -12), tVect3(1, 1, -10));
    const tAABB ahead(tVect3(-1, -1, 10), tVect3(1, 1, 12));
    EXPECT_EQ(camera.BoxInView(behind, 0), 1);   // no plane selected
    EXPECT_EQ(camera.BoxInView(behind, 1 << RENDER_PLANE_NEAR), 0);
    EXPECT_EQ(camera.BoxInView(behind, 1 << RENDER_PLANE_FAR), 1);
    int mask = RENDER_PLANES_ALL;
    EXPECT_EQ(camera.BoxInViewUCF(behind, mask), 0);
    EXPECT_EQ(mask, RENDER_PLANES_ALL);
    EXPECT_EQ(camera.BoxInViewUCF(ahead, mask), 1);
    EXPECT_EQ(mask, 0);
    // A box through the near plane keeps only that plane's bit.
    const tAABB across(tVect3(-0.001f, -0.001f, 0.005f), tVect3(0.001f, 0.001f, 1));
    // The last call left mask at 0, which selects no plane. This box crosses z near at 0.01, and
    // at its near end, z = 0.005, the view still reaches 0.005 to each side against the box's
    // 0.001.
    mask = RENDER_PLANES_ALL;
    EXPECT_EQ(camera.BoxInViewUCF(across, mask), 1);
    EXPECT_EQ(mask, (1 << RENDER_PLANE_NEAR));
    // The table: along the normal the maximum where the octant's bit is clear; against it the opposite corner.
    for (int o = 0; o < 8; ++o)
    {
        for (int k = 0; k < 3; ++k)
        {
            // Indexes 0 to 2 are the box's minimum x, y, z and 3 to 5 its maximum. Octant 5,
            // negative in x and z, gives {0, 4, 2} for the corner farthest along the normal and
            // {3, 1, 5} for the opposite one.
            EXPECT_EQ(cRenderCamera::m_nBoxIndexes[0][o][k], (o >> k & 1) ? k : k + 3) << o;
            EXPECT_EQ(cRenderCamera::m_nBoxIndexes[1][o][k], (o >> k & 1) ? k + 3 : k) << o;
        }
    }
}

// Culling against the camera's own projection, for cameras placed every way.
TEST(RenderCamera, CullingAgreesWithTheProjection)
{
    // Nine perspective and three parallel cameras with 3000 boxes each make 36000 boxes; the fixed
    // seed repeats them from run to run.
    std::mt19937 gen(2024);
    std::uniform_real_distribution<float> pitch(-80.0f, 80.0f), turn(-180.0f, 180.0f), place(-50.0f, 50.0f);
    tCullCounts total;
    const float fovs[] = {60.0f, 90.0f, 120.0f};
    for (float fov : fovs)
    {
        for (int placement = 0; placement < 3; ++placement)
        {
            cRenderCamera camera;
            camera.SetProjection(fov, 0.75f, 1.25f, 0.5f, 200.0f);
            const tVect3 pos(place(gen), place(gen), place(gen));
            if (placement == 0)
            {
                camera.SetPosition(pos);
                camera.SetRotation(tVect3(pitch(gen), turn(gen), turn(gen)));
            }
            else if (placement == 1)
                camera.SetPosRot(pos, pos + tVect3(place(gen), place(gen), place(gen)), turn(gen));
            else
            {
                // The third way hands over only a view matrix, so the camera has to recover its
                // position and axes from that.
                cRenderCamera placed;
                placed.SetPosRotAndFov(pos, tVect3(pitch(gen), turn(gen), turn(gen)), fov);
                camera.SetViewMatrix(placed.GetViewMatrix());
                EXPECT_TRUE(ViewNear(camera.GetPosition(), pos, 1e-3f));
            }
            const tCullCounts counts = CheckCulling(camera, gen, 200.0f);
            total.kept += counts.kept;
            total.rejected += counts.rejected;
            total.cleared += counts.cleared;
        }
    }
    for (int n = 0; n < 3; ++n)
    {
        cRenderCamera camera;
        camera.SetZ(1.0f, 150.0f, 0.0f, 0.0f);
        m4x4 rotation;
        RotationAroundAxis(tVect3(place(gen), place(gen), place(gen)), turn(gen), rotation);
        camera.SetParallelPosAndRot(60.0f + 20 * n, 40.0f, tVect3(place(gen), place(gen), place(gen)), rotation.Row(2),
                                    rotation.Row(1));
        const tCullCounts counts = CheckCulling(camera, gen, 150.0f);
        total.kept += counts.kept;
        total.rejected += counts.rejected;
        total.cleared += counts.cleared;
    }
    // The boxes exercise every outcome.
    EXPECT_GT(total.kept, 1000);
    EXPECT_GT(total.rejected, 1000);
    EXPECT_GT(total.cleared, 100);
}

}   // namespace
