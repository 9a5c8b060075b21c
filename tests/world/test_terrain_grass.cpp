// Terrain grass on a hilly terrain made in memory (grass stands on terrain
// heights along y, as the terrain is a height field along y), with masks
// written by the tests, on the recording renderer: the grass block, the
// window (one entering column, jumps, the wrap-around mapping), fades,
// type maps, broken masks, drawing and its switches; then the grass of a
// generated map through the map file.
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>

#include "byte_mutator.h"
#include "recording_render.h"
#include "io/stream_endian.h"
#include "render/render_camera.h"
#include "tests/render/null_render_support.h"
#include "world/bsp_read_support.h"
#include "world/terrain.h"
#include "world/terrain_grass.h"
#include "world_test_support.h"

namespace
{
// The grass takes its draw callbacks as plain function pointers with no context argument, so the
// call counts have to sit in globals. SetUp zeroes both before each test.
int g_before = 0, g_after = 0;
void Before() { ++g_before; }
void After() { ++g_after; }

// The 532 bytes are the version at 0, two name fields of 256 bytes at 4 and 260, the window size d
// at 516, the cell count g at 520 and the sprite width and height at 524 and 528. The version is
// passed as raw bits so that a test can miss the right float by a single bit.
std::string Block(uint32_t versionBits, float d, int g, const char* shader = "GrassBlades",
                  const char* mask = "none.msk")
{
    std::string b(532, '\0');
    StoreLE32(&b[0], versionBits);
    strcpy(&b[4], shader);
    strcpy(&b[260], mask);
    StoreLEFloat(&b[516], d);
    StoreLE32(&b[520], uint32_t(g));
    StoreLEFloat(&b[524], 0.4f);
    StoreLEFloat(&b[528], 0.5f);
    return b;
}

// A mask header (version, W, H) with body bytes (the type heights first for 512).
std::string Mask(int version, int w, int h, const std::string& body)
{
    // The header is packed: a 16-bit version, then two 32-bit sizes at offsets 2 and 6, which are
    // unaligned for a struct overlay. Negative sizes such as -8 go through the cast unchanged in
    // their bits, so a reader sees them as signed again.
    std::string b(10, '\0');
    StoreLE16(&b[0], uint16_t(version));
    StoreLE32(&b[2], uint32_t(w));
    StoreLE32(&b[6], uint32_t(h));
    return b + body;
}

// Four floats, the heights of types 0 to 3, come before one byte per cell. The last height is 0 on
// purpose, so that the fall-back to the sprite height can be tested. The body is w by w whatever H
// the header claims, which lets a case give a header that disagrees with its body.
std::string TypeBody(int w, uint8_t cell, float h1 = 0.7f, float h2 = 0.9f)
{
    std::string b(16, '\0');
    StoreLEFloat(&b[0], 0.3f);
    StoreLEFloat(&b[4], h1);
    StoreLEFloat(&b[8], h2);
    StoreLEFloat(&b[12], 0.0f);
    return b + std::string(size_t(w) * size_t(w), char(cell));
}

class cGrassTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        SetMessageBoxAnswer(IDOK);
        ASSERT_EQ(WorldGenWriteContent(m_dir.c_str()), 1);
        ASSERT_EQ(shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT), 1);
        // The grass and the Stream helper reach their tanks through the global render, so the
        // recorder has to be in place before a test creates any grass. TearDown puts the saved
        // pointer back.
        m_saved = render;
        m_rec.Init(nullptr, tRenderParam());
        render = &m_rec;
        // These two are statics shared by all grass objects. They are set here and again in
        // TearDown, so a test that changes the length or switches drawing off does not affect the
        // next one.
        cTerrainGrass::m_fLength = 0.0f;
        cTerrainGrass::m_bDrawGrass = 1;
        g_before = g_after = 0;
        // 129 x 129 samples, one unit apart, hills.
        m_terrain = snew<cTerrain>(7);
        m_terrain->scale = tVect3(1.0f, 0.001f, 1.0f);
        m_terrain->origin = tVect3(0.0f, 2.0f, 0.0f);
        // invScale is a separate field that does not follow scale by itself, so it has to be
        // recomputed after scale is set and before heights are looked up.
        for (int i = 0; i < 3; ++i)
            m_terrain->invScale[i] = 1.0f / m_terrain->scale[i];
        WorldGenFillHills(*m_terrain, 71);
        // OnChangeHeights comes after the hills are filled in, so that whatever the terrain
        // derives from its heights is built from the final ones.
        m_terrain->OnChangeHeights();
    }
    void TearDown() override
    {
        // The grass goes first: its tanks belong to the recorder, which must still be the current
        // renderer, and it was given the terrain, which is deleted below. DeleteTerrainGrass sets
        // the pointer to null, and a null pointer is accepted, as in a test that made no grass.
        DeleteTerrainGrass(m_grass);
        render = m_saved;
        quietsdelete(m_terrain);
        cTerrainGrass::m_fLength = 0.0f;
        cTerrainGrass::m_bDrawGrass = 1;
        SetMessageBoxAnswer(0);
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
        cBspTree::inCompiler = 0;
        cNullRenderTest::TearDown();
    }
    // Replaces the fixture's grass, so a test can call this in a loop without freeing the one
    // before. The default 60 units over 88 cells gives cells of about 0.68 units and 8 x 8 tanks
    // of 11 x 11 sprites; a grid of 16 leaves 2 x 2 sprites in a tank.
    cTerrainGrass* Make(int grid = 88, const char* mask = "none.msk", float size = 60.0f)
    {
        DeleteTerrainGrass(m_grass);
        m_grass = CreateTerrainGrass();
        m_grass->SetMap(m_terrain);
        m_grass->Init("GrassBlades", mask, size, grid, tVect2(0.4f, 0.5f));
        return m_grass;
    }
    void Look(const tVect3& eye, const tVect3& target)
    {
        cRenderCamera camera;
        camera.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
        camera.SetPosRot(eye, target, 0.0f);
        // The camera is set on m_rec itself and not through render. A test that swaps the renderer
        // has to set the camera on the new one.
        m_rec.SetCamera(camera);
    }
    template <class T>
    T& Stream(int tank, int stream, int particle)
    {
        tRenderParticleTankLockData d;
        // The tank is looked up by its handle in the current renderer at each call, so this still
        // works after render has been pointed at another one. EXPECT is used because ASSERT cannot
        // leave a function that returns a value. The result is a reference into the locked stream,
        // where particles lie stride bytes apart.
        cRenderParticleTank* t = render->GetParticleTank(m_grass->GetTankHandle(tank));
        EXPECT_TRUE(t && t->Lock(_tRenderParticleTankFlag(stream), d));
        return *reinterpret_cast<T*>(static_cast<uint8_t*>(d.data) + size_t(particle) * d.stride);
    }
    // Every sprite lies in a cell of the window around the centre, each
    // window cell once; counts match the present sprites.
    void CheckWindow()
    {
        // The 64 tanks hold l x l sprites each, and 64 * l * l = g * g, so there is one slot for
        // each window cell.
        const int g = m_grass->GetGrid(), l = g / 8;
        const float cell = m_grass->GetSize() / float(g);
        const int cx = m_grass->GetCentreX(), cz = m_grass->GetCentreZ();
        std::vector<int> seen(size_t(g) * size_t(g), 0);
        for (int tank = 0; tank < 64; ++tank)
        {
            int present = 0;
            for (int p = 0; p < l * l; ++p)
            {
                const tVect3 pos = Stream<tVect3>(tank, RENDER_PTANK_POSITION, p);
                // Turns a world position into a cell index from the low edge of the window. With g
                // = 88 and a centre cell of 94 the window covers cells 50 to 137, which map to 0
                // to 87. Floor is needed because a cast would round negative cells towards zero.
                const int x = int(std::floor(pos.x / cell)) - (cx - g / 2);
                const int z = int(std::floor(pos.z / cell)) - (cz - g / 2);
                ASSERT_TRUE(x >= 0 && x < g && z >= 0 && z < g) << tank << " " << p << " " << x << " " << z;
                ++seen[size_t(z) * g + x];
                // A sprite of zero width marks a cell without grass. It keeps its slot and its
                // position, so it still counts as seen but not as present.
                present += Stream<tVect2>(tank, RENDER_PTANK_SIZE, p).x != 0.0f;
            }
            EXPECT_EQ(m_grass->GetTankCount(tank), present) << tank;
        }
        // Counting the cells seen exactly once catches both faults of a bad wrap-around: two slots
        // on one cell and a cell with no slot.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), g * g);
    }
    int TanksDrawn()
    {
        int n = 0;
        for (const std::string& c : m_rec.m_calls)
            n += c.compare(0, 16, "DrawParticleTank") == 0;
        m_rec.m_calls.clear();
        return n;
    }

    cRender* m_saved = nullptr;
    cRecordingRender m_rec;
    cTerrain* m_terrain = nullptr;
    cTerrainGrass* m_grass = nullptr;
};
}   // namespace

