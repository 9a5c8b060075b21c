// The stripifier on small hand-made lists: exact output, settings, errors.
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "log_fixture.h"
#include "model/tunnel_strips.h"
#include "model/tunnel_strips_priv.h"

namespace {

using tGroups = std::vector<std::vector<uint16_t>>;

// Runs the stripifier with the given settings; the groups as lists (the
// blocks are given back).
tGroups Stripify(const std::vector<uint16_t>& indices, int singleStrip, int ignoreWinding, size_t count = size_t(-1))
{
    SetTunnelSingleStrip(singleStrip);
    SetTunnelIgnoreWinding(ignoreWinding);
    tTunnelPrimitiveGroup* groups = nullptr;
    unsigned short groupCount = 0;
    GenerateTunnelStrips(indices.data(), unsigned(count == size_t(-1) ? indices.size() : count), groups, groupCount);
    tGroups out;
    for (unsigned g = 0; g < groupCount; ++g)
    {
        out.emplace_back(groups[g].indices, groups[g].indices + groups[g].indexCount);
        cDebugSystem::SafeFree(groups[g].indices);
    }
    EXPECT_NE(groups, nullptr);
    cDebugSystem::SafeFree(groups);
    return out;
}

struct tExample
{
    const char* name;
    std::vector<uint16_t> indices;
    int singleStrip;
    int ignoreWinding;
    tGroups expected;
};

}   // namespace

using TunnelStrips = cLogTest;

TEST_F(TunnelStrips, ExamplesGiveExactlyTheirStrips)
{
    const std::vector<uint16_t> two = {0, 1, 2, 3, 4, 5};
    const std::vector<uint16_t> fan4 = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5};
    const std::vector<uint16_t> reversed = {0, 2, 1, 0, 1, 2};
    const tExample examples[] = {
        {"one triangle keeps its order", {5, 9, 7}, 1, 0, {{5, 9, 7}}},
        {"one triangle, winding ignored", {5, 9, 7}, 1, 1, {{5, 9, 7}}},
        {"two sharing an edge start with the second", {0, 1, 2, 2, 1, 3}, 1, 1, {{3, 2, 1, 0}}},
        {"two sharing an edge, winding kept", {0, 1, 2, 2, 1, 3}, 0, 0, {{3, 2, 1, 0}}},
        {"two apart stitched, winding ignored", two, 1, 1, {{0, 1, 2, 2, 3, 3, 4, 5}}},
        {"two apart stitched, winding kept", two, 1, 0, {{0, 1, 2, 2, 2, 3, 3, 4, 5}}},
        {"two apart, single strip off", two, 0, 1, {{0, 1, 2}, {3, 4, 5}}},
        {"two apart, single strip off, winding kept", two, 0, 0, {{0, 1, 2}, {3, 4, 5}}},
        {"fan of four needs one swap", fan4, 1, 1, {{1, 2, 0, 3, 0, 4, 5}}},
        {"fan of three needs none", {0, 1, 2, 0, 2, 3, 0, 3, 4}, 1, 1, {{1, 2, 0, 3, 4}}},
        {"reversed first match, winding kept", reversed, 1, 0, {{1, 1, 2, 0, 1}}},
        {"reversed first match, winding ignored", reversed, 1, 1, {{1, 2, 0, 1}}},
        {"three separate, stitched last first", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 1, 1,
         {{0, 1, 2, 2, 6, 6, 7, 8, 8, 3, 3, 4, 5}}},
    };
    for (const tExample& e : examples)
        EXPECT_EQ(Stripify(e.indices, e.singleStrip, e.ignoreWinding), e.expected) << e.name;
}
