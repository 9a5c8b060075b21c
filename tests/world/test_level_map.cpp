// The level map: its file (round trip, broken files, mutants), the flat and
// radar views as 2-D lines on the recording renderer, the markers and their
// shared iterators, levels, style and scaling.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "byte_mutator.h"
#include "io/mem_file.h"
#include "level_map_fixture.h"
#include "tests/render/render_test_support.h"
#include "world/level_map.h"
#include "world_test_support.h"

namespace
{

// Opens the protected link and point tests to the tests.
class cTestLevelMap : public cLevelMap
{
public:
    using cLevelMap::Drawable;
};

struct tLine
{
    tVect2 a, b;
    unsigned colour;
};

class cLevelMapTest : public cRenderTest
{
protected:
    void SetUp() override
    {
        cRenderTest::SetUp();
        cRenderTarget target;   // 640 x 480
        render->SetTarget(&target, 0);
        render->SetCamera(cRenderCamera());
        cRender::SetLineShader(3);
        m_fixture = MakeLevelMapFixture();
        _tLMapDefs s = {0xFF0000FFu, 0xFF00FF00u, {1, 2, 3}};
        m_map.SetStyle(s);
    }

    int LoadBytes(cLevelMap& map, const std::string& bytes, unsigned char flags = LMAP_LOAD_LINK_FLAGS)
    {
        cMemFile file;
        file.Open(bytes.data(), int64_t(bytes.size()));
        return map.Load(&file, flags);
    }

    // Every 2-D line the renderer drew since the last call, in order.
    std::vector<tLine> TakeLines()
    {
        std::vector<tLine> lines;
        for (const tFlushRecord& r : TakeFlushes())
        {
            EXPECT_EQ(r.primitive, RENDER_PRIMITIVE_LINELIST);
            for (int i = 0; i + 1 < r.vertexCount; i += 2)
            {
                tLine l;
                render->Transform3dTo2dCameraSpace(r.Vertex<tVXColor>(i).pos, l.a);
                render->Transform3dTo2dCameraSpace(r.Vertex<tVXColor>(i + 1).pos, l.b);
                l.colour = r.Vertex<tVXColor>(i).color;
                lines.push_back(l);
            }
        }
        return lines;
    }