TEST_F(cGrassTest, TheBlockForcesTheWindowAndRefusesOtherVersions)
{
    // The stored 100 and 200 are replaced on loading. The window is 60 units, or m_fLength when
    // that is set, at 1.5 cells a unit, and the count is cut down to a multiple of 8 for the 8 x 8
    // tanks: 30 units give 45 cells and then 40. The last version is one bit below the accepted
    // one, so the version has to match exactly.
    struct
    {
        uint32_t version;
        float length;
        int ok;
        float size;
        int grid;
    } cases[] = {
        {0x4049999Au, 0.0f, 1, 60.0f, 88},    // D 100 and G 200 stored: 60 units, 90 cells rounded to 88
        {0x4049999Au, 30.0f, 1, 30.0f, 40},   // m_fLength 30: 30 units, 45 cells rounded to 40
        {0x4048F5C3u, 0.0f, 0, 0.0f, 0},      // 3.14
        {0x40499999u, 0.0f, 0, 0.0f, 0},      // 3.1499999
    };
    for (const auto& c : cases)
    {
        cTerrainGrass::m_fLength = c.length;
        WriteFile("block.bin", Block(c.version, 100.0f, 200));
        cFile* file = BspOpen((m_dir + "/block.bin").c_str(), 0);
        ASSERT_NE(file, nullptr);
        cTerrainGrass* grass = CreateTerrainGrass();
        grass->SetMap(m_terrain);
        // The log keeps growing over the test, so the search starts at the length it had before
        // this load. Otherwise the message of an earlier case could satisfy a later one.
        const size_t mark = LogText().size();
        EXPECT_EQ(grass->Load(file, 1), c.ok) << c.version;
        sdelete(file);
        if (c.ok)
        {
            EXPECT_EQ(grass->GetSize(), c.size);
            EXPECT_EQ(grass->GetGrid(), c.grid);
            EXPECT_STREQ(grass->GetShaderName(), "GrassBlades");
            EXPECT_EQ(grass->GetSpriteSize().y, 0.5f);
        }
        else
            EXPECT_NE(LogText().substr(mark).find("Invalid grass version ! File version 3.1"), std::string::npos);
        DeleteTerrainGrass(grass);
        EXPECT_EQ(grass, nullptr);
    }
    // A block read without building grows nothing until Init.
    WriteFile("plain.bin", Block(0x4049999Au, 100.0f, 200));
    cFile* plain = BspOpen((m_dir + "/plain.bin").c_str(), 0);
    cTerrainGrass* unbuilt = CreateTerrainGrass();
    unbuilt->SetMap(m_terrain);
    EXPECT_EQ(unbuilt->Load(plain, 0), 1);
    sdelete(plain);
    // 60 units at 1.5 cells a unit are 90. The stored 200 is already replaced by Load, but the
    // rounding down to 88 belongs to the building step, which was left out here.
    EXPECT_EQ(unbuilt->GetGrid(), 90);
    unbuilt->Update(tVect3(30.0f, 0.0f, 30.0f));
    unbuilt->Draw();
    EXPECT_EQ(unbuilt->GetLastFilledCells(), 0);
    EXPECT_EQ(TanksDrawn(), 0);
    DeleteTerrainGrass(unbuilt);
    // A block cut short is refused; Save writes what Load reads.
    WriteFile("cut.bin", Block(0x4049999Au, 1, 1).substr(0, 300));
    cFile* file = BspOpen((m_dir + "/cut.bin").c_str(), 0);
    cTerrainGrass* grass = CreateTerrainGrass();
    EXPECT_EQ(grass->Load(file, 0), 0);
    sdelete(file);
    // The object stays usable after a refused Load. Save writes the size and the cell count as
    // they were set, 12.5 and 16; the forcing to 60 units happens on reading.
    grass->SetParams("S", "M", 12.5f, 16, tVect2(1, 2));
    FILE* out = fopen((m_dir + "/saved.bin").c_str(), "wb");
    grass->Save(out);
    fclose(out);
    const std::string saved = ReadWholeFile(m_dir + "/saved.bin");
    ASSERT_EQ(saved.size(), 532u);
    EXPECT_EQ(LoadLE32(&saved[0]), 0x4049999Au);
    EXPECT_STREQ(&saved[4], "S");
    EXPECT_STREQ(&saved[260], "M");
    EXPECT_EQ(LoadLEFloat(&saved[516]), 12.5f);
    EXPECT_EQ(LoadLE32(&saved[520]), 16u);
    EXPECT_EQ(LoadLEFloat(&saved[528]), 2.0f);
    DeleteTerrainGrass(grass);
}

