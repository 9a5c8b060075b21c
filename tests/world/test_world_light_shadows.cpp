// Shadow maps and blob shadows of the light engine on a recording null
// renderer: the 32 generated shaders, the shadow modes, the bounded
// records and shaders of a frame, the projection written into the shaders'
// texture matrices and the pass colour (read back through the shader
// manager), the distance fade, the receivers of mode 3 (never the caster,
// at most 16), and the blob shadow that skips near-vertical surfaces.
#include <cmath>
#include <vector>

#include "ground_world_support.h"
#include "world_test_support.h"

#include "platform/d3d8/sim_config.h"
#include "render/render_camera.h"
#include "render/render_interface.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "render/shader_pass.h"
#include "render/shader_stage.h"
#include "render/shader_texture_deformation.h"
#include "tests/render/null_render_support.h"
#include "world/light_engine.h"

namespace
{

// An entity that records its receiver draws.
class cShadowEntity : public cTestBox
{
public:
    // The position becomes the centre of the box, so a box from (148, 143, 98) to (152, 147, 102)
    // sits at (150, 145, 100).
    explicit cShadowEntity(const tAABB& box) : cTestBox(box) { SetPos((box.min + box.max) * 0.5f); }
    void DrawShadowed(int shader, m4x4&, float opacity) override
    {
        ++m_nDrawn;
        m_nShader = shader;
        m_fOpacity = opacity;
    }
    int m_nDrawn = 0;
    // The shader and opacity start at -1, values no expected draw hands over, so a draw that never
    // came cannot pass for a real one.
    int m_nShader = -1;
    float m_fOpacity = -1.0f;
};

// Each test starts with a world, a light engine with all its shadow shaders loaded, shadow mode 2,
// one directional light pointing straight down and a camera at (0, 2, -3) looking along +z. Tests
// change the mode, lights or view from there.
class cLightShadowTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        // The world pointer, the server switch and the shadow distance are globals or statics that
        // outlive a test, so they are set here and not assumed.
        g_bsp = nullptr;
        cBspTree::useServer = 0;
        // The fade and reach numbers in the tests are worked out for this distance of 10.
        cLightEngine::m_fShadowDist = 10.0f;
        sim::SetNoDirect3D(true);
        renderInterface = snew<cRenderInterface>();
        renderInterface->GetConfig().nShadowType = 2;
        // The shadow content has to be on disk before LoadShadowMapShaders runs below, as the
        // shaders are built from it.
        ASSERT_EQ(WorldGenWriteShadowContent(m_dir.c_str()), 1);
        lightEngine = snew<cLightEngine>();
        m_world = snew<cGroundWorld>();
        lightEngine->SetMap(m_world);
        lightEngine->LoadShadowMapShaders();
        // The tests index every slot, so one shader that failed to load stops the test here with
        // the log.
        for (int i = 0; i < LIGHT_SHADOW_RECORDS; ++i)
            ASSERT_NE(lightEngine->GetShadowMapShader(i), -1) << i << LogText();
        SetLights(1, tVect3(0, -1, 0));
        Look(tVect3(0, 2, -3), tVect3(0, 0, 1));
        // Drops whatever set-up sent to the renderer, so a test's first Take() holds only its own
        // draws.
        m_pRender->Take();
    }
    void TearDown() override
    {
        // The world still links these entities, so each is taken out of its lists before it is
        // deleted.
        for (cShadowEntity* e : m_ents)
        {
            m_world->ClearEntity(e);
            delete e;
        }
        // The engine holds the world as its map, so it goes before the world does.
        quietsdelete(lightEngine);
        quietsdelete(m_world);
        quietsdelete(renderInterface);
        renderInterface = nullptr;
        sim::ResetConfig();
        cLightEngine::m_fShadowDist = 10.0f;
        g_bsp = nullptr;
        cNullRenderTest::TearDown();
    }
    // n directional render lights along dir.
    void SetLights(int n, const tVect3& dir)
    {
        for (int i = 0; i < n; ++i)
        {
            tLightRecord r = {};
            r.kind = LIGHT_RECORD_DIRECTIONAL;
            r.shadowLength = 7.0f;
            // The x of the position is the light's index, which keeps several lights apart. The
            // length of 7 set above is a marker the record test reads back.
            r.position = tVect3(float(i), 20, 0);
            r.light.direction = dir;
            lightEngine->SetRenderLight(i, r);
        }
        lightEngine->SetRenderLightsCount(n);
    }
    void Look(const tVect3& eye, tVect3 dir)
    {
        dir = Unit(dir);
        // A view within about 25 degrees of vertical is nearly parallel to the y axis, which then
        // gives no usable up vector. Looking along (0, -1, 0) therefore takes z as up, and looking
        // along (0, 0, 1) keeps y.
        const tVect3 up = std::fabs(dir.y) > 0.9f ? tVect3(0, 0, 1) : tVect3(0, 1, 0);
        cRenderCamera camera;
        camera.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
        camera.SetRotation(dir, up);
        camera.SetPosition(eye);
        render->SetCamera(camera);
    }
    void Mode(int mode) { renderInterface->GetConfig().nShadowType = mode; }
    cShadowEntity* Entity(const tAABB& box)
    {
        // The fixture owns the entity until TearDown. UpdateEntity links it into the world,
        // without which the receiver search could not find it.
        m_ents.push_back(new cShadowEntity(box));
        m_world->UpdateEntity(m_ents.back());
        return m_ents.back();
    }
    static tVect3 Apply(const tVect3& q, const m4x4& m)
    {
        // Points are row vectors: the matrix is applied from the right and its fourth row is the
        // translation. With an identity upper part and a fourth row of (5, 0, 0), the point (1, 2,
        // 3) becomes (6, 2, 3).
        return tVect3(q.x * m.m[0][0] + q.y * m.m[1][0] + q.z * m.m[2][0] + m.m[3][0],
                      q.x * m.m[0][1] + q.y * m.m[1][1] + q.z * m.m[2][1] + m.m[3][1],
                      q.x * m.m[0][2] + q.y * m.m[1][2] + q.z * m.m[2][2] + m.m[3][2]);
    }
    static const m4x4& StageMatrix(int shader, int stage)
    {
        cShaderStage* s = shaderManager->GetShader(shader)->GetPass(0)->GetStage(stage);
        // The cast holds only while the stage's first deformation is a matrix one, which the first
        // test checks by its type. The result refers to the shader's own matrix, so it shows what
        // the latest draw wrote.
        return static_cast<cShaderTextureDeformationTextureMatrix*>(s->GetTextureDeformation(0))->GetMat();
    }
    cGroundWorld* m_world = nullptr;
    std::vector<cShadowEntity*> m_ents;
};

