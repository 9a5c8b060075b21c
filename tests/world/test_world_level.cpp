// Level lifecycle end to end: a generated map with its shaders, textures
// and box models loaded with every flag on the null renderer; the sky
// faces, draw groups, fall-back shaders, placements, light-map textures,
// the level reset and the release back to the empty world.
#include "world_test_support.h"

#include "io/stream_endian.h"
#include "model/model_manager.h"
#include "model/model_static.h"
#include "render/shader.h"
#include "shader_manager_support.h"
#include "tests/render/null_render_support.h"
#include "world/bsp_file_records.h"
#include "world/light_engine.h"
#include "world/ray_hit_info.h"

namespace
{
const int kEvery = 0x3FF;

class cLevelTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cBspTree::inCompiler = cBspTree::inViewer = cBspTree::useServer = 0;
        SetMessageBoxAnswer(IDOK);
        ASSERT_EQ(WorldGenWriteContent(m_dir.c_str()), 1);
        modelManager = snew<cModelManager>();
        lightEngine = snew<cLightEngine>();
        m_world = snew<cBspTree>();
    }
    void TearDown() override
    {
        quietsdelete(m_world);
        quietsdelete(lightEngine);
        quietsdelete(modelManager);
        SetMessageBoxAnswer(0);
        cBspTree::inCompiler = 0;
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
        cNullRenderTest::TearDown();
    }

    // Generates the map (with its portal file) as name.
    std::string Map(const char* name, int minor = 35, int vis = 1)
    {
        tWorldGenOptions options;
        options.minorVersion = minor;
        options.vis = vis;
        EXPECT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/" + name).c_str(), options), 1);
        return name;
    }
    void Script(const std::string& text = "") const
    {
        if (text.empty())
            EXPECT_EQ(shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT), 1);
        else
            EXPECT_EQ(shaderManager->ExecuteBuffer(text.c_str()), 1);
    }
    std::string ShaderName(int surf) const
    {
        const tBspShader& sh = m_world->m_pShaders[m_world->m_pSurfInfo[surf].shader];
        return std::string(sh.name, strnlen(sh.name, BSP_SHADER_NAME_SIZE));
    }

    cBspTree* m_world = nullptr;
};