TEST_F(cGrassTest, TheWindowRefillsOnlyEnteringCells)
{
    Make(88);
    const float cell = 60.0f / 88.0f;
    // The start lies about 0.3 of a cell past a cell border on both axes: 64.3 / 0.6818 is 94.3
    // and 60.2 / 0.6818 is 88.3. Steps of whole cells therefore move the centre by exactly that
    // many cells without rounding trouble, and the later step of 0.2 stays inside its cell.
    tVect3 p(64.3f * 1.0f, 0.0f, 60.2f);
    m_grass->Update(p);
    EXPECT_EQ(m_grass->GetLastFilledCells(), 88 * 88);
    CheckWindow();
    for (int tank = 0; tank < 64; ++tank)
    {
        const int l = 11;
        // A stride of 17 over the 121 slots samples 8 sprites in each tank, spread over different
        // rows and columns.
        for (int k = 0; k < l * l; k += 17)
        {
            const tVect3 pos = Stream<tVect3>(tank, RENDER_PTANK_POSITION, k);
            EXPECT_NEAR(pos.y, m_terrain->GetHeight(pos.x, pos.z), 1e-4f) << "standing on the terrain";
        }
    }
    // A cells value of -1 means that the number of refilled cells is not fixed by the test;
    // CheckWindow still has to hold after the step. One entering column is 88 cells, 11 in each of
    // the 8 tanks it crosses. After the jump of 89 cells no old cell remains in the window, so all
    // 88 * 88 are filled again.
    struct
    {
        float dx, dz;
        int cells;
        int tanks;
    } steps[] = {
        {1, 0, 88, 8},        // one cell along +x: one slot column in one tank column
        {-1, 0, 88, 8},       // and back
        {0, 1, 88, 8},        // one cell along +z: one slot row
        {5, 0, -1, -1},       // several cells: whole tank columns
        {-3, -4, -1, -1},
        {0.2f, 0, 0, 0},      // inside the same cell: nothing
        {89, 0, 88 * 88, 64}, // more than G cells: everything
    };
    for (const auto& s : steps)
    {
        p.x += s.dx * cell;
        p.z += s.dz * cell;
        m_grass->Update(p);
        if (s.cells >= 0)
        {
            EXPECT_EQ(m_grass->GetLastFilledCells(), s.cells) << s.dx << " " << s.dz;
            EXPECT_EQ(int(std::bitset<64>(m_grass->GetLastTouchedTanks()).count()), s.tanks) << s.dx;
        }
        if (s.cells == 88 && s.dx != 0.0f)
        {
            // The 8 tanks of one tank column.
            const uint64_t t = m_grass->GetLastTouchedTanks();
            int col = -1;
            for (int k = 0; k < 64; ++k)
                if (t >> k & 1)
                {
                    if (col < 0)
                        col = k % 8;
                    // Tanks are numbered row by row, 8 to a row, so tanks of one column share the
                    // same remainder by 8.
                    EXPECT_EQ(k % 8, col);
                }
        }
        EXPECT_EQ(m_grass->GetCentreX(), int(p.x / cell));
        EXPECT_EQ(m_grass->GetCentreZ(), int(p.z / cell));
        CheckWindow();
    }
}

