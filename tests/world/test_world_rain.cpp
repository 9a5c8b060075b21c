// The rain end to end on a generated two-room level with drops in every
// open leaf: the payload's round trip through the world's Save and Load,
// broken payloads refused while the level loads on, and drawing with a
// fixed clock and seed on the recording renderer (drop quads once per
// pass, the side vector, splashes and their fade, the wire view, a camera
// looking straight down, Scale).
#include <cmath>

#include "byte_mutator.h"
#include "recording_render.h"
#include "platform/crt.h"
#include "platform/mm_timer.h"
#include "render/render_camera.h"
#include "tests/render/null_render_support.h"
#include "world/bsp_draw.h"
#include "world/bsp_rain.h"
#include "world/terrain_grass.h"
#include "world_test_support.h"

namespace
{
// Drives cBspRain through the real world loader and reads back what it submits to a renderer. The
// fixture writes a generated map to disk, loads it into one cBspTree and puts m_rec in place of
// the global renderer, so a Draw followed by Take yields plain vertex lists to compare. Time comes
// from g_ms and random picks from the seeded crt_rand, which makes splash results repeatable. A
// test that builds its rain by hand has to name the visible leaves, aim the camera and change
// m_nDrawFrame before a Draw that should produce drops.
const int kRainLoadFlags = BSP_LOAD_SHADERS | BSP_LOAD_VIS | BSP_LOAD_GEOMETRY;

// Milliseconds handed to the engine as its clock. The tests set it by hand; 3000 here shows up as
// 3.0 seconds in the splash times.
DWORD g_ms = 0;
DWORD FixedClock() { return g_ms; }

// A chunk is a 4-byte id, a 4-byte little-endian size and then the data, so the payload starts 8
// bytes in. A missing chunk gives an empty string, which looks the same as a chunk of size zero.
std::string Payload(const std::string& bytes, uint32_t id)
{
    const size_t at = FindChunk(bytes, id);
    return at == std::string::npos ? std::string() : bytes.substr(at + 8, LoadLE32(&bytes[at + 4]));
}

// Swaps one chunk and keeps the bytes before and after it. The old size field says where the rest
// of the file resumes, so the new payload may have another length. It works for any chunk id, and
// the mutant test also uses it for grass. Without the chunk the input comes back unchanged.
std::string RainReplaced(const std::string& bytes, uint32_t id, const std::string& payload)
{
    const size_t at = FindChunk(bytes, id);
    if (at == std::string::npos)
        return bytes;
    return bytes.substr(0, at) + Chunk(id, payload) + bytes.substr(at + 8 + LoadLE32(&bytes[at + 4]));
}

class cRainTest : public cNullRenderTest
{
protected:
    // The shader script runs and the world is created while the base fixture's renderer is still
    // in place; the recording one is swapped in last. The statics set here outlive a single test,
    // so each test has to start from known values.
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cBspTree::inCompiler = cBspTree::inViewer = cBspTree::useServer = 0;
        cBspTree::lastCameraLeaf = -1;
        SetMessageBoxAnswer(IDOK);
        ASSERT_EQ(WorldGenWriteContent(m_dir.c_str()), 1);
        ASSERT_EQ(shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT), 1);
        m_world = snew<cBspTree>();
        g_ms = 0;
        SetTimeSource(FixedClock);
        cBspRain::m_fTime = 0.0f;
        m_saved = render;
        m_rec.Init(nullptr, tRenderParam());
        render = &m_rec;
        cRender::SetLineShader(7);
    }
    void TearDown() override
    {
        // The saved renderer goes back before the base class tears down, so nothing there meets a
        // pointer to m_rec, which dies with the fixture.
        render = m_saved;
        cRender::SetLineShader(-1);
        SetTimeSource(nullptr);
        cBspRain::m_fTime = 0.0f;
        cBspTree::drawmode = 1;
        // A fatal assertion in SetUp skips the test body but still runs TearDown, so the world may
        // not exist yet.
        if (m_world)
        {
            // Visible() points the world at a vector local to the test body, which is gone by now.
            // The pointer is dropped so that deleting the world cannot touch or free that memory.
            m_world->m_pDrawnLeafs = nullptr;
            m_world->m_nDrawnLeafs = 0;
        }
        quietsdelete(m_world);
        SetMessageBoxAnswer(0);
        cBspTree::lastCameraLeaf = -1;
        // The two globals are cleared after the world is deleted so that neither can be left
        // dangling for the next test.
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
        cNullRenderTest::TearDown();
    }
    // Tests that build their own rain pass 0 drops. The write is checked with EXPECT because a
    // fatal gtest assertion cannot be used in a function that returns a value.
    std::string MapBytes(int drops = 3)
    {
        tWorldGenOptions options;
        options.rainDrops = drops;
        EXPECT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/rain.bsp").c_str(), options), 1);
        return ReadWholeFile(m_dir + "/rain.bsp");
    }
    // Loads into the same world object each time, so a test calling this repeatedly also checks
    // that a new load replaces what the previous one left behind.
    int LoadBytes(const std::string& bytes)
    {
        WriteFile("m.bsp", bytes);
        return m_world->Load((m_dir + "/m.bsp").c_str(), kRainLoadFlags, 0);
    }
    void Look(const tVect3& eye, const tVect3& target)
    {
        cRenderCamera camera;
        camera.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
        camera.SetPosRot(eye, target, 0.0f);
        m_rec.SetCamera(camera);
    }
    // A rain of three drops on the loaded world: leaf a lists drops 0 and 1,
    // leaf b drops 1 and 2; drops 0 and 2 splash.
    cBspRain* SmallRain(int a, int b, float width = 0.2f)
    {
        // The drops stand at x 0, 10 and 20, falling from y 8 to y 0 at z 2. The stored u of 0.3
        // is a marker: drawn quads must carry 0 and 0.5 there instead, while v and lv come through
        // as stored.
        tRainDrop d[3] = {};
        for (int i = 0; i < 3; ++i)
        {
            d[i].top = tVXBsp(tVect3(10.0f * i, 8.0f, 2.0f), tVect3(0, 1, 0), 0.3f, 0.0f, 0.25f, 0.5f);
            d[i].bottom = tVXBsp(tVect3(10.0f * i, 0.0f, 2.0f), tVect3(0, 1, 0), 0.3f, 1.0f, 0.25f, 0.75f);
            // A stamp that the tests' frame numbers do not use, so the first pass does not take
            // the drop for one already drawn.
            d[i].drawFrame = -7;
            // Far in the past: at clock 1.0 the splash would be 101 seconds old, and a splash
            // lasts 0.1 second.
            d[i].splashTime = -100.0f;
            d[i].flags = i == 1 ? 0 : RAIN_DROP_SPLASHES;
            d[i].surface = -1;
        }
        // Set gets one count and one list pointer per leaf of the world; leaves without drops keep
        // count 0 and a null list.
        std::vector<int> counts(size_t(m_world->m_nLeafs), 0);
        std::vector<const uint16_t*> lists(size_t(m_world->m_nLeafs), nullptr);
        // Static storage keeps the index lists valid after this function returns. Drop 1 is in
        // both lists on purpose, to show that a drop shared by two leaves is drawn once.
        static const uint16_t la[2] = {0, 1}, lb[2] = {1, 2};
        // Both leaf numbers must exist in the loaded world and must differ; with a equal to b the
        // second list would replace the first and drop 0 would be lost.
        counts[size_t(a)] = 2, lists[size_t(a)] = la;
        counts[size_t(b)] = 2, lists[size_t(b)] = lb;
        cBspRain* rain = snew<cBspRain>();
        rain->SetMap(m_world);
        rain->Set(d, 3, width, counts.data(), lists.data(), m_world->m_nLeafs, "RainStreak", "RainSlop", 0.0f);
        m_rain = rain;
        Shaders(rain);
        return rain;
    }
    // Take recognises rain by these two handles, so this has to run again whenever a test turns to
    // another rain object.
    void Shaders(const cBspRain* rain)
    {
        m_nRainShader = rain->GetShaderHandle();
        m_nSlopShader = rain->GetSlopShaderHandle();
    }
    void Visible(std::vector<int>& leafs)
    {
        // The world only borrows the array: the vector must stay alive and must not be resized
        // while draws follow.
        m_world->m_pDrawnLeafs = leafs.data();
        m_world->m_nDrawnLeafs = int(leafs.size());
    }
    // The drop quads and splash meshes flushed since the last call.
    void Take(std::vector<tVXBsp>& quads, std::vector<tVXColor>& slops, int& lines)
    {
        // Geometry may still be waiting in the renderer's current batch; flushing turns it into a
        // record that the loop below can see.
        m_rec.Flush();
        quads.clear(), slops.clear();
        lines = 0;
        for (const tFlushRecord& f : m_rec.m_flushes)
        {
            // Line lists are kept whatever their shader, because wire edges are not looked up by
            // the rain's handles.
            if (f.shader != m_nRainShader && f.shader != m_nSlopShader && f.primitive != RENDER_PRIMITIVE_LINELIST)
                continue;
            for (int i = 0; i < f.vertexCount; ++i)
                if (f.type == RENDER_VERTEX_BSP)
                    quads.push_back(f.Vertex<tVXBsp>(i));
                else if (f.type == RENDER_VERTEX_COLOR && f.primitive == RENDER_PRIMITIVE_TRIANGLELIST)
                    slops.push_back(f.Vertex<tVXColor>(i));
            // Two vertices make a line, and the first one's colour decides: opaque red counts,
            // lines of another colour do not.
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                for (int i = 0; i < f.vertexCount; i += 2)
                    lines += f.Vertex<tVXColor>(i).color == 0xFFFF0000u;
        }
        // Emptying the records makes the next call see only what was drawn after this one.
        m_rec.m_flushes.clear();
    }

    cBspTree* m_world = nullptr;
    cBspRain* m_rain = nullptr;
    int m_nRainShader = -1, m_nSlopShader = -1;   // the flushes Take keeps (besides lines)
    cRender* m_saved = nullptr;
    cRecordingRender m_rec;
};
}   // namespace