TEST_F(cLevelTest, EveryFlagPreparesSkyGroupsPlacementsAndLightMaps)
{
    Script();
    ASSERT_EQ(m_world->Load(Map("two.bsp").c_str(), kEvery, 1), 1) << LogText();
    EXPECT_EQ(lightEngine->GetSetMapCalls(), 1);
    EXPECT_NE(m_world->m_nPrtPortals, 0) << "the portal file was read";

    // Full-resolution sky: nine by nine points and 8 x 8 x 2 triangles a face.
    ASSERT_NE(m_world->m_pSkyFaces, nullptr);
    EXPECT_EQ(m_world->m_pSkyData, nullptr);
    for (int f = 0; f < 6; ++f)
    {
        const tBspSkyFace& face = m_world->m_pSkyFaces[f];
        EXPECT_EQ(face.numVerts, 81) << f;
        EXPECT_EQ(face.numIndices, 384) << f;
        EXPECT_NE(face.vertexBuffer, -1);
        EXPECT_NE(face.indexBuffer, -1);
        EXPECT_NE(face.shader, -1);
        // Grid point (k, r) is vertex r x 9 + k: corner points of the face.
        const tVect3 a = face.verts[0].pos, b = face.verts[8].pos, c = face.verts[80].pos;
        EXPECT_NE(a[(f % 3 + 1) % 3], b[(f % 3 + 1) % 3]) << "row 0 runs along the first axis";
        EXPECT_NE(b[(f % 3 + 2) % 3], c[(f % 3 + 2) % 3]);
    }

    // The four groups in shader order, every surface placed once.
    int total = 0;
    for (int g = 0; g < 4; ++g)
    {
        const cBspTree::tDrawGroup& group = m_world->GetDrawGroup(g);
        EXPECT_EQ(group.first, total) << g;
        total += group.count;
        int lastShader = -1;
        for (int p = group.first; p < group.first + group.count; ++p)
        {
            const int s = m_world->m_pSurfOrder[p];
            EXPECT_EQ(m_world->m_pSurfs[s].drawPos, p);
            EXPECT_EQ(m_world->m_pSurfs[s].shader, m_world->m_pShaders[m_world->m_pSurfInfo[s].shader].handle);
            const int shader = m_world->m_pSurfInfo[s].shader;
            if (g != BSP_DRAW_GROUP_BLENDED)
            {
                EXPECT_GE(shader, lastShader) << "positions follow the shader order";
            }
            lastShader = shader;
            if (g == BSP_DRAW_GROUP_SKY)
            {
                EXPECT_NE(ShaderName(s).find("sky"), std::string::npos);
                EXPECT_TRUE(m_world->m_pSurfs[s].flags & SURF_SKY);
            }
            if (g == BSP_DRAW_GROUP_SOLID)
            {
                EXPECT_EQ(ShaderAt(m_world->m_pSurfs[s].shader)->GetBlend() & 1, 0u);
            }
        }
    }
    EXPECT_EQ(total, m_world->m_nSurfs);
    EXPECT_GT(m_world->GetDrawGroup(BSP_DRAW_GROUP_SKY).count, 0);
    // The water surfaces close the blended group.
    const cBspTree::tDrawGroup& blended = m_world->GetDrawGroup(BSP_DRAW_GROUP_BLENDED);
    ASSERT_GT(blended.count, 0);
    const int lastSurf = m_world->m_pSurfOrder[blended.first + blended.count - 1];
    EXPECT_TRUE(m_world->m_pSurfs[lastSurf].flags & SURF_WATER);
    EXPECT_EQ(ShaderName(lastSurf), "water_pool");

    // Placements: every one instanced, the water jugs marked water.
    ASSERT_GT(m_world->m_nStaticModels, 0);
    int water = 0;
    for (int i = 0; i < m_world->m_nStaticModels; ++i)
    {
        const tBspModel& m = m_world->m_pStaticModels[i];
        ASSERT_NE(m.instance, nullptr) << i;
        EXPECT_EQ(m.instance->GetIndex(), i);
        EXPECT_FLOAT_EQ(m.instance->GetPos().x, m.pos.x);
        const bool isWater = strstr(m_world->m_pModelNames[m.name].name, "WATER") != nullptr;
        water += isWater;
        EXPECT_EQ((m.flags & MODEL_PLACE_WATER) != 0, isWater) << i;
        EXPECT_EQ((m.flags & MODEL_PLACE_BLENDED) != 0, !isWater && (m.instance->GetBlend() & 1)) << i;
    }
    EXPECT_GT(water, 0);

    // One texture per light-map page; every lit surface uses its page's.
    ASSERT_GT(m_world->m_nLightmapPages, 0);
    for (int p = 0; p < m_world->m_nLightmapPages; ++p)
        EXPECT_NE(m_world->m_pLightmapTextures[p], -1);
    for (int s = 0; s < m_world->m_nSurfs; ++s)
    {
        const tLightmapInfo& lm = m_world->m_pSurfInfo[s].lightmap;
        const int want = lm.first < 0 ? -1 : m_world->m_pLightmapTextures[m_world->m_pLightmapInfos[lm.first].page];
        EXPECT_EQ(m_world->m_pSurfs[s].lightmapTexture, want) << s;
    }
    // Link pools are ready on both sides.
    EXPECT_EQ(m_world->GetLeafEntPool(0).capacity, LINK_POOL_GROWTH);
    EXPECT_EQ(m_world->GetEntCachePool(1).capacity, LINK_POOL_GROWTH);
}

