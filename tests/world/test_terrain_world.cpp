// The terrain end to end: a generated level with a hilly 129 x 129 yard
// terrain written by the world's Save and loaded with its shaders; the
// split shaders, the hole, the direction map and the visibility rows; a
// frame through the world's drawing hooks on the recording renderer;
// broken terrain chunks; the round trip of the chunks.
#include "terrain_test_support.h"

#include "recording_render.h"
#include "render/render_camera.h"
#include "render/shader.h"
#include "shader_manager_support.h"
#include "tests/render/null_render_support.h"
#include "world/bsp_draw.h"
#include "world/terrain.h"

namespace
{
const int kFlags = BSP_LOAD_SHADERS | BSP_LOAD_VIS | BSP_LOAD_GEOMETRY;

// Each test starts with an empty world in m_world and the generated shader script already run. A
// test takes map bytes from MapBytes, may alter chunks in memory, and hands them to LoadBytes, so
// a broken map differs from the good one in just the bytes the test touched.
class cTerrainWorldTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        // These switches are statics shared by every world in the process, so they are set for
        // each test; a value left over from an earlier one would change how the level loads.
        cBspTree::inCompiler = cBspTree::inViewer = cBspTree::useServer = 0;
        cTerrain::lodError = 1.0f / 240.0f;
        cTerrain::updateLodError = 1;
        cBspTree::lastCameraLeaf = -1;
        SetMessageBoxAnswer(IDOK);
        ASSERT_EQ(WorldGenWriteContent(m_dir.c_str()), 1);
        EXPECT_EQ(shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT), 1);
        m_world = snew<cBspTree>();
    }
    void TearDown() override
    {
        // The world is deleted before the base class tears down the renderer it was loaded with.
        // The global pointers are cleared as well, so none of them keeps the address of a deleted
        // world.
        quietsdelete(m_world);
        SetMessageBoxAnswer(0);
        cBspTree::inCompiler = 0;
        cBspTree::lastCameraLeaf = -1;
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
        cNullRenderTest::TearDown();
    }
    // The generated two-room level with a yard terrain of size samples, as bytes.
    std::string MapBytes(int size = 129)
    {
        // The size counts samples along one side, one more than the cells: 129 samples make 128 x
        // 128 cells.
        tWorldGenOptions options;
        options.terrain = size;
        // The check is an EXPECT because gtest's ASSERT macros need a function returning void. The
        // file is read back so that tests can cut and replace its chunks in memory.
        EXPECT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/yard.bsp").c_str(), options), 1);
        return ReadWholeFile(m_dir + "/yard.bsp");
    }
    // Loads into the same m_world each time, so a second call in one test also exercises replacing
    // the level that is already there.
    int LoadBytes(const std::string& bytes)
    {
        WriteFile("m.bsp", bytes);
        return m_world->Load((m_dir + "/m.bsp").c_str(), kFlags, 0);
    }
    std::string ShaderName(int handle) const
    {
        // An unknown handle or a nameless shader gives an empty string, so a comparison with an
        // expected name fails cleanly instead of reading through null.
        cShader* s = shaderManager->GetShader(handle);
        return s && s->GetName() ? s->GetName() : "";
    }

    cBspTree* m_world = nullptr;
};

// The chunk's payload.
std::string ChunkPayload(const std::string& bytes, uint32_t id)
{
    // A chunk is a four-byte id, a little-endian payload length in four bytes, then the payload,
    // which therefore starts 8 bytes after the position found. A missing chunk gives an empty
    // string.
    const size_t at = FindChunk(bytes, id);
    return at == std::string::npos ? std::string() : bytes.substr(at + 8, LoadLE32(&bytes[at + 4]));
}

// The map with the chunk's payload replaced.
std::string Replaced(const std::string& bytes, uint32_t id, const std::string& payload)
{
    const size_t at = FindChunk(bytes, id);
    if (at == std::string::npos)
        return bytes;
    // The new payload may have another length, because Chunk builds the header anew while the tail
    // is found with the old length. For an old payload of 100 bytes at position 500 the tail
    // starts at 608.
    return bytes.substr(0, at) + Chunk(id, payload) + bytes.substr(at + 8 + LoadLE32(&bytes[at + 4]));
}
}   // namespace

