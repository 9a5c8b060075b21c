// Strip generation (every method gives the same triangles with the same
// winding) and texture-coordinate centring.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

#include "mesh_test_support.h"
#include "model/mesh_rigid.h"
#include "model_test_support.h"

namespace {

// Turns triangle lists into strips with each method and checks that the surface is unchanged, then
// checks the logged statistics and the shifting of texture coordinates. Triangles reduces a mesh
// to a sorted collection of its triangles in facing order, so a list and a strip can be compared
// whatever order their triangles come in. GridSpec and RandomSpec supply regular and irregular
// input. Meshes are filled from a spec, processed, checked and destroyed within the test, while
// the log keeps growing until the test ends.
class MeshStrips : public cModelTest
{
};

typedef cTestMeshOf<cMeshRigid> cStripMesh;

// A triangle rotated so its smallest index comes first (winding kept).
std::array<uint16_t, 3> Canonical(uint16_t a, uint16_t b, uint16_t c)
{
    // Rotation keeps the winding while swapping would not: (5, 2, 3) becomes (2, 3, 5), but its
    // mirror (5, 3, 2) becomes (2, 5, 3). The strict comparisons suffice because the caller has
    // already dropped triangles with equal corners.
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// The mesh's non-degenerate triangles in facing order, as a sorted list.
std::multiset<std::array<uint16_t, 3>> Triangles(cMesh* mesh)
{
    // A multiset, so a triangle that is emitted twice or lost from a pair is noticed as well.
    std::multiset<std::array<uint16_t, 3>> out;
    mesh->ForEachTriangle([&](uint16_t g, int t, const uint16_t* i) {
        // Neighbouring triangles of a strip alternate in winding; FacingCorners evens that out.
        // Triangles with a repeated corner are dropped, since strips use them as joints and they
        // cover no area.
        uint16_t c[3];
        if (cMesh::FacingCorners(mesh->GetPrimGroupRenderType(g), t, i, c) && c[0] != c[1] && c[1] != c[2] &&
            c[0] != c[2])
            out.insert(Canonical(c[0], c[1], c[2]));
        return true;
    });
    return out;
}

// Makes (n + 1) * (n + 1) vertices row by row and two triangles per cell, so n = 4 gives 25
// vertices and 32 triangles.
tMeshSpec GridSpec(int n)
{
    tMeshSpec s;
    s.bones = {"Upper"};
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            s.verts.push_back(MeshVertex(float(x), float(y), 0));
    std::vector<uint16_t> ind;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            // For n = 4, the cell x = 1, y = 1 has a = 1 * 5 + 1 = 6, b = 7, c = 11 and d = 12.
            const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                           d = uint16_t(c + 1);
            // Both triangles use the diagonal a-d, in opposite directions, which gives them the
            // same winding.
            ind.insert(ind.end(), {a, b, d, a, d, c});
        }
    s.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, ind}};
    return s;
}

// Triangles of a shuffled grid with random winding-preserving rotations.
tMeshSpec RandomSpec(uint32_t seed)
{
    tMeshSpec s = GridSpec(7);
    // The seed is fixed so that a failing mesh can be produced again.
    std::mt19937 rng(seed);
    auto& ind = s.groups[0].indices;
    std::vector<std::array<uint16_t, 3>> tris;
    // Drops about a quarter of the 98 triangles, which leaves holes and loose pieces for the strip
    // methods to cope with.
    for (size_t i = 0; i < ind.size(); i += 3)
        if (rng() % 4)
            tris.push_back({ind[i], ind[i + 1], ind[i + 2]});
    std::shuffle(tris.begin(), tris.end(), rng);
    // ind refers to the spec's own list, so it is emptied only after the triangles have been
    // copied out.
    ind.clear();
    for (auto& t : tris)
    {
        std::rotate(t.begin(), t.begin() + rng() % 3, t.end());
        ind.insert(ind.end(), t.begin(), t.end());
    }
    return s;
}

}   // namespace