TEST_F(cRainTest, GeneratedRainRoundTripsThroughTheMapFile)
{
    const std::string bytes = MapBytes();
    const std::string payload = Payload(bytes, CHUNK_RAIN);
    ASSERT_FALSE(payload.empty());
    // The first word is the version as float bits: 0x4049999A is 3.15. The drop count follows it.
    EXPECT_EQ(LoadLE32(&payload[0]), 0x4049999Au);
    ASSERT_EQ(LoadBytes(bytes), 1) << LogText();
    cBspRain* rain = m_world->GetRain();
    ASSERT_NE(rain, nullptr);
    const int n = rain->GetNumDrops();
    ASSERT_GT(n, 0);
    // Field by field: the stored size holds 96-byte drops and u16 lists.
    int listed = 0;
    for (int leaf = 0; leaf < rain->GetNumLeafLists(); ++leaf)
    {
        listed += rain->GetLeafCount(leaf);
        for (int k = 0; k < rain->GetLeafCount(leaf); ++k)
            EXPECT_LT(rain->GetLeafDrops(leaf)[k], n);
    }
    // Version and count take 8 bytes, then come the drops, a 4-byte word, a 4-byte count per leaf
    // with its 2-byte indices, and a fixed tail of 520. Ten drops, four leaves and twelve listed
    // indices would give 8 + 960 + 4 + 16 + 24 + 520 = 1532.
    EXPECT_EQ(payload.size(), size_t(8 + 96 * n + 4 + 4 * m_world->m_nLeafs + 2 * listed + 512 + 8));
    EXPECT_STREQ(rain->GetShaderName(), "RainStreak");
    EXPECT_STREQ(rain->GetSlopShaderName(), "RainSlop");
    // Drops fall straight down (-y) onto the upward floor they splash on.
    int landed = 0;
    for (int i = 0; i < n; ++i)
    {
        const tRainDrop& d = rain->GetDrops()[i];
        EXPECT_LT(d.bottom.pos.y, d.top.pos.y);
        EXPECT_EQ(d.bottom.pos.x, d.top.pos.x);
        EXPECT_EQ(d.bottom.pos.z, d.top.pos.z);
        if (d.surface < 0)
            continue;
        ++landed;
        // With a normal of exactly (0, 1, 0) the plane equation reduces to y = d, so the plane
        // distance can be compared directly with the height of the drop's end.
        const _tPlane& floor = m_world->m_pPlanes[m_world->m_pSurfs[d.surface].plane];
        EXPECT_EQ(floor.normal.y, 1.0f) << i;
        EXPECT_NEAR(d.bottom.pos.y, floor.d, 1e-3f) << i;
    }
    // Without this the floor checks could pass by never running, if every drop had surface -1.
    EXPECT_GT(landed, 0);

    cBspTree::inCompiler = 1;
    m_world->Save((m_dir + "/again.bsp").c_str(), BSP_SAVE_WORLD);
    cBspTree::inCompiler = 0;
    const std::string again = ReadWholeFile(m_dir + "/again.bsp");
    // Comparing whole payloads byte for byte shows that floats, indices and names survive a load
    // and a save without any rounding or reordering.
    EXPECT_EQ(Payload(again, CHUNK_RAIN), payload);
    EXPECT_NE(LogText().find("written rain\n"), std::string::npos);
}