TEST_F(cTerrainWorldTest, GeneratedYardLoadsWithSplitShadersHoleAndVisibility)
{
    std::string bytes = MapBytes();
    // One odd sample (row 3, column 5) in the stored block.
    const size_t terrain = FindChunk(bytes, CHUNK_TERRAIN);
    ASSERT_NE(terrain, std::string::npos);
    // Past the 8-byte chunk header and 32 bytes of terrain header come 16-bit samples row by row.
    // Row 3, column 5 is sample 3 * 129 + 5 = 392, which lies 784 bytes into the samples.
    Put16(bytes, terrain + 8 + 32 + 2 * (3 * 129 + 5), 1001);
    // MapBytes has already saved the map, so these lines come from writing it and not from the
    // load below. Only their presence is checked, not their order.
    for (const char* line : {"written terrain split level\n", "written terrain\n", "written dirmap\n",
                             "write ter vis level\n", "write ter vis\n", "written ter vis\n"})
        EXPECT_NE(LogText().find(line), std::string::npos) << line;
    ASSERT_EQ(LoadBytes(bytes), 1) << LogText();
    cTerrain* t = m_world->GetTerrain();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 129);
    // Seven halvings take the 128 cells of a side down to one.
    EXPECT_EQ(t->levels, 7);
    EXPECT_STREQ(t->shaderPath, WORLDGEN_TERRAIN_SHADER_PATH);
    ASSERT_EQ(t->numInvisible, 1);
    EXPECT_EQ(t->invisible[0], WorldGenTerrainHole(129));
    ASSERT_NE(t->GetDirMapData(), nullptr);
    // The figures belong together: 16 visibility blocks on a side are 2 to the power of pvsLevel
    // 4, and each block spans 128 / 16 = 8 cells.
    EXPECT_EQ(m_world->m_nTerVisLevel, 3);
    EXPECT_EQ(m_world->m_nTerVisSize, 16);
    EXPECT_EQ(t->pvsLevel, 4);
    // Sample takes the column first and then the row. The 1001 stored above has to lose its lowest
    // bit on the way in.
    EXPECT_EQ(t->Sample(5, 3), 1000) << "read back even";
    // Heights and normals of the loaded hills against the plane through the
    // triangle under each of a thousand seeded points.
    srand(66);
    for (int i = 0; i < 1000; ++i)
    {
        // The factor 127.99 keeps the points inside the last cell, because grid coordinate 128 is
        // the far edge and has no cell beyond it.
        const float u = float(rand()) / float(RAND_MAX) * 127.99f, v = float(rand()) / float(RAND_MAX) * 127.99f;
        const float x = t->origin.x + u * t->scale.x, z = t->origin.z + v * t->scale.z;
        // The grid position is worked out again from x and z, so the reference height is taken
        // where GetHeight looks, rounding included. Rounding could also carry a point onto the far
        // edge, hence the skip below.
        const float gu = (x - t->origin.x) * t->invScale[0], gv = (z - t->origin.z) * t->invScale[2];
        if (int(gu) >= 128 || int(gv) >= 128)
            continue;
        tVect3 want, n;
        const float h = BruteHeight(*t, gu, gv, &want);
        // The tolerance grows with the height, since float error does too: at a height of 99 it is
        // 0.1.
        EXPECT_NEAR(t->GetHeight(x, z), h, 1e-3f * (1.0f + std::fabs(h)));
        ASSERT_EQ(t->GetNormal(x, z, n), 1);
        EXPECT_NEAR(Dot(n, want), 1.0f, 1e-4f);
    }
    EXPECT_NE(m_world->GetTerrainPvsRow(0), nullptr);
    EXPECT_EQ(m_world->GetTerrainPvsRow(-1), nullptr);

    // Sixteen splits named after the path, each with its own shader.
    ASSERT_EQ(t->GetNumSplits(), 16);
    for (int j = 0; j < 16; ++j)
    {
        char name[16];
        snprintf(name, sizeof(name), "MEADOW%.2d", j);
        EXPECT_STREQ(t->GetSplitName(j), name);
        EXPECT_EQ(ShaderName(t->GetSplitShader(j)), name);
    }
    // Reloading takes each split's shader again without piling up references.
    const int shader = t->GetSplitShader(15), refs = ShaderRefs(shader);
    m_world->ReloadTerrainShaders();
    EXPECT_EQ(ShaderName(t->GetSplitShader(15)), "MEADOW15");
    EXPECT_EQ(ShaderRefs(t->GetSplitShader(15)), refs);
    // A new name for a split drops the reference of the shader it had.
    t->SetSplitShader(15, "MEADOW03");
    // Setting a name does not look the shader up at once; the split has no handle until its
    // shaders are loaded again.
    EXPECT_EQ(t->GetSplitShader(15), -1);
    EXPECT_EQ(ShaderRefs(shader), refs - 1);

    // The hole: a block of level 5, its 4 x 4 cells hidden.
    const uint32_t hole = t->invisible[0];
    // The hole is packed into one word, with the block's column in the 14 bits from bit 14 and its
    // row in the low 14 bits. Level 5 has 32 blocks on a side, so one block is 4 cells wide: block
    // column 5 covers cells 20 to 23.
    const int hx = int((hole >> 14) & 0x3FFF) * 4, hz = int(hole & 0x3FFF) * 4;
    EXPECT_TRUE(t->Block(5, hx / 4, hz / 4).flags & TERRAIN_BLOCK_HIDDEN);
    // The whole grid is counted, so a total of 16 also proves that no cell outside the hole is
    // hidden.
    int hidden = 0;
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c)
            hidden += t->IsCellHidden(c, r);
    EXPECT_EQ(hidden, 16);
    EXPECT_TRUE(t->IsCellHidden(hx + 3, hz + 3));
}

