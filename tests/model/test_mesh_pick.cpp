// Mesh picking: nearest hits and free lines on list and strip groups, in
// mesh space and posed; decal squares.
#include <cmath>

#include "mesh_test_support.h"
#include "platform/crt.h"
#include "world/decal.h"

namespace {

// Adds nothing to cModelTest. The tests put the same segments to RayHit, which returns 1 and fills
// in point and normal on a hit, and to Point2Point, which returns 1 when the line is free, so the
// two answers are opposites.
class MeshPickTest : public cModelTest
{
};

// Opens the decal square builder to the tests.
class cDecalProbe : public cMesh
{
public:
    using cMesh::MakeDecal;
};

// Two unit squares facing +z, at z = 0 (vertices 0-3) and z = 1 (4-7), in
// two groups: the nearer as a strip, the farther as a list, in either order.
tMeshSpec TwoLayers(bool nearFirst)
{
    tMeshSpec s;
    s.bones = {"Upper"};
    // The z = 0 square is always stored first, so the index lists below hold whichever group order
    // is chosen.
    for (float z : {0.0f, 1.0f})
    {
        s.verts.push_back(MeshVertex(0, 0, z));
        s.verts.push_back(MeshVertex(1, 0, z));
        s.verts.push_back(MeshVertex(1, 1, z));
        s.verts.push_back(MeshVertex(0, 1, z));
    }
    const tMeshGroupSpec farList{RENDER_PRIMITIVE_TRIANGLELIST, {0, 1, 2, 0, 2, 3}};
    // The strip's triangles are 4, 5, 7 and 5, 7, 6. The second is stored the other way round, as
    // odd strip triangles are, and must be turned to face +z like the first.
    const tMeshGroupSpec nearStrip{RENDER_PRIMITIVE_TRIANGLESTRIP, {4, 5, 7, 6}};
    s.groups = nearFirst ? std::vector<tMeshGroupSpec>{nearStrip, farList} : std::vector<tMeshGroupSpec>{farList, nearStrip};
    return s;
}

}   // namespace

TEST_F(MeshPickTest, TheNearestOfCrossedTrianglesWhateverTheGroupOrder)
{
    for (bool nearFirst : {true, false})
    {
        cTestMeshBlended* mesh = BuildMesh(TwoLayers(nearFirst));
        tVect3 hit, normal;
        // The segment starts at z = 5, so the layer at z = 1 is 4 away and the one at z = 0 is 5
        // away. Running both group orders shows that the distance decides, not which group is
        // tested first.
        ASSERT_EQ(mesh->RayHit(tVect3(0.3f, 0.6f, 5), tVect3(0.3f, 0.6f, -5), hit, normal, nullptr), 1) << nearFirst;
        ExpectVectNear(hit, tVect3(0.3f, 0.6f, 1), 1e-5f, "nearer layer");
        EXPECT_EQ(normal.x, 0.0f);
        EXPECT_EQ(normal.y, 0.0f);
        EXPECT_GT(normal.z, 0.0f);
        EXPECT_EQ(mesh->Point2Point(tVect3(0.3f, 0.6f, 5), tVect3(0.3f, 0.6f, -5), nullptr), 0);
        // Ends at z = 2, one unit before the nearer layer, so nothing blocks it.
        EXPECT_EQ(mesh->Point2Point(tVect3(0.3f, 0.6f, 5), tVect3(0.3f, 0.6f, 2), nullptr), 1) << "stops in front";
        mesh->Destroy();
    }
}