TEST_F(cLevelTest, OlderMapsGetHalfSkiesAndCorrectedNodeBounds)
{
    Script();
    ASSERT_EQ(m_world->Load(Map("old.bsp", 33).c_str(), kEvery & ~BSP_LOAD_PORTAL_FILE, 1), 1) << LogText();
    EXPECT_EQ(CountOf(LogText(), "ver < 7.35: correcting node bounds\n"), 1);
    // Half resolution: faces 0, 2, 3, 5 have four rows, face 1 and 4 eight;
    // no bottom face.
    const int rows[6] = {4, 8, 4, 4, 0, 4};
    for (int f = 0; f < 6; ++f)
    {
        const tBspSkyFace& face = m_world->m_pSkyFaces[f];
        EXPECT_EQ(face.numVerts, rows[f] ? 9 * (rows[f] + 1) : 0) << f;
        EXPECT_EQ(face.numIndices, 48 * rows[f]) << f;
        EXPECT_EQ(face.shader == -1, f == 4) << f;
    }
    // Probe points against the stored cells (a compiler keeps them): face 0
    // starts at row 4 of its cells, face 2 reads them with rows and columns
    // swapped, face 1 keeps all eight rows.
    {
        cBspTree::inCompiler = 1;
        cBspTree stored;
        ASSERT_EQ(stored.Load("old.bsp", BSP_LOAD_GEOMETRY, 1), 1);
        cBspTree::inCompiler = 0;
        auto cell = [&](int face, int column, int row, int corner) {
            const uint8_t* at = stored.m_pSkyData + face * SKY_FACE_BYTES + SKY_FACE_HEADER +
                                (row * 8 + column) * SKY_CELL_BYTES + corner * BSP_FILE_VERTEX;
            return tVect3(LoadLEFloat(at), LoadLEFloat(at + 4), LoadLEFloat(at + 8));
        };
        auto expectAt = [&](int face, int vertex, const tVect3& want) {
            const tVect3& got = m_world->m_pSkyFaces[face].verts[vertex].pos;
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(got[k], want[k]) << "face " << face << " vertex " << vertex;
        };
        expectAt(0, 0, cell(0, 0, 4, 0));            // (k 0, r 4)
        expectAt(0, 9 * 4 + 8, cell(0, 7, 7, 3));    // (k 8, r 8): the last cell's far corner
        expectAt(2, 1, cell(2, 4, 1, 0));            // (k 1, r 4) swapped
        expectAt(2, 9 * 4 + 3, cell(2, 7, 3, 1));    // (k 3, r 8) swapped: corner 1 for r > 7
        expectAt(1, 9 * 8 + 2, cell(1, 2, 7, 2));    // (k 2, r 8)
    }
    // The root's bound holds every leaf again.
    for (int l = 0; l < m_world->m_nLeafs; ++l)
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_LE(m_world->m_pNodes[0].bound.min[k], m_world->m_pLeafs[l].bound.min[k]);
            EXPECT_GE(m_world->m_pNodes[0].bound.max[k], m_world->m_pLeafs[l].bound.max[k]);
        }
}

TEST_F(cLevelTest, MissingShadersFallBackAndMissingModelsStayNull)
{
    // A script without the ceiling and prop-pipe shaders nor any model.
    std::string text = ReadWholeFile(m_dir + "/" + WORLDGEN_SHADER_SCRIPT);
    for (const char* name : {"CeilingPlaster", "PropDoor"})
    {
        const std::string head = std::string("function ") + name + "()";
        text.replace(text.find(head), head.size(), std::string("function Unused") + name + "()");
    }
    Script(text);
    unlink((m_dir + "/Models/Props/WATERjug.skin").c_str());
    ASSERT_EQ(m_world->Load(Map("two.bsp").c_str(), kEvery, 1), 1) << LogText();
    EXPECT_EQ(CountOf(LogText(), "failed loading shader CeilingPlaster; assigning null shader !\n"), 1);
    EXPECT_EQ(CountOf(LogText(), "failed loading shader PropDoor; assigning null shader !\n"), 1);
    const int fallback = shaderManager->LoadShader("DefaultBSPShader");
    for (int i = 0; i < m_world->m_nShaders; ++i)
        if (!strcmp(m_world->m_pShaders[i].name, "CeilingPlaster"))
        {
            EXPECT_EQ(m_world->m_pShaders[i].handle, fallback);
        }
    EXPECT_EQ(m_world->m_pModelShaders[0].handle, shaderManager->LoadShader("DefaultMESHShader"));
    shaderManager->DeleteShader(fallback);
    shaderManager->DeleteShader(m_world->m_pModelShaders[0].handle);

    EXPECT_GT(CountOf(LogText(), "failed instancing model Models\\Props\\WATERjug.skin\n"), 0);
    int nulls = 0;
    for (int i = 0; i < m_world->m_nStaticModels; ++i)
        nulls += m_world->m_pStaticModels[i].instance == nullptr;
    EXPECT_GT(nulls, 0);
    // A null instance survives a reset, a re-skin of another placement and the release.
    m_world->SetStaticModelSkin(0, WORLDGEN_SPARE_SKIN);
    m_world->Reset();
    m_world->Free();
}