TEST_F(cTerrainWorldTest, AFrameThroughTheDrawingHooksDrawsTheVisibleSplits)
{
    ASSERT_EQ(LoadBytes(MapBytes()), 1) << LogText();
    cTerrain* t = m_world->GetTerrain();
    ASSERT_NE(t, nullptr);
    cRecordingRender recording;
    recording.Init(nullptr, tRenderParam());
    cRender* saved = render;
    // Terrain drawing goes through the global renderer pointer. The recording one is a local of
    // this test, so the saved pointer has to be put back before it goes out of scope.
    render = &recording;

    // From above the middle of the yard, looking across it.
    const float cx = t->origin.x + 64.0f * t->scale.x, cz = t->origin.z + 64.0f * t->scale.z;
    const tVect3 eye(cx, t->GetHeight(cx, cz) + 20.0f, cz);
    const int leaf = m_world->GetLeaf(eye);
    ASSERT_GE(leaf, 0);
    cRenderCamera camera;
    camera.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
    camera.SetPosRot(eye, tVect3(cx + 40.0f, t->origin.y, cz + 30.0f), 0.0f);
    recording.SetCamera(camera);
    // The order matters: TerrainUpdateVis takes the visibility row of the leaf, TerrainMark picks
    // blocks by eye and view volume, and TerrainFlush draws what was marked.
    m_world->TerrainUpdateVis(leaf);
    EXPECT_EQ(t->firstUpdate, 1) << "a new leaf starts a full update";
    tFrustrum volume = {};
    volume.numPlanes = 6;
    memcpy(volume.planes, recording.GetCameraPlanes(), 6 * sizeof(_tPlane));
    m_world->TerrainMark(eye, volume);
    // The update box keeps inside the leaf's bounds.
    const tAABB& bound = m_world->m_pLeafs[leaf].bound;
    EXPECT_GE(t->updateBox.min.x, bound.min.x - 0.02f);
    EXPECT_LE(t->updateBox.max.z, bound.max.z + 0.02f);
    m_world->TerrainFlush();
    ASSERT_FALSE(recording.m_drawMeshes.empty());
    // Names are gathered in a set, so the size check further down counts different splits and not
    // meshes. A mesh without a valid shader puts in an empty name and fails the prefix check.
    std::set<std::string> names;
    for (const tDrawMeshRecord& m : recording.m_drawMeshes)
        names.insert(ShaderName(m.shader));
    for (const std::string& n : names)
        EXPECT_EQ(n.compare(0, 6, "MEADOW"), 0) << n;
    EXPECT_GE(names.size(), 2u);

    // A leaf of the first room sees the yard only through the doorway: its
    // row leaves blocks out, and nothing of those is drawn from there.
    int roomLeaf = -1;
    for (int l = 0; l < m_world->m_nLeafs && roomLeaf < 0; ++l)
        if (m_world->m_pLeafs[l].zone == 0)
            roomLeaf = l;
    ASSERT_GE(roomLeaf, 0);
    const uint8_t* row = m_world->GetTerrainPvsRow(roomLeaf);
    ASSERT_NE(row, nullptr);
    const int s = m_world->m_nTerVisSize, side = (t->size - 1) / s;
    // The row is a bitmap with one bit for each block, lowest bit first. With 16 blocks on a side,
    // block (3, 2) is number 35, which is bit 3 of byte 4. The range checks come first, so a block
    // off the grid never reaches the row.
    auto seen = [&](int bx, int bz) {
        const int b = bx + bz * s;
        return bx >= 0 && bz >= 0 && bx < s && bz < s && ((row[b >> 3] >> (b & 7)) & 1);
    };
    int left = 0;
    for (int b = 0; b < s * s; ++b)
        left += !seen(b % s, b / s);
    // Both bounds are needed: a row with all blocks set or none would let the vertex check below
    // prove nothing.
    EXPECT_GT(left, 0);
    EXPECT_LT(left, s * s);
    m_world->TerrainUpdateVis(roomLeaf);
    EXPECT_EQ(t->lastPvsRow, row);
    // Without a bounding clip it is the row alone that holds blocks back. Eye and volume stay as
    // they were in the yard, so a block the row leaves out could otherwise come into view.
    t->SetUpdateBoundClip(nullptr);
    m_world->TerrainMark(eye, volume);
    recording.m_drawMeshes.clear();
    m_world->TerrainFlush();
    ASSERT_FALSE(recording.m_drawMeshes.empty());
    // A vertex on a block's edge belongs to the blocks on either side.
    for (const tDrawMeshRecord& m : recording.m_drawMeshes)
        for (int v = 0; v < m.vertexCount; ++v)
        {
            const tVect3& p = m.Vertex<tVXColor>(v).pos;
            // Positions are read as cells from the grid's corner. With blocks of 8 cells, x = 16
            // gives blocks 1 and 2, and either may be the visible one. At x = 128 the second
            // candidate is block 16, which seen refuses, and block 15 decides.
            const int x0 = int(p.x - 0.5f) / side, x1 = int(p.x + 0.5f) / side;
            const int z0 = int(p.z - 0.5f) / side, z1 = int(p.z + 0.5f) / side;
            ASSERT_TRUE(seen(x0, z0) || seen(x1, z0) || seen(x0, z1) || seen(x1, z1)) << p.x << " " << p.z;
        }
    render = saved;
}