TEST_F(MeshPickTest, OneSidedSegmentCases)
{
    cTestMeshBlended* quad = BuildMesh(QuadSpec());
    cTestMeshBlended* cube = BuildMesh(CubeSpec());
    cTestMeshBlended* strip = BuildMesh(StripSpec());
    // A marker value preset in both outputs. Misses list it as their expected point, which proves
    // that RayHit writes neither point nor normal unless it hits.
    const tVect3 untouched(7, 7, 7);
    // The strip rows aim at the centres of its four triangles, so each is tested apart from its
    // neighbours. Triangles 1 and 3 are the odd ones, whose stored corner order is reversed; they
    // are also tried from behind to show that they are one-sided.
    struct
    {
        const char* what;
        cMesh* mesh;
        tVect3 start, end;
        int hits;
        tVect3 at;
    } cases[] = {
        {"through from the front", quad, {0.3f, 0.6f, 2}, {0.3f, 0.6f, -2}, 1, {0.3f, 0.6f, 0}},
        {"from behind", quad, {0.3f, 0.6f, -2}, {0.3f, 0.6f, 2}, 0, untouched},
        {"end exactly on the triangle", quad, {0.3f, 0.6f, 2}, {0.3f, 0.6f, 0}, 1, {0.3f, 0.6f, 0}},
        {"stopping in front", quad, {0.3f, 0.6f, 2}, {0.3f, 0.6f, 0.5f}, 0, untouched},
        {"beside", quad, {1.5f, 0.6f, 2}, {1.5f, 0.6f, -2}, 0, untouched},
        {"cube from outside", cube, {0.5f, 0.25f, 5}, {0.5f, 0.25f, -5}, 1, {0.5f, 0.25f, 1}},
        {"cube from inside", cube, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 5}, 0, untouched},
        {"strip triangle 0", strip, {1 / 3.0f, 1 / 3.0f, 1}, {1 / 3.0f, 1 / 3.0f, -1}, 1, {1 / 3.0f, 1 / 3.0f, 0}},
        {"strip triangle 1", strip, {2 / 3.0f, 2 / 3.0f, 1}, {2 / 3.0f, 2 / 3.0f, -1}, 1, {2 / 3.0f, 2 / 3.0f, 0}},
        {"strip triangle 2", strip, {1 / 3.0f, 4 / 3.0f, 1}, {1 / 3.0f, 4 / 3.0f, -1}, 1, {1 / 3.0f, 4 / 3.0f, 0}},
        {"strip triangle 3", strip, {2 / 3.0f, 5 / 3.0f, 1}, {2 / 3.0f, 5 / 3.0f, -1}, 1, {2 / 3.0f, 5 / 3.0f, 0}},
        {"strip triangle 1 from behind", strip, {2 / 3.0f, 2 / 3.0f, -1}, {2 / 3.0f, 2 / 3.0f, 1}, 0, untouched},
        {"strip triangle 3 from behind", strip, {2 / 3.0f, 5 / 3.0f, -1}, {2 / 3.0f, 5 / 3.0f, 1}, 0, untouched},
    };
    for (const auto& c : cases)
    {
        tVect3 hit = untouched, normal = untouched;
        EXPECT_EQ(c.mesh->RayHit(c.start, c.end, hit, normal, nullptr), c.hits) << c.what;
        ExpectVectNear(hit, c.at, 1e-5f, c.what);
        // The normal must point back along the segment. For the first case start - end is (0, 0,
        // 4), so a normal towards +z gives a positive product. The length is left open, since
        // normals are not scaled to 1.
        if (c.hits)
            EXPECT_GT(Dot(normal, c.start - c.end), 0.0f) << c.what << ": the normal faces the start";
        else
            EXPECT_TRUE(normal == untouched) << c.what;
        // The same segment must give the opposite answer here, including the one that ends exactly
        // on the triangle, which counts as blocked.
        EXPECT_EQ(c.mesh->Point2Point(c.start, c.end, nullptr), 1 - c.hits) << c.what;
    }
    for (cMesh* m : std::initializer_list<cMesh*>{quad, cube, strip})
        m->Destroy();
}

TEST_F(MeshPickTest, AmongEquallyNearTrianglesTheLastWins)
{
    tMeshSpec s;
    s.bones = {"Upper"};
    // Both triangles lie in z = 0 and contain (0.2, 0.2), so the segment meets them at the same
    // distance and only their order can decide.
    s.verts = {MeshVertex(0, 0, 0), MeshVertex(1, 0, 0), MeshVertex(0, 1, 0),
               MeshVertex(-1, -1, 0), MeshVertex(3, -1, 0), MeshVertex(-1, 3, 0)};
    for (bool bigLast : {true, false})
    {
        // Only the index order changes between the rounds. The normal tells which triangle won:
        // the big one's edges of length 4 give 4 * 4 = 16, the small one's of length 1 give 1.
        s.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, bigLast ? std::vector<uint16_t>{0, 1, 2, 3, 4, 5}
                                                            : std::vector<uint16_t>{3, 4, 5, 0, 1, 2}}};
        cTestMeshBlended* mesh = BuildMesh(s);
        tVect3 hit, normal;
        ASSERT_EQ(mesh->RayHit(tVect3(0.2f, 0.2f, 1), tVect3(0.2f, 0.2f, -1), hit, normal, nullptr), 1);
        // The normals are not of unit length: 1 for the small triangle, 16 for the big one.
        EXPECT_FLOAT_EQ(normal.z, bigLast ? 16.0f : 1.0f);
        mesh->Destroy();
    }
}

