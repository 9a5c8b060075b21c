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