TEST_F(cTerrainWorldTest, TheWorldsDrawingPassMarksAndFlushesTheTerrain)
{
    ASSERT_EQ(LoadBytes(MapBytes()), 1) << LogText();
    cTerrain* t = m_world->GetTerrain();
    ASSERT_NE(t, nullptr);
    cRecordingRender recording;
    recording.Init(nullptr, tRenderParam());
    cRender* saved = render;
    render = &recording;
    cRender::SetLineShader(7);
    const float cx = t->origin.x + 64.0f * t->scale.x, cz = t->origin.z + 64.0f * t->scale.z;
    const tVect3 eye(cx, t->GetHeight(cx, cz) + 20.0f, cz);
    cRenderCamera camera;
    camera.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
    camera.SetPosRot(eye, tVect3(cx + 40.0f, t->origin.y, cz + 30.0f), 0.0f);
    recording.SetCamera(camera);
    const int savedMode = cBspTree::drawmode, savedTerrain = cBspTree::drawTerrain;
    // The second mode adds bit 0x10 and with it a red outline. The third case turns the terrain
    // off: nothing of it may be drawn, yet drawState still follows drawmode.
    struct
    {
        int drawmode, drawTerrain;
        bool meshes, outline;
    } cases[] = {{1, 1, true, false}, {0x11, 1, true, true}, {1, 0, false, false}};
    for (const auto& c : cases)
    {
        cBspTree::drawmode = c.drawmode;
        cBspTree::drawTerrain = c.drawTerrain;
        recording.m_drawMeshes.clear();
        recording.m_flushes.clear();
        // Draw is called without any of the terrain hooks, so updating, marking and flushing must
        // all happen inside it.
        m_world->Draw();
        EXPECT_EQ(t->drawState, uint32_t(c.drawmode));
        int meadow = 0;
        // The rooms are drawn in the same pass, so only meshes whose shader name starts with
        // MEADOW count as terrain.
        for (const tDrawMeshRecord& m : recording.m_drawMeshes)
            meadow += ShaderName(m.shader).compare(0, 6, "MEADOW") == 0;
        EXPECT_EQ(meadow > 0, c.meshes) << c.drawmode << " " << c.drawTerrain;
        int red = 0;
        // A batch counts as outline when its first vertex is opaque red. The vertex count is
        // tested first, because an empty batch has no vertex 0 to read.
        for (const tFlushRecord& f : recording.m_flushes)
            if (f.primitive == RENDER_PRIMITIVE_LINELIST && f.vertexCount && f.Vertex<tVXColor>(0).color == 0xFFFF0000u)
                ++red;
        EXPECT_EQ(red > 0, c.outline) << c.drawmode;
    }
    cBspTree::drawmode = savedMode;
    cBspTree::drawTerrain = savedTerrain;
    cRender::SetLineShader(-1);
    render = saved;
}