TEST_F(MeshPickTest, PosedTestsOfSeveralBones)
{
    cMeshScene scene;
    cTestMeshBlended* bar = BuildMesh(BarSpec(), scene.Level());
    bar->CreateMeshRenderer();
    // Bone boxes around the bar, in each bone's own space.
    scene.m_pUpper->SetInitBound(tAABB(-0.1f, -0.1f, -0.1f, 1.1f, 1.1f, 0.1f));
    scene.m_pLower->SetInitBound(tAABB(-0.1f, -0.1f, -0.1f, 1.1f, 1.1f, 0.1f));
    const tMeshBones bones = scene.Bones();
    // Segments are given in the space of the mesh's first bone (Upper, at
    // (0, 0, 5)): the bar lies at its z = 0.
    const tVect3 above(0.5f, 0.5f, 3), below(0.5f, 0.5f, -3);
    struct
    {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. The scene is
        // not reset between poses: "model turned" starts from the root that the previous pose
        // moved.
        void (*pose)(cMeshScene&);
    } poses[] = {
        {"bind pose", [](cMeshScene&) {}},
        {"model moved", [](cMeshScene& s) { s.m_pRoot->SetPosRel(tVect3(4, -2, 8)); }},
        {"model turned", [](cMeshScene& s) { s.m_pRoot->SetRotRel(tVect3(30, 0, 90)); }},
    };
    for (const auto& p : poses)
    {
        p.pose(scene);
        tVect3 hit, normal;
        // Segment and hit are both in the first bone's space, so moving or turning the whole model
        // must not change the numbers, and one expected point serves all three poses.
        ASSERT_EQ(bar->RayHit(above, below, hit, normal, bones), 1) << p.what;
        ExpectVectNear(hit, tVect3(0.5f, 0.5f, 0), 1e-4f, p.what);
        EXPECT_NEAR(normal.x, 0.0f, 1e-4f) << p.what;
        EXPECT_NEAR(normal.y, 0.0f, 1e-4f) << p.what;
        EXPECT_GT(normal.z, 0.0f) << p.what;
        EXPECT_EQ(bar->RayHit(below, above, hit, normal, bones), 0) << p.what << ": from behind";
        EXPECT_EQ(bar->Point2Point(above, below, bones), 0) << p.what;
        EXPECT_EQ(bar->Point2Point(above, tVect3(0.5f, 0.5f, 1), bones), 1) << p.what;
    }

    // Every bone box missing: no hit, even though the triangles are crossed;
    // the free-line test has no box pre-test.
    bar->InitBoundingBoxes(bones);
    tVect3 hit(7, 7, 7), normal(7, 7, 7);
    EXPECT_EQ(bar->RayHit(above, below, hit, normal, bones), 0);
    EXPECT_TRUE(hit == tVect3(7, 7, 7) && normal == tVect3(7, 7, 7));
    // Zero means blocked here, while the zero from RayHit above means no hit: the triangles are
    // crossed, but only RayHit was stopped by the boxes.
    EXPECT_EQ(bar->Point2Point(above, below, bones), 0);
    bar->Destroy();
}