TEST_F(cRainTest, BrokenPayloadsAreRefusedAndTheLevelLoadsOn)
{
    const std::string good = MapBytes(2);
    const std::string payload = Payload(good, CHUNK_RAIN);
    const int n = int(LoadLE32(&payload[4]));
    // Offset of the first leaf's count: version and drop count, the drops, then one more 4-byte
    // word.
    const size_t lists = 8 + 96 * size_t(n) + 4;
    // The first leaf with a list.
    size_t at = lists;
    // An empty leaf occupies just its 4-byte count, so stepping by 4 stays aligned with the counts
    // until the first one that is not zero. From there, at + 4 is that leaf's first 16-bit index.
    while (LoadLE32(&payload[at]) == 0)
        at += 4;
    // Edits a copy, so each case differs from the good payload in a single field. Any width other
    // than 4 writes 16 bits.
    auto edited = [&](size_t offset, uint32_t v, int bytes = 4) {
        std::string p = payload;
        if (bytes == 4)
            Put32(p, offset, v);
        else
            Put16(p, offset, uint16_t(v));
        return p;
    };
    // 0x40499999 is one step below 3.15 and prints as the same 3.150000, so its refusal shows an
    // exact comparison. The index case uses n itself, one past the last valid n - 1. An empty
    // logLine is found in any text, so those rows check only that the rain is absent.
    struct
    {
        const char* what;
        std::string payload;
        const char* logLine;
    } cases[] = {
        {"version 3.14", edited(0, 0x4048F5C3u), "rain invalid version 3.140000. Current is 3.150000\n"},
        {"version 3.1499999", edited(0, 0x40499999u), "rain invalid version 3.150000. Current is 3.150000\n"},
        {"no drops", std::string(payload.data(), 4) + std::string(4, '\0'), ""},
        {"drop count past the payload", edited(4, 0x7FFFFFFFu), "rain: drop count 2147483647 refused\n"},
        {"cut inside the drops", payload.substr(0, 8 + 96 + 50), "rain: drop count"},
        {"list longer than the payload", edited(at, 0x40000000u), "drop list of 1073741824 refused\n"},
        {"negative list", edited(at, 0xFFFFFFF0u), "drop list of -16 refused\n"},
        {"index past the drops", edited(at + 4, uint32_t(n), 2), "names drop"},
        {"cut inside the names", payload.substr(0, payload.size() - 300), ""},
    };
    for (const auto& c : cases)
    {
        // The log keeps growing over the cases; the mark limits the search to what this load
        // wrote.
        const size_t mark = LogText().size();
        ASSERT_EQ(LoadBytes(RainReplaced(good, CHUNK_RAIN, c.payload)), 1) << c.what;
        EXPECT_EQ(m_world->GetRain(), nullptr) << c.what;
        EXPECT_NE(m_world->m_nLeafs, 0) << c.what;
        EXPECT_NE(LogText().substr(mark).find(c.logLine), std::string::npos) << c.what << LogText().substr(mark);
    }
    // The same world takes the good map after all the refusals, so a broken payload leaves no
    // lasting state behind.
    ASSERT_EQ(LoadBytes(good), 1);
    EXPECT_NE(m_world->GetRain(), nullptr);
}