TEST_F(cTerrainWorldTest, BrokenTerrainChunksAreDroppedAndTheLevelLoadsOn)
{
    const std::string good = MapBytes(17);
    std::string terrainCut = ChunkPayload(good, CHUNK_TERRAIN);
    // Forty bytes hold the 32-byte header and only four of the 17 * 17 = 289 samples. Replaced
    // writes a matching chunk length, so the chunk walk stays in step and only the terrain itself
    // comes up short.
    terrainCut.resize(40);
    std::string dirMap = ChunkPayload(good, CHUNK_DIRMAP);
    Put32(dirMap, 0, 0);
    // Each case names the log line expected and which of terrain, direction map and visibility
    // rows survive. The level payloads pass a length of 4 because their zero bytes would otherwise
    // end the string. An empty log line is found in any text, so that case asks for no message.
    struct
    {
        const char* what;
        std::string bytes;
        const char* logLine;
        bool terrain, dirMap, rows;
        int visLevel, splitLevel;
    } cases[] = {
        {"terrain cut short", Replaced(good, CHUNK_TERRAIN, terrainCut), "WARNING: failed loading terrain !\n", false,
         false, false, 3, 2},
        {"bad direction map", Replaced(good, CHUNK_DIRMAP, dirMap), "direction map dropped (texel size)", true, false,
         true, 3, 2},
        {"visibility level beyond the levels", Replaced(good, CHUNK_TER_VIS_LEVEL, std::string("\x09\0\0\0", 4)),
         "terrain: visibility level 9 refused, 3 kept\n", true, true, true, 3, 2},
        {"visibility rows of another size", Replaced(good, CHUNK_TER_VIS, ChunkPayload(good, CHUNK_TER_VIS) + "x"), "",
         true, true, false, 3, 2},
        {"split level beyond the last block level",
         Replaced(good, CHUNK_TER_SPLIT_LEVEL, std::string("\x04\0\0\0", 4)), "terrain: split level 4 refused, 2 kept\n",
         true, true, true, 3, 2},
        {"split level outside any terrain", Replaced(good, CHUNK_TER_SPLIT_LEVEL, std::string("\x28\0\0\0", 4)),
         "terrain: split level 40 refused, 2 kept\n", true, true, true, 3, 2},
    };
    for (const auto& c : cases)
    {
        // The log keeps growing from case to case, so only the text after this mark is searched.
        const size_t mark = LogText().size();
        ASSERT_EQ(LoadBytes(c.bytes), 1) << c.what << LogText().substr(mark);
        const cTerrain* t = m_world->GetTerrain();
        EXPECT_EQ(t != nullptr, c.terrain) << c.what;
        EXPECT_EQ(t && t->GetDirMapData(), c.dirMap) << c.what;
        EXPECT_EQ(m_world->m_pTerVis != nullptr, c.rows) << c.what;
        EXPECT_EQ(m_world->m_nTerVisLevel, c.visLevel) << c.what;
        if (t)
        {
            EXPECT_EQ(t->splitLevel, c.splitLevel) << c.what;
        }
        EXPECT_NE(LogText().substr(mark).find(c.logLine), std::string::npos) << c.what;
        EXPECT_NE(m_world->m_nLeafs, 0) << "the rest of the level is there";
    }
    // A direction map with no terrain before it hangs on nothing.
    const size_t mark = LogText().size();
    ASSERT_EQ(LoadBytes(WithoutChunk(good, CHUNK_TERRAIN)), 1);
    // The last case above left a terrain in this same world, so null also shows that a new load
    // lets go of the old one.
    EXPECT_EQ(m_world->GetTerrain(), nullptr);
    EXPECT_NE(LogText().substr(mark).find("direction map without a terrain skipped"), std::string::npos);
}