TEST_F(cLevelTest, SurfacesNoGroupTakesStillGetPositions)
{
    // The water surfaces keep their stored water flag under a blended shader
    // whose name is not water's: no group takes them. The assertion says so;
    // continued, they close the blended group.
    std::string bytes = ReadWholeFile(m_dir + "/" + Map("two.bsp"));
    const size_t at = bytes.find("water_pool");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 10, "glass_pane");
    WriteFile("glass.bsp", bytes);
    WriteFile("glass.prt", ReadWholeFile(m_dir + "/two.prt"));
    Script();
    Script("function glass_pane()\nBeginShader()\nBeginStage()\nTexture('Textures\\\\World\\\\water_pool.tga')\n"
           "EndStage()\nBeginBlend(SHADER_BLEND)\nSrcBlend(SHADER_SRCALPHA)\nDestBlend(SHADER_INVSRCALPHA)\nEndBlend()\n"
           "EndShader()\nend\n");
    ASSERT_EQ(m_world->Load("glass.bsp", kEvery, 1), 1) << LogText();
    EXPECT_NE(LogText().find("numSurfs == numSurfIndex"), std::string::npos);
    const cBspTree::tDrawGroup& blended = m_world->GetDrawGroup(BSP_DRAW_GROUP_BLENDED);
    EXPECT_EQ(blended.first + blended.count, m_world->m_nSurfs);
    for (int s = 0; s < m_world->m_nSurfs; ++s)
        EXPECT_EQ(m_world->m_pSurfOrder[m_world->m_pSurfs[s].drawPos], s);
}

TEST_F(cLevelTest, ResetRestoresSkinsAndFreeEmptiesTheWorld)
{
    Script();
    const std::string map = Map("two.bsp");
    // A first cycle fills the managers' caches.
    ASSERT_EQ(m_world->Load(map.c_str(), kEvery, 1), 1);
    m_world->Free();
    const int tracked = cDebugSystem::m_nAllocated;
    auto wallRefs = [] {
        const int h = shaderManager->LoadShader("WallStone");
        const int refs = ShaderRefs(h);
        shaderManager->DeleteShader(h);
        return refs;
    };
    const int refs = wallRefs();

    ASSERT_EQ(m_world->Load(map.c_str(), kEvery, 1), 1);
    // A second Load on the loaded world releases it first.
    ASSERT_EQ(m_world->Load(map.c_str(), kEvery, 1), 1);
    EXPECT_EQ(CountOf(LogText(), "cBspTree::Load(): releasing the loaded map before loading two.bsp\n"), 1);

    const std::string own = m_world->m_pStaticModels[0].instance->GetName();
    for (int round = 0; round < 2; ++round)
    {
        m_world->SetStaticModelSkin(0, WORLDGEN_SPARE_SKIN);
        m_world->SetStaticModelSkin(1, WORLDGEN_SPARE_SKIN);
        EXPECT_NE(std::string(m_world->m_pStaticModels[0].instance->GetName()).find("crate"), std::string::npos);
        m_world->SetTime(3.5f);
        m_world->m_pBrushes[0].flags |= BRUSH_INVALID;
        m_world->Reset();
        EXPECT_EQ(m_world->m_pStaticModels[0].instance->GetName(), own) << round;
        EXPECT_EQ(m_world->GetTime(), 0.0f);
        EXPECT_EQ(m_world->BrushValid(0), 1);
        EXPECT_EQ(m_world->GetSelectFrame(), 0);
    }

    const int lightFrees = lightEngine->GetFreeCalls();
    m_world->Free();
    EXPECT_EQ(lightEngine->GetFreeCalls(), lightFrees + 1);
    EXPECT_EQ(m_world->m_nNodes, 0);
    EXPECT_EQ(m_world->m_nStaticModels, 0);
    EXPECT_EQ(m_world->m_pSkyFaces, nullptr);
    EXPECT_EQ(m_world->m_pLightmapTextures, nullptr);
    EXPECT_EQ(m_world->GetLeafEntPool(0).links, nullptr);
    EXPECT_EQ(m_world->GetEntCachePool(1).links, nullptr);
    EXPECT_EQ(m_world->GetDrawGroup(BSP_DRAW_GROUP_SOLID).count, 0);
    EXPECT_EQ(cDebugSystem::m_nAllocated, tracked) << "nothing the level made is left";
    EXPECT_EQ(wallRefs(), refs) << "the world dropped every shader reference it took";
}