TEST_F(MeshStrips, EveryMethodKeepsTheTrianglesAndTheirWinding)
{
    const tMeshSpec specs[] = {GridSpec(4), GridSpec(9), RandomSpec(1), RandomSpec(2), QuadSpec(), CubeSpec()};
    for (const tMeshSpec& spec : specs)
        for (int method = 1; method <= 4; ++method)
        {
            // A new mesh for every method, because GenerateStrips replaces the groups it works on.
            cStripMesh* mesh = snew<cStripMesh>();
            mesh->Fill(spec);
            const auto before = Triangles(mesh);
            mesh->GenerateStrips(method);
            if (method != 4)   // method 4 ignores the winding
                EXPECT_EQ(Triangles(mesh), before) << "method " << method;
            else
                EXPECT_EQ(Triangles(mesh).size(), before.size());
            for (uint16_t g = 0; g < mesh->GetPrimGroupCount(); ++g)
                EXPECT_EQ(mesh->GetPrimGroupRenderType(g), RENDER_PRIMITIVE_TRIANGLESTRIP);
            mesh->Destroy();
        }
    const std::string log = LogText();
    for (const char* line : {"  Method: NV (cache aware)\n", "  Method: SGI\n", "  Method: TUNNELING\n",
                             "  Method: TUNNELING (ignore winding)\n", "  Degen tri ratio:  "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(MeshStrips, StatisticsOfTheUnchangedCases)
{
    cStripMesh* quad = snew<cStripMesh>();
    quad->Fill(QuadSpec());
    // Neither 0 nor 9 is one of the strip methods 1 to 4, so the list stays a list and just the
    // statistics are printed.
    quad->GenerateStrips(0);
    quad->GenerateStrips(9);
    EXPECT_EQ(quad->GetPrimGroupRenderType(0), RENDER_PRIMITIVE_TRIANGLELIST);
    const std::string log = LogText();
    for (const char* line : {"  Method: NONE\n", "  Strip count:      1\n", "  Real strip count: 1\n",
                             "  Longest strip:    0\n", "  Avg strip length: 2.0\n", "  Vertex count:     4\n",
                             "  Init tri count:   2\n", "  New tri count:    2\n", "  Degen tri count:  0\n",
                             "  Degen tri ratio:  0%\n"})
    {
        EXPECT_NE(log.find(line), std::string::npos) << line;
        // The first and last positions differ only if the line occurs at least twice, once per
        // call.
        EXPECT_NE(log.find(line), log.rfind(line)) << "method 9 prints the same: " << line;
    }
    quad->Destroy();

    cStripMesh* empty = snew<cStripMesh>();
    tMeshSpec none = QuadSpec();
    none.groups.clear();
    empty->Fill(none);
    // With no groups the average has nothing to divide by and must come out as 0.0.
    empty->GenerateStrips(3);
    EXPECT_NE(LogText().find("  Avg strip length: 0.0\n"), std::string::npos);
    empty->Destroy();

    cTestMeshBlended* three = BuildMesh(ThreeBoneTriangleSpec());
    // The log already holds the earlier statistics, so its length is compared to show that this
    // call adds nothing.
    const size_t before = LogText().size();
    three->GenerateStrips(1);
    EXPECT_EQ(LogText().size(), before) << "three bones: nothing logged";
    EXPECT_EQ(three->GetPrimGroupRenderType(0), RENDER_PRIMITIVE_TRIANGLELIST);
    three->Destroy();
}

TEST_F(MeshStrips, TexCoordsMoveByWholeRepeats)
{
    // The shifts are -3, +1 and -10. Being whole numbers, they leave a repeating texture looking
    // the same.
    struct
    {
        float u0, u1;       // the patch's u range
        float want0, want1; // after centring
    } cases[] = {{3.2f, 4.9f, 0.2f, 1.9f}, {-2.5f, -1.5f, -1.5f, -0.5f}, {0.0f, 20.0f, -10.0f, 10.0f}};
    for (const auto& c : cases)
    {
        tMeshSpec s = QuadSpec();
        // Vertices 0 and 3 get one end of the range and 1 and 2 the other, so the patch spans
        // exactly u0 to u1.
        s.verts[0].u = s.verts[3].u = c.u0;
        s.verts[1].u = s.verts[2].u = c.u1;
        // A second patch sharing no index: left alone.
        s.verts.push_back(MeshVertex(0, 0, 0, 0.5f, 0.5f));
        s.verts.push_back(MeshVertex(1, 0, 0, 0.5f, 0.5f));
        s.verts.push_back(MeshVertex(1, 1, 0, 0.5f, 0.5f));
        s.groups[0].indices.insert(s.groups[0].indices.end(), {4, 5, 6});
        cStripMesh* mesh = snew<cStripMesh>();
        mesh->Fill(s);
        // The third case is 20 wide against a limit of 16. It is still centred, and it causes the
        // warning looked for below.
        mesh->OptimizeTexCoords(tVect2(16.0f, 16.0f));
        EXPECT_NEAR(mesh->GetVertTex(0).x, c.want0, 1e-5f) << c.u0;
        EXPECT_NEAR(mesh->GetVertTex(1).x, c.want1, 1e-5f) << c.u0;
        EXPECT_NEAR(mesh->GetVertTex(4).x, 0.5f, 1e-6f);
        mesh->Destroy();
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("Tex patch: (0,0) - (20,1) = 20, 1\n"), std::string::npos);
    EXPECT_NE(log.find("=============================================================\n"), std::string::npos);
    EXPECT_NE(log.find("Warning: Texture square too big (16, 16)!\n"), std::string::npos);
}