TEST_F(cGrassTest, SpritesFadeWithTheirDistanceFromTheCentre)
{
    Make(88);
    const float cell = 60.0f / 88.0f;
    m_grass->Update(tVect3(64.0f, 0.0f, 64.0f));
    const int cx = m_grass->GetCentreX(), cz = m_grass->GetCentreZ();
    int found[3] = {0, 0, 0};
    for (int tank = 0; tank < 64; ++tank)
        for (int p = 0; p < 121; ++p)
        {
            const tVect3 pos = Stream<tVect3>(tank, RENDER_PTANK_POSITION, p);
            // The distance is the larger of the two axis distances in cells, so cells of equal
            // fade form square rings around the centre cell.
            const int d = std::max(std::abs(int(std::floor(pos.x / cell)) - cx), std::abs(int(std::floor(pos.z / cell)) - cz));
            const uint32_t colour = Stream<uint32_t>(tank, RENDER_PTANK_COLOR, p);
            EXPECT_EQ(colour & 0xFFFFFFu, 0xFFFFFFu);
            const uint32_t alpha = colour >> 24;
            const uint32_t expected[3] = {127u, 5u, 2u};
            // The window runs from 44 cells below the centre to 43 above it, because 88 is even.
            // Ring 43 is therefore complete, with 87 * 87 - 85 * 85 = 344 cells, while distance 44
            // occurs just on the low sides, 88 + 88 - 1 = 175 cells. The alpha is still 2 there,
            // so sprites at the edge are faint but not zero.
            const int ring = d == 0 ? 0 : d == 43 ? 1 : d == 44 ? 2 : -1;
            if (ring >= 0)
            {
                EXPECT_EQ(alpha, expected[ring]) << d;
                ++found[ring];
            }
        }
    // The counts show that the alpha checks above really ran on each ring and were not skipped by
    // a wrong distance.
    EXPECT_EQ(found[0], 1);
    EXPECT_EQ(found[1], 8 * 43);                    // the whole ring 43 away lies inside the window
    EXPECT_EQ(found[2], 2 * 88 - 1);               // the first column and the first row
    // Tank boxes hold their sprites and stand a sprite tall.
    for (int tank = 0; tank < 64; ++tank)
    {
        const tAABB& box = m_grass->GetBound(tank);
        // Slot 60 is the middle one of the 121. The 0.2 below is half the sprite width of 0.4, so
        // the box has to include the sprite's extent and not just its position.
        const tVect3 pos = Stream<tVect3>(tank, RENDER_PTANK_POSITION, 60);
        EXPECT_LE(box.min.x, pos.x - 0.2f + 1e-5f);
        EXPECT_GE(box.max.y, pos.y + 0.5f - 1e-5f);
    }
}