// A cube of side 2, from (-1, 1, -1) to (1, 3, 1). Its face nearest the default camera at z = -3
// is 2 units away.
const tAABB kShadowCaster(tVect3(0, 2, 0), 1.0f);

TEST_F(cLightShadowTest, TheShadowMapShadersAreTwoWorldMappedStagesWithATextureMatrixEach)
{
    cShader* s = shaderManager->GetShader(lightEngine->GetShadowMapShader(5));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetNumPasses(), 1);
    cShaderPass* pass = s->GetPass(0);
    ASSERT_EQ(pass->GetNumStages(), 2);
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_GE(pass->GetStage(k)->GetNumTextureDeformation(), 1);
        EXPECT_EQ(pass->GetStage(k)->GetTextureDeformation(0)->GetType(), SHADER_TEXDEF_MATRIX);
    }
    // The name carries the slot number, so looking it up must give the very shader of slot 5.
    EXPECT_EQ(shaderManager->GetShader("RenderIn2Shader5"), s);
    // Deleting them lets every shadow request fail.
    lightEngine->DeleteShadowMapShaders();
    EXPECT_EQ(lightEngine->GetShadowMapShader(5), -1);
    tAABB box = kShadowCaster;
    // The mode and the light still allow a shadow here; the missing shader alone makes the request
    // fail.
    EXPECT_EQ(lightEngine->GetShadowsOnBound(box), -1);
}

