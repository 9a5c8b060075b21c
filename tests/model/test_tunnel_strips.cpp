// The stripifier on small hand-made lists: exact output, settings, errors.
#include <string>
#include <vector>

#include "core/guard.h"
#include "log_fixture.h"
#include "model/tunnel_strips.h"
#include "model/tunnel_strips_priv.h"
#include "tunnel_strips_check.h"

namespace {

using tGroups = std::vector<std::vector<uint16_t>>;

// Runs the stripifier with the given settings; the groups as lists (the
// blocks are given back).
tGroups Stripify(const std::vector<uint16_t>& indices, int singleStrip, int ignoreWinding, size_t count = size_t(-1))
{
    // Both settings are global and outlast the call, so every run sets them again and no case
    // depends on the one before.
    SetTunnelSingleStrip(singleStrip);
    SetTunnelIgnoreWinding(ignoreWinding);
    tTunnelPrimitiveGroup* groups = nullptr;
    unsigned short groupCount = 0;
    // The default count of size_t(-1) stands for the whole list; a smaller one hands over only the
    // front of it.
    GenerateTunnelStrips(indices.data(), unsigned(count == size_t(-1) ? indices.size() : count), groups, groupCount);
    tGroups out;
    for (unsigned g = 0; g < groupCount; ++g)
    {
        // The indices are copied out first, because each group owns a block of its own that is
        // freed next, apart from the array of groups.
        out.emplace_back(groups[g].indices, groups[g].indices + groups[g].indexCount);
        cDebugSystem::SafeFree(groups[g].indices);
    }
    // Holds for an empty result too: a list without a whole triangle still gets an array to free,
    // with a group count of 0.
    EXPECT_NE(groups, nullptr);
    cDebugSystem::SafeFree(groups);
    return out;
}

// One list with its settings and the strips it must give. The comparison is exact, so a different
// strip that draws the same triangles fails.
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
    // Four triangles around corner 0. The strip 1,2,0,3,0,4,5 repeats the 0 so that it can go on
    // turning about it: 0,3,0 is degenerate and draws nothing, and 3,0,4 and 0,4,5 follow.
    const std::vector<uint16_t> fan4 = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5};
    // The same corners in both windings. With winding kept the strip is 1,1,2,0,1: the doubled 1
    // moves 1,2,0 to an odd position, where it draws as 0,2,1, and 2,0,1 then draws 0,1,2.
    const std::vector<uint16_t> reversed = {0, 2, 1, 0, 1, 2};
    // Every second triangle of a strip is drawn turned round, which explains the stitches. In
    // 0,1,2,2,3,3,4,5 the triangle 3,4,5 starts at position 5 and comes out reversed, which is
    // fine when winding is ignored. Keeping the winding takes one more 2, which moves it to
    // position 6.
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

TEST_F(TunnelStrips, ShortListsGiveNoGroupAndTrailingIndicesAreIgnored)
{
    // Only whole triangles count, so 7 or 8 indices give the same strip as 6. The trailing 9 and 8
    // occur nowhere else and would show up in the output if they were used.
    const std::vector<uint16_t> list = {0, 1, 2, 2, 1, 3, 9, 8};
    const struct
    {
        size_t count;
        tGroups expected;
    } cases[] = {{0, {}}, {1, {}}, {2, {}}, {4, {{0, 1, 2}}}, {5, {{0, 1, 2}}}, {7, {{3, 2, 1, 0}}}, {8, {{3, 2, 1, 0}}}};
    for (const auto& c : cases)
        for (int ignoreWinding = 0; ignoreWinding < 2; ++ignoreWinding)
            EXPECT_EQ(Stripify(list, 1, ignoreWinding, c.count), c.expected) << c.count << " indices";
}

TEST_F(TunnelStrips, MaximumTunnelSizeIsStoredButTheSearchKeepsItsOwnLimit)
{
    SetMaxTunnelSize(81);
    // The setter adjusts what it is given: 81 is stored as 80, while 2 below is kept.
    EXPECT_EQ(g_dwMaxTunnelSize, 80u);
    const std::vector<uint16_t> grid = Shuffled(GridMesh(8, 6), 3);
    const tGroups usual = Stripify(grid, 1, 0);
    SetMaxTunnelSize(2);
    EXPECT_EQ(g_dwMaxTunnelSize, 2u);
    // The same list at 80 and at 2 must give identical strips, so the stored size has no influence
    // on the result.
    EXPECT_EQ(Stripify(grid, 1, 0), usual);
    // The size is global, so it is put back for the tests that follow.
    SetMaxTunnelSize(80);
}