    static bool Near(const tVect2& a, float x, float y) { return std::fabs(a.x - x) < 1e-2f && std::fabs(a.y - y) < 1e-2f; }
    // The line between the two points, whichever way the clipper turned it.
    static ::testing::AssertionResult Joins(const tLine& l, float ax, float ay, float bx, float by)
    {
        if ((Near(l.a, ax, ay) && Near(l.b, bx, by)) || (Near(l.a, bx, by) && Near(l.b, ax, ay)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << l.a.x << ", " << l.a.y << ") - (" << l.b.x << ", " << l.b.y
                                             << ")";
    }

    static void ExpectEmpty(const cLevelMap& map)
    {
        EXPECT_EQ(map.numPoints, 0);
        EXPECT_EQ(map.numLinks, 0);
        EXPECT_EQ(map.numLevels, 0);
        EXPECT_EQ(map.numAgents + map.numInfos + map.numExits, 0);
        EXPECT_EQ(map.points, nullptr);
        EXPECT_EQ(map.links, nullptr);
        EXPECT_EQ(map.levelItems, nullptr);
        EXPECT_EQ(map.agentScreen, nullptr);
        EXPECT_EQ(map.width, -1.0f);
    }

    tLevelMapFixture m_fixture;
    cTestLevelMap m_map;
};

}   // namespace

TEST_F(cLevelMapTest, SaveAndLoadRoundTripByteForByte)
{
    ASSERT_EQ(LoadBytes(m_map, m_fixture.bytes), 1);
    EXPECT_EQ(m_map.numPoints, 8);
    EXPECT_EQ(m_map.numLinks, 5);
    EXPECT_EQ(m_map.numLevels, 2);
    EXPECT_FLOAT_EQ(m_map.halfDiagSq, 5000.0f);
    EXPECT_FLOAT_EQ(m_map.extra[1], 9.0f);
    EXPECT_EQ(std::strlen(m_map.infos[0].name), 259u);
    m_map.linkFlags[3] = 1;   // radar marks persist into the file

    const std::string path = m_dir + "/map.lmp";
    ASSERT_EQ(m_map.Save(const_cast<char*>(path.c_str())), 1);
    std::string expected = m_fixture.bytes;
    expected[m_fixture.linkFlags + 3] = 1;
    EXPECT_EQ(ReadWholeFile(path), expected);

    cLevelMap again;
    ASSERT_EQ(again.Load(const_cast<char*>(path.c_str()), LMAP_LOAD_LINK_FLAGS), 1);
    EXPECT_EQ(again.linkFlags[3], 1);
    EXPECT_EQ(again.exits[0].pos.z, 58.0f);
    EXPECT_EQ(again.GetAgentPosition(2).y, 15.0f);

    // Stored files rely on the layout: without flag 2 the flags are taken
    // for the next section, so this file does not come back as it was.
    cLevelMap noFlags;
    if (LoadBytes(noFlags, expected, 0))
    {
        EXPECT_NE(noFlags.levelPointCount[0], 6);
    }

    // Missing and unwritable paths.
    EXPECT_EQ(again.Load(const_cast<char*>((m_dir + "/none.lmp").c_str()), 2), 0);
    EXPECT_EQ(m_map.Save(const_cast<char*>((m_dir + "/no/such/dir.lmp").c_str())), 0);
}

TEST_F(cLevelMapTest, BrokenFilesAreRefusedWithNothingKept)
{
    const tLevelMapFixture& f = m_fixture;
    struct tCase
    {
        const char* name;
        std::function<void(std::string&)> edit;
    };
    const tCase cases[] = {
        {"no links (Save writes such maps)", [&](std::string& b) { Put32(b, f.numLinksField, 0); }},
        {"link count too large", [&](std::string& b) { Put32(b, f.numLinksField, 0x7FFFFFFF); }},
        {"point count too large", [&](std::string& b) { Put32(b, 0, 0x40000000); }},
        {"negative agent count", [&](std::string& b) { Put32(b, 12, 0xFFFFFFFF); }},
        {"link to a missing point", [&](std::string& b) { Put32(b, f.links + 4, 8); }},
        {"negative link target", [&](std::string& b) { Put32(b, f.links, 0xFFFFFFFF); }},
        {"first link past the links", [&](std::string& b) { Put32(b, f.firstLinks + 4 * 6, 5); }},
        {"level points past the points", [&](std::string& b) { Put32(b, f.levelFirst + 8, 9); }},
        {"level first point negative", [&](std::string& b) { Put32(b, f.levelFirst, 0xFFFFFFFF); }},
        {"agent range past the agents", [&](std::string& b) { Put32(b, f.levelItems + 4, 4); }},
        {"exit range past the exits", [&](std::string& b) { Put32(b, f.levelItems + 24 + 16, 1); }},
        {"info count huge", [&](std::string& b) { Put32(b, f.levelItems + 12, 0x7FFFFFFF); }},
    };
    for (const tCase& c : cases)
    {
        std::string bytes = f.bytes;
        c.edit(bytes);
        EXPECT_EQ(LoadBytes(m_map, bytes), 0) << c.name;
        ExpectEmpty(m_map);
    }
    // Every cut of the file fails.
    for (size_t cut = 0; cut < f.bytes.size(); cut += 7)
    {
        EXPECT_EQ(LoadBytes(m_map, f.bytes.substr(0, cut)), 0) << cut;
        ExpectEmpty(m_map);
    }
    EXPECT_NE(LogText().find("ERROR: bad level map file\n"), std::string::npos);

    // A name that fills its whole field is kept terminated.
    std::string unterminated = f.bytes;
    unterminated[f.infoName + 259] = 'x';
    ASSERT_EQ(LoadBytes(m_map, unterminated), 1);
    EXPECT_EQ(std::strlen(m_map.infos[0].name), 259u);
}

TEST_F(cLevelMapTest, MutantsLoadWholeOrNotAtAll)
{
    cByteMutator mutator(72u);
    for (int i = 0; i < 3000; ++i)
    {
        const std::string bytes = mutator.Mutate(m_fixture.bytes, {0, 1, 0xFF, 0x7FFF, 0xFFFF},
                                                 {0, 1, 8, 9, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF});
        if (!LoadBytes(m_map, bytes, uint8_t(i & 2)))
        {
            ExpectEmpty(m_map);
            continue;
        }
        // Whatever loads can be drawn and iterated.
        for (int level = 0; level < m_map.numLevels; ++level)
        {
            m_map.Draw(0, 0, 200.0f, 200.0f, 0.5f, 0.5f, 0.5f, 0.5f, level, 1, 0, 0);
            tVect3 heading(0, 0, 1);
            m_map.Draw(heading, 0, 0, 200.0f, 200.0f, 0.5f, 0.5f, 1.0f, level, 0, 0, 0);
            tVect3 p;
            _tInfoArea info;
            _tExitArea exit;
            int n;
            m_map.GetNextAgentPoint(level, p, 1);
            m_map.GetNextInfoPoint(level, info, 1);
            m_map.GetNextExitArea(level, exit, 0);
            m_map.GetInfoPoints(level, nullptr, n, 1);
        }
        TakeFlushes();
    }
}

TEST_F(cLevelMapTest, FlatViewDrawsTheLinksThatMayCrossTheWindow)
{
    ASSERT_EQ(LoadBytes(m_map, m_fixture.bytes), 1);
    // Window x 40..60, z 40..60 into 202 x 102 pixels at (100, 50): 10 and 5 pixels a unit.
    m_map.Draw(100, 50, 202.0f, 102.0f, 0.5f, 0.5f, 0.1f, 0.1f, 0, 1, 0, 0);
    std::vector<tLine> lines = TakeLines();
    ASSERT_EQ(lines.size(), 7u);   // frame, then 2 -> 3, 4 -> 5, 5 -> 4; 0 -> 1 lies left
    EXPECT_TRUE(Joins(lines[0], 100, 50, 302, 50));
    EXPECT_TRUE(Joins(lines[2], 302, 152, 100, 152));
    EXPECT_EQ(lines[0].colour, 0xFF0000FFu);
    auto sx = [](float x) { return 101 + 10 * (x - 40); };
    auto sy = [](float z) { return 151 - 5 * (z - 40); };
    // The link across is clipped to the view by the renderer.
    EXPECT_TRUE(Joins(lines[4], 100, sy(50), 302, sy(50)));
    EXPECT_EQ(lines[4].colour, 0xFF00FF00u);
    EXPECT_TRUE(Joins(lines[5], sx(60), sy(55), sx(50), sy(50)));
    EXPECT_TRUE(Joins(lines[6], sx(50), sy(50), sx(60), sy(55)));
    // The clipping is removed afterwards.
    EXPECT_EQ(render->GetClippingRect().right, render->GetWidth());

    // Mode 1: a dot at each drawn link's start (point 2's lies outside the clip); no frame.
    m_map.Draw(100, 50, 202.0f, 102.0f, 0.5f, 0.5f, 0.1f, 0.1f, 0, 0, 0, 1);
    lines = TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Joins(lines[0], sx(60), sy(55), sx(60) + 1, sy(55)));