TEST_F(cGrassTest, TypeMapsPickTypesAndHeights)
{
    struct
    {
        uint8_t cell;
        float height;   // of a type 1 sprite; type 2 is scaled alike
        // The low four bits of a cell are a set of types and the high four a height scale. 0xF6
        // allows types 1 and 2 (6 is binary 0110) at full height, 0x06 allows the same types at
        // height 0, and 0xF0 has an empty set and so no sprite. A sprite of height 0 still has its
        // width and counts as present.
        int present;
    } cases[] = {{0xF6, 1.0f, 1}, {0x06, 0.0f, 1}, {0xF0, 0.0f, 0}};
    for (const auto& c : cases)
    {
        WriteFile("types.msk", Mask(512, 256, 256, TypeBody(256, c.cell)));
        Make(16, "types.msk");
        ASSERT_TRUE(m_grass->HasTypeMap());
        EXPECT_EQ(m_grass->GetTypeHeight(3), 0.5f) << "a 0 height is the sprite height";
        m_grass->Update(tVect3(64.0f, 0.0f, 64.0f));
        int types[4] = {0, 0, 0, 0};
        for (int tank = 0; tank < 64; ++tank)
        {
            EXPECT_EQ(m_grass->GetTankCount(tank), c.present ? 4 : 0);
            for (int p = 0; p < 4; ++p)
            {
                const tVect2 size = Stream<tVect2>(tank, RENDER_PTANK_SIZE, p);
                if (!c.present)
                {
                    EXPECT_EQ(size.x, 0.0f);
                    continue;
                }
                const tRect<float> uv = Stream<tRect<float>>(tank, RENDER_PTANK_UVRECT, p);
                // The texture is split into 2 x 2 quarters, one for each type: type 1 starts at u
                // 0.5, v 0 and type 2 at u 0, v 0.5. The rectangle is the way to tell which type a
                // sprite was given.
                const int type = uv.left == 0.5f && uv.top == 0.0f ? 1 : uv.left == 0.0f && uv.top == 0.5f ? 2 : -1;
                ASSERT_NE(type, -1);
                ++types[type];
                EXPECT_EQ(size.x, 0.4f);
                EXPECT_FLOAT_EQ(size.y, c.height * (type == 1 ? 0.7f : 0.9f));
            }
        }
        if (c.present)
        {
            EXPECT_TRUE(types[1] > 0 && types[2] > 0) << "both types of set 6";
        }
        EXPECT_EQ(m_grass->OnGrass(64.0f, 64.0f), c.present);
    }
}

TEST_F(cGrassTest, BrokenMasksFallBackWithTheirMessages)
{
    // The bodies are chosen to disagree with the default. An all-zero bit mask would say no grass,
    // yet a refused bit mask gives grass everywhere; a type map full of 0xFF would say grass, yet
    // a refused one gives none. The last case is a valid mask of zero bits and shows that such a
    // body, when accepted, does mean no grass.
    const std::string bits(256 * 256 / 8, '\0');
    const char* resolution = "Invalid mask resolution (";
    struct
    {
        const char* what;
        std::string bytes;   // empty: no file
        const char* logLine;
        int onGrass;
        int typeMap;
    } cases[] = {
        {"missing", "", "Terrain grass mask file m.msk couldn't be loaded\n", 1, 0},
        {"short", std::string(1, '\1'), "Terrain grass mask file m.msk couldn't be loaded\n", 1, 0},
        {"wrong version", Mask(300, 256, 256, bits), "couldn't be loaded version conflict\n", 1, 0},
        {"bit mask 300 x 300", Mask(256, 300, 300, bits), "Invalid mask resolution (300 x 300)", 1, 0},
        {"bit mask H differs", Mask(256, 256, 512, bits + bits), "Invalid mask resolution (256 x 512)", 1, 0},
        {"bit mask cut short", Mask(256, 512, 512, bits), resolution, 1, 0},
        {"type map 300 x 300", Mask(512, 300, 300, TypeBody(300, 0xFF)), "Invalid mask resolution (300 x 300)", 0, 1},
        {"type map H differs", Mask(512, 256, 128, TypeBody(256, 0xFF)), "(256 x 128)", 0, 1},
        {"type map cut short", Mask(512, 256, 256, TypeBody(256, 0xFF).substr(0, 1000)), resolution, 0, 1},
        {"odd width", Mask(256, -8, -8, bits), "(-8 x -8)", 1, 0},
        {"empty bit mask", Mask(256, 256, 256, bits), "", 0, 0},
    };
    for (const auto& c : cases)
    {
        // Cases share one file name, so the mask of the previous case is removed first; a case
        // without bytes must find no file.
        remove((m_dir + "/m.msk").c_str());
        if (!c.bytes.empty())
            WriteFile("m.msk", c.bytes);
        const size_t mark = LogText().size();
        Make(16, "m.msk");
        EXPECT_NE(LogText().substr(mark).find(c.logLine), std::string::npos) << c.what << LogText().substr(mark);
        EXPECT_EQ(m_grass->HasTypeMap(), c.typeMap) << c.what;
        EXPECT_EQ(m_grass->GetMaskWidth(), 256) << c.what;
        for (float x : {0.0f, 17.3f, 100.0f})
            EXPECT_EQ(m_grass->OnGrass(x, 3.0f * x), c.onGrass) << c.what;
    }
}