TEST_F(cLevelTest, TimeSoundsReportsAndFailedPortalFiles)
{
    m_world->SetTime(-1.2345f);
    EXPECT_EQ(m_world->m_nTimeMs, -1234);
    m_world->Update(0.5f);
    EXPECT_FLOAT_EQ(m_world->GetTime(), -0.7345f);
    // Without the portal file flag 0x100 fails the load before any preparation.
    const std::string map = Map("noprt.bsp");
    unlink((m_dir + "/noprt.prt").c_str());
    EXPECT_EQ(m_world->Load(map.c_str(), kEvery, 1), 0);
    EXPECT_EQ(m_world->m_pSkyFaces, nullptr);
    m_world->Free();
    // Without visibility rows: the warning, and every query sees everything.
    ASSERT_EQ(m_world->Load(Map("novis.bsp", 35, 0).c_str(), BSP_LOAD_GEOMETRY | BSP_LOAD_VIS, 1), 1);
    EXPECT_EQ(CountOf(LogText(), "[Warning]: BSP compiled without PACKED VIS !\n"), 1);
    tLeafPvs pvs;
    m_world->GetLeafPvs(pvs, 0);
    EXPECT_EQ(pvs.leafRow[0], 0xFF);
    // Sounds keep their records when the array grows.
    const int sounds = m_world->m_nEnvSounds;
    m_world->ReallocSounds(sounds + 4);
    EXPECT_EQ(m_world->m_nEnvSounds, sounds);
    m_world->ReallocSounds(0);
    EXPECT_EQ(m_world->m_nEnvSounds, 0);
    // The shader report needs "-debug".
    m_world->ShaderReport();
    EXPECT_EQ(CountOf(LogText(), "======================================\n"), 0);
}
}   // namespace

namespace
{
// Static models met exactly (0x20000) on a loaded level: the box model
// (16 units, standing on its origin) pokes out of its placement's 8-unit
// bound, so the exact hit lies on the mesh, above where the bound stops a
// 0x10000 ray.
TEST_F(cLevelTest, StaticModelsAreHitExactlyOnTheirMeshes)
{
    Script();
    ASSERT_EQ(m_world->Load(Map("two.bsp").c_str(), kEvery, 1), 1) << LogText();
    const int mi = m_world->m_pLeafs[0].modelList[0];
    const tBspModel& m = m_world->m_pStaticModels[mi];
    ASSERT_NE(m.instance, nullptr);
    ASSERT_GT(m.bound.max.y, m.bound.min.y);
    const tVect3 top(m.pos.x, m.pos.y + 60, m.pos.z), below(m.pos.x, m.pos.y - 10, m.pos.z);
    const tVect3 dir(0, -1, 0);
    tRayHitInfo info = {};
    ASSERT_EQ(m_world->RayHit(top, dir, 70.0f, info, 0x24001), 1);
    EXPECT_EQ(info.type, 16);
    EXPECT_EQ(info.model, mi);
    EXPECT_EQ(info.mesh, 0);
    EXPECT_NEAR(info.point.y, m.pos.y + 16.0f, 1e-3f) << "the mesh's top, outside the bound";
    info = {};
    ASSERT_EQ(m_world->RayHit(top, dir, 70.0f, info, 0x14001), 1);
    EXPECT_EQ(info.type, 16);
    EXPECT_NEAR(info.point.y, m.bound.max.y, 1e-3f) << "by the bound";
    EXPECT_EQ(info.mesh, -1);
    // 0x20000 wins over 0x10000: the exact answer.
    info = {};
    ASSERT_EQ(m_world->RayHit(top, dir, 70.0f, info, 0x34001), 1);
    EXPECT_NEAR(info.point.y, m.pos.y + 16.0f, 1e-3f);
    // Segment tests: both forms are blocked through the model, neither without the flags.
    EXPECT_EQ(m_world->Point2Point(top, below, 0x20000), 0);
    EXPECT_EQ(m_world->Point2Point(top, below, 0x10000), 0);
    EXPECT_EQ(m_world->Point2Point(top, tVect3(below.x, m.pos.y + 1, below.z), 0x1), 1);
}
}   // namespace