TEST_F(cRainTest, DropsAreCameraFacingQuadsDrawnOncePerPassWithSeededSplashes)
{
    ASSERT_EQ(LoadBytes(MapBytes(0)), 1) << LogText();
    // Leaves 1 and 2 get the drop lists, so at least three leaves must exist.
    ASSERT_GE(m_world->m_nLeafs, 3);
    cBspRain* rain = SmallRain(1, 2);
    std::vector<int> visible = {1, 2};
    Visible(visible);
    // Looking along +x: side = (f.z, 0, -f.x) * width / 2 = (0, 0, -0.1).
    Look(tVect3(-50, 4, 2), tVect3(50, 4, 2));
    g_ms = 1000;
    m_world->m_nDrawFrame = 5;
    rain->Draw();
    std::vector<tVXBsp> quads;
    std::vector<tVXColor> slops;
    int lines;
    Take(quads, slops, lines);
    ASSERT_EQ(quads.size(), 12u) << "drop 1 lies in both leaves and is drawn once";
    EXPECT_NEAR(rain->GetSide().z, -0.1f, 1e-6f);
    for (int q = 0; q < 3; ++q)
    {
        const tVXBsp* v = &quads[size_t(4 * q)];
        const float x = v[0].pos.x;
        // The corners run top minus side, top plus side, bottom plus side, bottom minus side. With
        // side z = -0.1 and drops at z 2 that gives 2.1, 1.9, 1.9, 2.1.
        const tVect3 expect[4] = {{x, 8, 2.1f}, {x, 8, 1.9f}, {x, 0, 1.9f}, {x, 0, 2.1f}};
        const float u[4] = {0.0f, 0.5f, 0.5f, 0.0f};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_NEAR(v[k].pos.x, expect[k].x, 1e-5f);
            EXPECT_NEAR(v[k].pos.y, expect[k].y, 1e-5f);
            EXPECT_NEAR(v[k].pos.z, expect[k].z, 1e-5f);
            EXPECT_EQ(v[k].u, u[k]);
            EXPECT_EQ(v[k].v, k < 2 ? 0.0f : 1.0f);
            EXPECT_EQ(v[k].lv, k < 2 ? 0.5f : 0.75f) << "other fields as stored";
        }
    }
    EXPECT_TRUE(slops.empty()) << "the first pass only starts the trigger clock";

    // Two seconds later every drop is picked once on average: n = 3 x 2 x 0.5.
    crt_srand(71);
    int picks[3];
    for (int& p : picks)
        p = crt_rand() % 3;
    // Seeding again rewinds the generator, so Draw gets the three numbers just predicted. This
    // holds as long as Draw takes one number per pick and takes nothing else first.
    crt_srand(71);
    g_ms = 3000;
    m_world->m_nDrawFrame = 6;
    rain->Draw();
    Take(quads, slops, lines);
    EXPECT_EQ(quads.size(), 12u);
    int expected = 0;
    // Drop 1 has no splash flag, and a drop picked twice splashes once. Picks of 2, 2, 1 would
    // therefore give one splash.
    for (int d : {0, 2})
        expected += picks[0] == d || picks[1] == d || picks[2] == d;
    ASSERT_EQ(slops.size(), size_t(15 * expected));
    ASSERT_EQ(rain->GetNumSlops(), expected);
    for (int s = 0; s < expected; ++s)
    {
        // Fade 1: the template's alphas in full, white, at the bottom.
        const tVXColor* v = &slops[size_t(15 * s)];
        EXPECT_FLOAT_EQ(rain->GetSlops()[s].time, 3.0f);
        for (int i = 0; i < 15; ++i)
        {
            EXPECT_EQ(v[i].color, (rain->GetSlopTemplate()[i].color & 0xFF000000u) | 0xFFFFFFu) << i;
            // The splashing drops end at y 0, so a vertex placed at the drop's bottom keeps the
            // height it has in the template.
            EXPECT_NEAR(v[i].pos.y, rain->GetSlopTemplate()[i].pos.y, 1e-6f);
        }
        EXPECT_EQ(v[0].color >> 24, 0xFFu);
        EXPECT_EQ(v[5].color >> 24, 0x88u);
    }

    // Half way through the splash fades to half; 0.1 s after its trigger it is gone.
    g_ms = 3050;
    m_world->m_nDrawFrame = 7;
    rain->Draw();
    Take(quads, slops, lines);
    ASSERT_EQ(slops.size(), size_t(15 * expected));
    if (expected)
    {
        // Repeats the clock arithmetic in floats instead of writing 0.05, because the difference
        // is not exact and the truncated alpha must match to the last unit. The ideal value is 255
        // x 0.5 = 127.5.
        const float clock = 3050.0f * 0.001f, start = 3000.0f * 0.001f;
        EXPECT_EQ(slops[0].color >> 24, uint32_t(255.0f * (1.0f - (clock - start) * 10.0f)));
        EXPECT_NEAR(double(slops[0].color >> 24), 127.0, 1.0);
    }
    // An age of 0.1 s times 10 brings the fade to zero. The short steps since 3000 ms give far
    // less than one new pick each: 3 x 0.05 x 0.5 = 0.075.
    g_ms = 3100;
    m_world->m_nDrawFrame = 8;
    rain->Draw();
    Take(quads, slops, lines);
    EXPECT_TRUE(slops.empty());
    EXPECT_EQ(quads.size(), 12u);

    // The same stamp again draws nothing: each drop once per pass.
    rain->Draw();
    Take(quads, slops, lines);
    EXPECT_TRUE(quads.empty());
    sdelete(rain);
}