TEST_F(MeshPickTest, PosedStripTrianglesKeepTheirStoredCornerOrder)
{
    cMeshScene scene;
    tMeshSpec spec = StripSpec();
    // The second bone is listed but has no box set here; the strip is found through Upper's box
    // alone.
    spec.bones = {"Upper", "Lower"};
    cTestMeshBlended* strip = BuildMesh(spec, scene.Level());
    // The box set next is thin around z = -5, where the strip lies for Upper, and reaches y = 2.1
    // because the strip is two units tall.
    strip->CreateMeshRenderer();
    // The strip lies at z = 0 of the model, z = -5 in Upper's space.
    scene.m_pUpper->SetInitBound(tAABB(-0.1f, -0.1f, -5.1f, 1.1f, 2.1f, -4.9f));
    const tMeshBones bones = scene.Bones();
    const float c = 2 / 3.0f;   // the centre of triangle 1 (odd): its stored corners face -z
    tVect3 hit, normal;
    // With null bones the same triangle is hit from +z, as "strip triangle 1" in
    // OneSidedSegmentCases shows. The posed search takes odd triangles in their stored order, so
    // here the answer is reversed.
    EXPECT_EQ(strip->RayHit(tVect3(c, c, -2), tVect3(c, c, -8), hit, normal, bones), 0) << "from the mesh's front";
    ASSERT_EQ(strip->RayHit(tVect3(c, c, -8), tVect3(c, c, -2), hit, normal, bones), 1) << "from the other side";
    ExpectVectNear(hit, tVect3(c, c, -5), 1e-4f, "odd triangle");
    EXPECT_LT(normal.z, 0.0f);
    // Triangle 0 (even) faces +z in both tests.
    const float e = 1 / 3.0f;
    EXPECT_EQ(strip->RayHit(tVect3(e, e, -2), tVect3(e, e, -8), hit, normal, bones), 1);
    strip->Destroy();
}

TEST_F(MeshPickTest, DecalSquares)
{
    // The empty braces zero every other field, so the random rotation is off for the first two
    // calls.
    tDecalStyle style = {};
    style.fMinSize = 2;
    style.ua = 0.1f;
    style.va = 0.2f;
    style.ub = 0.3f;
    style.vb = 0.4f;
    m4x4 frame = i4x4;
    frame.SetRow(3, tVect3(3, 4, 5));
    tVect3 corners[4];
    cDecalProbe::MakeDecal(corners, style, frame);
    // fMinSize 2 is the full side: each corner is 1 away from the centre (3, 4, 5) in x and y,
    // which gives 2 and 4 in x, 3 and 5 in y.
    const tVect3 square[4] = {{2, 3, 5}, {4, 3, 5}, {4, 5, 5}, {2, 5, 5}};
    for (int i = 0; i < 4; ++i)
        ExpectVectNear(corners[i], square[i], 1e-6f, "corner");
    tVXMesh vertices[4];
    cDecalProbe::MakeDecal(vertices, style, frame, tVect3(0, 0, 1));
    // Corner 0 takes (ub, vb), then (ua, vb), (ua, va) and (ub, va): the texture runs against the
    // corner order in both directions.
    const float uv[4][2] = {{0.3f, 0.4f}, {0.1f, 0.4f}, {0.1f, 0.2f}, {0.3f, 0.2f}};
    for (int i = 0; i < 4; ++i)
    {
        ExpectVectNear(vertices[i].pos, square[i], 1e-6f, "vertex");
        EXPECT_TRUE(vertices[i].normal == tVect3(0, 0, 1));
        EXPECT_EQ(vertices[i].u, uv[i][0]);
        EXPECT_EQ(vertices[i].v, uv[i][1]);
    }

    // Turned by a random whole degree first, one draw per call; the frame
    // here lays the square into the xz plane: (x, y) goes to (x + 3, 4, y + 5).
    style.bRandomRotation = 1;
    frame = m4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 3, 4, 5, 1);
    // The same seed is played twice. The first pass records the first two draws; after reseeding,
    // MakeDecal takes the first, so the following crt_rand equals the second only if the call drew
    // exactly once.
    crt_srand(77);
    const int draw = crt_rand();
    const int next = crt_rand();
    crt_srand(77);
    cDecalProbe::MakeDecal(vertices, style, frame, tVect3(0, 1, 0));
    EXPECT_EQ(crt_rand(), next);
    // The angle is the draw modulo 360. A draw of 450 gives 90 degrees, which takes corner (-1,
    // -1) to (1, -1), and the frame then puts it at (4, 4, 4).
    const double a = double(draw % 360) * M_PI / 180.0;
    const double local[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        const double x = local[i][0] * std::cos(a) - local[i][1] * std::sin(a);
        const double y = local[i][0] * std::sin(a) + local[i][1] * std::cos(a);
        ExpectVectNear(vertices[i].pos, tVect3(float(x + 3), 4, float(y + 5)), 1e-5f, "turned corner");
        EXPECT_EQ(vertices[i].u, uv[i][0]) << "the texture corners stay";
    }
}