TEST_F(cTerrainWorldTest, TerrainChunksSurviveARoundTripAndCreateTerrainReplaces)
{
    const std::string bytes = MapBytes(33);
    ASSERT_EQ(LoadBytes(bytes), 1) << LogText();
    // The switch is on only for the save and goes back to 0 at once, so nothing after it runs in
    // compiler mode.
    cBspTree::inCompiler = 1;
    m_world->Save((m_dir + "/again.bsp").c_str(), BSP_SAVE_WORLD);
    cBspTree::inCompiler = 0;
    const std::string again = ReadWholeFile(m_dir + "/again.bsp");
    for (uint32_t id : {CHUNK_TERRAIN, CHUNK_DIRMAP, CHUNK_TER_VIS, CHUNK_TER_VIS_LEVEL, CHUNK_TER_SPLIT_LEVEL})
    {
        // Two missing chunks would both give empty payloads and compare equal, so each must first
        // be shown to hold something.
        EXPECT_FALSE(ChunkPayload(bytes, id).empty()) << id;
        EXPECT_EQ(ChunkPayload(again, id), ChunkPayload(bytes, id)) << id;
    }
    // The direction map's pointer words are stored as 0.
    EXPECT_EQ(LoadLE32(&ChunkPayload(again, CHUNK_DIRMAP)[20]), 0u);
    EXPECT_EQ(LoadLE32(&ChunkPayload(again, CHUNK_DIRMAP)[24]), 0u);

    // The world still holds the loaded terrain here, so size 0 proves that it was replaced and not
    // reused. The second call below replaces an empty terrain in the same way.
    m_world->CreateTerrain();
    ASSERT_NE(m_world->GetTerrain(), nullptr);
    EXPECT_EQ(m_world->GetTerrain()->size, 0) << "a new, empty terrain";
    m_world->CreateTerrain();
    m_world->Free();
    EXPECT_EQ(m_world->GetTerrain(), nullptr);
}