TEST_F(TunnelStrips, WorkingTablesAreGivenBackAfterSuccessAndFailure)
{
    const std::vector<uint16_t> grid = Shuffled(GridMesh(6, 5), 4);
    const std::vector<uint16_t> shared = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    cDebugSystem::m_bInited = 1;
    // Blocks still alive are allocations minus frees. Stripify gives back its output, so a
    // difference at the end can only come from working tables.
    const int blocks = cDebugSystem::m_nMallocCount - cDebugSystem::m_nFreeCount;
    const int bytes = cDebugSystem::m_nAllocated;
    Stripify(grid, 1, 0);
    Stripify(grid, 0, 0);
    // Three triangles share edge 0-1, so this run ends in an exception, and the tables must be
    // freed on that way out too.
    EXPECT_THROW(Stripify(shared, 1, 0), cBackTraceException);
    EXPECT_EQ(cDebugSystem::m_nMallocCount - cDebugSystem::m_nFreeCount, blocks);
    EXPECT_EQ(cDebugSystem::m_nAllocated, bytes);
    cDebugSystem::m_bInited = 0;
}

TEST_F(TunnelStrips, EdgesSharedByMoreThanTwoTrianglesAreRefusedWithNoOutput)
{
    std::vector<uint16_t> inGrid = GridMesh(4, 4);   // a third triangle on the grid's inner edge 6-12
    inGrid.insert(inGrid.end(), {12, 6, 40});
    const struct
    {
        const char* name;
        std::vector<uint16_t> indices;
    } cases[] = {
        {"three on one edge", {0, 1, 2, 1, 0, 3, 0, 1, 4}},
        {"four on one edge", {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5}},
        {"one more on a grid's edge", inGrid},
        {"a triangle twice and a neighbour", {0, 1, 2, 0, 1, 2, 1, 0, 3}},
    };
    for (const auto& c : cases)
    {
        // The log keeps growing over the cases, so each one compares with the count before it. One
        // count serves both messages because a refusal writes each of them once.
        const int before = CountOf(LogText(), "Cannot compile meshes with edges shared by more than 2 triangles!\n");
        // Starts as a non-null pointer, with a count of 77, so the checks below prove that the
        // call itself cleared both outputs before it threw.
        tTunnelPrimitiveGroup* groups = reinterpret_cast<tTunnelPrimitiveGroup*>(&groups);
        unsigned short count = 77;
        EXPECT_THROW(GenerateTunnelStrips(c.indices.data(), unsigned(c.indices.size()), groups, count),
                     cBackTraceException)
            << c.name;
        EXPECT_EQ(groups, nullptr) << c.name;
        EXPECT_EQ(count, 0) << c.name;
        const std::string log = LogText();
        EXPECT_EQ(CountOf(log, "[MESHMAN ] Compiling meshes with edges shared by more than 2 triangles could "
                               "generate invalid!\n"),
                  before + 1)
            << c.name;
        EXPECT_EQ(CountOf(log, "Cannot compile meshes with edges shared by more than 2 triangles!\n"), before + 1)
            << c.name;
    }
}

TEST_F(TunnelStrips, MoreTrianglesThanNodeNumbersAreRefusedWithNoOutput)
{
    // 65536 triangles, one more than allowed. They are all degenerate and still refused, so the
    // limit applies to the list's length and not to what would be drawn.
    const std::vector<uint16_t> list(3 * 65536, 0);
    tTunnelPrimitiveGroup* groups = nullptr;
    unsigned short count = 5;
    EXPECT_THROW(GenerateTunnelStrips(list.data(), unsigned(list.size()), groups, count), cBackTraceException);
    EXPECT_EQ(groups, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CountOf(LogText(), "Cannot compile meshes with more than 65535 triangles!\n"), 1);
    EXPECT_EQ(CountOf(LogText(), "[MESHMAN ] Compiling meshes of 65536 triangles"), 1);
}

TEST_F(TunnelStrips, AnEdgeOfThreeThatTheCheckMissesGivesCleanStrips)
{
    // Triangle 3 shares its three edges with 0, 1 and 2 and its edge 0-1
    // also with 4, a copy of 0 turned round: the check looks at 0's view
    // (3 and 4 share different edges of it) and passes. Node 3 has room for
    // three neighbours only, so 4 lists 3 but 3 does not list 4; that link
    // never becomes a strip edge.
    const std::vector<uint16_t> list = {1, 0, 5, 2, 1, 6, 0, 2, 7, 0, 1, 2, 5, 1, 0};
    for (int single = 0; single < 2; ++single)
        for (int ignoreWinding = 0; ignoreWinding < 2; ++ignoreWinding)
        {
            // Has to exist before the run, since it gathers broken invariants while the strips are
            // being built.
            cStripInvariantHook hook;
            const tStripResult result = RunStripifier(list, single, ignoreWinding);
            EXPECT_EQ(hook.Failure(), "");
            // Winding is part of the comparison only when the stripifier was told to keep it.
            // Triangles 0 and 4 have the same corners, so that triangle must be drawn twice.
            EXPECT_EQ(result.triangles, ListTriangles(list.data(), list.size(), !ignoreWinding));
        }
}