    // Bad levels draw nothing.
    for (int level : {-1, 2})
        m_map.Draw(100, 50, 202.0f, 102.0f, 0.5f, 0.5f, 0.1f, 0.1f, level, 1, 0, 0);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(cLevelMapTest, EdgeCodesAndPointTests)
{
    ASSERT_EQ(LoadBytes(m_map, m_fixture.bytes), 1);
    struct
    {
        int point;
        char code;
        int drawable;
    } cases[] = {
        {0, 2, 0},   // left
        {3, 1, 0},   // right
        {4, 1, 1},   // on the right edge: inside the grown window
        {5, 0, 1},   // inside
        {7, 4, 1},   // on the far edge
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(m_map.PointRel(c.point, 40, 60, 40, 60), c.code) << c.point;
        EXPECT_EQ(m_map.Drawable(c.point, 40, 60, 40, 60), c.drawable) << c.point;
    }
    EXPECT_EQ(m_map.Drawable(0, 1, 40, 60, 40, 60), 0);   // both left
    EXPECT_EQ(m_map.Drawable(2, 3, 40, 60, 40, 60), 1);   // left to right
    EXPECT_EQ(m_map.Drawable(0, 5, 40, 60, 40, 60), 1);   // target inside
}

TEST_F(cLevelMapTest, RadarViewTurnsWithTheHeadingAndRedoesItsSetUpOnChange)
{
    ASSERT_EQ(LoadBytes(m_map, m_fixture.bytes), 1);
    const float ratio = render->GetRatio();
    // Zoom 0.1: radius^2 = 0.2^2 * 5000 = 200; 200 x 100 pixels at (10, 20).
    const float scale = std::sqrt(100.0f * 100.0f + 50.0f * 50.0f) / std::sqrt(200.0f);
    tVect3 heading(0, 5, 3);   // flattened and normalised to straight along z
    m_map.Draw(heading, 10, 20, 200.0f, 100.0f, 0.5f, 0.5f, 0.1f, 0, 0, 0, 0);
    std::vector<tLine> lines = TakeLines();
    // 2 -> 3 passes through the circle; 0 -> 1 points at it but ends before.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(m_map.linkFlags[1] & 1, 1);
    EXPECT_EQ(m_map.linkFlags[0] & 1, 0);
    EXPECT_EQ(m_map.pointFlags[5], 3);
    EXPECT_EQ(m_map.pointFlags[0], 0);
    auto screen = [&](float sx, float sz) { return tVect2(10 + sx, 20 + 100 - 2 - sz); };
    const tVect2 p4 = screen(10 * scale + 100, (5 * scale + 50) * ratio);
    const tVect2 p5 = screen(100, 50 * ratio);
    EXPECT_TRUE(Joins(lines[0], 10, p5.y, 210, p5.y));   // 2 -> 3, clipped to the view
    EXPECT_TRUE(Joins(lines[1], p4.x, p4.y, p5.x, p5.y));

    // Heading along x: a point ahead (+x) goes up the screen, one to the left (+z) to the left.
    // Zoom 0.2: radius^2 800, points 2 and 3 now inside.
    tVect3 east(1, 0, 0);
    m_map.Draw(east, 10, 20, 200.0f, 100.0f, 0.5f, 0.5f, 0.2f, 0, 0, 0, 0);
    lines = TakeLines();
    ASSERT_EQ(lines.size(), 3u);
    const float scale2 = scale * 0.5f;
    const tVect2 q4 = screen(-5 * scale2 + 100, (10 * scale2 + 50) * ratio);
    EXPECT_TRUE(Joins(lines[1], q4.x, q4.y, p5.x, p5.y));

    // The same inputs keep the set-up; changing only the centre v redoes it.
    m_map.radarCentre = tVect3(-7, -7, -7);
    m_map.Draw(east, 10, 20, 200.0f, 100.0f, 0.5f, 0.5f, 0.2f, 0, 0, 0, 0);
    EXPECT_EQ(m_map.radarCentre.x, -7.0f);
    m_map.Draw(east, 10, 20, 200.0f, 100.0f, 0.5f, 0.6f, 0.2f, 0, 0, 0, 0);
    EXPECT_EQ(m_map.radarCentre.x, 50.0f);
    EXPECT_FLOAT_EQ(m_map.radarCentre.z, 60.0f);
    TakeLines();
}

TEST_F(cLevelMapTest, MarkersIteratorsAndLevels)
{
    ASSERT_EQ(LoadBytes(m_map, m_fixture.bytes), 1);
    tVect3 p(9, 9, 9);
    // Shared iterators: first element with 0, then 1, then over again with 0.
    EXPECT_EQ(m_map.GetNextAgentPoint(0, p, 0), 0);
    EXPECT_EQ(p.x, 45.0f);
    EXPECT_EQ(m_map.GetNextAgentPoint(0, p, 0), 1);
    EXPECT_EQ(p.x, 55.0f);
    EXPECT_EQ(m_map.GetNextAgentPoint(0, p, 0), 0);
    EXPECT_EQ(p.x, 45.0f);
    EXPECT_EQ(m_map.GetNextAgentPoint(1, p, 0), 0);   // another level restarts at its first
    EXPECT_EQ(p.y, 15.0f);
    // A level without info areas writes nothing.
    _tInfoArea info;
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(m_map.GetNextInfoPoint(1, info, 0), 0);
    EXPECT_EQ(info.name[0], 0x5A);
    EXPECT_EQ(m_map.GetNextInfoPoint(7, info, 0), 0);
    _tExitArea exit;
    EXPECT_EQ(m_map.GetNextExitArea(1, exit, 0), 0);
    EXPECT_EQ(exit.b.x, 2.0f);

    // Counts per level; bad levels give -1.
    const int counts[3][3] = {{2, 1, 0}, {1, 0, 1}, {-1, -1, -1}};
    for (int level = 0; level < 3; ++level)
    {
        EXPECT_EQ(m_map.GetAgentsNumber(level), counts[level][0]);
        EXPECT_EQ(m_map.GetInfosNumber(level), counts[level][1]);
        EXPECT_EQ(m_map.GetExitsNumber(level), counts[level][2]);
    }
    EXPECT_EQ(m_map.GetAgentsNumber(-1), -1);
    EXPECT_EQ(m_map.GetAgentPosition(3).x, 0.0f);
    EXPECT_EQ(m_map.GetAgentPosition(-1).x, 0.0f);

    // Screen positions follow the last flat view: 10 and 5 pixels a unit from (40, 40).
    m_map.Draw(100, 50, 202.0f, 102.0f, 0.5f, 0.5f, 0.1f, 0.1f, 0, 0, 0, 0);
    TakeLines();
    int n = -3;
    EXPECT_EQ(m_map.GetAgentPoints(0, nullptr, n, 1), 2);
    EXPECT_EQ(n, 2);
    EXPECT_FLOAT_EQ(m_map.agentScreen[0].x, 150.0f);
    EXPECT_FLOAT_EQ(m_map.agentScreen[0].z, 50 + 102 - 2 - 25.0f);
    EXPECT_EQ(m_map.agentScreen[0].y, 1.0f);
    EXPECT_EQ(m_map.GetInfoPoints(0, nullptr, n, 1), 1);
    EXPECT_EQ(std::strlen(m_map.infoScreen[0].name), 259u);
    EXPECT_FLOAT_EQ(m_map.infoScreen[0].pos.x, 120.0f);
    EXPECT_EQ(m_map.GetExitAreas(1, nullptr, n, 1), 1);
    EXPECT_NEAR(m_map.exitScreen[0].pos.x, 220.0f, 1e-3f);
    EXPECT_EQ(m_map.exitScreen[0].a.x, 1.0f);
    EXPECT_EQ(m_map.GetExitAreas(5, nullptr, n, 1), -1);
    EXPECT_EQ(m_map.GetNextInfoPoint(0, info, 1), 0);
    EXPECT_FLOAT_EQ(info.pos.z, 50 + 102 - 2 - 90.0f);

    // Levels hold heights strictly.
    const std::pair<float, int> levels[] = {{5, 0}, {0, -1}, {10, -1}, {15, 1}, {20, -1}, {-3, -1}};
    for (const auto& l : levels)
        EXPECT_EQ(m_map.GetLevel(l.first), l.second) << l.first;
    _tLMapDefs s;
    m_map.GetStyle(s);
    EXPECT_EQ(s.lineColor, 0xFF00FF00u);
    EXPECT_EQ(s.user[2], 3u);
    cLevelMap empty;
    EXPECT_EQ(empty.GetLevel(5), -1);
    empty.GetStyle(s);
    EXPECT_EQ(s.frameColor, 0xFFFFFFFFu);
}

TEST_F(cLevelMapTest, ScaleMultipliesTheMapAndRefusesBadFactors)
{
    ASSERT_EQ(LoadBytes(m_map, m_fixture.bytes), 1);
    m_map.Scale(2.0f);
    EXPECT_FLOAT_EQ(m_map.halfDiagSq, 20000.0f);
    EXPECT_EQ(m_map.points[3].x, 140.0f);
    EXPECT_EQ(m_map.levelHeights[3], 40.0f);
    EXPECT_EQ(m_map.agents[2].y, 30.0f);
    EXPECT_EQ(m_map.infos[0].pos.x, 84.0f);
    EXPECT_EQ(m_map.exits[0].a.x, 2.0f);
    EXPECT_EQ(m_map.exits[0].pos.z, 116.0f);
    EXPECT_EQ(m_map.extent.z, 6.0f);
    EXPECT_EQ(m_map.width, 200.0f);
    EXPECT_EQ(m_map.extra[0], 14.0f);
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        m_map.Scale(bad);
        EXPECT_EQ(m_map.width, 200.0f) << bad;
        EXPECT_EQ(m_map.points[3].x, 140.0f) << bad;
    }
    EXPECT_NE(LogText().find("ERROR: level map scale"), std::string::npos);
}
