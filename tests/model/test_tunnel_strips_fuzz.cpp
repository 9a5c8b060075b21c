// Fixed-seed mutations of index lists (random indices, repeated corners,
// copied and turned triangles, cut lists) through the stripifier with
// random settings: every call either refuses the mesh with the engine
// error or hands out strips whose invariants held after every tunnel and
// that draw exactly the input's non-degenerate triangles. The sanitizer
// build checks that nothing is read outside the input.
#include <random>
#include <set>
#include <string>

#include "core/guard.h"
#include "log_fixture.h"
#include "tunnel_strips_check.h"

namespace {

enum
{
    ROUNDS = 3000,
};

class TunnelStripFuzz : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        // Thousands of refusals: their messages are tested elsewhere.
        cDebugSystem::OpenChannel(CH_MESHMAN, 0);
    }

    uint32_t Random(uint32_t n) { return n ? uint32_t(m_rng() % n) : 0; }

    void Mutate(tIndexList& list)
    {
        const uint32_t triangles = uint32_t(list.size() / 3);
        if (triangles == 0)
            return;
        const uint32_t t = 3 * Random(triangles);
        switch (Random(6))
        {
        case 0:   // a random index, sometimes past every vertex in use
            list[Random(uint32_t(list.size()))] = uint16_t(Random(m_vertices + 4));
            break;
        case 1:   // a repeated corner
        {
            const uint32_t k = Random(3);
            list[t + k] = list[t + (k + 1) % 3];
            break;
        }
        case 2:   // a copy of a triangle, turned or reversed, somewhere
        {
            uint16_t c[3] = {list[t], list[t + 1], list[t + 2]};
            if (Random(2))
                std::swap(c[0], c[1]);
            const uint32_t turn = Random(3);
            const uint32_t at = 3 * Random(triangles + 1);
            list.insert(list.begin() + at, {c[turn], c[(turn + 1) % 3], c[(turn + 2) % 3]});
            break;
        }
        case 3:   // a cut, often not a whole number of triangles
            list.resize(Random(uint32_t(list.size()) + 1));
            break;
        case 4:   // a triangle turned round
            std::swap(list[t], list[t + 1]);
            break;
        default:   // a triangle's corner moved onto a neighbouring vertex
            list[t + Random(3)] = uint16_t(list[t + Random(3)] + 1);
            break;
        }
    }

    std::mt19937 m_rng{20240601u};
    uint32_t m_vertices = 0;
};

}   // namespace

TEST_F(TunnelStripFuzz, MutatedListsAreRefusedOrGiveCleanStrips)
{
    const tIndexList bases[] = {TorusMesh(4, 5), GridMesh(5, 4), RandomFans(6, 3), SphereMesh(1)};
    int refused = 0, stripped = 0;
    for (int round = 0; round < ROUNDS; ++round)
    {
        tIndexList list = Shuffled(bases[Random(4)], m_rng());
        m_vertices = 0;
        for (uint16_t v : list)
            m_vertices = std::max<uint32_t>(m_vertices, v + 1u);
        for (uint32_t n = 1 + Random(6); n > 0; --n)
            Mutate(list);

        const int single = int(Random(2)), ignoreWinding = int(Random(2));
        const std::string name = "round " + std::to_string(round);
        cStripInvariantHook hook;
        tStripResult result;
        try
        {
            result = RunStripifier(list, single, ignoreWinding);
        }
        catch (const cBackTraceException&)
        {
            ++refused;
            continue;
        }
        ++stripped;
        ASSERT_EQ(hook.Failure(), "") << name;
        const std::set<uint16_t> inputValues(list.begin(), list.begin() + list.size() / 3 * 3);
        for (uint16_t v : result.values)
            ASSERT_TRUE(inputValues.count(v)) << name << ": index " << v << " is not in the input";
        std::map<tTriangleKey, int> expected = ListTriangles(list.data(), list.size() / 3 * 3, false);
        std::map<tTriangleKey, int> drawn;
        for (const auto& t : result.triangles)
            drawn[TriangleKey(t.first[0], t.first[1], t.first[2], false)] += t.second;
        ASSERT_EQ(drawn, expected) << name;
    }
    EXPECT_GT(refused, ROUNDS / 20);
    EXPECT_GT(stripped, ROUNDS / 2);
}
