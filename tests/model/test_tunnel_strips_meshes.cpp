// The stripifier end to end on generated, consistently oriented meshes:
// the strips draw exactly the input triangles (with their winding when it
// is kept), and the strips' invariants hold after every applied tunnel.
#include <string>
#include <vector>

#include "log_fixture.h"
#include "tunnel_strips_check.h"

namespace {

struct tMeshCase
{
    const char* name;
    tIndexList indices;
};

std::vector<tMeshCase> MeshCases()
{
    return {
        {"shuffled torus", Shuffled(TorusMesh(12, 15), 11)},
        {"shuffled sphere", Shuffled(SphereMesh(2), 12)},
        {"sphere in generated order", SphereMesh(2)},
        {"shuffled open grid", Shuffled(GridMesh(16, 12), 13)},
        {"open grid in generated order", GridMesh(9, 7)},
        {"shuffled fans", Shuffled(RandomFans(40, 14), 15)},
    };
}

}   // namespace

using TunnelStripMeshes = cLogTest;

TEST_F(TunnelStripMeshes, StripsDrawExactlyTheInputTrianglesWithEverySetting)
{
    for (const tMeshCase& mesh : MeshCases())
        for (int singleStrip = 0; singleStrip < 2; ++singleStrip)
            for (int ignoreWinding = 0; ignoreWinding < 2; ++ignoreWinding)
            {
                const std::string name = std::string(mesh.name) + (singleStrip ? ", one strip" : ", strips") +
                                         (ignoreWinding ? ", winding ignored" : ", winding kept");
                cStripInvariantHook hook;
                const tStripResult result = RunStripifier(mesh.indices, singleStrip, ignoreWinding);
                EXPECT_EQ(hook.Failure(), "") << name;
                EXPECT_GT(hook.Tunnels(), 0) << name;
                EXPECT_EQ(result.triangles, ListTriangles(mesh.indices.data(), mesh.indices.size(), !ignoreWinding))
                    << name;
                if (singleStrip)
                {
                    EXPECT_EQ(result.groups, 1) << name;
                }
            }
}

TEST_F(TunnelStripMeshes, ClosedMeshesBecomeFewLongStrips)
{
    // A torus in generated order is one long band of quads: the search
    // joins nearly everything, at close to one index per triangle.
    const tIndexList torus = TorusMesh(10, 12);
    const tStripResult result = RunStripifier(torus, 0, 1);
    EXPECT_LE(result.groups, 3);
    EXPECT_LT(result.indices, torus.size() / 3 * 6 / 5);
}

TEST_F(TunnelStripMeshes, MeshesBeyondTheOldFixedTableUpToTheLastTriangleNumber)
{
    // 12,000 triangles, and 65,535 (the last that 16-bit node numbers
    // reach, with an unconnected triangle as the very last node).
    tIndexList largest = TorusMesh(151, 217);
    largest.insert(largest.end(), {32767, 32768, 32769});
    ASSERT_EQ(largest.size() / 3, 65535u);
    for (const tIndexList& mesh : {Shuffled(TorusMesh(60, 100), 16), largest})
    {
        const tStripResult result = RunStripifier(mesh, 1, 0);
        EXPECT_EQ(result.groups, 1);
        EXPECT_EQ(result.triangles, ListTriangles(mesh.data(), mesh.size(), true)) << mesh.size() / 3;
    }
}

TEST_F(TunnelStripMeshes, TunnelsThatGoRoundInCirclesEndAtTheFewestStrips)
{
    // An icosphere of 80 triangles with 7 cut out, in an order that the
    // mutation run found: three tunnels (one of them breaks a strip) bring
    // the strips back to where they were, for ever. The search stops at
    // the circle's first layout with the fewest strips.
    const tIndexList mesh = {
        32, 9,  33, 28, 31, 39, 30, 17, 1,  35, 4,  24, 13, 11, 24, 9,  23, 22, 13, 12, 11, 25, 33, 22, 33, 25, 4,
        17, 16, 1,  1,  15, 23, 27, 35, 24, 23, 30, 1,  3,  32, 34, 26, 37, 2,  7,  31, 28, 32, 3,  40, 33, 34, 32,
        37, 29, 6,  12, 0,  20, 38, 39, 40, 37, 6,  38, 9,  41, 23, 20, 10, 21, 35, 27, 2,  13, 14, 12, 31, 8,  39,
        9,  22, 33, 13, 24, 25, 14, 13, 5,  21, 27, 11, 22, 15, 5,  30, 31, 17, 26, 21, 10, 25, 22, 5,  39, 8,  40,
        39, 6,  28, 4,  35, 34, 39, 38, 6,  23, 15, 22, 38, 3,  36, 24, 11, 27, 35, 36, 34, 20, 19, 10, 18, 0,  16,
        15, 1,  16, 35, 2,  36, 25, 24, 4,  33, 4,  34, 5,  13, 25, 28, 6,  29, 20, 0,  18, 28, 29, 19, 27, 21, 26,
        3,  34, 36, 38, 36, 37, 15, 14, 5,  40, 3,  38, 12, 21, 11, 20, 18, 19, 7,  19, 18, 41, 9,  32, 18, 16, 17,
        37, 26, 29, 7,  18, 17, 20, 21, 12, 10, 19, 29, 16, 14, 15, 26, 2,  27, 0,  14, 16, 7,  28, 19, 17, 31, 7,
        36, 2,  37};
    for (int singleStrip = 0; singleStrip < 2; ++singleStrip)
        for (int ignoreWinding = 0; ignoreWinding < 2; ++ignoreWinding)
        {
            const int before = CountOf(LogText(), "[MESHMAN ] Tunneling strips came back to an earlier layout");
            cStripInvariantHook hook;
            const tStripResult result = RunStripifier(mesh, singleStrip, ignoreWinding);
            EXPECT_EQ(hook.Failure(), "");
            EXPECT_LT(hook.Tunnels(), 1000);
            EXPECT_EQ(result.triangles, ListTriangles(mesh.data(), mesh.size(), !ignoreWinding));
            EXPECT_EQ(result.groups, singleStrip ? 1 : 2);
            EXPECT_EQ(CountOf(LogText(), "[MESHMAN ] Tunneling strips came back to an earlier layout after 130 "
                                         "tunnels; kept 2 strips\n"),
                      before + 1);
        }
}