TEST_F(cGrassTest, DrawingFollowsTheCameraOrACustomPointAndItsSwitches)
{
    Make(88);
    m_grass->SetBeforeDrawCallBack(Before);
    m_grass->SetAfterDrawCallBack(After);
    EXPECT_EQ(m_grass->GetBeforeDrawCallBack(), &Before);
    const float h = m_terrain->GetHeight(64.0f, 64.0f);
    Look(tVect3(64.0f, h + 3.0f, 64.0f), tVect3(80.0f, h, 70.0f));
    m_grass->Draw();
    EXPECT_EQ(g_before, 1);
    EXPECT_EQ(g_after, 1);
    const int drawn = TanksDrawn();
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 64) << "tanks behind the camera are culled";
    EXPECT_EQ(m_grass->GetCentreX(), int(64.0f / (60.0f / 88.0f)));

    // Off: both callbacks, nothing drawn, the window stays.
    cTerrainGrass::m_bDrawGrass = 0;
    // The camera moves to 20, whose centre cell would be 29, while drawing is off. The centre must
    // stay at 93, which shows that the switch stops the window update as well as the drawing.
    Look(tVect3(20.0f, h + 3.0f, 20.0f), tVect3(30.0f, h, 30.0f));
    m_grass->Draw();
    EXPECT_EQ(g_before, 2);
    EXPECT_EQ(g_after, 2);
    EXPECT_EQ(TanksDrawn(), 0);
    EXPECT_EQ(m_grass->GetCentreX(), int(64.0f / (60.0f / 88.0f)));
    cTerrainGrass::m_bDrawGrass = 1;

    // A custom point serves one drawn frame; off the terrain (or beyond the
    // window mapping) nothing grows and the point stays in force.
    for (const tVect3& far : {tVect3(-5.0f, 0.0f, 50.0f), tVect3(50.0f, 0.0f, 400.0f), tVect3(-1e7f, 0.0f, -1e7f)})
    {
        m_grass->SetCustomGrowPoint(far);
        m_grass->Draw();
        EXPECT_EQ(TanksDrawn(), 0);
        EXPECT_EQ(m_grass->GetCustomGrowPoint().x, far.x);
    }
    m_grass->Update(tVect3(-1e7f, 0.0f, -1e7f));
    EXPECT_EQ(m_grass->GetLastFilledCells(), 0) << "no window so far out";
    // Replaces the last far point, which is still in force because nothing was drawn for it. The
    // next Draw uses this point and consumes it, so the Draw after that goes back to the camera at
    // 20.
    m_grass->SetCustomGrowPoint(tVect3(30.0f, 0.0f, 30.0f));
    m_grass->Draw();
    EXPECT_EQ(m_grass->GetCentreX(), int(30.0f / (60.0f / 88.0f)));
    m_grass->Draw();
    EXPECT_EQ(m_grass->GetCentreX(), int(20.0f / (60.0f / 88.0f))) << "the camera again";
    TanksDrawn();

    // Near tanks sway with the clock; the time family.
    m_grass->Update(1.0f);
    EXPECT_EQ(m_grass->GetTime(), 1.0f);
    Look(tVect3(64.0f, h + 3.0f, 64.0f), tVect3(80.0f, h, 70.0f));
    m_grass->Draw();
    int swayed = 0;
    for (int tank = 0; tank < 64; ++tank)
        swayed += Stream<float>(tank, RENDER_PTANK_ROTATION, 0) != 0.0f;
    EXPECT_GT(swayed, 0);
    EXPECT_LT(swayed, 64);
    m_grass->Reset();
    EXPECT_EQ(m_grass->GetTime(), 0.0f);
}