TEST_F(cRainTest, WireViewStraightDownCameraAndScale)
{
    ASSERT_EQ(LoadBytes(MapBytes(0)), 1) << LogText();
    cBspRain* rain = SmallRain(1, 2);
    std::vector<int> visible = {1, 2};
    Visible(visible);
    Look(tVect3(-50, 4, 2), tVect3(50, 4, 2));
    // This pass only starts the trigger clock; Take then empties the records so that the wire pass
    // is counted alone.
    g_ms = 1000;
    rain->Draw();
    std::vector<tVXBsp> quads;
    std::vector<tVXColor> slops;
    int lines;
    Take(quads, slops, lines);
    // Force every drop to be splashing at the next pass: the wire view adds none.
    for (int i = 0; i < 3; ++i)
        rain->GetDrops()[i].splashTime = 1.5f;
    g_ms = 1500;
    cBspTree::drawmode = 0;
    m_world->m_nDrawFrame = 9;
    // Visible still names leaves 1 and 2, but leaf 2 alone carries this pass's stamp. Eight lines
    // instead of twelve show that the wire view goes by the leaf stamps.
    for (int leaf = 0; leaf < m_world->m_nLeafs; ++leaf)
        m_world->m_pLeafs[leaf].drawFrame = leaf == 2 ? 9 : 0;
    rain->Draw();
    Take(quads, slops, lines);
    EXPECT_EQ(lines, 8) << "the two drops of the stamped leaf, four red edges each";
    EXPECT_TRUE(quads.empty());
    EXPECT_TRUE(slops.empty());
    EXPECT_EQ(rain->GetNumSlops(), 0);

    // Looking straight down (along -y) the side vector is zero: quads collapse to lines.
    cBspTree::drawmode = 1;
    cRenderCamera down;
    down.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
    // The up vector is given as z because y would be parallel to the view direction.
    down.SetRotation(tVect3(0, -1, 0), tVect3(0, 0, 1));
    down.SetPosition(tVect3(0, 50, 0));
    m_rec.SetCamera(down);
    m_world->m_nDrawFrame = 10;
    rain->Draw();
    Take(quads, slops, lines);
    ASSERT_EQ(quads.size(), 12u);
    EXPECT_EQ(rain->GetSide().x, 0.0f);
    EXPECT_EQ(rain->GetSide().z, 0.0f);
    for (int q = 0; q < 3; ++q)
    {
        EXPECT_EQ(quads[size_t(4 * q)].pos.z, quads[size_t(4 * q + 1)].pos.z);
        EXPECT_EQ(quads[size_t(4 * q)].pos.x, quads[size_t(4 * q + 1)].pos.x);
    }

    // Scaling by 2 moves drop 2 from x 20 to 40 and its top from y 8 to 16; the streak width stays
    // as it was.
    rain->Scale(2.0f);
    EXPECT_EQ(rain->GetDrops()[2].top.pos.x, 40.0f);
    EXPECT_EQ(rain->GetDrops()[2].top.pos.y, 16.0f);
    EXPECT_EQ(rain->GetDrops()[2].bottom.pos.z, 4.0f);
    EXPECT_EQ(rain->GetWidth(), 0.2f);
    sdelete(rain);
}