TEST_F(cLightShadowTest, OnlyTheShadowMapModesHandOutRecordsAndShaders)
{
    tAABB box = kShadowCaster;
    for (int mode : {0, 1, 2, 3})
    {
        Mode(mode);
        // Records are handed out in rising order, so without the release mode 3 would get record 1
        // after mode 2 took record 0.
        lightEngine->ReleaseAllShadowShaders();
        const int expect = mode >= 2 ? 0 : -1;
        EXPECT_EQ(lightEngine->GetShadowsOnBound(box), expect) << mode;
        // In modes 2 and 3 the record above already holds one shader, and this request takes
        // another. In modes 0 and 1 the direct request is refused as well.
        EXPECT_EQ(lightEngine->GetShadowShader() == -1, mode < 2) << mode;
    }
    // No render lights, no record.
    lightEngine->ReleaseAllShadowShaders();
    // The mode is still 3 from the last pass of the loop, so only the missing light can explain
    // the -1.
    SetLights(0, tVect3(0, -1, 0));
    EXPECT_EQ(lightEngine->GetShadowsOnBound(box), -1);
}

TEST_F(cLightShadowTest, RecordsAndShadersAreBoundedPerFrame)
{
    tAABB box = kShadowCaster;
    // With one light each record takes one shader, so both run out together and record i holds
    // shader i.
    for (int i = 0; i < LIGHT_SHADOW_RECORDS; ++i)
        ASSERT_EQ(lightEngine->GetShadowsOnBound(box), i);
    EXPECT_EQ(lightEngine->GetShadowsOnBound(box), -1);
    // Record 7 must hold the light's values as SetLights wrote them.
    const cLightEngine::tShadowRecord& r = lightEngine->GetShadowRecord(7);
    EXPECT_EQ(r.numLights, 1);
    EXPECT_EQ(r.shader[0], lightEngine->GetShadowMapShader(7));
    EXPECT_EQ(r.kind[0], LIGHT_RECORD_DIRECTIONAL);
    EXPECT_EQ(r.shadowLength[0], 7.0f);
    EXPECT_EQ(r.direction[0], tVect3(0, -1, 0));
    lightEngine->ReleaseAllShadowShaders();
    // After a release the numbering starts again at 0.
    EXPECT_EQ(lightEngine->GetShadowsOnBound(box), 0);

    // One light and no shader left: the record is not taken, and a caller
    // passing the -1 on draws nothing.
    lightEngine->ReleaseAllShadowShaders();
    // Takes every shader without taking a record, so the refusal below comes from the shaders
    // alone.
    for (int i = 0; i < LIGHT_SHADOW_RECORDS; ++i)
        lightEngine->GetShadowShader();
    EXPECT_EQ(lightEngine->GetShadowsOnBound(box), -1);
    EXPECT_EQ(lightEngine->GetNumShadowRecords(), 0);
    cRenderCamera camera;
    const tVect3 before = camera.GetPosition();
    lightEngine->SetShadowDrawCamera(-1, 0, camera);
    // With no record taken, index 0 is as much out of range as -1, and neither may move the camera
    // or draw.
    lightEngine->SetShadowDrawCamera(0, 0, camera);
    EXPECT_EQ(camera.GetPosition(), before);
    lightEngine->DrawShadowsOnBound(-1, nullptr);
    lightEngine->DrawShadowsOnBound(0, nullptr);
    EXPECT_TRUE(m_pRender->Take().empty());
    // Two lights and one shader left: the record keeps the light it got.
    lightEngine->ReleaseAllShadowShaders();
    // This leaves only shader 31. The first of the two lights gets it and the second gets none, so
    // the record counts one shadow and not two.
    for (int i = 0; i < LIGHT_SHADOW_RECORDS - 1; ++i)
        lightEngine->GetShadowShader();
    SetLights(2, tVect3(0, -1, 0));
    ASSERT_EQ(lightEngine->GetShadowsOnBound(box), 0);
    EXPECT_EQ(lightEngine->GetNumShadows(0), 1);
    EXPECT_EQ(lightEngine->GetShadowShader(0, 0), lightEngine->GetShadowMapShader(31));
}