TEST_F(cGrassTest, AGeneratedMapCarriesItsGrassThroughTheMapFile)
{
    cBspTree* world = snew<cBspTree>();
    tWorldGenOptions options;
    options.terrain = 33;
    options.grass = 1;
    ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/g.bsp").c_str(), options), 1);
    const std::string bytes = ReadWholeFile(m_dir + "/g.bsp");
    ASSERT_NE(FindChunk(bytes, CHUNK_TERRAIN_GRASS), std::string::npos);
    ASSERT_EQ(world->Load((m_dir + "/g.bsp").c_str(), 0x0F, 0), 1) << LogText();
    cTerrainGrass* grass = world->GetGrass();
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->GetGrid(), 88);
    EXPECT_STREQ(grass->GetMaskName(), WORLDGEN_GRASS_BITS);
    EXPECT_FALSE(grass->HasTypeMap());
    // The grass clock follows the world's.
    world->Update(0.5f);
    EXPECT_EQ(grass->GetTime(), 0.5f);
    world->Reset();
    EXPECT_EQ(grass->GetTime(), 0.0f);

    // The flag is raised just for the Save call and lowered again at once, so that the loads
    // further down run with it off.
    cBspTree::inCompiler = 1;
    world->Save((m_dir + "/again.bsp").c_str(), BSP_SAVE_WORLD);
    cBspTree::inCompiler = 0;
    const std::string again = ReadWholeFile(m_dir + "/again.bsp");
    const size_t a = FindChunk(again, CHUNK_TERRAIN_GRASS);
    ASSERT_NE(a, std::string::npos);
    // A chunk starts with its id, its size follows at 4 and its data at 8. The size has to be the
    // 532 bytes of the grass block.
    EXPECT_EQ(LoadLE32(&again[a + 4]), 532u);
    EXPECT_NE(LogText().find("written terrain grass\n"), std::string::npos);

    // A bad version drops the grass; a grass block without a terrain is skipped.
    std::string bad = bytes;
    // Offset 8 is the first data byte of the chunk, where the version sits, so this stores 3.14
    // there. The map must still load with its terrain, and a refused grass block costs nothing but
    // the grass.
    Put32(bad, FindChunk(bad, CHUNK_TERRAIN_GRASS) + 8, 0x4048F5C3u);
    WriteFile("bad.bsp", bad);
    ASSERT_EQ(world->Load((m_dir + "/bad.bsp").c_str(), 0x0F, 0), 1);
    EXPECT_EQ(world->GetGrass(), nullptr);
    EXPECT_NE(world->GetTerrain(), nullptr);
    WriteFile("bare.bsp", WithoutChunk(bytes, CHUNK_TERRAIN));
    ASSERT_EQ(world->Load((m_dir + "/bare.bsp").c_str(), 0x0F, 0), 1);
    EXPECT_EQ(world->GetGrass(), nullptr);
    sdelete(world);
}

// The generated yard's grass stands upright on its terrain: every sprite
// sits on the ground under it and its tank's bound reaches a sprite height
// up along +y.
TEST_F(cGrassTest, TheGeneratedYardsGrassStandsUpOnItsGround)
{
    cBspTree* world = snew<cBspTree>();
    tWorldGenOptions options;
    options.grass = 1;
    ASSERT_EQ(WorldGenWrite("demo", nullptr, (m_dir + "/yard.bsp").c_str(), options), 1);
    ASSERT_EQ(world->Load((m_dir + "/yard.bsp").c_str(), 0x0F, 0), 1) << LogText();
    cTerrainGrass* grass = world->GetGrass();
    cTerrain* ground = world->GetTerrain();
    ASSERT_NE(grass, nullptr);
    ASSERT_NE(ground, nullptr);
    // A row of size samples has size - 1 gaps between them, so 129 samples one unit apart would
    // span 128 units. Half the span from the origin centres the window on the yard.
    const float span = float(ground->size - 1) * ground->scale.x;
    const tVect3 middle = ground->origin + tVect3(0.5f * span, 0.0f, 0.5f * span);
    grass->Update(middle);
    int standing = 0;
    for (int tank = 0; tank < 64; ++tank)
    {
        // The grass here belongs to the loaded world and m_grass is null, so the Stream helper
        // cannot be used. Both streams are locked once per tank and walked with their own strides.
        tRenderParticleTankLockData pos, size;
        cRenderParticleTank* t = render->GetParticleTank(grass->GetTankHandle(tank));
        ASSERT_TRUE(t && t->Lock(_tRenderParticleTankFlag(RENDER_PTANK_POSITION), pos));
        ASSERT_TRUE(t->Lock(_tRenderParticleTankFlag(RENDER_PTANK_SIZE), size));
        const tAABB& box = grass->GetBound(tank);
        const int n = grass->GetGrid() / 8;
        for (int p = 0; p < n * n; ++p)
        {
            const tVect3& at = *reinterpret_cast<const tVect3*>(static_cast<uint8_t*>(pos.data) + size_t(p) * pos.stride);
            const tVect2& s = *reinterpret_cast<const tVect2*>(static_cast<uint8_t*>(size.data) + size_t(p) * size.stride);
            if (s.x == 0.0f)
                continue;
            float h = 0.0f;
            // The overload with an output height also reports whether the point lies on the
            // terrain, so a sprite that is present outside it fails here.
            ASSERT_EQ(ground->GetHeight(at.x, at.z, h), 1) << tank << " " << p;
            EXPECT_NEAR(at.y, h, 1e-3f);
            EXPECT_GT(at.y, ground->origin.y - 1e-3f) << "on the yard's floor, not its wall";
            EXPECT_LE(box.min.y, at.y + 1e-4f);
            EXPECT_GE(box.max.y, at.y + s.y - 1e-4f);
            ++standing;
        }
    }
    EXPECT_GT(standing, 0);
    sdelete(world);
}