TEST_F(cRainTest, TheSplashMeshAndTheFlushStep)
{
    cBspRain rain;
    const tVXColor* t = rain.GetSlopTemplate();
    const uint16_t* idx = rain.GetSlopIndices();
    EXPECT_EQ(t[0].color, 0xFF000000u);
    EXPECT_EQ(t[7].color, 0x88000000u);
    EXPECT_EQ(t[12].color, 0x00000000u);
    // 0.62831855 is a tenth of a full turn, so vertex 11 sits 72 degrees round the outer ring, one
    // fifth of a circle past vertex 10.
    EXPECT_NEAR(t[11].pos.x, 0.25f * std::sin(2.0f * 0.62831855f), 1e-6f);
    EXPECT_NEAR(t[11].pos.z, 0.25f * std::cos(2.0f * 0.62831855f), 1e-6f);
    EXPECT_EQ(t[9].v, 0.5f);
    EXPECT_EQ(t[14].u, 0.8f);
    // Holds the first and the fifth inner triangle. The fifth starts at index 4 x 3 = 12 and has
    // to close the ring by going back to vertex 5 instead of on to 10.
    const uint16_t first[6] = {0, 5, 6, 4, 9, 5};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(idx[i], first[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(idx[12 + i], first[3 + i]) << "the fifth inner triangle wraps to 5";
    // Fifteen inner indices and four outer segments of six come before 39, so this is the last
    // outer segment, which wraps to vertices 10 and 5.
    const uint16_t outer[6] = {9, 14, 10, 9, 10, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(idx[39 + i], outer[i]);
    EXPECT_STREQ(rain.GetShaderName(), "DefaultRainShader");
    EXPECT_EQ(rain.GetWidth(), 0.01f);

    // The world's flush step draws the loaded rain with its shader.
    ASSERT_EQ(LoadBytes(MapBytes(2)), 1) << LogText();
    ASSERT_NE(m_world->GetRain(), nullptr);
    // The loaded rain is another object than the default one above, so its handles are needed
    // before Take can find its flushes.
    Shaders(m_world->GetRain());
    EXPECT_NE(m_nRainShader, -1);
    EXPECT_NE(m_nSlopShader, -1);
    Look(tVect3(40, 40, 40), tVect3(80, 80, 20));
    m_world->Draw();
    std::vector<tVXBsp> quads;
    std::vector<tVXColor> slops;
    int lines;
    Take(quads, slops, lines);
    EXPECT_FALSE(quads.empty()) << "drops of the visible leaves";
    // drawRain is a static switch shared by all worlds, so its old value is put back at the end.
    const int saved = cBspTree::drawRain;
    cBspTree::drawRain = 0;
    m_world->Draw();
    Take(quads, slops, lines);
    EXPECT_TRUE(quads.empty());
    cBspTree::drawRain = saved;
}

// Fixed-seed mutants of the rain and grass payloads of a generated map:
// each loads with or without its sub-object, never crashes, and a kept
// rain names only drops it holds.
TEST_F(cRainTest, MutantsOfTheRainAndGrassPayloadsNeverCrash)
{
    tWorldGenOptions options;
    options.terrain = 17;
    options.rainDrops = 2;
    options.grass = 1;
    ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/w.bsp").c_str(), options), 1);
    const std::string good = ReadWholeFile(m_dir + "/w.bsp");
    cByteMutator mutator(71u);
    int kept[2] = {0, 0};
    for (int i = 0; i < 600; ++i)
    {
        // Even rounds damage the rain and odd rounds the grass, while the other payload stays
        // good.
        const uint32_t id = i % 2 ? CHUNK_TERRAIN_GRASS : CHUNK_RAIN;
        std::string payload = mutator.Mutate(Payload(good, id), {0, 1, 2, 0x7FFF, 0x8000, 0xFFFF},
                                             {0, 1, 0x4049999Au, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF});
        // About a quarter of the mutants are also cut at a random length, to reach the checks for
        // data that ends too early.
        if (mutator.Random(4) == 0)
            payload.resize(mutator.Random(uint32_t(payload.size())));
        ASSERT_EQ(LoadBytes(RainReplaced(good, id, payload)), 1) << i;
        if (cBspRain* rain = m_world->GetRain())
        {
            // Counts only rains that survived their own mutation; in a grass round the rain is
            // intact and proves nothing here.
            kept[0] += id == CHUNK_RAIN;
            for (int leaf = 0; leaf < rain->GetNumLeafLists(); ++leaf)
                for (int k = 0; k < rain->GetLeafCount(leaf); ++k)
                    ASSERT_LT(rain->GetLeafDrops(leaf)[k], rain->GetNumDrops());
        }
        if (m_world->GetGrass())
        {
            kept[1] += id == CHUNK_TERRAIN_GRASS;
            EXPECT_EQ(m_world->GetGrass()->GetGrid(), 88);
            EXPECT_LT(strlen(m_world->GetGrass()->GetMaskName()), 256u);
        }
    }
    // At least one damaged payload of each kind must have been accepted, otherwise the checks on
    // kept objects never saw a mutant.
    EXPECT_GT(kept[0], 0);
    EXPECT_GT(kept[1], 0);
}