TEST_F(cLightShadowTest, DrawingWritesTheProjectionTheFadeAndTheOpacityIntoTheShader)
{
    tAABB box = kShadowCaster;
    const int record = lightEngine->GetShadowsOnBound(box);
    ASSERT_EQ(record, 0);
    const int shader = lightEngine->GetShadowShader(record, 0);
    // The parallel camera of the shadow map looks along the light.
    cRenderCamera camera;
    lightEngine->SetShadowDrawCamera(record, 0, camera);
    tShadowData data = {};
    // The world's own projection serves as the reference: its centre, axes and sizes are what the
    // camera and the matrices are compared with below.
    m_world->DirShadow(tVect3(0, -1, 0), 10.0f, tColor(1, 1, 1, 1), box, data, 0, 0.5f, 0.02f);
    // Two unit vectors have a dot product of 1 only when they point the same way.
    EXPECT_NEAR(Dot(camera.GetZAxis(), data.dir), 1.0f, 1e-5f);
    EXPECT_EQ(camera.GetPosition(), data.centre);

    lightEngine->DrawShadowsOnBound(record, nullptr);
    const m4x4& m0 = StageMatrix(shader, 0);
    const m4x4& m1 = StageMatrix(shader, 1);
    // The origin of the shadow's texture space: the centre moved half the box's diagonal along the
    // light. For this cube the diagonal is the root of 12, about 3.46, so the shift is about 1.73.
    const tVect3 c = data.centre + data.dir * (VectLen(box.max - box.min) * 0.5f);
    const tVect3 at = Apply(c, m0);
    EXPECT_NEAR(at.x, 0.5f, 1e-5f);
    EXPECT_NEAR(at.y, 0.5f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
    // One uSize along uAxis adds a whole texture width, 0.5 + 1. The v coordinate runs against
    // vAxis, hence 0.5 - 1 in the next check.
    EXPECT_NEAR(Apply(c + data.uAxis * data.uSize, m0).x, 1.5f, 1e-5f);
    EXPECT_NEAR(Apply(c + data.vAxis * data.vSize, m0).y, -0.5f, 1e-5f);
    // The third coordinate is the plain distance from c along the light, in world units.
    EXPECT_NEAR(Apply(c + data.dir * 3.0f, m0).z, 3.0f, 1e-5f);
    // The fade texture's u: 0.5 at c, 1 at the shadow's reach of 10 along the light.
    EXPECT_NEAR(Apply(c, m1).x, 0.5f, 1e-5f);
    EXPECT_NEAR(Apply(c + data.dir * 10.0f, m1).x, 1.0f, 1e-5f);
    // A step across the light leaves the fade unchanged, as it depends only on depth: 5 units
    // along the light would give 0.75. Its v is the same as the first stage's.
    EXPECT_NEAR(Apply(c + data.uAxis, m1).x, 0.5f, 1e-5f);
    EXPECT_EQ(Apply(c + data.vAxis, m1).y, Apply(c + data.vAxis, m0).y);
    float a, r, g, b;
    shaderManager->GetDiffuse(shader, 0, a, r, g, b);
    // The box starts 2 units from the eye, well inside the distance of 10, so the full opacity of
    // 0.5 applies. The colour is black and the alpha alone carries the strength.
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_EQ(r + g + b, 0.0f);
    // The triangles on the ground under the box, with the shadow's shader.
    int onGround = 0;
    for (const tNullFlush& f : m_pRender->Take())
    {
        EXPECT_EQ(f.shader, shader);
        for (const tVXColor& v : f.vertices)
            onGround += std::fabs(v.pos.y - 0.02f) < 1e-4f;
    }
    EXPECT_GT(onGround, 0);

    // The nearest corner 2 units inside the shadow distance: 0.4 of the opacity.
    Look(tVect3(0, 2, -9), tVect3(0, 0, 1));
    lightEngine->DrawShadowsOnBound(record, nullptr);
    shaderManager->GetDiffuse(shader, 0, a, r, g, b);
    EXPECT_NEAR(a, 0.2f, 1e-5f);
    // Past it: nothing to see (no negative opacity).
    Look(tVect3(0, 2, -20), tVect3(0, 0, 1));
    lightEngine->DrawShadowsOnBound(record, nullptr);
    shaderManager->GetDiffuse(shader, 0, a, r, g, b);
    EXPECT_EQ(a, 0.0f);
}

TEST_F(cLightShadowTest, ModeThreeDrawsGatheredReceiversButNeverTheCaster)
{
    ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/two.bsp").c_str(), tWorldGenOptions()), 1);
    ASSERT_EQ(m_world->Load("two.bsp", BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 1), 1) << LogText();
    // SetUp gave the engine the world before this map was in it, so the map and the light are set
    // again.
    lightEngine->SetMap(m_world);
    SetLights(1, tVect3(0, -1, 0));
    // In room A: the caster, 18 receivers along the light just below it, one
    // drawn without culling (render flag 0x1), one not drawn this frame.
    cShadowEntity* caster = Entity(tAABB(tVect3(150, 150, 100), 2.0f));
    std::vector<cShadowEntity*> receivers;
    // Two more than the stash holds, all in the same place. They span y 143 to 147, one unit under
    // the caster's lowest point at 148, well within the shadow's reach of 10.
    for (int i = 0; i < 18; ++i)
        receivers.push_back(Entity(tAABB(tVect3(150, 145, 100), 2.0f)));
    cShadowEntity* hidden = Entity(tAABB(tVect3(150, 145, 100), 2.0f));
    hidden->SetRFlags(0x1);
    cShadowEntity* stale = Entity(tAABB(tVect3(150, 145, 100), 2.0f));
    // Only entities stamped with the current draw frame count as drawn, so all but the stale one
    // get that stamp.
    for (cShadowEntity* e : m_ents)
        e->m_nDrawFrame = e == stale ? m_world->GetDrawFrame() - 1 : m_world->GetDrawFrame();
    // The eye is 3 above the caster's top at y = 152, near enough for the full opacity of 0.5
    // checked below.
    Look(tVect3(150, 155, 100), tVect3(0, -1, 0));
    tAABB box = caster->GetAABB();
    for (int mode : {2, 3})
    {
        Mode(mode);
        lightEngine->ReleaseAllShadowShaders();
        const int record = lightEngine->GetShadowsOnBound(box);
        ASSERT_EQ(record, 0);
        lightEngine->DrawShadowsOnBound(record, caster);
        int drawn = 0;
        for (cShadowEntity* e : receivers)
        {
            drawn += e->m_nDrawn;
            if (e->m_nDrawn)
            {
                EXPECT_EQ(e->m_nShader, lightEngine->GetShadowShader(record, 0));
                EXPECT_FLOAT_EQ(e->m_fOpacity, 0.5f);
            }
            // Cleared so that the next mode counts only its own draws. The caster, the hidden and
            // the stale entity are not cleared, as they must stay at 0 throughout.
            e->m_nDrawn = 0;
        }
        // Only the number is fixed, 16 of the 18; which receivers are left out is not tested.
        EXPECT_EQ(drawn, mode == 3 ? int(cLightEngine::LIGHT_SHADOW_STASH) : 0) << mode;
        EXPECT_EQ(caster->m_nDrawn + hidden->m_nDrawn + stale->m_nDrawn, 0) << mode;
    }
    EXPECT_EQ(cLightEngine::m_nNumShadowedEnts, int(cLightEngine::LIGHT_SHADOW_STASH));
}

TEST_F(cLightShadowTest, ModeThreeGathersTheStaticModelsDrawnThisFrame)
{
    ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/two.bsp").c_str(), tWorldGenOptions()), 1);
    ASSERT_EQ(m_world->Load("two.bsp", BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 1), 1) << LogText();
    lightEngine->SetMap(m_world);
    SetLights(1, tVect3(0, -1, 0));
    Mode(3);
    // A caster 2 above placement 0's bound (8 high) along the light; the
    // placement's neighbours lie beside the swept box.
    const tVect3 p = m_world->m_pStaticModels[0].pos;
    // The box starts 10 above the placement's position and the placement's top is at 8, so the
    // shadow's reach of 10 crosses the gap of 2.
    tAABB box(p + tVect3(-2, 10, -2), p + tVect3(2, 14, 2));
    Look(p + tVect3(0, 17, 0), tVect3(0, -1, 0));
    for (int stamp : {0, 1})
    {
        // The first pass stamps every placement with the previous frame, the second with the
        // current one. The stamp is therefore also the number of models expected.
        for (int i = 0; i < m_world->GetNumStaticModels(); ++i)
            m_world->m_pStaticModels[i].drawFrame = m_world->GetDrawFrame() - 1 + stamp;
        lightEngine->ReleaseAllShadowShaders();
        const int record = lightEngine->GetShadowsOnBound(box);
        ASSERT_EQ(record, 0);
        lightEngine->DrawShadowsOnBound(record, nullptr);
        // Only placements drawn this frame are gathered.
        ASSERT_EQ(cLightEngine::m_nNumShadowedModels, stamp) << stamp;
        if (stamp)
        {
            EXPECT_EQ(cLightEngine::m_shadowedModelsStash[0], 0);
        }
    }
    // Past the shadow distance along the view: not gathered.
    Look(p + tVect3(0, 20, 0), tVect3(0, -1, 0));
    lightEngine->ReleaseAllShadowShaders();
    lightEngine->DrawShadowsOnBound(lightEngine->GetShadowsOnBound(box), nullptr);
    EXPECT_EQ(cLightEngine::m_nNumShadowedModels, 0);
}

TEST_F(cLightShadowTest, ABlobShadowSkipsNearVerticalSurfaces)
{
    ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/two.bsp").c_str(), tWorldGenOptions()), 1);
    ASSERT_EQ(m_world->Load("two.bsp", BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 1), 1) << LogText();
    lightEngine->SetMap(m_world);
    // An arbitrary number, there to be recognised in the recorded flushes.
    lightEngine->SetDynamicLightDecalShader(91);
    // Room A's floor at y = 64 faces up; its wall at z = 64 is vertical and
    // is left out.
    tAABB box(tVect3(146, 63, 62), tVect3(154, 75, 70));
    lightEngine->DrawShadowSimpleOnBound(box);
    int sent = 0, before = 0;
    for (const tNullFlush& f : m_pRender->Take())
    {
        before += f.primitives;
        EXPECT_EQ(f.shader, 91);
        for (const tVXColor& v : f.vertices)
        {
            ++sent;
            // The blob lies exactly on the floor, with no lift. A wall vertex at another height
            // would fail here.
            EXPECT_EQ(v.pos.y, 64.0f);
            EXPECT_EQ(v.color, 0xFF000000u);
            // The texture spans the box, which is 8 wide with its centre at x = 150 and z = 66: x
            // = 146 gives 0 and x = 154 gives 1.
            EXPECT_FLOAT_EQ(v.u, (v.pos.x - 150.0f) / 8.0f + 0.5f);
            EXPECT_FLOAT_EQ(v.v, (v.pos.z - 66.0f) / 8.0f + 0.5f);
        }
    }
    EXPECT_GT(sent, 0);

    // A floor of 100 vertices (a fan of 98 triangles) does not fit the
    // blob's buffer of 64: it goes in pieces, every triangle once.
    int wall = -1;
    for (int si = 0; si < m_world->m_nSurfs && wall < 0; ++si)
    {
        const tSurfaceBsp& surf = m_world->m_pSurfs[si];
        // Looks for the floor surface under the blob's centre: facing up, at height 64, with
        // bounds that contain (150, 66). Its index goes into wall.
        if (surf.numVerts > 0 && m_world->m_pPlanes[surf.plane].normal.y > 0.99f && surf.bound.min.y == 64.0f &&
            surf.bound.min.x <= 150.0f && surf.bound.max.x >= 150.0f && surf.bound.min.z <= 66.0f &&
            surf.bound.max.z >= 66.0f)
            wall = si;
    }
    ASSERT_GE(wall, 0);
    tSurfaceBsp& surf = m_world->m_pSurfs[wall];
    // The surface is about to point at vectors local to this test, so the original pointers and
    // counts are kept to be put back.
    const tSurfaceBsp saved = surf;
    std::vector<tVXBsp> verts(100);
    std::vector<uint16_t> fan;
    for (size_t i = 0; i < verts.size(); ++i)
        verts[i] = saved.verts[i % size_t(saved.numVerts)];
    // i runs from 1 to 98, which makes 98 triangles, the last being (0, 98, 99).
    for (uint16_t i = 1; i + 1 < 100; ++i)
        fan.insert(fan.end(), {0, i, uint16_t(i + 1)});
    surf.verts = verts.data();
    surf.numVerts = 100;
    surf.indices = fan.data();
    surf.numIndices = uint16_t(fan.size());
    lightEngine->DrawShadowSimpleOnBound(box);
    // Restored before the local vectors go away and before the world is torn down.
    surf = saved;
    int triangles = 0;
    for (const tNullFlush& f : m_pRender->Take())
        triangles += f.primitives;
    // The floor's old triangles drop out of the first total and the fan's 98 come in. Had the
    // first draw sent 10, with 2 of them from this floor, 106 would be expected.
    EXPECT_EQ(triangles, before - saved.numIndices / 3 + 98) << "the other surfaces as before";
}

}   // namespace