// Fixed-seed mutants of both mask kinds: every one reads as a supported
// mask or the default, and lookups stay inside it.
TEST_F(cGrassTest, MutantsOfMaskFilesNeverCrash)
{
    const std::vector<uint8_t> bits = WorldGenGrassMask(GRASS_MASK_BITS, 256, 256);
    const std::vector<uint8_t> types = WorldGenGrassMask(GRASS_MASK_TYPES, 256, 256);
    const std::string seeds[2] = {std::string(bits.begin(), bits.end()), std::string(types.begin(), types.end())};
    // The fixed seed makes each run produce the same 300 files, so a failing index i can be
    // reproduced. Even indices use the bit mask and odd ones the type mask.
    cByteMutator mutator(256u);
    for (int i = 0; i < 300; ++i)
    {
        // Mutations are confined to the first 64 bytes, which hold the header and, in a type mask,
        // the four heights. The two lists are values worth trying there, among them 0, the largest
        // signed number and a size with the sign bit set.
        std::string bytes = mutator.Mutate(seeds[i % 2].substr(0, 64), {0, 256, 512, 0xFFFF},
                                           {0, 256, 512, 2048, 300, 0x7FFFFFFF, 0x80000000u});
        // A random length of the untouched rest is added, so many files end before the size in
        // their header is reached.
        bytes += seeds[i % 2].substr(64, mutator.Random(uint32_t(seeds[i % 2].size())));
        WriteFile("mut.msk", bytes);
        Make(16, "mut.msk");
        const int w = m_grass->GetMaskWidth();
        EXPECT_TRUE(w == 256 || w == 512 || w == 1024 || w == 2048) << i;
        // The lookups have no expected result, since a mutated mask may say either. They are there
        // to make an access outside the mask show up as a crash.
        for (int k = 0; k < 20; ++k)
            m_grass->OnGrass(float(k) * 3.7f, float(20 - k) * 5.3f);
        m_grass->Update(tVect3(30.0f + float(i % 7), 0.0f, 30.0f));
    }
}

// A device reset destroys the renderer and makes every tank again under its
// handle in a new one: the grass keeps filling, swaying and drawing the
// tanks of the renderer in charge, never the freed ones.
TEST_F(cGrassTest, TheGrassLivesOnThroughADeviceReset)
{
    Make(88);
    const float cell = 60.0f / 88.0f;
    const float h = m_terrain->GetHeight(64.0f, 64.0f);
    m_grass->Update(tVect3(64.0f, 0.0f, 64.0f));
    CheckWindow();

    // The order matters: the tanks are stored in the block before Close destroys them, and Restore
    // needs the new renderer initialised. The global pointer is switched last, and clearing the
    // old record means that a call found there later was made after the switch.
    std::vector<unsigned char> block(size_t(m_rec.GetPrecacheSize()));
    m_rec.Precache(block.data());
    m_rec.Close();
    cRecordingRender next;
    next.Init(nullptr, tRenderParam());
    next.Restore(block.data());
    render = &next;
    m_rec.m_calls.clear();

    // One entering column, a jump, the sway and the draw, all on the new tanks.
    m_grass->Update(tVect3(64.0f + cell, 0.0f, 64.0f));
    // 88 and not 88 * 88: the sprites already in the window came through the reset with the tanks,
    // so one entering column is enough.
    EXPECT_EQ(m_grass->GetLastFilledCells(), 88);
    CheckWindow();
    m_grass->Update(tVect3(70.0f, 0.0f, 61.0f));
    CheckWindow();
    m_grass->Update(1.0f);
    cRenderCamera camera;
    camera.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
    camera.SetPosRot(tVect3(70.0f, h + 3.0f, 61.0f), tVect3(86.0f, h, 67.0f), 0.0f);
    next.SetCamera(camera);
    m_grass->Draw();
    int swayed = 0, drawn = 0;
    for (int tank = 0; tank < 64; ++tank)
        swayed += Stream<float>(tank, RENDER_PTANK_ROTATION, 0) != 0.0f;
    // TanksDrawn reads the record of m_rec, so the draws of the new renderer are counted here by
    // hand.
    for (const std::string& c : next.m_calls)
        drawn += c.compare(0, 16, "DrawParticleTank") == 0;
    EXPECT_GT(swayed, 0);
    EXPECT_GT(drawn, 0);
    for (const std::string& c : m_rec.m_calls)
        ADD_FAILURE() << "the destroyed renderer was called: " << c;

    // The grass is deleted while next is still the current renderer, because its tanks now live
    // there. The pointer is null afterwards, so TearDown has nothing left to free.
    DeleteTerrainGrass(m_grass);
    EXPECT_EQ(next.GetParticleTanksCount(), 0) << "the grass frees the tanks of the new renderer";
    // next is a local and is gone before TearDown runs, so the global pointer must not be left on
    // it.
    render = &m_rec;
}
